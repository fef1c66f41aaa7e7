// The stock entry panel of the article window, the movement window, and the stock-alert
// commands of the article window, with their widgets.
#include "core/AppSettings.h"
#include "core/db/Recordset.h"
#include "core/ui/Calendrier.h"
#include "stock/StockEntry.h"
#include "stock/ui/FrmMouvtStock.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"

#include <QAbstractItemModelTester>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

class TstStockWindows : public QObject
{
    Q_OBJECT

    static QVariant stored(DbFixture& f, const QString& field, int reference)
    {
        return f.db
            ->queryNative(
                QStringLiteral("SELECT %1 FROM ArticleEnStock WHERE Reference = ?").arg(field),
                {reference})
            .rows[0][0];
    }

    static void clickHeader(QTableView* list, int section)
    {
        QHeaderView* header = list->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, 5));
    }

private Q_SLOTS:
    void entryPanel()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 5 WHERE Reference = 1001"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        list->selectRow(1);
        w.showCard(true);
        auto* panel = w.findChild<QGroupBox*>(QStringLiteral("entreeStockGroupBox"));
        auto* packs = w.findChild<QLineEdit*>(QStringLiteral("nbPackLineEdit"));
        auto* comment = w.findChild<QLineEdit*>(QStringLiteral("commentaireLineEdit"));
        auto* total = w.findChild<QLabel*>(QStringLiteral("totalLabel"));
        auto* command = w.findChild<QPushButton*>(QStringLiteral("entreeStockPushButton"));
        QVERIFY(command->isEnabled());
        QVERIFY(!panel->isVisible());
        QVERIFY(userClick(command));
        QVERIFY(panel->isVisible());
        // Only "-0123456789" enter.
        QTest::keyClicks(packs, QStringLiteral("4a"));
        QCOMPARE(packs->text(), QStringLiteral("4"));
        QCOMPARE(total->text(), QStringLiteral("TOTAL: 4 x 5 = 20"));
        packs->clear();
        QCOMPARE(total->text(), QString());
        QTest::keyClicks(packs, QStringLiteral("-"));
        QCOMPARE(total->text(), QString()); // a lone "-" leaves the label
        QTest::keyClicks(packs, QStringLiteral("2"));
        QCOMPARE(total->text(), QStringLiteral("TOTAL: -2 x 5 = -10"));
        QTest::keyClicks(comment, QString(60, u'c'));
        QCOMPARE(comment->text().size(), 50);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("entreeOkPushButton"))));
        QVERIFY(!panel->isVisible());
        QCOMPARE(stored(f, QStringLiteral("QteEnStock"), 1001).toInt(), -5);
        // The list and the card show it, on the same article.
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1001);
        QCOMPARE(w.catalogue().list().value(QStringLiteral("QteEnStock")).toInt(), -5);
        QCOMPARE(w.catalogue().card().value(QStringLiteral("QteEnStock")).toInt(), -5);
        QCOMPARE(w.listPosition(), QStringLiteral("2 / 4"));
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT Qte, Commentaire FROM MouvementStock"))
                     .rows[0][1]
                     .toString(),
                 QString(50, u'c'));
        // Reopened: the fields are empty again.
        QVERIFY(userClick(command));
        QVERIFY(packs->text().isEmpty() && comment->text().isEmpty() && total->text().isEmpty());
        // "Annuler" writes nothing.
        QTest::keyClicks(packs, QStringLiteral("3"));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("entreeAnnulerPushButton"))));
        QVERIFY(!panel->isVisible());
        QCOMPARE(stored(f, QStringLiteral("QteEnStock"), 1001).toInt(), -5);
    }

    // Enter confirms the entry from either field of the panel, as "OK" does; the focus
    // goes back to the window's commands.
    void enterConfirmsTheEntry_data()
    {
        QTest::addColumn<bool>("withComment");
        QTest::newRow("sur le nombre de packs") << false;
        QTest::newRow("sur le commentaire") << true;
    }
    void enterConfirmsTheEntry()
    {
        QFETCH(bool, withComment);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 5 WHERE Reference = 1001"));
        const int before = stored(f, QStringLiteral("QteEnStock"), 1001).toInt();
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.findChild<QTableView*>(QStringLiteral("listeTableView"))->selectRow(1);
        w.showCard(true);
        auto* panel = w.findChild<QGroupBox*>(QStringLiteral("entreeStockGroupBox"));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("entreeStockPushButton"))));
        QCOMPARE(QApplication::focusWidget(),
                 w.findChild<QLineEdit*>(QStringLiteral("nbPackLineEdit")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
        if (withComment) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(),
                     w.findChild<QLineEdit*>(QStringLiteral("commentaireLineEdit")));
            typeText(QApplication::focusWidget(), QStringLiteral("Livré à Bron"));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!panel->isVisible());
        QVERIFY(w.isVisible());
        // 3 packs of 5.
        QCOMPARE(stored(f, QStringLiteral("QteEnStock"), 1001).toInt(), before + 15);
        const auto moves = f.db->queryNative(
            QStringLiteral("SELECT COUNT(*), MAX(Commentaire) FROM MouvementStock"));
        QCOMPARE(moves.rows[0][0].toInt(), 1);
        QCOMPARE(moves.rows[0][1].toString(),
                 withComment ? QStringLiteral("Livré à Bron") : QString());
        QCOMPARE(QApplication::focusWidget(),
                 w.findChild<QPushButton*>(QStringLiteral("fermerPushButton")));
        QVERIFY(ui.shown().isEmpty());
    }

    // The panel's total is for the article it was opened on: moving the card or leaving
    // the window gives the entry up, nothing is written anywhere.
    void entryPanelGoesWithItsArticle_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("search another article") << QStringLiteral("search");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close box") << QStringLiteral("close");
    }

    void entryPanelGoesWithItsArticle()
    {
        QFETCH(QString, how);
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 10 WHERE Reference = 1000"));
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 20 WHERE Reference = 1002"));
        const QVariant before1000 = stored(f, QStringLiteral("QteEnStock"), 1000);
        const QVariant before1002 = stored(f, QStringLiteral("QteEnStock"), 1002);
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fichePushButton"))));
        QCOMPARE(w.catalogue().card().value(QStringLiteral("Reference")).toInt(), 1000);
        auto* panel = w.findChild<QGroupBox*>(QStringLiteral("entreeStockGroupBox"));
        auto* packs = w.findChild<QLineEdit*>(QStringLiteral("nbPackLineEdit"));
        auto* total = w.findChild<QLabel*>(QStringLiteral("totalLabel"));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("entreeStockPushButton"))));
        QCOMPARE(QApplication::focusWidget(), packs);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
        QCOMPARE(total->text(), QStringLiteral("TOTAL: 3 x 10 = 30"));
        if (how == QLatin1String("search")) {
            auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
            QTest::mouseClick(search, Qt::LeftButton);
            for (const QChar c : QStringLiteral("1002"))
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QCOMPARE(w.catalogue().card().value(QStringLiteral("Reference")).toInt(), 1002);
            QVERIFY(!panel->isVisible());
            // Whatever "OK" is still reachable writes nothing.
            (void)userClick(w.findChild<QPushButton*>(QStringLiteral("entreeOkPushButton")));
            QVERIFY(!w.EntrerStock());
        } else {
            if (how == QLatin1String("escape")) {
                // The first Escape gives up the entry, the second closes the window.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                QVERIFY(w.isVisible());
                QVERIFY(!panel->isVisible());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                QVERIFY(w.close());
            }
            QVERIFY(!w.isVisible());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.showCard(true);
            QVERIFY(!panel->isVisible());
            QVERIFY(packs->text().isEmpty());
            QVERIFY(total->text().isEmpty());
        }
        QCOMPARE(stored(f, QStringLiteral("QteEnStock"), 1000), before1000);
        QCOMPARE(stored(f, QStringLiteral("QteEnStock"), 1002), before1002);
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM MouvementStock"))
                     .rows[0][0]
                     .toInt(),
                 0);
    }

    void emptyPacksWriteNothingAndRefusalsKeepThePanel()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        w.showCard(true);
        w.EntreeDeStock();
        auto* panel = w.findChild<QGroupBox*>(QStringLiteral("entreeStockGroupBox"));
        QVERIFY(!w.EntrerStock());
        QVERIFY(!panel->isVisible());
        QCOMPARE(w.listPosition(), QStringLiteral("1 / 4"));
        // No units per pack: refused with a message, the panel stays.
        w.EntreeDeStock();
        QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("nbPackLineEdit")),
                         QStringLiteral("3"));
        QVERIFY(!w.EntrerStock());
        QVERIFY(panel->isVisible());
        QCOMPARE(ui.shown().size(), 1);
        QCOMPARE(stored(f, QStringLiteral("QteEnStock"), 1000).toInt(), 40);
    }

    void entryInAListSortedByQuantityStaysOnItsArticle()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 100"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        // Sorted by the reserve (header "Qté en réserve"): 1001 (5) comes before 1000 (40).
        clickHeader(list, 8);
        Recordset& rs = w.catalogue().list();
        QVERIFY(Recordset(*f.db, QStringLiteral("StockGlobal")).RecordCount() == 4);
        QVERIFY(rs.Find(QStringLiteral("[Reference]=1001"), 0, true, 0));
        const int row = rs.position();
        w.showCard(true);
        w.EntreeDeStock();
        QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("nbPackLineEdit")),
                         QStringLiteral("1"));
        QVERIFY(w.EntrerStock());
        QCOMPARE(rs.value(QStringLiteral("Reference")).toInt(), 1001);
        QCOMPARE(rs.value(QStringLiteral("QteEnStock")).toInt(), 105);
        QCOMPARE(rs.position(), row);
        QCOMPARE(w.catalogue().card().value(QStringLiteral("Reference")).toInt(), 1001);
    }

    void movementWindow()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteParPaket = 2"));
        ScriptedUi ui;
        StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("1"), QStringLiteral("premier"),
                                QDate(2026, 1, 5));
        StockEntry::EntrerStock(*f.db, 1001, QStringLiteral("3"), QStringLiteral("second"),
                                QDate(2026, 2, 5));
        AppSettings s = f.settings();
        TestContext wContext(*f.db, ui, s);
        FrmMouvtStock w(wContext);
        QCOMPARE(w.windowTitle(), QStringLiteral("Mouvement du stock"));
        auto* list = w.findChild<QTableView*>(QStringLiteral("mouvementsTableView"));
        QAbstractItemModelTester tester(list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList captions;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            captions << list->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions.join(u'|'),
                 QStringLiteral("No|Date d'entrée|Ref. Produit|Désignation|Qté|Commentaire|"
                                "Fournisseur|Réf. fournisseur"));
        QCOMPARE(list->model()->rowCount(), 2);
        QCOMPARE(list->model()->index(0, 5).data().toString(), QStringLiteral("second"));
        QCOMPARE(list->model()->index(0, 1).data().toString(), QStringLiteral("05/02/2026"));
        QCOMPARE(list->model()->index(0, 4).data().toInt(), 6);
        // Read-only.
        QVERIFY(!(list->model()->flags(list->model()->index(0, 5)) & Qt::ItemIsEditable));
        // A header click sorts by its column, ascending.
        w.show();
        clickHeader(list, 1);
        QCOMPARE(list->model()->index(0, 5).data().toString(), QStringLiteral("premier"));
        // Each activation shows entries made meanwhile.
        StockEntry::EntrerStock(*f.db, 1000, QStringLiteral("1"), QStringLiteral("3e"),
                                QDate(2026, 3, 5));
        w.recharger();
        QCOMPARE(list->model()->rowCount(), 3);
        auto* fermer = w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"));
        QVERIFY(userClick(fermer));
        QVERIFY(!w.isVisible());
    }

    void movementWindowWhoseJournalCannotBeRead()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("DROP TABLE MouvementStock"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        ModalWatchdog watchdog;
        TestContext context(*f.db, ui, s);
        FrmMouvtStock::Afficher(context);
        QVERIFY(!watchdog.fired());
        QCOMPARE(ui.shown().size(), 1);
        QVERIFY2(ui.lastMessage().startsWith(QStringLiteral("Error:")),
                 qPrintable(ui.lastMessage()));
    }

    void alertCommands()
    {
        DbFixture f;
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET DelaiLivraison = 22 WHERE Reference = 1000"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* alertes = w.findChild<QPushButton*>(QStringLiteral("alertesPushButton"));
        auto* periode = w.findChild<QPushButton*>(QStringLiteral("periodePushButton"));
        QVERIFY(alertes->isEnabled() && periode->isEnabled());
        // The picker chooses February.
        ModalWatchdog watchdog;
        QTimer::singleShot(0, &w, [&] {
            auto* c = qobject_cast<Calendrier*>(QApplication::activeModalWidget());
            QVERIFY(c);
            c->pick(QDate(2026, 2, 1), false);
            c->pick(QDate(2026, 2, 28), false);
            QVERIFY(userClick(c->findChild<QPushButton*>(QStringLiteral("fermerPushButton"))));
        });
        QVERIFY(userClick(periode));
        QVERIFY(!watchdog.fired());
        QCOMPARE(w.alertes().Debut, QStringLiteral("01/02/2026"));
        QCOMPARE(w.alertes().Fin, QStringLiteral("28/02/2026"));
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        list->selectRow(1);
        ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(userClick(alertes));
        QVERIFY(ui.shown()[0].text.contains(
            QStringLiteral("du 01/02/2026 au 28/02/2026 soit 28 jour(s)")));
        // February: 1000 handed out 3 (two sales), 1001: 3, 1002: 3 (line without nove).
        QCOMPARE(stored(f, QStringLiteral("StockAlert"), 1000).toInt(), 3); // 3/28*28
        QCOMPARE(stored(f, QStringLiteral("StockAlert"), 1001).toInt(), 1); // 3/28*7 = 0.75
        QCOMPARE(stored(f, QStringLiteral("StockAlert"), 1002).toInt(), 1);
        // The list shows the new levels, still on the same article.
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1001);
        QCOMPARE(w.catalogue().list().value(QStringLiteral("StockAlert")).toInt(), 1);
        QCOMPARE(w.catalogue().card().value(QStringLiteral("StockAlert")).toInt(), 1);
    }
};

QTEST_MAIN(TstStockWindows)
#include "tst_stockwindows.moc"
