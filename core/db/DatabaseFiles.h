#pragma once

#include <QString>

// The embedded database files this process has open through SQLite. SQLite's locks are
// POSIX locks: they belong to the process and are all dropped when any descriptor of the
// file is closed, so a file dialog that reads the database or its -shm to guess an icon
// drops them, and the next process to close the database deletes the program's WAL. Code
// that lists folders or opens files a user chose asks here first and leaves these alone.
namespace DatabaseFiles
{

// Counted: a file stays held while one connection of this process has it open.
void hold(const QString& databasePath);
void release(const QString& databasePath);

// The file is a held database or one of the files SQLite keeps beside it (-wal, -shm,
// -journal), whatever the path's spelling (relative, through a link).
bool isHeld(const QString& path);

} // namespace DatabaseFiles
