/*
 * Tests a locker-machine layout against a MachineFixture database: how locker numbers map to floor
 * and position, how the grid size follows locker and door counts, and how block and single
 * assignments reach ConfigMachines on save. Most tests build a fresh fixture with lockers(), then
 * open a LockerLayout on a ScriptedUi. The ScriptedUi's queued answers reply to the layout's
 * questions, and its shown() list records every message. ChoisirArticle is replaced by a lambda so
 * the article picker needs no user. Configuration mode must be switched on before any assignment,
 * and the result is read back from the plan table with planned(). The last test fills the refill
 * table by article from plan rows and slots.
 */
#include "MachineFixture.h"
#include "core/db/Recordset.h"
#include "machines/LockerLayout.h"
#include "machines/MachineRefills.h"
#include "machines/RefillSheets.h"
#include "tests/common/ScriptedUi.h"

#include <QtTest>

namespace
{

// Builds a picker result marked accepted, so the layout treats it as a chosen article rather than
// a cancelled pick.
ArticleCatalogue::Selection article(int reference, int code, const QString& designation,
                                    const QString& refFour)
{
    ArticleCatalogue::Selection s;
    s.accepted = true;
    s.ReferenceEPI = reference;
    s.CodeArticleEPI = code;
    s.DeignationEPI = designation;
    s.RefFourEPI = refFour;
    return s;
}

// A locker machine with one plan row and one slot per locker, all empty.
void lockers(MachineFixture& f, int no, int count, int doors, int type = 6)
{
    // All machine, plan and slot rows for the fixture are written in one transaction and committed
    // only after the loop.
    Database::Transaction t(*f.db);
    f.machine(no, type, QStringLiteral("CASIER"), count, doors);
    for (int e = 1; e <= count; ++e) {
        f.plan(no, e, 0);
        f.addSlots(no, 1, e, 1, 0);
    }
    t.commit();
}

// Lists the plan of one machine as "locker:reference" in locker order, skipping rows with a NULL
// reference. The tests expect the rows that lockers() plans with 0 to be absent from this list.
QStringList planned(Database& db, int machine)
{
    QStringList out;
    for (const auto& r :
         db.queryNative(QStringLiteral(
                            "SELECT Etage, ReferenceArticle FROM ConfigMachines "
                            "WHERE NoMachine = ? AND ReferenceArticle IS NOT NULL ORDER BY Etage"),
                        {machine})
             .rows)
        out << QStringLiteral("%1:%2").arg(r[0].toInt()).arg(r[1].toInt());
    return out;
}

bool open(LockerLayout& l, int machine)
{
    // Moves the machine recordset to the given machine, then selects it. The result is true only
    // when selection goes on to the layout grid, not to another outcome.
    return l.machines().Find(QStringLiteral("NoMachine=%1").arg(machine), 0, true, 0) &&
           l.selectMachine() == LockerLayout::Selection::Layout;
}

} // namespace

class TstLockerLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lockers are numbered row by row with 36 positions per floor. For example, locker 468 is 12
    // full floors (432) plus 36, so it sits on floor 13 at position 36.
    void lockerPlaces_data()
    {
        QTest::addColumn<int>("locker");
        QTest::addColumn<int>("floor");
        QTest::addColumn<int>("position");
        QTest::addRow("1") << 1 << 1 << 1;
        QTest::addRow("36") << 36 << 1 << 36;
        QTest::addRow("37") << 37 << 2 << 1;
        QTest::addRow("468") << 468 << 13 << 36;
    }
    void lockerPlaces()
    {
        QFETCH(int, locker);
        QFETCH(int, floor);
        QFETCH(int, position);
        QCOMPARE(LockerLayout::floorOf(locker), floor);
        QCOMPARE(LockerLayout::positionOf(locker), position);
    }

    // Positions per floor never exceed 36, and fewer lockers give a narrower grid. The floor count
    // can exceed what the locker count needs: 100 lockers round up to 3 floors of 36, yet 4 doors
    // give 4.
    void gridShapes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("doors");
        QTest::addColumn<int>("positions");
        QTest::addColumn<int>("floors");
        QTest::addRow("72 on 2 doors") << 72 << 2 << 36 << 2;
        QTest::addRow("24 on 1 door") << 24 << 1 << 24 << 1;
        QTest::addRow("48 on 1 door") << 48 << 1 << 36 << 2;
        QTest::addRow("100 on 4 doors") << 100 << 4 << 36 << 4;
    }
    void gridShapes()
    {
        QFETCH(int, count);
        QFETCH(int, doors);
        QFETCH(int, positions);
        QFETCH(int, floors);
        MachineFixture f;
        lockers(f, 1, count, doors);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        QCOMPARE(l.positions(), positions);
        QCOMPARE(l.floors(), floors);
        // Every planned locker has its cell.
        QVERIFY(l.cell(LockerLayout::positionOf(count), LockerLayout::floorOf(count)).exists);
        // Opening a well-formed machine must raise no message box.
        QVERIFY(ui.shown().isEmpty());
    }

    // Each row gives the same rectangle, positions 2 to 4 on floors 1 and 2, named by opposite
    // corners in a different order.
    void blockEitherWayWritesTheSameSixLockers_data()
    {
        QTest::addColumn<QList<int>>("corners"); // p1, f1, p2, f2
        QTest::addRow("down and right") << QList<int>{2, 1, 4, 2};
        QTest::addRow("up and left") << QList<int>{4, 2, 2, 1};
        QTest::addRow("up and right") << QList<int>{4, 1, 2, 2};
    }
    void blockEitherWayWritesTheSameSixLockers()
    {
        QFETCH(QList<int>, corners);
        MachineFixture f;
        lockers(f, 1, 72, 2);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        l.ChoisirArticle = [] {
            return article(1500, 1, QStringLiteral("Gant nitrile"), QStringLiteral("GN-8"));
        };
        // Outside configuration mode a block selection is refused, and the picker result is not
        // applied.
        QVERIFY(!l.selectBlock(corners[0], corners[1], corners[2],
                               corners[3])); // not in configuration mode
        l.activerModeConfiguration();
        QVERIFY(l.selectBlock(corners[0], corners[1], corners[2], corners[3]));
        // A cell shows the supplier reference of its planned article once assigned.
        QCOMPARE(l.cell(3, 2).text(), QStringLiteral("GN-8"));
        QVERIFY(l.CmdEnregiConfig_Click());
        QVERIFY(!l.ModeConfiguration);
        // Floor 2 starts at locker 37, so positions 2 to 4 there are lockers 38 to 40.
        QCOMPARE(planned(*f.db, 1),
                 (QStringList{"2:1500", "3:1500", "4:1500", "38:1500", "39:1500", "40:1500"}));
    }

    void cancelledPickerAsksBeforeEmptying()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        // Lockers 1 to 3 start planned for 1501, and locker 2's slot is filled below, giving the
        // block one occupied locker.
        f.db->executeNative(QStringLiteral(
            "UPDATE ConfigMachines SET ReferenceArticle = 1501, CodeArticle = 2 WHERE Etage <= 3"));
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = 1501 WHERE NoEmpl = 2"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        // A default Selection is not accepted, so the layout treats it as a cancelled pick and
        // offers to empty the block instead.
        l.ChoisirArticle = [] { return ArticleCatalogue::Selection{}; };
        l.activerModeConfiguration();
        // Answering No leaves the block as planned, shown by locker 1 still holding 1501.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(!l.selectBlock(1, 1, 3, 1));
        QCOMPARE(ui.lastMessage(), QStringLiteral("Vider les casiers sélectionnés ?"));
        QCOMPARE(l.cell(1, 1).reference, 1501);
        ui.queueAnswer(Ui::Answer::Yes);
        // After Yes the block is emptied, but only lockers 1 and 3 lose their plan on save.
        QVERIFY(l.selectBlock(1, 1, 3, 1));
        QVERIFY(l.CmdEnregiConfig_Click());
        // Locker 2's slot holds an article: it keeps its plan.
        QCOMPARE(planned(*f.db, 1), (QStringList{"2:1501"}));
    }

    void emptySupplierReferenceStaysPlanned()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        l.ChoisirArticle = [] {
            return article(1503, 4, QStringLiteral("Masque FFP2"), QString());
        };
        l.activerModeConfiguration();
        QVERIFY(l.assignerCasier(5, 1));
        QCOMPARE(l.cell(5, 1).text(), QStringLiteral("1503")); // the reference stands in
        QVERIFY(l.CmdEnregiConfig_Click());
        QCOMPARE(planned(*f.db, 1), (QStringList{"5:1503"}));
        // Saved again untouched, it stays.
        l.activerModeConfiguration();
        // A second save with no changes must not drop a plan whose supplier reference is empty.
        QVERIFY(l.CmdEnregiConfig_Click());
        QCOMPARE(planned(*f.db, 1), (QStringList{"5:1503"}));
        QCOMPARE(l.designationLine(5, 1), QStringLiteral("Désignation: Masque FFP2"));
    }

    void otherMachinesAreNeverWritten()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        // A second, floor-type machine with its own plan must stay untouched by anything done in
        // machine 1's layout.
        f.machine(2, 3, QStringLiteral("ETAGE"), 36, 4);
        for (int e = 1; e <= 4; ++e)
            f.plan(2, e, 1502);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        l.ChoisirArticle = [] {
            return article(1500, 1, QStringLiteral("Gant nitrile"), QStringLiteral("GN-8"));
        };
        l.activerModeConfiguration();
        QVERIFY(l.assignerCasier(1, 1));
        // The recordset moves to machine 2 while machine 1 still has an unsaved assignment.
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=2"), 0, true, 0));
        // The window has asked about the assignment on leaving; choosing another drops it.
        QVERIFY(
            failureText<Refusal>([&] { l.selectMachine(); }).contains(QStringLiteral("casiers")));
        QVERIFY(ui.shown().isEmpty());
        QVERIFY(!l.ModeConfiguration);
        // Once configuration mode is dropped, saving is refused, and machine 1's pending
        // assignment is not written.
        QVERIFY(!l.CmdEnregiConfig_Click());
        QCOMPARE(planned(*f.db, 2), (QStringList{"1:1502", "2:1502", "3:1502", "4:1502"}));
        QCOMPARE(planned(*f.db, 1), QStringList());
    }

    // A locker planned for an article the catalogue no longer has: it is named, and saving
    // other lockers leaves it as it is.
    void unknownArticleDoesNotStopTheSave()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        // Foreign keys are switched off only to plant a reference the catalogue lacks, then
        // switched back on.
        f.db->executeNative(QStringLiteral("PRAGMA foreign_keys = OFF"));
        f.db->executeNative(QStringLiteral("UPDATE ConfigMachines SET ReferenceArticle = 9999 "
                                           "WHERE NoMachine = 1 AND Etage = 5"));
        f.db->executeNative(QStringLiteral("PRAGMA foreign_keys = ON"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        QCOMPARE(l.cell(5, 1).text(), QStringLiteral("9999"));
        // Unknown references are collected by locker for the window to report; the layout itself
        // shows no message, as checked after the save.
        QVERIFY(l.unknownArticles().contains(QStringLiteral("Casier 5 : article 9999")));
        QVERIFY(l.designationLine(5, 1).contains(QStringLiteral("absent du catalogue")));
        l.ChoisirArticle = [] {
            return article(1500, 1, QStringLiteral("Gant nitrile"), QStringLiteral("GN-8"));
        };
        l.activerModeConfiguration();
        QVERIFY(l.assignerCasier(1, 1));
        QVERIFY(l.CmdEnregiConfig_Click());
        QVERIFY(ui.shown().isEmpty());
        // The save writes locker 1 and keeps the unknown reference on locker 5 rather than failing
        // or clearing it.
        QCOMPARE(planned(*f.db, 1), (QStringList{"1:1500", "5:9999"}));
    }

    // Leaving with unsaved assignments: cancel keeps them, save writes them.
    void leavingAsksAboutAssignments()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        l.ChoisirArticle = [] {
            return article(1500, 1, QStringLiteral("Gant nitrile"), QStringLiteral("GN-8"));
        };
        l.activerModeConfiguration();
        QVERIFY(l.selectBlock(1, 1, 3, 1));
        // Cancel keeps the user on the machine: the leave is refused and the block stays pending.
        ui.queueAnswer(Ui::Answer::Cancel);
        QVERIFY(!l.quitterMachine());
        QVERIFY(l.hasUnsavedChanges());
        // Leaving with pending assignments asks with three buttons, so cancel differs from
        // discarding.
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNoCancel);
        // Yes saves the pending block and lets the machine be left.
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(l.quitterMachine());
        QCOMPARE(planned(*f.db, 1), (QStringList{"1:1500", "2:1500", "3:1500"}));
    }

    void occupiedLockerKeepsItsArticle()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = 1500 WHERE NoEmpl = 1"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(open(l, 1));
        int asked = 0;
        // The counter shows whether the picker was reached at all.
        l.ChoisirArticle = [&] {
            ++asked;
            return article(1501, 2, QStringLiteral("Lunettes"), QStringLiteral("LUN-1"));
        };
        l.activerModeConfiguration();
        // A locker whose slot already holds an article is refused before the picker is asked.
        QVERIFY(!l.assignerCasier(1, 1));
        QCOMPARE(asked, 0);
        QVERIFY(l.assignerCasier(2, 1));
        // Stock for 1500 counts the one slot set to it; an article in no slot gives 0.
        QCOMPARE(l.LireStockMachine(1500), 1);
        QCOMPARE(l.LireStockMachine(1504), 0);
    }

    void lockersBeyondTheGridAreReportedAndKept()
    {
        MachineFixture f;
        lockers(f, 1, 36, 1);
        // Locker 500 lies far beyond the 36-cell grid of this machine.
        f.db->executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                           "ReferenceArticle) VALUES (1, 500, 1502)"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=1"), 0, true, 0));
        QCOMPARE(l.selectMachine(), LockerLayout::Selection::Layout);
        // Plan rows outside the grid are listed by locker number and kept on save.
        QVERIFY(l.lockersOutside().contains(QStringLiteral("500")));
        l.activerModeConfiguration();
        QVERIFY(l.CmdEnregiConfig_Click());
        QCOMPARE(planned(*f.db, 1), (QStringList{"500:1502"}));
        // The window names them when the machine is chosen; the layout never shows it.
        QVERIFY(ui.shown().isEmpty());
    }

    // Lockers need no doors: the window opens the machine as its refill sheet, the round
    // and the forecast count it, its 10 lockers on one floor.
    void noDoorsLaidOutOnOneFloor()
    {
        MachineFixture f;
        // Zero doors must still give a grid; 10 lockers fit on one floor of 10 positions.
        lockers(f, 1, 10, 0);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        LockerLayout l(*f.db, ui, s);
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=1"), 0, true, 0));
        QCOMPARE(l.selectMachine(), LockerLayout::Selection::Layout);
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        QVERIFY(l.layoutShown());
        QCOMPARE(l.floors(), 1);
        QCOMPARE(l.positions(), 10);
        // The refill reader must accept this machine, leaving its refusal text empty.
        const QVector<MachineRefill> refill = MachineRefills::read(*f.db, {1});
        QCOMPARE(refill[0].refused, QString());
    }

    void refillByArticle()
    {
        MachineFixture f;
        lockers(f, 1, 12, 1);
        // Lockers 1 to 10 are planned for 1500, and slots 1 to 7 hold it, so 3 planned lockers are
        // empty.
        f.db->executeNative(QStringLiteral("UPDATE ConfigMachines SET ReferenceArticle = 1500, "
                                           "CodeArticle = 1 WHERE Etage <= 10"));
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = 1500 WHERE NoEmpl <= 7"));
        RefillSheets::RemplisageMachineParArticle(*f.db, 1);
        const ResultTable t = f.db->queryNative(
            QStringLiteral("SELECT Etage, Reference, CodeArticle, NbUnite, Aremplir, NumMach "
                           "FROM TRemplissageMachine"));
        // Refill by article gives one row per article with no locker number.
        QCOMPARE(t.rows.size(), 1);
        QVERIFY(t.rows[0][0].isNull());
        QCOMPARE(t.rows[0][1].toInt(), 1500);
        // 7 units in place, and 10 planned minus 7 gives 3 to refill.
        QCOMPARE(t.rows[0][3].toInt(), 7);
        QCOMPARE(t.rows[0][4].toInt(), 3);
    }
};

// Runs every test slot under a core application without a GUI, so no window is opened.
QTEST_GUILESS_MAIN(TstLockerLayout)
#include "tst_lockerlayout.moc"
