// Stock alerts from consumption, without the window, and automat-cmd alertes.
#include "core/Refusal.h"
#include "core/db/ResultTable.h"
#include "stock/StockAlerts.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QtTest>
#include <optional>
#include <thread>
#include <vector>

namespace
{

// Articles 2000.. with their delay, and sales of one line each.
struct AlertFixture {
    DbFixture f{false};
    int sale = 0;

    // Inserts one stock article; delay and alert may be null QVariants, which the level tests use
    // for an article with no delivery delay and an article with no earlier alert.
    void article(int reference, const QVariant& delay, const QVariant& alert = QVariant())
    {
        f.db->executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, Designation, "
                                           "DelaiLivraison, StockAlert) VALUES (?, ?, ?, ?)"),
                            {reference, QStringLiteral("Article %1").arg(reference), delay, alert});
    }
    // One sale with one line; withNove false: an older line paired by NumVente.
    void sell(int reference, int quantity, const QDateTime& when, bool withNove = true)
    {
        // The counter gives each sale its own No and a NumVente of 9000 plus that number, so sale
        // 3 gets No 3 and NumVente 9003.
        ++sale;
        f.db->executeNative(
            QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate) VALUES (?, ?, ?)"),
            {sale, 9000 + sale, when});
        // With withNove false the nove column stays null, so the line can only be tied to its sale
        // through the shared NumVente.
        f.db->executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                           "Designation, Quantite) VALUES (?, ?, ?, ?, ?)"),
                            {withNove ? QVariant(sale) : QVariant(), 9000 + sale, reference,
                             QStringLiteral("Article %1").arg(reference), quantity});
    }
    // Reads the current StockAlert of one reference; rows[0] assumes the article was inserted, and
    // it yields a null QVariant when no alert is set.
    QVariant alert(int reference)
    {
        return f.db
            ->queryNative(
                QStringLiteral("SELECT StockAlert FROM ArticleEnStock WHERE Reference = ?"),
                {reference})
            .rows[0][0];
    }
    bool viewExists() { return f.db->isView(QStringLiteral("Consomations")); }
};

QDateTime at(int y, int m, int d, int h = 12, int mi = 0, int s = 0)
{
    // Local time with a default of noon, so sales with no given time fall well inside their day.
    return QDateTime(QDate(y, m, d), QTime(h, mi, s));
}

} // namespace

// The text of the refusal fn throws (its title in *title); empty when it throws none.
static QString refusalOf(const std::function<void()>& fn, QString* title = nullptr)
{
    // Only Refusal is caught; any other exception from fn passes through to the calling test.
    try {
        fn();
    } catch (const Refusal& r) {
        if (title)
            *title = r.title();
        return r.description();
    }
    return QString();
}

class TstStockAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void levels_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("days");
        QTest::addColumn<QVariant>("delay");
        QTest::addColumn<qint64>("expected");
        // The rows expect total / days × (delay + 6), or × 7 when the delay is null: 62 / 31 × 16
        // = 32 and 62 / 31 × 7 = 14.
        QTest::addRow("62 over 31 days, delay 10") << 62.0 << 31 << QVariant(10) << qint64(32);
        QTest::addRow("62 over 31 days, no delay") << 62.0 << 31 << QVariant() << qint64(14);
        // 5 / 14 × 7 = 2.5 and 3 / 6 × 7 = 3.5; expecting 2 and 4 means ties are rounded to the
        // even integer.
        QTest::addRow("5 over 14 days: 2.5 gives 2") << 5.0 << 14 << QVariant() << qint64(2);
        QTest::addRow("3 over 6 days, delay 1: 3.5 gives 4")
            << 3.0 << 6 << QVariant(1) << qint64(4);
        // A delay of 0 is not treated like a null one: 7 / 7 × (0 + 6) = 6 rather than 7.
        QTest::addRow("delay 0 uses 6 days") << 7.0 << 7 << QVariant(0) << qint64(6);
        // A negative total is clamped to 0, and zero days gives 0 where a division would otherwise
        // be expected.
        QTest::addRow("never negative") << -20.0 << 10 << QVariant() << qint64(0);
        QTest::addRow("no days") << 5.0 << 0 << QVariant() << qint64(0);
    }
    void levels()
    {
        QFETCH(double, total);
        QFETCH(int, days);
        QFETCH(QVariant, delay);
        QFETCH(qint64, expected);
        QCOMPARE(StockAlerts::Niveau(total, days, delay), expected);
    }

    void periodOf31Days()
    {
        AlertFixture a;
        a.article(2000, 10, 99);
        a.article(2001, QVariant(), 99);
        // With no sale in January, 2002 is not counted in the returned 2 and its alert stays 55.
        a.article(2002, 3, 55); // nothing handed out: keeps its level
        // 62 units each in January, split over several sales, the first at midnight on
        // the first day and the last in the last second of the last day.
        a.sell(2000, 10, at(2026, 1, 1, 0, 0, 0));
        // 10 + 50 + 2 = 62 for 2000; its first and last sales sit exactly on the bounds, so both
        // bounds are inclusive to the second.
        a.sell(2000, 50, at(2026, 1, 15));
        a.sell(2000, 2, at(2026, 1, 31, 23, 59, 59));
        // 60 plus the 2 on the line without nove also make 62 for 2001.
        a.sell(2001, 60, at(2026, 1, 10));
        a.sell(2001, 2, at(2026, 1, 20), false); // an older line, by NumVente
        // Outside: the day before and the day after.
        a.sell(2000, 100, at(2025, 12, 31, 23, 59, 59));
        a.sell(2001, 100, at(2026, 2, 1, 0, 0, 0));
        // This sale reaches the view but no article, so it adds 5 to the view's sum without
        // changing the returned count of 2.
        a.sell(9999, 5, at(2026, 1, 5)); // no such article
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/01/2026");
        s.Fin = QStringLiteral("31/01/2026");
        // The return value counts the articles whose level was written: 2000 and 2001.
        QCOMPARE(s.CalulDesStockAlerte(), 2);
        QCOMPARE(a.alert(2000).toInt(), 32);
        QCOMPARE(a.alert(2001).toInt(), 14);
        QCOMPARE(a.alert(2002).toInt(), 55);
        QVERIFY(ui.shown().isEmpty());
        // The view holds the period's figures until the next calculation.
        QVERIFY(a.viewExists());
        QCOMPARE(a.f.db->queryNative(QStringLiteral("SELECT SUM(Total) FROM Consomations"))
                     .rows[0][0]
                     .toInt(),
                 62 + 62 + 5);
        // The calculation must leave no transaction open on the shared connection.
        QVERIFY(!a.f.db->inTransaction());
    }

    // Two workstations computing at once: both runs end well, the levels are the
    // period's.
    void twoWorkstationsAtOnce()
    {
        AlertFixture a;
        a.article(2000, 10, 99);
        a.sell(2000, 62, at(2026, 1, 15));
        // Six rounds make a clash of the two runs more likely; each round must still report one
        // article and leave the level at 32.
        for (int round = 0; round < 6; ++round) {
            // One slot per thread; a thread whose run throws AppException leaves its slot empty,
            // and value_or(-1) then fails the comparison.
            std::optional<int> results[2];
            std::vector<std::thread> runs;
            for (int i = 0; i < 2; ++i)
                runs.emplace_back([&, i] {
                    // Each thread opens its own connection, so the two runs compete as two
                    // workstations would rather than sharing one session.
                    auto db = a.f.connect();
                    ScriptedUi ui;
                    StockAlerts s(*db, ui);
                    s.Debut = QStringLiteral("01/01/2026");
                    s.Fin = QStringLiteral("31/01/2026");
                    try {
                        results[i] = s.CalulDesStockAlerte();
                    } catch (const AppException&) {
                        // no result: compared below
                    }
                });
            for (std::thread& t : runs)
                t.join();
            QCOMPARE(results[0].value_or(-1), 1);
            QCOMPARE(results[1].value_or(-1), 1);
            // 62 units in 31 days, 10 days of delay: 62 / 31 * (10 + 6) = 32.
            QCOMPARE(a.alert(2000).toInt(), 32);
        }
    }

    void halfToEvenOverShortPeriods()
    {
        AlertFixture a;
        a.article(2000, QVariant());
        a.article(2001, 1);
        a.sell(2000, 5, at(2026, 3, 2));
        a.sell(2001, 3, at(2026, 3, 3));
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/03/2026");
        s.Fin = QStringLiteral("14/03/2026");
        // Over 1–14 March, 2000 has 5 units in 14 days with no delay: 5 / 14 × 7 = 2.5, stored as
        // 2.
        QCOMPARE(s.CalulDesStockAlerte(), 2);
        QCOMPARE(a.alert(2000).toInt(), 2);
        // Shortening the period to 1–6 March changes the day count for the second run: 2001 has 3
        // units in 6 days with delay 1, 3 / 6 × 7 = 3.5, stored as 4.
        s.Fin = QStringLiteral("06/03/2026");
        QCOMPARE(s.CalulDesStockAlerte(), 2);
        QCOMPARE(a.alert(2001).toInt(), 4);
    }

    void aShortPeriodOfALongHistory()
    {
        // Few of the sales in the period: the lines are reached through the dates.
        AlertFixture a;
        a.article(2000, QVariant());
        // Thirty-six sales of 100 units across 2025 lie outside the period; counting any of them
        // would push the level far above 15.
        for (int month = 1; month <= 12; ++month)
            for (int k = 0; k < 3; ++k)
                a.sell(2000, 100, at(2025, month, 10 + k));
        a.sell(2000, 14, at(2026, 1, 1, 0, 0, 0));
        a.sell(2000, 14, at(2026, 1, 14, 23, 59, 59));
        // Noon on the 14th, within the period, on a line found only by NumVente: 14 + 14 + 2 = 30
        // units.
        a.sell(2000, 2, at(2026, 1, 14), false);
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/01/2026");
        s.Fin = QStringLiteral("14/01/2026");
        QCOMPARE(s.CalulDesStockAlerte(), 1);
        QCOMPARE(a.alert(2000).toInt(), 15); // 30 / 14 x 7
    }

    void endBeforeStartChangesNothing()
    {
        AlertFixture a;
        a.article(2000, 10, 7);
        a.sell(2000, 62, at(2026, 1, 10));
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        // The start falls after the end, so the run must refuse before writing any level.
        s.Debut = QStringLiteral("31/01/2026");
        s.Fin = QStringLiteral("01/01/2026");
        QString title;
        QCOMPARE(refusalOf([&] { s.CalulDesStockAlerte(); }, &title),
                 QStringLiteral("La date de départ est postérieure à la date de fin"));
        QCOMPARE(title, QStringLiteral("Calcul des stock alertes"));
        QCOMPARE(a.alert(2000).toInt(), 7);
        QVERIFY(!a.viewExists()); // checked before the view is touched
    }

    void invalidDatesAreCheckedFirst_data()
    {
        QTest::addColumn<QString>("debut");
        QTest::addColumn<QString>("fin");
        QTest::addColumn<QString>("message");
        // 31 February does not exist, so the start is refused even though its format is right.
        QTest::addRow("start") << "31/02/2026"
                               << "01/03/2026"
                               << "La date de départ n'est pas valide";
        // The end uses a year-first format and is refused as invalid.
        QTest::addRow("end") << "01/02/2026"
                             << "2026-03-01"
                             << "La date de fin n'est pas valide";
    }
    void invalidDatesAreCheckedFirst()
    {
        QFETCH(QString, debut);
        QFETCH(QString, fin);
        QFETCH(QString, message);
        AlertFixture a;
        a.article(2000, 10, 7);
        a.sell(2000, 62, at(2026, 2, 10));
        // A view of an earlier run stays as it was.
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/01/2026");
        s.Fin = QStringLiteral("31/01/2026");
        // This first valid run creates the view, so the later refusal can be seen to leave it in
        // place.
        QCOMPARE(s.CalulDesStockAlerte(), 0); // nothing sold in January
        s.Debut = debut;
        s.Fin = fin;
        QCOMPARE(refusalOf([&] { s.CalulDesStockAlerte(); }), message);
        // The view still existing shows the dates are checked before the view is dropped or
        // rebuilt.
        QVERIFY(a.viewExists());
        QCOMPARE(a.alert(2000).toInt(), 7); // nothing in January: kept
    }

    void defaultIsTheLast31Days()
    {
        AlertFixture a;
        a.article(2000, QVariant());
        const QDate today(2026, 5, 31);
        // today − 30 days is 1 May at midnight, the first instant of the 31-day default window, so
        // these 62 units count.
        a.sell(2000, 62, QDateTime(today.addDays(-30), QTime(0, 0)));
        // today − 31 days is 30 April, one second before the window, so these 99 units must not
        // count.
        a.sell(2000, 99, QDateTime(today.addDays(-31), QTime(23, 59, 59)));
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        // With Debut and Fin empty the period ends on the given day and spans 31 days, both ends
        // included.
        const Periode p = s.PeriodeUtilisee(today);
        QCOMPARE(p.jours(), 31);
        QCOMPARE(StockAlerts::TexteConfirmation(p),
                 QStringLiteral("Pour calculer les alertes de rupture de stock en fonction de la "
                                "période consommation:\ndu 01/05/2026 au 31/05/2026 soit 31 "
                                "jour(s)\nchoisissez oui!"));
        // Yes runs it over those days: the default lives in the operation itself.
        ui.queueAnswer(Ui::Answer::Yes);
        // Yes runs the calculation and returns its count; 62 / 31 × 7 gives the level of 14
        // checked below.
        QCOMPARE(s.Confirmer(today).value_or(-1), 1);
        QCOMPARE(ui.shown()[0].title, QStringLiteral("Calcul des stock alertes"));
        QCOMPARE(ui.shown()[0].icon, Ui::Icon::Information);
        QCOMPARE(ui.shown()[0].buttons, Ui::Buttons::YesNoCancel);
        QCOMPARE(a.alert(2000).toInt(), 14);
        // Running on the default period does not write it back into Debut.
        QVERIFY(s.Debut.isEmpty()); // the window's period is still not chosen
    }

    void confirmationShowsTheDaysUsed()
    {
        AlertFixture a;
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/02/2026");
        s.Fin = QString(); // an empty end is today
        // From 1 to 10 February, both days included, gives 10 days.
        const Periode p = s.PeriodeUtilisee(QDate(2026, 2, 10));
        QVERIFY(StockAlerts::TexteConfirmation(p).contains(
            QStringLiteral("du 01/02/2026 au 10/02/2026 soit 10 jour(s)")));
    }

    void noOrCancelChangesNothing_data()
    {
        QTest::addColumn<Ui::Answer>("answer");
        QTest::addRow("no") << Ui::Answer::No;
        QTest::addRow("cancel") << Ui::Answer::Cancel;
    }
    void noOrCancelChangesNothing()
    {
        QFETCH(Ui::Answer, answer);
        AlertFixture a;
        a.article(2000, 10, 7);
        a.sell(2000, 62, at(2026, 1, 10));
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/01/2026");
        s.Fin = QStringLiteral("31/01/2026");
        ui.queueAnswer(answer);
        // Confirmer without a date still asks the ui; No or Cancel yields an empty optional and
        // nothing is run.
        QVERIFY(!s.Confirmer());
        QCOMPARE(a.alert(2000).toInt(), 7);
        // Not even the view is created when the answer is not Yes.
        QVERIFY(!a.viewExists());
    }

    void aFailureWritesNoLevel()
    {
        AlertFixture a;
        a.article(2000, 10, 7);
        a.article(2001, 10, 8);
        a.sell(2000, 62, at(2026, 1, 10));
        a.sell(2001, 62, at(2026, 1, 10));
        // PostgreSQL rejects only the value 32 for 2001, which is exactly the level the
        // calculation computes; SQLite aborts any update of 2001's alert.
        if (onPostgreSql())
            a.f.db->executeNative(QStringLiteral(
                "ALTER TABLE ArticleEnStock ADD CONSTRAINT panne CHECK (Reference <> 2001 OR "
                "StockAlert <> 32)"));
        else
            a.f.db->executeNative(QStringLiteral(
                "CREATE TRIGGER panne BEFORE UPDATE OF StockAlert ON ArticleEnStock "
                "WHEN NEW.Reference = 2001 BEGIN SELECT RAISE(ABORT, 'panne'); END"));
        ScriptedUi ui;
        StockAlerts s(*a.f.db, ui);
        s.Debut = QStringLiteral("01/01/2026");
        s.Fin = QStringLiteral("31/01/2026");
        try {
            s.CalulDesStockAlerte();
            // Reaching this line means the calculation returned normally despite the failing
            // update.
            QFAIL("the refused level was not thrown");
        } catch (const Refusal&) {
            // Refusal is caught before AppException so that a failure reported as a refusal is
            // told apart from a database error.
            QFAIL("a database failure is not a refusal");
        } catch (const AppException& e) {
            QVERIFY2(e.description().contains(QStringLiteral("panne")),
                     qPrintable(e.description()));
        }
        // 2000's level was valid on its own, yet it must stay 7: all writes of a run are rolled
        // back together.
        QCOMPARE(a.alert(2000).toInt(), 7);
        QCOMPARE(a.alert(2001).toInt(), 8);
        QVERIFY(!a.viewExists()); // dropped and created in the same transaction
    }

    void commandForATimer()
    {
        AUTOMAT_EMBEDDED_ONLY(); // the command's folder names the embedded file
        AlertFixture a;
        a.article(2000, 10, 7);
        a.sell(2000, 62, at(2026, 1, 10));
        // The command finds its database through this ini file in the folder passed with
        // --dossier.
        QFile ini(a.f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=test.sqlite\n");
        ini.close();
        // Runs the command with the alertes verb, the given arguments and the fixture's folder; a
        // run over 60 seconds gives -1, and standard output is kept only when out is given.
        const auto run = [&](const QStringList& args, QString* out = nullptr) {
            QProcess p;
            p.start(QStringLiteral(AUTOMAT_CMD),
                    QStringList{QStringLiteral("alertes")} + args +
                        QStringList{QStringLiteral("--dossier"), a.f.dir.path()});
            if (!p.waitForFinished(60000))
                return -1;
            if (out)
                *out = QString::fromUtf8(p.readAllStandardOutput());
            return p.exitCode();
        };
        // An end before the start makes the command exit with 64.
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("31/01/2026"), QStringLiteral("--au"),
                      QStringLiteral("01/01/2026")}),
                 64);
        // With only --du given the command is expected to exit with 64 as well, and the level must
        // stay 7.
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/01/2026")}), 64);
        QCOMPARE(a.alert(2000).toInt(), 7);
        QString out;
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/01/2026"), QStringLiteral("--au"),
                      QStringLiteral("31/01/2026")},
                     &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("31 jour(s)")), qPrintable(out));
        // The January run writes 62 / 31 × 16 = 32.
        QCOMPARE(a.alert(2000).toInt(), 32);
        // The last day whose next day the engines still hold: the sale of January counts,
        // 62 over 2,912,442 days is no unit.
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/01/2026"), QStringLiteral("--au"),
                      QStringLiteral("30/12/9999")},
                     &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("Stocks alertes calculés : 1")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("2912442 jour(s)")), qPrintable(out));
        // Over so many days the daily use is close to zero, so the level written is 0.
        QCOMPARE(a.alert(2000).toInt(), 0);
        // One day later the end bound would not be a date: refused, nothing written.
        a.f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = 7"));
        // 31/12/9999 gives exit code 64 where 30/12/9999 was accepted.
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/01/2026"), QStringLiteral("--au"),
                      QStringLiteral("31/12/9999")}),
                 64);
        QCOMPARE(a.alert(2000).toInt(), 7);
    }
};

QTEST_GUILESS_MAIN(TstStockAlerts)
#include "tst_stockalerts.moc"
