/*
 * Checks Windows, the registry attached to FrmPrincipal, and the last resort of the failure
 * policy. A window is registered under a command name with a factory and a show function; it is
 * made on first open only, can be looked up by name and type, and can be reached from another
 * window through its context's picker. Other tests check that an exception thrown by a factory or
 * escaping from an event handler becomes a message through the scripted UI instead of ending the
 * process. main builds an AutomatApplication so qApp can be cast to it.
 */
#include "app/AutomatApplication.h"
#include "app/FrmPrincipal.h"
#include "app/Windows.h"
#include "core/AppException.h"
#include "core/ui/ArticlePicker.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/UserInput.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// The registry of windows, and the last resort of the failure policy.
class TstWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void madeOnFirstUseOnce()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal main(ui, s);
        main.load(1280);
        Windows windows(main, ui);
        int made = 0;
        // Registering does not call the factory; made counts the calls.
        windows.add<QLabel>(
            QStringLiteral("CmdSites"),
            [&made](Windows::Context& c) {
                ++made;
                return std::make_unique<QLabel>(QStringLiteral("Sites"), &c.main, Qt::Window);
            },
            [](QLabel& w) { w.show(); });
        QCOMPARE(made, 0);
        QVERIFY(main.button(QStringLiteral("CmdSites"))->isEnabled());
        windows.open(QStringLiteral("CmdSites"));
        // The second open reuses the window already made, so the factory runs only once.
        windows.open(QStringLiteral("CmdSites"));
        QCOMPARE(made, 1);
        QLabel* label = windows.get<QLabel>(QStringLiteral("CmdSites"));
        QVERIFY(label && label->isVisible());
        // CmdStock is listed without being added here, so the registry comes with its own entries.
        QVERIFY(windows.names().contains(QStringLiteral("CmdStock")));
        // The movement journal, whose button stays hidden, is reached (menu "Gestion").
        QVERIFY(main.button(QStringLiteral("CmdMouvementStock"))->isEnabled());
        // Unknown names and wrong types give nothing.
        QVERIFY(!windows.window(QStringLiteral("Absente")));
        // A name registered with another type gives null instead of a wrong cast.
        QVERIFY(!windows.get<FrmStock>(QStringLiteral("CmdSites")));
    }

    void aWindowReachesAnotherThroughItsPicker()
    {
        DbFixture f;
        AppSettings s = f.settings();
        s.DecimalSeparator = QStringLiteral(",");
        ScriptedUi ui;
        FrmPrincipal main(ui, s);
        main.load(1280);
        Windows windows(main, ui);
        // A window of another module gets the picker of its context, not the class; the
        // article window is made when first asked for.
        std::function<ArticleChoice()> pick;
        windows.add<QLabel>(
            QStringLiteral("FenQuota"),
            [&pick](Windows::Context& c) {
                // The picker is taken from the window context, and pick is assigned only inside
                // the factory, so pick() below relies on the lookup at window() having made the
                // window.
                pick = [context = c.window()] {
                    return context.articles.choose(ArticlePicker::For::Profile);
                };
                return std::make_unique<QLabel>(&c.main);
            },
            [](QLabel&) {});
        QVERIFY(windows.window(QStringLiteral("FenQuota")));
        QVERIFY(!windows.isMade(QStringLiteral("CmdStock")));
        ModalWatchdog watchdog;
        // Queued so it runs inside the loop that choose waits in: it makes the stock window on
        // demand and clicks its select button, which returns article 1000.
        QTimer::singleShot(0, &main, [&] {
            FrmStock* stock = windows.stock();
            QVERIFY(userClick(
                stock->findChild<QPushButton*>(QStringLiteral("selectionnerPushButton"))));
        });
        const ArticleChoice chosen = pick();
        // The watchdog must not have fired during the pick.
        QVERIFY(!watchdog.fired());
        QVERIFY(chosen.accepted);
        QCOMPARE(chosen.reference, 1000);
        QVERIFY(windows.isMade(QStringLiteral("CmdStock")));
    }

    void aFactoryThatFailsIsReported()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal main(ui, s);
        main.load(1280);
        Windows windows(main, ui);
        windows.add<QLabel>(
            QStringLiteral("CmdFamilles"),
            [](Windows::Context&) -> std::unique_ptr<QLabel> {
                // Clicking the command runs this factory, and its exception must come back as a
                // message.
                throw AppException(Database::Unreachable, QStringLiteral("hors ligne"));
            },
            [](QLabel&) {});
        ModalWatchdog watchdog;
        QTest::mouseClick(main.button(QStringLiteral("CmdFamilles")), Qt::LeftButton);
        QVERIFY(!watchdog.fired());
        // A factory that threw leaves no window, so the next click tries again.
        QVERIFY(!windows.isMade(QStringLiteral("CmdFamilles")));
        // Messages read as "N°:", the error number, then the exception's text.
        QCOMPARE(ui.lastMessage(), QStringLiteral("N°: -2147467259 hors ligne"));
    }

    void anEscapedFailureIsReportedNotFatal()
    {
        ScriptedUi ui;
        // Routes the application's failure messages to the scripted UI for this test only.
        static_cast<AutomatApplication*>(qApp)->setUi(&ui);
        QObject target;
        target.setObjectName(QStringLiteral("cible"));
        QTimer::singleShot(0, &target, [] {
            throw AppException(Database::RefusedWrite, QStringLiteral("refusé"));
        });
        // A standard exception is reported too, with the number 440.
        QTimer::singleShot(0, &target, [] { throw std::runtime_error("standard"); });
        // Both timers threw and the process kept running; the two messages come in the order the
        // timers fired.
        QTRY_COMPARE(ui.messages().size(), 2);
        QCOMPARE(ui.messages().at(0), QStringLiteral("N°: -2147217900 refusé"));
        QCOMPARE(ui.messages().at(1), QStringLiteral("N°: 440 standard"));
        // Reset because ui is local; later tests would otherwise report into a destroyed object.
        static_cast<AutomatApplication*>(qApp)->setUi(nullptr);
    }
};

int main(int argc, char* argv[])
{
    // A custom main, since the failure policy needs AutomatApplication as qApp.
    AutomatApplication app(argc, argv);
    TstWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windows.moc"
