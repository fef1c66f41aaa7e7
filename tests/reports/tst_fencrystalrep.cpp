/*
 * Drives the report viewer FenCrystalRep, ViewerPrinter and PdfMailer's address parsing through Qt
 * Test, against a database fixture, a scripted user interface and local mail servers. Most tests
 * build a Site, which copies templates into a folder of its own and runs EtatCA, then call
 * ImprimerEtat2 to lay out a report before checking its text, the widgets, files or the messages
 * that ScriptedUi recorded. Long steps (layout, PDF writing, printing, sending) are watched by a
 * QTimer that fires inside the viewer's own event loop, reads the named progress dialog and clicks
 * its Annuler button. OwnTemp points TMPDIR at a private folder so that what a send leaves behind
 * can be listed, and some tests empty PATH so that no xdg-email is found. pdftotext, pdfinfo and
 * python3 read the PDFs and the mail that come out.
 */
#include "core/AppSettings.h"
#include "core/Session.h"
#include "reports/PdfMailer.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "reports/ui/FenCrystalRep.h"
#include "reports/ui/ViewerPrinter.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/SmtpPeer.h"
#include "tests/common/WidgetSteps.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

// Each private slot is one test; a slot whose name ends in _data supplies the rows of the slot
// with the same name, and each test builds its own fixture, so no state is carried from one test
// to the next.
class TstFenCrystalRep : public QObject
{
    Q_OBJECT

    static QString rpt(const char* name)
    {
        // AUTOMAT_TEST_DATA is a string literal macro joined to the next literal at compile time;
        // the templates are read from the rpt folder three levels above it, and never written
        // there.
        return QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + QLatin1String(name);
    }

    // Fixture shared by most tests; its members are built in declaration order, so the database
    // fixture exists before the constructor body copies files into its folder and reads its
    // settings.
    struct Site {
        DbFixture f;
        AppSettings s;
        Session session;
        Site()
        {
            // The folder name holds a space and upper case letters; reportFolderIgnoringCase
            // builds its own folder in other cases to check the lookup.
            QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL"));
            QFile::copy(rpt("ConsParSite.RPT"),
                        f.dir.filePath(QStringLiteral("RPT SQL/ConsParSite.RPT")));
            // The same template is also copied under the name ConsUnSalarie.rpt, so that this name
            // resolves to a template in the report folder too.
            QFile::copy(rpt("ConsParSite.RPT"),
                        f.dir.filePath(QStringLiteral("RPT SQL/ConsUnSalarie.rpt")));
            // Settings are taken after the folder exists; the tests then change the mail fields of
            // this copy before handing it to the viewer.
            s = f.settings();
            // The report folder is given with a trailing slash.
            session.ReportFolder = f.dir.path() + QStringLiteral("/RPT SQL/");
            // Runs EtatCA over one whole month, from its first second to its last; the reports
            // below then read table CA after this call.
            f.db->execute(
                QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
        }
    };

    // A temporary folder of the test's own as the process's: what a send leaves behind
    // is seen there.
    struct OwnTemp {
        // Built before 'before' is read, so the folder itself is made under the TMPDIR in force
        // when OwnTemp is created.
        QTemporaryDir dir;
        // A null array means TMPDIR was not set at all; an empty but set variable gives a non-null
        // empty array, which the destructor restores as it was.
        QByteArray before = qgetenv("TMPDIR");
        // On Unix, QDir::tempPath and QTemporaryDir read TMPDIR, so temporary files made by the
        // viewer after this point land in dir.
        OwnTemp() { qputenv("TMPDIR", dir.path().toLocal8Bit()); }
        // The variable is restored in the body, before the members are destroyed; the
        // QTemporaryDir destructor then removes the folder with whatever is still in it.
        ~OwnTemp()
        {
            if (before.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", before);
        }
        // Hidden entries are listed too and the dot entries left out, so an empty list means the
        // send left nothing, not even a dot file.
        QStringList left() const
        {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        }
    };

    // Port 0 asks the system for any free port; the probe is destroyed on return, so at that
    // moment nothing listens on the number returned. If listen fails, serverPort gives 0.
    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private Q_SLOTS:
    // The template name is passed in lower case while the file on disk is ConsParSite.RPT, so a
    // true result shows the name is matched regardless of case.
    void attachesAndWritesInfoEtat()
    {
        Site site;
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        // The period text of the report is built from these two fields, which must be set before
        // ImprimerEtat2.
        w.TextDebut = QStringLiteral("01/02/2026");
        w.TextFin = QStringLiteral("28/02/2026");
        QVERIFY(w.ImprimerEtat2(QStringLiteral("consparsite.rpt"), QString(),
                                QStringLiteral("Consommations par Sites"), QStringLiteral("CA")));
        QCOMPARE(w.windowTitle(), QStringLiteral("Consommations par Sites"));
        // toText gives the laid-out report as plain text, with each printed field between
        // guillemets.
        QVERIFY(w.layout().toText().contains(QStringLiteral("« Total LYON »")));
        QVERIFY(w.layout().toText().contains(
            QStringLiteral("« Période du 01/02/2026 au 28/02/2026 »")));
        // A second report overwrites the one row of InfoEtat.
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Autre titre"), QStringLiteral("CA")));
        // Read straight from the database after the second report: InfoEtat still has a single
        // row, and it carries the second title.
        const ResultTable info =
            site.f.db->query(QStringLiteral("SELECT Titre, Periode FROM InfoEtat"));
        QCOMPARE(info.rows.size(), 1);
        QCOMPARE(info.rows[0][0].toString(), QStringLiteral("Autre titre"));
        // No message box was shown by either report.
        QVERIFY(ui.shown().isEmpty());
        // The status label counts pages from 1; one page of data gives "Page 1 / 1".
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("pageLabel"))->text(),
                 QStringLiteral("Page 1 / 1"));
    }

    // The viewer reads CA as the report window left it; a summary reads one row per group
    // and prints what every line gives.
    void readsCaAsItsTemplateNeedsIt()
    {
        // Site copies only ConsParSite; this test adds the grouped template under its own name
        // before it is asked for.
        Site site;
        QFile::copy(rpt("ConsParMoisParSite.RPT"),
                    site.f.dir.filePath(QStringLiteral("RPT SQL/ConsParMoisParSite.RPT")));
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParMoisParSite.RPT"), QString(),
                                QStringLiteral("t"), QStringLiteral("CA")));
        // The viewer's text is kept before the same template is laid out again by hand, so both
        // can be compared.
        const QString grouped = w.layout().toText();
        ReportTemplate t;
        QString error;
        QVERIFY(ReportTemplate::parse(rpt("ConsParMoisParSite.RPT"), &t, &error));
        ReportLayout every;
        // The same three tables, CA, InfoEtat and InfoSociete, in this order, laid out with every
        // row of CA: the viewer's result must match, so it hands the template the same rows.
        QVERIFY(ReportLayout::build(t,
                                    {site.f.db->query(QStringLiteral("SELECT * FROM CA")),
                                     site.f.db->query(QStringLiteral("SELECT * FROM InfoEtat")),
                                     site.f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                    &every, &error));
        QCOMPARE(grouped, every.toText());
        QVERIFY(grouped.contains(QStringLiteral("« Total LYON »")));
        // With CA emptied, the next report must not show any text from the rows just deleted:
        // nothing from the earlier report is reused.
        site.f.db->execute(QStringLiteral("DELETE FROM CA"));
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        QVERIFY(!w.layout().toText().contains(QStringLiteral("MARTIN")));
    }

    // The template says what it receives: badge labels of a badge number holding "CA"
    // are the employee's, not the sales table's.
    void attachesWhatTheTemplateDeclares()
    {
        Site site;
        QFile::copy(rpt("CodeBarSalarie.RPT"),
                    site.f.dir.filePath(QStringLiteral("RPT SQL/CodeBarSalarie.RPT")));
        // The badge number contains the letters CA, the name of the sales table; the template must
        // still attach the user table and not CA.
        site.f.db->execute(QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, Site, "
                                          "Service) VALUES ('CA12', 'DUCAS', 'Paul', 1, 1)"));
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        // The table argument carries a where clause on the user view, limiting the labels to the
        // one badge inserted above.
        QVERIFY(w.ImprimerEtat2(QStringLiteral("CodeBarSalarie.RPT"), QString(),
                                QStringLiteral("Etiquettes"),
                                QStringLiteral("GrUtilisateur where NoBadge IN (N'CA12')")));
        const QString text = w.layout().toText();
        // The inserted user's name and first name appear together on a label; the second check
        // shows no text from the sales rows was attached.
        QVERIFY2(text.contains(QStringLiteral("DUCAS Paul")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("MARTIN")), qPrintable(text));
        QVERIFY(ui.shown().isEmpty());
    }

    // A long report in landscape, its lines numbered by the test.
    static void writeLongTemplate(const Site& site)
    {
        // Written into the report folder, where ImprimerEtat2 looks for Long.rpt.
        QFile f(site.f.dir.filePath(QStringLiteral("RPT SQL/Long.rpt")));
        // QVERIFY returns only from this helper when the open fails; the failure is recorded but
        // the caller goes on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A template in the project's text format: one table Lignes, A4 landscape, four margins,
        // and one column Texte, 80 wide, left aligned.
        f.write("[rapport]\ntables = Lignes\npage = A4 paysage\nmarges = 15 15 15 15\n"
                "[colonnes]\ncolonne = Texte | Texte | 80 | gauche\n");
    }
    // Builds a one-column table whose column name matches the template's column. For count 3 the
    // rows are "ligne 1", "ligne 2" and "dernière ligne", so the last row can be found on the last
    // page.
    static ResultTable longRows(int count)
    {
        ResultTable rows;
        ResultColumn text;
        text.name = QStringLiteral("Texte");
        rows.columns = {text};
        for (int i = 1; i <= count; ++i)
            rows.rows.append({i == count ? QStringLiteral("dernière ligne")
                                         : QStringLiteral("ligne %1").arg(i)});
        return rows;
    }
    // Page is an index from 0 and must be below pages.size(); only exact equality of an item's
    // text counts.
    static bool pageHolds(const ReportLayout& layout, int page, const QString& text)
    {
        for (const ReportLayout::Item& item : layout.pages[page].items)
            if (item.text == text)
                return true;
        return false;
    }

    // Four hundred pages and more, read with the keyboard only: page keys from the address
    // field, a page number typed, then the end of the report and back.
    void keyboardToTheLastPageOfALongReport()
    {
        // The Lignes rows come from DataRows set on the viewer, not from the database.
        Site site;
        writeLongTemplate(site);
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        // Twenty thousand rows in landscape give at least 400 pages, which the next check
        // requires.
        w.DataRows = longRows(20000);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("Long.rpt"), QString(), QStringLiteral("Long"),
                                QStringLiteral("Lignes")));
        const int pages = int(w.layout().pages.size());
        QVERIFY2(pages >= 400, qPrintable(QString::number(pages)));
        w.resize(1000, 740);
        w.show();
        QApplication::setActiveWindow(&w);
        // Key clicks go to the focus widget, which exists only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* label = w.findChild<QLabel*>(QStringLiteral("pageLabel"));
        // The label counts from 1 while currentPage counts from 0; both must agree, so shows(4)
        // means label "Page 4 / N" and currentPage 3.
        const auto shows = [&](int page) {
            return label->text() == QStringLiteral("Page %1 / %2").arg(page).arg(pages) &&
                   w.currentPage() == page - 1;
        };
        QVERIFY(QApplication::focusWidget());
        // Focus starts in the address field; three PageDown keys there move from page 1 to page 4
        // without first moving focus to the pages.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QVERIFY2(shows(4), qPrintable(label->text()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QVERIFY2(shows(3), qPrintable(label->text()));

        // Alt+P reaches the page number; Enter goes there and sends nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pageSpinBox"));
        // Ctrl+A selects the current number, so the typed digits replace it rather than join it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("250"));
        QVERIFY(shows(3)); // not at each digit
        // Return commits the page; the three checks after it show it neither closed the window,
        // wrote a PDF nor showed a message.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(shows(250), qPrintable(label->text()));
        QVERIFY(w.isVisible());
        QVERIFY(w.pdfPath().isEmpty());
        QVERIFY(ui.shown().isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QVERIFY2(shows(251), qPrintable(label->text()));

        // On to the pages themselves, then Fin and Début.
        for (int i = 0; i < 20 && QApplication::focusWidget()->objectName() !=
                                      QStringLiteral("viewerScrollArea");
             ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("viewerScrollArea"));
        // End jumps to the last page, whose items must hold the last row of longRows.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QVERIFY2(shows(pages), qPrintable(label->text()));
        QVERIFY(pageHolds(w.layout(), pages - 1, QStringLiteral("dernière ligne")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown); // stays on the last
        QVERIFY(shows(pages));
        // Home returns to the first page, which holds the first row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QVERIFY(shows(1));
        QVERIFY(pageHolds(w.layout(), 0, QStringLiteral("ligne 1")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp); // stays on the first
        QVERIFY(shows(1));
    }

    // The first and last page buttons; a landscape page is as wide as the view, and stays
    // so when the window is resized.
    void landscapeFitsTheWidth()
    {
        Site site;
        writeLongTemplate(site);
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        // Two hundred rows are enough for several pages, so the first and last buttons have pages
        // to move between.
        w.DataRows = longRows(200);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("Long.rpt"), QString(), QStringLiteral("Long"),
                                QStringLiteral("Lignes")));
        w.resize(1000, 740);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The whole window, at its smallest, must fit a screen 1024 pixels wide.
        QVERIFY2(w.minimumSizeHint().width() <= 1024,
                 qPrintable(QString::number(w.minimumSizeHint().width())));
        // A landscape page opens scaled to the view's width.
        QVERIFY(w.fitsWidth());
        auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("viewerScrollArea"));
        auto* page = w.findChild<QWidget*>(QStringLiteral("pageView"));
        // Each width is applied and QTRY_COMPARE waits until the window has it; the page must then
        // fill the viewport to within 30 pixels without passing it, and the horizontal scroll bar
        // has no range.
        for (const int width : {1020, 940}) {
            w.resize(width, 740);
            QTRY_COMPARE(w.width(), width);
            QVERIFY2(
                page->width() <= scroll->viewport()->width() &&
                    page->width() >= scroll->viewport()->width() - 30,
                qPrintable(
                    QStringLiteral("%1 / %2").arg(page->width()).arg(scroll->viewport()->width())));
            QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0); // nothing to scroll across
        }
        // The last page button goes to the last index, pages.size() minus 1; the first page button
        // returns to index 0.
        w.findChild<QPushButton*>(QStringLiteral("dernierePushButton"))->click();
        QCOMPARE(w.currentPage(), int(w.layout().pages.size()) - 1);
        w.findChild<QPushButton*>(QStringLiteral("premierePushButton"))->click();
        QCOMPARE(w.currentPage(), 0);
        // A portrait report opens at 100 %.
        w.DataRows.reset();
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        // ConsParSite is a portrait template; it does not open fitted to the width.
        QVERIFY(!w.fitsWidth());
    }

    // At 1024 x 768 the address field holds two addresses whole, and every command of the
    // viewer stays inside the window.
    void addressFieldIsWideEnough()
    {
        Site site;
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        // Close to a 1024 x 768 screen once the window frame is counted.
        w.resize(1000, 740);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* email = w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"));
        const QString two = QStringLiteral("responsable.atelier@entreprise-exemple.fr; "
                                           "magasin.central@entreprise-exemple.fr");
        // Two long addresses joined by a semicolon must fit with 12 pixels to spare, so neither is
        // cut off while typing.
        QVERIFY2(email->width() >= email->fontMetrics().horizontalAdvance(two) + 12,
                 qPrintable(QString::number(email->width())));
        // Only visible direct children of the window are measured; each must end inside its width
        // and height and not start left of it. The top edge is not checked.
        for (QWidget* child : w.findChildren<QWidget*>()) {
            if (!child->isVisible() || child->parentWidget() != &w)
                continue;
            const QRect r = child->geometry();
            QVERIFY2(r.right() < w.width() && r.bottom() < w.height() && r.left() >= 0,
                     qPrintable(child->objectName()));
        }
        // When AUTOMAT_SHOT is set, it names the file where a picture of the window is saved.
        if (!qEnvironmentVariableIsEmpty("AUTOMAT_SHOT"))
            w.grab().save(qEnvironmentVariable("AUTOMAT_SHOT"));
    }

    // The report folder is found whatever the letter case of its name on disk, as the
    // program sets it and when it is left unset.
    void reportFolderIgnoringCase_data()
    {
        // Each row gives the folder name as created on disk and whether the session names the
        // folder or leaves it empty.
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<bool>("sessionFolder");
        QTest::newRow("rpt sql, set") << QStringLiteral("rpt sql") << true;
        QTest::newRow("Rpt Sql, unset") << QStringLiteral("Rpt Sql") << false;
        QTest::newRow("RPT SQL, set") << QStringLiteral("RPT SQL") << true;
    }
    void reportFolderIgnoringCase()
    {
        QFETCH(QString, onDisk);
        QFETCH(bool, sessionFolder);
        DbFixture f;
        QDir(f.dir.path()).mkdir(onDisk);
        QVERIFY(QFile::copy(rpt("ConsParSite.RPT"),
                            f.dir.filePath(onDisk + QStringLiteral("/ConsParSite.RPT"))));
        f.db->execute(QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
        AppSettings s = f.settings();
        Session session;
        // The session names the folder in upper case, whatever case the disk row uses.
        if (sessionFolder)
            session.ReportFolder = s.ApplicationFolder + QStringLiteral("/RPT SQL/");
        ScriptedUi ui;
        FenCrystalRep w(*f.db, ui, s, session);
        // On failure the last message shown is printed, to tell which lookup failed.
        QVERIFY2(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                 QStringLiteral("Consommations par Sites"), QStringLiteral("CA")),
                 qPrintable(ui.lastMessage()));
        QVERIFY(w.layout().toText().contains(QStringLiteral("« Total LYON »")));
    }

    void missingTemplate()
    {
        Site site;
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        // The file does not exist in the report folder, so ImprimerEtat2 returns false.
        QVERIFY(!w.ImprimerEtat2(QStringLiteral("Absent.RPT"), QString(), QStringLiteral("t"),
                                 QStringLiteral("CA")));
        // The message ends with a number after a space and names the template asked for; it is
        // shown with an empty title.
        QVERIFY(ui.lastMessage().endsWith(QStringLiteral(" 53")));
        QVERIFY(ui.lastMessage().contains(QStringLiteral("Absent.RPT")));
        QCOMPARE(ui.shown().last().title, QString());
    }

    void addressFollowsTheCompanyEmail()
    {
        Site site;
        site.session.CompanyEmail = QStringLiteral("magasin@exemple.fr");
        ScriptedUi ui;
        {
            FenCrystalRep w(*site.f.db, ui, site.s, site.session);
            w.show();
            auto* email = w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"));
            // The field is filled from the session when the viewer is built.
            QCOMPARE(email->text(), QStringLiteral("magasin@exemple.fr"));
            email->setText(QStringLiteral("chef@exemple.fr"));
            w.close();
        }
        // The viewer writes the typed address back into the Session it was given.
        QCOMPARE(site.session.CompanyEmail, QStringLiteral("chef@exemple.fr"));
    }

    // What the user typed survives the viewer's own dialogs; an address that is not one
    // never replaces the company's.
    void typedAddressSurvivesTheViewersDialogs()
    {
        Site site;
        site.session.CompanyEmail = QStringLiteral("magasin@exemple.fr");
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* email = w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"));
        QCOMPARE(email->text(), QStringLiteral("magasin@exemple.fr"));
        // QTRY_COMPARE waits until focus has really reached the field, as typing goes to the focus
        // widget.
        email->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), email);
        email->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("chef@exemple.fr"));
        // A message of the viewer's own, closed by its OK: the typed address stays.
        QTimer::singleShot(200, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        });
        QMessageBox::information(&w, QStringLiteral("Rapport"), QStringLiteral("Envoi refusé"));
        // The window manager gives the activation back to the viewer.
        QApplication::setActiveWindow(&w);
        // Activation may come back later, so QTRY_VERIFY waits for it, and qWait lets the events
        // that follow run before the field is read.
        QTRY_VERIFY(w.isActiveWindow());
        QTest::qWait(50);
        QCOMPARE(email->text(), QStringLiteral("chef@exemple.fr"));
        // Emptied, then the window closed with Escape: the company's address is kept.
        email->setFocus();
        email->selectAll();
        // The field is emptied and Escape closes the window; an empty field is not an address, so
        // the session's address is left as it was.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(site.session.CompanyEmail, QStringLiteral("magasin@exemple.fr"));
    }

    void recipients_data()
    {
        // Each row gives the text typed, the list expected, and the refused part that
        // PdfMailer::recipients writes through its second argument.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("refused");
        // Blanks around a single address are dropped.
        QTest::addRow("one") << " chef@exemple.fr " << QStringList{"chef@exemple.fr"} << "";
        // Commas and semicolons both separate addresses, with or without a blank after them.
        QTest::addRow("comma and semicolon")
            << "a@x.fr, b@y.fr;c@z.fr" << QStringList{"a@x.fr", "b@y.fr", "c@z.fr"} << "";
        // Only what is inside the angle brackets is kept of a display name form.
        QTest::addRow("as mail programs show it")
            << "Chef Atelier <chef@site.test>" << QStringList{"chef@site.test"} << "";
        // A comma inside quotes belongs to the name and does not split the address.
        QTest::addRow("names and a quoted comma")
            << "\"Martin, Jean\" <jm@x.fr>; Magasin <mag@y.fr>,c@z.fr"
            << QStringList{"jm@x.fr", "mag@y.fr", "c@z.fr"} << "";
        // Blanks alone also separate addresses.
        QTest::addRow("blanks between")
            << "a@x.fr  b@y.fr" << QStringList{"a@x.fr", "b@y.fr"} << "";
        // One bad part refuses the whole list: the valid first address is dropped and the result
        // is empty, with the bad part reported.
        QTest::addRow("no at") << "a@x.fr, chef" << QStringList() << "chef";
        // Without brackets the name's first word is the first part refused.
        QTest::addRow("name without brackets")
            << "Chef Atelier chef@site.test" << QStringList() << "Chef";
        QTest::addRow("two at") << "a@b@x.fr" << QStringList() << "a@b@x.fr";
        QTest::addRow("bracket not closed")
            << "Chef <chef@site.test" << QStringList() << "Chef <chef@site.test";
        // A line break refuses the whole text, so nothing typed can add a second SMTP command.
        QTest::addRow("line break")
            << "a@x.fr\r\nRCPT TO:<b@y.fr>" << QStringList() << "a@x.fr\r\nRCPT TO:<b@y.fr>";
        // Only separators: no address and nothing refused, so an empty refusal text means nothing
        // was wrong.
        QTest::addRow("empty") << " ; " << QStringList() << "";
    }
    void recipients()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, addresses);
        QFETCH(QString, refused);
        // why starts empty, so the second check also proves recipients writes nothing into it for
        // accepted input.
        QString why;
        QCOMPARE(PdfMailer::recipients(typed, &why), addresses);
        QCOMPARE(why, refused);
    }

    void addressWithoutAtSendsNothing()
    {
        Site site;
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("pas-une-adresse"));
        // Called directly, without the window shown; the refusal is reported through ScriptedUi.
        w.CmdEmail_Click();
        // Said, naming what was refused; nothing written, nothing sent.
        QCOMPARE(ui.shown().size(), 1);
        QVERIFY2(ui.messages().value(0).startsWith(
                     QStringLiteral("« pas-une-adresse » n'est pas une adresse de messagerie")),
                 qPrintable(ui.messages().value(0)));
        // An empty path shows no PDF was written before the address was checked.
        QVERIFY(w.pdfPath().isEmpty());
    }

    void mailedThroughSmtp()
    {
        Site site;
        SmtpPeer smtp;
        // SmtpPeer is a local mail server whose mailbox the test reads afterwards; its port is put
        // into the settings the viewer will use.
        QVERIFY(smtp.start());
        const int port = smtp.port();
        site.s.MailServer = QStringLiteral("127.0.0.1");
        site.s.MailPort = port;
        site.s.MailSender = QStringLiteral("automat@exemple.fr");
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Consommations par Sites"), QStringLiteral("CA")));
        // Created after the layout and before the send, so only files made by the send land in
        // this folder.
        const OwnTemp temp;
        // Two recipients; the PDF is written outside the application folder, in a folder of
        // the temporary folder that is its own, and nothing of it is left once sent.
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("chef@exemple.fr; magasin@exemple.fr"));
        w.CmdEmail_Click();
        QVERIFY(!w.pdfPath().startsWith(site.f.dir.path()));
        // The PDF goes to a folder in the temporary folder with this prefix, and leaves nothing
        // there once sent.
        QVERIFY(w.pdfPath().startsWith(temp.dir.path() + QStringLiteral("/automat-rapport-")));
        // A single message, naming both recipients separated by a comma and a blank.
        QCOMPARE(ui.messages(), QStringList{QStringLiteral(
                                    "Rapport envoyé à chef@exemple.fr, magasin@exemple.fr")});
        QCOMPARE(temp.left(), QStringList());
        // The message as it arrived: subject, recipient, and a whole PDF of the report's
        // pages and title.
        const QString py =
            QStringLiteral("import sys, mailbox, re\n"
                           "from email.header import decode_header, make_header\n"
                           "box = mailbox.Maildir(sys.argv[1])\n"
                           "msgs = list(box)\n"
                           "assert len(msgs) == 1, len(msgs)\n"
                           "m = msgs[0]\n"
                           "print(str(make_header(decode_header(m['Subject']))))\n"
                           "print(m['To'])\n"
                           "print(bool(m['Date']), bool(m['Message-ID']))\n"
                           "for part in m.walk():\n"
                           "    if part.get_filename():\n"
                           "        pdf = part.get_payload(decode=True)\n"
                           "        print(part.get_filename(), pdf.startswith(b'%PDF-'), "
                           "pdf.rstrip().endswith(b'%%EOF'), "
                           "len(re.findall(rb'/Type\\s*/Page\\b', pdf)))\n");
        QProcess reader;
        // The interpreter is taken from a fixed path; the mailbox folder is passed as the script's
        // only argument.
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), py, smtp.mailbox()});
        QVERIFY(reader.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The attachment's page count must equal the layout's page count, so the PDF holds every
        // page.
        QCOMPARE(lines,
                 QStringList({QStringLiteral("Rapport du distributeur automatique d'E.P.I. : "
                                             "Consommations par Sites"),
                              QStringLiteral("chef@exemple.fr, magasin@exemple.fr"),
                              QStringLiteral("True True"),
                              QStringLiteral("Consommations par Sites.pdf True True %1")
                                  .arg(w.layout().pages.size())}));
        smtp.stop();
    }

    // A report asked by any window is read on the whole screen; Escape closes it.
    void previewOpensMaximised()
    {
        Site site;
        ScriptedUi ui;
        // ViewerPrinter builds and shows the viewer itself, as any window would, from a
        // ReportRequest.
        ViewerPrinter printer(*site.f.db, ui, site.s, site.session);
        ReportRequest request;
        request.modele = QStringLiteral("ConsParSite.RPT");
        request.titre = QStringLiteral("Consommations par Sites");
        request.table = QStringLiteral("CA");
        bool maximised = false;
        // The callback gets the modal viewer while preview blocks, records whether it is
        // maximised, then presses Escape, which closes it and lets preview return.
        whenModal([&](QWidget* viewer) {
            maximised = viewer->isMaximized();
            key(Qt::Key_Escape);
        });
        QVERIFY(printer.preview(request, nullptr));
        QVERIFY(maximised);
    }

    // A long report is written on a worker thread: the viewer shows which page is being
    // written out of how many, and "Annuler" stops it; nothing is written nor sent.
    void longPdfShowsItsPagesAndCanBeCancelled()
    {
        Site site;
        // Eleven doublings multiply the CA rows by 2048, enough for more than 200 pages.
        for (int i = 0; i < 11; ++i)
            site.f.db->execute(QStringLiteral("INSERT INTO CA SELECT * FROM CA"));
        // Listens but the test never accepts; a pending connection at the end would mean a send
        // was started.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        site.s.MailServer = QStringLiteral("127.0.0.1");
        site.s.MailPort = silent.serverPort();
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Long rapport annulé"), QStringLiteral("CA")));
        // The file a previous run may have left.
        QFile::remove(
            QDir::temp().filePath(QStringLiteral("automat-rapports/Long rapport annulé.pdf")));
        const int pages = int(w.layout().pages.size());
        QVERIFY2(pages > 200, qPrintable(QString::number(pages)));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("chef@exemple.fr"));
        QString shown;
        bool cancelled = false;
        QTimer watch;
        // The timer fires in the event loop that runs while CmdEmail_Click writes the PDF; it acts
        // only once the dialog shows a page label, checks the maximum is the page count, and
        // clicks Annuler once.
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("pdfProgressDialog"));
            if (cancelled || !progress || !progress->isVisible() ||
                !progress->labelText().startsWith(QStringLiteral("Écriture du PDF : page")))
                return;
            shown = progress->labelText();
            QCOMPARE(progress->maximum(), pages);
            for (auto* b : progress->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Annuler")) {
                    cancelled = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        });
        watch.start(50);
        w.CmdEmail_Click();
        watch.stop();
        // The regular expression needs the label form "page N sur total…" with the layout's page
        // total.
        QVERIFY(cancelled);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Écriture du PDF : page \\d+ sur %1…$").arg(pages))
                .match(shown)
                .hasMatch(),
            qPrintable(shown));
        // After the cancel: no file, no message, no connection made, and the progress dialog
        // deleted.
        QVERIFY(!QFile::exists(w.pdfPath()));
        QVERIFY(ui.messages().isEmpty());
        QVERIFY(!silent.hasPendingConnections());
        QVERIFY(!w.findChild<QProgressDialog*>(QStringLiteral("pdfProgressDialog")));
    }

    // A report of more than 100 000 lines: laid out on a worker thread that "Annuler"
    // stops; the print dialog offers its pages 1 to N, the range chosen is what is
    // printed, on a worker thread that "Annuler" stops.
    void longReportPrintsTheRangeChosen()
    {
        Site site;
#ifdef __SANITIZE_ADDRESS__
        // Under the sanitizers the same paths with fewer lines (still past the worker
        // thread's threshold): they look for memory faults, not for the size.
        const int doublings = 12, atLeast = 20000;
#else
        const int doublings = 15, atLeast = 100000;
#endif
        for (int i = 0; i < doublings; ++i)
            site.f.db->execute(QStringLiteral("INSERT INTO CA SELECT * FROM CA"));
        QVERIFY(
            site.f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt() >=
            atLeast);
        const int lines =
            site.f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt();
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Laid out on a worker thread while the window runs: the lines done, and "Annuler"
        // stops it without a word.
        QString laying;
        bool stopped = false;
        QTimer layoutWatch;
        // Fires while ImprimerEtat2 lays the report out on a worker thread; once the label reads
        // "Mise en page : ligne", the label is kept and Annuler clicked once.
        connect(&layoutWatch, &QTimer::timeout, this, [&] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("layoutProgressDialog"));
            if (stopped || !progress || !progress->isVisible() ||
                !progress->labelText().startsWith(QStringLiteral("Mise en page : ligne")))
                return;
            laying = progress->labelText();
            for (auto* b : progress->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Annuler")) {
                    stopped = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        });
        layoutWatch.start(20);
        // A stopped layout makes ImprimerEtat2 return false, and no message is shown.
        QVERIFY(!w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                 QStringLiteral("Long rapport imprimé"), QStringLiteral("CA")));
        layoutWatch.stop();
        QVERIFY(stopped);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Mise en page : ligne \\d+ sur %1…$").arg(lines))
                .match(laying)
                .hasMatch(),
            qPrintable(laying));
        QVERIFY(ui.messages().isEmpty());
        // Not stopped: every line on its pages.
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Long rapport imprimé"), QStringLiteral("CA")));
        const int pages = int(w.layout().pages.size());
        // Fewer than 100 lines on each page on average: with 150000 lines, more than 1500 pages.
        QVERIFY2(pages > lines / 100, qPrintable(QString::number(pages)));
        // The dialog is given the pages there are.
        int minPage = -1, maxPage = -1;
        // The callback reads the page range from the print dialog when the modal is one, then
        // closes it, so print returns without printing.
        whenModal([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
                minPage = dialog->minPage();
                maxPage = dialog->maxPage();
            }
            modal->close();
        });
        w.print();
        QCOMPARE(minPage, 1);
        QCOMPARE(maxPage, pages);

        // Pages 2 to 3: two pages, those two.
        const QString file = site.f.dir.filePath(QStringLiteral("pages.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        // chosenPages turns the 1-based range 2 to 3 into the 0-based indexes 1 and 2.
        const QList<int> chosen = ViewerPrinter::chosenPages(printer, pages);
        QCOMPARE(chosen, (QList<int>{1, 2}));
        // Writes the chosen pages to the PDF file and returns true when not cancelled.
        QVERIFY(FenCrystalRep::printInBackground(printer, w.layout(), chosen, &w));
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        // pdftotext ends each page with a form feed, so two form feeds mean two pages; the labels
        // then show they are pages 2 and 3, not page 1.
        QCOMPARE(printed.count(u'\f'), 2);
        QVERIFY(printed.contains(QStringLiteral("Page 2 / %1").arg(pages)));
        QVERIFY(printed.contains(QStringLiteral("Page 3 / %1").arg(pages)));
        QVERIFY(!printed.contains(QStringLiteral("Page 1 / %1").arg(pages)));

        // Every page, stopped by "Annuler" while the window keeps running.
        QPrinter all(QPrinter::HighResolution);
        all.setOutputFormat(QPrinter::PdfFormat);
        all.setOutputFileName(site.f.dir.filePath(QStringLiteral("tout.pdf")));
        QString shown;
        bool cancelled = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("printProgressDialog"));
            if (cancelled || !progress || !progress->isVisible() ||
                !progress->labelText().startsWith(QStringLiteral("Impression : page")))
                return;
            shown = progress->labelText();
            for (auto* b : progress->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Annuler")) {
                    cancelled = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        });
        watch.start(50);
        // Cancelled by the timer, printInBackground returns false, and its progress dialog is
        // deleted afterwards.
        QVERIFY(!FenCrystalRep::printInBackground(all, w.layout(),
                                                  ViewerPrinter::chosenPages(all, pages), &w));
        watch.stop();
        QVERIFY(cancelled);
        QVERIFY2(QRegularExpression(QStringLiteral("^Impression : page \\d+ sur %1…$").arg(pages))
                     .match(shown)
                     .hasMatch(),
                 qPrintable(shown));
        QVERIFY(!w.findChild<QProgressDialog*>(QStringLiteral("printProgressDialog")));
    }

    // The resident memory of the process, in kB.
    static qint64 residentKb()
    {
        // Read from the Linux proc file of this process; -1 when the file cannot be read or has no
        // VmRSS line.
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    // What a long report's pages held goes back once the viewer is closed.
    void memoryGoesBackWhenTheViewerCloses()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("la mémoire rendue ne se mesure pas sous AddressSanitizer, qui garde en "
              "quarantaine ce que le programme libère");
#endif
        Site site;
        // Fifteen doublings give more than 100000 rows, as the next check requires.
        for (int i = 0; i < 15; ++i)
            site.f.db->execute(QStringLiteral("INSERT INTO CA SELECT * FROM CA"));
        ScriptedUi ui;
        // The lines read once, so that what the base keeps of them is counted before.
        QVERIFY(site.f.db->query(QStringLiteral("SELECT * FROM CA")).rows.size() > 100000);
        const qint64 before = residentKb();
        qint64 open = 0;
        {
            FenCrystalRep w(*site.f.db, ui, site.s, site.session);
            QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                    QStringLiteral("Long rapport"), QStringLiteral("CA")));
            open = residentKb();
        }
        const qint64 after = residentKb();
        // The open report held more than 100 MB; closed, nearly all of it is back.
        QVERIFY2(open - before > 100 * 1024, qPrintable(QString::number(open - before)));
        QVERIFY2(after - before < 64 * 1024,
                 qPrintable(QStringLiteral("avant %1 kB, ouvert %2 kB, fermé %3 kB")
                                .arg(before)
                                .arg(open)
                                .arg(after)));
    }

    // The PDF of a long report is written while the window keeps running its events: the
    // page written moves on screen as the pages go, and the file holds every page and the
    // grand total.
    void longPdfWrittenWhileTheWindowRuns()
    {
        Site site;
        for (int i = 0; i < 11; ++i)
            site.f.db->execute(QStringLiteral("INSERT INTO CA SELECT * FROM CA"));
        // The grand total printed on the last page must equal this sum of the quantities.
        const qint64 quantity = site.f.db->query(QStringLiteral("SELECT SUM(Quantite) FROM CA"))
                                    .rows[0][0]
                                    .toLongLong();
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        // PATH is restored right after the send, before the checks that follow it.
        qputenv("PATH", emptyPath.path().toLocal8Bit()); // no xdg-email: the file is kept
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Rapport long"), QStringLiteral("CA")));
        const int pages = int(w.layout().pages.size());
        QVERIFY2(pages > 200, qPrintable(QString::number(pages)));
        // Created after the layout so the PDF of the send lands in a folder removed with it.
        const OwnTemp temp;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* email = w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"));
        // A real click gives the field focus, so the typed text goes into it.
        QTest::mouseClick(email, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), email);
        email->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("chef@exemple.fr"));
        // What the interface thread shows of the writing, read by a timer of its own.
        QSet<QString> seen;
        QTimer watch;
        // Each distinct label is kept; two or more show the page count moved on screen while the
        // PDF was written.
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("pdfProgressDialog"));
            if (progress && progress->isVisible() &&
                progress->labelText().startsWith(QStringLiteral("Écriture du PDF : page")))
                seen << progress->labelText();
        });
        watch.start(10);
        // The send button runs the same path a user's click does.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("envoiePushButton")),
                          Qt::LeftButton);
        watch.stop();
        qputenv("PATH", path);
        QVERIFY2(seen.size() >= 2, qPrintable(QStringList(seen.values()).join(u'|')));
        // Without a mail program the file is kept and the message names its path.
        QVERIFY(ui.lastMessage().contains(w.pdfPath()));

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {w.pdfPath()});
        QVERIFY(info.waitForFinished(30000));
        // pdfinfo must report as many pages as the layout has.
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))));
        QProcess text;
        // -f starts at the last page, so only its text is read.
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(pages),
                    w.pdfPath(), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString last = QString::fromUtf8(text.readAllStandardOutput());
        const QRegularExpressionMatch total =
            QRegularExpression(QStringLiteral("Total général\\s+([0-9  \u202f]+?)\\s{2,}"))
                .match(last);
        QVERIFY2(total.hasMatch(), qPrintable(last));
        QCOMPARE(total.captured(1).remove(QRegularExpression(QStringLiteral("\\s"))).toLongLong(),
                 quantity);
        // The file is removed because the viewer keeps it when no mail program is found.
        QFile::remove(w.pdfPath());
    }

    // A server that refuses the recipient: the user reads the server's own reason, not a
    // connection said to be cut; nothing is said to be sent.
    void smtpRefusalGivesTheServersReason()
    {
        Site site;
        SmtpPeer smtp;
        // The local server is started with refusing_smtp.Refuse from the test data folder, and
        // answers the recipient with a refusal.
        QVERIFY(smtp.start({QStringLiteral("refusing_smtp.Refuse")},
                           QStringLiteral(AUTOMAT_TEST_DATA)));
        const int port = smtp.port();
        site.s.MailServer = QStringLiteral("127.0.0.1");
        site.s.MailPort = port;
        site.s.MailSender = QStringLiteral("automat@exemple.fr");
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("inconnu@exemple.fr"));
        w.CmdEmail_Click();
        const QString shown = ui.lastMessage();
        // The message quotes the server's reply between guillemets, names the server, and does not
        // speak of a cut connection.
        QVERIFY2(shown.contains(QStringLiteral("Le message n'a pas pu être envoyé : le serveur de "
                                               "messagerie 127.0.0.1 l'a refusé (« 550 5.1.1 "
                                               "<inconnu@exemple.fr>: boite aux lettres "
                                               "inconnue »).")),
                 qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("coupée")), qPrintable(shown));
        QVERIFY(!ui.messages().contains(QStringLiteral("Rapport envoyé à inconnu@exemple.fr")));
        smtp.stop();
    }

    void smtpServerDown()
    {
        Site site;
        site.s.MailServer = QStringLiteral("127.0.0.1");
        // Nothing listens on this port, so the connection is refused at once.
        site.s.MailPort = freePort(); // nothing listens there
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("chef@exemple.fr"));
        // Created after the layout so that only what the send leaves is listed.
        const OwnTemp temp;
        w.CmdEmail_Click();
        // Not sent: nothing of it is left either.
        QCOMPARE(temp.left(), QStringList());
        // The message starts with the number shown and the server's name.
        QVERIFY2(ui.lastMessage().startsWith(QStringLiteral(
                     "N°: -2147467259 Le message n'a pas pu être envoyé : Le "
                     "serveur de messagerie 127.0.0.1 ne répond pas à la connexion")),
                 qPrintable(ui.lastMessage()));
    }

    // A server that takes the connection and never answers: the viewer shows its progress,
    // keeps running its events, and "Annuler" stops the send; nothing is said to be sent and
    // the connection is dropped without a byte written.
    void sendCanBeCancelled()
    {
        Site site;
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        site.s.MailServer = QStringLiteral("127.0.0.1");
        site.s.MailPort = silent.serverPort();
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("chef@exemple.fr"));
        // The test takes the connection in the timer but never writes to it, so the server never
        // greets and the send keeps waiting.
        QTcpSocket* peer = nullptr;
        QString shown;
        bool cancelled = false;
        QTimer watch;
        // While the send waits for the server, the user sees the dialog and presses Annuler.
        connect(&watch, &QTimer::timeout, this, [&] {
            // Annuler is clicked only once a connection has been accepted and the send dialog is
            // visible, so the cancel happens while the send waits for the server.
            if (!peer && silent.hasPendingConnections())
                peer = silent.nextPendingConnection();
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("envoiProgressDialog"));
            if (cancelled || !peer || !progress || !progress->isVisible())
                return;
            shown = progress->labelText();
            for (auto* b : progress->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Annuler")) {
                    cancelled = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        });
        watch.start(50);
        const OwnTemp temp;
        w.CmdEmail_Click();
        watch.stop();
        // Nothing is left in the temporary folder after the cancelled send.
        QCOMPARE(temp.left(), QStringList());
        QVERIFY(cancelled);
        // The dialog label names the recipient.
        QCOMPARE(shown, QStringLiteral("Envoi du rapport à chef@exemple.fr…"));
        // Exactly one message, saying the report was not sent.
        QCOMPARE(ui.messages(),
                 QStringList{QStringLiteral("Envoi annulé : le rapport n'a pas été envoyé.")});
        QVERIFY(peer);
        // If the connection is still open, wait up to ten seconds for the viewer to drop it;
        // nothing must have been written to it.
        if (peer->state() == QAbstractSocket::ConnectedState)
            QVERIFY(peer->waitForDisconnected(10000));
        QCOMPARE(peer->readAll(), QByteArray());
        QVERIFY(!w.findChild<QProgressDialog*>(QStringLiteral("envoiProgressDialog")));
    }

    void noMailSystemKeepsTheFile()
    {
        Site site;
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyPath.path().toLocal8Bit()); // no xdg-email
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(), QStringLiteral("t"),
                                QStringLiteral("CA")));
        w.findChild<QLineEdit*>(QStringLiteral("emailLineEdit"))
            ->setText(QStringLiteral("chef@exemple.fr"));
        const OwnTemp temp;
        w.CmdEmail_Click();
        qputenv("PATH", path);
        // The kept file is named from the report's title, "t".
        QVERIFY(w.pdfPath().endsWith(QStringLiteral("/t.pdf")));
        QVERIFY(ui.lastMessage().contains(w.pdfPath()));
        QVERIFY(QFile::exists(w.pdfPath()));
        // Kept where the user is told, in a folder nobody else may read.
        const QFileInfo folder(QFileInfo(w.pdfPath()).absolutePath());
        QCOMPARE(folder.absolutePath(), temp.dir.path());
        // No read or search bit is set for group or others on that folder.
        QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }
};

// QTEST_MAIN builds the application object and runs the private slots in order; the .moc file
// included after it is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TstFenCrystalRep)
#include "tst_fencrystalrep.moc"
