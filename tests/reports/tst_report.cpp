/*
 * Tests the report engine from several sides. Templates are parsed from text or from the shipped
 * .RPT files and built into a ReportLayout over ResultTables from a DbFixture or from the demo
 * database. The results are checked in four ways: the layout's text dump against golden files,
 * pixels painted at 300 dpi, cutTexts at several resolutions, and PDFs read back with pdftotext.
 * The command-line tests run AUTOMAT_CMD in a fixture folder after writing an automat.ini and
 * copying a template into its "RPT SQL" subfolder, then check the exit status, standard error and
 * whether the PDF was written. The only state shared between tests is the demo database, which
 * demo() builds on first call and later callers reuse.
 */
#include "core/AppException.h"
#include "core/schema/DemoData.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QtTest>
#include <numeric>

// The report engine: templates, layout compared with golden files, PDF read back by
// poppler's pdftotext.
class TstReport : public QObject
{
    Q_OBJECT

    static QString rpt(const char* name)
    {
        // AUTOMAT_TEST_DATA must be a string literal so the two literals join at compile time. The
        // shipped templates sit three folders above the test data, and rpt("") gives that folder
        // itself, which textsFitTheirColumns_data lists.
        return QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + QLatin1String(name);
    }

    static QString readText(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as an empty string, so a missing golden file fails
        // the comparison instead of throwing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Runs one SELECT * per name, in the given order, which is the order of tables handed to
    // ReportLayout::build. A failing query escapes as the AppException that db.query throws.
    static QList<ResultTable> sources(Database& db, const QStringList& names)
    {
        QList<ResultTable> tables;
        for (const QString& n : names)
            tables << db.query(QStringLiteral("SELECT * FROM ") + n);
        return tables;
    }

    // The layout of a shipped template over tables of the database.
    static ReportLayout layoutOf(const char* templateName, Database& db, const QStringList& names)
    {
        ReportTemplate t;
        QString error;
        ReportLayout layout;
        // The || short-circuits, so build runs only after a successful parse, and both report
        // through the same error string. A failure is only warned about, so the caller's own
        // checks (non-empty pages, golden text) are what fail the test.
        if (!ReportTemplate::parse(rpt(templateName), &t, &error) ||
            !ReportLayout::build(t, sources(db, names), &layout, &error))
            qWarning("%s", qPrintable(error));
        return layout;
    }

    // Compares with the golden file; AUTOMAT_UPDATE_GOLDEN=1 rewrites it.
    static void golden(const QString& actual, const QString& name)
    {
        const QString path = QStringLiteral(AUTOMAT_TEST_DATA "/") + name;
        // With the variable set to a non-zero integer, the file is rewritten first, so the
        // comparison below reads back the same text and passes. Without the variable, a missing
        // file compares against an empty string.
        if (qEnvironmentVariableIntValue("AUTOMAT_UPDATE_GOLDEN")) {
            QFile f(path);
            // On failure QVERIFY returns from golden only. The failure is still recorded against
            // the running test.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(actual.toUtf8());
        }
        QCOMPARE(actual, readText(path));
    }

    // Dark pixels of a page painted at 300 dpi in the columns [fromMm, toMm).
    static int inkBetween(const ReportLayout& layout, double fromMm, double toMm)
    {
        // Pixels per millimetre at 300 dpi, about 11.81. For example, a 60 × 20 mm page becomes a
        // 708 × 236 image, since int(708.66) = 708 and int(236.22) = 236.
        const double k = 300 / 25.4;
        QImage image(int(layout.pageSize.width() * k), int(layout.pageSize.height() * k),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Only the first page is painted, at the same 300 dpi as the image, so millimetres map to
        // pixels through k.
        layout.paint(0, painter, 300);
        painter.end();
        int ink = 0;
        // Counts pixel columns from int(fromMm·k) up to but not including int(toMm·k). For
        // example, 15 to 25 mm covers pixels 177 through 294.
        for (int x = int(fromMm * k); x < int(toMm * k); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    ++ink;
        return ink;
    }

    // The demo data, once for the fit tests.
    std::unique_ptr<QTemporaryDir> m_demoDir;
    // Declared after m_demoDir, so C++ destroys it first: the database is closed before the
    // temporary folder holding its file is removed.
    std::unique_ptr<Database> m_demo;
    Database& demo()
    {
        // The database is built on the first call only. Every later call in the same run returns
        // this same file, so the tests that use it see each other's changes.
        if (!m_demo) {
            // The temporary directory is owned here and lives as long as the test object, which
            // keeps the SQLite file on disk across the tests.
            m_demoDir = std::make_unique<QTemporaryDir>();
            m_demo = Database::createFile(m_demoDir->filePath(QStringLiteral("demo.sqlite")));
            DemoData::fill(*m_demo);
            // The last two months of sales, sheet lines of every machine.
            const QDate last = m_demo->queryNative(QStringLiteral("SELECT MAX(LaDate) FROM Ventes"))
                                   .rows.first()
                                   .value(0)
                                   .toDateTime()
                                   .date();
            // Fills the CA table through EtatCA over a window that starts two months before the
            // latest sale's day at 00:00:00 and ends on that day at 23:59:59, with both dates as
            // dd/MM/yyyy. For example, a latest sale on 15/03 gives '15/01 … 00:00:00' to '15/03 …
            // 23:59:59'.
            m_demo->execute(QStringLiteral("EXEC EtatCA '%1 00:00:00' ,'%2 23:59:59'")
                                .arg(last.addMonths(-2).toString(QStringLiteral("dd/MM/yyyy")),
                                     last.toString(QStringLiteral("dd/MM/yyyy"))));
            // Native SQL, unlike the EXEC form above, so the || concatenation and the LEFT JOIN
            // run as written. It adds one InfoEtat line, plus one refill line per configured slot
            // with fixed counts 2, 3 and 3. An article with no matching size gets a null Taille.
            m_demo->executeNative(QStringLiteral(
                "INSERT INTO InfoEtat (Titre, Periode) VALUES ('Titre', 'Période'); "
                "INSERT INTO ARemplissageMachine (NumMach, Etage, Reference, CodeArticle, "
                "NbUnite, Aremplir, AApporter, Libelle, Designation, RefFournisseur, Taille, "
                "Location) SELECT C.NoMachine, C.Etage, A.Reference, A.CodeArticle, 2, 3, 3, "
                "'Etage ' || C.Etage, A.Designation, A.RefFournisseur, T.Taille, M.Location "
                "FROM ConfigMachines C JOIN Machines M ON M.NoMachine = C.NoMachine "
                "JOIN ArticleEnStock A ON A.Reference = C.ReferenceArticle "
                "LEFT JOIN Tailles T ON T.NoTaille = A.Taille"));
        }
        // The reference stays valid until the test object is destroyed, because m_demo is never
        // reset.
        return *m_demo;
    }

    // Millimetres a text takes when painted, in the PDF (300 dpi) and on a screen at 100 %
    // (96 dpi), whichever is wider.
    static double widthMm(const QString& text, double size, bool bold)
    {
        double widest = 0;
        for (const double dpi : {300.0, 96.0}) {
            QFont f(QStringLiteral("DejaVu Sans"));
            // The pixel size is rounded down and is at least 1. For example, 9 pt is int(37.5) =
            // 37 px at 300 dpi and 12 px at 96 dpi, so the two resolutions can give different
            // widths.
            f.setPixelSize(qMax(1, int(size * dpi / 72.0)));
            f.setBold(bold);
            // Converts the advance back to millimetres (px × 25.4 / dpi) and keeps the wider of
            // the two, so a text counts as fitting only if it fits at both resolutions.
            widest = qMax(widest, QFontMetricsF(f).horizontalAdvance(text) * 25.4 / dpi);
        }
        return widest;
    }

private Q_SLOTS:
    // Builds a one-page layout by hand, with no template: a right-aligned number in 5–25 mm and a
    // long left-aligned text in 25–45 mm, both 6 mm high.
    void neighbouringColumnsDoNotTouch()
    {
        ReportLayout layout;
        layout.pageSize = QSizeF(60, 20);
        layout.pages.append(ReportLayout::Page());
        ReportLayout::Item number;
        number.rect = QRectF(5, 5, 20, 6);
        number.text = QStringLiteral("32,00");
        number.align = Qt::AlignRight;
        // A copy of the number item, so the text keeps the same size, weight and height and
        // differs only in its box, content and alignment.
        ReportLayout::Item text = number;
        text.rect = QRectF(25, 5, 20, 6);
        text.text = QStringLiteral("EPI DIFFUSION EPI DIFFUSION EPI DIFFUSION");
        text.align = Qt::AlignLeft;
        layout.pages.last().items << number << text;
        QVERIFY(inkBetween(layout, 15, 25) > 0);     // the number is drawn
        // The 24.6–25.4 mm band straddles the shared edge at 25 mm. Finding no ink there shows
        // that the right-aligned number and the left-aligned text each stop short of the edge they
        // touch.
        QCOMPARE(inkBetween(layout, 24.6, 25.4), 0); // a gap between the two columns
        QVERIFY(inkBetween(layout, 26, 44) > 0);     // the text is drawn
        // Uncut, the text would run far past 45 mm. Finding no ink from 44.6 mm to the page edge
        // shows that it is clipped inside its own box, less the gap.
        QCOMPARE(inkBetween(layout, 44.6, 60), 0);   // cut inside its column
    }

    // Each row pairs a template text with the exact message expected. The message is made of the
    // file name passed to parseText, the one-based line where relevant, and the French wording
    // with « » quotes.
    void templateErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addRow("unknown section")
            << "[rapport]\ntables = CA\n[pied de page]\n"
            << "modele.RPT, ligne 3 : section inconnue « pied de page »";
        QTest::addRow("no equals sign") << "[rapport]\ntables CA\n"
                                        << "modele.RPT, ligne 2 : « clé = valeur » attendu";
        QTest::addRow("bad width")
            << "[rapport]\ntables = CA\n[colonnes]\ncolonne = A | B | large\n"
            << "modele.RPT, ligne 4 : largeur « large » incorrecte";
        QTest::addRow("bad alignment")
            << "[rapport]\ntables = CA\n[entete]\nligne = x | gras | milieu\n"
            << "modele.RPT, ligne 4 : alignement « milieu » inconnu";
        QTest::addRow("unclosed section") << "[rapport\n"
                                          << "modele.RPT, ligne 1 : section mal fermée";
        QTest::addRow("key outside a section")
            << "tables = CA\n"
            << "modele.RPT, ligne 1 : clé « tables » hors de toute section";
        // Messages with no line number come from checks made once the whole text is read, such as
        // a report section with no table.
        QTest::addRow("no table") << "[rapport]\npage = A4\n"
                                  << "modele.RPT : la section [rapport] ne nomme aucune table";
        // Groups are numbered from 1 in the message, in the order their sections appear.
        QTest::addRow("group without field") << "[rapport]\ntables = CA\n[groupe]\nentete = x\n"
                                             << "modele.RPT : le groupe 1 n'a pas de champ";
        QTest::addRow("margin not a number") << "[rapport]\ntables = CA\nmarges = 10 nan 10 10\n"
                                             << "modele.RPT, ligne 3 : marge « nan » incorrecte";
        QTest::addRow("infinite margin") << "[rapport]\ntables = CA\nmarges = 10 10 inf 10\n"
                                         << "modele.RPT, ligne 3 : marge « inf » incorrecte";
        QTest::addRow("negative margin") << "[rapport]\ntables = CA\nmarges = 10 10 10 -1\n"
                                         << "modele.RPT, ligne 3 : marge « -1 » incorrecte";
        QTest::addRow("font size not a number")
            << "[rapport]\ntables = CA\ntaille = NaN\n"
            << "modele.RPT, ligne 3 : taille « NaN » incorrecte";
        QTest::addRow("infinite width")
            << "[rapport]\ntables = CA\n[colonnes]\ncolonne = A | B | inf\n"
            << "modele.RPT, ligne 4 : largeur « inf » incorrecte";
        QTest::addRow("chart height not a number")
            << "[rapport]\ntables = CA\n[graphique]\nhauteur = nan\n"
            << "modele.RPT, ligne 4 : hauteur « nan » incorrecte";
        QTest::addRow("negative line size")
            << "[rapport]\ntables = CA\n[entete]\nligne = x | -3 gras\n"
            << "modele.RPT, ligne 4 : taille « -3 » incorrecte";
        // Numbers a page cannot hold, refused with their line.
        QTest::addRow("huge font size")
            << "[rapport]\ntables = CA\ntaille = 1e300\n"
            << "modele.RPT, ligne 3 : taille « 1e300 » hors limites (de 4 à 72 points)";
        QTest::addRow("tiny font size")
            << "[rapport]\ntables = CA\n\ntaille = 0.5\n"
            << "modele.RPT, ligne 4 : taille « 0.5 » hors limites (de 4 à 72 points)";
        QTest::addRow("huge margin")
            << "[rapport]\ntables = CA\nmarges = 10 500 10 10\n"
            << "modele.RPT, ligne 3 : marge « 500 » hors limites (de 0 à 80 mm)";
        // The first column's width of 20 is accepted and only the second is refused, which shows
        // that each column line is checked on its own.
        QTest::addRow("huge width")
            << "[rapport]\ntables = CA\n[colonnes]\ncolonne = A | B | 20\ncolonne = C | D | 1e9\n"
            << "modele.RPT, ligne 5 : largeur « 1e9 » hors limites (de 1 à 280 mm)";
        QTest::addRow("huge line size")
            << "[rapport]\ntables = CA\n[entete]\nligne = x | gras 400\n"
            << "modele.RPT, ligne 4 : taille « 400 » hors limites (de 4 à 72 points)";
        QTest::addRow("huge chart")
            << "[rapport]\ntables = CA\n[graphique]\nhauteur = 1000\n"
            << "modele.RPT, ligne 4 : hauteur « 1000 » hors limites (de 10 à 250 mm)";
        QTest::addRow("other page")
            << "[rapport]\ntables = CA\npage = A3\n"
            << "modele.RPT, ligne 3 : page « A3 » : seule la page A4 est connue";
    }
    // Parsing must fail and the error must equal the row's message exactly, spaces and quotes
    // included.
    void templateErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        ReportTemplate t;
        QString error;
        QVERIFY(!ReportTemplate::parseText(text, QStringLiteral("modele.RPT"), &t, &error));
        QCOMPARE(error, message);
    }

    // Relies on the fixture's own seeded sales for February; EtatCA fills CA for that month before
    // the layout is built.
    void groupedReportLayout()
    {
        DbFixture f;
        f.db->execute(QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES ('Consommations "
                                     "par Sites', 'Période du 01/02/2026 au 28/02/2026')"));
        // The EXEC form takes dd/MM/yyyy dates with times, and the period runs through the last
        // second of 28 February.
        f.db->execute(QStringLiteral("EXEC EtatCA '01/02/2026 00:00:00' ,'28/02/2026 23:59:59'"));
        const ReportLayout layout = layoutOf(
            "ConsParSite.RPT", *f.db,
            {QStringLiteral("CA"), QStringLiteral("InfoEtat"), QStringLiteral("InfoSociete")});
        // Checked before the golden comparison so that a failed build shows up as empty pages
        // rather than only as a text difference.
        QVERIFY(!layout.pages.isEmpty());
        golden(layout.toText(), QStringLiteral("ConsParSite.layout"));
    }

    void monthlyChartLayout()
    {
        DbFixture f;
        f.db->execute(QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES ('Consommations "
                                     "Mensuel', 'Période du 01/01/2026 au 31/03/2026')"));
        // Two extra sales, in January and March, so that the three-month period holds three months
        // of data around the fixture's February sales.
        f.db->execute(QStringLiteral(
            "INSERT INTO Ventes (NumVente, LaDate, Utilisateur) VALUES (700, '2026-03-05 "
            "09:00:00', '100002'), (701, '2026-01-20 09:00:00', '100001')"));
        f.db->execute(
            QStringLiteral("INSERT INTO DetailVente (NumVente, Reference, Designation, Quantite) "
                           "VALUES (700, 1000, 'Gant nitrile', 6), (701, 1002, 'Bouchons', 2)"));
        f.db->execute(QStringLiteral("EXEC EtatCA '01/01/2026 00:00:00' ,'31/03/2026 23:59:59'"));
        const ReportLayout layout = layoutOf(
            "ConsParMoisGrap.RPT", *f.db,
            {QStringLiteral("CA"), QStringLiteral("InfoEtat"), QStringLiteral("InfoSociete")});
        QVERIFY(!layout.pages.isEmpty());
        const QString text = layout.toText();
        // Three months in date order, the tallest bar for February (1 + 1 + 1 + 3 + 2 + 1 = 9).
        QVERIFY(text.indexOf(QStringLiteral("« janvier »")) <
                text.indexOf(QStringLiteral("« février »")));
        QVERIFY(text.indexOf(QStringLiteral("« février »")) <
                text.indexOf(QStringLiteral("« mars »")));
        golden(text, QStringLiteral("ConsParMoisGrap.layout"));
    }

    void labelSheetLayout()
    {
        DbFixture f;
        f.db->execute(QStringLiteral(
            "INSERT INTO InfoEtat (Titre) VALUES ('Etiquette - Avery L7161 - 63,5 x 46,6 cm')"));
        // A small solid-colour JPEG serves as the product picture for every row except one.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPEG", 90));
        for (int i = 0; i < 20; ++i)
            f.db->executeNative(
                QStringLiteral("INSERT INTO ARemplissageMachine (NumMach, Etage, Reference, "
                               "CodeArticle, Designation, Taille, CodeBar, Picture) "
                               "VALUES (1, ?, ?, ?, ?, 'T.U.', ?, ?)"),
                {i + 1, 1000 + i, QStringLiteral("%1").arg(i + 1, 2, 10, QChar(u'0')),
                 QStringLiteral("Article %1").arg(i + 1),
                 i % 3 == 0
                     ? QVariant(QStringLiteral("4006381333931"))
                     : (i % 3 == 1 ? QVariant(QStringLiteral("4AKGDSL*dddjdb+")) : QVariant()),
                 i == 4 ? QVariant(QByteArray("pas une image")) : QVariant(jpeg)});
        const ReportLayout layout =
            layoutOf("FicheImageProduit.RPT", *f.db,
                     {QStringLiteral("ARemplissageMachine"), QStringLiteral("InfoEtat"),
                      QStringLiteral("InfoSociete")});
        // With 18 labels per sheet, the 20 rows fill one sheet and put 2 labels on a second.
        QCOMPARE(layout.pages.size(), 2); // 18 labels on a sheet
        int pictures = 0;
        for (const auto& p : layout.pages)
            for (const auto& it : p.items)
                pictures += it.kind == ReportLayout::Item::Picture;
        // Counts Picture items over both pages: 20 rows minus row 4 gives 19.
        QCOMPARE(pictures, 19); // the one that is not a picture is left out
        // Digits under every label's bars, the font-text ones included (7 of each form).
        QCOMPARE(layout.toText().count(QStringLiteral("« 4006381333931 »")), 14);
        golden(layout.toText(), QStringLiteral("FicheImageProduit.layout"));
        QString pdfError;
        QTemporaryDir dir;
        // Only checks that writing the PDF succeeds; the file is not read back here.
        QVERIFY(layout.writePdf(dir.filePath(QStringLiteral("etiquettes.pdf")), &pdfError));
    }

    void ean13Bars()
    {
        const QString m = ReportLayout::ean13Modules(QStringLiteral("4006381333931"));
        // 95 modules: a 3-module guard, six digits of 7 modules, a 5-module centre guard, six more
        // digits, and a 3-module end guard.
        QCOMPARE(m.size(), 95);
        QVERIFY(m.startsWith(QStringLiteral("101")) && m.endsWith(QStringLiteral("101")));
        // The centre guard starts at 3 + 6 × 7 = 45.
        QCOMPARE(m.mid(45, 5), QStringLiteral("01010"));
        // The first digit 4 sets the parity L G L L G G of the left half: digit 0 in G is 0100111.
        QCOMPARE(m.mid(3, 7), QStringLiteral("0001101"));  // 0 in L
        QCOMPARE(m.mid(10, 7), QStringLiteral("0100111")); // 0 in G
        // The barcode-font text of the same code draws the same bars.
        QCOMPARE(ReportLayout::ean13Modules(QStringLiteral("4AKGDSL*dddjdb+")), m);
        // A code of the wrong length yields an empty string instead of bars.
        QCOMPARE(ReportLayout::ean13Modules(QStringLiteral("12345")), QString());
        // Printed under the bars whichever form the label was given.
        QCOMPARE(ReportLayout::ean13Digits(QStringLiteral("4AKGDSL*dddjdb+")),
                 QStringLiteral("4006381333931"));
    }

    void manyLinesMakePagesWithNumbers()
    {
        ReportTemplate t;
        QString error;
        // A one-column template whose total sums N, so the grand total must hold the sum of all
        // 200 rows.
        QVERIFY(ReportTemplate::parseText(
            QStringLiteral("[rapport]\ntables = T\n[colonnes]\ncolonne = N | N | 20 | droite | 0\n"
                           "[total]\ntexte = Total\nsommes = N\n"),
            QStringLiteral("t.RPT"), &t, &error));
        ResultTable data;
        data.columns = {ResultColumn{QStringLiteral("N"), false, QString(), QString()}};
        // 200 rows of a plain integer column, more than one page can hold, which forces page
        // breaks.
        for (int i = 1; i <= 200; ++i)
            data.rows.append({QVariant(i)});
        ReportLayout layout;
        QVERIFY(ReportLayout::build(t, {data}, &layout, &error));
        QVERIFY(layout.pages.size() > 1);
        const QString text = layout.toText();
        // The first page's number text carries the final page count, so the count must be known
        // when page 1's footer is written.
        QVERIFY(text.contains(QStringLiteral("« Page 1 / %1 »").arg(layout.pages.size())));
        QVERIFY(text.contains(QStringLiteral("« 20100 »"))); // 1 + ... + 200
        // Every item stays inside its page.
        for (const auto& p : layout.pages)
            for (const auto& it : p.items)
                QVERIFY(it.rect.bottom() <= layout.pageSize.height());
    }

    // A page that starts inside a group repeats its header with "(suite)", and a footer
    // always follows a line of its own group on the same page: groups of 1 to 120 lines and
    // sizes that put a page break at every place of a group.
    void groupsAcrossPages_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addRow("one long group") << QList<int>{120};
        QTest::addRow("long then short") << QList<int>{55, 1, 2, 60};
        // First groups of 40 to 60 lines in steps of 2 (11 rows) shift where the first page break
        // falls inside the groups that follow.
        for (int first = 40; first <= 60; first += 2)
            QTest::addRow("first group of %d", first) << QList<int>{first, 3, 1, 45, 2};
    }
    void groupsAcrossPages()
    {
        QFETCH(QList<int>, sizes);
        ReportTemplate t;
        QString error;
        // Groups on G with the header "Site : {G}" and the footer "Total {G}", each summing N,
        // plus a grand total, so each group prints header, lines and footer.
        QVERIFY(ReportTemplate::parseText(
            QStringLiteral("[rapport]\ntables = T\n[colonnes]\ncolonne = L | Ligne | 40 | gauche\n"
                           "colonne = N | N | 20 | droite | 0\n[groupe]\nchamp = G\n"
                           "entete = Site : {G}\npied = Total {G}\nsommes = N\n"
                           "[total]\ntexte = Total général\nsommes = N\n"),
            QStringLiteral("t.RPT"), &t, &error));
        ResultTable data;
        for (const char* name : {"G", "L", "N"})
            data.columns.append(ResultColumn{QLatin1String(name), false, QString(), QString()});
        // Each line's text is "S<g>-<i>" and its group is "S<g>", which lets the regular
        // expression below recognise detail lines and recover their group.
        for (int g = 0; g < sizes.size(); ++g)
            for (int i = 1; i <= sizes[g]; ++i)
                data.rows.append({QStringLiteral("S%1").arg(g),
                                  QStringLiteral("S%1-%2").arg(g).arg(i), QVariant(i)});
        ReportLayout layout;
        QVERIFY2(ReportLayout::build(t, {data}, &layout, &error), qPrintable(error));
        QVERIFY(layout.pages.size() > 1);
        // Carried across pages: when a page's first line belongs to the group of the previous
        // page's last line, its header must read "(suite)".
        QString openGroup; // the group of the last line printed
        int lines = 0;
        for (int p = 0; p < layout.pages.size(); ++p) {
            QStringList groupsOnPage; // groups with a line on this page
            bool headerSeen = false;
            for (const auto& it : layout.pages[p].items) {
                if (it.kind != ReportLayout::Item::Text)
                    continue;
                // Static, so it is compiled once for all rows. It matches only detail texts such
                // as "S3-12", never headers or totals.
                static const QRegularExpression lineText(QStringLiteral("^(S\\d+)-\\d+$"));
                const auto m = lineText.match(it.text);
                if (it.text.startsWith(QLatin1String("Site : ")))
                    headerSeen = true;
                if (m.hasMatch()) {
                    ++lines;
                    const QString g = m.captured(1);
                    if (!groupsOnPage.contains(g)) {
                        // The first line of a group on a page comes under its header, repeated
                        // with "(suite)" when the group began on an earlier page.
                        const QString expected = g == openGroup
                                                     ? QStringLiteral("Site : %1 (suite)").arg(g)
                                                     : QStringLiteral("Site : %1").arg(g);
                        bool found = false;
                        // Searches the whole page, not only the items above the line, for the
                        // expected header text.
                        for (const auto& h : layout.pages[p].items)
                            found = found || h.text == expected;
                        QVERIFY2(found, qPrintable(QStringLiteral("page %1 : « %2 » attendu")
                                                       .arg(p + 1)
                                                       .arg(expected)));
                        groupsOnPage << g;
                    }
                    openGroup = g;
                }
                // "Total S3".mid(6) is "S3", because "Total " is 6 characters, so a group footer
                // is accepted only on a page that also holds a line of that group.
                if (it.text.startsWith(QLatin1String("Total S")))
                    QVERIFY2(groupsOnPage.contains(it.text.mid(6)),
                             qPrintable(QStringLiteral("page %1 : « %2 » seul en haut de page")
                                            .arg(p + 1)
                                            .arg(it.text)));
                if (it.text == QLatin1String("Total général"))
                    QVERIFY2(!groupsOnPage.isEmpty(), "le total général seul en haut de page");
            }
            // Every page must carry at least one group header, so no page is left holding only
            // footers or the grand total.
            QVERIFY(headerSeen);
        }
        // Every detail line appears exactly once across the pages, none lost and none repeated at
        // a break.
        QCOMPARE(lines, std::accumulate(sizes.begin(), sizes.end(), 0));
        // No header says "(suite)" on the page where its group begins.
        const QString text = layout.toText();
        // The plain header, without "(suite)", appears exactly once per group.
        for (int g = 0; g < sizes.size(); ++g)
            QCOMPARE(text.count(QStringLiteral("« Site : S%1 »").arg(g)), 1);
    }

    // Every caption of every template, and every value of the demo data, is whole in its
    // column: only free texts (designations, addresses) may be cut.
    void textsFitTheirColumns_data()
    {
        QTest::addColumn<QString>("file");
        // One data row per .RPT file in the templates folder, named after the file.
        for (const QFileInfo& f : QDir(rpt("")).entryInfoList({QStringLiteral("*.RPT")}))
            QTest::newRow(qPrintable(f.fileName())) << f.fileName();
    }
    void textsFitTheirColumns()
    {
        QFETCH(QString, file);
        ReportTemplate t;
        QString error;
        // rpt takes a char pointer, hence the UTF-8 round trip of the file name.
        QVERIFY2(ReportTemplate::parse(rpt(file.toUtf8().constData()), &t, &error),
                 qPrintable(error));
        if (t.columns.isEmpty())
            QSKIP("sans colonnes");
        Database& db = demo();
        QList<ResultTable> tables;
        for (const QString& name : t.attachedTables(QString())) {
            try {
                tables << db.query(QStringLiteral("SELECT * FROM ") + name);
            } catch (const AppException&) {
                // A table the caller makes (the counter's slip): its captions alone.
                ResultTable empty;
                // Adds a column only for a non-empty name that is not already present, so fields
                // named in several places appear once.
                const auto add = [&](const QString& field) {
                    if (!field.isEmpty() && empty.columnIndex(field) < 0)
                        empty.columns.append(ResultColumn{field, false, QString(), QString()});
                };
                for (const auto& c : t.columns)
                    add(c.field);
                for (const auto& g : t.groups)
                    add(g.field);
                for (const QString& f : t.sort)
                    add(f.section(u' ', 0, 0));
                // Matches {Field}, {Table.Field} or {Field:format} and captures the bare field
                // name. For example, "{InfoEtat.Titre}" gives Titre.
                static const QRegularExpression ref(QStringLiteral("\\{(?:\\w+\\.)?(\\w+)[:}]"));
                for (const auto& l : t.heading)
                    for (auto m = ref.globalMatch(l.text); m.hasNext();)
                        add(m.next().captured(1));
                tables << empty;
            }
        }
        ReportLayout layout;
        QVERIFY2(ReportLayout::build(t, tables, &layout, &error), qPrintable(error));
        double total = 0;
        for (const auto& c : t.columns)
            total += c.width;
        // The sum of the column widths must fit between margins[3] (where columns start) and
        // margins[1], within 0.01 mm.
        QVERIFY(total <= layout.pageSize.width() - t.margins[1] - t.margins[3] + 0.01);
        static const QStringList freeTexts = {
            QStringLiteral("Designation"), QStringLiteral("Descriptif"), QStringLiteral("Adresse"),
            QStringLiteral("DesignationEN")};
        QStringList cut;
        QSet<QString> seen;
        for (const auto& page : layout.pages) {
            for (const auto& it : page.items) {
                if (it.kind != ReportLayout::Item::Text || it.text.isEmpty())
                    continue;
                // The column the item stands in, when it is one.
                double x = t.margins[3];
                QString field;
                for (const auto& c : t.columns) {
                    if (qAbs(it.rect.left() - x) < 0.05 && qAbs(it.rect.width() - c.width) < 0.05)
                        field = c.field;
                    x += c.width;
                }
                if (field.isEmpty() || freeTexts.contains(field))
                    continue;
                // Each field and text pair is measured once, keyed with a tab between them, which
                // keeps the check fast on long tables.
                if (seen.contains(field + u'\t' + it.text))
                    continue;
                seen.insert(field + u'\t' + it.text);
                // The usable width is the box less a gap on each side: 0.75 mm, or a quarter of
                // the width if that is smaller. For example, a 20 mm column leaves 18.5 mm and a 2
                // mm column leaves 1 mm.
                const double room = it.rect.width() - 2 * qMin(0.75, it.rect.width() / 4);
                const double needed = widthMm(it.text, it.size, it.bold);
                // The width reported is the column width that would fit the text. For example,
                // needing 19 mm in a 20 mm column reports 19 + 20 − 18.5 = 20.5 mm.
                if (needed > room + 0.01)
                    cut << QStringLiteral("%1 « %2 » (%3 mm au lieu de %4)")
                               .arg(field, it.text)
                               .arg(needed + it.rect.width() - room, 0, 'f', 1)
                               .arg(it.rect.width());
            }
        }
        // All cut texts go to the log, while the failure message below shows only the first 12.
        if (!cut.isEmpty())
            qWarning("%s", qPrintable(cut.join(QStringLiteral(", "))));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.mid(0, 12).join(QStringLiteral(", "))));
    }

    // A table of one text column, in the order given.
    static ResultTable textColumn(const QString& name, const QStringList& values)
    {
        ResultTable data;
        // Builds a table with one named column and one row per value, in the order given, with no
        // sorting.
        data.columns = {ResultColumn{name, false, QString(), QString()}};
        for (const QString& v : values)
            data.rows.append({QVariant(v)});
        return data;
    }

    // The texts of a layout in reading order, page numbers left out.
    static QStringList textsOf(const ReportLayout& layout)
    {
        QStringList out;
        for (const auto& page : layout.pages)
            for (const auto& it : page.items)
                if (it.kind == ReportLayout::Item::Text && !it.text.startsWith(u"Page "))
                    out << it.text;
        return out;
    }

    void sizesInTheirOwnOrder_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        // The letter sizes go from XS up through XXL to 3XL, which is not the alphabetical order.
        QTest::newRow("lettres") << QStringList{"XL", "L", "XXL", "M", "S", "XS", "3XL"}
                                 << QStringList{"XS", "S", "M", "L", "XL", "XXL", "3XL"};
        // The shoe sizes order by number, so "6" comes before "10" even though "10" sorts first as
        // text.
        QTest::newRow("pointures") << QStringList{"10", "11", "6", "7", "44", "9"}
                                   << QStringList{"6", "7", "9", "10", "11", "44"};
        // Plain words sort ignoring case, so "bleu" comes before "Rouge".
        QTest::newRow("texte") << QStringList{"Rouge", "bleu", "Vert"}
                               << QStringList{"bleu", "Rouge", "Vert"};
    }
    // Sizes sorted by what they mean, not as text: letters from XS up, numbers as numbers.
    void sizesInTheirOwnOrder()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        ReportTemplate t;
        QString error;
        // Sorts on Taille through tri, with one column showing it, so the printed order is the
        // sort order.
        QVERIFY(ReportTemplate::parseText(
            QStringLiteral("[rapport]\ntables = T\ntri = Taille\n[colonnes]\n"
                           "colonne = Taille | Taille | 20 | gauche\n"),
            QStringLiteral("t.RPT"), &t, &error));
        ReportLayout layout;
        QVERIFY(
            ReportLayout::build(t, {textColumn(QStringLiteral("Taille"), given)}, &layout, &error));
        QStringList printed = textsOf(layout);
        // Assumes a single page: the column caption is the only text before the rows.
        printed.removeFirst(); // the caption
        QCOMPARE(printed, expected);
    }

    // 'ZTEST' and 'ZTEST ' are one site to a reader: one group.
    void groupOnTheTrimmedValue()
    {
        ReportTemplate t;
        QString error;
        QVERIFY(ReportTemplate::parseText(
            QStringLiteral("[rapport]\ntables = T\ntri = Site\n[colonnes]\n"
                           "colonne = Site | Site | 20 | gauche\n[groupe]\nchamp = Site\n"
                           "entete = Site : {Site}\npied = Total {Site}\n"),
            QStringLiteral("t.RPT"), &t, &error));
        ReportLayout layout;
        // Four rows, two of them "ZTEST" and one "ZTEST " with a trailing space. The sort and the
        // grouping must put all three in one group.
        QVERIFY(ReportLayout::build(
            t, {textColumn(QStringLiteral("Site"), {"ZTEST", "AUTRE", "ZTEST ", "ZTEST"})}, &layout,
            &error));
        const QStringList texts = textsOf(layout);
        QCOMPARE(texts.count(QStringLiteral("Site : ZTEST")), 1);
        QCOMPARE(texts.count(QStringLiteral("Site : AUTRE")), 1);
    }

    // A summary of any length: the grand total never stands alone on the last page, it
    // keeps the last group's line with it.
    void grandTotalKeepsTheLastGroup()
    {
        ReportTemplate t;
        QString error;
        // With details = non only the group footers print. Grouping on N gives n groups of one row
        // each, so the summary has one footer line per value.
        QVERIFY(ReportTemplate::parseText(
            QStringLiteral("[rapport]\ntables = T\ndetails = non\n[colonnes]\n"
                           "colonne = N | N | 20 | droite | 0\n[groupe]\nchamp = N\n"
                           "pied = Groupe {N}\nsommes = N\n[total]\ntexte = Total général\n"
                           "sommes = N\n"),
            QStringLiteral("t.RPT"), &t, &error));
        int broken = 0;
        // Sizes 1 to 130 move the end of the summary across each position on a page, including
        // just before a page break.
        for (int n = 1; n <= 130; ++n) {
            ResultTable data;
            data.columns = {ResultColumn{QStringLiteral("N"), false, QString(), QString()}};
            for (int i = 1; i <= n; ++i)
                data.rows.append({QVariant(i)});
            ReportLayout layout;
            QVERIFY(ReportLayout::build(t, {data}, &layout, &error));
            QStringList last;
            for (const auto& it : layout.pages.last().items)
                if (it.kind == ReportLayout::Item::Text)
                    last << it.text;
            // Stops at the first run whose last page lacks the grand total. A lone total is
            // counted in broken, so the final comparison reports every failing run at once.
            QVERIFY(last.contains(QStringLiteral("Total général")));
            if (!last.contains(QStringLiteral("Groupe %1").arg(n)))
                ++broken;
        }
        QCOMPARE(broken, 0);
    }

    // An empty difference list says there is none, under its heading.
    void emptyReconciliationSaysSo()
    {
        ReportTemplate t;
        QString error;
        QVERIFY(ReportTemplate::parse(rpt("Rapprochement.RPT"), &t, &error));
        ResultTable data;
        // A table with the template's columns and no rows, which is the case the template must
        // report in words.
        for (const auto& c : t.columns)
            data.columns.append(ResultColumn{c.field, false, QString(), QString()});
        // One-row tables for the title and the company name, passed after the data in the same
        // order as the real tables.
        const ResultTable titre = textColumn(QStringLiteral("Titre"), {"Rapprochement machine 2"});
        const ResultTable societe = textColumn(QStringLiteral("Nom"), {"SOCIETE"});
        ReportLayout layout;
        QVERIFY2(ReportLayout::build(t, {data, titre, societe}, &layout, &error),
                 qPrintable(error));
        QCOMPARE(layout.pages.size(), 1);
        QVERIFY2(textsOf(layout).contains(QStringLiteral("Aucun écart")),
                 qPrintable(textsOf(layout).join(u'|')));
        QVERIFY(textsOf(layout).contains(QStringLiteral("Rapprochement machine 2")));
        // With a line, no such text.
        data.rows.append(QVector<QVariant>(data.columns.size()));
        data.rows[0][0] = QStringLiteral("Etage 1");
        // The same layout object is built again with the one-row data.
        QVERIFY(ReportLayout::build(t, {data, titre, societe}, &layout, &error));
        QVERIFY(!textsOf(layout).contains(QStringLiteral("Aucun écart")));
    }

    void stockValuesInMoney_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name :
             {"ValeurStock.RPT", "ValeurStockpardesi.RPT", "StockParRef.RPT", "StockParDesi.RPT"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // The stock's value reads as the turnover does: "389 163,87 €".
    void stockValuesInMoney()
    {
        QFETCH(QString, file);
        Database& db = demo();
        // The expected stock value is the unit purchase price times the sum of the stock count
        // (null as 0) and the number of EmplacementsMachine1 slots holding the reference, summed
        // over all articles.
        const double sum = db.queryNative(QStringLiteral("SELECT SUM(A.PrixAchatUnit * "
                                                         "(COALESCE(A.QteEnStock, 0) + (SELECT "
                                                         "COUNT(*) FROM EmplacementsMachine1 E "
                                                         "WHERE E.Reference = A.Reference))) "
                                                         "FROM ArticleEnStock A"))
                               .rows[0][0]
                               .toDouble();
        // Guards against an empty demo database, where the test could pass on zero.
        QVERIFY(sum > 1000);
        // French formatting with two decimals. For example, 389163.87 gives "389 163,87".
        QString expected = QLocale(QLocale::French, QLocale::France).toString(sum, 'f', 2);
        // Depending on the locale data, the group separator is a narrow no-break space or a
        // no-break space; both are turned into a plain space to match the layout's text.
        expected.replace(QChar(0x202F), u' ').replace(QChar(0xA0), u' ');
        expected += QStringLiteral(" €");
        const ReportLayout layout =
            layoutOf(file.toUtf8().constData(), db,
                     {QStringLiteral("StockGlobal"), QStringLiteral("InfoEtat"),
                      QStringLiteral("InfoSociete")});
        // On failure, shows the expected text beside the last 12 texts of the layout, where totals
        // sit.
        QVERIFY2(textsOf(layout).contains(expected),
                 qPrintable(expected + u'|' +
                            textsOf(layout).mid(textsOf(layout).size() - 12).join(u'|')));
    }

    // Runs over the same template files as textsFitTheirColumns.
    void nothingCutOnScreenOrPaper_data() { textsFitTheirColumns_data(); }
    // Captions, totals, chart labels and short columns are read whole in the viewer at
    // its zooms and in the PDF; only free texts (designations, addresses) may be cut.
    void nothingCutOnScreenOrPaper()
    {
        QFETCH(QString, file);
        ReportTemplate t;
        QString error;
        QVERIFY(ReportTemplate::parse(rpt(file.toUtf8().constData()), &t, &error));
        // Label sheets are skipped.
        if (t.labels)
            QSKIP("planche d'étiquettes");
        Database& db = demo();
        QList<ResultTable> tables;
        for (const QString& name : t.attachedTables(QString())) {
            try {
                tables << db.query(QStringLiteral("SELECT * FROM ") + name);
            } catch (const AppException&) {
                QSKIP("table faite par l'appelant");
            }
        }
        ReportLayout layout;
        QVERIFY2(ReportLayout::build(t, tables, &layout, &error), qPrintable(error));
        // The free texts' columns left out.
        static const QStringList freeTexts = {
            QStringLiteral("Designation"), QStringLiteral("Descriptif"), QStringLiteral("Adresse"),
            QStringLiteral("DesignationEN"), QStringLiteral("DesignationTrouvee")};
        // Removes non-bold items that sit exactly in a free-text column (left edge and width
        // within 0.05 mm). Bold items there, such as captions, are still checked.
        for (auto& page : layout.pages)
            page.items.removeIf([&](const ReportLayout::Item& it) {
                double x = t.margins[3];
                for (const auto& c : t.columns) {
                    if (freeTexts.contains(c.field) && !it.bold &&
                        qAbs(it.rect.left() - x) < 0.05 && qAbs(it.rect.width() - c.width) < 0.05)
                        return true;
                    x += c.width;
                }
                return false;
            });
        QStringList cut;
        // Collects the texts that cutTexts reports at five resolutions, from 72 to 300 dpi, for
        // every page, each text once.
        for (const double resolution : {72.0, 96.0, 120.0, 144.0, 300.0})
            for (int page = 0; page < layout.pages.size(); ++page)
                for (const QString& text : layout.cutTexts(page, false, resolution))
                    if (!cut.contains(text))
                        cut << text;
        // The failure message lists at most the first 15 cut texts.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.mid(0, 15).join(QStringLiteral(" | "))));
    }

    // Thirteen months across two years: every month's label is read whole under its bar,
    // on two lines when one is too narrow.
    void chartLabelsWhole()
    {
        ReportTemplate t;
        QString error;
        // A landscape page with details off, so the page holds only the chart of Q by Mois, 110 mm
        // high.
        QVERIFY(ReportTemplate::parseText(
            QStringLiteral("[rapport]\ntables = T\npage = A4 paysage\nmarges = 12 12 12 12\n"
                           "details = non\n[graphique]\ncategorie = Mois\nvaleur = Q\n"
                           "titre = Quantités\nhauteur = 110\n"),
            QStringLiteral("t.RPT"), &t, &error));
        static const char* const names[] = {"janvier",   "février", "mars",     "avril",
                                            "mai",       "juin",    "juillet",  "août",
                                            "septembre", "octobre", "novembre", "décembre"};
        ResultTable data;
        data.columns = {ResultColumn{QStringLiteral("Mois"), false, QString(), QString()},
                        ResultColumn{QStringLiteral("Q"), false, QString(), QString()}};
        QStringList labels;
        for (int i = 0; i < 13; ++i) {
            // Thirteen months from December 2024 run to December 2025, so "décembre" appears twice
            // and only the year tells the two labels apart.
            const QDate d = QDate(2024, 12, 1).addMonths(i);
            labels << QString::fromUtf8(names[d.month() - 1]) + u' ' + QString::number(d.year());
            // Values 10 to 22, one per month in order, so every bar has a different height.
            data.rows.append({labels.last(), QVariant(10 + i)});
        }
        ReportLayout layout;
        QVERIFY(ReportLayout::build(t, {data}, &layout, &error));
        QStringList cut;
        for (const double resolution : {72.0, 96.0, 120.0, 144.0, 300.0})
            cut << layout.cutTexts(0, false, resolution);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        // Each label whole, on one line or on two one above the other.
        const QStringList texts = textsOf(layout);
        for (const QString& label : labels)
            QVERIFY2(texts.contains(label) || (texts.contains(label.section(u' ', 0, 0)) &&
                                               texts.contains(label.section(u' ', 1))),
                     qPrintable(label));
    }

    void stockListLayout()
    {
        DbFixture f;
        f.db->execute(QStringLiteral("INSERT INTO InfoEtat (Titre) VALUES ('Articles en stock')"));
        // A designation of 2,000 characters stays one line, cut when drawn.
        f.db->execute(
            QStringLiteral("UPDATE ArticleEnStock SET Designation = '%1' WHERE Reference = 1003")
                .arg(QString(2000, u'x')));
        const ReportLayout layout =
            layoutOf("StockParRef.RPT", *f.db,
                     {QStringLiteral("StockGlobal"), QStringLiteral("InfoEtat"),
                      QStringLiteral("InfoSociete")});
        QCOMPARE(layout.pages.size(), 1);
        golden(layout.toText(), QStringLiteral("StockParRef.layout"));
        QString error;
        QTemporaryDir dir;
        // Writing the PDF must also succeed with the over-long text.
        QVERIFY(layout.writePdf(dir.filePath(QStringLiteral("stock.pdf")), &error));
    }

    void emptyTableKeepsItsHeading()
    {
        // The test inserts its own company and title lines into this fixture, so the report shows
        // them even without stock rows.
        DbFixture f(false);
        f.db->execute(QStringLiteral("INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE VIDE'); "
                                     "INSERT INTO InfoEtat (Titre) VALUES ('Articles en stock')"));
        ReportTemplate t;
        QString error;
        QVERIFY(ReportTemplate::parse(rpt("StockParRef.RPT"), &t, &error));
        ReportLayout layout;
        QVERIFY2(ReportLayout::build(
                     t,
                     sources(*f.db, {QStringLiteral("StockGlobal"), QStringLiteral("InfoEtat"),
                                     QStringLiteral("InfoSociete")}),
                     &layout, &error),
                 qPrintable(error));
        QCOMPARE(layout.pages.size(), 1);
        const QString text = layout.toText();
        QVERIFY(text.contains(QStringLiteral("« SOCIETE VIDE »")));
        QVERIFY(text.contains(QStringLiteral("« Articles en stock »")));
        // A total line is still drawn when the data table has no rows.
        QVERIFY(text.contains(QStringLiteral("« Total »")));
    }

    void unknownFieldIsNamed()
    {
        DbFixture f;
        ReportTemplate t;
        QString error;
        QVERIFY(ReportTemplate::parse(rpt("ConsParSite.RPT"), &t, &error));
        ReportLayout layout;
        // StockGlobal has no NomSite: the template does not fit that table.
        QVERIFY(!ReportLayout::build(t, sources(*f.db, {QStringLiteral("StockGlobal")}), &layout,
                                     &error));
        // The message must name both the template file and the field « LaDate ».
        QVERIFY2(error.contains(QStringLiteral("ConsParSite.RPT")) &&
                     error.contains(QStringLiteral("« LaDate »")),
                 qPrintable(error));
    }

    void pdfFromTheCommandLine()
    {
        DbFixture f;
        // The template is copied under a lowercase name while the command asks for
        // "ConsParSite.RPT", so the lookup must accept the difference in case.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL")));
        QVERIFY(QFile::copy(rpt("ConsParSite.RPT"),
                            f.dir.filePath(QStringLiteral("RPT SQL/consparsite.rpt"))));
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Names test.sqlite as the database file for the folder given to --dossier.
        ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        ini.close();
        const QString pdf = f.dir.filePath(QStringLiteral("rapport.pdf"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("rapport"), QStringLiteral("ConsParSite.RPT"),
                 QStringLiteral("--table"), QStringLiteral("CA"), QStringLiteral("--du"),
                 QStringLiteral("01/02/2026"), QStringLiteral("--au"), QStringLiteral("28/02/2026"),
                 QStringLiteral("--titre"), QStringLiteral("Consommations par Sites"),
                 QStringLiteral("--pdf"), pdf, QStringLiteral("--dossier"), f.dir.path()});
        // Allows 60 seconds. On a non-zero status, the program's standard error becomes the
        // failure message.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // -layout keeps the columns on their lines, and "-" sends the text to standard output.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("Consommations par Sites")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Période du 01/02/2026 au 28/02/2026")));
        QVERIFY(text.contains(QStringLiteral("Total LYON")));
        QVERIFY(text.contains(QStringLiteral("SOCIETE TEST")));
        // The title and the period were written into InfoEtat.
        const ResultTable info = f.db->query(QStringLiteral("SELECT Titre, Periode FROM InfoEtat"));
        QCOMPARE(info.rows.size(), 1);
        QCOMPARE(info.rows[0][1].toString(), QStringLiteral("Période du 01/02/2026 au 28/02/2026"));

        // A missing template: a clear message, no PDF.
        const QString none = f.dir.filePath(QStringLiteral("aucun.pdf"));
        // Reuses the finished QProcess for a second run, this time naming a template that is
        // absent from the folder.
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("rapport"), QStringLiteral("Absent.RPT"), QStringLiteral("--table"),
                 QStringLiteral("CA"), QStringLiteral("--pdf"), none, QStringLiteral("--dossier"),
                 f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Absent.RPT")));
        // A failed run must leave no PDF behind.
        QVERIFY(!QFile::exists(none));
    }

    // A summary reads its groups from the period's sales, as the report window does: CA,
    // the window's work table, is left as it was, and the totals are the sales'.
    void commandReadsASummaryFromTheSales()
    {
        DbFixture f;
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL")));
        QVERIFY(QFile::copy(rpt("ConsParMois.RPT"),
                            f.dir.filePath(QStringLiteral("RPT SQL/ConsParMois.RPT"))));
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        ini.close();
        // A marker row in CA. After the run, CA must still hold exactly this row, which shows that
        // the command did not refill it.
        f.db->executeNative(
            QStringLiteral("INSERT INTO CA (NomMois, Quantite) VALUES ('témoin', 99)"));
        const QString pdf = f.dir.filePath(QStringLiteral("mois.pdf"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("rapport"), QStringLiteral("ConsParMois.RPT"),
                 QStringLiteral("--table"), QStringLiteral("CA"), QStringLiteral("--du"),
                 QStringLiteral("01/02/2026"), QStringLiteral("--au"), QStringLiteral("28/02/2026"),
                 QStringLiteral("--titre"), QStringLiteral("CA Mensuel"), QStringLiteral("--pdf"),
                 pdf, QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt(),
                 1);
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT NomMois FROM CA")).rows[0][0].toString(),
                 QStringLiteral("témoin"));
        // Sums February's sold quantity and its value in cents, each line rounded. A detail line
        // joins its sale on nove when nove is set and on NumVente otherwise, and the date window
        // is half-open at 1 March.
        const ResultTable sold = f.db->queryNative(QStringLiteral(
            "SELECT SUM(D.Quantite), SUM(ROUND(D.Quantite * D.PrixAchatUnit * 100)) FROM "
            "DetailVente D JOIN Ventes V ON V.No = D.nove OR (D.nove IS NULL AND D.NumVente = "
            "V.NumVente) WHERE V.LaDate >= '2026-02-01 00:00:00' AND V.LaDate < '2026-03-01 "
            "00:00:00'"));
        const QString quantity = sold.rows[0][0].toString();
        // Cents back to a decimal with a comma. For example, 12345 cents gives "123,45".
        const QString value =
            QString::number(sold.rows[0][1].toDouble() / 100, 'f', 2).replace(u'.', u',');
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QStringList totals;
        // Keeps the February row and the grand total row. simplified() collapses the runs of
        // spaces that -layout adds, so the ending can be compared with single spaces.
        for (const QString& line : text.split(u'\n'))
            if (line.startsWith(QStringLiteral("février ")) ||
                line.contains(QStringLiteral("Total général")))
                totals << line.simplified();
        // Exactly two lines must match, and both must end with the same quantity and value, since
        // February is the only month.
        QCOMPARE(totals.size(), 2);
        for (const QString& line : totals)
            QVERIFY2(line.endsWith(QStringLiteral(" %1 %2 €").arg(quantity, value)),
                     qPrintable(line));
    }

    // The table name goes into SQL text: only a table or view of the schema is taken.
    void commandLineTableOfTheSchemaOnly_data()
    {
        QTest::addColumn<QString>("table");
        // Four names the command must refuse: an appended statement, a subquery, the engine's own
        // catalogue table, and a table absent from the schema.
        QTest::addRow("statement appended") << "Ventes; DROP TABLE Ventes";
        QTest::addRow("subquery") << "(SELECT * FROM Ventes)";
        QTest::addRow("engine catalogue") << "sqlite_master";
        QTest::addRow("absent table") << "Absente";
    }
    void commandLineTableOfTheSchemaOnly()
    {
        QFETCH(QString, table);
        DbFixture f;
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL")));
        QVERIFY(QFile::copy(rpt("ConsParSite.RPT"),
                            f.dir.filePath(QStringLiteral("RPT SQL/consparsite.rpt"))));
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        ini.close();
        const QString pdf = f.dir.filePath(QStringLiteral("rapport.pdf"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                {QStringLiteral("rapport"), QStringLiteral("ConsParSite.RPT"),
                 QStringLiteral("--table"), table, QStringLiteral("--titre"), QStringLiteral("x"),
                 QStringLiteral("--pdf"), pdf, QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Standard error must end with the refusal naming the table as given.
        QVERIFY2(err.endsWith(
                     QStringLiteral("La table « %1 » n'est ni une table ni une vue de la base.\n")
                         .arg(table)),
                 qPrintable(err));
        QVERIFY(!QFile::exists(pdf));
        // Ventes must still exist, so the appended DROP never ran.
        QVERIFY(f.db->tablesAndViews().contains(QStringLiteral("Ventes")));
    }

    // Half a period: the date not given is said to be missing, and nothing is written.
    void commandLineHalfAPeriod_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QString>("message");
        QTest::addRow("--au seul")
            << QStringList{QStringLiteral("--au"), QStringLiteral("28/02/2026")}
            << "La date de départ est manquante";
        QTest::addRow("--du seul")
            << QStringList{QStringLiteral("--du"), QStringLiteral("01/02/2026")}
            << "La date de fin est manquante";
        // 31/02/2026 is not a real date, so --du is present but unreadable.
        QTest::addRow("--du illisible")
            << QStringList{QStringLiteral("--du"), QStringLiteral("31/02/2026"),
                           QStringLiteral("--au"), QStringLiteral("28/02/2026")}
            << "La date de départ n'est pas valide";
    }
    void commandLineHalfAPeriod()
    {
        QFETCH(QStringList, dates);
        QFETCH(QString, message);
        DbFixture f;
        const QString pdf = f.dir.filePath(QStringLiteral("rapport.pdf"));
        QProcess p;
        // No ini file or template is prepared in this folder; the date arguments alone must stop
        // the run.
        p.start(QStringLiteral(AUTOMAT_CMD),
                QStringList{QStringLiteral("rapport"), QStringLiteral("ConsParSite.RPT"),
                            QStringLiteral("--table"), QStringLiteral("CA")} +
                    dates +
                    QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--dossier"),
                                f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        // The run must end with status 64, and the message must be the last line of standard
        // error.
        QCOMPARE(p.exitCode(), 64);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.endsWith(message + u'\n'), qPrintable(err));
        QVERIFY(!QFile::exists(pdf));
    }

    // A template of the sales prints a period's sales or nothing: never what the last
    // report left in CA, never a report of zeros that a timer would mail.
    void commandLineSalesNeedTheirPeriod_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addRow("sans période") << QStringList{} << 64 << "période obligatoire";
        QTest::addRow("période sans vente")
            << QStringList{QStringLiteral("--du"), QStringLiteral("01/01/2020"),
                           QStringLiteral("--au"), QStringLiteral("31/01/2020")}
            << 3 << "Il n'y a pas eu d'opérations sur cette période (du 01/01/2020 au 31/01/2020)";
    }
    void commandLineSalesNeedTheirPeriod()
    {
        QFETCH(QStringList, dates);
        QFETCH(int, status);
        QFETCH(QString, message);
        DbFixture f;
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL")));
        QVERIFY(QFile::copy(rpt("ConsParSite.RPT"),
                            f.dir.filePath(QStringLiteral("RPT SQL/ConsParSite.RPT"))));
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donnée]\nFichier=test.sqlite\n");
        ini.close();
        // What a report of February left in the work table.
        ScriptedUi ui;
        const AppSettings settings = f.settings();
        ReportCatalogue cat(*f.db, ui, settings);
        cat.TextDebut = QStringLiteral("01/02/2026");
        cat.TextFin = QStringLiteral("28/02/2026");
        // CreerEtatCA reads TextDebut and TextFin as the period, in dd/MM/yyyy.
        QVERIFY(cat.CreerEtatCA());
        const QString pdf = f.dir.filePath(QStringLiteral("rapport.pdf"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                QStringList{QStringLiteral("rapport"), QStringLiteral("ConsParSite.RPT"),
                            QStringLiteral("--table"), QStringLiteral("CA")} +
                    dates +
                    QStringList{QStringLiteral("--titre"), QStringLiteral("Toute l'année"),
                                QStringLiteral("--pdf"), pdf, QStringLiteral("--dossier"),
                                f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The status differs per row: 64 when no period is given and 3 when the period has no
        // sales. In both cases no PDF may be written.
        QCOMPARE(p.exitCode(), status);
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(!QFile::exists(pdf));
    }

    // Texts drawn as glyphs shaped once: the same word in two fonts and two sizes, aligned
    // three ways, on pages made in order. pdftotext gives each word's box, compared with
    // its width measured here and with where its alignment puts it in its box.
    void pdfTextsInTheirFontAndPlace()
    {
        // One text to draw, with its point size, weight and horizontal alignment.
        struct Drawn {
            QString text;
            double size;
            bool bold;
            Qt::Alignment align;
        };
        const QList<Drawn> drawn = {{QStringLiteral("Gerland"), 9, false, Qt::AlignLeft},
                                    {QStringLiteral("Gerland"), 9, true, Qt::AlignLeft},
                                    {QStringLiteral("Gerland"), 14, true, Qt::AlignRight},
                                    {QStringLiteral("Gerland"), 14, false, Qt::AlignHCenter},
                                    {QStringLiteral("WWWWW"), 9, true, Qt::AlignRight},
                                    {QStringLiteral("WWWWW"), 9, false, Qt::AlignRight}};
        ReportLayout layout;
        layout.pageSize = QSizeF(210, 297);
        const int pageCount = 3;
        for (int p = 0; p < pageCount; ++p) {
            ReportLayout::Page page;
            // Each page its own order of the same texts, and its number as a word.
            for (int i = 0; i < drawn.size(); ++i) {
                // Each page rotates the list: page p starts at drawn[p]. For example, row 0 of the
                // second page is the second entry.
                const Drawn& d = drawn[(i + p) % drawn.size()];
                ReportLayout::Item it;
                // Every box runs from 20 to 100 mm across and is 10 mm high, with rows 15 mm apart
                // from 20 mm down, so the boxes never overlap.
                it.rect = QRectF(20, 20 + 15 * i, 80, 10);
                it.text = d.text;
                it.size = d.size;
                it.bold = d.bold;
                it.align = d.align;
                page.items << it;
            }
            ReportLayout::Item number;
            number.rect = QRectF(20, 250, 60, 8);
            // "Feuille1", "Feuille2" and so on are single words, so pdftotext gives one word per
            // page number.
            number.text = QStringLiteral("Feuille%1").arg(p + 1);
            page.items << number;
            layout.pages << page;
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("glyphes.pdf"));
        QString error;
        QVERIFY2(layout.writePdf(pdf, &error), qPrintable(error));
        QProcess p;
        // -bbox writes each word with its box in points, inside markup split per page.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        // Splitting on "<page " leaves the document header as the first part, which mid(1) drops.
        const QStringList pages = html.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1);
        QCOMPARE(pages.size(), pageCount);
        const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
        // Points per 300-dpi pixel, used to turn widths measured at 300 dpi into PDF points.
        const double pxToPt = 72.0 / 300;
        const double k = 300 / 25.4;
        for (int n = 0; n < pageCount; ++n) {
            QList<QRegularExpressionMatch> words;
            for (auto m = word.globalMatch(pages[n]); m.hasNext();)
                words << m.next();
            // Six texts plus the page number make 7 words, since "Gerland", "WWWWW" and "FeuilleN"
            // are each one word.
            QCOMPARE(words.size(), drawn.size() + 1);
            QCOMPARE(words.last().captured(3), QStringLiteral("Feuille%1").arg(n + 1));
            for (int i = 0; i < drawn.size(); ++i) {
                const Drawn& d = drawn[(i + n) % drawn.size()];
                const QString where = QStringLiteral("page %1, %2 %3 pt%4")
                                          .arg(n + 1)
                                          .arg(d.text)
                                          .arg(d.size)
                                          .arg(d.bold ? QStringLiteral(" gras") : QString());
                QCOMPARE(words[i].captured(3), d.text);
                const double left = words[i].captured(1).toDouble();
                const double right = words[i].captured(2).toDouble();
                QFont f(QStringLiteral("DejaVu Sans"));
                // 9 pt is int(37.5) = 37 px and 14 pt is int(58.33) = 58 px at 300 dpi.
                f.setPixelSize(int(d.size * 300 / 72.0));
                f.setBold(d.bold);
                const double width = QFontMetricsF(f).horizontalAdvance(d.text) * pxToPt;
                // The width pdftotext reports must match the measured width within 0.5 pt.
                QVERIFY2(qAbs(right - left - width) < 0.5,
                         qPrintable(QStringLiteral("%1 : largeur %2 au lieu de %3")
                                        .arg(where)
                                        .arg(right - left)
                                        .arg(width)));
                // The box less its gap on both sides (0.75 mm).
                const double boxLeft = (20 + 0.75) * k * pxToPt;
                const double boxRight = (100 - 0.75) * k * pxToPt;
                const double expected = d.align & Qt::AlignRight ? boxRight - width
                                        : d.align & Qt::AlignHCenter
                                            ? (boxLeft + boxRight - width) / 2
                                            : boxLeft;
                QVERIFY2(qAbs(left - expected) < 0.5,
                         qPrintable(QStringLiteral("%1 : à %2 au lieu de %3")
                                        .arg(where)
                                        .arg(left)
                                        .arg(expected)));
            }
        }
    }

    void pdfIntoAMissingFolderFails()
    {
        ReportLayout layout;
        layout.pageSize = QSizeF(210, 297);
        layout.pages.append(ReportLayout::Page());
        QString error;
        // A path under a folder that does not exist: writePdf must return false and name the file
        // in its error.
        QVERIFY(!layout.writePdf(QStringLiteral("/nonexistent/dossier/r.pdf"), &error));
        QVERIFY(error.contains(QStringLiteral("r.pdf")));
    }
};

// QTEST_MAIN supplies main(), with the GUI application object that the fonts and painting in these
// tests need.
QTEST_MAIN(TstReport)
#include "tst_report.moc"
