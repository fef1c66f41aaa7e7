/*
 * Checks FnZidurad::LireIniString and LireIniInteger against small files written into a temporary
 * folder. Each data row is written to one file by write(), read back with the default "<def>", and
 * compared with its expected text. The rows cover trimming, case, duplicates, comments, malformed
 * lines, encodings and the length cut. The integer rows put each value under one fixed key and
 * compare after conversion to int. Two more tests give a missing path and a folder in place of the
 * file, and check that the defaults come back and that nothing is shown through the ScriptedUi.
 */
#include "core/FnZidurad.h"
#include "core/IniReader.h"
#include "tests/common/ScriptedUi.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The configuration reader must answer what the Windows reader answers for the same file.
class TstIniReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every call writes to the same automat.ini in m_dir and truncates it first, so each row reads
    // only its own bytes; the returned path is the same each time.
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("automat.ini"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    void readsString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Shared by the first five rows. The Serveur value has blanks on both sides, which the
        // trimming row relies on, and the section name keeps the é exactly as the source literal
        // spells it.
        const QByteArray base = "[Base de donnée]\nNom=GESTION\nServeur = SRV\\SQL \n";
        QTest::addRow("plain") << base << "Base de donnée"
                               << "Nom"
                               << "GESTION";
        QTest::addRow("blanks around value trimmed") << base << "Base de donnée"
                                                     << "Serveur"
                                                     << "SRV\\SQL";
        QTest::addRow("section and key ignore case") << base << "BASE DE DONNÉE"
                                                     << "nOM"
                                                     << "GESTION";
        // The default passed by readsString is "<def>", which lets a missing key be told apart
        // from an empty value (see the "empty value is empty" row).
        QTest::addRow("missing key gives default") << base << "Base de donnée"
                                                   << "P"
                                                   << "<def>";
        QTest::addRow("missing section gives default") << base << "App"
                                                       << "Nom"
                                                       << "<def>";
        QTest::addRow("empty file") << QByteArray() << "App"
                                    << "MasqueCB"
                                    << "<def>";
        // When a key repeats inside one section, the first value is returned and later ones are
        // never read.
        QTest::addRow("duplicate key: first wins")
            << QByteArray("[App]\nMasqueCB=NON\nMasqueCB=OUI\n") << "App"
            << "MasqueCB"
            << "NON";
        // Only the first section with a matching name is searched, so MasqueCB under the second
        // [App] is never reached and the default comes back.
        QTest::addRow("duplicate section: first searched only")
            << QByteArray("[App]\nA=1\n[App]\nMasqueCB=OUI\n") << "App"
            << "MasqueCB"
            << "<def>";
        // A line that starts with ';' is skipped. The next row shows that a ';' after the key is
        // kept as part of the value.
        QTest::addRow("comment line ignored")
            << QByteArray("[App]\n;MasqueCB=NON\nMasqueCB=OUI") << "App"
            << "MasqueCB"
            << "OUI";
        QTest::addRow("semicolon inside a value kept") << QByteArray("[App]\nX=a;b\n") << "App"
                                                       << "X"
                                                       << "a;b";
        // A key above the first header belongs to no section, so it is not found under [App].
        QTest::addRow("key before any section not found")
            << QByteArray("MasqueCB=NON\n[App]\n") << "App"
            << "MasqueCB"
            << "<def>";
        QTest::addRow("no trailing newline") << QByteArray("[App]\nMasqueCB=non") << "App"
                                             << "MasqueCB"
                                             << "non";
        // The CR of a CRLF ending must not stay at the end of the value.
        QTest::addRow("CRLF lines") << QByteArray("[App]\r\nMasqueCB=OUI\r\nX=1\r\n") << "App"
                                    << "MasqueCB"
                                    << "OUI";
        // Both quotes are removed, and so are the blanks inside them: "  a b " gives a b.
        QTest::addRow("quotes stripped") << QByteArray("[App]\nX=\"  a b \"\n") << "App"
                                         << "X"
                                         << "a b";
        // A quote without its pair is not stripped.
        QTest::addRow("single quote alone kept") << QByteArray("[App]\nX='abc\n") << "App"
                                                 << "X"
                                                 << "'abc";
        // A line with no '=' is not a key at all, so the default comes back rather than an empty
        // string.
        QTest::addRow("key without equals gives default") << QByteArray("[App]\nX\n") << "App"
                                                          << "X"
                                                          << "<def>";
        QTest::addRow("empty value is empty") << QByteArray("[App]\nX=\n") << "App"
                                              << "X"
                                              << "";
        // Only the first '=' separates the key from the value; any later '=' stays in the value.
        QTest::addRow("equals inside value") << QByteArray("[App]\nX=a=b\n") << "App"
                                             << "X"
                                             << "a=b";
        // A header without its closing bracket opens no section, so X=1 belongs to none, and X=2
        // under the real [App] is the one found.
        QTest::addRow("unclosed section header ignored")
            << QByteArray("[App\nX=1\n[App]\nX=2\n") << "App"
            << "X"
            << "2";
        QTest::addRow("windows-1252 file") << QByteArray("[Base de donn\xe9"
                                                         "e]\nNom=Soci\xe9t\xe9\n")
                                           << "Base de donnée"
                                           << "Nom"
                                           << "Société";
        // These three rows hold a file that is UTF-8 except for one odd byte in the Chemin Image
        // line. Lines around it still decode as UTF-8, and the odd line is read as the row names
        // say, with CRLF endings as well as LF.
        QTest::addRow("utf-8 file with one windows-1252 byte: its section stays")
            << QByteArray("[Base de donn\xc3\xa9"
                          "e]\nChemin Image=C:\\Imag\xe9s\nNom=ZUR2\n")
            << "Base de donnée"
            << "Nom"
            << "ZUR2";
        QTest::addRow("utf-8 file with one windows-1252 byte: the odd line")
            << QByteArray("[Base de donn\xc3\xa9"
                          "e]\nChemin Image=C:\\Imag\xe9s\nNom=Zo\xc3\xa9\n")
            << "Base de donnée"
            << "Chemin Image"
            << "C:\\Imagés";
        QTest::addRow("utf-8 file with one windows-1252 byte: the other lines")
            << QByteArray("[Base de donn\xc3\xa9"
                          "e]\nChemin Image=C:\\Imag\xe9s\r\nNom=Zo\xc3\xa9\r\n")
            << "Base de donnée"
            << "Nom"
            << "Zoé";
        QTest::addRow("utf-8 with BOM")
            << QByteArray("\xEF\xBB\xBF[Base de donnée]\nNom=Zoé\n") << "Base de donnée"
            << "Nom"
            << "Zoé";
        // The length is given because the bytes contain zeros, which would otherwise end the array
        // early.
        QTest::addRow("utf-16 with BOM")
            << QByteArray("\xFF\xFE[\0A\0]\0\n\0X\0=\0\xe9\0\n\0", 18) << "A"
            << "X"
            << "é";
        // Zero bytes, stray high bytes and a line with an empty key give the default.
        QTest::addRow("binary garbage")
            << QByteArray("\x00\x01\xff[\x00]\n=\x00\x80\n\xfe", 12) << "App"
            << "X"
            << "<def>";
        // A 10000-character value comes back as its first 254 characters.
        QTest::addRow("value cut to 254 characters")
            << QByteArray("[App]\nX=") + QByteArray(10000, 'a') + "\n"
            << "App"
            << "X" << QString(254, u'a');
        // Only plain blanks are trimmed: " a", then a no-break space, then " " gives "a" followed
        // by the no-break space.
        QTest::addRow("no-break space is not trimmed")
            << QByteArray("[App]\nX= a\xc2\xa0 \n") << "App"
            << "X" << QStringLiteral("a\u00a0");
        // The value is 253 'a', two blanks and 'b', 256 characters in all. Cutting to 254 leaves
        // 253 'a' and one blank, and trimming then removes that blank. Trimming first would leave
        // a trailing blank after the cut.
        QTest::addRow("cut before trim") << QByteArray("[App]\nX=") + QByteArray(253, 'a') + "  b\n"
                                         << "App"
                                         << "X" << QString(253, u'a');
    }

    void readsString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString path = write(content);
        QCOMPARE(FnZidurad::LireIniString(path, section, key, QStringLiteral("<def>")), expected);
    }

    void readsInteger_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::addRow("one") << QByteArray("1") << 1;
        QTest::addRow("zero") << QByteArray("0") << 0;
        QTest::addRow("negative") << QByteArray("-3") << -3;
        // Blanks before the number are skipped and reading stops at the first non-digit, so "
        // 12abc" gives 12. Text with no digits gives 0, not the default; only an empty value gives
        // the default 7.
        QTest::addRow("digits then text") << QByteArray(" 12abc") << 12;
        QTest::addRow("text") << QByteArray("abc") << 0;
        QTest::addRow("empty gives default") << QByteArray("") << 7;
        // Only the low 16 bits are kept, read as a signed number. 65537 = 65536 + 1 gives 1, 40000
        // - 65536 gives -25536, and 4294967297 = 2^32 + 1 gives 1.
        QTest::addRow("cut to 16 bits") << QByteArray("65537") << 1;
        QTest::addRow("16-bit wrap to negative") << QByteArray("40000") << -25536;
        QTest::addRow("32-bit wrap") << QByteArray("4294967297") << 1;
    }

    void readsInteger()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // Every value goes under the key sa of one section. The default 7 differs from every
        // expected result except the empty row, so a wrong fallback shows.
        const QString path = write("[Base de donnée]\nsa=" + value + "\n");
        QCOMPARE(int(FnZidurad::LireIniInteger(path, QStringLiteral("Base de donnée"),
                                               QStringLiteral("sa"), 7)),
                 expected);
    }

    void missingFileGivesDefaults()
    {
        const QString path = m_dir.filePath(QStringLiteral("absent.ini"));
        // The default " d " comes back as "d", so even a default is trimmed.
        QCOMPARE(FnZidurad::LireIniString(path, QStringLiteral("A"), QStringLiteral("B"),
                                          QStringLiteral(" d ")),
                 QStringLiteral("d"));
        QCOMPARE(int(FnZidurad::LireIniInteger(path, QStringLiteral("A"), QStringLiteral("B"), 1)),
                 1);
    }

    void unreadableFileGivesDefaultsSilently()
    {
        // A missing or unreadable configuration is no error: every key takes its default.
        ScriptedUi ui;
        QTemporaryDir dir;
        // A folder named x.ini takes the file's place, so the path exists but cannot be read as a
        // file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.ini")));
        const QString path = dir.filePath(QStringLiteral("x.ini"));
        QCOMPARE(FnZidurad::LireIniString(path, QStringLiteral("A"), QStringLiteral("B"),
                                          QStringLiteral("d"), &ui),
                 QStringLiteral("d"));
        QCOMPARE(
            int(FnZidurad::LireIniInteger(path, QStringLiteral("A"), QStringLiteral("B"), 5, &ui)),
            5);
        // ScriptedUi records every message it is given, so an empty list means that neither read
        // showed anything.
        QVERIFY(ui.shown().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstIniReader)
#include "tst_inireader.moc"
