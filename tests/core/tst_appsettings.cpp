/*
 * Checks how AppSettings::load reads automat.ini from a folder and how Credentials::from turns
 * those settings plus a Secrets set into an ODBC connection string. Each connectionString row
 * writes its file into a fresh QTemporaryDir, or writes none, then loads settings, builds
 * credentials and compares the string, the masking flag and the file path. The expected password
 * is derived from the same placeholder Secrets the code under test receives. Other tests parse a
 * built string back by ODBC quoting rules, check defaults and newer keys, the decimal separator's
 * dependence on locale variables, and reading secrets from a file whose permissions exclude other
 * users.
 */
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/Crypte.h"
#include "core/Secrets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstAppSettings : public QObject
{
    Q_OBJECT

    static void write(const QString& path, const QByteArray& bytes)
    {
        // Opened with Truncate so a second write to the same path replaces the earlier content
        // instead of leaving its tail behind.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The password expected when only placeholders are used: the placeholder scrambled password
    // run through Crypte with the placeholder key, cut to its first five characters, just as
    // secretsFromProtectedFile expects "S3cr!" from a fifteen-character plain text.
    static QString runtimePassword()
    {
        return Crypte::Crypte(Secrets::placeholders().scrambledPassword,
                              Secrets::placeholders().cryptKey)
            .left(5);
    }

private Q_SLOTS:
    // An empty ini column means no file is written, so the first row shows the defaults every
    // other row starts from.
    void connectionString_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("mask");

        const QString pw = runtimePassword();
        const QString fixed = Secrets::placeholders().fixedPassword;
        QTest::addRow("no automat.ini")
            << QByteArray()
            << "uid=sa;pwd=" + pw +
                   ";driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''"
            << true;
        QTest::addRow("server and name")
            << QByteArray("[Base de "
                          "donnée]\nServeur=SRV01\\SQLEXPRESS\nNom=GESTION\n[App]\nMasqueCB=OUI\n")
            << "uid=sa;pwd=" + pw +
                   ";driver={SQL Server}; server=SRV01\\SQLEXPRESS;database=GESTION;dsn=''"
            << true;
        // P=1 swaps the runtime password for the fixed one while uid stays sa and the default
        // server and database remain.
        QTest::addRow("P selects the fixed password")
            << QByteArray("[Base de donnée]\nP=1\n")
            << "uid=sa;pwd=" + fixed +
                   ";driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''"
            << true;
        // sa=0 empties both uid and pwd, so P has no effect; mask is expected false here with
        // lowercase "oui", whereas "OUI" in the second row gives true.
        QTest::addRow("sa=0 logs in without user, whatever P holds")
            << QByteArray("[Base de donnée]\nsa=0\nP=x\n[App]\nMasqueCB=oui\n")
            << "uid=;pwd=;driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''"
            << false;
        // Only sa absent or 1 keeps uid=sa; 2 empties uid and pwd like 0, while masking keeps its
        // default.
        QTest::addRow("sa=2 is not 1")
            << QByteArray("[Base de donnée]\nsa=2\n")
            << "uid=;pwd=;driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''"
            << true;
        QTest::addRow("MasqueCB NON clears masking")
            << QByteArray("[App]\nMasqueCB=NON\n")
            << "uid=sa;pwd=" + pw +
                   ";driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=ZUR;dsn=''"
            << false;
        // The section name is UTF-8 (two bytes for the accent), but the Chemin Image value holds a
        // lone 0xE9 byte; Nom must still be read from that section.
        QTest::addRow("one windows-1252 byte in a utf-8 file")
            << QByteArray("[Base de donn\xc3\xa9"
                          "e]\nChemin Image=C:\\Imag\xe9s\nNom=AUTRE\n")
            << "uid=sa;pwd=" + pw +
                   ";driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=AUTRE;dsn=''"
            << true;
        // Here the section name itself carries the single-byte accent and must still be
        // recognized, so database becomes AUTRE.
        QTest::addRow("windows-1252 section name")
            << QByteArray("[Base de donn\xe9"
                          "e]\nNom=AUTRE\n")
            << "uid=sa;pwd=" + pw +
                   ";driver={SQL Server}; server=VOREROZIVER\\AUTOMATE;database=AUTRE;dsn=''"
            << true;
    }

    void connectionString()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        QFETCH(bool, mask);
        // A new temporary folder for each row, so a file from an earlier row can never be picked
        // up.
        QTemporaryDir dir;
        if (!ini.isEmpty())
            write(dir.filePath(QStringLiteral("automat.ini")), ini);
        // The second argument is what DecimalSeparator reports when no file is present, as
        // defaultsAndNewKeys shows.
        const AppSettings s = AppSettings::load(dir.path(), QStringLiteral(","));
        const Credentials c = Credentials::from(s, Secrets::placeholders());
        QCOMPARE(c.ConnectionString, expected);
        QCOMPARE(s.MaskCardNumbers, mask);
        // IniPath names automat.ini inside the folder even in the row where no file was written.
        QCOMPARE(s.IniPath, dir.path() + QStringLiteral("/automat.ini"));
        // Checked in every row against the runtime password, including rows whose pwd is fixed or
        // empty.
        QVERIFY(!c.maskedConnectionString().contains(runtimePassword()));
    }

    // A password with ";" or braces reaches the driver whole: read back here by the ODBC
    // rules (a braced value ends at a single "}", "}}" stands for one).
    void passwordWithOdbcSeparators_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addRow("plain") << QStringLiteral("Qx7");
        QTest::addRow("semicolon") << QStringLiteral("a;b=c");
        QTest::addRow("closing brace") << QStringLiteral("a}b;");
        QTest::addRow("opening brace") << QStringLiteral("{ab");
        QTest::addRow("outer blank") << QStringLiteral(" ab");
    }

    void passwordWithOdbcSeparators()
    {
        QFETCH(QString, password);
        // The password must come back unchanged from the built string, whatever separators it
        // holds.
        const QString text =
            Credentials::BuildConnectionString(1, password, QStringLiteral("HOTE"), "ZUR");
        // Keys are trimmed and lowercased; a value opening with "{" runs to a single "}", with
        // "}}" read as one "}", any other value runs to the next ";".
        QMap<QString, QString> pairs;
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype eq = text.indexOf(u'=', i);
            // Fails if a segment has no "=" left, which would mean the password split the string.
            QVERIFY(eq > 0);
            const QString key = text.mid(i, eq - i).trimmed().toLower();
            QString value;
            i = eq + 1;
            if (i < text.size() && text[i] == u'{') {
                for (++i; i < text.size(); ++i) {
                    if (text[i] == u'}') {
                        if (i + 1 < text.size() && text[i + 1] == u'}') {
                            value += u'}';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text[i];
                }
                // Only ";" or the end may follow a closing brace, so a braced value cannot have
                // trailing characters glued on.
                QVERIFY(i >= text.size() || text[i] == u';');
            } else {
                const qsizetype end = text.indexOf(u';', i);
                value = text.mid(i, end < 0 ? -1 : end - i);
                i = end < 0 ? text.size() : end;
            }
            // Steps over the ";" that ended the value; at the end of the text this simply stops
            // the loop.
            ++i;
            pairs.insert(key, value);
        }
        QCOMPARE(pairs.value(QStringLiteral("pwd")), password);
        QCOMPARE(pairs.value(QStringLiteral("database")), QStringLiteral("ZUR"));
        QCOMPARE(pairs.value(QStringLiteral("driver")), QStringLiteral("SQL Server"));
        // Filled by hand so masking is tested on a raw password that contains separators.
        Credentials c;
        c.DatabasePassword = password;
        c.ConnectionString = text;
        QVERIFY(!c.maskedConnectionString().contains(password));
    }

    void defaultsAndNewKeys()
    {
        QTemporaryDir dir;
        // No file yet: every field shows its default.
        AppSettings s = AppSettings::load(dir.path(), QStringLiteral("."));
        QCOMPARE(s.ImageFolder, dir.path() + QStringLiteral("/image"));
        QCOMPARE(s.DecimalSeparator, QStringLiteral("."));
        QCOMPARE(s.DatabaseFile, QString());
        QCOMPARE(s.BadgeMode, 1);
        QCOMPARE(s.BadgeReaderPort, QStringLiteral("0"));
        QCOMPARE(s.ReservedProfile, 0);

        // The file is found whatever the case of its name; relative paths are the folder's.
        write(dir.filePath(QStringLiteral("AUTOMAT.INI")),
              "[Base de donnée]\nChemin Image=/srv/photos\nFichier=data\\demo.sqlite\n"
              "[Salariés]\nBadgeMode=3\nBadgeReaderPort=/dev/ttyUSB0\nShoeSizeFamily=4\n"
              "HandSizeFamily=5\nReservedProfile=9\n");
        // The file was written as AUTOMAT.INI in upper case and must still be found.
        s = AppSettings::load(dir.path(), QStringLiteral(","));
        QCOMPARE(s.ImageFolder, QStringLiteral("/srv/photos"));
        // The backslash in the relative path becomes "/" and the path is joined to the folder.
        QCOMPARE(s.DatabaseFile, dir.path() + QStringLiteral("/data/demo.sqlite"));
        QCOMPARE(s.BadgeMode, 3);
        QCOMPARE(s.BadgeReaderPort, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(s.ShoeSizeFamily, 4);
        QCOMPARE(s.HandSizeFamily, 5);
        QCOMPARE(s.ReservedProfile, 9);
    }

    void decimalSeparatorFollowsLocale_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("expected");
        // Comma is the answer for no locale, C and French alike; only the English locale gives a
        // point.
        QTest::addRow("no locale") << QByteArray() << ",";
        QTest::addRow("C") << QByteArray("C") << ",";
        QTest::addRow("French") << QByteArray("fr_FR.UTF-8") << ",";
        QTest::addRow("English") << QByteArray("en_US.UTF-8") << ".";
    }
    void decimalSeparatorFollowsLocale()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QString, expected);
        // LC_ALL and LC_NUMERIC are cleared so that LANG alone decides; only LANG is saved and
        // restored.
        const QByteArray saved = qgetenv("LANG");
        qunsetenv("LC_ALL");
        qunsetenv("LC_NUMERIC");
        if (lang.isEmpty())
            qunsetenv("LANG");
        else
            qputenv("LANG", lang);
        const QString got = AppSettings::SystemDecimalSeparator();
        // Restored before QCOMPARE, since a failing compare returns from the test and would leave
        // LANG changed for later tests.
        qputenv("LANG", saved);
        QCOMPARE(got, expected);
    }

    void secretsFromProtectedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(Secrets::fileName());
        const QString key = QStringLiteral("abcdefgh");
        const QString scrambled = Crypte::Scramble(QStringLiteral("S3cr!xxxxxxxxxx"), key);
        write(path, "[Secrets]\nMotDePasseFixe=qq\nCleCrypte=" + key.toUtf8() +
                        "\nMotDePasseBrouille=" + scrambled.toUtf8() + "\n");
        // Owner read and write only is the accepted mode, so the warning stays empty.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Secrets secrets = Secrets::load(dir.path());
        QCOMPARE(secrets.warning, QString());
        const AppSettings s = AppSettings::load(dir.path(), QStringLiteral(","));
        // The password is the first five characters of the unscrambled text.
        QCOMPARE(Credentials::from(s, secrets).DatabasePassword, QStringLiteral("S3cr!"));

        // Readable by others: refused, placeholders kept.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadOther);
        // Adding read for others makes loading refuse the file: a warning is set that does not
        // echo the secret, and the placeholder fixed password is kept.
        secrets = Secrets::load(dir.path());
        QVERIFY(!secrets.warning.isEmpty());
        QVERIFY(!secrets.warning.contains(QStringLiteral("S3cr")));
        QCOMPARE(secrets.fixedPassword, Secrets::placeholders().fixedPassword);
    }
};

QTEST_GUILESS_MAIN(TstAppSettings)
#include "tst_appsettings.moc"
