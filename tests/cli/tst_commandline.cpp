/*
 * Runs the built automat-cmd as a child process, or Commands::run inside this process, and checks
 * the exit status, standard output and standard error for the cases a script or a terminal meets.
 * Most tests write an automat.ini into a fixture folder, pass that folder with --dossier, then
 * compare the answer with data read from the fixture's own connection. The run helper can feed
 * standard input and always closes it before waiting up to a minute. A run that does not start or
 * does not finish gives a default Run, so every later comparison fails on status -1 and empty
 * texts.
 */
#include "cli/Commands.h"
#include "tests/common/DbFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// automat-cmd as a timer or a user at a terminal runs it: the answers of the command line.
class TstCommandLine : public QObject
{
    Q_OBJECT

    struct Run {
        // -1 stays when the process did not start or did not finish in time, so a status
        // comparison then fails instead of passing by chance.
        int status = -1;
        QString out;
        QString err;
    };

    static Run run(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), args);
        if (!p.waitForStarted())
            return {};
        if (!input.isEmpty())
            p.write(input);
        // Closed even when there is no input, so a command that reads standard input gets end of
        // file at once instead of waiting until the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return {};
        // Both streams are decoded as UTF-8, so French messages with accents compare equal to the
        // QStringLiteral texts below.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        // Truncate replaces whatever an earlier step left in the file.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // Every group and other bit: a file counts as private when its permissions masked by this set
    // are empty.
    static constexpr QFileDevice::Permissions kOthers =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    // Every command taking --dossier: an empty text and a missing folder are refused,
    // named, before anything is read or written.
    void folderIsCheckedFirst_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // A path under the system temporary folder that nothing in the test creates; the test
        // expects it to be absent.
        const QString missing = QDir::tempPath() + QStringLiteral("/automat-absent-8f3c1");
        const QList<QStringList> commands = {
            {QStringLiteral("init-journal")}, {QStringLiteral("init-cp")},
            {QStringLiteral("synchro")},      {QStringLiteral("sql"), QStringLiteral("SELECT 1")},
            {QStringLiteral("config")},
        };
        // Two rows per command, one with an empty folder text and one with the missing path; each
        // row is named after the command followed by vide or absent.
        for (const QStringList& c : commands) {
            QTest::addRow("%s vide", qPrintable(c.first()))
                << c << QString() << QStringLiteral("--dossier attend un dossier");
            QTest::addRow("%s absent", qPrintable(c.first()))
                << c << missing << QStringLiteral("« %1 » n'existe pas").arg(missing);
        }
    }

    void folderIsCheckedFirst()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // --dossier and its value go right after the command name, before any other argument such
        // as the SQL text of sql; the empty row passes an empty string as the value.
        args.insert(1, QStringLiteral("--dossier"));
        args.insert(2, folder);
        const Run r = run(args);
        // 64 is the status these tests expect whenever the command line is refused.
        QCOMPARE(r.status, 64);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The missing folder must still be absent afterwards, which shows that the command did not
        // create it.
        QVERIFY(!QFileInfo::exists(folder) || folder.isEmpty());
    }

    // A T-SQL text may start with a comment: it is the text, not an unknown option.
    void sqlTextStartingWithDashes_data()
    {
        QTest::addColumn<QStringList>("args"); // "D" stands for the folder
        // The first line of the text is a T-SQL comment, so the argument begins with two dashes
        // that an option parser could take for an option.
        const QString text = QStringLiteral("-- les sites\nSELECT COUNT(*) FROM Sites");
        QTest::addRow("comment first") << QStringList{"sql", "--dossier", "D", text};
        QTest::addRow("before the folder") << QStringList{"sql", text, "--dossier", "D"};
        QTest::addRow("after --") << QStringList{"sql", "--dossier", "D", "--",
                                                 "--les sites\nSELECT COUNT(*) FROM Sites"};
    }
    void sqlTextStartingWithDashes()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(QStringList, args);
        DbFixture f;
        // Points the program at test.sqlite inside the fixture folder; the count read through f.db
        // below is the expected answer, so both must read the same data.
        writeFile(f.dir.filePath(QStringLiteral("automat.ini")),
                  "[Base de donnée]\nFichier=test.sqlite\n");
        // Only an argument that is exactly D is replaced; the SQL text is left alone even though
        // it contains that letter.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^D$")), f.dir.path());
        const qlonglong sites = f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Sites"))
                                    .rows.value(0)
                                    .value(0)
                                    .toLongLong();
        // A zero count would make the expected answer indistinguishable from an empty result.
        QVERIFY(sites > 0);
        const Run r = run(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Standard error must be empty, so even a warning about the leading dashes fails the row.
        QCOMPARE(r.err, QString());
        // Line index 1 of the output must be the count, for example "42" for 42 sites; value()
        // gives an empty string when there are fewer lines, which fails the comparison.
        QCOMPARE(r.out.split(u'\n').value(1), QString::number(sites));
    }

    // A secrets file others can read is set aside: the commands that open the database
    // name it and say why.
    void openSecretsFileIsNamed_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("sql") << QStringList{QStringLiteral("sql"), QStringLiteral("SELECT 1")};
        QTest::addRow("synchro") << QStringList{QStringLiteral("synchro")};
    }

    void openSecretsFileIsNamed()
    {
        AUTOMAT_EMBEDDED_ONLY();
        QFETCH(QStringList, args);
        DbFixture f(false);
        writeFile(f.dir.filePath(QStringLiteral("automat.ini")),
                  "[Base de donnée]\nFichier=test.sqlite\n");
        const QString secrets = f.dir.filePath(QStringLiteral("automat-secrets.ini"));
        writeFile(secrets, "[Secrets]\nCleCrypte=abcdefgh\n");
        // Owner read and write plus group and other read: a secrets file that other users can
        // read.
        QVERIFY(QFile::setPermissions(secrets, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther));
        args.insert(1, QStringLiteral("--dossier"));
        args.insert(2, f.dir.path());
        Run r = run(args);
        // The status is not checked; what matters is the message that names the full path of the
        // secrets file.
        QVERIFY2(r.err.contains(secrets), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("lisible par d'autres utilisateurs")),
                 qPrintable(r.err));
        // Once protected, nothing is said about it.
        QVERIFY(QFile::setPermissions(secrets, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Same arguments after the file is restricted to its owner: the path must no longer appear
        // on standard error.
        r = run(args);
        QVERIFY2(!r.err.contains(secrets), qPrintable(r.err));
    }

    // The commands are a library: run in the caller's process, a command's write is seen
    // by the caller's own connection, and an unknown command is refused as by the program.
    void commandsRunInProcess()
    {
        AUTOMAT_EMBEDDED_ONLY();
        DbFixture f;
        writeFile(f.dir.filePath(QStringLiteral("automat.ini")),
                  "[Base de donnée]\nFichier=test.sqlite\n");
        // Commands::run takes the argument list without a program name and returns the exit status
        // the program would give.
        QCOMPARE(
            Commands::run({QStringLiteral("sql"), QStringLiteral("--dossier"), f.dir.path(),
                           QStringLiteral("UPDATE Sites SET NomSite = 'VIENNE' WHERE NoSite = 2")}),
            0);
        // Read through the fixture's connection, not the command's, so this shows that the UPDATE
        // is visible across connections in the same process.
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT NomSite FROM Sites WHERE NoSite = 2"))
                     .rows.value(0)
                     .value(0)
                     .toString(),
                 QStringLiteral("VIENNE"));
        // An unknown command name returns 64 in process too, with no folder given.
        QCOMPARE(Commands::run({QStringLiteral("sans-commande")}), 64);
    }

    // The export carries whole card numbers: the workbook is its owner's only, even over
    // an older one readable by all.
    void exportWorkbookIsPrivate()
    {
        AUTOMAT_EMBEDDED_ONLY();
        DbFixture f;
        writeFile(f.dir.filePath(QStringLiteral("automat.ini")),
                  "[Base de donnée]\nFichier=test.sqlite\n[App]\nMasqueCB=NON\n");
        const QString xls = f.dir.filePath(QStringLiteral("ventes.xls"));
        // First pass: there is no workbook yet, so the export creates it; second pass: the
        // workbook from the first pass is first opened to group and others, and the export must
        // make it private again.
        for (const bool older : {false, true}) {
            if (older) {
                QVERIFY(QFile::setPermissions(xls,
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
            }
            const Run r = run({QStringLiteral("export-ventes"), QStringLiteral("--du"),
                               QStringLiteral("01/01/2026"), QStringLiteral("--au"),
                               QStringLiteral("31/12/2026"), QStringLiteral("--xls"), xls,
                               QStringLiteral("--dossier"), f.dir.path()});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            // No group or other permission bit may remain on the workbook.
            QCOMPARE(QFileInfo(xls).permissions() & kOthers, QFileDevice::Permissions());
        }
    }
};

QTEST_MAIN(TstCommandLine)
#include "tst_commandline.moc"
