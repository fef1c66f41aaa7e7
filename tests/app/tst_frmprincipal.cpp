/*
 * Tests of the main window FrmPrincipal on a DbFixture database, with ScriptedUi recording each
 * message instead of showing it. Each test builds the window from the fixture's settings and calls
 * load() with a screen width, then drives buttons, fields or menu entries and checks three things:
 * what the window shows, what reaches the InfoSociete table, and which messages and quitRequested
 * signals come out. The tests cover the command buttons and the menu, the screen width warning,
 * the input filters, saving and cancelling the company panel, writing the e-mail back at close,
 * the database and loading failures, the icons, the updater, the password, the stock window and
 * the synchro panel.
 */
#include "app/CompanyRecord.h"
#include "app/FrmPrincipal.h"
#include "app/Windows.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/db/Database.h"
#include "core/ui/CodeAccesDlg.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/UserInput.h"

#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

class TstFrmPrincipal : public QObject
{
    Q_OBJECT

    static QString stored(DbFixture& f, const char* column)
    {
        // Reads the column straight from InfoSociete through the fixture's connection, bypassing
        // the window.
        const QVariant v =
            f.db->query(QStringLiteral("SELECT %1 FROM InfoSociete").arg(QLatin1String(column)))
                .rows.value(0)
                .value(0);
        // A NULL column reads as "<null>", so the tests can tell NULL apart from an empty text.
        return v.isNull() ? QStringLiteral("<null>") : v.toString();
    }

private Q_SLOTS:
    void buttonsShownAndHidden()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        // 1280 is the screen width that load() checks; screenCheck shows that 1024 passes silently
        // and 800 warns.
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok);
        QCOMPARE(w.windowTitle(), QStringLiteral("Gestion de"));
        // Only these commands are visible; every other command in commands() must still have a
        // button, and it stays hidden.
        const QStringList shown = {"CmdReport",   "CmdStock",   "CmdVente",
                                   "CmdMachines", "CmdInfoCom", "CmdApropos",
                                   "CmdSync",     "CmdClose",   "CmdTableauDeBord"};
        for (const auto& c : FrmPrincipal::commands()) {
            QToolButton* b = w.button(QString::fromLatin1(c.name));
            QVERIFY(b);
            QCOMPARE(b->text(), QString::fromUtf8(c.caption));
            // isVisibleTo(&w) gives what would show inside w, even though w itself is never shown.
            QCOMPARE(b->isVisibleTo(&w), shown.contains(QString::fromLatin1(c.name)));
        }
        QCOMPARE(w.button(QStringLiteral("CmdStock"))->text(), QStringLiteral(" Articles"));
        QCOMPARE(w.button(QStringLiteral("CmdSync"))->text(), QStringLiteral("Synchro"));
        // The hidden functions are in the menu, enabled once their window exists.
        const QList<QAction*> entries = w.menuBar()->actions().first()->menu()->actions();
        // The first menu holds 11 entries; the third one, entries[2], reaches the opener
        // registered for CmdSites.
        QCOMPARE(entries.size(), 11);
        bool called = false;
        // Registering an opener is what enables the hidden CmdSites button and its menu entry.
        w.setOpener(QStringLiteral("CmdSites"), [&] { called = true; });
        QVERIFY(w.button(QStringLiteral("CmdSites"))->isEnabled());
        entries[2]->trigger();
        QVERIFY(called);
        // Neither loading nor the menu may produce a message.
        QVERIFY(ui.shown().isEmpty());
    }

    void screenCheck_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("messages");
        QTest::addRow("1024 wide") << 1024 << 0;
        // At 800 pixels wide, one warning titled "Attention" is shown, and load() still returns
        // Ok.
        QTest::addRow("800 wide") << 800 << 1;
    }
    void screenCheck()
    {
        QFETCH(int, width);
        QFETCH(int, messages);
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(width), FrmPrincipal::LoadResult::Ok); // loading goes on
        QCOMPARE(ui.messages().size(), messages);
        if (messages)
            QCOMPARE(ui.shown().first().title, QStringLiteral("Attention"));
    }

    void filters()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        w.show();
        // The company panel is opened directly here; the tests below open it with the CmdInfoCom
        // button.
        w.showCompanyPanel();
        auto* nom = w.findChild<QLineEdit*>(QStringLiteral("nomLineEdit"));
        auto* tel = w.findChild<QLineEdit*>(QStringLiteral("telLineEdit"));
        nom->clear();
        QTest::keyClicks(nom, QStringLiteral("societe dupont"));
        // The name field turns typed letters into capitals.
        QCOMPARE(nom->text(), QStringLiteral("SOCIETE DUPONT"));
        // The accented letter is sent as text and is turned into a capital too.
        typeText(nom, QStringLiteral(" é"));
        QCOMPARE(nom->text(), QStringLiteral("SOCIETE DUPONT É"));
        tel->clear();
        QTest::keyClicks(tel, QStringLiteral("04a 72-1"));
        // The phone field drops letters and the hyphen: "04a 72-1" keeps "04 721".
        QCOMPARE(tel->text(), QStringLiteral("04 721"));
        QTest::keyClick(tel, Qt::Key_Backspace);
        QCOMPARE(tel->text(), QStringLiteral("04 72"));
        // Pasted letters: only what the filter accepts stays.
        tel->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("Tel: 01 23 45"));
        QTest::keyClick(tel, Qt::Key_V, Qt::ControlModifier);
        // The paste replaces the selection, and the filter keeps the space after "Tel:" while
        // dropping the letters and the colon.
        QCOMPARE(tel->text(), QStringLiteral(" 01 23 45"));
    }

    void savingTheCompanyPanel()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        w.show();
        QTest::mouseClick(w.button(QStringLiteral("CmdInfoCom")), Qt::LeftButton);
        QVERIFY(w.companyPanel()->isVisible());
        auto* ville = w.findChild<QLineEdit*>(QStringLiteral("villeLineEdit"));
        ville->selectAll();
        typeText(ville, QStringLiteral("Saint-Étienne"));
        QTest::mouseClick(w.companyPanel()->findChild<QPushButton*>(QStringLiteral("okPushButton")),
                          Qt::LeftButton);
        // OK hides the panel and writes the fields, so Ville changes while Nom keeps the fixture's
        // value.
        QVERIFY(!w.companyPanel()->isVisible());
        QCOMPARE(stored(f, "Ville"), QStringLiteral("Saint-Étienne"));
        QCOMPARE(stored(f, "Nom"), QStringLiteral("SOCIETE TEST"));
    }

    void companyPanelKeepsTypedTextUntilOkOrCancel()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        int opened = 0;
        w.setOpener(QStringLiteral("CmdSites"), [&opened] { ++opened; });
        w.show();
        QTest::mouseClick(w.button(QStringLiteral("CmdInfoCom")), Qt::LeftButton);
        auto* ville = w.findChild<QLineEdit*>(QStringLiteral("villeLineEdit"));
        QTest::keyClicks(ville, QStringLiteral("Lyon"));
        // Another command hides the panel; coming back finds the typed text.
        QTest::mouseClick(w.button(QStringLiteral("CmdSites")), Qt::LeftButton);
        QCOMPARE(opened, 1);
        QVERIFY(!w.companyPanel()->isVisible());
        QTest::mouseClick(w.button(QStringLiteral("CmdInfoCom")), Qt::LeftButton);
        QCOMPARE(ville->text(), QStringLiteral("Lyon"));
        // "Annuler" beside "OK" gives the stored values back, nothing written.
        auto* cancel =
            w.companyPanel()->findChild<QPushButton*>(QStringLiteral("annulerPushButton"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Annuler"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!w.companyPanel()->isVisible());
        // The fixture's Ville is NULL, so cancelling empties the field again, and the column stays
        // NULL.
        QCOMPARE(ville->text(), QString());
        QVERIFY(f.db->query(QStringLiteral("SELECT Ville FROM InfoSociete")).rows[0][0].isNull());
    }

    void emptyCompanyTableGetsARow()
    {
        DbFixture f;
        // With no InfoSociete row, load() still succeeds and the password reads as null.
        f.db->execute(QStringLiteral("DELETE FROM InfoSociete"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok);
        QVERIFY(w.motPasse().isNull());
        w.findChild<QLineEdit*>(QStringLiteral("nomLineEdit"))->setText(QStringLiteral("NOUVELLE"));
        // saveCompany() has to add the missing row, because an update alone would leave the table
        // empty.
        w.saveCompany();
        QCOMPARE(stored(f, "Nom"), QStringLiteral("NOUVELLE"));
        QVERIFY(ui.shown().isEmpty());
    }

    void emailWrittenBackAtClose_data()
    {
        // "<null>" leaves the fixture's AdEmail untouched, and an empty changedTo leaves the
        // session value as loaded.
        QTest::addColumn<QString>("atStart"); // "<null>" for null
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<QString>("expected");
        // A NULL address that nobody changes comes back as the empty text, so stored() reads ""
        // rather than "<null>".
        QTest::addRow("null and unchanged gives the empty text") << "<null>"
                                                                 << ""
                                                                 << "";
        QTest::addRow("kept") << "a@b.fr"
                              << ""
                              << "a@b.fr";
        QTest::addRow("changed during the run") << "a@b.fr"
                                                << "c@d.fr"
                                                << "c@d.fr";
    }
    void emailWrittenBackAtClose()
    {
        QFETCH(QString, atStart);
        QFETCH(QString, changedTo);
        QFETCH(QString, expected);
        DbFixture f;
        if (atStart != QLatin1String("<null>"))
            f.db->execute(QStringLiteral("UPDATE InfoSociete SET AdEmail = '%1'").arg(atStart));
        AppSettings s = f.settings();
        ScriptedUi ui;
        {
            FrmPrincipal w(ui, s);
            w.load(1280);
            QCOMPARE(w.session().CompanyEmail,
                     atStart == QLatin1String("<null>") ? QString() : atStart);
            if (!changedTo.isEmpty())
                w.session().CompanyEmail = changedTo;
            // The report folder is the fixture folder plus "/RPT SQL/", with a trailing slash.
            QCOMPARE(w.session().ReportFolder, f.dir.path() + QStringLiteral("/RPT SQL/"));
            QSignalSpy quit(&w, &FrmPrincipal::quitRequested);
            w.show();
            // Closing the shown window emits quitRequested once and writes CompanyEmail back to
            // AdEmail.
            w.close();
            QCOMPARE(quit.count(), 1);
        }
        QCOMPARE(stored(f, "AdEmail"), expected);
    }

    // The message names the database (file, or database and server) and the reason.
    void unreachableDatabaseEndsTheProgram_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("reason");
        // "which" is the message's third line and "reason" the start of its fourth; %1 stands for
        // the temporary folder.
        QTest::addRow("missing file") << false << "Base de donnée : %1/absente.sqlite"
                                      << "La base de données « %1/absente.sqlite » n'existe pas.";
        QTest::addRow("empty file")
            << false << "Base de donnée : %1/absente.sqlite"
            << "La base de données « %1/absente.sqlite » est un fichier vide";
        // The server row has no fixed reason; the check below then only asks for a non-empty
        // fourth line.
        QTest::addRow("server") << true << "Base de donnée : GESTION sur le serveur SRV\\INST"
                                << "";
    }
    void unreachableDatabaseEndsTheProgram()
    {
        QFETCH(bool, server);
        QFETCH(QString, which);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        AppSettings s;
        Credentials credentials;
        s.ApplicationFolder = dir.path();
        if (server) {
            s.DatabaseName = QStringLiteral("GESTION");
            s.ServerName = QStringLiteral("SRV\\INST");
            // The driver named in the connection string is missing, so the server cannot be
            // reached.
            credentials.ConnectionString = QStringLiteral(
                "uid=;pwd=;driver={Pilote absent}; server=SRV\\INST;database=GESTION;dsn=''");
        } else {
            s.DatabaseFile = dir.filePath(QStringLiteral("absente.sqlite"));
            // Opening the file for writing creates it with zero bytes, so the path exists but
            // holds no database.
            if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("empty file")) {
                QFile f(s.DatabaseFile);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        ScriptedUi ui;
        FrmPrincipal w(ui, s, credentials);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::NoDatabase);
        const QStringList lines = ui.lastMessage().split(u'\n');
        // The second line of the message is not checked; the first gives the outcome, and the last
        // two name the database and the reason.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Pas de base de donnée, l'application va se terminer."));
        QCOMPARE(lines[2], QString(which).replace(QStringLiteral("%1"), dir.path()));
        QVERIFY2(lines[3].startsWith(QString(reason).replace(QStringLiteral("%1"), dir.path())) &&
                     !lines[3].isEmpty(),
                 qPrintable(lines[3]));
        // The final message is shown with an empty title.
        QCOMPARE(ui.shown().last().title, QString());
    }

    void otherLoadingFailureIsReported()
    {
        DbFixture f;
        // Dropping InfoSociete makes loading fail after the database has opened, unlike the
        // missing-database cases.
        f.db->execute(QStringLiteral("DROP TABLE InfoSociete"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        QCOMPARE(w.load(1280), FrmPrincipal::LoadResult::Ok); // the window stays, without data
        // The message starts with the error number of the failed query, followed by a space.
        QVERIFY(ui.lastMessage().startsWith(QStringLiteral("N°: -2147217900 ")));
        w.close(); // and closes without a failure
    }

    void icons()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        {
            // No icon folder: no pictures, no error.
            FrmPrincipal w(ui, s);
            w.load(1280);
            // Without an icon folder, buttons get no picture and no message is shown.
            QVERIFY(w.button(QStringLiteral("CmdReport"))->icon().isNull());
        }
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("icon")));
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // The file name is in capitals and the file holds PNG data under a .GIF extension, yet
        // CmdReport still gets its picture.
        QVERIFY(picture.save(f.dir.filePath(QStringLiteral("icon/GRAPH01.GIF")),
                             "PNG")); // case and content differ
        QFile notPicture(f.dir.filePath(QStringLiteral("icon/book01.gif")));
        QVERIFY(notPicture.open(QIODevice::WriteOnly));
        notPicture.write("pas une image");
        notPicture.close();
        FrmPrincipal w(ui, s);
        w.load(1280);
        QVERIFY(!w.button(QStringLiteral("CmdReport"))->icon().isNull());
        // The file that is not a picture leaves CmdVente without an icon, and no message is shown.
        QVERIFY(w.button(QStringLiteral("CmdVente"))->icon().isNull());
        QVERIFY(ui.shown().isEmpty());
    }

    // The list of button pictures that the package links and the demo folder
    // (scripts/demo-folder.sh) copies holds a picture for every button that names one, and
    // for the employee label button, from the Tango theme the install provides.
    void demoFolderHasEveryButtonPicture()
    {
        QFile list(
            QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../packaging/icons.txt")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(list.readAll());
        QHash<QString, QString> sources;
        for (const QString& line : text.split(u'\n')) {
            // Each line of the list is "target source": lines starting with # are skipped, and
            // lines that do not split into exactly two parts are ignored.
            if (line.startsWith(u'#'))
                continue;
            const QStringList parts = line.split(u' ');
            if (parts.size() == 2)
                sources.insert(parts[0], parts[1]);
        }
        DbFixture f;
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("icon")));
        // The result of each copy is not checked; a missing source file shows up in the exists
        // checks below.
        for (auto it = sources.cbegin(); it != sources.cend(); ++it)
            QFile::copy(QStringLiteral("/usr/share/icons/Tango/32x32/") + it.value(),
                        f.dir.filePath(QStringLiteral("icon/") + it.key()));
        QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral("icon/misc25.ico"))));
        ScriptedUi ui;
        // The window keeps a reference to its settings.
        const AppSettings settings = f.settings();
        FrmPrincipal w(ui, settings);
        w.load(1280);
        for (const auto& c : FrmPrincipal::commands()) {
            // Commands without a picture name are skipped; the failure message names the missing
            // file or button.
            if (!c.icon)
                continue;
            QVERIFY2(QFile::exists(f.dir.filePath(QStringLiteral("icon/") + QLatin1String(c.icon))),
                     c.icon);
            QVERIFY2(!w.button(QString::fromLatin1(c.name))->icon().isNull(), c.name);
        }
        QVERIFY(ui.shown().isEmpty());
    }

    void updaterMissingDoesNothing()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        QSignalSpy quit(&w, &FrmPrincipal::quitRequested);
        // Without pxupdate.exe, startUpdater() returns false, emits nothing and shows no message.
        QVERIFY(!w.startUpdater());
        QCOMPARE(quit.count(), 0);
        QVERIFY(ui.shown().isEmpty());
    }

    void updaterPresentStartsAndEnds()
    {
        DbFixture f;
        const QString marker = f.dir.filePath(QStringLiteral("lance"));
        QFile updater(f.dir.filePath(QStringLiteral("pxupdate.exe")));
        QVERIFY(updater.open(QIODevice::WriteOnly));
        // The updater is a shell script that creates the marker file, so starting it can be
        // observed.
        updater.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        updater.close();
        updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        QSignalSpy quit(&w, &FrmPrincipal::quitRequested);
        QVERIFY(w.startUpdater());
        // Starting the updater asks the program to quit, once.
        QCOMPARE(quit.count(), 1);
        // The script runs as a separate process, so the test waits until the marker appears.
        QTRY_VERIFY(QFile::exists(marker));
    }

    void passwordOnlyWhenSet()
    {
        DbFixture f;
        f.db->execute(QStringLiteral("UPDATE InfoSociete SET MotPasse = ''"));
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        // An empty MotPasse gives an empty password text.
        QCOMPARE(w.motPasse().toString(), QString());
        f.db->execute(QStringLiteral("UPDATE InfoSociete SET MotPasse = 'secret'"));
        // The password is read at load(), so a second window has to be built to see the new value.
        FrmPrincipal w2(ui, s);
        w2.load(1280);
        QCOMPARE(w2.motPasse().toString(), QStringLiteral("secret"));
    }

    void articlesOpensTheStockWindow()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        // The button stays disabled until a Windows is attached and the window is shown.
        QVERIFY(!w.button(QStringLiteral("CmdStock"))->isEnabled());
        Windows windows(w, ui);
        // The stock window is made on the first click, and later clicks show the same instance
        // again.
        QVERIFY(!windows.isMade(QStringLiteral("CmdStock"))); // made on first use
        w.show();
        QVERIFY(w.button(QStringLiteral("CmdStock"))->isEnabled());
        QTest::mouseClick(w.button(QStringLiteral("CmdStock")), Qt::LeftButton);
        QVERIFY(windows.isMade(QStringLiteral("CmdStock")));
        FrmStock* stock = windows.stock();
        QVERIFY(stock->isVisible());
        QCOMPARE(stock->windowTitle(), QStringLiteral("Articles en stock"));
        // Made once: a second click shows the same window.
        stock->hide();
        QTest::mouseClick(w.button(QStringLiteral("CmdStock")), Qt::LeftButton);
        QCOMPARE(windows.stock(), stock);
        QVERIFY(stock->isVisible());
    }

    void synchroPanelIsReady()
    {
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        FrmPrincipal w(ui, s);
        w.load(1280);
        QVERIFY(w.progressBar());
        QCOMPARE(w.progressBar()->objectName(), QStringLiteral("ProgressB"));
        // After load(), the progress bar exists under the name ProgressB and the synchro panel is
        // hidden.
        QVERIFY(!w.synchroPanel()->isVisibleTo(&w));
    }
};

QTEST_MAIN(TstFrmPrincipal)
#include "tst_frmprincipal.moc"
