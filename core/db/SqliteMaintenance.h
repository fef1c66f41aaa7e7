#pragma once

#include <QString>
#include <QStringList>

// Copies and checks of an embedded database file while the program may be writing to it.
// The connections get the program's collation and functions, without which no index on
// a text column can be read.
namespace SqliteMaintenance
{

struct BackupResult {
    QString error; // empty when the copy is in place
    qint64 bytes = 0;
};

// A consistent copy of the database at source, taken with SQLite's online backup in one
// read transaction: written beside target, checked, then renamed over it. On any failure
// target is left as it was.
BackupResult backup(const QString& source, const QString& target);

// What PRAGMA integrity_check and foreign_key_check report, one line each; empty when
// the file is sound. A file that cannot be opened gives one line saying why.
QStringList check(const QString& path);

} // namespace SqliteMaintenance
