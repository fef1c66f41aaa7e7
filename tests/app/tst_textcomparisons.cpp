/*
 * Checks that searches which compare text inside the engine's own SQL give the same rows on each
 * engine. The name search adds one accented employee, runs CounterDesk::RechercherNom on each
 * typed text, and compares the name returned and the UserFound flag with the row's expectations.
 * The dotation test stores comma lists of allowed machines and checks that only whole entries of a
 * list count for the chosen machine.
 */
#include "counter/CounterDesk.h"
#include "tests/common/DbFixture.h"
#include "tests/common/ScriptedUi.h"
#include "users/DotationCalculator.h"

#include <QtTest>

// The searches that compare texts in the engine's own SQL, on every engine: the same
// typed text finds the same rows, case and accents as the French collation reads them.
class TstTextComparisons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AUTOMAT_REQUIRE_ENGINE(); }

    void counterNameSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("identified");
        // A prefix returns the employee but leaves UserFound false; only rows with the whole name,
        // in any case, set it.
        QTest::addRow("début") << "mar"
                               << "MARTIN" << false;
        QTest::addRow("nom entier, minuscules") << "martin"
                                                << "MARTIN" << true;
        QTest::addRow("apostrophe") << "d'al"
                                    << "D'ALMEIDA" << false;
        // '%', '_' and a bracket pattern are pattern characters in SQL LIKE on some engines; typed
        // here they must be taken literally, so they match no name and the expected name is empty.
        QTest::addRow("pourcent") << "%"
                                  << "" << false;
        QTest::addRow("souligné") << "_ARTIN"
                                  << "" << false;
        QTest::addRow("crochet") << "[M]"
                                 << "" << false;
        // Accents count: the accented prefix finds the name, its lowercase form finds and
        // identifies it, and the unaccented "ETIENNE" finds nothing.
        QTest::addRow("accent du nom") << "ÉTIENNE-"
                                       << "ÉTIENNE-DURAND" << false;
        QTest::addRow("accent en minuscule") << "étienne-durand"
                                             << "ÉTIENNE-DURAND" << true;
        QTest::addRow("sans l'accent") << "ETIENNE"
                                       << "" << false;
        QTest::addRow("personne") << "ZZ"
                                  << "" << false;
    }
    void counterNameSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QFETCH(bool, identified);
        DbFixture f;
        // MARTIN and D'ALMEIDA are not inserted here, so the rows that expect them rely on the
        // fixture's own base.
        f.db->executeNative(QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom, Prenom) "
                                           "VALUES ('100010', 'ÉTIENNE-DURAND', 'Léa')"));
        ScriptedUi ui;
        const AppSettings s = f.settings();
        CounterDesk desk(*f.db, ui, s);
        const auto m = desk.RechercherNom(typed);
        // A null result compares as an empty name, which is what the rows with no match expect.
        QCOMPARE(m ? m->employe.Nom : QString(), found);
        QCOMPARE(desk.UserFound, identified);
    }

    // The dotation of the employees allowed on one machine: whole entries of each list.
    void dotationOfAMachine_data()
    {
        QTest::addColumn<int>("machine");
        QTest::addColumn<qint64>("employees");
        // Of the lists "10,12", "3, 1", "1" and "11", machine 1 matches "3, 1" (after its space)
        // and "1" but neither 10 nor 11, giving 2; machine 12 matches only "10,12", giving 1;
        // machine 7 appears in none.
        QTest::addRow("1, pas 10 ni 11") << 1 << qint64(2);
        QTest::addRow("12") << 12 << qint64(1);
        QTest::addRow("aucune liste") << 7 << qint64(0);
    }
    void dotationOfAMachine()
    {
        QFETCH(int, machine);
        QFETCH(qint64, employees);
        DbFixture f;
        // Quota 2 allows one unit of article 1001 per 365 days, which every employee below is
        // given.
        f.db->executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, "
                                           "Periodicite) VALUES (2, 1001, 1, 365)"));
        const QStringList lists = {QStringLiteral("10,12"), QStringLiteral("3, 1"),
                                   QStringLiteral("1"), QStringLiteral("11")};
        for (int i = 0; i < lists.size(); ++i)
            f.db->executeNative(QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Site, Service, "
                                               "Quota, MachineAutorise) VALUES (?, 1, 1, 2, ?)"),
                                {QStringLiteral("M%1").arg(i), lists[i]});
        // The group being computed: site 1, service 1, quota 2, matching the employees above.
        f.db->executeNative(QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, "
                                           "NoService, NomService, NoQuota, Profile) VALUES (1, "
                                           "'x', 1, 'x', 2, 'x')"));
        ScriptedUi ui;
        DotationCalculator d(*f.db, ui);
        d.Machine = machine;
        // A one-year period with a 365-day periodicity gives each allowed employee exactly one
        // unit.
        d.ChoisirPeriode(QDate(2026, 1, 1), QDate(2026, 12, 31));
        d.GenererDotation();
        // One unit a year each.
        qint64 total = 0;
        for (const auto& l : d.resultat())
            if (!l.total)
                total += l.qte;
        QCOMPARE(total, employees);
    }
};

QTEST_GUILESS_MAIN(TstTextComparisons)
#include "tst_textcomparisons.moc"
