/*
 * Data-driven Qt tests for BadgeNumbers: each `_data` slot builds named rows of input and expected
 * text, and the matching slot fetches each row and compares one static call against it.
 * commandLine then runs the built program twice, checking its output for a valid number and its
 * exit code for an invalid one.
 */
#include "users/BadgeNumbers.h"

#include <QProcess>
#include <QtTest>

class TstBadgeNumbers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checksum_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("standard example") << "400638133393"
                                          << "4006381333931";
        QTest::addRow("check digit 0") << "000000000000"
                                       << "0000000000000";
        // Weights alternate 1,3 from the left: 1·1+2·3+4·1 = 11, and (10 − 1) mod 10 gives 9.
        QTest::addRow("completed 124") << "124000000000"
                                       << "1240000000009";
        QTest::addRow("letters count 0") << "4006381333A3"
                                         << "4006381333A30";
        // Unlike EAN13, the checksum does not pad short text; it only appends the digit.
        QTest::addRow("short text: missing positions count 0") << "124"
                                                               << "1249";
        QTest::addRow("empty") << ""
                               << "0";
    }
    void checksum()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(BadgeNumbers::CalculChecksumEAN13(text), expected);
    }

    void ean13_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("standard example") << "400638133393"
                                          << "4AKGDSL*dddjdb+";
        QTest::addRow("completed on the right") << "124"
                                                << "1CEKAKK*aaaaaj+";
        QTest::addRow("all zero") << ""
                                  << "0AAAAAA*aaaaaa+";
        // first digit 9: d3 B, d4 B, d5 A, d6 B, d7 A
        QTest::addRow("parity of first digit 9") << "911111111111"
                                                 << "9BLLBLB*bbbbbi+";
        // Input that is too long, or that holds any non-digit character, makes EAN13 return an
        // empty string.
        QTest::addRow("13 characters") << "4006381333931"
                                       << "";
        QTest::addRow("letter") << "12A"
                                << "";
        QTest::addRow("minus sign") << "-12"
                                    << "";
        QTest::addRow("blank") << "12 4"
                               << "";
    }
    void ean13()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString got = BadgeNumbers::EAN13(text);
        QCOMPARE(got, expected);
        // Only successful encodings have a fixed length of 15; failures are empty.
        if (!expected.isEmpty())
            QCOMPARE(got.size(), 15);
    }

    void commandLine()
    {
        QProcess p;
        // AUTOMAT_CMD must expand to a string literal naming the program under test.
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("ean13"), QStringLiteral("124")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        // The program prints the zero-padded number with its check digit, then the encoded form,
        // one per line.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("1240000000009\n1CEKAKK*aaaaaj+\n"));
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("ean13"), QStringLiteral("12x")});
        QVERIFY(p.waitForFinished(10000));
        // The same QProcess is restarted after the first run has finished; rejected input must end
        // with exit code 1.
        QCOMPARE(p.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TstBadgeNumbers)
#include "tst_badgenumbers.moc"
