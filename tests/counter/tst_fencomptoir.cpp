/*
 * Drives the counter window through real key and mouse events on a fixture database, then checks
 * the fields it fills, where focus goes, what the scripted UI was asked to show and which rows the
 * tables hold afterwards. Every test builds its own DbFixture, settings, ScriptedUi, Session and
 * TestContext, builds the window over that context, and makes it the active window before any
 * typing, because keys only reach the focused widget. Two helpers read one scalar from a query and
 * map where each visible named widget sits. Results are read from widgets and from Ventes,
 * DetailVente and ArticleEnStock.
 */
#include "core/Session.h"
#include "counter/ui/FenComptoir.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/WidgetSteps.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace
{
qint64 count(Database& db, const QString& sql)
{
    // Takes the first column of the first row; value() on an out-of-range index gives a default
    // QVariant, so an empty result reads as 0.
    return db.queryNative(sql).rows.value(0).value(0).toLongLong();
}

// Where each named widget shown stands in the window.
QMap<QString, QPoint> places(QWidget& w)
{
    QMap<QString, QPoint> out;
    // findChildren searches the whole tree, and each position is mapped to window coordinates, so
    // a widget moved by any of its parents shows up as changed; hidden and unnamed widgets are
    // left out.
    for (QWidget* c : w.findChildren<QWidget*>())
        if (!c->objectName().isEmpty() && c->isVisible())
            out.insert(c->objectName(), c->mapTo(&w, QPoint()));
    return out;
}
} // namespace

// The counter window as a user drives it: typed badge and name, F12, the history.
class TstFenComptoir : public QObject
{
    Q_OBJECT

    static bool showActive(FenComptoir& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        // Key clicks land on the focus widget, so every caller needs the window active; the result
        // is QVERIFY'd because the wait can time out.
        return QTest::qWaitForWindowActive(&w);
    }
    template <class T> static T* child(FenComptoir& w, const char* name)
    {
        // A name that matches nothing, or a child of another type, gives nullptr.
        return w.findChild<T*>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void f12RecordsOnceAndConfirms()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* badge = child<QLineEdit>(w, "badgeLineEdit");
        auto* message = child<QLabel>(w, "LabelMessage");
        badge->setFocus();
        // Typing the badge alone fills the name and the site, with no Enter, so the lookup follows
        // each change of the text.
        QTest::keyClicks(badge, QStringLiteral("100001"));
        QCOMPARE(child<QLineEdit>(w, "nomLineEdit")->text(), QStringLiteral("MARTIN"));
        QCOMPARE(child<QLineEdit>(w, "siteLineEdit")->text(), QStringLiteral("LYON"));
        // Return on the badge moves focus to the reference, as checked next.
        QTest::keyClick(badge, Qt::Key_Return);
        auto* reference = child<QLineEdit>(w, "referenceLineEdit");
        QCOMPARE(QApplication::focusWidget(), reference);
        QTest::keyClicks(reference, QStringLiteral("1000"));
        QCOMPARE(child<QLineEdit>(w, "designationLineEdit")->text(),
                 QStringLiteral("Gant nitrile"));
        auto* qte = child<QLineEdit>(w, "qteLineEdit");
        QCOMPARE(qte->text(), QStringLiteral("1"));
        // Nothing taken yet, so the whole right of 2 is left, and the label keeps the window's
        // ordinary text colour instead of the red of an exhausted right.
        QCOMPARE(child<QLabel>(w, "droitLabel")->text(),
                 QStringLiteral("Droit restant : 2 sur 2 (30 jours)"));
        QCOMPARE(child<QLabel>(w, "droitLabel")->palette().color(QPalette::WindowText),
                 w.palette().color(QPalette::WindowText));
        // The quantity starts at "1"; without the selection, typing "3" would give "13".
        qte->selectAll();
        QTest::keyClicks(qte, QStringLiteral("3"));
        // F12 is sent to the reference field, not the quantity field, so recording does not depend
        // on which field gets the key.
        QTest::keyClick(reference, Qt::Key_F12);
        QCOMPARE(ui.messages(), QStringList());
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), QStringLiteral("ENREGISTREMENT OK"));
        QCOMPARE(badge->text(), QString());
        QCOMPARE(reference->text(), QString());
        QCOMPARE(child<QLineEdit>(w, "prenomLineEdit")->text(), QString());
        QCOMPARE(QApplication::focusWidget(), badge);
        // The fixture holds 40 of article 1000 (failedRecordShowsNoConfirmation reads it
        // untouched); 40 - 3 typed = 37.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock "
                                             "WHERE Reference = 1000")),
                 37);
        // A second F12 finds nobody identified: nothing more is written.
        ui.queueAnswer(Ui::Answer::Ok);
        QTest::keyClick(badge, Qt::Key_F12);
        // The first F12 only: exactly one sale of type 3 for this badge.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE TypeMouvement = 3 "
                                             "AND Utilisateur = '100001'")),
                 1);
        // Typing again hides the confirmation.
        QTest::keyClicks(badge, QStringLiteral("1"));
        // A change in the badge text is enough to hide the confirmation label.
        QVERIFY(!message->isVisible());
    }

    // Every command has its own underlined letter; Alt+F closes as "Fermer" does.
    void mnemonicsOnEveryCommand()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        QCOMPARE(mnemonicFaults(&w), QStringList());
        // Sent to the window handle, so the key goes through Qt's shortcut handling as a real key
        // press would; closing may be deferred, hence QTRY.
        QTest::keyClick(w.windowHandle(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(ui.messages(), QStringList());
    }

    // A refused quantity stays selected: the next digit replaces it.
    void refusedQuantityIsReplaced()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* badge = child<QLineEdit>(w, "badgeLineEdit");
        badge->setFocus();
        // Each key goes to whatever has focus, so the test fails at once if Return does not move
        // focus where a user would expect.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100001"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1000"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* qte = child<QLineEdit>(w, "qteLineEdit");
        QCOMPARE(QApplication::focusWidget(), qte);
        // 10000 is far above the 40 in stock, so F12 must refuse it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10000"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QVERIFY(ui.lastMessage().startsWith(QStringLiteral("La quantité doit être")));
        // After the refusal, focus stays on the quantity and its text stays selected: "2" replaces
        // "10000" instead of extending it.
        QCOMPARE(QApplication::focusWidget(), qte);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
        QCOMPARE(qte->text(), QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        // Only the accepted quantity is recorded: 40 - 2 = 38.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock "
                                             "WHERE Reference = 1000")),
                 38);
    }

    // Scans as a scanner sends them, each code ended by Enter, then the quantity and F12:
    // every key goes where the focus is.
    void scannerPathWithoutTheMouse_data()
    {
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("qte");
        // Each row is one badge, reference and quantity typed as a scanner would send them.
        QTest::addRow("one") << "100001"
                             << "1000"
                             << "1";
        QTest::addRow("several") << "100002"
                                 << "1001"
                                 << "3";
    }
    void scannerPathWithoutTheMouse()
    {
        QFETCH(QString, badge);
        QFETCH(QString, reference);
        QFETCH(QString, qte);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        const QString stockSql =
            QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ") + reference;
        // The stock is read before typing, so the final check is relative: with the "several" row,
        // 3 units less than this figure.
        const qint64 stock = count(*f.db, stockSql);
        const auto type = [](const QString& text) {
            // Focus is read again for each character, so every key follows the focus wherever the
            // window has moved it.
            for (const QChar c : text)
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        };
        // The window opens with focus already on the badge, so a scanner needs no click first.
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(w, "badgeLineEdit"));
        type(badge);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        type(reference);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        type(qte);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QCOMPARE(ui.messages(), QStringList());
        // Exactly one detail line of a type-3 sale for this badge, joined on D.nove = V.No, with
        // the reference and quantity typed.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes V JOIN DetailVente D ON "
                                             "D.nove = V.No WHERE V.TypeMouvement = 3 AND "
                                             "V.Utilisateur = '") +
                                  badge + QStringLiteral("' AND D.Reference = ") + reference +
                                  QStringLiteral(" AND D.Quantite = ") + qte),
                 1);
        QCOMPARE(count(*f.db, stockSql), stock - qte.toLongLong());
    }

    // An article's picture shows without moving the fields: a click lands where aimed.
    void pictureMovesNothing()
    {
        DbFixture f;
        AppSettings s = f.settings();
        QVERIFY(QDir(s.ApplicationFolder).mkpath(QStringLiteral("image")));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        // The picture is saved in the "image" folder under the application folder; the article's
        // Image column below holds only "gant", without the .jpg.
        QVERIFY(picture.save(s.ApplicationFolder + QStringLiteral("/image/gant.jpg")));
        s.ImageFolder.clear();
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET Image = 'gant' WHERE Reference = 1000"));
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* reference = child<QLineEdit>(w, "referenceLineEdit");
        auto* image = child<QLabel>(w, "imageLabel");
        // Article 1001 has no picture, so the label stays empty and gives the layout to compare
        // against.
        QTest::keyClicks(reference, QStringLiteral("1001"));
        QVERIFY(image->pixmap().isNull());
        const auto without = places(w);
        // What the article's frame claims, whatever the fonts make of the rest.
        const QSize frameWithout = image->parentWidget()->sizeHint();
        reference->selectAll();
        // Selecting first makes "1000" replace "1001" instead of being appended to it.
        QTest::keyClicks(reference, QStringLiteral("1000"));
        QVERIFY(!image->pixmap().isNull());
        const auto with = places(w);
        // The union of both key lists means a widget that appears or vanishes also fails, since
        // the missing side reads as a default QPoint.
        for (const QString& k : with.keys() + without.keys())
            if (k != image->objectName())
                QVERIFY2(with.value(k) == without.value(k), qPrintable(k));
        // The frame asks for the same size with the picture as without it.
        QCOMPARE(image->parentWidget()->sizeHint(), frameWithout);
    }

    // What the desk shows as information: the size, an exhausted entitlement, a stock
    // below the quantity asked (still recorded), the other article fields emptied when
    // another article is typed, the badge box emptied when the name finds another person.
    void deskInformation()
    {
        DbFixture f;
        // Supplier references for both articles, so typing "GN-9" later can find article 1001.
        f.db->executeNative(QStringLiteral(
            "UPDATE ArticleEnStock SET RefFournisseur = 'GN-8' WHERE Reference = 1000; "
            "UPDATE ArticleEnStock SET RefFournisseur = 'GN-9' WHERE Reference = 1001"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        const auto type = [](const QString& text) {
            for (const QChar c : text)
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        };
        const auto enter = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };
        type(QStringLiteral("100001"));
        enter();
        type(QStringLiteral("1000"));
        QCOMPARE(child<QLineEdit>(w, "tailleLineEdit")->text(), QStringLiteral("8"));
        enter();
        // 4 asked against a right of 2: still recorded, with no message, as the check below shows.
        type(QStringLiteral("4"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QCOMPARE(ui.messages(), QStringList());
        // 4 taken today; the profile allows 2 every 30 days.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT SUM(D.Quantite) FROM Ventes V JOIN "
                                             "DetailVente D ON D.nove = V.No WHERE "
                                             "V.Utilisateur = '100001' AND V.TypeMouvement = 3 "
                                             "AND D.Reference = 1000")),
                 4);
        type(QStringLiteral("100001"));
        enter();
        type(QStringLiteral("1000"));
        // The second visit reads the 4 just recorded against the 2 allowed.
        QCOMPARE(child<QLabel>(w, "droitLabel")->text(),
                 QStringLiteral("Droit épuisé : 4 pris sur 2 permis (30 jours)"));
        // In red, as the guide shows it; black again for a right left.
        QCOMPARE(child<QLabel>(w, "droitLabel")->palette().color(QPalette::WindowText),
                 QColor(Qt::red));
        enter();
        type(QStringLiteral("50"));
        const qint64 stock = count(
            *f.db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = 1000"));
        // 40 - 4 recorded = 36 left, fewer than the 50 asked.
        QCOMPARE(stock, 36);
        QCOMPARE(child<QLabel>(w, "stockLabel")->text(),
                 QStringLiteral("Stock insuffisant : 36 en stock pour 50 demandés"));
        // The supplier's reference names another article; the reference typed next
        // empties it.
        auto* refFournisseur = child<QLineEdit>(w, "refFournisseurLineEdit");
        // The click gives the supplier field focus, because type() writes only to the focus
        // widget.
        QTest::mouseClick(refFournisseur, Qt::LeftButton);
        type(QStringLiteral("GN-9"));
        QCOMPARE(child<QLineEdit>(w, "referenceLineEdit")->text(), QStringLiteral("1001"));
        QCOMPARE(child<QLineEdit>(w, "tailleLineEdit")->text(), QStringLiteral("9"));
        QCOMPARE(child<QLabel>(w, "stockLabel")->text(), QString());
        QTest::mouseClick(child<QLineEdit>(w, "referenceLineEdit"), Qt::LeftButton);
        // Home then Shift+End selects the whole text, so the next typing replaces it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ShiftModifier);
        type(QStringLiteral("1000"));
        QCOMPARE(refFournisseur->text(), QString());
        // Index -1 means the articles combo shows no article once another reference has been
        // typed.
        QCOMPARE(child<QComboBox>(w, "articlesComboBox")->currentIndex(), -1);
        // Part of another name: the badge of the employee served goes.
        QTest::mouseClick(child<QLineEdit>(w, "nomLineEdit"), Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ShiftModifier);
        // "D" alone matches D'ALMEIDA, another person than the badge typed earlier, so the badge
        // box is emptied.
        type(QStringLiteral("D"));
        QCOMPARE(child<QLabel>(w, "nomTrouveLabel")->text(), QStringLiteral("D'ALMEIDA"));
        QCOMPARE(child<QLineEdit>(w, "badgeLineEdit")->text(), QString());
        QCOMPARE(ui.messages(), QStringList());
    }

    void f12WithOnlyAnEmployee()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* badge = child<QLineEdit>(w, "badgeLineEdit");
        QTest::keyClicks(badge, QStringLiteral("100001"));
        const qint64 before = count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes"));
        // A badge with no article is not enough to record.
        QTest::keyClick(badge, Qt::Key_F12);
        QCOMPARE(ui.messages(),
                 QStringList{QStringLiteral("Erreur\nPas d'article ou de salarié correspondant!")});
        QCOMPARE(count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes")), before);
        QVERIFY(!child<QLabel>(w, "LabelMessage")->isVisible());
        // The badge stays as typed, so the user can add the article and press F12 again.
        QCOMPARE(badge->text(), QStringLiteral("100001"));
    }

    void failedRecordShowsNoConfirmation()
    {
        DbFixture f;
        // The trigger aborts every DetailVente insert with its own text, so the record fails after
        // the sale's header could have been written.
        f.db->executeNative(QStringLiteral("CREATE TRIGGER refus BEFORE INSERT ON DetailVente "
                                           "BEGIN SELECT RAISE(ABORT, 'ligne refusée'); END"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* badge = child<QLineEdit>(w, "badgeLineEdit");
        QTest::keyClicks(badge, QStringLiteral("100001"));
        QTest::keyClicks(child<QLineEdit>(w, "referenceLineEdit"), QStringLiteral("1000"));
        const qint64 before = count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes"));
        QTest::mouseClick(child<QPushButton>(w, "enregistrerPushButton"), Qt::LeftButton);
        QCOMPARE(ui.messages().size(), 1);
        // The message carries the database's own error text.
        QVERIFY(ui.lastMessage().contains(QStringLiteral("ligne refusée")));
        QVERIFY(!child<QLabel>(w, "LabelMessage")->isVisible());
        // Ventes is unchanged even though the trigger stops only DetailVente, so the sale's row is
        // not kept when its line fails.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes")), before);
        // The stock stays at the fixture's 40.
        QCOMPARE(count(*f.db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock "
                                             "WHERE Reference = 1000")),
                 40);
        // What was typed stays, ready for another try.
        QCOMPARE(badge->text(), QStringLiteral("100001"));
        QCOMPARE(child<QLineEdit>(w, "designationLineEdit")->text(),
                 QStringLiteral("Gant nitrile"));
    }

    void apostropheInTheNameBox()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* nom = child<QLineEdit>(w, "nomLineEdit");
        // The apostrophe must go through the name lookup without error; a partial name shows the
        // match but fills no badge yet.
        QTest::keyClicks(nom, QStringLiteral("D'AL"));
        QCOMPARE(child<QLabel>(w, "nomTrouveLabel")->text(), QStringLiteral("D'ALMEIDA"));
        QCOMPARE(child<QLineEdit>(w, "badgeLineEdit")->text(), QString());
        QTest::keyClicks(nom, QStringLiteral("MEIDA"));
        // The full name picks one person, whose badge and site fill in.
        QCOMPARE(child<QLineEdit>(w, "badgeLineEdit")->text(), QStringLiteral("100002"));
        QCOMPARE(child<QLineEdit>(w, "siteLineEdit")->text(), QStringLiteral("BRON"));
        QVERIFY(w.desk().UserFound);
        QCOMPARE(ui.messages(), QStringList());
    }

    void historyOfTheTypedBadge()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        QVERIFY(showActive(w));
        auto* grid = child<QTableView>(w, "historiqueTableView");
        // The tester checks the model's consistency on each change and reports any fault as a
        // QtTest failure.
        QAbstractItemModelTester tester(grid->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* badge = child<QLineEdit>(w, "badgeLineEdit");
        // A badge with an apostrophe gives an empty history and no message.
        QTest::keyClicks(badge, QStringLiteral("10'01"));
        w.VisualiserHistorique();
        QCOMPARE(grid->model()->rowCount(), 0);
        badge->clear();
        QTest::keyClicks(badge, QStringLiteral("100001"));
        w.VisualiserHistorique();
        // Four sales for badge 100001; column 0 is the date and column 3 the designation.
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("28/02/2026 23:59"));
        QCOMPARE(grid->model()->index(0, 3).data().toString(), QStringLiteral("Gant nitrile"));
        // Another employee: his own history, not the one shown.
        badge->clear();
        QTest::keyClicks(badge, QStringLiteral("100002"));
        // Changing the badge empties the grid at once, before any new request, so one employee's
        // history is never shown under another's badge.
        QCOMPARE(grid->model()->rowCount(), 0);
        w.VisualiserHistorique();
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(ui.messages(), QStringList());
    }

    void fitsTheScreen_data()
    {
        QTest::addColumn<bool>("longNames");
        QTest::addRow("demo names") << false;
        QTest::addRow("150 characters") << true;
    }
    void fitsTheScreen()
    {
        QFETCH(bool, longNames);
        DbFixture f;
        // 150 characters for each designation and 149 plus the site number for each site name,
        // bound as parameters; each supplier reference becomes "GN-" followed by the article's
        // reference.
        if (longNames)
            f.db->executeNative(
                QStringLiteral("UPDATE ArticleEnStock SET RefFournisseur = "
                               "'GN-' || Reference, Designation = ?; UPDATE Sites SET "
                               "NomSite = ? || NoSite"),
                {QString(150, u'D'), QString(149, u'S')});
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext wContext(*f.db, ui, s, session);
        FenComptoir w(wContext);
        // Shown without waiting for activation: only the geometry is checked.
        w.show();
        QVERIFY(w.frameGeometry().width() <= 1024);
        QVERIFY(w.frameGeometry().height() <= 768);
        // The minimum size must fit too, with a height limit of 740, stricter than the 768 of the
        // frame.
        QVERIFY(w.minimumSizeHint().width() <= 1024 && w.minimumSizeHint().height() <= 740);
    }
};

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TstFenComptoir)
#include "tst_fencomptoir.moc"
