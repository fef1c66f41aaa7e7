/*
 * Tests the FnZidurad path helpers: splitting a file name from Unix and Windows paths, adding a
 * trailing separator, and looking up files without regard to case. It also checks the probe that
 * tests whether a folder can be written, and how the application folder is chosen. Files are
 * created in a QTemporaryDir through touch(). The last two slots set or unset AUTOMAT_HOME, or
 * call ApplicationFolderFor with explicit folders, so the outcome does not depend on where the
 * test binary lives.
 */
#include "core/FnZidurad.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstFnZidurad : public QObject
{
    Q_OBJECT

    static void touch(const QString& path)
    {
        // Opening the file for writing creates it empty, and it is closed when f goes out of
        // scope.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void fileNameOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::addRow("unix path") << "/srv/automat/image/12.jpg"
                                   << "12.jpg";
        QTest::addRow("windows path") << "C:\\Prog\\RPT SQL\\CA.RPT"
                                      << "CA.RPT";
        // A colon also separates a drive from the name, so "C:x.txt" gives x.txt.
        QTest::addRow("drive only") << "C:x.txt"
                                    << "x.txt";
        QTest::addRow("bare name") << "automat.ini"
                                   << "automat.ini";
        // A path that ends with a separator names no file and yields an empty string.
        QTest::addRow("ends with backslash") << "C:\\Prog\\"
                                             << "";
        QTest::addRow("ends with colon") << "C:"
                                         << "";
        QTest::addRow("empty") << ""
                               << "";
    }
    void fileNameOfPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FnZidurad::FileNameOfPath(path), expected);
    }

    void withBackslash_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        // A missing separator is added as '/', while an existing '/' or '\' is kept as it is.
        QTest::addRow("appends") << "/srv/a"
                                 << "/srv/a/";
        QTest::addRow("slash kept") << "/srv/a/"
                                    << "/srv/a/";
        QTest::addRow("backslash kept") << "C:\\a\\"
                                        << "C:\\a\\";
    }
    void withBackslash()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(FnZidurad::WithBackslash(folder), expected);
    }

    void fileExistsIgnoresCase()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("MAINTEN.MDB")));
        touch(dir.filePath(QStringLiteral("misc25.ico")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Image")));
        QVERIFY(FnZidurad::FileExists(dir.path(), QStringLiteral("mainten.mdb")));
        // A trailing '/' on the folder is accepted. RealFileName returns the spelling found on
        // disk.
        QVERIFY(FnZidurad::FileExists(dir.path() + u'/', QStringLiteral("MISC25.ICO")));
        QCOMPARE(FnZidurad::RealFileName(dir.path(), QStringLiteral("Misc25.Ico")),
                 QStringLiteral("misc25.ico"));
        QCOMPARE(FnZidurad::RealFilePath(dir.path(), QStringLiteral("mainten.MDB")),
                 dir.path() + QStringLiteral("/MAINTEN.MDB"));
        // Image is a directory, so a case-blind match on it must not count as an existing file.
        QVERIFY2(!FnZidurad::FileExists(dir.path(), QStringLiteral("image")),
                 "a folder is not a file");
        QVERIFY(!FnZidurad::FileExists(dir.path(), QStringLiteral("absent.txt")));
        // "*.ico" is taken as a literal name, not as a pattern, so it matches nothing.
        QVERIFY(!FnZidurad::FileExists(dir.path(), QStringLiteral("*.ico")));
        QVERIFY(!FnZidurad::FileExists(dir.path(), QString()));
        QVERIFY(
            !FnZidurad::FileExists(dir.path() + QStringLiteral("/nowhere"), QStringLiteral("x")));
    }

    void exactSpellingPreferred()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.jpg")));
        // On a case-sensitive file system both files exist. Each exact spelling must find its own
        // file, not the other one.
        touch(dir.filePath(QStringLiteral("A.JPG")));
        QCOMPARE(FnZidurad::RealFileName(dir.path(), QStringLiteral("A.JPG")),
                 QStringLiteral("A.JPG"));
        QCOMPARE(FnZidurad::RealFileName(dir.path(), QStringLiteral("a.jpg")),
                 QStringLiteral("a.jpg"));
    }

    void folderIsWritable()
    {
        QTemporaryDir dir;
        // A file of the folder that has the name a probe could take (another run's probe,
        // the user's own file) is left alone, and the probe leaves nothing behind.
        touch(dir.filePath(QStringLiteral("test.tst")));
        QVERIFY(FnZidurad::FolderIsWritable(dir.path()));
        // The second call checks that the first one left no probe behind that could get in the
        // way.
        QVERIFY(FnZidurad::FolderIsWritable(dir.path()));
        // Only the user's own file may remain afterwards.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("test.tst")});
        QVERIFY(!FnZidurad::FolderIsWritable(dir.filePath(QStringLiteral("missing"))));
    }

    void appFolderKeepsCase()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Automat Démo"));
        QVERIFY(QDir().mkpath(folder));
        // The value ends in "/ ". The result drops the space and the slash while keeping the
        // folder's case and the accented name.
        qputenv("AUTOMAT_HOME", (folder + QStringLiteral("/ ")).toUtf8());
        QCOMPARE(FnZidurad::ApplicationFolder(), folder);
        QCOMPARE(FnZidurad::AppFolder(), folder + u'/');
        qunsetenv("AUTOMAT_HOME");
        // Without the variable, the folder comes from where the test binary runs.
        QCOMPARE(FnZidurad::ApplicationFolder(), QCoreApplication::applicationDirPath());
    }

    void appFolderOfInstalledProgram_data()
    {
        QTest::addColumn<QString>("automatHome");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("xdgDataHome");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder
        // Without prefix/share/automat beside the binary's folder, the program counts as a
        // portable copy and uses its own bin folder.
        QTest::addRow("portable copy") << "" << false << ""
                                       << "prefix/bin";
        // An installed program keeps its data under XDG_DATA_HOME/automat, or under
        // home/.local/share/automat when that variable is empty.
        QTest::addRow("installed, XDG_DATA_HOME") << "" << true << "data"
                                                  << "data/automat";
        QTest::addRow("installed, no XDG_DATA_HOME") << "" << true << ""
                                                     << "home/.local/share/automat";
        // AUTOMAT_HOME overrides the installed layout and XDG_DATA_HOME, and its trailing slash is
        // dropped.
        QTest::addRow("AUTOMAT_HOME wins") << "site/" << true << "data"
                                           << "site";
    }

    void appFolderOfInstalledProgram()
    {
        QFETCH(QString, automatHome);
        QFETCH(bool, installed);
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString root = dir.path() + u'/';
        QVERIFY(QDir().mkpath(root + QStringLiteral("prefix/bin")));
        // The share/automat folder next to bin is what makes this row count as an installed
        // program.
        if (installed)
            QVERIFY(QDir().mkpath(root + QStringLiteral("prefix/share/automat")));
        // Empty inputs stay empty so that they stand for an unset variable instead of the
        // temporary root.
        const auto under = [&](const QString& p) { return p.isEmpty() ? p : root + p; };
        QCOMPARE(FnZidurad::ApplicationFolderFor(under(automatHome),
                                                 root + QStringLiteral("prefix/bin"),
                                                 under(xdgDataHome), root + QStringLiteral("home")),
                 root + expected);
    }
};

QTEST_GUILESS_MAIN(TstFnZidurad)
#include "tst_fnzidurad.moc"
