#pragma once

#include <QString>

// Where the sales files are fetched from: section "Synchro" of automat.ini, the password
// from the protected secrets file. Serveur is a host name, or a local folder (a mounted
// share) when it is an absolute path.
struct SynchroSettings {
    QString server;
    int port = 21;
    QString user;
    QString password;
    // Why the secrets file's password was not read (a file others can read), if so.
    QString passwordWarning;
    QString folder = QStringLiteral("/Veskar/Sync");
    // The application folder; the local copies go to its "SyncrhoServ".
    QString applicationFolder;
    // Time between the two listings that tell a file still being uploaded.
    int settleMilliseconds = 3000;

    bool isLocalFolder() const;
    QString localFolder() const;
    // Serveur joined with Dossier, for a mounted share.
    QString sharedFolder() const;

    static SynchroSettings load(const QString& applicationFolder);
    static QString localFolderName() { return QStringLiteral("SyncrhoServ"); }
    // Files that failed for good, kept beside the local folder, never deleted.
    QString rejectedFolder() const;
    static QString rejectedFolderName() { return QStringLiteral("rejetés"); }
};
