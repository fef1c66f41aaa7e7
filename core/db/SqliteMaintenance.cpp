/*
 * Makes checked copies of a SQLite database and reports its integrity and foreign-key problems,
 * with all failures given as French messages. Both entry points open their database through
 * openConnection, which registers the program's SQL functions and collation on every connection it
 * returns. backup copies all pages with the online backup API into a partial file beside the
 * target and switches that copy out of WAL mode. It then checks the copy's integrity, syncs it to
 * disk and renames it over the target, deleting the partial files on each failure after they are
 * made. check collects integrity_check rows and foreign_key_check orphans into a list that is
 * empty when nothing is wrong.
 */
#include "SqliteMaintenance.h"

#include "Collation.h"
#include "DatabaseBusy.h"
#include "SqliteFunctions.h"
#include "core/FailureText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

QString messageOf(sqlite3* db, int rc)
{
    // With a connection, the code is read from it rather than from rc. Masking keeps the primary
    // code, so SQLITE_BUSY_SNAPSHOT (517) becomes SQLITE_BUSY (5) and gets the busy text.
    const int code = (db ? sqlite3_errcode(db) : rc) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return DatabaseBusy::text();
    return FailureText::french(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// Read-write when allowed, so that a database in WAL mode can be read whatever files
// beside it exist; read-only otherwise. Never created.
Connection openConnection(const QString& path, bool create, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // With create false, read-write is tried first and read-only only if it fails. With create
    // true the loop breaks after the first mode, so there is no read-only fallback.
    const int modes[] = {create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                : SQLITE_OPEN_READWRITE,
                         SQLITE_OPEN_READONLY};
    int rc = SQLITE_OK;
    for (int mode : modes) {
        sqlite3* db = nullptr;
        rc = sqlite3_open_v2(name.constData(), &db, mode, nullptr);
        if (rc == SQLITE_OK) {
            // Lock waits last up to 5 seconds before a call returns busy. Extended codes are why
            // messageOf masks to the low byte.
            sqlite3_busy_timeout(db, 5000);
            sqlite3_extended_result_codes(db, 1);
            SqliteFunctions::registerAll(db);
            Collation::registerOn(db);
            return Connection(db, sqlite3_close_v2);
        }
        *error = messageOf(db, rc);
        sqlite3_close_v2(db);
        if (create)
            break;
    }
    return Connection(nullptr, sqlite3_close_v2);
}

// Runs a statement and gives its rows' columns joined by blanks; false with error set when
// it fails.
bool rows(sqlite3* db, const char* sql, QStringList* out, QString* error)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        *error = messageOf(db, rc);
        return false;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            cells << (p ? QString::fromUtf8(p) : QStringLiteral("NULL"));
        }
        out->append(cells.join(u' '));
    }
    // The statement is finalized whatever the outcome. rc keeps the last step result, which
    // decides success.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        *error = messageOf(db, rc);
        return false;
    }
    return true;
}

bool syncPath(const QString& path, int flags)
{
    // Directories can only be fsynced through a descriptor, hence the O_DIRECTORY flag used for
    // the folder below.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void removeDatabaseFiles(const QString& path)
{
    // Removes the file along with any journal, WAL and shared-memory files SQLite may leave beside
    // it. Files that are absent are simply skipped.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

namespace SqliteMaintenance
{

BackupResult backup(const QString& source, const QString& target)
{
    BackupResult result;
    QString error;
    Connection from = openConnection(source, false, &error);
    if (!from) {
        result.error = QStringLiteral("« %1 » ne s'ouvre pas : %2").arg(source, error);
        return result;
    }
    // Beside the target, so that the rename stays on one file system.
    const QString partial =
        target + QStringLiteral(".partiel-%1").arg(QCoreApplication::applicationPid());
    // Clears leftovers of an earlier run with the same pid, because the O_EXCL open below fails if
    // the file exists.
    removeDatabaseFiles(partial);
    const auto fail = [&](const QString& why) {
        removeDatabaseFiles(partial);
        result.error = why;
        return result;
    };
    // The copy holds what the database holds (card numbers): it gets the database's mode
    // from its creation, and SQLite gives its journal the same.
    struct stat st {
    };
    if (::stat(QFile::encodeName(source).constData(), &st) != 0)
        return fail(
            QStringLiteral("« %1 » ne se lit pas : %2").arg(source, FailureText::ofErrno(errno)));
    // Keeps only the permission bits, so a 0600 database gives a 0600 copy. fchmod follows the
    // open because the umask can strip bits from the creation mode.
    const mode_t databaseMode = st.st_mode & 0777;
    const int fd = ::open(QFile::encodeName(partial).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, databaseMode);
    if (fd < 0 || ::fchmod(fd, databaseMode) != 0) {
        const QString why = FailureText::ofErrno(errno);
        if (fd >= 0)
            ::close(fd);
        return fail(QStringLiteral("« %1 » ne peut pas être écrit : %2").arg(partial, why));
    }
    ::close(fd);
    {
        Connection to = openConnection(partial, true, &error);
        if (!to)
            return fail(QStringLiteral("« %1 » ne peut pas être écrit : %2").arg(partial, error));
        sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
        if (!b)
            return fail(messageOf(to.get(), SQLITE_ERROR));
        // Every page in one step: one read transaction, hence one consistent state, which
        // in WAL mode does not hold up the program's writes.
        int rc = SQLITE_OK;
        // Retries for at most 300 times 100 ms, about 30 seconds, while the source stays busy or
        // locked.
        for (int tries = 0; tries < 300; ++tries) {
            rc = sqlite3_backup_step(b, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            sqlite3_sleep(100);
        }
        // finish must be called even after a failed step to release the backup object. Its code
        // supplies the message when the step failed for a reason other than a lock.
        const int finish = sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE)
            return fail(QStringLiteral("copie interrompue : %1")
                            .arg(rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                                     ? DatabaseBusy::text()
                                     : messageOf(to.get(), finish)));
        // The copy is a file on its own: no journal to carry beside it.
        QStringList mode;
        if (!rows(to.get(), "PRAGMA journal_mode = DELETE", &mode, &error))
            return fail(QStringLiteral("copie inachevée : %1").arg(error));
        QStringList verdict;
        if (!rows(to.get(), "PRAGMA integrity_check", &verdict, &error))
            return fail(QStringLiteral("la copie ne se relit pas : %1").arg(error));
        // A sound database answers one ok row. Otherwise the count of rows is reported with at
        // most the first five of them.
        if (verdict != QStringList{QStringLiteral("ok")})
            return fail(QStringLiteral("la copie n'est pas intègre (%1 problème(s)) : %2")
                            .arg(verdict.size())
                            .arg(verdict.mid(0, 5).join(QStringLiteral(" ; "))));
    }
    // The inner block has closed the copy's connection, so its writes are in the file before
    // fsync. Renaming only after the sync means the target never names a half-written copy.
    if (!syncPath(partial, O_RDONLY))
        return fail(QStringLiteral("la copie n'a pas pu être écrite sur le disque : %1")
                        .arg(FailureText::ofErrno(errno)));
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("« %1 » ne peut pas être remplacé : %2")
                        .arg(target, FailureText::ofErrno(errno)));
    // The rename itself survives a power cut only once the folder is written.
    syncPath(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY);
    // The size is read from the file now at target, after the rename.
    result.bytes = QFileInfo(target).size();
    return result;
}

QStringList check(const QString& path)
{
    QString error;
    Connection db = openConnection(path, false, &error);
    // An open failure or a failing integrity_check gives a single message. An empty result means
    // no problem was found.
    if (!db)
        return {QStringLiteral("« %1 » ne s'ouvre pas : %2").arg(path, error)};
    QStringList problems;
    QStringList integrity;
    if (!rows(db.get(), "PRAGMA integrity_check", &integrity, &error))
        return {QStringLiteral("vérification impossible : %1").arg(error)};
    if (integrity != QStringList{QStringLiteral("ok")})
        problems += integrity;
    // One row per orphan: table, its rowid, the parent table, the key's number.
    sqlite3_stmt* st = nullptr;
    // If the key check cannot be prepared, the integrity problems already found are returned with
    // this message appended.
    if (sqlite3_prepare_v2(db.get(), "PRAGMA foreign_key_check", -1, &st, nullptr) != SQLITE_OK)
        return problems << QStringLiteral("vérification des clés impossible : %1")
                               .arg(messageOf(db.get(), SQLITE_ERROR));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto text = [&](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        };
        problems << QStringLiteral("%1, ligne %2 : aucune ligne de %3 ne lui correspond")
                        .arg(text(0), text(1), text(2));
    }
    sqlite3_finalize(st);
    // A stepping error is appended after whatever orphans were listed before it.
    if (rc != SQLITE_DONE)
        problems
            << QStringLiteral("vérification des clés impossible : %1").arg(messageOf(db.get(), rc));
    return problems;
}

} // namespace SqliteMaintenance
