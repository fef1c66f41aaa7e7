/*
 * Two command-line commands over the archive classes. unzip opens an archive and extracts it into
 * a folder, turning the extractor's status and error signals into lines on standard output and
 * standard error and counting the errors. zip adds each named file to an archive held in memory,
 * then writes it in one step and prints the file count. Both parse their arguments with a
 * CommandLine built from CommandPages' page for the command, and return its usage error when the
 * count of arguments is wrong.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "sync/ZipClass.h"
#include "sync/ZipExtractionClass.h"
#include "sync/ZipNames.h"

#include <QTextStream>

namespace Commands
{

// Extracts an archive; statuses on standard output, errors on standard error.
// Status 0: all extracted; 2: some entries failed; 1: the archive could not be read.
int unzip(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("unzip"));
    cl.flag(QStringLiteral("flat")).flag(QStringLiteral("no-overwrite"));
    // Exactly two positionals are accepted: the archive, then the destination folder.
    if (!cl.parse(args, 2, 2))
        return cl.usageError();
    const QStringList paths = cl.positional();
    const bool preserve = !cl.isSet(QStringLiteral("flat"));
    const bool overwrite = !cl.isSet(QStringLiteral("no-overwrite"));
    ZipExtractionClass zip;
    int errors = 0;
    QObject::connect(&zip, &ZipExtractionClass::status, [&](const QString& t) {
        out << t << '\n';
        out.flush();
    });
    QObject::connect(&zip, &ZipExtractionClass::error, [&](int n, const QString& d) {
        // Counted so that a run whose Extract succeeds still ends with status 2 after any entry
        // error.
        ++errors;
        err << "Erreur " << n << " : " << d << '\n';
        err.flush();
    });
    if (!zip.OpenZip(paths[0]))
        return 1;
    const bool ok = zip.Extract(paths[1], preserve, overwrite);
    zip.CloseZip();
    if (!ok)
        return 1;
    return errors ? 2 : 0;
}

// Writes an archive of the files given (replacing an existing one).
int zip(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("zip"));
    cl.option(QStringLiteral("comment"), QStringLiteral("TEXTE"));
    if (!cl.parse(args, 2, -1))
        return cl.usageError();
    const QStringList paths = cl.positional();
    const QString comment = cl.value(QStringLiteral("comment"));
    ZipClass archive;
    archive.setComment(comment);
    // Index 0 is the archive to write and every later positional is a file to add; the first file
    // refused ends the command with status 1 before anything is written.
    for (qsizetype i = 1; i < paths.size(); ++i)
        if (!archive.AddFile(paths[i])) {
            if (!archive.ErrorText().isEmpty())
                err << "Le fichier « " << ZipNames::printable(paths[i])
                    << " » ne peut pas entrer dans l'archive : " << archive.ErrorText() << '\n';
            else
                err << "Le fichier « " << ZipNames::printable(paths[i])
                    << " » n'existe pas ou ne peut pas être lu.\n";
            return 1;
        }
    if (!archive.WriteZip(paths[0], true)) {
        err << "L'archive « " << paths[0] << " » ne peut pas être écrite : " << archive.ErrorText()
            << '\n';
        return 1;
    }
    out << archive.FileCount() << " fichier(s) dans " << paths[0] << '\n';
    return 0;
}

} // namespace Commands
