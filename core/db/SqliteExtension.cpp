#include "Collation.h"
#include "SqliteApi.h"
#include "SqliteFunctions.h"

// The one definition of the routines table that the extension's sources call through.
SQLITE_EXTENSION_INIT1

// Entry point of automat_sqlite.so, named after the file as SQLite looks for it: what the
// program registers on its own connections, for the sqlite3 shell and other hosts.
extern "C" __attribute__((visibility("default"))) int
sqlite3_automatsqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    if (!SqliteFunctions::registerAll(db) || !Collation::registerOn(db)) {
        *error = sqlite3_mprintf("automat_sqlite : %s", sqlite3_errmsg(db));
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}
