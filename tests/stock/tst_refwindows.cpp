/*
 * Exercises the families, sizes and suppliers windows with simulated clicks, keys and clipboard
 * pastes on a fresh database fixture, checking both what the widgets show and what ends up in the
 * tables. Messages go to a scripted UI that records them and returns queued answers, so questions
 * such as adding an unsaved size are answered without a real dialog. FocusTakingUi adds one step
 * to that UI: it moves the focus away when a message is shown, as a modal box would, so the tests
 * can check that a refused edit leaving its field is reported once. The postal-code tests write
 * their own small postal file before opening the supplier window.
 */
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/db/Recordset.h"
#include "stock/FamilyCatalogue.h"
#include "stock/PostalCodes.h"
#include "stock/SizeCatalogue.h"
#include "stock/SupplierFile.h"
#include "stock/ui/FenFamille.h"
#include "stock/ui/FenFournisseur.h"
#include "stock/ui/FenTailles.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SqlProbe.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace
{
// A message box takes the focus from the field it speaks of, as a modal box does.
class FocusTakingUi : public ScriptedUi
{
public:
    // Widget that takes the focus at each message; null leaves the focus where it is.
    QWidget* elsewhere = nullptr;
    // Moves the focus before recording, so any handler reacting to the field losing focus runs
    // while the message is being given, then answers as ScriptedUi does.
    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override
    {
        if (elsewhere)
            elsewhere->setFocus();
        return ScriptedUi::message(text, title, icon, buttons);
    }
};
} // namespace

class TstRefWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void families()
    {
        DbFixture f;
        // Gives GANTS, family 1, a function, so switching to DIVERS shows whether the field is
        // cleared.
        f.db->executeNative(
            QStringLiteral("UPDATE Familles SET Fonction = 'Mains' WHERE NoFamille = 1"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenFamille w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = child<QTableView>(w, "famillesTableView");
        // The model tester checks the list's model for consistency for as long as the test runs
        // and reports through QtTest.
        QAbstractItemModelTester tester(list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Famille"));
        auto* nom = child<QLineEdit>(w, "nomLineEdit");
        auto* fonction = child<QLineEdit>(w, "fonctionLineEdit");
        auto* modifier = child<QPushButton>(w, "modifierPushButton");
        QCOMPARE(nom->text(), QStringLiteral("GANTS"));
        QCOMPARE(fonction->text(), QStringLiteral("Mains"));
        clickRow(list, 1);
        QCOMPARE(nom->text(), QStringLiteral("DIVERS"));
        // A row without a function shows none: "Modifier" cannot copy another row's.
        QCOMPARE(fonction->text(), QString());
        // Modifier on DIVERS must leave its Fonction NULL, shown as "-" by COALESCE, not save the
        // text left over from GANTS.
        QTest::mouseClick(modifier, Qt::LeftButton);
        QCOMPARE(
            text(*f.db, QStringLiteral(
                            "SELECT COALESCE(Fonction, '-') FROM Familles WHERE NoFamille = 2")),
            QStringLiteral("-"));

        // Ajouter turns the form into a new record: the button reads Enregistrer, the group box
        // Nouveau, and an empty third row becomes current.
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        QCOMPARE(modifier->text(), QStringLiteral("Enregistrer"));
        QCOMPARE(child<QGroupBox>(w, "familleGroupBox")->title(), QStringLiteral("Nouveau"));
        QCOMPARE(nom->text(), QString());
        QCOMPARE(list->model()->rowCount(), 3);
        QCOMPARE(list->currentIndex().row(), 2);
        QTest::keyClicks(nom, QStringLiteral("casques"));
        // Letters are upper-cased as they are typed.
        QCOMPARE(nom->text(), QStringLiteral("CASQUES"));
        QTest::keyClicks(fonction, QStringLiteral("Protection"));
        QTest::mouseClick(modifier, Qt::LeftButton);
        QCOMPARE(modifier->text(), QStringLiteral("Modifier"));
        QCOMPARE(text(*f.db,
                      QStringLiteral("SELECT Fonction FROM Familles WHERE NomFamille = 'CASQUES'")),
                 QStringLiteral("Protection"));
        QCOMPARE(list->model()->index(2, 1).data().toString(), QStringLiteral("CASQUES"));

        // Deleting a used family says why and keeps it.
        clickRow(list, 0);
        // Row 0 is a family in use, so deletion is refused with a message and the list keeps its
        // three rows.
        QTest::mouseClick(child<QPushButton>(w, "supprimerPushButton"), Qt::LeftButton);
        QVERIFY(ui.lastMessage().startsWith(QStringLiteral("Suppression non autorisé !")));
        QCOMPARE(list->model()->rowCount(), 3);

        // A family added and left without a name goes with the window.
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        // The new empty row shows in the list, but closing drops it: the table keeps the two
        // fixture families plus CASQUES.
        QCOMPARE(list->model()->rowCount(), 4);
        QTest::mouseClick(child<QPushButton>(w, "fermerPushButton"), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles")), QStringLiteral("3"));
    }

    // What is being typed when the window closes is saved, whichever way it closes.
    void familyTypedIsSavedOnClosing_data()
    {
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("how");
        // "new family" types a name after Ajouter, "function" types into the current family's
        // function; each is then closed by Fermer, Escape or the close box.
        QTest::newRow("new family, Fermer") << true << QStringLiteral("fermer");
        QTest::newRow("new family, Escape") << true << QStringLiteral("escape");
        QTest::newRow("function, close box") << false << QStringLiteral("close");
        QTest::newRow("function, Escape") << false << QStringLiteral("escape");
    }

    void familyTypedIsSavedOnClosing()
    {
        QFETCH(bool, added);
        QFETCH(QString, how);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenFamille w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* nom = child<QLineEdit>(w, "nomLineEdit");
        auto* fonction = child<QLineEdit>(w, "fonctionLineEdit");
        if (added) {
            QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), nom);
            // Keys go one by one to whatever has the focus, so the text only arrives if the focus
            // reached the right field.
            for (const QChar c : QStringLiteral("casques"))
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        } else {
            QTest::mouseClick(fonction, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), fonction);
            for (const QChar c : QStringLiteral("Mains"))
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
        if (how == QLatin1String("fermer"))
            QTest::mouseClick(child<QPushButton>(w, "fermerPushButton"), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        if (added) {
            QCOMPARE(text(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles WHERE NomFamille = "
                                                "'CASQUES'")),
                     QStringLiteral("1"));
            // Three families: the two of the fixture and the one typed, saved once.
            QCOMPARE(text(*f.db, QStringLiteral("SELECT COUNT(*) FROM Familles")),
                     QStringLiteral("3"));
        } else {
            QCOMPARE(
                text(*f.db, QStringLiteral("SELECT Fonction FROM Familles WHERE NoFamille = 1")),
                QStringLiteral("Mains"));
        }
        // Saving on close must happen without any message.
        QVERIFY(ui.messages().isEmpty());
    }

    // A size typed and not added: the window asks before closing.
    void sizeTypedIsAskedForOnClosing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored"); // sizes of GANTS afterwards
        QTest::addColumn<bool>("open");
        // Yes adds XL after 8 and 9 and closes; No closes without it; Cancel keeps the window open
        // and the sizes unchanged.
        QTest::newRow("Oui") << int(Ui::Answer::Yes) << QStringLiteral("8 9 XL") << false;
        QTest::newRow("Non") << int(Ui::Answer::No) << QStringLiteral("8 9") << false;
        QTest::newRow("Annuler") << int(Ui::Answer::Cancel) << QStringLiteral("8 9") << true;
    }

    void sizeTypedIsAskedForOnClosing()
    {
        QFETCH(int, answer);
        QFETCH(QString, stored);
        QFETCH(bool, open);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenTailles w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* taille = child<QLineEdit>(w, "tailleLineEdit");
        QTest::mouseClick(taille, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), taille);
        // The field opens on the first size, 8; selecting all makes the typed XL replace that
        // text.
        taille->selectAll();
        for (const QChar c : QStringLiteral("XL"))
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        ui.queueAnswer(Ui::Answer(answer));
        // Escape with unsaved text asks one question, answered by the answer queued just above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(ui.messages(),
                 QStringList{QStringLiteral("La taille XL n'est pas enregistrée.\r\nL'ajouter ?")});
        QCOMPARE(w.isVisible(), open);
        QStringList sizes;
        for (const auto& row : f.db->queryNative(QStringLiteral("SELECT Taille FROM Tailles WHERE "
                                                                "NoFamille = 1 ORDER BY Ordre"))
                                   .rows)
            sizes << row[0].toString();
        QCOMPARE(sizes.join(u' '), stored);
    }

    // Upper case while typing: "ß" grows to "SS" and what follows comes after it.
    void upperCaseKeepsTheCursorWhereTheTextGrew_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("Familles") << QStringLiteral("familles");
        QTest::newRow("Fournisseurs") << QStringLiteral("fournisseurs");
    }

    void upperCaseKeepsTheCursorWhereTheTextGrew()
    {
        QFETCH(QString, window);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        std::unique_ptr<QDialog> w;
        if (window == QLatin1String("familles"))
            w = std::make_unique<FenFamille>(context);
        else
            w = std::make_unique<FenFournisseur>(context);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* edit = child<QLineEdit>(*w, window == QLatin1String("familles") ? "nomLineEdit"
                                                                              : "societeLineEdit");
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), edit);
        edit->selectAll();
        // ß upper-cases to SS, so the text grows by one on the first key; if the cursor kept its
        // old place, " %" would land between the two S.
        typeText(QApplication::focusWidget(), QStringLiteral("ß %"));
        QCOMPARE(edit->text(), QStringLiteral("SS %"));
        QCOMPARE(edit->cursorPosition(), 4);
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("entered");
        // With a comma separator a typed point becomes the comma and the space and quote are
        // dropped; with a point separator the point itself is refused, so 38.5 enters as 385.
        QTest::addRow("comma") << ","
                               << "38.5 'x"
                               << "38,5x";
        QTest::addRow("point") << "."
                               << "38.5"
                               << "385";
    }

    void sizes()
    {
        QFETCH(QString, separator);
        QFETCH(QString, typed);
        QFETCH(QString, entered);
        DbFixture f;
        AppSettings s = f.settings();
        s.DecimalSeparator = separator;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenTailles w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* families = child<QTableView>(w, "famillesTableView");
        auto* sizes = child<QTableView>(w, "taillesTableView");
        auto* taille = child<QLineEdit>(w, "tailleLineEdit");
        // The fixture gives GANTS sizes 8 and 9 and DIVERS the size T.U.; the field follows the
        // current size.
        QCOMPARE(gridColumn(families), QStringList({"GANTS", "DIVERS"}));
        QCOMPARE(gridColumn(sizes), QStringList({"8", "9"}));
        QCOMPARE(taille->text(), QStringLiteral("8"));
        clickRow(families, 1);
        QCOMPARE(gridColumn(sizes), QStringList({"T.U."}));
        QCOMPARE(taille->text(), QStringLiteral("T.U."));
        clickRow(families, 0);
        QAbstractItemModelTester tester(sizes->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        clickRow(sizes, 1);
        QCOMPARE(taille->text(), QStringLiteral("9"));

        taille->clear();
        QTest::keyClicks(taille, typed);
        QCOMPARE(taille->text(), entered);
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        QCOMPARE(gridColumn(sizes), QStringList({"8", "9", entered}));
        QCOMPARE(sizes->currentIndex().row(), 2);
        // The new size gets Ordre 3, after 8 and 9.
        QCOMPARE(
            text(*f.db, QStringLiteral("SELECT Ordre FROM Tailles WHERE Taille = ?"), {entered}),
            QStringLiteral("3"));
        // "Down" on the last size swaps it with the first; the selection follows it.
        QTest::mouseClick(child<QToolButton>(w, "descendreToolButton"), Qt::LeftButton);
        QCOMPARE(gridColumn(sizes), QStringList({entered, "9", "8"}));
        QCOMPARE(sizes->currentIndex().row(), 0);
        QCOMPARE(taille->text(), entered);
        // The size list keeps the focus after the move, so the arrows can be pressed again
        // straight away.
        QVERIFY(sizes->hasFocus());
        // Up on the first size swaps it back with the last, restoring 8, 9 and the new one.
        QTest::mouseClick(child<QToolButton>(w, "monterToolButton"), Qt::LeftButton);
        QCOMPARE(gridColumn(sizes), QStringList({"8", "9", entered}));
        QCOMPARE(sizes->currentIndex().row(), 2);
        QVERIFY(ui.messages().isEmpty());
    }

    // A family's name is read whole; every supplier column up to "Fax" is in sight.
    void columnsShowTheirContent()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("INSERT INTO Familles (NoFamille, Libele, NomFamille) "
                                           "VALUES (7, 'C', 'CONSOMMABLES')"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        {
            // The family window and its context live in this block, so both are gone before the
            // supplier window opens with the same ui.
            TestContext wContext(*f.db, ui, s);
            FenFamille w(wContext);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* list = child<QTableView>(w, "famillesTableView");
            const int name = 1;
            // Column 1 holds the name: it must be wider than CONSOMMABLES and no narrower than the
            // view's own size hint, and column 2 must start inside the viewport.
            QVERIFY(list->columnWidth(name) >
                    list->fontMetrics().horizontalAdvance(QStringLiteral("CONSOMMABLES")));
            QVERIFY(list->columnWidth(name) >=
                    static_cast<QAbstractItemView*>(list)->sizeHintForColumn(name));
            QVERIFY(list->columnViewportPosition(2) < list->viewport()->width());
        }
        TestContext wContext(*f.db, ui, s);
        FenFournisseur w(wContext);
        // A normal 1000x700 window, so the check does not depend on the screen size or a maximised
        // state.
        w.setWindowState(Qt::WindowNoState);
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = child<QTableView>(w, "fournisseursTableView");
        QCOMPARE(list->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("Fax"));
        const int fax = list->columnViewportPosition(9);
        QVERIFY(fax >= 0);
        // Column 9, Fax, must start inside the viewport and fit its caption there.
        QVERIFY(fax + list->fontMetrics().horizontalAdvance(QStringLiteral("Fax")) <=
                list->viewport()->width());
        // "Nauto" and "No" hold a few digits: as wide as their caption, not more.
        for (int c : {0, 1}) {
            // Columns 0 and 1 may be at most 40 pixels wider than their caption.
            const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(list->columnWidth(c) <=
                         list->horizontalHeader()->fontMetrics().horizontalAdvance(caption) + 40,
                     qPrintable(caption));
        }
        QVERIFY(ui.messages().isEmpty());
    }

    // After a refused name the focus is back in the field, its text selected: the name
    // typed next replaces it and is the one saved.
    void refusedNameTakesTheNextTyping_data()
    {
        QTest::addColumn<bool>("sizes");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<int>("confirmations");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("saved");
        // Renaming DIVERS, row 1, to gants, upper-cased to GANTS, clashes with family 1; the field
        // then holds GANTS, fully selected, and casques typed next is saved for family 2.
        QTest::addRow("famille renommée") << false << 1 << "modifierPushButton"
                                          << "gants" << 0 << "GANTS"
                                          << "casques"
                                          << "SELECT NomFamille FROM Familles WHERE NoFamille = 2"
                                          << "CASQUES";
        // Adding 9 to GANTS clashes; the field is emptied, so nothing is selected, and 10 typed
        // next is added.
        QTest::addRow("taille ajoutée") << true << 0 << "ajouterPushButton"
                                        << "9" << 0 << ""
                                        << "10"
                                        << "SELECT COUNT(*) FROM Tailles WHERE NoFamille = 1 "
                                           "AND Taille = '10'"
                                        << "1";
        // Renaming size 8 to 9 needs one confirmation before the clash is found; the field shows 8
        // again, and 7 typed next, with one more confirmation, renames NoTaille 1.
        QTest::addRow("taille renommée") << true << 0 << "modifierPushButton"
                                         << "9" << 1 << "8"
                                         << "7"
                                         << "SELECT Taille FROM Tailles WHERE NoTaille = 1"
                                         << "7";
    }
    void refusedNameTakesTheNextTyping()
    {
        QFETCH(bool, sizes);
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, refused);
        QFETCH(int, confirmations);
        QFETCH(QString, shownAfter);
        QFETCH(QString, next);
        QFETCH(QString, probe);
        QFETCH(QString, saved);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        std::unique_ptr<QDialog> w;
        if (sizes)
            w = std::make_unique<FenTailles>(wContext);
        else
            w = std::make_unique<FenFamille>(wContext);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Makes the window active so QApplication::focusWidget reports its fields, which all the
        // typing below goes to.
        QApplication::setActiveWindow(w.get());
        auto* name = child<QLineEdit>(*w, sizes ? "tailleLineEdit" : "nomLineEdit");
        // The families window needs its row chosen; the sizes window starts on the first size of
        // GANTS.
        if (!sizes)
            clickRow(child<QTableView>(*w, "famillesTableView"), row);
        QTest::mouseClick(name, Qt::LeftButton);
        // Ctrl+A selects the current text so the typed name replaces it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        typeText(QApplication::focusWidget(), refused);
        auto* save = child<QPushButton>(*w, button.toLatin1().constData());
        // Answers are queued before each click because the rename asks for confirmation before the
        // duplicate is reported.
        for (int i = 0; i < confirmations; ++i)
            ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(userClick(save));
        QVERIFY2(ui.lastMessage().contains(QStringLiteral("existe déjà")),
                 qPrintable(ui.lastMessage()));
        // After the refusal the focus is back in the name field with all its text selected, so the
        // next typing replaces it.
        QCOMPARE(QApplication::focusWidget(), name);
        QCOMPARE(name->text(), shownAfter);
        QCOMPARE(name->selectedText(), shownAfter);
        typeText(QApplication::focusWidget(), next);
        for (int i = 0; i < confirmations; ++i)
            ui.queueAnswer(Ui::Answer::Yes);
        QVERIFY(userClick(save));
        QCOMPARE(text(*f.db, probe), saved);
    }

    // The window shows the catalogue's refusals: a size already there empties the field, a
    // refused rename shows the stored name again.
    void sizeRefusalsAreShown()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenTailles w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* taille = child<QLineEdit>(w, "tailleLineEdit");
        // setText skips the typing rule; 9 already belongs to GANTS.
        taille->setText(QStringLiteral("9"));
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        QCOMPARE(ui.messages(), QStringList{QStringLiteral("La taille 9 existe déjà !")});
        QCOMPARE(ui.shown().last().title, QStringLiteral("Erreur"));
        // An add refused as a duplicate empties the field and leaves GANTS with its two sizes.
        QCOMPARE(taille->text(), QString());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE NoFamille = 1")),
                 QStringLiteral("2"));
        // "8" renamed "9": asked, then refused; the field shows "8" again.
        taille->setText(QStringLiteral("9"));
        // The rename question is answered Yes; the duplicate check then refuses it and the field
        // shows the stored 8 again.
        ui.queueAnswer(Ui::Answer::Yes);
        QTest::mouseClick(child<QPushButton>(w, "modifierPushButton"), Qt::LeftButton);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Cette taille existe déjà, opération annulée !"));
        QCOMPARE(taille->text(), QStringLiteral("8"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Taille FROM Tailles WHERE NoTaille = 1")),
                 QStringLiteral("8"));
    }

    // Pasting obeys the typing rule: what is refused by a key is refused from the clipboard.
    void sizePastedObeysTheTypingRule_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("stored");
        // Of "XL'; --%" only XL is kept: pasted characters go through the same rule as typed ones.
        QTest::addRow("quote and comment") << ","
                                           << "XL'; --%"
                                           << "XL";
        QTest::addRow("point as comma") << ","
                                        << "38.5"
                                        << "38,5";
        QTest::addRow("point refused") << "."
                                       << "38.5"
                                       << "385";
        // A pasted line break is dropped, joining 4 and 2.
        QTest::addRow("line break") << ","
                                    << "4\n2"
                                    << "42";
    }

    void sizePastedObeysTheTypingRule()
    {
        QFETCH(QString, separator);
        QFETCH(QString, pasted);
        QFETCH(QString, stored);
        DbFixture f;
        AppSettings s = f.settings();
        s.DecimalSeparator = separator;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenTailles w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        // Focus and shortcuts need the active window; QTRY_COMPARE then waits until the focus has
        // reached the field.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* taille = child<QLineEdit>(w, "tailleLineEdit");
        taille->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), taille);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        // The T typed first shows that the paste goes in at the cursor after existing text; the
        // cursor then ends after it, at 1 plus the stored length.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("T"));
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(taille->text(), QStringLiteral("T") + stored);
        QCOMPARE(taille->cursorPosition(), int(1 + stored.size()));
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        // GANTS (family 1) has 8 and 9: the third size, as SQL reads it.
        QCOMPARE(text(*f.db, QStringLiteral(
                                 "SELECT Taille FROM Tailles WHERE NoFamille = 1 AND Ordre = 3")),
                 QStringLiteral("T") + stored);
        QVERIFY(ui.messages().isEmpty());
    }

    void suppliers()
    {
        DbFixture f;
        // Three postal entries, two sharing 01000, for the lookup checks below.
        PostalCodes::createFile(
            f.dir.filePath(PostalCodes::FileName),
            {{"01000", "BOURG EN BRESSE"}, {"01000", "ST DENIS LES BOURG"}, {"69500", "BRON"}});
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenFournisseur w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = child<QTableView>(w, "fournisseursTableView");
        QAbstractItemModelTester tester(list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(list->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("Code Four."));
        auto* societe = child<QLineEdit>(w, "societeLineEdit");
        QCOMPARE(societe->text(), QStringLiteral("EPI DIFFUSION"));

        // Ajouter appends a supplier whose No shows 2, makes it current and puts the focus in the
        // empty company field.
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        QCOMPARE(list->model()->rowCount(), 2);
        QCOMPARE(list->currentIndex().row(), 1);
        QCOMPARE(list->model()->index(1, 1).data().toString(), QStringLiteral("2"));
        QVERIFY(societe->hasFocus());
        QCOMPARE(societe->text(), QString());
        QTest::keyClicks(societe, QStringLiteral("l'atelier"));
        QCOMPARE(societe->text(), QStringLiteral("L'ATELIER"));
        // Enter saves and goes on to the next field.
        QTest::keyClick(societe, Qt::Key_Return);
        QVERIFY(child<QLineEdit>(w, "nomContactLineEdit")->hasFocus());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Societe FROM Fournisseur WHERE Nauto = 2")),
                 QStringLiteral("L'ATELIER"));

        // A 4-character code looks nothing up; 5 characters fill the town.
        auto* code = child<QLineEdit>(w, "codePostalLineEdit");
        auto* ville = child<QLineEdit>(w, "villeLineEdit");
        code->setFocus();
        QTest::keyClicks(code, QStringLiteral("6950"));
        QTest::keyClick(code, Qt::Key_Tab);
        // Lets any queued lookup run before checking that a four-character code filled no town.
        QTest::qWait(0);
        QCOMPARE(ville->text(), QString());
        code->setFocus();
        QTest::keyClicks(code, QStringLiteral("0"));
        QTest::keyClick(code, Qt::Key_Tab);
        // The fifth character completes 69500: the town is filled and saved with the code, and the
        // focus moves to the town field.
        QTRY_COMPARE(ville->text(), QStringLiteral("BRON"));
        QVERIFY(ville->hasFocus());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT CodePostal || ' ' || Ville FROM Fournisseur "
                                            "WHERE Nauto = 2")),
                 QStringLiteral("69500 BRON"));
        // A filled town stays.
        code->setFocus();
        code->selectAll();
        // A new code typed for a supplier that already has a town keeps that town.
        QTest::keyClicks(code, QStringLiteral("01000"));
        QTest::keyClick(code, Qt::Key_Tab);
        QTest::qWait(0);
        QCOMPARE(ville->text(), QStringLiteral("BRON"));
        // Two towns for the code: the first is filled and the list offers both.
        ville->selectAll();
        // With the town emptied, leaving the code again fills the first of its two towns and
        // offers both in a completer.
        QTest::keyClick(ville, Qt::Key_Delete);
        code->setFocus();
        QTest::keyClick(code, Qt::Key_Tab);
        QTRY_COMPARE(ville->text(), QStringLiteral("BOURG EN BRESSE"));
        // The completer is looked for on the town field first, then anywhere in the window.
        QCompleter* towns = ville->findChild<QCompleter*>();
        if (!towns)
            towns = w.findChild<QCompleter*>();
        QVERIFY(towns);
        QTRY_VERIFY(towns->popup()->isVisible());
        QCOMPARE(towns->popup()->model()->rowCount(), 2);
        // The first Down highlights the first town, the second the next one; Return picks it, and
        // it is saved at once.
        QTest::keyClick(towns->popup(), Qt::Key_Down);
        QTest::keyClick(towns->popup(), Qt::Key_Down);
        QTest::keyClick(towns->popup(), Qt::Key_Return);
        QCOMPARE(ville->text(), QStringLiteral("ST DENIS LES BOURG"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Ville FROM Fournisseur WHERE Nauto = 2")),
                 QStringLiteral("ST DENIS LES BOURG"));
        // Typed but not yet saved: "Fermer" saves it.
        auto* tel = child<QLineEdit>(w, "telLineEdit");
        tel->setFocus();
        QTest::keyClicks(tel, QStringLiteral("0102030405"));
        // The telephone was typed but never confirmed; Fermer must save it as the window closes.
        QTest::mouseClick(child<QPushButton>(w, "fermerPushButton"), Qt::LeftButton);
        QCOMPARE(text(*f.db, QStringLiteral("SELECT Tel FROM Fournisseur WHERE Nauto = 2")),
                 QStringLiteral("0102030405"));
        QVERIFY(ui.messages().isEmpty());
    }

    // A value the database refuses is said once and logged once, however the user
    // leaves the field.
    void refusedEditIsSaidOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Return") << QStringLiteral("return");
        QTest::newRow("Tab") << QStringLiteral("tab");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("Fermer") << QStringLiteral("fermer");
    }
    void refusedEditIsSaidOnce()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(QString, how);
        DbFixture f;
        // The error log is created in the fixture folder and made the log folder, so the one
        // logged error can be counted in MAINTEN.MDB.
        QVERIFY(ErrorReport::CreateErrorLog(f.dir.path()));
        ErrorReport::setErrorLogFolder(f.dir.path());
        // The trigger aborts every update of Tel, so each attempt to save the telephone fails in
        // the database.
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus BEFORE UPDATE OF Tel ON "
                                           "Fournisseur BEGIN SELECT RAISE(ABORT, 'refus'); END"));
        AppSettings s = f.settings();
        FocusTakingUi ui;
        TestContext wContext(*f.db, ui, s);
        FenFournisseur w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // At the message the focus jumps to the list, which takes it from the telephone field a
        // second time while the refusal is reported.
        ui.elsewhere = child<QTableView>(w, "fournisseursTableView");
        auto* tel = child<QLineEdit>(w, "telLineEdit");
        tel->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0102030405"));
        if (how == QLatin1String("return"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else if (how == QLatin1String("tab"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(w, "fermerPushButton"), Qt::LeftButton);
        // One turn of the event loop lets queued handlers run, so a second report would show in
        // the counts below.
        QTest::qWait(0);
        QCOMPARE(ui.messages().size(), 1);
        auto log = Database::openFile(f.dir.filePath(QStringLiteral("MAINTEN.MDB")));
        QCOMPARE(log->queryNative(QStringLiteral("SELECT COUNT(*) FROM Erreurs"))
                     .rows.value(0)
                     .value(0)
                     .toInt(),
                 1);
        // Puts the error log folder back to its default for the tests that follow.
        ErrorReport::resetErrorLogFolder();
    }

    // The town is looked up for the supplier whose code was typed, even when the user
    // leaves the code by clicking another supplier in the list.
    void postalCodeLookupStaysOnItsSupplier()
    {
        DbFixture f;
        PostalCodes::createFile(f.dir.filePath(PostalCodes::FileName),
                                {{"13001", "MARSEILLE"}, {"69500", "BRON"}});
        // A second supplier with a code and no town.
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe, "
                                           "CodePostal) VALUES (2, 2, 'B', '69500')"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenFournisseur w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = child<QTableView>(w, "fournisseursTableView");
        clickRow(list, 0);
        QCOMPARE(child<QLineEdit>(w, "societeLineEdit")->text(), QStringLiteral("EPI DIFFUSION"));
        auto* code = child<QLineEdit>(w, "codePostalLineEdit");
        QTest::mouseClick(code, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), code);
        for (const QChar c : QStringLiteral("13001"))
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        // Clicking supplier B while the code field still has the focus changes the record; the
        // lookup must still go to supplier 1, whose code was typed.
        clickRow(list, 1);
        QTest::qWait(0);
        QCOMPARE(child<QLineEdit>(w, "societeLineEdit")->text(), QStringLiteral("B"));
        QCOMPARE(text(*f.db, QStringLiteral("SELECT CodePostal || ' ' || Ville FROM Fournisseur "
                                            "WHERE Nauto = 1")),
                 QStringLiteral("13001 MARSEILLE"));
        // Supplier 2 keeps its code and no town, and the town field, now showing supplier 2, stays
        // empty.
        QCOMPARE(text(*f.db, QStringLiteral("SELECT CodePostal || '/' || COALESCE(Ville, '') FROM "
                                            "Fournisseur WHERE Nauto = 2")),
                 QStringLiteral("69500/"));
        QCOMPARE(child<QLineEdit>(w, "villeLineEdit")->text(), QString());
        QVERIFY(ui.messages().isEmpty());
    }
};

QTEST_MAIN(TstRefWindows)
#include "tst_refwindows.moc"
