/*
 * Checks the order proposal: for each article at or below its alert level, how many packs to
 * order, worked out from stock, lead time and the units sold over the 30 days ending on the given
 * day, then grouped by supplier. The article and sale helpers insert rows directly, and each test
 * first clears the alert level of the fixture's own articles so only its own articles are
 * candidates. Expected figures are worked out independently, by hand or with a separate SQL query,
 * then compared with PropositionCommande itself or with the automat command's text, workbook and
 * per-supplier PDF output. None of these paths may change the stock.
 */
#include "stock/PropositionCommande.h"
#include "tests/common/DbFixture.h"

#include "formats/XlsTemplate.h"

#include <QProcess>
#include <QtTest>

namespace
{
// The 30 days end on kToday: its first second and last second both count, while the second before
// and the second after do not, as the sales in quantities place them.
const QDate kToday(2026, 3, 31); // the 30 days: 02/03/2026 to 31/03/2026

// An article at the proposal's mercy: only it has an alert level.
void article(Database& db, qint64 reference, int stock, int alert, const QVariant& delai,
             const QVariant& pack, const QVariant& supplier, double price)
{
    // RefFournisseur is "RF" followed by the reference, which the PDF checks look for on each
    // page; a NULL supplier puts the article in the group without supplier.
    db.executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, RefFournisseur, "
                                    "Designation, QteEnStock, StockAlert, DelaiLivraison, "
                                    "QteParPaket, NoFournisseur, PrixAchatUnit) VALUES (?, ?, "
                                    "'Article', ?, ?, ?, ?, ?, ?)"),
                     {reference, QStringLiteral("RF%1").arg(reference), stock, alert, delai, pack,
                      supplier, price});
}

// A sale of n units of the article: paired by nove, or by NumVente as older lines.
void sale(Database& db, qint64 reference, int n, const QString& when, bool nove)
{
    // Static, so NumVente keeps growing across calls and data rows in the process: the first sale
    // is 7001, the next 7002, and no two sales share a number.
    static int numVente = 7000;
    ++numVente;
    db.executeNative(QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, "
                                    "Utilisateur) VALUES (?, ?, 1, '100001')"),
                     {numVente, when});
    // The Ventes row's generated id; a newer detail line stores it in nove, an older one leaves
    // nove NULL and is matched through NumVente alone, and both kinds must be counted.
    const QVariant no = db.lastInsertId();
    db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                    "Quantite) VALUES (?, ?, ?, ?)"),
                     {nove ? no : QVariant(), numVente, reference, n});
}
} // namespace

class TstPropositionCommande : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row's packs follow alert + lead time x units sold in the 30 days / 30 - stock, divided
    // by the pack size (0 or NULL meaning 1) and rounded up, with at least one pack for an article
    // at its alert level.
    void quantities_data()
    {
        QTest::addColumn<int>("stock");
        QTest::addColumn<int>("alert");
        QTest::addColumn<QVariant>("delai");
        QTest::addColumn<QVariant>("pack");
        QTest::addColumn<int>("sold");     // within the 30 days, half of it by NumVente only
        QTest::addColumn<qint64>("packs"); // worked out by hand
        // 10 + 7 x 60 / 30 - 4 = 20 units: 2 packs of 10.
        QTest::newRow("délai et paquets")
            << 4 << 10 << QVariant(7) << QVariant(10) << 60 << qint64(2);
        // 10 + 7 x 61 / 30 - 4 = 20,23: 3 packs of 10.
        QTest::newRow("au paquet supérieur")
            << 4 << 10 << QVariant(7) << QVariant(10) << 61 << qint64(3);
        // 10 + 5 x 30 / 30 - 4 = 11 units, packs of one.
        QTest::newRow("paquet de 0") << 4 << 10 << QVariant(5) << QVariant(0) << 30 << qint64(11);
        // A NULL pack size behaves like 0: the same 11 packs of one.
        QTest::newRow("paquet nul") << 4 << 10 << QVariant(5) << QVariant() << 30 << qint64(11);
        // 10 - 4 = 6 units: no sale, no lead time counted.
        QTest::newRow("aucune vente") << 4 << 10 << QVariant(12) << QVariant(4) << 0 << qint64(2);
        // Without a lead time the 90 units sold add nothing, so 6 packs of one.
        QTest::newRow("délai nul") << 4 << 10 << QVariant() << QVariant(1) << 90 << qint64(6);
        // At the alert level, nothing out: one pack all the same.
        QTest::newRow("au niveau d'alerte")
            << 10 << 10 << QVariant(3) << QVariant(6) << 0 << qint64(1);
        // Above the alert level the article is left out altogether, though 10 + 3 x 30 / 30 - 11 =
        // 2 units would be missing; packs == 0 makes quantities expect no supplier at all.
        QTest::newRow("au-dessus de l'alerte")
            << 11 << 10 << QVariant(3) << QVariant(6) << 30 << qint64(0);
    }

    void quantities()
    {
        QFETCH(int, stock);
        QFETCH(int, alert);
        QFETCH(QVariant, delai);
        QFETCH(QVariant, pack);
        QFETCH(int, sold);
        QFETCH(qint64, packs);
        DbFixture f;
        // Clears the fixture articles' alert levels so article 3000 is the only candidate and the
        // proposal has at most one line.
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
        article(*f.db, 3000, stock, alert, delai, pack, 1, 2.35);
        // Half the sales at the window's first second with nove, the rest at its last second by
        // NumVente only: 61 splits into 30 and 31.
        sale(*f.db, 3000, sold / 2, QStringLiteral("2026-03-02 00:00:00"), true);
        sale(*f.db, 3000, sold - sold / 2, QStringLiteral("2026-03-31 23:59:59"), false);
        // Outside the 30 days.
        sale(*f.db, 3000, 50, QStringLiteral("2026-03-01 23:59:59"), true);
        // With the sale above, these sit one second either side of the window; the cross-check
        // below must leave their 100 units out.
        sale(*f.db, 3000, 50, QStringLiteral("2026-04-01 00:00:00"), true);
        // What went out in the 30 days, read here another way.
        const qint64 out =
            f.db->queryNative(
                    QStringLiteral("SELECT COALESCE(SUM(D.Quantite), 0) FROM DetailVente D "
                                   "WHERE D.Reference = 3000 AND EXISTS (SELECT 1 FROM Ventes "
                                   "V WHERE V.LaDate >= '2026-03-02 00:00:00' AND V.LaDate < "
                                   "'2026-04-01 00:00:00' AND ((D.nove IS NOT NULL AND D.nove "
                                   "= V.No) OR (D.nove IS NULL AND D.NumVente = V.NumVente)))"))
                .rows.first()
                .value(0)
                .toLongLong();
        // The separate query pairs each detail line with its sale by nove when present, else by
        // NumVente, confirming the inserted data before the proposal is judged.
        QCOMPARE(out, qint64(sold));

        PropositionCommande p(*f.db);
        p.calculer(kToday);
        // Zero packs means the article is not proposed, so no supplier group exists.
        if (packs == 0) {
            QVERIFY(p.fournisseurs().isEmpty());
            return;
        }
        QCOMPARE(p.fournisseurs().size(), 1);
        const auto& fo = p.fournisseurs().first();
        QCOMPARE(fo.societe, QStringLiteral("EPI DIFFUSION"));
        QCOMPARE(fo.lignes.size(), 1);
        const auto& l = fo.lignes.first();
        QCOMPARE(l.reference, qint64(3000));
        QCOMPARE(l.sortis30, out);
        QCOMPARE(l.paquets, packs);
        // A NULL or 0 pack size means one unit per pack; 2 packs of 10 give 20 units, and 20 x 235
        // = 4700 cents.
        const qint64 perPack = qMax(1, pack.toInt());
        QCOMPARE(l.unites(), packs * perPack);
        QCOMPARE(l.montant().cents(), 235 * packs * perPack);
        QCOMPARE(fo.total(), l.montant());
        // The proposal's text must carry the rule text that PropositionCommande::regle returns.
        QVERIFY(p.texte().contains(PropositionCommande::regle()));
    }

    // Grouped by supplier, an article without one apart; the user's changes.
    void suppliersAndChanges()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe, "
                                           "NomContact, Ville) VALUES (2, 2, 'ALPHA EPI', "
                                           "'Mme Durand', 'LYON')"));
        // No stock, no lead time and packs of one, so each article's packs equal its alert level:
        // 5, 3, 2 and 1.
        article(*f.db, 3000, 0, 5, 0, 1, 1, 1.5);
        article(*f.db, 3001, 0, 3, 0, 1, 2, 2.0);
        article(*f.db, 3002, 0, 2, 0, 1, 2, 4.0);
        article(*f.db, 3003, 0, 1, 0, 1, QVariant(), 1.0);
        PropositionCommande p(*f.db);
        p.calculer(kToday);
        QCOMPARE(p.fournisseurs().size(), 3);
        QStringList names;
        for (const auto& fo : p.fournisseurs())
            names << fo.societe;
        // The group without supplier comes first, then the suppliers in order of company name.
        QCOMPARE(names, (QStringList{"Sans fournisseur", "ALPHA EPI", "EPI DIFFUSION"}));
        const auto& alpha = p.fournisseurs().at(1);
        QCOMPARE(alpha.contact, QStringLiteral("Mme Durand"));
        // 3 packs at 2,00 and 2 at 4,00 give 1400 cents for the second group.
        QCOMPARE(alpha.total().cents(), qint64(3 * 200 + 2 * 400));
        p.changerPaquets(1, 0, 10);
        QCOMPARE(p.fournisseurs().at(1).total().cents(), qint64(10 * 200 + 2 * 400));
        // A line set to 0 packs is removed from its group.
        p.changerPaquets(1, 1, 0);
        QCOMPARE(p.fournisseurs().at(1).lignes.size(), 1);
        // Removing the only line of the first group removes the group itself, leaving two.
        p.changerPaquets(0, 0, 0);
        QCOMPARE(p.fournisseurs().size(), 2);
        // Nothing is written to the stock.
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT SUM(QteEnStock) FROM ArticleEnStock "
                                                  "WHERE Reference >= 3000"))
                     .rows.first()
                     .value(0)
                     .toInt(),
                 0);
    }

    // The command: the proposal of today as text and as one workbook for all suppliers.
    void command()
    {
        AUTOMAT_EMBEDDED_ONLY(); // the command's folder names the embedded file
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
        // 10 + 7 x 60 / 30 - 4 = 20 units: 2 packs of 10, at 2,35.
        article(*f.db, 3000, 4, 10, 7, 10, 1, 2.35);
        // Dated today so the sale falls in the 30 days the command counts from the current date:
        // 10 + 7 x 60 / 30 - 4 = 20 units, 2 packs of 10, 20 x 2,35 = 47,00.
        sale(*f.db, 3000, 60, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
             true);
        // The ini written into the folder passed with --dossier names test.sqlite as the database
        // file.
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=test.sqlite\n");
        ini.close();
        const QString xls = f.dir.filePath(QStringLiteral("commande.xls"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("commandes"), QStringLiteral("--xls"),
                                              xls, QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // The output is French text with comma decimals and the euro sign, so the checks below
        // match it literally.
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("2 paquet(s) de 10 = 20")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Total EPI DIFFUSION : 47,00 €")), qPrintable(out));
        QList<QVariantList> rows;
        QString error;
        // In each workbook row, column 1 holds the reference, column 4 the packs, column 6 the
        // units and column 8 the amount.
        QVERIFY2(XlsTemplate::readRows(xls, QString(), 20, &rows, &error), qPrintable(error));
        bool found = false;
        for (const QVariantList& r : rows)
            if (r.value(1).toLongLong() == 3000) {
                found = true;
                QCOMPARE(r.value(4).toInt(), 2);
                QCOMPARE(r.value(6).toInt(), 20);
                QCOMPARE(r.value(8).toDouble(), 47.0);
            }
        QVERIFY(found);
        // The command only proposes: the stock of 3000 stays at 4.
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE "
                                                  "Reference = 3000"))
                     .rows.first()
                     .value(0)
                     .toInt(),
                 4);
    }

    // --pdf: one file per supplier, each with its own lines and total, the rule at the foot.
    void commandPdf()
    {
        AUTOMAT_EMBEDDED_ONLY(); // the command's folder names the embedded file
        DbFixture f;
        f.db->executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
        f.db->executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe, "
                                           "NomContact, Ville) VALUES (2, 2, 'ALPHA EPI', "
                                           "'Mme Durand', 'LYON')"));
        // Sales at 08:00 today fall within the 30 days the command counts.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 08:00:00"));
        // Articles 3000 and 3001 go to supplier 1, 3002 and 3003 to the supplier inserted above,
        // and 3004 to none.
        article(*f.db, 3000, 4, 10, 7, 10, 1, 2.35);
        sale(*f.db, 3000, 61, today, true);
        article(*f.db, 3001, 0, 3, 0, 0, 1, 1.99);
        article(*f.db, 3002, 1, 5, 2, QVariant(), 2, 0.45);
        sale(*f.db, 3002, 15, today, true);
        article(*f.db, 3003, 2, 2, 0, 6, 2, 12.10);
        article(*f.db, 3004, 0, 1, 0, 1, QVariant(), 3.0);
        // Each supplier's total in cents: the packs rounded up (one at least), each line's
        // amount rounded, then summed.
        const ResultTable expected = f.db->queryNative(QStringLiteral(
            "SELECT Fo.Societe, SUM(ROUND(MAX(1, (30 * A.StockAlert + "
            "COALESCE(A.DelaiLivraison, 0) * COALESCE(S.q, 0) - 30 * A.QteEnStock + 30 * A.pk - "
            "1) / (30 * A.pk)) * A.pk * A.PrixAchatUnit * 100)) FROM (SELECT *, CASE WHEN "
            "COALESCE(QteParPaket, 0) = 0 THEN 1 ELSE QteParPaket END AS pk FROM ArticleEnStock "
            "WHERE Reference >= 3000) A INNER JOIN Fournisseur Fo ON Fo.Nauto = A.NoFournisseur "
            "LEFT JOIN (SELECT D.Reference, SUM(D.Quantite) AS q FROM DetailVente D INNER JOIN "
            "Ventes V ON V.No = D.nove GROUP BY D.Reference) S ON S.Reference = A.Reference "
            "GROUP BY Fo.Societe ORDER BY Fo.Societe"));
        // The inner join leaves out 3004, which has no supplier, so two groups come back, ordered
        // by company name; (x + 30 x pk - 1) / (30 x pk) in integer division rounds the packs up.
        QCOMPARE(expected.rows.size(), 2);
        // By hand: 3 x 10 x 2,35 + 3 x 1,99 and 5 x 0,45 + 6 x 12,10.
        QCOMPARE(expected.rows[0][1].toLongLong(), qint64(225 + 7260));
        // 3000: 30 x 10 + 7 x 61 - 30 x 4 = 607, and (607 + 299) / 300 = 3 packs of 10 at 2,35;
        // 3001: 3 packs of one at 1,99.
        QCOMPARE(expected.rows[1][1].toLongLong(), qint64(7050 + 597));

        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=test.sqlite\n");
        ini.close();
        // The report layout PropositionCommande.RPT is copied from the source tree into a "RPT
        // SQL" folder under the folder passed with --dossier.
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
        // There is no data folder here: the path is read without it.
        QVERIFY(QFile::copy(QDir::cleanPath(QStringLiteral(
                                AUTOMAT_TEST_DATA "/../../../rpt/PropositionCommande.RPT")),
                            f.dir.filePath(QStringLiteral("RPT SQL/PropositionCommande.RPT"))));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("commandes"), QStringLiteral("--pdf"),
                                              f.dir.filePath(QStringLiteral("commande.pdf")),
                                              QStringLiteral("--dossier"), f.dir.path()});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // If the exit code is not 0, the failure message shows both standard output and standard
        // error.
        QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
        // In the list's order: the articles without a supplier, then by company.
        const QStringList files{"commande-01.pdf", "commande-02.pdf", "commande-03.pdf"};
        // One file per group, each with a two-digit number added to the given name; three groups,
        // so there is no fourth file.
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("commande-04.pdf"))));
        const QStringList societes{"Sans fournisseur", "ALPHA EPI", "EPI DIFFUSION"};
        const QList<QStringList> references{{"RF3004"}, {"RF3002", "RF3003"}, {"RF3000", "RF3001"}};
        // Each PDF is turned back into text with its layout kept; it must name exactly its own
        // group's references and none of the others'.
        for (int i = 0; i < files.size(); ++i) {
            const QString pdf = f.dir.filePath(files[i]);
            QVERIFY2(QFile::exists(pdf), qPrintable(out));
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString page = QString::fromUtf8(text.readAllStandardOutput());
            for (const QString& ref : QStringList{"RF3000", "RF3001", "RF3002", "RF3003", "RF3004"})
                QVERIFY2(page.contains(ref) == references[i].contains(ref), qPrintable(page));
            QVERIFY2(page.contains(QStringLiteral("Quantité proposée")), qPrintable(page));
            QVERIFY2(page.contains(QStringLiteral("arrondie au paquet supérieur")),
                     qPrintable(page));
            // The supplier named once at the head of the sheet, and once on its total.
            QCOMPARE(page.count(societes[i]), 2);
            // The expected query has no group without supplier, so that file's total is not
            // compared.
            if (i == 0)
                continue;
            // expected.rows is ordered by company and lacks the group without supplier, so file i
            // matches row i - 1; 7485 cents is written "74,85 €".
            const qint64 cents = expected.rows[i - 1][1].toLongLong();
            QCOMPARE(expected.rows[i - 1][0].toString(), societes[i]);
            const QString amount =
                QStringLiteral("%1,%2 €").arg(cents / 100).arg(cents % 100, 2, 10, QChar(u'0'));
            bool found = false;
            // found is overwritten on each matching line, so the last line naming this supplier's
            // total decides.
            for (const QString& line : page.split(u'\n'))
                if (line.contains(QStringLiteral("Total ") + societes[i]))
                    found = line.contains(amount);
            QVERIFY2(found, qPrintable(amount + QStringLiteral("\n") + page));
        }
        // Nothing written to the stock.
        QCOMPARE(f.db->queryNative(QStringLiteral("SELECT SUM(QteEnStock) FROM ArticleEnStock "
                                                  "WHERE Reference >= 3000"))
                     .rows.first()
                     .value(0)
                     .toInt(),
                 7);
    }
};

QTEST_GUILESS_MAIN(TstPropositionCommande)
#include "tst_propositioncommande.moc"
