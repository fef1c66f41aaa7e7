/*
 * Golden and behaviour tests of MachineLayout over a fixture of five machines built by
 * addMachines. Each test makes its own MachineFixture and builds the layout on its database with a
 * ScriptedUi and the fixture's settings. It positions the machines recordset with select() and
 * only then calls selectMachine(), which fills rows(), PositionTable and Occupied. Configuration
 * changes follow a fixed order: activerModeConfiguration, then assignerArticle on a row index,
 * then CmdEnregiConfig_Click or quitterMachine. Results are read back as text: gridText for the
 * screen, refillLines for the sheet RefillSheets writes into TRemplissageMachine, planText for
 * ConfigMachines, and ui.shown() for any message put to the user.
 */
#include "MachineFixture.h"
#include "core/AppException.h"
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "machines/MachineLayout.h"
#include "machines/RefillSheets.h"
#include "tests/common/ScriptedUi.h"

#include <QFile>
#include <QtTest>

namespace
{

// The grid as shown: label, designation, reference, code, units, to load (empty when the
// position asks for none), gauge.
QStringList gridText(const MachineLayout& l)
{
    QStringList out;
    // Example: machine 1's floor 2 holds 5 filled slots of 9, so its row reads units 5, to load 4
    // and a gauge of 55.56.
    for (const MachinePosition& p : l.rows())
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(p.label, p.plan.Designation.toString(), p.plan.ReferenceArticle.toString(),
                        p.plan.CodeArticle.toString(),
                        p.counted ? QString::number(p.units) : QString(),
                        p.asksUnits() ? QString::number(p.toLoad()) : QString(),
                        QString::number(p.fill(), 'f', 2));
    return out;
}

// Reads the refill sheet back in NoLigne order, one space-joined line per row, with a Null cell
// printed as "-". A floor with no planned article therefore reads "4 - - 3 0 1", and the last
// field is the machine number that the global-sheet test filters on.
QStringList refillLines(Database& db)
{
    QStringList out;
    for (const auto& r :
         db.queryNative(
               QStringLiteral("SELECT Etage, Reference, CodeArticle, NbUnite, Aremplir, NumMach "
                              "FROM TRemplissageMachine ORDER BY NoLigne"))
             .rows) {
        QStringList cells;
        for (const QVariant& v : r)
            cells << (v.isNull() ? QStringLiteral("-") : v.toString());
        out << cells.join(u' ');
    }
    return out;
}

// Reads one machine's plan ordered by floor. The added typeof(Designation) ends each line with
// "text" or "null", so a Null designation is told apart from an empty string. Empty reference,
// code and designation leave four spaces, as in "4    null".
QStringList planText(Database& db, int machine)
{
    QStringList out;
    for (const auto& r :
         db.queryNative(
               QStringLiteral(
                   "SELECT Etage, ReferenceArticle, CodeArticle, Designation, typeof(Designation) "
                   "FROM ConfigMachines WHERE NoMachine = ? ORDER BY Etage"),
               {machine})
             .rows)
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(),
                        r[4].toString());
    return out;
}

// The machines of the golden tests.
void addMachines(MachineFixture& f)
{
    // Every insert of the fleet runs in one transaction, committed once at the end.
    Database::Transaction t(*f.db);
    // 1: by floor, 36 slots on 4 doors; plan stored in the order 3, 1, 2, 4.
    f.machine(1, 3, QStringLiteral("ETAGE"), 36, 4, QStringLiteral("Atelier"));
    f.plan(1, 3, 1502);
    f.plan(1, 1, 1500);
    f.plan(1, 2, 1501);
    // Reference 0 leaves floor 4 planned without an article: the grid shows a blank designation,
    // reference and code, and the plan row stays Null.
    f.plan(1, 4, 0);
    // 9 slots on each of 4 floors gives the 36 declared slots.
    for (int floor = 1; floor <= 4; ++floor)
        f.addSlots(1, floor, 1, 9, 0);
    f.fill(1, 1, 0, 9, 1500);
    f.fill(1, 2, 0, 5, 1501);
    // Floor 4 holds 3 units although it plans nothing: the grid counts them (3 of 9, 33.33) but
    // asks for none.
    f.fill(1, 4, 0, 3, 1500);
    // 2: type 2 by column, 90 slots on 5 doors.
    f.machine(2, 2, QStringLiteral("COLONNE"), 90, 5);
    // Odd columns 1 to 35 give 18 slots a floor, times 5 floors is 90. Each column has one slot a
    // floor, so an empty column asks for 5.
    for (int floor = 1; floor <= 5; ++floor)
        for (int c = 1; c <= 35; c += 2)
            f.addSlots(2, floor, c, 1, 0);
    f.plan(2, 1, 1500);
    f.plan(2, 2, 1501);
    f.plan(2, 3, 1502);
    // Going by the notes on machine 5, a zero floor fills down a column: here 2 slots of column 3,
    // so Colonne 3 reads 2 units, 3 to load and 40.00.
    f.fill(2, 0, 3, 2, 1501);
    // 3: type 7, 72 slots on 4 doors: 18 a floor, columns every 2.
    f.machine(3, 7, QStringLiteral("COLONNE"), 72, 4);
    // 18 slots on each of 4 floors gives 72; Colonne 3 later gets 1 of its 4 slots filled, hence
    // 25.00.
    for (int floor = 1; floor <= 4; ++floor)
        for (int c = 1; c <= 35; c += 2)
            f.addSlots(3, floor, c, 1, 0);
    f.plan(3, 1, 1500);
    f.plan(3, 2, 1501);
    f.fill(3, 0, 3, 1, 1501);
    // 5: type 8, 5 floors of 36 and floor 12 of 6 slots; 37 positions.
    f.machine(5, 8, QStringLiteral("COLONNE"), 186, 5);
    // 5 floors of 36 plus floor 12's 6 give 186 slots. The plan's 37 positions are the 36 columns
    // followed by floor 12 as position 37.
    for (int floor = 1; floor <= 5; ++floor)
        for (int c = 1; c <= 36; ++c)
            f.addSlots(5, floor, c, 1, 0);
    for (int c = 1; c <= 6; ++c)
        f.addSlots(5, 12, c, 1, 0);
    for (int e = 1; e <= 37; ++e)
        f.plan(5, e, e == 1 ? 1500 : (e == 37 ? 1504 : 0));
    f.fill(5, 0, 1, 2, 1500);  // floors 1 and 2 of column 1
    f.fill(5, 12, 0, 4, 1504); // floor 12, columns 1 to 4
    // 6: a locker machine.
    f.machine(6, 6, QStringLiteral("CASIER"), 24, 1);
    t.commit();
}

bool select(MachineLayout& l, int machine)
{
    // Moves the machines recordset to a machine by a filter; returns false when no machine has
    // that number.
    return l.machines().Find(QStringLiteral("NoMachine=%1").arg(machine), 0, true, 0);
}

} // namespace

// No state survives between test functions: each one builds its own fixture, layout and scripted
// UI.
class TstMachineLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a machine number, the grid as gridText prints it and the refill sheet as
    // refillLines prints it.
    void goldenLayouts_data()
    {
        QTest::addColumn<int>("machine");
        QTest::addColumn<QStringList>("grid");
        QTest::addColumn<QStringList>("lines");
        // Floor 3 plans 1502 with no slot filled, so it asks for all 9.
        QTest::addRow("floor machine, plan stored 3 1 2 4")
            << 1
            << QStringList{"Etage 1|Gant nitrile|1500|1|9|0|100.00",
                           "Etage 2|Lunettes|1501|2|5|4|55.56",
                           "Etage 3|Bouchons d'oreille|1502|3|0|9|0.00", "Etage 4||||3||33.33"}
            // A floor without a planned article asks for no units.
            << QStringList{"1 1500 1 9 0 1", "2 1501 2 5 4 1", "3 1502 3 0 9 1", "4 - - 3 0 1"};
        QTest::addRow("type 2 by column")
            << 2
            << QStringList{"Colonne 1|Gant nitrile|1500|1|0|5|0.00",
                           "Colonne 3|Lunettes|1501|2|2|3|40.00",
                           "Colonne 5|Bouchons d'oreille|1502|3|0|5|0.00"}
            << QStringList{"1 1500 1 0 5 2", "3 1501 2 2 3 2", "5 1502 3 0 5 2"};
        // 72 slots over 4 floors is 18 a floor, which the row name says sets type 7's column step.
        QTest::addRow("type 7, step from its slots per floor")
            << 3
            << QStringList{"Colonne 1|Gant nitrile|1500|1|0|4|0.00",
                           "Colonne 3|Lunettes|1501|2|1|3|25.00"}
            << QStringList{"1 1500 1 0 4 3", "3 1501 2 1 3 3"};
    }
    void goldenLayouts()
    {
        QFETCH(int, machine);
        QFETCH(QStringList, grid);
        QFETCH(QStringList, lines);
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        // selectMachine returns Layout for these floor and column machines;
        // lockerMachineGoesToTheLockerWindow checks the Locker case.
        QVERIFY(select(l, machine));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        QCOMPARE(gridText(l), grid);
        // Only machine 1 was given a location, so machines 2 and 3 are titled "Machine N".
        QCOMPARE(l.title(), QStringLiteral("Contenue machine ") +
                                (machine == 1 ? QStringLiteral("Atelier")
                                              : QStringLiteral("Machine %1").arg(machine)));
        // The sheet is built from PositionTable, so it reflects what selectMachine computed.
        RefillSheets::RemplisageMachine(*f.db, l.PositionTable);
        QCOMPARE(refillLines(*f.db), lines);
        QVERIFY(ui.shown().isEmpty());
    }

    // Machine 5 gives 37 rows: the 36 columns, then floor 12 flagged extraFloor. PositionTable and
    // Occupied are used from index 1, with index 37 standing for floor 12. Occupied[12] is false
    // because column 12 holds nothing, while Occupied[37] and Occupied[1] are true.
    void type8HasFloor12AsPosition37()
    {
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(select(l, 5));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        l.verifierConfiguration();
        const QStringList grid = gridText(l);
        QCOMPARE(grid.size(), 37);
        // Column 1 counts its two filled slots, not floor 12's.
        QCOMPARE(grid.first(), QStringLiteral("Colonne 1|Gant nitrile|1500|1|2|3|40.00"));
        // Floor 12 holds its own slots: its capacity is their count, not slots / doors.
        const ResultTable floor12 = f.db->queryNative(
            QStringLiteral("SELECT COUNT(*), COUNT(Reference) FROM EmplacementsMachine1 "
                           "WHERE NoMachine = 5 AND Etage = 12"));
        // The expected floor-12 row is derived from the table itself: 6 slots with 4 filled give 4
        // units, 2 to load and 66.67.
        const int slotCount = floor12.rows[0][0].toInt(), filled = floor12.rows[0][1].toInt();
        QCOMPARE(slotCount, 6);
        QCOMPARE(filled, 4);
        QCOMPARE(grid.last(), QStringLiteral("Etage 12|Chaussures 42|1504|5|%1|%2|%3")
                                  .arg(filled)
                                  .arg(slotCount - filled)
                                  .arg(QString::number(100.0 * filled / slotCount, 'f', 2)));
        QVERIFY(l.rows().last().extraFloor);
        QCOMPARE(l.PositionTable[37].position, 12);
        QCOMPARE(l.PositionTable[37].toLoad, 2);
        QVERIFY(l.Occupied[37]);
        QVERIFY(l.Occupied[1]);
        QVERIFY(!l.Occupied[12]);
        RefillSheets::RemplisageMachine(*f.db, l.PositionTable);
        const QStringList lines = refillLines(*f.db);
        QCOMPARE(lines.size(), 37);
        QCOMPARE(lines.last(), QStringLiteral("12 1504 5 4 2 5"));
        // Column 12 and floor 12 are told apart by their names, in the grid's order.
        const ResultTable named = f.db->queryNative(QStringLiteral(
            "SELECT Libelle FROM TRemplissageMachine WHERE Etage = 12 ORDER BY NoLigne"));
        QCOMPARE(named.rows.size(), 2);
        QCOMPARE(named.rows[0][0].toString(), QStringLiteral("Colonne 12"));
        QCOMPARE(named.rows[1][0].toString(), QStringLiteral("Etage 12"));
    }

    void savingAnUnchangedPlanChangesNothing()
    {
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = NULL WHERE NoMachine = 1"));
        QVERIFY(select(l, 1));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        // The plan is captured after selection and compared, designation types included, once the
        // save has run.
        const QStringList before = planText(*f.db, 1);
        l.activerModeConfiguration();
        QVERIFY(l.ModeConfiguration);
        QVERIFY(l.EnregistrerVisible);
        l.CmdEnregiConfig_Click();
        QVERIFY(!l.EnregistrerVisible);
        QCOMPARE(planText(*f.db, 1), before);
        // A plan row without article stays Null, not an empty text.
        QCOMPARE(before.last(), QStringLiteral("4    null"));
    }

    // assignerArticle takes a row index counted from 0. Index 3 is Etage 4, the floor planned
    // without an article, so the save writes 1504 to floor 4 alone and leaves the other three rows
    // as they were.
    void assignmentIsSavedToItsOwnFloor()
    {
        MachineFixture f;
        addMachines(f);
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = NULL WHERE NoMachine = 1"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        int asked = 0;
        // The picker is replaced by a lambda; asked counts how often the layout opens it.
        l.ChoisirArticle = [&] {
            ++asked;
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.CodeArticleEPI = 5;
            sel.ReferenceEPI = 1504;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        QVERIFY(select(l, 1));
        l.selectMachine();
        // Outside configuration mode the assignment fails without opening the picker, so asked
        // stays 0.
        QVERIFY(!l.assignerArticle(3)); // not in configuration mode
        QCOMPARE(asked, 0);
        l.activerModeConfiguration();
        QVERIFY(l.assignerArticle(3));
        QVERIFY(l.hasUnsavedChanges());
        l.CmdEnregiConfig_Click();
        QCOMPARE(planText(*f.db, 1),
                 (QStringList{"1 1500 1 Gant nitrile text", "2 1501 2 Lunettes text",
                              "3 1502 3 Bouchons d'oreille text", "4 1504 5 Chaussures 42 text"}));
    }

    // On machine 2, row 1 is Colonne 3, which holds two units, and row 2 is Colonne 5, which holds
    // none. Only the empty column reaches the picker, and a Selection left at its defaults is not
    // accepted, so nothing changes.
    void guardReadsTheRowsOwnColumn()
    {
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        int asked = 0;
        l.ChoisirArticle = [&] {
            ++asked;
            return ArticleCatalogue::Selection{}; // closed without choosing
        };
        QVERIFY(select(l, 2));
        l.selectMachine();
        l.activerModeConfiguration();
        QVERIFY(l.ModeConfiguration);
        // Colonne 3 holds two articles: the user is told why nothing happens.
        QVERIFY_THROWS_EXCEPTION(Refusal, l.assignerArticle(1));
        QCOMPARE(asked, 0);
        QVERIFY(!l.assignerArticle(2)); // Colonne 5 is empty: the picker opens, nothing chosen
        QCOMPARE(asked, 1);
        QCOMPARE(gridText(l).at(2), QStringLiteral("Colonne 5|Bouchons d'oreille|1502|3|0|5|0.00"));
        QVERIFY(!l.hasUnsavedChanges());
    }

    void anotherMachineStartsClean()
    {
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        // This picker accepts reference 1503 every time it is opened.
        l.ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.CodeArticleEPI = 4;
            sel.ReferenceEPI = 1503;
            sel.DeignationEPI = QStringLiteral("Masque FFP2");
            return sel;
        };
        QVERIFY(select(l, 2));
        l.selectMachine();
        l.activerModeConfiguration();
        // Row 0 of machine 2 is Colonne 1, planned with 1500.
        QVERIFY(l.assignerArticle(0));
        // Leaving: the user stays on the machine, the assignment still shown and savable.
        ui.queueAnswer(Ui::Answer::Cancel);
        QVERIFY(!l.quitterMachine());
        QCOMPARE(ui.shown().last().buttons, Ui::Buttons::YesNoCancel);
        QVERIFY(l.hasUnsavedChanges());
        QVERIFY(l.EnregistrerVisible);
        QCOMPARE(l.rows().first().plan.ReferenceArticle.toInt(), 1503);
        // Then abandons it.
        ui.queueAnswer(Ui::Answer::No);
        QVERIFY(l.quitterMachine());
        // retour is called before another machine is selected.
        l.retour();
        QVERIFY(select(l, 1));
        const auto questions = ui.shown().size();
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        l.verifierConfiguration();
        QCOMPARE(ui.shown().size(), questions); // nothing left to ask about
        QCOMPARE(l.CurrentMachine, 1);
        QVERIFY(!l.ModeConfiguration);
        QVERIFY(!l.EnregistrerVisible);
        QVERIFY(!l.Occupied[3]); // machine 2's column 3 is no entry of machine 1
        QVERIFY(l.Occupied[1]);
        // The abandoned 1503 never reached machine 2's plan, whose first row still names 1500.
        QCOMPARE(planText(*f.db, 2).first(), QStringLiteral("1 1500 1 Gant nitrile text"));
    }

    void leavingWithAssignmentsSavesThem()
    {
        MachineFixture f;
        addMachines(f);
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = NULL WHERE NoMachine = 1"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        l.ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.CodeArticleEPI = 5;
            sel.ReferenceEPI = 1504;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        QVERIFY(select(l, 1));
        l.selectMachine();
        l.activerModeConfiguration();
        // Row 1 is Etage 2. Answering Yes to the leaving question saves it, as the plan read
        // afterwards shows.
        QVERIFY(l.assignerArticle(1));
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(l.quitterMachine());
        QVERIFY(!l.hasUnsavedChanges());
        QCOMPARE(planText(*f.db, 1).at(1), QStringLiteral("2 1504 5 Chaussures 42 text"));
    }

    // A plan row naming an article the catalogue no longer has: saving another position
    // leaves it as it is, and the user is told which position it is.
    void unknownArticleDoesNotStopTheSave()
    {
        MachineFixture f;
        addMachines(f);
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = NULL WHERE NoMachine = 1"));
        // Foreign keys are off only for this update, so floor 4 can name reference 9999, which
        // ArticleEnStock lacks. They are back on before the layout reads anything.
        f.db->executeNative(QStringLiteral("PRAGMA foreign_keys = OFF"));
        f.db->executeNative(QStringLiteral("UPDATE ConfigMachines SET ReferenceArticle = 9999, "
                                           "CodeArticle = 77, Designation = 'Ancien gant' "
                                           "WHERE NoMachine = 1 AND Etage = 4"));
        f.db->executeNative(QStringLiteral("PRAGMA foreign_keys = ON"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        l.ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.CodeArticleEPI = 5;
            sel.ReferenceEPI = 1504;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        QVERIFY(select(l, 1));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        QCOMPARE(gridText(l).at(3), QStringLiteral("Etage 4|Ancien gant|9999|77|0|9|0.00"));
        QVERIFY(l.unknownArticles().contains(QStringLiteral("Etage 4 : article 9999")));
        l.activerModeConfiguration();
        // Row 2 is Etage 3. The save writes it, keeps floor 4's unknown article as stored and puts
        // no message to the user.
        QVERIFY(l.assignerArticle(2));
        l.CmdEnregiConfig_Click();
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(planText(*f.db, 1),
                 (QStringList{"1 1500 1 Gant nitrile text", "2 1501 2 Lunettes text",
                              "3 1504 5 Chaussures 42 text", "4 9999 77 Ancien gant text"}));
    }

    // One rule for the machine's own sheet and the global one: a planned position whose
    // slots have no row asks for nothing.
    void positionWithoutSlotsAsksNothingOnEverySheet()
    {
        MachineFixture f;
        addMachines(f);
        // Machine 2's columns 5 and 7 are planned but have no slot row.
        f.db->executeNative(
            QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 2 AND Colonne = 5"));
        f.db->executeNative(
            QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 2 AND Colonne = 7"));
        // Position 4 is column 7, planned here with 1503; column 5 is position 3.
        f.plan(2, 4, 1503);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE "
                                         "NoMachine = 2 AND Colonne IN (5, 7)")),
                 0);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(select(l, 2));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        RefillSheets::RemplisageMachine(*f.db, l.PositionTable);
        // The machine's own sheet is read before the global one is built, since both are read back
        // from TRemplissageMachine.
        const QStringList own = refillLines(*f.db);
        RefillSheets::RemplissageMachineGlobal(*f.db);
        QStringList global;
        // Keeps only the lines whose last field, the machine number, is 2.
        for (const QString& line : refillLines(*f.db))
            if (line.endsWith(QLatin1String(" 2")))
                global << line;
        QCOMPARE(global, own);
        // Columns 1 and 3: 5 doors less their filled slots, counted by hand.
        QCOMPARE(own, (QStringList{"1 1500 1 0 5 2", "3 1501 2 2 3 2", "5 1502 3 0 0 2",
                                   "7 1503 4 0 0 2"}));
    }

    void failedSaveLeavesThePlan()
    {
        MachineFixture f;
        addMachines(f);
        f.db->executeNative(
            QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = NULL WHERE NoMachine = 1"));
        // The trigger aborts any update of ConfigMachines with the text 'refus', so the save fails
        // inside the database.
        f.db->executeNative(QStringLiteral("CREATE TRIGGER Refus BEFORE UPDATE ON ConfigMachines "
                                           "BEGIN SELECT RAISE(ABORT, 'refus'); END"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        l.ChoisirArticle = [] {
            ArticleCatalogue::Selection sel;
            sel.accepted = true;
            sel.CodeArticleEPI = 5;
            sel.ReferenceEPI = 1504;
            sel.DeignationEPI = QStringLiteral("Chaussures 42");
            return sel;
        };
        QVERIFY(select(l, 1));
        l.selectMachine();
        const QStringList before = planText(*f.db, 1);
        l.activerModeConfiguration();
        QVERIFY(l.assignerArticle(0));
        // The failure is the window's to report: the layout throws it.
        QVERIFY(failureText<AppException>([&] {
                    l.CmdEnregiConfig_Click();
                }).contains(QStringLiteral("refus")));
        QCOMPARE(planText(*f.db, 1), before);
        QVERIFY(ui.shown().isEmpty());
        // The assignment stays on screen, with the command to save it again.
        QCOMPARE(l.rows().first().plan.ReferenceArticle.toInt(), 1504);
        QVERIFY(l.hasUnsavedChanges());
        QVERIFY(l.EnregistrerVisible);
    }

    // Each row describes a machine 9 that must be refused and a fragment expected in the refusal
    // text.
    void refusedMachines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("chargement");
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<int>("doors");
        QTest::addColumn<int>("planRows");
        QTest::addColumn<QString>("message");
        QTest::addRow("no doors") << 3 << "ETAGE" << 36 << 0 << 2 << "nombre de portes";
        QTest::addRow("unknown step") << 7 << "COLONNE" << 50 << 4 << 2 << "pas de colonne";
        QTest::addRow("38 positions") << 3 << "COLONNE" << 180 << 5 << 38 << "plus de 37 positions";
        QTest::addRow("column beyond 36")
            << 1 << "COLONNE" << 36 << 4 << 10 << "dépasse les colonnes";
    }
    void refusedMachines()
    {
        QFETCH(int, type);
        QFETCH(QString, chargement);
        QFETCH(int, slotCount);
        QFETCH(int, doors);
        QFETCH(int, planRows);
        QFETCH(QString, message);
        MachineFixture f;
        f.machine(9, type, chargement, slotCount, doors);
        for (int e = 1; e <= planRows; ++e)
            f.plan(9, e, 0);
        // One slot row is added so that each case has at least one slot.
        f.addSlots(9, 1, 1, 1, 0);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(select(l, 9));
        const QString refusal = failureText<Refusal>([&] { l.selectMachine(); });
        QVERIFY2(refusal.contains(message), qPrintable(refusal));
        QVERIFY(ui.shown().isEmpty());
        // A refused selection leaves no layout, no rows, and position 1 of PositionTable at 0.
        QVERIFY(!l.layoutShown());
        QVERIFY(l.rows().isEmpty());
        QCOMPARE(l.PositionTable[1].position, 0);
    }

    // A CASIER machine is sent to the locker window: selectMachine still records it as
    // CurrentMachine but builds no layout.
    void lockerMachineGoesToTheLockerWindow()
    {
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(select(l, 6));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Locker);
        QCOMPARE(l.CurrentMachine, 6);
        QVERIFY(!l.layoutShown());
    }

    void modelPictureIgnoresCase()
    {
        MachineFixture f;
        addMachines(f);
        // Machine 1 is of type 3 and the file name is upper case. Machine 2, of type 2, has no
        // file and gets an empty path.
        QFile picture(f.dir.filePath(QStringLiteral("MOD-3.JPG")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("x");
        picture.close();
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(select(l, 1));
        QCOMPARE(l.modelPicture(), picture.fileName());
        QVERIFY(select(l, 2));
        QCOMPARE(l.modelPicture(), QString());
    }

    void notEmptyMachineRefusesConfiguration()
    {
        MachineFixture f;
        addMachines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(select(l, 1));
        l.selectMachine();
        l.verifierConfiguration();
        // The first check passes on machine 1 as addMachines filled it.
        QVERIFY(l.ConfigurationPossible); // the check ran
        // Without slot rows the check fails and configuration is refused.
        f.db->executeNative(QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 1"));
        QVERIFY(failureText<Refusal>([&] {
                    l.verifierConfiguration();
                }).contains(QStringLiteral("aucun emplacement")));
        QVERIFY(!l.ConfigurationPossible);
        QCOMPARE(failureText<Refusal>([&] { l.activerModeConfiguration(); }),
                 QStringLiteral("Opération impossible, la machine n'est pas vide !"));
        QVERIFY(!l.ModeConfiguration);
        QVERIFY(ui.shown().isEmpty());
    }

    // Machine 7 starts with no slot row, and CreerEmplacementsMachine makes one per declared slot:
    // 36 on 4 doors, 9 a floor. The expected numbers fit columns 1, 5, 9 … 33 along each floor:
    // slot 12 is the third of floor 2 in column 9, and slot 36 the ninth of floor 4 in column 33.
    void createSlots()
    {
        MachineFixture f;
        f.machine(7, 1, QStringLiteral("COLONNE"), 36, 4);
        MachineLayout::CreerEmplacementsMachine(*f.db, 1, 7);
        QCOMPARE(f.scalar(QStringLiteral(
                     "SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine = 7")),
                 36);
        const auto slot = [&](int n) {
            const auto r =
                f.db->queryNative(QStringLiteral("SELECT Etage, Colonne FROM EmplacementsMachine1 "
                                                 "WHERE NoMachine = 7 AND NoEmpl = ?"),
                                  {n});
            return QStringLiteral("%1/%2").arg(r.rows[0][0].toInt()).arg(r.rows[0][1].toInt());
        };
        QCOMPARE(slot(10), QStringLiteral("2/1"));
        QCOMPARE(slot(12), QStringLiteral("2/9"));
        QCOMPARE(slot(36), QStringLiteral("4/33"));
        // A second call on a machine that already has slots throws an AppException whose
        // description contains "déjà". It adds no row, as the count after it shows.
        try {
            MachineLayout::CreerEmplacementsMachine(*f.db, 1, 7);
            QFAIL("a machine with slots was given more");
        } catch (const AppException& e) {
            QVERIFY(e.description().contains(QStringLiteral("déjà")));
        }
        QCOMPARE(f.scalar(QStringLiteral(
                     "SELECT COUNT(*) FROM EmplacementsMachine1 WHERE NoMachine = 7")),
                 36);
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TstMachineLayout)
#include "tst_machinelayout.moc"
