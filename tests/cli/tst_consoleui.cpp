/*
 * Checks ConsoleUi, the text Ui of automat-cmd, which writes each message to a given FILE as
 * title, colon and text and answers without any input. A plain message gets Ok; otherwise a
 * positive answer comes only when the constructor's yes flag is set, and Retry is never given.
 * Output goes to a std::tmpfile that written reads back from its start.
 */
#include "cli/ConsoleUi.h"

#include <QtTest>
#include <cstdio>

// automat-cmd's Ui: nobody answers, so nothing is confirmed unless the command says so.
class tst_ConsoleUi : public QObject
{
    Q_OBJECT

    static QString written(FILE* f)
    {
        // Rewinds first, because the stream position is at the end of what ConsoleUi wrote;
        // reading continues in 512-byte blocks until fread returns 0.
        std::rewind(f);
        QByteArray all;
        char buffer[512];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, f))
            all.append(buffer, qsizetype(n));
        return QString::fromUtf8(all);
    }

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("answer");
        using B = Ui::Buttons;
        using A = Ui::Answer;
        QTest::addRow("message") << int(B::Ok) << false << int(A::Ok);
        QTest::addRow("question") << int(B::YesNo) << false << int(A::No);
        QTest::addRow("question, --oui") << int(B::YesNo) << true << int(A::Yes);
        QTest::addRow("three ways") << int(B::YesNoCancel) << false << int(A::No);
        QTest::addRow("ok or cancel") << int(B::OkCancel) << false << int(A::Cancel);
        QTest::addRow("ok or cancel, --oui") << int(B::OkCancel) << true << int(A::Ok);
        // Even with the yes flag, Retry is never the answer, so a caller that retries on Retry
        // cannot loop.
        QTest::addRow("retry never loops") << int(B::RetryCancel) << true << int(A::Cancel);
    }
    void answers()
    {
        QFETCH(int, buttons);
        QFETCH(bool, yes);
        QFETCH(int, answer);
        FILE* f = std::tmpfile();
        QVERIFY(f);
        ConsoleUi ui(yes, f);
        QCOMPARE(int(ui.message(QStringLiteral("Supprimer l'article ?"), QStringLiteral("Stock"),
                                Ui::Icon::Question, Ui::Buttons(buttons))),
                 answer);
        const QString text = written(f);
        QVERIFY2(text.startsWith(QStringLiteral("Stock : Supprimer l'article ?\n")),
                 qPrintable(text));
        std::fclose(f);
    }

    void nothingTypedNorChosen()
    {
        FILE* f = std::tmpfile();
        QVERIFY(f);
        ConsoleUi ui(true, f);
        // With no typing possible, a prompt returns no value, not the default X, and says so; the
        // file and folder choosers return an empty string even with the flag set.
        QCOMPARE(ui.prompt(QStringLiteral("Nom ?"), QString(), QStringLiteral("X")), std::nullopt);
        QCOMPARE(ui.openFileName(QStringLiteral("Image"), QString(), QString()), QString());
        QCOMPARE(ui.folderName(QStringLiteral("Dossier"), QString()), QString());
        QVERIFY(written(f).contains(QStringLiteral("Nom ? (aucune saisie possible : annulé)")));
        std::fclose(f);
    }
};

QTEST_APPLESS_MAIN(tst_ConsoleUi)
#include "tst_consoleui.moc"
