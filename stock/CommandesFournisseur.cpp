/*
 * Records supplier orders and their receptions. passer turns a computed PropositionCommande into
 * orders and lines, and ouvertes, commande and lignes read them back with their value. table,
 * courriel and tableEnCours shape that data for printing and mail, while recevoir and annuler
 * change an order's state. An order moves from "en cours" to "partiellement reçue" or "reçue" as
 * units arrive, or to "annulée", and received units accumulate in
 * DetailCommandeFournisseur.UnitesRecues. Each write runs in one transaction under a named task
 * lock, and passer and recevoir first compare what the user saw with the database, refusing with
 * nothing written when it differs.
 */
#include "CommandesFournisseur.h"

#include "PropositionCommande.h"
#include "StockEntry.h"

#include "core/Refusal.h"
#include "core/db/Database.h"
#include "core/db/ResultTable.h"

// These texts are stored in Etat and compared exactly; enCommandeSql spells the two open states
// literally, so they must stay identical.
const QString CommandesFournisseur::EnCours = QStringLiteral("en cours");
const QString CommandesFournisseur::Partielle = QStringLiteral("partiellement reçue");
const QString CommandesFournisseur::Recue = QStringLiteral("reçue");
const QString CommandesFournisseur::Annulee = QStringLiteral("annulée");

namespace
{
// Accepts a date-typed value, or text whose first ten characters are yyyy-MM-dd, so a timestamp as
// text keeps only its day; anything else gives an invalid date.
QDate dateOf(const QVariant& v)
{
    if (v.isNull())
        return QDate();
    const QDate d = v.toDate();
    return d.isValid() ? d : QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
}

Refusal refus(const QString& text)
{
    return Refusal(text, Ui::Icon::Warning, QStringLiteral("Commandes fournisseurs"));
}

// The readers below index these columns by position (0 order number through 7 comment); the LEFT
// JOIN keeps an order whose supplier row is gone, with empty company and email.
const QString kCommandes = QStringLiteral(
    "SELECT C.NoCommande, C.NoFournisseur, Fo.Societe, Fo.Email, C.DateCommande, C.DatePrevue, "
    "C.Etat, C.Commentaire FROM CommandeFournisseur C LEFT JOIN Fournisseur Fo ON Fo.Nauto = "
    "C.NoFournisseur ");
} // namespace

bool CommandesFournisseur::Commande::enRetard(const QDate& today) const
{
    // A missing expected date never counts as late, nor does a received or cancelled order; the
    // expected day itself is not yet late.
    return (etat == EnCours || etat == Partielle) && prevue.isValid() && prevue < today;
}

QString CommandesFournisseur::enCommandeSql()
{
    // Sums the units still expected per article over open orders; an over-received line counts 0
    // rather than a negative number, e.g. 10 ordered and 4 received gives 6.
    return QStringLiteral(
        "SELECT D.Reference, SUM(CASE WHEN D.Unites > D.UnitesRecues THEN D.Unites - "
        "D.UnitesRecues ELSE 0 END) AS Qte FROM DetailCommandeFournisseur D INNER JOIN "
        "CommandeFournisseur C ON C.NoCommande = D.NoCommande WHERE C.Etat IN ('en cours', "
        "'partiellement reçue') GROUP BY D.Reference");
}

QList<CommandesFournisseur::Passee>
CommandesFournisseur::passer(const PropositionCommande& proposition, const QDate& today)
{
    QList<Passee> passees;
    const auto& fs = proposition.fournisseurs();
    // The check and the inserts share one transaction: a refusal or failure before commit leaves
    // no order written.
    Database::Transaction tx(m_db);
    // Two workstations passing the same proposal: the second waits here, then finds the
    // units the first ordered and records nothing twice.
    m_db.lockTask(QStringLiteral("commandes-fournisseur-passer"));
    // Each line's enCommande is what was on order when the proposal was computed; any difference
    // means the proposal is stale.
    const QHash<qint64, qint64> now = enCommande();
    for (const auto& f : fs)
        if (!f.numero.isNull()) // the lines without a supplier are not ordered
            for (const auto& l : f.lignes)
                if (now.value(l.reference) != l.enCommande)
                    throw refus(QStringLiteral(
                        "Des commandes ont été passées ou reçues depuis le calcul de la "
                        "proposition "
                        "(sur ce poste ou un autre) : rien n'est enregistré. Recalculez la "
                        "proposition avant de passer les commandes."));
    for (int i = 0; i < fs.size(); ++i) {
        const auto& f = fs[i];
        if (f.numero.isNull() || f.lignes.isEmpty())
            continue;
        // The order's expected day follows its slowest line: lines with 3 and 7 days give today
        // plus 7.
        int delai = 0;
        for (const auto& l : f.lignes)
            delai = qMax(delai, l.delai);
        Passee p;
        // fournisseur holds the index into the proposal's supplier list, not the supplier number,
        // so the caller can match each result to what it showed.
        p.fournisseur = i;
        p.societe = f.societe;
        p.prevue = today.addDays(delai);
        m_db.executeNative(QStringLiteral("INSERT INTO CommandeFournisseur (NoFournisseur, "
                                          "DateCommande, DatePrevue, Etat) VALUES (?, ?, ?, ?)"),
                           {f.numero, today, p.prevue, EnCours});
        // The order number is read right after the order's INSERT, before the detail inserts run.
        p.numero = m_db.lastInsertId().toLongLong();
        for (const auto& l : f.lignes)
            m_db.executeNative(
                QStringLiteral("INSERT INTO DetailCommandeFournisseur (NoCommande, Reference, "
                               "Paquets, Unites, PrixAchatUnit, UnitesRecues) VALUES (?, ?, ?, "
                               "?, ?, 0)"),
                {p.numero, l.reference, l.paquets, l.unites(), l.prixUnit});
        // The address is read after the inserts; an unknown supplier gives an empty address.
        p.email = adresse(f.numero);
        passees.append(p);
    }
    tx.commit();
    return passees;
}

QString CommandesFournisseur::adresse(const QVariant& fournisseur)
{
    const ResultTable e = m_db.queryNative(
        QStringLiteral("SELECT Email FROM Fournisseur WHERE Nauto = ?"), {fournisseur});
    return e.rows.isEmpty() ? QString() : e.rows.first().value(0).toString().trimmed();
}

QList<CommandesFournisseur::Commande> CommandesFournisseur::ouvertes()
{
    QList<Commande> out;
    const ResultTable r = m_db.queryNative(
        kCommandes + QStringLiteral("WHERE C.Etat IN (?, ?) ORDER BY C.DateCommande, C.NoCommande"),
        {EnCours, Partielle});
    // Maps each order number to its position in out, so the second query's lines add to the right
    // order.
    QHash<qint64, int> place;
    for (const auto& row : r.rows) {
        Commande c;
        c.numero = row.value(0).toLongLong();
        c.fournisseur = row.value(1);
        c.societe = row.value(2).toString();
        c.email = row.value(3).toString();
        c.date = dateOf(row.value(4));
        c.prevue = dateOf(row.value(5));
        c.etat = row.value(6).toString();
        c.commentaire = row.value(7).toString();
        place.insert(c.numero, int(out.size()));
        out.append(c);
    }
    // Lines and value, each line rounded once as the order prints it.
    const ResultTable l = m_db.queryNative(
        QStringLiteral("SELECT D.NoCommande, D.Unites, D.PrixAchatUnit FROM "
                       "DetailCommandeFournisseur D INNER JOIN CommandeFournisseur C ON "
                       "C.NoCommande = D.NoCommande WHERE C.Etat IN (?, ?)"),
        {EnCours, Partielle});
    for (const auto& row : l.rows) {
        const auto it = place.constFind(row.value(0).toLongLong());
        // A line whose order was not in the first result, for instance one closed between the two
        // queries, is skipped.
        if (it == place.constEnd())
            continue;
        Commande& c = out[*it];
        ++c.lignes;
        // A line whose amount cannot be computed adds zero instead of failing the whole list.
        c.valeur += Money::line(row.value(2), row.value(1).toLongLong()).value_or(Money());
    }
    return out;
}

CommandesFournisseur::Commande CommandesFournisseur::commande(qint64 numero)
{
    const ResultTable r =
        m_db.queryNative(kCommandes + QStringLiteral("WHERE C.NoCommande = ?"), {numero});
    if (r.rows.isEmpty())
        throw refus(QStringLiteral("La commande n° %1 n'existe pas.").arg(numero));
    const auto& row = r.rows.first();
    Commande c;
    c.numero = numero;
    c.fournisseur = row.value(1);
    c.societe = row.value(2).toString();
    c.email = row.value(3).toString();
    c.date = dateOf(row.value(4));
    c.prevue = dateOf(row.value(5));
    c.etat = row.value(6).toString();
    c.commentaire = row.value(7).toString();
    // Counts and values the lines with the same rule as ouvertes, so both agree for one order.
    for (const Ligne& l : lignes(numero)) {
        ++c.lignes;
        c.valeur += Money::line(l.prixUnit, l.unites).value_or(Money());
    }
    return c;
}

QList<CommandesFournisseur::Ligne> CommandesFournisseur::lignes(qint64 numero)
{
    QList<Ligne> out;
    const ResultTable r = m_db.queryNative(
        QStringLiteral("SELECT D.Reference, A.RefFournisseur, A.Designation, T.Taille, "
                       "D.Paquets, D.Unites, D.UnitesRecues, D.PrixAchatUnit FROM "
                       "DetailCommandeFournisseur D LEFT JOIN ArticleEnStock A ON A.Reference "
                       "= D.Reference LEFT JOIN Tailles T ON T.NoTaille = A.Taille WHERE "
                       "D.NoCommande = ? ORDER BY A.RefFournisseur, D.Reference"),
        {numero});
    for (const auto& row : r.rows) {
        Ligne l;
        l.reference = row.value(0).toLongLong();
        l.refFournisseur = row.value(1).toString();
        l.designation = row.value(2).toString();
        l.taille = row.value(3).toString();
        l.paquets = row.value(4).toLongLong();
        l.unites = row.value(5).toLongLong();
        l.recues = row.value(6).toLongLong();
        l.prixUnit = row.value(7);
        out.append(l);
    }
    return out;
}

ResultTable CommandesFournisseur::table(qint64 numero)
{
    const Commande c = commande(numero);
    const ResultTable f = m_db.queryNative(
        QStringLiteral("SELECT Societe, NomContact, Adresse, CodePostal, Ville FROM Fournisseur "
                       "WHERE Nauto = ?"),
        {c.fournisseur});
    // A missing supplier gives five null cells instead of failing the sheet.
    const QVector<QVariant> fo = f.rows.isEmpty() ? QVector<QVariant>(5) : f.rows.first();
    ResultTable t;
    static const char* const names[] = {"Societe",     "Contact",  "Adresse",        "CodePostal",
                                        "Ville",       "LeJour",   "RefFournisseur", "Reference",
                                        "Designation", "Taille",   "Paquets",        "ParPaquet",
                                        "Unites",      "PrixUnit", "Montant",        "Regle"};
    // These names follow the order of the values appended to each row below; both must change
    // together.
    for (const char* n : names) {
        ResultColumn col;
        col.name = QString::fromLatin1(n);
        t.columns.append(col);
    }
    const QString jour = c.date.toString(QStringLiteral("dd/MM/yyyy"));
    // The foot of the sheet names the order, where the proposal prints its rule.
    QString pied = QStringLiteral("Commande n° %1 du %2.").arg(c.numero).arg(jour);
    if (c.prevue.isValid())
        pied += QStringLiteral(" Livraison attendue le %1.")
                    .arg(c.prevue.toString(QStringLiteral("dd/MM/yyyy")));
    // Every row repeats the supplier, the day and the foot, so a report can print them from any
    // row.
    for (const Ligne& l : lignes(numero))
        t.rows.append({fo.value(0), fo.value(1), fo.value(2), fo.value(3), fo.value(4), jour,
                       l.refFournisseur, l.reference, l.designation, l.taille, l.paquets,
                       l.paquets > 0 ? QVariant(l.unites / l.paquets) : QVariant(), l.unites,
                       l.prixUnit,
                       Money::line(l.prixUnit, l.unites).value_or(Money()).storageText(), pied});
    return t;
}

CommandesFournisseur::Courriel CommandesFournisseur::courriel(qint64 numero)
{
    const Commande c = commande(numero);
    // rows.value(0) yields an empty row when InfoSociete has none, so the client name is then
    // empty and left out of the subject and signature.
    const QString client = m_db.queryNative(QStringLiteral("SELECT Nom FROM InfoSociete"))
                               .rows.value(0)
                               .value(0)
                               .toString()
                               .trimmed();
    Courriel m;
    m.objet = client.isEmpty() ? QStringLiteral("Commande n° %1").arg(numero)
                               : QStringLiteral("Commande n° %1 - %2").arg(numero).arg(client);
    QStringList lines{QStringLiteral("Bonjour,"), QString(),
                      QStringLiteral("Veuillez trouver ci-joint notre commande n° %1 du %2 : %3 "
                                     "ligne(s), %4 €.")
                          .arg(numero)
                          .arg(c.date.toString(QStringLiteral("dd/MM/yyyy")))
                          .arg(c.lignes)
                          .arg(c.valeur.printed())};
    if (c.prevue.isValid())
        lines << QStringLiteral("Livraison attendue le %1.")
                     .arg(c.prevue.toString(QStringLiteral("dd/MM/yyyy")));
    lines << QStringLiteral("Merci de nous en confirmer la réception et le délai.") << QString()
          << QStringLiteral("Cordialement,");
    if (!client.isEmpty())
        lines << client;
    m.texte = lines.join(u'\n') + u'\n';
    return m;
}

ResultTable CommandesFournisseur::tableEnCours(const QDate& today)
{
    ResultTable t;
    static const char* const names[] = {"Societe",    "NoCommande", "DateCommande",
                                        "DatePrevue", "Retard",     "Etat",
                                        "Lignes",     "Valeur",     "LeJour"};
    for (const char* n : names) {
        ResultColumn col;
        col.name = QString::fromLatin1(n);
        t.columns.append(col);
    }
    const auto jour = [](const QDate& d) {
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    };
    for (const Commande& c : ouvertes())
        t.rows.append({c.societe, c.numero, jour(c.date), jour(c.prevue),
                       c.enRetard(today) ? QStringLiteral("en retard") : QString(), c.etat,
                       c.lignes, c.valeur.storageText(), jour(today)});
    return t;
}

// Only articles with units still expected are kept; an absent article reads as 0 through
// QHash::value, which is what passer compares against.
QHash<qint64, qint64> CommandesFournisseur::enCommande()
{
    QHash<qint64, qint64> out;
    for (const auto& row : m_db.queryNative(enCommandeSql()).rows)
        if (row.value(1).toLongLong() > 0)
            out.insert(row.value(0).toLongLong(), row.value(1).toLongLong());
    return out;
}

QString CommandesFournisseur::etatOuvert(qint64 numero)
{
    // Two workstations on one order: the second waits here for the first to end.
    m_db.lockTask(QStringLiteral("commande-fournisseur-%1").arg(numero));
    const ResultTable r = m_db.queryNative(
        QStringLiteral("SELECT Etat FROM CommandeFournisseur WHERE NoCommande = ?"), {numero});
    if (r.rows.isEmpty())
        throw refus(QStringLiteral("La commande n° %1 n'existe pas.").arg(numero));
    const QString etat = r.rows.first().value(0).toString();
    // Receiving or cancelling a closed order is refused with a message naming its state.
    if (etat == Recue)
        throw refus(QStringLiteral("La commande n° %1 a déjà été reçue.").arg(numero));
    if (etat == Annulee)
        throw refus(QStringLiteral("La commande n° %1 est annulée.").arg(numero));
    return etat;
}

namespace
{
// The most units one reception takes for one article.
constexpr qint64 kUnitesMax = 1000000;
} // namespace

QString CommandesFournisseur::recevoir(qint64 numero, const QList<Recu>& recus,
                                       const QList<Ligne>& vues, const QDate& today)
{
    Database::Transaction tx(m_db);
    etatOuvert(numero);
    // The lines are read after the lock, so they include any reception another workstation
    // committed.
    const QList<Ligne> actuelles = lignes(numero);
    // What the user saw is no longer so: another workstation received meanwhile.
    if (!vues.isEmpty()) {
        // An empty vues skips this check, for a caller that showed no lines.
        if (!memesReceptions(vues, actuelles))
            throw refus(QStringLiteral("La commande n° %1 a déjà été reçue sur un autre poste : "
                                       "rien n'est enregistré.")
                            .arg(numero));
    }
    QHash<qint64, qint64> unites;
    // No explicit quantities means every line receives everything it still expects.
    if (recus.isEmpty()) {
        for (const Ligne& l : actuelles)
            unites.insert(l.reference, l.attendues());
    } else {
        for (const Recu& r : recus) {
            const auto it = std::find_if(actuelles.cbegin(), actuelles.cend(), [&](const Ligne& l) {
                return l.reference == r.reference;
            });
            if (it == actuelles.cend())
                throw refus(QStringLiteral("L'article %1 n'est pas sur la commande n° %2.")
                                .arg(r.reference)
                                .arg(numero));
            // Zero units on a fully received line passes and simply adds nothing.
            if (r.unites > 0 && it->attendues() == 0)
                throw refus(QStringLiteral("La ligne de l'article %1 de la commande n° %2 est "
                                           "déjà reçue.")
                                .arg(r.reference)
                                .arg(numero));
            // Bounded before adding: an article may be named more than once.
            const qint64 avant = unites.value(r.reference);
            // Each entry and the running sum stay within 0..kUnitesMax: 600000 then 500000 for one
            // article sums to 1100000 and is refused showing the sum, while a negative entry shows
            // the entry itself.
            const qint64 somme = r.unites < 0 || r.unites > kUnitesMax ? -1 : avant + r.unites;
            if (somme < 0 || somme > kUnitesMax)
                throw refus(QStringLiteral("Nombre d'unités reçues incorrect pour l'article %1 : "
                                           "%2.")
                                .arg(r.reference)
                                .arg(somme < 0 ? r.unites : somme));
            unites[r.reference] = somme;
        }
    }
    qint64 total = 0;
    for (auto it = unites.cbegin(); it != unites.cend(); ++it)
        total += it.value();
    // Nothing is written when no unit arrives at all.
    if (total == 0)
        throw refus(QStringLiteral("Aucune unité reçue sur la commande n° %1.").arg(numero));
    const QString comment = QStringLiteral("Réception commande n° %1").arg(numero);
    // The journal names who delivered: the order's supplier, whatever the article's now.
    const ResultTable livreur = m_db.queryNative(
        QStringLiteral("SELECT Fo.Societe FROM CommandeFournisseur C JOIN Fournisseur Fo ON "
                       "Fo.Nauto = C.NoFournisseur WHERE C.NoCommande = ?"),
        {numero});
    const QVariant fournisseur =
        livreur.rows.isEmpty() ? QVariant() : livreur.rows.first().value(0);
    // complete stays true only if every line, after this reception, holds at least its ordered
    // units; lines absent from this reception count with what they already had.
    bool complete = true;
    for (const Ligne& l : actuelles) {
        const qint64 u = unites.value(l.reference);
        if (u > 0) {
            // The stock entry and the line's received count move together inside the transaction.
            StockEntry::EntrerUnites(m_db, l.reference, u, comment, today, fournisseur);
            m_db.executeNative(QStringLiteral("UPDATE DetailCommandeFournisseur SET UnitesRecues "
                                              "= UnitesRecues + ? WHERE NoCommande = ? AND "
                                              "Reference = ?"),
                               {u, numero, l.reference});
        }
        // l.recues is the count read before this reception, so u is added here instead of reading
        // the line again.
        if (l.recues + u < l.unites)
            complete = false;
    }
    const QString etat = complete ? Recue : Partielle;
    m_db.executeNative(
        QStringLiteral("UPDATE CommandeFournisseur SET Etat = ? WHERE NoCommande = ?"),
        {etat, numero});
    tx.commit();
    return etat;
}

bool CommandesFournisseur::memesReceptions(const QList<Ligne>& a, const QList<Ligne>& b)
{
    // Both lists come from lignes in the same order, so comparing reference and received units
    // position by position is enough.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].reference != b[i].reference || a[i].recues != b[i].recues)
            return false;
    return true;
}

void CommandesFournisseur::annuler(qint64 numero)
{
    Database::Transaction tx(m_db);
    // Takes the same lock and state check as a reception, so an order cannot be cancelled while it
    // is being received, and a received order stays received.
    etatOuvert(numero);
    m_db.executeNative(
        QStringLiteral("UPDATE CommandeFournisseur SET Etat = ? WHERE NoCommande = ?"),
        {Annulee, numero});
    tx.commit();
}
