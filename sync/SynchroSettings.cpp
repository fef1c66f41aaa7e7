/*
 * Builds the synchronisation settings from section "Synchro" of automat.ini in the application
 * folder, with the password taken from the secrets file, and derives the local, rejected and
 * shared folder paths from those values.
 */
#include "SynchroSettings.h"

#include "core/FnZidurad.h"
#include "core/IniReader.h"
#include "core/Secrets.h"

#include <QDir>

bool SynchroSettings::isLocalFolder() const
{
    // Only a leading "/" makes Serveur a mounted folder: "/mnt/ventes" is read as a folder,
    // "ftp.example" as a host.
    return server.startsWith(u'/');
}

QString SynchroSettings::localFolder() const
{
    return FnZidurad::WithBackslash(applicationFolder) + localFolderName();
}

QString SynchroSettings::rejectedFolder() const
{
    return FnZidurad::WithBackslash(applicationFolder) + rejectedFolderName();
}

QString SynchroSettings::sharedFolder() const
{
    return QDir::cleanPath(server + u'/' + folder);
}

SynchroSettings SynchroSettings::load(const QString& applicationFolder)
{
    SynchroSettings s;
    s.applicationFolder = applicationFolder;
    const QString ini = FnZidurad::WithBackslash(applicationFolder) + QStringLiteral("automat.ini");
    const QString section = QStringLiteral("Synchro");
    s.server = FnZidurad::LireIniString(ini, section, QStringLiteral("Serveur"), QString());
    // A port above 32767 does not fit the 16-bit integer reader.
    s.port = int(IniReader::readInteger(ini, section, QStringLiteral("Port"), 21));
    // A zero, negative or over-65535 port falls back to the FTP default 21.
    if (s.port <= 0 || s.port > 65535)
        s.port = 21;
    s.user = FnZidurad::LireIniString(ini, section, QStringLiteral("Utilisateur"),
                                      QStringLiteral("demosynch"));
    const QString folder =
        FnZidurad::LireIniString(ini, section, QStringLiteral("Dossier"), s.folder);
    // The key's default is the current folder, so an absent key keeps "/Veskar/Sync"; a key
    // present but empty also keeps it.
    if (!folder.isEmpty())
        s.folder = folder;
    const Secrets secrets = Secrets::load(applicationFolder);
    // The password is not read from automat.ini; any reason it was not read travels with the
    // settings for the caller to show.
    s.password = secrets.syncPassword;
    s.passwordWarning = secrets.warning;
    return s;
}
