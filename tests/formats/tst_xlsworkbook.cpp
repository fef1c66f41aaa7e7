/*
 * Tests the XLS workbook writer by saving files into a temporary directory and reading them back,
 * either with FreeXL or with a headless LibreOffice converting them to CSV or flat ODS. The
 * helpers in the anonymous namespace open a file with FreeXL, list its sheet names and turn a
 * sheet's cells into text, so each test can compare plain strings. Every test builds a workbook
 * (directly, through XlsTableWriter or from XlsTemplate rows), saves it, reads it back and checks
 * cell values, types, sheet names, formatting or row counts.
 */
#include "formats/XlsTableWriter.h"
#include "formats/XlsTemplate.h"
#include "formats/XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <freexl.h>

namespace
{

// A cell as FreeXL reads it: its type and its value as text.
struct Read {
    // The FREEXL_CELL_* constant FreeXL reported, which the round-trip test compares against its
    // expected type column.
    int type = 0;
    QString value;
};

// Selects the sheet on an already open handle, reports its full row count through rowsOut when
// given, but reads only the first 50 rows across every column. Numbers become text (ints plainly,
// doubles in 'g' form), other non-null cells take FreeXL's text, and null cells keep an empty
// value.
QList<QList<Read>> readOpenSheet(const void* h, int sheet, unsigned* rowsOut)
{
    QList<QList<Read>> rows;
    // The active worksheet decides which sheet the dimension and cell calls below refer to, so it
    // is selected first.
    freexl_select_active_worksheet(h, quint16(sheet));
    unsigned int nr = 0;
    unsigned short nc = 0;
    freexl_worksheet_dimensions(h, &nr, &nc);
    if (rowsOut)
        *rowsOut = nr;
    // The 50-row cap keeps reading small for the 140000-row test, while rowsOut still carries the
    // true count, e.g. 65536 for a full sheet.
    for (unsigned r = 0; r < qMin(nr, 50u); ++r) {
        QList<Read> row;
        for (unsigned short c = 0; c < nc; ++c) {
            FreeXL_CellValue v;
            freexl_get_cell_value(h, r, c, &v);
            Read x;
            x.type = v.type;
            if (v.type == FREEXL_CELL_INT)
                x.value = QString::number(v.value.int_value);
            else if (v.type == FREEXL_CELL_DOUBLE)
                x.value = QString::number(v.value.double_value, 'g', 17);
            else if (v.type != FREEXL_CELL_NULL)
                x.value = QString::fromUtf8(v.value.text_value);
            row << x;
        }
        rows << row;
    }
    return rows;
}

// Opens the file, reads one sheet and closes it again; if FreeXL cannot open the file, an empty
// list comes back.
QList<QList<Read>> readSheet(const QString& path, int sheet, unsigned* rowsOut = nullptr)
{
    const void* h = nullptr;
    // FreeXL takes a narrow char path, hence the local 8-bit conversion.
    if (freexl_open(path.toLocal8Bit().constData(), &h) != FREEXL_OK)
        return {};
    const auto rows = readOpenSheet(h, sheet, rowsOut);
    freexl_close(h);
    return rows;
}

// Asks FreeXL for the sheet count, then fetches each name by index and decodes it from UTF-8, in
// workbook order.
QStringList sheetNames(const void* h)
{
    QStringList names;
    unsigned int n = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n);
    for (unsigned i = 0; i < n; ++i) {
        const char* name = nullptr;
        freexl_get_worksheet_name(h, quint16(i), &name);
        names << QString::fromUtf8(name);
    }
    return names;
}

} // namespace

// Each private slot is one Qt test, and each *_data slot supplies its rows; m_dir holds every
// written workbook, conversion output and the LibreOffice profile, and is removed with the object.
class TstXlsWorkbook : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // LibreOffice converts the workbook (headless); the output files of the conversion.
    QStringList libreOffice(const QString& file, const QString& filter)
    {
        // One output directory per input base name, e.g. "lo-deux" for deux.xls, so the listing
        // below only sees files converted from this workbook.
        const QString out = m_dir.filePath(QStringLiteral("lo-") + QFileInfo(file).baseName());
        QDir().mkpath(out);
        QProcess p;
        // Numbers shown with a point, whatever the locale of the run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        // The UserInstallation option makes soffice use a profile inside the temporary directory
        // instead of the user's own.
        p.start(QStringLiteral("soffice"),
                {QStringLiteral("--headless"),
                 QStringLiteral("-env:UserInstallation=file://") +
                     m_dir.filePath(QStringLiteral("profil")),
                 QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), out, file});
        // Waits up to 180000 ms, three minutes; on timeout the empty list makes the callers'
        // file-count checks fail. The exit code is not read: success is judged by the files
        // produced.
        if (!p.waitForFinished(180000))
            return {};
        QStringList files;
        // Files are sorted by name, the order in which the tests index csv[0] and csv[1].
        for (const QString& f : QDir(out).entryList(QDir::Files, QDir::Name))
            files << QDir(out).filePath(f);
        return files;
    }

    static QString readText(const QString& path)
    {
        QFile f(path);
        // Gives an empty string when the file cannot be opened, so the following comparison fails
        // instead of crashing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    // Sheet names as written in BOUNDSHEET: Latin-1 in one byte per character, beyond it in
    // UTF-16, cut to 31 characters, the characters Excel forbids replaced.
    void sheetNamesReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addRow("accents") << QStringLiteral("Préparation de tournée")
                                 << QStringLiteral("Préparation de tournée");
        QTest::addRow("beyond Latin-1")
            << QStringLiteral("Œuvre € – ✓") << QStringLiteral("Œuvre € – ✓");
        // The slash is replaced by an underscore and the name cut to 31 characters: "Préparation
        // de tournée du 13_12" is exactly 31 long.
        QTest::addRow("cut to 31") << QStringLiteral("Préparation de tournée du 13/12/2026")
                                   << QStringLiteral("Préparation de tournée du 13_12");
        // Each of [ ] : * ? becomes an underscore, turning "Ventes [mars]: *?" into "Ventes
        // _mars__ __".
        QTest::addRow("forbidden")
            << QStringLiteral("Ventes [mars]: *?") << QStringLiteral("Ventes _mars__ __");
    }
    // A second sheet follows the tested name, so a name written with a wrong length would also
    // show as a wrong second name or cell.
    void sheetNamesReadBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        XlsWorkbook wb;
        wb.addSheet(name);
        QVERIFY(wb.setCell(0, 0, QStringLiteral("première")));
        wb.addSheet(QStringLiteral("Machine 6"));
        QVERIFY(wb.setCell(0, 0, QStringLiteral("seconde")));
        const QString file = m_dir.filePath(QStringLiteral("noms.xls"));
        QVERIFY(wb.save(file));
        const void* h = nullptr;
        // One handle serves the name listing and both sheet reads before it is closed.
        QCOMPARE(freexl_open(file.toLocal8Bit().constData(), &h), FREEXL_OK);
        const QStringList names = sheetNames(h);
        const auto first = readOpenSheet(h, 0, nullptr);
        const auto second = readOpenSheet(h, 1, nullptr);
        freexl_close(h);
        QCOMPARE(names, (QStringList{expected, QStringLiteral("Machine 6")}));
        QCOMPARE(first.value(0).value(0).value, QStringLiteral("première"));
        QCOMPARE(second.value(0).value(0).value, QStringLiteral("seconde"));
    }

    void roundTripThroughFreeXL_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::addRow("accents") << QVariant(QStringLiteral("Gant nitrile « taille 9 » é à ç ü"))
                                 << FREEXL_CELL_SST_TEXT << "Gant nitrile « taille 9 » é à ç ü";
        QTest::addRow("beyond Latin-1")
            << QVariant(QStringLiteral("Œuvre € – ✓")) << FREEXL_CELL_SST_TEXT << "Œuvre € – ✓";
        QTest::addRow("apostrophe")
            << QVariant(QStringLiteral("D'ALMEIDA")) << FREEXL_CELL_SST_TEXT << "D'ALMEIDA";
        QTest::addRow("line break") << QVariant(QStringLiteral("ligne 1\nligne 2"))
                                    << FREEXL_CELL_SST_TEXT << "ligne 1\nligne 2";
        QTest::addRow("250 characters")
            << QVariant(QString(250, u'x')) << FREEXL_CELL_SST_TEXT << QString(250, u'x');
        QTest::addRow("negative") << QVariant(-12.75) << FREEXL_CELL_DOUBLE << "-12.75";
        // 1234567890123456 is below 2^53, so it survives storage as a double exactly.
        QTest::addRow("large") << QVariant(qlonglong(1234567890123456LL)) << FREEXL_CELL_DOUBLE
                               << "1234567890123456";
        // Even an int comes back as FREEXL_CELL_DOUBLE: number cells are read back as doubles.
        QTest::addRow("integer") << QVariant(42) << FREEXL_CELL_DOUBLE << "42";
        QTest::addRow("date") << QVariant(QDate(2026, 2, 28)) << FREEXL_CELL_DATE << "2026-02-28";
        QTest::addRow("date-time to the second")
            << QVariant(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59))) << FREEXL_CELL_DATETIME
            << "2026-03-01 23:59:59";
        // An invalid QVariant leaves the cell empty, read back as FREEXL_CELL_NULL with no text.
        QTest::addRow("empty") << QVariant() << FREEXL_CELL_NULL << "";
        // FreeXL cannot read a workbook with an empty shared string: an empty cell.
        QTest::addRow("empty text") << QVariant(QString()) << FREEXL_CELL_NULL << "";
        QTest::addRow("empty text, not null")
            << QVariant(QStringLiteral("")) << FREEXL_CELL_NULL << "";
    }
    // The cells at (0,0) and (2,2) surround the tested one, giving three rows and showing that the
    // value written at (1,1) does not disturb what follows it.
    void roundTripThroughFreeXL()
    {
        QFETCH(QVariant, value);
        QFETCH(int, type);
        QFETCH(QString, expected);
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Ventes"));
        QVERIFY(wb.setCell(0, 0, QStringLiteral("avant")));
        QVERIFY(wb.setCell(1, 1, value));
        QVERIFY(wb.setCell(2, 2, QStringLiteral("après")));
        const QString file = m_dir.filePath(QStringLiteral("cellule.xls"));
        QVERIFY(wb.save(file));
        const auto rows = readSheet(file, 0);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1][1].type, type);
        QCOMPARE(rows[1][1].value, expected);
        QCOMPARE(rows[2][2].value, QStringLiteral("après"));
    }

    void manyStringsAcrossContinueRecords()
    {
        // Enough distinct strings to spread the shared-string table over many records,
        // some of them split in the middle.
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Textes"));
        // 3000 rows of two distinct strings each give 6000 shared strings.
        for (int r = 0; r < 3000; ++r) {
            // Appending r % 97 accented characters varies the lengths from 0 to 96, so record
            // splits fall at different places inside strings.
            wb.setCell(r, 0, QStringLiteral("Désignation n° %1 ").arg(r) + QString(r % 97, u'é'));
            wb.setCell(r, 1, QStringLiteral("Ω%1").arg(r));
        }
        const QString file = m_dir.filePath(QStringLiteral("textes.xls"));
        QVERIFY(wb.save(file));
        unsigned n = 0;
        const auto rows = readSheet(file, 0, &n);
        // The full count is checked here, while row 49 is the last one readOpenSheet returns.
        QCOMPARE(n, 3000u);
        QCOMPARE(rows[49][0].value, QStringLiteral("Désignation n° 49 ") + QString(49, u'é'));
        QCOMPARE(rows[49][1].value, QStringLiteral("Ω49"));
        // The last rows too, through LibreOffice.
        const QStringList csv = libreOffice(
            file, QStringLiteral(
                      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false"));
        QCOMPARE(csv.size(), 1);
        // Empty parts are skipped so the trailing newline adds no line; 3000 lines also means no
        // written string contained a line break.
        const QStringList lines = readText(csv.first()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3000);
        // For the last row, 2999 % 97 is 89, so 89 accented characters precede the comma.
        QCOMPARE(lines.last(), QStringLiteral("Désignation n° 2999 ") + QString(2999 % 97, u'é') +
                                   QStringLiteral(",Ω2999"));
    }

    // The third column gets a style with number format "0.00", so 20.0 and 3.5 print as "20.00"
    // and "3.50"; the -1 columns keep the default format.
    void libreOfficeReadsEverySheet()
    {
        XlsWorkbook wb;
        XlsTableWriter table(
            wb, QStringLiteral("Ventes"),
            {QStringLiteral("NumVente"), QStringLiteral("LaDate"), QStringLiteral("Montant"),
             QStringLiteral("Designation")},
            {-1, -1, wb.style({QStringLiteral("Arial"), 10, false, QStringLiteral("0.00"), -1}),
             -1});
        table.addRow({50001, QDateTime(QDate(2026, 2, 1), QTime(8, 5, 0)), 20.0,
                      QStringLiteral("Recharge 20 EUR")});
        table.addRow({50002, QDateTime(QDate(2026, 2, 2), QTime(17, 30, 15)), 3.5,
                      QStringLiteral("Gant \"nitrile\"")});
        wb.addSheet(QStringLiteral("Autre"));
        wb.setCell(0, 0, true);
        wb.setCell(0, 1, -0.5);
        const QString file = m_dir.filePath(QStringLiteral("deux.xls"));
        QVERIFY(wb.save(file));
        // The options end with an extra -1 compared with the other calls, and the count of two
        // files checks that each sheet is exported on its own.
        const QStringList csv = libreOffice(
            file,
            QStringLiteral(
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"));
        QCOMPARE(csv.size(), 2);
        // The CSV doubles the embedded quotes and quotes the field: Gant "nitrile" becomes "Gant
        // ""nitrile""".
        QCOMPARE(readText(csv[1]),
                 QStringLiteral("NumVente,LaDate,Montant,Designation\n"
                                "50001,01/02/2026 08:05:00,20.00,Recharge 20 EUR\n"
                                "50002,02/02/2026 17:30:15,3.50,\"Gant \"\"nitrile\"\"\"\n"));
        // LibreOffice shows a boolean cell of General format as its number.
        QCOMPARE(readText(csv[0]), QStringLiteral("1,-0.5\n"));
    }

    void formattingSeenByLibreOffice()
    {
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Feuil1"));
        // The style fields used here are font name, size in points, bold, number format and fill
        // colour, with -1 for no fill.
        const int small = wb.style({QStringLiteral("Arial"), 8, false, QString(), -1});
        const int total = wb.style({QStringLiteral("Arial"), 8, true, QString(), 9294334});
        const int mono = wb.style({QStringLiteral("Courier New"), 12, false, QString(), -1});
        wb.setCell(4, 0, QStringLiteral("LYON"), small);
        wb.setCell(5, 2, QStringLiteral("TOTAL"), total);
        wb.setCell(6, 1, QStringLiteral("code"), mono);
        wb.setColumnWidth(1, 40);
        const QString file = m_dir.filePath(QStringLiteral("format.xls"));
        QVERIFY(wb.save(file));
        const QStringList ods = libreOffice(file, QStringLiteral("fods"));
        QCOMPARE(ods.size(), 1);
        const QString xml = readText(ods.first());
        // 9294334 is red 254, green 209, blue 141.
        QVERIFY2(xml.contains(QStringLiteral("fo:background-color=\"#fed18d\"")), "fill colour");
        QVERIFY(xml.contains(QStringLiteral("fo:font-weight=\"bold\"")));
        QVERIFY(xml.contains(QStringLiteral("fo:font-size=\"8pt\"")));
        QVERIFY(xml.contains(QStringLiteral("style:font-name=\"Courier New\"")));
        // Column B is 40 characters wide, far wider than the others.
        QRegularExpression width(QStringLiteral("style:column-width=\"([0-9.]+)in\""));
        double widest = 0;
        for (auto it = width.globalMatch(xml); it.hasNext();)
            widest = qMax(widest, it.next().captured(1).toDouble());
        QVERIFY2(widest > 3.0, qPrintable(QString::number(widest)));
    }

    // Each sheet holds 65536 rows, a header plus 65535 data rows, so 140000 rows fill sheets of
    // 0–65534 and 65535–131069, and the third takes 131070–139999.
    void longExportsGoOnInFurtherSheets()
    {
        XlsWorkbook wb;
        QStringList headers;
        // 19 headers but only three values per row; the remaining columns stay empty.
        for (int c = 0; c < 19; ++c)
            headers << QStringLiteral("Col%1").arg(c);
        XlsTableWriter table(wb, QStringLiteral("Ventes"), headers);
        for (int r = 0; r < 140000; ++r) {
            QVariantList row;
            row << r << QStringLiteral("DA0%1").arg(r % 7)
                << QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(r * 60);
            table.addRow(row);
        }
        QCOMPARE(table.sheetCount(), 3);
        const QString file = m_dir.filePath(QStringLiteral("long.xls"));
        QVERIFY(wb.save(file));
        unsigned n1 = 0, n2 = 0, n3 = 0;
        const void* h = nullptr;
        QCOMPARE(freexl_open(file.toLocal8Bit().constData(), &h),
                 FREEXL_OK); // once: it reads the whole file
        QCOMPARE(sheetNames(h), QStringList({QStringLiteral("Ventes"), QStringLiteral("Ventes (2)"),
                                             QStringLiteral("Ventes (3)")}));
        auto s1 = readOpenSheet(h, 0, &n1);
        auto s2 = readOpenSheet(h, 1, &n2);
        auto s3 = readOpenSheet(h, 2, &n3);
        freexl_close(h);
        QCOMPARE(n1, 65536u);
        QCOMPARE(s1.value(1).value(0).value, QStringLiteral("0"));
        QCOMPARE(n2, 65536u);
        // 140000 - 2 * 65535 + 1 is 8931: the 8930 remaining data rows plus the header.
        QCOMPARE(n3, 140000u - 2 * 65535u + 1);
        QCOMPARE(s2[0][0].value, QStringLiteral("Col0"));  // each sheet has the header row
        QCOMPARE(s2[1][0].value, QStringLiteral("65535")); // and the rows go on without a gap
        QCOMPARE(s3[1][0].value, QStringLiteral("131070"));
    }

    // A table with headers and no data rows must still give a readable sheet of exactly one row.
    void headerOnlyWorkbookOpens()
    {
        XlsWorkbook wb;
        XlsTableWriter table(wb, QStringLiteral("Ventes"),
                             {QStringLiteral("IdentMachine"), QStringLiteral("NumVente")});
        const QString file = m_dir.filePath(QStringLiteral("vide.xls"));
        QVERIFY(wb.save(file));
        unsigned n = 0;
        QCOMPARE(readSheet(file, 0, &n).value(0).value(1).value, QStringLiteral("NumVente"));
        QCOMPARE(n, 1u);
        const QStringList csv = libreOffice(
            file, QStringLiteral(
                      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false"));
        QCOMPARE(csv.size(), 1);
        QCOMPARE(readText(csv.first()), QStringLiteral("IdentMachine,NumVente\n"));
    }

    void templateHeadingRows()
    {
        // A template written by LibreOffice: its heading rows go to the top of ours.
        QList<QVariantList> rows;
        QString error;
        // Asks for 3 rows from the template; the test then expects exactly three rows back.
        QVERIFY2(XlsTemplate::readRows(QStringLiteral(AUTOMAT_TEST_DATA "/DotationMO.xls"),
                                       QString(), 3, &rows, &error),
                 qPrintable(error));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1][0].toString(), QStringLiteral("Dotation du personnel"));
        QCOMPARE(rows[2][2].toString(), QStringLiteral("Profil"));
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Feuil1"));
        // The copied rows land at the top, so data starts below them at row 4.
        XlsTemplate::copyRows(wb, rows);
        wb.setCell(4, 0, QStringLiteral("LYON"));
        const QString file = m_dir.filePath(QStringLiteral("Dotation.xls"));
        QVERIFY(wb.save(file));
        const auto back = readSheet(file, 0);
        QCOMPARE(back[1][0].value, QStringLiteral("Dotation du personnel"));
        QCOMPARE(back[4][0].value, QStringLiteral("LYON"));
        // A missing template makes readRows fail, with the file name in the error text.
        QVERIFY(!XlsTemplate::readRows(m_dir.filePath(QStringLiteral("absent.xls")), QString(), 3,
                                       &rows, &error));
        QVERIFY(error.contains(QStringLiteral("absent.xls")));
    }

    // An existing file with old content checks that a successful save replaces it and leaves
    // nothing beside it.
    void safeWriting()
    {
        const QString file = m_dir.filePath(QStringLiteral("exportventes.xls"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("ancien contenu");
        }
        XlsWorkbook wb;
        // No addSheet precedes this setCell, yet the read-back of "x" from sheet 0 below shows a
        // sheet exists at save.
        wb.setCell(0, 0, QStringLiteral("x"));
        QString error;
        // Saving into a directory that does not exist fails and fills the error text.
        QVERIFY(
            !wb.save(m_dir.filePath(QStringLiteral("dossier/absent/exportventes.xls")), &error));
        QVERIFY(error.contains(QStringLiteral("ne peut pas être écrit")));
        // Row 65536 and column 256 are rejected: valid cells run from row 0 to 65535 and column 0
        // to 255.
        QVERIFY(!wb.setCell(65536, 0, 1));
        QVERIFY(!wb.setCell(0, 256, 1));
        QVERIFY(wb.save(file));
        // Only the target file matches exportventes*, so the save leaves no extra file behind.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("exportventes*")}, QDir::Files),
                 QStringList{QStringLiteral("exportventes.xls")});
        QCOMPARE(readSheet(file, 0).value(0).value(0).value, QStringLiteral("x"));
    }

    void serialDates()
    {
        // 1899-12-31 at midnight is serial 1.0; the time of day is the fraction, so noon on
        // 2026-01-01 gives 46023.5.
        QCOMPARE(XlsWorkbook::serial(QDateTime(QDate(1899, 12, 31), QTime(0, 0))), 1.0);
        QCOMPARE(XlsWorkbook::serial(QDateTime(QDate(2026, 1, 1), QTime(12, 0))), 46023.5);
    }
};

// The GUI-less main runs the tests without a GUI application; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstXlsWorkbook)
#include "tst_xlsworkbook.moc"
