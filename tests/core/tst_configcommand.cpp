/*
 * Runs the built automat-cmd program as a child process and checks what its config and
 * init-journal commands print, return and create for temporary folders. The config helper starts
 * one run and collects its exit code, standard output and standard error, so every slot can check
 * both the report and the error text. Each slot builds its own QTemporaryDir, writes any
 * automat.ini it needs, and lets the directory remove itself when the slot ends. Exit code 0 means
 * the folder passed, and 1 means a folder or database was refused.
 */
#include "Crypte.h"
#include "Database.h"
#include "Secrets.h"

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

    // Starts AUTOMAT_CMD with "config" followed by args, then waits at most 30000 ms. Both output
    // streams are decoded as UTF-8 so that accented messages can be compared.
    static Run config(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), QStringList{QStringLiteral("config")} + args);
        p.waitForFinished(30000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void defaultsWithoutIni()
    {
        QTemporaryDir dir;
        // The folder is empty, so every value printed comes from the command's defaults.
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        QCOMPARE(r.status, 0);
        QVERIFY2(
            r.out.contains(QStringLiteral("ConnectionString = uid=sa;pwd=****;driver={SQL Server}; "
                                          "server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''")),
            qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("MaskCardNumbers = oui")));
        QVERIFY(r.out.contains(QStringLiteral("DatabasePassword = ****")));
        // The output must not contain the start of what Crypte::Crypte yields from the placeholder
        // secrets. Only the **** mask may appear where the password is.
        const Secrets s = Secrets::placeholders();
        QVERIFY(!r.out.contains(Crypte::Crypte(s.scrambledPassword, s.cryptKey).left(5)));
    }

    void readsTheFolderIni()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writing sa=0 is expected to leave uid and pwd empty, and Nom supplies the database name
        // GESTION.
        f.write("[Base de donnée]\nsa=0\nNom=GESTION\n[App]\nMasqueCB=oui\n");
        f.close();
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        QCOMPARE(r.status, 0);
        QVERIFY(
            r.out.contains(QStringLiteral("ConnectionString = uid=;pwd=;driver={SQL Server}; "
                                          "server=VOREROZIVER\\AUTOMATE;database=GESTION;dsn=''")));
        QVERIFY(r.out.contains(QStringLiteral("MaskCardNumbers = non")));
    }

    void errorLogCreated()
    {
        QTemporaryDir dir;
        QProcess p;
        // The same QProcess is started a second time below. Each run is awaited before the next
        // one starts.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-journal"), QStringLiteral("--dossier"), dir.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("MAINTEN.MDB"))));
        // A folder whose parent does not exist cannot hold the log, so this run must fail with
        // exit code 1.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("init-journal"), QStringLiteral("--dossier"),
                 dir.filePath(QStringLiteral("absent/x"))});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
    }

    void unusableFolders()
    {
        QTemporaryDir dir;
        Run r = config({QStringLiteral("--dossier"), dir.filePath(QStringLiteral("absent"))});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QStringLiteral("n'existe pas")));

        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The folder exists, but the database file it names does not. The error must name that
        // file.
        f.write("[Base de donnée]\nFichier=manque.sqlite\n");
        f.close();
        r = config({QStringLiteral("--dossier"), dir.path()});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QStringLiteral("manque.sqlite")));

        // An unknown option is rejected with its own exit code, 64, which is distinct from the 1
        // used for a refused folder.
        r = config({QStringLiteral("--inconnu")});
        QCOMPARE(r.status, 64);
    }

    // Fichier= naming something that is not a database: refused with its reason.
    void unusableDatabaseFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addRow("empty file") << "vide.sqlite"
                                    << "est un fichier vide";
        QTest::addRow("folder") << "dossier"
                                << "est un dossier, pas un fichier.";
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
        // All four candidates are created in every row, so that each row differs only in the
        // Fichier= line. Relative names are written as they are, and /dev/null is absolute.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
        QFile(dir.filePath(QStringLiteral("vide.sqlite"))).open(QIODevice::WriteOnly);
        Database::createFile(dir.filePath(QStringLiteral("bonne.sqlite")));
        QFile f(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Base de donnée]\nFichier=" + file.toUtf8() + "\n");
        f.close();
        const Run r = config({QStringLiteral("--dossier"), dir.path()});
        // An empty reason marks the one row that must pass. Every other row must exit with 1 and
        // print both the reason and the file's name.
        QCOMPARE(r.status, reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty())
            QVERIFY2(r.err.contains(reason) && r.err.contains(file), qPrintable(r.err));
        // The empty file must keep size 0 in every row, so config never writes into it, even when
        // it is the file that was named.
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("vide.sqlite"))).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstConfigCommand)
#include "tst_configcommand.moc"
