#pragma once

#include "ResultTable.h"
#include "SqlDialect.h"
#include "core/ErrorNumbers.h"

#include <QFileDevice>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class AppException;
struct AppSettings;
struct Credentials;
class Connection;

// One connection to the shared database: the embedded SQLite file named by "Fichier",
// or the site's server through unixODBC with the connection text of the credentials.
// The main window opens one and lends it to the other windows; a thread opens its own. Every
// failure is thrown as AppException with the numbers the windows test: RefusedWrite, Duplicate,
// NoCurrentRecord, Unreachable.
class Database
{
public:
    static constexpr long RefusedWrite = ErrorNumbers::RefusedWrite;
    static constexpr long Duplicate = ErrorNumbers::Duplicate;
    static constexpr long NoCurrentRecord = ErrorNumbers::NoCurrentRecord;
    static constexpr long Unreachable = ErrorNumbers::Unreachable;

    // The SQL an engine speaks. An SQLite file reached through ODBC (the tests' stand-in
    // for a server driver) speaks SQLite.
    using Engine = SqlDialect::Engine;

    // A write the database refused for its own rules, a duplicate included: the windows
    // that turn "the database refuses" into a message test this.
    static bool isRefusal(long number) { return number == RefusedWrite || number == Duplicate; }
    // Inside a catch block: a write the database refused (a duplicate key, a row still
    // used by others) becomes the refusal the user reads (text, "Erreur"); any other
    // failure goes on as it was.
    [[noreturn]] static void rethrowRefused(const AppException& e, const QString& text);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The embedded file when the settings name one, else the server of the credentials.
    static std::unique_ptr<Database> open(const AppSettings& settings,
                                          const Credentials& credentials);
    // Opens a connection like open() each time it is called, for work run on another
    // thread; the credentials stay inside it.
    using Connector = std::function<std::unique_ptr<Database>()>;
    static Connector connector(const AppSettings& settings, const Credentials& credentials);
    // An existing SQLite file.
    static std::unique_ptr<Database> openFile(const QString& path);
    // Why a path cannot be an embedded database (missing, a folder, a device, empty), or
    // the empty text when it may be one.
    static QString unusableFileReason(const QString& path);
    // A new SQLite file with the schema, readable by its owner only; refuses an existing
    // file.
    static std::unique_ptr<Database> createFile(const QString& path);
    static std::unique_ptr<Database> openOdbc(const QString& connectionString);
    // The schema in the empty database of a PostgreSQL server reached by the connection
    // text; refuses a database that already has the tables. `fill` runs in the schema's
    // transaction, so the server gets the schema and its data whole or nothing.
    static std::unique_ptr<Database>
    createOnServer(const QString& connectionString,
                   const std::function<void(Database&)>& fill = {});

    // Inside a transaction: waits until no other connection runs the task `name` in its
    // own transaction, and holds it until this transaction ends (an advisory lock on
    // PostgreSQL, an application lock on SQL Server; on SQLite the transaction already
    // holds the write lock).
    void lockTask(const QString& name);

    Engine engine() const;
    // The embedded file opened directly, not through ODBC.
    bool isEmbeddedFile() const;
    // The mode of a file that carries the database's rows (a backup, a sales workbook):
    // the embedded file's own, its owner's alone beside a server. Card numbers are in them.
    QFileDevice::Permissions copyMode() const;

    // The few pieces of SQL that differ between engines, for the texts that the domain
    // writes in the engine's own SQL (queryNative). Nothing outside this class asks which
    // engine it is.
    // "SELECT rest" limited to its first n rows (TOP n on SQL Server).
    QString selectTop(int n, const QString& rest) const;
    // The clause after ORDER BY that reads size rows after skipping skip.
    QString paging(int size, int skip) const;
    // Empty values sort as the lowest on every engine: the words to put after a sort key
    // (PostgreSQL sorts them as the highest).
    QString nullsLowest(bool descending) const;
    // Texts joined ("a || b", or "a + b" on SQL Server).
    QString concat(const QStringList& parts) const;
    // The condition "column holds 1 to maxDigits digits and nothing else", and the column
    // as a 64-bit number.
    QString digitsOnly(const QString& column, int maxDigits) const;
    QString asBigint(const QString& column) const;
    // A line's amount in whole cents, as Money::line computes it, on every engine.
    QString lineCents(const QString& quantity, const QString& price) const;
    QString dropViewIfExists(const QString& view) const;
    // The engine's estimate of a table's rows, read at once; empty where it has none.
    QString estimatedRowCount(const QString& table) const;
    // The year and month of a date column as one integer, yyyymm.
    QString yearMonth(const QString& column) const;
    // The day of a date column as one integer, yyyymmdd.
    QString yearMonthDay(const QString& column) const;
    // The GROUP BY terms that keep apart values the column's collation holds equal.
    QString exactGroup(const QString& column) const;
    // The declared type of each column of a table (lower-case names) where the engine
    // keeps types per value and the declaration tells more than the values (SQLite);
    // empty elsewhere.
    QHash<QString, QString> declaredTypes(const QString& table);
    // Before a long run of writes in one transaction: the embedded engine keeps the
    // transaction's pages in memory instead of spilling them.
    void prepareBulkWrites();
    // Whether reading a wide range of sales by a full scan of the lines beats the index
    // of dates ("NOT INDEXED" is the embedded engine's own word for that).
    bool scansLinesForWideRanges() const;
    const SqlDialect& dialect() const { return m_dialect; }
    // The windows send the same texts again and again: each is rewritten once per
    // connection (a connection is used by one thread).
    QString rewrite(const QString& tsql) const;

    // A T-SQL text as the windows write it (EXEC included), rewritten for the engine.
    ResultTable query(const QString& tsql);
    // Rows changed (or -1 when the engine does not tell).
    qint64 execute(const QString& tsql);

    // Engine SQL with "?" parameters, not rewritten.
    ResultTable queryNative(const QString& sql, const QVariantList& params = {});
    qint64 executeNative(const QString& sql, const QVariantList& params = {});
    // The counter given to the last row added on this connection.
    QVariant lastInsertId();
    // Adds one row (the named columns; none: the defaults) and answers it as stored, with
    // the `returning` columns (all when empty), where the dialect says the engine can
    // (SqlDialect::insertReturnsStoredRow).
    ResultTable insertReturning(const QString& table, const QStringList& columns,
                                const QStringList& returning, const QVariantList& values);
    // Adds rows (a value per column each) to a table and answers the counter each row got,
    // in order. A refused row throws; *written then tells how many rows before it were
    // added. The embedded engine writes many rows per statement.
    QVariantList insertRows(const QString& table, const QStringList& columns,
                            const QList<QVariantList>& rows, int* written);

    // Transactions nest: the outermost begin starts one, an inner begin sets a savepoint
    // (SAVE TRANSACTION on SQL Server) that its commit keeps and its rollback undoes, so
    // an operation that runs inside another one stays atomic with it.
    // On a server where a refused statement aborts the whole transaction (PostgreSQL), a
    // refusal fails the innermost open level: every later statement and its commit throw
    // until it is rolled back, so nothing of it is ever committed by mistake. A caller
    // that goes on after a refused write opens its own level around that write.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_depth > 0; }
    int transactionDepth() const { return m_depth; }

    using SavepointStep = SqlDialect::SavepointStep;
    // The statement of a savepoint step on an engine; empty when the engine needs none.
    static QString savepointSql(Engine engine, SavepointStep step, const QString& name);

    // Rolls back unless committed.
    class Transaction
    {
    public:
        explicit Transaction(Database& db) : m_db(db) { m_db.begin(); }
        ~Transaction()
        {
            if (!m_done) {
                try {
                    m_db.rollback();
                } catch (...) {
                }
            }
        }
        void commit()
        {
            m_db.commit();
            m_done = true;
        }

    private:
        Database& m_db;
        bool m_done = false;
    };

    // A table or column name quoted for the engine's own SQL (PostgreSQL keeps the schema's
    // names in lower case).
    QString quoteName(const QString& name) const;

    // Key columns of a table (or the known key of a view); empty when none.
    QStringList primaryKey(const QString& table);
    QStringList columnsOf(const QString& table);
    bool isView(const QString& table);
    // The names of the schema's tables and views (the engine's own excluded).
    QStringList tablesAndViews();

    // The schema of the embedded engine, as shipped.
    static QString sqliteSchema();
    static QString sqlServerSchema();
    static QString postgreSqlSchema();
    // A script's statements, split at the ";" that end them (not those inside texts,
    // comments or $$ bodies).
    static QStringList splitScript(const QString& sql);

private:
    explicit Database(std::unique_ptr<Connection> connection);
    ResultTable runProcedure(const SqlDialect::Exec& exec);
    ResultTable runScript(const QStringList& statements, qint64* changed);
    void loadColumnTypes();
    void schemaMayHaveChanged(const QString& sql);
    // One call of the connection; a refusal that aborted the transaction is remembered.
    template <typename F> auto guarded(F&& call) -> decltype(call());
    void refuseIfAborted() const;

    std::unique_ptr<Connection> m_conn;
    SqlDialect m_dialect;
    mutable QHash<QString, QString> m_rewritten;
    int m_depth = 0;
    // The level a refusal aborted (0: none), and what the refusal said.
    int m_abortedAt = 0;
    QString m_abortReason;
    QHash<QString, QStringList> m_keys;
};
