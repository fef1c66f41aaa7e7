#include "Procedures.h"

#include "Database.h"
#include "core/AppException.h"

namespace
{

// CA's columns, in the order the lines give them.
const char* kIntoCA = R"SQL(
INSERT INTO CA (NomMois, TypeMouvement, LaDate, Utilisateur, Nom, Prenom, Reference,
                Designation, Quantite, NomFamille, NomSite, NomService, Profile,
                CodeFournisseur, Societe, PrixAchatUnit, Taille, RefFournisseur)
)SQL";

// Every sale line of the period: from the first day 00:00:00 included to the day after
// the last excluded. A line belongs to its sale by nove = Ventes.No; only lines without
// nove (older data) pair by NumVente. No grouping: identical lines each count. Two
// branches: the lines of UNION ALL, also read one by one. %1 is the profile's column, %2
// the join that gives it (see etatCALines).
const char* kEtatCAByNove = R"SQL(
SELECT tsql_monthname(V.LaDate) AS NomMois, V.TypeMouvement, V.LaDate, V.Utilisateur, V.Nom,
       V.Prenom, D.Reference, D.Designation, D.Quantite, D.NomFamille, D.NomSite, D.NomService,
       %1, D.CodeFournisseur, D.Societe, D.PrixAchatUnit, D.Taille, D.RefFournisseur
FROM (SELECT * FROM Ventes
      WHERE LaDate >= datetime(date(tsql_datetime(?1, 103)))
        AND LaDate < datetime(date(tsql_datetime(?2, 103)), '+1 day')) V
INNER JOIN DetailVente D ON D.nove = V.No
%2)SQL";
const char* kEtatCAByNumVente = R"SQL(
SELECT tsql_monthname(V.LaDate) AS NomMois, V.TypeMouvement, V.LaDate, V.Utilisateur, V.Nom,
       V.Prenom, D.Reference, D.Designation, D.Quantite, D.NomFamille, D.NomSite, D.NomService,
       %1, D.CodeFournisseur, D.Societe, D.PrixAchatUnit, D.Taille, D.RefFournisseur
FROM (SELECT * FROM Ventes
      WHERE LaDate >= datetime(date(tsql_datetime(?1, 103)))
        AND LaDate < datetime(date(tsql_datetime(?2, 103)), '+1 day')) V
INNER JOIN DetailVente D ON D.nove IS NULL AND D.NumVente = V.NumVente
%2)SQL";

// The same on the server, with the dates read by the schema's tsql_datetime.
const char* kEtatCAServer = R"SQL(
WITH V AS MATERIALIZED (
    SELECT * FROM Ventes
    WHERE LaDate >= tsql_date(tsql_datetime(CAST(? AS text), 103))
      AND LaDate < tsql_date(tsql_datetime(CAST(? AS text), 103)) + interval '1 day')
SELECT tsql_monthname(V.LaDate) AS NomMois, V.TypeMouvement, V.LaDate, V.Utilisateur, V.Nom,
       V.Prenom, D.Reference, D.Designation, D.Quantite, D.NomFamille, D.NomSite, D.NomService,
       %1, D.CodeFournisseur, D.Societe, D.PrixAchatUnit, D.Taille, D.RefFournisseur
FROM V
INNER JOIN DetailVente D ON D.nove = V.No
%2UNION ALL
SELECT tsql_monthname(V.LaDate), V.TypeMouvement, V.LaDate, V.Utilisateur, V.Nom, V.Prenom,
       D.Reference, D.Designation, D.Quantite, D.NomFamille, D.NomSite, D.NomService,
       %1, D.CodeFournisseur, D.Societe, D.PrixAchatUnit, D.Taille, D.RefFournisseur
FROM V
INNER JOIN DetailVente D ON D.nove IS NULL AND D.NumVente = V.NumVente
%2)SQL";

// The refill lines in the order they were written (the grid's). AApporter: the units to
// bring, what the sheets' totals add: nothing for a position without article, nothing
// taken off for a position holding too many.
const char* kRemplissage = R"SQL(
SELECT T.NumMach, T.Etage, T.Libelle, T.Reference, T.CodeArticle, T.NbUnite, T.Aremplir,
       CASE WHEN T.Reference IS NOT NULL AND T.Aremplir > 0 THEN T.Aremplir ELSE 0 END
           AS AApporter,
       A.Designation, A.DesignationEN, A.RefFournisseur, A.CodeBar, A.Prix, A.Image,
       F.NomFamille, Ta.Taille, M.Location, M.Chargement
FROM TRemplissageMachine T
LEFT JOIN ArticleEnStock A ON A.Reference = T.Reference
LEFT JOIN Familles F ON F.NoFamille = A.Famille
LEFT JOIN Tailles Ta ON Ta.NoTaille = A.Taille
LEFT JOIN Machines M ON M.NoMachine = T.NumMach
WHERE T.NumMach = ?
ORDER BY T.NoLigne
)SQL";

// One line per article planned in the machine, by article code as a number; Etage is the
// first position that holds it.
const char* kPresentation = R"SQL(
SELECT M.NoMachine AS NumMach, C.Etage, A.Reference, A.CodeArticle,
       A.Designation, A.DesignationEN, A.RefFournisseur, A.CodeBar, A.Prix, A.Image,
       F.NomFamille, Ta.Taille, M.Location, M.Chargement
FROM (SELECT ReferenceArticle, MIN(Etage) AS Etage FROM ConfigMachines
      WHERE NoMachine = ? AND ReferenceArticle IS NOT NULL GROUP BY ReferenceArticle) C
INNER JOIN ArticleEnStock A ON A.Reference = C.ReferenceArticle
INNER JOIN Machines M ON M.NoMachine = ?
LEFT JOIN Familles F ON F.NoFamille = A.Famille
LEFT JOIN Tailles Ta ON Ta.NoTaille = A.Taille
ORDER BY A.CodeArticle, A.Reference
)SQL";

qlonglong machineNumber(const QString& name, const QStringList& args)
{
    bool ok = false;
    const qlonglong n = args.value(0).trimmed().toLongLong(&ok);
    if (args.size() != 1 || !ok)
        throw AppException(
            Database::RefusedWrite,
            QStringLiteral("La procédure %1 attend un numéro de machine.").arg(name));
    return n;
}

} // namespace

namespace Procedures
{

QStringList parameters(const QString& name)
{
    if (name.compare(QLatin1String("EtatCA"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("DateDebut"), QStringLiteral("DateFin")};
    if (name.compare(QLatin1String("RemplissageMachine"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("PresentationArticle"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("NoMachine")};
    return {};
}

PeriodLines etatCALines(const Database& db, const QString& start, const QString& end,
                        bool withProfile)
{
    // On the embedded engine each branch alone reads along its indexes; their union
    // would be computed whole, every column of every line, before any grouping.
    QStringList branches =
        db.engine() == Database::Engine::PostgreSql
            ? QStringList{QString::fromUtf8(kEtatCAServer)}
            : QStringList{QString::fromUtf8(kEtatCAByNove), QString::fromUtf8(kEtatCAByNumVente)};
    // Without the profile, no join: the embedded engine keeps an unused join under an
    // aggregate, a lookup for every line.
    for (QString& branch : branches)
        branch = withProfile
                     ? branch.arg(QStringLiteral("P.Profile"),
                                  QStringLiteral("LEFT OUTER JOIN ProfileQuota P ON D.Profile = "
                                                 "P.NoQuota\n"))
                     : branch.arg(QStringLiteral("NULL AS Profile"), QString());
    // Parameters are char(20), as on the server.
    return {branches, {start.left(20), end.left(20)}};
}

void lockCA(Database& db)
{
    if (!db.inTransaction())
        throw AppException(Database::RefusedWrite,
                           QStringLiteral("Le verrou de CA se prend dans une transaction."));
    // Readers of CA go on; writers (DELETE, INSERT, TRUNCATE) wait for this transaction.
    // The embedded engine's transaction already holds the file's write lock.
    if (db.engine() == Database::Engine::PostgreSql)
        db.executeNative(QStringLiteral("LOCK TABLE CA IN EXCLUSIVE MODE"));
    else if (db.engine() == Database::Engine::SqlServer)
        db.queryNative(QStringLiteral("SELECT TOP 0 1 FROM CA WITH (TABLOCK, UPDLOCK, HOLDLOCK)"));
}

ResultTable run(Database& db, const QString& name, const QStringList& args)
{
    if (name.compare(QLatin1String("EtatCA"), Qt::CaseInsensitive) == 0) {
        if (args.size() != 2)
            throw AppException(
                Database::RefusedWrite,
                QStringLiteral("La procédure EtatCA attend @DateDebut et @DateFin."));
        // The period's lines, as the reports read them, into CA.
        const PeriodLines lines = etatCALines(db, args[0], args[1]);
        const QString fill =
            QString::fromUtf8(kIntoCA) + lines.branches.join(QStringLiteral("UNION ALL"));
        if (db.engine() == Database::Engine::PostgreSql) {
            Database::Transaction transaction(db);
            // TRUNCATE empties a month's CA at once and leaves no dead rows for the insert
            // to write among (0.3 s of DELETE and 0.4 s of insert saved at 500,000 lines).
            // Its lock would wait for another workstation still reading CA: then DELETE.
            // The lock has a level of its own: refused, only that level is undone.
            bool alone = true;
            try {
                Database::Transaction lock(db);
                db.executeNative(QStringLiteral("LOCK TABLE CA IN ACCESS EXCLUSIVE MODE NOWAIT"));
                lock.commit();
            } catch (const AppException&) {
                alone = false;
            }
            db.executeNative(alone ? QStringLiteral("TRUNCATE CA")
                                   : QStringLiteral("DELETE FROM CA"));
            db.executeNative(fill, lines.params);
            transaction.commit();
            return ResultTable();
        }
        // CA only copies lines the file still holds: its pages are written again at once,
        // without being overwritten with zeros first (Debian's SQLite zeroes freed pages),
        // which cost a year's report a second write of the whole table.
        const QVariant secureDelete =
            db.queryNative(QStringLiteral("PRAGMA secure_delete")).rows.value(0).value(0);
        db.executeNative(QStringLiteral("PRAGMA secure_delete = FAST"));
        const auto restore = [&] {
            if (!secureDelete.isNull())
                db.executeNative(
                    QStringLiteral("PRAGMA secure_delete = %1").arg(secureDelete.toInt()));
        };
        // All or nothing: an invalid date leaves CA as it was.
        db.executeNative(QStringLiteral("SAVEPOINT EtatCA"));
        try {
            db.executeNative(QStringLiteral("DELETE FROM CA"));
            db.executeNative(fill, lines.params);
        } catch (...) {
            db.executeNative(QStringLiteral("ROLLBACK TO EtatCA"));
            db.executeNative(QStringLiteral("RELEASE EtatCA"));
            restore();
            throw;
        }
        db.executeNative(QStringLiteral("RELEASE EtatCA"));
        restore();
        return ResultTable();
    }
    if (name.compare(QLatin1String("RemplissageMachine"), Qt::CaseInsensitive) == 0)
        return db.queryNative(QString::fromUtf8(kRemplissage), {machineNumber(name, args)});
    if (name.compare(QLatin1String("PresentationArticle"), Qt::CaseInsensitive) == 0) {
        const qlonglong n = machineNumber(name, args);
        return db.queryNative(QString::fromUtf8(kPresentation), {n, n});
    }
    throw AppException(Database::RefusedWrite,
                       QStringLiteral("Procédure stockée introuvable : '%1'.").arg(name));
}

} // namespace Procedures
