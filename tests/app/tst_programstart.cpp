#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program as a user starts it: its arguments, a display that does not answer, a
// folder not prepared yet, a second copy on the same folder and one on another folder.
class TstProgramStart : public QObject
{
    Q_OBJECT

    static QString program() { return QStringLiteral(AUTOMAT_BIN_DIR "/bin/automat"); }

    QTemporaryDir m_runtime;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("AUTOMAT_HOME"));
        return env;
    }

    // Waits until standard error holds the text; what was read stays in *err.
    static bool waitForError(QProcess& p, const QString& text, QString* err)
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            *err += QString::fromUtf8(p.readAllStandardError());
            if (err->contains(text))
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
            p.waitForReadyRead(200);
        }
        return false;
    }

    static void stop(QProcess& p)
    {
        p.kill();
        p.waitForFinished(10000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(program())); }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::addRow("no value") << QStringList{"--dossier"}
                                  << "automat : l'option « --dossier » attend une valeur";
        QTest::addRow("missing folder") << QStringList{"--dossier", "/inexistant/automat"}
                                        << "automat : le dossier « /inexistant/automat » "
                                           "n'existe pas.";
        QTest::addRow("empty text") << QStringList{"--dossier="}
                                    << "automat : --dossier attend un dossier, pas un texte vide.";
        QTest::addRow("unknown") << QStringList{"--dosier", "/tmp"}
                                 << "automat : option inconnue « --dosier »";
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program(), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 64);
        // The reason, then the usage.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 reason + QStringLiteral("\nusage : automat [--dossier DOSSIER]\n"));
    }

    // A display named but not answering: French, and the status of no display, not abort.
    void displayThatDoesNotAnswer()
    {
        QProcess p;
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1297"));
        p.setProcessEnvironment(env);
        p.start(program(), {});
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.startsWith(QStringLiteral("automat : l'écran « :1297 » ne répond pas")),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("qt.qpa")), qPrintable(err));
    }

    // --dossier is the folder of the run; one copy per folder, and a second one on the same
    // folder says why it ends.
    void oneCopyPerFolder()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        const QString notPrepared =
            QStringLiteral("Le dossier de l'application « %1 » n'est pas préparé");
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(program(), {QStringLiteral("--dossier"), a.path()});
        QString err;
        // It waits on the first-start question, holding its folder.
        QVERIFY2(waitForError(first, notPrepared.arg(a.path()), &err), qPrintable(err));

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(program(), {QStringLiteral("--dossier=") + a.path()});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        const QString secondErr = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(
            secondErr.contains(
                QStringLiteral("Le programme est déjà ouvert sur le dossier « %1 »").arg(a.path())),
            qPrintable(secondErr));

        // Another folder is another copy's.
        QProcess other;
        other.setProcessEnvironment(environment());
        other.start(program(), {QStringLiteral("--dossier"), b.path()});
        QString otherErr;
        QVERIFY2(waitForError(other, notPrepared.arg(b.path()), &otherErr), qPrintable(otherErr));
        stop(other);
        stop(first);
    }
};

QTEST_GUILESS_MAIN(TstProgramStart)
#include "tst_programstart.moc"
