#include "core/AppSettings.h"
#include "core/ui/QtUi.h"
#include "stock/CommandesFournisseur.h"
#include "stock/PropositionCommande.h"
#include "stock/ui/FenCommandes.h"
#include "stock/ui/FenReception.h"
#include "tests/common/DbFixture.h"
#include "tests/common/EditorWarnings.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SqlProbe.h"
#include "tests/common/TestContext.h"
#include "tests/common/WidgetSteps.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace
{
void article(Database& db, qint64 reference, int stock, int alert, int delai, int pack,
             int supplier, double price)
{
    db.executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, RefFournisseur, "
                                    "Designation, QteEnStock, StockAlert, DelaiLivraison, "
                                    "QteParPaket, NoFournisseur, PrixAchatUnit) VALUES (?, ?, "
                                    "'Article', ?, ?, ?, ?, ?, ?)"),
                     {reference, QStringLiteral("RF%1").arg(reference), stock, alert, delai, pack,
                      supplier, price});
}

// No sale: the rule is alert - stock in packs. EPI DIFFUSION: 3000 (1 pack of 10, 7 days),
// 3001 (4 packs of 5, 3 days); ALPHA EPI: 3002 (6 units, 12 days).
void articles(Database& db)
{
    db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
    db.executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) VALUES (2, 2, "
                                    "'ALPHA EPI')"));
    article(db, 3000, 4, 10, 7, 10, 1, 2.35);
    article(db, 3001, 0, 20, 3, 5, 1, 1.1);
    article(db, 3002, 2, 8, 12, 1, 2, 0.5);
}

void withTemplate(const DbFixture& f)
{
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
    QVERIFY(QFile::copy(
        QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/PropositionCommande.RPT")),
        f.dir.filePath(QStringLiteral("RPT SQL/PropositionCommande.RPT"))));
}

qint64 stock(Database& db, qint64 reference)
{
    return scalar(db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ?"),
                  {reference});
}
} // namespace

class TstFenReception : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Passer les commandes" with Alt+P: asked, the folder chosen (no mail server), one PDF
    // per supplier there, and the proposal shown again is empty: everything is on order.
    void passedFromTheProposal()
    {
        DbFixture f;
        articles(*f.db);
        withTemplate(f);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* grid = fen.grille();
        // "En commande" is read before the packs.
        QCOMPARE(grid->horizontalHeaderItem(9)->text(), QStringLiteral("En commande"));
        QCOMPARE(grid->horizontalHeader()->visualIndex(9), 4);
        const QString out = f.dir.filePath(QStringLiteral("envoi"));
        QVERIFY(QDir().mkpath(out));
        ui.queueAnswer(Ui::Answer::Yes);
        ui.queueFileName(out);
        QTest::keyClick(fen.windowHandle(), Qt::Key_P, Qt::AltModifier);
        QTRY_COMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 2);
        const qint64 epi =
            scalar(*f.db, QStringLiteral("SELECT NoCommande FROM "
                                         "CommandeFournisseur WHERE NoFournisseur = 1"));
        const QString pdf =
            QDir(out).filePath(QStringLiteral("Commande %1 EPI DIFFUSION.pdf").arg(epi));
        QVERIFY2(QFile::exists(pdf), qPrintable(ui.lastMessage()));
        QVERIFY2(ui.lastMessage().contains(QStringLiteral("2 commande(s) passée(s)")) &&
                     ui.lastMessage().contains(QDir::toNativeSeparators(pdf)),
                 qPrintable(ui.lastMessage()));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT SUM(Unites) FROM DetailCommandeFournisseur")),
                 10 + 20 + 6);
        QVERIFY(fen.proposition().fournisseurs().isEmpty());
        QCOMPARE(grid->rowCount(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!fen.isVisible());
    }

    // Another workstation passed the same proposal first: Alt+P here is refused, nothing
    // is recorded twice, and the window shows the proposal of now (nothing left to order).
    void passedElsewhereFirst()
    {
        DbFixture f;
        articles(*f.db);
        withTemplate(f);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenCommandes fen(context);
        fen.calculer(QDate::currentDate());
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QVERIFY(fen.grille()->rowCount() > 0);
        PropositionCommande elsewhere(*f.db);
        elsewhere.calculer(QDate::currentDate());
        QCOMPARE(CommandesFournisseur(*f.db).passer(elsewhere, QDate::currentDate()).size(), 2);
        const QString out = f.dir.filePath(QStringLiteral("envoi"));
        QVERIFY(QDir().mkpath(out));
        ui.queueAnswer(Ui::Answer::Yes);
        ui.queueFileName(out);
        QTest::keyClick(fen.windowHandle(), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(
            ui.lastMessage().startsWith(QStringLiteral("Des commandes ont été passées ou reçues")));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 2);
        QVERIFY(QDir(out).isEmpty());
        QCOMPARE(fen.grille()->rowCount(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!fen.isVisible());
    }

    // The stock keeper types the units that came on the first line, confirms the others,
    // then validates with Alt+V: the stock grows by what was typed and the order, partly
    // received, stays in the list; late orders are flagged.
    void receivedByKeyboard()
    {
        DbFixture f;
        articles(*f.db);
        PropositionCommande p(*f.db);
        const QDate day(2026, 3, 31);
        p.calculer(day);
        const auto passees = CommandesFournisseur(*f.db).passer(p, day);
        QCOMPARE(passees.size(), 2);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenReception fen(context);
        // ALPHA EPI is expected on 12/04, EPI DIFFUSION on 07/04.
        fen.setToday(QDate(2026, 4, 10));
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* orders = fen.commandes();
        QCOMPARE(orders->rowCount(), 2);
        QStringList late;
        for (int r = 0; r < 2; ++r)
            late << orders->item(r, 1)->text() + u':' + orders->item(r, 5)->text();
        // Oldest first: both of the same day, by number.
        QCOMPARE(late, (QStringList{"ALPHA EPI:", "EPI DIFFUSION:en retard"}));
        QCOMPARE(orders->item(1, 3)->text(), QStringLiteral("10"));
        QTableWidget* lines = fen.lignes();
        QCOMPARE(QApplication::focusWidget(), lines);
        QCOMPARE(lines->item(0, 1)->text(), QStringLiteral("3002"));
        // The second order chosen with the mouse, then Tab to its lines.
        clickRow(orders, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), lines);
        QCOMPARE(lines->item(0, 1)->text(), QStringLiteral("3000"));
        QCOMPARE(lines->item(0, 7)->text(), QStringLiteral("10"));
        // 3 units of 3000 came; 3001 whole (20).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(fen.windowHandle(), Qt::Key_V, Qt::AltModifier);
        QTRY_COMPARE(stock(*f.db, 3000), 4 + 3);
        QCOMPARE(stock(*f.db, 3001), 0 + 20);
        QCOMPARE(ui.lastMessage(),
                 QStringLiteral("Commande n° %1 : partiellement reçue.").arg(passees[1].numero));
        // Still open, the rest of 3000 expected.
        QCOMPARE(orders->rowCount(), 2);
        QCOMPARE(orders->currentRow(), 1);
        QCOMPARE(orders->item(1, 6)->text(), QStringLiteral("partiellement reçue"));
        QCOMPARE(lines->item(0, 6)->text(), QStringLiteral("7"));
        QCOMPARE(lines->item(1, 6)->text(), QStringLiteral("0"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!fen.isVisible());
    }

    // A number typed and Enter, then a command by its mnemonic before the loop turns (a
    // quick hand, a busy machine): the grid filled again keeps track of its editor, and
    // what was typed is what is received.
    void commandRightAfterEnter_data()
    {
        QTest::addColumn<int>("mnemonic");
        QTest::addColumn<QString>("button"); // clicked instead, when named
        QTest::addColumn<int>("received");   // units of 3000 received
        QTest::newRow("Alt+V") << int(Qt::Key_V) << QString() << 3;
        QTest::newRow("Alt+A") << int(Qt::Key_A) << QString() << 0;
        QTest::newRow("clic Valider") << 0 << "validerPushButton" << 3;
        QTest::newRow("clic Annuler") << 0 << "annulerPushButton" << 0;
    }
    void commandRightAfterEnter()
    {
        QFETCH(int, mnemonic);
        QFETCH(QString, button);
        QFETCH(int, received);
        DbFixture f;
        articles(*f.db);
        PropositionCommande p(*f.db);
        const QDate day(2026, 3, 31);
        p.calculer(day);
        QCOMPARE(CommandesFournisseur(*f.db).passer(p, day).size(), 2);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenReception fen(context);
        fen.setToday(QDate(2026, 4, 10));
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        clickRow(fen.commandes(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(fen.lignes()->item(0, 1)->text(), QStringLiteral("3000"));
        if (received == 0)
            ui.queueAnswer(Ui::Answer::Yes);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (button.isEmpty())
            QTest::keyClick(fen.windowHandle(), Qt::Key(mnemonic), Qt::AltModifier);
        else
            QTest::mouseClick(child<QPushButton>(fen, button.toLatin1().constData()),
                              Qt::LeftButton);
        QTRY_COMPARE(ui.messages().size(), 1);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(warnings.seen(), QStringList());
        QCOMPARE(stock(*f.db, 3000), 4 + received);
        QVERIFY(!watchdog.fired());
    }

    // A huge number typed (a key held, a paste) is refused in a box that fits the screen,
    // quoting the start of what was typed.
    void hugeEntryQuotedByItsStart()
    {
        DbFixture f;
        articles(*f.db);
        PropositionCommande p(*f.db);
        const QDate day(2026, 3, 31);
        p.calculer(day);
        QCOMPARE(CommandesFournisseur(*f.db).passer(p, day).size(), 2);
        AppSettings s = f.settings();
        ModalWatchdog watchdog(20000);
        QtUi ui;
        TestContext context(*f.db, ui, s);
        FenReception fen(context);
        ui.setParent(&fen);
        fen.setToday(QDate(2026, 4, 10));
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QCOMPARE(QApplication::focusWidget(), fen.lignes());
        const QString huge(5000, u'9');
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_9);
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, huge.mid(1),
                            Qt::NoModifier);
        QString text;
        int width = 0;
        int screen = 0;
        whenModal([&](QWidget* box) {
            text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            width = box->frameGeometry().width();
            screen = box->screen()->availableGeometry().width();
            key(Qt::Key_Return);
        });
        QTest::keyClick(fen.windowHandle(), Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(!text.isEmpty());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(width <= screen, qPrintable(QStringLiteral("%1 > %2").arg(width).arg(screen)));
        QVERIFY(text.startsWith(QStringLiteral("Nombre d'unités reçues incorrect : « ") +
                                huge.left(30)));
        QVERIFY(text.size() < 200);
        QVERIFY(text.contains(u'…'));
        QCOMPARE(stock(*f.db, 3002), 2);
    }

    // Units typed are never dropped without a word: another order clicked asks first, and
    // a refused reception keeps what was typed, to be corrected.
    void typedUnitsAreKept()
    {
        DbFixture f;
        articles(*f.db);
        PropositionCommande p(*f.db);
        const QDate day(2026, 3, 31);
        p.calculer(day);
        const auto passees = CommandesFournisseur(*f.db).passer(p, day);
        QCOMPARE(passees.size(), 2);
        AppSettings s = f.settings();
        EditorWarnings warnings;
        ModalWatchdog watchdog(20000);
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        FenReception fen(context);
        fen.setToday(QDate(2026, 4, 10));
        fen.show();
        QApplication::setActiveWindow(&fen);
        QVERIFY(QTest::qWaitForWindowActive(&fen));
        QTableWidget* orders = fen.commandes();
        QTableWidget* lines = fen.lignes();
        clickRow(orders, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), lines);
        QCOMPARE(lines->item(0, 1)->text(), QStringLiteral("3000"));
        // Each key where the focus is: the first one opens the cell's editor.
        for (const QChar c : QStringLiteral("1000001"))
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Another order clicked: asked, "Non" stays on the typed units.
        ui.queueAnswer(Ui::Answer::No);
        clickRow(orders, 0);
        QTRY_COMPARE(orders->currentRow(), 1);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Les unités tapées pour la commande n° %1 ne "
                                                  "sont pas validées. Les abandonner ?")
                                       .arg(passees[1].numero));
        QCOMPARE(lines->item(0, 1)->text(), QStringLiteral("3000"));
        QCOMPARE(lines->item(0, 7)->text(), QStringLiteral("1000001"));
        // Refused: nothing received, the typed units still there.
        QTest::keyClick(fen.windowHandle(), Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(
            ui.lastMessage().startsWith(QStringLiteral("Nombre d'unités reçues incorrect")));
        QCOMPARE(stock(*f.db, 3000), 4);
        QCOMPARE(lines->item(0, 7)->text(), QStringLiteral("1000001"));
        // Corrected to the 3 that came, the other line left as expected.
        lines->setCurrentCell(0, 7);
        lines->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(fen.windowHandle(), Qt::Key_V, Qt::AltModifier);
        QTRY_COMPARE(stock(*f.db, 3000), 4 + 3);
        QCOMPARE(stock(*f.db, 3001), 0 + 20);
        // Another order clicked with nothing typed: no question.
        const int asked = ui.messages().size();
        clickRow(orders, 0);
        QCOMPARE(ui.messages().size(), asked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!fen.isVisible());
    }
};

QTEST_MAIN(TstFenReception)
#include "tst_fenreception.moc"
