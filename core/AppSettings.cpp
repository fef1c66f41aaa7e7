/*
 * Builds the start-up settings from automat.ini in the application folder, reading each key
 * through FnZidurad with its default, and takes the decimal separator from the system locale
 * variables. load fills an AppSettings by value, and its Ui pointer is only passed on to the
 * readers.
 */
#include "AppSettings.h"

#include "FnZidurad.h"

#include <QDir>
#include <QLocale>

using FnZidurad::LireIniInteger;
using FnZidurad::LireIniString;

namespace
{
const QString kDb = QStringLiteral("Base de donnée");
const QString kEmployees = QStringLiteral("Salariés");
} // namespace

QString AppSettings::SystemDecimalSeparator()
{
    QString name;
    // The first non-empty of LC_ALL, LC_NUMERIC and LANG wins, the order in which they override
    // one another.
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        name = qEnvironmentVariable(var);
        if (!name.isEmpty())
            break;
    }
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX") ||
        name.startsWith(QLatin1String("C.")))
        return QStringLiteral(",");
    // The codeset is cut off before the locale is built: "fr_FR.UTF-8" gives "fr_FR" and its ",",
    // while "en_US.UTF-8" gives ".".
    const QString point = QLocale(name.section(u'.', 0, 0)).decimalPoint();
    return point.isEmpty() ? QStringLiteral(",") : point;
}

AppSettings AppSettings::load(const QString& applicationFolder, const QString& decimalSeparator,
                              Ui* ui)
{
    AppSettings s;
    s.ApplicationFolder = applicationFolder;
    s.DecimalSeparator = decimalSeparator;
    s.IniPath = applicationFolder + QStringLiteral("/automat.ini");
    // The file keeps the name given on Windows, whatever its case on disk.
    const QString real = FnZidurad::RealFilePath(applicationFolder, QStringLiteral("automat.ini"));
    // When RealFilePath answers empty the canonical path is read; IniPath keeps the canonical name
    // either way.
    const QString ini = real.isEmpty() ? s.IniPath : real;

    s.ImageFolder = LireIniString(ini, kDb, QStringLiteral("Chemin Image"),
                                  applicationFolder + QStringLiteral("/image"), ui);
    s.DatabaseName = LireIniString(ini, kDb, QStringLiteral("Nom"), QStringLiteral("ZUR"), ui);
    s.ServerName = LireIniString(ini, kDb, QStringLiteral("Serveur"),
                                 QStringLiteral("VOREROZIVER\\AUTOMATE"), ui);
    // Only the exact, untrimmed upper-case "OUI" masks, so "oui" or " OUI" turns masking off,
    // unlike TableauDeBord below, which is trimmed and compared without case.
    s.MaskCardNumbers = LireIniString(ini, QStringLiteral("App"), QStringLiteral("MasqueCB"),
                                      QStringLiteral("OUI"), ui) == QLatin1String("OUI");
    s.TableauDeBord = LireIniString(ini, QStringLiteral("App"), QStringLiteral("TableauDeBord"),
                                    QStringLiteral("NON"), ui)
                          .trimmed()
                          .compare(QLatin1String("OUI"), Qt::CaseInsensitive) == 0;
    // Only the key's presence is kept here; the password text itself is not stored in the
    // settings.
    s.FixedPassword = !LireIniString(ini, kDb, QStringLiteral("P"), QString(), ui).isEmpty();
    s.SaLogin = LireIniInteger(ini, kDb, QStringLiteral("sa"), 1, ui);

    const QString file = LireIniString(ini, kDb, QStringLiteral("Fichier"), QString(), ui);
    // Backslashes become slashes and a relative name is taken from the application folder:
    // "data\zur.db" under /opt/a gives /opt/a/data/zur.db, while an absolute name stays as it is,
    // cleaned.
    if (!file.isEmpty())
        s.DatabaseFile = QDir::cleanPath(
            QDir(applicationFolder).absoluteFilePath(QString(file).replace(u'\\', u'/')));

    const QString mail = QStringLiteral("Messagerie");
    s.MailServer = LireIniString(ini, mail, QStringLiteral("Serveur"), QString(), ui);
    s.MailPort = LireIniInteger(ini, mail, QStringLiteral("Port"), 25, ui);
    s.MailSender = LireIniString(ini, mail, QStringLiteral("Expediteur"), QString(), ui);

    // A value that is no number of days keeps the default.
    const QString prevision = QStringLiteral("Prevision");
    s.PrevisionJours = LireIniInteger(ini, prevision, QStringLiteral("Jours"), 28, ui);
    // Zero or a negative count falls back to the default as well.
    if (s.PrevisionJours < 1)
        s.PrevisionJours = 28;
    s.PrevisionSilence = LireIniInteger(ini, prevision, QStringLiteral("Silence"), 3, ui);
    if (s.PrevisionSilence < 1)
        s.PrevisionSilence = 3;

    s.BadgeMode = LireIniInteger(ini, kEmployees, QStringLiteral("BadgeMode"), 1, ui);
    s.BadgeReaderPort =
        LireIniString(ini, kEmployees, QStringLiteral("BadgeReaderPort"), QStringLiteral("0"), ui);
    s.ShoeSizeFamily = LireIniInteger(ini, kEmployees, QStringLiteral("ShoeSizeFamily"), 0, ui);
    s.HandSizeFamily = LireIniInteger(ini, kEmployees, QStringLiteral("HandSizeFamily"), 0, ui);
    s.ReservedProfile = LireIniInteger(ini, kEmployees, QStringLiteral("ReservedProfile"), 0, ui);
    return s;
}
