/*
 * Runs the built program's "synchro" subcommand as a child process against a local FTP server and
 * a per-test site folder, then checks its exit code, its printed text and the database rows it
 * leaves. Each test puts workbook files on the server, either copied fixtures or ones built by
 * writeBigWorkbook, then builds a SynchroSite on the server's port. It runs the command through
 * synchro() or its own QProcess and compares what came out. The expected codes are 0 when every
 * file went in, 2 when a file is named as not integrated, and 1 when the run could not sync at
 * all. Tests that mount small tmpfs file systems need root and skip without it, and tests on
 * PostgreSQL need a shared server.
 */
#include "SynchroFixture.h"
#include "formats/XlsWorkbook.h"
#include "sync/SynchroServ.h"
#include "tests/common/PgServer.h"

#include <QtTest>

namespace
{

// Outcome of one command run. code stays -1 when the process did not finish in time, so a hang
// fails the exit-code comparison instead of matching a real code.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs "synchro --dossier folder" and waits at most two minutes. On a timeout it returns the Run
// with code -1 and empty texts. Both streams are read whole, as UTF-8, only after the process
// exits.
Run synchro(const QString& folder)
{
    QProcess p;
    p.start(QStringLiteral(AUTOMAT_CMD),
            {QStringLiteral("synchro"), QStringLiteral("--dossier"), folder});
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A machine's file of many lines, by the project's own writer.
bool writeBigWorkbook(const QString& path, int lines)
{
    XlsWorkbook book;
    book.addSheet(QStringLiteral("Detail"));
    // Row 0 holds the column names the reader looks for on the "Detail" sheet, so data rows start
    // at row 1.
    const QStringList header{QStringLiteral("NumVente"),     QStringLiteral("LaDate"),
                             QStringLiteral("IdentMachine"), QStringLiteral("Utilisateur"),
                             QStringLiteral("Reference"),    QStringLiteral("Designation"),
                             QStringLiteral("Quantite"),     QStringLiteral("Montant")};
    for (int c = 0; c < header.size(); ++c)
        book.setCell(0, c, header[c]);
    // Row r is dated r*37 seconds after start, so row 100 is 3700 seconds later and every date
    // differs.
    const QDateTime start(QDate(2026, 11, 1), QTime(6, 0));
    for (int r = 1; r <= lines; ++r) {
        // NumVente is the row number, so sale numbers run 1..lines without repeats;
        // killedInTheMiddleOfAFile relies on this when it counts DISTINCT NumVente.
        book.setCell(r, 0, r);
        book.setCell(r, 1, start.addSecs(r * 37));
        // Every row carries machine "DA-07", which lets tests count this workbook's sales apart
        // from the fixture's "DA-01" sales.
        book.setCell(r, 2, QStringLiteral("DA-07"));
        // The user cycles over 200 values, for example row 205 gives "100005".
        book.setCell(r, 3, QString::number(100000 + r % 200));
        book.setCell(r, 4, 1000 + r % 150);
        book.setCell(r, 5, QStringLiteral("Gant nitrile"));
        // Quantity cycles 1, 2, 3. Reference (1000 + r % 150) cycles 1000..1149.
        book.setCell(r, 6, 1 + r % 3);
        book.setCell(r, 7, 2.5);
    }
    // Returns the writer's save result so callers can wrap the call in QVERIFY.
    return book.save(path);
}

} // namespace

class TestSynchroCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the fixture to publish, the breakage to apply (empty for none), the expected
    // exit code and a text that must appear somewhere in stdout plus stderr.
    void exitStatus_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("printed");
        QTest::addRow("all well") << "normal.xls"
                                  << "" << 0 << "Intégrés : 1 (3 ligne(s))";
        QTest::addRow("a file skipped")
            << "sansdetail.xls"
            << "" << 2 << "MACH00101122026.xls : Le classeur n'a pas de feuille « Detail ».";
        // What failed, in French, with the server's own reply.
        QTest::addRow("server unreachable")
            << "normal.xls"
            << "server down" << 1
            << "Synchro impossible : N°: 7 Liste du dossier du serveur de synchronisation : "
               "connexion au serveur impossible.\n";
        // The expected text carries the server's 530 reply quoted inside the French message, not
        // the FTP library's own wording.
        QTest::addRow("password refused")
            << "normal.xls"
            << "wrong password" << 1
            << "Synchro impossible : N°: 67 Liste du dossier du serveur de synchronisation : le "
               "serveur refuse l'identifiant ou le mot de passe (réponse du serveur : « 530 "
               "Authentication failed. »).\n";
        // The password of a secrets file others can read is not used: the refusal says why.
        QTest::addRow("secrets readable by others")
            << "normal.xls"
            << "secrets readable" << 1
            << "(réponse du serveur : « 530 Authentication failed. »). Mot de passe FTP non lu : "
               "Le fichier %1 est lisible par d'autres utilisateurs que son propriétaire : il est "
               "ignoré (chmod 600 %1).\n";
        // Only the start of this message is fixed; the rest depends on the engine's error text.
        QTest::addRow("database unreachable")
            << "normal.xls"
            << "no database" << 1 << "Synchro impossible : N°: -2147467259 ";
    }
    // Builds one scenario per data row, applies the breakage after the site exists, then runs the
    // command once.
    void exitStatus()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, printed);
        FtpServer server;
        QVERIFY(server.port > 0);
        // The file is published under one machine-style name, so the names in expected messages
        // match the file the command lists.
        server.put(fixture, QStringLiteral("MACH00101122026.xls"));
        SynchroSite site(server.port);
        // Changes are made after SynchroSite is built so writeIni rewrites the site's settings
        // with the altered value.
        if (setup == QLatin1String("server down")) {
            // The port is already known to the site, so killing the server makes the connection
            // itself fail.
            server.process.kill();
            server.process.waitForFinished();
        } else if (setup == QLatin1String("no database")) {
            // Points the site at a database file that is never created in the site folder.
            site.dbPath = site.dir.filePath(QStringLiteral("absente.sqlite"));
            site.writeIni();
        } else if (setup == QLatin1String("wrong password")) {
            site.settings.password = QStringLiteral("faux");
            site.writeIni();
        } else if (setup == QLatin1String("secrets readable")) {
            // Owner read/write plus group and other read, i.e. mode 0644, which the command must
            // refuse to read the password from.
            QVERIFY(QFile::setPermissions(site.dir.filePath(QStringLiteral("automat-secrets.ini")),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        // The %1 placeholders are filled with the secrets file's full path, which only exists once
        // the site folder does.
        if (printed.contains(QLatin1String("%1")))
            printed = printed.arg(site.dir.filePath(QStringLiteral("automat-secrets.ini")));
        const Run r = synchro(site.dir.path());
        QCOMPARE(r.code, code);
        // Both streams are joined because the message may go to either. The joined text is printed
        // when the check fails.
        QVERIFY2((r.out + r.err).contains(printed), qPrintable(r.out + r.err));
        // No English text of the FTP library.
        for (const char* english : {"Couldn't", "Access denied", "Failed", "got "})
            QVERIFY2(!(r.out + r.err).contains(QLatin1String(english)), qPrintable(r.err));
        // The site's password must never be echoed, including the altered "faux" one.
        QVERIFY(!(r.out + r.err).contains(site.settings.password));
    }

    // A workbook on which FreeXL dies, between two good ones, through the command and a
    // real FTP server: the command names it and goes on, at this run and the next.
    void damagedWorkbookDoesNotStopTheCommand()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        QFile good(QStringLiteral(AUTOMAT_TEST_DATA "/normal.xls"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        QByteArray damaged = good.readAll();
        // A single zeroed byte in a copy of the good fixture makes the damaged workbook. The
        // offset is fixed so every run sees the same bytes.
        damaged[4536] = 0;
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        server.putBytes(damaged, QStringLiteral("MACH00202122026.xls"));
        server.put(QStringLiteral("valeurs.xls"), QStringLiteral("MACH00303122026.xls"));
        SynchroSite site(server.port);
        // A second run shows the damaged file is still named and the good ones are not integrated
        // twice.
        for (int run = 0; run < 2; ++run) {
            const Run r = synchro(site.dir.path());
            QVERIFY2(r.code == 2, qPrintable(r.out + r.err));
            QVERIFY2(
                r.out.contains(QStringLiteral("  MACH00202122026.xls : Classeur illisible : ")),
                qPrintable(r.out));
            // The five sale numbers come from the two good fixtures. The count staying at 5 after
            // the second run proves nothing was added again.
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE NumVente IN "
                                               "(7001, 7002, 7003, 8001, 8002)")),
                     5);
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM DetailVente")), 5);
        }
    }

    // A file refused at every run is set aside at the last one: the command counts it and
    // names it with its reason, as the window's box does.
    void setAsideIsCountedAndNamed()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // The same refused workbook is published for every run.
        server.put(QStringLiteral("../../formats/data/libreoffice/lo-erreur.xls"),
                   QStringLiteral("MACH00101122026.xls"));
        SynchroSite site(server.port);
        // With MaxFailures at 3, for example, runs 1 and 2 report "Non intégrés : 1" and set
        // nothing aside. Run 3 reports 0 there and 1 under "Mis de côté".
        for (int run = 1; run <= SynchroServ::MaxFailures; ++run) {
            const Run r = synchro(site.dir.path());
            QVERIFY2(r.code == 2, qPrintable(r.out + r.err));
            const bool last = run == SynchroServ::MaxFailures;
            QVERIFY2(r.out.contains(QStringLiteral("Non intégrés : %1\n").arg(last ? 0 : 1)),
                     qPrintable(r.out));
            QVERIFY2(r.out.contains(
                         QStringLiteral("Mis de côté dans « rejetés » : %1\n").arg(last ? 1 : 0)),
                     qPrintable(r.out));
            // static so the pattern is compiled once across the loop. [^\n]* allows other text
            // between the name and the reason on the same line.
            static const QRegularExpression named(QStringLiteral(
                "\n  MACH00101122026\\.xls : [^\n]*Classeur refusé, aucune ligne intégrée : "
                "ligne 3, colonne « Quantite »"));
            QVERIFY2(r.out.contains(named), qPrintable(r.out));
        }
        // After the last run the file lies in the site's "rejetés" subfolder.
        QVERIFY(QFile::exists(site.dir.filePath(QStringLiteral("rejetés/MACH00101122026.xls"))));
    }

    // Killed while it integrates a file (the line is printed inside the file's
    // transaction), then run again: every line once.
    void killedInTheMiddleOfAFile()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // Enough lines that integrating the file takes long enough to kill the process while it is
        // in progress.
        const int lines = 30000;
        const QString big = QStringLiteral("MACH00701112026.xls"); // the oldest: integrated first
        QVERIFY(writeBigWorkbook(server.path(big), lines));
        // A small second file whose 3 "DA-01" sales must also arrive, checked after the rerun.
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00102112026.xls"));
        SynchroSite site(server.port);

        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("synchro"), QStringLiteral("--dossier"), site.dir.path()});
        QVERIFY(p.waitForStarted());
        QString seen;
        // Reads stdout until the start line for the big file appears. It also stops after 60
        // seconds without output, and the next check then fails with what was seen.
        while (!seen.contains(QStringLiteral("Intégration : ") + big) && p.waitForReadyRead(60000))
            seen += QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(seen.contains(QStringLiteral("Intégration : ") + big), qPrintable(seen));
        // The kill comes right after the line, so it lands while the big file is being written or
        // just after it commits.
        p.kill();
        QVERIFY(p.waitForFinished());

        // The file is in whole or not at all.
        auto db = Database::openFile(site.dbPath);
        const auto count = [&](const QString& sql) {
            // First cell of the first row, read as an integer. value() gives an empty variant,
            // hence 0, if the query returns no rows.
            return db->queryNative(sql).rows.value(0).value(0).toLongLong();
        };
        const qlonglong after =
            count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE IdentMachine = 'DA-07'"));
        const qlonglong recorded =
            count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer WHERE NomFichier = '") +
                  big + u'\'');
        // Any count other than none or all would mean a partly kept file.
        QVERIFY2(after == 0 || after == lines, qPrintable(QString::number(after)));
        // The transfer record exists exactly when the rows do, so a committed file is never
        // fetched again and a rolled-back one always is.
        QCOMPARE(recorded, after == lines ? 1 : 0);
        if (after == 0)
            qInfo("killed inside the file's transaction: nothing of it was kept");

        // The rerun must complete without errors and bring the machine's sales to exactly lines,
        // whichever case the kill left.
        const Run again = synchro(site.dir.path());
        QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE IdentMachine = 'DA-07'")),
                 qlonglong(lines));
        // Every sale has its detail line, joined on the sale's key.
        QCOMPARE(count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No "
                     "WHERE v.IdentMachine = 'DA-07'")),
                 qlonglong(lines));
        // Distinct sale numbers equal lines, so no row was inserted twice by the two runs.
        QCOMPARE(count(QStringLiteral(
                     "SELECT COUNT(DISTINCT NumVente) FROM Ventes WHERE IdentMachine = 'DA-07'")),
                 qlonglong(lines));
        // The small file's 3 sales arrived too.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE IdentMachine = 'DA-01'")),
                 3);
        // One record per file, two files in all.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 2);
    }

    // The download folder on a file system that fills up during a large file: the file is
    // named with a full disk as its reason, no partial copy stays, the small file goes in.
    void fullDiskDuringADownload_data()
    {
        QTest::addColumn<QString>("room"); // the size of the file system
        QTest::addColumn<int>("lines");    // of the file that does not fit
        // 64k with 3000 lines overflows during a long download. 8k with 250 lines overflows in a
        // file smaller than one write.
        QTest::addRow("a large file") << "64k" << 3000;
        QTest::addRow("a file smaller than one write") << "8k" << 250;
    }
    void fullDiskDuringADownload()
    {
        QFETCH(QString, room);
        QFETCH(int, lines);
        FtpServer server;
        QVERIFY(server.port > 0);
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        const QString big = QStringLiteral("MACH00702122026.xls");
        QVERIFY(writeBigWorkbook(server.path(big), lines));
        SynchroSite site(server.port);
        // The local download folder must exist before a file system can be mounted on it.
        QVERIFY(QDir().mkpath(site.local()));
        // A small file system of its own, in a mount namespace of the command only.
        QProcess probe;
        // Mounts a 4k tmpfs in a throwaway namespace only to learn whether unshare and mount are
        // allowed. The mount disappears when that shell exits.
        probe.start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --make-rprivate / && mount -t tmpfs -o size=4k tmpfs "
                                    "\"$0\""),
                     site.local()});
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            QSKIP("a file system of its own needs root (unshare -m, mount)");
        QProcess p;
        // In the shell, $0 is the command, $1 the download folder and $2 the site folder. It
        // mounts a tmpfs of size room on the download folder and runs synchro. It then prints
        // "Reste :" with the folder's entries, space-separated, and exits with synchro's code.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --make-rprivate / && mount -t tmpfs -o size=%1 tmpfs "
                                "\"$1\" && \"$0\" synchro --dossier \"$2\"; rc=$?; "
                                "echo \"Reste : $(ls -A \"$1\" | tr '\\n' ' ')\"; exit $rc")
                     .arg(room),
                 QStringLiteral(AUTOMAT_CMD), site.local(), site.dir.path()});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Exit 2 because one file was named as not integrated while the other went in.
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral("  ") + big + QStringLiteral(" : Disque plein")),
                 qPrintable(out));
        // A raw system message with no known cause must not reach the user.
        QVERIFY2(!(out + err).contains(QStringLiteral("Unknown error")), qPrintable(out + err));
        // Only the small file remains; the trailing space comes from tr turning each newline into
        // a space.
        QVERIFY2(out.contains(QStringLiteral("Reste : MACH00101122026.xls \n")), qPrintable(out));
        // One transfer record and the small file's 3 sales; nothing of the big file.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 1);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 3);
    }

    // The application folder full (one page left, for the run's lock) while the run ends:
    // the record of failures keeps its last contents instead of being emptied, and the
    // run says so.
    void fullDiskKeepsTheStateFiles()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        QTemporaryDir elsewhere; // the database, out of the full folder
        const QString base = elsewhere.filePath(QStringLiteral("base.sqlite"));
        QVERIFY(Database::createFile(base));
        SynchroSite site(server.port, base);
        QVERIFY(QDir().mkpath(site.local()));
        // A failure record for a file not on the server, which must survive the run byte for byte.
        const QByteArray failures = "{\"autre.xls\": {\"echecs\": 1, \"illisible\": false}}\n";
        const QByteArray last = "{\"date\": \"2026-12-01T06:00:00\", \"integres\": 4}\n";
        // Both state files are written into the site folder before the run, under the names the
        // command reads.
        for (const auto& [name, bytes] :
             {std::pair{QStringLiteral("SyncrhoServ.echecs.json"), failures},
              std::pair{QStringLiteral("SyncrhoServ.derniere.json"), last}}) {
            QFile f(site.dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        // Scratch folder that holds a copy of the site folder while a tmpfs is mounted over it.
        QTemporaryDir stage;
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --make-rprivate / && mount -t tmpfs -o size=4k tmpfs "
                                    "\"$0\""),
                     stage.path()});
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            QSKIP("a file system of its own needs root (unshare -m, mount)");
        QProcess p;
        // The shell copies the site folder into stage, mounts a 1 MB tmpfs over the site folder
        // and copies the contents back. dd then fills the folder with zeros until it is full, and
        // "; true" keeps the chain going after dd fails. truncate frees one 4096-byte page, then
        // synchro runs and both state files are printed.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral(
                     "mount --make-rprivate / && cp -a \"$1\"/. \"$2\"/ && "
                     "mount -t tmpfs -o size=1m tmpfs \"$1\" && cp -a \"$2\"/. \"$1\"/ && "
                     "(dd if=/dev/zero of=\"$1/plein\" bs=4k 2>/dev/null; true) && "
                     "truncate -s -4096 \"$1/plein\" && \"$0\" synchro --dossier \"$1\"; "
                     "rc=$?; echo \"Echecs : $(cat \"$1/SyncrhoServ.echecs.json\")\"; "
                     "echo \"Derniere : $(cat \"$1/SyncrhoServ.derniere.json\")\"; exit $rc"),
                 QStringLiteral(AUTOMAT_CMD), site.dir.path(), stage.path()});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Exit 2: the run could integrate but could not save its state.
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        // The failures record is printed exactly as it was written before the run.
        QVERIFY2(out.contains(QStringLiteral("Echecs : ") + QString::fromUtf8(failures)),
                 qPrintable(out));
        // The record of the last run is written after the lock is gone, in its page: the
        // old one or a whole new one, never an empty one.
        QVERIFY2(out.contains(QStringLiteral("Derniere : {")), qPrintable(out));
        // The run reports that the failures record could not be written.
        QVERIFY2(out.contains(QStringLiteral("Le relevé des échecs")), qPrintable(out));
    }

    // A refused file is told the same, in French, on the embedded file and on a
    // PostgreSQL server: the cell in error named by the reader; a card number too long for
    // its column named by its length, never copied, nor any text or row of the engine.
    void refusalsTheSameOnBothEngines_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("fixture"); // empty: a card number too long
        QTest::addColumn<QString>("reason");
        // Reason for a workbook whose line-3 Quantite cell holds a formula in error.
        const QString error = QStringLiteral(
            "Classeur refusé, aucune ligne intégrée : ligne 3, colonne « Quantite » (E) : la "
            "cellule contient une formule en erreur (#DIV/0!). Corrigez le classeur puis "
            "déposez-le à nouveau.");
        // Reason for a card number of 21 characters in a column limited to 20.
        const QString card = QStringLiteral(
            "1 valeur(s) impossible(s) à enregistrer, fichier non intégré : ligne 3, colonne "
            "« NoCBClient » : 21 caractères, 20 au plus");
        // Each case for both engines gives four rows, named for example "SQLite, error cell".
        for (const bool onServer : {false, true}) {
            const char* engine = onServer ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s, error cell", engine)
                << onServer << QStringLiteral("../../formats/data/libreoffice/lo-erreur.xls")
                << error;
            QTest::addRow("%s, card number too long", engine) << onServer << QString() << card;
        }
    }
    void refusalsTheSameOnBothEngines()
    {
        QFETCH(bool, onServer);
        QFETCH(QString, fixture);
        QFETCH(QString, reason);
        QString why;
        // The shared server is asked for only on the PostgreSQL rows; why receives its reason when
        // it is unavailable.
        PgServer* pg = onServer ? PgServer::shared(&why) : nullptr;
        if (onServer && !pg)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        FtpServer server;
        QVERIFY(server.port > 0);
        const QString name = QStringLiteral("MACH00101122026.xls");
        // 21 digits: the 16-digit card plus five more, one over the limit the reason names.
        const QString digits = QStringLiteral("497010999988887712345");
        if (fixture.isEmpty()) {
            XlsWorkbook book;
            book.addSheet(QStringLiteral("Detail"));
            const QStringList header{QStringLiteral("NumVente"), QStringLiteral("IdentMachine"),
                                     QStringLiteral("NoCBClient")};
            for (int c = 0; c < header.size(); ++c)
                book.setCell(0, c, header[c]);
            book.setCell(1, 0, 1);
            book.setCell(1, 1, QStringLiteral("DA-01"));
            book.setCell(1, 2, QStringLiteral("4970109999888877"));
            book.setCell(2, 0, 2);
            book.setCell(2, 1, QStringLiteral("DA-01"));
            book.setCell(2, 2, digits);
            QVERIFY(book.save(server.path(name)));
        } else {
            server.put(fixture, name);
        }
        SynchroSite site(server.port);
        QTemporaryDir odbc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (onServer) {
            // A fresh database per row. Its name is taken from the connection string's Database=
            // part for the site's settings.
            const QString connection = pg->newDatabase();
            site.writeServerIni(pg->socketFolder(),
                                QRegularExpression(QStringLiteral("Database=(\\w+)"))
                                    .match(connection)
                                    .captured(1));
            // Setting site.db makes site.count query the server instead of the embedded file.
            site.db = Database::openOdbc(connection);
            QFile ini(odbc.filePath(QStringLiteral("odbcinst.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // odbcinst.ini maps the driver name "SQL Server" to the PostgreSQL ODBC driver, and
            // ODBCSYSINI points the child process at it.
            ini.write("[SQL Server]\nDriver=" + PgServer::odbcDriver().toUtf8() + "\n");
            ini.close();
            env.insert(QStringLiteral("ODBCSYSINI"), odbc.path());
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("synchro"), QStringLiteral("--dossier"), site.dir.path()});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        // The reason must follow the file name on its own indented line, not just appear
        // somewhere.
        QVERIFY2(out.contains(QStringLiteral("\n  ") + name + QStringLiteral(" : ") + reason),
                 qPrintable(out));
        QVERIFY2(out.contains(reason), qPrintable(out));
        // The site's log must carry the same reason as the console.
        const QString logged = site.logged().join(u'\n');
        QVERIFY2(logged.contains(reason), qPrintable(logged));
        // No text may contain the card digits or the engine's own error words.
        for (const QString& text : {out, err, logged})
            for (const QString& never : {digits, QStringLiteral("ERROR"), QStringLiteral("DETAIL"),
                                         QStringLiteral("violates"), QStringLiteral("CHECK")})
                QVERIFY2(!text.contains(never), qPrintable(text));
        // No sale at all: the workbook is refused whole, including the valid first row.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 0);
    }

    // Two runs at once on one database, from two workstations or twice from one: every
    // file once.
    void twoRunsAtOnce_data()
    {
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<int>("longFile");  // lines of a file that holds the database a while
        QTest::addColumn<bool>("onServer"); // the database on a PostgreSQL server
        QTest::addRow("two workstations") << false << 0 << false;
        // A 10000-line file keeps one run busy in the database while the other works.
        QTest::addRow("two workstations, a long file") << false << 10000 << false;
        QTest::addRow("one workstation twice") << true << 0 << false;
        QTest::addRow("two workstations on a PostgreSQL server") << false << 2000 << true;
    }
    void twoRunsAtOnce()
    {
        QFETCH(bool, sameFolder);
        QFETCH(int, longFile);
        QFETCH(bool, onServer);
        QString why;
        PgServer* pg = onServer ? PgServer::shared(&why) : nullptr;
        if (onServer && !pg)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        FtpServer server;
        QVERIFY(server.port > 0);
        if (longFile > 0)
            QVERIFY(writeBigWorkbook(server.path(QStringLiteral("MACH00001122026.xls")), longFile));
        const int files = 8;
        // Eight copies of normal.xls under distinct names; i = 3 gives "MACH00303122026.xls".
        for (int i = 1; i <= files; ++i)
            server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH%1%2122026.xls")
                                                         .arg(i, 3, 10, QChar(u'0'))
                                                         .arg(i, 2, 10, QChar(u'0')));
        SynchroSite first(server.port);
        // The second site shares the first site's database path.
        SynchroSite second(server.port, first.dbPath);
        QTemporaryDir odbc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (onServer) {
            // Both workstations name the server's database; "SQL Server" is psqlODBC.
            const QString connection = pg->newDatabase();
            const QString name =
                QRegularExpression(QStringLiteral("Database=(\\w+)")).match(connection).captured(1);
            first.writeServerIni(pg->socketFolder(), name);
            second.writeServerIni(pg->socketFolder(), name);
            first.db = Database::openOdbc(connection);
            QFile ini(odbc.filePath(QStringLiteral("odbcinst.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[SQL Server]\nDriver=" + PgServer::odbcDriver().toUtf8() + "\n");
            ini.close();
            env.insert(QStringLiteral("ODBCSYSINI"), odbc.path());
        }
        // With sameFolder both runs use the first site's folder, as a single workstation running
        // twice.
        const QString folders[2] = {first.dir.path(),
                                    sameFolder ? first.dir.path() : second.dir.path()};
        QProcess runs[2];
        for (int i = 0; i < 2; ++i)
            runs[i].setProcessEnvironment(env);
        // Both processes start before either is waited on, so the two runs overlap.
        for (int i = 0; i < 2; ++i)
            runs[i].start(QStringLiteral(AUTOMAT_CMD),
                          {QStringLiteral("synchro"), QStringLiteral("--dossier"), folders[i]});
        int integrated = 0;
        for (QProcess& p : runs) {
            QVERIFY(p.waitForFinished(120000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QString err = QString::fromUtf8(p.readAllStandardError());
            // Neither run fails, even on a file the other took.
            QVERIFY2(p.exitCode() == 0, qPrintable(out + err));
            // A file the other run took is no failure: nothing on standard error.
            QVERIFY2(err.isEmpty(), qPrintable(err));
            // Each integrated file prints one "Intégré : " line; summed over both runs it must
            // equal the file count, so no file went in twice or was missed.
            integrated += int(out.count(QStringLiteral("Intégré : ")));
        }
        // Eight files, plus one when a long file exists.
        const int all = files + (longFile > 0 ? 1 : 0);
        QCOMPARE(integrated, all);
        QCOMPARE(first.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), all);
        // Each normal.xls gives 3 sales and the long file one per line; 8 files with a 10000-line
        // file give 10024.
        QCOMPARE(first.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), files * 3 + longFile);
        QCOMPARE(first.count(QStringLiteral("SELECT COUNT(*) FROM DetailVente")),
                 files * 3 + longFile);
        // Each line with its own sale, however the two runs' rows came in between.
        QCOMPARE(first.count(QStringLiteral("SELECT COUNT(*) FROM DetailVente D JOIN Ventes V ON "
                                            "V.No = D.nove AND V.NumVente = D.NoVente")),
                 files * 3 + longFile);
    }
};

// Runs the tests with a non-GUI application object, since only child processes and files are used.
QTEST_GUILESS_MAIN(TestSynchroCommand)
#include "tst_synchrocommand.moc"
