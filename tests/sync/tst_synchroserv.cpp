/*
 * Drives the synchronisation service end to end and checks what each run leaves behind. Each test
 * builds a site (settings, database, local folder) from the fixture header. It then feeds
 * SynchroServ either a ScriptedSource held in memory, through run(), or a real FTP server, through
 * IntegrationSynchroServ(). The checks cover the returned SynchroSummary, the rows in Ventes,
 * DetailVente, FichierTransfer and FichierMachine, and the files left on the server, in the local
 * folder and in « rejetés ». Several tests run the service more than once on the same site,
 * because what one run records (integrated names, failure counts, set-aside copies) decides what
 * the next one fetches, reads or purges. Outside processes play a machine still uploading (a
 * python3 script) and a misbehaving reader (a shell script).
 */
#include "SynchroFixture.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "formats/XlsWorkbook.h"
#include "sync/SalesSource.h"
#include "sync/SynchroServ.h"
#include "tests/common/DbFixture.h"
#include "tests/common/OdbcStandIn.h"

#include <QFileInfo>
#include <QIODevice>
#include <QLockFile>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

namespace
{

// A server that says one thing in its listing and sends another, to test what a real
// server does only by accident (a file growing while it is fetched, a cut transfer).
class ScriptedSource : public SalesSource
{
public:
    // One file as the scripted server holds it. listedSize lets the listing announce a size other
    // than bytes.size(), which simulates a file that changes between listing and fetch. cut makes
    // download deliver only half of bytes before failing.
    struct File {
        QString name;
        QByteArray bytes;
        qint64 listedSize = -1; // the true size when negative
        bool cut = false;       // the transfer fails half-way
    };
    // Listed in insertion order. Tests edit entries in place between runs (bytes, listedSize, cut)
    // to play a machine sending a file anew.
    QList<File> files;
    // The server's time of a file by name; the listing tells none for the others.
    QHash<QString, QDateTime> times;
    // Only records the names passed to remove(); files is left untouched, so a purge never changes
    // what the next list() returns.
    QStringList removed;
    // Counts list() calls, so a test can tell whether the service listed once or took a second
    // listing after its pause.
    int listings = 0;

    // Builds a fresh listing from files on every call. A name missing from times gets a
    // default-constructed QDateTime, which is how an unknown server time is given.
    QList<Entry> list() override
    {
        ++listings;
        QList<Entry> out;
        for (const File& f : files)
            out.append(
                {f.name, f.listedSize >= 0 ? f.listedSize : f.bytes.size(), times.value(f.name)});
        return out;
    }
    // Writes the first entry with a matching name into out. A cut file gets its first half
    // (integer division, so 5 bytes give 2) and then an AppException, leaving a partial write for
    // the service to discard. An unknown name writes nothing and throws an AppException with a
    // different number.
    void download(const QString& name, QIODevice& out) override
    {
        for (const File& f : files) {
            if (f.name != name)
                continue;
            if (f.cut) {
                out.write(f.bytes.left(f.bytes.size() / 2));
                throw AppException(18, QStringLiteral("Transfert interrompu"));
            }
            out.write(f.bytes);
            return;
        }
        throw AppException(78, QStringLiteral("Fichier absent"));
    }
    void remove(const QString& name) override { removed << name; }
};

// Reads a file from the test data folder. It gives an empty QByteArray when the file cannot be
// opened, so a missing fixture shows up as an empty file rather than as an error.
QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(AUTOMAT_TEST_DATA "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A sheet "Detail" written by the project's own writer.
QByteArray ownWorkbook(const QStringList& header, const QList<QVariantList>& rows,
                       const QString& sheet = QStringLiteral("Detail"))
{
    XlsWorkbook book;
    book.addSheet(sheet);
    for (int c = 0; c < header.size(); ++c)
        book.setCell(0, c, header[c]);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            book.setCell(r + 1, c, rows[r][c]);
    return book.toBytes();
}

// Sorted so that comparisons do not depend on the order in which the service processed or reported
// the skipped files.
QStringList skippedNames(const SynchroSummary& s)
{
    QStringList names;
    for (const auto& k : s.skipped)
        names << k.name;
    names.sort();
    return names;
}

// Gives the reason of the first skipped entry with that name, or a null QString when the file was
// not skipped, in which case a contains() check on the result fails.
QString reasonOf(const SynchroSummary& s, const QString& name)
{
    for (const auto& k : s.skipped)
        if (k.name == name)
            return k.reason;
    return QString();
}

// A machine uploading a workbook of 3000 lines "DA-09" (quantities 1, 2, 3 in turn) to
// target, 4 kB every 100 ms; with oldTime, the file's time is set a day back after each
// write. Answers the workbook's size once at least `started` bytes are there.
qint64 startUpload(QProcess& upload, QTemporaryDir& work, const QString& target, bool oldTime,
                   qint64 started)
{
    // Quantities cycle through r % 3 + 1 over 3000 lines, 1000 each of 2, 3 and 1. A whole
    // integration therefore sums to 6000, and a partial one gives a smaller sum and fewer lines.
    QList<QVariantList> rows;
    for (int r = 1; r <= 3000; ++r)
        rows.append({r, QStringLiteral("DA-09"), r % 3 + 1});
    const QByteArray whole = ownWorkbook(
        {QStringLiteral("NumVente"), QStringLiteral("IdentMachine"), QStringLiteral("Quantite")},
        rows);
    // The workbook goes to a scratch file first because the uploader script copies from a path. It
    // copies in 4096-byte chunks and flushes each one, so the target's size grows visibly.
    const QString source = work.filePath(QStringLiteral("complet.xls"));
    QFile f(source);
    // -1 tells the caller the upload never started; the callers require a positive size.
    if (!f.open(QIODevice::WriteOnly) || f.write(whole) != whole.size())
        return -1;
    f.close();
    // The script takes source, target and a flag. With '1' it sets the target's access and
    // modification times 86400 seconds back after every chunk, so the listing shows an old file
    // that is still growing.
    upload.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import os,sys,time\n"
                                 "data=open(sys.argv[1],'rb').read()\n"
                                 "with open(sys.argv[2],'wb') as out:\n"
                                 "  for i in range(0,len(data),4096):\n"
                                 "    out.write(data[i:i+4096]); out.flush()\n"
                                 "    if sys.argv[3] == '1':\n"
                                 "      t=time.time()-86400; os.utime(sys.argv[2],(t,t))\n"
                                 "    time.sleep(0.1)\n"),
                  source, target, oldTime ? QStringLiteral("1") : QStringLiteral("0")});
    if (!upload.waitForStarted())
        return -1;
    // Polls every 20 ms until the target holds at least started bytes, or stops early if the
    // uploader has already exited. With started = 1 the file merely exists; with 8192 at least two
    // chunks are there.
    while (QFileInfo(target).size() < started && upload.state() == QProcess::Running)
        QTest::qWait(20);
    // Returns the full size rather than the current one, so the caller can check later that the
    // upload finished whole.
    return whole.size();
}

} // namespace

class TestSynchroServ : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fails the whole class early when python3 or its pyftpdlib module is absent, since every
    // FtpServer test needs them. The import probe gets 20 seconds.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/bin/python3")),
                 "python3 is needed for the FTP server");
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        QVERIFY(probe.waitForFinished(20000));
        QVERIFY2(probe.exitCode() == 0, "python3-pyftpdlib is needed (scripts/install-deps.sh)");
    }

    // Names end in ddmmyyyy before the extension, so « 01122026 » gives 1 December 2026. An
    // unreadable date (a day that does not exist, letters among the digits, a name too short)
    // gives 30 December 1899 rather than an invalid QDate.
    void dateFichier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("expected");
        const QDate zero(1899, 12, 30);
        QTest::addRow("dated") << "MACH00101122026.xls" << QDate(2026, 12, 1);
        QTest::addRow("leap day") << "MACH00129022028.xls" << QDate(2028, 2, 29);
        QTest::addRow("no such day") << "MACH00131022026.xls" << zero;
        QTest::addRow("letters") << "MACH001011220ab.xls" << zero;
        QTest::addRow("short") << "court.xls" << zero;
        // Only the trailing characters are read, so an apostrophe in the prefix does not stop «
        // 06122026 » from giving 6 December 2026.
        QTest::addRow("apostrophe in the prefix") << "MACH'0606122026.xls" << QDate(2026, 12, 6);
    }
    void dateFichier()
    {
        QFETCH(QString, name);
        QFETCH(QDate, expected);
        QCOMPARE(SynchroServ::DateFichier(name), expected);
    }

    // fileDate falls back to the file's modification time only for a name without a readable date.
    // A dated name wins even though the file itself was dated 12 days back.
    void undatedNameTakesTheFileDate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ventes.xls"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush(); // a later write would date the file again
        // Twelve days back gives a date that cannot equal today's by accident.
        const QDateTime old = QDateTime::currentDateTime().addDays(-12);
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(SynchroServ::fileDate(QStringLiteral("ventes.xls"), path), old.date());
        QCOMPARE(SynchroServ::fileDate(QStringLiteral("MACH00101122026.xls"), path),
                 QDate(2026, 12, 1));
    }

    // Each row holds a raw cell value, the Kind it must become, and the QVariant expected after
    // conversion.
    void convert_data()
    {
        using K = SynchroServ::Kind;
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("expected");
        // Every expected date-time is built in UTC, so the conversion must give UTC values
        // whatever the machine's local zone.
        const auto at = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
            return QVariant(QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC));
        };
        // Whole floats become digit text with no exponent and no decimals: 3.5e14 gives «
        // 350000000000000 ».
        QTest::addRow("whole float into text")
            << QVariant(3.5e14) << int(K::Text) << QVariant(QStringLiteral("350000000000000"));
        QTest::addRow("IMEI float into text") << QVariant(356938035643809.0) << int(K::Text)
                                              << QVariant(QStringLiteral("356938035643809"));
        QTest::addRow("integer into text")
            << QVariant(qlonglong(100001)) << int(K::Text) << QVariant(QStringLiteral("100001"));
        QTest::addRow("fraction into text")
            << QVariant(25.5) << int(K::Text) << QVariant(QStringLiteral("25.5"));
        QTest::addRow("text kept") << QVariant(QStringLiteral("D'ALMEIDA")) << int(K::Text)
                                   << QVariant(QStringLiteral("D'ALMEIDA"));
        // A date-only cell becomes midnight of that day.
        QTest::addRow("date cell")
            << QVariant(QDate(2026, 11, 30)) << int(K::Date) << at(2026, 11, 30);
        QTest::addRow("date-time cell")
            << at(2026, 11, 30, 23, 59, 59) << int(K::Date) << at(2026, 11, 30, 23, 59, 59);
        QTest::addRow("dd/mm/yyyy text")
            << QVariant(QStringLiteral("01/12/2026")) << int(K::Date) << at(2026, 12, 1);
        QTest::addRow("d/m/yyyy hh:mm text") << QVariant(QStringLiteral("2/12/2026 14:05"))
                                             << int(K::Date) << at(2026, 12, 2, 14, 5);
        // A two-digit year is read day first and lands in this century: « 03/01/29 » is 3 January
        // 2029.
        QTest::addRow("two-digit year")
            << QVariant(QStringLiteral("03/01/29")) << int(K::Date) << at(2029, 1, 3);
        QTest::addRow("ISO text") << QVariant(QStringLiteral("2026-12-02 06:30:00")) << int(K::Date)
                                  << at(2026, 12, 2, 6, 30);
        QTest::addRow("ISO with T") << QVariant(QStringLiteral("2026-12-02T06:30:15"))
                                    << int(K::Date) << at(2026, 12, 2, 6, 30, 15);
        // A number counts days from 30 December 1899, with the fraction as the time of day. 46356
        // days later is 30 November 2026, and .5 is 12:00.
        QTest::addRow("day number") << QVariant(46356.5) << int(K::Date) << at(2026, 11, 30, 12);
        // The time is kept as written even where a local clock would skip it, which follows from
        // the result being built in UTC.
        QTest::addRow("daylight-saving gap") << QVariant(QStringLiteral("29/03/2026 02:30:00"))
                                             << int(K::Date) << at(2026, 3, 29, 2, 30);
        // Blanks around the digits are ignored when reading an integer.
        QTest::addRow("text digits into integer")
            << QVariant(QStringLiteral(" 3 ")) << int(K::Integer) << QVariant(qlonglong(3));
        QTest::addRow("whole float into integer")
            << QVariant(7002.0) << int(K::Integer) << QVariant(qlonglong(7002));
        // Comma and point both serve as the decimal separator for a real number.
        QTest::addRow("decimal comma")
            << QVariant(QStringLiteral("25,5")) << int(K::Real) << QVariant(25.5);
        QTest::addRow("decimal point")
            << QVariant(QStringLiteral("25.5")) << int(K::Real) << QVariant(25.5);
        // Nineteen digits exceed what a double holds exactly, so the value comes back as a
        // qlonglong with every digit intact.
        QTest::addRow("19-digit remittance number")
            << QVariant(QStringLiteral("9123456789012345678")) << int(K::Real)
            << QVariant(qlonglong(9123456789012345678LL));
        // An empty cell stays an empty QVariant rather than becoming 0.
        QTest::addRow("empty cell") << QVariant() << int(K::Integer) << QVariant();
        // 2147483647, the top of a 32-bit int, is still accepted; 3000000000 in the refused rows
        // is not.
        QTest::addRow("largest int")
            << QVariant(2147483647.0) << int(K::Integer) << QVariant(qlonglong(2147483647));
        // Four decimals, half away from zero, on the number as written.
        QTest::addRow("money, fifth decimal 5")
            << QVariant(QStringLiteral("0,12345")) << int(K::Money) << QVariant(0.1235);
        // A double cell with 0.12345 is not exactly that value in binary, yet it must still give
        // 0.1235.
        QTest::addRow("money cell, fifth decimal 5")
            << QVariant(0.12345) << int(K::Money) << QVariant(0.1235);
        // Rounding goes away from zero for negatives too: -2.00005 gives -2.0001, not -2.0000.
        QTest::addRow("negative money") << QVariant(-2.00005) << int(K::Money) << QVariant(-2.0001);
        QTest::addRow("money, fifth decimal 4")
            << QVariant(1.23454) << int(K::Money) << QVariant(1.2345);
        // A value with fewer than four decimals is left unchanged.
        QTest::addRow("money kept") << QVariant(25.5) << int(K::Money) << QVariant(25.5);
    }
    void convert()
    {
        QFETCH(QVariant, cell);
        QFETCH(int, kind);
        QFETCH(QVariant, expected);
        // Kind travels through the data table as an int and is cast back here.
        const QVariant v = SynchroServ::convert(cell, SynchroServ::Kind(kind));
        QCOMPARE(v, expected);
    }

    // Values the conversion must refuse. convertRefused accepts only an AppException numbered
    // TypeMismatch with a non-empty description; a normal return fails the row.
    void convertRefused_data()
    {
        using K = SynchroServ::Kind;
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<int>("kind");
        QTest::addRow("word into integer")
            << QVariant(QStringLiteral("beaucoup")) << int(K::Integer);
        // 1.5 is not whole, so it is refused as an integer rather than rounded.
        QTest::addRow("fraction into integer") << QVariant(1.5) << int(K::Integer);
        QTest::addRow("word into number") << QVariant(QStringLiteral("n/a")) << int(K::Real);
        QTest::addRow("no such day") << QVariant(QStringLiteral("31/02/2026")) << int(K::Date);
        QTest::addRow("word into date") << QVariant(QStringLiteral("hier")) << int(K::Date);
        // A negative day number falls before day zero and is refused rather than turned into an
        // 1899 date.
        QTest::addRow("negative day number") << QVariant(-3.0) << int(K::Date);
        // A date cell never becomes a number, even though it could be read as a day count.
        QTest::addRow("date into number") << QVariant(QDate(2026, 1, 1)) << int(K::Real);
        QTest::addRow("beyond int") << QVariant(3000000000.0) << int(K::Integer);
        QTest::addRow("text beyond int")
            << QVariant(QStringLiteral("3000000000")) << int(K::Integer);
        // -2147483649 is one below the 32-bit minimum, refused even though the cell already holds
        // an integer.
        QTest::addRow("integer cell below int")
            << QVariant(qlonglong(-2147483649LL)) << int(K::Integer);
    }
    void convertRefused()
    {
        QFETCH(QVariant, cell);
        QFETCH(int, kind);
        // refused stays false when convert returns normally or throws an AppException with another
        // number.
        bool refused = false;
        try {
            SynchroServ::convert(cell, SynchroServ::Kind(kind));
        } catch (const AppException& e) {
            refused = e.number() == AppException::TypeMismatch && !e.description().isEmpty();
        }
        QVERIFY(refused);
    }

    // Apostrophes and blanks are allowed. A slash, a backslash, two dots in a row, a tab, a line
    // feed or an empty name are refused. refusedName answers a non-empty reason for a refused name
    // and an empty string otherwise.
    void refusedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::addRow("plain") << "MACH00101122026.xls" << false;
        QTest::addRow("apostrophe") << "MACH'0606122026.xls" << false;
        QTest::addRow("blank") << "ventes machine.xls" << false;
        QTest::addRow("slash") << "../evil.xls" << true;
        QTest::addRow("inner slash") << "a/b.xls" << true;
        QTest::addRow("backslash") << "..\\evil.xls" << true;
        QTest::addRow("dot dot") << ".." << true;
        // « a..xls » names no parent folder, yet it is refused: any pair of dots in a row counts.
        QTest::addRow("dot dot inside") << "a..xls" << true;
        QTest::addRow("tab") << "a\tb.xls" << true;
        QTest::addRow("line feed") << "a\nb.xls" << true;
        QTest::addRow("empty") << "" << true;
    }
    void refusedName()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        QCOMPARE(!SynchroServ::refusedName(name).isEmpty(), refused);
    }

    // A name refused for its control characters is shown with them escaped: in the
    // summary and the log, a crafted name could rewrite the terminal's line or title.
    void refusedNameShownEscaped()
    {
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH\x1B]0;x\x07") + QChar(0x202E) + QStringLiteral("00101122026.xls"),
             fixture(QStringLiteral("normal.xls"))});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        QStringList logged;
        serv.setLog([&](const QString& line) { logged << line; });
        // run() takes the source directly, so no FTP connection is involved.
        const SynchroSummary s = serv.run(source);
        QCOMPARE(s.warnings.size(), 1);
        QVERIFY2(s.warnings.first().contains(
                     QStringLiteral("« MACH\\x1B]0;x\\x07\\u202E00101122026.xls »")),
                 qPrintable(s.warnings.first()));
        // Checks every character of every log line and of the final message; the only control
        // character allowed is the line feed.
        for (const QString& text : logged + QStringList{s.message()})
            for (const QChar c : text)
                QVERIFY2(c == u'\n' || (c.category() != QChar::Other_Control &&
                                        c.category() != QChar::Other_Format),
                         qPrintable(text));
    }

    // A workbook written by LibreOffice is integrated as it reads it: formula results
    // (a string, a number, a division), a date-time under a date-only format with its
    // time, the last half second of a day as the next day's midnight.
    void integratedAsTheSpreadsheetReadsIt()
    {
        ScriptedSource source;
        source.files.append({QStringLiteral("MACH00101122026.xls"),
                             fixture(QStringLiteral("../../formats/data/libreoffice/"
                                                    "lo-formules.xls"))});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        // Three lines go in. Rows come back ordered by NumVente, so row 1 is sale 9002 with its
        // formula results and row 2 is the one whose time was carried to the next day.
        QCOMPARE(s.lines, 3);
        const ResultTable r = site.db->queryNative(
            QStringLiteral("SELECT v.NumVente, v.LaDate, d.Designation, d.Quantite, d.Montant "
                           "FROM Ventes v JOIN DetailVente d ON d.nove = v.No "
                           "ORDER BY v.NumVente"));
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows[0][1].toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(6, 0)));
        QCOMPARE(r.rows[1][0].toInt(), 9002);
        QCOMPARE(r.rows[1][1].toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(10, 37, 12)));
        QCOMPARE(r.rows[1][2].toString(), QStringLiteral("Gant rouge"));
        QCOMPARE(r.rows[1][3].toInt(), 2);
        QCOMPARE(r.rows[1][4].toDouble(), 2.5);
        QCOMPARE(r.rows[2][1].toDateTime(), QDateTime(QDate(2026, 12, 2), QTime(0, 0)));
    }

    // A cell in error refuses the whole file, naming its line and column; nothing of it
    // goes in.
    void errorCellRefusesTheFile()
    {
        ScriptedSource source;
        source.files.append({QStringLiteral("MACH00101122026.xls"),
                             fixture(QStringLiteral("../../formats/data/libreoffice/"
                                                    "lo-erreur.xls"))});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        // Nothing is integrated and no FichierTransfer row is written, so the workbook stays open
        // to be read again once corrected.
        QCOMPARE(s.integrated, 0);
        // The reason gives the sheet line, the column's header and its letter, and the cell's
        // error text, then asks for a corrected workbook.
        QCOMPARE(reasonOf(s, QStringLiteral("MACH00101122026.xls")),
                 QStringLiteral("Classeur refusé, aucune ligne intégrée : ligne 3, colonne "
                                "« Quantite » (E) : la cellule contient une formule en erreur "
                                "(#DIV/0!). Corrigez le classeur puis déposez-le à nouveau."));
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 0);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 0);
    }

    // A stop asked during the run (the main window's " Quitter") ends it after a whole
    // file; the next run integrates the others, each line once.
    void stopRequestEndsAfterAWholeFile()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // Four copies of the same three-line workbook with one date in their names, MACH001 to
        // MACH004, so they go in by name.
        for (int k = 1; k <= 4; ++k)
            server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00%101122026.xls").arg(k));
        SynchroSite site(server.port);
        SynchroServ serv(site.settings, *site.db);
        int integrated = 0;
        // The log callback counts integrations and the stop callback reads that count, so the stop
        // is requested right after the first file goes in.
        serv.setLog([&](const QString& line) {
            if (line.startsWith(QStringLiteral("Intégré : ")))
                ++integrated;
        });
        serv.setStopRequest([&] { return integrated >= 1; });
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.started(), qPrintable(s.failure));
        QVERIFY(s.stopped);
        QVERIFY(!s.allWell());
        // All four files are fetched before any integration starts, so fetched is 4 while only one
        // is integrated.
        QCOMPARE(s.fetched, 4);
        QCOMPARE(s.integrated, 1);
        QVERIFY(s.message().contains(QStringLiteral("Synchro arrêtée à la demande")));
        // normal.xls holds 3 lines: one file whole, nothing of the others.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 1);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 3);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No")),
                 3);

        // A fresh SynchroServ on the same site integrates the remaining three. The first file is
        // already in FichierTransfer, so its lines are not doubled: 4 files and 12 sales in all.
        SynchroServ again(site.settings, *site.db);
        const SynchroSummary t = again.IntegrationSynchroServ();
        QVERIFY2(t.allWell(), qPrintable(t.message()));
        QCOMPARE(t.integrated, 3);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 4);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 12);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No")),
                 12);
    }

    // Every kind of file a server may hold, fetched and integrated by a real FTP server.
    void wholeRunOverFtp()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // The server holds three workbooks that go in, one without a Detail sheet, an empty file,
        // one cut at 3000 bytes, an undated name with a blank, a name with an apostrophe, an
        // upper-case extension, a text file, and a folder named like a workbook with a workbook
        // inside.
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        server.put(QStringLiteral("entete.xls"), QStringLiteral("MACH00202122026.xls"));
        server.put(QStringLiteral("sansdetail.xls"), QStringLiteral("MACH00303122026.xls"));
        server.putBytes(QByteArray(), QStringLiteral("MACH00404122026.xls"));
        server.putBytes(fixture(QStringLiteral("normal.xls")).left(3000),
                        QStringLiteral("MACH00505122026.xls"));
        server.put(QStringLiteral("valeurs.xls"), QStringLiteral("ventes machine.xls"));
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH'0606122026.xls"));
        server.put(QStringLiteral("valeurs.xls"), QStringLiteral("MACH00707122026.XLS"));
        server.putBytes("notes", QStringLiteral("notes.txt"));
        QDir(server.folder()).mkpath(QStringLiteral("archives.xls"));
        server.put(QStringLiteral("normal.xls"),
                   QStringLiteral("archives.xls/MACH00909122026.xls"));

        // Given the port, SynchroSite points the settings at this server.
        SynchroSite site(server.port);
        SynchroServ serv(site.settings, *site.db);
        QList<int> progress;
        serv.setProgress([&](int p) { progress << p; });
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.started(), qPrintable(s.failure));

        // Nine entries: the eight top-level workbook names and notes.txt. Neither the folder nor
        // the workbook inside it is listed.
        QCOMPARE(serv.RemoteFiles.size(), 9); // the folder is not a file
        QVERIFY(!serv.RemoteFiles.contains(QStringLiteral("archives.xls")));
        QCOMPARE(s.fetched, 9);
        // Five files integrated for ten lines: two copies of normal.xls with 3 lines each, two of
        // valeurs.xls with 2 each, and entete.xls, which adds a file but no line.
        QCOMPARE(s.integrated, 5);
        QCOMPARE(s.lines, 10);
        QCOMPARE(skippedNames(s), QStringList({QStringLiteral("MACH00303122026.xls"),
                                               QStringLiteral("MACH00404122026.xls"),
                                               QStringLiteral("MACH00505122026.xls")}));
        QVERIFY(
            reasonOf(s, QStringLiteral("MACH00303122026.xls")).contains(QStringLiteral("Detail")));
        QVERIFY(reasonOf(s, QStringLiteral("MACH00505122026.xls"))
                    .contains(QStringLiteral("classeur")));
        // The text file is copied into the local folder but is neither integrated nor counted as
        // skipped.
        QVERIFY(QFile::exists(site.local(QStringLiteral("notes.txt"))));
        QVERIFY(!QFileInfo::exists(site.local(QStringLiteral("archives.xls"))));

        // The message names what was done and what was left.
        const QStringList message = s.message().split(u'\n');
        // The first line of the message is the status and the second holds the counts.
        QCOMPARE(message.first(), QStringLiteral("Synchro Terminé"));
        QVERIFY(message.at(1).contains(QStringLiteral("5 fichier(s) intégré(s) soit 10 ligne(s)")));
        QVERIFY(s.message().contains(QStringLiteral("MACH00505122026.xls : ")));
        // The two unreadable workbooks and the empty file.
        QCOMPARE(site.logged().size(), 3);
        // What the dashboard shows of the run, recorded beside the local folder.
        const LastSynchro last = SynchroServ::lastRun(site.settings.applicationFolder);
        // left counts the three skipped files; rejected is zero because nothing was set aside in
        // this run.
        QVERIFY(last.recorded());
        QVERIFY(last.failure.isEmpty());
        QCOMPARE(last.integrated, 5);
        QCOMPARE(last.lines, 10);
        QCOMPARE(last.left, 3);
        QCOMPARE(last.rejected, 0);

        // Each line one sale header and one detail, linked by the header's counter.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 10);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No")),
                 10);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No "
                     "WHERE d.NoVente = v.NumVente")),
                 8); // the two lines with their own NoVente keep it
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM DetailVente WHERE NoVente = 99")),
                 2);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente WHERE NumVente = 8001 AND NoVente = 8001")),
                 2);
        // One FichierTransfer row per integrated file. The apostrophe name is matched through a
        // bound parameter and is found stored exactly as it came.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 5);
        QCOMPARE(
            site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer WHERE NomFichier = ?"),
                       {QStringLiteral("MACH'0606122026.xls")}),
            1);

        // Values as the cells hold them.
        const ResultTable v = site.db->queryNative(
            QStringLiteral("SELECT v.LaDate, v.NoCBClient, d.NoIMEI, v.Total, d.Designation, "
                           "v.Utilisateur, v.DateTelecollecte "
                           "FROM Ventes v JOIN DetailVente d ON d.nove = v.No WHERE v.No = 2"));
        // Sale counter 2 carries values converted as convert_data expects: whole floats as digit
        // text, a date-time to the second, and 25.5 kept.
        QCOMPARE(v.rows.size(), 1);
        QCOMPARE(v.rows[0][0].toDateTime(), QDateTime(QDate(2026, 11, 30), QTime(23, 59, 59)));
        QCOMPARE(v.rows[0][1].toString(), QStringLiteral("350000000000000"));
        QCOMPARE(v.rows[0][2].toString(), QStringLiteral("356938035643809"));
        QCOMPARE(v.rows[0][3].toDouble(), 25.5);
        QCOMPARE(v.rows[0][4].toString(), QStringLiteral("Bouchons d'oreille"));
        // The integer 100001 is stored as text in Utilisateur, on two sales.
        QCOMPARE(
            site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE Utilisateur = '100001'")),
            2);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM Ventes WHERE LaDate = '2026-12-02 14:05:00' "
                     "AND DateTelecollecte = '2026-12-03 00:00:00'")),
                 2);

        // The progress bar only goes forward and ends full.
        QVERIFY(!progress.isEmpty());
        // Progress starts at 0, ends at 100, never decreases and passes through 50 exactly.
        QCOMPARE(progress.first(), 0);
        QCOMPARE(progress.last(), 100);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.contains(50));

        // Again: nothing integrated twice; the empty file is kept, not fetched again.
        SynchroServ again(site.settings, *site.db);
        // A second service over the same site reads nothing it recorded before. Only the copy cut
        // at 3000 bytes is fetched again, and the same three files are skipped.
        const SynchroSummary s2 = again.IntegrationSynchroServ();
        QCOMPARE(s2.fetched, 1); // the copy that could not be read, fetched anew
        QCOMPARE(s2.integrated, 0);
        QCOMPARE(skippedNames(s2), skippedNames(s));
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 10);
    }

    // A file recorded in FichierTransfer is skipped even when its name's case or content changed.
    void recordedFileIsNotReadAgain()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        SynchroSite site(server.port);
        // The file is recorded under a different case. The service still matches it, so the file
        // is fetched but not read, and the run counts as all well.
        site.db->executeNative(
            QStringLiteral("INSERT INTO FichierTransfer (NomFichier) VALUES (?)"),
            {QStringLiteral("mach00101122026.XLS")});
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QCOMPARE(s.fetched, 1);
        QCOMPARE(s.integrated, 0);
        QVERIFY(s.allWell());
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 0);
    }

    void purgeDeletesOnlyIntegratedOldFiles()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // Names dated 30 and 29 days back put the purge limit between them. oldBroken never
        // integrates, and oldNotes is not a workbook.
        const QString old30 = datedName(QStringLiteral("MACH001"), 30);
        const QString old29 = datedName(QStringLiteral("MACH002"), 29);
        const QString oldBroken = datedName(QStringLiteral("MACH003"), 45); // never integrated
        const QString oldNotes = datedName(QStringLiteral("NOTES01"), 40, QStringLiteral(".txt"));
        const QString undated = QStringLiteral("ventes.xls");
        server.put(QStringLiteral("entete.xls"), old30);
        server.put(QStringLiteral("entete.xls"), old29);
        server.put(QStringLiteral("sansdetail.xls"), oldBroken);
        server.put(QStringLiteral("entete.xls"), undated);
        server.putBytes("notes", oldNotes);
        SynchroSite site(server.port);
        // Files set aside are moved into « rejetés » under the site folder.
        const QString rejected = site.dir.filePath(QStringLiteral("rejetés"));
        {
            SynchroServ first(site.settings, *site.db);
            const SynchroSummary s = first.IntegrationSynchroServ();
            // Five fetched and three integrated (old30, old29 and the undated one). The old broken
            // file is set aside at once instead of skipped; the notes file is neither.
            QCOMPARE(s.fetched, 5);
            QCOMPARE(s.integrated, 3);
            QCOMPARE(s.purged, 0); // nothing was local before
            // 30 days old and failing: set aside at once, never deleted.
            QCOMPARE(s.skipped.size(), 0);
            QCOMPARE(s.rejected.size(), 1);
            QCOMPARE(s.rejected.first().name, oldBroken);
            QVERIFY(
                s.message().contains(QStringLiteral("Fichiers mis de côté dans « rejetés » :\n") +
                                     oldBroken + QStringLiteral(" : N°: 3011 ")));
            QVERIFY(QFile::exists(QDir(rejected).filePath(oldBroken)));
            QVERIFY(!QFile::exists(site.local(oldBroken)));
        }
        // The undated file is old now, on the server and in its copy alike.
        const QDateTime monthAgo = QDateTime::fromSecsSinceEpoch(
            QDateTime::currentDateTime().addDays(-31).toSecsSinceEpoch());
        // Both the server file and its local copy get a time 31 days back, in whole seconds
        // through the epoch count, which puts them past the purge limit.
        for (const QString& path : {site.local(undated), server.path(undated)}) {
            QFile copy(path);
            QVERIFY(copy.open(QIODevice::ReadWrite));
            QVERIFY(copy.setFileTime(monthAgo, QFileDevice::FileModificationTime));
        }

        // The second run purges four files. old30 and the undated file are integrated and old.
        // oldBroken's copy sits in « rejetés ». oldNotes is set aside in this run and named once.
        // old29 stays on both sides.
        SynchroServ second(site.settings, *site.db);
        const SynchroSummary s = second.IntegrationSynchroServ();
        // The two integrated ones, the broken one (its copy is in "rejetés") and the notes.
        QCOMPARE(s.purged, 4);
        for (const QString& gone : {old30, undated, oldBroken, oldNotes}) {
            QVERIFY2(!QFile::exists(server.path(gone)), qPrintable(gone));
            QVERIFY2(!QFile::exists(site.local(gone)), qPrintable(gone));
        }
        QVERIFY(QFile::exists(server.path(old29)));
        QVERIFY(QFile::exists(site.local(old29)));
        for (const QString& kept : {oldBroken, oldNotes})
            QVERIFY2(QFile::exists(QDir(rejected).filePath(kept)), qPrintable(kept));
        QVERIFY(s.skipped.isEmpty());
        QCOMPARE(s.rejected.size(), 1); // named once
        QCOMPARE(s.rejected.first().name, oldNotes);

        // A third run finds nothing to report and « rejetés » holds exactly two files, so nothing
        // is set aside twice.
        SynchroServ third(site.settings, *site.db);
        const SynchroSummary s3 = third.IntegrationSynchroServ();
        QVERIFY2(s3.allWell(), qPrintable(s3.message()));
        QCOMPARE(QDir(rejected).entryList(QDir::Files).size(), 2);
    }

    void listingOfFoldersOnly()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // Two folders, one named like a workbook, and no file: the listing must come back empty.
        QDir(server.folder()).mkpath(QStringLiteral("a"));
        QDir(server.folder()).mkpath(QStringLiteral("b.xls"));
        SynchroSite site(server.port);
        // A file already local is still integrated.
        QDir().mkpath(site.local());
        // A workbook already in the local folder is integrated although the server never listed
        // it.
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/normal.xls"),
                            site.local(QStringLiteral("MACH00101122026.xls"))));
        SynchroServ serv(site.settings, *site.db);
        QList<int> progress;
        serv.setProgress([&](int p) { progress << p; });
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.started(), qPrintable(s.failure));
        QVERIFY(serv.RemoteFiles.isEmpty());
        QCOMPARE(s.integrated, 1);
        QCOMPARE(s.lines, 3);
        QCOMPARE(progress.last(), 100);
    }

    void emptyServerFolder()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        SynchroSite site(server.port);
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.started(), qPrintable(s.failure));
        QVERIFY(s.allWell());
        // listed counts the server's entries; zero entries still counts as all well.
        QCOMPARE(s.listed, 0);
    }

    void oneFileMovesTheBarToTheEnd()
    {
        // The progress sequence for a single file is compared in full, so any change to the step
        // sizes shows up here.
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH00101122026.xls"), fixture(QStringLiteral("normal.xls"))});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        QList<int> progress;
        serv.setProgress([&](int p) { progress << p; });
        const SynchroSummary s = serv.run(source);
        QCOMPARE(s.integrated, 1);
        QCOMPARE(progress, QList<int>({0, 50, 75, 100})); // reading the file is half its share
    }

    void filesGoInByTheDateOfTheirNamesThenByName()
    {
        ScriptedSource source;
        // The dates come from the names. YYYY's « 30112026 » is 30 November, AAAA and ZZZZ share 1
        // December, and BBBB's is 5 December. The two on 1 December are ordered by name, giving
        // YYYY, AAAA, ZZZZ, BBBB.
        for (const QString& n :
             {QStringLiteral("ZZZZ00101122026.xls"), QStringLiteral("AAAA00101122026.xls"),
              QStringLiteral("YYYY00030112026.xls"), QStringLiteral("BBBB00105122026.xls")})
            source.files.append({n, fixture(QStringLiteral("entete.xls"))});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        QCOMPARE(serv.run(source).integrated, 4);
        QStringList order;
        // Reading FichierTransfer by NoLigne gives the order in which the files went in.
        for (const auto& r : site.db
                                 ->queryNative(QStringLiteral(
                                     "SELECT NomFichier FROM FichierTransfer ORDER BY NoLigne"))
                                 .rows)
            order << r.value(0).toString();
        QCOMPARE(order, QStringList({QStringLiteral("YYYY00030112026.xls"),
                                     QStringLiteral("AAAA00101122026.xls"),
                                     QStringLiteral("ZZZZ00101122026.xls"),
                                     QStringLiteral("BBBB00105122026.xls")}));
    }

    void serverUnreachable_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::addRow("nobody listens") << false;
        QTest::addRow("login refused") << true;
    }
    void serverUnreachable()
    {
        QFETCH(bool, wrongPassword);
        FtpServer server;
        QVERIFY(server.port > 0);
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        SynchroSite site(server.port);
        // Either a wrong password or the server process killed before the run. In both cases a
        // local copy is ready, yet nothing may be integrated because the run does not start.
        if (wrongPassword) {
            site.settings.password = QStringLiteral("mauvais");
        } else {
            server.process.kill();
            server.process.waitForFinished();
        }
        QDir().mkpath(site.local());
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/normal.xls"),
                            site.local(QStringLiteral("MACH00202122026.xls"))));
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY(!s.started());
        // The failure text must never contain the configured password.
        QVERIFY(!s.failure.contains(site.settings.password));
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 0);
    }

    // A machine still uploading its file: the two listings differ, so the file is left
    // for the next run, which takes it whole.
    void growingFileIsLeftForTheNextRun()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        QTemporaryDir work;
        const QString growing = QStringLiteral("MACH00901122026.xls");
        server.put(QStringLiteral("normal.xls"), QStringLiteral("MACH00101122026.xls"));
        QProcess upload;
        // started = 1 only waits for the file to exist; the upload then keeps growing by 4096
        // bytes every 100 ms.
        const qint64 whole = startUpload(upload, work, server.path(growing), false, 1);
        QVERIFY(whole > 0);
        QVERIFY(upload.state() == QProcess::Running);

        SynchroSite site(server.port);
        // A one-second pause between the two listings lets about ten more chunks land, so the two
        // listed sizes differ.
        site.settings.settleMilliseconds = 1000;
        {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.IntegrationSynchroServ();
            QVERIFY2(s.started(), qPrintable(s.failure));
            QCOMPARE(s.integrated, 1);
            QCOMPARE(skippedNames(s), QStringList{growing});
            QVERIFY(reasonOf(s, growing).contains(QStringLiteral("en cours de dépôt")));
            // A file left for the next run is not even copied into the local folder.
            QVERIFY(!QFile::exists(site.local(growing)));
        }
        // Up to a minute for the uploader to finish; the next run must then see two equal listings
        // and take the file whole.
        QVERIFY(upload.waitForFinished(60000));
        QCOMPARE(QFileInfo(server.path(growing)).size(), whole);
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.integrated, 1);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes v JOIN DetailVente d ON "
                                           "d.nove = v.No WHERE v.IdentMachine = 'DA-09'")),
                 3000);
        // 1000 lines of each quantity 1, 2, 3.
        QCOMPARE(site.count(QStringLiteral("SELECT SUM(d.Quantite) FROM Ventes v JOIN DetailVente "
                                           "d ON d.nove = v.No WHERE v.IdentMachine = 'DA-09'")),
                 6000);
    }

    // A copy cut short by an earlier run is not kept for ever: the server's size differs,
    // so it is fetched again and integrated.
    void truncatedCopyIsFetchedAgain()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        const QString name = QStringLiteral("MACH00101122026.xls");
        server.put(QStringLiteral("normal.xls"), name);
        SynchroSite site(server.port);
        QDir().mkpath(site.local());
        // A local copy cut at 3000 bytes stands for a fetch interrupted during an earlier run.
        QFile cut(site.local(name));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(fixture(QStringLiteral("normal.xls")).left(3000));
        cut.close();
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        // The server's size differs from the local copy's, so the file is fetched once more and
        // the local copy ends at the full size.
        QCOMPARE(s.fetched, 1);
        QCOMPARE(s.integrated, 1);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE NumVente IN (7001, "
                                           "7002, 7003)")),
                 3);
        QCOMPARE(QFileInfo(site.local(name)).size(),
                 qint64(fixture(QStringLiteral("normal.xls")).size()));
    }

    // A file that fails at every run is set aside after a few: named once, with the line
    // and the column at fault, and no longer read nor fetched.
    void failingFileIsSetAside()
    {
        ScriptedSource source;
        const QString bad = QStringLiteral("MACH00101122026.xls");
        source.files.append({bad, fixture(QStringLiteral("refus.xls"))});
        source.files.append(
            {QStringLiteral("MACH00202122026.xls"), fixture(QStringLiteral("normal.xls"))});
        SynchroSite site;
        const QString rejected = site.dir.filePath(QStringLiteral("rejetés"));
        // MaxFailures + 1 runs. Before the limit the file is only skipped and promised to the next
        // run. At the limit it is moved to « rejetés » and named among the set-aside files. After
        // it, the run fetches nothing at all.
        for (int run = 1; run <= SynchroServ::MaxFailures + 1; ++run) {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.run(source);
            QVERIFY2(s.started(), qPrintable(s.failure));
            if (run < SynchroServ::MaxFailures) {
                QCOMPARE(skippedNames(s), QStringList{bad});
                QVERIFY(s.rejected.isEmpty());
                QVERIFY(s.message().contains(QStringLiteral("repris à la prochaine synchro :\n") +
                                             bad));
            } else if (run == SynchroServ::MaxFailures) {
                QVERIFY(s.skipped.isEmpty());
                QCOMPARE(s.rejected.size(), 1);
                QCOMPARE(s.rejected.first().name, bad);
                QVERIFY(s.message().contains(QStringLiteral("Fichiers mis de côté dans « rejetés » "
                                                            ":\n") +
                                             bad + QStringLiteral(" : ")));
                QVERIFY(!s.message().contains(QStringLiteral("repris à la prochaine synchro")));
                QVERIFY(QFile::exists(QDir(rejected).filePath(bad)));
                QVERIFY(!QFile::exists(site.local(bad)));
            } else {
                QVERIFY2(s.allWell(), qPrintable(s.message()));
                QCOMPARE(s.fetched, 0);
            }
        }
        // One error-log line per failing run; the last one carries the set-aside message and the
        // failing cell.
        const QStringList log = site.logged();
        QCOMPARE(log.size(), SynchroServ::MaxFailures);
        QVERIFY2(log.last().startsWith(QStringLiteral("IntegrationSynchroServ | ") + bad +
                                       QStringLiteral(" : mis de côté dans « rejetés » : ")),
                 qPrintable(log.last()));
        QVERIFY(log.last().contains(QStringLiteral("ligne 3, colonne « Quantite »")));
        // Only the three lines of normal.xls are in, whatever the number of runs.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 3);

        // The machine sends the file anew: it gets its chance again.
        source.files.first().bytes = ownWorkbook(
            {QStringLiteral("NumVente"), QStringLiteral("Quantite")}, {{9101, 1}, {9102, 2}});
        // New content under the same name is read again despite the earlier set-aside. Two more
        // sales make 5 in all, while the rejected copy stays in « rejetés ».
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.integrated, 1);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 5);
        QVERIFY(QFile::exists(QDir(rejected).filePath(bad))); // the old copy stays
    }

    // Each file integrated records the machines whose sales it held, by their identifier,
    // whatever its name says: "DA3" is a prefix of "DA33", "2" is in every date.
    void integrationRecordsItsMachines()
    {
        const QStringList header{QStringLiteral("NumVente"), QStringLiteral("LaDate"),
                                 QStringLiteral("IdentMachine"), QStringLiteral("Reference"),
                                 QStringLiteral("Quantite")};
        const QDateTime when(QDate(2026, 12, 1), QTime(9, 0));
        ScriptedSource source;
        // The name holds « DA33 » while the sheet holds DA3 twice and DA33 once. FichierMachine
        // gets one row per distinct identifier, so DA3 is recorded once.
        source.files.append({QStringLiteral("VteDA3301122026.xls"),
                             ownWorkbook(header, {{9201, when, QStringLiteral("DA3"), 1000, 1},
                                                  {9202, when, QStringLiteral("DA33"), 1000, 1},
                                                  {9203, when, QStringLiteral("DA3"), 1000, 2}})});
        // The identifier « 2 » is recorded because the sheet holds it, not because the name's
        // digits contain it.
        source.files.append({QStringLiteral("VteDA0302122026.xls"),
                             ownWorkbook(header, {{9301, when, QStringLiteral("2"), 1000, 1}})});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.integrated, 2);
        QStringList recorded;
        for (const auto& r :
             site.db
                 ->queryNative(QStringLiteral("SELECT NomFichier, IdentMachine FROM "
                                              "FichierMachine"))
                 .rows)
            recorded << r.value(0).toString() + u' ' + r.value(1).toString();
        recorded.sort();
        QCOMPARE(recorded, (QStringList{QStringLiteral("VteDA0302122026.xls 2"),
                                        QStringLiteral("VteDA3301122026.xls DA3"),
                                        QStringLiteral("VteDA3301122026.xls DA33")}));
    }

    // However many files are left, the summary stays a few lines long.
    void summaryIsBounded()
    {
        SynchroSummary s;
        // Sixty names in total: thirty skipped with 300-character reasons and thirty rejected. The
        // message names MessageFiles of them and sums up the other fifty in its last line. No line
        // may exceed 200 characters, so the long reasons must be shortened.
        for (int i = 0; i < 30; ++i) {
            s.skipped.append({QStringLiteral("MACH%1.xls").arg(i), QString(300, u'x')});
            s.rejected.append({QStringLiteral("REJ%1.xls").arg(i), QStringLiteral("illisible")});
        }
        const QStringList lines = s.message().split(u'\n');
        QCOMPARE(lines.size(), 2 + 1 + SynchroSummary::MessageFiles + 1);
        QCOMPARE(lines.last(),
                 QStringLiteral("... et 50 autre(s) fichier(s) : voir le journal des erreurs."));
        for (const QString& l : lines)
            QVERIFY(l.size() <= 200);
    }

    // Only a file the server changed lately can still be arriving: the listing is taken
    // again after a pause for it, not for a file left there long ago.
    void onlyRecentFilesAreListedTwice_data()
    {
        QTest::addColumn<qint64>("age"); // seconds before now; none when the time is unknown
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("listings");
        QTest::addRow("left yesterday") << qint64(86400) << true << 1;
        QTest::addRow("left just past the window")
            << qint64(SynchroServ::RecentSeconds + 60) << true << 1;
        QTest::addRow("written just now") << qint64(0) << true << 2;
        QTest::addRow("inside the window") << qint64(SynchroServ::RecentSeconds - 30) << true << 2;
        // A time in the future, as from a server clock running ahead, counts as recent.
        QTest::addRow("server clock ahead") << qint64(-3600) << true << 2;
        // A listing without a time is treated like a recent file and taken twice.
        QTest::addRow("time unknown") << qint64(0) << false << 2;
    }
    void onlyRecentFilesAreListedTwice()
    {
        QFETCH(qint64, age);
        QFETCH(bool, known);
        QFETCH(int, listings);
        ScriptedSource source;
        const QString name = QStringLiteral("MACH00101122026.xls");
        source.files.append({name, fixture(QStringLiteral("normal.xls"))});
        // Only a known time goes into times; otherwise the listing carries a default QDateTime.
        if (known)
            source.times.insert(name, QDateTime::currentDateTimeUtc().addSecs(-age));
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.integrated, 1);
        // One listing for an old file, two when a second look after the pause is needed.
        QCOMPARE(source.listings, listings);
    }

    // A file whose server time looks old while the machine is still sending it (a
    // server clock far behind): fetched at once, it is never integrated in part, and the
    // whole file goes in at the next run.
    void growingFileWithAnOldTimeIsNeverIntegratedHalf()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        QTemporaryDir work;
        const QString growing = QStringLiteral("MACH00901122026.xls");
        QProcess upload;
        // Waits for 8192 bytes, two chunks, so the copy fetched is the real start of an incomplete
        // workbook. oldTime keeps its server time a day back.
        const qint64 whole = startUpload(upload, work, server.path(growing), true, 8192);
        QVERIFY(whole > 0);
        QVERIFY(upload.state() == QProcess::Running);

        SynchroSite site(server.port);
        site.settings.settleMilliseconds = 60000; // never reached: the file looks old
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE IdentMachine = "
                                           "'DA-09'");
        {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.IntegrationSynchroServ();
            QVERIFY2(s.started(), qPrintable(s.failure));
            // Nothing of the partial copy goes in and nothing is recorded, so the name stays open
            // for the next run.
            QCOMPARE(s.integrated, 0);
            QCOMPARE(skippedNames(s), QStringList{growing});
            QCOMPARE(site.count(sql), 0);
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 0);
        }
        QVERIFY(upload.waitForFinished(60000));
        QCOMPARE(QFileInfo(server.path(growing)).size(), whole);
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.integrated, 1);
        QCOMPARE(site.count(sql), 3000);
        QCOMPARE(site.count(QStringLiteral("SELECT SUM(d.Quantite) FROM Ventes v JOIN DetailVente "
                                           "d ON d.nove = v.No WHERE v.IdentMachine = 'DA-09'")),
                 6000);
    }

    // A file growing while it is fetched, or a cut transfer, leaves nothing behind and
    // is fetched again next time.
    void downloadsAreWholeOrAbsent_data()
    {
        QTest::addColumn<qint64>("listedSize");
        QTest::addColumn<bool>("cut");
        // The listing announces 100 bytes while download delivers the whole fixture.
        QTest::addRow("size changed") << qint64(100) << false;
        // -1 lists the true size, and cut makes download stop halfway with an exception.
        QTest::addRow("cut transfer") << qint64(-1) << true;
    }
    void downloadsAreWholeOrAbsent()
    {
        QFETCH(qint64, listedSize);
        QFETCH(bool, cut);
        ScriptedSource source;
        const QString name = QStringLiteral("MACH00101122026.xls");
        source.files.append({name, fixture(QStringLiteral("normal.xls")), listedSize, cut});
        SynchroSite site;
        {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.run(source);
            QCOMPARE(s.fetched, 0);
            QCOMPARE(skippedNames(s), QStringList{name});
            // Hidden files are included: no partial or temporary download may remain in the local
            // folder.
            QCOMPARE(QDir(site.local()).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        // With the server behaving plainly again, the same name is fetched and integrated.
        source.files.first().listedSize = -1;
        source.files.first().cut = false;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QCOMPARE(s.fetched, 1);
        QCOMPARE(s.integrated, 1);
        QVERIFY(s.allWell());
    }

    // A workbook holds card numbers as the database does: fetched from the real server, it
    // has the database's mode, whatever the umask.
    void downloadsHaveTheDatabaseMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addRow("owner only") << 0600;
        QTest::addRow("owner and group") << 0640;
    }
    void downloadsHaveTheDatabaseMode()
    {
        QFETCH(int, mode);
        FtpServer server;
        QVERIFY(server.port > 0);
        const QString name = QStringLiteral("MACH00101122026.xls");
        server.put(QStringLiteral("normal.xls"), name);
        SynchroSite site(server.port);
        // The database file gets the row's mode and the umask is set to 022. A fetched file that
        // merely followed the umask would get 0644 and fail the comparison.
        QVERIFY(::chmod(QFile::encodeName(site.dbPath).constData(), mode_t(mode)) == 0);
        const mode_t umaskBefore = ::umask(022);
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        ::umask(umaskBefore);
        QVERIFY2(s.started(), qPrintable(s.failure));
        QCOMPARE(s.fetched, 1);
        struct stat st {
        };
        QVERIFY(::stat(QFile::encodeName(site.local(name)).constData(), &st) == 0);
        // Only the permission, setuid, setgid and sticky bits are compared.
        QCOMPARE(int(st.st_mode & 07777), mode);
    }

    void namesFromTheServerAreUntrusted()
    {
        ScriptedSource source;
        const QByteArray book = fixture(QStringLiteral("entete.xls"));
        // Three names (a parent path, a backslash, a carriage return) are refused, each warned
        // about and logged. The apostrophe name is fetched and integrated as the only local file,
        // and nothing lands beside the site folder.
        for (const QString& n : {QStringLiteral("../evil.xls"), QStringLiteral("..\\evil.xls"),
                                 QStringLiteral("a\rb.xls"), QStringLiteral("MACH'0101122026.xls")})
            source.files.append({n, book});
        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QCOMPARE(s.warnings.size(), 3);
        QCOMPARE(s.fetched, 1);
        QCOMPARE(s.integrated, 1);
        QCOMPARE(QDir(site.local()).entryList(QDir::Files),
                 QStringList{QStringLiteral("MACH'0101122026.xls")});
        QVERIFY(!QFile::exists(site.dir.filePath(QStringLiteral("evil.xls"))));
        QCOMPARE(site.logged().size(), 3);
    }

    // A value or a line the database cannot take: the file is rolled back whole,
    // named, logged, retried; the others go in.
    void badFileIsRolledBackWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::addRow("values that are not numbers (LibreOffice)")
            << fixture(QStringLiteral("refus.xls"))
            << "2 valeur(s) impossible(s) à enregistrer, fichier non intégré : ligne 3, colonne « "
               "Quantite »";
        QTest::addRow("a line the database refuses")
            << ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("IdentMachine")},
                           {{1, QStringLiteral("DA-01")},
                            {2, QString(51, u'X')},
                            {3, QStringLiteral("DA-01")}})
            << "1 valeur(s) impossible(s) à enregistrer, fichier non intégré : ligne 3, colonne "
               "« IdentMachine » : 51 caractères, 50 au plus";
        // Hundreds of lines go in by batches: the refused line is still the one named.
        const auto longFile = [](int badLine, bool inDetail) {
            QList<QVariantList> rows;
            // NumVente equals the sheet line, from 2 to 301, so the line reported for the refused
            // value can be checked against where it was put among 300 rows.
            for (int line = 2; line < 302; ++line) {
                const bool bad = line == badLine;
                rows << QVariantList{line,
                                     bad && !inDetail ? QString(51, u'X') : QStringLiteral("DA-01"),
                                     bad && inDetail ? QString(251, u'Y') : QStringLiteral("Gant")};
            }
            return ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("IdentMachine"),
                                QStringLiteral("Designation")},
                               rows);
        };
        QTest::addRow("a sale refused among hundreds")
            << longFile(203, false)
            << "ligne 203, colonne « IdentMachine » : 51 caractères, 50 au plus";
        QTest::addRow("a sale refused near the end")
            << longFile(300, false)
            << "ligne 300, colonne « IdentMachine » : 51 caractères, 50 au plus";
        QTest::addRow("a sale's line refused among hundreds")
            << longFile(137, true)
            << "ligne 137, colonne « Designation » : 251 caractères, 250 au plus";
        // Told in French, each cell once (NumVente feeds both tables), numbers with a
        // decimal comma, a card number never copied.
        QTest::addRow("values told once, in French, without the card number")
            << ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("NoCBClient"),
                            QStringLiteral("Quantite")},
                           {{1, QStringLiteral("4970109999888877"), 1},
                            {3000000000LL, QStringLiteral("497010999988887700000"), 2.5}})
            << "3 valeur(s) impossible(s) à enregistrer, fichier non intégré : ligne 3, colonne "
               "« NumVente » : 3000000000 est hors des nombres entiers possibles (-2147483648 à "
               "2147483647) ; ligne 3, colonne « NoCBClient » : 21 caractères, 20 au plus ; "
               "ligne 3, colonne « Quantite » : « 2,5 » n'est pas un nombre entier";
        // 2147483648 is one past the 32-bit maximum and is refused as a reference.
        QTest::addRow("a reference past the catalogue's numbers")
            << ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("Reference")},
                           {{1, 1000}, {2, 2147483648LL}})
            << "ligne 3, colonne « Reference » : la référence 2147483648 est hors des "
               "références possibles";
        QTest::addRow("a date that is no date")
            << ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("LaDate")},
                           {{1, QStringLiteral("01/12/2026")}, {2, QStringLiteral("32/12/2026")}})
            << "ligne 3, colonne « LaDate »";
    }
    void badFileIsRolledBackWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        ScriptedSource source;
        source.files.append({QStringLiteral("MACH00101122026.xls"), bytes});
        source.files.append(
            {QStringLiteral("MACH00202122026.xls"), fixture(QStringLiteral("normal.xls"))});
        SynchroSite site;
        // Two runs. The good file goes in on the first only, while the bad file is retried and
        // refused on both. Each time that leaves three sales, three details and one
        // FichierTransfer row.
        for (int run = 0; run < 2; ++run) {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.run(source);
            QCOMPARE(skippedNames(s), QStringList{QStringLiteral("MACH00101122026.xls")});
            QVERIFY2(reasonOf(s, QStringLiteral("MACH00101122026.xls")).contains(reason),
                     qPrintable(reasonOf(s, QStringLiteral("MACH00101122026.xls"))));
            QCOMPARE(s.integrated, run == 0 ? 1 : 0);
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 3);
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM DetailVente")), 3);
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 1);
            // The refused file's local copy is kept for the retry.
            QVERIFY(QFile::exists(site.local(QStringLiteral("MACH00101122026.xls"))));
        }
        const QStringList log = site.logged();
        QCOMPARE(log.size(), 2);
        // No log line may contain the digits of the card number placed in the rows.
        for (const QString& line : log)
            QVERIFY2(!line.contains(QStringLiteral("49701099998888")), qPrintable(line));
        // A log line starts with the run's name, the file name and « N°: » followed by a number.
        QVERIFY(log.first().startsWith(
            QStringLiteral("IntegrationSynchroServ | MACH00101122026.xls : N°: ")));
    }

    // Damaged copies of a LibreOffice workbook (one byte changed, cut short, sectors
    // zeroed) among good files: the run goes through, every good file goes in whole, and
    // each damaged one is either read as a workbook or named as left out.
    void damagedWorkbooksNeverStopTheRun()
    {
        const QByteArray good = fixture(QStringLiteral("normal.xls"));
        // The sector damage below needs the workbook to span more than a few 512-byte blocks.
        QVERIFY(good.size() > 6000);
        QList<QByteArray> damaged;
        // FreeXL dies on these two (a sector chain of this file zeroed).
        for (const int at : {4536, 4550}) {
            QByteArray b = good;
            b[at] = 0;
            damaged << b;
        }
        // Changes one byte every 97: to 0xFF at even offsets and to 0 at odd ones.
        for (int at = 0; at < good.size(); at += 97) {
            QByteArray b = good;
            b[at] = char(at % 2 ? 0 : 0xFF);
            damaged << b;
        }
        // Every prefix in steps of 512 bytes, starting with an empty file.
        for (int length = 0; length < good.size(); length += 512)
            damaged << good.left(length);
        // Fills each 512-byte sector in turn with zeros. replace can run past the end on the last
        // sector, so left() cuts the result back to the original size.
        for (int sector = 0; sector * 512 < good.size(); ++sector) {
            QByteArray b = good;
            b.replace(sector * 512, 512, QByteArray(512, '\0'));
            damaged << b.left(good.size());
        }

        // Good files: three lines each with sale numbers of their own.
        ScriptedSource source;
        QStringList goodNames, damagedNames;
        // Names are M, a six-digit index and one fixed date, so every file shares the date and the
        // order follows the index.
        const auto name = [](int i) {
            return QStringLiteral("M%1").arg(i, 6, 10, QLatin1Char('0')) +
                   QStringLiteral("01122026.xls");
        };
        int index = 0;
        for (int d = 0; d < damaged.size(); ++d) {
            // A good file comes before every tenth damaged one. Good file g uses sale numbers
            // 900000 + 10g to 900000 + 10g + 2, so the ten-number range checked per file never
            // meets a neighbour's.
            if (d % 10 == 0) {
                const qlonglong first = 900000 + 10 * goodNames.size();
                goodNames << name(index++);
                source.files.append(
                    {goodNames.last(),
                     ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("Quantite")},
                                 {{first, 1}, {first + 1, 2}, {first + 2, 3}})});
            }
            damagedNames << name(index++);
            source.files.append({damagedNames.last(), damaged.at(d)});
        }

        SynchroSite site;
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.started(), qPrintable(s.failure));
        const QStringList skipped = skippedNames(s);
        // Each good file must be integrated whole: three lines whose quantities sum to 1 + 2 + 3 =
        // 6 within its range.
        for (int g = 0; g < goodNames.size(); ++g) {
            QVERIFY2(!skipped.contains(goodNames[g]), qPrintable(goodNames[g]));
            const qlonglong first = 900000 + 10 * g;
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes v JOIN DetailVente d "
                                               "ON d.nove = v.No WHERE v.NumVente BETWEEN ? AND ?"),
                                {first, first + 9}),
                     3);
            QCOMPARE(site.count(QStringLiteral("SELECT SUM(d.Quantite) FROM Ventes v JOIN "
                                               "DetailVente d ON d.nove = v.No WHERE v.NumVente "
                                               "BETWEEN ? AND ?"),
                                {first, first + 9}),
                     6);
        }
        // The two files FreeXL fails on must be skipped.
        QVERIFY(skipped.contains(damagedNames[0]));
        QVERIFY(skipped.contains(damagedNames[1]));
        // For each damaged file, exactly one of the two holds: recorded in FichierTransfer, or
        // skipped.
        for (const QString& n : damagedNames) {
            const bool recorded =
                site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer WHERE "
                                          "NomFichier = ?"),
                           {n}) == 1;
            QVERIFY2(recorded != skipped.contains(n), qPrintable(n));
        }
        // Integrated plus skipped covers every file, so no file disappears unreported and none is
        // counted twice.
        QCOMPARE(s.integrated + skipped.size(), goodNames.size() + damagedNames.size());
        // Each file left out is in the error log under its name (an empty one is only
        // fetched again).
        const QString log = site.logged().join(u'\n');
        for (const SynchroSummary::Skipped& k : s.skipped)
            QVERIFY2(k.reason.startsWith(QStringLiteral("fichier vide")) ||
                         log.contains(QStringLiteral("IntegrationSynchroServ | ") + k.name +
                                      QStringLiteral(" : ")),
                     qPrintable(k.name));
    }

    // What the reader process can do wrong costs its file only: a crash, a hang, garbage,
    // an answer cut short, a count that does not add up.
    void readerFailuresCostOneFile_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reason");
        // Each script replaces the reader's behaviour for one file only; $REAL is the real reader.
        // « cut short » pipes its answer through head at 120 bytes, and « failed after the rows »
        // lets it answer in full and then exit with status 3.
        QTest::addRow("crash") << "kill -SEGV $$"
                               << "le lecteur s'est arrêté brutalement";
        QTest::addRow("hang") << "exec sleep 30"
                              << "le lecteur ne répond plus";
        QTest::addRow("garbage") << "echo 'Segmentation fault'"
                                 << "réponse inattendue du lecteur";
        QTest::addRow("cut short") << "\"$REAL\" \"$@\" | head -c 120"
                                   << "réponse du lecteur incomplète";
        QTest::addRow("failed after the rows") << "\"$REAL\" \"$@\"; exit 3"
                                               << "le lecteur s'est arrêté en erreur";
        QTest::addRow("nothing") << "exit 0"
                                 << "réponse du lecteur incomplète";
    }
    void readerFailuresCostOneFile()
    {
        QFETCH(QString, script);
        QFETCH(QString, reason);
        SynchroSite site;
        const QString reader = site.dir.filePath(QStringLiteral("lecteur.sh"));
        QFile f(reader);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The scripted reader misbehaves on the file "MACH00101122026.xls" only.
        f.write(QStringLiteral("#!/bin/sh\nREAL='%1'\ncase \"$2\" in *MACH00101122026.xls) %2 "
                               ";; *) exec \"$REAL\" \"$@\" ;; esac\n")
                    .arg(QStringLiteral(AUTOMAT_CMD), script)
                    .toUtf8());
        f.close();
        // Owner-only read, write and execute, so the service can start the script as a program.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner));
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH00101122026.xls"), fixture(QStringLiteral("normal.xls"))});
        source.files.append(
            {QStringLiteral("MACH00202122026.xls"), fixture(QStringLiteral("valeurs.xls"))});
        SynchroServ serv(site.settings, *site.db);
        serv.setReaderProgram(reader);
        // An idle limit of 1000 ms ends the hanging reader long before its 30-second sleep
        // finishes.
        serv.setReaderIdleLimit(1000);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.started(), qPrintable(s.failure));
        QCOMPARE(skippedNames(s), QStringList{QStringLiteral("MACH00101122026.xls")});
        QVERIFY2(reasonOf(s, QStringLiteral("MACH00101122026.xls")).contains(reason),
                 qPrintable(reasonOf(s, QStringLiteral("MACH00101122026.xls"))));
        // Every reader failure is worded as an unreadable workbook, followed by the specific
        // cause.
        QVERIFY(reasonOf(s, QStringLiteral("MACH00101122026.xls"))
                    .startsWith(QStringLiteral("Classeur illisible : ")));
        // Nothing of the file that failed half-way stays; the other one is whole.
        QCOMPARE(s.integrated, 1);
        // Only the two sales of valeurs.xls, 8001 and 8002, are in.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 2);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE NumVente IN "
                                           "(8001, 8002)")),
                 2);
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 1);
    }

    // Without its reader the run integrates nothing and says why; no file is blamed.
    void missingReader()
    {
        SynchroSite site;
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH00101122026.xls"), fixture(QStringLiteral("normal.xls"))});
        SynchroServ serv(site.settings, *site.db);
        // A path where no program exists. The failure names automat-cmd and the run does not
        // start, yet the local copy of the file is there.
        serv.setReaderProgram(site.dir.filePath(QStringLiteral("absent")));
        const SynchroSummary s = serv.run(source);
        QVERIFY(!s.started());
        QVERIFY(s.failure.contains(QStringLiteral("automat-cmd")));
        QVERIFY(s.skipped.isEmpty());
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 0);
        QVERIFY(QFile::exists(site.local(QStringLiteral("MACH00101122026.xls"))));
    }

    // Cells written by the project's own writer: dates, date-times, numbers, texts.
    void ownWriterWorkbook()
    {
        ScriptedSource source;
        // The header names mix cases, and the sheet's own nove and NoLigne values (999) must not
        // be used. The second line has only a date and a short card text; the third is wholly
        // blank.
        const QByteArray book = ownWorkbook(
            {QStringLiteral("numvente"), QStringLiteral("LADATE"), QStringLiteral("NoCBClient"),
             QStringLiteral("Total"), QStringLiteral("Designation"), QStringLiteral("Quantite"),
             QStringLiteral("nove"), QStringLiteral("NoLigne")},
            {{qlonglong(42), QDateTime(QDate(2026, 12, 1), QTime(0, 0, 0)), 4970100000000009.0,
              12.75, QStringLiteral("Carte SIM"), 2, 999, 999},
             {QVariant(), QDate(2026, 12, 2), QStringLiteral("0612"), QVariant(), QVariant(),
              QVariant(), QVariant(), QVariant()},
             {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
              QVariant()}});
        source.files.append({QStringLiteral("PROPRE01122026.xls"), book});
        SynchroSite site;
        // A sale numbered 500 exists beforehand, so the line without a NumVente must get 501.
        site.db->executeNative(QStringLiteral("INSERT INTO Ventes (NumVente) VALUES (500)"));
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.lines, 2); // the blank line is no sale
        const ResultTable r = site.db->queryNative(
            QStringLiteral("SELECT v.NumVente, v.LaDate, v.NoCBClient, v.Total, d.Quantite, "
                           "d.nove, v.No, d.NoVente, d.NoLigne "
                           "FROM Ventes v JOIN DetailVente d ON d.nove = v.No ORDER BY v.No"));
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0][0].toLongLong(), 42);
        QCOMPARE(r.rows[0][1].toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
        // The float 4970100000000009.0 comes back as digit text without an exponent.
        QCOMPARE(r.rows[0][2].toString(), QStringLiteral("4970100000000009"));
        QCOMPARE(r.rows[0][3].toDouble(), 12.75);
        QCOMPARE(r.rows[0][4].toLongLong(), 2);
        QCOMPARE(r.rows[0][5], r.rows[0][6]); // nove is the header's counter, never the sheet's
        QVERIFY(r.rows[0][8].toLongLong() != 999);
        // Without a sale number the database gives one, and the detail repeats it.
        QCOMPARE(r.rows[1][0].toLongLong(), 501);
        QCOMPARE(r.rows[1][7].toLongLong(), 501);
        QCOMPARE(r.rows[1][2].toString(), QStringLiteral("0612"));
    }

    // A file of hundreds of lines: each line's detail goes with its own sale, and a sale
    // without a number gets the next one as the lines come.
    void everyLineGoesWithItsSale()
    {
        QList<QVariantList> rows;
        // Every ninth line has no NumVente; the others are numbered 10000 + line.
        for (int line = 2; line < 702; ++line)
            rows << QVariantList{line % 9 == 0 ? QVariant() : QVariant(10000 + line),
                                 QStringLiteral("L%1").arg(line),
                                 QStringLiteral("Article %1").arg(line), line % 5 + 1};
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH00101122026.xls"),
             ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("Nom"),
                          QStringLiteral("Designation"), QStringLiteral("Quantite")},
                         rows)});
        SynchroSite site;
        // The highest NumVente already present is the base for the numbers the database hands out.
        const qlonglong highest = site.count(QStringLiteral("SELECT MAX(NumVente) FROM Ventes"));
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.run(source);
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.lines, 700);
        const ResultTable r = site.db->queryNative(
            QStringLiteral("SELECT v.Nom, v.NumVente, d.NoVente, d.Designation, d.Quantite "
                           "FROM Ventes v JOIN DetailVente d ON d.nove = v.No ORDER BY v.No"));
        QCOMPARE(r.rows.size(), 700);
        qlonglong top = highest;
        for (int i = 0; i < 700; ++i) {
            const int line = i + 2;
            const auto& row = r.rows[i];
            QCOMPARE(row[0].toString(), QStringLiteral("L%1").arg(line));
            top = line % 9 == 0 ? top + 1 : qMax<qlonglong>(top, 10000 + line);
            QCOMPARE(row[1].toLongLong(), line % 9 == 0 ? top : 10000 + line);
            // The detail's NoVente always repeats its sale's number, whether the number came from
            // the sheet or from the database.
            QCOMPARE(row[2].toLongLong(), row[1].toLongLong());
            QCOMPARE(row[3].toString(), QStringLiteral("Article %1").arg(line));
            QCOMPARE(row[4].toLongLong(), line % 5 + 1);
        }
    }

    void sharedFolderInsteadOfFtp()
    {
        QTemporaryDir share;
        QDir(share.path()).mkpath(QStringLiteral("Veskar/Sync"));
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/normal.xls"),
                            share.filePath(QStringLiteral("Veskar/Sync/MACH00101122026.xls"))));
        SynchroSite site;
        // A local path as the server makes the service read from a folder instead of over FTP; the
        // configured remote folder is created beneath it.
        site.settings.server = share.path();
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.fetched, 1);
        QCOMPARE(s.lines, 3);
    }

    void noServerConfigured()
    {
        SynchroSite site;
        // With an empty server setting the run does not start, and its failure text names the
        // server field.
        site.settings.server.clear();
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY(!s.started());
        QVERIFY(s.failure.contains(QStringLiteral("Serveur")));
    }

    void secondRunOnTheSameFolderWaits()
    {
        SynchroSite site;
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH00101122026.xls"), fixture(QStringLiteral("normal.xls"))});
        // Holds the lock file, under the name the service uses, in the site folder. With a 100 ms
        // wait the run gives up with « déjà en cours » and writes nothing.
        QLockFile held(site.dir.filePath(QStringLiteral("SyncrhoServ.lock")));
        QVERIFY(held.lock());
        SynchroServ serv(site.settings, *site.db);
        serv.setLockWait(100);
        const SynchroSummary s = serv.run(source);
        QVERIFY(!s.started());
        QVERIFY(s.failure.contains(QStringLiteral("déjà en cours")));
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 0);
        held.unlock();
        // Once the lock is released, the same SynchroServ object runs normally.
        QCOMPARE(serv.run(source).integrated, 1);
    }

    // The server path: the same run through unixODBC (the SQLite ODBC driver standing in
    // for the site's server), its transactions and its counters.
    void throughOdbc()
    {
        QTemporaryDir odbc;
        QFile ini(odbc.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Registers a driver called « SQL Server » that points at the SQLite ODBC library;
        // ODBCSYSINI makes unixODBC read this folder's odbcinst.ini.
        ini.write("[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        ini.close();
        qputenv("ODBCSYSINI", odbc.path().toLocal8Bit());
        SynchroSite site;
        // The embedded database is prepared before the same file is opened again through ODBC.
        prepareForOdbcStandIn(*site.db);
        auto db = Database::openOdbc(Credentials::BuildConnectionString(
            1, QStringLiteral("zz"), QStringLiteral("SERVEUR"), site.dbPath));
        QVERIFY(!db->isEmbeddedFile()); // the file through ODBC, speaking SQLite
        ScriptedSource source;
        source.files.append(
            {QStringLiteral("MACH00101122026.xls"), fixture(QStringLiteral("normal.xls"))});
        source.files.append(
            {QStringLiteral("MACH00202122026.xls"), fixture(QStringLiteral("refus.xls"))});
        source.files.append(
            {QStringLiteral("MACH00303122026.xls"), fixture(QStringLiteral("valeurs.xls"))});
        // The service writes through the ODBC connection while the checks read the same file
        // through site.db.
        SynchroServ serv(site.settings, *db);
        const SynchroSummary s = serv.run(source);
        // normal.xls and valeurs.xls go in (3 + 2 sales) and refus.xls is skipped.
        QCOMPARE(s.integrated, 2);
        QCOMPARE(skippedNames(s), QStringList{QStringLiteral("MACH00202122026.xls")});
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 5);
        QCOMPARE(site.count(QStringLiteral(
                     "SELECT COUNT(*) FROM DetailVente d JOIN Ventes v ON d.nove = v.No")),
                 5);
        // Read back as dates: the ODBC driver writes its own text form of a timestamp.
        const ResultTable r = site.db->queryNative(
            QStringLiteral("SELECT NumVente, LaDate, NoCBClient FROM Ventes ORDER BY No"));
        QCOMPARE(r.rows.size(), 5);
        QCOMPARE(r.rows[1][0].toLongLong(), 7002);
        QCOMPARE(r.rows[1][1].toDateTime(), QDateTime(QDate(2026, 11, 30), QTime(23, 59, 59)));
        QCOMPARE(r.rows[1][2].toString(), QStringLiteral("350000000000000"));
        // Row 4 is the second sale of valeurs.xls, read back as a date-time although the driver
        // stored its own text form.
        QCOMPARE(r.rows[4][1].toDateTime(), QDateTime(QDate(2026, 12, 2), QTime(14, 5)));
    }

    // A workbook refused for one cell is re-sent corrected with the same size (its 512-byte
    // blocks): the server's time tells it apart, so the corrected copy is fetched and
    // integrated, even after its first copy was set aside; and a server file is purged
    // only when it is the one that was read.
    void correctedCopyOfTheSameSizeIsFetched()
    {
        const QStringList header = {QStringLiteral("NumVente"), QStringLiteral("Quantite")};
        const auto book = [&](qlonglong first, const QVariant& third) {
            return ownWorkbook(header, {{first, 1}, {first + 1, 2}, {first + 2, third}});
        };
        FtpServer server;
        QVERIFY(server.port > 0);
        const QString recent = datedName(QStringLiteral("MACH001"), 2);
        const QString old = datedName(QStringLiteral("MACH002"), 45);
        const QString replaced = datedName(QStringLiteral("MACH003"), 40);
        // Both contents must have the same size; otherwise the size alone would tell the two
        // copies apart.
        QCOMPARE(book(7100, QStringLiteral("abc")).size(), book(7100, 3).size());
        // recent is 2 days old and old is 45 days, both refused for the « abc » quantity; replaced
        // is well formed.
        server.putBytes(book(7100, QStringLiteral("abc")), recent);
        server.putBytes(book(7200, QStringLiteral("abc")), old);
        server.putBytes(book(7300, 3), replaced);
        SynchroSite site(server.port);
        const QString rejected = site.dir.filePath(QStringLiteral("rejetés"));
        {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.IntegrationSynchroServ();
            QVERIFY2(s.started(), qPrintable(s.failure));
            QCOMPARE(s.integrated, 1);
            QCOMPARE(skippedNames(s), QStringList{recent});
            QVERIFY(reasonOf(s, recent).contains(QStringLiteral("Quantite")));
            // Old and refused: set aside at once.
            QCOMPARE(s.rejected.size(), 1);
            QCOMPARE(s.rejected.first().name, old);
        }
        // The machines send the corrected copies, and a different file under the name of
        // the one already integrated; each a minute newer than the server's first copy.
        for (const QString& name : {recent, old, replaced}) {
            // Each file is rewritten at the same size with its server time a minute past the
            // previous one, so only the time marks it as new.
            const QDateTime before = server.modified(name);
            server.putBytes(
                name == replaced ? book(7400, 3) : book(name == recent ? 7100 : 7200, 3), name);
            QCOMPARE(QFileInfo(server.path(name)).size(), book(7100, 3).size());
            QVERIFY(server.setModified(name, before.addSecs(60)));
        }
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.started(), qPrintable(s.failure));
        // Two files fetched and integrated: recent and old, now corrected. replaced is already in
        // FichierTransfer, so it is not fetched although its time changed, and nothing is purged
        // in this run.
        QCOMPARE(s.fetched, 2);
        QCOMPARE(s.integrated, 2);
        QVERIFY2(s.skipped.isEmpty(), qPrintable(s.message()));
        QCOMPARE(s.purged, 0);
        // 1 + 2 + 3 for each of the two corrected files, and the first copy of the third.
        QCOMPARE(site.count(QStringLiteral("SELECT SUM(d.Quantite) FROM Ventes v JOIN DetailVente "
                                           "d ON d.nove = v.No WHERE v.NumVente BETWEEN 7100 AND "
                                           "7299")),
                 12);
        // Only the three sales of replaced's first content; the 7400 copy never goes in.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE NumVente BETWEEN "
                                           "7300 AND 7399")),
                 3);
        // The file integrated before and changed since stays on the server, unread.
        QVERIFY(QFile::exists(server.path(replaced)));
        QVERIFY(QFile::exists(server.path(old)));

        // The next run purges the old file it read, and still not the changed one.
        SynchroServ next(site.settings, *site.db);
        const SynchroSummary s3 = next.IntegrationSynchroServ();
        QVERIFY2(s3.started(), qPrintable(s3.failure));
        // old is purged now that the copy read matches the server's. recent stays because it is
        // only 2 days old, and replaced stays because it changed since it was read.
        QCOMPARE(s3.purged, 1);
        QVERIFY(!QFile::exists(server.path(old)));
        QVERIFY(QFile::exists(server.path(replaced)));
        QVERIFY(QFile::exists(server.path(recent)));
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 9);
    }

    // Damaged workbooks (data/abimes, made by abimer.py from the two good ones) fetched
    // from the server: each is refused whole as unreadable, never recorded; once re-sent
    // whole under the same name, each goes in at the next run with its 25 lines.
    void damagedWorkbooksAreRefusedWhole()
    {
        const QDir corpus(QStringLiteral(AUTOMAT_TEST_DATA "/abimes"));
        // Keeps every .xls in the corpus except names starting with « bon- », through the negative
        // lookahead. The list is sorted by name, so damaged[i] pairs with names[i].
        const QStringList damaged =
            corpus.entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name)
                .filter(QRegularExpression(QStringLiteral("^(?!bon-)")));
        QCOMPARE(damaged.size(), 8);
        FtpServer server;
        QVERIFY(server.port > 0);
        QStringList names;
        for (int i = 0; i < damaged.size(); ++i) {
            // MACH000 to MACH007 with one shared date, in the same order as the corpus names.
            names << QStringLiteral("MACH%1").arg(i, 3, 10, QLatin1Char('0')) +
                         QStringLiteral("01122026.xls");
            QVERIFY(QFile::copy(corpus.filePath(damaged[i]), server.path(names.last())));
        }
        const QString good = QStringLiteral("MACH10001122026.xls");
        QVERIFY(
            QFile::copy(corpus.filePath(QStringLiteral("bon-25-lignes.xls")), server.path(good)));
        SynchroSite site(server.port);
        {
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.IntegrationSynchroServ();
            QVERIFY2(s.started(), qPrintable(s.failure));
            QCOMPARE(s.integrated, 1);
            QCOMPARE(s.lines, 25);
            // names was built in sorted order, so it compares directly with the sorted
            // skippedNames.
            QCOMPARE(skippedNames(s), names);
            for (int i = 0; i < names.size(); ++i)
                QVERIFY2(reasonOf(s, names[i]).startsWith(QStringLiteral("Classeur illisible : ")),
                         qPrintable(damaged[i] + QStringLiteral(" : ") + reasonOf(s, names[i])));
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 1);
            QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes")), 25);
        }
        // Re-sent whole: the copy made by the same writer as the damaged one.
        for (int i = 0; i < names.size(); ++i) {
            // Three damaged files came from the project's own writer and are replaced by that
            // writer's good copy; the others get the other good workbook.
            const bool own = damaged[i] == QLatin1String("seconde-dimensions.xls") ||
                             damaged[i] == QLatin1String("feuille-perdue.xls") ||
                             damaged[i] == QLatin1String("sans-entete.xls");
            const QDateTime before = server.modified(names[i]);
            QVERIFY(QFile::remove(server.path(names[i])));
            QVERIFY(QFile::copy(corpus.filePath(own ? QStringLiteral("bon-25-lignes-automat.xls")
                                                    : QStringLiteral("bon-25-lignes.xls")),
                                server.path(names[i])));
            // A minute past the damaged copy's time, so the new content is seen as a new file
            // under the old name.
            QVERIFY(server.setModified(names[i], before.addSecs(60)));
        }
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(s.integrated, 8);
        // 25 lines a file; quantities 1, 2, 3, 4 in turn: 6 rounds of 10 and a 1.
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes v JOIN DetailVente d ON "
                                           "d.nove = v.No")),
                 9 * 25);
        QCOMPARE(site.count(QStringLiteral("SELECT SUM(Quantite) FROM DetailVente")), 9 * 61);
    }

    // An empty file is kept and counted like any file that does not go in: not fetched
    // again while the server's copy stays the same, set aside after three runs (at once
    // when 30 days old), then purged from the server when old; the status goes back to
    // all well.
    void emptyFilesFollowTheFailureRule()
    {
        FtpServer server;
        QVERIFY(server.port > 0);
        // One empty file a day old, one 40 days old, and a good workbook to show the runs still
        // work.
        const QString empty = datedName(QStringLiteral("MACH001"), 1);
        const QString oldEmpty = datedName(QStringLiteral("MACH002"), 40);
        server.putBytes(QByteArray(), empty);
        server.putBytes(QByteArray(), oldEmpty);
        server.put(QStringLiteral("normal.xls"), datedName(QStringLiteral("MACH003"), 1));
        SynchroSite site(server.port);
        const QString rejected = site.dir.filePath(QStringLiteral("rejetés"));
        QList<SynchroSummary> runs;
        for (int run = 1; run <= 4; ++run) {
            SynchroServ serv(site.settings, *site.db);
            runs << serv.IntegrationSynchroServ();
            QVERIFY2(runs.last().started(), qPrintable(runs.last().failure));
        }
        // First run: three files fetched, the old empty file set aside at once, and the recent one
        // skipped as empty.
        QCOMPARE(runs[0].fetched, 3);
        QCOMPARE(runs[0].rejected.size(), 1);
        QCOMPARE(runs[0].rejected.first().name, oldEmpty);
        QCOMPARE(skippedNames(runs[0]), QStringList{empty});
        QVERIFY(reasonOf(runs[0], empty).startsWith(QStringLiteral("fichier vide")));
        // Second run: nothing is fetched because the server copies did not change, and the old
        // file already set aside is purged from the server.
        QCOMPARE(runs[1].fetched, 0);
        QCOMPARE(runs[1].purged, 1); // the old one, set aside and unchanged
        QVERIFY(!QFile::exists(server.path(oldEmpty)));
        QCOMPARE(skippedNames(runs[1]), QStringList{empty});
        // Third run: the recent empty file reaches the failure limit and is set aside.
        QCOMPARE(runs[2].fetched, 0);
        QCOMPARE(runs[2].rejected.size(), 1);
        QCOMPARE(runs[2].rejected.first().name, empty);
        // Fourth run: nothing is left to report.
        QVERIFY2(runs[3].allWell(), qPrintable(runs[3].message()));
        QCOMPARE(runs[3].fetched, 0);
        QVERIFY(QFile::exists(QDir(rejected).filePath(empty)));
        QVERIFY(QFile::exists(server.path(empty))); // recent: the machine may send it whole
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM FichierTransfer")), 1);
    }

    // A file uploaded in bursts, seen cut at three runs in a row: never counted as failing
    // while it grows, never set aside, and integrated whole once it is.
    void fileSentInBurstsIsNeverAFailure()
    {
        QList<QVariantList> rows;
        for (int r = 1; r <= 3000; ++r)
            rows.append({r, QStringLiteral("DA-09"), r % 3 + 1});
        const QByteArray whole =
            ownWorkbook({QStringLiteral("NumVente"), QStringLiteral("IdentMachine"),
                         QStringLiteral("Quantite")},
                        rows);
        FtpServer server;
        QVERIFY(server.port > 0);
        const QString name = datedName(QStringLiteral("MACH009"), 1);
        SynchroSite site(server.port);
        const QString rejected = site.dir.filePath(QStringLiteral("rejetés"));
        // Four uploads, of 1/5, 2/5, 3/5 and 4/5 of the workbook, each with a server time a minute
        // later than the one before, and one run after each.
        for (int burst = 1; burst <= 4; ++burst) {
            server.putBytes(whole.left(whole.size() * burst / 5), name);
            QVERIFY(server.setModified(name, QDateTime::currentDateTime().addSecs(burst * 60)));
            SynchroServ serv(site.settings, *site.db);
            const SynchroSummary s = serv.IntegrationSynchroServ();
            QVERIFY2(s.started(), qPrintable(s.failure));
            QCOMPARE(s.integrated, 0);
            QCOMPARE(s.rejected.size(), 0);
            QCOMPARE(skippedNames(s), QStringList{name});
            // Seen cut at the first run only, it cannot be told yet; after that it changed.
            if (burst > 1)
                QVERIFY2(reasonOf(s, name).contains(QStringLiteral("en cours de dépôt")),
                         qPrintable(reasonOf(s, name)));
        }
        // Four runs with a cut file did not set it aside.
        QVERIFY(!QFileInfo::exists(QDir(rejected).filePath(name)));
        // The whole workbook with a later time still goes in at once: 3000 lines whose quantities
        // sum to 6000.
        server.putBytes(whole, name);
        QVERIFY(server.setModified(name, QDateTime::currentDateTime().addSecs(600)));
        SynchroServ serv(site.settings, *site.db);
        const SynchroSummary s = serv.IntegrationSynchroServ();
        QVERIFY2(s.allWell(), qPrintable(s.message()));
        QCOMPARE(site.count(QStringLiteral("SELECT COUNT(*) FROM Ventes v JOIN DetailVente d ON "
                                           "d.nove = v.No WHERE v.IdentMachine = 'DA-09'")),
                 3000);
        QCOMPARE(site.count(QStringLiteral("SELECT SUM(Quantite) FROM DetailVente")), 6000);
    }

    // One pair of workbooks integrated into the embedded file and into a PostgreSQL server:
    // the same amounts on both (four decimals, half away from zero), and a sale number
    // beyond the server's whole numbers refuses its file on both.
    void sameValuesOnBothEngines()
    {
        QString why;
        // The test is skipped when no shared PostgreSQL server is available, with the reason
        // given.
        if (!PgServer::shared(&why))
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        FtpServer server;
        QVERIFY(server.port > 0);
        const QStringList header = {QStringLiteral("NumVente"), QStringLiteral("Quantite"),
                                    QStringLiteral("Montant")};
        // Money values: the text 0,12345, the negative -2.00005 and the double 0.12345 must give
        // 0.1235, -2.0001 and 0.1235 on both engines.
        server.putBytes(ownWorkbook(header, {{7001, 1, QStringLiteral("0,12345")},
                                             {7002, 2, -2.00005},
                                             {7003, 1, 0.12345}}),
                        QStringLiteral("MACH00101122026.xls"));
        const QString tooLarge = QStringLiteral("MACH00202122026.xls");
        // 3000000000 exceeds a 32-bit int, so the second file is refused on both engines and its
        // 7101 line goes in nowhere.
        server.putBytes(ownWorkbook(header, {{7101, 1, 1.5}, {qlonglong(3000000000LL), 1, 2.0}}),
                        tooLarge);
        // Each engine gets a new site and a new database, so both start with no record of the
        // files that the one FTP server keeps serving.
        for (const bool onServer : {false, true}) {
            SynchroSite site(server.port);
            DbFixture base(false, onServer);
            SynchroServ serv(site.settings, *base.db);
            const SynchroSummary s = serv.IntegrationSynchroServ();
            QVERIFY2(s.started(), qPrintable(s.failure));
            QCOMPARE(s.integrated, 1);
            QCOMPARE(skippedNames(s), QStringList{tooLarge});
            QVERIFY2(reasonOf(s, tooLarge).contains(QStringLiteral("3000000000")),
                     qPrintable(reasonOf(s, tooLarge)));
            const ResultTable r = base.db->queryNative(
                QStringLiteral("SELECT NumVente, Montant FROM DetailVente ORDER BY NumVente"));
            QCOMPARE(r.rows.size(), 3);
            const QList<std::pair<int, double>> expected = {
                {7001, 0.1235}, {7002, -2.0001}, {7003, 0.1235}};
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(r.rows[i][0].toInt(), expected[i].first);
                QCOMPARE(r.rows[i][1].toDouble(), expected[i].second);
            }
        }
    }

    void settingsFromTheIniFiles()
    {
        // SynchroSite with port 4021 prepares the settings that load() reads back; the local
        // folder comes from the site folder.
        SynchroSite site(4021);
        const SynchroSettings s = SynchroSettings::load(site.dir.path());
        QCOMPARE(s.server, QStringLiteral("127.0.0.1"));
        QCOMPARE(s.port, 4021);
        QCOMPARE(s.user, QStringLiteral("machines"));
        QCOMPARE(s.password, QStringLiteral("s3cr3t42"));
        QCOMPARE(s.folder, QStringLiteral("/Veskar/Sync"));
        QCOMPARE(s.localFolder(), site.local());
    }
};

// QTEST_GUILESS_MAIN builds a main that runs every slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSynchroServ)
#include "tst_synchroserv.moc"
