#pragma once

#include "ResultTable.h"
#include "SqlDialect.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <memory>

// One engine driver: runs the engine's own SQL, keeps the outermost transaction and reads
// the catalogue. The embedded file is driven through SQLite's own interface
// (SqliteConnection); a server through unixODBC (OdbcConnection and its PostgreSQL and
// SQLite-file variants). Database holds one and adds what is the same everywhere: T-SQL
// rewriting, nested transactions, the procedures and the key cache. Every failure is thrown
// as AppException with the numbers of ErrorNumbers.h.
class Connection
{
public:
    using Engine = SqlDialect::Engine;

    virtual ~Connection() = default;

    // The SQL this connection speaks (an SQLite file behind ODBC speaks SQLite).
    virtual Engine engine() const = 0;

    // Engine SQL with "?" parameters.
    virtual ResultTable query(const QString& sql, const QVariantList& params) = 0;
    // Rows changed (or -1 when the engine does not tell).
    virtual qint64 execute(const QString& sql, const QVariantList& params) = 0;
    // The statements of a text that this driver cannot run in one call and that the caller
    // runs one by one in a transaction; empty when the driver runs the text itself.
    virtual QStringList scriptStatements(const QString& /*sql*/, const QVariantList& /*params*/)
    {
        return {};
    }
    // The counter given to the last row added on this connection.
    virtual QVariant lastInsertId() = 0;
    // Adds rows (each holding a value per column) and answers the counter each row got, in
    // their order. A refused row throws; *written then tells how many rows before it were
    // added. Here one statement per row; a driver may write several rows per statement.
    virtual QVariantList insertRows(const QString& table, const QStringList& columns,
                                    const QList<QVariantList>& rows, int* written)
    {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QString sql = columns.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, columns.join(QStringLiteral(", ")),
                                           marks.join(QStringLiteral(", ")));
        QVariantList keys;
        keys.reserve(rows.size());
        *written = 0;
        for (const QVariantList& row : rows) {
            execute(sql, row);
            keys << lastInsertId();
            ++*written;
        }
        return keys;
    }
    // Adds one row (the named columns; none: the defaults) and answers it as the engine
    // stored it, with the `returning` columns (all when empty).
    virtual ResultTable insertReturning(const QString& table, const QStringList& columns,
                                        const QStringList& returning, const QVariantList& values)
    {
        return query(SqlDialect(engine()).insertReturning(table, columns, returning), values);
    }
    // After this connection changed the schema.
    virtual void schemaChanged() {}

    // The outermost transaction; inner levels are the dialect's savepoints.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Inside a transaction: holds the task `name` against other connections until the
    // transaction ends. Nothing to do where the transaction already holds the write lock.
    virtual void lockTask(const QString& /*name*/) {}

    // The catalogue.
    virtual QStringList primaryKey(const QString& table) = 0;
    virtual QStringList columnsOf(const QString& table) = 0;
    virtual bool isView(const QString& table) = 0;
    virtual QStringList tablesAndViews() = 0;
    // Declared types of the schema's columns for the T-SQL rewriting; null where the
    // rewriting does not need them (SQL Server runs T-SQL as written).
    virtual std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes() { return nullptr; }
    // The declared type of each column of a table (lower-case names) where the engine keeps
    // types per value and the declaration tells more than the values; empty elsewhere.
    virtual QHash<QString, QString> declaredTypes(const QString& /*table*/) { return {}; }

    // The engine has the program's stored procedures (SQL Server); elsewhere Procedures runs
    // them.
    virtual bool runsProcedures() const { return false; }
    // The schema script init-db may run on an empty server database; empty where the
    // schema is made with the engine's own tools.
    virtual QString serverSchema() const { return QString(); }

    // The embedded file opened directly, not through ODBC.
    virtual bool isEmbeddedFile() const { return false; }
    // That file's path; empty on a server.
    virtual QString filePath() const { return QString(); }
    // Before a long run of writes in one transaction.
    virtual void prepareBulkWrites() {}
    // Whether reading a wide range of sales by a full scan of the lines beats the index of
    // dates.
    virtual bool scansLinesForWideRanges() const { return false; }
};
