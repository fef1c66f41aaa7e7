/*
 * Formats and reports failures and appends them to an SQLite log named MAINTEN.MDB. ReportError
 * builds one text, logs it through LogError and shows it. LogError finds the log folder lazily and
 * writes only to a file that already exists, which CreateErrorLog makes. Each database access goes
 * through withLog on a connection of its own.
 */
#include "ErrorReport.h"

#include "AppException.h"
#include "ErrorNumbers.h"
#include "FnZidurad.h"
#include "Ui.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace
{
QString g_logFolder;

const QString kLogName = QStringLiteral("MAINTEN.MDB");

// Runs fn on a private connection to the SQLite file, then removes the connection.
template <typename Fn> bool withLog(const QString& path, Fn fn)
{
    // A fresh name for each call keeps this connection apart from the program's connections and
    // from any other log call.
    const QString name = QStringLiteral("errorlog-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open())
            ok = fn(db);
        // db leaves its scope before removeDatabase, which Qt requires for a connection that no
        // handle still uses.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
} // namespace

namespace ErrorReport
{

QString ErrorText(long number, const QString& description)
{
    // The lines are separated by carriage returns alone.
    return QStringLiteral("Erreur N°:\r%1\r%2\rAppuyez sur (A) pour continuer")
        .arg(number)
        .arg(description);
}

QString ErrorText(const AppException& error)
{
    return ErrorText(error.number(), error.description());
}

void ReportError(Ui& ui, const QString& context, long number, const QString& description)
{
    const QString text = QStringLiteral("N°: %1 %2").arg(number).arg(description);
    LogError(context, text);
    ui.message(text, QString(), Ui::Icon::None, Ui::Buttons::Ok);
}

void ReportError(Ui& ui, const QString& context, const AppException& error)
{
    ReportError(ui, context, error.number(), error.description());
}

void ReportError(Ui& ui, const QString& context, const std::exception& error)
{
    // An AppException caught as a standard exception keeps its own number.
    if (auto* app = dynamic_cast<const AppException*>(&error)) {
        ReportError(ui, context, *app);
        return;
    }
    // Anything else is an internal failure: VB's "Application-defined or object-defined error".
    ReportError(ui, context, ErrorNumbers::AutomationError, QString::fromLocal8Bit(error.what()));
}

void LogError(const QString& context, const QString& text)
{
    try {
        if (g_logFolder.isEmpty())
            g_logFolder = FnZidurad::AppFolder();
        const QString path = FnZidurad::RealFilePath(g_logFolder, kLogName);
        // When there is no existing log file, nothing is written and no file is created.
        if (path.isEmpty())
            return;
        withLog(path, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT INTO Erreurs (DateErreur, Contexte, Erreur) VALUES (?, ?, ?)"));
            // Local time, written in a text form that SQLite sorts chronologically.
            q.addBindValue(
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            q.addBindValue(context);
            q.addBindValue(text);
            // A failed insert is dropped, because the result of withLog is not looked at.
            return q.exec();
        });
    } catch (...) {
        // The log never fails its caller.
    }
}

QString errorLogFolder()
{
    return g_logFolder;
}

void setErrorLogFolder(const QString& folder)
{
    g_logFolder = FnZidurad::WithBackslash(folder);
}

void resetErrorLogFolder()
{
    g_logFolder.clear();
}

bool CreateErrorLog(const QString& folder)
{
    return withLog(FnZidurad::WithBackslash(folder) + kLogName, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        // IF NOT EXISTS leaves an existing log and its rows untouched.
        return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Erreurs ("
                                     "NoErreur INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "DateErreur DATETIME, Contexte TEXT, Erreur TEXT)"));
    });
}

} // namespace ErrorReport
