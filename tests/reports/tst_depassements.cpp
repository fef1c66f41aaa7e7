/*
 * Tests DepassementsDroits, which compares what each employee took of each article over a period
 * with what the quota allows. The result falls into three lists: overruns (depassements), articles
 * outside the profile (horsProfil) and employees without a profile (sansProfil). addSale writes a
 * header and detail line pair, `taken` reads back independently what employee 100001 took, and
 * priceCents gives the unit price used to check each line's value. A data-driven test checks how
 * the allowance is rounded and how sale lines are paired and bounded. Another works on the
 * fixture's February to check grouping, the table and the text, and the last runs the command-line
 * tool for text and PDF output.
 */
#include "reports/DepassementsDroits.h"
#include "tests/common/DbFixture.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace
{
using Ligne = DepassementsDroits::Ligne;

// A sale of the employee 100001: "date|type|quantity|reference|pairing", the line paired
// with its header by nove or, as older lines, by NumVente only.
void addSale(Database& db, const QString& spec, int numVente)
{
    // The spec holds, in order, the date, movement type, quantity, article reference and pairing
    // word; each field is read by position.
    const QStringList p = spec.split(u'|');
    db.executeNative(QStringLiteral("INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, "
                                    "Utilisateur, Nom) VALUES (?, ?, ?, '100001', 'MARTIN')"),
                     {numVente, p.at(0), p.at(1).toInt()});
    // The header's generated id is the value a detail line's nove points to; `taken` pairs D.nove
    // with V.No.
    const QVariant no = db.lastInsertId();
    // With "nove" the line is tied to this header by its id. With any other word, nove is null and
    // the line pairs only through NumVente.
    db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                    "Quantite) VALUES (?, ?, ?, ?)"),
                     {p.at(4) == QLatin1String("nove") ? no : QVariant(), numVente,
                      p.at(3).toLongLong(), p.at(2).toInt()});
}

// What the employee 100001 took of the article between the two bounds, read here in
// another form than the program's: each line once, kept when a sale of his pairs with it.
qint64 taken(Database& db, qint64 reference, const QString& from, const QString& to)
{
    // EXISTS counts each detail line once, even if several headers match it. The bounds are
    // half-open, `from` included and `to` excluded, so callers pass the day after the last day at
    // 00:00:00.
    return db
        .queryNative(
            QStringLiteral("SELECT COALESCE(SUM(D.Quantite), 0) FROM DetailVente D WHERE "
                           "D.Reference = ? AND EXISTS (SELECT 1 FROM Ventes V WHERE "
                           "V.Utilisateur = '100001' AND V.LaDate >= ? AND V.LaDate < ? AND "
                           "((D.nove IS NOT NULL AND D.nove = V.No) OR (D.nove IS NULL AND "
                           "D.NumVente = V.NumVente)))"),
            {reference, from, to})
        .rows.first()
        .value(0)
        .toLongLong();
}

qint64 priceCents(Database& db, qint64 reference)
{
    const QVariant p =
        db.queryNative(QStringLiteral("SELECT PrixAchatUnit FROM ArticleEnStock WHERE "
                                      "Reference = ?"),
                       {reference})
            .rows.first()
            .value(0);
    // A null unit price counts as 0; otherwise the price becomes whole cents, so 3.20 gives 320.
    return p.isNull() ? 0 : qRound64(p.toDouble() * 100);
}
} // namespace

class TstDepassements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `permis` is the quota scaled to the period's days and rounded. The rows pin the half-way
    // cases: 2,5 gives 2 and 3,5 gives 4, so a half goes to the even number.
    void entitlementAgainstTaken_data()
    {
        QTest::addColumn<int>("qte");         // allowed...
        QTest::addColumn<int>("periodicite"); // ...every so many days, article 1000
        QTest::addColumn<QDate>("du");
        QTest::addColumn<QDate>("au");
        QTest::addColumn<QStringList>("sales");
        QTest::addColumn<qint64>("reference"); // the article looked at
        QTest::addColumn<qint64>("permis");    // worked out by hand
        const QDate j1(2026, 1, 1);
        // 2 × 31 / 30 = 2,07, which gives 2; 3 taken, so 1 over.
        QTest::newRow("31 jours, 2 tous les 30 jours: 2,07 donne 2")
            << 2 << 30 << j1 << QDate(2026, 1, 31)
            << QStringList{"2026-01-05 10:00:00|1|3|1000|nove"} << qint64(1000) << qint64(2);
        QTest::newRow("5 jours, 1 tous les 2 jours: 2,5 donne 2")
            << 1 << 2 << j1 << QDate(2026, 1, 5) << QStringList{"2026-01-02 10:00:00|1|3|1000|nove"}
            << qint64(1000) << qint64(2);
        QTest::newRow("7 jours, 1 tous les 2 jours: 3,5 donne 4")
            << 1 << 2 << j1 << QDate(2026, 1, 7) << QStringList{"2026-01-02 10:00:00|1|4|1000|nove"}
            << qint64(1000) << qint64(4);
        // Movement types 1 and 3 both count: 2 + 2 = 4 taken against 2 allowed.
        QTest::newRow("machine et comptoir")
            << 2 << 30 << j1 << QDate(2026, 1, 31)
            << QStringList{"2026-01-05 10:00:00|1|2|1000|nove", "2026-01-06 10:00:00|3|2|1000|nove"}
            << qint64(1000) << qint64(2);
        // One line paired by nove and one by NumVente only: 1 + 2 = 3 taken.
        QTest::newRow("lignes sans nove") << 2 << 30 << j1 << QDate(2026, 1, 31)
                                          << QStringList{"2026-01-05 10:00:00|1|1|1000|nove",
                                                         "2026-01-06 10:00:00|1|2|1000|numvente"}
                                          << qint64(1000) << qint64(2);
        // Only the sales of 1 January at 00:00:00 and 31 January at 23:59:59 fall inside the
        // period: 1 + 2 = 3 against 2.
        QTest::newRow("bornes de la période")
            << 2 << 30 << j1 << QDate(2026, 1, 31)
            << QStringList{"2025-12-31 23:59:59|1|5|1000|nove", "2026-01-01 00:00:00|1|1|1000|nove",
                           "2026-01-31 23:59:59|3|2|1000|nove", "2026-02-01 00:00:00|1|5|1000|nove"}
            << qint64(1000) << qint64(2);
        // 1003 has no quota, so its allowance is 0 and its one unit is listed among the articles
        // outside the profile.
        QTest::newRow("article hors du profil")
            << 2 << 30 << j1 << QDate(2026, 1, 31)
            << QStringList{"2026-01-05 10:00:00|1|1|1003|nove"} << qint64(1003) << qint64(0);
        // 10 × 365 / 7 = 521,43, which gives 521; 500 + 22 = 522 taken, so 1 over.
        QTest::newRow("an, 10 tous les 7 jours")
            << 10 << 7 << j1 << QDate(2026, 12, 31)
            << QStringList{"2026-03-05 10:00:00|1|500|1000|nove",
                           "2026-09-05 10:00:00|3|22|1000|numvente"}
            << qint64(1000) << qint64(521);
    }

    void entitlementAgainstTaken()
    {
        QFETCH(int, qte);
        QFETCH(int, periodicite);
        QFETCH(QDate, du);
        QFETCH(QDate, au);
        QFETCH(QStringList, sales);
        QFETCH(qint64, reference);
        QFETCH(qint64, permis);
        DbFixture f;
        // The fixture's sales and quotas are cleared, so only this row's sales and its single
        // quota on 1000 take part.
        f.db->executeNative(QStringLiteral("DELETE FROM DetailVente"));
        f.db->executeNative(QStringLiteral("DELETE FROM Ventes"));
        f.db->executeNative(QStringLiteral("DELETE FROM Quota"));
        f.db->executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, "
                                           "Periodicite) VALUES (1, 1000, ?, ?)"),
                            {qte, periodicite});
        // Each sale gets its own NumVente from 900 up, so a line paired by NumVente reaches only
        // its own header.
        for (int i = 0; i < sales.size(); ++i)
            addSale(*f.db, sales.at(i), 900 + i);
        // `to` is the day after `au`, so the whole last day counts in the half-open range.
        const qint64 pris =
            taken(*f.db, reference, du.toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                  au.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        // Every row takes at least one unit, so no case passes with nothing measured.
        QVERIFY(pris > 0);

        DepassementsDroits d(*f.db);
        d.calculer(Periode(du, au));
        // Only employee 100001 has sales here, so no employee is listed as having no profile.
        QVERIFY(d.sansProfil().isEmpty());
        // An article the profile does not name is listed apart, not as an overrun.
        const bool inProfile =
            f.db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Quota WHERE NoQota = 1 AND "
                                             "RefArticle = ?"),
                              {reference})
                .rows[0][0]
                .toInt() > 0;
        // At or under the allowance, no line is produced in either list.
        if (pris <= permis) {
            QVERIFY(d.depassements().isEmpty());
            QVERIFY(d.horsProfil().isEmpty());
            return;
        }
        // An overrun goes to depassements if the article is in the quota, otherwise to horsProfil,
        // never to both.
        QCOMPARE(d.depassements().size(), inProfile ? 1 : 0);
        QCOMPARE(d.horsProfil().size(), inProfile ? 0 : 1);
        const Ligne& l = inProfile ? d.depassements().first() : d.horsProfil().first();
        QCOMPARE(l.badge, QStringLiteral("100001"));
        QCOMPARE(l.nomSite, QStringLiteral("LYON"));
        QCOMPARE(l.nomService, QStringLiteral("PRODUCTION"));
        QCOMPARE(l.reference, reference);
        QCOMPARE(l.pris, pris);
        QCOMPARE(l.permis, permis);
        QCOMPARE(l.depassement, pris - permis);
        // The value is the unit price times the overrun, in cents.
        QCOMPARE(l.valeur.cents(), priceCents(*f.db, reference) * (pris - permis));
    }

    // The fixture's February: MARTIN (profile 2 units of 1000 every 30 days) took 3 of
    // 1000 and 2 of 1001, which his profile does not name; D'ALMEIDA has no profile.
    void groupsAndEmployeesWithoutProfile()
    {
        DbFixture f;
        DepassementsDroits d(*f.db);
        // With this period, 2 × 28 / 30 = 1,87, which gives 2 allowed.
        d.calculer(Periode(QDate(2026, 2, 1), QDate(2026, 2, 28)));
        // 2 x 28 / 30 = 1,87: 2 allowed. 1001 is not in his profile: listed apart.
        QCOMPARE(d.depassements().size(), 1);
        QCOMPARE(d.horsProfil().size(), 1);
        const Ligne& a = d.depassements().at(0);
        QCOMPARE(a.reference, qint64(1000));
        QCOMPARE(a.pris, taken(*f.db, 1000, QStringLiteral("2026-02-01 00:00:00"),
                               QStringLiteral("2026-03-01 00:00:00")));
        QCOMPARE(a.pris, qint64(3));
        QCOMPARE(a.permis, qint64(2));
        // 1 over at 3,20 gives 320 cents.
        QCOMPARE(a.valeur.cents(), qint64(320));
        const Ligne& b = d.horsProfil().at(0);
        QCOMPARE(b.reference, qint64(1001));
        QCOMPARE(b.permis, qint64(0));
        QCOMPARE(b.depassement, qint64(2));
        // 1001 has no quota: all 2 units are over, 2 × 320 = 640 cents.
        QCOMPARE(b.valeur.cents(), qint64(640));

        // Without a profile: everything taken, whatever the pairing.
        const ResultTable expected = f.db->queryNative(QStringLiteral(
            "SELECT D.Reference, SUM(D.Quantite) FROM DetailVente D, Ventes V WHERE "
            "V.Utilisateur = '100002' AND ((D.nove IS NOT NULL AND D.nove = V.No) OR "
            "(D.nove IS NULL AND D.NumVente = V.NumVente)) GROUP BY D.Reference "
            "ORDER BY D.Reference"));
        QCOMPARE(d.sansProfil().size(), expected.rows.size());
        for (int i = 0; i < expected.rows.size(); ++i) {
            const Ligne& l = d.sansProfil().at(i);
            QCOMPARE(l.badge, QStringLiteral("100002"));
            QCOMPARE(l.nomSite, QStringLiteral("BRON"));
            QCOMPARE(l.reference, expected.rows.at(i).value(0).toLongLong());
            QCOMPARE(l.pris, expected.rows.at(i).value(1).toLongLong());
            QCOMPARE(l.valeur.cents(), priceCents(*f.db, l.reference) * l.pris);
        }

        const ResultTable t = d.table();
        // The table has one row per line, in the order overruns, articles outside the profile,
        // then employees without a profile.
        QCOMPARE(t.rows.size(), 2 + expected.rows.size());
        const int categorie = t.columnIndex(QStringLiteral("Categorie"));
        QCOMPARE(t.rows.at(0).at(categorie).toString(), QStringLiteral("Au-delà des droits"));
        QCOMPARE(t.rows.at(1).at(categorie).toString(), QStringLiteral("Articles hors profil"));
        // Each section with its own total: 1 x 3,20 above the quota, 2 x 3,20 outside it.
        const QString texte = d.texte();
        const qsizetype horsProfil = texte.indexOf(QStringLiteral("\nArticles hors profil\n"));
        const qsizetype sansProfil = texte.indexOf(QStringLiteral("\nSalariés sans profil\n"));
        QVERIFY2(horsProfil > 0 && sansProfil > horsProfil, qPrintable(texte));
        QVERIFY2(texte.left(horsProfil).contains(QStringLiteral("Total : 1  3,20 €")),
                 qPrintable(texte));
        QVERIFY2(texte.mid(horsProfil, sansProfil - horsProfil)
                     .contains(QStringLiteral("Total : 2  6,40 €")),
                 qPrintable(texte));
        QVERIFY2(texte.contains(QStringLiteral("Salariés sans profil")), qPrintable(texte));
        QVERIFY2(texte.startsWith(QStringLiteral(
                     "Dépassements de droits du 01/02/2026 au 28/02/2026 (28 jours)\n")),
                 qPrintable(texte));
        // One day is one "jour".
        d.calculer(Periode(QDate(2026, 2, 1), QDate(2026, 2, 1)));
        // A period of one day is described in the singular.
        QVERIFY2(d.texte().startsWith(QStringLiteral(
                     "Dépassements de droits du 01/02/2026 au 01/02/2026 (1 jour)\n")),
                 qPrintable(d.texte()));
    }

    // The command of a timer: the list as text, and as a PDF from the folder's template.
    void command()
    {
        // This test runs only when the database is an embedded file, since the command's folder
        // points to it.
        AUTOMAT_EMBEDDED_ONLY(); // the command's folder names the embedded file
        DbFixture f;
        // The ini written in the folder makes the command open test.sqlite.
        QFile ini(f.dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=test.sqlite\n");
        ini.close();
        // The command looks for its PDF template in the folder's "RPT SQL" directory.
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("RPT SQL")));
        QVERIFY(
            QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/DepassementsDroits.RPT"),
                        f.dir.filePath(QStringLiteral("RPT SQL/DepassementsDroits.RPT"))));
        const QString pdf = f.dir.filePath(QStringLiteral("depassements.pdf"));
        // Runs the command on this folder and returns its exit code, or -1 if it does not finish
        // within 60 s; its standard output goes to `out`.
        const auto run = [&](const QStringList& args, QString* out) {
            QProcess p;
            p.start(QStringLiteral(AUTOMAT_CMD),
                    QStringList{QStringLiteral("depassements")} + args +
                        QStringList{QStringLiteral("--dossier"), f.dir.path()});
            if (!p.waitForFinished(60000))
                return -1;
            *out = QString::fromUtf8(p.readAllStandardOutput());
            return p.exitCode();
        };
        QString out;
        // 31/02/2026 is not a date, and the command ends with code 64.
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/02/2026"), QStringLiteral("--au"),
                      QStringLiteral("31/02/2026")},
                     &out),
                 64);
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/02/2026"), QStringLiteral("--au"),
                      QStringLiteral("28/02/2026"), QStringLiteral("--pdf"), pdf},
                     &out),
                 0);
        // MARTIN: 3 of 1000 for 2 allowed: 1 above, 3,20 EUR; 2 of 1001, outside his
        // profile, in their own section.
        QVERIFY2(out.contains(QStringLiteral("Total service PRODUCTION : 1  3,20 €")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Total service PRODUCTION : 2  6,40 €")),
                 qPrintable(out));
        QVERIFY(QFile::exists(pdf));
        QProcess text;
        // pdftotext with -layout writes the PDF's text to standard output, keeping its lines and
        // spacing.
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("Dépassements de droits")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("MARTIN")), qPrintable(printed));
        // pdftotext gives the "fi" of "profil" as its ligature.
        QVERIFY2(printed.contains(QStringLiteral("Total Salariés sans pro")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Total Articles hors pro")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("D'ALMEIDA")), qPrintable(printed));
        // The overruns first, then the articles outside the profile, as the text says.
        const qsizetype overruns = printed.indexOf(QStringLiteral("Au-delà des droits"));
        // In the PDF, overruns come first, then articles outside the profile, then employees
        // without a profile.
        QVERIFY2(overruns >= 0 && overruns < printed.indexOf(QStringLiteral("Articles hors pro")) &&
                     printed.indexOf(QStringLiteral("Articles hors pro")) <
                         printed.indexOf(QStringLiteral("Salariés sans pro")),
                 qPrintable(printed));
        // Amounts of thousands grouped as on paper: 2 x 999,995 = 1999,99 rounded once.
        f.db->executeNative(QStringLiteral(
            "UPDATE ArticleEnStock SET PrixAchatUnit = 999.995 WHERE Reference = 1001"));
        QCOMPARE(run({QStringLiteral("--du"), QStringLiteral("01/02/2026"), QStringLiteral("--au"),
                      QStringLiteral("28/02/2026")},
                     &out),
                 0);
        // The amount is written with a space between the thousands: 1 999,99 €.
        QVERIFY2(out.contains(QStringLiteral("Total service PRODUCTION : 2  1 999,99 €")),
                 qPrintable(out));
    }
};

// QTEST_GUILESS_MAIN runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TstDepassements)
#include "tst_depassements.moc"
