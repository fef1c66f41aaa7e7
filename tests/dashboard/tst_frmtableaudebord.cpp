#include "app/FrmPrincipal.h"
#include "app/Windows.h"
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/schema/DemoData.h"
#include "dashboard/ui/FrmTableauDeBord.h"
#include "machines/ui/FrmConfigMachine.h"
#include "machines/ui/FrmTournee.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace
{

// An application folder on a demo database, with the [App] lines given.
struct Folder {
    QTemporaryDir dir;
    AppSettings settings;
    explicit Folder(const QString& app)
    {
        {
            auto db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
            DemoData::fill(*db);
            // One article under its alert level for certain.
            db->executeNative(QStringLiteral(
                "UPDATE ArticleEnStock SET StockAlert = 100000 WHERE Reference = "
                "(SELECT MIN(Reference) FROM ArticleEnStock WHERE CodeArticle IS NOT NULL)"));
        }
        QFile ini(dir.filePath(QStringLiteral("automat.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            qFatal("automat.ini");
        ini.write(QStringLiteral("[Base de donnée]\nFichier=demo.sqlite\n%1").arg(app).toUtf8());
        ini.close();
        // The shipped templates of the round, in the report folder.
        QDir(dir.path()).mkpath(QStringLiteral("RPT SQL"));
        for (const QString& name :
             {QStringLiteral("Tournee.RPT"), QStringLiteral("TourneeMachine.RPT")})
            QFile::copy(QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + name),
                        dir.filePath(QStringLiteral("RPT SQL/") + name));
        settings = AppSettings::load(dir.path(), QStringLiteral(","));
    }
};

} // namespace

class TstFrmTableauDeBord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownAtStartWhenAsked_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("shown");
        QTest::newRow("OUI") << QStringLiteral("[App]\nTableauDeBord=OUI\n") << true;
        QTest::newRow("NON") << QStringLiteral("[App]\nTableauDeBord=NON\n") << false;
        QTest::newRow("sans clé") << QString() << false;
    }
    void shownAtStartWhenAsked()
    {
        QFETCH(QString, app);
        QFETCH(bool, shown);
        Folder f(app);
        ScriptedUi ui;
        FrmPrincipal main(ui, f.settings);
        QCOMPARE(main.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(main, ui);
        // Its button, under the others, and its entry in "Gestion".
        QToolButton* b = main.button(QStringLiteral("CmdTableauDeBord"));
        QVERIFY(b && b->isEnabled());
        QCOMPARE(b->text().trimmed(), QStringLiteral("Tableau de bord"));
        bool inMenu = false;
        for (QAction* a : main.menuBar()->actions().first()->menu()->actions())
            inMenu = inMenu || (a->text() == QLatin1String("Tableau de bord") && a->isEnabled());
        QVERIFY(inMenu);
        windows.openAtStart();
        QCOMPARE(windows.isMade(QStringLiteral("CmdTableauDeBord")), shown);
        if (!shown)
            return;
        auto* w = windows.get<FrmTableauDeBord>(QStringLiteral("CmdTableauDeBord"));
        QVERIFY(w->isVisible());
        QTRY_VERIFY(!w->isLoading());
        QCOMPARE(w->data().machines.size(), 8);
        QVERIFY(ui.shown().isEmpty());
        // One screen of 1024 x 768.
        QVERIFY(w->frameGeometry().width() <= 1024);
        QVERIFY(w->frameGeometry().height() <= 768);
    }

    // A machine whose positions cannot be counted has no rate: a dash and its state with
    // why, after the others, never "0,0 %" at the top of the list.
    void noRateShownAsADash_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("state");
        QTest::addRow("rien de prévu")
            << QStringLiteral("UPDATE ConfigMachines SET ReferenceArticle = NULL, CodeArticle = "
                              "NULL, Designation = NULL WHERE NoMachine = 2")
            << QStringLiteral("non calculable : aucune position prévue");
        QTest::addRow("aucun emplacement")
            << QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 2")
            << QStringLiteral("non calculable : aucun emplacement aux positions prévues");
        QTest::addRow("sans portes")
            << QStringLiteral("UPDATE Machines SET NbPorte = 0 WHERE "
                              "NoMachine = 2")
            << QStringLiteral("non calculable : nombre de portes non renseigné");
    }
    void noRateShownAsADash()
    {
        QFETCH(QString, setup);
        QFETCH(QString, state);
        Folder f{QString()};
        auto db = Database::openFile(f.settings.DatabaseFile);
        db->executeNative(setup);
        ScriptedUi ui;
        TestContext context(*db, ui, f.settings);
        const QString file = f.settings.DatabaseFile;
        context.context().connector = [file] { return Database::openFile(file); };
        FrmTableauDeBord w(context);
        QSignalSpy loaded(&w, &FrmTableauDeBord::loaded);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.actualiser();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        auto* table = child<QTableWidget>(w, "machinesTableWidget");
        QCOMPARE(table->rowCount(), 8);
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0)->text() == QLatin1String("2"))
                row = r;
            else
                QVERIFY2(table->item(r, 3)->text().endsWith(QStringLiteral(" %")),
                         qPrintable(table->item(r, 3)->text()));
        }
        QCOMPARE(row, 7);
        // The state the command and the digest give, and no date.
        QCOMPARE(table->item(row, 3)->text(), QStringLiteral("— ") + state);
        QCOMPARE(table->item(row, 7)->text(), QString());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    // "Commandes en retard": the open orders counted, the late ones named; a received
    // order is no longer waited for, late or not.
    void lateOrdersShown()
    {
        Folder f{QString()};
        auto db = Database::openFile(f.settings.DatabaseFile);
        const QDate today = QDate::currentDate();
        const auto order = [&](int daysAgo, int expectedIn, const QString& etat) {
            db->executeNative(QStringLiteral("INSERT INTO CommandeFournisseur (NoFournisseur, "
                                             "DateCommande, DatePrevue, Etat) SELECT MIN(Nauto), "
                                             "?, ?, ? FROM Fournisseur"),
                              {today.addDays(-daysAgo), today.addDays(expectedIn), etat});
            return db->lastInsertId().toLongLong();
        };
        const qint64 late = order(20, -1, QStringLiteral("partiellement reçue"));
        order(2, 5, QStringLiteral("en cours"));
        order(30, -10, QStringLiteral("reçue"));
        const ResultTable supplier =
            db->queryNative(QStringLiteral("SELECT Societe FROM Fournisseur ORDER BY Nauto"));
        ScriptedUi ui;
        TestContext context(*db, ui, f.settings);
        const QString file = f.settings.DatabaseFile;
        context.context().connector = [file] { return Database::openFile(file); };
        FrmTableauDeBord w(context);
        QSignalSpy loaded(&w, &FrmTableauDeBord::loaded);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.actualiser();
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(child<QLabel>(w, "commandesEnRetardLabel")->text(),
                 QStringLiteral("2 commande(s) ouverte(s), 1 en retard : n° %1 %2, prévue le %3.")
                     .arg(late)
                     .arg(supplier.rows.first().value(0).toString(),
                          today.addDays(-1).toString(QStringLiteral("dd/MM/yyyy"))));
        QVERIFY(w.frameGeometry().width() <= 1024 && w.frameGeometry().height() <= 768);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    // A machine that stopped sending sales is on top, in red, and says since when; "Tournée
    // des machines vides au plus tard le" takes the machines whose date, as the list shows
    // it, falls on the day chosen or before.
    void silentOnTopAndRoundOfTheEmpty()
    {
        Folder f{QString()};
        auto db = Database::openFile(f.settings.DatabaseFile);
        // Machine 1 sold every working day of the year; nothing in the last 5 days.
        const QDate today = QDate::currentDate();
        db->executeNative(
            QStringLiteral("DELETE FROM Ventes WHERE IdentMachine = 'DA01' AND LaDate >= ?"),
            {QDateTime(today.addDays(-5), QTime(0, 0))});
        const QDate last =
            db->queryNative(QStringLiteral("SELECT MAX(LaDate) FROM Ventes WHERE IdentMachine = "
                                           "'DA01'"))
                .rows[0][0]
                .toDateTime()
                .date();
        ScriptedUi ui;
        TestContext context(*db, ui, f.settings);
        const QString file = f.settings.DatabaseFile;
        context.context().connector = [file] { return Database::openFile(file); };
        FrmTableauDeBord w(context);
        QList<int> round;
        w.PreparerTournee = [&round](const QList<int>& machines) { round = machines; };
        QSignalSpy loaded(&w, &FrmTableauDeBord::loaded);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.actualiser();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        auto* table = child<QTableWidget>(w, "machinesTableWidget");
        QCOMPARE(table->horizontalHeaderItem(7)->text(), QStringLiteral("Vide le"));
        QCOMPARE(table->horizontalHeaderItem(8)->text(), QStringLiteral("Article"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1"));
        QCOMPARE(
            table->item(0, 7)->text(),
            QStringLiteral("silencieuse depuis le %1").arg(last.toString(QStringLiteral("dd/MM"))));
        QCOMPARE(table->item(0, 1)->foreground().color(), QColor(Qt::red));
        QVERIFY(table->item(1, 1)->foreground().color() != QColor(Qt::red));
        // No row selected: the silent machine shows its red.
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        // The digest's horizon at first: three days from today.
        auto* avant = child<QDateEdit>(w, "avantDateEdit");
        QCOMPARE(avant->date(), today.addDays(3));
        // The date of each row as shown: in "Vide le", or for the silent machine in its
        // tooltip (at its rate before the silence).
        static const QRegularExpression tipDate(QStringLiteral("Vide le (\\d\\d/\\d\\d/\\d{4})"));
        const auto shown = [&](int r) {
            const QRegularExpressionMatch m = tipDate.match(table->item(r, 7)->toolTip());
            return QDate::fromString(m.hasMatch() ? m.captured(1) : table->item(r, 7)->text(),
                                     QStringLiteral("dd/MM/yyyy"));
        };
        // The day of the second dated machine: the machines dated that day at the latest.
        QDate second;
        for (int r = 1, dated = 0; r < table->rowCount() && dated < 2; ++r) {
            const QDate d = shown(r);
            if (d.isValid() && ++dated == 2)
                second = d;
        }
        QVERIFY(second.isValid());
        const QDate day = second;
        QList<int> expected;
        for (int r = 0; r < table->rowCount(); ++r) {
            const QDate d = shown(r);
            if (d.isValid() && d <= day)
                expected << table->item(r, 0)->text().toInt();
        }
        QVERIFY(expected.size() >= 2);
        avant->setFocus();
        avant->setDate(day);
        QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(!round.isEmpty());
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        QList<int> sortedRound = round;
        std::sort(sortedRound.begin(), sortedRound.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(sortedRound, expected);
        // Their rows are selected, as the round takes them.
        QCOMPARE(w.machinesChoisies().size(), expected.size());
        // No machine before today: said, no round.
        round.clear();
        avant->setDate(today.addDays(-30));
        QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
        QTRY_COMPARE(ui.shown().size(), 1);
        QVERIFY(ui.lastMessage().startsWith(
            QStringLiteral("Aucune machine n'est vide au plus tard le")));
        QVERIFY(round.isEmpty());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    // At 1024 x 768 the visit list gets the room: the demonstration's 8 machines without
    // scrolling, "Vide le" and "Article" in view even beside a long state, no row selected.
    void visitListGetsTheRoom()
    {
        Folder f{QString()};
        auto db = Database::openFile(f.settings.DatabaseFile);
        // Machine 2 without slots: the longest state of all.
        db->executeNative(QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 2"));
        const int machines =
            db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Machines")).rows[0][0].toInt();
        QCOMPARE(machines, 8);
        ScriptedUi ui;
        TestContext context(*db, ui, f.settings);
        const QString file = f.settings.DatabaseFile;
        context.context().connector = [file] { return Database::openFile(file); };
        FrmTableauDeBord w(context);
        w.resize(1020, 764); // the frame within 1024 x 768
        QSignalSpy loaded(&w, &FrmTableauDeBord::loaded);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.actualiser();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(w.frameGeometry().width() <= 1024 && w.frameGeometry().height() <= 768);
        auto* table = child<QTableWidget>(w, "machinesTableWidget");
        QCOMPARE(table->rowCount(), machines);
        QCOMPARE(table->verticalScrollBar()->maximum(), 0);
        const int last = table->rowCount() - 1;
        QVERIFY2(table->rowViewportPosition(last) + table->rowHeight(last) <=
                     table->viewport()->height(),
                 qPrintable(QStringLiteral("%1 rows in %2 px")
                                .arg(table->rowCount())
                                .arg(table->viewport()->height())));
        for (int c : {7, 8})
            QVERIFY2(table->columnViewportPosition(c) + table->columnWidth(c) <=
                         table->viewport()->width(),
                     qPrintable(table->horizontalHeaderItem(c)->text()));
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    // At 1024 x 768 the months' figures are read in a list beside the bars, in letters of
    // the window's size, each month's quantity as the sales tables give it.
    void monthsReadableBesideTheChart()
    {
        Folder f{QString()};
        auto db = Database::openFile(f.settings.DatabaseFile);
        ScriptedUi ui;
        TestContext context(*db, ui, f.settings);
        const QString file = f.settings.DatabaseFile;
        context.context().connector = [file] { return Database::openFile(file); };
        FrmTableauDeBord w(context);
        w.resize(1020, 764); // the frame within 1024 x 768
        QSignalSpy loaded(&w, &FrmTableauDeBord::loaded);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.actualiser();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY2(w.frameGeometry().width() <= 1024 && w.frameGeometry().height() <= 768,
                 qPrintable(QStringLiteral("%1 x %2")
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())));
        auto* months = child<QTableWidget>(w, "moisTableWidget");
        QVERIFY(months->isVisible());
        QVERIFY(QFontInfo(months->font()).pixelSize() >= 11);
        QCOMPARE(months->rowCount(), 13);
        const QDate today = QDate::currentDate();
        const QDate current(today.year(), today.month(), 1);
        qint64 total = 0;
        for (int i = 0; i < 13; ++i) {
            const QDate first = current.addMonths(i - 12);
            const qint64 quantity =
                db->queryNative(
                      QStringLiteral("SELECT COALESCE(SUM(D.Quantite), 0) FROM Ventes V, "
                                     "DetailVente D WHERE ((D.nove IS NOT NULL AND D.nove = V.No) "
                                     "OR (D.nove IS NULL AND D.NumVente = V.NumVente)) AND "
                                     "V.LaDate >= ? AND V.LaDate < ?"),
                      {first.toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                       first.addMonths(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))})
                    .rows[0][0]
                    .toLongLong();
            total += quantity;
            QCOMPARE(months->item(i, 0)->text(), first.toString(QStringLiteral("MM/yyyy")));
            QCOMPARE(months->item(i, 1)->text(), QLocale().toString(quantity));
            // The whole row shows: no figure cut.
            QVERIFY(months->columnWidth(1) >=
                    months->fontMetrics().horizontalAdvance(months->item(i, 1)->text()));
        }
        QVERIFY(total > 0);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    // A machine that cannot be laid out is said apart, not among the round's machines,
    // on screen and in the PDF saved from the window.
    void leftOutMachineApart()
    {
        Folder f{QString()};
        auto db = Database::openFile(f.settings.DatabaseFile);
        db->executeNative(QStringLiteral("UPDATE Machines SET NbPorte = 0 WHERE NoMachine = 3"));
        const QString location = db->queryNative(QStringLiteral("SELECT Location FROM Machines "
                                                                "WHERE NoMachine = 3"))
                                     .rows.value(0)
                                     .value(0)
                                     .toString()
                                     .trimmed();
        ScriptedUi ui;
        ModalWatchdog watchdog(20000);
        TestContext context(*db, ui, f.settings);
        const QString pdf = f.dir.filePath(QStringLiteral("tournee.pdf"));
        ui.queueFileName(pdf);
        QString heading, apart;
        whenModal([&](QWidget* modal) {
            heading = child<QLabel>(*modal, "machinesLabel")->text();
            auto* label = child<QLabel>(*modal, "nonPrepareesLabel");
            apart = label->isVisible() ? label->text() : QStringLiteral("(caché)");
            QTest::keyClick(modal->windowHandle(), Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY(QFile::exists(pdf));
            key(Qt::Key_Escape);
        });
        FrmTournee::preparer({1, 3, 6}, context, nullptr);
        QVERIFY(!watchdog.fired());
        QVERIFY2(apart.startsWith(QStringLiteral("Machines non préparées : 3 (")),
                 qPrintable(apart));
        QVERIFY2(!heading.contains(QStringLiteral("3 (") + location), qPrintable(heading));
        QVERIFY2(heading.contains(QStringLiteral("6 (")), qPrintable(heading));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString pages = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(pages.contains(apart), qPrintable(pages));
        QVERIFY2(pages.contains(QStringLiteral("Machines : 1, 6")), qPrintable(pages));
        QVERIFY2(!pages.contains(QStringLiteral("Machine 3 -")), qPrintable(pages));
    }

    // A new user: the dashboard from its button, Enter on a machine opens that machine's
    // window, Tab to the alerts and Enter opens the article's card, the whole list for a
    // round, Escape out of each window.
    void userPath()
    {
        Folder f{QString()};
        ScriptedUi ui;
        ModalWatchdog watchdog(20000);
        FrmPrincipal main(ui, f.settings);
        QCOMPARE(main.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(main, ui);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(userClick(main.button(QStringLiteral("CmdTableauDeBord"))));
        auto* w = windows.get<FrmTableauDeBord>(QStringLiteral("CmdTableauDeBord"));
        QVERIFY(w && w->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_VERIFY(!w->isLoading());
        const TableauDeBord::Data data = w->data();
        QCOMPARE(data.machines.size(), 8);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("machinesTableWidget"));

        // The first machine of the list that is not a locker machine, reached by the arrows.
        int row = 0;
        while (data.machines[row].machine.isLocker())
            ++row;
        for (int i = 0; i < row; ++i)
            key(Qt::Key_Down);
        const int expected = data.machines[row].machine.NoMachine;
        int seen = 0;
        whenModal([&](QWidget* modal) {
            auto* m = qobject_cast<FrmConfigMachine*>(modal);
            seen = m ? m->layout().machine().NoMachine : -1;
            // Escape: back to the list, then out.
            key(Qt::Key_Escape);
            key(Qt::Key_Escape);
        });
        key(Qt::Key_Return);
        QCOMPARE(seen, expected);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(w->isVisible());

        // Tab to the alerts: "Tout sélectionner", "Préparer la tournée", "Tournée des
        // machines vides au plus tard le", the day (one Tab per part of the date), then the list.
        w->activateWindow();
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == w);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(),
                     QStringLiteral("machinesTableWidget"));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(),
                 QStringLiteral("tourneeVidesPushButton"));
        for (int i = 0; i < 4 && QApplication::focusWidget()->objectName() !=
                                     QLatin1String("alertesTableWidget");
             ++i)
            key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("alertesTableWidget"));
        QVERIFY(!data.alerts.isEmpty());
        const int reference = data.alerts[0].reference;
        key(Qt::Key_Return);
        QVERIFY2(ui.shown().isEmpty(), qPrintable(ui.lastMessage()));
        FrmStock* stock = windows.stock();
        QVERIFY(stock && stock->isVisible());
        QCOMPARE(stock->catalogue().card().value(QStringLiteral("Reference")).toInt(), reference);
        stock->close();

        // The whole list makes one round.
        w->activateWindow();
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == w);
        QVERIFY(userClick(w->findChild<QPushButton*>(QStringLiteral("toutPushButton"))));
        QCOMPARE(w->machinesChoisies().size(), 8);
        int lines = -1;
        // The sheet and the machines' pages saved as PDF from the round's window (Alt+D).
        const QString pdf = f.dir.filePath(QStringLiteral("tournee"));
        ui.queueFileName(pdf);
        whenModal([&](QWidget* modal) {
            auto* t = qobject_cast<FrmTournee*>(modal);
            lines = t ? int(t->round().lines.size()) : -2;
            auto* table = modal->findChild<QTableWidget*>(QStringLiteral("lignesTableWidget"));
            if (table && table->rowCount() != lines + 1)
                lines = -3;
            QVERIFY(modal->frameGeometry().height() <= 768);
            // Enter in the list is no button's: none is the default one.
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->isDefault())
                    lines = -4;
            QTest::keyClick(modal->windowHandle(), Qt::Key_D, Qt::AltModifier);
            // A mnemonic clicks its button after the button's animation.
            QTRY_VERIFY(QFile::exists(pdf + QStringLiteral(".pdf")));
            key(Qt::Key_Escape);
        });
        QTest::keyClick(w, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(lines != -1);
        QVERIFY(lines > 0);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!watchdog.fired());
        QCOMPARE(ui.shown().size(), 2);
        QCOMPARE(ui.shown().at(0).kind, QStringLiteral("save"));
        QVERIFY(ui.lastMessage().contains(pdf + QStringLiteral(".pdf")));
        ui.clear();
        {
            QProcess text;
            text.start(
                QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), pdf + QStringLiteral(".pdf"), QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString pages = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(pages.contains(QStringLiteral("Préparation de tournée")), qPrintable(pages));
            // The company at the head of the pages, and a page for each of the 8 machines.
            auto db = Database::openFile(f.settings.DatabaseFile);
            const QString company = db->queryNative(QStringLiteral("SELECT Nom FROM InfoSociete"))
                                        .rows.value(0)
                                        .value(0)
                                        .toString();
            QVERIFY(!company.isEmpty());
            QVERIFY2(pages.contains(company), qPrintable(pages));
            const auto machines = db->queryNative(QStringLiteral("SELECT NoMachine FROM Machines"));
            QCOMPARE(machines.rows.size(), 8);
            for (const auto& r : machines.rows)
                QVERIFY2(pages.contains(QStringLiteral("Machine %1 - ").arg(r.value(0).toInt())),
                         qPrintable(pages));
        }

        // "Synchro" from here: without a server the run says so, and the dashboard reads
        // again, showing the run's record.
        QVERIFY(ui.shown().isEmpty());
        QSignalSpy loaded(w, &FrmTableauDeBord::loaded);
        QVERIFY(userClick(w->findChild<QPushButton*>(QStringLiteral("synchroPushButton"))));
        QTRY_VERIFY(loaded.count() >= 1);
        QCOMPARE(ui.shown().size(), 1);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("Aucun serveur de synchronisation")));
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("synchroLabel"))
                    ->text()
                    .contains(QStringLiteral("non effectuée")));

        // Escape closes the dashboard.
        w->activateWindow();
        QTRY_VERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->window() == w,
                     qPrintable(QApplication::focusWidget()
                                    ? QApplication::focusWidget()->objectName() + u'/' +
                                          QApplication::focusWidget()->window()->objectName()
                                    : QStringLiteral("aucun")));
        key(Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QVERIFY(!watchdog.fired());
        QCOMPARE(ui.shown().size(), 1);
    }
};

QTEST_MAIN(TstFrmTableauDeBord)
#include "tst_frmtableaudebord.moc"
