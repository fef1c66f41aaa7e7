/*
 * Checks that failures raised inside a user's operation are shown by the window's own Ui rather
 * than by the application's last-resort Ui, and that refusals are kept apart from logged errors.
 * Slots point ErrorReport at a temporary MAINTEN.MDB and count the rows in its Erreurs table. They
 * build FenTailles, FenSites or FenQuota on a DbFixture with a ScriptedUi that records each
 * message. Each slot breaks the database after the window has loaded, then drives the window with
 * real mouse and key events. main creates an AutomatApplication instead of a plain test
 * application, because the slots cast qApp to it to install the last-resort Ui.
 */
#include "app/AutomatApplication.h"
#include "core/AppException.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "stock/ui/FenTailles.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "users/ui/FenQuota.h"
#include "users/ui/FenSites.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// A database failure in a user's operation is reported by the window itself, never left
// to the application's last resort; a window dies cleanly with an edited field focused.
class TstFailureBoundary : public QObject
{
    Q_OBJECT

    static std::unique_ptr<QDialog> make(const QString& window, const TestContext& context)
    {
        // Maps a data-row name to its window. An unknown name yields nullptr, which the caller
        // rejects with QVERIFY.
        if (window == QLatin1String("FenTailles"))
            return std::make_unique<FenTailles>(context);
        if (window == QLatin1String("FenSites"))
            return std::make_unique<FenSites>(context);
        if (window == QLatin1String("FenQuota"))
            return std::make_unique<FenQuota>(context);
        return nullptr;
    }

    static bool showActive(QWidget& w)
    {
        // Mouse clicks and typed keys reach the widgets only once the window is active, so the
        // caller must check the result before driving it.
        w.show();
        QApplication::setActiveWindow(&w);
        return QTest::qWaitForWindowActive(&w);
    }

private Q_SLOTS:
    // A refusal is the user's message, with its icon and title, and no error in the log;
    // any other failure is the numbered error report, and is logged.
    void refusalIsAMessageOtherFailuresAReport_data()
    {
        QTest::addColumn<bool>("refusal");
        QTest::addRow("refusal") << true;
        QTest::addRow("failure") << false;
    }
    void refusalIsAMessageOtherFailuresAReport()
    {
        QFETCH(bool, refusal);
        QTemporaryDir logDir;
        // The log file is created before its folder is set, so a reported failure has a database
        // to write into.
        QVERIFY(ErrorReport::CreateErrorLog(logDir.path()));
        ErrorReport::setErrorLogFolder(logDir.path());
        ScriptedUi ui;
        // The operation always throws, so run must return false and show exactly one message.
        const bool done = FailureBoundary::run(ui, QStringLiteral("Ajouter"), [&] {
            if (refusal)
                throw Refusal(QStringLiteral("Le Site LYON existe déjà !"), Ui::Icon::Information,
                              QStringLiteral("Sites"));
            throw AppException(ErrorNumbers::RefusedWrite, QStringLiteral("contrainte"));
        });
        QVERIFY(!done);
        QCOMPARE(ui.shown().size(), 1);
        const ScriptedUi::Shown shown = ui.shown().first();
        if (refusal) {
            QCOMPARE(shown.text, QStringLiteral("Le Site LYON existe déjà !"));
            QCOMPARE(shown.title, QStringLiteral("Sites"));
            QCOMPARE(shown.icon, Ui::Icon::Information);
        } else {
            // A non-refusal failure is shown as the numbered report, whose text includes the error
            // number.
            QVERIFY2(shown.text.contains(QString::number(ErrorNumbers::RefusedWrite)),
                     qPrintable(shown.text));
        }
        // The log is read back directly. A refusal must add no row to Erreurs, while the other
        // failure must add exactly one.
        auto log = Database::openFile(logDir.filePath(QStringLiteral("MAINTEN.MDB")));
        const qint64 logged = log->queryNative(QStringLiteral("SELECT COUNT(*) FROM Erreurs"))
                                  .rows[0][0]
                                  .toLongLong();
        QCOMPARE(logged, refusal ? 0 : 1);
        // Restores the default log folder so that later slots do not write into a deleted
        // temporary directory.
        ErrorReport::resetErrorLogFolder();
    }

    // A refused write the logic turns into its own message, and a read no logic class
    // catches (the table of the row's details is gone): both reach the user through the
    // window, none through the application's last resort.
    void failureIsReportedByTheWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("breaking"); // run once the window is shown
        // In "row:VIEW:N", N is a row index. TEXT replaces the field's contents, and with no
        // BUTTON the Return key submits it.
        QTest::addColumn<QString>(
            "action");                      // "row:VIEW:N" clicks a row, "type:FIELD:TEXT[:BUTTON]"
        QTest::addColumn<QString>("shown"); // the message, or its start
        QTest::newRow("taille ajoutée, refusée")
            << "FenTailles"
            << "CREATE TRIGGER refus BEFORE INSERT ON Tailles BEGIN SELECT RAISE(ABORT, 'refus'); "
               "END;"
            << "type:tailleLineEdit:97:ajouterPushButton"
            << "La taille 97 existe déjà !";
        QTest::newRow("site modifié, refusé")
            << "FenSites"
            << "CREATE TRIGGER refus BEFORE UPDATE ON Sites BEGIN SELECT RAISE(ABORT, 'refus'); "
               "END;"
            << "type:nomSiteLineEdit:NANTES:modifierSitePushButton"
            << "Le Site NANTES existe déjà !";
        QTest::newRow("profil renommé, refusé")
            << "FenQuota"
            << "CREATE TRIGGER refus BEFORE UPDATE ON ProfileQuota BEGIN SELECT RAISE(ABORT, "
               "'refus'); END;"
            << "type:libelleLineEdit:NOUVEAU"
            << "Ce profile existe déjà !";
        QTest::newRow("autre famille, tailles illisibles")
            << "FenTailles"
            << "PRAGMA foreign_keys = OFF; DROP TABLE Tailles"
            << "row:famillesTableView:1"
            << "N°: ";
        QTest::newRow("autre site, services illisibles")
            << "FenSites"
            << "PRAGMA foreign_keys = OFF; DROP TABLE Services"
            << "row:sitesTableView:1"
            << "N°: ";
        QTest::newRow("autre profil, quotas illisibles")
            << "FenQuota"
            << "PRAGMA foreign_keys = OFF; DROP TABLE Quota"
            << "row:profilesTableView:1"
            << "N°: ";
    }

    void failureIsReportedByTheWindow()
    {
        QFETCH(QString, window);
        QFETCH(QString, breaking);
        QFETCH(QString, action);
        QFETCH(QString, shown);
        QTemporaryDir logDir;
        QVERIFY(ErrorReport::CreateErrorLog(logDir.path()));
        ErrorReport::setErrorLogFolder(logDir.path());
        ScriptedUi lastResort;
        // Every message that bypasses the window lands in lastResort, while the window itself gets
        // ui through its context.
        static_cast<AutomatApplication*>(qApp)->setUi(&lastResort);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        std::unique_ptr<QDialog> w = make(window, context);
        QVERIFY(w);
        QVERIFY(showActive(*w));
        try {
            // The breaking statement runs only after the window is shown, so the window's first
            // load succeeds and only the user's action meets the broken database.
            f.db->executeNative(breaking);
        } catch (const AppException& e) {
            QFAIL(qPrintable(e.description()));
        }
        const QStringList a = action.split(u':');
        if (a[0] == QLatin1String("row")) {
            auto* view = w->findChild<QTableView*>(a[1]);
            // The row must exist, and row 1 differs from the first row, so the click moves to a
            // row whose details must be read.
            QVERIFY(view && view->model()->rowCount() > a[2].toInt());
            const QRect cell = view->visualRect(view->model()->index(a[2].toInt(), 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            auto* edit = w->findChild<QLineEdit*>(a[1]);
            QVERIFY(edit);
            edit->setFocus();
            // Selecting all first makes the typed text replace the field's value instead of being
            // added to it.
            edit->selectAll();
            typeText(edit, a[2]);
            if (a.size() < 4)
                QTest::keyClick(edit, Qt::Key_Return);
            else
                QVERIFY(userClick(w->findChild<QPushButton*>(a[3])));
        }
        // Nothing may reach the last resort, and the window's last message must begin with the
        // expected text.
        QVERIFY2(lastResort.messages().isEmpty(), qPrintable(lastResort.lastMessage()));
        QVERIFY2(ui.lastMessage().startsWith(shown), qPrintable(ui.lastMessage()));
        // Removes the pointer to the local lastResort before it goes out of scope.
        static_cast<AutomatApplication*>(qApp)->setUi(nullptr);
        ErrorReport::resetErrorLogFolder();
    }

    void destroyedWithAnEditedFieldFocused()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        TestContext context(*f.db, ui, s);
        // The window is allocated with new so that it can be deleted while still shown, with the
        // edited field holding the focus.
        auto* w = new FenQuota(context);
        QVERIFY(showActive(*w));
        auto* quantite = w->findChild<QLineEdit*>(QStringLiteral("quantiteLineEdit"));
        QVERIFY(quantite && quantite->isEnabled());
        quantite->setFocus();
        // Focus can arrive only after events have been processed, so the check retries until the
        // field has it.
        QTRY_VERIFY(quantite->hasFocus());
        typeText(quantite, QStringLiteral("7"));
        delete w; // its members go before the field loses the focus
        // Deleting the window must show no message, including nothing from handling the field's
        // pending edit.
        QVERIFY(ui.messages().isEmpty());
    }
};

// A hand-written main replaces QTEST_GUILESS_MAIN so that qApp is an AutomatApplication, the type
// the slots cast it to.
int main(int argc, char* argv[])
{
    AutomatApplication app(argc, argv);
    TstFailureBoundary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failureboundary.moc"
