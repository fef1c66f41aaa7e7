#pragma once

// The collation and the functions are compiled twice from the same sources: into the
// program, linked with SQLite, and into the loadable extension, which must call SQLite
// through the table of routines that its host hands over.
#ifdef AUTOMAT_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
