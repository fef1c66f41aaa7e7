/*
 * Locates files in a folder by name while ignoring case, checks whether a folder can be written,
 * reads keys of an initialisation file and works out the application folder. RealFileName does the
 * lookup, and RealFilePath and FileExists are built on it. The two Lire functions catch any
 * exception from IniReader, show it through the Ui when one is given, and fall back to a fixed
 * value. ApplicationFolder reads the environment and hands plain values to ApplicationFolderFor,
 * which makes the decision. AppFolder then adds the trailing separator.
 */
#include "FnZidurad.h"

#include "AppException.h"
#include "ErrorReport.h"
#include "IniReader.h"
#include "Ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace
{
// An AppException keeps its own report text; any other exception is reported with code 7 and its
// what() text, decoded from the local 8-bit encoding.
QString readerError(const std::exception& e)
{
    if (auto* app = dynamic_cast<const AppException*>(&e))
        return ErrorReport::ErrorText(*app);
    return ErrorReport::ErrorText(7, QString::fromLocal8Bit(e.what()));
}
} // namespace

namespace FnZidurad
{

QString FileNameOfPath(const QString& path)
{
    // The scan runs from the end, so the last separator wins: "C:\dir\a.txt" gives "a.txt", and
    // "C:a" gives "a".
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == u'/' || c == u'\\' || c == u':')
            return path.mid(i + 1);
    }
    return path;
}

QString WithBackslash(const QString& folder)
{
    // Only "/" is ever appended; a folder that already ends in "\" is returned unchanged.
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + u'/';
}

QString RealFileName(const QString& folder, const QString& name)
{
    // A name holding "/" could reach outside the folder, so it finds nothing, as does an empty
    // name.
    if (name.isEmpty() || name.contains(u'/'))
        return QString();
    QString dirPath = folder;
    // Backslashes become "/" so that QDir reads them as separators; an empty folder means the
    // root.
    dirPath.replace(u'\\', u'/');
    if (dirPath.isEmpty())
        dirPath = QStringLiteral("/");
    const QDir dir(dirPath);
    // Cheap path first: the name as given.
    const QFileInfo exact(dir.filePath(name));
    if (exact.exists() && exact.isFile())
        return name;
    // Hidden and system entries are listed too. The first case-insensitive match in listing order
    // wins, and directories are skipped.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0 &&
            QFileInfo(dir.filePath(entry)).isFile())
            return entry;
    return QString();
}

QString RealFilePath(const QString& folder, const QString& name)
{
    const QString real = RealFileName(folder, name);
    // The folder is joined as the caller gave it, with its backslashes kept, and only the name
    // takes its spelling from the disk.
    return real.isEmpty() ? QString() : WithBackslash(folder) + real;
}

bool FileExists(const QString& folder, const QString& name)
{
    return !RealFileName(folder, name).isEmpty();
}

bool FolderIsWritable(const QString& folder)
{
    // A probe of its own: two runs checking the same folder must not remove each other's.
    QTemporaryFile probe(WithBackslash(folder) + QStringLiteral("ecriture-XXXXXX.tst"));
    // The file is kept open past close() so it can be removed explicitly. The answer is yes only
    // when both the creation and the removal succeed.
    probe.setAutoRemove(false);
    if (!probe.open())
        return false;
    probe.close();
    return QFile::remove(probe.fileName());
}

QString LireIniString(const QString& file, const QString& section, const QString& key,
                      const QString& defaultValue, Ui* ui)
{
    try {
        // The trim runs after the reader has removed the quotes, so a value written as "  x  " in
        // quotes comes back as "x".
        return IniReader::trim(IniReader::readString(file, section, key, defaultValue, 255));
    } catch (const std::exception& e) {
        // On failure the empty text is returned, not defaultValue.
        if (ui)
            ui->message(readerError(e), QStringLiteral("LireIniString"));
        return QString();
    }
}

qint16 LireIniInteger(const QString& file, const QString& section, const QString& key,
                      qint16 defaultValue, Ui* ui)
{
    try {
        // Going through quint16 keeps the low 16 bits: 70000 gives 4464, and "-1" (0xFFFFFFFF from
        // the reader) gives -1.
        return static_cast<qint16>(
            static_cast<quint16>(IniReader::readInteger(file, section, key, defaultValue)));
    } catch (const std::exception& e) {
        if (ui)
            ui->message(readerError(e), QStringLiteral("LireIniInteger"));
        return 0;
    }
}

QString ApplicationFolderFor(const QString& automatHome, const QString& programFolder,
                             const QString& xdgDataHome, const QString& home)
{
    // A value made only of blanks counts as unset.
    QString folder = automatHome.trimmed();
    if (folder.isEmpty()) {
        folder = programFolder;
        // Example: a program in /usr/bin with /usr/share/automat beside it, and XDG_DATA_HOME
        // empty, gives ~/.local/share/automat.
        if (QFileInfo(programFolder + QStringLiteral("/../share/automat")).isDir()) {
            // Installed: the program's folder is shared and not writable by the user.
            const QString data =
                xdgDataHome.isEmpty() ? home + QStringLiteral("/.local/share") : xdgDataHome;
            folder = data + QStringLiteral("/automat");
        }
    }
    // Trailing separators are removed, but a lone "/" stays so that the root is not turned into
    // the empty text.
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    return folder;
}

QString ApplicationFolder()
{
    return ApplicationFolder(qEnvironmentVariable("AUTOMAT_HOME"));
}

QString ApplicationFolder(const QString& chosen)
{
    // Without an application object, the folder of the link target of /proc/self/exe is used
    // instead, which exists on Linux.
    const QString program =
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return ApplicationFolderFor(chosen, program, qEnvironmentVariable("XDG_DATA_HOME"),
                                QDir::homePath());
}

QString AppFolder()
{
    return WithBackslash(ApplicationFolder());
}

} // namespace FnZidurad
