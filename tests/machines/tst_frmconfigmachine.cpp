#include "FrmConfigMachine.h"
#include "FrmConfigMachineCasier.h"
#include "MachineFixture.h"
#include "ScriptedUi.h"
#include "Session.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace
{

void machines(MachineFixture& f)
{
    Database::Transaction t(*f.db);
    f.machine(1, 3, QStringLiteral("ETAGE"), 36, 4, QStringLiteral("Atelier"));
    for (int e = 1; e <= 4; ++e)
        f.plan(1, e, e == 4 ? 0 : 1499 + e);
    for (int floor = 1; floor <= 4; ++floor)
        f.addSlots(1, floor, 1, 9, 0);
    f.fill(1, 2, 0, 5, 1501);
    f.machine(2, 8, QStringLiteral("COLONNE"), 186, 5);
    for (int e = 1; e <= 37; ++e)
        f.plan(2, e, e == 37 ? 1504 : 0);
    for (int c = 1; c <= 36; ++c)
        f.addSlots(2, 1, c, 1, 0);
    f.addSlots(2, 12, 1, 2, 1504);
    f.machine(3, 6, QStringLiteral("CASIER"), 72, 2, QStringLiteral("Vestiaires"));
    for (int e = 1; e <= 72; ++e) {
        f.plan(3, e, e == 1 ? 1503 : 0);
        f.addSlots(3, 1, e, 1, 0);
    }
    t.commit();
}

void doubleClickRow(QTableView* view, int row)
{
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class TstFrmConfigMachine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void floorMachineShowsItsGrid()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        FrmConfigMachine w(*f.db, ui, s, session, nullptr);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        auto* fermer = w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"));
        QVERIFY(list->isVisible());
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("remplirPushButton"))->isVisible());
        doubleClickRow(list, 0);
        QVERIFY(grid->isVisible());
        QCOMPARE(fermer->text(), QStringLiteral("Autre Machine"));
        QCOMPARE(grid->rowCount(), 4);
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("Etage 2"));
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("Lunettes"));
        QCOMPARE(grid->item(1, 4)->text(), QStringLiteral("5"));
        QCOMPARE(grid->item(1, 5)->text(), QStringLiteral("4"));
        QCOMPARE(grid->item(1, 6)->data(Qt::UserRole).toDouble(), 500.0 / 9);
        // Even rows are banded, odd rows keep the default colour.
        QCOMPARE(grid->item(1, 1)->background().color(), FrmConfigMachine::bandColour());
        QCOMPARE(grid->item(0, 1)->background().style(), Qt::NoBrush);
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("remplirPushButton"))->isVisible());
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("globalPushButton"))->isVisible());
        // Configuration mode: the floors with articles keep theirs, the save command shows.
        auto* enregistrer = w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"));
        QVERIFY(!enregistrer->isVisible());
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton")),
                          Qt::LeftButton);
        QVERIFY(w.layout().ModeConfiguration);
        QVERIFY(enregistrer->isVisible());
        // Back to the list, then the window closes.
        QTest::mouseClick(fermer, Qt::LeftButton);
        QVERIFY(list->isVisible());
        QCOMPARE(fermer->text(), QStringLiteral("Fermer"));
        QTest::mouseClick(fermer, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QVERIFY(ui.shown().isEmpty());
    }

    void type8ExtraRowInMagenta()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        FrmConfigMachine w(*f.db, ui, s, session, nullptr);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("machinesTableView"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"));
        QCOMPARE(grid->rowCount(), 37);
        QCOMPARE(grid->item(36, 0)->text(), QStringLiteral("Etage 12"));
        QCOMPARE(grid->item(36, 4)->text(), QStringLiteral("2"));
        QCOMPARE(grid->item(36, 1)->background().color(), FrmConfigMachine::extraFloorColour());
        QCOMPARE(grid->item(35, 0)->text(), QStringLiteral("Colonne 36"));
    }

    void lockerMachineGoesToTheLockerWindow()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        FrmConfigMachine w(*f.db, ui, s, session, nullptr);
        QList<int> opened;
        w.OuvrirCasier = [&](int machine) { opened << machine; };
        w.show();
        doubleClickRow(w.findChild<QTableView*>(QStringLiteral("machinesTableView")), 2);
        QCOMPARE(opened, QList<int>{3});
        QVERIFY(!w.findChild<QTableWidget*>(QStringLiteral("grilleTableWidget"))->isVisible());
    }

    void lockerWindowAssignsABlock()
    {
        MachineFixture f;
        machines(f);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        FrmConfigMachineCasier w(*f.db, ui, s, session, nullptr);
        w.show();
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
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("designationLabel"))->text(),
                 QStringLiteral("Désignation: Masque FFP2"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("qteMachineLabel"))->text(),
                 QStringLiteral("Qté en machine: 0"));
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("modeConfigPushButton")),
                          Qt::LeftButton);
        QVERIFY(w.layout().ModeConfiguration);
        int asked = 0;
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
        grid->setCurrentCell(1, 0);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(asked, 1);
        for (int r : {1, 2})
            for (int c : {0, 1})
                QCOMPARE(grid->item(r, c)->text(), QStringLiteral("GN-8"));
        QCOMPARE(grid->item(3, 0)->text(), QString());
        // One click on a locker opens the picker on release.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(5, 1)).center());
        QTRY_COMPARE(asked, 2);
        QTRY_COMPARE(grid->item(5, 1)->text(), QStringLiteral("GN-8"));
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("enregistrerPushButton")),
                          Qt::LeftButton);
        QVERIFY(!w.layout().ModeConfiguration);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 3 "
                                         "AND ReferenceArticle = 1500")),
                 5);
        QVERIFY(ui.shown().isEmpty());
    }
};

QTEST_MAIN(TstFrmConfigMachine)
#include "tst_frmconfigmachine.moc"
