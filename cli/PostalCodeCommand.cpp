/*
 * Runs init-cp: the demo postal-code rows are written into the application folder's postal-code
 * file, and a file already there is replaced only with --force. Status 0 after a line giving the
 * path and row count; 1 when the file exists without --force or when writing raises an
 * AppException.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/FnZidurad.h"
#include "stock/PostalCodes.h"

#include <QFileInfo>
#include <QTextStream>

namespace Commands
{

// Writes the small postal-code file CP.MDB of the demo folder.
int initCp(const QStringList& args)
{
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("init-cp"));
    cl.folderOption().flag(QStringLiteral("force"));
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const bool force = cl.isSet(QStringLiteral("force"));
    const QString folder = cl.applicationFolder();
    const QString existing = FnZidurad::RealFilePath(folder, PostalCodes::FileName);
    if (!existing.isEmpty() && !force) {
        err << "Le fichier « " << existing << " » existe déjà : rien n'est écrasé sans --force.\n";
        return 1;
    }
    // With --force the path already found is reused, so that file itself is rewritten.
    const QString path =
        existing.isEmpty() ? FnZidurad::WithBackslash(folder) + PostalCodes::FileName : existing;
    try {
        PostalCodes::createFile(path, PostalCodes::demoRows());
    } catch (const AppException& e) {
        err << e.description() << '\n';
        return 1;
    }
    QTextStream(stdout) << "Codes postaux de démonstration : " << path << " ("
                        << PostalCodes::demoRows().size() << " lignes)\n";
    return 0;
}

} // namespace Commands
