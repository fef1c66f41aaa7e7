/*
 * Reads the PostgreSQL catalogue through any Connection and gives names back in the schema's
 * spelling. A map built once from the text of Database::postgreSqlSchema() turns the lower-case
 * names the server returns into their mixed-case form. spelling() consults that map, and
 * primaryKey, columnsOf and tablesAndViews pass every name they read through it. The catalogue
 * queries fold the asked table with lower(?), so a caller may pass either spelling. columnTypes
 * reduces each declared type to a one-letter class, identity finds a table's identity column and
 * its sequence, and failureOfState maps an SQLSTATE to an AppException or to nothing.
 */
#include "PgCatalog.h"

#include "Database.h"
#include "core/AppException.h"

#include <QRegularExpression>

namespace PgCatalog
{

namespace
{

// The server folds unquoted names to lower case: the names that the results and the
// catalogue give back take the schema's spelling again ("nomsite" is "NomSite").
const QHash<QString, QString>& schemaSpellings()
{
    // The lambda runs once, when the static is first initialised; every later call shares the same
    // map.
    static const QHash<QString, QString> spellings = [] {
        QHash<QString, QString> map;
        // Four alternatives, one capture each: the name after CREATE TABLE or CREATE VIEW, a
        // column name at a line's start before one of the listed types, an alias after AS, and the
        // part after a dot in a qualified name.
        static const QRegularExpression names(
            QStringLiteral(
                R"((?:CREATE (?:TABLE|VIEW) (\w+))|(?:^\s+(\w+) (?:integer|text|timestamp|double|bytea|numeric))|(?: AS (\w+)\b)|(?:\b\w+\.(\w+)\b))"),
            QRegularExpression::MultilineOption);
        const QString schema = Database::postgreSqlSchema();
        for (auto it = names.globalMatch(schema); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A match fills one group only, so the other three come back empty and are skipped.
            for (int i = 1; i <= 4; ++i) {
                const QString name = m.captured(i);
                // A mixed-case name always takes its lower-case key, even over an earlier entry.
                // An all-lower or all-upper name counts only from the first two groups, and only
                // if the key is still free. So "NomSite" sets nomsite, and a later lower-case
                // alias leaves it.
                if (!name.isEmpty() && name != name.toLower() && name != name.toUpper())
                    map.insert(name.toLower(), name);
                else if (!name.isEmpty() && i <= 2 && !map.contains(name.toLower()))
                    map.insert(name.toLower(), name);
            }
        }
        return map;
    }();
    return spellings;
}

} // namespace

QString spelling(const QString& name)
{
    // A name with any capital already has its spelling and comes back unchanged. Only all-lower
    // names are looked up, falling back to the name itself when the schema lacks it.
    if (name != name.toLower())
        return name;
    return schemaSpellings().value(name, name);
}

QStringList primaryKey(Connection& c, const QString& table)
{
    QStringList key;
    // The key columns come in their order within the index, not the table's. An unknown table
    // makes to_regclass null, so no row matches and the list is empty.
    const ResultTable r = c.query(
        QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = "
                       "i.indrelid AND a.attnum = ANY (i.indkey) WHERE i.indisprimary AND "
                       "i.indrelid = to_regclass(lower(?)) ORDER BY array_position(i.indkey, "
                       "a.attnum)"),
        {table});
    for (const auto& row : r.rows)
        key << spelling(row.value(0).toString());
    return key;
}

QStringList columnsOf(Connection& c, const QString& table)
{
    QStringList cols;
    // Only the current schema, in the columns' declared order.
    const ResultTable r = c.query(
        QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema "
                       "= current_schema() AND table_name = lower(?) ORDER BY "
                       "ordinal_position"),
        {table});
    for (const auto& row : r.rows)
        cols << spelling(row.value(0).toString());
    return cols;
}

bool isView(Connection& c, const QString& table)
{
    // True exactly when the view catalogue holds a row for the lower-cased name.
    return !c.query(QStringLiteral("SELECT 1 FROM information_schema.views WHERE "
                                   "table_schema = current_schema() AND table_name = "
                                   "lower(?)"),
                    {table})
                .rows.isEmpty();
}

QStringList tablesAndViews(Connection& c)
{
    QStringList names;
    // information_schema.tables lists views as well as tables, so both come back.
    const ResultTable r = c.query(
        QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                       "current_schema() ORDER BY table_name"),
        {});
    for (const auto& row : r.rows)
        names << spelling(row.value(0).toString());
    return names;
}

std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes(Connection& c)
{
    auto types = std::make_shared<SqlDialect::ColumnTypes>();
    const ResultTable r =
        c.query(QStringLiteral("SELECT table_name, column_name, data_type FROM "
                               "information_schema.columns WHERE table_schema = current_schema()"),
                {});
    for (const auto& row : r.rows) {
        const QString decl = row.value(2).toString();
        // Any other declared type keeps '?'. For example "timestamp without time zone" starts with
        // timestamp and gives 'd', and "character varying" gives 't'.
        char type = '?';
        if (decl.startsWith(QLatin1String("timestamp")) || decl == QLatin1String("date"))
            type = 'd';
        else if (decl == QLatin1String("integer") || decl == QLatin1String("bigint") ||
                 decl == QLatin1String("smallint"))
            type = 'i';
        else if (decl == QLatin1String("text") || decl.startsWith(QLatin1String("character")))
            type = 't';
        else if (decl == QLatin1String("double precision") || decl == QLatin1String("numeric") ||
                 decl == QLatin1String("real"))
            type = 'r';
        // The raw lower-case table and column names are stored, not their spellings.
        SqlDialect::addColumnType(*types, row.value(0).toString(), row.value(1).toString(), type);
    }
    return types;
}

std::pair<QString, QString> identity(Connection& c, const QString& table)
{
    const ResultTable r =
        c.query(QStringLiteral("SELECT a.attname, pg_get_serial_sequence(CAST(c.oid::regclass "
                               "AS text), a.attname) FROM pg_class c JOIN pg_attribute a ON "
                               "a.attrelid = c.oid WHERE c.oid = to_regclass(lower(?)) AND "
                               "a.attidentity <> '' AND NOT a.attisdropped"),
                {table});
    // Only a table with exactly one matching column gives a pair; none or several give the empty
    // pair.
    if (r.rows.size() != 1)
        return {};
    return {r.rows[0].value(0).toString(), r.rows[0].value(1).toString()};
}

std::optional<AppException> failureOfState(const QString& state, const QString& text)
{
    // With no state, an ODBC driver-level HY state or a 01 warning, there is no failure to map.
    if (state.isEmpty() || state.startsWith(QLatin1String("HY")) ||
        state.startsWith(QLatin1String("01")))
        return std::nullopt;
    if (state == QLatin1String("23505"))
        return AppException(ErrorNumbers::Duplicate,
                            QStringLiteral("Doublon : la valeur existe déjà (%1)").arg(text));
    if (state == QLatin1String("40001") || state == QLatin1String("40P01"))
        return AppException(
            ErrorNumbers::RefusedWrite,
            QStringLiteral("Conflit avec un autre poste : l'opération est annulée en entier, "
                           "elle peut être recommencée (%1)")
                .arg(text));
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        return AppException(ErrorNumbers::Unreachable, text);
    // This is tested after 23505 so the duplicate keeps its own number; any other 23 state is a
    // refused write.
    if (state.startsWith(QLatin1String("23")))
        return AppException(ErrorNumbers::RefusedWrite,
                            QStringLiteral("La base refuse l'écriture : %1").arg(text));
    // States of other classes, such as 42P01, map to nothing and are left to the caller.
    return std::nullopt;
}

} // namespace PgCatalog
