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

    // Each line's value is summed as whole cents by the database; a line is rounded as
    // Money rounds it. Expected cents by hand: on the embedded engine the price is a
    // double (3 x 0.145 gives 0.43499999999999994, which Money reads as such); on a
    // server the price is a decimal and the product exact.
    void lineRoundedAsMoney_data()
    {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<qint64>("embedded");
        QTest::addColumn<qint64>("server");
        QTest::newRow("demi-centime exact") << 1 << QStringLiteral("1.005") << 101LL << 101LL;
        QTest::newRow("2,675") << 1 << QStringLiteral("2.675") << 268LL << 268LL;
        QTest::newRow("produit juste sous le demi") << 3 << QStringLiteral("0.145") << 43LL << 44LL;
        QTest::newRow("7 x 0,15") << 7 << QStringLiteral("0.15") << 105LL << 105LL;
        QTest::newRow("demi-centime par le produit") << 2 << QStringLiteral("0.0025") << 1LL << 1LL;
        QTest::newRow("sous le demi-centime") << 1 << QStringLiteral("0.0049") << 0LL << 0LL;
        QTest::newRow("retour, demi-centime") << -1 << QStringLiteral("1.005") << -101LL << -101LL;
        QTest::newRow("retour") << -3 << QStringLiteral("0.126") << -38LL << -38LL;
        QTest::newRow("grand montant")
            << 100000 << QStringLiteral("12.3456") << 123456000LL << 123456000LL;
        QTest::newRow("zéro") << 0 << QStringLiteral("9.99") << 0LL << 0LL;
    }

    void lineRoundedAsMoney()
    {
        QFETCH(int, quantity);
        QFETCH(QString, price);
        QFETCH(qint64, embedded);
        QFETCH(qint64, server);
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
        QCOMPARE(months.last().value.cents(), onPostgreSql() ? server : embedded);
        if (!onPostgreSql())
            QCOMPARE(months.last().value, Money::fromDouble(quantity * price.toDouble()));
    }
};

QTEST_GUILESS_MAIN(TstConsumption)
#include "tst_consumption.moc"
