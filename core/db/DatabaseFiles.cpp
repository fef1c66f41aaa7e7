/*
 * Keeps a count of the database files this process has open, keyed by the path SQLite would
 * resolve and guarded by one mutex. hold and release move the count, an entry vanishing at zero,
 * and a release of an unknown path does nothing. isHeld strips a -wal, -shm or -journal suffix and
 * then looks up both the stripped and the full path.
 */
#include "DatabaseFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace
{

QMutex mutex;
QHash<QString, int> held;

// The path as SQLite resolves it: links followed, so that the -wal beside the real file
// is found whatever name the database was opened by.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file not yet created has no canonical path, so its folder is resolved instead and the file
    // name put back on it.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir(folder.isEmpty() ? info.absolutePath() : folder).filePath(info.fileName());
}

} // namespace

namespace DatabaseFiles
{

void hold(const QString& databasePath)
{
    const QString key = resolved(databasePath);
    const QMutexLocker lock(&mutex);
    ++held[key];
}

void release(const QString& databasePath)
{
    const QString key = resolved(databasePath);
    const QMutexLocker lock(&mutex);
    const auto it = held.find(key);
    if (it != held.end() && --*it <= 0)
        held.erase(it);
}

bool isHeld(const QString& path)
{
    {
        const QMutexLocker lock(&mutex);
        // With nothing held, the answer is known without resolving any path on disk.
        if (held.isEmpty())
            return false;
    }
    QString file = resolved(path);
    for (const QLatin1String suffix :
         {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")})
        if (file.endsWith(suffix)) {
            file.chop(suffix.size());
            break;
        }
    const QMutexLocker lock(&mutex);
    return held.contains(file) || held.contains(resolved(path));
}

} // namespace DatabaseFiles
