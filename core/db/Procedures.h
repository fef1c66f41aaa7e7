#pragma once

#include "ResultTable.h"

#include <QStringList>
#include <QVariantList>

class Database;

// The stored procedures of the site's database, for the embedded engine: reached
// through "EXEC name args" on the caller's own connection.
namespace Procedures
{

// Throws AppException for an unknown procedure or bad arguments.
ResultTable run(Database& db, const QString& name, const QStringList& args);
// The sale lines of a period exactly as EtatCA writes them into CA (CA's columns, by CA's
// names): queries whose lines together are the period's, and their parameters, the
// procedure's two texts. withProfile false: the column Profile is NULL, not read.
struct PeriodLines {
    QStringList branches;
    QVariantList params;
};
PeriodLines etatCALines(const Database& db, const QString& start, const QString& end,
                        bool withProfile = true);
// Inside the caller's transaction: the write lock of CA until it ends. Other writers of
// CA (EtatCA on any connection included) wait for it; readers do not.
void lockCA(Database& db);
// The declared parameters of a procedure, in order, without "@"; empty when unknown.
QStringList parameters(const QString& name);

} // namespace Procedures
