/*
 * Tests the pieces the desktop program goes through at start-up: the password dialog driven by
 * keys and clicks, Startup asking for a password and loading settings, the per-folder
 * SingleInstance lock, the splash and about windows, and a write under a file-size limit. The
 * password tests share the process-wide failed-attempt count of CodeAccesDlg, so init resets it
 * before each test. main has two modes. With "--ecrire-sous-limite FICHIER" it starts
 * AutomatApplication and writes past a size limit, as a child launched by
 * fileSizeLimitKeepsTheOldFile; otherwise it runs the test slots.
 */
#include "app/AboutDialog.h"
#include "app/AutomatApplication.h"
#include "app/SplashWindow.h"
#include "app/Startup.h"
#include "core/Crypte.h"
#include "core/ErrorReport.h"
#include "core/Secrets.h"
#include "core/SingleInstance.h"
#include "core/Version.h"
#include "core/ui/CodeAccesDlg.h"
#include "tests/common/ModalWatchdog.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/UserInput.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

class TstStartup : public QObject
{
    Q_OBJECT

    static void type(CodeAccesDlg& dlg, const char* field, const QString& text)
    {
        // A failing QVERIFY here returns only from this helper; the calling test goes on but is
        // already marked failed.
        auto* edit = dlg.findChild<QLineEdit*>(QString::fromLatin1(field));
        QVERIFY(edit);
        // Cleared first so each call replaces the text of an earlier attempt instead of appending
        // to it.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    // The failed-attempt count outlives each dialog, as attemptsCountOverTheWholeRun shows, so
    // without this reset a test could start with earlier failures counted and end the program too
    // early.
    void init() { CodeAccesDlg::resetFailedAttempts(); }

    // Under a file-size limit set as a shell sets it (the signal at its default), the
    // program lives on: the write fails with its reason and the old file stays.
    void fileSizeLimitKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ancien.bin"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("contenu d'avant");
        }
        QProcess p;
        // Runs in the child before exec. With SIGXFSZ at its default, crossing the limit would
        // kill the child, so the expected normal exit with status 3 depends on what the child's
        // start-up does about that signal.
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            // Soft and hard limit of 64 KiB, while the child writes 256 KiB, so the write has to
            // cross it.
            const rlimit limit{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        // Relaunches this same test binary, which takes the child branch of main.
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--ecrire-sous-limite"), path});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
        // The child prints the QSaveFile error string, which must carry the system's text for a
        // file over its size limit.
        QVERIFY2(p.readAllStandardError().contains("File too large"), "the reason is given");
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("contenu d'avant"));
        // QSaveFile writes into a temporary file beside the target; listing hidden files too
        // proves that file did not stay behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("ancien.bin")});
    }

    void rightPasswordOpens()
    {
        ScriptedUi ui;
        CodeAccesDlg dlg(ui, QStringLiteral("Secret"));
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Contrôle d'accès"));
        type(dlg, "motPasseLineEdit", QStringLiteral("Secret"));
        // Return in the field must confirm like the OK button: Ok set, dialog closed, no message
        // shown.
        QTest::keyClick(dlg.findChild<QLineEdit*>(QStringLiteral("motPasseLineEdit")),
                        Qt::Key_Return);
        QVERIFY(dlg.Ok);
        QVERIFY(!dlg.isVisible());
        QVERIFY(ui.shown().isEmpty());
    }

    void passwordIsCaseSensitive()
    {
        ScriptedUi ui;
        CodeAccesDlg dlg(ui, QStringLiteral("Secret"));
        dlg.show();
        type(dlg, "motPasseLineEdit", QStringLiteral("secret"));
        dlg.confirm();
        QVERIFY(!dlg.Ok);
        // A wrong password gives one untitled message, keeps the dialog open and empties the
        // field.
        QCOMPARE(ui.lastMessage(), QStringLiteral("Mot de passe incorect !"));
        QCOMPARE(ui.shown().last().title, QString());
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.MDP(), QString());
    }

    void twoWrongThenRight()
    {
        ScriptedUi ui;
        CodeAccesDlg dlg(ui, QStringLiteral("abc"));
        dlg.show();
        // Two failures leave the count at 2, below three, so the right password still opens, with
        // exactly two messages shown.
        for (int i = 0; i < 2; ++i) {
            type(dlg, "motPasseLineEdit", QStringLiteral("x"));
            dlg.confirm();
        }
        type(dlg, "motPasseLineEdit", QStringLiteral("abc"));
        dlg.confirm();
        QVERIFY(dlg.Ok);
        QVERIFY(!dlg.programEnded());
        QCOMPARE(ui.messages().size(), 2);
    }

    void thirdWrongEndsTheProgram()
    {
        ScriptedUi ui;
        CodeAccesDlg dlg(ui, QStringLiteral("abc"));
        dlg.show();
        // The third failure ends the program and hides the dialog without setting Ok.
        for (int i = 0; i < 3; ++i) {
            type(dlg, "motPasseLineEdit", QStringLiteral("nope"));
            dlg.confirm();
        }
        QVERIFY(!dlg.Ok);
        QVERIFY(dlg.programEnded());
        QVERIFY(!dlg.isVisible());
        QCOMPARE(CodeAccesDlg::failedAttempts(), 3);
    }

    void attemptsCountOverTheWholeRun()
    {
        ScriptedUi ui;
        {
            // Two failures in this dialog, then it is destroyed; one more in a new dialog makes 2
            // + 1 = 3 and ends the program, so the count is per run.
            CodeAccesDlg first(ui, QStringLiteral("abc"));
            first.show();
            type(first, "motPasseLineEdit", QStringLiteral("1"));
            first.confirm();
            type(first, "motPasseLineEdit", QStringLiteral("2"));
            first.confirm();
        }
        CodeAccesDlg again(ui, QStringLiteral("abc"));
        again.show();
        type(again, "motPasseLineEdit", QStringLiteral("3"));
        again.confirm();
        QVERIFY(again.programEnded());
    }

    void annulerAndEscapeClearOk()
    {
        ScriptedUi ui;
        CodeAccesDlg dlg(ui, QStringLiteral("abc"));
        dlg.show();
        // Set beforehand so the test proves that cancel and Escape clear it.
        dlg.Ok = true;
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("annulerPushButton")),
                          Qt::LeftButton);
        QVERIFY(!dlg.Ok);
        QVERIFY(!dlg.isVisible());
        dlg.show();
        dlg.Ok = true;
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.Ok);
    }

    void activationEmptiesTheField()
    {
        ScriptedUi ui;
        CodeAccesDlg dlg(ui, QStringLiteral("abc"));
        dlg.show();
        type(dlg, "motPasseLineEdit", QStringLiteral("typed"));
        // Hiding and showing again must empty the field.
        dlg.hide();
        dlg.show();
        QCOMPARE(dlg.MDP(), QString());
    }

    void newPasswordMode()
    {
        ScriptedUi ui;
        // No current password; NouveauMDP switches to choosing a new one with a confirmation
        // field.
        CodeAccesDlg dlg(ui, QVariant());
        dlg.show();
        dlg.NouveauMDP();
        auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("okPushButton"));
        auto* second = dlg.findChild<QLineEdit*>(QStringLiteral("confirmationLineEdit"));
        QVERIFY(dlg.NouvMDP);
        QVERIFY(second->isVisible());
        QVERIFY(!ok->isEnabled());
        const auto labels = dlg.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text() == QStringLiteral("Entrez le nouveau mot de passe:");
        }));
        type(dlg, "motPasseLineEdit", QStringLiteral("neuf"));
        type(dlg, "confirmationLineEdit", QStringLiteral("neu"));
        // OK stays disabled while the fields differ: "neuf" against "neu".
        QVERIFY(!ok->isEnabled());
        // QTest turns Qt::Key_F without modifiers into "f", so the confirmation becomes "neuf" and
        // OK is enabled.
        QTest::keyClick(second, Qt::Key_F);
        QVERIFY(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(dlg.Ok);
        QCOMPARE(dlg.MDP(), QStringLiteral("neuf"));
    }

    void noPasswordSetSkipsTheDialog_data()
    {
        QTest::addColumn<QVariant>("motPasse");
        // Three forms of no password: an invalid QVariant, a null QString-typed variant and an
        // empty QString; each must pass without any window.
        QTest::addRow("null") << QVariant();
        QTest::addRow("typed null") << QVariant(QMetaType::fromType<QString>());
        QTest::addRow("empty") << QVariant(QString());
    }
    void noPasswordSetSkipsTheDialog()
    {
        QFETCH(QVariant, motPasse);
        ScriptedUi ui;
        Startup startup(ui);
        QVERIFY(startup.askPassword(motPasse));
        QVERIFY(ui.shown().isEmpty());
    }

    void passwordSetAsksThroughTheDialog()
    {
        ScriptedUi ui;
        Startup startup(ui);
        ModalWatchdog watchdog;
        // Answer the modal dialog once it is up.
        QTimer::singleShot(0, this, [] {
            auto* dlg = qobject_cast<CodeAccesDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            type(*dlg, "motPasseLineEdit", QStringLiteral("pw"));
            QVERIFY(userClick(dlg->findChild<QPushButton*>(QStringLiteral("okPushButton"))));
        });
        QVERIFY(startup.askPassword(QStringLiteral("pw")));
        QVERIFY(!watchdog.fired());
    }

    void secondInstanceIsRefused()
    {
        QTemporaryDir dir;
        SingleInstance first(QStringLiteral("Loading ZUR"), dir.path());
        // A second holder on the same name and folder is refused; acquiring again on the first
        // holder still succeeds after the second is gone.
        QVERIFY(first.acquire());
        {
            SingleInstance second(QStringLiteral("Loading ZUR"), dir.path());
            QVERIFY(!second.acquire());
        }
        QVERIFY(first.acquire());
    }

    void lockIsFreedWhenTheCopyEnds()
    {
        QTemporaryDir dir;
        {
            SingleInstance first(QStringLiteral("Loading ZUR"), dir.path());
            QVERIFY(first.acquire());
        }
        // Destroying the holder frees the lock for the next copy.
        SingleInstance next(QStringLiteral("Loading ZUR"), dir.path());
        QVERIFY(next.acquire());
    }

    // A secrets file that others can read is logged and shown once at start-up.
    void ignoredSecretsShownAtStartup()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(Secrets::fileName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Secrets]\nMotDePasseFixe=ab\n");
        f.close();
        // Owner read and write plus read for others is enough to have the secrets file ignored.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadOther));
        QVERIFY(ErrorReport::CreateErrorLog(dir.path()));
        // Points the error log at this folder and resets its cached location, so the start-up
        // warning lands in MAINTEN.MDB here; both are undone after, so later tests do not log into
        // it.
        qputenv("AUTOMAT_HOME", QFile::encodeName(dir.path()));
        ErrorReport::resetErrorLogFolder();
        ScriptedUi ui;
        Startup startup(ui);
        startup.loadSettings(dir.path());
        QCOMPARE(ui.shown().size(), 1);
        QVERIFY(ui.lastMessage().contains(QStringLiteral("lisible par d'autres utilisateurs")));
        QCOMPARE(ui.shown().last().title, QStringLiteral("Attention"));
        // With the file ignored, the database password is the first five characters of the
        // placeholder password run through Crypte.
        QCOMPARE(startup.credentials().DatabasePassword,
                 Crypte::Crypte(Secrets::placeholders().scrambledPassword,
                                Secrets::placeholders().cryptKey)
                     .left(5));
        ErrorReport::resetErrorLogFolder();
        qunsetenv("AUTOMAT_HOME");
        {
            // A named connection avoids the default one; the inner scope ends the database and
            // query objects before removeDatabase.
            QSqlDatabase log =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal"));
            log.setDatabaseName(dir.filePath(QStringLiteral("MAINTEN.MDB")));
            QVERIFY(log.open());
            QSqlQuery q(QStringLiteral("SELECT Contexte, Erreur FROM Erreurs"), log);
            // Exactly one row: the warning logged with the context "Démarrage".
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("Démarrage"));
            QVERIFY(q.value(1).toString().contains(
                QStringLiteral("lisible par d'autres utilisateurs")));
            QVERIFY(!q.next());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    }

    void splashShowsTitleAndVersion()
    {
        SplashWindow splash;
        QCOMPARE(splash.windowTitle(), QStringLiteral("Loading ZUR"));
        QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
                 QStringLiteral("Version ") + QStringLiteral(AUTOMAT_VERSION));
        // The version must have three parts, such as 1.2.3.
        QVERIFY(QStringLiteral(AUTOMAT_VERSION).count(u'.') == 2);
    }

    // No made-up web address: the guide that comes with the program (here, a copy that is
    // not installed, the sources' one).
    void aboutNamesTheGuide()
    {
        AboutDialog about([] { return true; });
        const QString text = about.findChild<QLabel*>(QStringLiteral("webLabel"))->text();
        QVERIFY2(text.startsWith(QStringLiteral("Guide de l'utilisateur : ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("guide/index.md")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("http")), qPrintable(text));
    }
};

// "--ecrire-sous-limite FICHIER": the desktop program's start-up, then a write past the
// file-size limit its parent set; the status says how the write ended.
int main(int argc, char* argv[])
{
    // Child mode only with exactly this option and one file path.
    if (argc == 3 && qstrcmp(argv[1], "--ecrire-sous-limite") == 0) {
        // Offscreen so the child needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        AutomatApplication app(argc, argv);
        QSaveFile f(QString::fromLocal8Bit(argv[2]));
        // Unbuffered so each write reaches the file and meets the limit itself; status 4 keeps a
        // failed open apart from a failed write.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 4;
        // A short write is retried, as the program's writers do: the next one fails.
        const QByteArray bytes(256 * 1024, 'x');
        qint64 done = 0;
        // w is added only after a positive write. Example: the first write stops at 65536 bytes,
        // the retry of the remaining 196608 fails, and done stays below 262144.
        for (qint64 w = 0; done < bytes.size(); done += w)
            if ((w = f.write(bytes.constData() + done, bytes.size() - done)) <= 0)
                break;
        const bool written = done == bytes.size();
        // Taken right after the writes, so the printed reason is the write's.
        const QString reason = f.errorString();
        // When the write is short, commit is never called, and the QSaveFile is discarded, leaving
        // the old file.
        if (!written || !f.commit()) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            return 3;
        }
        return 0;
    }
    QApplication app(argc, argv);
    // Fixes the font DPI at 96 whatever the screen reports.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstStartup tc;
    // Sets the source folder that QFINDTESTDATA searches.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_startup.moc"
