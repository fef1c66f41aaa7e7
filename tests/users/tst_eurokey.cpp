/*
 * Tests the EuroKey badge reader over a real serial line: socat links two pseudo-terminals inside
 * a temporary directory, and a Python script plays the reader on one side while EuroKey opens the
 * other. startLine builds that pair for a named scenario and waits until the script has written
 * its first output. Each exchange test then builds a EuroKey on the app side and checks what
 * LireNumeroBadge returns or throws. The file also covers how a port setting maps to a device and
 * how the command-line program reports a badge or an unusable port.
 */
#include "core/AppException.h"
#include "core/Refusal.h"
#include "users/EuroKey.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The badge reader over a real serial line: a socat pty pair with a scripted reader
// at the far end.
class TstEuroKey : public QObject
{
    Q_OBJECT

    struct Line {
        // The directory holds the two links; it is declared first, so it is destroyed last, after
        // the destructor body has stopped both processes.
        QTemporaryDir dir;
        QProcess socat;
        QProcess reader;
        QString appSide() const { return dir.filePath(QStringLiteral("app")); }

        // The script is killed outright, while socat is first asked to terminate and only killed
        // if it is still running after 2 s.
        ~Line()
        {
            reader.kill();
            reader.waitForFinished(2000);
            socat.terminate();
            if (!socat.waitForFinished(2000))
                socat.kill();
        }
    };

    // Returns null when the reader's link does not appear within about 5 s or the script prints
    // nothing within 5 s; every caller turns a null line into a test failure.
    static std::unique_ptr<Line> startLine(const QString& scenario)
    {
        auto line = std::make_unique<Line>();
        const QString a = line->dir.filePath(QStringLiteral("app"));
        const QString b = line->dir.filePath(QStringLiteral("reader"));
        // raw and echo=0 make each pty pass bytes through unchanged without echoing them back, and
        // link= names each pty by a fixed path inside the temporary directory.
        line->socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                                    QStringLiteral("pty,raw,echo=0,link=") + b});
        QElapsedTimer t;
        t.start();
        // Polls every 20 ms until both links exist, for at most 5000 ms.
        while (!(QFileInfo::exists(a) && QFileInfo::exists(b)) && t.elapsed() < 5000)
            QTest::qWait(20);
        // Only the reader's side is required before the script starts.
        if (!QFileInfo::exists(b))
            return nullptr;
        // The script receives its own pty path and the scenario name.
        line->reader.start(QStringLiteral("python3"),
                           {QStringLiteral(AUTOMAT_TEST_DATA "/badge_reader.py"), b, scenario});
        if (!line->reader.waitForReadyRead(5000))
            return nullptr;
        return line;
    }

private Q_SLOTS:
    // Expected answers are the badge number as decimal text, empty for no badge or a short answer,
    // or ERREUR for silence; "?" accepts any of these kinds. The minus-one and high-byte rows fix
    // how the sign of the number comes out.
    void exchange_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::addRow("normal badge") << "normal"
                                      << "123456";
        QTest::addRow("no badge: FF FF") << "ffff"
                                         << "";
        QTest::addRow("12-byte answer") << "short"
                                        << "";
        QTest::addRow("silent reader") << "silent"
                                       << "ERREUR";
        QTest::addRow("slow reader within each limit") << "slow"
                                                       << "123456";
        QTest::addRow("FF FF FF FF is -1") << "minus-one"
                                           << "-1";
        QTest::addRow("00 00 80 00 read unsigned") << "high-byte"
                                                   << "32768";
        // The garbage runs into the answer: any of the three kinds of answer, in time.
        QTest::addRow("10,000 bytes of garbage first") << "flood"
                                                       << "?";
    }

    void exchange()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        auto line = startLine(scenario);
        QVERIFY2(line, "socat pty pair and scripted reader");
        EuroKey reader(line->appSide());
        // A reader that never answers is given short waits: what is checked is the
        // answer, not how long the real waits last.
        if (scenario == QLatin1String("silent"))
            reader.setWaits(150, 150, 150);
        const QString answer = reader.LireNumeroBadge();
        // The pattern admits a possibly negative integer, ERREUR, or the empty string: the three
        // kinds of answer.
        if (expected == QLatin1String("?"))
            QVERIFY2(
                QRegularExpression(QStringLiteral("^(-?[0-9]+|ERREUR|)$")).match(answer).hasMatch(),
                qPrintable(answer));
        else
            QCOMPARE(answer, expected);
    }

    // A second OuvrirPortLecteur on an open port must leave it open, and a read afterwards must
    // still return the badge.
    void portIsOpenedOnceAndStaysOpen()
    {
        auto line = startLine(QStringLiteral("normal"));
        QVERIFY(line);
        EuroKey reader(line->appSide());
        reader.OuvrirPortLecteur();
        QVERIFY(reader.isOpen());
        reader.OuvrirPortLecteur();
        QVERIFY(reader.isOpen());
        QCOMPARE(reader.LireNumeroBadge(), QStringLiteral("123456"));
    }

    // When the reader hangs up mid-exchange, either outcome passes: a return of empty or ERREUR,
    // or an AppException numbered 8018.
    void readerGoneMidExchange()
    {
        auto line = startLine(QStringLiteral("hangup"));
        QVERIFY(line);
        EuroKey reader(line->appSide());
        reader.setWaits(1000, 300, 300);
        try {
            const QString answer = reader.LireNumeroBadge();
            QVERIFY2(answer.isEmpty() || answer == QLatin1String("ERREUR"), qPrintable(answer));
        } catch (const AppException& e) {
            QCOMPARE(e.number(), 8018L);
        }
    }

    // An empty or zero setting is refused with the configuration text. A device that is missing,
    // is not serial, or is plain text instead fails to open, and the read then raises error 8018.
    void unusablePorts_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("text"); // empty: a failure to open the port
        QTest::addRow("not set") << ""
                                 << "Lecteur de badge non configuré (BadgeReaderPort)";
        QTest::addRow("port 0") << "0"
                                << "Lecteur de badge non configuré (BadgeReaderPort)";
        QTest::addRow("no such device") << "/dev/does-not-exist"
                                        << "";
        QTest::addRow("not a serial device") << "/dev/null"
                                             << "";
        QTest::addRow("text") << "COM-quoi"
                              << "";
    }
    void unusablePorts()
    {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        EuroKey reader(setting);
        reader.OuvrirPortLecteur(); // silent
        // Opening an unusable port does not throw; the failure only shows when reading.
        QVERIFY(!reader.isOpen());
        try {
            reader.LireNumeroBadge();
            QFAIL("a read must fail when the port is closed");
        } catch (const Refusal& r) {
            QCOMPARE(r.description(), text);
        } catch (const AppException& e) {
            QVERIFY2(text.isEmpty(), qPrintable(e.description()));
            QCOMPARE(e.number(), 8018L);
            // deviceOfSetting is used so the description is matched against the device the setting
            // resolves to.
            QVERIFY2(e.description().contains(EuroKey::deviceOfSetting(setting)),
                     qPrintable(e.description()));
        }
    }

    // A number n maps to /dev/ttyS(n-1) after trimming spaces, so " 4 " gives /dev/ttyS3. Zero
    // gives an empty device, and a path passes through unchanged.
    void portSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("device");
        QTest::addRow("COM1") << "1"
                              << "/dev/ttyS0";
        QTest::addRow("COM4") << " 4 "
                              << "/dev/ttyS3";
        QTest::addRow("zero") << "0"
                              << "";
        QTest::addRow("path") << "/dev/ttyUSB0"
                              << "/dev/ttyUSB0";
    }
    void portSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, device);
        QCOMPARE(EuroKey::deviceOfSetting(setting), device);
    }

    // The program runs three times. A live pty prints the number and exits 0. Port 0 exits 1 with
    // exactly the French message. A missing path exits 1 with a message naming the path.
    void commandLineReadsABadge()
    {
        auto line = startLine(QStringLiteral("normal"));
        QVERIFY(line);
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("lire-badge"), QStringLiteral("--port"), line->appSide()});
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("123456\n"));

        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("lire-badge"), QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 1);
        // Nothing but the program's own French text on standard error.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 QStringLiteral("Le port du lecteur de badge « 0 » (aucun périphérique) ne peut "
                                "pas être ouvert : vérifiez le branchement du lecteur et "
                                "« BadgeReaderPort » de la section « Salariés » d'automat.ini, "
                                "ou donnez --port.\n"));

        // A path is the device itself: named once.
        const QString path = QStringLiteral("/dev/inexistant-ttyS9");
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("lire-badge"), QStringLiteral("--port"), path});
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.startsWith(
                     QStringLiteral("Le port du lecteur de badge « %1 » ne peut pas être ouvert")
                         .arg(path)),
                 qPrintable(err));
        // The path must appear once, unlike the numeric case, which adds a parenthesised device
        // description after the setting.
        QCOMPARE(err.count(path), 1);
    }

    // Without --port, the port of the folder's automat.ini, with no developer warning.
    void commandLineTakesThePortOfTheFolder()
    {
        // Without --port, the program reads BadgeReaderPort from the [Salariés] section of
        // automat.ini in the folder given by --dossier.
        auto line = startLine(QStringLiteral("normal"));
        QVERIFY(line);
        QTemporaryDir folder;
        QFile ini(folder.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Written as UTF-8 because the section name contains an accented letter.
        ini.write(QStringLiteral("[Salariés]\nBadgeReaderPort=%1\n").arg(line->appSide()).toUtf8());
        ini.close();
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("lire-badge"), QStringLiteral("--dossier"), folder.path()});
        QVERIFY(p.waitForFinished(15000));
        // Standard error is checked first and must be empty, so a warning fails the test even when
        // the read succeeds.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("123456\n"));
    }
};

QTEST_GUILESS_MAIN(TstEuroKey)
#include "tst_eurokey.moc"
