/*
 * Drives the sales journal window against a fixture database and checks what a user sees. The
 * window's messages go to a ScriptedUi that the test reads back through messages(). Each slot
 * builds its own fixture, settings and TestContext, shows the window and then checks one area:
 * list contents, date and card search, focus order and mnemonics, layout at 1024 x 768, card
 * masking, the workbook export from the window and from the command line, and the row count on a
 * server. A dialog opened by a click is answered by an onModal callback armed before that click.
 * ModalWatchdog must not have fired afterwards.
 */
#include "core/ui/Calendrier.h"
#include "reports/ui/FrmVente.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/PgServer.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QTableView>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

// The sales journal window offscreen, driven with keys and clicks.
class TstFrmVente : public QObject
{
    Q_OBJECT

    static void onModal(std::function<void(QWidget*)> fn)
    {
        // The timer has no parent and is polled every 20 ms. It is armed before the click that
        // opens the dialog. Its timeout is delivered by whichever event loop runs next, including
        // one the dialog runs before the click returns.
        auto* timer = new QTimer;
        timer->setInterval(20);
        // The timer is stopped and scheduled for deletion before fn runs, so fn runs once even if
        // it spins the event loop by clicking a button. deleteLater defers the deletion, so the
        // timer outlives this call of its own slot.
        QObject::connect(timer, &QTimer::timeout, [timer, fn] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                fn(w);
            }
        });
        timer->start();
    }

    // Sales 500 and 502 get a card number and a receipt. Sale 504 gets a receipt of "Ticket long "
    // (12 characters) followed by 2,000 'x', which SQLite's printf repeats for the precision
    // given. Sale row No 70 is added with number 502 on 20 February and has one detail line.
    static void addSales(Database& db)
    {
        db.executeNative(QStringLiteral(R"SQL(
UPDATE Ventes SET NoCBClient = '4970123456789012', Ticket = 'Ticket de ' || NumVente WHERE NumVente IN (500, 502);
UPDATE Ventes SET Ticket = 'Ticket long ' || printf('%.2000c', 'x') WHERE NumVente = 504;
INSERT INTO Ventes (No, NumVente, LaDate, Utilisateur, Nom) VALUES (70, 502, '2026-02-20 11:00:00', '100001', 'MARTIN');
INSERT INTO DetailVente (nove, NumVente, Designation, Quantite) VALUES (70, 502, 'Lunettes comptoir', 1);
)SQL"));
    }

    // The view's current row is used directly as a row of the journal model. This holds as long as
    // the view shows the journal rows in the same order.
    static int currentNumVente(FrmVente& w)
    {
        auto* view = w.findChild<QTableView*>(QStringLiteral("ventesTableView"));
        return w.journal().value(view->currentIndex().row(), QStringLiteral("NumVente")).toInt();
    }

    // 600 sales on a server database whose statistics then go stale: `change` sales added
    // before the oldest (the list's end), or the oldest taken away.
    static std::unique_ptr<Database> staleServerSales(PgServer& pg, QString* connection, int change)
    {
        *connection = pg.newDatabase();
        // The second connection the window opens later reuses the connection string left in
        // *connection.
        auto db = Database::openOdbc(*connection);
        // Autovacuum also analyzes, so it is turned off to keep the statistics taken below at 600
        // rows after the insert or delete that follows.
        db->executeNative(QStringLiteral("ALTER TABLE Ventes SET (autovacuum_enabled = false)"));
        // Sales are numbered No 1..600 and NumVente 1001..1600, one hour apart from the start of
        // 2026. When sorted newest first, No 600 comes first.
        db->executeNative(QStringLiteral(
            "INSERT INTO Ventes (No, NumVente, LaDate, Nom) SELECT i, 1000 + i, timestamp "
            "'2026-01-01 00:00:00' + i * interval '1 hour', 'NOM' || i FROM "
            "generate_series(1, 600) i"));
        // The server's row estimate is recorded here as 600, before the count changes.
        db->executeNative(QStringLiteral("ANALYZE Ventes"));
        // A positive change adds sales No 601.. and NumVente 1601.., dated June 2025, so they are
        // older than all the others and sort to the list's end. Otherwise the oldest are deleted:
        // with -40 that is No 1..40, which leaves 560 rows whose oldest is NumVente 1041. A change
        // of 0 deletes nothing.
        if (change > 0)
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, Nom) SELECT 600 + i, "
                               "1600 + i, timestamp '2025-06-01 00:00:00' + i * interval "
                               "'1 hour', 'ANCIEN' FROM generate_series(1, ?) i"),
                {change});
        else
            db->executeNative(QStringLiteral("DELETE FROM Ventes WHERE No <= ?"), {-change});
        return db;
    }

private Q_SLOTS:
    // Shown again, the window reads the sales made meanwhile; the first showing takes the
    // list read when built.
    void showingAgainReadsTheList()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The expected length is taken from the database itself, so the test does not depend on
        // the fixture's size.
        const int before =
            f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes")).rows[0][0].toInt();
        QCOMPARE(w.journal().rowCount(), before);
        // Dated 2030, this sale is newer than every fixture sale, so it would head a list sorted
        // newest first.
        f.db->executeNative(QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, Nom) VALUES "
                                           "(9001, '2030-01-01 08:00:00', 'NOUVEAU')"));
        // While the window stays shown, the insert does not reach the list.
        QCOMPARE(w.journal().rowCount(), before);
        // Hiding and then showing the window again is what brings in the new sale. It then becomes
        // the current row, being the newest.
        w.hide();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.journal().rowCount(), before + 1);
        QCOMPARE(currentNumVente(w), 9001);
    }

    void listDetailAndSearch()
    {
        DbFixture f;
        addSales(*f.db);
        AppSettings s = f.settings();
        // Card numbers are left unmasked, which keeps the export button visible, as checked below.
        // maskedNumbers checks the opposite case.
        s.MaskCardNumbers = false;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Détail de consomation"));
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("exportPushButton"))->isVisible());
        auto* view = w.findChild<QTableView*>(QStringLiteral("ventesTableView"));
        QCOMPARE(view->model()->rowCount(), 6);
        // Newest first: the last second of February.
        QCOMPARE(currentNumVente(w), 503);
        // The counter sale and its own line.
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        QVERIFY(w.findChild<QRadioButton*>(QStringLiteral("dateRadioButton"))->isChecked());
        // With a two-digit year, 20/02/26 still reaches the sale of 20 February.
        QTest::keyClicks(search, QStringLiteral("20/02/26"));
        QCOMPARE(currentNumVente(w), 502);
        auto* detail = w.findChild<QTableView*>(QStringLiteral("detailTableView"));
        QCOMPARE(detail->model()->rowCount(), 1);
        QCOMPARE(detail->model()->index(0, 1).data().toString(),
                 QStringLiteral("Lunettes comptoir"));
        // Column 0 of the detail grid carries this caption, spelled as the window shows it.
        QCOMPARE(detail->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Réference"));
        // Letters are refused in the Date mode; a click empties the field.
        QTest::mouseClick(search, Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        // Of "a1b/", only the digit and the slash reach the field in Date mode.
        QTest::keyClicks(search, QStringLiteral("a1b/"));
        QCOMPARE(search->text(), QStringLiteral("1/"));
        // A text that is not a date empties the field.
        QTest::keyClicks(search, QStringLiteral("32")); // month 32, as soon as it is typed
        // After "1/3" the field is still kept. At "1/32" it is emptied.
        QCOMPARE(search->text(), QString());
        // A date with a four-digit year, typed key by key where the focus is: the field
        // keeps it and the first sale of that day or before is current.
        QTest::mouseClick(search, Qt::LeftButton);
        // Each key goes to whatever widget has focus and focus is checked before each key, so the
        // search line must keep focus while a date is only partly typed.
        for (const QChar c : QStringLiteral("28/02/2026")) {
            QCOMPARE(QApplication::focusWidget(), search);
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
        }
        QCOMPARE(search->text(), QStringLiteral("28/02/2026"));
        // The expected sale is found with the list's own order (LaDate, then No, both descending)
        // and limited to before 1 March, so 28/02/2026 includes the whole of that day.
        const ResultTable expected = f.db->queryNative(
            QStringLiteral("SELECT NumVente FROM Ventes WHERE LaDate < '2026-03-01' "
                           "ORDER BY LaDate DESC, No DESC LIMIT 1"));
        QCOMPARE(currentNumVente(w), expected.rows.at(0).at(0).toInt());
        // The click empties the field, so this second date is typed from scratch rather than
        // appended to 28/02/2026.
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("20/02/2026"));
        QCOMPARE(search->text(), QStringLiteral("20/02/2026"));
        QCOMPARE(currentNumVente(w), 502);
        // The whole receipt, card numbers not being masked: "Ticket long " and 2,000 x.
        search->clear();
        // This date makes 503, the newest February sale, current again. One Down key then moves to
        // the next older row, which the fixture makes 504.
        QTest::keyClicks(search, QStringLiteral("28/02/2026"));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(currentNumVente(w), 504);
        // The receipt's text is shown uncut: 12 + 2000 = 2012 characters.
        QCOMPARE(w.findChild<QPlainTextEdit*>(QStringLiteral("ticketPlainTextEdit"))
                     ->toPlainText()
                     .size(),
                 12 + 2000);
        // The card column's header: the Client mode, any character accepted.
        const QHeaderView* header = view->horizontalHeader();
        // The click lands 5 px inside header section 2, the card number column, at half the
        // header's height.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
        QVERIFY(w.findChild<QRadioButton*>(QStringLiteral("noCbRadioButton"))->isChecked());
        // In Client mode the search reaches a sale whose stored card number starts with the typed
        // digits.
        QTest::keyClicks(search, QStringLiteral("497"));
        QCOMPARE(
            w.journal().value(view->currentIndex().row(), QStringLiteral("NoCBClient")).toString(),
            QStringLiteral("4970123456789012"));
        // "Fermer" hides the window; it keeps its state.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("fermerPushButton")),
                          Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(ui.messages(), QStringList());
    }

    // Tab leaves a list for the next part of the window and never moves the sale shown;
    // the commands and search modes have their letters, each once.
    void tabLeavesTheLists()
    {
        DbFixture f;
        addSales(*f.db);
        AppSettings s = f.settings();
        s.MaskCardNumbers = false;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        w.show();
        // The window is made active so that Tab, Backtab and Alt shortcuts reach it. Without this,
        // the focus checks below would see no focus widget.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* view = w.findChild<QTableView*>(QStringLiteral("ventesTableView"));
        // Row 1 is clicked rather than the first row, so an unchanged sale after tabbing shows
        // that Tab did not reset the current row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(1, 0)).center());
        QCOMPARE(QApplication::focusWidget(), view);
        const int sale = currentNumVente(w);
        QStringList walked;
        // Four Tabs from the list reach the buttons without passing through the search field or
        // the radio buttons.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, (QStringList{"detailTableView", "ticketPlainTextEdit", "exportPushButton",
                                      "fermerPushButton"}));
        QCOMPARE(currentNumVente(w), sale);
        // Four Backtabs retrace the same four steps back to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(currentNumVente(w), sale);

        // One letter each for what the keyboard reaches.
        QSet<QChar> letters;
        int marked = 0;
        // The letter after the first '&' in a text is its mnemonic. Letters are lowercased so that
        // "&F" and "&f" count as the same letter.
        const auto letter = [&](const QString& text) {
            const qsizetype amp = text.indexOf(u'&');
            if (amp >= 0 && amp + 1 < text.size()) {
                letters.insert(text.at(amp + 1).toLower());
                ++marked;
            }
        };
        // Two buttons, two radio buttons and every label with a buddy are the widgets the keyboard
        // reaches.
        for (const char* name : {"exportPushButton", "fermerPushButton"})
            letter(w.findChild<QPushButton*>(QString::fromLatin1(name))->text());
        for (const char* name : {"dateRadioButton", "noCbRadioButton"})
            letter(w.findChild<QRadioButton*>(QString::fromLatin1(name))->text());
        for (const QLabel* l : w.findChildren<QLabel*>())
            if (l->buddy())
                letter(l->text());
        // Eight marked texts must give eight distinct letters, so no two widgets share a letter.
        QCOMPARE(marked, 8);
        QCOMPARE(letters.size(), marked);
        // Alt+C chooses the card numbers' search and goes to the search line.
        QTest::keyClick(w.windowHandle(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(w.findChild<QRadioButton*>(QStringLiteral("noCbRadioButton"))->isChecked());
        QTest::keyClick(w.windowHandle(), Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(),
                     w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit")));
        // Alt+F closes.
        QTest::keyClick(w.windowHandle(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(ui.messages(), QStringList());
    }

    // At 1024 x 768 every caption and every value of a sale with 19-digit card and
    // remittance numbers is whole, and every detail column is on screen.
    void fitsTheScreen()
    {
        DbFixture f;
        // The sale is dated the last second of 2026, so it is newer than the fixture's sales and
        // is current when the window opens. 9123456789012345678 still fits a signed 64-bit
        // integer, whose maximum is 9223372036854775807.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (No, NumVente, LaDate, IdentMachine, NoCBClient, NoRemiseTelecollecte, DateTelecollecte, Ticket) VALUES
    (80, 9999999, '2026-12-31 23:59:59', 'MACHINE-07', '4970123456789012345', 9123456789012345678, '2026-12-31 23:59:58', 'Ticket');
INSERT INTO DetailVente (nove, NumVente, RefProduit, Designation, Montant, Quantite, EcoTaxe, NoIMEI, NoSIM, NoSerieRecharge, NoCommande) VALUES
    (80, 9999999, 1234567, 'Chaussure de sécurité basse', 1234.56, 100, 12.34, '356938035643809', '89330123456789012345', 'R123456', 'C-2026-001');
)SQL"));
        AppSettings s = f.settings();
        s.MaskCardNumbers = false;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        // The size is set before showing. The check that follows fails if the layout's minimum
        // size grew the window past 1024 x 768.
        w.resize(1024, 768);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(w.width() <= 1024 && w.height() <= 768,
                 qPrintable(QStringLiteral("%1 x %2").arg(w.width()).arg(w.height())));
        auto* view = w.findChild<QTableView*>(QStringLiteral("ventesTableView"));
        QCOMPARE(currentNumVente(w), 9999999);
        auto* detail = w.findChild<QTableView*>(QStringLiteral("detailTableView"));
        QCOMPARE(detail->model()->rowCount(), 1);
        for (QTableView* v : {view, detail}) {
            QHeaderView* h = v->horizontalHeader();
            // No column beyond the visible part of the grid.
            QVERIFY2(h->length() <= v->viewport()->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(v->objectName())
                                    .arg(h->length())
                                    .arg(v->viewport()->width())));
            // In the list, the checked row is the current one, the long sale. The detail grid has
            // only that sale's line, at row 0.
            const int row = v == view ? view->currentIndex().row() : 0;
            for (int c = 0; c < v->model()->columnCount(); ++c) {
                const QString caption = v->model()->headerData(c, Qt::Horizontal).toString();
                // A section at least as wide as its size hint shows the whole caption.
                QVERIFY2(h->sectionSize(c) >= h->sectionSizeHint(c), qPrintable(caption));
                // The ticket's first line and the designation may be cut.
                if ((v == view && c == 4) || (v == detail && c == 1))
                    continue;
                const QString text = v->model()->index(row, c).data().toString();
                // The 8 extra pixels allow for the cell's margins around the text.
                QVERIFY2(h->sectionSize(c) >= v->fontMetrics().horizontalAdvance(text) + 8,
                         qPrintable(caption + QStringLiteral(": ") + text));
            }
        }
        QCOMPARE(view->model()->index(view->currentIndex().row(), 2).data().toString(),
                 QStringLiteral("4970123456789012345"));
        // The exact 19 digits are expected. Above 2^53 a double cannot hold every integer, so a
        // pass through a floating type would alter this value.
        QCOMPARE(view->model()->index(view->currentIndex().row(), 5).data().toString(),
                 QStringLiteral("9123456789012345678"));
    }

    void maskedNumbers()
    {
        DbFixture f;
        addSales(*f.db);
        AppSettings s = f.settings();
        s.MaskCardNumbers = true;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // With masking on, the export button is hidden.
        QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("exportPushButton"))->isVisible());
        QTest::mouseClick(w.findChild<QRadioButton*>(QStringLiteral("noCbRadioButton")),
                          Qt::LeftButton);
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
        // The card column of the current row shows the masked form, while the field keeps all
        // seven typed characters.
        QTest::keyClicks(search, QStringLiteral("4970129"));
        auto* view = w.findChild<QTableView*>(QStringLiteral("ventesTableView"));
        QCOMPARE(view->currentIndex().sibling(view->currentIndex().row(), 2).data().toString(),
                 QStringLiteral("497012******9012"));
        QCOMPARE(search->text(), QStringLiteral("4970129"));
    }

    void exportOfAPeriod()
    {
        DbFixture f;
        addSales(*f.db);
        AppSettings s = f.settings();
        s.MaskCardNumbers = false;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        QString opened;
        // The opener records the path and reports success, so no program is started.
        w.ouvrirClasseur = [&](const QString& path) {
            opened = path;
            return true;
        };
        // An older export that everybody could read.
        const QString older = f.dir.filePath(QStringLiteral("exportventes.xls"));
        {
            // An existing workbook with mode 0644 sits where the export writes. The later
            // permission check shows the new file does not keep these group and other bits.
            QFile file(older);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("ancien");
        }
        QVERIFY(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalWatchdog watchdog;
        // The callback picks 1 and 28 February in the calendar and then closes it with its own
        // Fermer button.
        onModal([](QWidget* modal) {
            auto* c = qobject_cast<Calendrier*>(modal);
            QVERIFY(c);
            c->pick(QDate(2026, 2, 1), false);
            c->pick(QDate(2026, 2, 28), false);
            QTest::mouseClick(c->findChild<QPushButton*>(QStringLiteral("fermerPushButton")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("exportPushButton")),
                          Qt::LeftButton);
        QVERIFY(!watchdog.fired());
        // The export overwrites the workbook at the same path in the fixture's folder.
        QCOMPARE(opened, f.dir.filePath(QStringLiteral("exportventes.xls")));
        QVERIFY(QFileInfo(opened).size() > 0);
        QCOMPARE(ui.messages(), QStringList());
        // Whole card numbers: the workbook is its owner's only.
        QCOMPARE(QFileInfo(opened).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(QFileInfo(opened).permissions() & QFileDevice::ReadOwner);

        // Open in the spreadsheet program: the error message, the file kept.
        QFile lock(f.dir.filePath(QStringLiteral(".~lock.exportventes.xls#")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        opened.clear();
        ModalWatchdog again;
        // Here the dialog is closed through its Fermer button, with no calendar picks.
        onModal([](QWidget* modal) {
            QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("fermerPushButton")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("exportPushButton")),
                          Qt::LeftButton);
        QVERIFY(!again.fired());
        // The opener is not called when the export ends in the message.
        QCOMPARE(opened, QString());
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY2(ui.lastMessage().endsWith(QStringLiteral(" 70")), qPrintable(ui.lastMessage()));
    }

    // No program opens the workbook: the window says where it was written.
    void exportWithoutASpreadsheetProgram()
    {
        DbFixture f;
        addSales(*f.db);
        AppSettings s = f.settings();
        s.MaskCardNumbers = false;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FrmVente w(wContext);
        QString tried;
        // The opener reports failure. The workbook is still written, and the message names its
        // path.
        w.ouvrirClasseur = [&](const QString& path) {
            tried = path;
            return false;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalWatchdog watchdog;
        onModal([](QWidget* modal) {
            auto* c = qobject_cast<Calendrier*>(modal);
            QVERIFY(c);
            c->pick(QDate(2026, 2, 1), false);
            c->pick(QDate(2026, 2, 28), false);
            QTest::mouseClick(c->findChild<QPushButton*>(QStringLiteral("fermerPushButton")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("exportPushButton")),
                          Qt::LeftButton);
        QVERIFY(!watchdog.fired());
        const QString path = f.dir.filePath(QStringLiteral("exportventes.xls"));
        QCOMPARE(tried, path);
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(ui.messages(),
                 QStringList{QStringLiteral("Aucun programme n'a pu ouvrir le classeur : il est "
                                            "enregistré dans ") +
                             path});
    }

    void exportFromTheCommandLine()
    {
        DbFixture f;
        addSales(*f.db);
        // The command-line program reads this ini from the folder passed with --dossier. Without
        // an [App] section, card numbers stay masked.
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        ini.close();
        const QString xls = f.dir.filePath(QStringLiteral("minuit.xls"));
        QProcess p;
        // Card numbers masked (the default): no export, and the reason names the setting.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("export-ventes"), QStringLiteral("--du"),
                 QStringLiteral("01/02/2026"), QStringLiteral("--au"), QStringLiteral("28/02/2026"),
                 QStringLiteral("--xls"), xls, QStringLiteral("--dossier"), f.dir.path()});
        // Each run gets up to 60 seconds. A run that does not finish in time fails the test.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(
            QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("MasqueCB=OUI")));
        // A refused export leaves no file behind.
        QVERIFY(!QFile::exists(xls));
        // Reopening the file write-only replaces its contents, so MasqueCB=NON is the only masking
        // setting left in it.
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donnée]\nFichier=test.sqlite\n[App]\nMasqueCB=NON\n");
        ini.close();
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("export-ventes"), QStringLiteral("--du"),
                 QStringLiteral("01/02/2026"), QStringLiteral("--au"), QStringLiteral("28/02/2026"),
                 QStringLiteral("--xls"), xls, QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // On success the program prints its row and sheet counts and then the workbook's path.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                 QStringLiteral("8 lignes sur 1 feuilles : %1").arg(xls));
        // 31 February is not a date, so the run stops before exporting, with exit code 1.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("export-ventes"), QStringLiteral("--du"),
                 QStringLiteral("31/02/2026"), QStringLiteral("--au"), QStringLiteral("28/02/2026"),
                 QStringLiteral("--xls"), xls, QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(),
                 QStringLiteral("La date de départ n'est pas valide"));
    }

    // On a server the list shows at once with the server's estimate of its length; the
    // count comes from a second connection and neither moves the user's row nor leaves
    // rows without a sale at the end.
    void serverListTakesTheCountWhileShown_data()
    {
        QTest::addColumn<int>("change");
        // With 25 sales added, the list grows past the estimate. With 40 removed, it shrinks below
        // it, and the end must hold no empty rows.
        QTest::addRow("plus de ventes que l'estimation") << 25;
        QTest::addRow("moins de ventes que l'estimation") << -40;
    }
    void serverListTakesTheCountWhileShown()
    {
        QFETCH(int, change);
        QString why;
        // All test rows share one server. Without a server, the test reports it unavailable with
        // the reason given.
        PgServer* pg = PgServer::shared(&why);
        if (!pg)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        QString connection;
        auto db = staleServerSales(*pg, &connection, change);
        const int count =
            db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes")).rows[0][0].toInt();
        // The true count is 625 or 560, against the server's estimate of 600.
        QCOMPARE(count, 600 + change);
        // The oldest sale is NumVente 1601 when sales were added and 1041 when 40 were deleted.
        const int oldest =
            db->queryNative(QStringLiteral("SELECT NumVente FROM Ventes ORDER BY LaDate, No "
                                           "LIMIT 1"))
                .rows[0][0]
                .toInt();
        AppSettings s;
        s.MaskCardNumbers = false;
        ScriptedUi ui;
        // The count waits for the test's word: on a fast machine it would otherwise come in
        // while the window is being shown, before the estimate can be seen.
        auto gate = std::make_shared<QSemaphore>();
        auto counts = std::make_shared<std::atomic_int>(0);
        TestContext context(*db, ui, s);
        context.context().connector = [connection, gate, counts] {
            ++*counts;
            gate->acquire();
            return Database::openOdbc(connection);
        };
        FrmVente w(context);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* view = w.findChild<QTableView*>(QStringLiteral("ventesTableView"));
        // The list first takes the server's 600-row estimate, not the true count.
        QCOMPARE(w.journal().rowCount(), 600);
        QVERIFY(!w.journal().countKnown());
        // The user picks the third sale, newest first: No 598.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(w.journal().index(2, 1)).center());
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(currentNumVente(w), 1598);
        // Releasing the gate lets the second connection open and the count arrive.
        gate->release();
        QTRY_VERIFY(w.journal().countKnown());
        // Counted once: the first showing takes the list the window read when built.
        QCOMPARE(counts->load(), 1);
        QCOMPARE(w.journal().rowCount(), count);
        // The count's arrival keeps the user's row and sale in place.
        QCOMPARE(view->currentIndex().row(), 2);
        QCOMPARE(currentNumVente(w), 1598);
        // The end of the list is the oldest sale.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        // Ctrl+End reaches row count - 1. With 560 rows, that row holds a real sale, the oldest.
        QCOMPARE(view->currentIndex().row(), count - 1);
        QCOMPARE(currentNumVente(w), oldest);
    }
};

// QTEST_MAIN supplies main(). It creates the application object the widgets need and runs each
// private slot as a test, with each _data slot feeding the test of the same name.
QTEST_MAIN(TstFrmVente)
#include "tst_frmvente.moc"
