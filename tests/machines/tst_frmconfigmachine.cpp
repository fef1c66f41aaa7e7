/*
 * Drives the machine configuration window and the locker window through Qt Test as a user would,
 * each test against its own SQLite fixture. machines() gives that fixture three machines: machine
 * 1 with four floors of nine slots, machine 2 with 36 one-slot columns plus an extra floor-12 row,
 * and locker machine 3 with 72 lockers. A test wraps the database, a ScriptedUi, settings and a
 * session in a TestContext, shows the window, then acts with clicks, keys and Alt mnemonics.
 * Answers and typed text are queued on the ScriptedUi before the action that asks for them, and
 * ui.shown() counts what was asked. The article picker and the sheet printer are replaced by
 * lambdas, so results are read from widgets, from those lambdas and from the database.
 */
#include "MachineFixture.h"
#include "core/Session.h"
#include "core/db/Recordset.h"
#include "machines/ui/FrmConfigMachine.h"
#include "machines/ui/FrmConfigMachineCasier.h"
#include "machines/ui/FrmTournee.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"

#include <QApplication>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

namespace
{

// Fills the fixture with machines 1, 2 and 3; the rows, counts and colours the tests expect all
// follow from the numbers used here.
void machines(MachineFixture& f)
{
    // All the single-row inserts that machine, plan and addSlots issue below run inside this
    // transaction and are committed together at the end.
    Database::Transaction t(*f.db);
    // Machine 1: type 3, loaded by floor, 36 slots over 4 doors, located in "Atelier".
    f.machine(1, 3, QStringLiteral("ETAGE"), 36, 4, QStringLiteral("Atelier"));
    for (int e = 1; e <= 4; ++e)
        f.plan(1, e, e == 4 ? 0 : 1499 + e);
    for (int floor = 1; floor <= 4; ++floor)
        f.addSlots(1, floor, 1, 9, 0);
    // Five of floor 2's nine slots now hold 1501, the lowest-numbered ones, NoEmpl 10 to 14; the
    // other floors stay empty. This is why floor 2 shows 5 and 4 in its grid row and refuses a new
    // article in configuration mode.
    f.fill(1, 2, 0, 5, 1501);
    // Machine 2: type 8, loaded by column, 186 slots over 5 doors; with no location given, the
    // fixture names it "Machine 2".
    f.machine(2, 8, QStringLiteral("COLONNE"), 186, 5);
    for (int e = 1; e <= 37; ++e)
        f.plan(2, e, e == 37 ? 1504 : 0);
    for (int c = 1; c <= 36; ++c)
        f.addSlots(2, 1, c, 1, 0);
    // Two more slots on floor 12, column 1, both holding 1504; the grid shows them as its 37th
    // row, "Etage 12", with a count of 2.
    f.addSlots(2, 12, 1, 2, 1504);
    // Machine 3: a locker machine of type 6 with 72 lockers over 2 doors, located in "Vestiaires".
    f.machine(3, 6, QStringLiteral("CASIER"), 72, 2, QStringLiteral("Vestiaires"));
    // Each locker e gets one plan row and one empty slot in column e; only locker 1 plans an
    // article, 1503, whose empty supplier reference is what lets the locker grid show "1503"
    // itself.
    for (int e = 1; e <= 72; ++e) {
        f.plan(3, e, e == 1 ? 1503 : 0);
        f.addSlots(3, 1, e, 1, 0);
    }
    t.commit();
}

// Opens a row of a table view the way a user does: a plain click makes the row current, then a
// double-click lands at the same point.
void doubleClickRow(QTableView* view, int row)
{
    // The first column's rectangle is enough to hit the row; it is in viewport coordinates, which
    // is why both events are sent to the viewport and not to the view.
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

// Test cases for FrmConfigMachine and FrmConfigMachineCasier; QTEST_MAIN runs each private slot,
// and roundFromTheKeyboard once per row of its _data slot.
class TstFrmConfigMachine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Double-clicking machine 1 swaps the list for its floor grid and turns "Fermer" into "Autre
    // Machine". The floor-2 row shows Lunettes (1501), 5 filled slots, 4 still empty of its 9, and
    // 500/9 ≈ 55.6, which is 5/9 as a percentage. The same button first returns to the list, then
    // closes the window, and nothing is asked on the way.
    void floorMachineShowsItsGrid()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        auto* fermer = w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"));
        QVERIFY(list->isVisible());
        // The refill-sheet command is hidden while the list shows; it appears with the grid.
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("remplirPushButton"))->isVisible());
        doubleClickRow(list, 0);
        QVERIFY(grid->isVisible());
        QCOMPARE(fermer->text(), QStringLiteral("&Autre Machine"));
        QCOMPARE(grid->rowCount(), 4);
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("Etage 2"));
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("Lunettes"));
        QCOMPARE(grid->item(1, 4)->text(), QStringLiteral("5"));
        QCOMPARE(grid->item(1, 5)->text(), QStringLiteral("4"));
        // The percentage is read from the UserRole data rather than the text, so the exact value
        // 500/9 can be compared.
        QCOMPARE(grid->item(1, 6)->data(Qt::UserRole).toDouble(), 500.0 / 9);
        // Even rows are banded, odd rows keep the default colour.
        QCOMPARE(grid->item(1, 1)->background().color(), FrmConfigMachine::bandColour());
        // Row 0 has no brush at all, so its brush style is checked instead of a colour.
        QCOMPARE(grid->item(0, 1)->background().style(), Qt::NoBrush);
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("remplirPushButton"))->isVisible());
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("globalPushButton"))->isVisible());
        // Configuration mode: the floors with articles keep theirs, the save command shows.
        auto* enregistrer = w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"));
        QVERIFY(!enregistrer->isVisible());
        // Entering configuration mode sets the layout's flag and reveals the save button that was
        // hidden just above.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton")),
                          Qt::LeftButton);
        QVERIFY(w.layout().ModeConfiguration);
        QVERIFY(enregistrer->isVisible());
        // Back to the list, then the window closes.
        QTest::mouseClick(fermer, Qt::LeftButton);
        QVERIFY(list->isVisible());
        QCOMPARE(fermer->text(), QStringLiteral("&Fermer"));
        QTest::mouseClick(fermer, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        // No message and no question was raised anywhere in the sequence.
        QVERIFY(ui.shown().isEmpty());
    }

    // "Identifiant des ventes" on the list's current machine: the one typed is kept; the
    // command is the list's.
    void identifierOfTheCurrentMachine()
    {
        MachineFixture f;
        machines(f);
        // Machine 2 starts with identifier 'DA02', which the prompt must replace.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (2, 'DA02')"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        // The keyboard steps need the window active so the list can hold the focus.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        // From the first row, Down makes machine 2 current.
        key(Qt::Key_Down);
        QCOMPARE(w.layout().machines().value(QStringLiteral("NoMachine")).toInt(), 2);
        // The text the prompt will be answered with, queued before the command that asks for it.
        ui.queueText(QStringLiteral("DA-22"));
        QTest::keyClick(w.windowHandle(), Qt::Key_I, Qt::AltModifier);
        QTRY_COMPARE(ui.shown().size(), 1);
        QCOMPARE(ui.shown()[0].kind, QStringLiteral("prompt"));
        // The prompt names the current machine; the trailing space keeps a larger number such as
        // machine 22 from matching.
        QVERIFY(ui.shown()[0].text.contains(QLatin1String("machine 2 ")));
        // The typed identifier replaced 'DA02' in MachineIdent.
        QCOMPARE(f.db->queryNative(QStringLiteral(
                                       "SELECT IdentMachine FROM MachineIdent WHERE NoMachine = 2"))
                     .rows.value(0)
                     .value(0)
                     .toString(),
                 QStringLiteral("DA-22"));
        // Focus is back on the list after the prompt, so the next Return reaches it.
        QCOMPARE(QApplication::focusWidget(), list);
        // Return opens the current machine, where the identifier command is hidden; Escape brings
        // back the list and the command with it.
        key(Qt::Key_Return);
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("identifiantPushButton"))->isVisible());
        key(Qt::Key_Escape);
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("identifiantPushButton"))->isVisible());
    }

    // Several machines chosen from the keyboard make one round, in the order chosen; Return
    // on the list still opens the current machine.
    void roundFromTheKeyboard_data()
    {
        // machines is the expected round in order; opened is the machine that Return on the list
        // opens afterwards, that is the list's current row.
        QTest::addColumn<QList<QList<int>>>("keys"); // {key, modifiers}
        QTest::addColumn<QList<int>>("machines");
        QTest::addColumn<int>("opened");
        // Modifiers are kept as ints so one key step fits in a QList<int>.
        const int shift = int(Qt::ShiftModifier), ctrl = int(Qt::ControlModifier);
        // From machine 1, Shift+Down extends the selection to machine 2: round {1, 2}, current
        // machine 2.
        QTest::newRow("Maj+Bas") << QList<QList<int>>{{Qt::Key_Down, shift}} << QList<int>{1, 2}
                                 << 2;
        // Down makes machine 2 current and selected; Ctrl+Up moves to machine 1 without selecting
        // it, and Ctrl+Space adds it: round {2, 1}, in the order chosen, current machine 1.
        QTest::newRow("Ctrl+Espace")
            << QList<QList<int>>{{Qt::Key_Down, 0}, {Qt::Key_Up, ctrl}, {Qt::Key_Space, ctrl}}
            << QList<int>{2, 1} << 1;
        // Shift+Down twice selects machines 1 to 3; Ctrl+Up moves to machine 2 and Ctrl+Space
        // removes it: round {1, 3}, current machine 2.
        QTest::newRow("Ctrl retire") << QList<QList<int>>{{Qt::Key_Down, shift},
                                                          {Qt::Key_Down, shift},
                                                          {Qt::Key_Up, ctrl},
                                                          {Qt::Key_Space, ctrl}}
                                     << QList<int>{1, 3} << 2;
        // A single current machine, 2, with no extended selection still makes a round of one.
        QTest::newRow("une seule") << QList<QList<int>>{{Qt::Key_Down, 0}} << QList<int>{2} << 2;
    }

    // Plays the row's keys on the list, opens the round with Alt+U, compares the machines of the
    // round window with the expected ones, then checks that Return opens the expected machine.
    void roundFromTheKeyboard()
    {
        QFETCH(QList<QList<int>>, keys);
        QFETCH(QList<int>, machines);
        QFETCH(int, opened);
        // The qualifier reaches the free function, because QFETCH above declared a local list
        // named machines that hides it.
        MachineFixture f;
        ::machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        // Its fired() state also ends the waits below, and it must stay false for the test to
        // pass.
        ModalWatchdog watchdog(10000);
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        // Each step first checks that the list still has focus, so a key lost to another widget
        // fails at that step.
        for (const QList<int>& k : keys) {
            QCOMPARE(QApplication::focusWidget(), list);
            key(Qt::Key(k[0]), Qt::KeyboardModifiers(k[1]));
        }
        QList<int> round;
        bool tableShown = false;
        // Registered before the command: when the round window opens modally, the handler records
        // its machines and whether its lines table shows, then Escape closes it so the test can go
        // on.
        whenModal([&](QWidget* modal) {
            if (auto* t = qobject_cast<FrmTournee*>(modal)) {
                for (const MachineRefill& m : t->round().machines)
                    round << m.machine.NoMachine;
                tableShown = modal->findChild<QTableWidget*>(QStringLiteral("lignesTableWidget"))
                                 ->isVisible();
            }
            key(Qt::Key_Escape);
        });
        // Alt+U is the round command's mnemonic.
        QTest::keyClick(w.windowHandle(), Qt::Key_U, Qt::AltModifier);
        // The wait ends once the handler has run or once the watchdog has fired.
        QTRY_VERIFY(!round.isEmpty() || watchdog.fired());
        // The round window must be gone before keys are sent to the list again.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!watchdog.fired());
        // If a message was shown, its text is printed with the failed check.
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        QCOMPARE(round, machines);
        QVERIFY(tableShown);

        // Back on the list, Return opens the current machine; the round is a list command.
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Return opens the list's current machine on page 1 of the stacked widget, and that
        // machine is the expected one; the round command is hidden there and returns with Escape.
        key(Qt::Key_Return);
        QVERIFY(w.findChild<QStackedWidget*>()->currentIndex() == 1);
        QCOMPARE(w.layout().machines().value(QStringLiteral("NoMachine")).toInt(), opened);
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("tourneePushButton"))->isVisible());
        key(Qt::Key_Escape);
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("tourneePushButton"))->isVisible());
    }

    // "Tout sélectionner" (Alt+S) chooses every machine of the list for the round, in the
    // list's order; the button goes with the round's when a machine is open.
    void roundOfAllMachines()
    {
        MachineFixture f;
        ::machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        ModalWatchdog watchdog(10000);
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        // The expected round is every machine of the fixture by number, here 1, 2 and 3.
        QList<int> expected;
        for (const auto& r :
             f.db->queryNative(QStringLiteral("SELECT NoMachine FROM Machines ORDER BY NoMachine"))
                 .rows)
            expected << r.value(0).toInt();
        // More than one machine, so a round of all machines differs from a round of the current
        // one.
        QVERIFY(expected.size() > 1);
        // Alt+S selects all rows of the list.
        QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::AltModifier);
        // A mnemonic clicks its button after the button's animation.
        QTRY_COMPARE(list->selectionModel()->selectedRows().size(), expected.size());
        // Selecting every machine leaves the focus on the list.
        QCOMPARE(QApplication::focusWidget(), list);
        QList<int> round;
        whenModal([&](QWidget* modal) {
            if (auto* t = qobject_cast<FrmTournee*>(modal))
                for (const MachineRefill& m : t->round().machines)
                    round << m.machine.NoMachine;
            key(Qt::Key_Escape);
        });
        QTest::keyClick(w.windowHandle(), Qt::Key_U, Qt::AltModifier);
        QTRY_VERIFY(!round.isEmpty() || watchdog.fired());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!watchdog.fired());
        // The round keeps the list's order.
        QCOMPARE(round, expected);
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));

        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Inside a machine the select-all command is hidden; back on the list it shows again.
        key(Qt::Key_Return);
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("toutPushButton"))->isVisible());
        key(Qt::Key_Escape);
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("toutPushButton"))->isVisible());
    }

    // Machine 2's grid has 37 rows: its 36 columns as "Colonne 1" to "Colonne 36", then the
    // planned row for 1504, shown as "Etage 12" with its 2 slots and painted in the extra-floor
    // colour.
    void type8ExtraRowInMagenta()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        // Down then Return on the list opens machine 2, the second row.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        QCOMPARE(grid->rowCount(), 37);
        QCOMPARE(grid->item(36, 0)->text(), QStringLiteral("Etage 12"));
        QCOMPARE(grid->item(36, 4)->text(), QStringLiteral("2"));
        QCOMPARE(grid->item(36, 1)->background().color(), FrmConfigMachine::extraFloorColour());
        QCOMPARE(grid->item(35, 0)->text(), QStringLiteral("Colonne 36"));
    }

    // Double-clicking machine 3, the list's third row, calls the OuvrirCasier hook with 3 and
    // leaves the floor grid hidden.
    void lockerMachineGoesToTheLockerWindow()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        QList<int> opened;
        // The hook replaces the opening of the locker window, so only the machine number is
        // recorded.
        w.OuvrirCasier = [&](int machine) { opened << machine; };
        w.show();
        doubleClickRow(w.findChild<QTableView*>(QStringLiteral("machinesTableView")), 2);
        QCOMPARE(opened, QList<int>{3});
        QVERIFY(!w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"))->isVisible());
    }

    // Machine 3's 72 lockers are laid out as 36 rows by 2 columns headed "Etage 1" and "Etage 2";
    // a block chosen from the keyboard and a single click each assign the picked article, and the
    // save writes all five lockers.
    void lockerWindowAssignsABlock()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachineCasier w(wContext);
        w.show();
        // afficherMachine opens a machine directly, without going through the list.
        w.afficherMachine(3);
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->rowCount(), 36);
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Etage 2"));
        QCOMPARE(grid->verticalHeaderItem(35)->text(), QStringLiteral("Colonne 36"));
        // Article 1503 has no supplier reference: its reference is shown.
        QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("1503"));
        // Outside configuration mode a click shows the locker's article.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(0, 0)).center());
        // Outside configuration mode a click only fills the lines under the grid: article 1503's
        // designation and a quantity of 0, since no locker slot holds an article.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("designationLabel"))->text(),
                 QStringLiteral("Désignation: Masque FFP2"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("qteMachineLabel"))->text(),
                 QStringLiteral("Qté en machine: 0"));
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton")),
                          Qt::LeftButton);
        QVERIFY(w.layout().ModeConfiguration);
        int asked = 0;
        // The picker counts its calls and returns an accepted selection of article 1500 with
        // supplier reference GN-8, which is what the grid then shows.
        w.layout().ChoisirArticle = [&] {
            ++asked;
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.ReferenceEPI = 1500;
            sel.CodeArticleEPI = 1;
            sel.DeignationEPI = QStringLiteral("Gant nitrile");
            sel.RefFourEPI = QStringLiteral("GN-8");
            return sel;
        };
        // A block chosen with the keyboard: from (2, Etage 1) to (3, Etage 2), then Enter.
        grid->setFocus();
        // (1, 0) is the anchor; Shift+Down and Shift+Right extend the selection to rows 1 and 2 by
        // columns 0 and 1, four lockers, and Return assigns all four with a single picker call.
        grid->setCurrentCell(1, 0);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(asked, 1);
        for (int r : {1, 2})
            for (int c : {0, 1})
                QCOMPARE(grid->item(r, c)->text(), QStringLiteral("GN-8"));
        // The row under the block is left untouched.
        QCOMPARE(grid->item(3, 0)->text(), QString());
        // One click on a locker opens the picker on release.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(5, 1)).center());
        // Polled rather than compared at once, since the picker is not called within the click
        // itself.
        QTRY_COMPARE(asked, 2);
        QTRY_COMPARE(grid->item(5, 1)->text(), QStringLiteral("GN-8"));
        // The lines under the grid show the article just assigned.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("designationLabel"))->text(),
                 QStringLiteral("Désignation: Gant nitrile"));
        // The quantity stays 0: assigning a plan puts nothing in the slots.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("qteMachineLabel"))->text(),
                 QStringLiteral("Qté en machine: 0"));
        // Saving leaves configuration mode and writes the four block lockers plus the clicked one,
        // hence 4 + 1 = 5 plan rows of machine 3 with 1500.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton")),
                          Qt::LeftButton);
        QVERIFY(!w.layout().ModeConfiguration);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 3 "
                                         "AND ReferenceArticle = 1500")),
                 5);
        QVERIFY(ui.shown().isEmpty());
    }

    // Leaving a machine with unsaved assignments asks, whichever way the user leaves.
    void unsavedAssignmentsAreAskedAbout()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        // Each picker call accepts article 1504, "Chaussures 42".
        w.layout().ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.ReferenceEPI = 1504;
            sel.CodeArticleEPI = 5;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(grid->isVisible());
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))));
        // The window title is only checked to be non-empty; configuration mode shows in the title
        // label.
        QVERIFY(w.windowTitle().size() > 0);
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("titreLabel"))
                    ->text()
                    .contains(QStringLiteral("mode configuration")));
        // Etage 3 is empty: Enter on it opens the picker.
        grid->setFocus();
        // Row 2 is Etage 3, planned with 1502 but with none of its slots filled, so Enter opens
        // the picker and the row takes 1504.
        grid->setCurrentCell(2, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        // Escape: the question; Cancel stays on the machine with the assignment shown.
        ui.queueAnswer(Ui::Answer::Cancel);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(ui.shown().size(), 1);
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNoCancel);
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"))->isVisible());
        // Escape again, and "Oui": saved, back to the list.
        ui.queueAnswer(Ui::Answer::Yes);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(list->isVisible());
        QVERIFY(w.isVisible());
        QCOMPARE(f.scalar(QStringLiteral("SELECT ReferenceArticle FROM ConfigMachines WHERE "
                                         "NoMachine = 1 AND Etage = 3")),
                 1504);
        // The close box with a new assignment: "Non" abandons it and the window closes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))));
        grid->setFocus();
        grid->setCurrentCell(3, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->item(3, 1)->text(), QStringLiteral("Chaussures 42"));
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        // Three questions in all: the one answered Cancel, the one answered Yes and the one
        // answered No.
        QCOMPARE(ui.shown().size(), 3);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 1 "
                                         "AND Etage = 4 AND ReferenceArticle IS NULL")),
                 1);
        // Opened again: nothing is pending, nothing is asked.
        w.ouvrir();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(grid->isVisible());
        QCOMPARE(ui.shown().size(), 3);
        QVERIFY(!w.layout().hasUnsavedChanges());
    }

    // A sheet printed with assignments not saved asks first: Cancel prints nothing, "Non"
    // prints the saved plan and keeps the assignments, "Oui" saves and prints them.
    void sheetWithUnsavedAssignmentsAsks()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        // Each picker call accepts article 1504, "Chaussures 42".
        w.layout().ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.ReferenceEPI = 1504;
            sel.CodeArticleEPI = 5;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        QList<ResultTable> printed;
        // The print hook keeps each sheet's rows instead of printing.
        w.sheets().ImprimerEtat = [&](const QString&, const QString&, const ResultTable& rows) {
            printed << rows;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))));
        grid->setFocus();
        grid->setCurrentCell(2, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        auto* remplir = w.findChild<QPushButton*>(QStringLiteral("remplirPushButton"));
        QVERIFY(remplir->isVisible());
        // The reference the sheet prints for floor 3.
        const auto floor3 = [&](const ResultTable& rows) {
            const int etage = rows.columnIndex(QStringLiteral("Etage"));
            const int reference = rows.columnIndex(QStringLiteral("Reference"));
            for (const auto& r : rows.rows)
                if (r.value(etage).toInt() == 3)
                    return r.value(reference).toInt();
            return -1;
        };
        // Cancel: asked once, nothing printed, the assignment still on the grid.
        ui.queueAnswer(Ui::Answer::Cancel);
        QVERIFY(userClick(remplir));
        QCOMPARE(ui.shown().size(), 1);
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNoCancel);
        QVERIFY(printed.isEmpty());
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        // No: the sheet prints the saved plan, 1502 for floor 3, read back with COALESCE so a
        // floor without article compares as 0; the unsaved 1504 stays pending.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(userClick(remplir));
        QCOMPARE(ui.shown().size(), 2);
        QCOMPARE(printed.size(), 1);
        QCOMPARE(floor3(printed[0]),
                 f.scalar(QStringLiteral("SELECT COALESCE(ReferenceArticle, 0) FROM "
                                         "ConfigMachines WHERE NoMachine = 1 AND Etage = 3")));
        QVERIFY(floor3(printed[0]) != 1504);
        QVERIFY(w.layout().hasUnsavedChanges());
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        // Yes: the assignment is saved first, so the second sheet prints 1504 and nothing is left
        // pending.
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(userClick(remplir));
        QCOMPARE(ui.shown().size(), 3);
        QCOMPARE(printed.size(), 2);
        QCOMPARE(f.scalar(QStringLiteral("SELECT ReferenceArticle FROM ConfigMachines WHERE "
                                         "NoMachine = 1 AND Etage = 3")),
                 1504);
        QCOMPARE(floor3(printed[1]), 1504);
        QVERIFY(!w.layout().hasUnsavedChanges());
        // Nothing pending: the next sheet is printed without a question.
        QVERIFY(userClick(remplir));
        QCOMPARE(ui.shown().size(), 3);
        QCOMPARE(printed.size(), 3);
    }

    // A guarded position and a machine without plan say why nothing happens.
    void refusalsAreExplained()
    {
        MachineFixture f;
        machines(f);
        // Machine 4 gets no plan rows and no slots; it is the list's fourth row.
        f.machine(4, 3, QStringLiteral("ETAGE"), 36, 4, QStringLiteral("Sans plan"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        int asked = 0;
        // The picker returns a default selection; only its call count matters.
        w.layout().ChoisirArticle = [&] {
            ++asked;
            return ArticleCatalogue::Selection{};
        };
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        doubleClickRow(list, 0);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))));
        // Ok answers the message that explains the refusal.
        ui.queueAnswer(Ui::Answer::Ok);
        // Row 1 is Etage 2, where five slots still hold 1501, so the double-click is refused with
        // a message and the picker is never called.
        const QPoint floor2 = grid->visualItemRect(grid->item(1, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, floor2);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, floor2);
        QCOMPARE(asked, 0);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("Etage 2 contient encore des articles")));
        // No is queued for any question raised on leaving the machine; nothing was assigned on it.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"))));
        ui.queueAnswer(Ui::Answer::Ok);
        // Row 3 is machine 4: with no plan it is refused with a message, and the list stays
        // without the refill command.
        doubleClickRow(list, 3);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("n'a pas de configuration")));
        QVERIFY(list->isVisible());
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("remplirPushButton"))->isVisible());
    }

    // Tab leaves the grids and the list for the commands.
    void tabReachesTheCommands()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        // Tab from the list lands on a command button rather than on another view.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Opening a machine puts the focus in its grid, and Tab from there also reaches a button.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("grilleTableWidget"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
        // The commands answer their mnemonics: Alt+R prints the refill sheet.
        int printed = 0;
        // The print hook only counts sheets.
        w.sheets().ImprimerEtat = [&](const QString&, const QString&, const ResultTable&) {
            ++printed;
        };
        // Alt+R is the refill sheet's mnemonic.
        QTest::keyClick(w.windowHandle(), Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(printed, 1); // a mnemonic clicks the button after its animation

        // A second context for the locker window, which focuses its grid when afficherMachine
        // shows a machine.
        TestContext cContext(*f.db, ui, s, session);
        FrmConfigMachineCasier c(cContext);
        c.show();
        QVERIFY(QTest::qWaitForWindowActive(&c));
        c.afficherMachine(3);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("grilleTableWidget"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
    }

    // Configuration mode from the keyboard: the grid keeps its row, and Enter assigns it
    // rather than pressing "Autre Machine".
    void enterAfterConfigurationModeAssignsTheRow()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        int asked = 0;
        // The picker returns a default selection; only the call count shows that Enter reached the
        // grid.
        w.layout().ChoisirArticle = [&] {
            ++asked;
            return ArticleCatalogue::Selection{};
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.findChild<QTableView*>(QStringLiteral("machinesTableView"))->setFocus();
        // Return on the list opens machine 1 with the focus in its grid on row 0; three Downs then
        // reach row 3.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // Etage 4, empty
        // Alt+M enters configuration mode; the grid, not the mode button, keeps the focus and its
        // current row.
        QTest::keyClick(w.windowHandle(), Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(w.layout().ModeConfiguration);
        QCOMPARE(QApplication::focusWidget(), grid);
        QCOMPARE(grid->currentRow(), 3);
        // Enter calls the picker once and the grid still shows, so "Autre Machine" was not
        // pressed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(asked, 1);
        QVERIFY(grid->isVisible());
    }

    // Every caption of the lists and grids is whole, with a larger desktop font than the
    // original widths were made for: "Etage 13" in the locker grid, the machine grid's
    // and the machine list's captions.
    void captionsAreWhole()
    {
        MachineFixture f;
        machines(f);
        // Machine 9: 468 lockers over 13 doors, so the locker grid has 13 columns, the last headed
        // "Etage 13".
        f.machine(9, 6, QStringLiteral("CASIER"), 468, 13, QStringLiteral("Grand vestiaire"));
        // Plan rows for the first and last lockers, 1 and 468, and a single slot.
        f.plan(9, 1, 1500);
        f.plan(9, 468, 1501);
        f.addSlots(9, 1, 1, 1, 0);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        const QFont font = QApplication::font();
        QFont large = font;
        // Every window below is built with a 14-point application font; the scope guard puts the
        // old font back when the test ends, also after a failed check.
        large.setPointSize(14);
        QApplication::setFont(large);
        const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
        // Joins the captions whose section is narrower than their text plus the header margin on
        // both sides; an empty string means no caption is cut.
        const auto cut = [](QHeaderView* header) {
            QStringList texts;
            const int margins =
                2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int c = 0; c < header->count(); ++c) {
                const QString text =
                    header->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                if (header->sectionSize(c) <
                    header->fontMetrics().horizontalAdvance(text) + margins)
                    texts << text;
            }
            return texts.join(QStringLiteral(", "));
        };
        TestContext lockersContext(*f.db, ui, s, session);
        FrmConfigMachineCasier lockers(lockersContext);
        // A fixed 1024 by 768 size, so the widths checked do not depend on the screen.
        lockers.resize(1024, 768);
        lockers.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lockers));
        lockers.afficherMachine(9);
        auto* grid = lockers.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        QCOMPARE(grid->columnCount(), 13);
        QCOMPARE(grid->horizontalHeaderItem(12)->text(), QStringLiteral("Etage 13"));
        QCOMPARE(cut(grid->horizontalHeader()), QString());
        // The locker window's own machine list is checked as well.
        QCOMPARE(cut(lockers.findChild<QTableView*>(QStringLiteral("machinesTableView"))
                         ->horizontalHeader()),
                 QString());

        TestContext machinesWindowContext(*f.db, ui, s, session);
        FrmConfigMachine machinesWindow(machinesWindowContext);
        machinesWindow.resize(1024, 768);
        machinesWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&machinesWindow));
        auto* list = machinesWindow.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        // The machine window's list is checked before a machine is opened, and its grid after
        // Return opens machine 1.
        QCOMPARE(cut(list->horizontalHeader()), QString());
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(cut(machinesWindow.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"))
                         ->horizontalHeader()),
                 QString());
    }

    // Lockers planned outside the grid are named once, when the machine is chosen.
    void lockersOutsideTheGridAreNamedOnce()
    {
        MachineFixture f;
        machines(f);
        // A plan row for locker 500, beyond machine 3's 72, which the 36-by-2 grid cannot show.
        f.db->executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                           "ReferenceArticle) VALUES (3, 500, 1502)"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachineCasier w(wContext);
        w.layout().ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.ReferenceEPI = 1500;
            sel.CodeArticleEPI = 1;
            sel.DeignationEPI = QStringLiteral("Gant nitrile");
            return sel;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.afficherMachine(3);
        // Choosing machine 3 reports it in one message that names locker 500.
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("Casiers hors de la grille")));
        QVERIFY(ui.lastMessage().contains(QStringLiteral("500")));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        grid->setFocus();
        // Row 1, column 0 is locker 2: the save below writes 1500 on Etage 2; the cell shows 1500
        // because the selection carries no supplier reference.
        grid->setCurrentCell(1, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("1500"));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"))));
        QCOMPARE(f.scalar(QStringLiteral("SELECT ReferenceArticle FROM ConfigMachines WHERE "
                                         "NoMachine = 3 AND Etage = 2")),
                 1500);
        QCOMPARE(ui.messages().size(), 1); // not again after the save
    }

    // A save the database refuses keeps the window open on the assignments, whichever
    // way the user leaves.
    void refusedSaveKeepsTheAssignments()
    {
        MachineFixture f;
        machines(f);
        // The trigger makes every UPDATE of ConfigMachines fail with 'refus', so a save that
        // updates plan rows is refused by the database.
        f.db->executeNative(QStringLiteral("CREATE TRIGGER Refus BEFORE UPDATE ON ConfigMachines "
                                           "BEGIN SELECT RAISE(ABORT, 'refus'); END"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.layout().ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.ReferenceEPI = 1504;
            sel.CodeArticleEPI = 5;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        list->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))));
        grid->setFocus();
        grid->setCurrentCell(2, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        // The save command: the refusal reported, the assignment still there.
        ui.queueAnswer(Ui::Answer::Ok);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"))));
        QVERIFY(ui.lastMessage().contains(QStringLiteral("refus")));
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"))->isVisible());
        // The close box, "Oui": the save fails again and the window stays.
        ui.queueAnswer(Ui::Answer::Yes);
        ui.queueAnswer(Ui::Answer::Ok);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("Chaussures 42"));
        QVERIFY(w.layout().hasUnsavedChanges());
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 1 "
                                         "AND ReferenceArticle = 1504")),
                 0);
        // Escape, "Non": abandoned, back to the list.
        ui.queueAnswer(Ui::Answer::No);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(list->isVisible());
        QVERIFY(!w.layout().hasUnsavedChanges());
    }

    // A machine without slot rows is shown, and says why it cannot be configured.
    void machineWithoutSlotsIsShownNotConfigured()
    {
        MachineFixture f;
        machines(f);
        // Machine 1 keeps its four plan rows but loses all 36 slots.
        f.db->executeNative(QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 1"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        // Ok answers the message raised when the machine opens.
        ui.queueAnswer(Ui::Answer::Ok);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        QVERIFY(grid->isVisible());
        // The grid still has one row per plan floor, 4, a single message says there is no slot,
        // and the configuration command is disabled.
        QCOMPARE(grid->rowCount(), 4);
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("aucun emplacement")));
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton"))->isEnabled());
    }

    // A long location is cut to the room it has, and shown whole under the pointer.
    void longLocationsAreCutWithTheirWholeText()
    {
        MachineFixture f;
        machines(f);
        const QString location =
            QStringLiteral("Bâtiment B, rez-de-chaussée, couloir nord, à gauche de l'entrée du "
                           "réfectoire, derrière la porte coupe-feu numéro 12 (clé au poste)");
        // Machine 1, the list's first row, gets a location far longer than its column.
        f.db->executeNative(QStringLiteral("UPDATE Machines SET Location = ? WHERE NoMachine = 1"),
                            {location});
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachine w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        // Column 3 of the list is the location.
        QCOMPARE(list->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Location"));
        // Every caption of the list is whole.
        for (int c = 0; c < list->model()->columnCount(); ++c)
            QVERIFY2(list->horizontalHeader()->sectionSize(c) >=
                         list->horizontalHeader()->fontMetrics().horizontalAdvance(
                             list->model()->headerData(c, Qt::Horizontal).toString()),
                     qPrintable(list->model()->headerData(c, Qt::Horizontal).toString()));
        // A tooltip event at the centre of the first row's location cell must show the whole
        // location.
        const QRect cell = list->visualRect(list->model()->index(0, 3));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), location);
        // The title line: cut to the window, the whole text in its tooltip, also after a resize.
        list->setFocus();
        // Opening the machine: the title label keeps "Contenue machine " plus the whole location
        // in its tooltip, and its text ends with an ellipsis because it was cut.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* title = w.findChild<QLabel*>(QStringLiteral("titreLabel"));
        QCOMPARE(title->toolTip(), QStringLiteral("Contenue machine ") + location);
        QVERIFY(title->text().endsWith(QChar(0x2026)));
        // The long text does not widen the window past 1024; after a resize to 820 the title still
        // fits the window, and the minimum size hint stays within 1024.
        QVERIFY(w.width() <= 1024);
        w.resize(820, 600);
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= w.width());
        QVERIFY(w.minimumSizeHint().width() <= 1024);
    }

    // "Total des Articles à réapprovisionner" covers the machine selected in the list.
    void lockerTotalCoversTheSelectedMachine()
    {
        MachineFixture f;
        machines(f);
        // Machine 5: two lockers over one door, both planned with 1502, with both slots empty.
        f.machine(5, 6, QStringLiteral("CASIER"), 2, 1, QStringLiteral("Vestiaires femmes"));
        f.plan(5, 1, 1502);
        f.plan(5, 2, 1502);
        f.addSlots(5, 1, 1, 2, 0);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FrmConfigMachineCasier w(wContext);
        QStringList titles;
        QList<ResultTable> sheets;
        // Keeps each sheet's title and rows instead of printing.
        w.sheets().ImprimerEtat = [&](const QString&, const QString& t, const ResultTable& rows) {
            titles << t;
            sheets << rows;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Machine 3 is opened first; Escape returns to the list with the focus on it, and Down
        // moves from machine 3 to machine 5.
        w.afficherMachine(3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // "Autre Machine"
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        QVERIFY(list->isVisible());
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // machine 5
        // The total covers machine 5 only: one row for 1502 with 2 to bring, one for each empty
        // planned locker.
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("totalPushButton"))));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0], QStringLiteral("Total des Articles a réapprovisionner - Machine 5 - "
                                           "Vestiaires femmes"));
        const ResultTable& t = sheets[0];
        QCOMPARE(t.rows.size(), 1);
        QCOMPARE(t.rows[0][t.columnIndex(QStringLiteral("Reference"))].toInt(), 1502);
        QCOMPARE(t.rows[0][t.columnIndex(QStringLiteral("AApporter"))].toInt(), 2);
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the test slots.
QTEST_MAIN(TstFrmConfigMachine)
#include "tst_frmconfigmachine.moc"
