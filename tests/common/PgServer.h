#pragma once

#include "core/AppException.h"
#include "core/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A peer server that cannot start skips its test on a developer's machine, and fails it
// in CI (the variable CI set), where the install provides every peer.
inline bool peersRequired()
{
    return qEnvironmentVariableIsSet("CI");
}

#define AUTOMAT_PEER_UNAVAILABLE(text)                                                             \
    do {                                                                                           \
        if (peersRequired())                                                                       \
            QFAIL(qPrintable(text));                                                               \
        QSKIP(qPrintable(text));                                                                   \
    } while (false)

// A PostgreSQL server of the test program's own: a cluster made by initdb in a temporary
// folder, listening only on a Unix socket there, stopped when the program ends. initdb and
// postgres refuse to run as root: under root they run as the "postgres" account. The
// server gets SIGKILL if the test program dies first, so none is ever left behind.
class PgServer
{
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    // The server of this program, started at its first use; null with the reason when
    // PostgreSQL or its ODBC driver is not installed, or the server does not start.
    // `settings` ("name=value", given at the first use) are added to the server's own.
    // With a `folder`, the cluster lives there and is kept: a later run starts it again.
    static PgServer* shared(QString* reason, const QStringList& settings = {},
                            const QString& folder = {})
    {
        static std::unique_ptr<PgServer> server;
        static QString failure;
        static bool tried = false;
        if (!tried) {
            tried = true;
            auto s = std::make_unique<PgServer>();
            s->m_settings = settings;
            s->m_kept = folder;
            if (s->start(&failure)) {
                server = std::move(s);
                // Stopped while Qt still runs, before the static objects go.
                qAddPostRoutine([] {
                    if (server)
                        server->stop();
                });
            }
        }
        if (reason)
            *reason = failure;
        return server.get();
    }

    PgServer() = default;
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;
    ~PgServer() { stop(); }

    // The psqlODBC driver file: the tests do not depend on the machine's odbcinst.ini.
    static QString odbcDriver()
    {
        for (const QString& dir :
             QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*")}, QDir::Dirs)) {
            const QString path = QStringLiteral("/usr/lib/%1/odbc/psqlodbcw.so").arg(dir);
            if (QFile::exists(path))
                return path;
        }
        return QString();
    }

    // The test's connections go through psqlODBC rather than libpq.
    static bool throughOdbc() { return qgetenv("AUTOMAT_TEST_ENGINE") == "postgresql-odbc"; }

    // A text naming psqlODBC and nothing more goes through libpq; a setting of psqlODBC's
    // own (those the program adds itself) keeps it on ODBC.
    QString connectionString(const QString& database) const
    {
        return QStringLiteral("Driver=%1;Server=%2;Port=5432;Database=%3;Uid=automat;Pwd=;%4")
            .arg(odbcDriver(), folder(), database,
                 throughOdbc() ? QStringLiteral("Protocol=7.4-0;UseServerSidePrepare=0;")
                               : QString());
    }

    // A new database with the schema, copied from the model made at start.
    QString newDatabase()
    {
        const QString name = QStringLiteral("essai%1").arg(++m_count);
        m_admin->executeNative(
            QStringLiteral("CREATE DATABASE %1 TEMPLATE automat_modele").arg(name));
        return connectionString(name);
    }

    // The database `name` with the schema, made if the cluster has none of that name;
    // `made` says whether it was.
    QString namedDatabase(const QString& name, bool* made)
    {
        *made =
            m_admin
                ->queryNative(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name})
                .rows.isEmpty();
        if (*made)
            m_admin->executeNative(
                QStringLiteral("CREATE DATABASE %1 TEMPLATE automat_modele").arg(name));
        return connectionString(name);
    }

    void dropDatabase(const QString& name)
    {
        m_admin->executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    }

    // A new empty database, for init-db --serveur.
    QString newEmptyDatabase()
    {
        const QString name = QStringLiteral("vide%1").arg(++m_count);
        m_admin->executeNative(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name));
        return connectionString(name);
    }

    // The folder of the server's socket: the "Serveur" of a site's automat.ini.
    QString socketFolder() const { return folder(); }
    // The server's messages (its statements, when asked to log them).
    QString logFile() const { return folder() + QStringLiteral("/server.log"); }

    void stop()
    {
        m_admin.reset();
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT); // fast shutdown: sessions end, nothing is kept
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    // Runs a program of the server as the account that may run it; its output goes to log.
    pid_t spawn(const QStringList& args, const QString& log)
    {
        QList<QByteArray> bytes;
        for (const QString& a : args)
            bytes << QFile::encodeName(a);
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        const QByteArray logPath = QFile::encodeName(log);
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        const int fd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        if (m_uid != ::getuid()) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
                ::_exit(126);
        }
        // Set after the change of account, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    bool start(QString* reason)
    {
        const QString bin = QString::fromLatin1(kBin);
        if (!QFile::exists(bin + QStringLiteral("/initdb")) ||
            !QFile::exists(bin + QStringLiteral("/postgres"))) {
            *reason = QStringLiteral("PostgreSQL 15 n'est pas installé (%1) : "
                                     "scripts/install-deps.sh l'installe")
                          .arg(bin);
            return false;
        }
        if (odbcDriver().isEmpty()) {
            *reason = QStringLiteral("le pilote psqlODBC (odbc-postgresql) n'est pas installé");
            return false;
        }
        if (m_kept.isEmpty() ? !m_dir.isValid() : !QDir().mkpath(m_kept)) {
            *reason = QStringLiteral("pas de dossier pour le serveur");
            return false;
        }
        m_uid = ::getuid();
        m_gid = ::getgid();
        if (m_uid == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                *reason = QStringLiteral("le compte postgres n'existe pas");
                return false;
            }
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            if (::chown(QFile::encodeName(folder()).constData(), m_uid, m_gid) != 0) {
                *reason = QStringLiteral("le dossier du serveur ne peut pas être donné à postgres");
                return false;
            }
        }
        const QString data = folder() + QStringLiteral("/data");
        const QString log = logFile();
        int status = 0;
        const bool reused = QFile::exists(data + QStringLiteral("/PG_VERSION"));
        const pid_t init =
            reused ? 0
                   : spawn({bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data,
                            QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                            QStringLiteral("automat"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                            QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")},
                           log);
        if (!reused && (init < 0 || ::waitpid(init, &status, 0) != init || !WIFEXITED(status) ||
                        WEXITSTATUS(status) != 0)) {
            *reason = QStringLiteral("initdb a échoué : %1").arg(readLog(log));
            return false;
        }
        // A test's server: durability is not what it tests.
        QStringList args = {bin + QStringLiteral("/postgres"),
                            QStringLiteral("-D"),
                            data,
                            QStringLiteral("-k"),
                            folder(),
                            QStringLiteral("-c"),
                            QStringLiteral("listen_addresses="),
                            QStringLiteral("-c"),
                            QStringLiteral("fsync=off"),
                            QStringLiteral("-c"),
                            QStringLiteral("full_page_writes=off"),
                            QStringLiteral("-c"),
                            QStringLiteral("synchronous_commit=off")};
        for (const QString& setting : m_settings)
            args << QStringLiteral("-c") << setting;
        m_pid = spawn(args, log);
        if (m_pid < 0) {
            *reason = QStringLiteral("postgres ne démarre pas");
            return false;
        }
        // Ready when postmaster.pid says so (its eighth line), and is this server's: a kept
        // cluster may still hold the file of a run that was killed.
        const QString pidFile = data + QStringLiteral("/postmaster.pid");
        for (int i = 0; i < 1200; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                *reason = QStringLiteral("postgres s'est arrêté : %1").arg(readLog(log));
                return false;
            }
            QFile f(pidFile);
            if (f.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = f.readAll().split('\n');
                if (lines.size() > 7 && lines[0].trimmed().toLongLong() == m_pid &&
                    lines[7].trimmed() == "ready")
                    break;
            }
            QThread::msleep(50);
        }
        try {
            m_admin = Database::openOdbc(connectionString(QStringLiteral("postgres")));
            if (reused)
                return true;
            m_admin->executeNative(QStringLiteral("CREATE DATABASE automat_modele"));
            // The account that a site's connection string names.
            m_admin->executeNative(QStringLiteral("CREATE ROLE sa LOGIN SUPERUSER"));
            Database::createOnServer(connectionString(QStringLiteral("automat_modele")));
        } catch (const AppException& e) {
            *reason = QStringLiteral("le serveur ne prend pas le schéma : %1").arg(e.description());
            stop();
            return false;
        }
        return true;
    }

    static QString readLog(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000))
                                           : QString();
    }

    QString folder() const { return m_kept.isEmpty() ? m_dir.path() : m_kept; }

    QTemporaryDir m_dir;
    QString m_kept;
    QStringList m_settings;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    pid_t m_pid = -1;
    int m_count = 0;
    std::unique_ptr<Database> m_admin;
};
