/*
 * Checks DotationCalculator: half-to-even rounding of a due, the due worked out from a quota line
 * and the chosen period, and how criteria of site, service, profile and machine pick employees and
 * give one row per article, site and service, with a TOTAL row after an article that spans several
 * rows. It also checks export to an xls workbook built from a template. Each test fills a fixture
 * database through the helpers below, builds the calculator with a ScriptedUi, calls
 * ChoisirPeriode and then GenererDotation, and compares resultat() as flattened by text(). Several
 * tests also work out the expected dues with integer arithmetic, apart from the calculator.
 */
#include "core/Refusal.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "core/schema/DemoData.h"
#include "formats/XlsTemplate.h"
#include "formats/XlsWorkbook.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "users/DotationCalculator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
using Widths = QMap<int, int>;

// n employees of a site and service with a profile and machine rights.
void addEmployees(Database& db, const QString& prefix, int n, int site, QVariant service, int quota,
                  const QString& machines = QString())
{
    // Badges are the prefix plus the index, e.g. "Q0", "Q1", "Q2". An empty machines string stores
    // NULL in MachineAutorise, not an empty text. The service is a QVariant so that a NULL service
    // can be stored.
    for (int i = 0; i < n; ++i)
        db.executeNative(QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Site, Service, Quota, "
                                        "MachineAutorise) VALUES (?, ?, ?, ?, ?)"),
                         {prefix + QString::number(i), site, service, quota,
                          machines.isEmpty() ? QVariant() : QVariant(machines)});
}

// A profile of one line: qte units of the article every periode days.
int addProfile(Database& db, const QString& name, int article, int qte, int periode)
{
    db.executeNative(QStringLiteral("INSERT INTO ProfileQuota (Profile) VALUES (?)"), {name});
    // Read straight after the ProfileQuota insert, because the Quota insert that follows would
    // replace the last insert id; the new profile key becomes the NoQota of its single line.
    const int no = db.lastInsertId().toInt();
    db.executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, "
                                    "Periodicite) VALUES (?, ?, ?, ?)"),
                     {no, article, qte, periode});
    return no;
}

// Names are placeholders. In these tests service 0 with a site stands for the whole site ("whole
// site" is "2:0:0") and site 0 for every site ("0:0:0"); quota 0 leaves the profile open.
void addCritere(Database& db, int site, int service, int quota = 0)
{
    db.executeNative(QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, NoService, "
                                    "NomService, NoQuota, Profile) VALUES (?, 'x', ?, 'x', ?, "
                                    "'x')"),
                     {site, service, quota});
}

// Flattens the result as "reference site/service qte" and "TOTAL qte", joined by "; ", e.g. "1001
// LYON/QUALITE 3; TOTAL 8", so that a whole result compares as one string.
QString text(const QList<DotationCalculator::Ligne>& lignes)
{
    QStringList out;
    for (const auto& l : lignes)
        out << (l.total ? QStringLiteral("TOTAL %1").arg(l.qte)
                        : QStringLiteral("%1 %2/%3 %4")
                              .arg(l.reference.toString(), l.site, l.service)
                              .arg(l.qte));
    return out.join(QStringLiteral("; "));
}
} // namespace

class TstDotations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("rounded");
        // Halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2, while 2.51 is
        // above the half and gives 3.
        QTest::addRow("0.5") << 0.5 << qint64(0);
        QTest::addRow("1.5") << 1.5 << qint64(2);
        QTest::addRow("2.5") << 2.5 << qint64(2);
        QTest::addRow("2.51") << 2.51 << qint64(3);
        // A sum of thirds that floating point may leave just off 1.5; it must still round as the
        // half, to 2.
        QTest::addRow("1.5 from thirds") << (0.5 / 3 + 0.5 / 3 + 0.5 / 3) * 3 << qint64(2);
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(qint64, rounded);
        QCOMPARE(DotationCalculator::arrondi(value), rounded);
    }

    void quantityDue_data()
    {
        QTest::addColumn<int>("qte");
        QTest::addColumn<int>("periode");
        QTest::addColumn<QDate>("debut");
        QTest::addColumn<QDate>("fin");
        QTest::addColumn<int>("jours");
        QTest::addColumn<int>("due");
        // 1 every 60 days over 90 days is 1.5, which goes to the even 2. 2 every 30 days over
        // January's 31 days is 62/30 = 2.07, which gives 2.
        QTest::addRow("1 per 60 days over 90 days")
            << 1 << 60 << QDate(2026, 1, 1) << QDate(2026, 3, 31) << 90 << 2;
        QTest::addRow("2 per 30 days over January")
            << 2 << 30 << QDate(2026, 1, 1) << QDate(2026, 1, 31) << 31 << 2;
        // Jours counts both ends, so one and the same day counts as 1 day.
        QTest::addRow("one day") << 1 << 1 << QDate(2026, 1, 5) << QDate(2026, 1, 5) << 1 << 1;
        // Without dates, or with the end before the start, 365 days are used: 365/73 = 5.
        QTest::addRow("no period: 365 days") << 1 << 73 << QDate() << QDate() << 365 << 5;
        QTest::addRow("end before start: 365 days")
            << 1 << 73 << QDate(2026, 2, 1) << QDate(2026, 1, 1) << 365 << 5;
    }
    void quantityDue()
    {
        QFETCH(int, qte);
        QFETCH(int, periode);
        QFETCH(QDate, debut);
        QFETCH(QDate, fin);
        QFETCH(int, jours);
        QFETCH(int, due);
        DbFixture f;
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1001, qte, periode);
        // One employee at site 2, service 2, which the fixture names BRON and PRODUCTION.
        // Criterion "2:0" takes the whole site.
        addEmployees(*f.db, QStringLiteral("E"), 1, 2, 2, profile);
        addCritere(*f.db, 2, 0);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.ChoisirPeriode(debut, fin);
        d.GenererDotation();
        QCOMPARE(d.Jours, jours);
        QCOMPARE(text(d.resultat()), QStringLiteral("1001 BRON/PRODUCTION %1").arg(due));
        // A period of any shape is accepted without any message.
        QVERIFY(ui.shown().isEmpty());
    }

    void servicesAndTotals()
    {
        DbFixture f;
        // 1 unit every 365 days over the 365 days of 2026 gives exactly 1 per employee: 3 in
        // QUALITE and 4 in PRODUCTION, plus the fixture's employee of profile 1.
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1001, 1, 365);
        addEmployees(*f.db, QStringLiteral("Q"), 3, 1, 3, profile);
        addEmployees(*f.db, QStringLiteral("R"), 4, 1, 1, profile);
        // Another article due to one service only: no TOTAL row.
        f.db->executeNative(
            QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, Periodicite) "
                           "VALUES (1, 1001, 1, 365)"));
        addCritere(*f.db, 1, 3);
        addCritere(*f.db, 1, 1);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 12, 31));
        // Article 1001 spans two services, so a TOTAL row of 5 + 3 = 8 follows it. 1000 and 1002
        // have a single row each and no TOTAL.
        d.GenererDotation();
        // 100001 (profile 1) is in PRODUCTION of LYON too.
        QCOMPARE(text(d.resultat()),
                 QStringLiteral("1000 LYON/PRODUCTION 24; 1001 LYON/PRODUCTION 5; 1001 "
                                "LYON/QUALITE 3; TOTAL 8; 1002 LYON/PRODUCTION 521"));
    }

    // Each employee is handed whole units: his due is rounded (halves to even), then the
    // employees of a site and service are summed. The expected figures come from the
    // quota lines read here and rounded with integers.
    void roundedPerEmployee_data()
    {
        // One space-separated entry per criterion, each "site:service:quota".
        QTest::addColumn<QString>("criteria"); // site:service:quota ...
        QTest::addColumn<QString>("byHand");
        QTest::addRow("whole site") << "2:0:0"
                                    << "1001 BRON/PRODUCTION 71; 1001 BRON/QUALITE 4; TOTAL 75";
        QTest::addRow("every site") << "0:0:0"
                                    << "1001 BRON/PRODUCTION 71; 1001 BRON/QUALITE 4; "
                                       "1001 LYON/PRODUCTION 13; TOTAL 88";
    }
    void roundedPerEmployee()
    {
        QFETCH(QString, criteria);
        QFETCH(QString, byHand);
        // The fixture's quota lines are removed, and a QUALITE service (4) is added at BRON for
        // the C employees.
        DbFixture f;
        // Only the profiles below count.
        f.db->executeNative(QStringLiteral(
            "DELETE FROM Quota; INSERT INTO Services (NoService, NomService, Site) VALUES (4, "
            "'QUALITE', 2)"));
        // 7 every 28 days over 31 days: 7.75, so 8 each; summed first, 4 make 31.
        const int a = addProfile(*f.db, QStringLiteral("A"), 1001, 7, 28);
        // 5 every 12 days: 12.92, so 13 each; 3 make 38.75 summed first.
        const int b = addProfile(*f.db, QStringLiteral("B"), 1001, 5, 12);
        // 3 every 62 days: 1.5 each, to the even 2; summed first, 2 make 3.
        const int c = addProfile(*f.db, QStringLiteral("C"), 1001, 3, 62);
        // BRON/PRODUCTION gets 4 × 8 + 3 × 13 = 71. BRON/QUALITE gets 2 × 2 = 4. The L employee at
        // LYON gets 13, which only "every site" counts.
        addEmployees(*f.db, QStringLiteral("A"), 4, 2, 2, a);
        addEmployees(*f.db, QStringLiteral("B"), 3, 2, 2, b);
        addEmployees(*f.db, QStringLiteral("C"), 2, 2, 4, c);
        addEmployees(*f.db, QStringLiteral("L"), 1, 1, 1, b);
        // Each entry becomes one DotationEnCours row, as addCritere would write it for the window.
        for (const QString& cr : criteria.split(u' ')) {
            const QStringList p = cr.split(u':');
            addCritere(*f.db, p[0].toInt(), p[1].toInt(), p[2].toInt());
        }
        // Independently: each employee's lines, rounded with integers.
        const ResultTable lines = f.db->queryNative(
            QStringLiteral(
                "SELECT Q.RefArticle || ' ' || S.NomSite || '/' || COALESCE(Se.NomService, ''), "
                "Q.QtePermise * 31, Q.Periodicite FROM Utilisateurs U JOIN Quota Q ON Q.NoQota = "
                "U.Quota JOIN Sites S ON S.NoSite = U.Site LEFT JOIN Services Se ON Se.NoService = "
                "U.Service WHERE Q.RefArticle = 1001 AND (U.Site = 2 OR ? = '0:0:0')"),
            {criteria});
        QMap<QString, qint64> expected;
        for (const auto& l : lines.rows) {
            const qint64 num = l.value(1).toLongLong(), den = l.value(2).toLongLong();
            // Integer half-to-even: q is the floor and twice is twice the remainder. For 93/62, q
            // = 1 and twice = 62 equals den with q odd, so q becomes 2. For 217/28, q = 7 and
            // twice = 42 > 28, so q becomes 8.
            qint64 q = num / den;
            const qint64 twice = 2 * (num % den);
            if (twice > den || (twice == den && q % 2 == 1))
                ++q;
            // Rounded per employee, then summed per reference, site and service. Summing first
            // would give 38.75 or 3 instead.
            expected[l.value(0).toString()] += q;
        }
        QStringList want;
        qint64 total = 0;
        // QMap iterates its keys in sorted order, which is the order in which the calculator lists
        // the rows.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            want << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
            total += it.value();
        }
        want << QStringLiteral("TOTAL %1").arg(total);
        // The computation is first held to the literal, so the data and the expected string must
        // change together; the calculator is compared with the same literal after it.
        QCOMPARE(want.join(QStringLiteral("; ")), byHand);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 1, 31));
        d.GenererDotation();
        QCOMPARE(text(d.resultat()), byHand);
    }

    // The demo's January 2026: every group of its criterion "TOUS", against each
    // employee's lines rounded with integers here.
    void demoJanuary()
    {
        QTemporaryDir dir;
        // The demo data is written into a new file database inside the temporary folder.
        auto db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
        DemoData::fill(*db);
        // One line per profile and article, so that an employee's due is one fraction.
        QCOMPARE(db->queryNative(QStringLiteral("SELECT COUNT(*) FROM (SELECT NoQota, RefArticle "
                                                "FROM Quota GROUP BY NoQota, RefArticle HAVING "
                                                "COUNT(*) > 1) d"))
                     .rows.first()
                     .value(0)
                     .toInt(),
                 0);
        // The LEFT JOINs with COALESCE keep employees without a site or service, under empty
        // names. Periodicite > 0 keeps zero periods out of the division below.
        const ResultTable lines = db->queryNative(QStringLiteral(
            "SELECT Q.RefArticle || ' ' || COALESCE(S.NomSite, '') || '/' || "
            "COALESCE(Se.NomService, ''), Q.QtePermise * 31, Q.Periodicite FROM Utilisateurs U "
            "JOIN Quota Q ON Q.NoQota = U.Quota LEFT JOIN Sites S ON S.NoSite = U.Site LEFT JOIN "
            "Services Se ON Se.NoService = U.Service WHERE Q.Periodicite > 0"));
        QMap<QString, qint64> expected;
        for (const auto& l : lines.rows) {
            const qint64 num = l.value(1).toLongLong(), den = l.value(2).toLongLong();
            qint64 q = num / den;
            const qint64 twice = 2 * (num % den);
            if (twice > den || (twice == den && q % 2 == 1))
                ++q;
            expected[l.value(0).toString()] += q;
        }
        // One figure is checked by value, so that an empty or wrong map cannot pass the comparison
        // with the result.
        QCOMPARE(expected.value(QStringLiteral("1005 SAINT-PRIEST/QUALITÉ")), 52);
        ScriptedUi ui;
        DotationCalculator d(*db, ui);
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 1, 31));
        d.GenererDotation();
        QMap<QString, qint64> got;
        QMap<QString, qint64> rowsOfArticle, totals;
        QString article;
        // A TOTAL row follows the rows of its article, so article still holds the reference of the
        // last detail row when the TOTAL row comes.
        for (const auto& l : d.resultat()) {
            if (l.total) {
                totals[article] = l.qte;
                continue;
            }
            article = l.reference.toString();
            const QString key = article + QLatin1Char(' ') + l.site + QLatin1Char('/') + l.service;
            // Each reference, site and service must come only once in the result.
            QVERIFY2(!got.contains(key), qPrintable(key));
            got[key] = l.qte;
            rowsOfArticle[article] += l.qte;
        }
        QCOMPARE(got, expected);
        // Each TOTAL must equal the sum of its article's detail rows.
        for (auto it = totals.cbegin(); it != totals.cend(); ++it)
            QCOMPARE(it.value(), rowsOfArticle.value(it.key()));
        // The demo must give at least one article spread over several rows; otherwise the loop
        // above would check nothing.
        QVERIFY(!totals.isEmpty());
    }

    void criteriaCombine_data()
    {
        QTest::addColumn<QString>("criteria"); // site:service:quota ...
        QTest::addColumn<int>("machine");
        QTest::addColumn<QString>("expected");
        QTest::addRow("service of LYON and all of BRON")
            << "1:3:0 2:0:0" << 0 << "1001 BRON/PRODUCTION 2; 1001 LYON/QUALITE 3; TOTAL 5";
        QTest::addRow("machine 1 as a whole entry")
            << "1:3:0 2:0:0" << 1 << "1001 BRON/PRODUCTION 1; 1001 LYON/QUALITE 1; TOTAL 2";
        QTest::addRow("machine 12") << "1:3:0 2:0:0" << 12 << "1001 LYON/QUALITE 1";
        // An employee without a service is taken through his site's criterion and shown as
        // "BRON/", sorted before PRODUCTION.
        QTest::addRow("employee without service, by his site")
            << "2:0:0" << 0 << "1001 BRON/ 1; 1001 BRON/PRODUCTION 2; TOTAL 3";
    }
    void criteriaCombine()
    {
        QFETCH(QString, criteria);
        QFETCH(int, machine);
        QFETCH(QString, expected);
        DbFixture f;
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1001, 1, 365);
        addEmployees(*f.db, QStringLiteral("Q"), 1, 1, 3, profile, QStringLiteral("10,12"));
        addEmployees(*f.db, QStringLiteral("QQ"), 1, 1, 3, profile, QStringLiteral("3, 1"));
        addEmployees(*f.db, QStringLiteral("QQQ"), 1, 1, 3, profile);
        addEmployees(*f.db, QStringLiteral("B"), 1, 2, 2, profile, QStringLiteral("1"));
        addEmployees(*f.db, QStringLiteral("BB"), 1, 2, 2, profile, QStringLiteral("11"));
        // The employee without a service is added only for the data row that expects him, so the
        // other rows keep their counts.
        if (expected.contains(QLatin1String("BRON/ ")))
            addEmployees(*f.db, QStringLiteral("S"), 1, 2, QVariant(), profile);
        for (const QString& c : criteria.split(u' ')) {
            const QStringList p = c.split(u':');
            addCritere(*f.db, p[0].toInt(), p[1].toInt(), p[2].toInt());
        }
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        // Machine is set before generation; 0 applies no machine filter.
        d.Machine = machine;
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 12, 31));
        d.GenererDotation();
        QCOMPARE(text(d.resultat()), expected);
    }

    void articlesWithoutFamilyOrSupplier()
    {
        DbFixture f;
        // 1002 has no supplier, 1003 neither family nor size.
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1002, 1, 365);
        // A second line on the same profile, for article 1003 with 2 units.
        f.db->executeNative(
            QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, Periodicite) "
                           "VALUES (?, 1003, 2, 365)"),
            {profile});
        addEmployees(*f.db, QStringLiteral("E"), 1, 2, 2, profile);
        addCritere(*f.db, 2, 2);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        // No period is chosen: the quantities are those of a 365-day span, 1 and 2, and both
        // articles still appear although their other data is missing.
        d.GenererDotation();
        QCOMPARE(text(d.resultat()),
                 QStringLiteral("1002 BRON/PRODUCTION 1; 1003 BRON/PRODUCTION 2"));
    }

    void choosingCriteria()
    {
        DbFixture f;
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        // Without any criterion, the profile is "TOUS".
        QCOMPARE(d.Profile, QStringLiteral("TOUS"));
        // moveToKey positions the sites recordset on LYON. AfficherServicesDotation then loads
        // that site's services, which the service criteria read.
        QVERIFY(RowHelpers::moveToKey(d.sites(), QStringLiteral("NoSite"), 1));
        d.AfficherServicesDotation();
        QVERIFY(d.AjouterCritereSite());
        // The refusals are thrown, with the text the window shows.
        const auto refusal = [](const std::function<void()>& fn) {
            try {
                fn();
            } catch (const Refusal& r) {
                return r.description();
            }
            return QString();
        };
        QCOMPARE(refusal([&] { d.AjouterCritereSite(); }),
                 QStringLiteral("Le site LYON est déjà sélectionné!"));
        // Once LYON is taken whole, none of its services can be added on its own.
        QCOMPARE(refusal([&] { d.AjouterCritereService(); }),
                 QStringLiteral("Tous les services de LYON sont déjà sélectionnés!"));
        QVERIFY(RowHelpers::moveToKey(d.sites(), QStringLiteral("NoSite"), 2));
        d.AfficherServicesDotation();
        // A service criterion for BRON; with a criterion present, the choice of a profile is
        // closed.
        QVERIFY(d.AjouterCritereService());
        QVERIFY(!d.profilsChoisissables);
        QCOMPARE(refusal([&] { d.AjouterCritereService(); }),
                 QStringLiteral("Le service PRODUCTION est déjà sélectionné!"));
        // Refusals are thrown, not shown, so nothing reaches the ui.
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(d.criteres().RecordCount(), 2);
        // Emptied, the choice of a profile comes back.
        d.criteres().MoveFirst();
        d.SupprimerCritere();
        d.criteres().MoveFirst();
        d.SupprimerCritere();
        // The third deletion runs on an empty list of criteria and must go through without
        // failing.
        d.SupprimerCritere();
        QVERIFY(d.profilsChoisissables);
        QVERIFY(d.servicesChoisissables);
    }

    void choosingAProfile()
    {
        DbFixture f;
        addCritere(*f.db, 2, 0);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        // The criterion written before construction is loaded and closes the choice of a profile.
        QVERIFY(d.profilsChoisissables == false); // a criterion is there already
        d.SupprimerCritere();
        d.SupprimerCritere();
        QVERIFY(d.profilsChoisissables);
        // Profile 1 and site 1 are made current; ChoisirProfilDotation writes one criterion with
        // NoQuota 1 and Profile 'OPERATEUR', then closes both choices.
        QVERIFY(RowHelpers::moveToKey(d.profiles(), QStringLiteral("NoQuota"), 1));
        QVERIFY(RowHelpers::moveToKey(d.sites(), QStringLiteral("NoSite"), 1));
        QVERIFY(d.ChoisirProfilDotation());
        QVERIFY(!d.servicesChoisissables);
        QVERIFY(!d.profilsChoisissables);
        QCOMPARE(RowHelpers::count(*f.db,
                                   QStringLiteral("SELECT COUNT(*) FROM DotationEnCours WHERE "
                                                  "NoQuota = 1 AND Profile = 'OPERATEUR'"),
                                   {}),
                 qint64(1));
        d.GenererDotation();
        // No period was chosen, so 365 days are used. Article 1001 is absent because here profile
        // 1 has no line for it.
        QCOMPARE(text(d.resultat()),
                 QStringLiteral("1000 LYON/PRODUCTION 24; 1002 LYON/PRODUCTION 521"));
    }

    // A folder prepared as docs/configuration.md says (the shipped templates copied into "RPT
    // SQL"): "Imprimer" finds the workbook's heading rows there.
    void workbookFromTheShippedTemplates()
    {
        DbFixture f;
        const QString rptSql = f.dir.filePath(QStringLiteral("RPT SQL"));
        // The templates are copied into the "RPT SQL" subfolder of the folder given to
        // ExporterDotation, where the export looks for them.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("RPT SQL")));
        const QDir shipped(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt"));
        for (const QString& name : shipped.entryList(QDir::Files))
            QVERIFY(QFile::copy(shipped.filePath(name), rptSql + u'/' + name));
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1001, 1, 365);
        addEmployees(*f.db, QStringLiteral("Q"), 3, 1, 3, profile);
        addCritere(*f.db, 1, 3);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 12, 31));
        d.GenererDotation();
        QString written;
        QVERIFY(d.ExporterDotation(f.dir.path(), &written));
        QList<QVariantList> rows;
        QString error;
        // Five rows are read: the heading, and the first data row at index 4.
        QVERIFY2(XlsTemplate::readRows(written, QString(), 5, &rows, &error), qPrintable(error));
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("Dotation du personnel"));
        QVERIFY(rows.size() == 5);
        // Without it anywhere, the message names where it is looked for.
        QVERIFY(QFile::remove(rptSql + QStringLiteral("/DotationMO.xls")));
        QCOMPARE(failureOf([&] { d.ExporterDotation(f.dir.path(), &written); }),
                 long(AppException::FileNotFound));
    }

    void workbook()
    {
        DbFixture f;
        // The template is copied under a lowercase name, and the export still finds it.
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../formats/data/DotationMO.xls"),
                            f.dir.filePath(QStringLiteral("dotationmo.xls"))));
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1001, 1, 365);
        addEmployees(*f.db, QStringLiteral("Q"), 3, 1, 3, profile);
        addEmployees(*f.db, QStringLiteral("R"), 4, 1, 1, profile);
        addCritere(*f.db, 1, 3);
        addCritere(*f.db, 1, 1);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 12, 31));
        d.GenererDotation();
        QString written;
        QVERIFY(d.ExporterDotation(f.dir.path(), &written));
        // The output is Dotation.xls in the folder given.
        QCOMPARE(written, f.dir.filePath(QStringLiteral("Dotation.xls")));
        QList<QVariantList> rows;
        QString error;
        QVERIFY2(XlsTemplate::readRows(written, QString(), 9, &rows, &error), qPrintable(error));
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("Dotation du personnel"));
        // Row 4 holds the first data row: the reference in column 3, the quantity in 6, the site
        // in 7, the service in 8. The TOTAL row at 7 adds 4 + 3 = 7 for article 1001.
        QCOMPARE(rows.at(4).at(3).toInt(), 1000);
        QCOMPARE(rows.at(4).at(6).toInt(), 24);
        QCOMPARE(rows.at(6).at(7).toString(), QStringLiteral("LYON"));
        QCOMPARE(rows.at(6).at(8).toString(), QStringLiteral("QUALITE"));
        QCOMPARE(rows.at(7).at(2).toString(), QStringLiteral("TOTAL"));
        QCOMPARE(rows.at(7).at(6).toInt(), 7);

        // LibreOffice sees the bold TOTAL band in its colour.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed UTF-8 locale for soffice, with a private user profile inside the temporary
        // folder; the workbook is converted to flat ODS so that its styles can be read as XML.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        const QString out = f.dir.filePath(QStringLiteral("lo"));
        p.start(QStringLiteral("soffice"), {QStringLiteral("--headless"),
                                            QStringLiteral("-env:UserInstallation=file://") +
                                                f.dir.filePath(QStringLiteral("profil")),
                                            QStringLiteral("--convert-to"), QStringLiteral("fods"),
                                            QStringLiteral("--outdir"), out, written});
        // Waits up to three minutes for the conversion.
        QVERIFY(p.waitForFinished(180000));
        QFile fods(out + QStringLiteral("/Dotation.fods"));
        QVERIFY(fods.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(fods.readAll());
        // The fill, bold weight and 8pt size of the TOTAL band, with its texts, must survive as
        // LibreOffice reads them.
        QVERIFY2(xml.contains(QStringLiteral("fo:background-color=\"#fed18d\"")), "fill colour");
        QVERIFY(xml.contains(QStringLiteral("fo:font-weight=\"bold\"")));
        QVERIFY(xml.contains(QStringLiteral("fo:font-size=\"8pt\"")));
        QVERIFY(xml.contains(QStringLiteral("<text:p>TOTAL</text:p>")));
        QVERIFY(xml.contains(QStringLiteral("office:value=\"7\"")));
        QVERIFY(xml.contains(QStringLiteral("<text:p>QUALITE</text:p>")));
    }

    void workbookKeepsTheTemplatesColumnWidths_data()
    {
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<Widths>("expected"); // 1/256 of a character by column
        // The shipped template (LibreOffice, a small stream) sets A, B, C, then D onwards.
        QMap<int, int> shipped{{0, 0x12E8}, {1, 0x0737}, {2, 0x0565}};
        // Every column from D to the 256th has the same width.
        for (int c = 3; c < 256; ++c)
            shipped.insert(c, 0x0A15);
        QTest::newRow("modèle livré") << true << shipped;
        // A template of a larger stream, widths on some columns only.
        QTest::newRow("modèle d'un site")
            << false
            << Widths{{0, 12 * 256}, {3, 30 * 256 + 128}, {4, 30 * 256 + 128}, {8, 5 * 256}};
    }

    void workbookKeepsTheTemplatesColumnWidths()
    {
        QFETCH(bool, shipped);
        QFETCH(Widths, expected);
        DbFixture f;
        const QString model = f.dir.filePath(QStringLiteral("DotationMO.xls"));
        // Either the shipped template, or one built here whose widths are exactly the expected
        // ones, given in characters.
        if (shipped) {
            QVERIFY(QFile::copy(
                QStringLiteral(AUTOMAT_TEST_DATA "/../../formats/data/DotationMO.xls"), model));
        } else {
            XlsWorkbook wb;
            wb.addSheet(QStringLiteral("Dotation"));
            for (auto it = expected.begin(); it != expected.end(); ++it)
                wb.setColumnWidth(it.key(), it.value() / 256.0);
            wb.setCell(1, 0, QStringLiteral("Dotation du personnel"));
            // Cells enough for a stream past the small-stream limit.
            for (int r = 10; r < 400; ++r)
                wb.setCell(r, 1, r);
            QVERIFY(wb.save(model));
        }
        const int profile = addProfile(*f.db, QStringLiteral("P"), 1001, 1, 365);
        addEmployees(*f.db, QStringLiteral("Q"), 3, 1, 3, profile);
        addCritere(*f.db, 1, 3);
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 12, 31));
        d.GenererDotation();
        QString written;
        QVERIFY(d.ExporterDotation(f.dir.path(), &written));
        QMap<int, int> widths;
        QString error;
        QVERIFY2(XlsTemplate::readColumnWidths(written, QString(), &widths, &error),
                 qPrintable(error));
        // The widths read back must match the template's exactly, column by column.
        QCOMPARE(widths, expected);
        QList<QVariantList> rows;
        QVERIFY(XlsTemplate::readRows(written, QString(), 5, &rows));
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("Dotation du personnel"));
        // Only the three Q employees of LYON/QUALITE, one unit each.
        QCOMPARE(rows.at(4).at(6).toInt(), 3);
    }

    void emptyResultGivesTheTemplate()
    {
        DbFixture f;
        QVERIFY(QFile::copy(QStringLiteral(AUTOMAT_TEST_DATA "/../../formats/data/DotationMO.xls"),
                            f.dir.filePath(QStringLiteral("DotationMO.xls"))));
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        // Without any criterion the result is empty, yet the export still writes a workbook.
        QVERIFY(d.GenererDotation().isEmpty()); // no criterion
        QString written;
        QVERIFY(d.ExporterDotation(f.dir.path(), &written));
        QList<QVariantList> rows;
        QVERIFY(XlsTemplate::readRows(written, QString(), 10, &rows));
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("Dotation du personnel"));
        // Every cell from row 4 on is empty: only the template's heading remains.
        for (int r = 4; r < rows.size(); ++r)
            for (const QVariant& v : rows.at(r))
                QVERIFY(v.isNull());
        QVERIFY(ui.shown().isEmpty());
    }

    void missingTemplate()
    {
        DbFixture f;
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        // No template in the folder: ExporterDotation throws an AppException of FileNotFound
        // instead of showing a message.
        try {
            d.ExporterDotation(f.dir.path());
            QFAIL("a missing template is not thrown");
        } catch (const AppException& e) {
            QCOMPARE(e.number(), long(AppException::FileNotFound));
        }
        QVERIFY(ui.shown().isEmpty());
        // No output file is left behind.
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("Dotation.xls"))));
    }
};

QTEST_GUILESS_MAIN(TstDotations)
#include "tst_dotations.moc"
