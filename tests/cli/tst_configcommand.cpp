/*
 * Runs automat-cmd config and init-journal as child processes on temporary application folders and
 * checks the settings shown, the reasons given and the exit status. The status is 0 when the
 * folder is usable, 1 when it is not ready and 64 when the command line or the folder argument is
 * refused. Each test writes its own automat.ini, plus a database file made by Database::createFile
 * where one is needed, before the run. folderArgument gives the child an AUTOMAT_HOME that points
 * at a second prepared folder, so the output shows which of the two was read.
 */
#include "core/Crypte.h"
#include "core/Secrets.h"
#include "core/db/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// automat-cmd config: the check an installer runs on an application folder.
class TstConfigCommand : public QObject
{
    Q_OBJECT

    struct Run {
        int status;
        QString out;
        QString err;
    };

    static Run config(const QStringList& args)
    {
        QProcess p;
        // config is always the first argument, so args holds only its options.
        p.start(QStringLiteral(AUTOMAT_CMD), QStringList{QStringLiteral("config")} + args);
        p.waitForFinished(30000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void defaultsWithoutIni()
    {
        QTemporaryDir dir;
        // An empty temporary folder, so nothing overrides the built-in defaults.
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        // The defaults are shown, but a folder without automat.ini is not ready: said, with
        // what to do, and the status says it too.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("automat.ini manque dans « %1 »").arg(dir.path())) &&
                     r.err.contains(QStringLiteral("automat-cmd init-db")),
                 qPrintable(r.err));
        // The default connection text, with its password shown only as ****.
        QVERIFY2(r.out.contains(QStringLiteral("Connexion : uid=sa;pwd=****;driver={SQL Server}; "
                                               "server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''")),
                 qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("Numéros de carte masqués : oui")));
        QVERIFY(r.out.contains(QStringLiteral("Mot de passe de la base : ****")));
        const Secrets s = Secrets::placeholders();
        // Crypte::Crypte applied to the placeholder scrambled password and key gives the text that
        // must not be shown; matching only its first five characters also catches a partial leak.
        QVERIFY(!r.out.contains(Crypte::Crypte(s.scrambledPassword, s.cryptKey).left(5)));
    }

    void readsTheFolderIni()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Base de donnée]\nsa=0\nNom=GESTION\n[App]\nMasqueCB=oui\n");
        f.close();
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        QCOMPARE(r.status, 0);
        // sa=0 and Nom=GESTION give an empty uid and pwd and the database GESTION, while the
        // server keeps its default.
        QVERIFY(
            r.out.contains(QStringLiteral("Connexion : uid=;pwd=;driver={SQL Server}; "
                                          "server=VOREROZIVER\\AUTOMATE;database=GESTION;dsn=''")));
        QVERIFY(r.out.contains(QStringLiteral("Numéros de carte masqués : non")));
    }

    // A file base: its file, and nothing of a server the site does not have; every key in
    // French.
    void fileBaseShowsNoServer()
    {
        QTemporaryDir dir;
        // A real database file, so Fichier= names something the check accepts and the status can
        // be 0.
        Database::createFile(dir.filePath(QStringLiteral("base.sqlite")));
        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Base de donnée]\nFichier=base.sqlite\n");
        f.close();
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        QCOMPARE(r.status, 0);
        // Fichier is relative in the ini but shown as the full path inside the folder.
        QVERIFY2(r.out.contains(QStringLiteral("Fichier de la base : %1")
                                    .arg(dir.filePath(QStringLiteral("base.sqlite")))),
                 qPrintable(r.out));
        for (const char* server : {"SQL Server", "VOREROZIVER", "ZUR", "Connexion", "uid="})
            QVERIFY2(!r.out.contains(QLatin1StringView(server)), server);
        // English key names must not appear in the output; a failing name is reported on its own.
        for (const char* english :
             {"ApplicationFolder", "IniPath", "DecimalSeparator", "ImageFolder", "DatabaseFile",
              "MaskCardNumbers", "BadgeMode", "BadgeReaderPort", "ShoeSizeFamily", "HandSizeFamily",
              "ReservedProfile", "Secrets"})
            QVERIFY2(!r.out.contains(QLatin1StringView(english)), english);
        // Nothing on standard error: a usable file base gives no warning.
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }

    // init-journal creates MAINTEN.MDB in an existing folder and exits 0; run on a path below a
    // missing folder, it exits 64 instead of creating anything.
    void errorLogCreated()
    {
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-journal"), QStringLiteral("--dossier"), dir.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("MAINTEN.MDB"))));
        // The same QProcess is started again once the first run has finished.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-journal"), QStringLiteral("--dossier"),
                 dir.filePath(QStringLiteral("absent/x"))});
        QVERIFY(p.waitForFinished(30000));
        // A folder that does not exist is a wrong argument, refused as such.
        QCOMPARE(p.exitCode(), 64);
        QVERIFY(
            QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("n'existe pas")));
    }

    // Three ways config fails: a missing folder (64), an ini whose Fichier names no existing file
    // (1, with the file named), and an unknown option (64).
    void unusableFolders()
    {
        QTemporaryDir dir;
        Run r = config({QStringLiteral("--dossier"), dir.filePath(QStringLiteral("absent"))});
        QCOMPARE(r.status, 64);
        QVERIFY(r.err.contains(QStringLiteral("n'existe pas")));

        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Base de donnée]\nFichier=manque.sqlite\n");
        f.close();
        r = config({QStringLiteral("--dossier"), dir.path()});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QStringLiteral("manque.sqlite")));

        // Without --dossier: the status must be 64 whatever folder the environment would give.
        r = config({QStringLiteral("--inconnu")});
        QCOMPARE(r.status, 64);
    }

    // The folder of --dossier wins over AUTOMAT_HOME; a bad command line is a usage error
    // that names its reason. "@" in the arguments stands for the folder chosen.
    void folderArgument_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("used"); // "chosen", "home" or none
        QTest::addColumn<QString>("error");
        const QString config = QStringLiteral("config");
        const QString journal = QStringLiteral("init-journal");
        // --dossier with a separate value and --dossier=value must both pick the chosen folder;
        // with no --dossier, the folder of AUTOMAT_HOME is used.
        QTest::addRow("config --dossier")
            << config << QStringList{"--dossier", "@"} << 0 << "chosen"
            << "";
        QTest::addRow("config --dossier=") << config << QStringList{"--dossier=@"} << 0 << "chosen"
                                           << "";
        QTest::addRow("config AUTOMAT_HOME") << config << QStringList{} << 0 << "home"
                                             << "";
        QTest::addRow("init-journal --dossier")
            << journal << QStringList{"--dossier", "@"} << 0 << "chosen"
            << "";
        // Error rows expect 64 and name no folder; the reason must be on standard error and
        // standard output must stay empty.
        QTest::addRow("config no value") << config << QStringList{"--dossier"} << 64 << ""
                                         << "l'option « --dossier » attend une valeur";
        QTest::addRow("init-journal no value") << journal << QStringList{"--dossier"} << 64 << ""
                                               << "l'option « --dossier » attend une valeur";
        QTest::addRow("unknown option") << config << QStringList{"--dosier", "@"} << 64 << ""
                                        << "option inconnue « --dosier »";
        // The --force option of init-cp is a switch, so giving it a value with = is refused.
        QTest::addRow("value to a switch")
            << QStringLiteral("init-cp") << QStringList{"--force=oui"} << 64 << ""
            << "l'option « --force » ne prend pas de valeur";
    }
    void folderArgument()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, used);
        QFETCH(QString, error);
        QTemporaryDir chosen;
        QTemporaryDir home;
        // Both folders prepared: which one is used is what this test looks at.
        for (const QTemporaryDir* d : {&chosen, &home}) {
            QFile ini(d->filePath(QStringLiteral("automat.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // Both ini files have the same content, so only the paths in the output tell the two
            // folders apart.
            ini.write("[App]\nMasqueCB=OUI\n");
        }
        for (QString& a : args)
            a.replace(u'@', chosen.path());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // AUTOMAT_HOME is always set to the second folder, so a row that passes --dossier shows
        // that the argument wins over the environment.
        env.insert(QStringLiteral("AUTOMAT_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(AUTOMAT_CMD), QStringList{command} + args);
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), status);
        if (!used.isEmpty()) {
            const QString wanted = used == QLatin1String("chosen") ? chosen.path() : home.path();
            const QString other = used == QLatin1String("chosen") ? home.path() : chosen.path();
            // The folder used must appear and the other must not; for example, config
            // --dossier=<chosen> must name chosen and never home.
            QVERIFY2(out.contains(wanted) && !out.contains(other), qPrintable(out));
        }
        if (!error.isEmpty()) {
            QVERIFY2(err.contains(error), qPrintable(err));
            // A usage error repeats the usage line of the command on standard error.
            QVERIFY2(err.contains(QStringLiteral("usage : automat-cmd ") + command),
                     qPrintable(err));
            QVERIFY(out.isEmpty());
        }
    }

    // Fichier= naming something that is not a database: refused with its reason.
    void unusableDatabaseFile_data()
    {
        // The reason expected on standard error, or empty for the file that must be accepted.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addRow("empty file") << "vide.sqlite"
                                    << "est un fichier vide";
        QTest::addRow("folder") << "dossier"
                                << "est un dossier, pas un fichier.";
        // An absolute path: /dev/null exists on the system and is a character device, not a
        // regular file.
        QTest::addRow("device") << "/dev/null"
                                << "n'est pas un fichier ordinaire";
        QTest::addRow("good file") << "bonne.sqlite"
                                   << "";
    }
    void unusableDatabaseFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
        // Every row prepares all the candidates, so only the Fichier line differs between rows;
        // the empty file comes from opening a temporary QFile for writing.
        QFile(dir.filePath(QStringLiteral("vide.sqlite"))).open(QIODevice::WriteOnly);
        Database::createFile(dir.filePath(QStringLiteral("bonne.sqlite")));
        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Base de donnée]\nFichier=" + file.toUtf8() + "\n");
        f.close();
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        // A refused file gives 1, with both the reason and the file name on standard error; the
        // good file gives 0.
        QCOMPARE(r.status, reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty())
            QVERIFY2(r.err.contains(reason) && r.err.contains(file), qPrintable(r.err));
        // vide.sqlite must still be empty after every row, which shows the check did not create a
        // database in it.
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("vide.sqlite"))).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstConfigCommand)
#include "tst_configcommand.moc"
