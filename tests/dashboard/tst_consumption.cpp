// The dashboard's consumption of 13 months, read in one grouped query, on the embedded
// engine and on a PostgreSQL server: months cut at midnight on their first day, lines
// named by their sale's row or by its number, each line's value rounded on its own.
#include "Database.h"
#include "DbFixture.h"
#include "TableauDeBord.h"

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
};

QTEST_GUILESS_MAIN(TstConsumption)
#include "tst_consumption.moc"
