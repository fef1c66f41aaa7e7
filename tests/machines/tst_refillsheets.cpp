/*
 * Tests the refill sheets printed for vending machines. Each test builds the same four machines
 * with `machines`, replaces RefillSheets::ImprimerEtat with a lambda that records each sheet's
 * template, title and rows instead of printing, then calls imprimer and checks the recorded rows
 * one column at a time through `column`. Tests that pass MachineLayout's PositionTable first find
 * the machine and check that selectMachine returns Layout, so the table belongs to that machine.
 * `layoutText` then lays a recorded sheet out through the shipped report template, to check that
 * captions fit and that titles and totals appear in the printed text. Other tests cover failures:
 * a replaced CreerEtatRemplissageMach that throws, and a Refusal for a machine without lockers.
 */
#include "MachineFixture.h"
#include "core/AppException.h"
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "machines/MachineLayout.h"
#include "machines/RefillSheets.h"
#include "tests/common/ScriptedUi.h"

#include "core/schema/DemoData.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QDir>
#include <QtTest>

namespace
{

// One call to ImprimerEtat as recorded by the tests: the report template, the sheet's title and
// the rows handed to the report.
struct Printed {
    QString modele;
    QString titre;
    ResultTable rows;
};

// Returns the named column of every row as text, with a null cell written "-", so an expected list
// can show a missing value, as in the {"-", "-"} of the Etage column on locker lines.
QStringList column(const ResultTable& t, const QString& name)
{
    QStringList out;
    const int c = t.columnIndex(name);
    for (const auto& r : t.rows)
        out << (r.value(c).isNull() ? QStringLiteral("-") : r.value(c).toString());
    return out;
}

// Builds four machines inside one transaction that is committed at the end. The states chosen here
// produce the numbers the tests expect: an over-full floor, another article in a slot, empty
// lockers and a machine that cannot be laid out.
void machines(MachineFixture& f)
{
    Database::Transaction t(*f.db);
    // 1: by floor, 2 floors of 3 slots; floor 1 holds another article and 4 units.
    f.machine(1, 3, QStringLiteral("ETAGE"), 6, 2);
    // Floor 2 is planned for 1501 and floor 1 for 1500; the sheet lists floors in order 1, 2
    // whatever order they are planned in.
    f.plan(1, 2, 1501);
    f.plan(1, 1, 1500);
    // Floor 1 gets 3 slots holding 1500 and one more holding 1502, so it holds 4 units against a
    // capacity of 3, one of them not the planned article. Rapprochement reports both.
    f.addSlots(1, 1, 1, 3, 1500);
    f.addSlots(1, 1, 2, 1, 1502);
    // Floor 2 gets 3 empty slots and one of them is then filled with 1501, giving NbUnite 1 and
    // Aremplir 3 - 1 = 2.
    f.addSlots(1, 2, 1, 3, 0);
    f.fill(1, 2, 0, 1, 1501);
    // 2: type 1 by column, 1 floor of 9.
    f.machine(2, 1, QStringLiteral("COLONNE"), 9, 1);
    // Column 1 is planned for 1502 and holds it in one slot; column 2 is planned with no article
    // and gets no slot row, which the global sheet and the labels by position rely on.
    f.plan(2, 1, 1502);
    f.plan(2, 2, 0);
    f.addSlots(2, 1, 1, 1, 1502);
    // 3: lockers: 10 planned for 1500 (7 hold it), 2 for 1501 (none), 2 without article.
    f.machine(3, 6, QStringLiteral("CASIER"), 14, 1);
    // Lockers 1 to 10 are planned for 1500, 11 and 12 for 1501, and 13 and 14 for no article. Only
    // lockers 1 to 7 hold 1500; the others are empty, so 1500 needs 10 - 7 = 3 and 1501 needs 2.
    for (int e = 1; e <= 14; ++e) {
        f.plan(3, e, e <= 10 ? 1500 : (e <= 12 ? 1501 : 0));
        f.addSlots(3, 1, e, 1, e <= 7 ? 1500 : 0);
    }
    // 4: a machine that cannot be laid out.
    f.machine(4, 7, QStringLiteral("COLONNE"), 10, 3);
    // Machine 4 has a single plan row; the global sheet leaves this machine out and names it.
    f.plan(4, 1, 1500);
    t.commit();
}

// The text of a machine sheet as the viewer lays it out, from the template shipped, with
// the title in InfoEtat as the viewer writes it.
QString layoutText(Database& db, const QString& templateName, const ResultTable& rows,
                   const QString& title, QStringList* cutCaptions = nullptr)
{
    // InfoEtat is emptied first so that it holds exactly one row, the title given. The template's
    // title source then reads this sheet's title and not one left over from an earlier call.
    db.executeNative(QStringLiteral("DELETE FROM InfoEtat"));
    db.executeNative(QStringLiteral("INSERT INTO InfoEtat (Titre) VALUES (?)"), {title});
    // The template is read from the rpt folder shipped with the program, found from the test data
    // folder.
    const QString path =
        QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + templateName);
    ReportTemplate t;
    QString error;
    ReportLayout layout;
    // The data sources are the sheet's rows, then InfoEtat, then InfoSociete. When cutCaptions is
    // given, the texts that the layout cuts on any page at six resolutions, from 72 to 300 dpi,
    // are added to it, each followed by its resolution.
    QList<ResultTable> sources{rows, db.query(QStringLiteral("SELECT * FROM InfoEtat")),
                               db.query(QStringLiteral("SELECT * FROM InfoSociete"))};
    // If the template cannot be parsed or laid out, the error is logged and an empty string is
    // returned; callers reject that result with !text.isEmpty().
    if (!ReportTemplate::parse(path, &t, &error) ||
        !ReportLayout::build(t, sources, &layout, &error)) {
        qWarning("%s", qPrintable(error));
        return QString();
    }
    // On screen at the viewer's zooms and in the PDF.
    if (cutCaptions)
        for (const double resolution : {72.0, 96.0, 120.0, 144.0, 192.0, 300.0})
            for (int page = 0; page < layout.pages.size(); ++page)
                for (const QString& text : layout.cutTexts(page, true, resolution))
                    *cutCaptions << QStringLiteral("%1 (%2 dpi)").arg(text).arg(resolution);
    return layout.toText();
}

} // namespace

class TstRefillSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the refill sheet of machine 1 using the position table of the machine selected in the
    // layout.
    void refillSheetOfTheMachineShown()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=1"), 0, true, 0));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        // imprimer returns the machines it left out; an empty list means the sheet covered every
        // machine asked for.
        QVERIFY(
            sheets.imprimer(RefillSheets::Sheet::Remplissage, 1, 1, &l.PositionTable).isEmpty());
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].modele, QStringLiteral("RemplissageMachine.RPT"));
        // The sheet names its machine, whatever its lines.
        QCOMPARE(printed[0].titre,
                 QStringLiteral("Fiche de réapprovisionnement - Machine 1 - Machine 1"));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Etage")), (QStringList{"1", "2"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Libelle")),
                 (QStringList{"Etage 1", "Etage 2"}));
        // The article codes come out on two digits.
        QCOMPARE(column(printed[0].rows, QStringLiteral("CodeArticle")), (QStringList{"01", "02"}));
        // Floor 1 holds 4 units for a capacity of 3: a negative line, not clamped.
        QCOMPARE(column(printed[0].rows, QStringLiteral("NbUnite")), (QStringList{"4", "1"}));
        // Aremplir is capacity minus units: 3 - 4 = -1 on floor 1 and 3 - 1 = 2 on floor 2.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Aremplir")), (QStringList{"-1", "2"}));
        // What the totals add: nothing is taken off for the over-full floor.
        QCOMPARE(column(printed[0].rows, QStringLiteral("AApporter")), (QStringList{"0", "2"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Designation")),
                 (QStringList{"Gant nitrile", "Lunettes"}));
        // A successful print shows the user no message.
        QVERIFY(ui.shown().isEmpty());
    }

    // The two sheets by article take their rows in the same way and differ only in their template.
    void sheetsByArticle_data()
    {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("modele");
        QTest::addRow("labels") << int(RefillSheets::Sheet::EtiquettesParArticle)
                                << "FicheImageProduit.RPT";
        QTest::addRow("total") << int(RefillSheets::Sheet::TotalArticles)
                               << "RemplissageMachineGlobalTotalArt.RPT";
    }
    void sheetsByArticle()
    {
        QFETCH(int, sheet);
        QFETCH(QString, modele);
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        // Machine 3 is the locker machine; its lines go by article, not by position.
        QVERIFY(sheets.imprimer(RefillSheets::Sheet(sheet), 3, 4).isEmpty());
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].modele, modele);
        // Lockers without article are no line; 10 lockers for 1500 of which 7 hold it.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Reference")),
                 (QStringList{"1500", "1501"}));
        // 1500 is held in lockers 1 to 7, giving 7; no locker holds 1501, giving 0. Aremplir is
        // planned minus held: 10 - 7 = 3 and 2 - 0 = 2.
        QCOMPARE(column(printed[0].rows, QStringLiteral("NbUnite")), (QStringList{"7", "0"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Aremplir")), (QStringList{"3", "2"}));
        // Locker lines carry no floor, so Etage is null and `column` writes it "-".
        QCOMPARE(column(printed[0].rows, QStringLiteral("Etage")), (QStringList{"-", "-"}));
        // Each line names the lockers to fill: planned for the article, their slot empty.
        QStringList expected;
        // The expected Libelle is built separately in SQL: for each article, the lockers planned
        // for it whose slot holds no reference, in locker order.
        for (int reference : {1500, 1501}) {
            QStringList lockers;
            for (const auto& r :
                 f.db->queryNative(
                         QStringLiteral("SELECT C.Etage FROM ConfigMachines C WHERE C.NoMachine = "
                                        "3 AND C.ReferenceArticle = ? AND NOT EXISTS (SELECT 1 "
                                        "FROM EmplacementsMachine1 E WHERE E.NoMachine = 3 AND "
                                        "E.NoEmpl = C.Etage AND E.Reference IS NOT NULL) "
                                        "ORDER BY C.Etage"),
                         {reference})
                     .rows)
                lockers << r.value(0).toString();
            expected << QStringLiteral("Casiers ") + lockers.join(QStringLiteral(", "));
        }
        // The SQL result is pinned first, so the fixture and the query cannot drift together and
        // still match the sheet.
        QCOMPARE(expected, (QStringList{"Casiers 8, 9, 10", "Casiers 11, 12"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Libelle")), expected);
    }

    // The text stays empty when no locker is empty, uses "Casier" for one and "Casiers" for more.
    void lockersToFill_data()
    {
        QTest::addColumn<QList<int>>("empty");
        QTest::addColumn<QString>("expected");
        QTest::newRow("aucun") << QList<int>{} << QString();
        QTest::newRow("un") << QList<int>{12} << QStringLiteral("Casier 12");
        QTest::newRow("deux") << QList<int>{12, 31} << QStringLiteral("Casiers 12, 31");
        // Twenty lockers do not fit the sheet's column: the first ones, then "…".
        QList<int> many;
        for (int e = 101; e <= 120; ++e)
            many << e;
        // Eight numbers and the ellipsis make 49 characters: "Casiers " is 8, each "101, " is 5 (8
        // × 5 = 40), and "…" is 1.
        QTest::newRow("vingt") << many
                               << QStringLiteral(
                                      "Casiers 101, 102, 103, 104, 105, 106, 107, 108, …");
    }
    void lockersToFill()
    {
        QFETCH(QList<int>, empty);
        QFETCH(QString, expected);
        MachinePlan::LockerArticle a;
        a.empty = empty;
        QCOMPARE(a.lockersToFill(), expected);
        // Whatever the input, the text fits within 50 characters.
        QVERIFY(a.lockersToFill().size() <= 50);
    }

    // Checks that the global sheet lists every machine it can lay out and reports the one it
    // cannot.
    void globalSheetCoversEveryMachine()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        // The machine left out is named, for the window to say.
        const QStringList skipped = sheets.imprimer(RefillSheets::Sheet::Global, 1, 4);
        QCOMPARE(skipped.size(), 1);
        QVERIFY(skipped[0].contains(QStringLiteral("machine 4")));
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].titre, QStringLiteral("Fiche global de réapprovisionnement"));
        // Two lines for each of machines 1, 2 and 3, and none for machine 4.
        QCOMPARE(column(printed[0].rows, QStringLiteral("NumMach")),
                 (QStringList{"1", "1", "2", "2", "3", "3"}));
        // Machine 2's second column has no article and no slot row: nothing to load, as on
        // the machine's own sheet.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Aremplir")),
                 (QStringList{"-1", "2", "0", "0", "3", "2"}));
        // The values match those on each machine's own sheet. The -1 of machine 1's floor 1 counts
        // as 0 in AApporter.
        QCOMPARE(column(printed[0].rows, QStringLiteral("AApporter")),
                 (QStringList{"0", "2", "0", "0", "3", "2"}));
    }

    // Checks that a failure while the work table is being built prints nothing and leaves
    // TRemplissageMachine as it was.
    void failureLeavesTheWorkTablesAndPrintsNothing()
    {
        MachineFixture f;
        machines(f);
        // A row for machine 9, which the fixture does not create, marks the table's prior content.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO TRemplissageMachine (Etage, Reference, NumMach) VALUES (1, 1500, 9)"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        int printed = 0;
        sheets.ImprimerEtat = [&](const QString&, const QString&, const ResultTable&) {
            ++printed;
        };
        // The replaced builder always throws, so imprimer must let the exception out before
        // ImprimerEtat is called.
        sheets.CreerEtatRemplissageMach = [](Database&, int, int, const QString&) {
            throw AppException(Database::RefusedWrite, QStringLiteral("panne"));
        };
        // failureText runs the call and returns the text of the AppException it throws, which must
        // carry the builder's message.
        QVERIFY(failureText<AppException>([&] {
                    sheets.imprimer(RefillSheets::Sheet::TotalArticles, 3, 1);
                }).contains(QStringLiteral("panne")));
        QCOMPARE(printed, 0);
        // The seeded row is still the only one, still with NumMach 9: the failure neither cleared
        // nor filled the table.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TRemplissageMachine")), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT NumMach FROM TRemplissageMachine")), 9);
    }

    // Checks that the presentation sheet does not clear the refill work table.
    void presentationLeavesTheRefillLines()
    {
        MachineFixture f;
        machines(f);
        f.db->executeNative(QStringLiteral(
            "INSERT INTO TRemplissageMachine (Etage, Reference, NumMach) VALUES (1, 1500, 9)"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::Presentation, 1, 1).isEmpty());
        QCOMPARE(printed[0].modele, QStringLiteral("FicheSelectProduit.RPT"));
        QCOMPARE(printed[0].titre,
                 QStringLiteral("Liste des articles disponibles - Machine 1 - Machine 1"));
        // These are the two articles planned in machine 1, 1500 and 1501; the 1502 found on floor
        // 1 does not appear.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Reference")),
                 (QStringList{"1500", "1501"}));
        // The seeded row is still the only one after printing.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TRemplissageMachine")), 1);
    }

    // Checks that Rapprochement reports each position whose content differs from its plan.
    void rapprochement()
    {
        MachineFixture f;
        machines(f);
        const ResultTable t = RefillSheets::Rapprochement(*f.db, 1);
        // Floor 1 gives two lines: the slot holding 1502 instead of 1500 (ReferenceTrouvee 1502)
        // and the 4 units for 3 places (no reference found). Both carry the floor's 4 units.
        QCOMPARE(column(t, QStringLiteral("Position")), (QStringList{"Etage 1", "Etage 1"}));
        QCOMPARE(column(t, QStringLiteral("Motif")),
                 (QStringList{"Autre article", "Trop d'unités"}));
        QCOMPARE(column(t, QStringLiteral("ReferenceTrouvee")), (QStringList{"1502", "-"}));
        QCOMPARE(column(t, QStringLiteral("NbUnite")), (QStringList{"4", "4"}));
        // A locker holding what is planned is in agreement.
        f.db->executeNative(QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = 1502 WHERE "
                                           "NoMachine = 3 AND NoEmpl = 11"));
        // After the update, locker 11, planned for 1501, holds 1502 and is the only line. Lockers
        // 1 to 7 hold their planned 1500, and the empty lockers are not listed. Reference gives
        // the planned article.
        const ResultTable lockers = RefillSheets::Rapprochement(*f.db, 3);
        QCOMPARE(column(lockers, QStringLiteral("Position")), (QStringList{"Casier 11"}));
        QCOMPARE(column(lockers, QStringLiteral("Reference")), (QStringList{"1501"}));
    }

    // Every caption and total of every sheet is printed whole.
    void sheetCaptionsFit_data()
    {
        // Each row gives a kind of sheet and the machine to print it for; the sheets by article
        // use locker machine 3.
        QTest::addColumn<int>("sheet");
        QTest::addColumn<int>("machine");
        using S = RefillSheets::Sheet;
        QTest::newRow("refill sheet") << int(S::Remplissage) << 1;
        QTest::newRow("presentation") << int(S::Presentation) << 1;
        QTest::newRow("labels by position") << int(S::EtiquettesParPosition) << 1;
        QTest::newRow("labels by article") << int(S::EtiquettesParArticle) << 3;
        QTest::newRow("total of a locker machine") << int(S::TotalArticles) << 3;
        QTest::newRow("global sheet") << int(S::Global) << 1;
        QTest::newRow("global total") << int(S::TotalArticlesGlobal) << 1;
        QTest::newRow("rapprochement") << int(S::Rapprochement) << 1;
    }
    void sheetCaptionsFit()
    {
        QFETCH(int, sheet);
        QFETCH(int, machine);
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=1"), 0, true, 0));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        // The returned list of machines left out is not checked here; only the one sheet recorded
        // is laid out.
        sheets.imprimer(RefillSheets::Sheet(sheet), machine, 4, &l.PositionTable);
        QCOMPARE(printed.size(), 1);
        QStringList cut;
        const QString text =
            layoutText(*f.db, printed[0].modele, printed[0].rows, printed[0].titre, &cut);
        QVERIFY(!text.isEmpty());
        // When the check fails, every cut caption and its resolution is listed, joined by " | ".
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
    }

    // The demo's type 8 machine: floor 12 asks for its own empty slots, and the sheet's
    // total adds only what the planned positions lack, counted here in SQL.
    void demoType8SheetTotal()
    {
        // Uses the demo data in a temporary database, with the application folder set to the same
        // directory.
        QTemporaryDir dir;
        auto db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
        DemoData::fill(*db);
        ScriptedUi ui;
        AppSettings s;
        s.ApplicationFolder = dir.path();
        MachineLayout l(*db, ui, s);
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=6"), 0, true, 0));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        // Machine 6 of the demo data must be of type 8 for the checks below to apply.
        QCOMPARE(l.machine().Type, 8);
        RefillSheets sheets(*db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        QVERIFY(
            sheets.imprimer(RefillSheets::Sheet::Remplissage, 6, 1, &l.PositionTable).isEmpty());
        QCOMPARE(printed.size(), 1);
        const ResultTable& rows = printed[0].rows;
        const auto value = [](const QVariant& v) { return v.toInt(); };
        const int label = rows.columnIndex(QStringLiteral("Libelle"));
        const int toLoad = rows.columnIndex(QStringLiteral("Aremplir"));
        const int toBring = rows.columnIndex(QStringLiteral("AApporter"));
        QVERIFY(label >= 0 && toLoad >= 0 && toBring >= 0);
        // Floor 12: its slots less its filled ones.
        const int floor12 = db->queryNative(QStringLiteral("SELECT COUNT(*) - COUNT(Reference) "
                                                           "FROM EmplacementsMachine1 WHERE "
                                                           "NoMachine = 6 AND Etage = 12"))
                                .rows[0][0]
                                .toInt();
        QCOMPARE(floor12, 2);
        // Floor 12 is the sheet's last line, and its Aremplir equals that count.
        QCOMPARE(rows.rows.last()[label].toString(), QStringLiteral("Etage 12"));
        QCOMPARE(value(rows.rows.last()[toLoad]), floor12);
        // Each planned column: 5 doors less its filled slots (floor 12 apart), when positive.
        const int columns =
            db
                ->queryNative(QStringLiteral(
                    "SELECT SUM(CASE WHEN 5 - n > 0 THEN 5 - n ELSE 0 END) FROM ("
                    "SELECT C.Etage, (SELECT COUNT(E.Reference) FROM EmplacementsMachine1 E "
                    "WHERE E.NoMachine = 6 AND E.Colonne = C.Etage AND E.Etage <> 12) AS n "
                    "FROM ConfigMachines C WHERE C.NoMachine = 6 AND C.Etage <= 36 "
                    "AND C.ReferenceArticle IS NOT NULL) X"))
                .rows[0][0]
                .toInt();
        int total = 0;
        for (const auto& r : rows.rows)
            total += value(r[toBring]);
        // The sheet's total of AApporter is the columns' need plus floor 12's: 48 + 2 = 50.
        QCOMPARE(total, columns + floor12);
        QCOMPARE(total, 50);
        // The printed sheet: the total line and the machine in the heading.
        const QString text = layoutText(*db, printed[0].modele, rows, printed[0].titre);
        QVERIFY2(text.contains(QStringLiteral("« Total à apporter »")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("« %1 »").arg(total)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Machine 6 - Bâtiment B")));
        QVERIFY(text.contains(QStringLiteral("« Colonne 12 »")));
        QVERIFY(text.contains(QStringLiteral("« Etage 12 »")));
    }

    // One line per article, by code as a number; the codes are printed on two digits.
    void presentationOneLinePerArticleByCode()
    {
        // Code 110 goes to 1500 and code 12 to 1501. Compared as numbers, 12 comes before 110;
        // compared as text, "110" would come first.
        MachineFixture f;
        machines(f);
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET CodeArticle = 110 WHERE "
                                           "Reference = 1500"));
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET CodeArticle = 12 WHERE "
                                           "Reference = 1501"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        // Machine 3 plans 1500 in ten lockers and 1501 in two.
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::Presentation, 3, 1).isEmpty());
        // One line per article, even though 1500 is planned in ten lockers, and ordered by code as
        // a number.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Reference")),
                 (QStringList{"1501", "1500"}));
        const QString text =
            layoutText(*f.db, printed[0].modele, printed[0].rows, printed[0].titre);
        // The printed order follows the rows: 12 is printed before 110.
        QVERIFY2(text.indexOf(QStringLiteral("« 12 »")) < text.indexOf(QStringLiteral("« 110 »")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Machine 3")));
    }

    // Labels: none for a position without article.
    void noLabelWithoutArticle()
    {
        // Uses machine 2, whose column 2 has no article.
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        MachineLayout l(*f.db, ui, s);
        QVERIFY(l.machines().Find(QStringLiteral("NoMachine=2"), 0, true, 0));
        QCOMPARE(l.selectMachine(), MachineLayout::Selection::Layout);
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::EtiquettesParPosition, 2, 1, &l.PositionTable)
                    .isEmpty());
        // Both positions are lines, but only the one with an article prints a label, so "Réf. "
        // appears once.
        QCOMPARE(printed[0].rows.rows.size(), 2); // two positions, one planned
        const QString text =
            layoutText(*f.db, printed[0].modele, printed[0].rows, printed[0].titre);
        QCOMPARE(text.count(QStringLiteral("Réf. ")), 1);
    }

    // An empty "Rapprochement" still names its machine.
    void emptyRapprochementNamesItsMachine()
    {
        // Machine 2 has no disagreement: column 1 holds its planned 1502 and column 2 plans
        // nothing.
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        QList<Printed> printed;
        sheets.ImprimerEtat = [&](const QString& m, const QString& t, const ResultTable& rows) {
            printed.append({m, t, rows});
        };
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::Rapprochement, 2, 1).isEmpty());
        // The sheet is still printed, with no rows and the machine named in its title.
        QVERIFY(printed[0].rows.rows.isEmpty());
        QCOMPARE(printed[0].titre, QStringLiteral("Rapprochement - Machine 2 - Machine 2"));
    }

    // The sheets by article are for locker machines.
    void totalByArticleRefusesAMachineWithoutLockers()
    {
        // Machine 2 is laid out by column and has no lockers, so imprimer refuses with a Refusal
        // instead of printing.
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        QVERIFY_THROWS_EXCEPTION(Refusal,
                                 sheets.imprimer(RefillSheets::Sheet::TotalArticles, 2, 1));
    }
};

QTEST_MAIN(TstRefillSheets)
#include "tst_refillsheets.moc"
