// The dashboard's consumption of 13 months, read in one grouped query, on the embedded
// engine and on a PostgreSQL server: months cut at midnight on their first day, lines
// named by their sale's row or by its number, each line's value rounded on its own.
#include "core/db/Database.h"
#include "dashboard/TableauDeBord.h"
#include "tests/common/DbFixture.h"

#include <QtTest>

class TstConsumption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void yearMonthOfADate_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("expected");
        QTest::newRow("premier instant") << QStringLiteral("2025-03-01 00:00:00") << 202503;
        QTest::newRow("dernier instant") << QStringLiteral("2025-12-31 23:59:59") << 202512;
        QTest::newRow("février") << QStringLiteral("2024-02-29 12:00:00") << 202402;
    }

    void yearMonthOfADate()
    {
        QFETCH(QString, date);
        QFETCH(int, expected);
        DbFixture f(false);
        f.db->executeNative(
            QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement) "
                           "VALUES (1, 1, '%1', 1)")
                .arg(date));
        const ResultTable t =
            f.db->queryNative(QStringLiteral("SELECT %1 FROM Ventes V")
                                  .arg(f.db->yearMonth(QStringLiteral("V.LaDate"))));
        QCOMPARE(t.rows.size(), 1);
        QCOMPARE(t.rows[0].value(0).toInt(), expected);
    }

    void thirteenMonths()
    {
        DbFixture f(false);
        Database& db = *f.db;
        db.executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement) VALUES
    (1, 10, '2025-02-28 23:59:59', 1),
    (2, 11, '2025-03-01 00:00:00', 1),
    (3, 12, '2025-12-31 23:59:59', 1),
    (4, 13, '2026-01-01 00:00:00', 1),
    (5, 14, '2026-03-31 23:59:59', 1),
    (6, 15, '2026-04-01 00:00:00', 1);
INSERT INTO DetailVente (nove, NumVente, Reference, Designation, Quantite, PrixAchatUnit) VALUES
    (1, 10, 1000, 'Gant', 5, 1.00),
    (NULL, 10, 1000, 'Gant', 6, 1.00),
    (2, 11, 1000, 'Gant', 1, 0.004),
    (2, 11, 1000, 'Gant', 1, 0.004),
    (2, 11, 1001, 'Bouchons', 1, 0.004),
    (2, 11, 1001, 'Bouchons', 2, 1.25),
    (NULL, 12, 1000, 'Gant', 4, 0.126),
    (3, 12, 1002, 'Sans prix', 1, NULL),
    (4, 13, 1000, 'Gant', 2, 3.20),
    (5, 14, 1000, 'Gant', 1, 0.004),
    (5, 14, 1001, 'Bouchons', 7, 0.15),
    (6, 15, 1000, 'Gant', 9, 1.00);
)SQL"));
        // By hand: each line rounded to the cent before the month's sum (three lines of
        // 0.004 are worth nothing, not one cent).
        QVector<qint64> quantity(13), cents(13);
        quantity[0] = 1 + 1 + 1 + 2;
        cents[0] = 0 + 0 + 0 + 250;
        quantity[9] = 4 + 1;
        cents[9] = 50; // 0.504, and nothing for the line without a price
        quantity[10] = 2;
        cents[10] = 640;
        quantity[12] = 1 + 7;
        cents[12] = 0 + 105;
        const QVector<TableauDeBord::MonthConsumption> months =
            TableauDeBord::readMonths(db, QDate(2026, 3, 15));
        QCOMPARE(months.size(), 13);
        for (int i = 0; i < 13; ++i) {
            QCOMPARE(months[i].month, QDate(2025, 3, 1).addMonths(i));
            QCOMPARE(months[i].quantity, quantity[i]);
            QCOMPARE(months[i].value.cents(), cents[i]);
        }
    }

    // Each line's value is summed as whole cents by the database, the same on every
    // engine: the price to the ten-thousandth times the quantity, exactly, rounded once
    // half away from zero. Expected cents by hand.
    void lineRoundedAsMoney_data()
    {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("demi-centime exact") << 1 << QStringLiteral("1.005") << 101LL;
        QTest::newRow("2,675") << 1 << QStringLiteral("2.675") << 268LL;
        QTest::newRow("3 x 0,145 = 0,435") << 3 << QStringLiteral("0.145") << 44LL;
        QTest::newRow("7 x 1,005 = 7,035") << 7 << QStringLiteral("1.005") << 704LL;
        QTest::newRow("38 x 1,005 = 38,19") << 38 << QStringLiteral("1.005") << 3819LL;
        QTest::newRow("10 x 1,0045 = 10,045") << 10 << QStringLiteral("1.0045") << 1005LL;
        QTest::newRow("3 x 0,1449 = 0,4347") << 3 << QStringLiteral("0.1449") << 43LL;
        QTest::newRow("7 x 0,15") << 7 << QStringLiteral("0.15") << 105LL;
        QTest::newRow("demi-centime par le produit") << 2 << QStringLiteral("0.0025") << 1LL;
        QTest::newRow("sous le demi-centime") << 1 << QStringLiteral("0.0049") << 0LL;
        QTest::newRow("retour, demi-centime") << -1 << QStringLiteral("1.005") << -101LL;
        QTest::newRow("retour 3 x 0,145") << -3 << QStringLiteral("0.145") << -44LL;
        QTest::newRow("retour") << -3 << QStringLiteral("0.126") << -38LL;
        QTest::newRow("grand montant") << 100000 << QStringLiteral("12.3456") << 123456000LL;
        QTest::newRow("zéro") << 0 << QStringLiteral("9.99") << 0LL;
    }

    void lineRoundedAsMoney()
    {
        QFETCH(int, quantity);
        QFETCH(QString, price);
        QFETCH(qint64, cents);
        DbFixture f(false);
        f.db->executeNative(
            QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, "
                           "TypeMouvement) VALUES (1, 1, '2026-03-02 10:00:00', 1)"));
        f.db->executeNative(
            QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, Quantite, "
                           "PrixAchatUnit) VALUES (1, 1, 1000, ?, %1)")
                .arg(price),
            {quantity});
        const QVector<TableauDeBord::MonthConsumption> months =
            TableauDeBord::readMonths(*f.db, QDate(2026, 3, 15));
        QCOMPARE(months.last().quantity, qint64(quantity));
        QCOMPARE(months.last().value.cents(), cents);
        // The program's own figure for the same line.
        QCOMPARE(Money::line(*Money::parse(price), quantity).cents(), cents);
    }

    // A month of 38 lines of one unit at 1,005 (38,38: each line is 1,01), and of a line
    // of 38 units (38,19): rounded lines added, never the sum rounded.
    void monthAddsRoundedLines()
    {
        DbFixture f(false);
        Database& db = *f.db;
        db.executeNative(QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, "
                                        "TypeMouvement) VALUES (1, 1, '2026-03-02 10:00:00', 1)"));
        Database::Transaction tx(db);
        for (int i = 0; i < 38; ++i)
            db.executeNative(
                QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                               "Quantite, PrixAchatUnit) VALUES (1, 1, 1000, 1, 1.005)"));
        db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                        "Quantite, PrixAchatUnit) VALUES (1, 1, 1001, 38, 1.005)"));
        tx.commit();
        const auto months = TableauDeBord::readMonths(db, QDate(2026, 3, 15));
        QCOMPARE(months.last().quantity, 76LL);
        QCOMPARE(months.last().value.cents(), 38 * 101LL + 3819);
    }

    // The stock value of an article is a line too: its price times the units in stock
    // and in machines, rounded once.
    void stockValueIsARoundedLine_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<int>("stock");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("3 x 0,145") << QStringLiteral("0.145") << 3 << 44LL;
        QTest::newRow("7 x 1,005") << QStringLiteral("1.005") << 7 << 704LL;
        QTest::newRow("10 x 1,0045") << QStringLiteral("1.0045") << 10 << 1005LL;
        QTest::newRow("stock négatif") << QStringLiteral("0.145") << -3 << -44LL;
    }

    void stockValueIsARoundedLine()
    {
        QFETCH(QString, price);
        QFETCH(int, stock);
        QFETCH(qint64, cents);
        DbFixture f(false);
        f.db->executeNative(
            QStringLiteral("INSERT INTO ArticleEnStock (Reference, Designation, "
                           "PrixAchatUnit, QteEnStock) VALUES (1000, 'Gant', %1, ?)")
                .arg(price),
            {stock});
        const ResultTable t = f.db->queryNative(
            QStringLiteral("SELECT ValeurStock FROM StockGlobal WHERE Reference = 1000"));
        QCOMPARE(t.rows.size(), 1);
        QCOMPARE(Money::fromVariant(t.rows[0].value(0))->tenThousandths(), cents * 100);
    }
};

QTEST_GUILESS_MAIN(TstConsumption)
#include "tst_consumption.moc"
