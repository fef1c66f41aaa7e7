#include "core/AppSettings.h"
#include "core/Session.h"
#include "core/ui/BusyWait.h"
#include "reports/ui/FenCompteRendu.h"
#include "reports/ui/FenCrystalRep.h"
#include "tests/common/DbFixture.h"
#include "tests/common/OtherWorkstation.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/WidgetSteps.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

// Another workstation holds the base's write lock for longer than a moment: a report waits
// with the hourglass and "Annuler", then says in French that the base is busy; a command
// says the same. The other workstation is a real second process.
class TstBusyBase : public QObject
{
    Q_OBJECT

    static QString busyText()
    {
        return QStringLiteral("La base est occupée par un autre poste : réessayez dans un "
                              "instant.");
    }

    struct Site {
        DbFixture f;
        AppSettings s;
        Session session;
        Site()
        {
            QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL"));
            QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/ConsParSite.RPT"),
                        f.dir.filePath(QStringLiteral("RPT SQL/ConsParSite.RPT")));
            s = f.settings();
            session.ReportFolder = f.dir.path() + QStringLiteral("/RPT SQL/");
            QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
            if (ini.open(QIODevice::WriteOnly))
                ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        }
    };

    static QProcess* command(const QString& folder, const QString& sql)
    {
        auto* cmd = new QProcess;
        cmd->start(QStringLiteral(AUTOMAT_CMD),
                   {QStringLiteral("sql"), QStringLiteral("--dossier"), folder, sql});
        cmd->waitForFinished(60000);
        return cmd;
    }

private Q_SLOTS:
    // The report waits in a window that says why, "Annuler" ends the wait at once, and
    // the failure is said in French. Once the other workstation is done, the same report
    // opens.
    void reportWaitsUntilAnnuler()
    {
        Site site;
        const BusyWait busyWait;
        OtherWorkstation other(site.f.path);
        QVERIFY(other.holdsTheLock());
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        QString said;
        bool cancelled = false;
        whenModal([&](QWidget* modal) {
            auto* wait = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(wait);
            said = wait->labelText();
            for (auto* b : wait->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Annuler")) {
                    cancelled = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        });
        QVERIFY(!w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                 QStringLiteral("Consommations par Sites"), QStringLiteral("CA")));
        QVERIFY(cancelled);
        QCOMPARE(said, QStringLiteral("La base est occupée par un autre poste : attente de sa "
                                      "libération…"));
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY2(ui.lastMessage().startsWith(
                     QStringLiteral("Rapport « Consommations par Sites » : ") + busyText()),
                 qPrintable(ui.lastMessage()));
        QVERIFY(!ui.lastMessage().contains(QLatin1String("locked")));
        // The other process still holds its lock: Annuler, not the end of the wait, stopped it.
        QCOMPARE(other.process.state(), QProcess::Running);
        QVERIFY(!QApplication::overrideCursor());

        other.release();
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Consommations par Sites"), QStringLiteral("CA")));
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // "C.A. Mensuel" reads its months on two connections: "Annuler" in the wait gives one
    // message, the base's, naming the report's operation, and no second failure.
    void monthlyReportCancelledOnce()
    {
        Site site;
        QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/ConsParMois.RPT"),
                    site.f.dir.filePath(QStringLiteral("RPT SQL/ConsParMois.RPT")));
        const BusyWait busyWait;
        ScriptedUi ui;
        TestContext context(*site.f.db, ui, site.s, site.session);
        context.context().connector = [&site] { return site.f.connect(); };
        FenCompteRendu w(context);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (const auto& [name, text] :
             {std::pair{"TextDebut", "01/02/2026"}, std::pair{"TextFin", "28/02/2026"}}) {
            auto* e = w.findChild<QLineEdit*>(QLatin1String(name));
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            QTest::keyClicks(e, QString::fromLatin1(text));
        }
        OtherWorkstation other(site.f.path);
        QVERIFY(other.holdsTheLock());
        bool cancelled = false;
        whenModal([&](QWidget* modal) {
            auto* wait = qobject_cast<QProgressDialog*>(modal);
            if (!wait)
                return;
            for (auto* b : wait->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Annuler")) {
                    cancelled = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        });
        QPushButton* monthly = nullptr;
        for (auto* b : w.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("C.A. Mensuel"))
                monthly = b;
        QVERIFY(monthly);
        QTest::mouseClick(monthly, Qt::LeftButton);
        QTRY_VERIFY(cancelled);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QTest::qWait(200);
        QVERIFY2(ui.messages().size() == 1,
                 qPrintable(ui.messages().join(QStringLiteral("\n---\n"))));
        QVERIFY2(ui.lastMessage().startsWith(
                     QStringLiteral("Rapport « Consommations Mensuel » : ") + busyText()),
                 qPrintable(ui.lastMessage()));
        other.release();
        w.close();
    }

    // A lock released while the report waits: the report goes on, and nothing is said.
    void reportGoesOnWhenTheBaseIsFree()
    {
        Site site;
        const BusyWait busyWait;
        OtherWorkstation other(site.f.path);
        QVERIFY(other.holdsTheLock());
        ScriptedUi ui;
        FenCrystalRep w(*site.f.db, ui, site.s, site.session);
        bool shown = false;
        whenModal([&](QWidget* modal) {
            shown = qobject_cast<QProgressDialog*>(modal) != nullptr;
            other.release();
        });
        QVERIFY(w.ImprimerEtat2(QStringLiteral("ConsParSite.RPT"), QString(),
                                QStringLiteral("Consommations par Sites"), QStringLiteral("CA")));
        QVERIFY(shown);
        QCOMPARE(ui.messages(), QStringList());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!QApplication::overrideCursor());
    }

    // automat-cmd waits its 5 s and says it in French; run again once the lock is gone,
    // the same write goes through.
    void commandSaysTheBaseIsBusy()
    {
        Site site;
        OtherWorkstation other(site.f.path);
        QVERIFY(other.holdsTheLock());
        const QString update =
            QStringLiteral("UPDATE Familles SET Libele = 'Occupée' WHERE NoFamille = 1");
        std::unique_ptr<QProcess> cmd(command(site.f.dir.path(), update));
        QVERIFY(cmd->exitCode() != 0);
        const QString err = QString::fromUtf8(cmd->readAllStandardError());
        QVERIFY2(err.contains(busyText()), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("locked")), qPrintable(err));

        other.release();
        cmd.reset(command(site.f.dir.path(), update));
        QCOMPARE(cmd->exitCode(), 0);
        QCOMPARE(site.f.db
                     ->queryNative(QStringLiteral("SELECT Libele FROM Familles WHERE "
                                                  "NoFamille = 1"))
                     .rows[0][0]
                     .toString(),
                 QStringLiteral("Occupée"));
    }
};

QTEST_MAIN(TstBusyBase)
#include "tst_busybase.moc"
