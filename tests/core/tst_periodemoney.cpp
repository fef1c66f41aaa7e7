/*
 * Checks Periode and Money. Periode rows cover parseDate, the error text from erreur and the
 * matching result of parse, half-open bounds, the quick periods and the split into halves. Money
 * rows cover parse to ten-thousandths, line rounding of price times quantity to the cent,
 * fromDouble, and the printed, text and storageText forms. Going past the limits is checked as an
 * AppException whose number is TypeMismatch.
 */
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
        // Blanks around the date are removed, and one-digit day and month are accepted.
        QTest::addRow("short") << " 1/2/26 " << QDate(2026, 2, 1);
        // Two-digit years pivot: 29 gives 2029 and 30 gives 1930.
        QTest::addRow("29 is 2029") << "01/01/29" << QDate(2029, 1, 1);
        QTest::addRow("30 is 1930") << "01/01/30" << QDate(1930, 1, 1);
        QTest::addRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
        // An impossible day or month gives no value instead of rolling over into the next month.
        QTest::addRow("no leap day") << "29/02/2026" << QDate();
        QTest::addRow("month 13") << "01/13/2026" << QDate();
        // A year must have two or four digits.
        QTest::addRow("three-digit year") << "01/01/202" << QDate();
        QTest::addRow("text") << "hier" << QDate();
        // The earliest accepted day is 01/01/1753, and the day before it is refused.
        QTest::addRow("first day") << "01/01/1753" << QDate(1753, 1, 1);
        QTest::addRow("before datetime") << "31/12/1752" << QDate();
        // The day after the last day a period may end must still be a date everywhere.
        QTest::addRow("last day") << "30/12/9999" << QDate(9999, 12, 30);
        // 31/12/9999 is a real calendar day but is refused, because the day after it does not
        // exist.
        QTest::addRow("last of the calendar") << "31/12/9999" << QDate();
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto d = Periode::parseDate(text);
        // A default QDate in the row means "refused", so the optional must be empty exactly when
        // the expected date is invalid.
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
        // Start and end on the same day is allowed (the "one day" row); only a start after the end
        // is refused.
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
        // February 2026 has 28 days. borneFin is midnight at the start of the day after fin, so
        // the bounds form a half-open range.
        QCOMPARE(p.jours(), 28);
        QCOMPARE(p.borneDebut(), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
        QCOMPARE(p.borneFin(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        // The bound of a period that ends on dernierJour falls on 31/12/9999, so dernierJour is
        // 30/12/9999, the last date parseDate accepts.
        const Periode last(QDate(9999, 12, 30), Periode::dernierJour());
        QVERIFY(last.isValid());
        QCOMPARE(last.borneFin().date(), QDate(9999, 12, 31));
        QVERIFY(!Periode(QDate(2026, 2, 2), QDate(2026, 2, 1)).isValid());
    }

    void quickPeriods()
    {
        // 12 March 2026 is a Thursday. The previous month from January crosses into December of
        // the year before. The previous week runs Monday 2 to Sunday 8 March, the week before the
        // one holding the date.
        const QDate thursday(2026, 3, 12);
        QCOMPARE(Periode::LeMoisDernier(thursday), Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)));
        QCOMPARE(Periode::LeMoisDernier(QDate(2026, 1, 15)),
                 Periode(QDate(2025, 12, 1), QDate(2025, 12, 31)));
        QCOMPARE(Periode::LaSemaineDerniere(thursday),
                 Periode(QDate(2026, 3, 2), QDate(2026, 3, 8)));
        QCOMPARE(Periode::DepuisDebutMois(thursday), Periode(QDate(2026, 3, 1), thursday));
        QCOMPARE(Periode::DepuisDebutAnnee(thursday), Periode(QDate(2026, 1, 1), thursday));
        QCOMPARE(Periode::JoursFinissant(thursday, 31).jours(), 31);
        // 31 days ending on 12 March, with that day included, start 30 days earlier: 12 days back
        // is 28 February and 18 more is 10 February.
        QCOMPARE(Periode::JoursFinissant(thursday, 31).debut, QDate(2026, 2, 10));
    }

    // Two halves of whole days that make the period again, the middle day in the first.
    void halves_data()
    {
        QTest::addColumn<QDate>("debut");
        QTest::addColumn<QDate>("fin");
        QTest::addColumn<QDate>("middle"); // the last day of the first half
        QTest::addRow("deux jours") << QDate(2026, 3, 1) << QDate(2026, 3, 2) << QDate(2026, 3, 1);
        // Five days split as three and two, so the middle day falls in the first half; four days
        // across the new year split as two and two.
        QTest::addRow("impair") << QDate(2026, 3, 1) << QDate(2026, 3, 5) << QDate(2026, 3, 3);
        QTest::addRow("pair, fin d'année")
            << QDate(2025, 12, 29) << QDate(2026, 1, 1) << QDate(2025, 12, 30);
        // A one-day period cannot be split: the first half is the whole period.
        QTest::addRow("un jour") << QDate(2026, 3, 1) << QDate(2026, 3, 1) << QDate(2026, 3, 1);
    }
    void halves()
    {
        QFETCH(QDate, debut);
        QFETCH(QDate, fin);
        QFETCH(QDate, middle);
        const auto [first, second] = Periode(debut, fin).moities();
        QCOMPARE(first, Periode(debut, middle));
        // When the first half already ends on fin, the second half must be an invalid Periode
        // rather than an empty range.
        if (middle == fin) {
            QVERIFY(!second.isValid());
            return;
        }
        QCOMPARE(second, Periode(middle.addDays(1), fin));
        // Bound to bound: no second lost or counted twice.
        QCOMPARE(first.borneFin(), second.borneDebut());
        QCOMPARE(first.jours() + second.jours(), Periode(debut, fin).jours());
    }

    void moneyParse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("tenThousandths");
        // Amounts are held in ten-thousandths, so 12.5 is 125000, and a comma or a point is read
        // as the decimal mark.
        QTest::addRow("comma") << "12,5" << true << qint64(125000);
        QTest::addRow("point") << "12.5" << true << qint64(125000);
        // Kept to the ten-thousandth, as the servers keep a price.
        QTest::addRow("1,005") << "1,005" << true << qint64(10050);
        QTest::addRow("0,145") << "0,145" << true << qint64(1450);
        QTest::addRow("1,0045") << "1,0045" << true << qint64(10045);
        // Half away from zero beyond, on the digits typed.
        QTest::addRow("1,00005") << "1,00005" << true << qint64(10001);
        QTest::addRow("1,00499") << "1,00499" << true << qint64(10050);
        QTest::addRow("negative half") << "-0,00125" << true << qint64(-13);
        // A blank, or a point placed before the decimal comma, groups thousands.
        QTest::addRow("thousands") << "1 234,567" << true << qint64(12345670);
        QTest::addRow("grouped") << "1.234,5" << true << qint64(12345000);
        QTest::addRow("no integer") << ",5" << true << qint64(5000);
        QTest::addRow("two marks") << "1,2,3" << false << qint64(0);
        QTest::addRow("letters") << "12a" << false << qint64(0);
        QTest::addRow("empty") << "" << false << qint64(0);
        // 10^12 units is refused, while 999999999999,9999 (9999999999999999 ten-thousandths) is
        // the largest value accepted.
        QTest::addRow("too large") << "1000000000000" << false << qint64(0);
        QTest::addRow("largest") << "999999999999,9999" << true << qint64(9999999999999999);
    }
    void moneyParse()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(qint64, tenThousandths);
        const auto m = Money::parse(typed);
        QCOMPARE(m.has_value(), ok);
        if (m)
            QCOMPARE(m->tenThousandths(), tenThousandths);
    }

    // A line: the price times the quantity, exactly, rounded once to the cent, half away
    // from zero. Cents by hand.
    void moneyLine_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("cents");
        // 7 x 1,005 = 7,035 gives 704 cents and 3 x 0,145 = 0,435 gives 44, both half away from
        // zero. 38 x 1,005 = 38,19 is already exact.
        QTest::addRow("7 x 1,005 = 7,035") << "1,005" << qint64(7) << qint64(704);
        QTest::addRow("38 x 1,005 = 38,19") << "1,005" << qint64(38) << qint64(3819);
        QTest::addRow("3 x 0,145 = 0,435") << "0,145" << qint64(3) << qint64(44);
        QTest::addRow("3 x 0,1449 = 0,4347") << "0,1449" << qint64(3) << qint64(43);
        QTest::addRow("10 x 1,0045 = 10,045") << "1,0045" << qint64(10) << qint64(1005);
        // A negative quantity rounds away from zero as well: -0,435 gives -44.
        QTest::addRow("return -3 x 0,145") << "0,145" << qint64(-3) << qint64(-44);
        QTest::addRow("one 0,0049") << "0,0049" << qint64(1) << qint64(0);
        QTest::addRow("zero") << "9,99" << qint64(0) << qint64(0);
    }
    void moneyLine()
    {
        QFETCH(QString, price);
        QFETCH(qint64, quantity);
        QFETCH(qint64, cents);
        // The price is dereferenced without a check, so every row must hold a price that parse
        // accepts.
        const Money line = Money::line(*Money::parse(price), quantity);
        QCOMPARE(line.cents(), cents);
        QCOMPARE(line.tenThousandths(), cents * 100); // nothing below the cent is kept
        // A stored price, read as a double, gives the same line.
        QCOMPARE(Money::line(QVariant(Money::parse(price)->toDouble()), quantity)->cents(), cents);
        // A null variant gives no line at all rather than a zero line.
        QCOMPARE(Money::line(QVariant(), quantity), std::nullopt);
    }

    void moneyLineBeyondTheLimit()
    {
        // 99999999999999 cents is 999999999999,99. Doubling it already passes the largest accepted
        // value, so both quantities must throw. number stays 0 if nothing is thrown, which fails
        // the comparison.
        for (const qint64 quantity : {qint64(2), qint64(1000000)}) {
            long number = 0;
            try {
                Money::line(Money::fromCents(99999999999999), quantity);
            } catch (const AppException& e) {
                number = e.number();
            }
            QCOMPARE(number, long(AppException::TypeMismatch));
        }
    }

    void moneyFromDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("cents");
        QTest::addRow("1.005") << 1.005 << qint64(101); // the double lies below 1.005
        // The expected cents follow the decimal written in the source, not the binary value
        // stored: 2.675 rounds up to 268, and 0.1 + 0.2 gives 30.
        QTest::addRow("2.675") << 2.675 << qint64(268);
        QTest::addRow("0.1 + 0.2") << 0.1 + 0.2 << qint64(30);
        QTest::addRow("third") << 1.0 / 3.0 << qint64(33);
        QTest::addRow("negative") << -2.675 << qint64(-268);
        // 3.2 x 9999 = 31996.8, which is 3199680 cents.
        QTest::addRow("product") << 3.2 * 9999 << qint64(3199680);
    }
    void moneyFromDouble()
    {
        QFETCH(double, value);
        QFETCH(qint64, cents);
        QCOMPARE(Money::fromDouble(value).cents(), cents);
    }

    // What paper prints: the thousands grouped, the decimals as stored.
    void moneyPrinted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("printed");
        QTest::newRow("price of three decimals") << "1,005"
                                                 << "1,005";
        // parse keeps four decimals, so 0,12345 is held as 0,1235 (1234.5 rounded away from zero),
        // and that is what is printed.
        QTest::newRow("price of four decimals") << "0,12345"
                                                << "0,1235";
        QTest::newRow("hundreds") << "999,99"
                                  << "999,99";
        // Whole amounts print two decimals, and every group of three digits left of the comma is
        // set off by a blank, after the sign for negatives.
        QTest::newRow("thousands") << "1000"
                                   << "1 000,00";
        QTest::newRow("millions") << "9999999,99"
                                  << "9 999 999,99";
        QTest::newRow("negative") << "-808148,09"
                                  << "-808 148,09";
        QTest::newRow("negative hundreds") << "-100,5"
                                           << "-100,50";
        QTest::newRow("big price") << "99999,9999"
                                   << "99 999,9999";
    }
    void moneyPrinted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, printed);
        QCOMPARE(Money::parse(typed)->printed(), printed);
    }

    void moneyText()
    {
        // text uses a comma and no grouping; storageText uses a point, keeps the sign and shows at
        // least two decimals.
        QCOMPARE(Money::fromCents(123405).text(), QStringLiteral("1234,05"));
        QCOMPARE(Money::fromCents(-5).storageText(), QStringLiteral("-0.05"));
        // A unit price shows its decimals beyond the cent, so that what is saved is shown.
        QCOMPARE(Money::parse(QStringLiteral("0,145"))->text(), QStringLiteral("0,145"));
        QCOMPARE(Money::parse(QStringLiteral("-1,0045"))->storageText(), QStringLiteral("-1.0045"));
        // Zeros past the second decimal are dropped: 2,5000 shows 2,50.
        QCOMPARE(Money::parse(QStringLiteral("2,5000"))->text(), QStringLiteral("2,50"));
        // dividedBy rounds to the cent: 101 / 10 = 10.1 gives 10, and 1250 / 8 = 156.25 gives 156.
        QCOMPARE(Money::fromCents(101).dividedBy(10).cents(), 10);
        QCOMPARE(Money::fromCents(1250).dividedBy(8).cents(), 156);
        QCOMPARE(Money::fromVariant(QVariant()), std::nullopt);
        // fromVariant reads text with a decimal comma, so "3,2" gives 320 cents.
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
