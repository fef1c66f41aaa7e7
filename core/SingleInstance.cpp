/*
 * Keeps one lock file per user, marker and scope for as long as the object lives. The constructor
 * only names and builds the lock; acquire takes it without waiting.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

SingleInstance::SingleInstance(const QString& marker, const QString& folder, const QString& scope)
{
    QString dir = folder;
    // The runtime folder is used only when XDG_RUNTIME_DIR is set; otherwise the temporary folder
    // is used.
    if (dir.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QString name = marker;
    name.replace(u' ', u'-');
    // With no scope, marker "Loading ZUR" and user 1000 give "Loading-ZUR-1000.lock"; a scope adds
    // the first 16 hex digits of its SHA-1.
    if (!scope.isEmpty())
        name += u'-' + QString::fromLatin1(
                           QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha1)
                               .toHex()
                               .left(16));
    m_lock = std::make_unique<QLockFile>(
        QDir(dir).filePath(QStringLiteral("%1-%2.lock").arg(name).arg(getuid())));
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    // isLocked answers true on a repeated call by the holder; tryLock(0) does not wait for another
    // copy.
    return m_lock->isLocked() || m_lock->tryLock(0);
}
