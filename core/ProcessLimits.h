#pragma once

#include <QString>

// What both programs set up before their first write.
namespace ProcessLimits
{

// Under a file-size limit (ulimit -f) a write past it must fail with its reason
// (EFBIG), which the writer reports and after which the old file stays, instead of the
// signal killing the program without a word.
void writesFailPastTheFileSizeLimit();

// Every file the program writes (error log, workbooks, PDF, the synchronisation's state)
// has the database's mode: its owner's only until the database is known (umask 077).
void filesOwnerOnly();
// Then the groups and others the embedded database is open to, no more (its write bits
// included, never execute on files); owner-only for a server base or a missing file.
void filesLikeDatabase(const QString& databaseFile);

} // namespace ProcessLimits
