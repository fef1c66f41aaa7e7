// Writes the manual pages and the bash completion of the command pages into the folder
// named first: run by the build, so that they are never older than the --help texts.
#include "CommandPages.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace
{
bool write(const QString& path, const QString& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(stderr) << path << " : " << f.errorString() << '\n';
        return false;
    }
    return f.write(content.toUtf8()) >= 0 && f.flush();
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        QTextStream(stderr) << "usage : automat-pages DOSSIER\n";
        return 64;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path()))
        return 1;
    const bool ok =
        write(dir.filePath(QStringLiteral("automat-cmd.1")), CommandPages::commandManPage()) &&
        write(dir.filePath(QStringLiteral("automat.1")), CommandPages::programManPage()) &&
        write(dir.filePath(QStringLiteral("automat-cmd.bash")), CommandPages::bashCompletion());
    return ok ? 0 : 1;
}
