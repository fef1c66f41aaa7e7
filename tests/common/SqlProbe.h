#pragma once

#include "core/db/Database.h"
#include "core/db/ResultTable.h"

#include <QString>
#include <QVariantList>

// The first value of a query written in the test, read beside the program.
inline qint64 scalar(Database& db, const QString& sql, const QVariantList& params = {})
{
    const ResultTable r = db.queryNative(sql, params);
    return r.rows.isEmpty() ? -1 : r.rows.first().value(0).toLongLong();
}

inline QString text(Database& db, const QString& sql, const QVariantList& params = {})
{
    const ResultTable r = db.queryNative(sql, params);
    return r.rows.isEmpty() ? QStringLiteral("<none>") : r.rows.first().value(0).toString();
}
