#include "Database.h"

#include "AppException.h"
#include "AppSettings.h"
#include "Collation.h"
#include "Credentials.h"
#include "Procedures.h"
#include "SqliteFunctions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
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

// The server folds unquoted names to lower case: the names that the results and the
// catalogue give back take the schema's spelling again ("nomsite" is "NomSite").
const QHash<QString, QString>& schemaSpellings()
{
    static const QHash<QString, QString> spellings = [] {
        QHash<QString, QString> map;
        static const QRegularExpression names(
            QStringLiteral(
                R"((?:CREATE (?:TABLE|VIEW) (\w+))|(?:^\s+(\w+) (?:integer|text|timestamp|double|bytea))|(?: AS (\w+)\b)|(?:\b\w+\.(\w+)\b))"),
            QRegularExpression::MultilineOption);
        const QString schema = Database::postgreSqlSchema();
        for (auto it = names.globalMatch(schema); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (int i = 1; i <= 4; ++i) {
                const QString name = m.captured(i);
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

QString schemaSpelling(const QString& name)
{
    if (name != name.toLower())
        return name;
    return schemaSpellings().value(name, name);
}

AppException sqliteError(sqlite3* db, int code)
{
    const int ext = db ? sqlite3_extended_errcode(db) : code;
    const QString msg =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    switch (ext & 0xff) {
    case SQLITE_CONSTRAINT:
        if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
            return AppException(Database::Duplicate,
                                QStringLiteral("Doublon : la valeur existe déjà (%1)").arg(msg));
        return AppException(Database::RefusedWrite,
                            QStringLiteral("La base refuse l'écriture : %1").arg(msg));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return AppException(Database::Unreachable,
                            QStringLiteral("La base de données est verrouillée : %1").arg(msg));
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_FULL:
        return AppException(Database::Unreachable,
                            QStringLiteral("La base de données est inaccessible : %1").arg(msg));
    default:
        // Syntax, unknown table or column, a function's own error (an invalid date).
        return AppException(Database::RefusedWrite, msg);
    }
}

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
    // PostgreSQL's classes: 23505 a duplicate, 23xxx another rule, 40001 and 40P01 a
    // conflict with another workstation's transaction, which is undone as a whole.
    if (!serverState.isEmpty() && !serverState.startsWith(QLatin1String("HY")) &&
        !serverState.startsWith(QLatin1String("01"))) {
        if (serverState == QLatin1String("23505"))
            return AppException(Database::Duplicate,
                                QStringLiteral("Doublon : la valeur existe déjà (%1)").arg(text));
        if (serverState == QLatin1String("40001") || serverState == QLatin1String("40P01"))
            return AppException(
                Database::RefusedWrite,
                QStringLiteral("Conflit avec un autre poste : l'opération est annulée en entier, "
                               "elle peut être recommencée (%1)")
                    .arg(text));
        if (serverState.startsWith(QLatin1String("08")) ||
            serverState.startsWith(QLatin1String("57P")))
            return AppException(Database::Unreachable, text);
        if (serverState.startsWith(QLatin1String("23")))
            return AppException(Database::RefusedWrite,
                                QStringLiteral("La base refuse l'écriture : %1").arg(text));
    }
    const QString state = e.nativeErrorCode();
    if (e.type() == QSqlError::ConnectionError || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("IM")))
        return AppException(Database::Unreachable, text);
    if (state.startsWith(QLatin1String("23")) ||
        text.contains(QLatin1String("constraint"), Qt::CaseInsensitive)) {
        if (text.contains(QLatin1String("duplicate"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive) ||
            state == QLatin1String("2627") || state == QLatin1String("2601"))
            return AppException(Database::Duplicate, text);
    }
    return AppException(Database::RefusedWrite, text);
}

// How a column's texts are read: 'd' a date column, 'e' an expression (MIN(LaDate),
// DATEADD(...)) whose texts in the storage form of dates are dates, 'o' other.
QVariant columnValue(sqlite3_stmt* st, int i, char kind)
{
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

} // namespace

struct Database::Prepared {
    sqlite3_stmt* st = nullptr;
    QVector<ResultColumn> columns;
    QVector<char> kinds;
    // More statements follow the first one: the text runs as a script.
    bool script = false;
};

namespace
{
// Leaves a cached statement ready for its next use.
struct Reset {
    sqlite3_stmt* st;
    ~Reset()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};
} // namespace

Database::Prepared* Database::prepared(const QString& sql)
{
    if (Prepared* p = m_statements.value(sql))
        return p;
    if (m_statements.size() >= 64)
        clearStatements();
    auto p = std::make_unique<Prepared>();
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_sqlite, text.constData(), int(text.size()), &p->st, &tail);
    if (rc != SQLITE_OK)
        throw sqliteError(m_sqlite, rc);
    if (!p->st)
        throw AppException(RefusedWrite, QStringLiteral("Texte SQL vide."));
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
        p->kinds[i] = c.isDate ? 'd' : (decl ? 'o' : 'e');
        const char* table = sqlite3_column_table_name(p->st, i);
        const char* origin = sqlite3_column_origin_name(p->st, i);
        c.table = QString::fromUtf8(table ? table : "");
        c.origin = QString::fromUtf8(origin ? origin : "");
        // A parenthesized join is a subquery to SQLite, which renames its duplicate
        // columns "Name:1": the column keeps the name the text gave it.
        const qsizetype colon = c.name.lastIndexOf(u':');
        if (colon > 0 && c.name.left(colon).compare(c.origin, Qt::CaseInsensitive) == 0) {
            bool digits = false;
            c.name.mid(colon + 1).toInt(&digits);
            if (digits)
                c.name = c.name.left(colon);
        }
    }
    m_statements.insert(sql, p.get());
    return p.release();
}

void Database::clearStatements()
{
    for (Prepared* p : std::as_const(m_statements)) {
        sqlite3_finalize(p->st);
        delete p;
    }
    m_statements.clear();
}

Database::~Database()
{
    clearStatements();
    if (m_sqlite)
        sqlite3_close_v2(m_sqlite);
    if (!m_connectionName.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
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
    return [file = settings.DatabaseFile, connection = credentials.ConnectionString] {
        return file.isEmpty() ? openOdbc(connection) : openFile(file);
    };
}

std::unique_ptr<Database> Database::openFile(const QString& path)
{
    const QString reason = unusableFileReason(path);
    if (!reason.isEmpty())
        throw AppException(Unreachable, reason);
    std::unique_ptr<Database> db(new Database);
    db->openSqlite(path, false);
    return db;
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
                                             .arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    std::unique_ptr<Database> db(new Database);
    db->openSqlite(path, true);
    char* err = nullptr;
    // One transaction: a schema is there whole or not at all.
    const QByteArray script = "BEGIN IMMEDIATE;\n" + sqliteSchema().toUtf8() + "\n;COMMIT;";
    if (sqlite3_exec(db->m_sqlite, script.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err);
        sqlite3_free(err);
        sqlite3_exec(db->m_sqlite, "ROLLBACK", nullptr, nullptr, nullptr);
        throw AppException(RefusedWrite, QStringLiteral("Schéma : %1").arg(msg));
    }
    db->loadColumnTypes();
    return db;
}

void Database::openSqlite(const QString& path, bool create)
{
    m_dialect = SqlDialect(SqlDialect::Engine::Sqlite);
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_sqlite, flags, nullptr);
    if (rc != SQLITE_OK) {
        const AppException e = sqliteError(m_sqlite, rc);
        sqlite3_close_v2(m_sqlite);
        m_sqlite = nullptr;
        throw AppException(Unreachable, e.description());
    }
    m_path = path;
    checkFileIdentity();
    sqlite3_busy_timeout(m_sqlite, 5000);
    sqlite3_extended_result_codes(m_sqlite, 1);
    // "name" is always a name, as on the server: never a text when no column has it.
    sqlite3_db_config(m_sqlite, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_sqlite, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    SqliteFunctions::registerAll(m_sqlite);
    Collation::registerOn(m_sqlite);
    try {
        // Reading the schema tells a corrupt or foreign file at once.
        executeNative(QStringLiteral("PRAGMA foreign_keys = ON"));
        queryNative(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        queryNative(QStringLiteral("PRAGMA journal_mode = WAL"));
        loadColumnTypes();
    } catch (const AppException& e) {
        throw AppException(Unreachable, e.description());
    }
}

void Database::loadColumnTypes()
{
    auto types = std::make_shared<SqlDialect::ColumnTypes>();
    const ResultTable r = queryNative(QStringLiteral(
        "SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type IN ('table', 'view')"));
    for (const auto& row : r.rows) {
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
        const QString column = row.value(1).toString().toLower();
        types->insert(row.value(0).toString().toLower() + u'.' + column, type);
        const auto it = types->constFind(column);
        types->insert(column, it == types->cend() || *it == type ? type : '?');
    }
    m_dialect.setColumnTypes(types);
    m_rewritten.clear();
}

std::unique_ptr<Database> Database::openOdbc(const QString& connectionString)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { g_previousHandler = qInstallMessageHandler(quietOdbcDriver); });
    std::unique_ptr<Database> db(new Database);
    db->m_connectionName =
        QStringLiteral("automat-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), db->m_connectionName);
    if (!qdb.isValid())
        throw AppException(Unreachable, QStringLiteral("Le pilote ODBC de Qt n'est pas installé."));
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
        throw AppException(Unreachable, qdb.lastError().text());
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
            throw AppException(Unreachable, qdb.lastError().text());
    }
    switch (qdb.driver()->dbmsType()) {
    case QSqlDriver::MSSqlServer:
        db->m_dialect = SqlDialect(SqlDialect::Engine::SqlServer);
        break;
    case QSqlDriver::PostgreSQL:
        db->m_dialect = SqlDialect(SqlDialect::Engine::PostgreSql);
        // Texts that the program compares with dates are French ones: dd/mm/yyyy.
        db->executeNative(QStringLiteral("SET DateStyle = 'ISO, DMY'"));
        db->loadServerColumnTypes();
        break;
    default: {
        // A driver Qt does not name: an SQLite file behind ODBC answers this.
        QSqlQuery probe(qdb);
        if (probe.exec(QStringLiteral("SELECT sqlite_version()"))) {
            db->m_dialect = SqlDialect(SqlDialect::Engine::Sqlite);
            // The references are the database's own refusals: SQLite checks them only when asked.
            probe.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        } else {
            db->m_dialect = SqlDialect(SqlDialect::Engine::SqlServer);
        }
    }
    }
    return db;
}

ResultTable Database::query(const QString& tsql)
{
    SqlDialect::Exec exec;
    if (SqlDialect::parseExec(tsql, &exec) && m_dialect.engine() != SqlDialect::Engine::SqlServer)
        return runProcedure(exec);
    const QString sql = rewrite(tsql);
    if (isPostgreSql()) {
        const QStringList statements = splitScript(sql);
        ResultTable r = statements.size() == 1 ? queryNative(statements.first())
                                               : runServerScript(statements, nullptr);
        schemaMayHaveChanged(sql);
        return r;
    }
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
    if (isPostgreSql() && (sql.contains(QLatin1String("CREATE"), Qt::CaseInsensitive) ||
                           sql.contains(QLatin1String("ALTER"), Qt::CaseInsensitive) ||
                           sql.contains(QLatin1String("DROP"), Qt::CaseInsensitive))) {
        m_keys.clear();
        loadServerColumnTypes();
    }
    if (m_sqlite && (sql.contains(QLatin1String("CREATE"), Qt::CaseInsensitive) ||
                     sql.contains(QLatin1String("ALTER"), Qt::CaseInsensitive) ||
                     sql.contains(QLatin1String("DROP"), Qt::CaseInsensitive)))
        loadColumnTypes();
}

qint64 Database::execute(const QString& tsql)
{
    SqlDialect::Exec exec;
    if (SqlDialect::parseExec(tsql, &exec) && m_dialect.engine() != SqlDialect::Engine::SqlServer) {
        runProcedure(exec);
        return -1;
    }
    const QString sql = rewrite(tsql);
    qint64 n = 0;
    if (isPostgreSql()) {
        const QStringList statements = splitScript(sql);
        if (statements.size() == 1)
            n = executeNative(statements.first());
        else
            runServerScript(statements, &n);
    } else {
        n = executeNative(sql);
    }
    schemaMayHaveChanged(sql);
    return n;
}

ResultTable Database::runProcedure(const SqlDialect::Exec& exec)
{
    // "@Name = value": the arguments in the procedure's order.
    QStringList args = exec.arguments;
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
            if (at < 0 || at >= declared.size() || given[at])
                throw AppException(RefusedWrite,
                                   QStringLiteral("La procédure %1 n'a pas de paramètre @%2.")
                                       .arg(exec.procedure, exec.names[i]));
            ordered[at] = args[i];
            given[at] = true;
        }
        if (given.contains(false))
            throw AppException(RefusedWrite,
                               QStringLiteral("La procédure %1 attend %2 paramètre(s).")
                                   .arg(exec.procedure)
                                   .arg(declared.size()));
        args = ordered;
    }
    return Procedures::run(*this, exec.procedure, args);
}

// Several statements in one text run all or nothing; the rows changed are the
// statements' own, and the rows are those of the first statement that returns some.
ResultTable Database::runScript(const QString& sql, const QVariantList& params, qint64* changed)
{
    const QString savepoint = QStringLiteral("tsql_script");
    executeNative(QStringLiteral("SAVEPOINT ") + savepoint);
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
            int rc = sqlite3_prepare_v2(m_sqlite, p, int(end - p), &st, &tail);
            if (rc != SQLITE_OK)
                throw sqliteError(m_sqlite, rc);
            p = tail;
            if (!st)
                continue;
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
            const int count = sqlite3_bind_parameter_count(st);
            for (int i = 1; i <= count; ++i)
                bind(st, i, params.value(param++));
            const int n = sqlite3_column_count(st);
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
            const qint64 before = sqlite3_total_changes64(m_sqlite);
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                if (!keep)
                    continue;
                QVector<QVariant> row(n);
                for (int i = 0; i < n; ++i)
                    row[i] = columnValue(st, i, kinds[i]);
                result.rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE)
                throw sqliteError(m_sqlite, rc);
            if (sqlite3_total_changes64(m_sqlite) != before)
                total += sqlite3_changes64(m_sqlite);
        }
    } catch (...) {
        sqlite3_exec(m_sqlite, "ROLLBACK TO tsql_script; RELEASE tsql_script", nullptr, nullptr,
                     nullptr);
        throw;
    }
    executeNative(QStringLiteral("RELEASE ") + savepoint);
    if (changed)
        *changed = total;
    return result;
}

ResultTable Database::queryNative(const QString& sql, const QVariantList& params)
{
    ResultTable result;
    if (m_sqlite) {
        Prepared* p = prepared(sql);
        if (p->script)
            return runScript(sql, params, nullptr);
        Reset reset{p->st};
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
            throw sqliteError(m_sqlite, rc);
        return result;
    }
    if (isPostgreSql() && params.isEmpty() && sql.contains(u';')) {
        const QStringList statements = splitScript(sql);
        if (statements.size() > 1)
            return runServerScript(statements, nullptr);
    }
    QSqlQuery q = odbcExec(sql, params);
    const QSqlRecord rec = q.record();
    result.columns.resize(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        result.columns[i].name =
            isPostgreSql() ? schemaSpelling(rec.fieldName(i)) : rec.fieldName(i);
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

void Database::checkFileIdentity()
{
    struct stat st {
    };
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
}

qint64 Database::executeNative(const QString& sql, const QVariantList& params)
{
    if (m_sqlite) {
        // Undoing is always allowed; anything else would write into a file nobody sees.
        if (!sql.startsWith(QLatin1String("ROLLBACK"), Qt::CaseInsensitive))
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
        const qint64 before = sqlite3_total_changes64(m_sqlite);
        int rc;
        while ((rc = sqlite3_step(p->st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            throw sqliteError(m_sqlite, rc);
        // The statement's own rows, not a trigger's; none for a statement that writes nothing.
        return sqlite3_total_changes64(m_sqlite) == before ? 0 : sqlite3_changes64(m_sqlite);
    }
    if (isPostgreSql() && params.isEmpty() && sql.contains(u';')) {
        const QStringList statements = splitScript(sql);
        if (statements.size() > 1) {
            qint64 changed = 0;
            runServerScript(statements, &changed);
            return changed;
        }
    }
    return odbcExec(sql, params).numRowsAffected();
}

QSqlQuery Database::odbcExec(const QString& sql, const QVariantList& params)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw odbcError(q.lastError(), isPostgreSql() ? sqlState(q) : QString());
    for (const QVariant& p : params) {
        // An SQLite file keeps dates as texts in one form, whoever binds them.
        if (engine() == Engine::Sqlite && !p.isNull() &&
            (p.typeId() == QMetaType::QDateTime || p.typeId() == QMetaType::QDate))
            q.addBindValue(SqliteFunctions::storageText(p.toDateTime()));
        else
            q.addBindValue(p);
    }
    if (!q.exec())
        throw odbcError(q.lastError(), isPostgreSql() ? sqlState(q) : QString());
    return q;
}

QString Database::selectTop(int n, const QString& rest) const
{
    if (engine() == Engine::SqlServer)
        return QStringLiteral("SELECT TOP %1 %2").arg(n).arg(rest);
    return QStringLiteral("SELECT %1 LIMIT %2").arg(rest).arg(n);
}

QString Database::paging(int size, int skip) const
{
    if (engine() == Engine::SqlServer)
        return QStringLiteral(" OFFSET %2 ROWS FETCH NEXT %1 ROWS ONLY").arg(size).arg(skip);
    return QStringLiteral(" LIMIT %1 OFFSET %2").arg(size).arg(skip);
}

QString Database::nullsLowest(bool descending) const
{
    if (engine() != Engine::PostgreSql)
        return QString();
    return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
}

QString Database::concat(const QStringList& parts) const
{
    return parts.join(engine() == Engine::SqlServer ? QStringLiteral(" + ")
                                                    : QStringLiteral(" || "));
}

QString Database::digitsOnly(const QString& column, int maxDigits) const
{
    switch (engine()) {
    case Engine::PostgreSql:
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

QString Database::asBigint(const QString& column) const
{
    return QStringLiteral("CAST(%1 AS %2)")
        .arg(column,
             engine() == Engine::Sqlite ? QStringLiteral("INTEGER") : QStringLiteral("bigint"));
}

QString Database::dropViewIfExists(const QString& view) const
{
    if (engine() == Engine::SqlServer)
        return QStringLiteral("IF OBJECT_ID('%1', 'V') IS NOT NULL DROP VIEW %1").arg(view);
    return QStringLiteral("DROP VIEW IF EXISTS %1").arg(view);
}

QHash<QString, QString> Database::declaredTypes(const QString& table)
{
    QHash<QString, QString> types;
    if (engine() != Engine::Sqlite)
        return types;
    for (const auto& row : tableInfo(table).rows)
        types.insert(row.value(1).toString().toLower(), row.value(2).toString());
    return types;
}

void Database::prepareBulkWrites()
{
    if (m_sqlite)
        executeNative(QStringLiteral("PRAGMA cache_size = -65536"));
}

QVariant Database::lastInsertId()
{
    if (m_sqlite)
        return QVariant(qlonglong(sqlite3_last_insert_rowid(m_sqlite)));
    QString sql;
    switch (engine()) {
    case Engine::SqlServer:
        sql = QStringLiteral("SELECT @@IDENTITY");
        break;
    case Engine::PostgreSql:
        sql = QStringLiteral("SELECT lastval()");
        break;
    default:
        sql = QStringLiteral("SELECT last_insert_rowid()");
        break;
    }
    const ResultTable r = queryNative(sql);
    return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
}

QString Database::savepointSql(Engine engine, SavepointStep step, const QString& name)
{
    if (engine == Engine::SqlServer) {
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
    return QString();
}

namespace
{
QString savepointName(int depth)
{
    return QStringLiteral("automat_sp%1").arg(depth);
}
} // namespace

void Database::begin()
{
    if (m_depth > 0) {
        executeNative(savepointSql(engine(), SavepointStep::Set, savepointName(m_depth)));
    } else if (m_sqlite) {
        executeNative(QStringLiteral("BEGIN IMMEDIATE"));
    } else if (!QSqlDatabase::database(m_connectionName, false).transaction()) {
        throw odbcError(QSqlDatabase::database(m_connectionName, false).lastError());
    }
    ++m_depth;
}

void Database::lockTask(const QString& name)
{
    switch (engine()) {
    case Engine::PostgreSql:
        queryNative(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {name});
        break;
    case Engine::SqlServer:
        executeNative(QStringLiteral("EXEC sp_getapplock @Resource = ?, @LockMode = "
                                     "'Exclusive', @LockOwner = 'Transaction'"),
                      {name});
        break;
    default:
        break;
    }
}

void Database::commit()
{
    if (m_depth <= 0)
        return;
    if (m_depth > 1) {
        const QString sql =
            savepointSql(engine(), SavepointStep::Release, savepointName(m_depth - 1));
        if (!sql.isEmpty())
            executeNative(sql);
    } else if (m_sqlite) {
        executeNative(QStringLiteral("COMMIT"));
    } else if (!QSqlDatabase::database(m_connectionName, false).commit()) {
        throw odbcError(QSqlDatabase::database(m_connectionName, false).lastError());
    }
    --m_depth;
}

void Database::rollback()
{
    if (m_depth <= 0)
        return;
    --m_depth;
    if (m_depth > 0) {
        const QString name = savepointName(m_depth);
        executeNative(savepointSql(engine(), SavepointStep::RollBack, name));
        const QString release = savepointSql(engine(), SavepointStep::Release, name);
        if (!release.isEmpty())
            executeNative(release);
    } else if (m_sqlite) {
        executeNative(QStringLiteral("ROLLBACK"));
    } else {
        QSqlDatabase::database(m_connectionName, false).rollback();
    }
}

ResultTable Database::tableInfo(const QString& table)
{
    return queryNative(QStringLiteral("PRAGMA table_info(%1)").arg(Sql::Text(table)));
}

QStringList Database::primaryKey(const QString& table)
{
    const QString lower = table.toLower();
    if (m_keys.contains(lower))
        return m_keys.value(lower);
    QStringList key = kViewKeys.value(lower);
    if (key.isEmpty() && isPostgreSql()) {
        const ResultTable r = queryNative(
            QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = "
                           "i.indrelid AND a.attnum = ANY (i.indkey) WHERE i.indisprimary AND "
                           "i.indrelid = to_regclass(lower(?)) ORDER BY array_position(i.indkey, "
                           "a.attnum)"),
            {table});
        for (const auto& row : r.rows)
            key << schemaSpelling(row.value(0).toString());
    } else if (key.isEmpty()) {
        if (m_sqlite || m_dialect.engine() == SqlDialect::Engine::Sqlite) {
            const ResultTable info = tableInfo(table);
            QMap<int, QString> pk;
            for (const auto& row : info.rows)
                if (row.value(5).toInt() > 0)
                    pk.insert(row.value(5).toInt(), row.value(1).toString());
            key = pk.values();
        } else {
            const QSqlIndex index =
                QSqlDatabase::database(m_connectionName, false).primaryIndex(table);
            for (int i = 0; i < index.count(); ++i)
                key << index.fieldName(i);
        }
    }
    m_keys.insert(lower, key);
    return key;
}

QStringList Database::columnsOf(const QString& table)
{
    QStringList cols;
    if (isPostgreSql()) {
        const ResultTable r = queryNative(
            QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema "
                           "= current_schema() AND table_name = lower(?) ORDER BY "
                           "ordinal_position"),
            {table});
        for (const auto& row : r.rows)
            cols << schemaSpelling(row.value(0).toString());
    } else if (m_sqlite || m_dialect.engine() == SqlDialect::Engine::Sqlite) {
        for (const auto& row : tableInfo(table).rows)
            cols << row.value(1).toString();
    } else {
        const QSqlRecord rec = QSqlDatabase::database(m_connectionName, false).record(table);
        for (int i = 0; i < rec.count(); ++i)
            cols << rec.fieldName(i);
    }
    return cols;
}

bool Database::isView(const QString& table)
{
    if (isPostgreSql())
        return !queryNative(QStringLiteral("SELECT 1 FROM information_schema.views WHERE "
                                           "table_schema = current_schema() AND table_name = "
                                           "lower(?)"),
                            {table})
                    .rows.isEmpty();
    if (m_sqlite || m_dialect.engine() == SqlDialect::Engine::Sqlite) {
        const ResultTable r = queryNative(
            QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE"),
            {table});
        return !r.rows.isEmpty() && r.rows.first().value(0).toString() == QLatin1String("view");
    }
    return QSqlDatabase::database(m_connectionName, false)
        .tables(QSql::Views)
        .contains(table, Qt::CaseInsensitive);
}

QStringList Database::tablesAndViews()
{
    QStringList names;
    if (isPostgreSql()) {
        const ResultTable r = queryNative(
            QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                           "current_schema() ORDER BY table_name"));
        for (const auto& row : r.rows)
            names << schemaSpelling(row.value(0).toString());
        return names;
    }
    if (m_sqlite || m_dialect.engine() == SqlDialect::Engine::Sqlite) {
        const ResultTable r =
            queryNative(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', "
                                       "'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        for (const auto& row : r.rows)
            names << row.value(0).toString();
        return names;
    }
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return db.tables(QSql::Tables) + db.tables(QSql::Views);
}

void Database::loadServerColumnTypes()
{
    auto types = std::make_shared<SqlDialect::ColumnTypes>();
    const ResultTable r = queryNative(
        QStringLiteral("SELECT table_name, column_name, data_type FROM information_schema.columns "
                       "WHERE table_schema = current_schema()"));
    for (const auto& row : r.rows) {
        const QString decl = row.value(2).toString();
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
        const QString column = row.value(1).toString().toLower();
        types->insert(row.value(0).toString().toLower() + u'.' + column, type);
        const auto it = types->constFind(column);
        types->insert(column, it == types->cend() || *it == type ? type : '?');
    }
    m_dialect.setColumnTypes(types);
    m_rewritten.clear();
}

// Several statements in one text run all or nothing, as on the embedded engine.
ResultTable Database::runServerScript(const QStringList& statements, qint64* changed)
{
    Transaction transaction(*this);
    ResultTable result;
    bool haveResult = false;
    qint64 total = 0;
    for (const QString& statement : statements) {
        QSqlQuery q = odbcExec(statement, {});
        if (q.isSelect()) {
            if (haveResult)
                continue;
            const QSqlRecord rec = q.record();
            result.columns.resize(rec.count());
            for (int i = 0; i < rec.count(); ++i) {
                result.columns[i].name = schemaSpelling(rec.fieldName(i));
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
            haveResult = true;
        } else if (q.numRowsAffected() > 0) {
            total += q.numRowsAffected();
        }
    }
    transaction.commit();
    if (changed)
        *changed = total;
    return result;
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
    if (db->engine() != Engine::PostgreSql)
        throw AppException(RefusedWrite,
                           QStringLiteral("init-db --serveur crée la base sur un serveur "
                                          "PostgreSQL ; pour SQL Server, le script "
                                          "sqlserver.sql se lance avec sqlcmd."));
    if (!db->queryNative(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE "
                                        "table_schema = current_schema() AND table_name = "
                                        "'ventes'"))
             .rows.isEmpty())
        throw AppException(RefusedWrite,
                           QStringLiteral("La base du serveur a déjà les tables d'automat : "
                                          "rien n'est écrasé."));
    Transaction transaction(*db);
    for (const QString& statement : splitScript(postgreSqlSchema())) {
        try {
            db->executeNative(statement);
        } catch (const AppException& e) {
            throw AppException(
                e.number(),
                QStringLiteral("Schéma : %1\n%2").arg(e.description(), statement.left(200)));
        }
    }
    db->loadServerColumnTypes();
    if (fill)
        fill(*db);
    transaction.commit();
    return db;
}
