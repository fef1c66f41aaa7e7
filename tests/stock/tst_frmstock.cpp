/*
 * Drives the FrmStock stock window through real keys, mouse clicks and focus changes against a
 * fresh DbFixture database, then checks both the widgets and the ArticleEnStock rows saved behind
 * them. Each test builds its own fixture, AppSettings with "," as decimal separator unless a test
 * overrides it, a ScriptedUi whose queued answers stand in for the user's replies and whose
 * messages are read back, and a TestContext handing all three to the window. The picker tests call
 * the blocking choisir() and act from a zero-delay timer that runs inside it, then check that the
 * ModalWatchdog never fired. FocusTakingUi makes each message move the focus the way a modal box
 * would.
 */
#include "core/AppSettings.h"
#include "core/db/Recordset.h"
#include "counter/CounterDesk.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

// A message box takes the focus from the field it speaks of, as a modal box does.
class FocusTakingUi : public ScriptedUi
{
public:
    // Widget given the focus just before each message is recorded; left null, FocusTakingUi
    // behaves exactly like ScriptedUi.
    QWidget* elsewhere = nullptr;
    // The focus moves first and the message is recorded only afterwards, so the window under test
    // sees its field lose the focus while it is still refusing a value. refusedValueIsSaidOnce
    // relies on that order when it expects exactly one message.
    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override
    {
        if (elsewhere)
            elsewhere->setFocus();
        return ScriptedUi::message(text, title, icon, buttons);
    }
};

class TstFrmStock : public QObject
{
    Q_OBJECT

    static AppSettings settingsFor(const DbFixture& f)
    {
        // A copy of the fixture's settings, so changing it here leaves other tests and the fixture
        // untouched.
        AppSettings s = f.settings();
        // Fixes the separator so that typed and shown numbers such as "12,5" do not depend on the
        // machine's locale; moneyInTheListWhateverTheLocale overrides it again for its "." row.
        s.DecimalSeparator = QStringLiteral(",");
        return s;
    }

    // Reads one column of one article straight from the database, so a check sees what was saved
    // rather than what a field shows. field and reference are pasted into the SQL text, so only
    // column names and numbers written in these tests are passed; rows[0] requires the article to
    // exist.
    static QVariant stored(DbFixture& f, const QString& field, int reference = 1000)
    {
        return f.db
            ->query(QStringLiteral("SELECT %1 FROM ArticleEnStock WHERE Reference = %2")
                        .arg(field)
                        .arg(reference))
            .rows[0][0];
    }

    // The window shown, active, on its card: keys and focus changes reach it as a user's.
    static bool showActiveCard(FrmStock& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        // Returns false before switching pages when activation does not come in time; every caller
        // wraps the call in QVERIFY, so the test stops instead of sending keys to an inactive
        // window.
        if (!QTest::qWaitForWindowActive(&w))
            return false;
        // The card page is chosen only once the window is active; enterSavesAndMovesToTheNextField
        // later reads this page as index 1 of the window's QStackedWidget.
        w.showCard(true);
        return true;
    }

private Q_SLOTS:
    void listAndCard()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        // The tester watches the list model for as long as it lives and reports any inconsistent
        // signal or index as a QtTest failure, so every later step of this test is checked too.
        QAbstractItemModelTester tester(list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The fixture holds four articles, 1000 to 1003, which the "n / 4" position texts below
        // also count.
        QCOMPARE(list->model()->rowCount(), 4);
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Réference"));
        QCOMPARE(list->model()->headerData(11, Qt::Horizontal).toString(),
                 QStringLiteral("Stock Alarm"));
        QCOMPARE(w.listPosition(), QStringLiteral("1 / 4"));
        // Selecting the third row moves the position to "3 / 4" and loads reference 1002 on the
        // card, the list and the card sharing one current article.
        list->selectRow(2);
        QCOMPARE(w.listPosition(), QStringLiteral("3 / 4"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("referenceLineEdit"))->text(),
                 QStringLiteral("1002"));
        // In management mode the picking button stays hidden; it only appears inside choisir().
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("selectionnerPushButton"))->isVisible());
    }

    void keys()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        // Mode 1: letters refused, digits search.
        QTest::keyClicks(search, QStringLiteral("1a0b01"));
        QCOMPARE(search->text(), QStringLiteral("1001"));
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1001);
        // "@" switches to bar-code reading and empties the box.
        QTest::keyClicks(search, QStringLiteral("@376012340001"));
        QVERIFY(w.catalogue().LectureCodeBarre);
        // While bar-code reading is on, the typed code is matched and the list stands on 1000;
        // Return then ends the reading mode.
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1000);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(!w.catalogue().LectureCodeBarre);
        // 12.5 typed with the separator "," gives 12,5, saved as 12.5.
        w.showCard(true);
        auto* prix = w.findChild<QLineEdit*>(QStringLiteral("prixLineEdit"));
        prix->clear();
        // "x" is dropped and "." is turned into the "," of the settings, so the field reads
        // "12,5"; Return saves it and the database holds 12.5.
        QTest::keyClicks(prix, QStringLiteral("12.5x"));
        QCOMPARE(prix->text(), QStringLiteral("12,5"));
        QTest::keyClick(prix, Qt::Key_Return);
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT Prix FROM ArticleEnStock WHERE Reference = 1000"))
                .rows[0][0]
                .toDouble(),
            12.5);
    }

    // choisir(true, false) opens the window as a blocking picker; the timer below plays the user
    // while that call waits.
    void pickerForAMachineWindow()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        ModalWatchdog watchdog;
        // Row 3 (1002) has no code: refused, the window stays; then row 1 (1000).
        QTimer::singleShot(0, &w, [&] {
            auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
            auto* choose = w.findChild<QPushButton*>(QStringLiteral("selectionnerPushButton"));
            list->selectRow(2);
            QVERIFY(userClick(choose));
            QVERIFY(w.isVisible());
            list->selectRow(0);
            QVERIFY(userClick(choose));
        });
        // Returns once the window is closed; the Selection holds accepted and the chosen article's
        // reference and code, 1000 with code 1 in the fixture.
        const ArticleCatalogue::Selection chosen = w.choisir(true, false);
        QVERIFY(!watchdog.fired());
        // Reference 1002 has no article code, so the first click is refused with this text, "\r\n"
        // included, and the window stays open for the second click.
        QCOMPARE(ui.lastMessage(),
                 QStringLiteral("Pas de code article attribué.\r\nOpération annulée !"));
        QVERIFY(chosen.accepted);
        QCOMPARE(chosen.ReferenceEPI, 1000);
        QCOMPARE(chosen.CodeArticleEPI, 1);
        // The picker hides the window when it returns; isVisibleTo is used below because the
        // window itself is no longer shown.
        QVERIFY(!w.isVisible());
        // Back in management mode.
        QVERIFY(
            !w.findChild<QPushButton*>(QStringLiteral("selectionnerPushButton"))->isVisibleTo(&w));
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("ajoutPushButton"))->isVisibleTo(&w));
    }

    // The picker with the keyboard: a reference typed in the search, Return takes it.
    void pickerTakesTheArticleOnReturn()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        ModalWatchdog watchdog;
        // The search box is focused before typing so the keys go where a user's would, and
        // QTRY_COMPARE waits for the focus change to be delivered by the event loop.
        QTimer::singleShot(0, &w, [&] {
            auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
            QVERIFY(search);
            search->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), search);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1001"));
            // Typing 1001 moves the current row away from the first one, so accepting with Return
            // proves the typed reference is taken.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        const ArticleCatalogue::Selection chosen = w.choisir(true, false);
        QVERIFY(!watchdog.fired());
        QVERIFY(chosen.accepted);
        QCOMPARE(chosen.ReferenceEPI, 1001); // not the first row, 1000
        QCOMPARE(chosen.CodeArticleEPI, 2);
        QVERIFY(!w.isVisible());
    }

    // Closing with "Fermer" ends choisir(false, true), the same call pickerForAProfileShowsNoCard
    // uses, with accepted false.
    void pickerClosedWithoutChoice()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        ModalWatchdog watchdog;
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"))));
        });
        QVERIFY(!w.choisir(false, true).accepted);
        QVERIFY(!watchdog.fired());
    }

    // At 1024 x 768 the thirteen columns are in sight without scrolling, each whole but the
    // designation, which takes the room left.
    void allColumnsFitTheWindow()
    {
        DbFixture f;
        // An open order for 1000 gives the "En commande" column a seven-digit value to show as
        // well.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO CommandeFournisseur (NoCommande, NoFournisseur, DateCommande, Etat) "
            "VALUES (1, 1, '2026-12-01 00:00:00', 'en cours')"));
        f.db->executeNative(QStringLiteral("INSERT INTO DetailCommandeFournisseur (NoCommande, "
                                           "Reference, Unites) VALUES (1, 1000, 1234567)"));
        // Widest values in every column at once: a 250-character designation, seven-digit
        // quantities, a long supplier reference and a five-digit price, so the widths below are
        // checked against the worst case.
        f.db->executeNative(
            QStringLiteral(
                "UPDATE ArticleEnStock SET Designation = ?, RefFournisseur = 'FOURN-REF-0001', "
                "QteEnStock = 1234567, StockAlert = 7654321, PrixAchatUnit = 12345.67 "
                "WHERE Reference = 1000"),
            {QString(250, u'W')});
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // frameGeometry includes the title bar and borders, so the whole window, not only its
        // client area, must fit a 1024 x 768 screen.
        QVERIFY(w.frameGeometry().width() <= 1024 && w.frameGeometry().height() <= 768);
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        QCOMPARE(list->model()->columnCount(), 13);
        const int designation = 2;
        for (int c = 0; c < 13; ++c) {
            // Each column must end inside the viewport: none is pushed past the right edge into a
            // hidden part.
            QVERIFY2(list->columnViewportPosition(c) + list->columnWidth(c) <=
                         list->viewport()->width(),
                     qPrintable(QString::number(c)));
            // Every column but the designation is at least as wide as its content's size hint, so
            // no number or code is cut; the designation is the one that gives way.
            if (c != designation)
                QVERIFY2(list->columnWidth(c) >=
                             static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c),
                         qPrintable(QString::number(c)));
        }
        // Even giving way, the designation keeps at least 120 pixels.
        QVERIFY(list->columnWidth(designation) >= 120);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // Each caption whole on the header's two lines, in bold as over the selected row.
        QHeaderView* header = list->horizontalHeader();
        QFont bold = header->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        // The header draws its text inside PM_HeaderMargin on both sides, so the room for a
        // caption is the column width less twice that margin.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < 13; ++c) {
            const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
            // Height 1000 is only a roomy bound: boundingRect wraps the caption to the width and
            // reports the height it needs, which must not exceed two lines.
            const QRect r = fm.boundingRect(QRect(0, 0, list->columnWidth(c) - 2 * margin, 1000),
                                            Qt::TextWordWrap, caption);
            QVERIFY2(r.height() <= 2 * fm.lineSpacing() && r.width() <= list->columnWidth(c),
                     qPrintable(caption));
        }
    }

    // "En commande" in the list and on the card: what open and partly received orders still
    // expect (ordered less received), nothing from received or cancelled ones; read again
    // when the order windows close.
    void unitsOnOrderInListAndCard()
    {
        DbFixture f;
        // One order in each state, so the sum below can show which states count.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO CommandeFournisseur (NoCommande, NoFournisseur, DateCommande, Etat) "
            "VALUES (1, 1, '2026-12-01 00:00:00', 'en cours'), "
            "(2, 1, '2026-12-02 00:00:00', 'partiellement reçue'), "
            "(3, 1, '2026-12-03 00:00:00', 'annulée'), (4, 1, '2026-12-04 00:00:00', 'reçue')"));
        // Worked sum: 1000 expects 10 from order 1 and 12 - 5 = 7 from order 2, 17 in all; 1001
        // got 9 of 6 in order 2 and its 50 sit in the cancelled order 3, so nothing; 1002 sits
        // only in the received order 4.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO DetailCommandeFournisseur (NoCommande, Reference, Unites, UnitesRecues) "
            "VALUES (1, 1000, 10, 0), (2, 1000, 12, 5), (2, 1001, 6, 9), (3, 1001, 50, 0), "
            "(4, 1002, 8, 8)"));
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        QAbstractItemModel* m = list->model();
        // The column is found by its caption rather than a fixed index; if the caption appeared
        // twice the last match would be kept.
        int column = -1;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("En commande"))
                column = c;
        QVERIFY(column >= 0);
        QHash<int, QString> shown;
        // Maps each reference to the shown text; an empty string is how "nothing expected" shows.
        for (int r = 0; r < m->rowCount(); ++r)
            shown.insert(m->index(r, 0).data().toInt(), m->index(r, column).data().toString());
        // 1000: 10 + (12 - 5); 1001: more received than ordered, nothing more expected;
        // 1002: received; 1003: never ordered.
        QCOMPARE(shown.value(1000), QStringLiteral("17"));
        QCOMPARE(shown.value(1001), QString());
        QCOMPARE(shown.value(1002), QString());
        QCOMPARE(shown.value(1003), QString());
        // Computed from orders, the column is read-only.
        QVERIFY(!(m->flags(m->index(0, column)) & Qt::ItemIsEditable));
        // A click on its caption sorts nothing and leaves the list as it was.
        const int rows = m->rowCount();
        // Emits the header's sectionClicked signal as a click would, without depending on where
        // the section lies on screen; the row count is then compared with the one read before.
        QVERIFY(QMetaObject::invokeMethod(list->horizontalHeader(), "sectionClicked",
                                          Q_ARG(int, column)));
        QCOMPARE(m->rowCount(), rows);

        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toInt() == 1000)
                list->setCurrentIndex(m->index(r, 0));
        auto* card = w.findChild<QLabel*>(QStringLiteral("enCommandeLabel"));
        QCOMPARE(card->text(), QStringLiteral("17 unité(s)"));

        // Received elsewhere meanwhile: the column follows when the reception window closes.
        f.db->executeNative(QStringLiteral(
            "UPDATE DetailCommandeFournisseur SET UnitesRecues = 10 WHERE NoCommande = 1"));
        // Runs inside the modal loop the button click starts: Escape closes the reception window
        // as soon as it is the active modal widget.
        QTimer::singleShot(0, &w, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        w.showCard(true);
        // The card text is then awaited with QTRY_COMPARE, the refresh only coming once the
        // reception window has closed.
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("receptionPushButton"))));
        QTRY_COMPARE(card->text(), QStringLiteral("7 unité(s)"));
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toInt() == 1000)
                QCOMPARE(m->index(r, column).data().toString(), QStringLiteral("7"));
    }

    // A reception (here by another workstation while the window is open) shows on the
    // card when the reception window closes, and the card stays on its article.
    void receptionShowsOnTheCardItWasOn()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        QAbstractItemModel* m = list->model();
        // Reference 1001 is made current so the test can check that the card stays on it, not on
        // the first row, after the refresh.
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toInt() == 1001)
                list->setCurrentIndex(m->index(r, 0));
        w.showCard(true);
        auto* reserve = w.findChild<QLineEdit*>(QStringLiteral("qteEnStockLineEdit"));
        QCOMPARE(reserve->text(), QStringLiteral("5"));
        // A second connection from the fixture writes as another workstation would, outside the
        // window's own connection.
        const std::unique_ptr<Database> other = f.connect();
        // The update runs while the reception window is open, before Escape closes it, so any
        // refresh must happen on closing.
        QTimer::singleShot(0, &w, [&] {
            other->executeNative(QStringLiteral(
                "UPDATE ArticleEnStock SET QteEnStock = QteEnStock + 40 WHERE Reference = 1001"));
            if (QWidget* modal = QApplication::activeModalWidget())
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("receptionPushButton"))));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("referenceLineEdit"))->text(),
                 QStringLiteral("1001"));
        const QString stored =
            f.db->queryNative(QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE "
                                             "Reference = 1001"))
                .rows.value(0)
                .value(0)
                .toString();
        // 5 shown before plus the 40 added elsewhere.
        QCOMPARE(stored, QStringLiteral("45"));
        // The card shows the stored 45, not the 5 it held when the reception window opened.
        QCOMPARE(reserve->text(), stored);
    }

    // The search box: a click starts a new search on the list; each opening starts empty.
    void searchBoxAndCaption()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        auto* caption = w.findChild<QGroupBox*>(QStringLiteral("listeGroupBox"));
        QVERIFY(caption && caption->isAncestorOf(list));
        QCOMPARE(caption->title(), QStringLiteral("Article en stock"));
        QVERIFY(list->isVisible());
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        // On opening, the focus starts in the search box, so typing goes straight into a search.
        QCOMPARE(QApplication::focusWidget(), search);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1002"));
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1002);
        // Switching to the card hides the list.
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fichePushButton"))));
        QVERIFY(!list->isVisible());
        // A click in the search box brings the list back with an emptied box, while the current
        // article stays 1002.
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(list->isVisible());
        QCOMPARE(search->text(), QString());
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1002);
        // Typed again, then the window closed: the next opening starts with an empty box.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1001"));
        // Escape closes the window; showing it again must start with an empty box, not the "1001"
        // typed last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        w.show();
        QCOMPARE(search->text(), QString());
    }

    // Picking for a profile: the list only, opened on an empty search.
    void pickerForAProfileShowsNoCard()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        // A search typed and the card page chosen before the picker opens, so the checks show
        // choisir() resets both.
        QTest::keyClicks(search, QStringLiteral("1002"));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fichePushButton"))));
        w.hide();
        ModalWatchdog watchdog;
        // Each value starts opposite to what is expected, so the checks fail if the timer lambda
        // never ran.
        QString searchAtOpening = QStringLiteral("<not opened>");
        bool cardSwitchShown = true;
        bool listShown = false;
        QTimer::singleShot(0, &w, [&] {
            searchAtOpening = search->text();
            cardSwitchShown =
                w.findChild<QPushButton*>(QStringLiteral("fichePushButton"))->isVisible();
            listShown = w.findChild<QTableView*>(QStringLiteral("listeTableView"))->isVisible();
            QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"))));
        });
        QVERIFY(!w.choisir(false, true).accepted);
        QVERIFY(!watchdog.fired());
        QCOMPARE(searchAtOpening, QString());
        QVERIFY(!cardSwitchShown);
        QVERIFY(listShown);
        // Back in management mode, the card can be reached again.
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("fichePushButton"))->isVisibleTo(&w));
    }

    void hiddenFieldsKeepTheirRules()
    {
        DbFixture f;
        // The fixture's pack price of 32 for 10 units gives a unit price of 3.2; once units per
        // pack become 8, the unit price must read 32 / 8 = 4.0.
        f.db->execute(QStringLiteral("UPDATE ArticleEnStock SET PrixAchatGlobal = 32, QteParPaket "
                                     "= 10, PrixAchatUnit = 3.2"));
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        // The window keeps these fields out of sight: shown here, at their own size, so that
        // they take focus, keys and clicks as a user's.
        auto* hidden = w.findChild<QWidget*>(QStringLiteral("champsCachesWidget"));
        hidden->show();
        hidden->adjustSize();
        QCOMPARE(w.cardPosition(), QStringLiteral("1 / 4"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("dateCreationLineEdit"))->text(),
                 QStringLiteral("15/01/2026"));
        // Read from the fixture: 42 is also the stock used by the list's "Valeur stock" in
        // moneyInTheListWhateverTheLocale.
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("qteGlobalLineEdit"))->text(),
                 QStringLiteral("42"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("societeLineEdit"))->text(),
                 QStringLiteral("EPI DIFFUSION"));
        // Units per pack: digits only, and the unit price follows.
        auto* units = w.findChild<QLineEdit*>(QStringLiteral("qteParPaketLineEdit"));
        units->clear();
        QTest::keyClicks(units, QStringLiteral("8a"));
        QCOMPARE(units->text(), QStringLiteral("8"));
        QTest::keyClick(units, Qt::Key_Return);
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT PrixAchatUnit FROM ArticleEnStock WHERE Reference = 1000"))
                     .rows[0][0]
                     .toDouble(),
                 4.0);
        // Another family, chosen by its first letter, empties the size.
        auto* family = w.findChild<QComboBox*>(QStringLiteral("familleComboBox"));
        family->setFocus();
        QTRY_VERIFY(family->hasFocus());
        // The key selects the first family starting with "D", DIVERS; changing family stores NULL
        // in Taille, since the old size may not belong to the new family.
        QTest::keyClick(family, 'D');
        QCOMPARE(family->currentText(), QStringLiteral("DIVERS"));
        QVERIFY(
            f.db->query(QStringLiteral("SELECT Taille FROM ArticleEnStock WHERE Reference = 1000"))
                .rows[0][0]
                .isNull());
        auto* size = w.findChild<QComboBox*>(QStringLiteral("tailleComboBox"));
        QCOMPARE(size->count(), 1); // T.U.
        size->setFocus();
        QTRY_VERIFY(size->hasFocus());
        // Down moves to the one size offered, and the test expects Taille 3 to be stored at once.
        QTest::keyClick(size, Qt::Key_Down);
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT Taille FROM ArticleEnStock WHERE Reference = 1000"))
                .rows[0][0]
                .toInt(),
            3);
        // The code list offers free codes to an article without one.
        w.findChild<QTableView*>(QStringLiteral("listeTableView"))->selectRow(2); // 1002
        // Only one free code is offered to 1002; once chosen and stored, the combo is disabled
        // because the article now has its code.
        auto* code = w.findChild<QComboBox*>(QStringLiteral("codeArticleComboBox"));
        QVERIFY(code->isEnabled());
        QCOMPARE(code->count(), 1); // 7
        code->setFocus();
        QTRY_VERIFY(code->hasFocus());
        QTest::keyClick(code, Qt::Key_Down);
        QCOMPARE(f.db->query(QStringLiteral(
                                 "SELECT CodeArticle FROM ArticleEnStock WHERE Reference = 1002"))
                     .rows[0][0]
                     .toInt(),
                 7);
        QVERIFY(!code->isEnabled());
        // Code creation through its panel.
        auto* panel = w.findChild<QWidget*>(QStringLiteral("creationCodesWidget"));
        QVERIFY(!panel->isVisible());
        // The code-creation panel opens only through its button.
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("creerCodesPushButton"))));
        QVERIFY(panel->isVisible());
        hidden->adjustSize();
        auto* bound = w.findChild<QLineEdit*>(QStringLiteral("borneLineEdit"));
        bound->setFocus();
        bound->selectAll();
        // The bound is replaced by 9, so CodeArticle then holds nine codes; afterwards the panel
        // closes and the bound field shows 99.
        QTest::keyClicks(bound, QStringLiteral("9"));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("creerOkPushButton"))));
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CodeArticle")).rows[0][0].toInt(),
                 9);
        QVERIFY(!panel->isVisible());
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("borneLineEdit"))->text(),
                 QStringLiteral("99"));
        // Enter in the bound confirms, as "OK" does.
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("creerCodesPushButton"))));
        // Focus by a click, then Ctrl+A so the 12 replaces the whole bound; Return confirms and
        // the table holds twelve codes.
        QTest::mouseClick(bound, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.db->query(QStringLiteral("SELECT COUNT(*) FROM CodeArticle")).rows[0][0].toInt(),
                 12);
        QVERIFY(!panel->isVisible());
    }

    void addAndDelete()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        // Adding creates the next reference after 1003 and adds it as the fifth row of the list,
        // made current.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("ajoutPushButton")),
                          Qt::LeftButton);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("referenceLineEdit"))->text(),
                 QStringLiteral("1004"));
        QCOMPARE(w.listPosition(), QStringLiteral("5 / 5"));
        // The deletion asks first; the queued Yes confirms it, bringing the table back to four
        // articles.
        ui.queueAnswer(Ui::Answer::Yes);
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("suppressionPushButton")),
                          Qt::LeftButton);
        QCOMPARE(
            f.db->query(QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock")).rows[0][0].toInt(),
            4);
    }

    void addingInAnotherModeEditsTheNewArticle()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        // Back to the list, so adding happens from the list page rather than from the card.
        w.showCard(false);
        // Mode 2 by its column header, then "Ajout article".
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        QHeaderView* header = list->horizontalHeader();
        // A click five pixels into section 2 of the header switches the search to mode 2.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(w.catalogue().ModeRecherche, 2);
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("ajoutPushButton")),
                          Qt::LeftButton);
        auto* designation = w.findChild<QPlainTextEdit*>(QStringLiteral("designationTextEdit"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("referenceLineEdit"))->text(),
                 QStringLiteral("1004"));
        // The new article's designation takes the focus, awaited because focus arrives through
        // events.
        QTRY_VERIFY(designation->hasFocus());
        QTest::keyClicks(designation, QStringLiteral("Nouveau casque"));
        QTest::keyClick(designation, Qt::Key_Return);
        QCOMPARE(stored(f, QStringLiteral("Designation"), 1004).toString(),
                 QStringLiteral("Nouveau casque"));
        // 1003, the last article before the add, keeps its designation: the typing went to the new
        // row.
        QCOMPARE(stored(f, QStringLiteral("Designation"), 1003).toString(),
                 QStringLiteral("Article nu"));
    }

    void searchesSayWhenNothingIsFound()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        QTest::keyClicks(search, QStringLiteral("1002"));
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1002);
        // Before the current row: found round from the top.
        search->clear();
        QTest::keyClicks(search, QStringLiteral("1000"));
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1000);
        // A found article leaves the status empty.
        QVERIFY(w.status().isEmpty());
        search->clear();
        // "999" is in no reference, so the status says so and no dialog is shown.
        QTest::keyClicks(search, QStringLiteral("999"));
        QCOMPARE(w.status(), QStringLiteral("Article introuvable"));
        QVERIFY(ui.shown().isEmpty()); // no dialog
        // After a header click the search starts on the new order's first article.
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        // The fourth row is current before the header click, yet the search must start from the
        // first article of the new order.
        list->selectRow(3);
        QHeaderView* header = list->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 5, 5));
        QTest::keyClicks(search, QStringLiteral("art"));
        // "art" is found in 1003 ("Article nu") once the header click has set mode 2.
        QCOMPARE(w.catalogue().list().value(QStringLiteral("Reference")).toInt(), 1003);
        QVERIFY(w.status().isEmpty());
    }

    void movingThroughAPriceKeepsItsStoredValue()
    {
        DbFixture f;
        f.db->execute(
            QStringLiteral("UPDATE ArticleEnStock SET Prix = 12.345 WHERE Reference = 1000"));
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        auto* prix = w.findChild<QLineEdit*>(QStringLiteral("prixLineEdit"));
        // Shown to the ten-thousandth it is kept to.
        QCOMPARE(prix->text(), QStringLiteral("12,345"));
        prix->setFocus();
        QTRY_VERIFY(prix->hasFocus());
        QTest::keyClick(prix, Qt::Key_Tab);
        QTRY_VERIFY(!prix->hasFocus());
        // Tabbing through without typing keeps 12.345 exactly: the shown text is not written back
        // rounded.
        QCOMPARE(stored(f, QStringLiteral("Prix")).toDouble(), 12.345);
        // Typed, it is stored to the ten-thousandth and shown as stored.
        prix->setFocus();
        prix->selectAll();
        // Five decimals typed, rounded to four: 12.55555 becomes 12.5556, both stored and shown.
        QTest::keyClicks(prix, QStringLiteral("12,55555"));
        QTest::keyClick(prix, Qt::Key_Tab);
        QCOMPARE(stored(f, QStringLiteral("Prix")).toDouble(), 12.5556);
        QCOMPARE(prix->text(), QStringLiteral("12,5556"));
    }

    void pastedTextObeysTheKeyRules()
    {
        DbFixture f;
        f.db->execute(QStringLiteral("UPDATE ArticleEnStock SET Prix = 4 WHERE Reference = 1000"));
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        auto* prix = w.findChild<QLineEdit*>(QStringLiteral("prixLineEdit"));
        prix->setFocus();
        prix->selectAll();
        // Two separators make the pasted text no number, so the paste is refused whole and the
        // field keeps "4,00".
        QApplication::clipboard()->setText(QStringLiteral("1,2,3"));
        QTest::keyClick(prix, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(prix->text(), QStringLiteral("4,00"));
        // A pasted "." becomes the settings "," as a typed one does: "7.5" shows "7,5".
        QApplication::clipboard()->setText(QStringLiteral("7.5"));
        QTest::keyClick(prix, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(prix->text(), QStringLiteral("7,5"));
        QTest::keyClick(prix, Qt::Key_Return);
        QCOMPARE(stored(f, QStringLiteral("Prix")).toDouble(), 7.5);
        // Typing a second separator does nothing.
        prix->selectAll();
        // Typed, the second "," is ignored while the digits after it are kept, so "1,2,3" reads
        // "1,23".
        QTest::keyClicks(prix, QStringLiteral("1,2,3"));
        QCOMPARE(prix->text(), QStringLiteral("1,23"));
    }

    void enterSavesAndMovesToTheNextField()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        auto* designation = w.findChild<QPlainTextEdit*>(QStringLiteral("designationTextEdit"));
        designation->setFocus();
        QTRY_VERIFY(designation->hasFocus());
        designation->selectAll();
        QTest::keyClicks(designation, QStringLiteral("Gant bleu"));
        // Return both saves and moves the focus on, instead of adding a new line.
        QTest::keyClick(designation, Qt::Key_Return);
        QCOMPARE(stored(f, QStringLiteral("Designation")).toString(), QStringLiteral("Gant bleu"));
        QVERIFY(!designation->hasFocus());
        QCOMPARE(w.findChild<QStackedWidget*>()->currentIndex(), 1); // still on the card
        // The list row follows the card.
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        // Column 2 of the first row is 1000's designation; the list shows the saved text without
        // reopening.
        QCOMPARE(list->model()->index(0, 2).data().toString(), QStringLiteral("Gant bleu"));
    }

    // A designation holds several lines: Shift+Enter or a pasted text brings a line break,
    // stored as typed, in both languages.
    void designationsTakeLineBreaks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");
        QTest::newRow("shift+enter") << "Designation" << false;
        QTest::newRow("pasted") << "Designation" << true;
        QTest::newRow("english, shift+enter") << "DesignationEN" << false;
    }

    void designationsTakeLineBreaks()
    {
        QFETCH(QString, field);
        QFETCH(bool, paste);
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        // The editor name is built from the column: "Designation" gives "designationTextEdit",
        // "DesignationEN" gives "designationENTextEdit".
        auto* edit = w.findChild<QWidget*>(field.left(1).toLower() + field.mid(1) +
                                           QStringLiteral("TextEdit"));
        QVERIFY(edit);
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // Ctrl+A then Delete empties the editor through keys, which works whatever the editor's
        // class, since it is only known as a QWidget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Gant"));
        if (paste) {
            // The pasted text starts with the line break, so the stored text matches the
            // Shift+Enter rows.
            QApplication::clipboard()->setText(QStringLiteral("\nnitrile"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), edit); // a new line, not the next field
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("nitrile"));
        }
        // A plain Return still saves and leaves the field, the line break staying inside the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(QApplication::focusWidget() != edit);
        QCOMPARE(stored(f, field).toString(), QStringLiteral("Gant\nnitrile"));
        QVERIFY(ui.messages().isEmpty());
    }

    // The card keeps the designation within what a sale line holds: typed or pasted, a
    // long one is cut, and the article can still be issued at the counter.
    void longDesignationStillIssuable_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::newRow("typed") << false;
        QTest::newRow("pasted") << true;
    }

    void longDesignationStillIssuable()
    {
        QFETCH(bool, paste);
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        auto* designation = w.findChild<QPlainTextEdit*>(QStringLiteral("designationTextEdit"));
        designation->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), designation);
        designation->selectAll();
        // 300 characters, 200 "a" then 100 "b", so the kept part shows where the cut falls.
        const QString typed = QString(200, u'a') + QString(100, u'b');
        if (paste) {
            QApplication::clipboard()->setText(typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), typed);
        }
        QTest::keyClick(designation, Qt::Key_Return);
        // The cut keeps the first 250 characters: all 200 "a" and 50 "b".
        QCOMPARE(stored(f, QStringLiteral("Designation")).toString(),
                 QString(200, u'a') + QString(50, u'b'));
        // Issued at the counter: the sale line takes the designation as it is.
        CounterDesk desk(*f.db, ui, s);
        // Looks the article up as the counter does; the result must be found before a sale is
        // recorded.
        const auto article = desk.RechercherReference(1000);
        QVERIFY(article);
        CounterDesk::Employe employe;
        employe.NoBadge = QStringLiteral("100001");
        employe.Nom = QStringLiteral("MARTIN");
        // One unit issued now to the employee built above.
        desk.EnregistrerVente(employe, *article, 1, QDateTime::currentDateTime());
        // SQLite's length() counts the characters of the newest sale line of 1000: the 250 of the
        // card, whole.
        QCOMPARE(f.db
                     ->queryNative(QStringLiteral(
                         "SELECT length(Designation) FROM DetailVente WHERE NoLigne = (SELECT "
                         "MAX(NoLigne) FROM DetailVente) AND Reference = 1000"))
                     .rows[0][0]
                     .toInt(),
                 250);
        QVERIFY(ui.messages().isEmpty());
    }

    // The whole-number fields hold what their 32-bit columns hold; beyond, a message and
    // the stored value stays.
    void wholeNumbersWithinTheColumns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("stored");
        // 2147483647 is the largest signed 32-bit integer, so it must be stored as typed.
        QTest::newRow("largest") << QStringLiteral("2147483647") << true;
        QTest::newRow("one more") << QStringLiteral("2147483648") << false;
        QTest::newRow("eleven digits") << QStringLiteral("99999999999") << false;
        // Beyond 64 bits toLongLong cannot read it, but stored is false for this row, so it is
        // never converted.
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << false;
    }

    void wholeNumbersWithinTheColumns()
    {
        QFETCH(QString, typed);
        QFETCH(bool, stored);
        DbFixture f;
        f.db->execute(
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = 12 WHERE Reference = 1000"));
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        auto* alert = w.findChild<QLineEdit*>(QStringLiteral("stockAlertLineEdit"));
        alert->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), alert);
        alert->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // toLongLong is called only when the value is expected to be stored; otherwise the 12 set
        // above must remain.
        const qint64 expected = stored ? typed.toLongLong() : 12;
        // this-> reaches the member function, which the local bool named stored hides.
        QCOMPARE(this->stored(f, QStringLiteral("StockAlert")).toLongLong(), expected);
        QCOMPARE(alert->text(), QString::number(expected));
        if (stored) {
            QVERIFY(ui.messages().isEmpty());
        } else {
            QCOMPARE(ui.messages(),
                     QStringList{QStringLiteral("Nombre trop grand : 2147483647 au plus.")});
            // The stored value, selected where the focus is: the next number replaces it.
            QCOMPARE(QApplication::focusWidget(), alert);
            // The refused text is replaced by the stored 12, selected, so the 30 typed next
            // replaces it whole.
            QCOMPARE(alert->selectedText(), QStringLiteral("12"));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("30"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(this->stored(f, QStringLiteral("StockAlert")).toLongLong(), 30);
            QCOMPARE(alert->text(), QStringLiteral("30"));
        }
    }

    void refusedValueIsSaidOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Tab") << int(Qt::Key_Tab);
    }

    void refusedValueIsSaidOnce()
    {
        QFETCH(int, key);
        DbFixture f;
        AppSettings s = settingsFor(f);
        FocusTakingUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        // The message pulls the focus onto the search box, leaving the price field a second time
        // while its value is still refused; exactly one message must result.
        ui.elsewhere = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        auto* prix = w.findChild<QLineEdit*>(QStringLiteral("prixLineEdit"));
        prix->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), prix);
        prix->selectAll();
        // The validator lets a lone separator through; it means no number.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(","));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(ui.messages(), QStringList{QStringLiteral("Valeur numérique incorrecte !")});
    }

    void refusedSaveShowsTheStoredValue()
    {
        DbFixture f;
        // The trigger aborts every Designation update with the text "panne", so the save fails
        // inside the database.
        f.db->executeNative(
            QStringLiteral("CREATE TRIGGER panne BEFORE UPDATE OF Designation ON ArticleEnStock "
                           "BEGIN SELECT RAISE(ABORT, 'panne'); END"));
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        QVERIFY(showActiveCard(w));
        auto* designation = w.findChild<QPlainTextEdit*>(QStringLiteral("designationTextEdit"));
        designation->setFocus();
        designation->selectAll();
        QTest::keyClicks(designation, QStringLiteral("Refuse"));
        QTest::keyClick(designation, Qt::Key_Return);
        // The database's error text reaches the message.
        QVERIFY(ui.lastMessage().contains(QStringLiteral("panne")));
        // The editor goes back to the stored "Gant nitrile" instead of keeping the refused text.
        QCOMPARE(designation->toPlainText(), QStringLiteral("Gant nitrile"));
        // The card leaves editing, so no half-made change is left waiting.
        QVERIFY(!w.catalogue().card().isEditing());
    }

    void moneyInTheListWhateverTheLocale_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("value");
        // Same values with each separator: the list must follow the settings whatever the locale.
        QTest::addRow("comma") << ","
                               << "3,20"
                               << "134,40";
        QTest::addRow("point") << "."
                               << "3.20"
                               << "134.40";
    }
    void moneyInTheListWhateverTheLocale()
    {
        QFETCH(QString, separator);
        QFETCH(QString, unit);
        QFETCH(QString, value);
        DbFixture f;
        AppSettings s = settingsFor(f);
        s.DecimalSeparator = separator;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        auto* list = w.findChild<QTableView*>(QStringLiteral("listeTableView"));
        const auto shown = [&](int column) {
            return list->model()->index(0, column).data().toString();
        };
        // Column 6 holds 1000's unit price, 3.2, shown with two decimals.
        QCOMPARE(shown(6), unit);  // Prix achat Unitaire of 1000
        // 3.2 x 42 = 134.4, shown with two decimals and the settings separator.
        QCOMPARE(shown(7), value); // Valeur stock: 3.2 x 42
    }

    void fitsTheSmallestScreen()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        w.show();
        // The window opens within 1024 x 768, and its minimum width hint allows that width.
        QVERIFY(w.width() <= 1024 && w.height() <= 768);
        QVERIFY(w.minimumSizeHint().width() <= 1024);
        // 700 leaves room for a taskbar under a 768-pixel screen.
        w.resize(1024, 700);
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            // Only visible buttons placed directly on the window are checked; those inside a
            // hidden panel or another container are skipped.
            if (!b->isVisibleTo(&w) || !b->parentWidget()->isVisibleTo(&w) ||
                b->parentWidget() != &w)
                continue;
            // Each button's rectangle in window coordinates must lie wholly inside the window, or
            // its text names it in the failure.
            const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
            QVERIFY2(w.rect().contains(r), qPrintable(b->text()));
        }
    }

    void failingQueryWhileShowingIsReported()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmStock w(wContext);
        // The view goes after the window is built but before it is shown, so the query made on
        // showing fails.
        f.db->execute(QStringLiteral("DROP VIEW StockGlobal"));
        w.show();
        QVERIFY(w.isVisible());
        // Shown anyway, with exactly one message naming the missing view.
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("StockGlobal"), Qt::CaseInsensitive));
    }

    void closingWithAFieldFocusedSavesIt()
    {
        DbFixture f;
        AppSettings s = settingsFor(f);
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        // On the heap so that delete destroys the window in the middle of an edit, focus still in
        // the field.
        auto* w = new FrmStock(context);
        QVERIFY(showActiveCard(*w));
        auto* designation = w->findChild<QPlainTextEdit*>(QStringLiteral("designationTextEdit"));
        designation->setFocus();
        QTRY_VERIFY(designation->hasFocus());
        // The cursor goes to the end so " XL" is appended to the stored "Gant nitrile".
        designation->moveCursor(QTextCursor::End);
        QTest::keyClicks(designation, QStringLiteral(" XL"));
        // Destroying the window with the focus in the designation must save what was typed; the
        // check reads the database afterwards.
        delete w;
        QCOMPARE(stored(f, QStringLiteral("Designation")).toString(),
                 QStringLiteral("Gant nitrile XL"));
    }
};

QTEST_MAIN(TstFrmStock)
#include "tst_frmstock.moc"
