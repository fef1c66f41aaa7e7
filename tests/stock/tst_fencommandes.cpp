#include "core/AppSettings.h"
#include "core/ui/QtUi.h"
#include "formats/XlsTemplate.h"
#include "stock/ui/FenCommandes.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/DbFixture.h"
#include "tests/common/EditorWarnings.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace
{
void article(Database& db, qint64 reference, int stock, int alert, const QVariant& pack,
             int supplier, double price)
{
    db.executeNative(
        QStringLiteral("INSERT INTO ArticleEnStock (Reference, RefFournisseur, "
                       "Designation, QteEnStock, StockAlert, DelaiLivraison, "
                       "QteParPaket, NoFournisseur, PrixAchatUnit) VALUES (?, ?, "
                       "'Article', ?, ?, 0, ?, ?, ?)"),
        {reference, QStringLiteral("RF%1").arg(reference), stock, alert, pack, supplier, price});
}

// The amount shown on the total row of a supplier.
QString totalShown(QTableWidget* grid, const QString& societe)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text() == QStringLiteral("Total ") + societe)
            return grid->item(r, 8)->text();
    return QString();
}

// The row of an article's line, -1 when it is not in the list.
int rowOf(QTableWidget* grid, const QString& refFournisseur)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text() == refFournisseur)
            return r;
    return -1;
}

// Two suppliers of two lines each: ALPHA EPI 3002 (4 x 0,45), 3003 (one pack of 6 x 12,10);
// EPI DIFFUSION 3000 (one pack of 10 x 2,35), 3001 (3 x 1,00).
void twoSuppliers(Database& db)
{
    db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
    db.executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) "
                                    "VALUES (2, 2, 'ALPHA EPI')"));
    article(db, 3002, 1, 5, QVariant(), 2, 0.45);
    article(db, 3003, 2, 2, 6, 2, 12.10);
    article(db, 3000, 4, 10, 10, 1, 2.35);
    article(db, 3001, 0, 3, QVariant(), 1, 1.00);
}

// Enter on the grid, then the turns of the loop that show the list again.
void enter()
{
    key(Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The Reference shown on the current row.
QString currentReference(QTableWidget* grid)
{
    const QTableWidgetItem* it = grid->item(grid->currentRow(), 1);
    return it ? it->text() : QString();
}
} // namespace

class TstFenCommandes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // From the article window: a number of packs typed where the focus is, a line taken
    // out with Suppr, the supplier's total, the workbook, then Escape.
    void userPath()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) "
                                           "VALUES (2, 2, 'ALPHA EPI')"));
        // No sales, no lead time: the packs that fill up to the alert level.
        article(*f.db, 3002, 1, 5, QVariant(), 2, 0.45); // 4 units
        article(*f.db, 3003, 2, 2, 6, 2, 12.10);         // one pack of 6 all the same
        article(*f.db, 3000, 4, 10, 10, 1, 2.35);        // one pack of 10
        AppSettings s = f.settings();
        ScriptedUi ui;
        const QString xls = f.dir.filePath(QStringLiteral("commandes.xls"));
        ui.queueFileName(xls);
        TestContext stockContext(*f.db, ui, s);
        FrmStock stock(stockContext);
        stock.DBGridStockVisible();
        stock.show();
        QApplication::setActiveWindow(&stock);
        QVERIFY(QTest::qWaitForWindowActive(&stock));

        QStringList steps;
        bool done = false;
        // The user's steps once the window is up (the key that opens it may be read
        // after this timer's first turn).
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* fen = qobject_cast<FenCommandes*>(QApplication::activeModalWidget());
            if (!fen)
                return;
            poll.stop();
            const auto finish = qScopeGuard([&] { done = true; });
            // As the window manager does for a new window.
            QApplication::setActiveWindow(fen);
            if (!QTest::qWaitForWindowActive(fen))
                return;
            QTableWidget* grid = fen->grille();
            steps << QStringLiteral("taille %1x%2")
                         .arg(fen->frameGeometry().width() <= 1024)
                         .arg(fen->frameGeometry().height() <= 768);
            steps << QStringLiteral("focus %1").arg(QApplication::focusWidget() == grid);
            steps << currentReference(grid);
            steps << totalShown(grid, QStringLiteral("ALPHA EPI"));
            // 12 packs of one on the first line, typed as a user does.
            for (const char c : {'1', '2'})
                QTest::keyClick(QApplication::focusWidget(), c);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // The grid commits the typing on the next turn of the event loop, then shows
            // the list again on the turn after.
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }))
                steps << QStringLiteral("saisie restée ouverte");
            QCoreApplication::processEvents();
            steps << currentReference(grid);
            steps << totalShown(grid, QStringLiteral("ALPHA EPI"));
            // The next line out with Suppr.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            steps << currentReference(grid);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            QCoreApplication::processEvents();
            steps << totalShown(grid, QStringLiteral("ALPHA EPI"));
            steps << totalShown(grid, QStringLiteral("EPI DIFFUSION"));
            // The workbook of all suppliers.
            if (!userClick(fen->findChild<QPushButton*>(QStringLiteral("excelPushButton"))))
                steps << QStringLiteral("pas d'export");
            // Back to the list with the mouse, on the current line.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualItemRect(grid->item(grid->currentRow(), 4)).center());
            steps << currentReference(grid);
            // A number half typed, then Escape: the typing is given up, the window stays.
            QTest::keyClick(QApplication::focusWidget(), '3');
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }))
                steps << QStringLiteral("saisie restée ouverte");
            steps << QStringLiteral("ouverte %1").arg(fen->isVisible());
            steps << totalShown(grid, QStringLiteral("EPI DIFFUSION"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCoreApplication::processEvents();
            steps << QStringLiteral("ouverte %1").arg(fen->isVisible());
        });
        poll.start();
        ModalWatchdog watchdog(20000);
        // The command's mnemonic, from the article list.
        QVERIFY(stock.findChild<QPushButton*>(QStringLiteral("commandesPushButton"))->isVisible());
        QTest::keyClick(stock.windowHandle(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(done);
        QVERIFY(!watchdog.fired());

        // Worked out by hand: ALPHA EPI 4 x 0,45 + 6 x 12,10 = 74,40; 12 packs of one on the
        // first line: 12 x 0,45 + 72,60 = 78,00; without the second: 5,40. EPI DIFFUSION:
        // 10 x 2,35 = 23,50, its line current once the one before is out.
        const QStringList expected{"taille 1x1", "focus 1", "3002",     "74,40", "3002",
                                   "78,00",      "3003",    "5,40",     "23,50", "3000",
                                   "ouverte 1",  "23,50",   "ouverte 0"};
        QCOMPARE(steps, expected);
        // The file chosen, nothing else asked or said but where the workbook went.
        QCOMPARE(ui.shown().size(), 2);
        QCOMPARE(ui.shown().at(0).kind, QStringLiteral("save"));
        QList<QVariantList> rows;
        QString error;
        QVERIFY2(XlsTemplate::readRows(xls, QString(), 30, &rows, &error), qPrintable(error));
        QStringList lines;
        for (const QVariantList& r : rows)
            if (r.value(1).toLongLong() >= 3000)
                lines << QStringLiteral("%1 %2 %3")
                             .arg(r.value(1).toLongLong())
                             .arg(r.value(4).toInt())
                             .arg(r.value(8).toDouble(), 0, 'f', 2);
        QCOMPARE(lines, (QStringList{"3002 12 5.40", "3000 1 23.50"}));
        // Nothing written to the stock.
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT SUM(QteEnStock) FROM ArticleEnStock "
                                                  "WHERE Reference >= 3000"))
                     .rows.first()
                     .value(0)
                     .toInt(),
                 7);
    }

    // "Tout imprimer" (Alt+T) after a change of packs: one PDF per supplier in the folder
    // chosen, each with its own lines, the change and its total; the buttons in the
    // order they are read, each with its own letter.
    void allSuppliersAsPdf()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) "
                                           "VALUES (2, 2, 'ALPHA EPI')"));
        article(*f.db, 3002, 1, 5, QVariant(), 2, 0.45); // 4 units
        article(*f.db, 3003, 2, 2, 6, 2, 12.10);         // one pack of 6
        article(*f.db, 3000, 4, 10, 10, 1, 2.35);        // one pack of 10
        AppSettings s = f.settings();
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
        QVERIFY(QFile::copy(QDir::cleanPath(QStringLiteral(
                                AUTOMAT_TEST_DATA "/../../../rpt/PropositionCommande.RPT")),
                            f.dir.filePath(QStringLiteral("RPT SQL/PropositionCommande.RPT"))));
        const QString out = f.dir.filePath(QStringLiteral("commandes"));
        QVERIFY(QDir().mkpath(out));
        ScriptedUi ui;
        ui.queueFileName(out);
        TestContext fenContext(*f.db, ui, s);
        FenCommandes fen(fenContext);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();
        QCOMPARE(QApplication::focusWidget(), grid);

        // Tab from the list reads the buttons in their order, each letter once.
        QStringList order;
        QSet<QChar> letters;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QVERIFY(b);
            order << b->text();
            const qsizetype amp = b->text().indexOf(u'&');
            QVERIFY(amp >= 0);
            letters.insert(b->text().at(amp + 1).toLower());
        }
        QCOMPARE(order, (QStringList{"&Supprimer la ligne", "&Imprimer", "&Tout imprimer",
                                     "&Export Excel", "&Fermer"}));
        QCOMPARE(letters.size(), 5);

        // Back to the list: 3 packs of one on the first line (ALPHA EPI, 3002).
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(1, 4)).center());
        QCOMPARE(currentReference(grid), QStringLiteral("3002"));
        QTest::keyClick(QApplication::focusWidget(), '3');
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }));
        QCoreApplication::processEvents();
        QTest::keyClick(fen.windowHandle(), Qt::Key_T, Qt::AltModifier);

        // By hand: ALPHA EPI 3 x 0,45 + 6 x 12,10 = 73,95; EPI DIFFUSION 10 x 2,35 = 23,50.
        const QList<std::tuple<QString, QStringList, QString>> expected{
            {QStringLiteral("ALPHA EPI"), {"RF3002", "RF3003"}, QStringLiteral("73,95 €")},
            {QStringLiteral("EPI DIFFUSION"), {"RF3000"}, QStringLiteral("23,50 €")}};
        // A mnemonic clicks its button after the button's animation.
        QTRY_COMPARE(ui.shown().size(), 2);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), expected.size());
        for (const auto& [societe, refs, total] : expected) {
            const QString pdf = QDir(out).filePath(QStringLiteral("Commande %1.pdf").arg(societe));
            QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString page = QString::fromUtf8(text.readAllStandardOutput());
            for (const QString& ref : QStringList{"RF3000", "RF3002", "RF3003"})
                QVERIFY2(page.contains(ref) == refs.contains(ref), qPrintable(page));
            bool found = false;
            for (const QString& line : page.split(u'\n'))
                if (line.contains(QStringLiteral("Total ") + societe))
                    found = line.contains(total);
            QVERIFY2(found, qPrintable(total + QStringLiteral("\n") + page));
        }
        // The folder asked, then where the files went.
        QCOMPARE(ui.shown().at(0).kind, QStringLiteral("folder"));
        QVERIFY2(ui.lastMessage().contains(QStringLiteral("Commande ALPHA EPI.pdf")),
                 qPrintable(ui.lastMessage()));
        // The window stays on the list.
        QVERIFY(fen.isVisible());
        QCOMPARE(QApplication::focusWidget(), grid);

        // Again into the same folder: asked before the files are replaced; No keeps them.
        const QDateTime before =
            QFileInfo(QDir(out).filePath(QStringLiteral("Commande ALPHA EPI.pdf"))).lastModified();
        ui.queueFileName(out);
        ui.queueAnswer(Ui::Answer::No);
        QTest::keyClick(fen.windowHandle(), Qt::Key_T, Qt::AltModifier);
        QTRY_COMPARE(ui.shown().size(), 4);
        QVERIFY(ui.shown().at(3).text.contains(QStringLiteral("Remplacer")));
        QCOMPARE(
            QFileInfo(QDir(out).filePath(QStringLiteral("Commande ALPHA EPI.pdf"))).lastModified(),
            before);
    }

    // A line taken out, a number refused on a later line and the refusal answered with
    // Enter, as a user does it in the real message box: no editor lost by the grid, every
    // line shown whole and editable, and what the user types next is taken.
    void refusalAfterRemoval()
    {
        DbFixture f;
        twoSuppliers(*f.db);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        QtUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        ui.setParent(&fen);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();
        QCOMPARE(QApplication::focusWidget(), grid);
        QCOMPARE(currentReference(grid), QStringLiteral("3002"));

        key(Qt::Key_Down);
        QCOMPARE(currentReference(grid), QStringLiteral("3003"));
        key(Qt::Key_0);
        enter();
        QCOMPARE(rowOf(grid, QStringLiteral("RF3003")), -1);
        // The first line of the next supplier, where a header was before.
        const int first = rowOf(grid, QStringLiteral("RF3000"));
        QVERIFY(first > 0);
        QCOMPARE(grid->columnSpan(first, 0), 1);
        QCOMPARE(grid->item(first, 4)->text(), QStringLiteral("1"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(currentReference(grid), QStringLiteral("3001"));
        key(Qt::Key_Minus);
        key(Qt::Key_3);
        QString refusal;
        whenModal([&](QWidget* box) {
            refusal = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            key(Qt::Key_Return);
        });
        key(Qt::Key_Return);
        QTRY_VERIFY(!refusal.isEmpty());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // As the window manager does once the message is gone.
        QApplication::setActiveWindow(&fen);
        QTRY_COMPARE(QApplication::focusWidget(), grid);
        QCoreApplication::processEvents();
        QCOMPARE(refusal,
                 QStringLiteral("Le nombre de paquets doit être un nombre entier positif."));
        QCOMPARE(warnings.seen(), QStringList());
        // The refused line shows its packs again and takes the next number.
        QCOMPARE(currentReference(grid), QStringLiteral("3001"));
        QCOMPARE(grid->item(grid->currentRow(), 4)->text(), QStringLiteral("3"));
        key(Qt::Key_7);
        enter();
        QCOMPARE(currentReference(grid), QStringLiteral("3001"));
        QCOMPARE(grid->item(grid->currentRow(), 4)->text(), QStringLiteral("7"));
        // And the line that had lost its columns takes its number too.
        key(Qt::Key_Up);
        QCOMPARE(currentReference(grid), QStringLiteral("3000"));
        key(Qt::Key_2);
        enter();
        QCOMPARE(grid->item(rowOf(grid, QStringLiteral("RF3000")), 4)->text(), QStringLiteral("2"));
        // By hand: 2 packs of 10 x 2,35 = 47,00 + 7 x 1,00 = 54,00; ALPHA EPI 4 x 0,45.
        QCOMPARE(totalShown(grid, QStringLiteral("EPI DIFFUSION")), QStringLiteral("54,00"));
        QCOMPARE(totalShown(grid, QStringLiteral("ALPHA EPI")), QStringLiteral("1,80"));
        QCOMPARE(warnings.seen(), QStringList());
        QVERIFY(!watchdog.fired());
    }

    // Enter pressed twice before the window has drawn again (a key held, a busy machine):
    // the number is taken once, the grid keeps track of its editor.
    void enterTwiceBeforeTheLoopTurns()
    {
        DbFixture f;
        twoSuppliers(*f.db);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();
        key(Qt::Key_5);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor != grid);
        QTest::keyClick(editor, Qt::Key_Enter);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QTRY_COMPARE(QApplication::focusWidget(), grid);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(warnings.seen(), QStringList());
        QCOMPARE(grid->item(rowOf(grid, QStringLiteral("RF3002")), 4)->text(), QStringLiteral("5"));
        // By hand: 5 x 0,45 + 6 x 12,10 = 74,85.
        QCOMPARE(totalShown(grid, QStringLiteral("ALPHA EPI")), QStringLiteral("74,85"));
        QVERIFY(ui.shown().isEmpty());
    }

    // A number typed in a cell, its editor still open, then a command by its mnemonic that
    // opens a window (a file chooser, the preview) and fills the list again: the number is
    // taken first, and the grid keeps track of its editor.
    void commandWhileTyping_data()
    {
        QTest::addColumn<int>("mnemonic");
        QTest::newRow("Export Excel") << int(Qt::Key_E);
        QTest::newRow("Imprimer") << int(Qt::Key_I);
        QTest::newRow("Tout imprimer") << int(Qt::Key_T);
    }
    void commandWhileTyping()
    {
        QFETCH(int, mnemonic);
        DbFixture f;
        twoSuppliers(*f.db);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        QtUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        ui.setParent(&fen);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();
        QCOMPARE(currentReference(grid), QStringLiteral("3002"));
        key(Qt::Key_5);
        QVERIFY(QApplication::focusWidget() != grid);
        // Whatever opens is closed by Escape, as a user gives it up.
        int closed = 0;
        QTimer escape;
        QObject::connect(&escape, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible()) {
                ++closed;
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal,
                                Qt::Key_Escape);
            }
        });
        escape.start(100);
        // Through the window, as the keyboard does, for the mnemonic to be looked up.
        QTest::keyClick(fen.windowHandle(), Qt::Key(mnemonic), Qt::AltModifier);
        QTRY_VERIFY(closed > 0);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        escape.stop();
        QApplication::setActiveWindow(&fen);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(warnings.seen(), QStringList());
        QCOMPARE(grid->item(rowOf(grid, QStringLiteral("RF3002")), 4)->text(), QStringLiteral("5"));
        // By hand: 5 x 0,45 + 6 x 12,10 = 74,85.
        QCOMPARE(totalShown(grid, QStringLiteral("ALPHA EPI")), QStringLiteral("74,85"));
        QVERIFY(!watchdog.fired());
    }

    // A number typed, its editor still open, then "Supprimer la ligne" by its letter: the
    // line goes and stays gone, the number typed does not bring it back.
    void removedWhileTyping()
    {
        DbFixture f;
        twoSuppliers(*f.db);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();
        QCOMPARE(currentReference(grid), QStringLiteral("3002"));
        key(Qt::Key_5);
        QVERIFY(QApplication::focusWidget() != grid);
        QTest::keyClick(fen.windowHandle(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(rowOf(grid, QStringLiteral("RF3002")), -1);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(rowOf(grid, QStringLiteral("RF3002")), -1);
        QCOMPARE(warnings.seen(), QStringList());
        // By hand: ALPHA EPI keeps its pack of 6 x 12,10.
        QCOMPARE(totalShown(grid, QStringLiteral("ALPHA EPI")), QStringLiteral("72,60"));
        QVERIFY(ui.shown().isEmpty());
    }

    // Closing with changed packs asks first: keep editing, leave them, or write the
    // orders (one PDF per supplier) and close; by Escape or by the close box.
    void closeAsks_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("folderChosen");
        QTest::addColumn<bool>("stillOpen");
        QTest::addColumn<int>("files");
        QTest::newRow("garder") << false << int(Ui::Answer::Cancel) << false << true << 0;
        QTest::newRow("abandonner") << false << int(Ui::Answer::No) << false << false << 0;
        QTest::newRow("abandonner, case de fermeture")
            << true << int(Ui::Answer::No) << false << false << 0;
        QTest::newRow("enregistrer") << false << int(Ui::Answer::Yes) << true << false << 2;
        QTest::newRow("enregistrer, dossier annulé")
            << true << int(Ui::Answer::Yes) << false << true << 0;
    }
    void closeAsks()
    {
        QFETCH(bool, closeBox);
        QFETCH(int, answer);
        QFETCH(bool, folderChosen);
        QFETCH(bool, stillOpen);
        QFETCH(int, files);
        DbFixture f;
        twoSuppliers(*f.db);
        AppSettings s = f.settings();
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
        QVERIFY(QFile::copy(QDir::cleanPath(QStringLiteral(
                                AUTOMAT_TEST_DATA "/../../../rpt/PropositionCommande.RPT")),
                            f.dir.filePath(QStringLiteral("RPT SQL/PropositionCommande.RPT"))));
        const QString out = f.dir.filePath(QStringLiteral("commandes"));
        QVERIFY(QDir().mkpath(out));
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();

        // 5 packs on the first line, then the second line out with Suppr.
        key(Qt::Key_5);
        enter();
        key(Qt::Key_Down);
        key(Qt::Key_Delete);
        QCoreApplication::processEvents();
        QVERIFY(ui.shown().isEmpty());

        ui.queueAnswer(Ui::Answer(answer));
        if (answer == int(Ui::Answer::Yes))
            ui.queueFileName(folderChosen ? out : QString());
        if (closeBox)
            fen.close();
        else
            key(Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!ui.shown().isEmpty());
        QCOMPARE(ui.shown().at(0).buttons, Ui::Buttons::YesNoCancel);
        QCOMPARE(ui.shown().at(0).title, QStringLiteral("Commandes fournisseurs"));
        QVERIFY2(ui.shown().at(0).text.startsWith(
                     QStringLiteral("Les modifications des commandes ne sont pas enregistrées.")),
                 qPrintable(ui.shown().at(0).text));
        QCOMPARE(fen.isVisible(), stillOpen);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), files);
        if (stillOpen) {
            // The changes are still there, the user goes on typing in the list.
            QCOMPARE(QApplication::focusWidget(), grid);
            QCOMPARE(grid->item(rowOf(grid, QStringLiteral("RF3002")), 4)->text(),
                     QStringLiteral("5"));
            QCOMPARE(rowOf(grid, QStringLiteral("RF3003")), -1);
            ui.queueAnswer(Ui::Answer::No);
            key(Qt::Key_Escape);
            QCoreApplication::processEvents();
            QVERIFY(!fen.isVisible());
        } else if (files) {
            // The orders as changed: 5 x 0,45 = 2,25 for ALPHA EPI, without RF3003.
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"),
                        QDir(out).filePath(QStringLiteral("Commande ALPHA EPI.pdf")),
                        QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString page = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(!page.contains(QStringLiteral("RF3003")), qPrintable(page));
            QVERIFY2(page.contains(QStringLiteral("2,25")), qPrintable(page));
        }
    }

    // Nothing changed, or the changes written: the window closes without a question.
    void closeWithoutQuestion()
    {
        DbFixture f;
        twoSuppliers(*f.db);
        AppSettings s = f.settings();
        ScriptedUi ui;
        const QString xls = f.dir.filePath(QStringLiteral("commandes.xls"));
        ui.queueFileName(xls);
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        // A number typed and given up with Escape changes nothing.
        key(Qt::Key_4);
        key(Qt::Key_Escape);
        QCoreApplication::processEvents();
        key(Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!fen.isVisible());
        QVERIFY(ui.shown().isEmpty());

        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        fen.grille()->setFocus();
        key(Qt::Key_9);
        enter();
        QVERIFY(userClick(fen.findChild<QPushButton*>(QStringLiteral("excelPushButton"))));
        QCOMPARE(ui.shown().size(), 2);
        fen.grille()->setFocus();
        key(Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!fen.isVisible());
        QCOMPARE(ui.shown().size(), 2);
    }
};

QTEST_MAIN(TstFenCommandes)
#include "tst_fencommandes.moc"
