/*
 * Tests the FenDotation window on a fixture database, with ScriptedUi recording any messages and a
 * TestContext binding both to the settings. Clicking "genererPushButton" fills the result grid,
 * and clicking "imprimerPushButton" writes Dotation.xls next to the copied DotationMO.xls
 * template, then hands it to the opener. setOpener replaces the launch of an outside program, so
 * each test can choose whether opening succeeds and can count the calls. The machine panel sets
 * calcul().Machine from a list choice, or resets it to 0.
 */
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "users/DotationCalculator.h"
#include "users/ui/FenDotation.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

class TstFenDotation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultGridAndWorkbook()
    {
        DbFixture f;
        // The template is copied into the fixture folder, where the window looks for it and writes
        // Dotation.xls beside it.
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../formats/data/DotationMO.xls"),
                            f.dir.filePath(QStringLiteral("DotationMO.xls"))));
        // Adds one user (badge 7, site 1, service 3, quota 1) and a criterion for site 1 LYON with
        // every service and profile.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Utilisateurs (NoBadge, Site, Service, Quota) VALUES ('7', 1, 3, 1);"
            "INSERT INTO DotationEnCours (NoSite, NomSite, NoService, NomService, NoQuota, "
            "Profile) VALUES (1, 'LYON', 0, 'TOUS', 0, 'TOUS')"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext wContext(*f.db, ui, s);
        FenDotation w(wContext);
        QString opened;
        // The opener records the path and reports success, so no program starts and no message is
        // expected.
        w.setOpener([&](const QString& path) {
            opened = path;
            return true;
        });
        w.show();
        // The window must fit a 1024 by 768 screen.
        QVERIFY(w.width() <= 1024 && w.height() <= 768);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("genererPushButton"))));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("joursLabel"))->text(),
                 QStringLiteral("365 Jours"));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("resultatTableWidget"));
        // 1000 and 1002 for PRODUCTION and QUALITE of LYON, each with its TOTAL.
        QCOMPARE(grid->rowCount(), 6);
        // Column 3 holds the code and column 6 the quantity; the first row is code 1000 with 24.
        QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("1000"));
        QCOMPARE(grid->item(0, 6)->text(), QStringLiteral("24"));
        // Row 2 is the TOTAL row: 24 + 24 = 48, in bold, with its column 8 coloured. The ordinary
        // row 1 stays plain.
        QCOMPARE(grid->item(2, 2)->text(), QStringLiteral("TOTAL"));
        QCOMPARE(grid->item(2, 6)->text(), QStringLiteral("48"));
        QVERIFY(grid->item(2, 6)->font().bold());
        QCOMPARE(grid->item(2, 8)->background().color(), QColor(254, 209, 141));
        QVERIFY(!grid->item(1, 6)->font().bold());
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("imprimerPushButton"))));
        QCOMPARE(opened, f.dir.filePath(QStringLiteral("Dotation.xls")));
        // A successful generate and print shows no message at all.
        QVERIFY(ui.shown().isEmpty());
    }

    // The criterion "TOUS" of the demo counts every site; an empty calculation says why.
    void criterionAllAndEmptyCalculation_data()
    {
        QTest::addColumn<QString>("criterion"); // empty: none
        // Rows are written as "code quantity" pairs joined by "; ", in grid order; empty means an
        // empty grid.
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("message");
        QTest::addRow("every site") << "(0, 'TOUS', 0, 'TOUS', 0, 'TOUS')"
                                    << "1000 24; 1002 521"
                                    << "";
        QTest::addRow("nobody with a profile")
            << "(2, 'BRON', 0, 'TOUS', 0, 'TOUS')"
            << ""
            << "Aucun salarié des critères choisis n'a d'article permis : le calcul est vide.";
        QTest::addRow("no criterion")
            << ""
            << ""
            << "Aucun critère : sélectionnez un site, un service ou un profil.";
    }
    void criterionAllAndEmptyCalculation()
    {
        QFETCH(QString, criterion);
        QFETCH(QString, rows);
        QFETCH(QString, message);
        DbFixture f;
        // An empty criterion leaves DotationEnCours empty, which produces the "Aucun critère"
        // message.
        if (!criterion.isEmpty())
            f.db->executeNative(QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, "
                                               "NoService, NomService, NoQuota, Profile) VALUES ") +
                                criterion);
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext wContext(*f.db, ui, s);
        FenDotation w(wContext);
        w.show();
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("genererPushButton"))));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("resultatTableWidget"));
        QStringList shown;
        for (int r = 0; r < grid->rowCount(); ++r)
            shown << grid->item(r, 3)->text() + QLatin1Char(' ') + grid->item(r, 6)->text();
        // 100001 alone has a profile: 2 every 30 days and 10 every 7, over 365 days.
        QCOMPARE(shown.join(QStringLiteral("; ")), rows);
        QCOMPARE(ui.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // "Imprimer": a workbook open elsewhere is not replaced; one nothing could open is
    // still named.
    void workbookOpenElsewhereOrNotOpened_data()
    {
        // A locked row writes "avant" into the workbook and creates the ".~lock.Dotation.xls#"
        // file that LibreOffice leaves beside a document it has open.
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message"); // %1: the workbook's path
        QTest::addRow("opened") << false << true << "";
        QTest::addRow("no program") << false << false
                                    << "Le classeur est enregistré dans « %1 », mais aucun "
                                       "programme n'a pu l'ouvrir.";
        QTest::addRow("open in LibreOffice")
            << true << true
            << "Le classeur « %1 » est ouvert dans un autre programme : fermez-le, puis "
               "cliquez à nouveau sur « Imprimer ».";
    }
    void workbookOpenElsewhereOrNotOpened()
    {
        QFETCH(bool, locked);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        DbFixture f;
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../formats/data/DotationMO.xls"),
                            f.dir.filePath(QStringLiteral("DotationMO.xls"))));
        const QString workbook = f.dir.filePath(QStringLiteral("Dotation.xls"));
        if (locked) {
            QFile before(workbook);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write("avant");
            QFile lock(f.dir.filePath(QStringLiteral(".~lock.Dotation.xls#")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext wContext(*f.db, ui, s);
        FenDotation w(wContext);
        int launched = 0;
        w.setOpener([&](const QString&) {
            ++launched;
            return opens;
        });
        w.show();
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("imprimerPushButton"))));
        // The expected message names the workbook with the platform's native separators.
        QCOMPARE(ui.messages(), message.isEmpty()
                                    ? QStringList()
                                    : QStringList{message.arg(QDir::toNativeSeparators(workbook))});
        // The opener is called only when the workbook was not locked.
        QCOMPARE(launched, locked ? 0 : 1);
        QFile written(workbook);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The workbook keeps "avant" exactly when it was locked; otherwise generation replaces it.
        QCOMPARE(written.readAll() == "avant", locked);
    }

    void machinePanel()
    {
        DbFixture f;
        // Two machines are inserted out of order, number 4 first.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Machines (NoMachine, Location) VALUES (4, 'Quai'), (2, 'Magasin')"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext wContext(*f.db, ui, s);
        FenDotation w(wContext);
        w.show();
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("machinePushButton"))));
        auto* list = w.findChild<QListWidget*>(QStringLiteral("machinesListWidget"));
        QVERIFY(list->isVisible());
        // The list shows three entries for two machines, with machine 4 in row 2.
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), QStringLiteral("Machine N° 4: Quai"));
        // A real click on the row's centre selects it, as a user would.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(2)).center());
        QCOMPARE(list->currentRow(), 2);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("okPushButton"))));
        // OK stores the chosen machine number and hides the list.
        QCOMPARE(w.calcul().Machine, 4);
        QVERIFY(!list->isVisible());
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("machinePushButton"))));
        // "toutesMachinesPushButton" resets the machine to 0.
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("toutesMachinesPushButton"))));
        QCOMPARE(w.calcul().Machine, 0);
    }
};

QTEST_MAIN(TstFenDotation)
#include "tst_fendotation.moc"
