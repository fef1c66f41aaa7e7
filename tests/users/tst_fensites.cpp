/*
 * Drives the sites-and-services window and the maintenance-badge window with simulated clicks and
 * keys against a fixture database. The tests check grids, fields, button captions, recorded
 * messages and stored rows. Each test builds a DbFixture, a ScriptedUi that records every message
 * and hands out queued answers, and a TestContext that joins them with the settings. It then shows
 * the window and waits for it before touching any widget. The data-driven tests run the same steps
 * on the site half and on the service half of the window, with the widget names and SQL coming
 * from the data rows.
 */
#include "core/AppSettings.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SqlProbe.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"
#include "users/ui/FenBadgeMaintenance.h"
#include "users/ui/FenSites.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace
{
// Typed where the focus really is, one key at a time.
void typeAtFocus(const QString& text)
{
    // The focus widget is looked up again for each character, so typing follows the focus if the
    // window moves it partway through the string. A failed QVERIFY here returns from this helper
    // only, so the calling test goes on to its next check.
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        typeText(focus, QString(c));
    }
}

// A typed character, accents and apostrophes included.
void typeChar(QWidget* w, const QString& c)
{
    // Qt::Key_unknown with the character as the event text reaches the line edit as that character
    // alone. This is how an accented letter or an apostrophe, which has no key code of its own,
    // gets to the field's input filtering; press and release are sent as a pair, like a real
    // keystroke.
    QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, c, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, c, Qt::NoModifier);
}
} // namespace

// Each private slot is one test. QTest runs a slot once for each row that the *_data slot of the
// same name adds, and QFETCH reads that row's columns back by name.
class TstFenSites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With the fixture, LYON has the services PRODUCTION and QUALITE and BRON has only PRODUCTION.
    // The test walks through selection, adding a site (including a refused and an empty attempt),
    // adding a service, and deleting both.
    void sitesAndServices()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenSites w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* sites = child<QTableView>(w, "sitesTableView");
        auto* services = child<QTableView>(w, "servicesTableView");
        // The tester watches the sites model for the rest of the test and turns any inconsistent
        // signal or row count into a QtTest failure, so every later change to the grid is checked
        // as well.
        QAbstractItemModelTester tester(sites->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The header is compared with its trailing blank, so a header trimmed or renamed in the
        // window fails here.
        QCOMPARE(sites->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom "));
        QCOMPARE(gridColumn(sites), QStringList({"LYON", "BRON"}));
        QCOMPARE(gridColumn(sites, 3), QStringList({"1", "1"}));
        QCOMPARE(gridColumn(services), QStringList({"PRODUCTION", "QUALITE"}));
        auto* nomSite = child<QLineEdit>(w, "nomSiteLineEdit");
        auto* nomService = child<QLineEdit>(w, "nomServiceLineEdit");
        // On show, the first row of each grid is selected and its name is copied into the edit
        // field below the grid.
        QCOMPARE(nomSite->text(), QStringLiteral("LYON"));
        QCOMPARE(nomService->text(), QStringLiteral("PRODUCTION"));
        // Selecting BRON reloads the service grid for that site only, so QUALITE disappears.
        clickRow(sites, 1);
        QCOMPARE(nomSite->text(), QStringLiteral("BRON"));
        QCOMPARE(gridColumn(services), QStringList({"PRODUCTION"}));

        // Adding a site with an apostrophe; the button's three looks.
        auto* modifierSite = child<QPushButton>(w, "modifierSitePushButton");
        QCOMPARE(QString(modifierSite->text()).remove(u'&'), QStringLiteral("Modifer"));
        // "Ajouter" turns the save button into an underlined "Enregistrer", empties the name and
        // puts the focus in it; these three checks come before anything is typed.
        QTest::mouseClick(child<QPushButton>(w, "ajouterSitePushButton"), Qt::LeftButton);
        QCOMPARE(QString(modifierSite->text()).remove(u'&'), QStringLiteral("Enregistrer"));
        QVERIFY(modifierSite->font().underline());
        QVERIFY(nomSite->hasFocus());
        QCOMPARE(nomSite->text(), QString());
        QTest::keyClicks(nomSite, QStringLiteral("Villeneuve-d'Ascq"));
        QTest::keyClicks(child<QLineEdit>(w, "adresseLineEdit"), QStringLiteral("1 rue Verte"));
        // Saving the addition returns the caption to "Modifier" without underline. The new site is
        // appended as row 2 and selected, and because it has no services yet, the service grid and
        // the service name are empty.
        QTest::mouseClick(modifierSite, Qt::LeftButton);
        QCOMPARE(QString(modifierSite->text()).remove(u'&'), QStringLiteral("Modifier"));
        QVERIFY(!modifierSite->font().underline());
        QCOMPARE(gridColumn(sites), QStringList({"LYON", "BRON", "Villeneuve-d'Ascq"}));
        QCOMPARE(sites->currentIndex().row(), 2);
        QCOMPARE(services->model()->rowCount(), 0);
        QCOMPARE(nomService->text(), QString());
        // The second time it is refused and the addition waits with the typed name.
        QTest::mouseClick(child<QPushButton>(w, "ajouterSitePushButton"), Qt::LeftButton);
        QTest::keyClicks(nomSite, QStringLiteral("villeneuve-d'ascq"));
        QTest::mouseClick(modifierSite, Qt::LeftButton);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Le Site villeneuve-d'ascq existe déjà !"));
        QCOMPARE(nomSite->text(), QStringLiteral("villeneuve-d'ascq"));
        QCOMPARE(QString(modifierSite->text()).remove(u'&'), QStringLiteral("Enregistrer"));
        QCOMPARE(sites->model()->rowCount(), 3);
        // "Enregistrer" with an empty name adds nothing and shows the selected row again.
        nomSite->clear();
        QTest::mouseClick(modifierSite, Qt::LeftButton);
        QCOMPARE(QString(modifierSite->text()).remove(u'&'), QStringLiteral("Modifier"));
        QCOMPARE(sites->model()->rowCount(), 3);
        QCOMPARE(nomSite->text(), QStringLiteral("Villeneuve-d'Ascq"));

        // A service of the new site: blanks, apostrophes and accents cannot be typed.
        QTest::mouseClick(child<QPushButton>(w, "ajouterServicePushButton"), Qt::LeftButton);
        QVERIFY(nomService->hasFocus());
        // Of the six characters sent, only "a", "B" and "1" get into the field; the blank, the
        // apostrophe and "é" are refused one by one, giving "aB1".
        for (const char* c : {"a", " ", "'", "é", "B", "1"})
            typeChar(nomService, QString::fromUtf8(c));
        QCOMPARE(nomService->text(), QStringLiteral("aB1"));
        QTest::mouseClick(child<QPushButton>(w, "modifierServicePushButton"), Qt::LeftButton);
        QCOMPARE(gridColumn(services), QStringList({"aB1"}));
        // The join reads the stored service back through its Site column, proving it was attached
        // to the newly added site and not to LYON or BRON.
        QCOMPARE(text(*f.db, QStringLiteral("SELECT s.NomSite FROM Services v JOIN Sites s ON "
                                            "s.NoSite = v.Site WHERE v.NomService = 'aB1'")),
                 QStringLiteral("Villeneuve-d'Ascq"));

        // A site with services cannot be deleted.
        QTest::mouseClick(child<QPushButton>(w, "supprimerSitePushButton"), Qt::LeftButton);
        // The refusal counts the site's services ("1 service") and splits its two lines with CRLF,
        // so the expected text must match both exactly.
        QCOMPARE(ui.lastMessage(), QStringLiteral("Suppression non autorisé !\r\nVilleneuve-d'Ascq "
                                                  "est utilisé par 1 service."));
        // The service goes after its confirmation, then the site.
        ui.queueAnswer(Ui::Answer::Yes);
        QTest::mouseClick(child<QPushButton>(w, "supprimerServicePushButton"), Qt::LeftButton);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression de: aB1 !"));
        QCOMPARE(services->model()->rowCount(), 0);
        ui.queueAnswer(Ui::Answer::Yes);
        // After the site is deleted, the grid is back to its two fixture rows and the selection
        // falls on BRON, the new last row.
        QTest::mouseClick(child<QPushButton>(w, "supprimerSitePushButton"), Qt::LeftButton);
        QCOMPARE(gridColumn(sites), QStringList({"LYON", "BRON"}));
        QCOMPARE(nomSite->text(), QStringLiteral("BRON"));
    }

    // Each row gives the grid, the row to select in it, the two button names, a name clashing with
    // an existing one, the expected refusal, a new name, SQL that reads the selected row whole,
    // and SQL that counts the table's rows.
    void refusedAdditionStaysAnAddition_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("ajouter");
        QTest::addColumn<QString>("enregistrer");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("selectedRow");
        QTest::addColumn<QString>("count");
        // The site row types " lyon gerland " against the stored "LYON GERLAND" set below. The
        // message quotes "lyon gerland", so the typed name is trimmed before the case-blind
        // comparison. Row 1 is BRON, whose address and info are given values below.
        QTest::addRow("site") << "sitesTableView" << 1 << "ajouterSitePushButton"
                              << "modifierSitePushButton"
                              << " lyon gerland "
                              << "Le Site lyon gerland existe déjà !"
                              << "BOURGOIN"
                              << "SELECT NomSite || '/' || COALESCE(Adresse, '-') || '/' || "
                                 "COALESCE(Info, '-') FROM Sites WHERE NoSite = 2"
                              << "SELECT COUNT(*) FROM Sites";
        // The service row types "production" against PRODUCTION. Its selected-row SQL reads
        // service 3, whose Info is set below so that an overwrite of it would show in the string.
        QTest::addRow("service") << "servicesTableView" << 1 << "ajouterServicePushButton"
                                 << "modifierServicePushButton"
                                 << "production"
                                 << "Le Service production existe déjà !"
                                 << "EXPEDITION"
                                 << "SELECT NomService || '/' || COALESCE(Info, '-') || '/' || "
                                    "Site FROM Services WHERE NoService = 3"
                                 << "SELECT COUNT(*) FROM Services";
    }
    void refusedAdditionStaysAnAddition()
    {
        QFETCH(QString, grid);
        QFETCH(int, row);
        QFETCH(QString, ajouter);
        QFETCH(QString, enregistrer);
        QFETCH(QString, existing);
        QFETCH(QString, message);
        QFETCH(QString, fresh);
        QFETCH(QString, selectedRow);
        QFETCH(QString, count);
        DbFixture f;
        // Filling the selected rows' Adresse and Info makes the before/after snapshot sensitive to
        // any field a wrong save could overwrite, since COALESCE would otherwise show "-" for
        // nulls on both sides.
        f.db->executeNative(QStringLiteral(
            "UPDATE Sites SET NomSite = 'LYON GERLAND', Adresse = '3 rue du Port', Info = 'Nord' "
            "WHERE NoSite = 1; UPDATE Sites SET Adresse = '8 av. Est', Info = 'Sud' WHERE "
            "NoSite = 2; UPDATE Services SET Info = 'Contrôle' WHERE NoService = 3"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenSites w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window is made active so that focus changes and keys typed at the focus widget reach
        // it during the offscreen run.
        QApplication::setActiveWindow(&w);
        auto* view = w.findChild<QTableView*>(grid);
        QVERIFY(view);
        clickRow(view, row);
        // Taken before any editing, so the later comparison proves the selected row was not
        // changed by the refused attempt or by the later save.
        const QString before = text(*f.db, selectedRow);
        const QString rows = text(*f.db, count);
        auto* save = w.findChild<QPushButton*>(enregistrer);
        QVERIFY(userClick(w.findChild<QPushButton*>(ajouter)));
        // "Ajouter" has put the focus in the name field, so typing at the focus fills that field.
        typeAtFocus(existing);
        QVERIFY(userClick(save));
        QCOMPARE(ui.lastMessage(), message);
        // Still an addition, with what was typed.
        QCOMPARE(QString(save->text()).remove(u'&'), QStringLiteral("Enregistrer"));
        // Back in the name, what was typed selected: the next name typed replaces it.
        auto* name = w.findChild<QLineEdit*>(grid == QLatin1String("sitesTableView")
                                                 ? QStringLiteral("nomSiteLineEdit")
                                                 : QStringLiteral("nomServiceLineEdit"));
        // After the refusal, the focus is back in the name, holding the typed text, all of it
        // selected, so the next keystroke replaces it instead of adding to it.
        QCOMPARE(QApplication::focusWidget(), name);
        QCOMPARE(name->text(), existing);
        QCOMPARE(name->selectedText(), existing);
        // The refused attempt wrote no row.
        QCOMPARE(text(*f.db, count), rows);
        // Another name, then "Enregistrer": a new row, the selected one untouched.
        typeAtFocus(fresh);
        QVERIFY(userClick(save));
        // The count is compared as text, so the stored count, read back as a string, is converted
        // to an int and incremented by one.
        QCOMPARE(text(*f.db, count), QString::number(rows.toInt() + 1));
        QCOMPARE(text(*f.db, selectedRow), before);
        QCOMPARE(QString(save->text()).remove(u'&'), QStringLiteral("Modifier"));
        QCOMPARE(name->text(), fresh);
    }

    // By keys alone: "Ajouter" by its letter, the name typed, Enter saves it; Enter in the
    // selected row's name saves its new name.
    void enterSaves_data()
    {
        QTest::addColumn<int>("ajouter");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("renamed");
        // Alt+A is the site "Ajouter" mnemonic and Alt+J the service one. The count query sees the
        // added name, and the renamed query sees the name that replaces it.
        QTest::newRow("site") << int(Qt::Key_A) << "nomSiteLineEdit"
                              << "SELECT COUNT(*) FROM Sites WHERE NomSite = 'GRENOBLE'"
                              << "SELECT COUNT(*) FROM Sites WHERE NomSite = 'ANNECY'";
        QTest::newRow("service") << int(Qt::Key_J) << "nomServiceLineEdit"
                                 << "SELECT COUNT(*) FROM Services WHERE NomService = 'GRENOBLE'"
                                 << "SELECT COUNT(*) FROM Services WHERE NomService = 'ANNECY'";
    }
    void enterSaves()
    {
        QFETCH(int, ajouter);
        QFETCH(QString, field);
        QFETCH(QString, count);
        QFETCH(QString, renamed);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenSites w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The key goes to the window handle, so the mnemonic is resolved by the window's shortcut
        // handling, as a real Alt+letter would be, and not by one widget.
        QTest::keyClick(w.windowHandle(), Qt::Key(ajouter), Qt::AltModifier);
        // QTRY because the focus may move only once the event loop has handled the shortcut.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), field);
        typeAtFocus(QStringLiteral("GRENOBLE"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Saving by Return must show no message at all, neither an error nor a question.
        QCOMPARE(ui.messages(), QStringList());
        QCOMPARE(text(*f.db, count), QStringLiteral("1"));
        // The new row is the selected one: renamed by typing over its name, then Enter.
        auto* name = child<QLineEdit>(w, field.toLatin1().constData());
        name->setFocus();
        name->selectAll();
        typeAtFocus(QStringLiteral("ANNECY"));
        // Key_Enter (the keypad key) is used here and Key_Return above, so both keys are shown to
        // save.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(ui.messages(), QStringList());
        // GRENOBLE is gone and ANNECY counted once, so Enter renamed the selected row instead of
        // adding a second one.
        QCOMPARE(text(*f.db, count), QStringLiteral("0"));
        QCOMPARE(text(*f.db, renamed), QStringLiteral("1"));
    }

    // A row renamed to a name that exists: refused, the row's own name back in the field,
    // selected, and the name typed next is the one saved.
    void refusedChangeSelectsTheName_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("modifier");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("saved");
        // For sites, row 1 is BRON and "lyon" clashes with LYON; after the refusal, VIENNE must be
        // what ends up in site 2.
        QTest::addRow("site") << "sitesTableView"
                              << "nomSiteLineEdit"
                              << "modifierSitePushButton"
                              << "lyon"
                              << "BRON"
                              << "VIENNE"
                              << "SELECT NomSite FROM Sites WHERE NoSite = 2";
        // For services, row 0 is PRODUCTION and "qualite" clashes with QUALITE; EXPEDITION must
        // end up in service 1.
        QTest::addRow("service") << "servicesTableView"
                                 << "nomServiceLineEdit"
                                 << "modifierServicePushButton"
                                 << "qualite"
                                 << "PRODUCTION"
                                 << "EXPEDITION"
                                 << "SELECT NomService FROM Services WHERE NoService = 1";
    }
    void refusedChangeSelectsTheName()
    {
        QFETCH(QString, grid);
        QFETCH(QString, field);
        QFETCH(QString, modifier);
        QFETCH(QString, taken);
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, saved);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenSites w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        auto* view = child<QTableView>(w, grid.toLatin1().constData());
        // The row chosen is the one whose name the data row gives as "old": BRON is row 1 of the
        // sites, PRODUCTION row 0 of the services.
        clickRow(view, grid == QLatin1String("sitesTableView") ? 1 : 0);
        auto* name = child<QLineEdit>(w, field.toLatin1().constData());
        QCOMPARE(name->text(), old);
        QTest::mouseClick(name, Qt::LeftButton);
        // Ctrl+A selects the whole name, so the taken name typed next replaces it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        typeAtFocus(taken);
        QVERIFY(userClick(child<QPushButton>(w, modifier.toLatin1().constData())));
        // Only the end of the message is checked, because its start names the kind of row ("Site"
        // or "Service").
        QVERIFY2(ui.lastMessage().endsWith(QStringLiteral(" existe déjà !")),
                 qPrintable(ui.lastMessage()));
        QCOMPARE(QApplication::focusWidget(), name);
        // A refused change puts the row's stored name back in the field, not the name typed, and
        // selects it, so the next name typed replaces it.
        QCOMPARE(name->text(), old);
        QCOMPARE(name->selectedText(), old);
        typeAtFocus(fresh);
        QVERIFY(userClick(child<QPushButton>(w, modifier.toLatin1().constData())));
        QCOMPARE(text(*f.db, saved), fresh);
    }

    void readerNotConfigured()
    {
        DbFixture f;
        AppSettings s = f.settings();
        // An empty port setting makes "Lire" report the missing setting by name; the check expects
        // this one message and nothing else.
        s.BadgeReaderPort.clear();
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenBadgeMaintenance w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(userClick(child<QPushButton>(w, "lirePushButton")));
        QCOMPARE(ui.messages(), QStringList({"Lecteur de badge non configuré (BadgeReaderPort)"}));
    }

    // A number typed in "N° Badge:" and Enter: added, as "Ajouter" does (the field leads to
    // it); the field keeps the focus for the next one.
    void maintenanceBadgeByEnter()
    {
        DbFixture f;
        AppSettings s = f.settings();
        // In mode 1, the badge number is stored exactly as typed, six digits with no padding, as
        // the SQL below checks.
        s.BadgeMode = 1;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenBadgeMaintenance w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* numero = child<QLineEdit>(w, "numeroLineEdit");
        numero->setFocus();
        numero->selectAll();
        typeAtFocus(QStringLiteral("777123"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ui.messages(), QStringList());
        QCOMPARE(text(*f.db, QStringLiteral("SELECT COUNT(*) FROM BadgeMaintenance WHERE "
                                            "NoBadge = '777123'")),
                 QStringLiteral("1"));
        // The field keeps the focus after the addition, ready for the next number.
        QCOMPARE(QApplication::focusWidget(), numero);
    }

    void maintenanceBadges()
    {
        DbFixture f;
        // The pre-inserted badge is a full 13-digit code, and it becomes the first row of the
        // list.
        f.db->executeNative(
            QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES ('4006381333931')"));
        AppSettings s = f.settings();
        // Mode 3 is the EAN-13 mode: a typed number is padded to 12 digits and stored with its
        // check digit.
        s.BadgeMode = 3;
        ScriptedUi ui;
        TestContext wContext(*f.db, ui, s);
        FenBadgeMaintenance w(wContext);
        QStringList reads = {"ERREUR", "", "999"};
        // Each "Lire" takes the next scripted read from the front of the list: first "ERREUR",
        // then an empty read, then "999".
        w.setReader([&reads] { return reads.takeFirst(); });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = child<QTableView>(w, "badgesTableView");
        QAbstractItemModelTester tester(list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("N° de Badge"));
        auto* numero = child<QLineEdit>(w, "numeroLineEdit");
        QCOMPARE(numero->text(), QStringLiteral("4006381333931"));
        numero->clear();
        // Letters and blanks are refused while typing, so "12a 345" leaves "12345".
        QTest::keyClicks(numero, QStringLiteral("12a 345"));
        QCOMPARE(numero->text(), QStringLiteral("12345"));
        QTest::mouseClick(child<QPushButton>(w, "ajouterPushButton"), Qt::LeftButton);
        // The field shows the number padded to 12 digits. The list holds 13: with weights 1,3,1,3…
        // the sum is 1+6+3+12+5 = 27, so the check digit is 3.
        QCOMPARE(numero->text(), QStringLiteral("123450000000"));
        QCOMPARE(gridColumn(list), QStringList({"4006381333931", "1234500000003"}));
        // At most 12 digits can be typed.
        numero->clear();
        QTest::keyClicks(numero, QStringLiteral("12345678901234"));
        // Of 14 digits typed, the field keeps the first 12.
        QCOMPARE(numero->text(), QStringLiteral("123456789012"));
        // "Modifier" with an empty field leaves the badge as it is.
        numero->clear();
        QTest::mouseClick(child<QPushButton>(w, "modifierPushButton"), Qt::LeftButton);
        QCOMPARE(gridColumn(list), QStringList({"4006381333931", "1234500000003"}));
        // The reader: silent, no badge, then a badge.
        auto* lire = child<QPushButton>(w, "lirePushButton");
        // The first two reads ("ERREUR", then empty) add nothing and show no message, as the row
        // count and the empty message list below prove.
        QTest::mouseClick(lire, Qt::LeftButton);
        QTest::mouseClick(lire, Qt::LeftButton);
        QCOMPARE(list->model()->rowCount(), 2);
        QTest::mouseClick(lire, Qt::LeftButton);
        // The read "999" is padded like a typed number and added as a third row.
        QCOMPARE(numero->text(), QStringLiteral("999000000000"));
        QCOMPARE(list->model()->rowCount(), 3);
        QVERIFY(ui.messages().isEmpty());
        // Deleting asks first; Escape closes the window.
        clickRow(list, 0);
        QCOMPARE(numero->text(), QStringLiteral("4006381333931"));
        ui.queueAnswer(Ui::Answer::Yes);
        QTest::mouseClick(child<QPushButton>(w, "supprimerPushButton"), Qt::LeftButton);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Confirmer la suppression de: 4006381333931 !"));
        QCOMPARE(list->model()->rowCount(), 2);
        // Escape hides the window, which the isVisible check confirms.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(TstFenSites)
#include "tst_fensites.moc"
