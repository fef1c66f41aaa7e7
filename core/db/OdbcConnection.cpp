#include "OdbcConnection.h"

#include "Database.h"
#include "PgCatalog.h"
#include "SqliteConnection.h"
#include "SqliteFunctions.h"
#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/FailureText.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUuid>
#include <cstdio>
#include <exception>
#include <mutex>
#include <sql.h>
#include <sqlext.h>

namespace
{

constexpr long Duplicate = ErrorNumbers::Duplicate;
constexpr long RefusedWrite = ErrorNumbers::RefusedWrite;
constexpr long Unreachable = ErrorNumbers::Unreachable;

// The SQLSTATE of a failed statement on PostgreSQL, read from the driver: the server's message may
// be in any language, its state is not.
QString sqlState(const QSqlQuery& q)
{
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    if (!h.isValid() || !h.data())
        return QString();
    SQLHANDLE stmt = *static_cast<const SQLHANDLE*>(h.constData());
    if (!stmt)
        return QString();
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[8] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc))
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(state), 5);
}

AppException odbcError(const QSqlError& e, const QString& serverState = QString())
{
    const QString text = e.text();
    if (auto failure = PgCatalog::failureOfState(serverState, text))
        return *failure;
    const QString state = e.nativeErrorCode();
    if (e.type() == QSqlError::ConnectionError || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("IM")))
        return AppException(Unreachable, text);
    if (state.startsWith(QLatin1String("23")) ||
        text.contains(QLatin1String("constraint"), Qt::CaseInsensitive)) {
        if (text.contains(QLatin1String("duplicate"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive) ||
            state == QLatin1String("2627") || state == QLatin1String("2601"))
            return AppException(Duplicate, text);
    }
    return AppException(RefusedWrite, text);
}

// Qt's ODBC driver prints every failed statement on standard error, though the failure
// reaches the caller as an AppException with the same text (and the error report logs
// it): those lines are dropped, every other message goes where it went.
QtMessageHandler g_previousHandler = nullptr;

void quietOdbcDriver(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && (text.startsWith(QLatin1String("QODBCResult::")) ||
                                 text.startsWith(QLatin1String("QODBCDriver::"))))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

// PostgreSQL through psqlODBC: the schema's names in lower case, scripts sent statement
// by statement, the server's SQLSTATE for failures.
class PostgreSqlConnection final : public OdbcConnection
{
public:
    using OdbcConnection::OdbcConnection;
    Engine engine() const override { return Engine::PostgreSql; }
    bool runsProcedures() const override { return false; }
    QString serverSchema() const override { return Database::postgreSqlSchema(); }
    QStringList scriptStatements(const QString& sql, const QVariantList& params) override
    {
        if (!params.isEmpty() || !sql.contains(u';'))
            return {};
        const QStringList statements = Database::splitScript(sql);
        return statements.size() > 1 ? statements : QStringList();
    }
    QVariant lastInsertId() override
    {
        const ResultTable r = query(QStringLiteral("SELECT lastval()"), {});
        return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
    }
    void begin() override
    {
        OdbcConnection::begin();
        m_inTransaction = true;
    }
    void commit() override
    {
        // A commit that fails ends the transaction all the same.
        m_inTransaction = false;
        OdbcConnection::commit();
    }
    void rollback() override
    {
        m_inTransaction = false;
        OdbcConnection::rollback();
    }
    // In a transaction, rows go in by statements of many rows, their counters taken from
    // the table's sequence first: two round trips a batch instead of an insert and a
    // lastval() a row. A refused batch is written again row by row, so that the refused row
    // tells its own error.
    QVariantList insertRows(const QString& table, const QStringList& columns,
                            const QList<QVariantList>& rows, int* written) override
    {
        *written = 0;
        const int perStatement = qMin(256, 30000 / int(columns.size() + 1));
        const auto [key, sequence] = identity(table);
        if (!m_inTransaction || rows.size() < 2 || columns.isEmpty() || sequence.isEmpty() ||
            columns.contains(key, Qt::CaseInsensitive))
            return Connection::insertRows(table, columns, rows, written);
        QString row = QStringLiteral("(?");
        for (qsizetype c = 0; c < columns.size(); ++c)
            row += QStringLiteral(", ?");
        row += u')';
        QVariantList keys;
        keys.reserve(rows.size());
        for (qsizetype at = 0; at < rows.size(); at += perStatement) {
            const int n = int(qMin<qsizetype>(perStatement, rows.size() - at));
            const ResultTable given = query(
                QStringLiteral("SELECT nextval(CAST(? AS text)::regclass) FROM generate_series(1, "
                               "?) ORDER BY 1"),
                {sequence, n});
            if (given.rows.size() != n)
                throw AppException(RefusedWrite,
                                   QStringLiteral("%1 : %2 numéros demandés, %3 reçus.")
                                       .arg(table)
                                       .arg(n)
                                       .arg(given.rows.size()));
            QStringList many;
            QVariantList params;
            params.reserve(n * (columns.size() + 1));
            for (int r = 0; r < n; ++r) {
                many << row;
                params << given.rows[r].value(0);
                params += rows.at(at + r);
            }
            try {
                run(QStringLiteral("SAVEPOINT automat_rows; INSERT INTO %1 (%2, %3) VALUES %4; "
                                   "RELEASE SAVEPOINT automat_rows")
                        .arg(table, key, columns.join(QStringLiteral(", ")),
                             many.join(QStringLiteral(", "))),
                    params);
            } catch (const AppException&) {
                const std::exception_ptr first = std::current_exception();
                try {
                    run(QStringLiteral("ROLLBACK TO SAVEPOINT automat_rows; RELEASE SAVEPOINT "
                                       "automat_rows"),
                        {});
                } catch (const AppException&) {
                    // The connection is gone: no row can tell more than the first failure.
                    std::rethrow_exception(first);
                }
                int done = 0;
                try {
                    keys += Connection::insertRows(table, columns, rows.mid(at, n), &done);
                } catch (...) {
                    *written = int(at) + done;
                    throw;
                }
                *written = int(at) + n;
                continue;
            }
            for (int r = 0; r < n; ++r)
                keys << given.rows[r].value(0);
            *written = int(at) + n;
        }
        return keys;
    }
    void lockTask(const QString& name) override
    {
        query(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {name});
    }
    QStringList primaryKey(const QString& table) override
    {
        return PgCatalog::primaryKey(*this, table);
    }
    QStringList columnsOf(const QString& table) override
    {
        return PgCatalog::columnsOf(*this, table);
    }
    bool isView(const QString& table) override { return PgCatalog::isView(*this, table); }
    QStringList tablesAndViews() override { return PgCatalog::tablesAndViews(*this); }
    std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes() override
    {
        return PgCatalog::columnTypes(*this);
    }

private:
    // The table's counter column and the sequence that numbers it; empty when it has none.
    std::pair<QString, QString> identity(const QString& table)
    {
        const QString lower = table.toLower();
        auto it = m_identities.constFind(lower);
        if (it == m_identities.constEnd()) {
            const std::pair<QString, QString> found = PgCatalog::identity(*this, table);
            it = m_identities.insert(lower, found);
        }
        return *it;
    }

    bool m_inTransaction = false;
    QHash<QString, std::pair<QString, QString>> m_identities;

public:
    // Each table and set of columns is prepared once on the server, which then neither
    // parses nor plans the insert again: the rows go as EXECUTE, through a statement of
    // the driver kept for it. A prepared statement outlives a rolled-back transaction.
    ResultTable insertReturning(const QString& table, const QStringList& columns,
                                const QStringList& returning, const QVariantList& values) override
    {
        const QString key = table.toLower() + u'\n' + columns.join(u',').toLower() + u'\n' +
                            returning.join(u',').toLower();
        auto it = m_inserts.find(key);
        if (it == m_inserts.end()) {
            const QString name = QStringLiteral("automat_ajout%1").arg(++m_insertCount);
            run(QStringLiteral("PREPARE %1 AS %2")
                    .arg(name,
                         SqlDialect(engine()).insertReturning(table, columns, returning, true)),
                {});
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connectionName, false));
            q->setForwardOnly(true);
            const QString execute = QStringLiteral("EXECUTE ") + name +
                                    (marks.isEmpty() ? QString() : u'(' + marks.join(u',') + u')');
            if (!q->prepare(execute))
                throw odbcError(q->lastError(), serverState(*q));
            it = m_inserts.insert(key, std::shared_ptr<QSqlQuery>(std::move(q)));
        }
        QSqlQuery& q = **it;
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), bindable(values[i]));
        if (!q.exec())
            throw odbcError(q.lastError(), serverState(q));
        ResultTable stored = rowsOf(q);
        q.finish();
        return stored;
    }
    void schemaChanged() override
    {
        m_identities.clear();
        if (m_inserts.isEmpty())
            return;
        m_inserts.clear();
        execute(QStringLiteral("DEALLOCATE ALL"), {});
    }

protected:
    QString serverState(const QSqlQuery& q) const override { return sqlState(q); }
    QString columnName(const QString& name) const override { return PgCatalog::spelling(name); }

private:
    // The prepared inserts by table, columns given and columns returned.
    QHash<QString, std::shared_ptr<QSqlQuery>> m_inserts;
    int m_insertCount = 0;
};

// An SQLite file behind the SQLite ODBC driver: it speaks SQLite and keeps dates as texts.
class OdbcSqliteConnection final : public OdbcConnection
{
public:
    using OdbcConnection::OdbcConnection;
    Engine engine() const override { return Engine::Sqlite; }
    bool runsProcedures() const override { return false; }
    QVariant lastInsertId() override
    {
        const ResultTable r = query(QStringLiteral("SELECT last_insert_rowid()"), {});
        return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
    }
    void lockTask(const QString&) override {}
    QStringList primaryKey(const QString& table) override
    {
        return SqliteCatalog::primaryKey(*this, table);
    }
    QStringList columnsOf(const QString& table) override
    {
        return SqliteCatalog::columnsOf(*this, table);
    }
    bool isView(const QString& table) override { return SqliteCatalog::isView(*this, table); }
    QStringList tablesAndViews() override { return SqliteCatalog::tablesAndViews(*this); }
    QHash<QString, QString> declaredTypes(const QString& table) override
    {
        return SqliteCatalog::declaredTypes(*this, table);
    }

protected:
    QVariant bindable(const QVariant& p) const override
    {
        // An SQLite file keeps dates as texts in one form, whoever binds them.
        if (!p.isNull() && (p.typeId() == QMetaType::QDateTime || p.typeId() == QMetaType::QDate))
            return SqliteFunctions::storageText(p.toDateTime());
        return p;
    }
};

} // namespace

std::unique_ptr<OdbcConnection> OdbcConnection::open(const QString& connectionString)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { g_previousHandler = qInstallMessageHandler(quietOdbcDriver); });
    const QString name =
        QStringLiteral("automat-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Removes the connection again unless it is handed over to another driver.
    std::unique_ptr<OdbcConnection> generic(new OdbcConnection(name));
    QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    if (!qdb.isValid())
        throw AppException(Unreachable,
                           QStringLiteral("Le pilote ODBC de Qt n'est pas installé : installez le "
                                          "paquet libqt6sql6-odbc."));
    // "; server=" as the program writes it: psqlODBC takes a keyword with its blanks as
    // another keyword, so blanks before keywords go (values keep theirs).
    // A braced value ("pwd={a;b}") is one part, whatever it holds.
    QStringList parts;
    {
        QString part;
        bool braced = false;
        for (qsizetype i = 0; i < connectionString.size(); ++i) {
            const QChar c = connectionString[i];
            if (braced) {
                part += c;
                if (c == u'}') {
                    if (i + 1 < connectionString.size() && connectionString[i + 1] == u'}')
                        part += connectionString[++i];
                    else
                        braced = false;
                }
            } else if (c == u';') {
                parts << part;
                part.clear();
            } else {
                if (c == u'{' && part.trimmed().endsWith(u'='))
                    braced = true;
                part += c;
            }
        }
        parts << part;
    }
    for (QString& part : parts) {
        qsizetype blanks = 0;
        while (blanks < part.size() && part[blanks].isSpace())
            ++blanks;
        if (part.indexOf(u'=') > blanks)
            part.remove(0, blanks);
    }
    const QString connectionText = parts.join(u';');
    qdb.setDatabaseName(connectionText);
    if (!qdb.open())
        throw AppException(Unreachable, FailureText::french(qdb.lastError().text()));
    // psqlODBC's own savepoints around statements would release the program's nested
    // transactions, and its server-side plans cannot be freed in a failed transaction: the
    // program's savepoints are the only ones ("Protocol=7.4-0": after a failure the program
    // rolls back to its own), and parameters are sent with the statement.
    if (qdb.driver()->dbmsType() == QSqlDriver::PostgreSQL &&
        !connectionText.contains(QLatin1String("protocol="), Qt::CaseInsensitive)) {
        qdb.close();
        QString text = connectionText.trimmed();
        if (!text.endsWith(u';'))
            text += u';';
        qdb.setDatabaseName(text + QStringLiteral("Protocol=7.4-0;UseServerSidePrepare=0;"));
        if (!qdb.open())
            throw AppException(Unreachable, FailureText::french(qdb.lastError().text()));
    }
    switch (qdb.driver()->dbmsType()) {
    case QSqlDriver::MSSqlServer:
        return generic;
    case QSqlDriver::PostgreSQL: {
        generic->m_connectionName.clear();
        std::unique_ptr<OdbcConnection> pg(new PostgreSqlConnection(name));
        // Texts that the program compares with dates are French ones: dd/mm/yyyy.
        pg->execute(QStringLiteral("SET DateStyle = 'ISO, DMY'"), {});
        return pg;
    }
    default: {
        // A driver Qt does not name: an SQLite file behind ODBC answers this.
        QSqlQuery probe(qdb);
        if (!probe.exec(QStringLiteral("SELECT sqlite_version()")))
            return generic;
        // The references are the database's own refusals: SQLite checks them only when asked.
        probe.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        generic->m_connectionName.clear();
        return std::unique_ptr<OdbcConnection>(new OdbcSqliteConnection(name));
    }
    }
}

OdbcConnection::~OdbcConnection()
{
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlQuery OdbcConnection::run(const QString& sql, const QVariantList& params)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw odbcError(q.lastError(), serverState(q));
    for (const QVariant& p : params)
        q.addBindValue(bindable(p));
    if (!q.exec())
        throw odbcError(q.lastError(), serverState(q));
    return q;
}

ResultTable OdbcConnection::query(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = run(sql, params);
    return rowsOf(q);
}

ResultTable OdbcConnection::rowsOf(QSqlQuery& q) const
{
    ResultTable result;
    const QSqlRecord rec = q.record();
    result.columns.resize(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        result.columns[i].name = columnName(rec.fieldName(i));
        const int type = rec.field(i).metaType().id();
        result.columns[i].isDate = type == QMetaType::QDateTime || type == QMetaType::QDate;
    }
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i) {
            const QVariant v = q.value(i);
            row[i] = v.isNull() ? QVariant() : v;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

qint64 OdbcConnection::execute(const QString& sql, const QVariantList& params)
{
    return run(sql, params).numRowsAffected();
}

QVariant OdbcConnection::lastInsertId()
{
    const ResultTable r = query(QStringLiteral("SELECT @@IDENTITY"), {});
    return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
}

void OdbcConnection::begin()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        throw odbcError(db.lastError());
}

void OdbcConnection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.commit())
        throw odbcError(db.lastError());
}

void OdbcConnection::rollback()
{
    QSqlDatabase::database(m_connectionName, false).rollback();
}

void OdbcConnection::lockTask(const QString& name)
{
    execute(QStringLiteral("EXEC sp_getapplock @Resource = ?, @LockMode = "
                           "'Exclusive', @LockOwner = 'Transaction'"),
            {name});
}

QStringList OdbcConnection::primaryKey(const QString& table)
{
    QStringList key;
    const QSqlIndex index = QSqlDatabase::database(m_connectionName, false).primaryIndex(table);
    for (int i = 0; i < index.count(); ++i)
        key << index.fieldName(i);
    return key;
}

QStringList OdbcConnection::columnsOf(const QString& table)
{
    QStringList cols;
    const QSqlRecord rec = QSqlDatabase::database(m_connectionName, false).record(table);
    for (int i = 0; i < rec.count(); ++i)
        cols << rec.fieldName(i);
    return cols;
}

bool OdbcConnection::isView(const QString& table)
{
    return QSqlDatabase::database(m_connectionName, false)
        .tables(QSql::Views)
        .contains(table, Qt::CaseInsensitive);
}

QStringList OdbcConnection::tablesAndViews()
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return db.tables(QSql::Tables) + db.tables(QSql::Views);
}
