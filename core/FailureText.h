#pragma once

#include <QString>

// One French text for each failure that the system, SQLite, unixODBC or a driver reports
// in English: what failed and what to do, the library's own words kept only as the detail
// after it ("… (détail : file is not a database)").
namespace FailureText
{
// The French sentence for a library's text; a text it does not know keeps a French
// sentence too, with the text as its detail.
QString french(const QString& libraryText);
// The same for a system error number (errno).
QString ofErrno(int error);
// The detail that french() appends: "(détail : text)".
QString detail(const QString& libraryText);
} // namespace FailureText
