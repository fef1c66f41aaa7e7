/*
 * Drives the report window offscreen as a user would, through real keys and clicks, against a
 * fixture database, and checks what the viewer, the date picker and the scripted message sink
 * receive. Each slot builds its own DbFixture, settings, Session, Ui and TestContext, then a
 * FenCompteRendu on them, so no slot shares state with another. A modal window opened from a click
 * blocks inside that click until it closes, so handlers are armed beforehand with onModal or
 * whenModal. Those handlers read the viewer's title and laid-out text, then close it.
 * ModalWatchdog guards each step that may open a modal.
 */
#include "core/Periode.h"
#include "core/Session.h"
#include "core/ui/Calendrier.h"
#include "core/ui/QtUi.h"
#include "reports/ui/FenCompteRendu.h"
#include "reports/ui/FenCrystalRep.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"

#include <QAction>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <functional>

// The report window offscreen: the period fields, the quick periods, the date picker and
// every report driven through the viewer.
class TstFenCompteRendu : public QObject
{
    Q_OBJECT

    // Runs fn on the next modal window that opens (the viewer, the date picker).
    static void onModal(std::function<void(QWidget*)> fn)
    {
        // The timer is heap-allocated with no parent because it must outlive this call and keep
        // firing inside the nested event loop that a modal dialog's exec() runs.
        auto* timer = new QTimer;
        // Polls every 20 ms until a modal appears; if none ever opens, the timer keeps polling.
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, fn] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                // The timer is stopped before fn runs, so fn is called once, for the first modal
                // only, even if fn itself opens another one.
                timer->stop();
                // deleteLater, not delete, because the timer is still emitting the signal whose
                // lambda is running.
                timer->deleteLater();
                fn(w);
            }
        });
        timer->start();
    }

    // Chooses an entry of the "other reports" menu from the keyboard.
    static bool chooseInMenu(FenCompteRendu& w, const QString& text)
    {
        // The loop below does not break, so if two entries share a caption, the last one is
        // chosen.
        auto* menu = w.findChild<QMenu*>(QStringLiteral("autresRapportsMenu"));
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                action = a;
        // False when no entry has that caption or the menu never becomes visible, so callers can
        // wrap the call in QVERIFY.
        if (!action)
            return false;
        // The position only needs to be on screen; (10, 10) inside the window is enough for the
        // menu to be exposed.
        menu->popup(w.mapToGlobal(QPoint(10, 10)));
        if (!QTest::qWaitForWindowExposed(menu))
            return false;
        // Return on the active action triggers it the same way a user's keyboard choice does,
        // without depending on where the action is drawn.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    }

    static void typePeriod(FenCompteRendu& w, const QString& debut, const QString& fin)
    {
        // Each field is cleared with select-all and Delete, then typed key by key, so the field's
        // own editing and validation see user input instead of a setText.
        for (const auto& [name, text] :
             {std::pair{"TextDebut", debut}, std::pair{"TextFin", fin}}) {
            auto* e = w.findChild<QLineEdit*>(QLatin1String(name));
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            QTest::keyClicks(e, text);
        }
    }

    // The templates of the repository stand for the report folder.
    static Session sessionWithTemplates()
    {
        Session session;
        // AUTOMAT_TEST_DATA is a string literal joined at compile time with the relative path, so
        // the report folder is resolved from the test data directory.
        session.ReportFolder = QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/");
        return session;
    }

private Q_SLOTS:
    void opensOnLastMonth()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        // LeMoisDernier of today gives the previous calendar month; the fields must open on it,
        // formatted by Periode::dateText.
        const auto last = Periode::LeMoisDernier(QDate::currentDate());
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("TextDebut"))->text(),
                 Periode::dateText(last.debut));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("TextFin"))->text(),
                 Periode::dateText(last.fin));
        // The start-of-year quick period sets the start to 1 January of the current year and the
        // end to today.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("debutAnneePushButton")),
                          Qt::LeftButton);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("TextDebut"))->text(),
                 Periode::dateText(QDate(QDate::currentDate().year(), 1, 1)));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("TextFin"))->text(),
                 Periode::dateText(QDate::currentDate()));
        // Five report buttons shown, the others in the menu, with the two options.
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("rapportsGroupBox"))
                     ->findChildren<QPushButton*>()
                     .size(),
                 5);
        // Of the window's 25 reports, 5 sit on buttons and the other 20 are in this menu.
        auto* menu = w.findChild<QMenu*>(QStringLiteral("autresRapportsMenu"));
        QVERIFY(menu);
        QStringList actions;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                actions << a->text();
        // The 20 menu reports, the "Dépassements de droits" entry and the two checkable options
        // (by reference, by designation); separators are excluded by the loop above.
        QCOMPARE(actions.size(), 20 + 1 + 2);
        QVERIFY(actions.contains(QStringLiteral("Salariés par No Machine")));
        // By-reference is the option checked when the window opens; articlesByDesignation switches
        // to the other one.
        QVERIFY(w.findChild<QAction*>(QStringLiteral("parReferenceAction"))->isChecked());
    }

    // Tab follows the screen, top to bottom: from "Jusqu'à" to "…" and on to the reports,
    // never back up to the quick periods, whose Space would replace the typed dates.
    void tabFollowsTheScreen()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        w.show();
        // Key events reach the focus widget only in the active window, so activation is forced and
        // awaited before any key is sent.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* fin = w.findChild<QLineEdit*>(QStringLiteral("TextFin"));
        const QString shown = fin->text();
        // Alt+J is the mnemonic of the "Jusqu'à" label, which hands focus to the end field; QTRY
        // because the focus change is delivered asynchronously.
        QTest::keyClick(w.windowHandle(), Qt::Key_J, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), fin);
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("calendrierToolButton"));
        key(Qt::Key_Tab);
        QVERIFY(w.findChild<QWidget*>(QStringLiteral("rapportsGroupBox"))
                    ->isAncestorOf(QApplication::focusWidget()));
        // Space on the focused report button must leave the typed end date untouched, which would
        // not hold if Tab had wrapped back to a quick period.
        key(Qt::Key_Space);
        QCOMPARE(fin->text(), shown);
        // The whole round from the first quick period to "Fermer": never back up.
        w.findChild<QPushButton*>(QStringLiteral("semaineDernierePushButton"))->setFocus();
        QStringList order;
        // Starts at -1 so the first widget passes whatever its height; after that each widget's
        // centre may sit at most 4 pixels above the lowest centre seen so far, which tolerates
        // widgets on one row that are not perfectly aligned.
        int top = -1;
        // 30 steps bound the loop if Tab never reaches "Fermer"; the QCOMPARE after the loop then
        // fails.
        for (int i = 0; i < 30; ++i) {
            QWidget* focus = QApplication::focusWidget();
            order << focus->objectName();
            const int y = focus->mapTo(&w, focus->rect().center()).y();
            // On failure the message lists the object names visited so far, in Tab order.
            QVERIFY2(y >= top - 4, qPrintable(order.join(QStringLiteral(" > "))));
            top = qMax(top, y);
            if (focus->objectName() == QLatin1String("fermerPushButton"))
                break;
            key(Qt::Key_Tab);
        }
        QCOMPARE(order.last(), QStringLiteral("fermerPushButton"));
    }

    void invalidFieldsSayWhich_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // 32/01/2026 has the date form but no such day; "demain" is not a date at all. Each field
        // must name itself in the refusal.
        QTest::addRow("start") << "TextDebut"
                               << "32/01/2026"
                               << "La date de départ n'est pas valide";
        QTest::addRow("end") << "TextFin"
                             << "demain"
                             << "La date de fin n'est pas valide";
    }
    void invalidFieldsSayWhich()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* e = w.findChild<QLineEdit*>(field);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        // Tab makes the field lose focus, and that is when the date is checked; QTRY waits for the
        // message.
        QTest::keyClick(e, Qt::Key_Tab);
        QTRY_COMPARE(ui.messages(), QStringList{message});
        QCOMPARE(e->text(), text); // kept as typed
        // A report that needs CA runs nothing with it.
        ui.clear();
        ModalWatchdog watchdog;
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cAParSitePushButton")),
                          Qt::LeftButton);
        // Clicking a report that needs the period must refuse with the same single message and
        // open no viewer.
        QVERIFY(!watchdog.fired());
        QCOMPARE(ui.messages(), QStringList{message});
    }

    // A wrong date typed, then a report's button clicked at once: said once, not once for
    // the field left and once more for the report.
    void invalidDateThenReportSaidOnce_data() { invalidFieldsSayWhich_data(); }
    void invalidDateThenReportSaidOnce()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* e = w.findChild<QLineEdit*>(field);
        e->setFocus();
        e->selectAll();
        // The field is left by clicking the report button straight away, with no Tab, so the
        // focus-out check and the report's own check can both fire.
        typeText(QApplication::focusWidget(), text);
        ModalWatchdog watchdog;
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cAParSitePushButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!ui.messages().isEmpty());
        // A few extra event rounds let any queued second message arrive before the count is
        // checked.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!watchdog.fired());
        QCOMPARE(ui.messages(), QStringList{message});
        // Back in the field, what was typed selected.
        QCOMPARE(QApplication::focusWidget(), e);
        QCOMPARE(e->selectedText(), text);
    }

    // A date refused as the focus leaves for the menu, in the real message box answered with
    // Enter: the menu is not pulled from under itself, and the field comes back with what
    // was typed selected, so the next date typed replaces it.
    void refusedDateWhileTheMenuOpens()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        // QtUi shows real message boxes rather than recording them, which is what makes the box a
        // modal widget here.
        QtUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        // The window becomes the QObject parent of ui, tying the message box's owner to the
        // window.
        ui.setParent(&w);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ModalWatchdog watchdog(10000);
        auto* debut = w.findChild<QLineEdit*>(QStringLiteral("TextDebut"));
        QTest::mouseClick(debut, Qt::LeftButton);
        // Ctrl+A selects the field's whole text, so "45/13" replaces it; the 13th month makes the
        // date invalid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("45/13"));
        QString said;
        // Reads the text of the message box's label, whose object name is qt_msgbox_label in Qt's
        // QMessageBox, then answers with Return.
        whenModal([&](QWidget* box) {
            said = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            key(Qt::Key_Return);
        });
        // Alt+A moves the focus towards the menu, which triggers the date check while the menu is
        // opening.
        QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(!said.isEmpty());
        // The box must be gone and no other modal left behind; the watchdog checks that nothing
        // hung meanwhile.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!watchdog.fired());
        QCOMPARE(said, QStringLiteral("La date de départ n'est pas valide"));
        // As the window manager does once the message is gone.
        QApplication::setActiveWindow(&w);
        QTRY_COMPARE(QApplication::focusWidget(), debut);
        QCOMPARE(debut->selectedText(), QStringLiteral("45/13"));
        // The selection left on "45/13" means these keys replace it entirely, giving exactly the
        // new date.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("01/02/2026"));
        QCOMPARE(debut->text(), QStringLiteral("01/02/2026"));
    }

    void noSaleInThePeriod()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        // Reports that fill CA ask the context for a connection through this connector; here it is
        // a fresh connection to the fixture database.
        wContext.context().connector = [&f] { return f.connect(); };
        FenCompteRendu w(wContext);
        // January 2020 lies before every fixture sale, so the monthly report has nothing to
        // summarise.
        typePeriod(w, QStringLiteral("01/01/2020"), QStringLiteral("31/01/2020"));
        ModalWatchdog watchdog;
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cAMensuelPushButton")),
                          Qt::LeftButton);
        QVERIFY(!watchdog.fired());
        QCOMPARE(ui.messages(),
                 QStringList{QStringLiteral("Il n'y a pas eu d'opérations sur cette période")});
        // The empty period is reported as a warning, and no viewer opens.
        QCOMPARE(ui.shown().first().icon, Ui::Icon::Warning);
    }

    // CA cannot take a line of the period: the monthly report still shows, CA stays as it
    // was, and the failure is told at the next report and when the window closes.
    void failedFillIsTold()
    {
        DbFixture f;
        // The trigger aborts any insert of a CA row designated 'REFUS', so filling CA for a period
        // holding that line fails.
        f.db->executeNative(
            QStringLiteral("CREATE TRIGGER CARefus BEFORE INSERT ON CA WHEN NEW.Designation = "
                           "'REFUS' BEGIN SELECT RAISE(ABORT, 'ligne refusée'); END"));
        // Sale 900 falls inside February 2026, and its single line is the refused 'REFUS' with a
        // quantity of 4.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, Utilisateur) VALUES (900, "
            "900, '2026-02-10 10:00:00', 1, '100001')"));
        f.db->executeNative(
            QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, Designation, "
                           "Quantite) VALUES (900, 900, 1000, 'REFUS', 4)"));
        // A row already in CA lets the test check afterwards that the failed fill left CA as it
        // was.
        f.db->executeNative(
            QStringLiteral("INSERT INTO CA (Designation, Quantite) VALUES ('AVANT', 2)"));
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        wContext.context().connector = [&f] { return f.connect(); };
        FenCompteRendu w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        typePeriod(w, QStringLiteral("01/02/2026"), QStringLiteral("28/02/2026"));
        auto* button = w.findChild<QPushButton*>(QStringLiteral("cAMensuelPushButton"));
        const QString failure =
            QStringLiteral("La table CA n'a pas pu être remplie pour la période "
                           "du 01/02/2026 au 28/02/2026");
        // Two runs of the same report: the first failure is told only when the second report
        // starts, and the second failure is told when the window closes.
        for (int report = 0; report < 2; ++report) {
            QString firstPage;
            ModalWatchdog watchdog(15000);
            // Whatever modal opens, the viewer or anything else, is closed with Escape so that the
            // click can return.
            onModal([&](QWidget* modal) {
                if (auto* viewer = qobject_cast<FenCrystalRep*>(modal))
                    firstPage = viewer->layout().toText();
                QTest::keyClick(modal, Qt::Key_Escape);
            });
            QTest::mouseClick(button, Qt::LeftButton);
            // The viewer must still show a first page even though the fill failed.
            QTRY_VERIFY(!firstPage.isEmpty());
            QVERIFY(!watchdog.fired());
            // The units sold in February, by hand: 1 + 2 + 3 + 2 + 1, and the 4 that CA refuses.
            QVERIFY2(firstPage.contains(QStringLiteral("« 13 »")), qPrintable(firstPage));
            // The first report's failure is told before the second report shows.
            QCOMPARE(ui.messages().size(), report);
            if (report == 1)
                QVERIFY2(ui.messages().constFirst().contains(failure),
                         qPrintable(ui.messages().constFirst()));
        }
        // CA as it was before the reports.
        const ResultTable ca = f.db->queryNative(QStringLiteral("SELECT Designation FROM CA"));
        QCOMPARE(ca.rows.size(), 1);
        QCOMPARE(ca.rows[0][0].toString(), QStringLiteral("AVANT"));
        // The second report's failure, when the window closes.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(ui.messages().size(), 2);
        QVERIFY2(ui.messages().constLast().contains(failure),
                 qPrintable(ui.messages().constLast()));
    }

    // Every report of the window opens in the viewer with its title and its lines. The
    // captions and titles are written here, not read from the window's own table.
    void everyReportOpensInTheViewer()
    {
        // One expected report: its caption, whether it sits on a button or in the menu, whether it
        // needs the period and CA, and the viewer title it must show.
        struct Expected {
            const char* caption; // empty: the picture button of the monthly graph
            bool onButton;
            bool needsCA;
            const char* title;
        };
        const QList<Expected> expected = {
            {"C.A. par site", true, true, "Consommations par Sites"},
            {"C.A. par type de produit", true, true, "Consommations par Familles"},
            {"C.A. Mensuel par site", true, true, "CA Mensuel"},
            {"C.A. Mensuel", true, true, "Consommations Mensuel"},
            {"", true, true, "Consommations Mensuel"},
            {"Consommations par Services", false, true, "Consommations par Services"},
            {"Consommations par Salariés", false, true, "Consommations par Salariés"},
            {"Consommations par Profil", false, true, "Consommations par Profil"},
            {"Consommations par Fournisseurs", false, true, "Consommations par Fournisseurs"},
            {"Consommations Services par salariés", false, true,
             "Consommations par Services par salarié"},
            {"Consommations par Profil par salariés", false, true,
             "Consommations par Profil par salarié"},
            {"Consommations par Articles", false, true, "Consommations par Articles"},
            {"Article en stock", false, false, "Articles en stock"},
            {"Valeur du Stock", false, false, "Valeur du stock"},
            {"Valeur du Stock par Fournisseur", false, false, "Valeur du stock"},
            {"Article à commander", false, false, "Article à commander"},
            {"Salariés par Nom", false, false, "Salariés"},
            {"Salariés par Badge", false, false, "Salariés"},
            {"Salariés par Site", false, false, "Salariés"},
            {"Salariés par Service", false, false, "Salariés"},
            {"Salariés par Profil", false, false, "Salariés"},
            {"Salariés par Taille chaussure", false, false, "Salariés"},
            {"Salariés par Taille main", false, false, "Salariés"},
            {"Salariés par No Matricule", false, false, "Salariés"},
            {"Salariés par No Machine", false, false, "Salariés"},
        };
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        // CA filled behind the summaries on a second connection, as the program opens it.
        TestContext wContext(*f.db, ui, s, session);
        wContext.context().connector = [&f] { return f.connect(); };
        FenCompteRendu w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The end date is typed with a two-digit year; reports that show the period must print it
        // as 28/02/2026.
        typePeriod(w, QStringLiteral("01/02/2026"), QStringLiteral("28/02/26"));
        auto* menu = w.findChild<QMenu*>(QStringLiteral("autresRapportsMenu"));
        int opened = 0;
        for (const Expected& r : expected) {
            const QString caption = QString::fromUtf8(r.caption);
            QString firstPage;
            QString title;
            // A new watchdog for each report, so a hang is pinned on that report's caption.
            ModalWatchdog watchdog(15000); // one viewer at a time, each closed
            onModal([&](QWidget* modal) {
                if (auto* viewer = qobject_cast<FenCrystalRep*>(modal)) {
                    title = viewer->windowTitle();
                    const QString all = viewer->layout().toText();
                    // Keeps the text up to the second page's marker; when there is no second page,
                    // indexOf gives -1, and QString::left with a negative count returns the whole
                    // string.
                    firstPage = all.left(all.indexOf(QStringLiteral("\npage 2 ")));
                }
                // Closing each viewer lets the click or the menu's Return come back before the
                // next report.
                modal->close();
            });
            if (r.onButton) {
                // An empty caption means the graph's picture button, found by object name; the
                // others are found by their button text.
                auto* b = caption.isEmpty()
                              ? w.findChild<QPushButton*>(QStringLiteral("graphiquePushButton"))
                              : [&] {
                                    for (auto* p : w.findChildren<QPushButton*>())
                                        if (p->text() == caption)
                                            return p;
                                    // The cast gives the lambda a single return type of
                                    // QPushButton*, so a missing caption yields null and fails the
                                    // QVERIFY2.
                                    return static_cast<QPushButton*>(nullptr);
                                }();
                QVERIFY2(b, qPrintable(caption));
                QTest::mouseClick(b, Qt::LeftButton);
            } else {
                // The menu, from the keyboard.
                QAction* action = nullptr;
                for (QAction* a : menu->actions())
                    if (a->text() == caption)
                        action = a;
                QVERIFY2(action, qPrintable(caption));
                menu->popup(w.mapToGlobal(QPoint(10, 10)));
                QVERIFY(QTest::qWaitForWindowExposed(menu));
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                // The menu must be closed before the next iteration opens it again.
                QTRY_VERIFY(!menu->isVisible());
            }
            QTRY_VERIFY2(!title.isEmpty(), qPrintable(caption));
            QVERIFY2(!watchdog.fired(), qPrintable(caption));
            QVERIFY2(title == QString::fromUtf8(r.title), qPrintable(caption + " : " + title));
            // Every report's first page carries the fixture company name.
            QVERIFY2(firstPage.contains(QStringLiteral("« SOCIETE TEST »")),
                     qPrintable(caption + firstPage));
            // Only reports built on CA print the period, with the two-digit year expanded, and the
            // total of their lines.
            if (r.needsCA) {
                QVERIFY2(
                    firstPage.contains(QStringLiteral("« Période du 01/02/2026 au 28/02/2026 »")),
                    qPrintable(caption + firstPage));
                QVERIFY2(firstPage.contains(QStringLiteral("« 9 »")),
                         qPrintable(caption + firstPage)); // the total of the lines
            }
            ++opened;
        }
        // Exactly 25 reports were opened: 5 by button and 20 from the menu.
        QCOMPARE(opened, 25);
        // The window offers no report beyond these: its menu holds these entries only,
        // and the entitlements list, which depassementsOfThePeriod tries.
        QStringList offered;
        // Separators, the checkable options and the "Dépassements de droits" entry are left out;
        // what remains must equal the expected menu captions, in the same order.
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !a->isCheckable() &&
                a->objectName() != QLatin1String("depassementsDeDroitsAction"))
                offered << a->text();
        QStringList inMenu;
        for (const Expected& r : expected)
            if (!r.onButton)
                inMenu << QString::fromUtf8(r.caption);
        QCOMPARE(offered, inMenu);
        // No message at all across the 25 reports.
        QCOMPARE(ui.messages(), QStringList());
    }

    void articlesByDesignation()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Choosing the option from the menu checks it; the later articles report then lists
        // designations with their reference in parentheses.
        QVERIFY(chooseInMenu(w, QStringLiteral("Par désignation")));
        QVERIFY(w.findChild<QAction*>(QStringLiteral("parDesignationAction"))->isChecked());
        typePeriod(w, QStringLiteral("01/02/2026"), QStringLiteral("28/02/2026"));
        QString firstPage;
        ModalWatchdog watchdog(15000);
        onModal([&](QWidget* modal) {
            if (auto* viewer = qobject_cast<FenCrystalRep*>(modal))
                firstPage = viewer->layout().toText();
            modal->close();
        });
        QVERIFY(chooseInMenu(w, QStringLiteral("Consommations par Articles")));
        QTRY_VERIFY(!firstPage.isEmpty());
        QVERIFY(!watchdog.fired());
        QVERIFY(firstPage.contains(QStringLiteral("« Bouchons d'oreille  T.U.  (1002) »")));
    }

    void calendarSelectsARange()
    {
        // Opens on February 2026, whose 28 days are shown in the labels.
        Calendrier c({QDate(2026, 2, 1), QDate(2026, 2, 28)});
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        // It opens on the caller's period.
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("debutLabel"))->text(),
                 QStringLiteral("01/02/2026"));
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("finLabel"))->text(),
                 QStringLiteral("28/02/2026"));
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("joursLabel"))->text(),
                 QStringLiteral("28 Jours"));
        auto* view = c.findChild<QCalendarWidget*>()->findChild<QTableView*>();
        view->setFocus();
        // Return on the 1st starts a range: one day.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("joursLabel"))->text(),
                 QStringLiteral("1 Jour"));
        QCOMPARE(c.PeriodEnd(), QDate(2026, 2, 1));
        // Two days on, Return ends it.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Right);
        // Two Rights move to 3 February; Return closes the range: 1 to 3 February, 3 days counted
        // inclusively.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(c.PeriodStart(), QDate(2026, 2, 1));
        QCOMPARE(c.PeriodEnd(), QDate(2026, 2, 3));
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("joursLabel"))->text(),
                 QStringLiteral("3 Jours"));
        // A day before the start with shift moves the start.
        QTest::keyClick(view, Qt::Key_Up);
        // Up moves one week back, from 3 February to 27 January; Shift+Return moves only the
        // start, giving 27 January to 3 February: 5 January days plus 3 is 8.
        QTest::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(c.PeriodStart(), QDate(2026, 1, 27));
        QCOMPARE(c.NbJourselectionne(), 8);
    }

    // A period over the whole calendar is painted on the months shown only, and still
    // where the user pages to.
    void calendarPaintsTheMonthsShown()
    {
        // A range from 1753 to 9999 covers every date the calendar can show, yet only the visible
        // page may carry text formats.
        Calendrier c({QDate(1753, 1, 1), QDate(9999, 12, 31)});
        auto* calendar = c.findChild<QCalendarWidget*>(QStringLiteral("moisCalendarWidget"));
        QVERIFY(calendar);
        calendar->setCurrentPage(2026, 2);
        // A month's grid shows six weeks at most.
        QVERIFY2(calendar->dateTextFormat().size() <= 6 * 7,
                 qPrintable(QString::number(calendar->dateTextFormat().size())));
        const QBrush painted = calendar->dateTextFormat(QDate(2026, 2, 14)).background();
        QVERIFY(painted.style() != Qt::NoBrush);
        // May is not the current page yet, so its days have no background.
        QCOMPARE(calendar->dateTextFormat(QDate(2026, 5, 14)).background().style(), Qt::NoBrush);
        calendar->setCurrentPage(2026, 5);
        // After paging to May, its days get the same background brush that February's had.
        QCOMPARE(calendar->dateTextFormat(QDate(2026, 5, 14)).background(), painted);
        QVERIFY(calendar->dateTextFormat().size() <= 6 * 7);
        // A range inside a month: its days only.
        c.pick(QDate(2026, 5, 10), false);
        c.pick(QDate(2026, 5, 12), false);
        QCOMPARE(calendar->dateTextFormat(QDate(2026, 5, 9)).background().style(), Qt::NoBrush);
        QCOMPARE(calendar->dateTextFormat(QDate(2026, 5, 11)).background(), painted);
        QCOMPARE(c.NbJourselectionne(), 3);
    }

    void calendarFromTheWindow()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        typePeriod(w, QStringLiteral("10/03/2026"), QStringLiteral("20/03/2026"));
        QDate shownStart;
        ModalWatchdog watchdog;
        // The picker must open on the typed start, 10 March; Down moves a week to 17 March, and
        // Return on that day alone makes a one-day range.
        onModal([&](QWidget* modal) {
            auto* c = qobject_cast<Calendrier*>(modal);
            QVERIFY(c);
            shownStart = c->PeriodStart();
            auto* view = c->findChild<QCalendarWidget*>()->findChild<QTableView*>();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Down);
            QTest::keyClick(view, Qt::Key_Return); // a single day
            // Closing with "Fermer" copies the picked range back into both fields.
            QTest::mouseClick(c->findChild<QPushButton*>(QStringLiteral("fermerPushButton")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("calendrierToolButton")),
                          Qt::LeftButton);
        QVERIFY(!watchdog.fired());
        QCOMPARE(shownStart, QDate(2026, 3, 10));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("TextDebut"))->text(),
                 QStringLiteral("17/03/2026"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("TextFin"))->text(),
                 QStringLiteral("17/03/2026"));
    }

    // "Dépassements de droits" of the typed period, from the menu with the keyboard: the
    // viewer shows who took more than his entitlement, and the employees without one.
    void depassementsOfThePeriod()
    {
        DbFixture f;
        AppSettings s = f.settings();
        Session session = sessionWithTemplates();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s, session);
        FenCompteRendu w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The end date uses a two-digit year here as well.
        typePeriod(w, QStringLiteral("01/02/2026"), QStringLiteral("28/02/26"));
        QString title, text;
        ModalWatchdog watchdog(15000);
        onModal([&](QWidget* modal) {
            if (auto* viewer = qobject_cast<FenCrystalRep*>(modal)) {
                title = viewer->windowTitle();
                text = viewer->layout().toText();
            }
            modal->close();
        });
        // The entry is chosen from the menu with the keyboard, like the other menu reports.
        QVERIFY(chooseInMenu(w, QStringLiteral("Dépassements de droits")));
        QTRY_VERIFY(!title.isEmpty());
        QVERIFY(!watchdog.fired());
        QCOMPARE(title, QStringLiteral("Dépassements de droits"));
        // MARTIN: 3 of 1000 for 2 allowed (2 x 28 / 30): 1 x 3,20 €; 2 of 1001 outside his
        // profile, in their own section: 6,40 €.
        QVERIFY2(text.contains(QStringLiteral("Total service PRODUCTION")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("MARTIN")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("« 3,20 € »")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("« Total Articles hors profil »")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("« 6,40 € »")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Salariés sans profil")), qPrintable(text));
        // A successful report shows no message.
        QVERIFY(ui.shown().isEmpty());

        // A period where nobody took anything says so.
        typePeriod(w, QStringLiteral("01/01/2020"), QStringLiteral("31/01/2020"));
        QVERIFY(chooseInMenu(w, QStringLiteral("Dépassements de droits")));
        QTRY_COMPARE(ui.messages(),
                     QStringList{"Aucun salarié n'a pris plus que ses droits sur cette période."});
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot, with each _data slot feeding
// the slot of the same name.
QTEST_MAIN(TstFenCompteRendu)
#include "tst_fencompterendu.moc"
