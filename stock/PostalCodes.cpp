/*
 * Looks up town names by postal code in a SQLite file opened read-only under its own Qt connection
 * name, which the destructor closes and unregisters. A file whose header carries one of two legacy
 * database signatures is not opened: it is logged each time and shown to the user once per
 * process, through a file-level flag that resetAccessReport clears. createFile builds a new file
 * with the table and its index, writing it to a temporary file that is renamed over the target
 * only when every step succeeded.
 */
#include "PostalCodes.h"

#include "core/AppException.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/Ui.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <filesystem>

namespace
{
// Shared by every PostalCodes of the process.
bool g_accessReported = false;
} // namespace

const QString PostalCodes::FileName = QStringLiteral("CP.MDB");

PostalCodes::PostalCodes(const QString& folder, Ui& ui)
{
    const QString path = FnZidurad::RealFilePath(folder, FileName);
    // No file found: m_connection stays empty, isAvailable is false and Localites returns nothing.
    if (path.isEmpty())
        return;
    if (isAccessFile(path)) {
        const QString text =
            QStringLiteral(
                "Le fichier %1 est une base Access : la recherche des villes par code "
                "postal est désactivée. Convertissez-le une fois (docs/configuration.md, section "
                "« Codes postaux : CP.MDB »).")
                .arg(path);
        // Logged on every construction; the message box appears only the first time.
        ErrorReport::LogError(QStringLiteral("ChercherLocalite"), text);
        if (!g_accessReported) {
            g_accessReported = true;
            ui.message(text, QStringLiteral("Attention"), Ui::Icon::Warning, Ui::Buttons::Ok);
        }
        return;
    }
    // A UUID makes the connection name unique, so two instances never replace each other's Qt
    // connection.
    const QString name = QStringLiteral("cp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Opened read-only; a locked file is waited on for up to 2000 ms before a query fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        ok = db.open();
        if (!ok)
            ErrorReport::LogError(QStringLiteral("ChercherLocalite"), db.lastError().text());
    }
    // A failed open unregisters the connection right away, leaving the object unavailable.
    if (ok)
        m_connection = name;
    else
        QSqlDatabase::removeDatabase(name);
}

PostalCodes::~PostalCodes()
{
    if (m_connection.isEmpty())
        return;
    {
        // false: fetches the handle without opening it again.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QStringList PostalCodes::Localites(const QString& code)
{
    QStringList towns;
    // A blank code answers nothing without a query.
    if (m_connection.isEmpty() || code.trimmed().isEmpty())
        return towns;
    // The code is text: "01000" is not the number 1000. The index on CodePostal answers it.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    // The comma operator binds the code only once prepare has succeeded, then executes; either
    // failure is logged and gives no towns.
    if (!q.prepare(QStringLiteral("SELECT DISTINCT Localite FROM CodesPostaux WHERE CodePostal = ? "
                                  "ORDER BY Localite")) ||
        (q.addBindValue(code.trimmed()), !q.exec())) {
        ErrorReport::LogError(QStringLiteral("ChercherLocalite"), q.lastError().text());
        return towns;
    }
    // Empty town names are skipped.
    while (q.next())
        if (!q.value(0).toString().isEmpty())
            towns << q.value(0).toString();
    return towns;
}

bool PostalCodes::isAccessFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be read is not treated as legacy; the open that follows then fails and is
    // logged.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(32);
    // Compares 15 bytes from offset 4; a file shorter than that gives a shorter array and matches
    // neither.
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

void PostalCodes::resetAccessReport()
{
    g_accessReported = false;
}

void PostalCodes::createFile(const QString& path, const QList<std::pair<QString, QString>>& rows)
{
    // Written beside its place and renamed over it at the end: a reader never sees half a file.
    const QString temporary = path + QStringLiteral(".tmp");
    // A temporary file left by an earlier failed run would be opened as it is and make CREATE
    // TABLE fail.
    QFile::remove(temporary);
    const QString name =
        QStringLiteral("cp-new-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(temporary);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // The first error is kept and every later step is skipped, so the message names the
            // step that failed.
            const auto run = [&](const QString& sql) {
                if (error.isEmpty() && !q.exec(sql))
                    error = q.lastError().text();
            };
            run(QStringLiteral("CREATE TABLE CodesPostaux (CodePostal TEXT NOT NULL, "
                               "Localite TEXT NOT NULL)"));
            run(QStringLiteral("CREATE INDEX CodesPostauxCode ON CodesPostaux (CodePostal)"));
            // All the inserts go in one transaction, committed once at the end.
            db.transaction();
            if (error.isEmpty() &&
                !q.prepare(QStringLiteral(
                    "INSERT INTO CodesPostaux (CodePostal, Localite) VALUES (?, ?)")))
                error = q.lastError().text();
            for (const auto& [code, town] : rows) {
                if (!error.isEmpty())
                    break;
                q.addBindValue(code);
                q.addBindValue(town);
                if (!q.exec())
                    error = q.lastError().text();
            }
            if (error.isEmpty() && !db.commit())
                error = db.lastError().text();
            // The query and the connection are released before removeDatabase below.
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    std::error_code ec;
    // Renamed only when every step succeeded; std::filesystem::rename replaces an existing file at
    // `path`.
    if (error.isEmpty())
        std::filesystem::rename(temporary.toStdString(), path.toStdString(), ec);
    // On any failure the temporary file goes and `path` is left as it was; the message carries the
    // SQL error, or else the rename's.
    if (!error.isEmpty() || ec) {
        QFile::remove(temporary);
        throw AppException(
            AppException::FileNotFound,
            QStringLiteral("Impossible d'écrire « %1 » : %2")
                .arg(path, error.isEmpty() ? QString::fromStdString(ec.message()) : error));
    }
}

QList<std::pair<QString, QString>> PostalCodes::demoRows()
{
    // Codes are text with their leading zero; one code may have two towns ("01000") and one town
    // two codes ("LYON").
    return {{"01000", "BOURG EN BRESSE"},
            {"01000", "ST DENIS LES BOURG"},
            {"06000", "NICE"},
            {"13001", "MARSEILLE"},
            {"21000", "DIJON"},
            {"31000", "TOULOUSE"},
            {"33000", "BORDEAUX"},
            {"38000", "GRENOBLE"},
            {"44000", "NANTES"},
            {"59000", "LILLE"},
            {"59650", "VILLENEUVE D ASCQ"},
            {"67000", "STRASBOURG"},
            {"69001", "LYON"},
            {"69007", "LYON"},
            {"69100", "VILLEURBANNE"},
            {"69200", "VENISSIEUX"},
            {"69800", "ST PRIEST"},
            {"42000", "ST ETIENNE"},
            {"69500", "BRON"},
            {"75001", "PARIS"},
            {"97400", "ST DENIS"}};
}
