/*
 * Checks PgConnection's turning of ODBC connection texts into libpq keyword/value pairs and of ?
 * placeholders into $n. It also checks, against a shared PostgreSQL server, how typed values
 * round-trip, which failure numbers come back and how rows are bulk-inserted. A static initializer
 * writes an odbcinst.ini and points ODBCSYSINI at it before any test runs, so that parametersOf
 * resolves driver names from it. initTestCase starts or reuses the server with every statement
 * logged, then creates a fresh database and the valeurs table. Later tests open connections from
 * m_libpq or from its psqlODBC form m_odbc and compare what the two give; insertRows reads the
 * server log to see which statement carried the rows.
 */
#include "core/AppException.h"
#include "core/Money.h"
#include "core/db/Database.h"
#include "core/db/PgConnection.h"
#include "tests/common/DbFixture.h"

#include <QtTest>

namespace
{
// The driver manager's odbcinst.ini of a site on PostgreSQL: automat.ini's "SQL Server"
// is psqlODBC, another name a SQL Server driver. Set before the driver manager first reads
// it, as a site's is.
const bool siteOdbcInstIni = [] {
    // The directory sits under the build tree named by AUTOMAT_BIN_DIR; mkpath also succeeds when
    // it already exists, so reruns reuse it.
    const QString dir = QStringLiteral(AUTOMAT_BIN_DIR "/tests/pgconnection-odbcinst");
    QDir().mkpath(dir);
    QFile ini(dir + QStringLiteral("/odbcinst.ini"));
    // On a failed open the flag stays false and ODBCSYSINI is left unset, so parameters stops at
    // its QVERIFY instead of comparing against names resolved from another odbcinst.ini.
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    // Two sections: one name mapped to the psqlODBC library, which parametersOf must turn into
    // libpq parameters, and one mapped to a different driver library, which it must leave to ODBC.
    ini.write("[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
              "[Serveur TDS]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n");
    ini.close();
    // ODBCSYSINI names the directory holding odbcinst.ini; it is set during static initialization,
    // before any test opens a connection.
    qputenv("ODBCSYSINI", dir.toLocal8Bit());
    return true;
}();
} // namespace

// PostgreSQL through libpq: which connection texts it takes, and what it does of its own
// (types read in text and binary form, failures, rows sent by COPY and by pipeline),
// beside the psqlODBC driver on the same database.
class TstPgConnection : public QObject
{
    Q_OBJECT

    PgServer* m_server = nullptr;
    // Connection text of the test database as given by newDatabase; opening it goes through libpq.
    QString m_libpq;
    // The same text with odbcText's settings appended; the psqlODBC side of each comparison is
    // opened from it.
    QString m_odbc;

    // Appends psqlODBC settings to a connection text, the way m_odbc is built from m_libpq.
    static QString odbcText(const QString& text)
    {
        return text + QStringLiteral("Protocol=7.4-0;UseServerSidePrepare=0;");
    }

    // Reads the whole server log on each call; an unreadable file yields an empty string, so a
    // later contains() check on it fails.
    QString serverLog() const
    {
        QFile f(m_server->logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    // Each row pairs an ODBC connection text with the libpq parameters expected from it, each
    // written as key=value plus a space and in order; "ODBC" means parametersOf returns no value.
    void parameters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("libpq"); // "key=value " each, or "ODBC"
        // A URI is passed on whole as dbname.
        QTest::newRow("adresse") << "postgresql://u@h:5433/base"
                                 << "dbname=postgresql://u@h:5433/base ";
        // Driver given as a library path; Server, Port, Database and Uid map to host, port, dbname
        // and user, and an empty Pwd gives no password entry.
        QTest::newRow("chemin du pilote")
            << "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=/tmp/s;Port=5432;"
               "Database=zur;Uid=automat;Pwd=;"
            << "host=/tmp/s port=5432 dbname=zur user=automat ";
        // Lower-case keys, blanks before entries and dsn='' are accepted; inside braces ";" is
        // kept and "}}" stands for one "}", so {a;b}}c} gives a;b}c.
        QTest::newRow("nom du pilote, blancs, mot de passe entre accolades")
            << "uid=sa;pwd={a;b}}c}; driver={PostgreSQL Unicode}; server=srv;database=zur;dsn=''"
            << "host=srv dbname=zur user=sa password=a;b}c ";
        // The name is looked up in the odbcinst.ini written above, where it maps to the psqlODBC
        // library.
        QTest::newRow("« SQL Server » d'automat.ini, psqlODBC dans odbcinst.ini")
            << "uid=sa;pwd=x;driver={SQL Server}; server=srv;database=zur;dsn=''"
            << "host=srv dbname=zur user=sa password=x ";
        // Names that resolve to another library, or to nothing at all, keep the text on ODBC.
        QTest::newRow("pilote d'un autre serveur dans odbcinst.ini")
            << "uid=sa;pwd=x;driver={Serveur TDS}; server=srv;database=zur;dsn=''"
            << "ODBC";
        QTest::newRow("pilote inconnu d'odbcinst.ini")
            << "uid=sa;pwd=x;driver={Pilote Absent}; server=srv;database=zur;dsn=''"
            << "ODBC";
        // A named data source, or a psqlODBC setting that libpq would not receive, also keeps the
        // text on ODBC.
        QTest::newRow("source de données") << "DSN=site;Driver={PostgreSQL Unicode};Uid=sa"
                                           << "ODBC";
        QTest::newRow("réglage de psqlODBC")
            << "Driver={PostgreSQL Unicode};Server=srv;Database=zur;SSLmode=require;"
            << "ODBC";
    }
    void parameters()
    {
        QFETCH(QString, text);
        QFETCH(QString, libpq);
        QVERIFY(siteOdbcInstIni);
        // An empty optional means the text must go through ODBC; otherwise it holds key/value
        // byte-array pairs.
        const auto p = PgConnection::parametersOf(text);
        QString got = QStringLiteral("ODBC");
        if (p) {
            got.clear();
            // Pairs are joined in the order parametersOf returns them, so each expected text also
            // fixes that order.
            for (const auto& [k, v] : *p)
                got += QString::fromUtf8(k + '=' + v + ' ');
        }
        QCOMPARE(got, libpq);
    }

    // Only a ? outside quoted texts, quoted names, comments and dollar-quoted texts becomes $1,
    // $2, and so on, numbered from the left.
    void numberedParameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("simple") << "SELECT ? + ?"
                                << "SELECT $1 + $2";
        // A doubled apostrophe and the \' of an E'' text both stay inside their text, so the ?
        // after them is not a placeholder.
        QTest::newRow("textes et noms") << "SELECT '?', 'l''?', \"a?\", E'\\'?', ?"
                                        << "SELECT '?', 'l''?', \"a?\", E'\\'?', $1";
        QTest::newRow("commentaires") << "SELECT ? -- ?\n, /* ? /* ? */ */ ?"
                                      << "SELECT $1 -- ?\n, /* ? /* ? */ */ $2";
        // Both a tagged $x$ … $x$ and a bare $$ … $$ hide their ? from numbering.
        QTest::newRow("dollars") << "SELECT $x$ ? $x$, $$?$$, ?"
                                 << "SELECT $x$ ? $x$, $$?$$, $1";
    }
    void numberedParameters()
    {
        QFETCH(QString, sql);
        QFETCH(QString, numbered);
        QCOMPARE(QString::fromUtf8(PgConnection::numberedParameters(sql)), numbered);
    }

    void initTestCase()
    {
        QString why;
        // Every statement in the log: the tests see which way the rows went.
        m_server = PgServer::shared(&why, {QStringLiteral("log_statement=all")});
        if (!m_server)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        m_libpq = m_server->newDatabase();
        m_odbc = odbcText(m_libpq);
        // prix numeric(19,4) keeps four decimals and remise numeric(19,0) none; typesRoundTrip's
        // exact-text and integer checks rest on these scales.
        auto db = Database::openOdbc(m_libpq);
        db->executeNative(QStringLiteral(
            "CREATE TABLE valeurs (n integer, grand bigint, prix numeric(19,4), "
            "remise numeric(19,0), quand timestamp(0), jour date, texte text, image bytea, "
            "reel double precision, oui boolean)"));
    }

    // Each value as written, read back by libpq (its first run in text, later ones in the
    // binary form of a prepared statement) and by psqlODBC, the same.
    void typesRoundTrip()
    {
        auto pq = Database::openOdbc(m_libpq);
        auto odbc = Database::openOdbc(m_odbc);
        QCOMPARE(pq->engine(), Database::Engine::PostgreSql);
        // The bytes include a zero, 0xff, a backslash and a newline, all of which a text form of
        // bytea must escape; the explicit length 6 keeps the leading zero byte.
        QByteArray image("\x00\x01\xff\\x\n", 6);
        // Values follow the ten columns in order; 9007199254740993 is 2^53 + 1, which a double
        // cannot hold exactly, so any pass through a double would change it.
        const QVariantList values = {QVariant(-7),
                                     QVariant(qlonglong(9007199254740993LL)),
                                     QVariant(0.145),
                                     QVariant(qlonglong(123456789012345LL)),
                                     QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))),
                                     QVariant(QDate(2026, 2, 28)),
                                     QVariant(QStringLiteral("Zoé ; l'été ?\t\\")),
                                     QVariant(image),
                                     QVariant(-2.5),
                                     QVariant(true)};
        // Emptying the table first lets every run start from the same two rows.
        pq->executeNative(QStringLiteral("DELETE FROM valeurs"));
        pq->executeNative(
            QStringLiteral("INSERT INTO valeurs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), values);
        // The second row has n null too, so ORDER BY n NULLS LAST puts the full row first and the
        // all-null row second.
        pq->executeNative(QStringLiteral("INSERT INTO valeurs (n) VALUES (NULL)"));
        const QString read =
            QStringLiteral("SELECT n, grand, prix, remise, quand, jour, texte, image, reel, oui, "
                           "prix::text AS exact FROM valeurs ORDER BY n NULLS LAST");
        // Written as a literal in SQL, the price is exact to the ten-thousandth.
        const ResultTable viaOdbc = odbc->queryNative(read);
        // Several runs of the same statement, so that reads after the first one also get checked.
        for (int run = 0; run < 3; ++run) {
            const ResultTable r = pq->queryNative(read);
            QCOMPARE(r.rows.size(), 2);
            // Column 10 is prix::text: the stored numeric is exactly 0.1450, while column 2, read
            // as a double, compares equal to 0.145.
            QCOMPARE(r.rows[0].value(10).toString(), QStringLiteral("0.1450"));
            QCOMPARE(r.rows[0].value(2).toDouble(), 0.145);
            QCOMPARE(r.rows[0].value(0).toInt(), -7);
            QCOMPARE(r.rows[0].value(1).toLongLong(), 9007199254740993LL);
            QCOMPARE(r.rows[0].value(3).toLongLong(), 123456789012345LL);
            QCOMPARE(r.rows[0].value(4).toDateTime(),
                     QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
            QCOMPARE(r.rows[0].value(5).toDate(), QDate(2026, 2, 28));
            QCOMPARE(r.rows[0].value(6).toString(), QStringLiteral("Zoé ; l'été ?\t\\"));
            QCOMPARE(r.rows[0].value(7).toByteArray(), image);
            QCOMPARE(r.rows[0].value(8).toDouble(), -2.5);
            QCOMPARE(r.rows[0].value(9).toBool(), true);
            // The timestamp column is flagged as a date and the text column is not.
            QVERIFY(r.columns[4].isDate);
            QVERIFY(!r.columns[6].isDate);
            for (int c = 0; c < 10; ++c) {
                QVERIFY2(r.rows[1].value(c).isNull(), qPrintable(QString::number(c)));
                QVERIFY(viaOdbc.rows[1].value(c).isNull());
                if (c == 9)
                    continue; // psqlODBC reads a truth as the text "1"
                // Type ids are compared as well as values, so both drivers must map each column to
                // the same QVariant type.
                QCOMPARE(r.rows[0].value(c).typeId(), viaOdbc.rows[0].value(c).typeId());
                QCOMPARE(r.rows[0].value(c), viaOdbc.rows[0].value(c));
            }
        }
    }

    void failures_data()
    {
        QTest::addColumn<bool>("throughOdbc");
        QTest::newRow("libpq") << false;
        QTest::newRow("psqlODBC") << true;
    }
    // A duplicate and a lock that waits too long are told by their numbers, the same
    // through both drivers.
    void failures()
    {
        QFETCH(bool, throughOdbc);
        const QString text = throughOdbc ? m_odbc : m_libpq;
        auto db = Database::openOdbc(text);
        // A second connection, so that a row lock can be held from a separate transaction.
        auto other = Database::openOdbc(text);
        db->executeNative(QStringLiteral("DELETE FROM Sites"));
        db->executeNative(QStringLiteral("INSERT INTO Sites (NoSite, NomSite) VALUES (1, 'LYON')"));
        // failureOf gives the number of the exception thrown inside the lambda; insertRows
        // compares it with 0 where none is expected.
        QCOMPARE(failureOf([&] {
                     db->executeNative(
                         QStringLiteral("INSERT INTO Sites (NoSite, NomSite) VALUES (?, ?)"),
                         {1, QStringLiteral("BRON")});
                 }),
                 Database::Duplicate);
        // holding stays open to the end of the method, so other keeps its lock on the row NoSite =
        // 1 while db tries to update it.
        Database::Transaction holding(*other);
        other->executeNative(QStringLiteral("UPDATE Sites SET NomSite = 'X' WHERE NoSite = 1"));
        // lock_timeout applies to db's session only; after 100 ms of waiting, the blocked update
        // must come back as RefusedWrite.
        db->executeNative(QStringLiteral("SET lock_timeout = '100ms'"));
        QCOMPARE(
            failureOf([&] { db->executeNative(QStringLiteral("UPDATE Sites SET NomSite = 'Y'")); }),
            Database::RefusedWrite);
        // The connection goes on after the failure.
        QCOMPARE(db->queryNative(QStringLiteral("SELECT NomSite FROM Sites")).rows[0][0],
                 QVariant(QStringLiteral("LYON")));
    }

    void insertRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("refusedAt"); // -1: none
        QTest::newRow("toutes") << 1200 << -1;
        QTest::newRow("une refusée") << 5 << 2;
        QTest::newRow("refusée après plusieurs envois") << 1200 << 777;
    }
    // In a transaction, the rows go by COPY; a refused row makes the rows go again one by
    // one without waiting for each answer, and tells how many went before it.
    void insertRows()
    {
        QFETCH(int, count);
        QFETCH(int, refusedAt);
        auto db = Database::openOdbc(m_libpq);
        db->executeNative(QStringLiteral("DELETE FROM Ventes"));
        const QStringList columns = {QStringLiteral("NumVente"), QStringLiteral("IdentMachine"),
                                     QStringLiteral("Total"), QStringLiteral("LaDate")};
        QList<QVariantList> rows;
        // Row i has NumVente i and a text with a tab and a backslash that COPY's text form must
        // escape, except at refusedAt, where a 60-character text makes the database refuse the
        // row. Total is i + 1450 ten-thousandths, and LaDate is null on odd rows.
        for (int i = 0; i < count; ++i)
            rows << QVariantList{
                i, i == refusedAt ? QString(60, u'x') : QStringLiteral("M\t1\\"),
                Money::fromTenThousandths(1450 + i).toDouble(),
                i % 2 ? QVariant() : QVariant(QDateTime(QDate(2026, 2, 1), QTime(10, 0, i % 60)))};
        // Only log lines written after this point are searched, so an earlier COPY cannot satisfy
        // the check.
        const qsizetype logBefore = serverLog().size();
        Database::Transaction t(*db);
        // Starts at -1 so that a count never written by insertRows cannot pass for zero.
        int written = -1;
        QVariantList keys;
        const long failure = failureOf(
            [&] { keys = db->insertRows(QStringLiteral("Ventes"), columns, rows, &written); });
        // COPY must appear even when a row is refused; the logged list starts with No, which
        // columns omits, and the keys returned are checked against it below.
        QVERIFY(serverLog().mid(logBefore).contains(QLatin1String("COPY Ventes (No, NumVente"),
                                                    Qt::CaseInsensitive));
        if (refusedAt >= 0) {
            QCOMPARE(failure, Database::RefusedWrite);
            // written counts only the rows before the refused one; for example, a refusal at 777
            // gives 777.
            QCOMPARE(written, refusedAt);
            return;
        }
        QCOMPARE(failure, 0L);
        QCOMPARE(written, count);
        t.commit();
        const ResultTable stored =
            db->queryNative(QStringLiteral("SELECT No, NumVente, IdentMachine, Total::text, LaDate "
                                           "FROM Ventes ORDER BY NumVente"));
        QCOMPARE(stored.rows.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(stored.rows[i][0], keys[i]);
            QCOMPARE(stored.rows[i][1].toInt(), i);
            QCOMPARE(stored.rows[i][2].toString(), QStringLiteral("M\t1\\"));
            // The expected text is 1450 + i padded to five digits, with a point after the first: i
            // = 0 gives 01450 and then 0.1450, and i = 1199 gives 02649 and then 0.2649.
            QCOMPARE(stored.rows[i][3].toString(),
                     QString::number(1450 + i).rightJustified(5, u'0').insert(1, u'.'));
            // Odd rows were sent with a null LaDate and must read back null; even rows must not.
            QCOMPARE(stored.rows[i][4].isNull(), i % 2 == 1);
        }
    }
};

QTEST_GUILESS_MAIN(TstPgConnection)
#include "tst_pgconnection.moc"
