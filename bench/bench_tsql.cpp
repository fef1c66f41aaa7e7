// Measures the embedded engine's T-SQL fidelity where speed matters: the machine plan
// (a RIGHT JOIN) over 10,000 articles and 50 machines, and sorting 100,000 names with the
// French collation against SQLite's NOCASE.
#include "core/db/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace
{

// Runs fn the given number of times and returns the middle time after sorting: 200 runs give index
// 100 and 5 runs give index 2. At least one run is needed, since times[0] is read.
double medianMs(int runs, const std::function<void()>& fn)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    auto db = Database::createFile(dir.filePath(QStringLiteral("bench.sqlite")));
    // The fixed seed makes every run build the same machine plans and the same names.
    QRandomGenerator random(12);

    const int articles = 10000, machines = 50;
    {
        Database::Transaction tx(*db);
        for (int i = 1; i <= articles; ++i)
            db->executeNative(
                QStringLiteral("INSERT INTO ArticleEnStock (Reference, Designation) VALUES (?, ?)"),
                {i, QStringLiteral("Article %1").arg(i)});
        for (int m = 1; m <= machines; ++m) {
            db->executeNative(
                QStringLiteral("INSERT INTO Machines (NoMachine, Type) VALUES (?, 3)"), {m});
            // Each machine has ten floors, each holding a random reference: bounded(articles)
            // gives 0 to 9999, and the + 1 maps it to 1 to 10000. Two floors can hold the same
            // article.
            for (int floor = 1; floor <= 10; ++floor)
                db->executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                                 "ReferenceArticle) VALUES (?, ?, ?)"),
                                  {m, floor, int(random.bounded(articles)) + 1});
        }
        tx.commit();
    }
    int machine = 0;
    const double plan = medianMs(200, [&] {
        // Cycles 1, 2, …, 50, 1: with machine 50, 50 % 50 + 1 = 1. The 200 runs query each machine
        // four times.
        machine = machine % machines + 1;
        // RIGHT OUTER JOIN keeps every ConfigMachines row of the machine even when no article
        // matches. This goes through query, while the sorts below use queryNative.
        db->query(QStringLiteral("SELECT      ConfigMachines.NoMachine,  ConfigMachines.Etage,  "
                                 "ConfigMachines.ReferenceArticle,"
                                 "  ArticleEnStock.CodeArticle,  ArticleEnStock.Designation FROM   "
                                 "       ArticleEnStock RIGHT OUTER JOIN"
                                 "  ConfigMachines ON  ArticleEnStock.Reference =  "
                                 "ConfigMachines.ReferenceArticle Where"
                                 " ( ConfigMachines.NoMachine =%1)")
                      .arg(machine));
    });

    const int names = 100000;
    // Accented stems, each followed by a number from 0 to 99999, so names repeat the stems and
    // differ in accents and case.
    static const char* const stems[] = {"ANDRÉ",     "BÉRANGER", "BERNARD", "BOYER",     "CHÂTEAU",
                                        "CHEVALIER", "DUPONT",   "ÉMILE",   "FRANÇOIS",  "GÉRARD",
                                        "HÉBERT",    "LEFÈVRE",  "MARTIN",  "MÜLLER",    "NOËL",
                                        "PÉREZ",     "ROUSSEAU", "THÉRÈSE", "VÉRONIQUE", "ZOÉ"};
    {
        // The two tables hold the same names and differ only in their column collation, so the two
        // sorts compare the collations alone.
        db->executeNative(QStringLiteral("CREATE TABLE NomsFr (Nom TEXT COLLATE French_CI_AS)"));
        db->executeNative(QStringLiteral("CREATE TABLE NomsNocase (Nom TEXT COLLATE NOCASE)"));
        Database::Transaction tx(*db);
        for (int i = 0; i < names; ++i) {
            QString name = QString::fromUtf8(stems[random.bounded(20)]) +
                           QString::number(random.bounded(100000));
            // Every third name, where i % 3 == 0, is lowercased, so the sort has to fold case, for
            // example "émile123" against "ÉMILE…".
            if (i % 3 == 0)
                name = name.toLower();
            db->executeNative(QStringLiteral("INSERT INTO NomsFr VALUES (?)"), {name});
            db->executeNative(QStringLiteral("INSERT INTO NomsNocase VALUES (?)"), {name});
        }
        tx.commit();
    }
    // Five sorts per table; the median is the third fastest.
    const double sortFr = medianMs(
        5, [&] { db->queryNative(QStringLiteral("SELECT Nom FROM NomsFr ORDER BY Nom")); });
    const double sortNocase = medianMs(
        5, [&] { db->queryNative(QStringLiteral("SELECT Nom FROM NomsNocase ORDER BY Nom")); });

    out << QStringLiteral(
               "Plan d'une machine (RIGHT JOIN, %1 articles, %2 machines) : %3 ms par machine\n")
               .arg(articles)
               .arg(machines)
               .arg(plan, 0, 'f', 3);
    // A ratio above 1 means the French collation sorted more slowly than NOCASE.
    out << QStringLiteral("Tri de %1 noms : French_CI_AS %2 ms, NOCASE %3 ms (rapport %4)\n")
               .arg(names)
               .arg(sortFr, 0, 'f', 1)
               .arg(sortNocase, 0, 'f', 1)
               .arg(sortFr / sortNocase, 0, 'f', 2);
    return 0;
}
