// Measures what a user feels of the database layer, on a generated database, on the
// embedded engine and on a PostgreSQL server side by side: opening 100,000 sales, a find
// near the end, a client-side sort, 10,000 additions through a result set in one
// transaction, the machine-plan query, filling CA for a month of 1,000,000 sales, and
// rewriting the windows' query texts.
#include "core/LocalZone.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "tests/common/PgServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace
{

// before runs outside the timing. The result is element size / 2 of the sorted times, so the 3rd
// of 5 runs. runs must be at least 1.
double medianMs(int runs, const std::function<void()>& fn, const std::function<void()>& before = {})
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QElapsedTimer t;
        t.start();
        fn();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// T-SQL texts as the windows send them. All nine are used by the rewrite measures, and index 1,
// the machine plan with its RIGHT OUTER JOIN, is also run against each engine.
const QStringList kQueries = {
    "SELECT   TOP 100 PERCENT NoTaille, Taille, Ordre, NoFamille From Tailles Where (NoFamille =1) "
    "ORDER BY Ordre",
    "SELECT      ConfigMachines.NoMachine,  ConfigMachines.Etage,  "
    "ConfigMachines.ReferenceArticle,  ArticleEnStock.CodeArticle,  ArticleEnStock.Designation "
    "FROM          ArticleEnStock RIGHT OUTER JOIN  ConfigMachines ON  ArticleEnStock.Reference =  "
    "ConfigMachines.ReferenceArticle Where ( ConfigMachines.NoMachine =1)",
    "SELECT  TOP 100 PERCENT Etage, COUNT(Reference) AS CompteDeReference From  "
    "EmplacementsMachine1 where (NoMachine = 1)  GROUP BY Etage ORDER BY Etage",
    "SELECT TOP 100 PERCENT NoMachine, COUNT(ReferenceArticle) AS CompteReference, "
    "ReferenceArticle, CodeArticle From dbo.ConfigMachines GROUP BY NoMachine, "
    "ReferenceArticle,CodeArticle Having (NoMachine = 1)",
    "SELECT DATENAME(month,  Ventes.LaDate) AS NomMois, Ventes.TypeMouvement,  Ventes.LaDate,  "
    "Ventes.Utilisateur,  Ventes.Nom,   Ventes.Prenom,  DetailVente.Reference,  "
    "DetailVente.Designation,  DetailVente.Quantite,  { fn UCASE(DetailVente.NomFamille) } AS "
    "NomFamille,   DetailVente.NomSite,  DetailVente.NomService,  DetailVente.Profile,  "
    "DetailVente.CodeFournisseur,  DetailVente.Societe,   DetailVente.PrixAchatUnit, "
    "Tailles.Taille, Ventes.NumVente FROM           Tailles INNER JOIN  ArticleEnStock ON  "
    "Tailles.NoTaille =  ArticleEnStock.Taille RIGHT OUTER JOIN  Ventes INNER JOIN  DetailVente ON "
    " Ventes.NumVente =  DetailVente.NumVente ON  ArticleEnStock.Reference =  "
    "DetailVente.Reference GROUP BY   Ventes.TypeMouvement,  Ventes.LaDate,  Ventes.Utilisateur,  "
    "Ventes.Nom,  Ventes.Prenom,  DetailVente.Reference,     DetailVente.Designation,  "
    "DetailVente.Quantite,  DetailVente.NomFamille,  DetailVente.NomSite,  DetailVente.NomService, "
    "  DetailVente.Profile ,  DetailVente.CodeFournisseur,  DetailVente.Societe,  "
    "DetailVente.PrixAchatUnit, Tailles.Taille, Ventes.NumVente HAVING      ( Ventes.LaDate > "
    "CONVERT(DATETIME, '01/02/2026 00:00:00', 103)) AND ( Ventes.LaDate < CONVERT(DATETIME, "
    "'28/02/2026 23:59:59', 103)) AND (Ventes.Utilisateur = N'100001')",
    "SELECT    Quota.RefArticle,  ArticleEnStock.Designation, ArticleEnStock.CodeArticle,  "
    "Quota.QtePermise,  Quota.Periodicite,  Quota.NoQota,  Quota.NoLigne,  Tailles.NoTaille ,  "
    "Tailles.Taille, Tailles.NoFamille, Tailles.Ordre FROM          (ArticleEnStock LEFT OUTER "
    "JOIN  Tailles ON  ArticleEnStock.Taille =  Tailles.NoTaille) RIGHT OUTER JOIN  Quota ON  "
    "ArticleEnStock.Reference =  Quota.RefArticle Where  ( Quota.NoQota =1)",
    "SELECT TOP 500  dbo.Ventes.LaDate, dbo.Ventes.Utilisateur, dbo.DetailVente.Reference, "
    "dbo.DetailVente.RefFournisseur, dbo.DetailVente.Designation , dbo.DetailVente.Quantite  FROM  "
    "dbo.Ventes INNER JOIN  dbo.DetailVente ON dbo.Ventes.NumVente = dbo.DetailVente.NumVente  "
    "WHERE (dbo.Ventes.Utilisateur = N'100002') ORDER BY dbo.Ventes.LaDate DESC, "
    "dbo.DetailVente.RefFournisseur",
    "SELECT     TOP 100 PERCENT NumVente, LaDate, TypeMouvement, IdentMachine, "
    "NoRemiseTelecollecte, DateTelecollecte, CAST(NoCBClient AS char(11)) + '*****' AS NoCBClient, "
    "CAST(Ticket AS nvarchar(1500)) AS Ticket From dbo.Ventes ORDER BY NumVente DESC",
    "SELECT     TOP 100 PERCENT  Quota.RefArticle,  ArticleEnStock.Designation,  "
    "ArticleEnStock.Taille,  Utilisateurs.TailleMain, SUM( Quota.QtePermise) AS Quota, SUM( "
    "Quota.QtePermise) * 30 /  Quota.Periodicite AS Qte,  Quota.Periodicite,  Sites.NomSite,  "
    "Utilisateurs.Site,  Services.NomService,  Utilisateurs.Service,  Utilisateurs.NoBadge,  "
    "Utilisateurs.Nom,  Utilisateurs.Prenom,  ProfileQuota.Profile,  ArticleEnStock.PrixAchatUnit, "
    " Familles.NomFamille,  Fournisseur.CodeFournisseur,  Fournisseur.Societe,  "
    "ProfileQuota.NoQuota ,  Familles.NoFamille,  ArticleEnStock.QteEnStock, Tailles.Taille AS "
    "NomTaille, Utilisateurs.MachineAutorise FROM           dbo.Quota INNER JOIN   dbo.Familles "
    "INNER JOIN  dbo.ArticleEnStock ON dbo.Familles.NoFamille = dbo.ArticleEnStock.Famille INNER "
    "JOIN  dbo.Fournisseur ON dbo.ArticleEnStock.NoFournisseur = dbo.Fournisseur.[No] ON  "
    "dbo.Quota.RefArticle = dbo.ArticleEnStock.Reference LEFT OUTER JOIN  dbo.Tailles ON "
    "dbo.ArticleEnStock.Taille = dbo.Tailles.NoTaille LEFT OUTER JOIN  dbo.Sites RIGHT OUTER JOIN  "
    "dbo.Services ON dbo.Sites.NoSite = dbo.Services.Site RIGHT OUTER JOIN  dbo.ProfileQuota RIGHT "
    "OUTER JOIN  dbo.Utilisateurs ON dbo.ProfileQuota.NoQuota = dbo.Utilisateurs.Quota ON "
    "dbo.Services.NoService = dbo.Utilisateurs.Service ON   dbo.Quota.NoQota = "
    "dbo.Utilisateurs.Quota GROUP BY  Quota.RefArticle ORDER BY  Quota.RefArticle",
};

// Milliseconds per measure, except caRows, the number of rows left in CA. addAnchor stays 0 when
// no anchor is given.
struct Figures {
    double open = 0, find = 0, findText = 0, sort = 0, add = 0, addAnchor = 0, plan = 0, ca = 0;
    int caRows = 0;
};

// Sales first..last, one every 31 seconds from 1 January 2025 (a million fill a year),
// with one line each; generated by the engine itself.
void addSales(Database& db, bool server, int first, int last)
{
    // The server generates the range with generate_series and an interval product; the embedded
    // engine uses a recursive CTE from first to last. No is not given, so the table assigns it.
    if (server) {
        db.executeNative(
            QStringLiteral(
                "INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, IdentMachine, Utilisateur, "
                "Nom, "
                "Prenom, Total) SELECT i, timestamp '2025-01-01 08:00:00' + i * interval '31 "
                "seconds', "
                "1, 'DA01', CAST(100000 + i % 200 AS text), 'NOM' || (i % 200), 'Prénom', 0.0 "
                "FROM generate_series(?, ?) AS i"),
            {first, last});
    } else {
        db.executeNative(
            QStringLiteral(
                "INSERT INTO Ventes (NumVente, LaDate, TypeMouvement, IdentMachine, Utilisateur, "
                "Nom, "
                "Prenom, Total) WITH RECURSIVE s(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM s "
                "WHERE "
                "i < ?) SELECT i, datetime('2025-01-01 08:00:00', '+' || (i * 31) || ' seconds'), "
                "1, "
                "'DA01', CAST(100000 + i % 200 AS TEXT), 'NOM' || (i % 200), 'Prénom', 0.0 FROM s"),
            {first, last});
    }
    // Only the sales just added get a line, picked by the NumVente range. This works because the
    // two calls use disjoint ranges (1 to rows, then rows + 1 to caSales). nove and NoVente both
    // take the sale's No.
    db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, "
                                    "Designation, Quantite, PrixAchatUnit) SELECT No, No, "
                                    "NumVente, 1000 + No % 150, 'Article', 1, 2.5 FROM Ventes "
                                    "WHERE NumVente BETWEEN ? AND ?"),
                     {first, last});
}

Figures measure(Database& db, bool server, int rows, int caSales,
                const std::function<void()>& anchor = {})
{
    Figures f;
    {
        // The setup shares one transaction with the first sales: 150 articles and 50 machines with
        // 10 levels each. That gives 500 ConfigMachines rows on reference 1000 + (m × 10 + e) %
        // 150.
        Database::Transaction tx(db);
        for (int i = 0; i < 150; ++i)
            db.executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, Designation, "
                                            "QteEnStock) VALUES (?, ?, 10)"),
                             {1000 + i, QStringLiteral("Article %1").arg(i)});
        for (int m = 1; m <= 50; ++m) {
            db.executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement) "
                                            "VALUES (?, 3, 'ETAGE')"),
                             {m});
            for (int e = 1; e <= 10; ++e)
                db.executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                                "ReferenceArticle) VALUES (?, ?, ?)"),
                                 {m, e, 1000 + (m * 10 + e) % 150});
        }
        addSales(db, server, 1, rows);
        tx.commit();
    }
    // ANALYZE gives the server's planner statistics on the freshly loaded tables before anything
    // is timed.
    if (server)
        db.executeNative(QStringLiteral("ANALYZE"));

    std::unique_ptr<Recordset> rs;
    // Each of the 5 runs opens the whole table. rs keeps the last open set for the finds that
    // follow.
    f.open = medianMs(5, [&] { rs = std::make_unique<Recordset>(db, QStringLiteral("Ventes")); });
    // With the default 100,000 rows, the target lies near the end of the set.
    f.find = medianMs(21, [&] { rs->Find(QStringLiteral("[NumVente]=99990"), 0, true, 0); });
    f.findText =
        medianMs(21, [&] { rs->Find(QStringLiteral("Nom like 'NOM199*'"), 0, true, 99000); });
    // Each sort starts from a freshly opened, unsorted set. The reopening happens in before, so it
    // is not timed.
    f.sort = medianMs(
        5, [&] { rs->setSort(QStringLiteral("Utilisateur Desc, LaDate")); },
        [&] { rs = std::make_unique<Recordset>(db, QStringLiteral("Ventes")); });
    // The large set is released before the additions open their own.
    rs.reset();
    f.add = medianMs(3, [&] {
        // No existing row has No above 100000000, so the set starts empty and holds only the
        // additions. Each of the 3 runs keeps its 10,000 rows, 30,000 in all.
        Recordset target(db, QStringLiteral("Ventes where No > 100000000"));
        Database::Transaction tx(db);
        for (int i = 0; i < 10000; ++i) {
            target.AddNew();
            target.setValue(QStringLiteral("LaDate"), QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
            target.setValue(QStringLiteral("TypeMouvement"), 3);
            target.setValue(QStringLiteral("Utilisateur"), QStringLiteral("100001"));
            target.Update();
        }
        tx.commit();
    });
    // Only the server run passes an anchor: psql replaying the same insert texts.
    if (anchor)
        f.addAnchor = medianMs(3, anchor);
    // The result is discarded; only the query's round time counts.
    f.plan = medianMs(21, [&] { db.query(kQueries[1]); });

    // Up to a million sales, then CA for one month of them.
    {
        Database::Transaction tx(db);
        // The table is topped up from rows + 1 to caSales, so the CA month is read among up to a
        // million sales.
        addSales(db, server, rows + 1, caSales);
        tx.commit();
    }
    if (server)
        db.executeNative(QStringLiteral("ANALYZE"));
    // The 30,000 rows added above carry a date outside this month, so they do not enter CA.
    f.ca =
        medianMs(3, [&] { db.execute(QStringLiteral("EXEC EtatCA '01/03/2025', '31/03/2025'")); });
    // The count is taken after the last of the 3 runs.
    f.caRows = db.query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt();
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;

    // BENCH_ROWS must be a positive number, otherwise 100,000 is used. caSales is never below
    // rows.
    const int rows = qEnvironmentVariableIntValue("BENCH_ROWS") > 0
                         ? qEnvironmentVariableIntValue("BENCH_ROWS")
                         : 100000;
    const int caSales = qMax(rows, qEnvironmentVariableIntValue("BENCH_CA_ROWS") > 0
                                       ? qEnvironmentVariableIntValue("BENCH_CA_ROWS")
                                       : 1000000);
    auto file = Database::createFile(dir.filePath(QStringLiteral("bench.sqlite")));
    // The embedded engine is measured first, on its own file in the temporary folder.
    const Figures lite = measure(*file, false, rows, caSales);
    // What the windows pay: the connection keeps each text it has rewritten.
    const double rewriteCached = medianMs(5, [&] {
        for (int i = 0; i < 2000; ++i)
            for (const QString& q : kQueries)
                file->rewrite(q);
    });
    // The embedded file is closed before the server part starts.
    file.reset();

    QString why;
    Figures pg;
    double roundTrips = 0;
    // Without a server, shared returns null and leaves the reason in why. The PostgreSQL column is
    // then left out of the output.
    PgServer* server = PgServer::shared(&why);
    if (server) {
        const QString connection = server->newDatabase();
        // The anchor of the additions: psql sending the texts the program sends in one
        // transaction: the insert prepared once, then one EXECUTE a row.
        const QString script = dir.filePath(QStringLiteral("ajouts.sql"));
        {
            QFile f(script);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write("BEGIN;\n");
            f.write(
                "PREPARE automat_ajout1 AS INSERT INTO \"ventes\" (\"ladate\",\"typemouvement\","
                "\"utilisateur\") VALUES ($1,$2,$3) RETURNING \"no\",\"numvente\",\"ladate\","
                "\"typemouvement\",\"identmachine\",\"utilisateur\",\"nom\",\"prenom\","
                "\"total\",\"nocbclient\",\"noremisetelecollecte\",\"datetelecollecte\","
                "\"ticket\";\n");
            for (int i = 0; i < 10000; ++i)
                f.write("EXECUTE automat_ajout1('2026-03-01 09:00:00'::timestamp,3,'100001');\n");
            f.write("COMMIT;\n");
        }
        // The floor of any row-by-row path: 10,000 round trips that do nothing.
        const QString trips = dir.filePath(QStringLiteral("allers-retours.sql"));
        {
            QFile f(trips);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write("BEGIN;\n");
            for (int i = 0; i < 10000; ++i)
                f.write("SELECT 1;\n");
            f.write("COMMIT;\n");
        }
        // The database name is taken from the Database= field of the connection string, so psql
        // reaches the same database as the program.
        const QString name =
            QRegularExpression(QStringLiteral("Database=([^;]+)")).match(connection).captured(1);
        // -X skips any psqlrc and -q keeps psql quiet. -o /dev/null discards query output.
        // ON_ERROR_STOP makes the first failing statement end psql with a non-zero code, which
        // stops the bench.
        const auto psqlFile = [&](const QString& sqlFile) {
            QProcess p;
            p.start(QString::fromLatin1(PgServer::kBin) + QStringLiteral("/psql"),
                    {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
                     server->socketFolder(), QStringLiteral("-U"), QStringLiteral("automat"),
                     QStringLiteral("-d"), name, QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                     sqlFile});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                qFatal("psql : %s", p.readAllStandardError().constData());
        };
        auto db = Database::openOdbc(connection);
        // The anchor replays the 10,000 prepared EXECUTE statements, so pg.addAnchor sits beside
        // pg.add from the same run.
        pg = measure(*db, true, rows, caSales, [&] { psqlFile(script); });
        // The round-trip floor is measured on the same server after the other measures.
        roundTrips = medianMs(3, [&] { psqlFile(trips); });
    }

    const SqlDialect dialect(SqlDialect::Engine::Sqlite);
    const int rewrites = 2000;
    // This rewrite runs through a bare dialect, with no connection cache. Per text, the cost in µs
    // is the total in ms × 1000 / (2000 × 9). For example, 36 ms gives 2.0 µs.
    const double rewrite = medianMs(5, [&] {
        for (int i = 0; i < rewrites; ++i)
            for (const QString& q : kQueries)
                dialect.rewrite(q);
    });
    const SqlDialect pgDialect(SqlDialect::Engine::PostgreSql);
    const double pgRewrite = medianMs(5, [&] {
        for (int i = 0; i < rewrites; ++i)
            for (const QString& q : kQueries)
                pgDialect.rewrite(q);
    });

    out << "Base de mesure : " << rows << " ventes, puis " << caSales
        << " pour CA (médiane de plusieurs passages)\n";
    if (!server)
        out << "PostgreSQL : " << why << '\n';
    // The label is padded to 48 characters and the SQLite value to 12. The PostgreSQL value,
    // padded to 14, appears only when a server ran.
    const auto line = [&](const QString& what, double a, double b, int decimals) {
        out << what.leftJustified(48) << QString::number(a, 'f', decimals).rightJustified(12)
            << (server ? QString::number(b, 'f', decimals).rightJustified(14) : QString()) << '\n';
    };
    out << QString().leftJustified(48) << QStringLiteral("SQLite").rightJustified(12)
        << (server ? QStringLiteral("PostgreSQL").rightJustified(14) : QString()) << '\n';
    line(QStringLiteral("ouverture de %1 ventes (ms)").arg(rows), lite.open, pg.open, 1);
    line(QStringLiteral("recherche [NumVente]=99990 (ms)"), lite.find, pg.find, 2);
    line(QStringLiteral("recherche like 'NOM199*' (ms)"), lite.findText, pg.findText, 2);
    line(QStringLiteral("tri « Utilisateur Desc, LaDate » (ms)"), lite.sort, pg.sort, 1);
    line(QStringLiteral("10 000 ajouts AddNew/Update (ms)"), lite.add, pg.add, 1);
    // The extra lines divide the server's additions by the embedded engine's and by psql's. For
    // example, 900 ms against 600 ms prints 1.50. They also compare the empty round trips with the
    // embedded additions.
    if (server)
        out << QStringLiteral("  les mêmes textes par psql, PREPARE puis EXECUTE (ms)")
                   .leftJustified(62)
            << QString::number(pg.addAnchor, 'f', 1).rightJustified(14) << '\n'
            << QStringLiteral("  rapport PostgreSQL ÷ SQLite ; ÷ psql").leftJustified(48)
            << QString::number(pg.add / lite.add, 'f', 2).rightJustified(12)
            << QString::number(pg.add / pg.addAnchor, 'f', 2).rightJustified(14) << '\n'
            << QStringLiteral("  10 000 allers-retours vides par psql, SELECT 1 (ms)")
                   .leftJustified(62)
            << QString::number(roundTrips, 'f', 1).rightJustified(14) << '\n'
            << QStringLiteral("  allers-retours vides ÷ ajouts SQLite").leftJustified(62)
            << QString::number(roundTrips / lite.add, 'f', 2).rightJustified(14) << '\n';
    line(QStringLiteral("plan d'une machine, RIGHT JOIN (ms)"), lite.plan, pg.plan, 2);
    line(QStringLiteral("EtatCA d'un mois sur %1 ventes (ms)").arg(caSales), lite.ca, pg.ca, 1);
    // The counts pass through the double parameter and print with no decimals.
    line(QStringLiteral("  lignes de CA"), lite.caRows, pg.caRows, 0);
    line(QStringLiteral("réécriture d'un texte T-SQL (µs)"),
         rewrite * 1000.0 / (rewrites * kQueries.size()),
         pgRewrite * 1000.0 / (rewrites * kQueries.size()), 1);
    // The cache is the connection's, whatever the engine: measured once.
    out << QStringLiteral("  le même, déjà réécrit par la connexion (µs)").leftJustified(48)
        << QString::number(rewriteCached * 1000.0 / (2000 * kQueries.size()), 'f', 2)
               .rightJustified(12)
        << '\n';
    return 0;
}
