/*
 * Wraps one engine connection behind a single interface: the factories pick an SQLite file,
 * PostgreSQL's client library or ODBC, and then apply SchemaAdditions where they run it. Texts
 * written in T-SQL are rewritten for the engine through SqlDialect and cached per text, and EXEC
 * calls go to Procedures where the connection cannot run them. Transactions nest on a depth
 * counter, with savepoints named by depth. On engines where a failure aborts the transaction,
 * guarded() records the level it aborted, and later guarded statements and commit throw until
 * rollback leaves that level. A statement containing CREATE, ALTER or DROP drops the key cache and
 * reloads column types, which also empties the rewrite cache.
 */
#include "Database.h"

#include "DatabaseBusy.h"

#include "Connection.h"
#include "OdbcConnection.h"
#include "PgConnection.h"
#include "Procedures.h"
#include "SchemaAdditions.h"
#include "SqliteConnection.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/FailureText.h"
#include "core/Refusal.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The views that the windows write through, and the key that names their rows.
const QHash<QString, QStringList> kViewKeys = {
    {QStringLiteral("grutilisateur"), {QStringLiteral("NoBadge")}},
    {QStringLiteral("stockglobal"), {QStringLiteral("Reference")}},
    {QStringLiteral("stock"), {QStringLiteral("Reference")}},
};

// Begin, commit and rollback agree on names through the depth: begin at depth 1 sets automat_sp1,
// commit at depth 2 releases automat_sp1 (depth - 1), and rollback at depth 2 first drops to 1,
// then rolls back to automat_sp1.
QString savepointName(int depth)
{
    return QStringLiteral("automat_sp%1").arg(depth);
}

// Started from the event loop of another statement's wait for the base (a second press,
// a timer): it fails at once, before the waiting statement's transaction can be mixed
// with its own.
void refuseIfReentered()
{
    if (DatabaseBusy::waiting())
        throw AppException(ErrorNumbers::Unreachable, DatabaseBusy::text());
}

} // namespace

// m_conn is declared before m_dialect, so it is already set when m_dialect asks it for the engine;
// column types are loaded at once so the first rewrite knows them.
Database::Database(std::unique_ptr<Connection> connection)
    : m_conn(std::move(connection)), m_dialect(m_conn->engine())
{
    loadColumnTypes();
}

Database::~Database() = default;

Database::Engine Database::engine() const
{
    return m_dialect.engine();
}

// The bare throw rethrows the exception being handled, so this must be called from inside a catch
// block; outside one it ends the program.
void Database::rethrowRefused(const AppException& e, const QString& text)
{
    if (isRefusal(e.number()))
        throw Refusal(text, Ui::Icon::Warning, QStringLiteral("Erreur"));
    throw;
}

bool Database::isEmbeddedFile() const
{
    return m_conn->isEmbeddedFile();
}

// Example: a file with mode 0640 gives ReadOwner|WriteOwner|ReadGroup; a server connection (no
// file path), or a file whose mode bits read as zero, gives owner read and write only.
QFileDevice::Permissions Database::copyMode() const
{
    const QString file = m_conn->filePath();
    if (file.isEmpty())
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Only the mode bits: the User flags say what this process may do, not the mode.
    constexpr auto modeBits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = QFileInfo(file).permissions() & modeBits;
    return mode ? mode : QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool Database::scansLinesForWideRanges() const
{
    return m_conn->scansLinesForWideRanges();
}

std::unique_ptr<Database> Database::open(const AppSettings& settings,
                                         const Credentials& credentials)
{
    if (!settings.DatabaseFile.isEmpty())
        return openFile(settings.DatabaseFile);
    return openOdbc(credentials.ConnectionString);
}

Database::Connector Database::connector(const AppSettings& settings, const Credentials& credentials)
{
    // The file name and connection text are copied into the closure, so it can outlive the
    // settings and credentials and be called on another thread.
    return [file = settings.DatabaseFile, connection = credentials.ConnectionString] {
        return file.isEmpty() ? openOdbc(connection) : openFile(file);
    };
}

std::unique_ptr<Database> Database::openFile(const QString& path)
{
    // Checked before SQLite opens the path, so a missing or empty file is reported instead of
    // being created as an empty database.
    const QString reason = unusableFileReason(path);
    if (!reason.isEmpty())
        throw AppException(Unreachable, reason);
    std::unique_ptr<SqliteConnection> c = SqliteConnection::open(path, false);
    // The shipped schema's views are refreshed before the Database exists, so the column types it
    // loads in its constructor are read after the refresh.
    c->refreshViews(sqliteSchema().toUtf8());
    try {
        std::unique_ptr<Database> db(new Database(std::move(c)));
        SchemaAdditions::apply(*db);
        return db;
    } catch (const AppException& e) {
        // A failure while building the Database or applying SchemaAdditions keeps its text but is
        // reported as Unreachable; a failure of SqliteConnection::open itself is outside this try.
        throw AppException(Unreachable, e.description());
    }
}

QString Database::unusableFileReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("La base de données « %1 » n'existe pas.").arg(path);
    if (info.isDir())
        return QStringLiteral("La base de données « %1 » est un dossier, pas un fichier.")
            .arg(path);
    if (!info.isFile())
        return QStringLiteral("La base de données « %1 » n'est pas un fichier ordinaire "
                              "(périphérique, tube ou socket).")
            .arg(path);
    // SQLite would take an empty file as a new, empty database: every table would be missing.
    if (info.size() == 0)
        return QStringLiteral("La base de données « %1 » est un fichier vide (automat-cmd init-db "
                              "crée une base).")
            .arg(path);
    return QString();
}

std::unique_ptr<Database> Database::createFile(const QString& path)
{
    if (QFileInfo::exists(path))
        throw AppException(RefusedWrite,
                           QStringLiteral("Le fichier « %1 » existe déjà.").arg(path));
    // Whole card numbers live here: the file is its owner's only, and SQLite gives its
    // journal files the same mode.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw AppException(RefusedWrite, QStringLiteral("Impossible de créer « %1 » : %2")
                                             .arg(path, FailureText::ofErrno(errno)));
    ::close(fd);
    std::unique_ptr<SqliteConnection> c = SqliteConnection::open(path, true);
    // One transaction: a schema is there whole or not at all.
    c->runSchema(sqliteSchema().toUtf8());
    return std::unique_ptr<Database>(new Database(std::move(c)));
}

std::unique_ptr<Database> Database::openOdbc(const QString& connectionString)
{
    // PostgreSQL's own client library where the text says nothing more than it can take.
    std::unique_ptr<Database> db;
    // parametersOf yields nothing when the text cannot be handed to the PostgreSQL client; such a
    // text goes to ODBC. SchemaAdditions is applied on both paths.
    if (const auto parameters = PgConnection::parametersOf(connectionString))
        db.reset(new Database(PgConnection::open(*parameters)));
    else
        db.reset(new Database(OdbcConnection::open(connectionString)));
    SchemaAdditions::apply(*db);
    return db;
}

void Database::loadColumnTypes()
{
    // Rewritten texts depend on the dialect's column types, so the rewrite cache is emptied
    // whenever new types are set; when the connection gives none, both stay as they were.
    if (auto types = m_conn->columnTypes()) {
        m_dialect.setColumnTypes(std::move(types));
        m_rewritten.clear();
    }
}

ResultTable Database::query(const QString& tsql)
{
    SqlDialect::Exec exec;
    // EXEC is parsed only when the connection cannot run procedures itself; otherwise the text is
    // rewritten and sent like any other.
    if (!m_conn->runsProcedures() && SqlDialect::parseExec(tsql, &exec))
        return runProcedure(exec);
    const QString sql = rewrite(tsql);
    ResultTable r = queryNative(sql);
    schemaMayHaveChanged(sql);
    return r;
}

QString Database::rewrite(const QString& tsql) const
{
    const auto it = m_rewritten.constFind(tsql);
    if (it != m_rewritten.constEnd())
        return *it;
    const QString sql = m_dialect.rewrite(tsql);
    // Texts with values written into them seldom come back: keep the cache small.
    if (m_rewritten.size() >= 2048)
        m_rewritten.clear();
    m_rewritten.insert(tsql, sql);
    return sql;
}

void Database::schemaMayHaveChanged(const QString& sql)
{
    // A plain substring test: a text that only contains one of the words, such as a column named
    // DateCreated, also triggers it, which costs a reload and nothing more.
    if (sql.contains(QLatin1String("CREATE"), Qt::CaseInsensitive) ||
        sql.contains(QLatin1String("ALTER"), Qt::CaseInsensitive) ||
        sql.contains(QLatin1String("DROP"), Qt::CaseInsensitive)) {
        m_keys.clear();
        m_conn->schemaChanged();
        loadColumnTypes();
    }
}

qint64 Database::execute(const QString& tsql)
{
    SqlDialect::Exec exec;
    if (!m_conn->runsProcedures() && SqlDialect::parseExec(tsql, &exec)) {
        runProcedure(exec);
        // A procedure run this way does not report rows changed, so the caller gets the "engine
        // does not tell" value.
        return -1;
    }
    const QString sql = rewrite(tsql);
    const qint64 n = executeNative(sql);
    schemaMayHaveChanged(sql);
    return n;
}

ResultTable Database::runProcedure(const SqlDialect::Exec& exec)
{
    // "@Name = value": the arguments in the procedure's order.
    QStringList args = exec.arguments;
    // Names are mapped only when there is a name slot for each argument and at least one is given;
    // arguments without a name keep their position. Example: declared (@A, @B) and "EXEC p @B = 2,
    // @A = 1" give ordered (1, 2).
    if (exec.names.size() == args.size() && !exec.names.join(QString()).isEmpty()) {
        const QStringList declared = Procedures::parameters(exec.procedure);
        QStringList ordered(declared.size());
        QVector<bool> given(declared.size(), false);
        for (qsizetype i = 0; i < args.size(); ++i) {
            qsizetype at = i;
            if (!exec.names[i].isEmpty()) {
                at = -1;
                for (qsizetype d = 0; d < declared.size(); ++d)
                    if (declared[d].compare(exec.names[i], Qt::CaseInsensitive) == 0)
                        at = d;
            }
            // Throws for an unknown name, for a position past the declared list and for a slot
            // filled twice: for "EXEC p 1, @A = 2", @A lands on slot 0, which the first argument
            // already filled.
            if (at < 0 || at >= declared.size() || given[at])
                throw AppException(RefusedWrite,
                                   QStringLiteral("La procédure %1 n'a pas de paramètre @%2.")
                                       .arg(exec.procedure, exec.names[i]));
            ordered[at] = args[i];
            given[at] = true;
        }
        // Every declared parameter must receive a value; a missing one throws with the declared
        // count.
        if (given.contains(false))
            throw AppException(RefusedWrite,
                               QStringLiteral("La procédure %1 attend %2 paramètre(s).")
                                   .arg(exec.procedure)
                                   .arg(declared.size()));
        args = ordered;
    }
    return Procedures::run(*this, exec.procedure, args);
}

template <typename F> auto Database::guarded(F&& call) -> decltype(call())
{
    // Both checks run before the call, so a reentered or already aborted transaction never reaches
    // the server.
    refuseIfReentered();
    refuseIfAborted();
    try {
        return call();
    } catch (const AppException& e) {
        // Only the first failure is recorded (m_abortedAt == 0), only inside a transaction, and
        // only where the dialect says a failure aborts it; the exception is rethrown unchanged in
        // every case.
        if (m_depth > 0 && m_abortedAt == 0 && m_dialect.failureAbortsTransaction()) {
            m_abortedAt = m_depth;
            m_abortReason = e.description();
        }
        throw;
    }
}

void Database::refuseIfAborted() const
{
    // The server ignores every statement until the rollback, and would take the commit
    // for one: the caller hears it instead of believing its work was kept.
    if (m_abortedAt > 0)
        throw AppException(RefusedWrite,
                           QStringLiteral("Opération annulée : la base a refusé une écriture de "
                                          "cette opération, rien de ce qu'elle écrivait n'est "
                                          "enregistré (%1)")
                               .arg(m_abortReason));
}

ResultTable Database::queryNative(const QString& sql, const QVariantList& params)
{
    // A non-empty list means the connection wants this text run statement by statement; otherwise
    // the text goes whole as one guarded call.
    const QStringList statements = m_conn->scriptStatements(sql, params);
    if (!statements.isEmpty())
        return runScript(statements, nullptr);
    return guarded([&] { return m_conn->query(sql, params); });
}

qint64 Database::executeNative(const QString& sql, const QVariantList& params)
{
    const QStringList statements = m_conn->scriptStatements(sql, params);
    if (!statements.isEmpty()) {
        qint64 changed = 0;
        // The count comes back through the pointer because runScript returns rows; the query path
        // passes null and ignores it.
        runScript(statements, &changed);
        return changed;
    }
    return guarded([&] { return m_conn->execute(sql, params); });
}

// Several statements in one text run all or nothing, as on the embedded engine; the rows
// are those of the first statement that returns some.
ResultTable Database::runScript(const QStringList& statements, qint64* changed)
{
    // The Transaction nests inside any open one; if a statement throws, its destructor rolls the
    // script back before the exception leaves.
    Transaction transaction(*this);
    ResultTable result;
    bool haveResult = false;
    qint64 total = 0;
    for (const QString& statement : statements) {
        if (!SqlDialect::returnsRows(statement)) {
            // Unknown counts (negative) count as 0: counts 3, -1 and 2 total 5.
            total += qMax<qint64>(0, guarded([&] { return m_conn->execute(statement, {}); }));
            continue;
        }
        ResultTable r = guarded([&] { return m_conn->query(statement, {}); });
        // Only the first statement that returns rows supplies the result; later row sets are run
        // and discarded.
        if (!haveResult)
            result = std::move(r);
        haveResult = true;
    }
    transaction.commit();
    if (changed)
        *changed = total;
    return result;
}

// These SQL builders pass straight to the dialect and touch neither the connection nor the
// transaction state.
QString Database::selectTop(int n, const QString& rest) const
{
    return m_dialect.selectTop(n, rest);
}

QString Database::paging(int size, int skip) const
{
    return m_dialect.paging(size, skip);
}

QString Database::nullsLowest(bool descending) const
{
    return m_dialect.nullsLowest(descending);
}

QString Database::concat(const QStringList& parts) const
{
    return m_dialect.concat(parts);
}

QString Database::digitsOnly(const QString& column, int maxDigits) const
{
    return m_dialect.digitsOnly(column, maxDigits);
}

QString Database::asBigint(const QString& column) const
{
    return m_dialect.asBigint(column);
}

QString Database::lineCents(const QString& quantity, const QString& price) const
{
    return m_dialect.lineCents(quantity, price);
}

QString Database::dropViewIfExists(const QString& view) const
{
    return m_dialect.dropViewIfExists(view);
}

QString Database::estimatedRowCount(const QString& table) const
{
    return m_dialect.estimatedRowCount(table);
}

QString Database::yearMonth(const QString& column) const
{
    return m_dialect.yearMonth(column);
}

QString Database::yearMonthDay(const QString& column) const
{
    return m_dialect.yearMonthDay(column);
}

QString Database::exactGroup(const QString& column) const
{
    return m_dialect.exactGroup(column);
}

QString Database::quoteName(const QString& name) const
{
    return m_dialect.quoteName(name);
}

// Unlike the metadata calls below, this one and prepareBulkWrites are not passed through guarded.
QHash<QString, QString> Database::declaredTypes(const QString& table)
{
    return m_conn->declaredTypes(table);
}

void Database::prepareBulkWrites()
{
    m_conn->prepareBulkWrites();
}

QVariant Database::lastInsertId()
{
    return guarded([&] { return m_conn->lastInsertId(); });
}

ResultTable Database::insertReturning(const QString& table, const QStringList& columns,
                                      const QStringList& returning, const QVariantList& values)
{
    return guarded([&] { return m_conn->insertReturning(table, columns, returning, values); });
}

QVariantList Database::insertRows(const QString& table, const QStringList& columns,
                                  const QList<QVariantList>& rows, int* written)
{
    return guarded([&] { return m_conn->insertRows(table, columns, rows, written); });
}

QString Database::savepointSql(Engine engine, SavepointStep step, const QString& name)
{
    // A throwaway dialect built from the engine alone, without this connection's column types, so
    // it can be called without an open connection.
    return SqlDialect(engine).savepoint(step, name);
}

void Database::begin()
{
    refuseIfReentered();
    // Inner levels go through executeNative, so they are refused while a level is aborted; the
    // outermost begin goes to the connection directly.
    if (m_depth > 0)
        executeNative(m_dialect.savepoint(SavepointStep::Set, savepointName(m_depth)));
    else
        m_conn->begin();
    ++m_depth;
}

void Database::lockTask(const QString& name)
{
    guarded([&] { m_conn->lockTask(name); });
}

void Database::commit()
{
    // A commit with nothing open does nothing. m_depth is lowered only after the statement
    // succeeds, so a commit that throws leaves the level open for the Transaction destructor to
    // roll back.
    if (m_depth <= 0)
        return;
    refuseIfReentered();
    // Left to its owner's rollback, which also ends the refusal.
    refuseIfAborted();
    if (m_depth > 1) {
        const QString sql = m_dialect.savepoint(SavepointStep::Release, savepointName(m_depth - 1));
        // Empty when the engine needs no release step; the level is still closed by the decrement.
        if (!sql.isEmpty())
            executeNative(sql);
    } else {
        m_conn->commit();
    }
    --m_depth;
}

void Database::rollback()
{
    if (m_depth <= 0)
        return;
    // The level is dropped before anything is sent, so a rollback that throws still leaves the
    // depth lowered; statements go to the connection directly, skipping the abort check.
    --m_depth;
    // Sent even after a refusal: these are what the server waits for.
    if (m_depth > 0) {
        const QString name = savepointName(m_depth);
        m_conn->execute(m_dialect.savepoint(SavepointStep::RollBack, name), {});
        const QString release = m_dialect.savepoint(SavepointStep::Release, name);
        if (!release.isEmpty())
            m_conn->execute(release, {});
    } else {
        m_conn->rollback();
    }
    // The refusal ends only once its own level is closed. Example: aborted at 2, rollback from
    // depth 2 to 1 clears it; a rollback from 3 to 2 keeps it.
    if (m_abortedAt > m_depth) {
        m_abortedAt = 0;
        m_abortReason.clear();
    }
}

QStringList Database::primaryKey(const QString& table)
{
    // The cache is keyed by lower-case name, so "Stock" and "stock" share one entry; an empty key
    // is cached too, until a schema change clears m_keys.
    const QString lower = table.toLower();
    if (m_keys.contains(lower))
        return m_keys.value(lower);
    // Views have no key of their own in the catalog, so the ones the windows write through use the
    // keys listed at the top of this file.
    QStringList key = kViewKeys.value(lower);
    if (key.isEmpty())
        key = guarded([&] { return m_conn->primaryKey(table); });
    m_keys.insert(lower, key);
    return key;
}

QStringList Database::columnsOf(const QString& table)
{
    return guarded([&] { return m_conn->columnsOf(table); });
}

bool Database::isView(const QString& table)
{
    return guarded([&] { return m_conn->isView(table); });
}

QStringList Database::tablesAndViews()
{
    return guarded([&] { return m_conn->tablesAndViews(); });
}

QStringList Database::splitScript(const QString& sql)
{
    QStringList out;
    QString current;
    bool significant = false;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        qsizetype j = i + 1;
        // A "--" comment runs to the end of the line and is kept in the statement text, but does
        // not make the statement significant, so a piece holding only comments is dropped.
        if (c == u'-' && j < n && sql[j] == u'-') {
            while (j < n && sql[j] != u'\n')
                ++j;
        } else if (c == u'/' && j < n && sql[j] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
        } else if (c == u'\'' || c == u'"') {
            while (j < n && sql[j] != c)
                ++j;
            j = qMin(n, j + 1);
            significant = true;
        } else if (c == u'$') {
            // $tag$ ... $tag$
            qsizetype k = j;
            while (k < n && (sql[k].isLetterOrNumber() || sql[k] == u'_'))
                ++k;
            // The tag is letters, digits or "_" not starting with a digit, or empty for $$, so
            // "$1" is left as a parameter: only its "$" is consumed. An unclosed body runs to the
            // end.
            if (k < n && sql[k] == u'$' && (k == j || !sql[j].isDigit())) {
                const QString tag = sql.mid(i, k - i + 1);
                const qsizetype end = sql.indexOf(tag, k + 1);
                j = end < 0 ? n : end + tag.size();
            }
            significant = true;
        } else if (c == u';') {
            if (significant)
                out << current.trimmed();
            current.clear();
            significant = false;
            i = j;
            continue;
        } else if (!c.isSpace()) {
            significant = true;
        }
        current += sql.mid(i, j - i);
        i = j;
    }
    if (significant)
        out << current.trimmed();
    return out;
}

std::unique_ptr<Database> Database::createOnServer(const QString& connectionString,
                                                   const std::function<void(Database&)>& fill)
{
    std::unique_ptr<Database> db = openOdbc(connectionString);
    // An empty schema text means the connection offers no server script; the message sends SQL
    // Server users to sqlcmd.
    const QString schema = db->m_conn->serverSchema();
    if (schema.isEmpty())
        throw AppException(RefusedWrite,
                           QStringLiteral("init-db --serveur crée la base sur un serveur "
                                          "PostgreSQL ; pour SQL Server, le script "
                                          "sqlserver.sql se lance avec sqlcmd."));
    // The "ventes" table in the current schema stands for an earlier init; its presence refuses
    // the run before anything is written.
    if (!db->queryNative(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE "
                                        "table_schema = current_schema() AND table_name = "
                                        "'ventes'"))
             .rows.isEmpty())
        throw AppException(RefusedWrite,
                           QStringLiteral("La base du serveur a déjà les tables d'automat : "
                                          "rien n'est écrasé."));
    Transaction transaction(*db);
    for (const QString& statement : splitScript(schema)) {
        try {
            // Each statement's error keeps its number, and its text gains the first 200 characters
            // of the statement that failed.
            db->executeNative(statement);
        } catch (const AppException& e) {
            throw AppException(
                e.number(),
                QStringLiteral("Schéma : %1\n%2").arg(e.description(), statement.left(200)));
        }
    }
    // executeNative does not look for schema changes, so the new columns' types are loaded here,
    // before fill's statements are rewritten.
    db->loadColumnTypes();
    if (fill)
        fill(*db);
    transaction.commit();
    return db;
}
