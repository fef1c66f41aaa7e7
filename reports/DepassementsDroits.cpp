/*
 * Compares what each employee took in a period with what their quota profile allows, article by
 * article, and splits the results into three lists: overruns, articles the profile does not name,
 * and employees whose profile number matches no profile. calculer must run first; it fills the
 * period and the three lists, each sorted by site, service, name, first name, badge and reference.
 * table() turns those lists into flat rows with a rank and a category. texte() writes them as
 * grouped text with subtotals per service, per site and overall, and its grouping depends on that
 * sort order.
 */
#include "DepassementsDroits.h"

#include "core/db/Database.h"
#include "users/DotationCalculator.h"

#include <QHash>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <tuple>

namespace
{
// The lines of a sale by nove; the older lines without it by NumVente, as the reports
// pair them. Each way is summed per badge and article before the employees are joined:
// a year holds millions of lines but only thousands of such pairs, and the grouping by
// names and sites then sorts those few.
const char* kPris =
    "SELECT U.NoBadge, U.Nom, U.Prenom, S.NomSite, Se.NomService, U.Quota, P.NoQuota, "
    "t.Reference, A.Designation, A.PrixAchatUnit, SUM(t.Quantite) "
    "FROM (SELECT V.Utilisateur, D.Reference, SUM(D.Quantite) AS Quantite FROM Ventes V "
    "INNER JOIN DetailVente D ON D.nove = V.No WHERE V.LaDate >= ? AND V.LaDate < ? "
    "GROUP BY V.Utilisateur, D.Reference "
    "UNION ALL SELECT V.Utilisateur, D.Reference, SUM(D.Quantite) FROM Ventes V "
    "INNER JOIN DetailVente D ON D.nove IS NULL AND D.NumVente = V.NumVente "
    "WHERE V.LaDate >= ? AND V.LaDate < ? GROUP BY V.Utilisateur, D.Reference) t "
    "INNER JOIN Utilisateurs U ON U.NoBadge = t.Utilisateur "
    "LEFT JOIN Sites S ON S.NoSite = U.Site "
    "LEFT JOIN Services Se ON Se.NoService = U.Service "
    "LEFT JOIN ProfileQuota P ON P.NoQuota = U.Quota "
    "LEFT JOIN ArticleEnStock A ON A.Reference = t.Reference "
    "GROUP BY U.NoBadge, U.Nom, U.Prenom, S.NomSite, Se.NomService, U.Quota, P.NoQuota, "
    "t.Reference, A.Designation, A.PrixAchatUnit";

// The key both lookups share, e.g. profile 3 and reference 1205 give "3|1205".
QString cle(qint64 quota, qint64 reference)
{
    return QStringLiteral("%1|%2").arg(quota).arg(reference);
}

Money valeur(const QVariant& prix, qint64 n)
{
    // When Money::line yields no value from the price and quantity, the line is valued at an empty
    // Money.
    return Money::line(prix, n).value_or(Money());
}

bool avant(const DepassementsDroits::Ligne& a, const DepassementsDroits::Ligne& b)
{
    // Names compare in upper case; badge and reference settle ties, so equal names still sort in a
    // fixed order.
    const auto k = [](const DepassementsDroits::Ligne& l) {
        return std::make_tuple(l.nomSite.toUpper(), l.nomService.toUpper(), l.nom.toUpper(),
                               l.prenom.toUpper(), l.badge, l.reference);
    };
    return k(a) < k(b);
}
} // namespace

void DepassementsDroits::calculer(const Periode& periode)
{
    m_periode = periode;
    m_depassements.clear();
    m_sansProfil.clear();
    m_horsProfil.clear();
    const int jours = periode.jours();
    // What each profile allows per article over the period, before the rounding each
    // employee gets: several lines of one article add up.
    QHash<QString, double> droits;
    for (const auto& r :
         m_db.queryNative(QStringLiteral("SELECT NoQota, RefArticle, QtePermise, Periodicite "
                                         "FROM Quota WHERE Periodicite > 0"))
             .rows)
        droits[cle(r.value(0).toLongLong(), r.value(1).toLongLong())] +=
            r.value(2).toDouble() * jours / r.value(3).toDouble();
    // The articles each profile names, whatever their period.
    QSet<QString> nommes;
    // This query has no period filter, so an article named by a row with no usable period still
    // counts as part of the profile, with nothing allowed.
    for (const auto& r :
         m_db.queryNative(QStringLiteral("SELECT NoQota, RefArticle FROM Quota")).rows)
        nommes.insert(cle(r.value(0).toLongLong(), r.value(1).toLongLong()));

    const QVariantList bornes = periode.bornes();
    // kPris has four placeholders, two for each branch of the UNION ALL, so the bounds are passed
    // twice.
    const ResultTable pris = m_db.queryNative(QString::fromLatin1(kPris), bornes + bornes);
    for (const auto& r : pris.rows) {
        Ligne l;
        l.badge = r.value(0).toString();
        l.nom = r.value(1).toString();
        l.prenom = r.value(2).toString();
        l.nomSite = r.value(3).toString();
        l.nomService = r.value(4).toString();
        l.reference = r.value(7).toLongLong();
        l.designation = r.value(8).toString();
        l.pris = r.value(10).toLongLong();
        // A profile number that names no profile is no profile.
        if (r.value(6).isNull()) {
            l.depassement = l.pris;
            l.valeur = valeur(r.value(9), l.pris);
            // This list keeps any non-zero total, negative ones included, whereas the list of
            // articles outside the profile keeps only positive totals.
            if (l.pris != 0)
                m_sansProfil.append(l);
            continue;
        }
        // An article outside the profile is not an overrun of it: listed apart.
        if (!nommes.contains(cle(r.value(6).toLongLong(), l.reference))) {
            l.depassement = l.pris;
            l.valeur = valeur(r.value(9), l.pris);
            if (l.pris > 0)
                m_horsProfil.append(l);
            continue;
        }
        const auto droit = droits.constFind(cle(r.value(6).toLongLong(), l.reference));
        // An article named only by rows without a period finds no allowance here and gets 0, so
        // everything taken counts as an overrun.
        l.permis = droit == droits.constEnd() ? 0 : DotationCalculator::arrondi(*droit);
        if (l.pris <= l.permis)
            continue;
        // Taking 5 with 3 allowed gives an overrun of 2, and the value is 2 times the unit
        // purchase price.
        l.depassement = l.pris - l.permis;
        l.valeur = valeur(r.value(9), l.depassement);
        m_depassements.append(l);
    }
    std::sort(m_depassements.begin(), m_depassements.end(), avant);
    std::sort(m_sansProfil.begin(), m_sansProfil.end(), avant);
    std::sort(m_horsProfil.begin(), m_horsProfil.end(), avant);
}

ResultTable DepassementsDroits::table() const
{
    ResultTable t;
    for (const char* c :
         {"Rang", "Categorie", "NomSite", "NomService", "Utilisateur", "Nom", "Prenom", "Reference",
          "Designation", "Pris", "Permis", "Depassement", "Valeur"}) {
        ResultColumn column;
        column.name = QString::fromLatin1(c);
        t.columns.append(column);
    }
    // Rang keeps the categories in the text's order (the overruns first) when the layout
    // sorts its groups; the amount as its exact text.
    const auto add = [&](const QList<Ligne>& lignes, int rang, const QString& categorie) {
        for (const Ligne& l : lignes)
            t.rows.append({rang, categorie, l.nomSite, l.nomService, l.badge, l.nom, l.prenom,
                           l.reference, l.designation, l.pris, l.permis, l.depassement,
                           l.valeur.storageText()});
    };
    add(m_depassements, 1, QStringLiteral("Au-delà des droits"));
    add(m_horsProfil, 2, QStringLiteral("Articles hors profil"));
    add(m_sansProfil, 3, QStringLiteral("Salariés sans profil"));
    return t;
}

QString DepassementsDroits::texte() const
{
    QString out;
    QTextStream s(&out);
    s << "Dépassements de droits du " << m_periode.texteDebut() << " au " << m_periode.texteFin()
      << " (" << m_periode.joursTexte() << ")\n";
    const auto liste = [&](const QList<Ligne>& lignes, bool avecDroits) {
        // The totals add up depassement, which in the two lists without allowances equals pris, so
        // those totals count everything taken.
        qint64 qteService = 0, qteSite = 0, qteTout = 0;
        Money valService, valSite, valTout;
        for (int i = 0; i < lignes.size(); ++i) {
            const Ligne& l = lignes.at(i);
            // A group starts when the site or service differs from the previous line, which only
            // works because calculer sorted the lists by site and then by service.
            const bool nouveauSite = i == 0 || lignes.at(i - 1).nomSite != l.nomSite;
            const bool nouveauService = nouveauSite || lignes.at(i - 1).nomService != l.nomService;
            if (nouveauSite)
                s << "Site : " << l.nomSite << '\n';
            if (nouveauService)
                s << "  Service : " << l.nomService << '\n';
            s << "    " << l.nom << ' ' << l.prenom << " (" << l.badge << ")  " << l.reference
              << ' ' << l.designation << "  pris " << l.pris;
            if (avecDroits)
                s << " permis " << l.permis << " dépassement " << l.depassement;
            s << "  " << l.valeur.printed() << " €\n";
            qteService += l.depassement;
            qteSite += l.depassement;
            qteTout += l.depassement;
            valService = valService + l.valeur;
            valSite = valSite + l.valeur;
            valTout = valTout + l.valeur;
            // Looking ahead to the next line closes the groups: the service total is written
            // before the site total, and each running total is then reset.
            const bool finSite = i + 1 == lignes.size() || lignes.at(i + 1).nomSite != l.nomSite;
            const bool finService = finSite || lignes.at(i + 1).nomService != l.nomService;
            if (finService) {
                s << "  Total service " << l.nomService << " : " << qteService << "  "
                  << valService.printed() << " €\n";
                qteService = 0;
                valService = Money();
            }
            if (finSite) {
                s << "Total site " << l.nomSite << " : " << qteSite << "  " << valSite.printed()
                  << " €\n";
                qteSite = 0;
                valSite = Money();
            }
        }
        // The grand total is written even for an empty list, as 0.
        s << "Total : " << qteTout << "  " << valTout.printed() << " €\n";
    };
    s << "\nAu-delà des droits\n";
    liste(m_depassements, true);
    s << "\nArticles hors profil\n";
    liste(m_horsProfil, false);
    s << "\nSalariés sans profil\n";
    liste(m_sansProfil, false);
    return out;
}
