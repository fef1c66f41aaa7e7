/*
 * Drives one SQLite database handle for the program's Connection interface. It opens the file with
 * the program's own functions and collation, caches prepared statements by their text, binds Qt
 * values, and reads columns back, turning dates stored as text into QDateTime. Every SQLite
 * failure becomes an AppException with an error number and a French message. query and execute go
 * through prepared(), which tells a single statement from a script, and a script runs in runScript
 * under a savepoint. Before writes, execute and insertRows call checkFileIdentity, so writing
 * stops once the file or its logs have been deleted or replaced. SqliteCatalog answers schema
 * questions from sqlite_master and table_info through any Connection.
 */
#include "SqliteConnection.h"

#include "Collation.h"
#include "DatabaseBusy.h"
#include "DatabaseFiles.h"
#include "SqliteFunctions.h"
#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/FailureText.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace
{

constexpr long Duplicate = ErrorNumbers::Duplicate;
constexpr long RefusedWrite = ErrorNumbers::RefusedWrite;
constexpr long Unreachable = ErrorNumbers::Unreachable;

// Whether an I/O failure is the database's files that can no longer grow: the disk (or
// the user's quota) nearly full, or the process's file-size limit reached. A full disk
// often comes back as "disk I/O error", the system's reason lost on the way.
bool cannotGrow(sqlite3* db)
{
    // The errno that SQLite saw is trusted first. Only when it says nothing are the free space and
    // the file-size limit measured directly.
    const int system = db ? sqlite3_system_errno(db) : 0;
    if (system == ENOSPC || system == EDQUOT || system == EFBIG)
        return true;
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return false;
    const QByteArray path(file);
    struct statvfs fs {
    };
    // The folder is the path up to its last slash; for "/x.db" the max keeps "/".
    const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
    // Space counts what an ordinary user may still write (f_bavail, not f_bfree). Under 1 MiB left
    // counts as a full disk.
    if (statvfs(folder.constData(), &fs) == 0 &&
        qint64(fs.f_bavail) * qint64(fs.f_frsize) < 1024 * 1024)
        return true;
    rlimit limit{};
    // With no file-size limit, or one that cannot be read, the limit cannot be the cause.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // The main file, its WAL and its rollback journal are each checked against the limit with 64
    // KiB of margin. With a limit of 1 000 000 bytes, a 940 000-byte -wal gives 940 000 + 65 536 =
    // 1 005 536, which is at least the limit, so it counts as full.
    for (const char* suffix : {"", "-wal", "-journal"}) {
        struct stat st {
        };
        if (::stat((path + suffix).constData(), &st) == 0 &&
            quint64(st.st_size) + 65536 >= quint64(limit.rlim_cur))
            return true;
    }
    return false;
}

AppException sqliteError(sqlite3* db, int code)
{
    // The extended code comes from the handle when there is one. Masking with 0xff gives the
    // primary code, so SQLITE_IOERR_WRITE is handled as SQLITE_IOERR.
    const int ext = db ? sqlite3_extended_errcode(db) : code;
    const QString msg =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    // This test comes before the switch so that an I/O error caused by a full disk is reported as
    // a full disk, not as an inaccessible base.
    if ((ext & 0xff) == SQLITE_FULL || ((ext & 0xff) == SQLITE_IOERR && cannotGrow(db))) {
        const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
        return AppException(
            Unreachable,
            QStringLiteral("Disque plein : la base de données « %1 » ne peut plus grandir (plus "
                           "de place sur son disque, ou taille de fichier limitée pour ce "
                           "programme). Libérez de la place, puis recommencez.")
                .arg(file && *file ? QString::fromUtf8(file) : QStringLiteral("?")));
    }
    switch (ext & 0xff) {
    case SQLITE_CONSTRAINT:
        // Only unique and primary-key violations are Duplicate. NOT NULL, CHECK and foreign-key
        // refusals are RefusedWrite.
        if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
            return AppException(Duplicate,
                                QStringLiteral("Doublon : la valeur existe déjà (%1)").arg(msg));
        return AppException(RefusedWrite,
                            QStringLiteral("La base refuse l'écriture : %1").arg(msg));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return AppException(Unreachable, DatabaseBusy::text());
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return AppException(Unreachable, QStringLiteral("La base de données est inaccessible : %1")
                                             .arg(FailureText::french(msg)));
    default:
        // A missing table is a foreign or older file, which the user can act on.
        if (msg.startsWith(QLatin1String("no such table")))
            return AppException(RefusedWrite, FailureText::french(msg));
        // Syntax, unknown column, a function's own error (an invalid date).
        return AppException(RefusedWrite, msg);
    }
}

// How a column's texts are read: 'd' a date column, 'e' an expression (MIN(LaDate),
// DATEADD(...)) whose texts in the storage form of dates are dates, 'o' other.
QVariant columnValue(sqlite3_stmt* st, int i, char kind)
{
    // The value's storage class decides its type. Only a TEXT value can become a QDateTime, and
    // one that does not parse as a date stays a string.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return QVariant(QByteArray(p, sqlite3_column_bytes(st, i)));
    }
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const QString s = QString::fromUtf8(p, sqlite3_column_bytes(st, i));
        if (kind == 'd') {
            const QDateTime d = SqliteFunctions::parseDateTime(s, 0);
            if (d.isValid())
                return d;
        } else if (kind == 'e' && sqlite3_value_subtype(sqlite3_column_value(st, i)) !=
                                      SqliteFunctions::kTextSubtype) {
            const QDateTime d = SqliteFunctions::storageDate(s);
            if (d.isValid())
                return d;
        }
        return s;
    }
    }
}

void bind(sqlite3_stmt* st, int i, const QVariant& v)
{
    // An invalid or null QVariant binds NULL. Bool and every integer type bind as 64-bit integers,
    // and any type not listed binds its toString text. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, which the local arrays need because they are freed on return.
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        sqlite3_bind_int64(st, i, v.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, i, v.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        // The storage form written directly: a sales file binds a date on every line.
        const bool isDate = v.typeId() == QMetaType::QDate;
        const QDateTime dt = isDate ? QDateTime() : v.toDateTime();
        const QDate d = isDate ? v.toDate() : dt.date();
        const QTime t = isDate ? QTime(0, 0) : dt.time();
        // The fast path covers valid values with a four-digit year. It writes exactly the 19
        // characters "YYYY-MM-DD HH:MM:SS", with no terminator, since the length is passed.
        // Milliseconds are not written.
        if (d.isValid() && t.isValid() && d.year() >= 1000 && d.year() <= 9999) {
            char text[19];
            // put writes the last `digits` decimal digits of value from right to left,
            // zero-padded: put(5, 3, 2) writes "03" at positions 5 and 6.
            const auto put = [&text](int at, int value, int digits) {
                for (int k = at + digits - 1; k >= at; --k, value /= 10)
                    text[k] = char('0' + value % 10);
            };
            put(0, d.year(), 4);
            text[4] = '-';
            put(5, d.month(), 2);
            text[7] = '-';
            put(8, d.day(), 2);
            text[10] = ' ';
            put(11, t.hour(), 2);
            text[13] = ':';
            put(14, t.minute(), 2);
            text[16] = ':';
            put(17, t.second(), 2);
            sqlite3_bind_text(st, i, text, int(sizeof text), SQLITE_TRANSIENT);
            return;
        }
        // Years outside 1000..9999, and invalid values, go through storageText; a QDate gets there
        // through toDateTime.
        const QByteArray b = SqliteFunctions::storageText(v.toDateTime()).toUtf8();
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray b = v.toString().toUtf8();
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    }
}

// Leaves a cached statement ready for its next use.
struct Reset {
    sqlite3_stmt* st;
    // Runs at scope exit, also when a step throws, so a cached statement is never left mid-run or
    // holding the previous call's values. Parameters a later call does not bind are therefore
    // NULL.
    ~Reset()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

} // namespace

// One cached statement. The connection owns st and the struct and frees both in clearStatements.
// columns and kinds are read once, at prepare time, and copied into each result.
struct SqliteConnection::Prepared {
    sqlite3_stmt* st = nullptr;
    QVector<ResultColumn> columns;
    QVector<char> kinds;
    // More statements follow the first one: the text runs as a script.
    bool script = false;
};

SqliteConnection::Prepared* SqliteConnection::prepared(const QString& sql)
{
    // The cache key is the exact SQL text, so two texts differing only in spacing are prepared
    // separately.
    if (Prepared* p = m_statements.value(sql))
        return p;
    // When 64 statements are cached, all of them are finalized and the cache starts empty; none is
    // evicted singly.
    if (m_statements.size() >= 64)
        clearStatements();
    auto p = std::make_unique<Prepared>();
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &p->st, &tail);
    if (rc != SQLITE_OK)
        throw sqliteError(m_db, rc);
    // A text with only spaces or comments compiles to no statement, which is refused here.
    if (!p->st)
        throw AppException(RefusedWrite, QStringLiteral("Texte SQL vide."));
    // Anything after the first statement other than whitespace and semicolons makes the text a
    // script. "SELECT 1; " is not a script, while "SELECT 1; SELECT 2", or a trailing comment, is.
    for (const char* c = tail; c && *c; ++c)
        if (!QChar::isSpace(uchar(*c)) && *c != ';') {
            p->script = true;
            break;
        }
    const int n = sqlite3_column_count(p->st);
    p->columns.resize(n);
    p->kinds.resize(n);
    for (int i = 0; i < n; ++i) {
        ResultColumn& c = p->columns[i];
        c.name = QString::fromUtf8(sqlite3_column_name(p->st, i));
        const char* decl = sqlite3_column_decltype(p->st, i);
        const QByteArray d = QByteArray(decl ? decl : "").toUpper();
        c.isDate = d.contains("DATE") || d.contains("TIME");
        // A declared date or time type gives 'd', another declared type gives 'o', and no declared
        // type, as for an expression, gives 'e'.
        p->kinds[i] = c.isDate ? 'd' : (decl ? 'o' : 'e');
        const char* table = sqlite3_column_table_name(p->st, i);
        const char* origin = sqlite3_column_origin_name(p->st, i);
        c.table = QString::fromUtf8(table ? table : "");
        c.origin = QString::fromUtf8(origin ? origin : "");
        // A parenthesized join is a subquery to SQLite, which renames its duplicate
        // columns "Name:1": the column keeps the name the text gave it.
        const qsizetype colon = c.name.lastIndexOf(u':');
        // A name such as "Prix:1" whose part before the colon equals its origin column "Prix" goes
        // back to "Prix". A colon followed by something other than digits, or a different origin,
        // leaves the name alone.
        if (colon > 0 && c.name.left(colon).compare(c.origin, Qt::CaseInsensitive) == 0) {
            bool digits = false;
            c.name.mid(colon + 1).toInt(&digits);
            if (digits)
                c.name = c.name.left(colon);
        }
    }
    // The map keeps the raw pointer and release hands ownership to it. The returned pointer stays
    // valid until clearStatements, which a later prepared() call can trigger.
    m_statements.insert(sql, p.get());
    return p.release();
}

void SqliteConnection::clearStatements()
{
    // Every pointer that prepared() returned is dangling after this.
    for (Prepared* p : std::as_const(m_statements)) {
        sqlite3_finalize(p->st);
        delete p;
    }
    m_statements.clear();
}

SqliteConnection::~SqliteConnection()
{
    // Statements are finalized before the handle closes. The path is set only after a successful
    // open, so release matches a hold.
    clearStatements();
    if (m_db)
        sqlite3_close_v2(m_db);
    if (!m_path.isEmpty())
        DatabaseFiles::release(m_path);
}

namespace
{
int configureLibrary()
{
    // No global count of its memory, which would take a process-wide lock at every
    // allocation (the program never reads that count).
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // A statement that can abort inside a transaction keeps a statement journal: in memory
    // however large, instead of a temporary file written for every insert of a long run.
    // Only that journal: temp_store = MEMORY would also move the sorters of large GROUP BYs
    // into memory, where they take twice as long.
    return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
}
// At load, before the library's first use (Qt's own driver for the error log included):
// the library takes its configuration only before it starts.
const int kLibraryConfigured = configureLibrary();
} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, bool create)
{
    Q_UNUSED(kLibraryConfigured);
    std::unique_ptr<SqliteConnection> c(new SqliteConnection);
    // FULLMUTEX makes SQLite serialise all use of this handle across threads.
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &c->m_db, flags, nullptr);
    // On a failed open SQLite usually still gives a handle, which is closed here after its message
    // is read. Any failure to open is reported as Unreachable, whatever its mapped number.
    if (rc != SQLITE_OK) {
        const AppException e = sqliteError(c->m_db, rc);
        sqlite3_close_v2(c->m_db);
        c->m_db = nullptr;
        throw AppException(Unreachable, e.description());
    }
    c->m_path = path;
    DatabaseFiles::hold(path);
    // This first check records the device and inode of the file and of any existing logs; later
    // checks compare against them.
    c->checkFileIdentity();
    sqlite3_busy_handler(c->m_db, &SqliteConnection::busy, c.get());
    sqlite3_extended_result_codes(c->m_db, 1);
    // "name" is always a name, as on the server: never a text when no column has it.
    sqlite3_db_config(c->m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(c->m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    SqliteFunctions::registerAll(c->m_db);
    Collation::registerOn(c->m_db);
    try {
        // Reading the schema tells a corrupt or foreign file at once.
        c->execute(QStringLiteral("PRAGMA foreign_keys = ON"), {});
        c->query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {});
        c->query(QStringLiteral("PRAGMA journal_mode = WAL"), {});
    } catch (const AppException& e) {
        throw AppException(Unreachable, e.description());
    }
    return c;
}

void SqliteConnection::runSchema(const QByteArray& script)
{
    char* err = nullptr;
    // The whole script runs in one immediate transaction. The "\n;" before COMMIT ends a last
    // statement that has no semicolon or ends in a line comment.
    const QByteArray whole = "BEGIN IMMEDIATE;\n" + script + "\n;COMMIT;";
    if (sqlite3_exec(m_db, whole.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const int code = sqlite3_errcode(m_db) & 0xff;
        const QString msg = code == SQLITE_BUSY || code == SQLITE_LOCKED ? DatabaseBusy::text()
                                                                         : QString::fromUtf8(err);
        sqlite3_free(err);
        // ROLLBACK is sent whatever the failure, before the error is thrown.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw AppException(RefusedWrite, QStringLiteral("Schéma : %1").arg(msg));
    }
}

// Several statements in one text run all or nothing; the rows changed are the
// statements' own, and the rows are those of the first statement that returns some.
ResultTable SqliteConnection::runScript(const QString& sql, const QVariantList& params,
                                        qint64* changed)
{
    // Parameters are consumed in order across statements: if the first statement takes two and the
    // second one, the second gets params[2], and missing ones bind NULL through value(). The
    // SAVEPOINT starts a transaction when none is open, and RELEASE then commits it.
    const QString savepoint = QStringLiteral("tsql_script");
    execute(QStringLiteral("SAVEPOINT ") + savepoint, {});
    ResultTable result;
    bool haveResult = false;
    qint64 total = 0;
    try {
        const QByteArray text = sql.toUtf8();
        const char* p = text.constData();
        const char* end = p + text.size();
        int param = 0;
        while (p < end) {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v2(m_db, p, int(end - p), &st, &tail);
            if (rc != SQLITE_OK)
                throw sqliteError(m_db, rc);
            p = tail;
            // A null statement is trailing whitespace or a comment; p has already moved past it.
            if (!st)
                continue;
            // The guard finalizes each statement on every exit, throws included.
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
            const int count = sqlite3_bind_parameter_count(st);
            for (int i = 1; i <= count; ++i)
                bind(st, i, params.value(param++));
            const int n = sqlite3_column_count(st);
            // Later statements that return columns still run, but their rows are stepped through
            // and discarded.
            const bool keep = n > 0 && !haveResult;
            QVector<char> kinds(n, 'o');
            if (keep) {
                result.columns.resize(n);
                for (int i = 0; i < n; ++i) {
                    result.columns[i].name = QString::fromUtf8(sqlite3_column_name(st, i));
                    const char* decl = sqlite3_column_decltype(st, i);
                    const QByteArray d = QByteArray(decl ? decl : "").toUpper();
                    result.columns[i].isDate = d.contains("DATE") || d.contains("TIME");
                    kinds[i] = result.columns[i].isDate ? 'd' : (decl ? 'o' : 'e');
                }
                haveResult = true;
            }
            const qint64 before = sqlite3_total_changes64(m_db);
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                if (!keep)
                    continue;
                QVector<QVariant> row(n);
                for (int i = 0; i < n; ++i)
                    row[i] = columnValue(st, i, kinds[i]);
                result.rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE)
                throw sqliteError(m_db, rc);
            // A statement counts only when the total moved, so a SELECT after an INSERT does not
            // count the INSERT's rows twice.
            if (sqlite3_total_changes64(m_db) != before)
                total += sqlite3_changes64(m_db);
        }
    } catch (...) {
        // Undoing to the savepoint and releasing it leaves any enclosing transaction as it was
        // before the script.
        sqlite3_exec(m_db, "ROLLBACK TO tsql_script; RELEASE tsql_script", nullptr, nullptr,
                     nullptr);
        throw;
    }
    execute(QStringLiteral("RELEASE ") + savepoint, {});
    if (changed)
        *changed = total;
    return result;
}

QStringList SqliteConnection::refreshViews(const QByteArray& script)
{
    // The views and triggers of the script, read once from a database made of it in memory.
    struct Object {
        QString type, name, table, sql;
    };
    // Computed once per process from the script of the first call. Later calls, whatever script
    // they pass, reuse this list.
    static const QVector<Object> shipped = [&script] {
        QVector<Object> objects;
        std::unique_ptr<SqliteConnection> memory(new SqliteConnection);
        // If the in-memory database cannot be built, the list stays empty for the whole process
        // and no view is ever refreshed.
        if (sqlite3_open_v2(":memory:", &memory->m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return objects;
        SqliteFunctions::registerAll(memory->m_db);
        Collation::registerOn(memory->m_db);
        if (sqlite3_exec(memory->m_db, script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return objects;
        for (const auto& row :
             memory
                 ->query(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                        "WHERE type IN ('view', 'trigger') ORDER BY rowid"),
                         {})
                 .rows)
            objects.push_back({row.value(0).toString(), row.value(1).toString(),
                               row.value(2).toString(), row.value(3).toString()});
        return objects;
    }();
    QHash<QString, QString> present;
    for (const auto& row :
         query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'view'"), {}).rows)
        present.insert(row.value(0).toString().toLower(), row.value(1).toString());
    QStringList stale;
    for (const Object& o : shipped)
        if (o.type == QLatin1String("view") && present.contains(o.name.toLower()) &&
            present.value(o.name.toLower()) != o.sql)
            stale << o.name;
    if (stale.isEmpty())
        return {};
    try {
        execute(QStringLiteral("SAVEPOINT refresh_views"), {});
        try {
            for (const QString& view : stale)
                execute(QStringLiteral("DROP VIEW \"%1\"").arg(view), {});
            // Dropping a view also drops its triggers in SQLite, so the stale views and every
            // trigger on them are created again, in the script's order.
            for (const Object& o : shipped)
                if (stale.contains(o.type == QLatin1String("view") ? o.name : o.table))
                    execute(o.sql, {});
            execute(QStringLiteral("RELEASE refresh_views"), {});
        } catch (...) {
            execute(QStringLiteral("ROLLBACK TO refresh_views"), {});
            execute(QStringLiteral("RELEASE refresh_views"), {});
            throw;
        }
    } catch (const AppException&) {
        return {};
    }
    return stale;
}

ResultTable SqliteConnection::query(const QString& sql, const QVariantList& params)
{
    ResultTable result;
    Prepared* p = prepared(sql);
    if (p->script)
        return runScript(sql, params, nullptr);
    Reset reset{p->st};
    // Parameters bind by position from 1; values beyond what the statement takes make SQLite
    // return a range error from bind, which is not checked here.
    for (int i = 0; i < params.size(); ++i)
        bind(p->st, i + 1, params[i]);
    result.columns = p->columns;
    const int n = int(result.columns.size());
    int rc;
    while ((rc = sqlite3_step(p->st)) == SQLITE_ROW) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = columnValue(p->st, i, p->kinds[i]);
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw sqliteError(m_db, rc);
    return result;
}

int SqliteConnection::busy(void* self, int count)
{
    // Returns 1 to make SQLite try again and 0 to give up with SQLITE_BUSY. m_waiting makes a call
    // that arrives while keepWaiting is still running give up at once. A count of zero marks a new
    // wait, which restarts the timer.
    auto* c = static_cast<SqliteConnection*>(self);
    if (c->m_waiting)
        return 0;
    if (count == 0)
        c->m_busySince.start();
    c->m_waiting = true;
    const bool again = DatabaseBusy::keepWaiting(c->m_busySince.elapsed());
    c->m_waiting = false;
    return again ? 1 : 0;
}

void SqliteConnection::checkFileIdentity()
{
    struct stat st {
    };
    // A file that cannot be found before its identity is known is let through silently; once
    // known, it throws.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        if (m_identityKnown)
            throw AppException(
                Unreachable,
                QStringLiteral("La base de données « %1 » a été supprimée pendant que le "
                               "programme tourne : rien n'y est écrit.")
                    .arg(m_path));
        return;
    }
    if (!m_identityKnown) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
        m_identityKnown = true;
    } else if (m_device != quint64(st.st_dev) || m_inode != quint64(st.st_ino)) {
        throw AppException(
            Unreachable,
            QStringLiteral("La base de données « %1 » a été remplacée par un autre fichier "
                           "pendant que le programme tourne : rien n'y est écrit.")
                .arg(m_path));
    }
    // A log removed or replaced under an open connection means its locks were lost (a
    // descriptor of the file closed elsewhere in the process): what it wrote now would go
    // into a log nobody else reads, and be lost or corrupt the base.
    for (auto [suffix, id] : {std::pair{"-wal", &m_wal}, std::pair{"-shm", &m_shm}}) {
        struct stat log {
        };
        const bool present =
            ::stat(QFile::encodeName(m_path + QLatin1String(suffix)).constData(), &log) == 0;
        // A log is recorded the first time it is seen, so one created after open is watched from
        // then on.
        if (!id->known) {
            if (present)
                *id = {quint64(log.st_dev), quint64(log.st_ino), true};
            continue;
        }
        if (!present || id->device != quint64(log.st_dev) || id->inode != quint64(log.st_ino))
            throw AppException(
                Unreachable,
                QStringLiteral("Les verrous de la base de données « %1 » ont été perdus (son "
                               "journal %2 a été supprimé ou remplacé par un autre programme) : "
                               "rien n'y est écrit. Quittez le programme et relancez-le pour "
                               "rouvrir la base.")
                    .arg(m_path, QLatin1String(suffix)));
    }
}

qint64 SqliteConnection::execute(const QString& sql, const QVariantList& params)
{
    // Anything but undoing would write into a file nobody sees. Checked once per
    // transaction (at its start and at its commit), and for each write outside one.
    if (sqlite3_get_autocommit(m_db)
            ? !sql.startsWith(QLatin1String("ROLLBACK"), Qt::CaseInsensitive)
            : sql.startsWith(QLatin1String("COMMIT"), Qt::CaseInsensitive))
        checkFileIdentity();
    Prepared* p = prepared(sql);
    if (p->script) {
        qint64 changed = 0;
        runScript(sql, params, &changed);
        return changed;
    }
    Reset reset{p->st};
    for (int i = 0; i < params.size(); ++i)
        bind(p->st, i + 1, params[i]);
    const qint64 before = sqlite3_total_changes64(m_db);
    int rc;
    // Rows a statement returns are stepped through and discarded.
    while ((rc = sqlite3_step(p->st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw sqliteError(m_db, rc);
    // The statement's own rows, not a trigger's; none for a statement that writes nothing.
    return sqlite3_total_changes64(m_db) == before ? 0 : sqlite3_changes64(m_db);
}

QVariant SqliteConnection::lastInsertId()
{
    // The rowid of the latest successful insert on this handle, whichever statement made it.
    return QVariant(qlonglong(sqlite3_last_insert_rowid(m_db)));
}

// Rows go in by statements of many rows: a statement's start (its cursors on the table and
// each index, its trigger frame, its statement journal) is paid once per batch, not per row.
QVariantList SqliteConnection::insertRows(const QString& table, const QStringList& columns,
                                          const QList<QVariantList>& rows, int* written)
{
    const int width = int(columns.size());
    const int limit = sqlite3_limit(m_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // With 5 columns and a limit of 32 766 variables, 64 rows go per statement. When a statement
    // would hold fewer than 2 rows, or there are fewer rows than one batch, the base class inserts
    // them.
    const int perStatement = width == 0 ? 0 : qMin(64, limit / width);
    *written = 0;
    if (perStatement < 2 || rows.size() < perStatement)
        return Connection::insertRows(table, columns, rows, written);
    const bool inTransaction = !sqlite3_get_autocommit(m_db);
    QString row = QStringLiteral("(?");
    for (int c = 1; c < width; ++c)
        row += QStringLiteral(", ?");
    row += u')';
    QStringList many;
    for (int r = 0; r < perStatement; ++r)
        many << row;
    // Table and column names are put into the text as given. Every full batch has the same text,
    // so it is prepared once and reused from the cache.
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(table, columns.join(QStringLiteral(", ")), many.join(QStringLiteral(", ")));
    const QString highest = QStringLiteral("SELECT max(rowid) FROM %1").arg(table);
    QVariantList keys;
    keys.reserve(rows.size());
    qsizetype at = 0;
    for (; at + perStatement <= rows.size(); at += perStatement) {
        if (!inTransaction)
            checkFileIdentity();
        // The highest rowid before the batch; for an empty table max is NULL, which reads as 0.
        const qint64 before = query(highest, {}).rows.value(0).value(0).toLongLong();
        Prepared* p = prepared(sql);
        int rc;
        {
            Reset reset{p->st};
            for (int r = 0; r < perStatement; ++r) {
                const QVariantList& values = rows.at(at + r);
                for (int c = 0; c < width; ++c)
                    bind(p->st, r * width + c + 1, values.value(c));
            }
            while ((rc = sqlite3_step(p->st)) == SQLITE_ROW) {
            }
            // A failure that ended the whole transaction (disk full) leaves nothing to retry.
            if (rc != SQLITE_DONE && inTransaction && sqlite3_get_autocommit(m_db))
                throw sqliteError(m_db, rc);
        }
        if (rc != SQLITE_DONE) {
            // A refused statement leaves none of its rows: written again one by one, the
            // refused row tells its own error.
            int done = 0;
            try {
                keys += Connection::insertRows(table, columns, rows.mid(at, perStatement), &done);
            } catch (...) {
                *written = int(at) + done;
                throw;
            }
            *written = int(at + perStatement);
            continue;
        }
        // Each new row takes the highest rowid plus one, so the batch's rows are numbered
        // one after the other, after every row there was.
        const qint64 last = sqlite3_last_insert_rowid(m_db);
        // With a highest rowid of 100 and 64 rows, the last one must be 164, giving keys 101 to
        // 164. Any other last rowid throws rather than return wrong keys.
        if (last - before != perStatement)
            throw AppException(RefusedWrite,
                               QStringLiteral("%1 : les lignes ajoutées n'ont pas reçu des numéros "
                                              "consécutifs (%2 à %3).")
                                   .arg(table)
                                   .arg(before + 1)
                                   .arg(last));
        for (qint64 k = before + 1; k <= last; ++k)
            keys << QVariant(qlonglong(k));
        *written = int(at + perStatement);
    }
    // Rows left over after the last full batch go to the base class.
    if (at < rows.size()) {
        int done = 0;
        try {
            keys += Connection::insertRows(table, columns, rows.mid(at), &done);
        } catch (...) {
            *written = int(at) + done;
            throw;
        }
        *written = int(rows.size());
    }
    return keys;
}

void SqliteConnection::begin()
{
    // IMMEDIATE takes the write lock at the start, so a busy base fails at BEGIN rather than at a
    // later write.
    execute(QStringLiteral("BEGIN IMMEDIATE"), {});
}

void SqliteConnection::commit()
{
    execute(QStringLiteral("COMMIT"), {});
}

void SqliteConnection::rollback()
{
    execute(QStringLiteral("ROLLBACK"), {});
}

void SqliteConnection::prepareBulkWrites()
{
    // A negative cache_size is in KiB: -65536 asks for 64 MiB of page cache on this connection.
    execute(QStringLiteral("PRAGMA cache_size = -65536"), {});
}

QStringList SqliteConnection::primaryKey(const QString& table)
{
    // The catalog questions below are answered by SqliteCatalog through this connection's own
    // query().
    return SqliteCatalog::primaryKey(*this, table);
}

QStringList SqliteConnection::columnsOf(const QString& table)
{
    return SqliteCatalog::columnsOf(*this, table);
}

bool SqliteConnection::isView(const QString& table)
{
    return SqliteCatalog::isView(*this, table);
}

QStringList SqliteConnection::tablesAndViews()
{
    return SqliteCatalog::tablesAndViews(*this);
}

std::shared_ptr<const SqlDialect::ColumnTypes> SqliteConnection::columnTypes()
{
    return SqliteCatalog::columnTypes(*this);
}

QHash<QString, QString> SqliteConnection::declaredTypes(const QString& table)
{
    return SqliteCatalog::declaredTypes(*this, table);
}

namespace SqliteCatalog
{

namespace
{
// An SQLite table's columns: cid, name, type, notnull, default, pk.
ResultTable tableInfo(Connection& c, const QString& table)
{
    return c.query(QStringLiteral("PRAGMA table_info(%1)").arg(Sql::Text(table)), {});
}
} // namespace

QStringList primaryKey(Connection& c, const QString& table)
{
    // The pk column is a column's 1-based place in the primary key, or 0. The map orders by it: A
    // with pk 2 and B with pk 1 give [B, A]. A table without a declared key, or an unknown one,
    // gives an empty list.
    QMap<int, QString> pk;
    for (const auto& row : tableInfo(c, table).rows)
        if (row.value(5).toInt() > 0)
            pk.insert(row.value(5).toInt(), row.value(1).toString());
    return pk.values();
}

QStringList columnsOf(Connection& c, const QString& table)
{
    QStringList cols;
    for (const auto& row : tableInfo(c, table).rows)
        cols << row.value(1).toString();
    return cols;
}

bool isView(Connection& c, const QString& table)
{
    // NOCASE matches names whatever their case, and only the first row's type is read; a missing
    // name gives false.
    const ResultTable r = c.query(
        QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE"), {table});
    return !r.rows.isEmpty() && r.rows.first().value(0).toString() == QLatin1String("view");
}

QStringList tablesAndViews(Connection& c)
{
    QStringList names;
    // In LIKE, _ matches any one character, so it is escaped: only names that really begin with
    // sqlite_ are left out.
    const ResultTable r =
        c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', "
                               "'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
                {});
    for (const auto& row : r.rows)
        names << row.value(0).toString();
    return names;
}

QHash<QString, QString> declaredTypes(Connection& c, const QString& table)
{
    QHash<QString, QString> types;
    // Keys are lower-cased column names; values are the declared types as written, possibly empty.
    for (const auto& row : tableInfo(c, table).rows)
        types.insert(row.value(1).toString().toLower(), row.value(2).toString());
    return types;
}

std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes(Connection& c)
{
    auto types = std::make_shared<SqlDialect::ColumnTypes>();
    const ResultTable r = c.query(
        QStringLiteral(
            "SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p "
            "WHERE m.type IN ('table', 'view')"),
        {});
    for (const auto& row : r.rows) {
        // The order of the tests decides ties: DATETIME gives 'd' before the INT test is reached,
        // and BIGINT gives 'i'. An empty or BLOB type gives '?', and any other non-empty type,
        // such as REAL or DECIMAL, gives 'r'.
        const QString decl = row.value(2).toString().toUpper();
        char type = '?';
        if (decl.contains(QLatin1String("DATE")) || decl.contains(QLatin1String("TIME")))
            type = 'd';
        else if (decl.contains(QLatin1String("INT")))
            type = 'i';
        else if (decl.contains(QLatin1String("CHAR")) || decl.contains(QLatin1String("TEXT")) ||
                 decl.contains(QLatin1String("CLOB")))
            type = 't';
        else if (!decl.isEmpty() && !decl.contains(QLatin1String("BLOB")))
            type = 'r';
        SqlDialect::addColumnType(*types, row.value(0).toString(), row.value(1).toString(), type);
    }
    return types;
}

} // namespace SqliteCatalog
