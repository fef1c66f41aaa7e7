/*
 * Supplier orders are tested from proposal to delivery. PropositionCommande computes what to
 * reorder, CommandesFournisseur passes it as one order per supplier, then receives, cancels and
 * lists those orders. The command-line tool does the same and mails the orders. Each slot builds a
 * fresh DbFixture seeded by articles(), calls calculer before passer, and passes before receiving
 * or cancelling. The small helpers read the tables with their own SQL, so a check does not rest on
 * the code it checks. A proposal computed after passing must subtract the units still on order.
 */
#include "stock/CommandesFournisseur.h"
#include "stock/PropositionCommande.h"
#include "tests/common/DbFixture.h"
#include "tests/common/SmtpPeer.h"
#include "tests/common/SqlProbe.h"

#include "core/Refusal.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QProcess>
#include <QtTest>

namespace
{
// A fixed day keeps the expected dates exact: 31 March plus 7 days gives 7 April, and plus 12 days
// gives 12 April.
const QDate kToday(2026, 3, 31);

// Each article gets the supplier reference "RF" followed by its own reference, which the journal
// and PDF checks look for. A null supplier inserts NULL.
void article(Database& db, qint64 reference, int stock, int alert, int delai, int pack,
             const QVariant& supplier, double price)
{
    db.executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, RefFournisseur, "
                                    "Designation, QteEnStock, StockAlert, DelaiLivraison, "
                                    "QteParPaket, NoFournisseur, PrixAchatUnit) VALUES (?, ?, "
                                    "'Article', ?, ?, ?, ?, ?, ?)"),
                     {reference, QStringLiteral("RF%1").arg(reference), stock, alert, delai, pack,
                      supplier, price});
}

// Four articles under their alert level, no sale: the rule is alert - stock, in packs.
//   3000 (EPI DIFFUSION): 10 - 4 = 6 units, packs of 10: 1 pack, 10 units; lead time 7 days
//   3001 (EPI DIFFUSION): 20 - 0 = 20 units, packs of 5: 4 packs; lead time 3 days
//   3002 (GANTS PRO):      8 - 2 = 6 units, packs of 1: 6 packs; lead time 12 days
//   3003 (no supplier):    3 - 0 = 3 units
void articles(Database& db)
{
    // The fixture's own articles lose their alert level, so only the four articles below are
    // proposed.
    db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
    // GANTS PRO, with No and Nauto both 2, is the only supplier given an address here. Articles
    // 3000 and 3001 point at supplier 1, which the tests expect to be EPI DIFFUSION.
    db.executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe, Email) VALUES "
                                    "(2, 2, 'GANTS PRO', 'ventes@gants.example')"));
    article(db, 3000, 4, 10, 7, 10, 1, 2.35);
    article(db, 3001, 0, 20, 3, 5, 1, 1.1);
    article(db, 3002, 2, 8, 12, 1, 2, 0.5);
    article(db, 3003, 0, 3, 0, 1, QVariant(), 1);
}

// Units on order per article, read here from the tables.
qint64 onOrder(Database& db, qint64 reference)
{
    // Only lines with units still missing, on orders that are open or partly received, count. A
    // cancelled or received order adds nothing, and COALESCE turns "no row" into 0.
    return scalar(db,
                  QStringLiteral("SELECT COALESCE(SUM(D.Unites - D.UnitesRecues), 0) FROM "
                                 "DetailCommandeFournisseur D, CommandeFournisseur C WHERE "
                                 "C.NoCommande = D.NoCommande AND D.Reference = ? AND "
                                 "D.Unites > D.UnitesRecues AND C.Etat IN ('en cours', "
                                 "'partiellement reçue')"),
                  {reference});
}

qint64 stock(Database& db, qint64 reference)
{
    return scalar(db, QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ?"),
                  {reference});
}

QString etat(Database& db, qint64 numero)
{
    return text(db, QStringLiteral("SELECT Etat FROM CommandeFournisseur WHERE NoCommande = ?"),
                {numero});
}

// The units proposed per article.
QHash<qint64, qint64> proposed(Database& db)
{
    // unites() is the units of a line, for example 1 pack of 10 for article 3000 gives 10.
    PropositionCommande p(db);
    p.calculer(kToday);
    QHash<qint64, qint64> out;
    for (const auto& f : p.fournisseurs())
        for (const auto& l : f.lignes)
            out.insert(l.reference, l.unites());
    return out;
}

// The orders passed from today's proposal as computed; the order of each supplier.
QHash<QString, qint64> passAll(Database& db)
{
    // Keyed by company name, so each supplier maps to its single order.
    PropositionCommande p(db);
    p.calculer(kToday);
    QHash<QString, qint64> out;
    for (const auto& c : CommandesFournisseur(db).passer(p, kToday))
        out.insert(c.societe, c.numero);
    return out;
}

struct Run {
    int status = -1;
    QString out, err;
};
// Runs the built command-line program and waits up to a minute. Both outputs are decoded as UTF-8
// so the French texts with accents compare as written.
Run cmd(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(AUTOMAT_CMD), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// -layout keeps the columns of a row on one line, so values such as "48,50 €" stay together, and
// "-" sends the text to standard output.
QString pdfText(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Returns the description of the Refusal fn throws, or an empty string when fn returns normally;
// other exceptions are not caught.
QString refusalOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Refusal& r) {
        return r.description();
    }
    return QString();
}
} // namespace

class TstCommandesFournisseur : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    // Passes a proposal in which the user lowered one line, then checks the orders, their dates,
    // the units on order and the next proposal.
    void passedThenProposedAgain()
    {
        DbFixture f;
        articles(*f.db);
        QCOMPARE(proposed(*f.db),
                 (QHash<qint64, qint64>{{3000, 10}, {3001, 20}, {3002, 6}, {3003, 3}}));
        PropositionCommande p(*f.db);
        p.calculer(kToday);
        // The user orders 2 packs of 3001 instead of 4.
        int epi = 0;
        // The position of a supplier in the proposal is looked up by name rather than assumed.
        while (p.fournisseurs().at(epi).societe != QLatin1String("EPI DIFFUSION"))
            ++epi;
        QCOMPARE(p.fournisseurs().at(epi).lignes.at(1).reference, qint64(3001));
        // Supplier index, line index 1 (article 3001), 2 packs: 2 x 5 = 10 units instead of 20.
        p.changerPaquets(epi, 1, 2);
        const auto passees = CommandesFournisseur(*f.db).passer(p, kToday);
        QCOMPARE(passees.size(), 2);
        QCOMPARE(passees[0].societe, QStringLiteral("EPI DIFFUSION"));
        QCOMPARE(passees[1].email, QStringLiteral("ventes@gants.example"));
        // No order for the articles without a supplier.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 2);
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur WHERE "
                                              "Etat = 'en cours' AND NoFournisseur IS NOT NULL")),
                 2);
        // Expected after the longest lead time of the order's articles.
        const auto prevue = [&](qint64 n) {
            return f.db
                ->queryNative(QStringLiteral("SELECT DatePrevue FROM CommandeFournisseur WHERE "
                                             "NoCommande = ?"),
                              {n})
                .rows.first()
                .value(0)
                .toDate();
        };
        // Each order is expected after its longest lead time: EPI DIFFUSION has max(7, 3) = 7
        // days, giving 7 April, and GANTS PRO has 12 days, giving 12 April.
        QCOMPARE(prevue(passees[0].numero), QDate(2026, 4, 7));
        QCOMPARE(prevue(passees[1].numero), QDate(2026, 4, 12));
        QCOMPARE(scalar(*f.db,
                        QStringLiteral("SELECT Unites FROM DetailCommandeFournisseur WHERE "
                                       "NoCommande = ? AND Reference = 3001"),
                        {passees[0].numero}),
                 10);
        QCOMPARE(onOrder(*f.db, 3000), 10);
        QCOMPARE(onOrder(*f.db, 3001), 10);
        QCOMPARE(CommandesFournisseur(*f.db).enCommande(),
                 (QHash<qint64, qint64>{{3000, 10}, {3001, 10}, {3002, 6}}));
        // Fully on order: nothing; partly: the difference, 20 - 10; no supplier: as before.
        QCOMPARE(proposed(*f.db), (QHash<qint64, qint64>{{3001, 10}, {3003, 3}}));
        // The open orders, oldest first, with their value (10 x 2,35 + 10 x 1,10).
        const auto ouvertes = CommandesFournisseur(*f.db).ouvertes();
        QCOMPARE(ouvertes.size(), 2);
        QCOMPARE(ouvertes[0].valeur.cents(), 3450);
        QCOMPARE(ouvertes[0].lignes, 2);
        // Not late on its expected day, 7 April; late from the next day on.
        QVERIFY(!ouvertes[0].enRetard(QDate(2026, 4, 7)));
        QVERIFY(ouvertes[0].enRetard(QDate(2026, 4, 8)));
    }

    // recevoir takes the order, the units received per article, the lines as the caller saw them,
    // and the day. It returns Partielle or Recue.
    void receivedInParts()
    {
        DbFixture f;
        articles(*f.db);
        const qint64 n = passAll(*f.db).value(QStringLiteral("EPI DIFFUSION"));
        const qint64 movements =
            scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM MouvementStock"));
        CommandesFournisseur c(*f.db);
        // 4 of the 10 of 3000, and more of 3001 than ordered.
        QCOMPARE(c.recevoir(n, {{3000, 4}, {3001, 25}}, c.lignes(n), kToday),
                 CommandesFournisseur::Partielle);
        QCOMPARE(etat(*f.db, n), QStringLiteral("partiellement reçue"));
        QCOMPARE(stock(*f.db, 3000), 4 + 4);
        QCOMPARE(stock(*f.db, 3001), 0 + 25);
        QCOMPARE(onOrder(*f.db, 3000), 6);
        QCOMPARE(onOrder(*f.db, 3001), 0);
        // The same rows as a manual entry, the order named in the comment.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM MouvementStock")),
                 movements + 2);
        QCOMPARE(scalar(*f.db,
                        QStringLiteral("SELECT Qte FROM MouvementStock WHERE RefProduit = 3000 "
                                       "AND Commentaire = ? AND NomFournisseur = 'EPI DIFFUSION' "
                                       "AND RefFournisseur = 'RF3000'"),
                        {QStringLiteral("Réception commande n° %1").arg(n)}),
                 4);
        // A line received whole is not received again.
        QCOMPARE(refusalOf([&] {
                     c.recevoir(n, {{3001, 1}}, {}, kToday);
                 }),
                 QStringLiteral("La ligne de l'article 3001 de la commande n° %1 est déjà reçue.")
                     .arg(n));
        QCOMPARE(refusalOf([&] {
                     c.recevoir(n, {{3002, 1}}, {}, kToday);
                 }),
                 QStringLiteral("L'article 3002 n'est pas sur la commande n° %1.").arg(n));
        // An article named twice counts once, with the sum of its units: past the limit,
        // nothing is written.
        QCOMPARE(refusalOf([&] {
                     // The two entries are summed first (600000 + 600000 = 1200000), the total is
                     // refused, and no part of it is written.
                     c.recevoir(n, {{3000, 600000}, {3000, 600000}}, {}, kToday);
                 }),
                 QStringLiteral("Nombre d'unités reçues incorrect pour l'article 3000 : 1200000."));
        QCOMPARE(stock(*f.db, 3000), 4 + 4);
        // The rest: the 6 units still expected.
        QCOMPARE(c.recevoir(n, {}, c.lignes(n), kToday), CommandesFournisseur::Recue);
        QCOMPARE(stock(*f.db, 3000), 4 + 10);
        QCOMPARE(stock(*f.db, 3001), 25);
        QCOMPARE(onOrder(*f.db, 3000), 0);
        // Once more: refused, nothing written.
        QCOMPARE(refusalOf([&] { c.recevoir(n, {}, {}, kToday); }),
                 QStringLiteral("La commande n° %1 a déjà été reçue.").arg(n));
        QCOMPARE(stock(*f.db, 3000), 14);
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM MouvementStock")),
                 movements + 3);
    }

    // An article names its supplier by No, as the stock list does, even where No and the
    // row's own counter differ; the reception's journal names the order's supplier, even
    // after the article moved to another one.
    void supplierReadByItsNumber()
    {
        // Nauto and No are swapped on purpose: Nauto 8 carries No 9 and Nauto 9 carries No 8. An
        // article with NoFournisseur 8 is therefore BETA, as StockGlobal lists it.
        DbFixture f;
        articles(*f.db);
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe) VALUES "
                                           "(8, 9, 'ALPHA'), (9, 8, 'BETA')"));
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET NoFournisseur = 8 WHERE Reference = 3000"));
        const QString listed = text(*f.db, QStringLiteral("SELECT Societe FROM StockGlobal WHERE "
                                                          "Reference = 3000"));
        QCOMPARE(listed, QStringLiteral("BETA"));
        const qint64 n = passAll(*f.db).value(listed);
        QVERIFY(n > 0);
        // The order row references the supplier by Nauto (9, BETA), as the join shows.
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM DetailCommandeFournisseur D "
                                              "JOIN CommandeFournisseur C ON C.NoCommande = "
                                              "D.NoCommande JOIN Fournisseur Fo ON Fo.Nauto = "
                                              "C.NoFournisseur WHERE D.Reference = 3000 AND "
                                              "Fo.Societe = 'BETA'")),
                 1);
        // Moved to EPI DIFFUSION before the delivery came.
        f.db->executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET NoFournisseur = 1 WHERE Reference = 3000"));
        // Received after the article was moved to supplier 1. The journal still takes BETA from
        // the order, not from the article.
        CommandesFournisseur(*f.db).recevoir(n, {{3000, 10}}, {}, kToday);
        QCOMPARE(text(*f.db,
                      QStringLiteral("SELECT NomFournisseur FROM MouvementStock WHERE "
                                     "RefProduit = 3000 AND Commentaire = ?"),
                      {QStringLiteral("Réception commande n° %1").arg(n)}),
                 QStringLiteral("BETA"));
    }

    void twoWorkstationsReceiveOnce_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("entière") << true;
        QTest::newRow("partielle") << false;
    }
    // A second connection stands for another workstation. Both read the lines before either
    // receives, so the second reception works from stale lines and must be refused without
    // changing stock: a full reception says the order is received, and a partial one says it was
    // received on another workstation.
    void twoWorkstationsReceiveOnce()
    {
        QFETCH(bool, whole);
        DbFixture f;
        articles(*f.db);
        const qint64 n = passAll(*f.db).value(QStringLiteral("EPI DIFFUSION"));
        auto other = f.connect();
        CommandesFournisseur here(*f.db);
        CommandesFournisseur there(*other);
        // Both windows show the order as it is now.
        const auto seenHere = here.lignes(n);
        const auto seenThere = there.lignes(n);
        const QList<CommandesFournisseur::Recu> recus =
            whole ? QList<CommandesFournisseur::Recu>{}
                  : QList<CommandesFournisseur::Recu>{{3000, 3}};
        here.recevoir(n, recus, seenHere, kToday);
        const QString refusal = refusalOf([&] { there.recevoir(n, recus, seenThere, kToday); });
        QCOMPARE(refusal, whole ? QStringLiteral("La commande n° %1 a déjà été reçue.").arg(n)
                                : QStringLiteral("La commande n° %1 a déjà été reçue sur un autre "
                                                 "poste : rien n'est enregistré.")
                                      .arg(n));
        QCOMPARE(stock(*f.db, 3000), 4 + (whole ? 10 : 3));
        QCOMPARE(scalar(*f.db,
                        QStringLiteral("SELECT UnitesRecues FROM DetailCommandeFournisseur "
                                       "WHERE NoCommande = ? AND Reference = 3000"),
                        {n}),
                 whole ? 10 : 3);
    }

    // Two workstations with the same proposal: the second to pass it records nothing, and
    // its proposal computed again asks for nothing already ordered.
    void samePropositionPassedTwice()
    {
        // Both proposals are computed before either is passed. The second pass finds the orders
        // already made and is refused as a whole.
        DbFixture f;
        articles(*f.db);
        PropositionCommande here(*f.db), there(*f.db);
        here.calculer(kToday);
        there.calculer(kToday);
        QCOMPARE(CommandesFournisseur(*f.db).passer(here, kToday).size(), 2);
        QVERIFY(refusalOf([&] {
                    CommandesFournisseur(*f.db).passer(there, kToday);
                }).startsWith(QStringLiteral("Des commandes ont été passées ou reçues")));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 2);
        // Recomputed after the first pass, the proposal holds only article 3003, which has no
        // supplier, so passing it creates no order.
        there.calculer(kToday);
        QVERIFY(CommandesFournisseur(*f.db).passer(there, kToday).isEmpty());
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 2);
    }

    void cancelled()
    {
        DbFixture f;
        articles(*f.db);
        const auto orders = passAll(*f.db);
        CommandesFournisseur c(*f.db);
        const qint64 epi = orders.value(QStringLiteral("EPI DIFFUSION"));
        const qint64 pro = orders.value(QStringLiteral("GANTS PRO"));
        // Cancelling frees the units on order, so the proposal asks again for 3002's 6 units.
        c.annuler(pro);
        QCOMPARE(etat(*f.db, pro), QStringLiteral("annulée"));
        QCOMPARE(onOrder(*f.db, 3002), 0);
        QCOMPARE(proposed(*f.db).value(3002), 6);
        QCOMPARE(refusalOf([&] { c.recevoir(pro, {}, {}, kToday); }),
                 QStringLiteral("La commande n° %1 est annulée.").arg(pro));
        // What is left of a partly received order.
        c.recevoir(epi, {{3000, 4}}, {}, kToday);
        c.annuler(epi);
        QCOMPARE(onOrder(*f.db, 3000), 0);
        QCOMPARE(onOrder(*f.db, 3001), 0);
        QCOMPARE(stock(*f.db, 3000), 8);
        QVERIFY(c.ouvertes().isEmpty());
    }

    // "Commandes en cours": the open orders, their value as the lines' cents add up, the
    // late ones said, laid out by the shipped template.
    void listOfOpenOrders()
    {
        DbFixture f;
        articles(*f.db);
        const auto orders = passAll(*f.db);
        // The list is for 10 April: EPI DIFFUSION (due 7 April) is late, GANTS PRO (due 12 April)
        // is not. Column 1 is the order number, 4 the late mark, 6 the line count and 7 the value
        // in euros.
        const ResultTable t = CommandesFournisseur(*f.db).tableEnCours(kToday.addDays(10));
        QCOMPARE(t.rows.size(), 2);
        const ResultTable expected = f.db->queryNative(QStringLiteral(
            "SELECT C.NoCommande, SUM(ROUND(D.Unites * D.PrixAchatUnit * 100)), COUNT(*) FROM "
            "CommandeFournisseur C, DetailCommandeFournisseur D WHERE D.NoCommande = "
            "C.NoCommande GROUP BY C.NoCommande ORDER BY C.NoCommande"));
        for (int i = 0; i < 2; ++i) {
            const auto& row = t.rows[i];
            // Rows are compared in order of order number; the value is checked in cents against
            // the sum of each line rounded to cents.
            QCOMPARE(row.value(1).toLongLong(), expected.rows[i].value(0).toLongLong());
            QCOMPARE(qRound64(row.value(7).toDouble() * 100),
                     expected.rows[i].value(1).toLongLong());
            QCOMPARE(row.value(6).toLongLong(), expected.rows[i].value(2).toLongLong());
            // EPI DIFFUSION expected after 7 days, GANTS PRO after 12.
            QCOMPARE(row.value(4).toString(),
                     row.value(1).toLongLong() == orders.value(QStringLiteral("EPI DIFFUSION"))
                         ? QStringLiteral("en retard")
                         : QString());
        }
        ReportTemplate rpt;
        QString error;
        // The shipped template is found by going up from the test data folder.
        QVERIFY2(ReportTemplate::parse(QDir::cleanPath(QStringLiteral(
                                           AUTOMAT_TEST_DATA "/../../../rpt/CommandesEnCours.RPT")),
                                       &rpt, &error),
                 qPrintable(error));
        ReportLayout layout;
        const ResultTable societe = f.db->query(QStringLiteral("SELECT * FROM InfoSociete"));
        QVERIFY2(ReportLayout::build(rpt, {t, ResultTable(), societe}, &layout, &error),
                 qPrintable(error));
        const QString pdf = f.dir.filePath(QStringLiteral("encours.pdf"));
        QVERIFY2(layout.writePdf(pdf, &error, QStringLiteral("Commandes en cours")),
                 qPrintable(error));
        const QString page = pdfText(pdf);
        // 48,50 € is 45,50 for EPI DIFFUSION plus 3,00 for GANTS PRO.
        QVERIFY2(page.contains(QStringLiteral("Commandes en cours au 10/04/2026")) &&
                     page.contains(QStringLiteral("en retard")) &&
                     page.contains(QStringLiteral("GANTS PRO")) &&
                     page.contains(QStringLiteral("48,50 €")),
                 qPrintable(page));
    }

    // A database of an older version gets the tables and the supplier's address when opened.
    void olderDatabaseGetsTheTables()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("DROP TABLE DetailCommandeFournisseur"));
        f.db->executeNative(QStringLiteral("DROP TABLE CommandeFournisseur"));
        f.db->executeNative(QStringLiteral("ALTER TABLE Fournisseur DROP COLUMN Email"));
        // The fixture's connection is closed before a new one opens the changed file, and that
        // opening adds back the tables and the Email column.
        f.db.reset();
        auto db = f.connect();
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 0);
        QVERIFY(db->columnsOf(QStringLiteral("Fournisseur"))
                    .contains(QStringLiteral("Email"), Qt::CaseInsensitive));
        // Made as a new database makes them: the states are checked, the lines keyed.
        articles(*db);
        QCOMPARE(passAll(*db).size(), 2);
        // The recreated table rejects a state outside the known ones, so the update fails.
        QVERIFY(failureOf([&] {
                    db->executeNative(
                        QStringLiteral("UPDATE CommandeFournisseur SET Etat = 'perdue'"));
                }) != 0);
        // One line each for 3000, 3001 and 3002; 3003 has no supplier.
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM DetailCommandeFournisseur")), 3);
    }

    // The commands: orders passed and mailed through a real SMTP server on loopback, the
    // supplier without an address in the folder given; then received in two steps.
    // The order's mail as the server got it, raw: its own text and subject, the supplier's
    // address typed as mail programs show it, the file's name of accents encoded as
    // RFC 2231 says for a server that offered no SMTPUTF8.
    void orderMailAsTheSupplierGetsIt()
    {
        AUTOMAT_EMBEDDED_ONLY(); // the command's folder names the embedded file
        DbFixture f;
        articles(*f.db);
        // Accents in the company name test the encoding of the file name; the display name in the
        // address tests how To is read.
        f.db->executeNative(QStringLiteral("UPDATE Fournisseur SET Societe = 'SÉCURITÉ GANTS', "
                                           "Email = 'Service Achats <ventes@gants.example>' "
                                           "WHERE Nauto = 2"));
        SmtpPeer smtp;
        QVERIFY(smtp.start());
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The ini file points the command at the fixture's database and at the local SMTP server.
        ini.write((QStringLiteral("[Base de donnée]\nFichier=test.sqlite\n") +
                   smtp.iniSection(QStringLiteral("magasin@exemple.fr")))
                      .toUtf8());
        ini.close();
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
        // The command looks for its report template in "RPT SQL" under the folder given.
        QVERIFY(QFile::copy(QDir::cleanPath(QStringLiteral(
                                AUTOMAT_TEST_DATA "/../../../rpt/PropositionCommande.RPT")),
                            f.dir.filePath(QStringLiteral("RPT SQL/PropositionCommande.RPT"))));
        const Run passed = cmd({"commandes", "--passer", "--envoyer", "--pdf-dans", f.dir.path(),
                                "--dossier", f.dir.path()});
        QVERIFY2(passed.status == 0, qPrintable(passed.out + passed.err));
        const qint64 n =
            scalar(*f.db, QStringLiteral("SELECT NoCommande FROM "
                                         "CommandeFournisseur WHERE NoFournisseur = 2"));
        // The amount is computed with the same rounding to cents per line, then shown as euros and
        // two-digit cents, for example 300 gives "3,00".
        const qint64 cents =
            scalar(*f.db, QStringLiteral("SELECT SUM(CAST(ROUND(Unites * PrixAchatUnit * 100) AS "
                                         "INTEGER)) FROM DetailCommandeFournisseur WHERE "
                                         "NoCommande = %1")
                              .arg(n));
        const qint64 lines = scalar(
            *f.db,
            QStringLiteral("SELECT COUNT(*) FROM DetailCommandeFournisseur WHERE NoCommande = %1")
                .arg(n));
        // The script prints, for the mail sent to GANTS PRO, the decoded subject, the To header,
        // whether the raw header lines are all ASCII, the plain-text body, and the attachment's
        // Content-Disposition and decoded file name.
        const QString py = QStringLiteral(
            "import sys, mailbox\n"
            "from email.header import decode_header, make_header\n"
            "box = mailbox.Maildir(sys.argv[1])\n"
            "for key in box.keys():\n"
            "    raw = box.get_bytes(key)\n"
            "    m = box[key]\n"
            "    if 'ventes@gants.example' not in m['To']:\n"
            "        continue\n"
            "    print(str(make_header(decode_header(m['Subject']))))\n"
            "    print(m['To'])\n"
            "    names = (b'subject', b'to', b'from', b'content-type', b'content-disposition')\n"
            "    head = [l for l in raw.split(b'\\n') if l.split(b':')[0].lower() in names or "
            "l.startswith((b' ', b'\\t'))]\n"
            "    print('headers ascii', all(b < 128 for l in head for b in l))\n"
            "    for part in m.walk():\n"
            "        if part.get_content_type() == 'text/plain':\n"
            "            print(part.get_payload(decode=True).decode('utf-8').replace('\\r', ''), "
            "end='')\n"
            "        if part.get_filename():\n"
            "            print(part['Content-Disposition'])\n"
            "            print(part.get_filename())\n");
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), py, smtp.mailbox()});
        QVERIFY(reader.waitForFinished(30000));
        const QString got = QString::fromUtf8(reader.readAllStandardOutput());
        const QString name = QStringLiteral("Commande %1 SÉCURITÉ GANTS.pdf").arg(n);
        // The command runs on the real date, not kToday. SOCIETE TEST is the company the fixture's
        // InfoSociete gives.
        const QString expected =
            QStringLiteral("Commande n° %1 - SOCIETE TEST\n"
                           "ventes@gants.example\n"
                           "headers ascii True\n"
                           "Bonjour,\n\n"
                           "Veuillez trouver ci-joint notre commande n° %1 du %2 : %3 ligne(s), "
                           "%4,%5 €.\n")
                .arg(n)
                .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))
                .arg(lines)
                .arg(cents / 100)
                .arg(cents % 100, 2, 10, QChar(u'0'));
        QVERIFY2(got.startsWith(expected), qPrintable(got + QStringLiteral("\n---\n") + expected));
        QVERIFY2(!got.contains(QStringLiteral("rapport")), qPrintable(got));
        // In the RFC 2231 form each space becomes %20 and each É becomes its UTF-8 bytes %C3%89.
        QVERIFY2(got.contains(QStringLiteral(
                                  "filename*=UTF-8''Commande%20%1%20S%C3%89CURIT%C3%89%20GANTS.pdf")
                                  .arg(n)),
                 qPrintable(got));
        QVERIFY2(got.trimmed().endsWith(name), qPrintable(got));
        smtp.stop();
    }

    void commands()
    {
        AUTOMAT_EMBEDDED_ONLY(); // the command's folder names the embedded file
        DbFixture f;
        articles(*f.db);
        SmtpPeer smtp;
        QVERIFY(smtp.start());
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[Base de donnée]\nFichier=test.sqlite\n") +
                   smtp.iniSection(QStringLiteral("magasin@exemple.fr")))
                      .toUtf8());
        ini.close();
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("pdf")));
        QVERIFY(QFile::copy(QDir::cleanPath(QStringLiteral(
                                AUTOMAT_TEST_DATA "/../../../rpt/PropositionCommande.RPT")),
                            f.dir.filePath(QStringLiteral("RPT SQL/PropositionCommande.RPT"))));
        const QString folder = f.dir.path();
        // A refused combination says why, and nothing is recorded.
        const Run alone = cmd({"commandes", "--envoyer", "--dossier", folder});
        // Exit code 64 marks a refused combination of options. Neither refused run records an
        // order.
        QCOMPARE(alone.status, 64);
        QVERIFY2(alone.err.contains(QStringLiteral("--envoyer et --pdf-dans vont avec --passer")),
                 qPrintable(alone.err));
        const Run noMail =
            cmd({"commandes", "--passer", "--pdf-dans", folder, "--dossier", folder});
        QCOMPARE(noMail.status, 64);
        QVERIFY2(noMail.err.contains(QStringLiteral("--pdf-dans va avec --envoyer")),
                 qPrintable(noMail.err));
        QCOMPARE(scalar(*f.db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 0);
        const Run passed = cmd({"commandes", "--passer", "--envoyer", "--pdf-dans",
                                f.dir.filePath(QStringLiteral("pdf")), "--dossier", folder});
        QVERIFY2(passed.status == 0, qPrintable(passed.out + passed.err));
        const qint64 epi =
            scalar(*f.db, QStringLiteral("SELECT NoCommande FROM "
                                         "CommandeFournisseur WHERE NoFournisseur = 1"));
        const qint64 pro =
            scalar(*f.db, QStringLiteral("SELECT NoCommande FROM "
                                         "CommandeFournisseur WHERE NoFournisseur = 2"));
        const QDate today = QDate::currentDate();
        // 6 x 0,50 and 10 x 2,35 + 20 x 1,10.
        QVERIFY2(passed.out.contains(
                     QStringLiteral("Commande n° %1 : GANTS PRO, 1 ligne(s), 3,00 €, attendue le "
                                    "%2, envoyée à ventes@gants.example")
                         .arg(pro)
                         .arg(today.addDays(12).toString(QStringLiteral("dd/MM/yyyy")))),
                 qPrintable(passed.out));
        const QString epiPdf =
            f.dir.filePath(QStringLiteral("pdf/Commande %1 EPI DIFFUSION.pdf").arg(epi));
        QVERIFY2(passed.out.contains(
                     QStringLiteral("Commande n° %1 : EPI DIFFUSION, 2 ligne(s), 45,50 €, attendue "
                                    "le %2, PDF : %3")
                         .arg(epi)
                         .arg(today.addDays(7).toString(QStringLiteral("dd/MM/yyyy")), epiPdf)),
                 qPrintable(passed.out));
        QVERIFY2(passed.out.contains(QStringLiteral("1 article(s) sans fournisseur")),
                 qPrintable(passed.out));
        const QString page = pdfText(epiPdf);
        // Each PDF holds only its own supplier's lines: RF3002 belongs to the GANTS PRO order.
        QVERIFY2(page.contains(QStringLiteral("RF3000")) &&
                     page.contains(QStringLiteral("RF3001")) &&
                     !page.contains(QStringLiteral("RF3002")) &&
                     page.contains(QStringLiteral("Commande n° %1").arg(epi)),
                 qPrintable(page));
        // The mail as the server got it.
        const QString py = QStringLiteral(
            "import sys, mailbox\n"
            "msgs = list(mailbox.Maildir(sys.argv[1]))\n"
            "print(len(msgs))\n"
            "for m in msgs:\n"
            "    print(m['To'])\n"
            "    for part in m.walk():\n"
            "        if part.get_filename():\n"
            "            open(sys.argv[2], 'wb').write(part.get_payload(decode=True))\n");
        QProcess reader;
        const QString mailed = f.dir.filePath(QStringLiteral("recu.pdf"));
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), py, smtp.mailbox(), mailed});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"1", "ventes@gants.example"}));
        QVERIFY(pdfText(mailed).contains(QStringLiteral("RF3002")));
        smtp.stop();

        // Received in two steps, then once too often.
        const QString n = QString::number(epi);
        // --article without --unites is refused as usage (64).
        QCOMPARE(
            cmd({"reception", "--commande", n, "--article", "3000", "--dossier", folder}).status,
            64);
        const Run part = cmd({"reception", "--commande", n, "--article", "3000", "--unites", "4",
                              "--dossier", folder});
        QVERIFY2(part.status == 0, qPrintable(part.out + part.err));
        QVERIFY2(part.out.contains(QStringLiteral("Commande n° %1 : partiellement reçue").arg(epi)),
                 qPrintable(part.out));
        QCOMPARE(stock(*f.db, 3000), 4 + 4);
        QCOMPARE(onOrder(*f.db, 3000), 6);
        // With no article named, the rest is received: 6 more units of 3000, which makes 10 of 10.
        const Run rest = cmd({"reception", "--commande", n, "--dossier", folder});
        QVERIFY2(rest.status == 0, qPrintable(rest.out + rest.err));
        QVERIFY2(rest.out.contains(QStringLiteral("3000 Article : +6 (reçues 10 / 10)")),
                 qPrintable(rest.out));
        QCOMPARE(stock(*f.db, 3000), 4 + 10);
        QCOMPARE(stock(*f.db, 3001), 0 + 20);
        QCOMPARE(etat(*f.db, epi), QStringLiteral("reçue"));
        const Run again = cmd({"reception", "--commande", n, "--dossier", folder});
        // Receiving again exits with 1, not 64: the options are valid, but the order refuses the
        // reception.
        QCOMPARE(again.status, 1);
        QVERIFY2(again.err.contains(QStringLiteral("a déjà été reçue")), qPrintable(again.err));
        QCOMPARE(stock(*f.db, 3000), 14);
        const Run cancel = cmd(
            {"reception", "--commande", QString::number(pro), "--annuler", "--dossier", folder});
        QCOMPARE(cancel.status, 0);
        QCOMPARE(etat(*f.db, pro), QStringLiteral("annulée"));
    }
};

// QTEST_MAIN, unlike the other file's QTEST_GUILESS_MAIN, creates a full application object.
QTEST_MAIN(TstCommandesFournisseur)
#include "tst_commandesfournisseur.moc"
