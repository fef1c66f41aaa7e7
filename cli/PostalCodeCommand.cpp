#include "AppException.h"
#include "Commands.h"
#include "FnZidurad.h"
#include "PostalCodes.h"

#include <QFileInfo>
#include <QTextStream>

namespace Commands
{

// Writes the small postal-code file CP.MDB of the demo folder.
int initCp(const QStringList& args)
{
    QTextStream err(stderr);
    bool force = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dossier") && i + 1 < args.size()) {
            qputenv("AUTOMAT_HOME", args[++i].toLocal8Bit());
        } else if (args[i] == QLatin1String("--force")) {
            force = true;
        } else {
            err << "usage : automat-cmd init-cp [--dossier DOSSIER] [--force]\n";
            return 64;
        }
    }
    const QString folder = FnZidurad::ApplicationFolder();
    const QString existing = FnZidurad::RealFilePath(folder, PostalCodes::FileName);
    if (!existing.isEmpty() && !force) {
        err << "Le fichier « " << existing << " » existe déjà : rien n'est écrasé sans --force.\n";
        return 1;
    }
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
