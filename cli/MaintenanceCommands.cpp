#include "CommandLine.h"
#include "Commands.h"
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "core/db/SqliteMaintenance.h"

#include <QFileInfo>
#include <QTextStream>

namespace Commands
{

namespace
{

// The embedded file of the folder's settings; empty after telling why (a server's
// database is saved and checked with the server's own tools).
QString embeddedFile(const AppSettings& settings, const char* what)
{
    if (settings.DatabaseFile.isEmpty())
        QTextStream(stderr) << "La base du dossier « " << settings.ApplicationFolder
                            << " » est sur un serveur : " << what
                            << " avec les outils du serveur (pg_dump pour PostgreSQL, "
                               "BACKUP DATABASE pour SQL Server).\n";
    return settings.DatabaseFile;
}

// The database itself or one of the files SQLite keeps beside it.
bool isPartOf(const QString& database, const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QFileInfo fa(database + QLatin1String(suffix)), fb(file);
        if (fa.exists() && fb.exists() ? fa.canonicalFilePath() == fb.canonicalFilePath()
                                       : fa.absoluteFilePath() == fb.absoluteFilePath())
            return true;
    }
    return false;
}

} // namespace

// A consistent copy of the embedded database while the program runs. Status 0: the copy
// is in place; 1: it failed and the previous copy is untouched; 64: bad arguments, or a
// database on a server.
int sauvegarde(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("sauvegarde"));
    cl.folderOption();
    if (!cl.parse(args, 1, 1))
        return cl.usageError();
    const QString target = QFileInfo(cl.positional().first()).absoluteFilePath();
    const AppSettings settings =
        AppSettings::load(cl.applicationFolder(), AppSettings::SystemDecimalSeparator());
    const QString source = embeddedFile(settings, "sauvegardez-la");
    if (source.isEmpty())
        return 64;
    if (QFileInfo(target).isDir() || isPartOf(source, target))
        return cl.usageError(
            QStringLiteral(
                "« %1 » doit être un fichier autre que la base elle-même (ses -wal et -shm "
                "compris).")
                .arg(target));
    const QString reason = Database::unusableFileReason(source);
    if (!reason.isEmpty()) {
        err << reason << '\n';
        return 1;
    }
    // A first backup often names a folder not made yet: said with the command that makes
    // it, rather than made silently where a typing error would put it.
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (!QFileInfo(targetFolder).isDir()) {
        err << "Sauvegarde impossible : le dossier « " << targetFolder
            << " » n'existe pas. Créez-le (mkdir -p '" << targetFolder
            << "'), puis relancez la sauvegarde.\n";
        return 1;
    }
    const SqliteMaintenance::BackupResult r = SqliteMaintenance::backup(source, target);
    if (!r.error.isEmpty()) {
        err << "Sauvegarde impossible, « " << target << " » est inchangé : " << r.error << '\n';
        return 1;
    }
    out << "Sauvegarde de « " << source << " » écrite : " << target << " (" << r.bytes
        << " octets)\n";
    return 0;
}

// Checks an embedded database (the folder's, or FICHIER, a copy for instance): its pages
// and indexes, compared with the program's collation, and its foreign keys. Status 0:
// sound; 1: what is wrong was printed; 64: bad arguments, or a database on a server.
int verifier(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("verifier"));
    cl.folderOption();
    if (!cl.parse(args, 0, 1))
        return cl.usageError();
    QString file = cl.positional().value(0);
    if (file.isEmpty()) {
        const AppSettings settings =
            AppSettings::load(cl.applicationFolder(), AppSettings::SystemDecimalSeparator());
        file = embeddedFile(settings, "vérifiez-la");
        if (file.isEmpty())
            return 64;
    }
    const QString reason = Database::unusableFileReason(file);
    if (!reason.isEmpty()) {
        err << reason << '\n';
        return 1;
    }
    const QStringList problems = SqliteMaintenance::check(file);
    if (!problems.isEmpty()) {
        for (const QString& p : problems)
            out << p << '\n';
        err << "La base « " << file << " » n'est pas intègre (" << problems.size()
            << " problème(s)).\n";
        return 1;
    }
    out << "Base intègre : " << file << '\n';
    return 0;
}

} // namespace Commands
