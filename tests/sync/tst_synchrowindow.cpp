/*
 * Runs the main window's synchronisation end to end against a local FTP server and a database
 * fixture, and checks the panel, the progress bar, the summary box, the error report and what "
 * Quitter" does during a run. Each test builds an FtpServer and a SynchroSite, inserts an
 * InfoSociete row and builds AppSettings from the site. It then loads FrmPrincipal with a
 * ScriptedUi that records every box and returns queued answers. It clicks CmdSync and waits on
 * SynchroRunner's finished signal. The runner is found by object name after load, and the spies
 * are attached before the click so no signal is missed.
 */
#include "SynchroFixture.h"
#include "app/FrmPrincipal.h"
#include "app/Windows.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "sync/ui/SynchroRunner.h"
#include "tests/common/ScriptedUi.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// A user who reads the box telling the run will stop while the run's file ends: the
// run finishes before the box is answered.
class SlowReader : public ScriptedUi
{
public:
    // Called from inside message() before the base class answers, so whatever it waits for happens
    // while the stop notice is still open; left empty, every box passes straight through.
    std::function<void()> whileStopIsShown;
    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override
    {
        // Only the stop notice, recognised by its prefix, triggers the callback; the summary and
        // error boxes do not.
        if (whileStopIsShown && text.startsWith(QStringLiteral("Synchronisation en cours")))
            whileStopIsShown();
        return ScriptedUi::message(text, title, icon, buttons);
    }
};

class TestSynchroWindow : public QObject
{
    Q_OBJECT

    static AppSettings settingsOf(const SynchroSite& site)
    {
        // Only the application folder and the database path come from the site; every other
        // setting keeps its default.
        AppSettings s;
        s.ApplicationFolder = site.dir.path();
        s.DatabaseFile = site.dbPath;
        return s;
    }

private Q_SLOTS:
    // "Synchro" shows the panel, runs off the interface thread, ignores a second
    // click, then hides the panel and shows the summary.
    void synchroButtonRunsInTheBackground()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        server.put(QStringLiteral("sansdetail.xls"), QStringLiteral("MACH00202122026.xls"));
        // A workbook on which FreeXL dies: the window names it and stays.
        QFile good(QStringLiteral(AUTOMAT_TEST_DATA "/normal.xls"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        QByteArray damaged = good.readAll();
        // Zeroing a single byte of the known-good workbook gives a third file that the run must
        // report as unreadable while it carries on.
        damaged[4550] = 0;
        server.putBytes(damaged, QStringLiteral("MACH00303122026.xls"));
        SynchroSite site(server.port);
        site.db->executeNative(
            QStringLiteral("INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE TEST')"));
        AppSettings s = settingsOf(site);
        ScriptedUi ui;
        // One answer is queued because the summary is the only box expected, which the check on
        // shown().size() confirms.
        ui.queueAnswer(Ui::Answer::Ok); // the summary
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(w, ui);
        w.resize(1024, 768);
        w.show();
        // The spies below depend on the runner carrying this object name.
        auto* runner = w.findChild<SynchroRunner*>(QStringLiteral("synchroRunner"));
        QVERIFY(runner);
        QSignalSpy finished(runner, &SynchroRunner::finished);
        QSignalSpy progress(runner, &SynchroRunner::progressChanged);
        QToolButton* button = w.button(QStringLiteral("CmdSync"));
        QVERIFY(button->isEnabled());

        QTest::mouseClick(button, Qt::LeftButton);
        // Checked straight after the click returns: the run must already be going on another
        // thread rather than having completed inside the click.
        QVERIFY(runner->isRunning());
        QVERIFY(w.synchroPanel()->isVisible());
        QTest::mouseClick(button, Qt::LeftButton); // while the run goes: nothing
        QVERIFY(finished.wait(60000));
        // Lets the slots queued after finished (hiding the panel, showing the summary) run before
        // the checks.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!runner->isRunning());
        QVERIFY(!w.synchroPanel()->isVisible());
        QCOMPARE(w.progressBar()->value(), 100);
        // Progress must have been reported several times during the run, not only once at the end.
        QVERIFY(progress.count() >= 3);

        QCOMPARE(ui.shown().size(), 1);
        const QString text = ui.lastMessage();
        QVERIFY2(text.startsWith(QStringLiteral("Synchro Terminé\n")), qPrintable(text));
        // Of the three files only the first is integrated; its three lines match the Ventes count
        // checked below.
        QVERIFY(text.contains(QStringLiteral("1 fichier(s) intégré(s) soit 3 ligne(s)")));
        QVERIFY(text.contains(
            QStringLiteral("MACH00202122026.xls : Le classeur n'a pas de feuille « Detail ».")));
        QVERIFY(text.contains(QStringLiteral("MACH00303122026.xls : Classeur illisible : ")));
        // The summary box is shown with an empty title.
        QCOMPARE(ui.shown().first().title, QString());
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 3);
    }

    // The run cannot start: the window reports it through the error report (and its log),
    // never as a summary.
    void unreachableServerIsReportedNotFinished()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        SynchroSite site(server.port);
        // The site has already taken the server's port, so killing the server leaves a configured
        // port with nothing listening and the connection fails.
        server.process.kill();
        server.process.waitForFinished();
        site.db->executeNative(
            QStringLiteral("INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE TEST')"));
        AppSettings s = settingsOf(site);
        ScriptedUi ui;
        ui.queueAnswer(Ui::Answer::Ok);
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(w, ui);
        w.show();
        auto* runner = w.findChild<SynchroRunner*>(QStringLiteral("synchroRunner"));
        QVERIFY(runner);
        QSignalSpy finished(runner, &SynchroRunner::finished);
        QTest::mouseClick(w.button(QStringLiteral("CmdSync")), Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        QCOMPARE(ui.shown().size(), 1);
        // The error report's numbered form, not the "Synchro Terminé" summary.
        QVERIFY2(ui.lastMessage().startsWith(QStringLiteral("N°: 7 ")),
                 qPrintable(ui.lastMessage()));
        QVERIFY(!ui.lastMessage().contains(QStringLiteral("Synchro Terminé")));
        // The FTP password from the site's settings must not leak into the text shown.
        QVERIFY(!ui.lastMessage().contains(site.settings.password));
        // Exactly one line goes to the error log, tagged with the method that failed.
        QCOMPARE(site.logged().size(), 1);
        QVERIFY(site.logged().first().startsWith(QStringLiteral("IntegrationSynchroServ | ")));
    }

    // " Quitter" during a run: the user is told, the window answers and stays until the
    // run ends after a whole file, then closes. Each file is in the database whole or not at
    // all, and the next run brings the rest.
    void quitDuringARunEndsAfterAWholeFile()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // Four copies of the same workbook, named by k: k = 1 gives MACH00101122026.xls. Each
        // yields three sales lines, hence the multiples of 3 below.
        for (int k = 1; k <= 4; ++k)
            server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00%101122026.xls").arg(k));
        SynchroSite site(server.port);
        site.db->executeNative(
            QStringLiteral("INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE TEST')"));
        AppSettings s = settingsOf(site);
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(w, ui);
        w.resize(1024, 768);
        w.show();
        // Waiting for the window to be exposed ensures the clicks reach a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* runner = w.findChild<SynchroRunner*>(QStringLiteral("synchroRunner"));
        QSignalSpy finished(runner, &SynchroRunner::finished);
        QSignalSpy quit(&w, &FrmPrincipal::quitRequested);
        QTest::mouseClick(w.button(QStringLiteral("CmdSync")), Qt::LeftButton);
        QVERIFY(runner->isRunning());
        QTest::mouseClick(w.button(QStringLiteral("CmdClose")), Qt::LeftButton);
        QCOMPARE(ui.messages(), QStringList{QStringLiteral(
                                    "Synchronisation en cours : arrêt après le fichier en cours")});
        QVERIFY(w.isVisible());
        QCOMPARE(quit.count(), 0);
        // A second click while the run is still going adds no second notice.
        QTest::mouseClick(w.button(QStringLiteral("CmdClose")), Qt::LeftButton); // said once
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY(finished.wait(60000));
        QTest::qWait(50);
        QCOMPARE(quit.count(), 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(ui.messages().size(), 1); // no summary after quitting
        const qlonglong files = site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer"));
        // Fewer than four files prove the run stopped before reaching the end.
        QVERIFY(files < 4);
        // Each file counted in FichierTransfer brings exactly three sales and three details; a
        // partly written file would break the multiple.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 3 * files);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No")),
                 3 * files);

        // A fresh SynchroServ on the same settings and database picks up the remaining files, so
        // the total reaches 12 = 4 × 3.
        SynchroServ again(site.settings, *site.db);
        QVERIFY(again.IntegrationSynchroServ().allWell());
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 12);
    }

    // " Quitter" when the run's current file is its last: the run ends while the user
    // still reads the box; once it is answered the window closes, and the run's summary
    // is in the error log.
    void quitWhileTheRunEndsClosesWithTheSummaryLogged()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        SynchroSite site(server.port);
        site.db->executeNative(
            QStringLiteral("INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE TEST')"));
        AppSettings s = settingsOf(site);
        SlowReader ui;
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(w, ui);
        w.resize(1024, 768);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* runner = w.findChild<SynchroRunner*>(QStringLiteral("synchroRunner"));
        QSignalSpy finished(runner, &SynchroRunner::finished);
        QSignalSpy quit(&w, &FrmPrincipal::quitRequested);
        bool endedWhileShown = false;
        // The wait runs inside the message() call, so the run ends while the stop notice is still
        // unanswered; the flag records whether it ended in time.
        ui.whileStopIsShown = [&] { endedWhileShown = finished.wait(60000); };
        QTest::mouseClick(w.button(QStringLiteral("CmdSync")), Qt::LeftButton);
        QVERIFY(runner->isRunning());
        QTest::mouseClick(w.button(QStringLiteral("CmdClose")), Qt::LeftButton);
        QVERIFY(endedWhileShown);
        // Polled because the window closes only after the box is answered and the event loop
        // delivers the quit.
        QTRY_COMPARE(quit.count(), 1);
        QVERIFY(!w.isVisible());
        // Only the stop notice was shown; the run's summary went to the log instead of a box.
        QCOMPARE(ui.messages().size(), 1);
        const QStringList log = site.logged();
        QVERIFY2(!log.isEmpty() && log.last().startsWith(
                                       QStringLiteral("IntegrationSynchroServ | Synchro Terminé")),
                 qPrintable(log.join(u'\n')));
        // The figures logged are the database's.
        const qlonglong files = site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer"));
        const qlonglong lines = site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes"));
        // The logged counts must equal the rows actually in FichierTransfer and Ventes.
        QVERIFY2(
            log.last().contains(
                QStringLiteral("%1 fichier(s) intégré(s) soit %2 ligne(s)").arg(files).arg(lines)),
            qPrintable(log.last()));
    }
};

QTEST_MAIN(TestSynchroWindow)
#include "tst_synchrowindow.moc"
