#pragma once

#include "core/AppException.h"
#include "core/ErrorReport.h"
#include "core/db/Database.h"
#include "sync/SynchroSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// A real FTP server (pyftpdlib) on 127.0.0.1 with an ephemeral port, serving a folder of
// its own with the account of the settings; the remote folder is "/Veskar/Sync".
struct FtpServer {
    QTemporaryDir root;
    QProcess process;
    int port = 0;

    FtpServer()
    {
        QDir(root.path()).mkpath(QStringLiteral("Veskar/Sync"));
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(AUTOMAT_TEST_DATA "/ftpserver.py"), root.path(),
                       QStringLiteral("machines"), QStringLiteral("s3cr3t42")});
        if (!process.waitForStarted(10000))
            return;
        // The server prints the port it was given once it listens.
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        port = process.readLine().trimmed().toInt();
    }
    ~FtpServer()
    {
        process.kill();
        process.waitForFinished();
    }
    QString folder() const { return root.filePath(QStringLiteral("Veskar/Sync")); }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }
    // Puts a fixture on the server under a name.
    void put(const QString& fixture, const QString& name) const
    {
        QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/") + fixture, path(name));
    }
    void putBytes(const QByteArray& bytes, const QString& name) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // The server's time of a file, to the second, and a new one for it.
    QDateTime modified(const QString& name) const
    {
        return QDateTime::fromSecsSinceEpoch(
            QFileInfo(path(name)).lastModified().toSecsSinceEpoch());
    }
    bool setModified(const QString& name, const QDateTime& when) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadWrite) &&
               f.setFileTime(when, QFileDevice::FileModificationTime);
    }
};

// An application folder with its own database (the schema, no rows), its error log
// and an automat.ini naming the database and the server.
struct SynchroSite {
    QTemporaryDir dir;
    QString dbPath;
    std::unique_ptr<Database> db;
    SynchroSettings settings;

    explicit SynchroSite(int port = 0, const QString& sharedDb = QString())
    {
        dbPath = sharedDb.isEmpty() ? dir.filePath(QStringLiteral("base.sqlite")) : sharedDb;
        if (sharedDb.isEmpty())
            db = Database::createFile(dbPath);
        else
            db = Database::openFile(dbPath);
        ErrorReport::CreateErrorLog(dir.path());
        // Errors of the run go to this folder's log.
        qputenv("AUTOMAT_HOME", dir.path().toLocal8Bit());
        ErrorReport::resetErrorLogFolder();
        // Workbooks are read by the built automat-cmd, in a child process.
        qputenv("AUTOMAT_CMD", AUTOMAT_CMD);
        settings.applicationFolder = dir.path();
        settings.server = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.user = QStringLiteral("machines");
        settings.password = QStringLiteral("s3cr3t42");
        // The files of these tests are whole: a short pause between the two listings.
        settings.settleMilliseconds = 100;
        writeIni();
    }
    void writeIni() const
    {
        QFile ini(dir.filePath(QStringLiteral("automat.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(
            QStringLiteral(
                "[Base de donnée]\nFichier=%1\n[Synchro]\nServeur=%2\nPort=%3\nUtilisateur=%4\n")
                .arg(dbPath, settings.server)
                .arg(settings.port)
                .arg(settings.user)
                .toUtf8());
        QFile secrets(dir.filePath(QStringLiteral("automat-secrets.ini")));
        if (!secrets.open(QIODevice::WriteOnly))
            return;
        secrets.write(QStringLiteral("[Synchro]\nMotDePasse=%1\n").arg(settings.password).toUtf8());
        secrets.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The site's automat.ini names a server instead of the file: "Serveur" and "Nom", through
    // the driver name "SQL Server".
    void writeServerIni(const QString& serverName, const QString& databaseName) const
    {
        QFile ini(dir.filePath(QStringLiteral("automat.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(QStringLiteral("[Base de donnée]\nServeur=%1\nNom=%2\n[Synchro]\nServeur=%3\n"
                                 "Port=%4\nUtilisateur=%5\n")
                      .arg(serverName, databaseName, settings.server)
                      .arg(settings.port)
                      .arg(settings.user)
                      .toUtf8());
    }
    QString local(const QString& name = QString()) const
    {
        const QString folder = dir.filePath(QStringLiteral("SyncrhoServ"));
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    qlonglong count(const QString& sql, const QVariantList& params = {}) const
    {
        const ResultTable r = db->queryNative(sql, params);
        return r.rows.isEmpty() ? -1 : r.rows.first().value(0).toLongLong();
    }
    // Rows of the error log.
    QStringList logged() const
    {
        QStringList rows;
        auto log = Database::openFile(dir.filePath(QStringLiteral("MAINTEN.MDB")));
        for (const auto& r :
             log->queryNative(
                    QStringLiteral("SELECT Contexte, Erreur FROM Erreurs ORDER BY NoErreur"))
                 .rows)
            rows << r.value(0).toString() + QStringLiteral(" | ") + r.value(1).toString();
        return rows;
    }
};

// The name of a machine's file dated daysAgo days before today.
inline QString datedName(const QString& prefix, int daysAgo,
                         const QString& suffix = QStringLiteral(".xls"))
{
    return prefix + QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("ddMMyyyy")) +
           suffix;
}
