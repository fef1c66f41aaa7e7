/*
 * Checks that the per-command pages of CommandPages agree with what automat-cmd does: each name in
 * Commands::names() has a page, answers --help with it, lists every option and appears in the
 * top-level --help. A CommandLine built from a page must refuse a declared option that the page
 * does not describe in the same way. The two manual pages and the bash completion script are
 * generated from CommandPages into a temporary folder owned by the test object. They are then
 * checked with groff and by calling the completion function in bash. The run helper waits at most
 * a minute and gives status -1 with empty texts if the process does not finish.
 */
#include "cli/CommandLine.h"
#include "cli/CommandPages.h"
#include "cli/Commands.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The pages of automat-cmd's commands: every command the program dispatches has one and
// answers --help with it; the manual page and the completion are written from them.
class TstCommandPages : public QObject
{
    Q_OBJECT

    struct Run {
        int status = -1;
        QString out;
        QString err;
    };

    static Run run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        // There is no separate waitForStarted: a program that cannot start makes waitForFinished
        // return false, which gives the default Run.
        if (!p.waitForFinished(60000))
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // The texts the build writes into the manual pages and the completion, written here
    // into a folder of the test's own.
    QTemporaryDir m_pages;

    // Writes a generated text only on the first request and returns its path, so later calls on
    // the same test object reuse the file. Any name other than the two manual pages gets the bash
    // completion. If the file cannot be opened, the path is still returned and the later check
    // fails on it.
    QString pagesFile(const char* name)
    {
        const QString path = m_pages.filePath(QLatin1StringView(name));
        if (!QFile::exists(path)) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) {
                const QByteArrayView n(name);
                f.write((n == "automat-cmd.1" ? CommandPages::commandManPage()
                         : n == "automat.1"   ? CommandPages::programManPage()
                                              : CommandPages::bashCompletion())
                            .toUtf8());
            }
        }
        return path;
    }

    // The words bash completion offers for the words typed, the last one being completed.
    QStringList completed(const QStringList& words)
    {
        // Each word is single-quoted, so a word such as --m or a path becomes one array element.
        QString typed;
        for (const QString& w : words)
            typed += QStringLiteral(" '%1'").arg(w);
        // Sources the completion script and sets COMP_WORDS and COMP_CWORD as bash does on Tab. It
        // then calls _automat_cmd directly and prints one COMPREPLY entry per line. For the words
        // automat-cmd ini, COMP_CWORD is 1.
        const Run r = run(QStringLiteral("bash"),
                          {QStringLiteral("-c"),
                           QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; "
                                          "_automat_cmd; printf '%s\\n' \"${COMPREPLY[@]}\"")
                               .arg(pagesFile("automat-cmd.bash"), typed)
                               .arg(words.size() - 1)});
        // Sorted because the order of the replies is not under test; the expected list is sorted
        // the same way.
        QStringList got = r.out.split(u'\n', Qt::SkipEmptyParts);
        got.sort();
        return got;
    }

private Q_SLOTS:
    void everyCommandAnswersHelp_data()
    {
        QTest::addColumn<QString>("command");
        // One row per command the program dispatches, named after it.
        for (const QString& name : Commands::names())
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyCommandAnswersHelp()
    {
        QFETCH(QString, command);
        const CommandPages::Page* page = CommandPages::find(command);
        QVERIFY2(page, qPrintable(QStringLiteral("« %1 » est dans la table des commandes mais "
                                                 "n'a pas de page dans cli/CommandPages.cpp")
                                      .arg(command)));
        const Run help = run(QStringLiteral(AUTOMAT_CMD), {command, QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        // The help must begin with the usage line of this very command.
        QVERIFY2(help.out.startsWith(QStringLiteral("usage : automat-cmd ") + command),
                 qPrintable(help.out));
        // Every option the page describes is on it.
        for (const CommandPages::Option& o : page->options)
            QVERIFY2(help.out.contains(QStringLiteral("--") + QLatin1StringView(o.name)), o.name);
        QVERIFY(help.out.contains(QStringLiteral("État de sortie")));

        // The options the command reads are those of its page: otherwise the parse says
        // so before the unknown option.
        const Run wrong =
            run(QStringLiteral(AUTOMAT_CMD), {command, QStringLiteral("--pas-une-option")});
        // A disagreement between page and command would be refused first with a different message,
        // so this status and text also show that the two agree.
        QCOMPARE(wrong.status, 64);
        QVERIFY2(wrong.err.contains(QStringLiteral("option inconnue « --pas-une-option »")),
                 qPrintable(wrong.err));

        // The top-level help must list the command indented by two spaces and followed by a space
        // or the end of its line. This keeps a command whose name is a prefix of another from
        // matching through it.
        const Run list = run(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("--help")});
        QCOMPARE(list.status, 0);
        QVERIFY(list.out.contains(QStringLiteral("\n  ") + command + u' ') ||
                list.out.contains(QStringLiteral("\n  ") + command + u'\n'));
    }

    // A page and a command that disagree on an option are refused on any run.
    void pageAndOptionsMustAgree_data()
    {
        // The page describes one option, --du taking a value JJ/MM/AAAA; each row declares one
        // option on the command, du or au, either as a value option or as a flag.
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("isFlag");
        QTest::addColumn<bool>("agree");
        QTest::addRow("same") << "du" << false << true;
        QTest::addRow("not described") << "au" << false << false;
        QTest::addRow("flag for a value") << "du" << true << false;
    }

    void pageAndOptionsMustAgree()
    {
        QFETCH(QString, declared);
        QFETCH(bool, isFlag);
        QFETCH(bool, agree);
        // A minimal page for a command essai whose only described option is du with value
        // JJ/MM/AAAA.
        const CommandPages::Page page{"essai", {"essai --du JJ/MM/AAAA"},  "",
                                      "",      {{"du", "JJ/MM/AAAA", ""}}, {}};
        CommandLine cl(page);
        if (isFlag)
            cl.flag(declared);
        else
            cl.option(declared, QStringLiteral("X"));
        // Parsing an empty argument list is enough: the disagreement is refused before any
        // argument is looked at, and agreement parses cleanly.
        QCOMPARE(cl.parse({}), agree);
    }

    // The manual page renders without a warning and has a section for every command,
    // with each of its options.
    void manualPageNamesEveryCommand()
    {
        for (const char* file : {"automat-cmd.1", "automat.1"}) {
            // -z discards the output and -ww turns on all warnings, so any warning lands on
            // standard error and fails the check; -K utf8 reads the source as UTF-8.
            const Run check = run(QStringLiteral("groff"),
                                  {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                                   QStringLiteral("-K"), QStringLiteral("utf8"),
                                   QStringLiteral("-ww"), QStringLiteral("-z"), pagesFile(file)});
            QCOMPARE(check.status, 0);
            QVERIFY2(check.err.isEmpty(), qPrintable(check.err));
        }
        QProcess man;
        // -P-cbou asks the output driver for plain text, so the searches below match letters with
        // no formatting codes between them.
        man.start(QStringLiteral("groff"),
                  {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-K"),
                   QStringLiteral("utf8"), QStringLiteral("-P-cbou"), pagesFile("automat-cmd.1")});
        QVERIFY(man.waitForFinished(30000));
        const QString text = QString::fromUtf8(man.readAllStandardOutput());
        // For each command, its sub-section title and each of its options must appear; a command
        // without a page fails QVERIFY(page) before page->options is read.
        for (const QString& name : Commands::names()) {
            // A sub-section title: the name alone on its line, three blanks in.
            QVERIFY2(text.contains(QRegularExpression(
                         QStringLiteral("^   %1$").arg(QRegularExpression::escape(name)),
                         QRegularExpression::MultilineOption)),
                     qPrintable(name));
            const CommandPages::Page* page = CommandPages::find(name);
            QVERIFY(page);
            for (const CommandPages::Option& o : page->options)
                QVERIFY2(text.contains(QStringLiteral("--") + QLatin1StringView(o.name)),
                         qPrintable(name + u' ' + QLatin1StringView(o.name)));
        }
    }

    void completion_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        // The expected completion of ini is every command name starting with ini, taken from the
        // command table, so a new command needs no change here.
        QStringList ini;
        for (const QString& name : Commands::names())
            if (name.startsWith(QLatin1String("ini")))
                ini << name;
        ini.sort();
        QTest::addRow("commands") << QStringList{"automat-cmd", "ini"} << ini;
        // Among the options of tournee, only --machines starts with --m.
        QTest::addRow("options") << QStringList{"automat-cmd", "tournee", "--m"}
                                 << QStringList{"--machines"};
        // After the two arguments of unzip, a bare -- offers its switches and --help.
        QTest::addRow("flags") << QStringList{"automat-cmd", "unzip", "a.zip", "d", "--"}
                               << QStringList{"--flat", "--help", "--no-overwrite"};
        // After --dossier only folders are offered: @/s completes to the folder sous and not to
        // the file sauve.sqlite.
        QTest::addRow("folder only")
            << QStringList{"automat-cmd", "config", "--dossier", "@/s"} << QStringList{"@/sous"};
        // Where a file argument is expected, both the folder and the file starting with s are
        // offered.
        QTest::addRow("files") << QStringList{"automat-cmd", "verifier", "@/s"}
                               << QStringList{"@/sous", "@/sauve.sqlite"};
    }

    void completion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        // A fresh folder holding one sub-folder sous and one empty file sauve.sqlite; @ in both
        // lists becomes its path, so @/s turns into that folder's path followed by /s.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sous")));
        QFile file(dir.filePath(QStringLiteral("sauve.sqlite")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        for (QString& w : words)
            w.replace(u'@', dir.path());
        for (QString& w : expected)
            w.replace(u'@', dir.path());
        expected.sort();
        QCOMPARE(completed(words), expected);
    }
};

QTEST_MAIN(TstCommandPages)
#include "tst_commandpages.moc"
