/*
 * Two sub-commands on the application folder: config prints the settings that start-up derives and
 * then checks the folder, and init-journal creates the folder's error log. config refuses a
 * missing or unreadable folder before loading anything, then loads the secrets, the settings (with
 * a ConsoleUi, so any question the load asks is answered on standard error without waiting) and
 * the credentials built from both. The printed lines go to standard output and are flushed before
 * any check writes to standard error, so the report comes before the faults. Each check sets the
 * status to 1 without stopping, so every fault of the folder is listed in one run.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleUi.h"
#include "core/AppException.h"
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
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    const QFileInfo info(folder);
    if (!info.exists()) {
        err << "Le dossier de l'application « " << folder << " » n'existe pas.\n";
        return 1;
    }
    // On a directory, the executable right is the right to enter it: without it the files inside
    // cannot be opened even when the listing is readable.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        err << "Le dossier de l'application « " << folder << " » n'est pas un dossier lisible.\n";
        return 1;
    }

    ConsoleUi ui;
    const Secrets secrets = Secrets::load(folder);
    // The ConsoleUi is built without the yes answer, so any question asked during the load is
    // answered no or cancelled.
    const AppSettings s = AppSettings::load(folder, AppSettings::SystemDecimalSeparator(), &ui);
    const Credentials credentials = Credentials::from(s, secrets);
    // The settings come back whether or not the ini exists, so its presence is tested apart, both
    // for the Configuration line and for the status.
    const bool iniFound = FnZidurad::FileExists(folder, QStringLiteral("automat.ini"));

    const auto line = [&](const char* name, const QString& value) {
        out << name << " : " << value << '\n';
    };
    line("Dossier de l'application", s.ApplicationFolder);
    line("Configuration",
         s.IniPath + (iniFound ? QString() : QStringLiteral(" (absent : valeurs par défaut)")));
    line("Séparateur décimal", s.DecimalSeparator);
    line("Dossier des images", s.ImageFolder);
    // An empty DatabaseFile is what marks a server base here.
    if (s.DatabaseFile.isEmpty()) {
        // The server's lines only for a server base: a file base has none.
        line("Base", QStringLiteral("serveur SQL"));
        line("Nom de la base", s.DatabaseName);
        line("Serveur", s.ServerName);
        // Only whether a password is set is shown: four stars when it is, an empty value when it
        // is not.
        line("Mot de passe de la base",
             credentials.DatabasePassword.isEmpty() ? QString() : QStringLiteral("****"));
        line("Connexion", credentials.maskedConnectionString());
    } else {
        line("Base", QStringLiteral("fichier embarqué (SQLite)"));
        line("Fichier de la base", s.DatabaseFile);
    }
    line("Numéros de carte masqués",
         s.MaskCardNumbers ? QStringLiteral("oui") : QStringLiteral("non"));
    line("Mode des badges", QString::number(s.BadgeMode));
    line("Port du lecteur de badges", s.BadgeReaderPort);
    line("Famille des pointures", QString::number(s.ShoeSizeFamily));
    line("Famille des tailles de gants", QString::number(s.HandSizeFamily));
    line("Profil réservé", QString::number(s.ReservedProfile));
    const bool secretsFile = FnZidurad::FileExists(folder, Secrets::fileName());
    // The secrets file is named only when it exists and loaded without a warning; in every other
    // case the line reports the demonstration values.
    line("Mots de passe", secretsFile && secrets.warning.isEmpty()
                              ? Secrets::fileName()
                              : QStringLiteral("valeurs de démonstration"));
    out.flush();

    // The status starts at 0 and can only be set to 1; no check below returns early.
    int status = 0;
    if (!iniFound) {
        // Without it the program looks for a server that does not exist at the site.
        err << "automat.ini manque dans « " << folder
            << " » : le dossier n'est pas préparé. Créez une base (automat-cmd init-db " << folder
            << "/base.sqlite, --demo pour la démonstration) et écrivez dans automat.ini la "
               "section [Base de donnée] avec Fichier=base.sqlite, ou nommez le dossier d'un "
               "poste préparé avec --dossier ou AUTOMAT_HOME (voir installation.md du guide).\n";
        status = 1;
    }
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
        // An empty reason means the file can serve; a non-empty one is printed as it stands, and
        // the open is then skipped.
        const QString reason = Database::unusableFileReason(s.DatabaseFile);
        if (!reason.isEmpty()) {
            err << reason << '\n';
            status = 1;
        } else {
            // A file that exists may still be no base of the program, or a damaged one.
            try {
                // The returned database is dropped at once: only whether opening throws matters
                // here.
                openDatabase(s);
            } catch (const AppException& e) {
                err << "La base « " << s.DatabaseFile << " » ne s'ouvre pas : " << e.description()
                    << '\n';
                status = 1;
            }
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
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    // A false from CreateErrorLog is the only failure reported; on success the path printed is
    // built here from the folder, not returned by the call.
    if (!ErrorReport::CreateErrorLog(folder)) {
        err << "Le journal d'erreurs ne peut pas être créé dans « " << folder << " ».\n";
        return 1;
    }
    QTextStream(stdout) << "Journal d'erreurs : " << folder << "/MAINTEN.MDB\n";
    return 0;
}

} // namespace Commands
