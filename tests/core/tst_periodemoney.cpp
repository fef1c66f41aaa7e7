#include "core/AppException.h"
#include "core/Money.h"
#include "core/Periode.h"

#include <QtTest>

class tst_PeriodeMoney : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addRow("full") << "31/01/2026" << QDate(2026, 1, 31);
        QTest::addRow("short") << " 1/2/26 " << QDate(2026, 2, 1);
        QTest::addRow("29 is 2029") << "01/01/29" << QDate(2029, 1, 1);
        QTest::addRow("30 is 1930") << "01/01/30" << QDate(1930, 1, 1);
        QTest::addRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
        QTest::addRow("no leap day") << "29/02/2026" << QDate();
        QTest::addRow("month 13") << "01/13/2026" << QDate();
        QTest::addRow("three-digit year") << "01/01/202" << QDate();
        QTest::addRow("text") << "hier" << QDate();
        QTest::addRow("first day") << "01/01/1753" << QDate(1753, 1, 1);
        QTest::addRow("before datetime") << "31/12/1752" << QDate();
        // The day after the last day a period may end must still be a date everywhere.
        QTest::addRow("last day") << "30/12/9999" << QDate(9999, 12, 30);
        QTest::addRow("last of the calendar") << "31/12/9999" << QDate();
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto d = Periode::parseDate(text);
        QCOMPARE(d.has_value(), date.isValid());
        if (d)
            QCOMPARE(*d, date);
    }

    void periodErrors_data()
    {
        QTest::addColumn<QString>("debut");
        QTest::addColumn<QString>("fin");
        QTest::addColumn<QString>("error");
        QTest::addRow("good") << "01/01/2026"
                              << "31/01/2026"
                              << "";
        QTest::addRow("one day") << "05/01/2026"
                                 << "05/01/2026"
                                 << "";
        QTest::addRow("bad start") << "32/01/2026"
                                   << "31/01/2026"
                                   << "La date de départ n'est pas valide";
        QTest::addRow("bad end") << "01/01/2026"
                                 << "31/12/9999"
                                 << "La date de fin n'est pas valide";
        QTest::addRow("reversed") << "02/01/2026"
                                  << "01/01/2026"
                                  << "La date de départ est postérieure à la date de fin";
    }
    void periodErrors()
    {
        QFETCH(QString, debut);
        QFETCH(QString, fin);
        QFETCH(QString, error);
        QCOMPARE(Periode::erreur(debut, fin), error);
        QCOMPARE(Periode::parse(debut, fin).has_value(), error.isEmpty());
    }

    void bounds()
    {
        // The last second of the last day is inside; midnight after it is not.
        const Periode p(QDate(2026, 2, 1), QDate(2026, 2, 28));
        QCOMPARE(p.jours(), 28);
        QCOMPARE(p.borneDebut(), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
        QCOMPARE(p.borneFin(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        const Periode last(QDate(9999, 12, 30), Periode::dernierJour());
        QVERIFY(last.isValid());
        QCOMPARE(last.borneFin().date(), QDate(9999, 12, 31));
        QVERIFY(!Periode(QDate(2026, 2, 2), QDate(2026, 2, 1)).isValid());
    }

    void quickPeriods()
    {
        const QDate thursday(2026, 3, 12);
        QCOMPARE(Periode::LeMoisDernier(thursday), Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)));
        QCOMPARE(Periode::LeMoisDernier(QDate(2026, 1, 15)),
                 Periode(QDate(2025, 12, 1), QDate(2025, 12, 31)));
        QCOMPARE(Periode::LaSemaineDerniere(thursday),
                 Periode(QDate(2026, 3, 2), QDate(2026, 3, 8)));
        QCOMPARE(Periode::DepuisDebutMois(thursday), Periode(QDate(2026, 3, 1), thursday));
        QCOMPARE(Periode::DepuisDebutAnnee(thursday), Periode(QDate(2026, 1, 1), thursday));
        QCOMPARE(Periode::JoursFinissant(thursday, 31).jours(), 31);
        QCOMPARE(Periode::JoursFinissant(thursday, 31).debut, QDate(2026, 2, 10));
    }

    void moneyParse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("cents");
        QTest::addRow("comma") << "12,5" << true << qint64(1250);
        QTest::addRow("point") << "12.5" << true << qint64(1250);
        // Half away from zero on the digits typed, where a double would round down.
        QTest::addRow("1,005") << "1,005" << true << qint64(101);
        QTest::addRow("12,555") << "12,555" << true << qint64(1256);
        QTest::addRow("1,00499") << "1,00499" << true << qint64(100);
        QTest::addRow("negative half") << "-0,125" << true << qint64(-13);
        QTest::addRow("thousands") << "1 234,567" << true << qint64(123457);
        QTest::addRow("grouped") << "1.234,5" << true << qint64(123450);
        QTest::addRow("no integer") << ",5" << true << qint64(50);
        QTest::addRow("two marks") << "1,2,3" << false << qint64(0);
        QTest::addRow("letters") << "12a" << false << qint64(0);
        QTest::addRow("empty") << "" << false << qint64(0);
        QTest::addRow("too large") << "1000000000000" << false << qint64(0);
        QTest::addRow("largest") << "999999999999,99" << true << qint64(99999999999999);
    }
    void moneyParse()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(qint64, cents);
        const auto m = Money::parse(typed);
        QCOMPARE(m.has_value(), ok);
        if (m)
            QCOMPARE(m->cents(), cents);
    }

    void moneyFromDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("cents");
        QTest::addRow("1.005") << 1.005 << qint64(101); // the double lies below 1.005
        QTest::addRow("2.675") << 2.675 << qint64(268);
        QTest::addRow("0.1 + 0.2") << 0.1 + 0.2 << qint64(30);
        QTest::addRow("third") << 1.0 / 3.0 << qint64(33);
        QTest::addRow("negative") << -2.675 << qint64(-268);
        QTest::addRow("product") << 3.2 * 9999 << qint64(3199680);
    }
    void moneyFromDouble()
    {
        QFETCH(double, value);
        QFETCH(qint64, cents);
        QCOMPARE(Money::fromDouble(value).cents(), cents);
    }

    void moneyText()
    {
        QCOMPARE(Money::fromCents(123405).text(), QStringLiteral("1234,05"));
        QCOMPARE(Money::fromCents(-5).storageText(), QStringLiteral("-0.05"));
        QCOMPARE(Money::fromCents(101).dividedBy(10).cents(), 10);
        QCOMPARE(Money::fromCents(1250).dividedBy(8).cents(), 156);
        QCOMPARE(Money::fromVariant(QVariant()), std::nullopt);
        QCOMPARE(Money::fromVariant(QStringLiteral("3,2"))->cents(), 320);
        bool thrown = false;
        try {
            Money::fromDouble(std::numeric_limits<double>::infinity());
        } catch (const AppException& e) {
            thrown = e.number() == AppException::TypeMismatch;
        }
        QVERIFY(thrown);
    }
};

QTEST_APPLESS_MAIN(tst_PeriodeMoney)
#include "tst_periodemoney.moc"
