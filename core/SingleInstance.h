#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One running copy per user and application folder: a lock named after the splash
// window's marker "Loading ZUR" and the folder, held for the whole run (the original
// looked for that window title).
class SingleInstance
{
public:
    // folder: where the lock lives (the runtime folder by default); scope: the
    // application folder the copy works on (none: one copy per user).
    explicit SingleInstance(const QString& marker = QStringLiteral("Loading ZUR"),
                            const QString& folder = QString(), const QString& scope = QString());
    ~SingleInstance();

    // True when this copy holds the lock; false when another copy runs.
    bool acquire();

private:
    std::unique_ptr<QLockFile> m_lock;
};
