/*
 * Runs this process and another workstation on the same embedded base while the other one holds
 * the write lock. Each row of the first test builds a Desk, a fixture with its settings, scripted
 * UI, session and context, then a Case that drives a real window up to its save. The save is
 * pressed twice during the wait, and a separate read then checks the base through the Case's check
 * query. The other tests check three things: a write started from a timer during that wait fails
 * at once, the print dialog leaves the process's kernel locks on the base and its -shm file
 * unchanged, and locks dropped by closing descriptors are detected before the next write. locksOn
 * reads /proc/locks, so these tests need Linux.
 */
#include "core/Session.h"
#include "core/ui/BusyWait.h"
#include "counter/ui/FenComptoir.h"
#include "reports/ui/ViewerPrinter.h"
#include "stock/ui/FenReception.h"
#include "tests/common/DbFixture.h"
#include "tests/common/OtherWorkstation.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "tests/common/UserInput.h"
#include "tests/common/WidgetSteps.h"
#include "users/ui/FenSites.h"
#include "users/ui/FrmUtilisateur.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Two workstations on one embedded base: the other one holds the write lock while this one
// saves. A second press during the wait starts nothing, the window says success only for
// what a third process then reads, and the lock is free for everyone afterwards.
class TstTwoWorkstations : public QObject
{
    Q_OBJECT

    struct Desk {
        // Declaration order matters: s is initialised from f and context binds f.db, ui, s and
        // session, so all of them must be constructed before context.
        DbFixture f;
        AppSettings s = f.settings();
        ScriptedUi ui;
        Session session;
        TestContext context{*f.db, ui, s, session};
    };

    // A window driven to the point of its write: press() is the user's command, done()
    // what the window shows once it went through.
    struct Case {
        std::unique_ptr<QWidget> window;
        std::function<void()> press;
        std::function<bool()> done;
        // A query run by a separate process after the presses; its first value must equal
        // expected.
        QString check;
        QString expected;
    };
    using Prepare = std::function<Case(Desk&)>;

    // The kernel's record locks this process holds on a file (/proc/locks).
    static int locksOn(const QString& path)
    {
        // Only the inode is used, to recognise the file's entries in /proc/locks; -1 means the
        // file or /proc/locks could not be read.
        struct stat st {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray pid = QByteArray::number(qint64(::getpid()));
        const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino));
        int n = 0;
        for (const QByteArray& line : locks.readAll().split('\n')) {
            // A line such as "1: POSIX ADVISORY WRITE 4242 08:02:917 0 EOF" splits into fields
            // where f[4] is the pid and f[5] ends with ":inode"; with pid 4242 and inode 917 it
            // counts as one lock.
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 5 && f[4] == pid && f[5].endsWith(inode))
                ++n;
        }
        return n;
    }

    static bool showActive(QWidget& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        // The keyboard steps below go to the focused widget, so the window must be active first.
        return QTest::qWaitForWindowActive(&w);
    }

    static Case counter(Desk& d, bool byKey)
    {
        Case c;
        auto w = std::make_unique<FenComptoir>(d.context);
        showActive(*w);
        auto* badge = w->findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"));
        badge->setFocus();
        QTest::keyClicks(badge, QStringLiteral("100001"));
        QTest::keyClick(badge, Qt::Key_Return);
        // After the badge is accepted, focus moves on and the reference 1000 is typed into
        // whatever widget now has it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1000"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* button = w->findChild<QPushButton*>(QStringLiteral("enregistrerPushButton"));
        auto* message = w->findChild<QLabel*>(QStringLiteral("LabelMessage"));
        // F12 goes to the focused widget, while the other variant clicks the save button, so both
        // ways of saving are covered.
        if (byKey)
            c.press = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12); };
        else
            c.press = [button] { QTest::mouseClick(button, Qt::LeftButton); };
        // The message label becomes visible once the issue went through.
        c.done = [message] { return message->isVisible(); };
        c.check = QStringLiteral("SELECT COUNT(*) || '/' || (SELECT QteEnStock FROM "
                                 "ArticleEnStock WHERE Reference = 1000) FROM Ventes "
                                 "WHERE TypeMouvement = 3 AND Utilisateur = '100001'");
        // One issue of one unit: one sale, 40 - 1 in stock.
        c.expected = QStringLiteral("1/39");
        c.window = std::move(w);
        return c;
    }

    static Case employee(Desk& d)
    {
        Case c;
        auto w = std::make_unique<FrmUtilisateur>(d.context);
        showActive(*w);
        // The badge is read from the window, so the check query targets the employee actually
        // shown.
        const QString badge = w->findChild<QLineEdit*>(QStringLiteral("badgeLineEdit"))->text();
        auto* prenom = w->findChild<QLineEdit*>(QStringLiteral("prenomLineEdit"));
        prenom->setFocus();
        // Selecting first makes the typing replace the first name instead of adding to it.
        prenom->selectAll();
        QTest::keyClicks(prenom, QStringLiteral("Paulo"));
        auto* modifier = w->findChild<QPushButton*>(QStringLiteral("modifierPushButton"));
        c.press = [modifier] { QTest::mouseClick(modifier, Qt::LeftButton); };
        c.done = [prenom] { return prenom->text() == QLatin1String("Paulo"); };
        c.check = QStringLiteral("SELECT Prenom FROM Utilisateurs WHERE NoBadge = '%1'").arg(badge);
        c.expected = QStringLiteral("Paulo");
        c.window = std::move(w);
        return c;
    }

    static Case site(Desk& d)
    {
        Case c;
        auto w = std::make_unique<FenSites>(d.context);
        showActive(*w);
        auto* save = w->findChild<QPushButton*>(QStringLiteral("modifierSitePushButton"));
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("ajouterSitePushButton")),
                          Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NANTES"));
        c.press = [save] { QTest::mouseClick(save, Qt::LeftButton); };
        // After a save the button reads "Modifier" again; its mnemonic '&' is removed before
        // comparing.
        c.done = [save] { return save->text().remove(u'&') == QLatin1String("Modifier"); };
        c.check = QStringLiteral("SELECT COUNT(*) FROM Sites WHERE NomSite = 'NANTES'");
        c.expected = QStringLiteral("1");
        c.window = std::move(w);
        return c;
    }

    static Case reception(Desk& d)
    {
        // The open order of 10 units of article 1000, none received yet, is inserted before the
        // window is made, so the window can list it.
        d.f.db->executeNative(QStringLiteral(
            "INSERT INTO CommandeFournisseur (NoCommande, NoFournisseur, DateCommande, Etat) "
            "VALUES (1, 1, '2026-12-01 00:00:00', 'en cours')"));
        d.f.db->executeNative(
            QStringLiteral("INSERT INTO DetailCommandeFournisseur (NoCommande, Reference, Unites, "
                           "UnitesRecues) VALUES (1, 1000, 10, 0)"));
        Case c;
        auto w = std::make_unique<FenReception>(d.context);
        showActive(*w);
        auto* valider = w->findChild<QPushButton*>(QStringLiteral("validerPushButton"));
        c.press = [valider] { QTest::mouseClick(valider, Qt::LeftButton); };
        // d is captured by reference, so the Desk must outlive the Case; the test declares d
        // before c.
        c.done = [&d] { return d.ui.lastMessage() == QStringLiteral("Commande n° 1 : reçue."); };
        // The 10 units once, one journal row.
        c.check = QStringLiteral("SELECT (SELECT QteEnStock FROM ArticleEnStock WHERE Reference = "
                                 "1000) || '/' || COUNT(*) FROM MouvementStock WHERE RefProduit = "
                                 "1000");
        // Stock 40 plus the 10 units received once gives 50, with one movement row; a second
        // reception would show 60/2.
        c.expected = QStringLiteral("50/1");
        c.window = std::move(w);
        return c;
    }

private Q_SLOTS:
    void doublePressDuringALockWritesOnce_data()
    {
        QTest::addColumn<Prepare>("prepare");
        QTest::addRow("comptoir, F12 deux fois")
            << Prepare([](Desk& d) { return counter(d, true); });
        QTest::addRow("comptoir, double clic")
            << Prepare([](Desk& d) { return counter(d, false); });
        QTest::addRow("salariés, Modifier deux fois") << Prepare(&employee);
        QTest::addRow("sites, Enregistrer deux fois") << Prepare(&site);
        QTest::addRow("réception, Valider deux fois") << Prepare(&reception);
    }
    void doublePressDuringALockWritesOnce()
    {
        QFETCH(Prepare, prepare);
        Desk d;
        // Constructed before the window and kept for the whole test.
        const BusyWait busyWait;
        Case c = prepare(d);
        QVERIFY(c.window && c.window->isVisible());
        {
            // Scoped so the other workstation is finished and destroyed before the base is read
            // again.
            OtherWorkstation other(d.f.path, 2000);
            QVERIFY(other.holdsTheLock());
            // The second press comes while the first one waits for the base.
            int seconds = 0;
            // The timer fires from the event loop while the first press is still waiting for the
            // lock, so this is the second press; seconds records that it ran.
            QTimer::singleShot(150, [&] {
                c.press();
                ++seconds;
            });
            c.press();
            // Waits until the timer's press has returned before letting the other process finish.
            QTRY_COMPARE(seconds, 1);
            other.process.waitForFinished(10000);
        }
        // Read by a third process, so only what actually reached the base is seen.
        const QStringList seen = OtherWorkstation::read(d.f.path, c.check);
        QCOMPARE(seen.value(0), c.expected);
        QVERIFY2(c.done(),
                 qPrintable(QStringLiteral("the window does not show what was written: ") +
                            d.ui.messages().join(u'/')));
        // Nothing refused or failed: at most the window's own confirmation.
        QVERIFY2(d.ui.messages().size() <= 1, qPrintable(d.ui.messages().join(u'\n')));
        // Afterwards no one holds the lock any longer, and the busy cursor set during the wait is
        // gone.
        QVERIFY(OtherWorkstation::canWriteAtOnce(d.f.path));
        QTRY_VERIFY(!QApplication::overrideCursor());
    }

    // Anything else the event loop starts during the wait (a timer, another window on its
    // own connection) fails at once with the French text instead of waiting inside the
    // first wait, and the waiting write goes through alone.
    void aWriteStartedDuringTheWaitFailsAtOnce()
    {
        Desk d;
        const BusyWait busyWait;
        // A second connection of this process, standing for another window.
        const std::unique_ptr<Database> otherWindow = d.f.connect();
        // -1 stays only if the timer never ran.
        long failure = -1;
        {
            OtherWorkstation other(d.f.path, 1000);
            QVERIFY(other.holdsTheLock());
            QTimer::singleShot(150, [&] {
                // failureOf gives the error number of what the timer's write threw.
                failure = failureOf([&] {
                    otherWindow->executeNative(QStringLiteral(
                        "UPDATE Utilisateurs SET Prenom = 'Timer' WHERE NoBadge = '100002'"));
                });
            });
            // This transaction waits on the lock held by the other workstation; the timer fires
            // during that wait.
            Database::Transaction tx(*d.f.db);
            d.f.db->executeNative(QStringLiteral(
                "UPDATE Utilisateurs SET Prenom = 'Poste' WHERE NoBadge = '100001'"));
            tx.commit();
        }
        QCOMPARE(failure, long(ErrorNumbers::Unreachable));
        // ORDER BY NoBadge puts 100001 first: its write went through, while 100002 keeps the first
        // name it had.
        QCOMPARE(OtherWorkstation::read(d.f.path, QStringLiteral("SELECT Prenom FROM Utilisateurs "
                                                                 "WHERE NoBadge IN ('100001', "
                                                                 "'100002') ORDER BY NoBadge")),
                 QStringList({QStringLiteral("Poste"), QStringLiteral("Zoé")}));
        QVERIFY(OtherWorkstation::canWriteAtOnce(d.f.path));
    }

    // The print dialog offers no file output of its own (its chooser opens the files it
    // lists, the database's included), and leaves the base's locks as they were.
    void printDialogKeepsTheLocks()
    {
        Desk d;
        // A first query makes the connection open the base and its -shm index, so both hold locks
        // before the counts are taken.
        d.f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Utilisateurs"));
        const int base = locksOn(d.f.path);
        const int index = locksOn(d.f.path + QStringLiteral("-shm"));
        QVERIFY(index > 0);
        QStringList printers;
        bool shown = false;
        // Runs on the modal dialog when it appears: it gathers every combo box entry, then rejects
        // the dialog so the print call returns.
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            shown = dialog != nullptr;
            if (!dialog)
                return;
            for (auto* combo : dialog->findChildren<QComboBox*>())
                for (int i = 0; i < combo->count(); ++i)
                    printers << combo->itemText(i);
            dialog->reject();
        });
        // One A4 page in millimetres and a painter that draws nothing; only the dialog matters
        // here.
        ViewerPrinter::printThroughDialog(
            1, QSizeF(210, 297), [](int, QPainter&, int) {}, nullptr);
        QVERIFY(shown);
        for (const QString& p : printers)
            QVERIFY2(!p.contains(QLatin1String("PDF")), qPrintable(p));
        // Under POSIX, closing any descriptor of a file drops this process's record locks on it,
        // so equal counts mean the dialog closed none.
        QCOMPARE(locksOn(d.f.path), base);
        QCOMPARE(locksOn(d.f.path + QStringLiteral("-shm")), index);
    }

    // Should the process lose its locks all the same (a descriptor of the base or its log
    // closed elsewhere in it), and another workstation then remove the log, the next write
    // is refused in French instead of going into a log nobody reads.
    void lostLocksAreNoticedBeforeWriting()
    {
        Desk d;
        const QString wal = d.f.path + QStringLiteral("-wal");
        d.f.db->executeNative(
            QStringLiteral("UPDATE Utilisateurs SET Prenom = 'Avant' WHERE NoBadge = '100001'"));
        QVERIFY(QFile::exists(wal));
        // Opening and closing each file here drops the process's record locks on it, as POSIX
        // closes do.
        for (const QString& log : {d.f.path, wal, d.f.path + QStringLiteral("-shm")}) {
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            file.close();
        }
        // With no lock left, the other workstation's close removes the log.
        QCOMPARE(OtherWorkstation::read(d.f.path, QStringLiteral("SELECT Prenom FROM "
                                                                 "Utilisateurs WHERE NoBadge = "
                                                                 "'100001'")),
                 QStringList{QStringLiteral("Avant")});
        // The other workstation found no lock left and removed the log on closing.
        QVERIFY(!QFile::exists(wal));
        QString said;
        try {
            // The connection's locks are gone; the write is expected to throw an AppException with
            // the French description instead of going in.
            Database::Transaction tx(*d.f.db);
            d.f.db->executeNative(QStringLiteral(
                "UPDATE Utilisateurs SET Prenom = 'Perdu' WHERE NoBadge = '100001'"));
            tx.commit();
        } catch (const AppException& e) {
            said = e.description();
        }
        QVERIFY2(said.startsWith(QStringLiteral("Les verrous de la base de données")),
                 qPrintable(said));
        QVERIFY(said.contains(QLatin1String("relancez-le")));
        // Reopened, the base takes the write.
        const std::unique_ptr<Database> reopened = d.f.connect();
        reopened->executeNative(
            QStringLiteral("UPDATE Utilisateurs SET Prenom = 'Après' WHERE NoBadge = '100001'"));
        QCOMPARE(OtherWorkstation::read(d.f.path, QStringLiteral("SELECT Prenom FROM "
                                                                 "Utilisateurs WHERE NoBadge = "
                                                                 "'100001'")),
                 QStringList{QStringLiteral("Après")});
    }
};

QTEST_MAIN(TstTwoWorkstations)
#include "tst_twoworkstations.moc"
