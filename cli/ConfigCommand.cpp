#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleUi.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/Secrets.h"
#include "core/db/Database.h"

#include <QFileInfo>
#include <QTextStream>

namespace Commands
{

// Prints what start-up derives from automat.ini, passwords masked; non-zero when the
// application folder cannot serve the program.
int config(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("config"));
    cl.folderOption();
    if (!cl.parse(args) || !cl.positional().isEmpty())
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    const QFileInfo info(folder);
    if (!info.exists()) {
        err << "Le dossier de l'application « " << folder << " » n'existe pas.\n";
        return 1;
    }
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        err << "Le dossier de l'application « " << folder << " » n'est pas un dossier lisible.\n";
        return 1;
    }

    ConsoleUi ui;
    const Secrets secrets = Secrets::load(folder);
    const AppSettings s = AppSettings::load(folder, AppSettings::SystemDecimalSeparator(), &ui);
    const Credentials credentials = Credentials::from(s, secrets);
    const bool iniFound = FnZidurad::FileExists(folder, QStringLiteral("automat.ini"));

    const auto line = [&](const char* name, const QString& value) {
        out << name << " = " << value << '\n';
    };
    line("ApplicationFolder", s.ApplicationFolder);
    line("IniPath",
         s.IniPath + (iniFound ? QString() : QStringLiteral(" (absent : valeurs par défaut)")));
    line("DecimalSeparator", s.DecimalSeparator);
    line("ImageFolder", s.ImageFolder);
    line("DatabaseName", s.DatabaseName);
    line("ServerName", s.ServerName);
    line("DatabasePassword",
         credentials.DatabasePassword.isEmpty() ? QString() : QStringLiteral("****"));
    line("ConnectionString", credentials.maskedConnectionString());
    line("DatabaseFile",
         s.DatabaseFile.isEmpty() ? QStringLiteral("(aucun : serveur SQL)") : s.DatabaseFile);
    line("MaskCardNumbers", s.MaskCardNumbers ? QStringLiteral("oui") : QStringLiteral("non"));
    line("BadgeMode", QString::number(s.BadgeMode));
    line("BadgeReaderPort", s.BadgeReaderPort);
    line("ShoeSizeFamily", QString::number(s.ShoeSizeFamily));
    line("HandSizeFamily", QString::number(s.HandSizeFamily));
    line("ReservedProfile", QString::number(s.ReservedProfile));
    const bool secretsFile = FnZidurad::FileExists(folder, Secrets::fileName());
    line("Secrets", secretsFile && secrets.warning.isEmpty()
                        ? Secrets::fileName()
                        : QStringLiteral("valeurs de démonstration"));
    out.flush();

    int status = 0;
    if (!secrets.warning.isEmpty()) {
        err << secrets.warning << '\n';
        status = 1;
    }
    if (!FnZidurad::FolderIsWritable(folder)) {
        err << "Le dossier de l'application « " << folder
            << " » n'est pas accessible en écriture : le journal d'erreurs et les rapports "
               "envoyés ne peuvent pas y être écrits.\n";
        status = 1;
    }
    if (!s.DatabaseFile.isEmpty()) {
        const QString reason = Database::unusableFileReason(s.DatabaseFile);
        if (!reason.isEmpty()) {
            err << reason << '\n';
            status = 1;
        }
    }
    return status;
}

// Creates the error log MAINTEN.MDB of the folder (errors are logged only when it exists).
int initJournal(const QStringList& args)
{
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("init-journal"));
    cl.folderOption();
    if (!cl.parse(args) || !cl.positional().isEmpty())
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    if (!ErrorReport::CreateErrorLog(folder)) {
        err << "Le journal d'erreurs ne peut pas être créé dans « " << folder << " ».\n";
        return 1;
    }
    QTextStream(stdout) << "Journal d'erreurs : " << folder << "/MAINTEN.MDB\n";
    return 0;
}

} // namespace Commands
