#include "stock/CommandesFournisseur.h"
#include "stock/PropositionCommande.h"
#include "tests/common/DbFixture.h"
#include "tests/common/SqlProbe.h"

#include "core/Refusal.h"

#include <QtTest>

namespace
{
const QDate kToday(2026, 3, 31);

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
    db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET StockAlert = NULL"));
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
    PropositionCommande p(db);
    p.calculer(kToday);
    QHash<QString, qint64> out;
    for (const auto& c : CommandesFournisseur(db).passer(p, kToday))
        out.insert(c.societe, c.numero);
    return out;
}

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
        while (p.fournisseurs().at(epi).societe != QLatin1String("EPI DIFFUSION"))
            ++epi;
        QCOMPARE(p.fournisseurs().at(epi).lignes.at(1).reference, qint64(3001));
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
        QVERIFY(!ouvertes[0].enRetard(QDate(2026, 4, 7)));
        QVERIFY(ouvertes[0].enRetard(QDate(2026, 4, 8)));
    }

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

    void twoWorkstationsReceiveOnce_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("entière") << true;
        QTest::newRow("partielle") << false;
    }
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

    void cancelled()
    {
        DbFixture f;
        articles(*f.db);
        const auto orders = passAll(*f.db);
        CommandesFournisseur c(*f.db);
        const qint64 epi = orders.value(QStringLiteral("EPI DIFFUSION"));
        const qint64 pro = orders.value(QStringLiteral("GANTS PRO"));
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

    // A database of an older version gets the tables and the supplier's address when opened.
    void olderDatabaseGetsTheTables()
    {
        DbFixture f;
        f.db->executeNative(QStringLiteral("DROP TABLE DetailCommandeFournisseur"));
        f.db->executeNative(QStringLiteral("DROP TABLE CommandeFournisseur"));
        f.db->executeNative(QStringLiteral("ALTER TABLE Fournisseur DROP COLUMN Email"));
        f.db.reset();
        auto db = f.connect();
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM CommandeFournisseur")), 0);
        QVERIFY(db->columnsOf(QStringLiteral("Fournisseur"))
                    .contains(QStringLiteral("Email"), Qt::CaseInsensitive));
        // Made as a new database makes them: the states are checked, the lines keyed.
        articles(*db);
        QCOMPARE(passAll(*db).size(), 2);
        QVERIFY(failureOf([&] {
                    db->executeNative(
                        QStringLiteral("UPDATE CommandeFournisseur SET Etat = 'perdue'"));
                }) != 0);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM DetailCommandeFournisseur")), 3);
    }
};

QTEST_GUILESS_MAIN(TstCommandesFournisseur)
#include "tst_commandesfournisseur.moc"
