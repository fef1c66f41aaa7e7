#pragma once

#include <QString>

class Ui;

// The values of automat.ini, read once at start-up; the windows hold them read-only.
// The passwords are kept apart (Credentials), what changes while the program runs too
// (Session).
struct AppSettings {
    QString ApplicationFolder; // no trailing separator, case kept
    QString IniPath;
    QString DecimalSeparator;
    QString ImageFolder;
    QString DatabaseName;
    QString ServerName;
    // Key "sa": 1 logs in as sa with the password; key "P": the fixed password is used.
    int SaLogin = 1;
    bool FixedPassword = false;
    bool MaskCardNumbers = true;
    // Section "App", key "TableauDeBord": the dashboard opens at start-up (OUI).
    bool TableauDeBord = false;
    // Employee module, section "Salariés".
    int BadgeMode = 1;
    QString BadgeReaderPort = QStringLiteral("0");
    int ShoeSizeFamily = 0;
    int HandSizeFamily = 0;
    int ReservedProfile = 0;
    // Section "Messagerie": the SMTP server that sends mailed reports (none: the
    // desktop mail client). Account and password come from the protected file.
    QString MailServer;
    int MailPort = 25;
    QString MailSender;
    // Section "Base de donnée", key "Fichier": the embedded database file, absolute;
    // empty when the program uses the server of ConnectionString.
    QString DatabaseFile;
    // Section "Prevision": the whole days of sales that make a machine's daily rate, and
    // the days without a sale after which a machine that sold regularly is silent.
    int PrevisionJours = 28;
    int PrevisionSilence = 3;

    // Start-up steps 3 to 10, from the automat.ini of the folder.
    static AppSettings load(const QString& applicationFolder, const QString& decimalSeparator,
                            Ui* ui = nullptr);
    // The decimal point of the system locale; "," when no locale is set (C/POSIX).
    static QString SystemDecimalSeparator();
};
