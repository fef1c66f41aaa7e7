#include "AppException.h"
#include "MachineFixture.h"
#include "MachineLayout.h"
#include "Recordset.h"
#include "RefillSheets.h"
#include "ScriptedUi.h"

#include <QtTest>

namespace
{

struct Printed {
    QString modele;
    QString titre;
    ResultTable rows;
};

QStringList column(const ResultTable& t, const QString& name)
{
    QStringList out;
    const int c = t.columnIndex(name);
    for (const auto& r : t.rows)
        out << (r.value(c).isNull() ? QStringLiteral("-") : r.value(c).toString());
    return out;
}

void machines(MachineFixture& f)
{
    Database::Transaction t(*f.db);
    // 1: by floor, 2 floors of 3 slots; floor 1 holds another article and 4 units.
    f.machine(1, 3, QStringLiteral("ETAGE"), 6, 2);
    f.plan(1, 2, 1501);
    f.plan(1, 1, 1500);
    f.addSlots(1, 1, 1, 3, 1500);
    f.addSlots(1, 1, 2, 1, 1502);
    f.addSlots(1, 2, 1, 3, 0);
    f.fill(1, 2, 0, 1, 1501);
    // 2: type 1 by column, 1 floor of 9.
    f.machine(2, 1, QStringLiteral("COLONNE"), 9, 1);
    f.plan(2, 1, 1502);
    f.plan(2, 2, 0);
    f.addSlots(2, 1, 1, 1, 1502);
    // 3: lockers: 10 planned for 1500 (7 hold it), 2 for 1501 (none), 2 without article.
    f.machine(3, 6, QStringLiteral("CASIER"), 14, 1);
    for (int e = 1; e <= 14; ++e) {
        f.plan(3, e, e <= 10 ? 1500 : (e <= 12 ? 1501 : 0));
        f.addSlots(3, 1, e, 1, e <= 7 ? 1500 : 0);
    }
    // 4: a machine that cannot be laid out.
    f.machine(4, 7, QStringLiteral("COLONNE"), 10, 3);
    f.plan(4, 1, 1500);
    t.commit();
}

} // namespace

class TstRefillSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::Remplissage, 1, 1, &l.PositionTable));
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].modele, QStringLiteral("RemplissageMachine.RPT"));
        QCOMPARE(printed[0].titre, QStringLiteral("Fiche de réapprovisionnement"));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Etage")), (QStringList{"1", "2"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("CodeArticle")), (QStringList{"01", "02"}));
        // Floor 1 holds 4 units for a capacity of 3: a negative line, not clamped.
        QCOMPARE(column(printed[0].rows, QStringLiteral("NbUnite")), (QStringList{"4", "1"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Aremplir")), (QStringList{"-1", "2"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Designation")),
                 (QStringList{"Gant nitrile", "Lunettes"}));
        QVERIFY(ui.shown().isEmpty());
    }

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
        QVERIFY(sheets.imprimer(RefillSheets::Sheet(sheet), 3, 4));
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].modele, modele);
        // Lockers without article are no line; 10 lockers for 1500 of which 7 hold it.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Reference")),
                 (QStringList{"1500", "1501"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("NbUnite")), (QStringList{"7", "0"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Aremplir")), (QStringList{"3", "2"}));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Etage")), (QStringList{"-", "-"}));
    }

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
        ui.queueAnswer(Ui::Answer::Ok); // the machine left out is named
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::Global, 1, 4));
        QVERIFY(ui.lastMessage().contains(QStringLiteral("machine 4")));
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].titre, QStringLiteral("Fiche global de réapprovisionnement"));
        QCOMPARE(column(printed[0].rows, QStringLiteral("NumMach")),
                 (QStringList{"1", "1", "2", "2", "3", "3"}));
        // A column without slot rows counts 0 units: its whole capacity is to load.
        QCOMPARE(column(printed[0].rows, QStringLiteral("Aremplir")),
                 (QStringList{"-1", "2", "0", "1", "3", "2"}));
    }

    void failureLeavesTheWorkTablesAndPrintsNothing()
    {
        MachineFixture f;
        machines(f);
        f.db->executeNative(QStringLiteral(
            "INSERT INTO TRemplissageMachine (Etage, Reference, NumMach) VALUES (1, 1500, 9)"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        RefillSheets sheets(*f.db, ui, s);
        int printed = 0;
        sheets.ImprimerEtat = [&](const QString&, const QString&, const ResultTable&) {
            ++printed;
        };
        sheets.CreerEtatRemplissageMach = [](Database&, int, int, const QString&) {
            throw AppException(Database::RefusedWrite, QStringLiteral("panne"));
        };
        ui.queueAnswer(Ui::Answer::Ok);
        QVERIFY(!sheets.imprimer(RefillSheets::Sheet::TotalArticles, 3, 1));
        QCOMPARE(printed, 0);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("panne")));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TRemplissageMachine")), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT NumMach FROM TRemplissageMachine")), 9);
    }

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
        QVERIFY(sheets.imprimer(RefillSheets::Sheet::Presentation, 1, 1));
        QCOMPARE(printed[0].modele, QStringLiteral("FicheSelectProduit.RPT"));
        QCOMPARE(printed[0].titre, QStringLiteral("Liste des articles disponibles"));
        QCOMPARE(column(printed[0].rows, QStringLiteral("Reference")),
                 (QStringList{"1500", "1501"}));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TRemplissageMachine")), 1);
    }

    void rapprochement()
    {
        MachineFixture f;
        machines(f);
        const ResultTable t = RefillSheets::Rapprochement(*f.db, 1);
        QCOMPARE(column(t, QStringLiteral("Position")), (QStringList{"Etage 1", "Etage 1"}));
        QCOMPARE(column(t, QStringLiteral("Motif")),
                 (QStringList{"Autre article", "Trop d'unités"}));
        QCOMPARE(column(t, QStringLiteral("ReferenceTrouvee")), (QStringList{"1502", "-"}));
        QCOMPARE(column(t, QStringLiteral("NbUnite")), (QStringList{"4", "4"}));
        // A locker holding what is planned is in agreement.
        f.db->executeNative(QStringLiteral("UPDATE EmplacementsMachine1 SET Reference = 1502 WHERE "
                                           "NoMachine = 3 AND NoEmpl = 11"));
        const ResultTable lockers = RefillSheets::Rapprochement(*f.db, 3);
        QCOMPARE(column(lockers, QStringLiteral("Position")), (QStringList{"Casier 11"}));
        QCOMPARE(column(lockers, QStringLiteral("Reference")), (QStringList{"1501"}));
    }
};

QTEST_GUILESS_MAIN(TstRefillSheets)
#include "tst_refillsheets.moc"
