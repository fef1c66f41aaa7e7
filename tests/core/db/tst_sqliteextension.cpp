#include "core/AppException.h"
#include "core/db/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

// The sqlite3 shell and Debian's Python, both outside the program.
const QString kShell = QStringLiteral("sqlite3");
const QString kPython = QStringLiteral("/usr/bin/python3");
// Without its ".so", as docs/bases-de-donnees.md writes it: SQLite adds the suffix and finds the
// entry point from the file's name.
const QString kExtension = QStringLiteral(AUTOMAT_SQLITE_MODULE).chopped(3);

struct Run {
    int status = -1; // -1: the process was killed
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& args, const QByteArray& input = {},
        const std::function<void()>& inChild = {})
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(300000);
    Run r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The shell on a file, the extension loaded unless told otherwise; stops at the first error.
Run shell(const QString& file, const QString& sql, bool withExtension = true)
{
    QStringList args{QStringLiteral("-batch"), QStringLiteral("-bail")};
    if (withExtension)
        args << QStringLiteral("-cmd") << QStringLiteral(".load ") + kExtension;
    return run(kShell, args << file, sql.toUtf8());
}

Run automatCmd(const QStringList& args, const std::function<void()>& inChild = {})
{
    return run(QStringLiteral(AUTOMAT_CMD), args, {}, inChild);
}

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QStringList column(const ResultTable& r)
{
    QStringList out;
    for (const auto& row : r.rows)
        out << row.value(0).toString();
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sales that a writer process commits one at a time, each with its line, until killed.
const char* kWriter = R"py(
import sqlite3, sys
con = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)
con.enable_load_extension(True)
con.load_extension(sys.argv[2])
i = 0
while True:
    i += 1
    con.execute("BEGIN IMMEDIATE")
    con.execute("INSERT INTO Ventes (NumVente, Nom, Total) VALUES (?, ?, ?)",
                (900000 + i, "Écriture %d" % i, i))
    con.execute("INSERT INTO DetailVente (NumVente, Designation, Quantite) VALUES (?, ?, 1)",
                (900000 + i, "Ligne %d" % i))
    con.execute("COMMIT")
)py";

} // namespace

class TstSqliteExtension : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_demo;
    int m_copies = 0;

    // A fresh copy of the demo database, in a folder of its own whose automat.ini names it.
    QString demoCopy()
    {
        const QString folder = m_dir.filePath(QStringLiteral("copie%1").arg(++m_copies));
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/base.sqlite");
        QFile::copy(m_demo, file);
        QFile ini(folder + QStringLiteral("/automat.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Base de donn\xc3\xa9"
                      "e]\nFichier=base.sqlite\n");
        return file;
    }
    static QString folderOf(const QString& file) { return QFileInfo(file).absolutePath(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_demo = m_dir.filePath(QStringLiteral("demo.sqlite"));
        const Run r = automatCmd({QStringLiteral("init-db"), m_demo, QStringLiteral("--demo")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The demo is one file: the copies taken of it carry everything.
        QVERIFY(!QFile::exists(m_demo + QStringLiteral("-wal")));
    }

    // What fails in any SQLite tool without the extension works with it.
    void shellNeedsTheExtension_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addRow("integrity_check") << "PRAGMA integrity_check;"
                                         << "ok\n";
        QTest::addRow("order by") << "SELECT NomSite FROM Sites ORDER BY NomSite LIMIT 1;"
                                  << "LYON GERLAND\n";
        QTest::addRow("where on a text") << "SELECT count(*) FROM Sites WHERE NomSite = "
                                            "'vénissieux';"
                                         << "1\n";
        QTest::addRow("insert into Sites")
            << "INSERT INTO Sites (NomSite) VALUES ('Oyonnax'); SELECT changes();"
            << "1\n";
    }
    void shellNeedsTheExtension()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const QString file = demoCopy();
        const Run without = shell(file, sql, false);
        QVERIFY(without.status != 0);
        QVERIFY2(without.err.contains(QStringLiteral("no such collation sequence: French_CI_AS")),
                 qPrintable(without.err));
        const Run with = shell(file, sql);
        QVERIFY2(with.status == 0, qPrintable(with.err));
        QCOMPARE(with.out, expected);
    }

    // The shell sorts in French order, and the index it writes is the one the program reads:
    // both orders agree with the French order, each name is found by the other side in
    // another case and with trailing blanks, and integrity_check passes on both sides.
    void indexesAgreeBetweenShellAndProgram_data()
    {
        QTest::addColumn<QStringList>("names");  // in the order they are added
        QTest::addColumn<QStringList>("french"); // the French order, written by hand
        QTest::addRow("accents") << QStringList{"Zurich",     "Évry", "Ânes",      "Eybens",
                                                "échirolles", "Bâle", "abbeville", "Écully"}
                                 << QStringList{"abbeville", "Ânes", "Bâle",   "échirolles",
                                                "Écully",    "Évry", "Eybens", "Zurich"};
        QTest::addRow("mixed case")
            << QStringList{"MARSEILLE", "lyon", "Nice", "annecy", "BREST", "grenoble"}
            << QStringList{"annecy", "BREST", "grenoble", "lyon", "MARSEILLE", "Nice"};
        // A blank sorts before a hyphen, and both before a letter; trailing blanks are kept
        // but do not count.
        QTest::addRow("compound names")
            << QStringList{"Sainte-Foy", "Saint-Étienne  ", "saint-denis", "SAINT ÉMILION"}
            << QStringList{"SAINT ÉMILION", "saint-denis", "Saint-Étienne  ", "Sainte-Foy"};
    }
    void indexesAgreeBetweenShellAndProgram()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, french);
        const QSet<QString> added(names.begin(), names.end());
        const auto ours = [&](const QStringList& all) {
            QStringList out;
            for (const QString& n : all)
                if (added.contains(n))
                    out << n;
            return out;
        };
        const QString byIndex = QStringLiteral(
            "SELECT NomSite FROM Sites INDEXED BY sqlite_autoindex_Sites_1 ORDER BY NomSite");

        // The shell writes, the program reads.
        const QString written = demoCopy();
        QString inserts;
        for (const QString& n : names)
            inserts += QStringLiteral("INSERT INTO Sites (NomSite) VALUES (%1);\n").arg(quoted(n));
        Run r = shell(written, inserts + byIndex + u';');
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QStringList shellOrder = r.out.split(u'\n');
        shellOrder.removeLast();
        QCOMPARE(ours(shellOrder), french);
        // The same name in capitals with blanks is a duplicate for the shell too.
        r = shell(written, QStringLiteral("INSERT INTO Sites (NomSite) VALUES (%1);")
                               .arg(quoted(names.first().toUpper() + QStringLiteral("   "))));
        QVERIFY(r.status != 0);
        QVERIFY2(r.err.contains(QStringLiteral("UNIQUE constraint failed: Sites.NomSite")),
                 qPrintable(r.err));
        {
            auto db = Database::openFile(written);
            QCOMPARE(column(db->queryNative(QStringLiteral("PRAGMA integrity_check"))),
                     QStringList{QStringLiteral("ok")});
            QCOMPARE(ours(column(db->queryNative(byIndex))), french);
            for (const QString& n : names) {
                const ResultTable found =
                    db->queryNative(QStringLiteral("SELECT NomSite FROM Sites WHERE NomSite = ?"),
                                    {n.trimmed().toLower() + QStringLiteral("  ")});
                QCOMPARE(column(found), QStringList{n});
            }
        }

        // The program writes, the shell reads.
        const QString read = demoCopy();
        {
            auto db = Database::openFile(read);
            for (const QString& n : names)
                db->executeNative(QStringLiteral("INSERT INTO Sites (NomSite) VALUES (?)"), {n});
        }
        QString lookups;
        for (const QString& n : names)
            lookups += QStringLiteral("SELECT count(*) FROM Sites WHERE NomSite = %1;\n")
                           .arg(quoted(n.trimmed().toUpper()));
        r = shell(read, QStringLiteral("PRAGMA integrity_check;\n") + byIndex + u';' + lookups);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QStringList lines = r.out.split(u'\n');
        lines.removeLast();
        QCOMPARE(lines.takeFirst(), QStringLiteral("ok"));
        QCOMPARE(lines.size() - int(names.size()), 3 + int(names.size()));
        const QStringList counts = lines.mid(lines.size() - names.size());
        QCOMPARE(counts, QStringList(names.size(), QStringLiteral("1")));
        QCOMPARE(ours(lines.mid(0, lines.size() - names.size())), french);
    }

    // Sales added with the shell are read by the program through its indexes, and the
    // shell has the program's LIKE, UPPER and T-SQL functions.
    void salesAddedWithTheShell()
    {
        const QString file = demoCopy();
        const Run r = shell(
            file, QStringLiteral(
                      "INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, Nom, Prenom, Total) "
                      "VALUES (990001, '2024-08-15 10:30:00', 1, 'Éléonore', 'Zoé', 12.5);\n"
                      "INSERT INTO DetailVente (NumVente, Designation, Quantite, Montant) "
                      "VALUES (990001, 'Gants de sécurité', 2, 12.5);\n"
                      "SELECT count(*) FROM Ventes WHERE NumVente = 990001 AND Nom LIKE 'éLé%';\n"
                      "SELECT count(*) FROM Ventes WHERE NumVente = 990001 AND Nom LIKE 'ele%';\n"
                      "SELECT upper(Designation) FROM DetailVente WHERE NumVente = 990001;\n"
                      "SELECT tsql_datename('month', LaDate), tsql_add(LaDate, 20) FROM Ventes "
                      "WHERE NumVente = 990001;\n"));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // LIKE ignores case but not accents; UPPER knows accents; August 15 + 20 days.
        QCOMPARE(r.out, QStringLiteral("1\n0\nGANTS DE SÉCURITÉ\naoût|2024-09-04 10:30:00\n"));

        auto db = Database::openFile(file);
        const QString sale =
            QStringLiteral("SELECT v.Prenom, d.Designation, d.Quantite FROM Ventes v "
                           "JOIN DetailVente d ON d.NumVente = v.NumVente WHERE v.Nom = ?");
        const ResultTable plan = db->queryNative(QStringLiteral("EXPLAIN QUERY PLAN ") + sale,
                                                 {QStringLiteral("ÉLÉONORE")});
        QStringList steps;
        for (const auto& row : plan.rows)
            steps << row.value(3).toString();
        QVERIFY2(steps.join(u'\n').contains(QStringLiteral("INDEX VentesNom")),
                 qPrintable(steps.join(u'\n')));
        const ResultTable found = db->queryNative(sale, {QStringLiteral("ÉLÉONORE ")});
        QCOMPARE(found.rows.size(), 1);
        QCOMPARE(found.rows[0].value(0).toString(), QStringLiteral("Zoé"));
        QCOMPARE(found.rows[0].value(1).toString(), QStringLiteral("Gants de sécurité"));
        QCOMPARE(found.rows[0].value(2).toInt(), 2);
        QCOMPARE(column(db->queryNative(QStringLiteral("PRAGMA integrity_check"))),
                 QStringList{QStringLiteral("ok")});
    }

    // Python's sqlite3 loads it as docs/bases-de-donnees.md says.
    void pythonLoadsTheExtension()
    {
        const QString file = demoCopy();
        const Run r =
            run(kPython,
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys\n"
                                "con = sqlite3.connect(sys.argv[1])\n"
                                "con.enable_load_extension(True)\n"
                                "con.load_extension(sys.argv[2])\n"
                                "print(con.execute('PRAGMA integrity_check').fetchone()[0])\n"
                                "print([r[0] for r in con.execute('SELECT NomSite FROM Sites WHERE "
                                "NomSite > ? ORDER BY NomSite', ('lyon gerland',))])\n"),
                 file, kExtension});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("ok\n['SAINT-PRIEST', 'VÉNISSIEUX']\n"));
    }

    // A backup taken while another process commits sales: a sound file, one state of the
    // database, with every sale committed before the backup began.
    void backupWhileAnotherProcessWrites()
    {
        const QString file = demoCopy();
        const QString backup = folderOf(file) + QStringLiteral("/sauvegarde.sqlite");
        auto db = Database::openFile(file);
        const qint64 demoSales =
            db->queryNative(QStringLiteral("SELECT count(*) FROM Ventes")).rows[0][0].toLongLong();
        const auto written = [&] {
            return db
                ->queryNative(QStringLiteral("SELECT count(*) FROM Ventes WHERE NumVente > 900000"))
                .rows[0][0]
                .toLongLong();
        };
        QProcess writer;
        writer.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kWriter), file, kExtension});
        QVERIFY(writer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(written() >= 50 || writer.state() != QProcess::Running, 60000);
        QVERIFY2(writer.state() == QProcess::Running, writer.readAllStandardError().constData());
        const qint64 before = written();
        const Run r = automatCmd(
            {QStringLiteral("sauvegarde"), backup, QStringLiteral("--dossier"), folderOf(file)});
        const qint64 after = written();
        const bool stillWriting = writer.state() == QProcess::Running;
        writer.kill();
        writer.waitForFinished();
        QVERIFY2(stillWriting, writer.readAllStandardError().constData());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(backup));

        // A file on its own: rollback journal, not WAL (byte 18 of the header).
        QCOMPARE(int(readAll(backup).at(18)), 1);
        const Run check = automatCmd({QStringLiteral("verifier"), backup});
        QVERIFY2(check.status == 0, qPrintable(check.out + check.err));

        auto copy = Database::openFile(backup);
        const ResultTable sales = copy->queryNative(
            QStringLiteral("SELECT count(*), min(NumVente), max(NumVente), "
                           "(SELECT count(*) FROM DetailVente WHERE NumVente > 900000), "
                           "(SELECT count(*) FROM Ventes) FROM Ventes WHERE NumVente > 900000"));
        const qint64 n = sales.rows[0][0].toLongLong();
        QVERIFY2(n >= before && n <= after,
                 qPrintable(QStringLiteral("%1 <= %2 <= %3").arg(before).arg(n).arg(after)));
        // The first n sales, each with its line: no sale half-copied, none skipped.
        QCOMPARE(sales.rows[0][1].toLongLong(), 900001);
        QCOMPARE(sales.rows[0][2].toLongLong(), 900000 + n);
        QCOMPARE(sales.rows[0][3].toLongLong(), n);
        QCOMPARE(sales.rows[0][4].toLongLong(), demoSales + n);
    }

    // The backup carries what the database carries: it has the database's mode whatever
    // the umask, and so has a backup that replaces an older, more open one.
    void backupHasTheDatabaseMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addRow("owner only") << 0600;
        QTest::addRow("owner and group") << 0660;
    }
    void backupHasTheDatabaseMode()
    {
        QFETCH(int, mode);
        const QString file = demoCopy();
        const QString backup = folderOf(file) + QStringLiteral("/sauvegarde.sqlite");
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
        QFile older(backup);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.close();
        QVERIFY(::chmod(QFile::encodeName(backup).constData(), 0644) == 0);
        // The usual umask, which would leave the copy readable by all.
        const Run r = automatCmd(
            {QStringLiteral("sauvegarde"), backup, QStringLiteral("--dossier"), folderOf(file)},
            [] { ::umask(022); });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        struct stat st {
        };
        QVERIFY(::stat(QFile::encodeName(backup).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }

    // A disk that fills under the database (here a file-size limit on the writing process,
    // the limit's signal ignored or at its default): the write is refused saying the disk
    // is full, in French, and the database keeps what it held.
    void fullDiskUnderTheDatabaseIsSaid_data()
    {
        QTest::addColumn<bool>("defaultSignal");
        QTest::addRow("signal ignored") << false;
        QTest::addRow("signal at its default") << true;
    }
    void fullDiskUnderTheDatabaseIsSaid()
    {
        QFETCH(bool, defaultSignal);
        const QString file = demoCopy();
        const QString folder = folderOf(file);
        const qlonglong lines =
            Database::openFile(file)
                ->queryNative(QStringLiteral("SELECT count(*) FROM DetailVente"))
                .rows[0][0]
                .toLongLong();
        const Run r =
            automatCmd({QStringLiteral("sql"), QStringLiteral("--dossier"), folder,
                        QStringLiteral("INSERT INTO DetailVente (Designation, Quantite, NoIMEI) "
                                       "SELECT Designation, Quantite, NoIMEI FROM DetailVente")},
                       [defaultSignal] {
                           std::signal(SIGXFSZ, defaultSignal ? SIG_DFL : SIG_IGN);
                           const rlimit l{1024 * 1024, 1024 * 1024};
                           setrlimit(RLIMIT_FSIZE, &l);
                       });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Disque plein")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("I/O")), qPrintable(r.err));
        QCOMPARE(Database::openFile(file)
                     ->queryNative(QStringLiteral("SELECT count(*) FROM DetailVente"))
                     .rows[0][0]
                     .toLongLong(),
                 lines);
    }

    // A disk that fills during the backup: the previous backup stays as it was, and the
    // program ends with the write's failure whether the limit's signal is ignored by the
    // shell or left at its default (which would kill a program that does not ignore it).
    void fullDiskKeepsThePreviousBackup_data()
    {
        QTest::addColumn<bool>("defaultSignal");
        QTest::addRow("signal ignored") << false;
        QTest::addRow("signal at its default") << true;
    }
    void fullDiskKeepsThePreviousBackup()
    {
        QFETCH(bool, defaultSignal);
        const QString file = demoCopy();
        const QString folder = folderOf(file);
        const QString backup = folder + QStringLiteral("/sauvegarde.sqlite");
        const QStringList args{QStringLiteral("sauvegarde"), backup, QStringLiteral("--dossier"),
                               folder};
        Run r = automatCmd(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QByteArray previous = readAll(backup);
        QVERIFY(previous.size() > 1024 * 1024);
        // The database moves on: a new backup would differ.
        auto db = Database::openFile(file);
        db->executeNative(QStringLiteral("INSERT INTO Sites (NomSite) VALUES ('Oyonnax')"));

        const rlim_t limit = 256 * 1024;
        r = automatCmd(args, [defaultSignal, limit] {
            std::signal(SIGXFSZ, defaultSignal ? SIG_DFL : SIG_IGN);
            const rlimit l{limit, limit};
            setrlimit(RLIMIT_FSIZE, &l);
        });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("inchangé")), qPrintable(r.err));
        // Nothing of the attempt is left beside the backup.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.partiel*")}, QDir::Files),
                 QStringList());
        QCOMPARE(readAll(backup), previous);
        const Run check = automatCmd({QStringLiteral("verifier"), backup});
        QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
    }

    // verifier names what is wrong: an orphan row, or an index written with another order
    // than the program's (here by a tool that defined its own French_CI_AS).
    void verifierReports_data()
    {
        // Python, on the file sys.argv[1]; the extension is sys.argv[2].
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reported");
        const QString open = QStringLiteral("import sqlite3, sys\n"
                                            "con = sqlite3.connect(sys.argv[1])\n");
        QTest::addRow("sound") << QString() << 0 << QStringLiteral("Base intègre");
        QTest::addRow("orphan service")
            << open + QStringLiteral("con.enable_load_extension(True)\n"
                                     "con.load_extension(sys.argv[2])\n"
                                     "con.execute(\"INSERT INTO Services (NomService, Site) "
                                     "VALUES ('Atelier', 4242)\")\ncon.commit()\n")
            << 1 << QStringLiteral("Services, ligne");
        QTest::addRow("index in another order")
            << open + QStringLiteral(
                          "con.create_collation('French_CI_AS', lambda a, b: (a < b) - (a > b))\n"
                          "for n in ('Bourg', 'Annecy', 'Cluses', 'Dole'):\n"
                          "    con.execute('INSERT INTO Sites (NomSite) VALUES (?)', (n,))\n"
                          "con.commit()\n")
            << 1 << QStringLiteral("sqlite_autoindex_Sites_1");
    }
    void verifierReports()
    {
        QFETCH(QString, damage);
        QFETCH(int, status);
        QFETCH(QString, reported);
        const QString file = demoCopy();
        if (!damage.isEmpty()) {
            const Run r = run(kPython, {QStringLiteral("-c"), damage, file, kExtension});
            QVERIFY2(r.status == 0, qPrintable(r.err));
        }
        const Run r =
            automatCmd({QStringLiteral("verifier"), QStringLiteral("--dossier"), folderOf(file)});
        QCOMPARE(r.status, status);
        QVERIFY2(r.out.contains(reported), qPrintable(r.out + r.err));
    }

    // A server's database is saved with the server's tools; bad arguments are refused.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args"); // %F: the folder of a database copy
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("said");
        QTest::addRow("backup on a server")
            << QStringList{"sauvegarde", "%F/copie.sqlite"} << true << QStringLiteral("pg_dump");
        QTest::addRow("check on a server")
            << QStringList{"verifier"} << true << QStringLiteral("pg_dump");
        QTest::addRow("no file") << QStringList{"sauvegarde"} << false
                                 << QStringLiteral("usage : automat-cmd sauvegarde");
        QTest::addRow("the database itself") << QStringList{"sauvegarde", "%F/base.sqlite"} << false
                                             << QStringLiteral("autre que la base elle-même");
        QTest::addRow("its journal") << QStringList{"sauvegarde", "%F/base.sqlite-wal"} << false
                                     << QStringLiteral("autre que la base elle-même");
        QTest::addRow("a folder") << QStringList{"sauvegarde", "%F"} << false
                                  << QStringLiteral("autre que la base elle-même");
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, onServer);
        QFETCH(QString, said);
        const QString file = demoCopy();
        const QString folder = folderOf(file);
        if (onServer) {
            QFile ini(folder + QStringLiteral("/automat.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Base de donn\xc3\xa9"
                      "e]\nServeur=localhost\nNom=ZUR\n");
        }
        const QByteArray before = readAll(file);
        for (QString& a : args)
            a.replace(QStringLiteral("%F"), folder);
        const Run r = automatCmd(args << QStringLiteral("--dossier") << folder);
        QCOMPARE(r.status, 64);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QCOMPARE(readAll(file), before);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/copie.sqlite")));
    }
};

QTEST_GUILESS_MAIN(TstSqliteExtension)
#include "tst_sqliteextension.moc"
