/*
 * Checks ErrorReport, the null conversions and decimal parsing of FonctionUtilitaires, Crypte,
 * Pause and the ScriptedUi used by other tests. init points AUTOMAT_HOME at a temporary folder,
 * resets the log folder and deletes any log under either spelling, so each test starts with no
 * log. logRows and reportErrorLogsARow read the log through the SQLite driver, each under its own
 * connection name. The ErrorReport tests compare what ScriptedUi was shown and the rows found in
 * the Erreurs table.
 */
#include "core/AppException.h"
#include "core/Crypte.h"
#include "core/ErrorReport.h"
#include "core/FonctionUtilitaires.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TstUtilities : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Returns -1 when the file cannot be opened or the count query fails. The inner block destroys
    // the QSqlDatabase and QSqlQuery before removeDatabase runs, so the connection is no longer in
    // use when it is removed.
    int logRows(const QString& path)
    {
        int rows = -1;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM Erreurs"), db);
                if (q.next())
                    rows = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return rows;
    }

private Q_SLOTS:
    void init()
    {
        // init runs before every test. Both spellings of the log are removed because
        // reportErrorLogsARow leaves a lowercase file behind.
        qputenv("AUTOMAT_HOME", m_home.path().toUtf8());
        ErrorReport::resetErrorLogFolder();
        QFile::remove(m_home.filePath(QStringLiteral("MAINTEN.MDB")));
        QFile::remove(m_home.filePath(QStringLiteral("mainten.mdb")));
    }

    void errorText()
    {
        // The parts of the message are joined with carriage returns.
        QCOMPARE(ErrorReport::ErrorText(3022, QStringLiteral("Doublon")),
                 QStringLiteral("Erreur N°:\r3022\rDoublon\rAppuyez sur (A) pour continuer"));
    }

    void reportErrorWithoutLogStillShows()
    {
        ScriptedUi ui;
        // With no log in the folder, the error is still shown once, as "N°: number description"
        // with no title and only an OK button, and no log file is created.
        ErrorReport::ReportError(ui, QStringLiteral("Form load frm principale"),
                                 AppException(-2147467259, QStringLiteral("Base injoignable")));
        QCOMPARE(ui.shown().size(), 1);
        QCOMPARE(ui.lastMessage(), QStringLiteral("N°: -2147467259 Base injoignable"));
        QCOMPARE(ui.shown().first().title, QString());
        QVERIFY(ui.shown().first().buttons == Ui::Buttons::Ok);
        QCOMPARE(ErrorReport::errorLogFolder(), m_home.path() + u'/');
        QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("MAINTEN.MDB"))));
    }

    void reportErrorLogsARow()
    {
        // The log is found whatever the case of its name on disk.
        QVERIFY(ErrorReport::CreateErrorLog(m_home.path()));
        QVERIFY(QFile::rename(m_home.filePath(QStringLiteral("MAINTEN.MDB")),
                              m_home.filePath(QStringLiteral("mainten.mdb"))));
        ScriptedUi ui;
        // Two reports must give two rows. The first row keeps the context as given and the same
        // "N°:" text that is shown.
        ErrorReport::ReportError(ui, QStringLiteral("IntegrationSynchroServ"), 53,
                                 QStringLiteral("Fichier l'introuvable"));
        ErrorReport::ReportError(ui, QStringLiteral("CmdEmail_Click"), 5, QStringLiteral("x"));
        const QString path = m_home.filePath(QStringLiteral("mainten.mdb"));
        QCOMPARE(logRows(path), 2);
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("row"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(
                QStringLiteral("SELECT DateErreur, Contexte, Erreur FROM Erreurs ORDER BY rowid"),
                db);
            QVERIFY(q.next());
            // DateErreur is stored as text in this format, and it must be within a minute of now.
            const QDateTime when =
                QDateTime::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY(when.isValid());
            QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 60);
            QCOMPARE(q.value(1).toString(), QStringLiteral("IntegrationSynchroServ"));
            QCOMPARE(q.value(2).toString(), QStringLiteral("N°: 53 Fichier l'introuvable"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("row"));
    }

    void corruptLogIsIgnored()
    {
        QFile f(m_home.filePath(QStringLiteral("MAINTEN.MDB")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A file with the log's name that is not an SQLite database. The report must still show
        // its message, and LogError must return without throwing.
        f.write("Standard Jet DB\0\0\0 not sqlite at all", 36);
        f.close();
        ScriptedUi ui;
        ErrorReport::ReportError(ui, QStringLiteral("ctx"), 1, QStringLiteral("d"));
        QCOMPARE(ui.lastMessage(), QStringLiteral("N°: 1 d"));
        ErrorReport::LogError(QStringLiteral("ctx"), QStringLiteral("again"));
    }

    void convertNull_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addRow("null") << QVariant() << "" << 0.0;
        // A typed but null variant counts as null, just like an invalid one.
        QTest::addRow("typed null") << QVariant(QMetaType::fromType<int>()) << "" << 0.0;
        QTest::addRow("empty text") << QVariant(QString()) << "" << 0.0;
        QTest::addRow("integer") << QVariant(42) << "42" << 42.0;
        QTest::addRow("double") << QVariant(12.5) << "12.5" << 12.5;
        QTest::addRow("text with point") << QVariant(QStringLiteral("3.25")) << "3.25" << 3.25;
        QTest::addRow("text with comma") << QVariant(QStringLiteral("3,25")) << "3,25" << 3.25;
    }
    void convertNull()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(double, number);
        QCOMPARE(FonctionUtilitaires::ConvertNullStr(value), text);
        QCOMPARE(FonctionUtilitaires::ConvertNullNum(value), number);
    }

    void typedDecimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("number");
        QTest::addRow("three decimals after a comma") << "0,125" << true << 0.125;
        // Three digits after a single separator are decimals, not a thousands group: 46,400 gives
        // 46.4 whether the separator is a comma or a point.
        QTest::addRow("three decimals, not thousands") << "46,400" << true << 46.4;
        QTest::addRow("three decimals after a point") << "46.400" << true << 46.4;
        // When both marks appear, the last one is the decimal mark and the other groups thousands.
        QTest::addRow("French thousands and decimals") << "1.234,5" << true << 1234.5;
        QTest::addRow("English thousands and decimals") << "1,234.5" << true << 1234.5;
        QTest::addRow("blank thousands") << "13 303,2" << true << 13303.2;
        QTest::addRow("no-break blank thousands")
            << QStringLiteral("13\u202F303,20") << true << 13303.2;
        QTest::addRow("repeated point groups") << "1.234.567" << true << 1234567.0;
        QTest::addRow("negative") << "-2,5" << true << -2.5;
        QTest::addRow("separator only at the end") << "12," << true << 12.0;
        QTest::addRow("separator first") << ",5" << true << 0.5;
        // A repeated mark must split the number into three-digit groups: 1,2,3 and 1.23.456 are
        // refused.
        QTest::addRow("commas that are no groups") << "1,2,3" << false << 0.0;
        QTest::addRow("group of two") << "1.23.456" << false << 0.0;
        QTest::addRow("letters") << "12a" << false << 0.0;
        QTest::addRow("separator alone") << "," << false << 0.0;
        QTest::addRow("grouping after the decimals") << "1,5.000,2" << false << 0.0;
    }
    void typedDecimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, number);
        bool ok = false;
        const double d = FonctionUtilitaires::ParseDecimal(text, &ok);
        QCOMPARE(ok, valid);
        if (valid) {
            QCOMPARE(d, number);
            QCOMPARE(FonctionUtilitaires::ConvertNullNum(text), number);
        } else {
            QCOMPARE(failureOf([&] { FonctionUtilitaires::ConvertNullNum(text); }), 13L);
        }
    }

    void convertNullNumRefusesText()
    {
        try {
            FonctionUtilitaires::ConvertNullNum(QStringLiteral("douze"));
            QFAIL("a text that is not a number must fail in the caller");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), 13L);
        }
    }

    void convertNullStrReportsWhatHasNoText()
    {
        ScriptedUi ui;
        // A QSize has no text form: the result is an empty string, and the type error is shown
        // through the ui instead of being thrown.
        QCOMPARE(FonctionUtilitaires::ConvertNullStr(QVariant::fromValue(QSize(1, 2)), &ui),
                 QString());
        QCOMPARE(ui.lastMessage(), QStringLiteral("N°: 13 Incompatibilité de type"));
    }

    void crypte_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addRow("empty") << ""
                               << "abcdefgh"
                               << "";
        // 'b'(98) - 'a'(97) = 1
        QTest::addRow("simple") << "b"
                                << "abcdefgh" << QString(QChar(1));
        // 'a'(97) - 'b'(98) = -1 + 255 = 254 (þ), not 255
        QTest::addRow("wraps with 255")
            << QString(QChar(u'a')) << "bcdefghi" << QStringLiteral("þ");
        // the ninth character uses the key's first letter again
        QTest::addRow("key reused from its first letter") << "bbbbbbbbb"
                                                          << "aaaaaaaa" << QString(9, QChar(1));
        // 0x80 is the euro sign in the workstation's code page
        QTest::addRow("euro sign read as 128") << QStringLiteral("€") << "a" << QString(QChar(31));
        // 97 - 224 + 255 = 128: the result is the euro sign, not U+0080
        QTest::addRow("result in the code page")
            << "a" << QStringLiteral("à") << QStringLiteral("€");
    }
    void crypte()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(Crypte::Crypte(text, key), expected);
    }

    void scrambleIsTheInverse()
    {
        // The plain text includes characters beyond ASCII, so the round trip also covers the
        // code-page mapping the Crypte rows check.
        const QString plain = QStringLiteral("Mot de passe #1 à Zürich");
        const QString key = QStringLiteral("zidurada");
        QCOMPARE(Crypte::Crypte(Crypte::Scramble(plain, key), key), plain);
    }

    void pauseKeepsEventsRunning()
    {
        bool fired = false;
        QTimer::singleShot(20, this, [&] { fired = true; });
        QElapsedTimer t;
        t.start();
        // Pause(0.2) must last at least 200 ms and keep processing events during that time, so the
        // 20 ms timer fires before it returns.
        FonctionUtilitaires::Pause(0.2);
        QVERIFY(fired);
        QVERIFY(t.elapsed() >= 200);
    }

    // A question nobody scripted ends the test instead of being answered "Oui".
    void scriptedUiRefusesUnscriptedQuestions()
    {
        ScriptedUi ui;
        QStringList unscripted;
        ui.setUnscriptedHandler([&](const QString& q) { unscripted.append(q); });
        // A plain message is no question, so it is not passed to the unscripted handler.
        static_cast<Ui&>(ui).message(QStringLiteral("Enregistrement OK"));
        ui.queueAnswer(Ui::Answer::No);
        // The queued No is used by this question, so nothing reaches the handler yet.
        QVERIFY(!ui.confirm(QStringLiteral("Supprimer ?")));
        QVERIFY(unscripted.isEmpty());
        // With nothing queued, the question goes to the handler.
        ui.confirm(QStringLiteral("Intervertir ?"));
        QCOMPARE(unscripted, QStringList{QStringLiteral("Intervertir ?")});
        ui.setStrict(false);
        // When not strict, an unscripted question is answered yes and does not reach the handler,
        // so the list keeps one entry.
        QVERIFY(ui.confirm(QStringLiteral("Continuer ?")));
        QCOMPARE(unscripted.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstUtilities)
#include "tst_utilities.moc"
