/*
 * Tests how SalesJournal masks card numbers, pages its rows in three sort orders, searches by date
 * or card and fetches a sale's detail lines, and how ExportVentesXLS writes, splits and places its
 * .xls workbook. Most cases build a DbFixture database, seed it with native SQL, then compare the
 * model against a direct ordered query of the same tables. exportSales seeds the rows shared by
 * the detail-line and export cases, and readSheet turns a written workbook back into text rows
 * through FreeXL so sheets compare cell by cell. Two cases need a shared PostgreSQL server from
 * PgServer::shared and call AUTOMAT_PEER_UNAVAILABLE when none is returned.
 */
#include "core/AppException.h"
#include "core/Periode.h"
#include "reports/ExportVentesXLS.h"
#include "reports/SalesJournal.h"
#include "tests/common/DbFixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <freexl.h>

// The sales journal's list, searches and detail lines, and the .xls export read back by
// FreeXL and by LibreOffice.
class TstSalesJournal : public QObject
{
    Q_OBJECT

    // A FreeXL sheet as text rows (numbers with 'g' 17, dates as FreeXL writes them).
    static QList<QStringList> readSheet(const QString& path, int sheet, unsigned maxRows = 100000,
                                        QStringList* names = nullptr)
    {
        // Stays empty when FreeXL cannot open the file, so a caller's row-count check fails
        // instead of reading a missing handle.
        QList<QStringList> rows;
        const void* h = nullptr;
        // freexl_open takes a C file name, so the path is passed in the local 8-bit encoding.
        if (freexl_open(path.toLocal8Bit().constData(), &h) != FREEXL_OK)
            return rows;
        // Names are collected only when asked, in workbook order, so the entry at index i names
        // the sheet that the sheet argument i selects.
        if (names) {
            unsigned int n = 0;
            freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n);
            for (unsigned i = 0; i < n; ++i) {
                const char* name = nullptr;
                freexl_get_worksheet_name(h, quint16(i), &name);
                *names << QString::fromUtf8(name);
            }
        }
        freexl_select_active_worksheet(h, quint16(sheet));
        unsigned int nr = 0;
        unsigned short nc = 0;
        freexl_worksheet_dimensions(h, &nr, &nc);
        // maxRows caps how many rows are converted; nc is the sheet's column count, so each row
        // gets every column, trailing empty ones included.
        for (unsigned r = 0; r < qMin(nr, maxRows); ++r) {
            QStringList row;
            for (unsigned short c = 0; c < nc; ++c) {
                FreeXL_CellValue v;
                freexl_get_cell_value(h, r, c, &v);
                // Integers print plainly and doubles with 17 significant digits, so 0.1 reads back
                // as 0.10000000000000001; empty cells become a null QString and any other type is
                // taken from its text value.
                if (v.type == FREEXL_CELL_INT)
                    row << QString::number(v.value.int_value);
                else if (v.type == FREEXL_CELL_DOUBLE)
                    row << QString::number(v.value.double_value, 'g', 17);
                else if (v.type == FREEXL_CELL_NULL)
                    row << QString();
                else
                    row << QString::fromUtf8(v.value.text_value);
            }
            // Rows keep a fixed width, which lets tests index columns such as [11] and [18]
            // directly.
            rows << row;
        }
        // The handle is released before the rows are returned.
        freexl_close(h);
        return rows;
    }

    // Sales of the export cases: a machine sale and a counter sale with the same number,
    // long designations, a 19-digit remittance number, the bounds of the period.
    static void exportSales(Database& db)
    {
        // Sales 60 and 61 share NumVente 800, but 61 has no machine and its line no NoVente; 62
        // has two identical lines; 60 sits at 00:00:00 on 1 April, 62 at 23:59:59 on 30 April and
        // 63 at 00:00:00 on 1 May. An April export therefore yields 5 lines: two of 60, one of 61,
        // two of 62.
        db.executeNative(QStringLiteral(R"SQL(
INSERT INTO Ventes (No, NumVente, LaDate, IdentMachine, Utilisateur, NoCBClient, NoRemiseTelecollecte, DateTelecollecte, Ticket) VALUES
    (60, 800, '2026-04-01 00:00:00', 'M1', '100001', '4970123456789012', 1234567890123456789, '2026-04-02 03:00:00', 'Ticket 800'),
    (61, 800, '2026-04-02 10:00:00', NULL, '100002', NULL, NULL, NULL, NULL),
    (62, 801, '2026-04-30 23:59:59', 'M1', '100001', '4970123456789012', 42, NULL, NULL),
    (63, 802, '2026-05-01 00:00:00', 'M1', '100001', NULL, NULL, NULL, NULL);
INSERT INTO DetailVente (nove, NoVente, NumVente, RefProduit, Designation, Quantite, Montant, EcoTaxe, TVA, NoFamille) VALUES
    (60, 800, 800, 1000, 'CHAUSSURE SECURITE BASSE T42', 1, 45.5, 0.1, 20, 1),
    (60, 800, 800, 1001, 'CHAUSSURE SECURITE BASSE T43', 1, 45.5, 0.1, 20, 1),
    (61, NULL, 800, 1002, 'Bouchons', 3, 0, 0, 20, 2),
    (62, 801, 801, 1000, 'Gant', 2, 3.2, NULL, 20, NULL),
    (62, 801, 801, 1000, 'Gant', 2, 3.2, NULL, 20, NULL),
    (63, 802, 802, 1000, 'Hors période', 1, 1, NULL, NULL, NULL);
)SQL"));
    }

private Q_SLOTS:
    // Masking keeps the length: 16 digits keep the first six and last four (6 + 6 stars + 4), 11
    // digits give 6 + 1 star + 4, 8 digits keep only the last four, and 3 digits become all stars.
    void cardNumbersAreMasked_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shown");
        QTest::addRow("16 digits") << "4970123456789012"
                                   << "497012******9012";
        QTest::addRow("19 digits") << "4970123456789012345"
                                   << "497012*********2345";
        QTest::addRow("11 digits") << "49701234567"
                                   << "497012*4567";
        QTest::addRow("8 digits") << "12345678"
                                  << "****5678";
        QTest::addRow("3 digits") << "123"
                                  << "***";
    }
    void cardNumbersAreMasked()
    {
        QFETCH(QString, number);
        QFETCH(QString, shown);
        QCOMPARE(SalesJournal::MasquerCarte(number), shown);
        // The second comparison holds the length rule on its own, whatever the star pattern.
        QCOMPARE(SalesJournal::MasquerCarte(number).size(), number.size());
    }

    // Pages read from either end make one list, in the order of the database.
    void pagesMakeOneList()
    {
        // The journal is expected to show exactly the 1000 inserted sales, so this fixture starts
        // with no sales.
        DbFixture f(false);
        {
            // All 1000 inserts run in one transaction, committed before the journal reads the
            // table.
            Database::Transaction t(*f.db);
            // Dates repeat every 97 hours, so many sales share a timestamp and No breaks the tie;
            // every fifth card is null, cards take at most 1000 values and names repeat modulo 13,
            // giving many ties in every mode.
            for (int i = 0; i < 1000; ++i)
                f.db->executeNative(
                    QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, NoCBClient, Nom) VALUES "
                                   "(?, ?, ?, ?)"),
                    {i + 1,
                     QDateTime(QDate(2026, 1, 1), QTime(0, 0))
                         .addSecs(qint64(i % 97) * 3600)
                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     i % 5 == 0 ? QVariant()
                                : QVariant(QString::number(4000000000000000LL + (i * 7919) % 1000)),
                     QStringLiteral("N%1").arg(i % 13)});
            t.commit();
        }
        AppSettings s = f.settings();
        // Unmasked, so the card column carries raw numbers.
        s.MaskCardNumbers = false;
        SalesJournal j(*f.db, s);
        // The tester checks the model's consistency on every change and reports failures through
        // QtTest.
        QAbstractItemModelTester tester(&j, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Each mode is paired with the ORDER BY that its row order must match exactly.
        const struct {
            SalesJournal::Mode mode;
            const char* order;
        } modes[] = {{SalesJournal::Mode::Date, "LaDate DESC, No DESC"},
                     {SalesJournal::Mode::Client, "NoCBClient, No"},
                     {SalesJournal::Mode::Nom, "Nom, No"}};
        for (const auto& m : modes) {
            j.setMode(m.mode);
            const ResultTable all = f.db->queryNative(
                QStringLiteral("SELECT No FROM Ventes ORDER BY ") + QLatin1String(m.order));
            // The row count stays at 1000 after every mode switch.
            QCOMPARE(j.rowCount(), 1000);
            // From the end backwards, then from the start.
            for (int r = 999; r >= 0; r -= 7)
                QCOMPARE(j.value(r, QStringLiteral("No")).toInt(), all.rows[r][0].toInt());
            for (int r = 0; r < 1000; r += 3)
                QCOMPARE(j.value(r, QStringLiteral("No")).toInt(), all.rows[r][0].toInt());
        }
        // Column 2 is the card column.
        QCOMPARE(j.headerData(2, Qt::Horizontal).toString(), QStringLiteral("No Carte Bancaire"));
    }

    // Dates are read as dd/MM/yy or dd/MM/yyyy against the fixture's sales 500 to 503. The journal
    // runs newest first, so on the first day 501 at 00:00:01 comes before 500 at 00:00:00, and a
    // search past the list falls back to the first row, 503.
    void dateSearchGoesToTheDay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("numVente");
        QTest::addRow("seven characters") << "15/02/2" << -1;
        QTest::addRow("a day with sales") << "15/02/26" << 502;
        QTest::addRow("a day without sales") << "20/02/2026" << 502;
        QTest::addRow("the last day") << "28/02/2026" << 503;
        QTest::addRow("the first day") << "01/02/2026" << 501;     // 00:00:01, then 500 at 00:00:00
        QTest::addRow("before every sale") << "01/01/2026" << 503; // ran off: first row
        QTest::addRow("after every sale") << "01/01/2027" << 503;
    }
    void dateSearchGoesToTheDay()
    {
        QFETCH(QString, text);
        QFETCH(int, numVente);
        DbFixture f;
        SalesJournal j(*f.db, f.settings());
        // Rechercher returns the row where the date would sit, or -1 for text that is too short to
        // be a date.
        const int row = j.Rechercher(text);
        if (numVente < 0)
            QCOMPARE(row, -1);
        else
            QCOMPARE(j.value(row, QStringLiteral("NumVente")).toInt(), numVente);
    }

    // A well-formed text that names no real day raises TypeMismatch instead of returning -1.
    void dateSearchOfNotADateFails()
    {
        DbFixture f;
        SalesJournal j(*f.db, f.settings());
        QCOMPARE(failureOf([&] { j.Rechercher(QStringLiteral("31/02/26")); }),
                 long(AppException::TypeMismatch));
    }

    // In card mode with masking on, only the visible digits are compared, so hidden digits typed
    // after them are ignored; a text that matches nothing leaves the search on row 0.
    void clientSearchOnTheCardColumn_data()
    {
        QTest::addColumn<bool>("mask");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("numVente");
        QTest::addRow("whole number") << false << "4970555" << 502;
        QTest::addRow("masked: visible digits") << true << "497055" << 502;
        QTest::addRow("masked: hidden digits ignored") << true << "4970559999" << 502;
        QTest::addRow("none: first row") << false << "5" << -1;
    }
    void clientSearchOnTheCardColumn()
    {
        QFETCH(bool, mask);
        QFETCH(QString, text);
        QFETCH(int, numVente);
        DbFixture f;
        // Sales 500 and 501 share one card and 502 has another, so a search must pick the right
        // one among sales that share a prefix.
        f.db->executeNative(QStringLiteral(
            "UPDATE Ventes SET NoCBClient = '4970123456789012' WHERE NumVente IN (500, 501);"
            "UPDATE Ventes SET NoCBClient = '4970555566667777' WHERE NumVente = 502"));
        AppSettings s = f.settings();
        s.MaskCardNumbers = mask;
        SalesJournal j(*f.db, s);
        j.setMode(SalesJournal::Mode::Client);
        const int row = j.Rechercher(text);
        if (numVente < 0)
            QCOMPARE(row, 0);
        else
            QCOMPARE(j.value(row, QStringLiteral("NumVente")).toInt(), numVente);
        // Column 2 is expected to contain '*' only when masking is on and the found row is past
        // the first.
        QCOMPARE(j.data(j.index(row >= 0 ? row : 0, 2)).toString().contains(u'*'), mask && row > 0);
    }

    void detailLinesOfASale()
    {
        DbFixture f;
        exportSales(*f.db);
        AppSettings s = f.settings();
        // A database name without "glob" selects pairing by NoVente for older lines.
        s.DatabaseName = QStringLiteral("ZUR");
        SalesJournal j(*f.db, s);
        // Linear scan from the journal row to its No; -1 when the sale is absent.
        const auto rowOf = [&](int no) {
            for (int r = 0; r < j.rowCount(); ++r)
                if (j.value(r, QStringLiteral("No")).toInt() == no)
                    return r;
            return -1;
        };
        // The counter sale (no NoVente) and the machine sale with the same number keep
        // their own lines.
        auto lines = j.DetailLines(rowOf(61));
        // DetailLines returns a result that tests as false when there is nothing to show.
        QVERIFY(lines);
        QCOMPARE(lines->rows.size(), 1);
        QCOMPARE(lines->rows[0][lines->columnIndex(QStringLiteral("Designation"))].toString(),
                 QStringLiteral("Bouchons"));
        // Sale 60 keeps its two lines and does not take the counter sale's line, despite the
        // shared NumVente 800.
        lines = j.DetailLines(rowOf(60));
        QCOMPARE(lines->rows.size(), 2);
        // Identical lines both show.
        QCOMPARE(j.DetailLines(rowOf(62))->rows.size(), 2);
        // An older line without nove pairs by NoVente here, by NumVente on a "glob" database;
        // without NoVente either, by NumVente, as the reports and the export count it.
        const auto olderLines = [&](const char* where) {
            // Counts lines without nove that pair with sale No 3 under the given condition, for
            // comparison with the journal.
            return f.db
                ->queryNative(QStringLiteral("SELECT COUNT(*) FROM DetailVente D JOIN Ventes V ON "
                                             "D.nove IS NULL AND V.No = 3 AND ") +
                              QLatin1String(where))
                .rows[0][0]
                .toInt();
        };
        // The fixture holds exactly one such older line, with neither nove nor NoVente, matching
        // sale 3 by NumVente.
        QCOMPARE(olderLines("D.NoVente IS NULL AND D.NumVente = V.NumVente"), 1);
        QCOMPARE(j.DetailLines(rowOf(3))->rows.size(), 1);
        // Giving that line NoVente 9999 ties it to another sale, so the non-glob journal shows no
        // line for sale 3.
        f.db->executeNative(QStringLiteral(
            "UPDATE DetailVente SET NoVente = 9999 WHERE nove IS NULL AND NumVente = 502"));
        QCOMPARE(j.DetailLines(rowOf(3))->rows.size(), 0); // another sale's line
        // A name containing "glob" pairs by NumVente alone, so the count must equal the SQL that
        // ignores NoVente.
        s.DatabaseName = QStringLiteral("Zurglob");
        SalesJournal g(*f.db, s);
        QCOMPARE(g.DetailLines(rowOf(3))->rows.size(), olderLines("D.NumVente = V.NumVente"));
        // A sale without number keeps the lines shown.
        f.db->executeNative(QStringLiteral("UPDATE Ventes SET NumVente = 0 WHERE No = 61"));
        SalesJournal z(*f.db, f.settings());
        QVERIFY(!z.DetailLines(rowOf(61)));
    }

    void exportReadBack()
    {
        DbFixture f;
        exportSales(*f.db);
        // The workbook is written inside the fixture's directory.
        const QString path = f.dir.filePath(QStringLiteral("exportventes.xls"));
        const auto r =
            ExportVentesXLS::Exporter(*f.db, Periode(QDate(2026, 4, 1), QDate(2026, 4, 30)), path);
        // Five lines fit on one sheet, per the seeding in exportSales.
        QCOMPARE(r.lines, 5);
        QCOMPARE(r.sheets, 1);
        QStringList names;
        const auto rows = readSheet(path, 0, 100, &names);
        QCOMPARE(names, QStringList{QStringLiteral("Ventes")});
        // One header row plus the five lines; sale 63 on 1 May is outside the period.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[0], ExportVentesXLS::Colonnes());
        // Ordered by date, sale, line; 00:00:00 of the first day and 23:59:59 of the last in.
        QCOMPARE(rows[1], (QStringList{"M1", "800", "2026-04-01 00:00:00", "4970123456789012",
                                       "1234567890123456789", "2026-04-02 03:00:00", "Ticket 800",
                                       "45.5", "0.10000000000000001", "20", "1000",
                                       "CHAUSSURE SECURITE B", "", "", "1", "", "", "", "GANTS"}));
        // Designations are cut to 20 characters, so T42 and T43 read alike; the product number in
        // column 10 tells them apart.
        QCOMPARE(rows[2][11], QStringLiteral("CHAUSSURE SECURITE B")); // T43: its own row
        QCOMPARE(rows[2][10], QStringLiteral("1001"));
        // The counter sale of the same number.
        QCOMPARE(rows[3][1], QStringLiteral("800"));
        // A shorter designation is padded with spaces to the same 20 characters.
        QCOMPARE(rows[3][11], QStringLiteral("Bouchons            "));
        // The last column carries the family name, here for NoFamille 2.
        QCOMPARE(rows[3][18], QStringLiteral("DIVERS"));
        QCOMPARE(rows[4][2], QStringLiteral("2026-04-30 23:59:59"));
        // Sale 62's remittance number, 42, in column 4.
        QCOMPARE(rows[5][4], QStringLiteral("42"));

        // LibreOffice reads the same rows.
        QTemporaryDir out;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed UTF-8 locale, so the CSV text is compared byte for byte.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        // soffice converts headless, with a profile under the temporary directory so no existing
        // user profile is used.
        p.start(
            QStringLiteral("soffice"),
            {QStringLiteral("--headless"),
             QStringLiteral("-env:UserInstallation=file://") +
                 out.filePath(QStringLiteral("profil")),
             QStringLiteral("--convert-to"),
             QStringLiteral(
                 "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
             QStringLiteral("--outdir"), out.path(), path});
        // The conversion may take up to 180 seconds to finish.
        QVERIFY(p.waitForFinished(180000));
        QStringList csv;
        // Every CSV written is read in name order and split into non-empty lines.
        for (const QString& name :
             QDir(out.path()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
            QFile file(out.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            csv << QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        }
        // On failure the whole CSV is printed.
        QVERIFY2(csv.size() >= 6, qPrintable(csv.join(u'\n')));
        QCOMPARE(csv[0], ExportVentesXLS::Colonnes().join(u','));
        // The 19-digit remittance number must survive the conversion with every digit.
        QVERIFY2(csv[1].startsWith(QStringLiteral("M1,800,")) &&
                     csv[1].contains(QStringLiteral(",1234567890123456789,")),
                 qPrintable(csv[1]));
        QVERIFY(csv[1].contains(QStringLiteral(",CHAUSSURE SECURITE B,")));
        // The padded designation stays padded after conversion.
        QVERIFY2(csv[3].contains(QStringLiteral(",Bouchons            ,")), qPrintable(csv[3]));
    }

    // On a PostgreSQL server a remittance number keeps its 19 digits and money its four
    // decimals, written as the synchronisation binds them, read back by SQL, in the journal
    // and in the export.
    void serverKeepsEveryDigit()
    {
        QString why;
        PgServer* pg = PgServer::shared(&why);
        if (!pg)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        // Each run gets its own fresh database on the shared server.
        const auto db = Database::openOdbc(pg->newDatabase());
        // The value is above 2^53, so any pass through a double would change its last digits.
        const qlonglong remise = 1234567890123456789LL;
        db->executeNative(QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, NoCBClient, "
                                         "Total, NoRemiseTelecollecte) VALUES (?, ?, ?, ?, ?, ?)"),
                          {1, 900, QDateTime(QDate(2026, 4, 3), QTime(10, 0)),
                           QStringLiteral("4970123456789012"), 12.6456, remise});
        // Three amounts whose exact sum is 12.6456, each with an eco-tax of 0.0125.
        for (const double montant : {0.1, 0.2, 12.3456})
            db->executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NoVente, NumVente, "
                                             "Designation, Quantite, Montant, EcoTaxe) VALUES "
                                             "(1, 900, 900, 'Gant', 1, ?, ?)"),
                              {montant, 0.0125});
        // 0.1 + 0.2 + 12.3456 and 3 x 0.0125, by hand; a double column sums to 12.645599...
        const ResultTable sql = db->queryNative(QStringLiteral(
            "SELECT CAST(V.NoRemiseTelecollecte AS text), CAST(SUM(D.Montant) AS text), "
            "CAST(SUM(D.EcoTaxe) AS text), CAST(V.Total AS text) FROM Ventes V JOIN DetailVente D "
            "ON D.nove = V.No GROUP BY V.NoRemiseTelecollecte, V.Total"));
        // One sale, so one group; 0.1 + 0.2 + 12.3456 = 12.6456 and 3 × 0.0125 = 0.0375, both
        // expected as exact text.
        QCOMPARE(sql.rows.size(), 1);
        QCOMPARE(sql.rows[0][0].toString(), QStringLiteral("1234567890123456789"));
        QCOMPARE(sql.rows[0][1].toString(), QStringLiteral("12.6456"));
        QCOMPARE(sql.rows[0][2].toString(), QStringLiteral("0.0375"));
        QCOMPARE(sql.rows[0][3].toString(), QStringLiteral("12.6456"));

        AppSettings s;
        // Masking applies to card numbers only; the remittance number must still show whole.
        s.MaskCardNumbers = true;
        SalesJournal j(*db, s);
        QCOMPARE(j.rowCount(), 1);
        QCOMPARE(j.value(0, QStringLiteral("NoRemiseTelecollecte")).toLongLong(), remise);
        // Column 5 shows the remittance number as its plain 19 digits.
        QCOMPARE(j.data(j.index(0, 5)).toString(), QStringLiteral("1234567890123456789"));
        QCOMPARE(j.headerData(5, Qt::Horizontal).toString(), QStringLiteral("No Remise"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("exportventes.xls"));
        // The three detail lines of sale 1 give three export lines.
        QCOMPARE(
            ExportVentesXLS::Exporter(*db, Periode(QDate(2026, 4, 1), QDate(2026, 4, 30)), path)
                .lines,
            3);
        const auto rows = readSheet(path, 0);
        QCOMPARE(rows.size(), 4);
        // Matching all 19 digits means the cell is not read back as a double, which readSheet
        // would print as 1.2345678901234568e+18.
        QCOMPARE(rows[1][4], QStringLiteral("1234567890123456789"));
        // Row 3 is the third line, whose amount keeps four decimals.
        QCOMPARE(rows[3][7].toDouble(), 12.3456);
        QCOMPARE(rows[3][8].toDouble(), 0.0125);
    }

    // On a server, the estimate first (statistics gone stale by `change` sales at the old
    // end), then the exact count: no row past the real end shows a sale, a search waits for
    // the count and lands on the day's first sale, every row is the database's in order.
    void serverEstimateThenCount_data()
    {
        // A positive change adds sales dated 2025, the old end of a newest-first list; a negative
        // one deletes the oldest sales, No 1 to 40.
        QTest::addColumn<int>("change");
        QTest::addRow("plus de ventes") << 25;
        QTest::addRow("moins de ventes") << -40;
    }
    void serverEstimateThenCount()
    {
        QFETCH(int, change);
        QString why;
        PgServer* pg = PgServer::shared(&why);
        if (!pg)
            AUTOMAT_PEER_UNAVAILABLE(QStringLiteral("Serveur PostgreSQL indisponible : ") + why);
        const QString connection = pg->newDatabase();
        const auto db = Database::openOdbc(connection);
        // With autovacuum off, the statistics stay at what ANALYZE recorded.
        db->executeNative(QStringLiteral("ALTER TABLE Ventes SET (autovacuum_enabled = false)"));
        db->executeNative(QStringLiteral(
            "INSERT INTO Ventes (No, NumVente, LaDate) SELECT i, i, timestamp '2026-01-01 "
            "00:00:00' + i * interval '1 hour' FROM generate_series(1, 600) i"));
        // The statistics now record 600 sales, before the change makes them stale.
        db->executeNative(QStringLiteral("ANALYZE Ventes"));
        if (change > 0)
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate) SELECT "
                               "600 + i, 600 + i, timestamp '2025-06-01 00:00:00' "
                               "+ i * interval '1 hour' FROM generate_series(1, ?) i"),
                {change});
        else
            db->executeNative(QStringLiteral("DELETE FROM Ventes WHERE No <= ?"), {-change});
        // The true list in journal order; count is 625 or 560.
        const ResultTable all =
            db->queryNative(QStringLiteral("SELECT No FROM Ventes ORDER BY LaDate DESC, No DESC"));
        const int count = int(all.rows.size());

        AppSettings s;
        // The third argument opens further connections to the same database.
        SalesJournal j(*db, s, [connection] { return Database::openOdbc(connection); });
        QAbstractItemModelTester tester(&j, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first row count is the 600 estimate, and the exact count is not yet known.
        QCOMPARE(j.rowCount(), 600);
        QVERIFY(!j.countKnown());
        // Rows past the real end, 560 to 599 when sales were removed, must read as null and not
        // repeat another sale.
        for (int r = 599; r >= 0; r -= 11)
            QCOMPARE(j.value(r, QStringLiteral("No")),
                     r < count ? all.rows[r][0] : QVariant()); // nothing past the real end
        // 3 January 2026: its sales come after those of the days after it.
        const int row = j.Rechercher(QStringLiteral("03/01/2026"));
        // The search has waited for the exact count, so the row count is now the real one.
        QVERIFY(j.countKnown());
        QCOMPARE(j.rowCount(), count);
        QCOMPARE(row, db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Ventes WHERE LaDate "
                                                     ">= '2026-01-04 00:00:00'"))
                          .rows[0][0]
                          .toInt());
        QCOMPARE(j.value(row, QStringLiteral("LaDate")).toDateTime().date(), QDate(2026, 1, 3));
        for (int r = count - 1; r >= 0; r -= 7)
            QCOMPARE(j.value(r, QStringLiteral("No")).toInt(), all.rows[r][0].toInt());
        // Events queued while pages loaded are delivered here, and the count must not change.
        QCoreApplication::processEvents(); // a removal queued by a short page changes nothing
        QCOMPARE(j.rowCount(), count);
    }

    // The receipt is cut only where card numbers are masked.
    void receiptIsWholeUnlessMasked_data()
    {
        QTest::addColumn<bool>("masked");
        QTest::addColumn<int>("shown");
        // Masked receipts are cut to 1500 characters; unmasked ones keep all 2600.
        QTest::addRow("MasqueCB=OUI") << true << 1500;
        QTest::addRow("MasqueCB=NON") << false << 2600;
    }
    void receiptIsWholeUnlessMasked()
    {
        QFETCH(bool, masked);
        QFETCH(int, shown);
        DbFixture f(false);
        QString ticket;
        // Each line is 26 characters ("Ligne " 6, number 3, " du ticket " 11, dots 5, newline 1),
        // so 100 lines make 2600.
        for (int i = 0; i < 100; ++i)
            ticket += QStringLiteral("Ligne %1 du ticket .....\n").arg(i, 3, 10, QLatin1Char('0'));
        QCOMPARE(ticket.size(), 2600);
        f.db->executeNative(
            QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, Ticket) VALUES (?, ?, ?)"),
            {1, QDateTime(QDate(2026, 4, 3), QTime(10, 0)), ticket});
        AppSettings s = f.settings();
        s.MaskCardNumbers = masked;
        SalesJournal j(*f.db, s);
        const QString got = j.value(0, QStringLiteral("Ticket")).toString();
        QCOMPARE(got.size(), shown);
        // The cut keeps the beginning of the receipt.
        QCOMPARE(got, ticket.left(shown));
    }

    // An empty period still writes a workbook holding the header row and no lines.
    void emptyPeriodGivesTheHeader()
    {
        DbFixture f;
        const QString path = f.dir.filePath(QStringLiteral("vide.xls"));
        QCOMPARE(
            ExportVentesXLS::Exporter(*f.db, Periode(QDate(2020, 1, 1), QDate(2020, 1, 31)), path)
                .lines,
            0);
        const auto rows = readSheet(path, 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0], ExportVentesXLS::Colonnes());
    }

    void manyLinesGoOnASecondSheet()
    {
        DbFixture f(false);
        {
            Database::Transaction t(*f.db);
            f.db->executeNative(QStringLiteral(
                "INSERT INTO Ventes (No, NumVente, LaDate) VALUES (1, 1, '2026-06-01 08:00:00')"));
            // 65537 lines, L0 to L65536, all on one sale.
            for (int i = 0; i < 65537; ++i)
                f.db->executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, "
                                                   "Designation, Quantite) VALUES (1, 1, ?, 1)"),
                                    {QStringLiteral("L%1").arg(i)});
            t.commit();
        }
        const QString path = f.dir.filePath(QStringLiteral("gros.xls"));
        const auto r =
            ExportVentesXLS::Exporter(*f.db, Periode(QDate(2026, 6, 1), QDate(2026, 6, 1)), path);
        QCOMPARE(r.lines, 65537);
        // The first sheet takes the header and 65535 lines, filling the 65536 rows a .xls sheet
        // holds, so the last two lines spill onto a second sheet.
        QCOMPARE(r.sheets, 2);
        QStringList names;
        // Only a few rows are read from the second sheet, along with the sheet names.
        const auto second = readSheet(path, 1, 10, &names);
        QCOMPARE(names, (QStringList{QStringLiteral("Ventes"), QStringLiteral("Ventes (2)")}));
        QCOMPARE(second.size(), 3); // the header and the last two lines
        QCOMPARE(second[0], ExportVentesXLS::Colonnes());
        // Designations are padded, so the text is trimmed before comparison.
        QCOMPARE(second[2][11].trimmed(), QStringLiteral("L65536"));
    }

    void openWorkbookIsNotReplaced()
    {
        DbFixture f;
        const QString path = f.dir.filePath(QStringLiteral("exportventes.xls"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("ancien");
        old.close();
        // A lock file named after the workbook marks it as open in another program.
        QFile lock(f.dir.filePath(QStringLiteral(".~lock.exportventes.xls#")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        // The export fails with code 70 while the lock exists, and the existing file keeps its
        // content.
        QCOMPARE(failureOf([&] {
                     ExportVentesXLS::Exporter(
                         *f.db, Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)), path);
                 }),
                 70L);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("ancien"));
    }

    void destinationFallsBackToDocuments()
    {
        DbFixture f;
        AppSettings s = f.settings();
        bool docs = true;
        // By default the workbook goes into the application folder, here the fixture directory,
        // and docs reports false.
        QCOMPARE(ExportVentesXLS::Destination(s, &docs),
                 f.dir.filePath(QStringLiteral("exportventes.xls")));
        QVERIFY(!docs);
        QTemporaryDir home;
        // HOME and the documents directory are pointed at a temporary directory so the fallback
        // path can be checked.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DOCUMENTS_DIR", home.filePath(QStringLiteral("Documents")).toLocal8Bit());
        // A folder under /proc that does not exist forces the fallback to the documents directory,
        // reported through docs.
        s.ApplicationFolder = QStringLiteral("/proc/automat-absent");
        const QString path = ExportVentesXLS::Destination(s, &docs);
        QVERIFY(docs);
        QVERIFY2(path.startsWith(home.path()) && path.endsWith(QLatin1String("/exportventes.xls")),
                 qPrintable(path));
    }
};

// QTEST_MAIN runs every private slot, and the moc include supplies the code for the Q_OBJECT class
// declared in this .cpp.
QTEST_MAIN(TstSalesJournal)
#include "tst_salesjournal.moc"
