#pragma once

#include "Connection.h"

class QSqlQuery;

// A server reached through unixODBC with Qt's ODBC driver: SQL Server through FreeTDS as
// written, PostgreSQL through psqlODBC, and an SQLite file behind the SQLite ODBC driver
// (the tests' stand-in for a server driver). open() tells which from the driver.
class OdbcConnection : public Connection
{
public:
    static std::unique_ptr<OdbcConnection> open(const QString& connectionString);
    ~OdbcConnection() override;

    Engine engine() const override { return Engine::SqlServer; }
    bool runsProcedures() const override { return true; }
    ResultTable query(const QString& sql, const QVariantList& params) override;
    qint64 execute(const QString& sql, const QVariantList& params) override;
    QVariant lastInsertId() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void lockTask(const QString& name) override;
    QStringList primaryKey(const QString& table) override;
    QStringList columnsOf(const QString& table) override;
    bool isView(const QString& table) override;
    QStringList tablesAndViews() override;

protected:
    explicit OdbcConnection(QString connectionName) : m_connectionName(std::move(connectionName)) {}
    QSqlQuery run(const QString& sql, const QVariantList& params);
    // The rows of the query's current result.
    ResultTable rowsOf(QSqlQuery& q) const;
    // The state of a failed statement as the server tells it, where its messages may be in
    // any language.
    virtual QString serverState(const QSqlQuery&) const { return QString(); }
    // A parameter as the engine stores it.
    virtual QVariant bindable(const QVariant& value) const { return value; }
    // A result column's name with the schema's spelling.
    virtual QString columnName(const QString& name) const { return name; }

    QString m_connectionName;
};
