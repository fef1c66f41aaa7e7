/*
 * Builds an order proposal from the articles at or under their alert level, grouped by supplier,
 * and then renders it as plain text, as one supplier's table for the order template, or as a
 * spreadsheet. calculer fills m_fournisseurs from one SQL query that joins the stock, the units
 * placed in machines, the sales of the last 30 days and the units already on order; the renderers
 * only read that list, so calculer must run first. changerPaquets edits the list in place as the
 * user adjusts it, removing lines and suppliers that drop to nothing, so supplier indices held by
 * a caller may shift.
 */
#include "PropositionCommande.h"

#include "CommandesFournisseur.h"

#include "core/Periode.h"
#include "core/db/Database.h"
#include "core/db/ResultTable.h"
#include "formats/XlsWorkbook.h"

#include <QTextStream>

Money PropositionCommande::Ligne::montant() const
{
    // A line whose amount cannot be computed counts as a default Money in line and supplier
    // totals.
    return Money::line(prixUnit, unites()).value_or(Money());
}

Money PropositionCommande::Fournisseur::total() const
{
    Money t;
    // The total adds the line amounts, each one already rounded, so it matches the sum of the
    // printed lines.
    for (const Ligne& l : lignes)
        t = t + l.montant();
    return t;
}

QString PropositionCommande::regle()
{
    return QStringLiteral(
        "Quantité proposée : niveau d'alerte + délai de livraison (jours) x sortie moyenne par "
        "jour sur les 30 derniers jours - quantité globale (stock et machines), arrondie au "
        "paquet supérieur, au moins un paquet ; moins les unités déjà en commande, arrondi au "
        "paquet supérieur.");
}

void PropositionCommande::calculer(const QDate& today)
{
    // Cleared so that a second calculation replaces the proposal instead of appending to it.
    m_fournisseurs.clear();
    const Periode mois = Periode::JoursFinissant(today, 30);
    // Each branch of the sales union takes the two bounds, hence `bornes + bornes` for its four
    // placeholders.
    const QVariantList bornes = mois.bornes();
    // The lines of a sale by nove, the older ones by NumVente, as the reports pair them.
    const QString sorties = QStringLiteral(
        "SELECT s.Reference, SUM(s.Quantite) AS Qte FROM (SELECT D.Reference, D.Quantite "
        "FROM Ventes V INNER JOIN DetailVente D ON D.nove = V.No WHERE V.LaDate >= ? AND "
        "V.LaDate < ? UNION ALL SELECT D.Reference, D.Quantite FROM Ventes V INNER JOIN "
        "DetailVente D ON D.nove IS NULL AND D.NumVente = V.NumVente WHERE V.LaDate >= ? AND "
        "V.LaDate < ?) s GROUP BY s.Reference");
    // An article names its supplier by No, as the lists and the journal read it; the
    // order keeps the supplier's own key (Nauto).
    const ResultTable r = m_db.queryNative(
        QStringLiteral(
            "SELECT A.Reference, A.RefFournisseur, A.Designation, T.Taille, "
            "COALESCE(A.QteEnStock, 0) + COALESCE(M.QteEnMachine, 0), A.StockAlert, "
            "A.DelaiLivraison, COALESCE(O.Qte, 0), A.QteParPaket, A.PrixAchatUnit, Fo.Nauto, "
            "Fo.Societe, Fo.NomContact, Fo.Adresse, Fo.CodePostal, Fo.Ville, COALESCE(E.Qte, 0) "
            "FROM ArticleEnStock A LEFT JOIN Tailles T ON T.NoTaille = A.Taille "
            "LEFT JOIN Fournisseur Fo ON Fo.No = A.NoFournisseur "
            "LEFT JOIN (SELECT Reference, COUNT(*) AS QteEnMachine FROM EmplacementsMachine1 "
            "WHERE Reference IS NOT NULL GROUP BY Reference) M ON M.Reference = A.Reference "
            "LEFT JOIN (%1) O ON O.Reference = A.Reference "
            "LEFT JOIN (%3) E ON E.Reference = A.Reference "
            "WHERE A.StockAlert > 0 AND COALESCE(A.QteEnStock, 0) + COALESCE(M.QteEnMachine, 0) "
            "<= A.StockAlert ORDER BY Fo.Societe%2, Fo.Nauto%2, A.RefFournisseur, A.Reference")
            .arg(sorties, m_db.nullsLowest(false), CommandesFournisseur::enCommandeSql()),
        bornes + bornes);
    // Rows come sorted by supplier, which the grouping below relies on: one supplier's lines are
    // consecutive.
    for (const auto& row : r.rows) {
        Ligne l;
        l.reference = row.value(0).toLongLong();
        l.refFournisseur = row.value(1).toString();
        l.designation = row.value(2).toString();
        l.taille = row.value(3).toString();
        l.qteGlobal = row.value(4).toLongLong();
        l.stockAlert = row.value(5).toLongLong();
        // A negative lead time is treated as none.
        l.delai = qMax(0, row.value(6).toInt());
        l.sortis30 = row.value(7).toLongLong();
        // A pack of 0 or none is a single unit.
        l.parPaquet = qMax<qint64>(1, row.value(8).toLongLong());
        l.prixUnit = row.value(9);
        // In thirtieths of a unit, so that the only rounding is up to the pack.
        const qint64 manque30 = 30 * l.stockAlert + qint64(l.delai) * l.sortis30 - 30 * l.qteGlobal;
        const qint64 paquet30 = 30 * l.parPaquet;
        // At its alert level an article is ordered all the same: one pack at least.
        const qint64 regle = qMax<qint64>(1, (manque30 + paquet30 - 1) / paquet30);
        // What is coming is not ordered again.
        l.enCommande = row.value(16).toLongLong();
        // Continuing the example with 15 units on order: 24 - 15 = 9 units left, so (9 + 11) / 12
        // = 1 pack; 30 on order gives 0 and the article is skipped.
        const qint64 reste = qMax<qint64>(0, regle * l.parPaquet - l.enCommande);
        l.paquets = (reste + l.parPaquet - 1) / l.parPaquet;
        if (l.paquets == 0)
            continue;
        const QVariant numero = row.value(10);
        // A new supplier group starts each time the supplier key changes; a null key is labelled
        // "Sans fournisseur".
        if (m_fournisseurs.isEmpty() || m_fournisseurs.last().numero != numero) {
            Fournisseur f;
            f.numero = numero;
            f.societe =
                numero.isNull() ? QStringLiteral("Sans fournisseur") : row.value(11).toString();
            f.contact = row.value(12).toString();
            f.adresse = row.value(13).toString();
            f.codePostal = row.value(14).toString();
            f.ville = row.value(15).toString();
            m_fournisseurs.append(f);
        }
        m_fournisseurs.last().lignes.append(l);
    }
}

void PropositionCommande::changerPaquets(int fournisseur, int ligne, qint64 paquets)
{
    // Indices outside the list are ignored without change.
    if (fournisseur < 0 || fournisseur >= m_fournisseurs.size())
        return;
    QList<Ligne>& lignes = m_fournisseurs[fournisseur].lignes;
    if (ligne < 0 || ligne >= lignes.size())
        return;
    // Zero or fewer packets removes the line instead of ordering none.
    if (paquets <= 0)
        lignes.removeAt(ligne);
    else
        lignes[ligne].paquets = paquets;
    // A supplier with no line left goes, so the suppliers after it move down one index.
    if (lignes.isEmpty())
        m_fournisseurs.removeAt(fournisseur);
}

QString PropositionCommande::texte() const
{
    QString out;
    QTextStream s(&out);
    s << "Proposition de commande\n";
    for (const Fournisseur& f : m_fournisseurs) {
        s << '\n' << f.societe;
        if (!f.contact.isEmpty())
            s << " (" << f.contact << ')';
        if (!f.adresse.isEmpty() || !f.ville.isEmpty())
            s << " - " << f.adresse << ' ' << f.codePostal << ' ' << f.ville;
        s << '\n';
        for (const Ligne& l : f.lignes)
            s << "  " << l.refFournisseur << "  " << l.reference << ' ' << l.designation << ' '
              << l.taille << "  " << l.paquets << " paquet(s) de " << l.parPaquet << " = "
              << l.unites()
              << (l.enCommande > 0 ? QStringLiteral(" (en commande : %1)").arg(l.enCommande)
                                   : QString())
              << "  "
              << (l.prixUnit.isNull() ? QString() : Money::fromDouble(l.prixUnit.toDouble()).text())
              << "  " << l.montant().text() << " €\n";
        s << "  Total " << f.societe << " : " << f.total().text() << " €\n";
    }
    s << '\n' << regle() << '\n';
    return out;
}

ResultTable PropositionCommande::table(int fournisseur, const QDate& jour) const
{
    ResultTable t;
    // The names are the template's field names; the columns exist even when the supplier index is
    // invalid.
    static const char* const names[] = {"Societe",     "Contact",  "Adresse",        "CodePostal",
                                        "Ville",       "LeJour",   "RefFournisseur", "Reference",
                                        "Designation", "Taille",   "Paquets",        "ParPaquet",
                                        "Unites",      "PrixUnit", "Montant",        "Regle"};
    for (const char* n : names) {
        ResultColumn c;
        c.name = QString::fromLatin1(n);
        t.columns.append(c);
    }
    // An invalid supplier gives the columns with no rows.
    if (fournisseur < 0 || fournisseur >= m_fournisseurs.size())
        return t;
    const Fournisseur& f = m_fournisseurs.at(fournisseur);
    const QString date = jour.toString(QStringLiteral("dd/MM/yyyy"));
    // The rule at the foot of the sheet, one paragraph; prices as stored, amounts exact.
    for (const Ligne& l : f.lignes)
        t.rows.append({f.societe, f.contact, f.adresse, f.codePostal, f.ville, date,
                       l.refFournisseur, l.reference, l.designation, l.taille, l.paquets,
                       l.parPaquet, l.unites(), l.prixUnit, l.montant().storageText(), regle()});
    return t;
}

bool PropositionCommande::ecrireXls(const QString& path, const QDate& jour, QString* error) const
{
    XlsWorkbook wb;
    wb.addSheet(QStringLiteral("Commande"));
    const int bold = wb.style({QStringLiteral("Arial"), 10, true, QString(), -1});
    const int money = wb.style({QStringLiteral("Arial"), 10, false, QStringLiteral("0.00"), -1});
    const int boldMoney = wb.style({QStringLiteral("Arial"), 10, true, QStringLiteral("0.00"), -1});
    // One width for each of the nine columns of the line headings.
    const double widths[] = {16, 10, 40, 10, 8, 10, 8, 12, 12};
    for (int c = 0; c < 9; ++c)
        wb.setColumnWidth(c, widths[c]);
    int row = 0;
    wb.setCell(row++, 0,
               QStringLiteral("Proposition de commande du %1")
                   .arg(jour.toString(QStringLiteral("dd/MM/yyyy"))),
               bold);
    for (const Fournisseur& f : m_fournisseurs) {
        // A blank row separates each supplier from what comes before.
        ++row;
        wb.setCell(row, 0, f.societe, bold);
        wb.setCell(
            row++, 2,
            QStringList{f.contact, f.adresse, f.codePostal, f.ville}.join(u' ').simplified());
        const QStringList heads{"Réf. fournisseur", "Référence", "Désignation", "Taille", "Paquets",
                                "Par paquet",       "Unités",    "Prix unit.",  "Montant"};
        for (int c = 0; c < heads.size(); ++c)
            wb.setCell(row, c, heads.at(c), bold);
        ++row;
        for (const Ligne& l : f.lignes) {
            wb.setCell(row, 0, l.refFournisseur);
            wb.setCell(row, 1, l.reference);
            wb.setCell(row, 2, l.designation);
            wb.setCell(row, 3, l.taille);
            wb.setCell(row, 4, l.paquets);
            wb.setCell(row, 5, l.parPaquet);
            wb.setCell(row, 6, l.unites());
            // A missing price leaves the cell empty, while the amount is still written.
            if (!l.prixUnit.isNull())
                wb.setCell(row, 7, l.prixUnit.toDouble(), money);
            wb.setCell(row++, 8, l.montant().toDouble(), money);
        }
        wb.setCell(row, 7, QStringLiteral("Total"), bold);
        wb.setCell(row++, 8, f.total().toDouble(), boldMoney);
    }
    ++row;
    wb.setCell(row, 0, regle());
    // The sheet's success or failure is returned, with `error` for the caller.
    return wb.save(path, error);
}
