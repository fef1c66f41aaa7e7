#pragma once

#include "core/db/Database.h"

// SQLite's own ODBC driver stands in for the site's SQL Server. A server compares texts
// in French_CI_AS by itself; the driver has no such collation, so a database file made
// by the embedded engine gets SQLite's built-in case-insensitive one before the driver
// opens it.
inline void prepareForOdbcStandIn(Database& db)
{
    db.executeNative(QStringLiteral("PRAGMA writable_schema = ON"));
    db.executeNative(
        QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'COLLATE French_CI_AS', "
                       "'COLLATE NOCASE') WHERE instr(sql, 'French_CI_AS') > 0"));
    db.executeNative(QStringLiteral("PRAGMA writable_schema = RESET"));
    db.executeNative(QStringLiteral("REINDEX"));
}
