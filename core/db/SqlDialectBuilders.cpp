/*
 * Builds the engine-specific fragments declared by SqlDialect and the Sql literal helpers. Each
 * builder tests m_engine, and SQL Server's form is the final return that the other cases leave.
 * Builders only assemble text: column and table expressions are inserted as given, except where
 * quoteName is used, while the Sql functions quote values. lineCents builds on asBigint, and
 * insertReturning builds on quoteName.
 */
#include "SqlDialect.h"

#include "SqlDialectParts.h"

#include <QLocale>

// The pieces of SQL the domain writes in the engine's own SQL, and the values it puts in.

namespace Sql
{

QString Text(const QString& value)
{
    // "l'an" gives 'l''an'.
    return u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString NText(const QString& value)
{
    return u'N' + Text(value);
}

QString Number(double value)
{
    // The C locale writes "." as the point whatever the system locale. 'g' with 15 digits gives
    // 2.5 as "2.5".
    return QLocale::c().toString(value, 'g', 15);
}

QString Number(qint64 value)
{
    return QString::number(value);
}

QString DateTime103(const QDateTime& value)
{
    // Style 103 reads day/month/year, the same order as the format written here.
    return QStringLiteral("CONVERT(DATETIME, ") +
           Text(value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))) + QStringLiteral(", 103)");
}

QString LikeText(const QString& value)
{
    QString escaped;
    for (QChar c : value) {
        // Each "*", "%" and "[" is wrapped in brackets, which T-SQL LIKE reads as that one
        // character: "50%" gives "50[%]".
        if (c == u'*' || c == u'%' || c == u'[')
            escaped += u'[' + QString(c) + u']';
        else if (c == u'\'')
            escaped += QStringLiteral("''");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace Sql

QString SqlDialect::selectTop(int n, const QString& rest) const
{
    // selectTop(5, "Nom FROM T ORDER BY Nom") gives "SELECT TOP 5 Nom FROM T ORDER BY Nom", or the
    // same text followed by " LIMIT 5". rest must therefore end where LIMIT can follow.
    if (m_engine == Engine::SqlServer)
        return QStringLiteral("SELECT TOP %1 %2").arg(n).arg(rest);
    return QStringLiteral("SELECT %1 LIMIT %2").arg(rest).arg(n);
}

QString SqlDialect::paging(int size, int skip) const
{
    // arg fills %1 with size and %2 with skip: paging(20, 40) gives " OFFSET 40 ROWS FETCH NEXT 20
    // ROWS ONLY" or " LIMIT 20 OFFSET 40".
    if (m_engine == Engine::SqlServer)
        return QStringLiteral(" OFFSET %2 ROWS FETCH NEXT %1 ROWS ONLY").arg(size).arg(skip);
    return QStringLiteral(" LIMIT %1 OFFSET %2").arg(size).arg(skip);
}

QString SqlDialect::nullsLowest(bool descending) const
{
    // SQLite and SQL Server already sort nulls lowest, so they need no words. Descending then puts
    // nulls last.
    if (m_engine != Engine::PostgreSql)
        return QString();
    return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
}

QString SqlDialect::concat(const QStringList& parts) const
{
    return parts.join(m_engine == Engine::SqlServer ? QStringLiteral(" + ")
                                                    : QStringLiteral(" || "));
}

QString SqlDialect::digitsOnly(const QString& column, int maxDigits) const
{
    switch (m_engine) {
    case Engine::PostgreSql:
        // Each form tests the same thing: a value that is not empty, has no character outside 0 to
        // 9 and has at most maxDigits characters. GLOB '*[^0-9]*' and LIKE '%[^0-9]%' match any
        // text holding a non-digit.
        return QStringLiteral("%1 ~ '^[0-9]{1,%2}$'").arg(column).arg(maxDigits);
    case Engine::Sqlite:
        return QStringLiteral("%1 <> '' AND %1 NOT GLOB '*[^0-9]*' AND length(%1) <= %2")
            .arg(column)
            .arg(maxDigits);
    case Engine::SqlServer:
        break;
    }
    return QStringLiteral("%1 <> '' AND %1 NOT LIKE '%[^0-9]%' AND LEN(%1) <= %2")
        .arg(column)
        .arg(maxDigits);
}

QString SqlDialect::asBigint(const QString& column) const
{
    // INTEGER is SQLite's 64-bit integer type name.
    return QStringLiteral("CAST(%1 AS %2)")
        .arg(column,
             m_engine == Engine::Sqlite ? QStringLiteral("INTEGER") : QStringLiteral("bigint"));
}

QString SqlDialect::lineCents(const QString& quantity, const QString& price) const
{
    // Integers only from the ten-thousandths on: the same figure on every engine, and
    // an integer division truncates toward zero on all of them.
    const QString exact =
        QStringLiteral("(%1 * %2)")
            .arg(asBigint(QStringLiteral("ROUND(%1 * 10000, 0)").arg(price)), asBigint(quantity));
    // Price 12.345 and quantity 3 give 123450 * 3 = 370350 ten-thousandths, then (370350 + 50) /
    // 100 = 3704 cents. With quantity -3 this gives (-370350 - 50) / 100 = -3704, so truncation
    // toward zero makes rounding half away from zero.
    return QStringLiteral("((%1 + CASE WHEN %1 < 0 THEN -50 ELSE 50 END) / 100)").arg(exact);
}

QString SqlDialect::yearMonthDay(const QString& column) const
{
    switch (m_engine) {
    case Engine::Sqlite:
        // Takes characters 1 to 4, 6 to 7 and 9 to 10 of the stored text 'yyyy-mm-dd ...' and
        // joins them as yyyymmdd.
        return QStringLiteral(
                   "CAST(substr(%1, 1, 4) || substr(%1, 6, 2) || substr(%1, 9, 2) AS INTEGER)")
            .arg(column);
    case Engine::PostgreSql:
        return QStringLiteral("CAST(EXTRACT(YEAR FROM %1) * 10000 + EXTRACT(MONTH FROM %1) * 100 + "
                              "EXTRACT(DAY FROM %1) AS integer)")
            .arg(column);
    case Engine::SqlServer:
        break;
    }
    return QStringLiteral("(YEAR(%1) * 10000 + MONTH(%1) * 100 + DAY(%1))").arg(column);
}

QString SqlDialect::yearMonth(const QString& column) const
{
    switch (m_engine) {
    case Engine::Sqlite:
        // Dates are stored as text 'yyyy-mm-dd hh:mm:ss'.
        return QStringLiteral("CAST(substr(%1, 1, 4) || substr(%1, 6, 2) AS INTEGER)").arg(column);
    case Engine::PostgreSql:
        return QStringLiteral(
                   "CAST(EXTRACT(YEAR FROM %1) * 100 + EXTRACT(MONTH FROM %1) AS integer)")
            .arg(column);
    case Engine::SqlServer:
        break;
    }
    return QStringLiteral("(YEAR(%1) * 100 + MONTH(%1))").arg(column);
}

QString SqlDialect::exactGroup(const QString& column) const
{
    switch (m_engine) {
    case Engine::Sqlite:
        // BINARY compares the bytes, so values differing only in case or trailing blanks form
        // separate groups.
        return QStringLiteral("%1 COLLATE BINARY").arg(column);
    case Engine::PostgreSql:
        // The typed value stays a key, so that it can be selected as it is.
        return QStringLiteral("%1, CAST(%1 AS text) COLLATE \"C\"").arg(column);
    case Engine::SqlServer:
        break;
    }
    // The column stays a key so it can be selected, and the binary-collated cast splits the values
    // its own collation holds equal.
    return QStringLiteral("%1, CAST(%1 AS nvarchar(4000)) COLLATE Latin1_General_BIN2").arg(column);
}

QString SqlDialect::dropViewIfExists(const QString& view) const
{
    if (m_engine == Engine::SqlServer)
        return QStringLiteral("IF OBJECT_ID('%1', 'V') IS NOT NULL DROP VIEW %1").arg(view);
    return QStringLiteral("DROP VIEW IF EXISTS %1").arg(view);
}

QString SqlDialect::estimatedRowCount(const QString& table) const
{
    // -1 until the table's first statistics.
    if (m_engine == Engine::PostgreSql)
        return QStringLiteral("SELECT CAST(reltuples AS bigint) FROM pg_class WHERE oid = "
                              "to_regclass('%1')")
            .arg(table.toLower());
    return QString();
}

QString SqlDialect::quoteName(const QString& name) const
{
    return TSql::quoteIdentifier(m_engine == Engine::PostgreSql ? name.toLower() : name);
}

QString SqlDialect::insertReturning(const QString& table, const QStringList& columns,
                                    const QStringList& returning, bool numberedMarks) const
{
    QStringList names, marks;
    for (const QString& c : columns) {
        names << quoteName(c);
        // Marks are numbered from 1 in column order when numberedMarks is set. SQL Server needs
        // OUTPUT before VALUES, while the other engines put RETURNING after: "INSERT INTO T (a,b)
        // OUTPUT INSERTED.c VALUES (?,?)" against "INSERT INTO T (a,b) VALUES (?,?) RETURNING c".
        marks << (numberedMarks ? QStringLiteral("$%1").arg(marks.size() + 1)
                                : QStringLiteral("?"));
    }
    const QString into = QStringLiteral("INSERT INTO ") + quoteName(table);
    const QString cols =
        names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(u',') + u')';
    // With no columns, the column list is left out and DEFAULT VALUES fills the row.
    const QString values = names.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                           : QStringLiteral(" VALUES (") + marks.join(u',') + u')';
    QStringList given;
    for (const QString& c : returning)
        given << (m_engine == Engine::SqlServer ? QStringLiteral("INSERTED.") : QString()) +
                     quoteName(c);
    if (m_engine == Engine::SqlServer)
        return into + cols + QStringLiteral(" OUTPUT ") +
               (given.isEmpty() ? QStringLiteral("INSERTED.*") : given.join(u',')) + values;
    return into + cols + values + QStringLiteral(" RETURNING ") +
           (given.isEmpty() ? QStringLiteral("*") : given.join(u','));
}

QString SqlDialect::savepoint(SavepointStep step, const QString& name) const
{
    // SQL Server has no release step; the empty text tells the caller to run nothing.
    if (m_engine == Engine::SqlServer) {
        switch (step) {
        case SavepointStep::Set:
            return QStringLiteral("SAVE TRANSACTION ") + name;
        case SavepointStep::Release:
            return QString(); // the outer commit keeps it
        case SavepointStep::RollBack:
            return QStringLiteral("ROLLBACK TRANSACTION ") + name;
        }
    }
    switch (step) {
    case SavepointStep::Set:
        return QStringLiteral("SAVEPOINT ") + name;
    case SavepointStep::Release:
        return QStringLiteral("RELEASE SAVEPOINT ") + name;
    case SavepointStep::RollBack:
        return QStringLiteral("ROLLBACK TO SAVEPOINT ") + name;
    }
    // Reached only for a value outside the enum.
    return QString();
}

void SqlDialect::addColumnType(ColumnTypes& types, const QString& table, const QString& column,
                               char type)
{
    // Article.Prix 'r', then Tarif.Prix 'r', keep "prix" at 'r'; a later Ligne.Prix 'i' makes it
    // '?'. It then stays '?' for any letter other than '?', while "table.column" keeps the last
    // type given.
    const QString name = column.toLower();
    types.insert(table.toLower() + u'.' + name, type);
    const auto it = types.constFind(name);
    types.insert(name, it == types.cend() || *it == type ? type : '?');
}
