#pragma once

#include "Connection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>
#include <utility>

struct pg_conn;
struct pg_result;

// PostgreSQL through its own client library: statements prepared once on the server and
// kept by their text, results in the binary form where every column has one we read, a
// file's rows sent with COPY, and the rows of a batch sent without waiting for each answer
// (pipeline mode). The same behaviour as the psqlODBC path otherwise: the schema's
// spelling of names, the failures told by SQLSTATE, advisory locks for the tasks.
class PgConnection final : public Connection
{
public:
    using Parameters = QList<std::pair<QByteArray, QByteArray>>;
    // The library's parameters for a connection text that is PostgreSQL's own (a
    // "postgresql://" address) or an ODBC text naming psqlODBC with nothing but the server,
    // port, database, account and password; none when the text is for ODBC.
    static std::optional<Parameters> parametersOf(const QString& connectionText);
    static std::unique_ptr<PgConnection> open(const Parameters& parameters);
    ~PgConnection() override;

    Engine engine() const override { return Engine::PostgreSql; }
    QString serverSchema() const override;
    ResultTable query(const QString& sql, const QVariantList& params) override;
    qint64 execute(const QString& sql, const QVariantList& params) override;
    QStringList scriptStatements(const QString& sql, const QVariantList& params) override;
    QVariant lastInsertId() override;
    QVariantList insertRows(const QString& table, const QStringList& columns,
                            const QList<QVariantList>& rows, int* written) override;
    void schemaChanged() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void lockTask(const QString& name) override;
    QStringList primaryKey(const QString& table) override;
    QStringList columnsOf(const QString& table) override;
    bool isView(const QString& table) override;
    QStringList tablesAndViews() override;
    std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes() override;

    // "?" parameters as the server's "$1", "$2"... ("?" inside texts, quoted names and
    // comments kept).
    static QByteArray numberedParameters(const QString& sql);

private:
    struct Statement {
        QByteArray text;             // with $n parameters
        QByteArray name;             // empty until prepared
        QList<unsigned> resultTypes; // of its first run
        int runs = 0;
    };
    struct Bound;
    explicit PgConnection(pg_conn* conn) : m_conn(conn) {}
    // Runs one statement and answers its result, or throws what the server said.
    pg_result* run(const QString& sql, const QVariantList& params);
    // Throws the failure of a result (freed), or of the connection when there is none.
    [[noreturn]] void fail(pg_result* result);
    void simple(const char* sql);
    QVariantList copyRows(const QString& table, const QString& key, const QString& sequence,
                          const QStringList& columns, const QList<QVariantList>& rows);
    QVariantList pipelinedRows(const QString& table, const QString& key, const QStringList& columns,
                               const QList<QVariantList>& rows, int* written);

    pg_conn* m_conn;
    bool m_inTransaction = false;
    QHash<QString, Statement> m_statements;
    int m_prepared = 0;
    int m_nextName = 0;
    QHash<QString, std::pair<QString, QString>> m_identities;
};
