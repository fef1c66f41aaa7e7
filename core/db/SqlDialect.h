#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

// The program writes T-SQL, as the site's SQL Server takes it. SqlDialect rewrites each
// text for the engine that runs it; SQL Server gets it unchanged.
class SqlDialect
{
public:
    enum class Engine { SqlServer, Sqlite, PostgreSql };

    explicit SqlDialect(Engine engine = Engine::SqlServer) : m_engine(engine) {}
    Engine engine() const { return m_engine; }

    // The few pieces of SQL that differ between engines, for the texts the domain writes in
    // the engine's own SQL.
    // "SELECT rest" limited to its first n rows (TOP n on SQL Server).
    QString selectTop(int n, const QString& rest) const;
    // The clause after ORDER BY that reads size rows after skipping skip.
    QString paging(int size, int skip) const;
    // The words after a sort key that make empty values sort lowest (PostgreSQL sorts them
    // highest).
    QString nullsLowest(bool descending) const;
    // Texts joined ("a || b", or "a + b" on SQL Server).
    QString concat(const QStringList& parts) const;
    // "column holds 1 to maxDigits digits and nothing else", and the column as a 64-bit number.
    QString digitsOnly(const QString& column, int maxDigits) const;
    QString asBigint(const QString& column) const;
    // A line's amount in whole cents: the price read to the ten-thousandth times the
    // quantity, exactly, rounded once, half away from zero (as Money::line). Null
    // without a price.
    QString lineCents(const QString& quantity, const QString& price) const;
    QString dropViewIfExists(const QString& view) const;
    // A query of one number, the engine's own estimate of a table's rows (from its last
    // statistics, at once at any size); empty where the engine keeps none.
    QString estimatedRowCount(const QString& table) const;
    // The year and month of a date column as one integer, yyyymm (202603), to group by month.
    QString yearMonth(const QString& column) const;
    QString yearMonthDay(const QString& column) const;
    // The GROUP BY terms that keep apart the values a column's collation holds equal
    // ("Lyon", "LYON", "LYON "): each group then holds one exact value.
    QString exactGroup(const QString& column) const;
    // A table or column name quoted (PostgreSQL keeps the schema's names in lower case).
    QString quoteName(const QString& name) const;
    enum class SavepointStep { Set, Release, RollBack };
    // The statement of a savepoint step; empty when the engine needs none.
    QString savepoint(SavepointStep step, const QString& name) const;
    // An insert of the named columns (one "?" each, or "$1", "$2"... for a prepared text;
    // none: the defaults) that also returns the row as the statement stored it: the
    // `returning` columns, all of them when empty (RETURNING, OUTPUT INSERTED on SQL Server).
    QString insertReturning(const QString& table, const QStringList& columns,
                            const QStringList& returning = {}, bool numberedMarks = false) const;
    // True when that row is the row as stored: the embedded and SQL Server schemas number
    // sales in AFTER triggers, which RETURNING and OUTPUT do not see (and SQL Server refuses
    // OUTPUT without INTO on a table that has triggers).
    bool insertReturnsStoredRow() const { return m_engine == Engine::PostgreSql; }
    // True when a refused statement aborts the whole transaction (PostgreSQL), where the
    // other engines undo that statement only.
    bool failureAbortsTransaction() const { return m_engine == Engine::PostgreSql; }

    // Throws AppException (-2147217900) naming the construct when the text cannot be
    // given its T-SQL meaning on the engine.
    QString rewrite(const QString& tsql) const;

    // Declared types of the database's columns, by "column" and "table.column" in lower
    // case: 'd' date, 'i' integer, 'r' other number, 't' text, '?' unknown or differing
    // between tables. Date literals and AVG are read by them.
    using ColumnTypes = QHash<QString, char>;
    // Records a column's type under "table.column" and under "column" ('?' once two tables
    // disagree).
    static void addColumnType(ColumnTypes& types, const QString& table, const QString& column,
                              char type);
    void setColumnTypes(std::shared_ptr<const ColumnTypes> types) { m_types = std::move(types); }

    // "EXEC name arg, arg" or "EXEC name @Param = arg, ...": the procedure and its
    // arguments (literals unquoted), with their names when given.
    struct Exec {
        QString procedure;
        QStringList arguments;
        QStringList names;
    };
    // True when the text is an EXEC (or EXECUTE) call; fills exec.
    static bool parseExec(const QString& tsql, Exec* exec);

    // Whole statement classification, for callers that must know if rows come back.
    static bool returnsRows(const QString& tsql);

    // The table a command text reads first ("Table where ...", "SELECT ... FROM Table"),
    // and every table named after FROM or JOIN; comments and literals are not read.
    static QString baseTable(const QString& tsql);
    // A result set's command text that names a table first: "Sites where NoSite = 1".
    static bool isCommandText(const QString& tsql);
    static QStringList sourceTables(const QString& tsql);

private:
    Engine m_engine;
    std::shared_ptr<const ColumnTypes> m_types;
};

// Every value that enters SQL text or a find criterion goes through these.
namespace Sql
{
// 'text' with apostrophes doubled.
QString Text(const QString& value);
// N'text' with apostrophes doubled.
QString NText(const QString& value);
// A number in decimal with "." as its point.
QString Number(double value);
QString Number(qint64 value);
// 'dd/mm/yyyy hh:mm:ss' inside CONVERT(DATETIME, ..., 103).
QString DateTime103(const QDateTime& value);
// A find-criterion pattern for "Col like '<pattern>'": apostrophes doubled, the
// wildcards "*" and "%" of the typed text made literal.
QString LikeText(const QString& value);
} // namespace Sql
