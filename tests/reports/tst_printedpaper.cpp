/*
 * Prints the shipped report templates from a database filled with extreme sales lines, reads each
 * PDF back as text through pdftotext and checks that prices, amounts, quantities, badges and
 * locker lists appear whole. The static sales() list drives both sides: fixture() writes it into
 * articles, sales and sale details, while french(), amount() and euros() recompute from it the
 * exact text each figure must print as. Each test slot builds a fresh DbFixture and calls
 * fixture() first. It then gets its tables from tablesOf() or from a domain class, lays them out
 * with ReportLayout::build and hands the layout to pdfText(). wholeCount() then counts the
 * expected figures, so a figure that is cut, merged with a neighbour or split across decimals does
 * not count.
 */
#include "core/Periode.h"
#include "machines/RefillSheets.h"
#include "machines/RoundPreparation.h"
#include "reports/DepassementsDroits.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportData.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "stock/CommandesFournisseur.h"
#include "stock/PropositionCommande.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Every shipped template printed from extreme rows (prices of three and four decimals,
// amounts of millions, names of 50 characters, a long list of lockers), read back from
// the PDF: each price, amount, quantity and list of lockers is found whole, as this test
// computes it from its own rows.
class TstPrintedPaper : public QObject
{
    Q_OBJECT

    // A sale line of the fixture: the price as typed and, by hand, as stored (to the
    // ten-thousandth, half away from zero).
    struct Sale {
        // Article reference: the key of the ArticleEnStock row and of the DetailVente line made
        // from it, and a figure articlesToOrder looks for on paper.
        int reference;
        // Spliced as literal text into the SQL of the article, detail and order lines rather than
        // bound, so the database parses the decimal as typed.
        const char* price;
        // For example 0.12345 is stored as 1235, since its fifth decimal rounds the fourth up;
        // every expected figure of the test derives from this value, never from price.
        qint64 storedPrice; // ten-thousandths
        // Both the quantity sold and, in fixture, the article's stock (QteEnStock), so a line's
        // sale amount and the article's stock value coincide.
        int quantity;
        const char* site;
        const char* service;
        // Selects the Utilisateurs row whose name and first name are copied into the sale header.
        const char* badge;
        // Written as is into DetailVente.Profile; 1 and 2 are the two ProfileQuota rows of the
        // fixture.
        int profile;
        // EPI maps to supplier 1 and anything else to supplier 2, in fixture, orderSheet and
        // openOrders alike.
        const char* supplier;
    };
    // Built once and shared by every test; its order matters, since the index i gives sale number
    // 700+i, CodeArticle i+1, sale day i+2 of February 2026 and the family (the first four lines
    // GANTS, the last two the long family name).
    static const QList<Sale>& sales()
    {
        // Prices with a half at the third decimal, a four-decimal price, a five-decimal price that
        // must round, and the largest four-decimal price with 99 units: 999999999 x 99 gives
        // 98999999901 ten-thousandths, which amount() rounds to 9 899 999,99 €.
        static const QList<Sale> s = {
            {2001, "1.005", 10050, 70, "LYON", "PRODUCTION", "100001", 1, "EPI"},
            {2006, "1.0045", 10045, 100, "LYON", "PRODUCTION", "100001", 1, "EPI"},
            {2002, "0.145", 1450, 9, "LYON", "QUALITE", "100002", 1, "EPI"},
            {2003, "2.675", 26750, 1, "BRON", "QUALITE", "100002", 2, "EPI"},
            {2004, "0.12345", 1235, 3, "BRON", "QUALITE", "100003", 2, "GROS"},
            {2005, "99999.9999", 999999999, 99, "VILLEURBANNE", "LOGISTIQUE", "100003", 2, "GROS"}};
        return s;
    }

    // 50 characters: a name as long as the columns hold.
    static QString longName(const QString& start)
    {
        // The cut comes after concatenation, so ARTICLE 2001 plus the 50-character suffix loses
        // its last twelve characters, and each name still starts with its own reference.
        return (start + QStringLiteral(" ENDUIT NITRILE PAUME ET DOIGTS TAILLE UNIQUE LONG"))
            .left(50);
    }

    // The French text of ten-thousandths: thousands grouped by a space, two decimals at
    // least, the others as stored.
    static QString french(qint64 tenThousandths)
    {
        // Every caller passes a non-negative value; the integer part comes from truncating
        // division.
        QString units = QString::number(tenThousandths / 10000);
        // Inserts a space every three digits from the right; the test i > 0 keeps one off the
        // front, so 9899999 becomes 9 899 999 and 70 stays 70.
        for (qsizetype i = units.size() - 3; i > 0; i -= 3)
            units.insert(i, u' ');
        // Zero-padded to four digits so 10050 gives 0050 rather than 50; the loop below drops
        // trailing zeros down to two, so 10050 reads 1,005, 1235 reads 0,1235 and 10000 reads
        // 1,00.
        QString decimals = QStringLiteral("%1").arg(tenThousandths % 10000, 4, 10, QChar(u'0'));
        while (decimals.size() > 2 && decimals.endsWith(u'0'))
            decimals.chop(1);
        return units + u',' + decimals;
    }
    // A line's amount: the exact product rounded once to the cent, half up (all positive).
    static qint64 amount(qint64 price, qint64 quantity)
    {
        // Works in ten-thousandths: adding 50 and dividing by 100 rounds to the cent, multiplying
        // by 100 returns to ten-thousandths. For 2002, 1450 x 9 = 13050, plus 50 is 13100, over
        // 100 is 131, times 100 is 13100, printed 1,31 €. Halves go up only because every product
        // is non-negative.
        return (price * quantity + 50) / 100 * 100;
    }
    // A whole number of cents keeps exactly two decimals through french, so 703500 prints as 70,35
    // €.
    static QString euros(qint64 tenThousandths) { return french(tenThousandths) + " €"; }

    // How many times a figure stands whole in the text: no digit or decimal part glued to
    // it, no thousands group before it, nothing cut.
    static int wholeCount(const QString& text, const QString& figure)
    {
        // The lookbehind refuses a match right after a digit or comma; the lookahead refuses one
        // followed by a digit, an ellipsis, or a comma and digit. So 70 is not counted inside
        // 70,35 €, 9 is not counted inside 99, and a figure cut off with an ellipsis never counts.
        // The figure is escaped because it is inserted into the pattern.
        const QRegularExpression re(
            QStringLiteral(R"((?<![\d,])%1(?![\d…]|,\d))").arg(QRegularExpression::escape(figure)));
        int n = 0;
        // Counts non-overlapping matches; the iterator's next() serves as the loop step.
        for (auto it = re.globalMatch(text); it.hasNext(); it.next())
            ++n;
        return n;
    }

    // Returns an empty string when the PDF cannot be written or pdftotext does not finish in time,
    // and callers treat empty text as a failure. The -layout option keeps the columns of one
    // printed row on one text line, which the total-line checks rely on.
    static QString pdfText(const ReportLayout& layout, const QString& path)
    {
        QString error;
        if (!layout.writePdf(path, &error)) {
            qWarning("%s", qPrintable(error));
            return QString();
        }
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // Waits at most 60 seconds; if pdftotext cannot start, waitForFinished returns false and
        // the text is empty.
        if (!p.waitForFinished(60000))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Reads a template from the rpt folder three levels above the test data. A parse failure only
    // logs a warning, and the test goes on with the template as parse left it.
    static ReportTemplate shipped(const QString& name)
    {
        ReportTemplate t;
        QString error;
        if (!ReportTemplate::parse(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + name, &t,
                                   &error))
            qWarning("%s", qPrintable(error));
        return t;
    }

    // Writes the reference rows first: families, one size, two suppliers (the second with no
    // contact or address), three sites, two profiles and three users with long names and SQL
    // quotes doubled. Then, for each sale line, it writes one article, one sale header and one
    // detail line.
    static void fixture(Database& db)
    {
        db.executeNative(QStringLiteral(R"SQL(
INSERT INTO Familles (NoFamille, NomFamille, Libele) VALUES (1, 'GANTS', 'Gants'), (2, 'PROTECTION AUDITIVE ET RESPIRATOIRE DES ATELIERS', 'Divers');
INSERT INTO Tailles (NoTaille, Taille, NoFamille, Ordre) VALUES (1, 'T.U.', 1, 1);
INSERT INTO Fournisseur (Nauto, No, CodeFournisseur, Societe, NomContact, Adresse, CodePostal, Ville) VALUES
    (1, 1, 'EPI', 'EPI DIFFUSION', 'M. Achat', '1 rue des Gants', '69000', 'LYON'),
    (2, 2, 'GROS', 'GROSSISTE DES EQUIPEMENTS DE PROTECTION INDIVIDUELLE', NULL, NULL, NULL, NULL);
INSERT INTO Sites (NoSite, NomSite) VALUES (1, 'LYON'), (2, 'BRON'), (3, 'VILLEURBANNE');
INSERT INTO ProfileQuota (NoQuota, Profile) VALUES (1, 'OPERATEUR'), (2, 'CHEF D''EQUIPE DE MAINTENANCE ET DES TRAVAUX NEUFS');
INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, Site, Quota) VALUES
    ('100001', 'MARTIN', 'Jean', 1, 1), ('100002', 'D''ALMEIDA', 'Zoé', 1, 1),
    ('100003', 'DE LA FONTAINE-SAINT-GERMAIN DES PRES ET DU VALLON', 'Marie-Christine', 3, 2);
INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE TEST');
)SQL"));
        const QList<Sale>& s = sales();
        for (int i = 0; i < s.size(); ++i) {
            // Names differ by reference within their 50 characters, so each article's name is
            // distinct and fills its column.
            const QString name = longName(QStringLiteral("ARTICLE %1").arg(s[i].reference));
            // Placeholders bind the other values. The family (1 for the first four lines, 2 after)
            // and the supplier (1 for EPI) follow the same rules as the detail line below, and the
            // stock equals the quantity sold.
            db.executeNative(
                QStringLiteral("INSERT INTO ArticleEnStock (Reference, CodeArticle, "
                               "RefFournisseur, Designation, Famille, Taille, PrixAchatUnit, "
                               "QteEnStock, NoFournisseur) VALUES (?, ?, ?, ?, ?, 1, %1, ?, ?)")
                    .arg(QString::fromLatin1(s[i].price)),
                {s[i].reference, i + 1, QStringLiteral("RF%1").arg(s[i].reference), name,
                 i < 4 ? 1 : 2, s[i].quantity, qstrcmp(s[i].supplier, "EPI") == 0 ? 1 : 2});
            const QString badge = QString::fromLatin1(s[i].badge);
            // INSERT ... SELECT copies name and first name from the user of the badge, so a badge
            // missing from Utilisateurs would insert no header. Dates run from 2026-02-02 to
            // 2026-02-07, all inside the period that tablesOf uses.
            db.executeNative(QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, "
                                            "Utilisateur, Nom, Prenom) SELECT ?, ?, 1, NoBadge, "
                                            "Nom, Prenom FROM Utilisateurs WHERE NoBadge = ?"),
                             {700 + i,
                              QStringLiteral("2026-02-%1 10:00:00").arg(i + 2, 2, 10, QChar(u'0')),
                              badge});
            // Copies designation and supplier reference from the article just inserted, so it must
            // follow that insert; the price literal again comes from the typed text.
            db.executeNative(
                QStringLiteral("INSERT INTO DetailVente (NumVente, Reference, Designation, "
                               "Quantite, NomFamille, NomSite, NomService, Profile, "
                               "PrixAchatUnit, Taille, CodeFournisseur, Societe, RefFournisseur) "
                               "SELECT ?, Reference, Designation, ?, ?, ?, ?, ?, %1, 'T.U.', "
                               "?, ?, RefFournisseur FROM ArticleEnStock WHERE Reference = ?")
                    .arg(QString::fromLatin1(s[i].price)),
                {700 + i, s[i].quantity,
                 i < 4 ? QStringLiteral("GANTS")
                       : QStringLiteral("PROTECTION AUDITIVE ET RESPIRATOIRE DES ATELIERS"),
                 QString::fromLatin1(s[i].site), QString::fromLatin1(s[i].service), s[i].profile,
                 QString::fromLatin1(s[i].supplier),
                 qstrcmp(s[i].supplier, "EPI") == 0
                     ? QStringLiteral("EPI DIFFUSION")
                     : QStringLiteral("GROSSISTE DES EQUIPEMENTS DE PROTECTION INDIVIDUELLE"),
                 s[i].reference});
        }
    }

    // The tables a template gets as automat-cmd rapport attaches them: CA over the period
    // (the groups read from the sales for a summary).
    static QList<ResultTable> tablesOf(Database& db, const AppSettings& settings,
                                       const ReportTemplate& t, const QString& table)
    {
        // The tables the template attaches under that name; the first one is the main data.
        const QStringList sources = t.attachedTables(table);
        std::optional<ResultTable> groups;
        // Only a CA source needs the period: February 2026 covers every fixture sale and the two
        // that tiesInOneOrder adds on the 20th.
        if (sources.first() == QLatin1String("CA")) {
            ScriptedUi ui;
            ReportCatalogue catalogue(db, ui, settings);
            catalogue.setPeriod(
                *Periode::parse(QStringLiteral("01/02/2026"), QStringLiteral("28/02/2026")));
            // Summary templates get their groups from the catalogue; otherwise the statement
            // EtatCA builds for the period is executed before ReportData::read reads the source.
            groups = catalogue.LireGroupes(t);
            if (!groups)
                db.execute(ReportCatalogue::EtatCA(catalogue.periode().value()));
        }
        QList<ResultTable> tables;
        for (const QString& s : sources)
            tables << (!tables.isEmpty() ? db.query(QStringLiteral("SELECT * FROM ") + s)
                       : groups          ? *groups
                                         : ReportData::read(db, t, s));
        return tables;
    }

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    // The sales reports: prices as stored, each line's amount, the grand totals whole.
    void salesReports_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<bool>("prices");      // each line's unit price
        QTest::addColumn<bool>("lineAmounts"); // each line's amount
        QTest::addColumn<bool>("quantities");  // each line's quantity
        QTest::addColumn<bool>("totalAmount"); // the grand total of the amounts
        // Each row says which of the four checks applies to a template; a false column skips that
        // check for a template that does not print that figure.
        const struct {
            const char* name;
            bool prices, amounts, quantities, total;
        } rows[] = {{"ConsParSite.RPT", true, true, true, true},
                    {"ConsParFamille.RPT", true, true, true, true},
                    {"ConsParFournisseur.RPT", true, false, true, false},
                    {"ConsParProfile.RPT", true, false, true, false},
                    {"ConsParProfileParSalarie.RPT", true, false, true, false},
                    {"ConsParSalarie.RPT", true, false, true, false},
                    {"ConsParService.RPT", true, false, true, false},
                    {"ConsParServiceParSalarie.RPT", true, false, true, false},
                    {"ConsUnSalarie.RPT", false, false, true, false},
                    {"ConsParMois.RPT", false, false, false, true},
                    {"ConsParMoisGrap.RPT", false, false, false, true},
                    {"ConsParMoisParSite.RPT", false, false, false, true},
                    {"ConsParRefGlobal.RPT", false, false, true, false},
                    {"consParDesiGlobal.RPT", false, false, true, false}};
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.prices << r.amounts
                                  << r.quantities << r.total;
    }
    void salesReports()
    {
        QFETCH(QString, templateName);
        QFETCH(bool, prices);
        QFETCH(bool, lineAmounts);
        QFETCH(bool, quantities);
        QFETCH(bool, totalAmount);
        DbFixture f(false);
        fixture(*f.db);
        const AppSettings settings = f.settings();
        const ReportTemplate t = shipped(templateName);
        ReportLayout layout;
        QString error;
        QVERIFY2(ReportLayout::build(t, tablesOf(*f.db, settings, t, QStringLiteral("CA")), &layout,
                                     &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("r.pdf")));
        QVERIFY(!text.isEmpty());
        // Expected values come from sales(), never from the database. Each line is rounded to the
        // cent and then summed, so the total is 99001751500 ten-thousandths (9 900 175,15 €) and
        // the units come to 282.
        qint64 total = 0, units = 0;
        QMap<QString, int> priceLines, amountLines, quantityLines;
        for (const Sale& s : sales()) {
            total += amount(s.storedPrice, s.quantity);
            units += s.quantity;
            // Keyed by printed text, so lines sharing a figure are counted together. Prices must
            // stand exactly that many times; amounts and quantities only at least that many.
            ++priceLines[french(s.storedPrice)];
            ++amountLines[euros(amount(s.storedPrice, s.quantity))];
            ++quantityLines[QString::number(s.quantity)];
        }
        // Every line is on paper: its price as stored, its amount, whole.
        if (prices)
            for (auto it = priceLines.cbegin(); it != priceLines.cend(); ++it)
                QVERIFY2(wholeCount(text, it.key()) == it.value(),
                         qPrintable(it.key() + QStringLiteral(" in\n") + text));
        if (lineAmounts)
            for (auto it = amountLines.cbegin(); it != amountLines.cend(); ++it)
                QVERIFY2(wholeCount(text, it.key()) >= it.value(),
                         qPrintable(it.key() + QStringLiteral(" in\n") + text));
        if (quantities)
            for (auto it = quantityLines.cbegin(); it != quantityLines.cend(); ++it)
                QVERIFY2(wholeCount(text, it.key()) >= it.value(),
                         qPrintable(it.key() + QStringLiteral(" in\n") + text));
        // The grand total, whole, on the line that says so.
        const QStringList lines = text.split(u'\n');
        // The first text line holding the label; -layout keeps the label and its figures on that
        // line.
        const auto totalLine = std::find_if(lines.cbegin(), lines.cend(), [](const QString& l) {
            return l.contains(QStringLiteral("Total général"));
        });
        QVERIFY2(totalLine != lines.cend(), qPrintable(text));
        // The unit total 282 is required only when the template sums Quantite.
        QVERIFY2(wholeCount(*totalLine, QString::number(units)) == 1 ||
                     !t.totalSums.contains(QStringLiteral("Quantite")),
                 qPrintable(*totalLine));
        // 9 900 175,15 € must stand exactly once on that line.
        if (totalAmount)
            QVERIFY2(wholeCount(*totalLine, euros(total)) == 1,
                     qPrintable(euros(total) + QStringLiteral(" in ") + *totalLine));
        // An ellipsis would mean a figure was cut to fit its column.
        QVERIFY2(!totalLine->contains(u'…'), qPrintable(*totalLine));
    }

    // Two lines of the same minute come in one order on every engine: the sort's ties
    // are settled by the lines' other fields (the employee, then the article).
    void tiesInOneOrder()
    {
        DbFixture f(false);
        fixture(*f.db);
        // Written in the other order than the one printed: 2006 (8 units) before 2001 (7).
        const struct {
            int numVente, reference, quantity;
        } same[] = {{800, 2006, 8}, {801, 2001, 7}};
        // Both headers share badge, name and minute, so only the detail fields can settle the
        // order. The detail lines set only the site and copy the price from the article.
        for (const auto& l : same) {
            f.db->executeNative(
                QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, "
                               "Utilisateur, Nom, Prenom) VALUES (?, "
                               "'2026-02-20 08:15:00', 1, '100001', 'MARTIN', "
                               "'Jean')"),
                {l.numVente});
            f.db->executeNative(
                QStringLiteral(
                    "INSERT INTO DetailVente (NumVente, Reference, Designation, Quantite, "
                    "NomSite, PrixAchatUnit) SELECT ?, Reference, Designation, ?, "
                    "'LYON', PrixAchatUnit FROM ArticleEnStock WHERE Reference = ?"),
                {l.numVente, l.quantity, l.reference});
        }
        // The order the test expects: by reference within the minute.
        const ResultTable expected = f.db->queryNative(QStringLiteral(
            "SELECT D.Quantite FROM Ventes V JOIN DetailVente D ON D.NumVente = V.NumVente WHERE "
            "V.NumVente IN (800, 801) ORDER BY D.Reference"));
        // Ordered by reference, the rows give quantity 7 (2001) first and 8 (2006) second.
        QCOMPARE(expected.rows.size(), 2);
        const AppSettings settings = f.settings();
        const ReportTemplate t = shipped(QStringLiteral("ConsParSite.RPT"));
        ReportLayout layout;
        QString error;
        QVERIFY2(ReportLayout::build(t, tablesOf(*f.db, settings, t, QStringLiteral("CA")), &layout,
                                     &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("o.pdf")));
        // Gives the position of the first line of that minute that holds the quantity between
        // blanks, or -1 if there is none. The dot does not cross a newline, so time and quantity
        // must share a line.
        const auto at = [&](int quantity) {
            return text.indexOf(
                QRegularExpression(QStringLiteral(R"(20/02/2026 08:15 .*\s%1\s)").arg(quantity)));
        };
        const qsizetype first = at(expected.rows[0][0].toInt());
        const qsizetype second = at(expected.rows[1][0].toInt());
        // 2001's line (7) must print before 2006's line (8), although it was written second.
        QVERIFY2(first >= 0 && second > first, qPrintable(text));
    }

    // The stock's values: each article's price as stored and value, the total whole.
    void stockValues_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<bool>("prices");
        QTest::newRow("ValeurStock.RPT") << "ValeurStock.RPT" << true;
        QTest::newRow("ValeurStockpardesi.RPT") << "ValeurStockpardesi.RPT" << true;
        QTest::newRow("StockParDesi.RPT") << "StockParDesi.RPT" << false;
        QTest::newRow("StockParRef.RPT") << "StockParRef.RPT" << false;
    }
    void stockValues()
    {
        QFETCH(QString, templateName);
        QFETCH(bool, prices);
        DbFixture f(false);
        fixture(*f.db);
        // The InfoEtat row gives the report its title and an empty period.
        f.db->executeNative(QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES "
                                           "('Valeur du stock', '')"));
        const AppSettings settings = f.settings();
        const ReportTemplate t = shipped(templateName);
        ReportLayout layout;
        QString error;
        QVERIFY2(ReportLayout::build(t, tablesOf(*f.db, settings, t, QStringLiteral("StockGlobal")),
                                     &layout, &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("s.pdf")));
        QVERIFY(!text.isEmpty());
        // In stock: each article as many units as the sales line of the fixture.
        qint64 total = 0;
        // Each article's stock value equals its sale amount, because fixture stocks it in its sale
        // quantity: 2001 is worth 70,35 €.
        for (const Sale& s : sales()) {
            const qint64 value = amount(s.storedPrice, s.quantity);
            total += value;
            if (prices)
                QVERIFY2(wholeCount(text, french(s.storedPrice)) >= 1,
                         qPrintable(french(s.storedPrice) + QStringLiteral(" in\n") + text));
            QVERIFY2(wholeCount(text, euros(value)) >= 1,
                     qPrintable(euros(value) + QStringLiteral(" in\n") + text));
        }
        // The total 9 900 175,15 € is checked only for templates that sum ValeurStock.
        if (t.totalSums.contains(QStringLiteral("ValeurStock")))
            QVERIFY2(wholeCount(text, euros(total)) == 1,
                     qPrintable(euros(total) + QStringLiteral(" in\n") + text));
    }

    // The articles to order: each one's stock, alert level and packet whole.
    void articlesToOrder()
    {
        DbFixture f(false);
        fixture(*f.db);
        // An alert 1000 above each stock puts every article below its alert, so all six must be
        // listed; 2001 shows stock 70 and alert 1070, with packets of 12.
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = QteEnStock + "
                                           "1000, QteParPaket = 12, DelaiLivraison = 7"));
        f.db->executeNative(QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES "
                                           "('Article à commander', '')"));
        const AppSettings settings = f.settings();
        const ReportTemplate t = shipped(QStringLiteral("ArticleRupture.RPT"));
        ReportLayout layout;
        QString error;
        // No table name is passed, so tablesOf reads whatever attachedTables returns for an empty
        // name.
        QVERIFY2(ReportLayout::build(t, tablesOf(*f.db, settings, t, QString()), &layout, &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("a.pdf")));
        for (const Sale& s : sales())
            QVERIFY2(wholeCount(text, QString::number(s.quantity)) >= 1 &&
                         wholeCount(text, QString::number(s.quantity + 1000)) >= 1 &&
                         wholeCount(text, QString::number(s.reference)) >= 1,
                     qPrintable(QString::number(s.reference) + QStringLiteral(" in\n") + text));
    }

    // The lists of employees, names of 50 characters included: every badge whole.
    void employeeLists_data()
    {
        QTest::addColumn<QString>("templateName");
        for (const char* name :
             {"SalarieNom.RPT", "Salariebadge.RPT", "Salariesite.RPT", "SalarieService.RPT",
              "SalarieProfile.RPT", "SalarieTailleCh.RPT", "SalarieTailleMa.RPT",
              "SalarieMatricule.RPT", "SalarieParMachine.RPT"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void employeeLists()
    {
        QFETCH(QString, templateName);
        DbFixture f(false);
        fixture(*f.db);
        f.db->executeNative(QStringLiteral("UPDATE Utilisateurs SET MachineAutorise = '22'"));
        const AppSettings settings = f.settings();
        const ReportTemplate t = shipped(templateName);
        ReportLayout layout;
        QString error;
        QVERIFY2(ReportLayout::build(t,
                                     tablesOf(*f.db, settings, t, QStringLiteral("GrUtilisateur")),
                                     &layout, &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("s.pdf")));
        // Badges are six digits, and wholeCount rejects one that runs into another number.
        for (const char* badge : {"100001", "100002", "100003"})
            QVERIFY2(wholeCount(text, QString::fromLatin1(badge)) >= 1,
                     qPrintable(QString::fromLatin1(badge) + QStringLiteral(" in\n") + text));
    }

    // The order as the supplier reads it: quantity x price as stored = amount, each line.
    void orderSheet()
    {
        DbFixture f(false);
        fixture(*f.db);
        // Order 8 belongs to supplier 1, so only the EPI lines go in: four of the six.
        f.db->executeNative(QStringLiteral(
            "INSERT INTO CommandeFournisseur (NoCommande, NoFournisseur, DateCommande, Etat) "
            "VALUES (8, 1, '2026-03-02 00:00:00', 'en cours')"));
        qint64 total = 0;
        QList<std::pair<int, qint64>> lines; // units, price
        for (const Sale& s : sales()) {
            if (qstrcmp(s.supplier, "EPI") != 0)
                continue;
            f.db->executeNative(
                QStringLiteral("INSERT INTO DetailCommandeFournisseur (NoCommande, Reference, "
                               "Paquets, Unites, PrixAchatUnit) VALUES (8, ?, 1, ?, %1)")
                    .arg(QString::fromLatin1(s.price)),
                {s.reference, s.quantity});
            // As in fixture, the typed price goes to the database and the stored value goes to the
            // expectation.
            lines.append({s.quantity, s.storedPrice});
            total += amount(s.storedPrice, s.quantity);
        }
        CommandesFournisseur orders(*f.db);
        ReportLayout layout;
        QString error;
        // The second table is left empty; the third gives the company block.
        QVERIFY2(ReportLayout::build(shipped(QStringLiteral("PropositionCommande.RPT")),
                                     {orders.table(8), ResultTable(),
                                      f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                     &layout, &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("c.pdf")));
        QVERIFY(!text.isEmpty());
        // Each line reads units ... price ... amount, in that order.
        for (const auto& [units, price] : lines) {
            // For 2001 the line must read 70, spaces, 1,005, spaces, 70,35 €, with no digit glued
            // at either end.
            const QRegularExpression line(
                QStringLiteral(R"((?<!\d)%1 +%2 +%3(?!\d))")
                    .arg(units)
                    .arg(QRegularExpression::escape(french(price)),
                         QRegularExpression::escape(euros(amount(price, units)))));
            QVERIFY2(line.match(text).hasMatch(), qPrintable(line.pattern() + u'\n' + text));
        }
        // EPI total: 703500 + 1004500 + 13100 + 26800 = 1747900 ten-thousandths, which prints as
        // 174,79 €.
        QVERIFY2(wholeCount(text, euros(total)) == 1,
                 qPrintable(euros(total) + QStringLiteral(" in\n") + text));
        // simplified() collapses line breaks and runs of spaces, so the sentence may wrap; the
        // order date 2026-03-02 prints day first.
        QVERIFY2(text.simplified().contains(QStringLiteral("Commande n° 8 du 02/03/2026.")),
                 qPrintable(text));
    }

    // The rule at the foot of a proposal is one paragraph, whole, however many lines it
    // takes; a passed order's foot names the order.
    void footOfTheOrderWhole()
    {
        DbFixture f(false);
        fixture(*f.db);
        // Only article 2001 gets an alert far above its 70 units, with packets of 10, so the
        // proposal has at least one supplier to print.
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = 1000, "
                                           "QteParPaket = 10 WHERE Reference = 2001"));
        PropositionCommande p(*f.db);
        p.calculer(QDate(2026, 3, 1));
        QVERIFY(!p.fournisseurs().isEmpty());
        ReportLayout layout;
        QString error;
        // The table of the proposal's first supplier, as of the date used for calculer.
        QVERIFY2(ReportLayout::build(shipped(QStringLiteral("PropositionCommande.RPT")),
                                     {p.table(0, QDate(2026, 3, 1)), ResultTable(),
                                      f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                     &layout, &error),
                 qPrintable(error));
        // simplified() turns the paragraph's line breaks into spaces, so the rule matches only if
        // it prints in one piece, with no word cut and no other text between its lines.
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("p.pdf"))).simplified();
        const QString rule = QStringLiteral(
            "Quantité proposée : niveau d'alerte + délai de livraison (jours) x sortie moyenne "
            "par jour sur les 30 derniers jours - quantité globale (stock et machines), arrondie "
            "au paquet supérieur, au moins un paquet ; moins les unités déjà en commande, arrondi "
            "au paquet supérieur.");
        QVERIFY2(text.contains(rule), qPrintable(text));
    }

    // The over-entitlements: every employee's article lies outside his profile (no quota);
    // each amount whole in its 24 mm column, and the category's total.
    void overEntitlements()
    {
        DbFixture f(false);
        fixture(*f.db);
        f.db->executeNative(QStringLiteral("INSERT INTO InfoEtat (Titre, Periode) VALUES "
                                           "('Dépassements de droits', '')"));
        // Computed over February, so every fixture sale falls in the period.
        DepassementsDroits d(*f.db);
        d.calculer(*Periode::parse(QStringLiteral("01/02/2026"), QStringLiteral("28/02/2026")));
        ReportLayout layout;
        QString error;
        QVERIFY2(
            ReportLayout::build(shipped(QStringLiteral("DepassementsDroits.RPT")),
                                {d.table(), f.db->query(QStringLiteral("SELECT * FROM InfoEtat")),
                                 f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                &layout, &error),
            qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("d.pdf")));
        QVERIFY(!text.isEmpty());
        // The same sums as in salesReports: 9 900 175,15 € and 282 units, both required exactly
        // once on the total line.
        qint64 total = 0, units = 0;
        for (const Sale& s : sales()) {
            const qint64 value = amount(s.storedPrice, s.quantity);
            total += value;
            units += s.quantity;
            QVERIFY2(wholeCount(text, euros(value)) >= 1,
                     qPrintable(euros(value) + QStringLiteral(" in\n") + text));
        }
        const QStringList lines = text.split(u'\n');
        const auto totalLine = std::find_if(lines.cbegin(), lines.cend(), [](const QString& l) {
            return l.contains(QStringLiteral("Total Articles hors pro"));
        });
        QVERIFY2(totalLine != lines.cend(), qPrintable(text));
        QVERIFY2(wholeCount(*totalLine, euros(total)) == 1 &&
                     wholeCount(*totalLine, QString::number(units)) == 1,
                 qPrintable(euros(total) + QStringLiteral(" in ") + *totalLine));
    }

    // The open orders: each order's value and their total whole in a 22 mm column.
    void openOrders()
    {
        DbFixture f(false);
        fixture(*f.db);
        // Order numbers equal supplier numbers: a supplier's first sale creates its order, and
        // later sales only add lines to it.
        QMap<int, qint64> values; // supplier, order's value
        for (const Sale& s : sales()) {
            const int supplier = qstrcmp(s.supplier, "EPI") == 0 ? 1 : 2;
            if (!values.contains(supplier))
                f.db->executeNative(QStringLiteral("INSERT INTO CommandeFournisseur (NoCommande, "
                                                   "NoFournisseur, DateCommande, Etat) VALUES "
                                                   "(?, ?, '2026-03-02 00:00:00', 'en cours')"),
                                    {supplier, supplier});
            f.db->executeNative(
                QStringLiteral("INSERT INTO DetailCommandeFournisseur (NoCommande, Reference, "
                               "Paquets, Unites, PrixAchatUnit) VALUES (?, ?, 1, ?, %1)")
                    .arg(QString::fromLatin1(s.price)),
                {supplier, s.reference, s.quantity});
            // Supplier 1 totals 174,79 €; supplier 2 totals 3700 + 98999999900 ten-thousandths,
            // which prints as 9 900 000,36 €.
            values[supplier] += amount(s.storedPrice, s.quantity);
        }
        CommandesFournisseur orders(*f.db);
        ReportLayout layout;
        QString error;
        // Open orders as of 3 March, the day after both were placed.
        QVERIFY2(ReportLayout::build(shipped(QStringLiteral("CommandesEnCours.RPT")),
                                     {orders.tableEnCours(QDate(2026, 3, 3)), ResultTable(),
                                      f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                     &layout, &error),
                 qPrintable(error));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("e.pdf")));
        QVERIFY(!text.isEmpty());
        for (const qint64 value : std::as_const(values))
            QVERIFY2(wholeCount(text, euros(value)) == 1,
                     qPrintable(euros(value) + QStringLiteral(" in\n") + text));
        // The sum of both, 9 900 175,15 €, must stand exactly once.
        QVERIFY2(wholeCount(text, euros(values[1] + values[2])) == 1,
                 qPrintable(euros(values[1] + values[2]) + QStringLiteral(" in\n") + text));
    }

    // A plan naming an article the catalogue no longer holds: left off the warehouse
    // list, named in a warning line, on paper and in the round.
    void articleMissingFromTheCatalogue()
    {
        DbFixture f(false);
        fixture(*f.db);
        // Machine 22 by floor: 4 floors of 8; floor 4 planned for 9999 and empty, floor 1
        // planned for 2001 with 5 units.
        f.db->executeNative(QStringLiteral(R"SQL(
INSERT INTO Machines (NoMachine, Type, Chargement, NbEmplacement, NbPorte, Location) VALUES (22, 3, 'ETAGE', 32, 4, 'Atelier');
INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle, CodeArticle, Designation) VALUES (22, 1, 2001, 1, 'Article');
)SQL"));
        // A base whose plan outlived its article (written before the key was checked).
        f.db->executeNative(onPostgreSql()
                                ? QStringLiteral("SET session_replication_role = replica")
                                : QStringLiteral("PRAGMA foreign_keys = OFF"));
        f.db->executeNative(
            QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle, "
                           "Designation) VALUES (22, 4, 9999, 'Disparu')"));
        // Restores key checking right away, so the rest of the test runs with it.
        f.db->executeNative(onPostgreSql()
                                ? QStringLiteral("SET session_replication_role = DEFAULT")
                                : QStringLiteral("PRAGMA foreign_keys = ON"));
        // Writes 32 positions numbered (floor-1)*8+column. Only columns 1 to 5 of floor 1 hold
        // 2001, so floor 1 lacks 3 units and floor 4 is empty.
        for (int floor = 1; floor <= 4; ++floor)
            for (int column = 1; column <= 8; ++column)
                f.db->executeNative(
                    QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, "
                                   "Colonne, Reference) VALUES (?, 22, ?, ?, ?)"),
                    {(floor - 1) * 8 + column, floor, column,
                     floor == 1 && column <= 5 ? QVariant(2001) : QVariant()});
        // One warning and one line are expected: 9999 is skipped, and 2001 needs 3, the 8 columns
        // of floor 1 minus the 5 filled.
        const RoundPreparation::Round round = RoundPreparation::prepare(*f.db, {22});
        QCOMPARE(round.warnings, QStringList{QStringLiteral(
                                     "article 9999 absent du catalogue (machine 22, étage 4)")});
        QCOMPARE(round.lines.size(), 1);
        QCOMPARE(round.lines[0].reference, 2001);
        QCOMPARE(round.lines[0].need, 3);
        // printed() reads its templates from the same rpt folder as shipped.
        const ReportLayout layout = RoundPreparation::printed(
            round, round.company,
            RoundPreparation::readTemplates(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt")));
        const QString text = pdfText(layout, f.dir.filePath(QStringLiteral("r.pdf")));
        QVERIFY2(
            text.contains(QStringLiteral("article 9999 absent du catalogue (machine 22, étage 4)")),
            qPrintable(text));
        // The warehouse list (its first page) has no line for it.
        const QString list = text.section(u'\f', 0, 0);
        // Multiline: no line of that page may start with 9999 followed by a blank.
        QVERIFY2(!list.contains(QRegularExpression(QStringLiteral(R"(^\s*9999\s)"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(list));
    }

    // A locker machine whose five empty lockers wait for one article: the round's pages
    // and the refill sheets name them all.
    void lockersWhole_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("tournée") << "tournee";
        QTest::newRow("RemplissageMachineGlobal.RPT") << "RemplissageMachineGlobal.RPT";
        QTest::newRow("RemplissageMachineGlobalTotalArt.RPT")
            << "RemplissageMachineGlobalTotalArt.RPT";
    }
    void lockersWhole()
    {
        QFETCH(QString, sheet);
        DbFixture f(false);
        fixture(*f.db);
        // Lockers left without an article; every one of them is planned for 2001.
        const QList<int> empty{8, 9, 10, 24, 31};
        f.db->executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement, "
                                           "NbEmplacement, NbPorte, Location) VALUES (22, 6, "
                                           "'CASIER', 36, 1, 'Vestiaires')"));
        // Each locker is one floor of machine 22. Locker 1 and the five empty ones are planned for
        // 2001, the rest for 2002. The empty ones hold NULL and the others hold their planned
        // article, so only 2001 has lockers to refill.
        for (int e = 1; e <= 36; ++e) {
            const bool planned = empty.contains(e) || e == 1;
            f.db->executeNative(
                QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle, "
                               "CodeArticle, Designation) SELECT 22, ?, Reference, CodeArticle, "
                               "Designation FROM ArticleEnStock WHERE Reference = ?"),
                {e, planned ? 2001 : 2002});
            f.db->executeNative(
                QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, "
                               "Colonne, Reference) VALUES (?, 22, 1, ?, ?)"),
                {e, e, empty.contains(e) ? QVariant() : QVariant(planned ? 2001 : 2002)});
        }
        QStringList lockers;
        for (int e : empty)
            lockers << QString::number(e);
        // Casiers 8, 9, 10, 24, 31: the whole list must print, including the lockers past the
        // first.
        const QString expected = QStringLiteral("Casiers ") + lockers.join(QStringLiteral(", "));
        const QString folder = QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt");
        ReportLayout layout;
        // The tournee row prints the round; the other rows print the refill sheet of their
        // template.
        if (sheet == QLatin1String("tournee")) {
            const RoundPreparation::Round round = RoundPreparation::prepare(*f.db, {22});
            layout = RoundPreparation::printed(round, QStringLiteral("SOCIETE TEST"),
                                               RoundPreparation::readTemplates(folder));
        } else {
            ScriptedUi ui;
            const AppSettings settings = f.settings();
            RefillSheets sheets(*f.db, ui, settings);
            RefillSheets::Printout p;
            // An AppException from preparer fails the row with its description instead of escaping
            // the test.
            try {
                // The locker window's total of articles, or the global sheet.
                p = sheets.preparer(sheet == QLatin1String("RemplissageMachineGlobal.RPT")
                                        ? RefillSheets::Sheet::Global
                                        : RefillSheets::Sheet::TotalArticles,
                                    22, 1);
            } catch (const AppException& e) {
                QFAIL(qPrintable(e.description()));
            }
            // The sheet's title reaches the template through InfoEtat.
            f.db->executeNative(QStringLiteral("INSERT INTO InfoEtat (Titre) VALUES (?)"),
                                {p.titre});
            QString error;
            QVERIFY2(ReportLayout::build(shipped(sheet),
                                         {p.rows,
                                          f.db->query(QStringLiteral("SELECT * FROM "
                                                                     "InfoEtat")),
                                          f.db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                                         &layout, &error),
                     qPrintable(error));
        }
        const QString pdf = f.dir.filePath(QStringLiteral("t.pdf"));
        // Writes the PDF; the -layout text is only required to be non-empty here.
        QVERIFY(!pdfText(layout, pdf).isEmpty());
        // The words printed in the position column, in reading order: the list may go down
        // several lines of its column.
        QProcess p;
        // -bbox prints each word with its box in points, in reading order.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(60000));
        const QString boxes = QString::fromUtf8(p.readAllStandardOutput());
        // Points per millimetre, about 2.835.
        constexpr double kPt = 72.0 / 25.4;
        // The total of articles prints its positions (44 mm) after the article's 110 mm.
        const bool total = sheet == QLatin1String("RemplissageMachineGlobalTotalArt.RPT");
        // Position column: 12 to 32 mm on the round and the global sheet, that is 34.0 to 90.7 pt;
        // 122 to 166 mm, that is 345.8 to 470.6 pt, on the total of articles.
        const double columnStart = total ? 12 + 110 : 12;
        const double margin = columnStart * kPt,
                     columnEnd = (columnStart + (total ? 44 : 20)) * kPt;
        // Captures xMin, xMax and the word's text, and expects the attributes in the order xMin,
        // yMin, xMax.
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)</word>)re"));
        QStringList column;
        for (auto it = word.globalMatch(boxes); it.hasNext();) {
            const auto m = it.next();
            // A word is kept only when it lies inside the column, with 1 pt of slack on each side,
            // so words of neighbouring columns drop out.
            if (m.captured(1).toDouble() >= margin - 1 && m.captured(2).toDouble() <= columnEnd + 1)
                column << m.captured(3);
        }
        // Joined with spaces, a list wrapped over several lines reads as one run, so the
        // comma-separated text can match.
        const QString printed = column.join(u' ');
        QVERIFY2(printed.contains(expected), qPrintable(printed));
        // An ellipsis would mean the list was shortened.
        QVERIFY2(!printed.contains(u'…'), qPrintable(printed));
    }
};

// QTEST_MAIN supplies main(), which runs every private slot, each one fed by its _data rows where
// there are any.
QTEST_MAIN(TstPrintedPaper)
#include "tst_printedpaper.moc"
