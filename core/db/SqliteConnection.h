#pragma once

#include "Connection.h"

#include <QByteArray>
#include <QElapsedTimer>

struct sqlite3;

// The embedded file, driven through SQLite's own interface: prepared statements kept per
// text, the program's functions and collation registered, and the file's identity checked
// before writes (a file deleted or replaced while the program runs takes no write).
class SqliteConnection final : public Connection
{
public:
    // An existing file, or a new one when create is set (the caller made it, empty).
    static std::unique_ptr<SqliteConnection> open(const QString& path, bool create);
    ~SqliteConnection() override;

    // A whole script in one transaction (the schema of a new file).
    void runSchema(const QByteArray& script);
    // A file made by an earlier version gets the views of this one, with their triggers,
    // where their text differs: the tables and their rows are not touched. Returns the
    // views made again; a file that cannot take them (read-only, a view that the old
    // tables cannot hold) keeps its own.
    QStringList refreshViews(const QByteArray& script);

    Engine engine() const override { return Engine::Sqlite; }
    ResultTable query(const QString& sql, const QVariantList& params) override;
    qint64 execute(const QString& sql, const QVariantList& params) override;
    QVariant lastInsertId() override;
    QVariantList insertRows(const QString& table, const QStringList& columns,
                            const QList<QVariantList>& rows, int* written) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    QStringList primaryKey(const QString& table) override;
    QStringList columnsOf(const QString& table) override;
    bool isView(const QString& table) override;
    QStringList tablesAndViews() override;
    std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes() override;
    QHash<QString, QString> declaredTypes(const QString& table) override;
    bool isEmbeddedFile() const override { return true; }
    QString filePath() const override { return m_path; }
    void prepareBulkWrites() override;
    bool scansLinesForWideRanges() const override { return true; }

private:
    SqliteConnection() = default;
    struct Prepared;
    Prepared* prepared(const QString& sql);
    void clearStatements();
    ResultTable runScript(const QString& sql, const QVariantList& params, qint64* changed);
    void checkFileIdentity();
    // Asked by SQLite while another process holds the lock it needs.
    static int busy(void* self, int count);

    sqlite3* m_db = nullptr;
    QHash<QString, Prepared*> m_statements;
    // The file and its identity (device, inode).
    QString m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_identityKnown = false;
    // The same for the write-ahead log and its index, once they exist: while this
    // connection is open nobody may remove them, unless its locks were lost.
    struct FileId {
        quint64 device = 0, inode = 0;
        bool known = false;
    };
    FileId m_wal, m_shm;
    // The current wait for another process's lock; a statement run from inside it (by
    // window events the wait lets run) does not wait again.
    QElapsedTimer m_busySince;
    bool m_waiting = false;
};

// The catalogue of an SQLite database, read with its own pragmas, whoever drives it.
namespace SqliteCatalog
{
QStringList primaryKey(Connection& c, const QString& table);
QStringList columnsOf(Connection& c, const QString& table);
bool isView(Connection& c, const QString& table);
QStringList tablesAndViews(Connection& c);
QHash<QString, QString> declaredTypes(Connection& c, const QString& table);
std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes(Connection& c);
} // namespace SqliteCatalog
