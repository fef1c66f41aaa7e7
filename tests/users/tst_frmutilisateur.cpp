/*
 * Exercises the employees window and the windows around it (quota profiles, sites, maintenance
 * badges, dotations and the report viewer) with user-like clicks and keys on a fixture database.
 * The tests check messages, focus, selection, layout and stored rows. Windows get a TestContext
 * built from the database, a ScriptedUi or the real QtUi, the settings, usually a Session, and a
 * callable returning an article reference. Report output is captured either by a printer callback
 * set on the window or by a ReportPrinter subclass. Tests that need a badge reader start a socat
 * pseudo-terminal pair with a Python script answering on the far end, and fail if that line cannot
 * be set up.
 */
#include "core/Session.h"
#include "core/db/Recordset.h"
#include "core/ui/QtUi.h"
#include "core/ui/ReportPrinter.h"
#include "reports/ui/FenCrystalRep.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"
#include "users/EmployeeDirectory.h"
#include "users/QuotaProfiles.h"
#include "users/ui/FenBadgeMaintenance.h"
#include "users/ui/FenDotation.h"
#include "users/ui/FenQuota.h"
#include "users/ui/FenSites.h"
#include "users/ui/FrmUtilisateur.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The first column of the first row, or a null QVariant when the query returns no row, so toString
// gives "" and isNull holds for a missing row as well as for a NULL value.
QVariant column(Database& db, const QString& sql)
{
    const ResultTable r = db.queryNative(sql);
    return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
}

// A serial line with a scripted badge reader at its far end.
struct Line {
    QTemporaryDir dir;
    QProcess socat;
    QProcess reader;
    // The pty link that the application opens as its serial port; the script holds the other end.
    QString appSide() const { return dir.filePath(QStringLiteral("app")); }
    ~Line()
    {
        reader.kill();
        reader.waitForFinished(2000);
        socat.terminate();
        if (!socat.waitForFinished(2000))
            socat.kill();
    }
};

// Returns null when the pty links never appear or the script writes nothing. The returned Line
// then owns both processes, and the caller's QVERIFY2 turns null into a failure.
std::unique_ptr<Line> startLine(const QString& scenario, int times = 1)
{
    auto line = std::make_unique<Line>();
    const QString a = line->dir.filePath(QStringLiteral("app"));
    const QString b = line->dir.filePath(QStringLiteral("reader"));
    // raw with echo=0 passes bytes unchanged in both directions and echoes nothing back, so the
    // application sees only what the script writes.
    line->socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                                QStringLiteral("pty,raw,echo=0,link=") + b});
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms for up to 5 s, because socat creates its links asynchronously after
    // starting.
    while (!(QFileInfo::exists(a) && QFileInfo::exists(b)) && t.elapsed() < 5000)
        QTest::qWait(20);
    if (!QFileInfo::exists(b))
        return nullptr;
    // The script gets the reader end, the scenario name and the repeat count. Its first output,
    // awaited for up to 5 s, is taken as the sign that it is listening.
    line->reader.start(QStringLiteral("python3"),
                       {QStringLiteral(AUTOMAT_TEST_DATA "/badge_reader.py"), b, scenario,
                        QString::number(times)});
    if (!line->reader.waitForReadyRead(5000))
        return nullptr;
    return line;
}
// Where each named widget shown stands in the window.
QMap<QString, QPoint> places(QWidget& w)
{
    QMap<QString, QPoint> out;
    for (QWidget* c : w.findChildren<QWidget*>())
        if (!c->objectName().isEmpty() && c->isVisible())
            out.insert(c->objectName(), c->mapTo(&w, QPoint()));
    return out;
}
} // namespace

class TstFrmUtilisateur : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixture employees already hold badges up to 100003, and in the default mode "Ajouter"
    // proposes the next number, 100004, in the badge field.
    void addingShowsEnregistrerInRed()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        // The window must fit a 1024 x 768 screen as soon as it is shown.
        QVERIFY(w.width() <= 1024 && w.height() <= 768);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("ajouterPushButton"))));
        auto* modifier = w.findChild<QPushButton*>(QStringLiteral("modifierPushButton"));
        QCOMPARE(QString(modifier->text()).remove(u'&'), QStringLiteral("Enregistrer"));
        // While adding, the save button is both renamed "Enregistrer" and styled red; the check
        // looks only for "red" in its style sheet.
        QVERIFY(modifier->styleSheet().contains(QStringLiteral("red")));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"))->text(),
                 QStringLiteral("100004"));
        auto* nom = w.findChild<QLineEdit*>(QStringLiteral("nomLineEdit"));
        // Selecting the proposed name first makes the typed name replace it.
        nom->selectAll();
        QTest::keyClicks(nom, QStringLiteral("NOUVEAU"));
        QVERIFY(userClick(modifier));
        QCOMPARE(QString(modifier->text()).remove(u'&'), QStringLiteral("Modifier"));
        QCOMPARE(column(*f.db, QStringLiteral("SELECT Nom FROM Utilisateurs WHERE NoBadge = "
                                              "'100004'"))
                     .toString(),
                 QStringLiteral("NOUVEAU"));
        // shown() records messages and dialogs, so an empty list means the whole addition went
        // through without any prompt.
        QVERIFY(ui.shown().isEmpty());
    }

    void consumptionReport()
    {
        DbFixture f;
        // The template is copied into the fixture directory's "RPT SQL" folder, where the viewer
        // below looks for it.
        QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL"));
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/ConsUnSalarie.RPT"),
                            f.dir.filePath(QStringLiteral("RPT SQL/ConsUnSalarie.RPT"))));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        QStringList printed;
        // The callback replaces the window's report printing and records its five arguments:
        // template, title, query, period start and period end.
        w.setPrinter([&](const QString& unNom, const QString& titre, const QString& table,
                         const QString& debut, const QString& fin) {
            printed << unNom << titre << table << debut << fin;
        });
        QVERIFY(
            w.directory().employees().Find(QStringLiteral("[NoBadge] like '100001'"), 0, true, 0));
        w.periodeDebut = QStringLiteral("01/02/2026");
        w.periodeFin = QStringLiteral("28/02/2026");
        w.ConsommationSalarie();
        QCOMPARE(printed, (QStringList{"ConsUnSalarie.rpt", "Consommations MARTIN Jean",
                                       "select * from CA order by CA.Reference", "01/02/2026",
                                       "28/02/2026"}));
        // The viewer runs that query and lays the template out over its rows.
        FenCrystalRep viewer(*f.db, ui, s, session);
        viewer.TextDebut = printed.at(3);
        viewer.TextFin = printed.at(4);
        // The second argument is passed empty; the query is the one the window chose.
        QVERIFY(viewer.ImprimerEtat2(printed.at(0), QString(), printed.at(1), printed.at(2)));
        // The layout is turned into plain text so that the checks can look for fields filled from
        // the template and its data rows.
        const QString text = viewer.layout().toText();
        QVERIFY(text.contains(QStringLiteral("« février »")));
        QVERIFY(text.contains(QStringLiteral("« OPERATEUR »")));
        QVERIFY(ui.shown().isEmpty());
    }

    // The consumption of an employee reaches the report printer with the period as typed
    // dates read back in full, on a viewer that fills the screen.
    void consumptionAsksThePrinter_data()
    {
        QTest::addColumn<QString>("debut");
        QTest::addColumn<QString>("fin");
        QTest::addRow("jours complets")
            << QStringLiteral("01/02/2026") << QStringLiteral("28/02/2026");
        QTest::addRow("jours courts") << QStringLiteral("1/2/26") << QStringLiteral("28/2/26");
    }
    void consumptionAsksThePrinter()
    {
        QFETCH(QString, debut);
        QFETCH(QString, fin);
        // Only preview records anything: writePdf reports failure and printPages does nothing, so
        // the single recorded request must come from the preview path.
        struct Recorder : ReportPrinter {
            QList<ReportRequest> asked;
            bool preview(const ReportRequest& r, QWidget*) override
            {
                asked << r;
                return true;
            }
            bool writePdf(const ReportRequest&, const QString&) override { return false; }
            void printPages(int, const QSizeF&, const std::function<void(int, QPainter&, int)>&,
                            QWidget*) override
            {
            }
        } recorder;
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext test(*f.db, ui, s, session);
        const WindowContext& given = test;
        // The WindowContext is built by hand to put the recorder in the printer slot, while the
        // articles entry is taken from the TestContext so that nothing else changes.
        FrmUtilisateur w(WindowContext{*f.db, ui, s, session, recorder, given.articles});
        QVERIFY(
            w.directory().employees().Find(QStringLiteral("[NoBadge] like '100001'"), 0, true, 0));
        w.periodeDebut = debut;
        w.periodeFin = fin;
        w.ConsommationSalarie();
        QCOMPARE(recorder.asked.size(), 1);
        const ReportRequest& r = recorder.asked.first();
        QCOMPARE(r.modele, QStringLiteral("ConsUnSalarie.rpt"));
        QCOMPARE(r.titre, QStringLiteral("Consommations MARTIN Jean"));
        // The row "jours courts" passes 1/2/26 and 28/2/26; both rows must reach the printer as
        // full dd/MM/yyyy dates.
        QCOMPARE(r.debut, QStringLiteral("01/02/2026"));
        QCOMPARE(r.fin, QStringLiteral("28/02/2026"));
        // The request asks for a maximized viewer, so that the report fills the screen.
        QVERIFY(r.maximized);
        QVERIFY(ui.shown().isEmpty());
    }

    void machinePanelSavesOnOk()
    {
        DbFixture f;
        // Machines 3 and 2 are added to the fixture's own machine. The list has 3 rows, and row 2
        // shows machine 3, so the rows follow machine numbers 1, 2, 3.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO Machines (NoMachine, Location) VALUES (3, 'Quai'), (2, 'Magasin')"));
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QVERIFY(
            w.directory().employees().Find(QStringLiteral("[NoBadge] like '100001'"), 0, true, 0));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("accesMachinePushButton"))));
        auto* list = w.findChild<QListWidget*>(QStringLiteral("machinesListWidget"));
        QVERIFY(list->isVisible());
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), QStringLiteral("Machine N° 3: Quai"));
        // Ticked with the space bar.
        list->setFocus();
        // Each row is made current and then ticked with Space, which checks that the keyboard
        // toggles the check box of the current item.
        for (int row : {0, 2}) {
            list->setCurrentRow(row);
            QTest::keyClick(list, Qt::Key_Space);
            QCOMPARE(list->item(row)->checkState(), Qt::Checked);
        }
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("okMachinesPushButton"))));
        QVERIFY(!list->isVisible());
        // Rows 0 and 2 are machines 1 and 3, stored as the comma-joined list "1,3".
        QCOMPARE(column(*f.db, QStringLiteral("SELECT MachineAutorise FROM Utilisateurs WHERE "
                                              "NoBadge = '100001'"))
                     .toString(),
                 QStringLiteral("1,3"));
    }

    void labelsOfTheSelectedEmployees_data()
    {
        QTest::addColumn<bool>("withCodes");
        // -1 means no answer is queued, since a warning is not expected in the "codes" row.
        QTest::addColumn<int>("answer"); // to the warning, when there is one
        QTest::addColumn<bool>("printed");
        QTest::addRow("codes") << true << -1 << true;
        QTest::addRow("no code, printed all the same") << false << int(Ui::Answer::Yes) << true;
        QTest::addRow("no code, not printed") << false << int(Ui::Answer::No) << false;
    }
    void labelsOfTheSelectedEmployees()
    {
        QFETCH(bool, withCodes);
        QFETCH(int, answer);
        QFETCH(bool, printed);
        DbFixture f;
        // Prefixing "1" to each badge gives every employee a code, so no warning is expected.
        if (withCodes)
            f.db->executeNative(QStringLiteral("UPDATE Utilisateurs SET NoUtilisateur = '1' || "
                                               "NoBadge"));
        ScriptedUi ui;
        if (answer >= 0)
            ui.queueAnswer(Ui::Answer(answer));
        AppSettings s = f.settings();
        s.BadgeMode = 3;
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        QString sheet;
        w.setPrinter([&](const QString& unNom, const QString& titre, const QString& table,
                         const QString&, const QString&) {
            sheet = unNom + QStringLiteral("|") + titre + QStringLiteral("|") + table;
        });
        w.show();
        auto* grid = w.findChild<QTableView*>(QStringLiteral("salariesTableView"));
        // Rows 0 and 2 are selected as whole rows, the second added to the first, giving employees
        // 100001 and 100003, which is the IN list expected in the sheet.
        grid->selectionModel()->select(grid->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
        grid->selectionModel()->select(grid->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("etiquettePushButton"))));
        // Without codes, the warning counts both selected employees and asks whether to print
        // anyway; the queued answer decides whether the sheet is printed.
        QCOMPARE(ui.messages(),
                 withCodes ? QStringList()
                           : QStringList{"2 salariés n'ont pas de code à barres : leurs étiquettes "
                                         "seront imprimées sans barres.\r\nImprimer quand même ?"});
        // The callback joins template, title and filter with "|"; an empty string means the
        // printer was never called.
        QCOMPARE(sheet, printed ? QStringLiteral("CodeBarSalarie.RPT|Etiquette - Avery L7060 - "
                                                 "63,5 x 38,1 cm|GrUtilisateur where NoBadge IN "
                                                 "(N'100001', N'100003')")
                                : QString());
    }

    void readerAssignsTheBadge_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("badge");
        // "normal" makes the script send a badge, which becomes 123456. The other scenario yields
        // no badge, so employee 100003 keeps his number.
        QTest::addRow("a badge") << "normal"
                                 << "123456";
        QTest::addRow("no badge") << "ffff"
                                  << "100003";
    }
    void readerAssignsTheBadge()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, badge);
        auto line = startLine(scenario);
        QVERIFY2(line, "socat pty pair and scripted reader");
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        // Mode 2 reads badges on the serial reader whose port is the pty created above.
        s.BadgeMode = 2;
        s.BadgeReaderPort = line->appSide();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QVERIFY(
            w.directory().employees().Find(QStringLiteral("[NoBadge] like '100003'"), 0, true, 0));
        // In reader mode "Étiquettes" reads a badge instead of printing, so no modal dialog may
        // open; the watchdog records whether one did.
        ModalWatchdog watchdog; // with a reader the labels are not printed
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("etiquettePushButton"))));
        QVERIFY(!watchdog.fired());
        // Employee 100003 has the name SANS, so looking him up by name shows the badge that was
        // stored after the read.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT NoBadge FROM Utilisateurs WHERE Nom = "
                                              "'SANS'"))
                     .toString(),
                 badge);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"))->text(), badge);
        QVERIFY(ui.shown().isEmpty());
    }

    // A lost badge: the employee with sales gets another number, his sales follow him and
    // the old number is free again.
    void lostBadgeIsReplaced_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed"); // empty: read on the reader
        QTest::addColumn<QString>("badge");
        // Each row gives the mode, what is typed (empty means a read on the reader) and the
        // expected new badge; for EAN-13, "12345" becomes 1234500000003 with check digit 3.
        QTest::addRow("sequential") << 1 << "100050"
                                    << "100050";
        QTest::addRow("reader") << 2 << ""
                                << "123456";
        QTest::addRow("EAN-13") << 3 << "12345"
                                << "1234500000003";
    }
    void lostBadgeIsReplaced()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, badge);
        std::unique_ptr<Line> line;
        // Only the reader mode needs the pty line; the other modes leave line null and the port
        // untouched.
        if (mode == 2) {
            line = startLine(QStringLiteral("normal"));
            QVERIFY2(line, "socat pty pair and scripted reader");
        }
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        s.BadgeMode = mode;
        if (line)
            s.BadgeReaderPort = line->appSide();
        Session session;
        const qint64 sales =
            column(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE Utilisateur = "
                                         "'100001'"))
                .toLongLong();
        // The fixture gives employee 100001 three sales; this is the count that must follow him to
        // his new number.
        QCOMPARE(sales, 3);
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        auto* grid = w.findChild<QTableView*>(QStringLiteral("salariesTableView"));
        // A click at the centre of the first cell selects employee 100001, as the next check
        // confirms.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, 0)).center());
        QCOMPARE(w.directory().badge(), QStringLiteral("100001"));
        if (typed.isEmpty()) {
            QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("etiquettePushButton"))));
        } else {
            QTest::mouseClick(w.findChild<QLineEdit*>(QStringLiteral("badgeLineEdit")),
                              Qt::LeftButton);
            // Home, then Shift+End, selects the whole badge, so the digits typed next replace it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ShiftModifier);
            for (const QChar c : typed)
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QCOMPARE(ui.messages(), QStringList());
        // Three checks prove the move: MARTIN is stored under the new number, all of his sales
        // moved with him, and none are left under 100001.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT Nom FROM Utilisateurs WHERE NoBadge = '") +
                                   badge + QStringLiteral("'"))
                     .toString(),
                 QStringLiteral("MARTIN"));
        QCOMPARE(column(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE Utilisateur = '") +
                                   badge + QStringLiteral("'"))
                     .toLongLong(),
                 sales);
        QCOMPARE(column(*f.db, QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE Utilisateur = "
                                              "'100001'"))
                     .toLongLong(),
                 0);
        // The old number can be given to someone else.
        QVERIFY(w.directory().AjouterSalarie(QStringLiteral("100001")));
        QVERIFY(ui.shown().isEmpty());
    }

    // The employees window keeps the reader's port open; the maintenance window reads on
    // the same reader.
    void maintenanceReadsAfterTheEmployeesWindow()
    {
        // The scenario is run twice, because the employees window reads once and then the
        // maintenance window reads again on the same line.
        auto line = startLine(QStringLiteral("normal"), 2);
        QVERIFY2(line, "socat pty pair and scripted reader");
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        s.BadgeMode = 2;
        s.BadgeReaderPort = line->appSide();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QVERIFY(
            w.directory().employees().Find(QStringLiteral("[NoBadge] like '100003'"), 0, true, 0));
        QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("etiquettePushButton"))));
        QCOMPARE(w.directory().badge(), QStringLiteral("123456"));
        // The maintenance window shares the database, the ScriptedUi and the settings, so it opens
        // the same port as the employees window.
        TestContext mContext(*f.db, ui, s);
        FenBadgeMaintenance m(mContext);
        m.show();
        // The same badge read again is the employee's: the maintenance rule refuses it,
        // which shows the reader answered.
        ui.queueAnswer(Ui::Answer::Ok);
        QVERIFY(userClick(m.findChild<QPushButton*>(QStringLiteral("lirePushButton"))));
        QCOMPARE(ui.messages(), QStringList({"Badge déjà utilisé par un salarié!"}));
        // The badge read stays in the field even though it was refused.
        QCOMPARE(m.findChild<QLineEdit*>(QStringLiteral("numeroLineEdit"))->text(),
                 QStringLiteral("123456"));
    }

    void ownProfileOfAnEmployee()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        // The callable returns 1001 as the article reference whenever the window asks for one.
        TestContext wContext(*f.db, ui, s, session, [] { return 1001; });
        FrmUtilisateur w(wContext);
        bool shown = false;
        // The shower is called with the quota window instead of showing it. It checks that the new
        // profile is named after badge 100003 and that its delete button is disabled.
        w.setQuotaShower([&](FenQuota& q) {
            shown = true;
            QCOMPARE(q.profiles().currentProfileName(), QStringLiteral("100003"));
            QVERIFY(!q.findChild<QPushButton*>(QStringLiteral("supprimerProfilPushButton"))
                         ->isEnabled());
        });
        w.show();
        QVERIFY(
            w.directory().employees().Find(QStringLiteral("[NoBadge] like '100003'"), 0, true, 0));
        // Yes answers the question asked before the profile is created.
        ui.queueAnswer(Ui::Answer::Yes);
        w.CreerProfilSalarie();
        QVERIFY(shown);
        // The employee's Profile field now names the new profile.
        QCOMPARE(w.directory().field(QStringLiteral("Profile")).toString(),
                 QStringLiteral("100003"));
        // A second time: the profile exists.
        ui.queueAnswer(Ui::Answer::Yes);
        ui.queueAnswer(Ui::Answer::Ok);
        shown = false;
        w.CreerProfilSalarie();
        QVERIFY(!shown);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Ce profile existe déjà !"));
    }

    void periodZeroIsNotSaved()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        // The quota window gets no Session; the callable supplies article 1001 when an article
        // line is added.
        TestContext qContext(*f.db, ui, s, [] { return 1001; });
        FenQuota q(qContext);
        q.show();
        q.profiles().selectProfile(2);
        QVERIFY(userClick(q.findChild<QPushButton*>(QStringLiteral("ajoutArticlePushButton"))));
        auto* quantite = q.findChild<QLineEdit*>(QStringLiteral("quantiteLineEdit"));
        auto* periode = q.findChild<QLineEdit*>(QStringLiteral("periodiciteLineEdit"));
        // The quantity field keeps digits only, so "2x" leaves "2".
        QTest::keyClicks(quantite, QStringLiteral("2x"));
        QCOMPARE(quantite->text(), QStringLiteral("2"));
        // Return in the quantity moves on to the period without saving a full line.
        QTest::keyClick(quantite, Qt::Key_Return);
        QTest::keyClicks(periode, QStringLiteral("0"));
        ui.queueAnswer(Ui::Answer::Ok);
        // A period of 0 is refused with the incomplete-line message, and the queued Ok closes it.
        QTest::keyClick(periode, Qt::Key_Return);
        QCOMPARE(ui.lastMessage(), QuotaProfiles::texteLigneIncomplete());
        // Null covers both cases here: no line for profile 2, or a line without a period.
        QVERIFY(column(*f.db, QStringLiteral("SELECT Periodicite FROM Quota WHERE NoQota = 2"))
                    .isNull());
        // "Fermer" keeps the window open on the unfinished line.
        ui.queueAnswer(Ui::Answer::Ok);
        // With the line still incomplete, closing is refused after the message (answered by the
        // queued Ok) and reports false.
        QVERIFY(!q.FermerProfils());
        // The 0 is replaced by 30, and Return stores the complete line.
        periode->selectAll();
        QTest::keyClicks(periode, QStringLiteral("30"));
        QTest::keyClick(periode, Qt::Key_Return);
        QCOMPARE(
            column(*f.db, QStringLiteral("SELECT Periodicite FROM Quota WHERE NoQota = 2")).toInt(),
            30);
        QVERIFY(q.FermerProfils());
    }

    // A new line of a profile that has others takes its quantity, then its period, in the
    // order of the fields: saving the quantity does not count as leaving the line.
    void newLineIsFilledInFieldOrder()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext qContext(*f.db, ui, s, [] { return 1001; });
        FenQuota q(qContext);
        q.show();
        QApplication::setActiveWindow(&q);
        QVERIFY(QTest::qWaitForWindowActive(&q));
        // Profile 1 already has lines, so this covers a new line added to a profile that has
        // others.
        q.profiles().selectProfile(1);
        QVERIFY(userClick(q.findChild<QPushButton*>(QStringLiteral("ajoutArticlePushButton"))));
        auto* quantite = q.findChild<QLineEdit*>(QStringLiteral("quantiteLineEdit"));
        auto* periode = q.findChild<QLineEdit*>(QStringLiteral("periodiciteLineEdit"));
        quantite->setFocus();
        QTRY_VERIFY(quantite->hasFocus());
        QTest::keyClicks(quantite, QStringLiteral("3"));
        // Tab after the quantity must move to the period without any message; saving the quantity
        // is not taken as leaving an incomplete line.
        QTest::keyClick(quantite, Qt::Key_Tab);
        QTRY_VERIFY(periode->hasFocus());
        QVERIFY2(ui.messages().isEmpty(), qPrintable(ui.lastMessage()));
        QTest::keyClicks(periode, QStringLiteral("30"));
        QTest::keyClick(periode, Qt::Key_Tab);
        QVERIFY2(ui.messages().isEmpty(), qPrintable(ui.lastMessage()));
        // Both fields end up on the one row of profile 1 for article 1001, read back as
        // quantity/period.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT QtePermise || '/' || Periodicite FROM Quota "
                                              "WHERE NoQota = 1 AND RefArticle = 1001"))
                     .toString(),
                 QStringLiteral("3/30"));
    }

    // A period refused on Enter keeps the focus, text selected: the digits typed next
    // correct it instead of going to "Ajout d'article".
    void refusedPeriodKeepsTheFocus()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext qContext(*f.db, ui, s, [] { return 1001; });
        FenQuota q(qContext);
        q.show();
        QApplication::setActiveWindow(&q);
        QVERIFY(QTest::qWaitForWindowActive(&q));
        q.profiles().selectProfile(2);
        QVERIFY(userClick(q.findChild<QPushButton*>(QStringLiteral("ajoutArticlePushButton"))));
        auto* periode = q.findChild<QLineEdit*>(QStringLiteral("periodiciteLineEdit"));
        // Each character goes to whichever widget holds the focus at that moment, as a user typing
        // would.
        const auto type = [](const QString& text) {
            for (const QChar c : text)
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        };
        // After "Ajout d'article", the focus is in the quantity, so the "2" is typed there; Return
        // then moves the focus to the period.
        type(QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), periode);
        type(QStringLiteral("0"));
        ui.queueAnswer(Ui::Answer::Ok);
        // The period 0 is refused, the queued Ok closes the message, and the focus must stay in
        // the period field, not move on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ui.lastMessage(), QuotaProfiles::texteLigneIncomplete());
        QCOMPARE(QApplication::focusWidget(), periode);
        type(QStringLiteral("30"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The stored row reads "2/30", so the "0" was corrected by the digits typed after it.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT QtePermise || '/' || Periodicite FROM Quota "
                                              "WHERE NoQota = 2 AND RefArticle = 1001"))
                     .toString(),
                 QStringLiteral("2/30"));
    }

    // A period refused on a line that had one, with the real message box: the field then
    // holds the stored period selected, so the next digits replace it, and what is saved is
    // what the field shows.
    void periodTypedAfterARefusalIsSavedAsShown()
    {
        DbFixture f;
        // The real QtUi is parented to the quota window, so its message box is a true modal dialog
        // over it.
        QtUi ui;
        AppSettings s = f.settings();
        TestContext qContext(*f.db, ui, s, [] { return 1001; });
        FenQuota q(qContext);
        ui.setParent(&q);
        q.show();
        QApplication::setActiveWindow(&q);
        QVERIFY(QTest::qWaitForWindowActive(&q));
        q.profiles().selectProfile(1);
        auto* lines = child<QTableView>(q, "quotasTableView");
        // The first line of profile 1 is selected; its stored period, 30, is what the field must
        // return to after the refusal.
        clickRow(lines, 0);
        auto* periode = child<QLineEdit>(q, "periodiciteLineEdit");
        QCOMPARE(periode->text(), QStringLiteral("30"));
        QTest::mouseClick(periode, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), periode);
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_0);
        QCOMPARE(periode->text(), QStringLiteral("0"));
        QString refusal;
        // The handler is installed before Return, because the box runs its own event loop. It
        // reads the message label by the object name QMessageBox gives it, then presses Return to
        // close the box.
        whenModal([&](QWidget* box) {
            refusal = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            key(Qt::Key_Return);
        });
        key(Qt::Key_Return);
        QVERIFY(!refusal.isEmpty());
        // The window manager gives the window back its activation (offscreen, nobody does).
        QApplication::setActiveWindow(&q);
        QTRY_COMPARE(QApplication::focusWidget(), periode);
        // While the user reads the message, the window's pending work runs.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), periode);
        // After the refusal, the field holds the stored 30, selected, so the keys 4 and 5 replace
        // it to give 45.
        QCOMPARE(periode->text(), QStringLiteral("30"));
        QCOMPARE(periode->selectedText(), QStringLiteral("30"));
        key(Qt::Key_4);
        key(Qt::Key_5);
        QCOMPARE(periode->text(), QStringLiteral("45"));
        key(Qt::Key_Return);
        // The saved period is the 45 the field shows, on the same line of profile 1 for article
        // 1000.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT Periodicite FROM Quota WHERE NoQota = 1 "
                                              "AND RefArticle = 1000"))
                     .toInt(),
                 45);
        QCOMPARE(periode->text(), QStringLiteral("45"));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!q.isVisible());
    }

    // The reserved profile takes no article: the picker does not open.
    void reservedProfileOpensNoPicker()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        s.ReservedProfile = 2;
        int picked = 0;
        // The callable counts its calls, so the test can prove that the picker was never asked.
        TestContext qContext(*f.db, ui, s, [&picked] {
            ++picked;
            return 1001;
        });
        FenQuota q(qContext);
        q.show();
        q.profiles().selectProfile(2);
        QVERIFY(userClick(q.findChild<QPushButton*>(QStringLiteral("ajoutArticlePushButton"))));
        // The refusal for the reserved profile comes before the picker and before any database
        // write.
        QCOMPARE(picked, 0);
        QCOMPARE(ui.messages(),
                 QStringList{"Ce profil est réservé : on ne peut pas lui ajouter d'article."});
        QCOMPARE(
            column(*f.db, QStringLiteral("SELECT COUNT(*) FROM Quota WHERE NoQota = 2")).toInt(),
            0);
    }

    // The size warning shows without moving anything: a click lands where it was aimed.
    void sizeWarningMovesNothing()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        // HandSizeFamily = 1 makes the window compare glove sizes and show tailleLabel on a
        // mismatch.
        s.HandSizeFamily = 1;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // With this setting, the label button's caption is "Étiquettes".
        QCOMPARE(
            w.findChild<QPushButton*>(QStringLiteral("etiquettePushButton"))->text().remove(u'&'),
            QStringLiteral("Étiquettes"));
        auto* grid = w.findChild<QTableView*>(QStringLiteral("salariesTableView"));
        const auto choose = [grid](int row) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(row, 0)).center());
        };
        auto* warning = w.findChild<QLabel*>(QStringLiteral("tailleLabel"));
        // 100002 has no profile, 100001 a glove line of another size than his.
        choose(1);
        QVERIFY(!warning->isVisible());
        // The positions are taken with the warning hidden and again with it shown, for the same
        // window.
        const auto without = places(w);
        choose(0);
        QVERIFY(warning->isVisible());
        const auto with = places(w);
        // The loop runs over the keys of both snapshots, so a widget visible in only one of them
        // is compared with QPoint(), and that fails unless it sits at the origin.
        for (const QString& k : with.keys() + without.keys())
            if (k != warning->objectName())
                QVERIFY2(with.value(k) == without.value(k), qPrintable(k));
    }

    // Names of 150 characters are allowed: every window still fits 1024 x 768 with all
    // its commands on screen.
    void longNamesFitTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* w :
             {"FrmUtilisateur", "FenDotation", "FenSites", "FenQuota", "FenBadgeMaintenance"})
            QTest::addRow("%s", w) << QString::fromLatin1(w);
    }
    void longNamesFitTheScreen()
    {
        QFETCH(QString, window);
        DbFixture f;
        // "SITE " is 5 characters and is padded with 145 S to 150; the service and profile
        // prefixes are 7 characters plus 143, also 150.
        const QString site = QStringLiteral("SITE ") + QString(145, u'S');
        const QString service = QStringLiteral("SERVICE") + QString(143, u'V');
        const QString profile = QStringLiteral("PROFIL ") + QString(143, u'P');
        f.db->executeNative(
            QStringLiteral("UPDATE Sites SET NomSite = ?, Adresse = ? WHERE NoSite = 1"),
            {site, site});
        f.db->executeNative(
            QStringLiteral("UPDATE Services SET NomService = ? WHERE NoService = 1"), {service});
        f.db->executeNative(QStringLiteral("UPDATE ProfileQuota SET Profile = ? WHERE NoQuota = 1"),
                            {profile});
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET Designation = ? WHERE Reference = 1000"),
            {QString(150, u'D')});
        // The in-progress dotation row carries the long names, so that the dotation window has
        // something long to show.
        f.db->executeNative(QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, "
                                           "NoService, NomService, NoQuota, Profile) VALUES (1, "
                                           "?, 1, ?, 1, ?)"),
                            {site, service, profile});
        QCOMPARE(site.size(), 150);
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext context(*f.db, ui, s, session);
        std::unique_ptr<QDialog> w;
        if (window == QLatin1String("FrmUtilisateur"))
            w = std::make_unique<FrmUtilisateur>(context);
        else if (window == QLatin1String("FenDotation"))
            w = std::make_unique<FenDotation>(context);
        else if (window == QLatin1String("FenSites"))
            w = std::make_unique<FenSites>(context);
        else if (window == QLatin1String("FenQuota"))
            w = std::make_unique<FenQuota>(context);
        else
            w = std::make_unique<FenBadgeMaintenance>(context);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The quota window shows long content only once a profile is selected, and the dotation
        // window only after "Générer".
        if (auto* q = qobject_cast<FenQuota*>(w.get()))
            q->profiles().selectProfile(1);
        if (auto* d = qobject_cast<FenDotation*>(w.get()))
            QVERIFY(userClick(d->findChild<QPushButton*>(QStringLiteral("genererPushButton"))));
        // Pending layout events are handled so that the sizes read below are final.
        QApplication::processEvents();
        QVERIFY2(w->width() <= 1024 && w->height() <= 768,
                 qPrintable(QStringLiteral("%1 x %2").arg(w->width()).arg(w->height())));
        // The minimum size hint must fit as well, so the layout cannot force the window past the
        // screen.
        QVERIFY2(w->minimumSizeHint().width() <= 1024 && w->minimumSizeHint().height() <= 768,
                 qPrintable(QStringLiteral("%1 x %2")
                                .arg(w->minimumSizeHint().width())
                                .arg(w->minimumSizeHint().height())));
        // Each visible button's rectangle, in window coordinates, must lie inside the window's own
        // rectangle.
        const QRect inside(QPoint(0, 0), w->size());
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisible())
                QVERIFY2(inside.contains(QRect(b->mapTo(w.get(), QPoint()), b->size())),
                         qPrintable(b->text()));
    }

    // Sites and profiles added elsewhere are offered when the window shows again.
    void newSitesAndProfilesOnTheNextShow()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Escape hides the window without destroying it, so the second show() reuses the same
        // object.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        f.db->executeNative(QStringLiteral("INSERT INTO Sites (NoSite, NomSite) VALUES (7, "
                                           "'VÉNISSIEUX'); INSERT INTO ProfileQuota (NoQuota, "
                                           "Profile) VALUES (7, 'SOUDEUR')"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* sites = w.findChild<QComboBox*>(QStringLiteral("siteComboBox"));
        auto* profiles = w.findChild<QComboBox*>(QStringLiteral("profileComboBox"));
        // The combos offer the new site and profile after the next show, without reopening the
        // window.
        QVERIFY(sites->findText(QStringLiteral("VÉNISSIEUX")) >= 0);
        QVERIFY(profiles->findText(QStringLiteral("SOUDEUR")) >= 0);
        // The employee shown keeps his own choices.
        QCOMPARE(w.directory().badge(), QStringLiteral("100001"));
        // The refresh keeps the current employee (100001) and his own site choice.
        QCOMPARE(sites->currentText(), QStringLiteral("LYON"));
    }

    // EAN-13 mode: a second "Ajouter" while the blank employee waits goes back to him.
    void blankEmployeeWaitsForHisNumber()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        s.BadgeMode = 3;
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* ajouter = w.findChild<QPushButton*>(QStringLiteral("ajouterPushButton"));
        QVERIFY(userClick(ajouter));
        // In mode 3, a new employee waits on thirteen zeros until his number is typed.
        QCOMPARE(w.directory().badge(), QStringLiteral("0000000000000"));
        auto* grid = w.findChild<QTableView*>(QStringLiteral("salariesTableView"));
        // The other row is picked so that the click leaves the blank employee.
        const int row = w.directory().employees().position() == 0 ? 1 : 0;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        QVERIFY(w.directory().badge() != QLatin1String("0000000000000"));
        QVERIFY(userClick(ajouter));
        // The second "Ajouter" goes back to the blank employee with this message and adds no one.
        QCOMPARE(ui.messages(), QStringList{"Ce salarié attend encore son numéro de badge : "
                                            "saisissez-le avant d'en ajouter un autre."});
        QCOMPARE(w.directory().badge(), QStringLiteral("0000000000000"));
        auto* badge = w.findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"));
        QCOMPARE(QApplication::focusWidget(), badge);
        // Four rows means the fixture's employees plus the one blank employee, with no second
        // blank row.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT COUNT(*) FROM Utilisateurs")).toInt(), 4);
        // His number typed where the focus is, then Enter.
        for (const char c : {'7', '7', '7'})
            QTest::keyClick(QApplication::focusWidget(), c);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // 777 is padded to 777000000000; with weights 1,3,1 the sum is 7+21+7 = 35, so the check
        // digit is 5.
        QCOMPARE(w.directory().badge(), QStringLiteral("7770000000005"));
    }

    // A 13-digit badge is shown whole in the list.
    void thirteenDigitBadgeShownWhole()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        s.BadgeMode = 3;
        Session session;
        TestContext context(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(context);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A new employee starts on the blank 13-digit code.
        QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(w.directory().badge(), QStringLiteral("0000000000000"));
        auto* grid = w.findChild<QTableView*>(QStringLiteral("salariesTableView"));
        int row = -1;
        // The blank code is looked for in column 1, the badge column; the last match is kept.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 1).data().toString() == QLatin1String("0000000000000"))
                row = r;
        QVERIFY(row >= 0);
        const QModelIndex cell = grid->model()->index(row, 1);
        // The text and the cell's margins, as the style draws them.
        const int margins =
            2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        // The badge column must be wide enough for the 13 zeros plus that padding, so no digit is
        // cut.
        QVERIFY2(grid->columnWidth(1) >=
                     grid->fontMetrics().horizontalAdvance(cell.data().toString()) + margins,
                 qPrintable(QString::number(grid->columnWidth(1))));
    }

    // Every command of the window has its own underlined letter, and Alt+F closes it as
    // "Fermer" does.
    void mnemonicsOnEveryCommand_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* w : {"Gestion des salariés", "Profiles", "Sites et Services",
                              "Badges de maintenance", "Dotations"})
            QTest::newRow(w) << QString::fromUtf8(w);
    }
    void mnemonicsOnEveryCommand()
    {
        QFETCH(QString, window);
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        // Mode 2 is set for every window; the expected messages are empty, so nothing may prompt
        // while the mnemonics are checked or the window closes.
        s.BadgeMode = 2;
        Session session;
        TestContext context(*f.db, ui, s, session, [] { return 0; });
        std::unique_ptr<QDialog> w;
        if (window == QLatin1String("Gestion des salariés"))
            w = std::make_unique<FrmUtilisateur>(context);
        else if (window == QLatin1String("Profiles"))
            w = std::make_unique<FenQuota>(context);
        else if (window == QLatin1String("Sites et Services"))
            w = std::make_unique<FenSites>(context);
        else if (window == QLatin1String("Badges de maintenance"))
            w = std::make_unique<FenBadgeMaintenance>(context);
        else
            w = std::make_unique<FenDotation>(context);
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // mnemonicFaults returns one entry per problem it finds with the window's command letters,
        // so an empty list means no problem was found.
        QCOMPARE(mnemonicFaults(w.get()), QStringList());
        // Captions that are not commands show no "&".
        QStringList shown;
        // Group box titles and grid headers are only captions, so an "&" in them would show as a
        // literal character.
        for (const QGroupBox* g : w->findChildren<QGroupBox*>())
            shown << g->title();
        for (const QTableView* v : w->findChildren<QTableView*>())
            for (int c = 0; v->model() && c < v->model()->columnCount(); ++c)
                shown << v->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown.filter(QStringLiteral("&")), QStringList());
        // Alt+F must close the window the way "Fermer" does, with no message.
        QTest::keyClick(w->windowHandle(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(ui.messages(), QStringList());
    }

    // EAN-13 mode: a whole code pasted or scanned (13 digits, then Enter) is checked: kept
    // when its check digit is right, refused naming the right one when not, the field
    // selected for the next try. By hand: 4,0,3,1,3,9 weigh 1 and 0,6,8,3,3,3 weigh 3:
    // 20 + 69 = 89, so the check digit of 400638133393 is 1.
    void wholeEan13Code_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("refusal");
        // 4006381333935 ends in 5 where 1 is expected, so the refusal names 1.
        const QString wrong =
            QStringLiteral("Numéro de badge EAN-13 incorrect : le dernier chiffre de "
                           "4006381333935 devrait être 1. Vérifiez le numéro lu, ou tapez ses 12 "
                           "premiers chiffres.");
        QTest::newRow("scanned") << false << "4006381333931" << QString();
        QTest::newRow("pasted") << true << "4006381333931" << QString();
        QTest::newRow("scanned, wrong digit") << false << "4006381333935" << wrong;
        QTest::newRow("pasted, wrong digit") << true << "4006381333935" << wrong;
    }
    void wholeEan13Code()
    {
        QFETCH(bool, paste);
        QFETCH(QString, code);
        QFETCH(QString, refusal);
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        s.BadgeMode = 3;
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* badge = w.findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"));
        // The employee's own badge and name are read before the edit, so both the new and the old
        // row can be checked.
        const QString own = badge->text();
        const QString nom = w.findChild<QLineEdit*>(QStringLiteral("nomLineEdit"))->text();
        badge->setFocus();
        badge->selectAll();
        // Pasting and typing take different input paths into the field; both must leave the whole
        // 13-digit code before Return is pressed.
        if (paste) {
            QGuiApplication::clipboard()->setText(code);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), code);
        }
        QCOMPARE(badge->text(), code);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const QString stored = QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE NoBadge = "
                                              "'%1' AND Nom = '%2'");
        if (refusal.isEmpty()) {
            QCOMPARE(ui.messages(), QStringList());
            QCOMPARE(column(*f.db, stored.arg(code, nom)).toInt(), 1);
            // A valid code replaces the old badge: the name is now under the new code and not
            // under the old one.
            QCOMPARE(column(*f.db, stored.arg(own, nom)).toInt(), 0);
            return;
        }
        QCOMPARE(ui.messages(), QStringList{refusal});
        QCOMPARE(QApplication::focusWidget(), badge);
        // After a refusal, the whole code is selected and the field stays modified, so the
        // corrected code typed next replaces it and is saved on Return.
        QCOMPARE(badge->selectedText(), code);
        QVERIFY(badge->isModified());
        // The refused code is not stored, and the employee keeps his old badge.
        QCOMPARE(column(*f.db, stored.arg(own, nom)).toInt(), 1);
        // The corrected code typed over it is kept.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4006381333931"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(column(*f.db, stored.arg(QStringLiteral("4006381333931"), nom)).toInt(), 1);
    }

    // Edits of the card are not dropped silently: leaving asks, and each answer does
    // what it says.
    void pendingEditsAreAskedFor_data()
    {
        QTest::addColumn<QString>("leave"); // "fermer", "escape", "other", "search"
        QTest::addColumn<int>("answer");    // Ui::Answer
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("stays"); // the window open on the same employee
        // Four ways of leaving times three answers make twelve rows. Yes stores the edit, No drops
        // it, and Cancel keeps the window and the edited text.
        for (const char* leave : {"fermer", "escape", "other", "search"}) {
            QTest::addRow("%s, yes", leave)
                << QString::fromLatin1(leave) << int(Ui::Answer::Yes) << "MARTINEZ" << false;
            QTest::addRow("%s, no", leave)
                << QString::fromLatin1(leave) << int(Ui::Answer::No) << "MARTIN" << false;
            QTest::addRow("%s, cancel", leave)
                << QString::fromLatin1(leave) << int(Ui::Answer::Cancel) << "MARTIN" << true;
        }
    }
    void pendingEditsAreAskedFor()
    {
        QFETCH(QString, leave);
        QFETCH(int, answer);
        QFETCH(QString, stored);
        QFETCH(bool, stays);
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.directory().badge(), QStringLiteral("100001"));
        auto* nom = w.findChild<QLineEdit*>(QStringLiteral("nomLineEdit"));
        QTest::mouseClick(nom, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        // End and then E, Z append to MARTIN, giving the pending edit MARTINEZ.
        for (const char c : {'E', 'Z'})
            QTest::keyClick(QApplication::focusWidget(), c);
        ui.queueAnswer(Ui::Answer(answer));
        if (leave == QLatin1String("fermer")) {
            QVERIFY(userClick(w.findChild<QPushButton*>(QStringLiteral("fermerPushButton"))));
        } else if (leave == QLatin1String("escape")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (leave == QLatin1String("other")) {
            auto* grid = w.findChild<QTableView*>(QStringLiteral("salariesTableView"));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(1, 0)).center());
        } else {
            // The search box, then another employee's badge typed key by key: the
            // question comes when the search finds him, not before.
            QTest::mouseClick(w.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit")),
                              Qt::LeftButton);
            // The badge of 100002 is typed a digit at a time; the single question in the message
            // list shows that it comes once, when the search finds him.
            for (const char c : {'1', '0', '0', '0', '0', '2'})
                QTest::keyClick(QApplication::focusWidget(), c);
        }
        QCOMPARE(ui.messages(), QStringList{"Enregistrer les modifications ?"});
        QCOMPARE(column(*f.db, QStringLiteral("SELECT Nom FROM Utilisateurs WHERE NoBadge = "
                                              "'100001'"))
                     .toString(),
                 stored);
        // Moving to another employee keeps the window open, whatever the answer; only Cancel keeps
        // employee 100001.
        if (leave == QLatin1String("other") || leave == QLatin1String("search")) {
            QVERIFY(w.isVisible());
            QCOMPARE(w.directory().badge(),
                     stays ? QStringLiteral("100001") : QStringLiteral("100002"));
        } else {
            QCOMPARE(w.isVisible(), stays);
        }
        if (stays)
            QCOMPARE(nom->text(), QStringLiteral("MARTINEZ"));
    }

    void libelleIsTypedInUpperCase()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext qContext(*f.db, ui, s, [] { return 0; });
        FenQuota q(qContext);
        q.show();
        QVERIFY(userClick(q.findChild<QPushButton*>(QStringLiteral("ajouterProfilPushButton"))));
        auto* libelle = q.findChild<QLineEdit*>(QStringLiteral("libelleLineEdit"));
        QCOMPARE(libelle->text(), QString());
        // Letters typed in lower case are turned to upper case as they are typed, so "chantier" is
        // stored as CHANTIER.
        QTest::keyClicks(libelle, QStringLiteral("chantier"));
        QCOMPARE(libelle->text(), QStringLiteral("CHANTIER"));
        QTest::keyClick(libelle, Qt::Key_Return);
        QCOMPARE(column(*f.db, QStringLiteral("SELECT COUNT(*) FROM ProfileQuota WHERE Profile = "
                                              "'CHANTIER'"))
                     .toInt(),
                 1);
    }

    // A refused typed value stays focused and selected: what is typed next replaces it,
    // and is what gets saved.
    void refusedProfileNameIsReplaced()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        TestContext qContext(*f.db, ui, s, [] { return 0; });
        FenQuota q(qContext);
        q.show();
        QApplication::setActiveWindow(&q);
        QVERIFY(QTest::qWaitForWindowActive(&q));
        QVERIFY(userClick(q.findChild<QPushButton*>(QStringLiteral("ajouterProfilPushButton"))));
        auto* libelle = q.findChild<QLineEdit*>(QStringLiteral("libelleLineEdit"));
        QTRY_COMPARE(QApplication::focusWidget(), libelle);
        // OPERATEUR already exists, so the Return below is refused.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("operateur"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Ce profile existe déjà !"));
        QCOMPARE(QApplication::focusWidget(), libelle);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("soudeur"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Exactly one of SOUDEUR and OPERATEURSOUDEUR exists, and it is SOUDEUR, so the refused
        // text was replaced rather than added to.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT COUNT(*) FROM ProfileQuota WHERE Profile IN "
                                              "('SOUDEUR', 'OPERATEURSOUDEUR')"))
                         .toString() +
                     u'/' +
                     column(*f.db, QStringLiteral("SELECT COUNT(*) FROM ProfileQuota WHERE "
                                                  "Profile = 'SOUDEUR'"))
                         .toString(),
                 QStringLiteral("1/1"));
    }

    void refusedBadgeIsReplaced()
    {
        DbFixture f;
        ScriptedUi ui;
        AppSettings s = f.settings();
        Session session;
        TestContext wContext(*f.db, ui, s, session, [] { return 0; });
        FrmUtilisateur w(wContext);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* badge = w.findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"));
        const QString own = badge->text();
        const QString nom = w.findChild<QLineEdit*>(QStringLiteral("nomLineEdit"))->text();
        // The clashing badge is picked to differ from the current employee's own, so it is always
        // another employee's.
        const QString other =
            own == QLatin1String("100002") ? QStringLiteral("100001") : QStringLiteral("100002");
        badge->setFocus();
        badge->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), other);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ui.lastMessage(), QStringLiteral("Badge déjà utilisé !"));
        QCOMPARE(QApplication::focusWidget(), badge);
        // After the refusal the field is still focused and selected, so 100009 replaces the taken
        // number.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100009"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(column(*f.db, QStringLiteral("SELECT Nom FROM Utilisateurs WHERE NoBadge = "
                                              "'100009'"))
                     .toString(),
                 nom);
        // The employee's old badge is gone, so the change moved him instead of copying him.
        QCOMPARE(column(*f.db, QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE NoBadge = "
                                              "'%1'")
                                   .arg(own))
                     .toInt(),
                 0);
    }
};

QTEST_MAIN(TstFrmUtilisateur)
#include "tst_frmutilisateur.moc"
