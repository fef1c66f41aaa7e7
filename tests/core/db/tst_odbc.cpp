/*
 * Checks that Database opens an ODBC connection string through unixODBC, using a test-local
 * odbcinst.ini that maps the driver name "SQL Server" to the SQLite ODBC driver. initTestCase must
 * run first, because the later opens depend on the environment it sets to resolve that driver
 * name. Each test builds a DbFixture, passes it to prepareForOdbcStandIn, and opens it with
 * credentials whose database is the fixture's file. Writes are confirmed through f.db, the
 * fixture's own handle, and failures are compared by the category failureOf reports.
 */
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/db/Recordset.h"
#include "tests/common/DbFixture.h"
#include "tests/common/OdbcStandIn.h"

#include <QFile>
#include <QtTest>

// The server path for real: unixODBC with the SQLite ODBC driver registered under the
// name "SQL Server" in a test-local odbcinst.ini, opened with the exact ConnectionString.
class TstOdbc : public QObject
{
    Q_OBJECT

    QTemporaryDir m_odbc;

    // The settings name no file: the server of the credentials is used.
    static Credentials credentialsFor(const QString& databasePath)
    {
        Credentials c;
        c.DatabasePassword = QStringLiteral("zz");
        // The password is set first because the built string must carry it; the check below
        // expects "pwd=zz".
        c.ConnectionString = Credentials::BuildConnectionString(
            1, c.DatabasePassword, QStringLiteral("VOREROZIVER\\AUTOMATE"), databasePath);
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The ini lives in the temporary directory, so it is removed together with the test
        // object.
        QFile ini(m_odbc.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SQL Server]\nDescription=SQLite standing in for SQL Server\n"
                  "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        ini.close();
        // ODBCSYSINI is the directory where unixODBC looks for odbcinst.ini. ODBCINI names a DSN
        // file that is never written here, so only the driver entry resolves.
        qputenv("ODBCSYSINI", m_odbc.path().toLocal8Bit());
        qputenv("ODBCINI", m_odbc.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
    }

    void opensWithTheConnectionString()
    {
        DbFixture f;
        prepareForOdbcStandIn(*f.db);
        const Credentials c = credentialsFor(f.path);
        // The string is checked before opening, so a wrong layout fails here rather than inside
        // the driver.
        QVERIFY(c.ConnectionString.startsWith(QStringLiteral(
            "uid=sa;pwd=zz;driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=")));
        QVERIFY(c.ConnectionString.endsWith(QStringLiteral(";dsn=''")));
        auto db = Database::open(AppSettings(), c);
        QVERIFY(!db->isEmbeddedFile()); // the file through ODBC, speaking SQLite
        const ResultTable r =
            db->query(QStringLiteral("SELECT TOP 100 PERCENT NoTaille, Taille From dbo.Tailles "
                                     "Where (NoFamille =1) ORDER BY Ordre"));
        QCOMPARE(r.rows.size(), 2);
        // The rows are ordered by Ordre, so this is the Taille of the second row.
        QCOMPARE(r.rows[1][1].toString(), QStringLiteral("9"));
        // Dates arrive as dates through the driver.
        const ResultTable d =
            db->query(QStringLiteral("SELECT TOP 1 LaDate FROM Ventes ORDER BY LaDate"));
        QCOMPARE(d.rows[0][0].toDateTime(), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    }

    void recordsetWritesAndRefusals()
    {
        DbFixture f;
        prepareForOdbcStandIn(*f.db);
        auto db = Database::open(AppSettings(), credentialsFor(f.path));
        Recordset rs(*db, QStringLiteral("Sites order by NoSite"));
        QCOMPARE(rs.RecordCount(), 2);
        rs.AddNew();
        rs.setValue(QStringLiteral("NomSite"), QStringLiteral("SAINT-PRIEST"));
        rs.Update();
        // After the Update of an AddNew, the record holds the key the database assigned: 3, the
        // next after the fixture's two sites.
        QCOMPARE(rs.value(QStringLiteral("NoSite")).toInt(), 3); // the counter read back
        // A second Update on the same record edits row 3 instead of adding a row.
        rs.setValue(QStringLiteral("Info"), QStringLiteral("Zone d'activités"));
        rs.Update();
        QCOMPARE(f.db->query(QStringLiteral("SELECT Info FROM Sites WHERE NoSite = 3"))
                     .rows[0][0]
                     .toString(),
                 QStringLiteral("Zone d'activités"));
        rs.AddNew();
        rs.setValue(QStringLiteral("NomSite"), QStringLiteral("lyon"));
        // CancelUpdate drops the rejected new record, so the Find and Delete that follow work on
        // stored rows.
        QCOMPARE(failureOf([&] { rs.Update(); }), Database::Duplicate);
        rs.CancelUpdate();
        QVERIFY(rs.Find(QStringLiteral("NoSite=1"), 0, true, 0));
        // The refused Delete leaves site 1 in place. The count of 2 after deleting site 3 shows
        // that only that row went.
        QCOMPARE(failureOf([&] { rs.Delete(); }), Database::RefusedWrite); // still used
        QVERIFY(rs.Find(QStringLiteral("NoSite=3"), 0, true, 0));
        rs.Delete();
        QCOMPARE(rs.RecordCount(), 2);
        // A join written through: the column's own table by its key.
        Recordset q(
            *db,
            QStringLiteral(
                "SELECT Quota.NoLigne, Quota.QtePermise, ArticleEnStock.Designation FROM Quota "
                "INNER JOIN ArticleEnStock ON ArticleEnStock.Reference = Quota.RefArticle ORDER BY "
                "Quota.NoLigne"));
        // q starts on its first row, NoLigne 1 in the ORDER BY, which is the row checked
        // afterwards.
        q.setValue(QStringLiteral("QtePermise"), 9);
        q.Update();
        QCOMPARE(f.db->query(QStringLiteral("SELECT QtePermise FROM Quota WHERE NoLigne = 1"))
                     .rows[0][0]
                     .toInt(),
                 9);
    }

    void nestedTransactionsThroughTheDriver()
    {
        DbFixture f;
        prepareForOdbcStandIn(*f.db);
        auto db = Database::open(AppSettings(), credentialsFor(f.path));
        db->begin();
        db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('GARDE')"));
        db->begin();
        db->execute(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('ANNULE')"));
        db->rollback();
        // The inner rollback ends only the inner level and undoes only 'ANNULE'. The outer
        // transaction stays open.
        QCOMPARE(db->transactionDepth(), 1);
        db->commit();
        // A count of 1 over both names, with 'GARDE' present, shows that the commit kept the outer
        // insert and that the inner one stayed undone.
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT COUNT(*) FROM Sites WHERE NomSite IN ('GARDE', 'ANNULE')"))
                     .rows[0][0]
                     .toInt(),
                 1);
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM Sites WHERE NomSite = 'GARDE'"))
                     .rows[0][0]
                     .toInt(),
                 1);
    }

    void unreachableServer()
    {
        Credentials c = credentialsFor(QStringLiteral("/nonexistent/folder/base.sqlite"));
        // The driver name is swapped for one absent from odbcinst.ini, so the open fails and is
        // reported as Unreachable.
        c.ConnectionString.replace(QStringLiteral("{SQL Server}"),
                                   QStringLiteral("{Pilote Absent}"));
        QCOMPARE(failureOf([&] { Database::open(AppSettings(), c); }), Database::Unreachable);
    }
};

// The Q_OBJECT class is declared in this .cpp, hence the moc include after the main macro.
QTEST_GUILESS_MAIN(TstOdbc)
#include "tst_odbc.moc"
