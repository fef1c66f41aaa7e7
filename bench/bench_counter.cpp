// The counter on a database of 1,000,000 sales, 2,000 articles and 2,000 employees:
// recording an issue, and the searches that each keystroke runs.
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "counter/CounterDesk.h"
#include "tests/common/ScriptedUi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace
{
// Median and worst of n runs, in milliseconds.
template <typename F> std::pair<double, double> timed(int n, F fn)
{
    // fn receives the run's index so each run can vary its input. After sorting, the median is
    // element n / 2: for 200 runs that is index 100, the upper of the two middle values. The worst
    // is the last element. n must be at least 1.
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer e;
        e.start();
        fn(i);
        t.push_back(e.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.back()};
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comptoir.sqlite"));
    auto db = Database::createFile(path);
    const int sales = 1000000, articles = 2000, employees = 2000;
    {
        // All setup rows go through one transaction, committed once at the end.
        Database::Transaction tx(*db);
        db->executeNative(QStringLiteral(
            "INSERT INTO Familles (NoFamille, NomFamille) VALUES (1, 'GANTS'); "
            "INSERT INTO Sites (NoSite, NomSite) VALUES (1, 'LYON'); "
            "INSERT INTO Services (NoService, NomService, Site) VALUES (1, 'PRODUCTION', 1); "
            "INSERT INTO ProfileQuota (NoQuota, Profile) VALUES (1, 'OPERATEUR');"));
        // Articles get references 1000 to 2999 and supplier references padded to five digits,
        // RF-00000 to RF-01999.
        for (int a = 0; a < articles; ++a)
            db->executeNative(
                QStringLiteral("INSERT INTO ArticleEnStock (Reference, RefFournisseur, "
                               "Designation, Famille, PrixAchatUnit, QteEnStock) "
                               "VALUES (?, ?, ?, 1, 3.2, 100000)"),
                {1000 + a, QStringLiteral("RF-%1").arg(a, 5, 10, QChar(u'0')),
                 QStringLiteral("Article %1").arg(a)});
        for (int e = 0; e < employees; ++e)
            db->executeNative(QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, "
                                             "Site, Service, Quota) VALUES (?, ?, 'P', 1, 1, 1)"),
                              {QString::number(100000 + e), QStringLiteral("NOM%1").arg(e)});
        // 50 quota lines cover every 40th article from 1000 (1000, 1040, … 2960), each allowing 5
        // per period of 30.
        for (int a = 0; a < 50; ++a)
            db->executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, "
                                             "Periodicite) VALUES (1, ?, 5, 30)"),
                              {1000 + a * 40});
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
        // Each sale gets one detail line on reference 1000 + i % 2000, so this loop runs 2,000,000
        // inserts. NumVente cycles 1 to 50000.
        for (int i = 0; i < sales; ++i) {
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, "
                               "IdentMachine, Utilisateur, Nom) VALUES (?, ?, ?, 1, 'M1', ?, ?)"),
                {i + 1, i % 50000 + 1,
                 start.addSecs(qint64(i) * 31).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 QString::number(100000 + i % employees),
                 QStringLiteral("NOM%1").arg(i % employees)});
            db->executeNative(
                QStringLiteral("INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, "
                               "Designation, Quantite) VALUES (?, ?, ?, ?, 'Article', 1)"),
                {i + 1, i % 50000 + 1, i % 50000 + 1, 1000 + i % articles});
        }
        tx.commit();
    }
    out << "Base : " << sales << " ventes, " << articles << " articles, " << employees
        << " salariés\n";
    AppSettings settings;
    settings.DatabaseFile = path;
    ScriptedUi ui;
    CounterDesk desk(*db, ui, settings);

    const auto report = [&](const char* what, std::pair<double, double> t) {
        out << QStringLiteral("%1 : médiane %2 ms, pire %3 ms\n")
                   .arg(QString::fromUtf8(what))
                   .arg(t.first, 0, 'f', 3)
                   .arg(t.second, 0, 'f', 3);
    };
    report("Frappe dans le badge", timed(200, [&](int i) {
               // (i × 7) % employees spreads the 200 badges over the employees instead of taking
               // consecutive ones.
               desk.RechercherBadge(QString::number(100000 + (i * 7) % employees));
           }));
    report("Frappe dans le nom (début)",
           timed(200, [&](int i) { desk.RechercherNom(QStringLiteral("NOM%1").arg(i % 200)); }));
    report("Frappe dans le nom (personne)",
           timed(200, [&](int i) { desk.RechercherNom(QStringLiteral("ZZ%1").arg(i)); }));
    report("Frappe dans la référence",
           timed(200, [&](int i) { desk.RechercherReference(1000 + (i * 13) % articles); }));
    report("Frappe dans la réf. fournisseur", timed(200, [&](int i) {
               desk.RechercherRefFournisseur(
                   QStringLiteral("RF-%1").arg((i * 13) % articles, 5, 10, QChar(u'0')));
           }));
    report("Droit restant", timed(200, [&](int i) {
               // 1000 + (i % 50) × 40 hits exactly the 50 articles that have a quota line.
               desk.DroitRestant(1000 + (i % 50) * 40, 1, QString::number(100000 + i % employees),
                                 QDate(2025, 6, 1));
           }));
    // Only 5 runs, since each lists every article.
    report("Liste des articles", timed(5, [&](int) { desk.ListeArticles(); }));
    report("Historique (500 lignes)",
           timed(50, [&](int i) { desk.Historique(QString::number(100000 + i % employees)); }));
    // Each issue first selects a badge and an article as a keystroke would. A refused issue stops
    // the bench. Each recorded issue stays in the database, so later runs see more rows.
    report("Enregistrement d'une remise", timed(200, [&](int i) {
               desk.RechercherBadge(QString::number(100000 + i % employees));
               desk.RechercherReference(1000 + i % articles);
               if (!desk.EffectuerRemiseArticle(QStringLiteral("2")))
                   qFatal("remise refusée");
           }));
    return 0;
}
