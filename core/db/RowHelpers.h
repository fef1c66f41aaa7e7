#pragma once

#include "Database.h"
#include "Recordset.h"

#include <QStringList>
#include <initializer_list>

// Small helpers of the maintenance windows (families, sizes, suppliers, sites, badges).
namespace RowHelpers
{

// Makes the row whose field equals key current; false (position unchanged) when absent.
inline bool moveToKey(Recordset& rs, const QString& field, const QVariant& key)
{
    const int column = rs.fieldIndex(field);
    if (column < 0 || key.isNull())
        return false;
    for (int row = 0; row < rs.RecordCount(); ++row)
        if (rs.valueAt(row, column) == key ||
            rs.valueAt(row, column).toString() == key.toString()) {
            rs.setPosition(row);
            return true;
        }
    return false;
}

// Reads the rows again and comes back to the row of key, else to the row at fallbackRow
// (clamped); the move is always signalled, even on an empty result.
inline void reload(Recordset& rs, const QString& field, const QVariant& key, int fallbackRow)
{
    rs.Requery();
    if (moveToKey(rs, field, key))
        return;
    rs.setPosition(rs.RecordCount() == 0 ? -1 : qBound(0, fallbackRow, rs.RecordCount() - 1));
}

// The first column of the first row of a counting query.
inline qint64 count(Database& db, const QString& sql, const QVariantList& params)
{
    const ResultTable r = db.queryNative(sql, params);
    return r.rows.isEmpty() ? 0 : r.rows.first().value(0).toLongLong();
}

struct Use {
    qint64 count;
    const char* singular;
    const char* plural;
};

// "utilisée par 2 articles et 1 taille" (feminine) or "utilisé par ..."; the empty text
// when every count is 0.
inline QString usageText(std::initializer_list<Use> uses, bool feminine)
{
    QStringList parts;
    for (const Use& u : uses)
        if (u.count > 0)
            parts << QStringLiteral("%1 %2").arg(u.count).arg(
                QString::fromUtf8(u.count > 1 ? u.plural : u.singular));
    if (parts.isEmpty())
        return QString();
    return (feminine ? QStringLiteral("utilisée par ") : QStringLiteral("utilisé par ")) +
           parts.join(QStringLiteral(" et "));
}

// A name as it is stored and compared: without surrounding blanks.
inline QString name(const QString& typed)
{
    return typed.trimmed();
}

} // namespace RowHelpers
