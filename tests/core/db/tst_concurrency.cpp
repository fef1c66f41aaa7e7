#include "core/AppException.h"
#include "tests/common/DbFixture.h"

#include <QSemaphore>
#include <QtTest>
#include <functional>
#include <mutex>
#include <thread>

// Several workstations on one database at once, each with its own connection on its own
// thread: quantities change relatively, so none of their changes is lost, and a
// transaction that fails is undone whole.
class TstConcurrency : public QObject
{
    Q_OBJECT

    // Runs each job on its own thread with its own connection, all at once; the texts of
    // the failures they report.
    static QStringList together(const DbFixture& f,
                                const std::vector<std::function<void(Database&)>>& jobs)
    {
        QStringList failures;
        std::mutex lock;
        std::vector<std::thread> threads;
        for (const auto& job : jobs)
            threads.emplace_back([&f, &failures, &lock, job] {
                try {
                    auto db = f.connect();
                    job(*db);
                } catch (const AppException& e) {
                    const std::lock_guard<std::mutex> guard(lock);
                    failures << QStringLiteral("%1 %2").arg(e.number()).arg(e.description());
                }
            });
        for (std::thread& t : threads)
            t.join();
        return failures;
    }

    static qlonglong stockOf(Database& db, int reference)
    {
        return db
            .queryNative(
                QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ?"),
                {reference})
            .rows.value(0)
            .value(0)
            .toLongLong();
    }

    // A counter issue: the sale, its line and the stock, in one transaction.
    static void issue(Database& db, int reference, int quantity, const QString& badge)
    {
        Database::Transaction t(db);
        db.executeNative(QStringLiteral("INSERT INTO Ventes (LaDate, TypeMouvement, Utilisateur) "
                                        "VALUES (?, 3, ?)"),
                         {QDateTime::currentDateTime(), badge});
        const QVariant sale = db.lastInsertId();
        db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NoVente, Reference, "
                                        "Quantite) VALUES (?, ?, ?, ?)"),
                         {sale, sale, reference, quantity});
        db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = "
                                        "COALESCE(QteEnStock, 0) - ? WHERE Reference = ?"),
                         {quantity, reference});
        t.commit();
    }

    // A stock entry: the journal line and the stock, in one transaction.
    static void entry(Database& db, int reference, int quantity)
    {
        Database::Transaction t(db);
        db.executeNative(QStringLiteral("INSERT INTO MouvementStock (DateEntree, RefProduit, Qte) "
                                        "VALUES (?, ?, ?)"),
                         {QDateTime::currentDateTime(), reference, quantity});
        db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = "
                                        "COALESCE(QteEnStock, 0) + ? WHERE Reference = ?"),
                         {quantity, reference});
        t.commit();
    }

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void counterIssuesAndEntries_data()
    {
        QTest::addColumn<int>("issuers"); // workstations issuing one article 20 times
        QTest::addColumn<int>("entries"); // workstations entering 5 of it 20 times
        QTest::addRow("two counter issues at once") << 2 << 0;
        QTest::addRow("a stock entry during a counter issue") << 1 << 1;
    }
    void counterIssuesAndEntries()
    {
        QFETCH(int, issuers);
        QFETCH(int, entries);
        DbFixture f;
        const int rounds = 20;
        std::vector<std::function<void(Database&)>> jobs;
        for (int i = 0; i < issuers; ++i)
            jobs.push_back([=](Database& db) {
                for (int n = 0; n < rounds; ++n)
                    issue(db, 1000, 1, QStringLiteral("100001"));
            });
        for (int i = 0; i < entries; ++i)
            jobs.push_back([=](Database& db) {
                for (int n = 0; n < rounds; ++n)
                    entry(db, 1000, 5);
            });
        const QStringList failures = together(f, jobs);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(stockOf(*f.db, 1000), 40 - issuers * rounds + entries * rounds * 5);
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT NoVente) FROM "
                                                  "DetailVente WHERE nove > 5"))
                     .rows[0][1]
                     .toInt(),
                 issuers * rounds);
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM MouvementStock"))
                     .rows[0][0]
                     .toInt(),
                 entries * rounds);
    }

    // Two workstations change two articles in opposite orders: on a server one of them is
    // chosen as the deadlock's victim, told so, and undone whole; the other one commits.
    void deadlockUndoesOneWholly()
    {
        if (!onPostgreSql())
            QSKIP("la base embarquée fait attendre le second écrivain dès BEGIN IMMEDIATE : "
                  "aucun verrou croisé possible");
        DbFixture f;
        QSemaphore firstHeld, secondHeld;
        const auto move = [&](int first, int second, QSemaphore& mine, QSemaphore& theirs) {
            return [&, first, second](Database& db) {
                Database::Transaction t(db);
                db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = "
                                                "COALESCE(QteEnStock, 0) - 1 WHERE Reference = ?"),
                                 {first});
                mine.release();
                // The other one fails to start only if its connection does: no endless wait.
                if (!theirs.tryAcquire(1, 60000))
                    throw AppException(Database::Unreachable,
                                       QStringLiteral("l'autre poste n'a pas commencé"));
                db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = "
                                                "COALESCE(QteEnStock, 0) - 1 WHERE Reference = ?"),
                                 {second});
                t.commit();
            };
        };
        const QStringList failures = together(
            f, {move(1000, 1001, firstHeld, secondHeld), move(1001, 1000, secondHeld, firstHeld)});
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith(QString::number(Database::RefusedWrite)) &&
                     failures[0].contains(QStringLiteral("Conflit avec un autre poste")),
                 qPrintable(failures[0]));
        // Only the survivor's two changes.
        QCOMPARE(stockOf(*f.db, 1000), 39);
        QCOMPARE(stockOf(*f.db, 1001), 4);
    }
};

QTEST_GUILESS_MAIN(TstConcurrency)
#include "tst_concurrency.moc"
