/*
 * Looks up the employee served in GrUtilisateur and the article in Stock, then records a counter
 * issue as one sale header, one sale line and a relative stock decrease, inside one transaction.
 * The desk keeps one identified employee and one identified article, each with a flag (UserFound,
 * ArticleFound) that every search resets before it looks. EffectuerRemiseArticle needs both,
 * checks the quantity and the current stock, stores the sale through EnregistrerVente, adds it to
 * the slip and then forgets both, so the next issue starts with a new identification. The history
 * and the quota count read sale lines through the same two-part query.
 */
#include "CounterDesk.h"

#include "core/Money.h"
#include "core/Periode.h"
#include "users/BadgeNumbers.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"

#include <QRegularExpression>
#include <cmath>

namespace
{
// The order of these names is the order employeOf reads by position (0 is NoBadge, 11 is
// TailleCh); kArticleColumns must likewise stay in step with articleOf, from Reference at 0 to
// Famille at 14.
const char kEmployeColumns[] = "NoBadge, Nom, Prenom, MatriculeSalarie, Profile, Quota, NomSite, "
                               "NoSite, NomService, NoService, TailleM, TailleCh";
const char kArticleColumns[] =
    "Reference, RefFournisseur, Designation, Norme, Descriptif, FicheTech, QteEnStock, Image, "
    "PrixAchatUnit, NomFamille, CodeFournisseur, Societe, Taille, CodeArticle, Famille";

// A LIKE pattern matching the text literally, then anything: the wildcards are
// written as one-character classes, which every engine's LIKE reads as T-SQL does.
QString prefixPattern(const QString& text)
{
    // Each %, _ and [ is wrapped in brackets so that it matches itself, and the trailing % turns
    // the match into a prefix test. For example, "A_B" becomes "A[_]B%". Empty text would give
    // "%", but both callers return before searching on empty text.
    QString p;
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'[')
            p += u'[' + QString(c) + u']';
        else
            p += c;
    }
    return p + u'%';
}

// A badge's lines: by nove, and by NumVente for the older lines without nove. The
// caller appends its conditions to each half and passes its parameters twice.
QString linesOfBadge(const QString& columns, const QString& where)
{
    // The first half finds lines tied to their header by nove; the second finds lines with a null
    // nove, matched by NumVente. Each half has the Utilisateur placeholder followed by the
    // caller's own placeholders, so the parameter list is given once for each half. UNION ALL
    // keeps duplicate rows.
    return QStringLiteral("SELECT %1 FROM Ventes V INNER JOIN DetailVente D ON D.nove = V.No "
                          "WHERE V.Utilisateur = ?%2 UNION ALL "
                          "SELECT %1 FROM Ventes V INNER JOIN DetailVente D ON D.nove IS NULL "
                          "AND D.NumVente = V.NumVente WHERE V.Utilisateur = ?%2")
        .arg(columns, where);
}
} // namespace

// The slip's columns are declared once, in the order of the 13 values that addToSlip appends to
// each row; only LaDate is flagged as a date.
CounterDesk::CounterDesk(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings)
{
    for (const char* name :
         {"LaDate", "NumVente", "Utilisateur", "Nom", "Prenom", "MatriculeSalarie", "NomSite",
          "NomService", "Reference", "RefFournisseur", "Designation", "Taille", "Quantite"}) {
        ResultColumn c;
        c.name = QString::fromLatin1(name);
        c.isDate = c.name == QLatin1String("LaDate");
        m_bon.columns << c;
    }
}

// Only the first row counts, read by position. NoBadge and Nom become strings, while the other
// fields stay variants, so a null column stays null for the window. An empty table gives no
// employee.
std::optional<CounterDesk::Employe> CounterDesk::employeOf(const ResultTable& t) const
{
    if (t.rows.isEmpty())
        return std::nullopt;
    const auto& r = t.rows.first();
    Employe e;
    e.NoBadge = r.value(0).toString();
    e.Nom = r.value(1).toString();
    e.Prenom = r.value(2);
    e.MatriculeSalarie = r.value(3);
    e.Profile = r.value(4);
    e.Quota = r.value(5);
    e.NomSite = r.value(6);
    e.NoSite = r.value(7);
    e.NomService = r.value(8);
    e.NoService = r.value(9);
    e.TailleM = r.value(10);
    e.TailleCh = r.value(11);
    return e;
}

// A null Reference column converts to 0 through toLongLong; the other fields keep their variant as
// read.
std::optional<CounterDesk::Article> CounterDesk::articleOf(const ResultTable& t) const
{
    if (t.rows.isEmpty())
        return std::nullopt;
    const auto& r = t.rows.first();
    Article a;
    a.Reference = r.value(0).toLongLong();
    a.RefFournisseur = r.value(1);
    a.Designation = r.value(2);
    a.Norme = r.value(3);
    a.Descriptif = r.value(4);
    a.FicheTech = r.value(5);
    a.QteEnStock = r.value(6);
    a.Image = r.value(7);
    a.PrixAchatUnit = r.value(8);
    a.NomFamille = r.value(9);
    a.CodeFournisseur = r.value(10);
    a.Societe = r.value(11);
    a.Taille = r.value(12);
    a.CodeArticle = r.value(13);
    a.Famille = r.value(14);
    return a;
}

std::optional<CounterDesk::Employe> CounterDesk::RechercherBadge(const QString& text)
{
    // Forgetting comes first: an empty text, no match or a failing query all leave nobody
    // identified.
    OublierSalarie();
    if (text.isEmpty())
        return std::nullopt;
    // The badge column ignores case: "ab12" finds "AB12". The bars of a badge label hold
    // the employee's EAN-13 code, which for a sequential badge is not his number: the
    // code finds him too, his own badge number first.
    // The code is kept as the barcode font's text: the 13 digits read from the bars
    // are turned into it, so that a label scans back to its employee.
    QString fontText = text;
    // The conversion happens only for a 13-character text that CalculChecksumEAN13 of its first 12
    // characters gives back whole. For any other text, fontText stays equal to text, and the third
    // test repeats the second.
    if (text.size() == 13 && BadgeNumbers::CalculChecksumEAN13(text.left(12)) == text)
        fontText = BadgeNumbers::EAN13(text.left(12));
    // The parameters follow the placeholders: the badge, NoUtilisateur as typed, NoUtilisateur as
    // font text, and the badge again for the ORDER BY case that ranks an exact badge match first.
    m_employe = employeOf(m_db.queryNative(
        m_db.selectTop(1, QStringLiteral("%1 FROM GrUtilisateur WHERE NoBadge = ? OR "
                                         "NoUtilisateur = ? OR NoUtilisateur = ? ORDER BY CASE "
                                         "WHEN NoBadge = ? THEN 0 ELSE 1 END, NoBadge")
                              .arg(QLatin1String(kEmployeColumns))),
        {text, text, fontText, text}));
    // UserFound always mirrors m_employe after a search, whether or not it found someone.
    UserFound = m_employe.has_value();
    return m_employe;
}

std::optional<CounterDesk::NameMatch> CounterDesk::RechercherNom(const QString& text)
{
    // The previous employee is dropped at once, so a partial name never leaves an older employee
    // identified.
    OublierSalarie();
    if (text.isEmpty())
        return std::nullopt;
    // Written in T-SQL: each engine gets its own LIKE with the French collation.
    const auto found = employeOf(m_db.queryNative(
        m_db.rewrite(QStringLiteral("SELECT TOP 1 %1 FROM GrUtilisateur WHERE Nom LIKE ? "
                                    "ORDER BY Nom, NoBadge")
                         .arg(QLatin1String(kEmployeColumns))),
        {prefixPattern(text)}));
    if (!found)
        return std::nullopt;
    // Example: typing "dup" finds "DUPONT" with exact false, so the match is returned for display
    // but nobody is identified. Typing "dupont" gives exact true, which identifies him.
    NameMatch m{*found, found->Nom.compare(text, Qt::CaseInsensitive) == 0};
    if (m.exact) {
        m_employe = found;
        UserFound = true;
    }
    return m;
}

void CounterDesk::loadOrder()
{
    // The badge list is read on the first browse only, so employees added later do not appear in
    // it for the rest of this object's life.
    if (m_orderLoaded)
        return;
    const ResultTable t =
        m_db.queryNative(QStringLiteral("SELECT NoBadge FROM GrUtilisateur ORDER BY Nom, NoBadge"));
    m_order.clear();
    for (const auto& r : t.rows)
        m_order << r.value(0).toString();
    m_orderLoaded = true;
}

std::optional<CounterDesk::Employe> CounterDesk::Parcourir(int direction)
{
    loadOrder();
    // The start is the identified employee's place in the list when he is in it, and otherwise the
    // last browsed position (-1 before any browsing).
    int from = m_browse;
    if (m_employe) {
        const int at = m_order.indexOf(m_employe->NoBadge);
        if (at >= 0)
            from = at;
    }
    // Any direction that is not negative moves forward. Example: with nobody identified and
    // m_browse at -1, +1 gives index 0, the first employee, while -1 gives -2, which is out of
    // range.
    const int to = from + (direction < 0 ? -1 : 1);
    // Past either end, nobody is identified and m_browse returns to -1, so the next forward step
    // starts again at the first badge.
    if (to < 0 || to >= m_order.size()) {
        OublierSalarie();
        m_browse = -1;
        return std::nullopt;
    }
    m_browse = to;
    // The employee is identified through the ordinary badge search, so UserFound and the stored
    // employee are set exactly as if the badge had been typed.
    return RechercherBadge(m_order.at(to));
}

void CounterDesk::OublierSalarie()
{
    UserFound = false;
    m_employe.reset();
}

std::optional<CounterDesk::Article> CounterDesk::RechercherReference(qint64 reference)
{
    // There is no empty case here: the caller only passes a number it has parsed.
    OublierArticle();
    m_article =
        articleOf(m_db.queryNative(QStringLiteral("SELECT %1 FROM Stock WHERE Reference = ?")
                                       .arg(QLatin1String(kArticleColumns)),
                                   {reference}));
    ArticleFound = m_article.has_value();
    return m_article;
}

std::optional<CounterDesk::Article> CounterDesk::RechercherRefFournisseur(const QString& text)
{
    OublierArticle();
    if (text.isEmpty())
        return std::nullopt;
    // When several articles share the supplier reference, the one with the lowest Reference is
    // taken.
    m_article = articleOf(
        m_db.queryNative(m_db.selectTop(1, QStringLiteral("%1 FROM Stock WHERE RefFournisseur = ? "
                                                          "ORDER BY RefFournisseur, Reference")
                                               .arg(QLatin1String(kArticleColumns))),
                         {text}));
    ArticleFound = m_article.has_value();
    return m_article;
}

void CounterDesk::OublierArticle()
{
    ArticleFound = false;
    m_article.reset();
}

QStringList CounterDesk::ListeArticles()
{
    QStringList entries;
    const ResultTable t = m_db.queryNative(
        QStringLiteral("SELECT RefFournisseur, Designation FROM Stock "
                       "WHERE RefFournisseur IS NOT NULL ORDER BY RefFournisseur, Reference"));
    for (const auto& r : t.rows)
        entries << r.value(0).toString().leftJustified(20, u' ') + r.value(1).toString();
    return entries;
}

QString CounterDesk::RefFournisseurDeEntree(const QString& entry)
{
    // Example: "AB12" followed by 16 blanks and "Gants" gives "AB12". An empty entry gives an
    // empty reference, which articleChoisi ignores.
    return entry.left(20).trimmed();
}

std::optional<int> CounterDesk::Quantite(const QString& typed)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString t = typed.trimmed();
    // An empty or blank box means one piece.
    if (t.isEmpty())
        return 1;
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    QString significant = t;
    // Leading zeros are stripped but one character is always kept, so "000" becomes "0" and then
    // returns 1, and "0012" becomes 12.
    while (significant.size() > 1 && significant.startsWith(u'0'))
        significant.remove(0, 1);
    // More than four significant digits are refused before toInt, so a long string of digits never
    // reaches the conversion. Example: "12345" gives none, and "9999" passes.
    if (significant.size() > 4)
        return std::nullopt;
    const int n = significant.toInt();
    if (n > MaxQuantite)
        return std::nullopt;
    return n == 0 ? 1 : n;
}

bool CounterDesk::EffectuerRemiseArticle(const QString& quantite)
{
    // The flags and the stored values are both checked, so an issue needs an employee and an
    // article identified by the searches since the last issue.
    if (!ArticleFound || !UserFound || !m_article || !m_employe)
        throw Refusal(QStringLiteral("Erreur\nPas d'article ou de salarié correspondant!"),
                      Ui::Icon::Critical);
    const std::optional<int> q = Quantite(quantite);
    if (!q)
        throw Refusal(
            QStringLiteral("La quantité doit être un nombre entier de 1 à %1.").arg(MaxQuantite),
            Ui::Icon::Critical, QStringLiteral("Erreur"));
    // Another workstation may have issued the same article since it was shown: the user
    // decides on the stock as it is now.
    const ResultTable fresh = m_db.queryNative(
        QStringLiteral("SELECT QteEnStock FROM ArticleEnStock WHERE Reference = ?"),
        {m_article->Reference});
    // The stock is read again from ArticleEnStock at the press; a missing row means the article is
    // gone, and nothing is recorded.
    if (fresh.rows.isEmpty())
        throw Refusal(QStringLiteral("Cet article a été supprimé sur un autre poste : "
                                     "choisissez-le à nouveau."),
                      Ui::Icon::Warning);
    const QVariant stock = fresh.rows.first().value(0);
    const bool changed = stock != m_article->QteEnStock;
    m_article->QteEnStock = stock;
    // The question is asked only when the stock changed since it was shown and is now below the
    // quantity; an unchanged shortage was already shown in the window's stock warning. Example:
    // shown 5, now 2, asking 3 raises the question; shown 2, still 2, asking 3 records without
    // asking. A null stock never asks. Answering no returns false, and both identifications are
    // kept.
    if (changed && !stock.isNull() && stock.toLongLong() < *q &&
        !m_ui.confirm(QStringLiteral("Stock insuffisant : %1 en stock pour %2 demandés\n"
                                     "Enregistrer la remise quand même ?")
                          .arg(stock.toLongLong())
                          .arg(*q)))
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    const Vente vente = EnregistrerVente(*m_employe, *m_article, *q, now);
    addToSlip(*m_employe, *m_article, *q, now, vente);
    // Both are forgotten only after a successful store, so a throw above leaves the employee and
    // the article identified for another try.
    OublierSalarie();
    OublierArticle();
    return true;
}

CounterDesk::Vente CounterDesk::EnregistrerVente(const Employe& e, const Article& a, int quantite,
                                                 const QDateTime& when)
{
    // The total is what the employee took: price times quantity, in cents.
    QVariant total;
    // When Money::line gives no amount, total stays a null variant, so the header's Total is
    // written as NULL.
    if (const auto line = Money::line(a.PrixAchatUnit, quantite))
        total = line->toDouble();
    Database::Transaction tx(m_db);
    // Identified earlier: another workstation may have deleted him or moved his badge since.
    const ResultTable holder = m_db.queryNative(
        QStringLiteral("SELECT Nom FROM Utilisateurs WHERE NoBadge = ?"), {e.NoBadge});
    // The badge must still exist in Utilisateurs and carry the same name, compared with case
    // ignored. Otherwise the refusal is thrown before anything is inserted, and the transaction is
    // never committed.
    if (holder.rows.isEmpty() ||
        holder.rows.first().value(0).toString().compare(e.Nom, Qt::CaseInsensitive) != 0)
        throw Refusal(QStringLiteral("Ce salarié a été supprimé ou a changé de badge : "
                                     "identifiez-le à nouveau."),
                      Ui::Icon::Warning);
    m_db.executeNative(QStringLiteral("INSERT INTO Ventes (LaDate, Utilisateur, Nom, Prenom, "
                                      "TypeMouvement, Total) VALUES (?, ?, ?, ?, 3, ?)"),
                       {when, e.NoBadge, e.Nom, e.Prenom, total});
    // No is the key the database gave the new header; NumVente is then read back through it, and a
    // missing row throws before the line is written.
    const qint64 no = m_db.lastInsertId().toLongLong();
    // The database numbers the sale; the line pairs with its header by nove all the same,
    // since machines number their sales in the same column.
    const ResultTable r =
        m_db.queryNative(QStringLiteral("SELECT NumVente FROM Ventes WHERE No = ?"), {no});
    if (r.rows.isEmpty())
        throw AppException(Database::NoCurrentRecord,
                           QStringLiteral("La vente enregistrée est introuvable."));
    const QVariant numVente = r.rows.first().value(0);
    // NumVente fills both NoVente and NumVente, and nove holds the header's No, so the line joins
    // its header by either route that linesOfBadge uses.
    m_db.executeNative(
        QStringLiteral("INSERT INTO DetailVente (nove, NoVente, NumVente, Reference, Designation, "
                       "Quantite, PrixAchatUnit, NomFamille, CodeFournisseur, Societe, Taille, "
                       "RefFournisseur, CodeArticle, NoFamille, NomSite, NoSite, NomService, "
                       "NoService, Profile) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {no, numVente, numVente, a.Reference, a.Designation, quantite, a.PrixAchatUnit,
         a.NomFamille, a.CodeFournisseur, a.Societe, a.Taille, a.RefFournisseur, a.CodeArticle,
         a.Famille, e.NomSite, e.NoSite, e.NomService, e.NoService, e.Quota});
    // Relative: a stock entry made meanwhile on another workstation stays counted.
    m_db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = "
                                      "COALESCE(QteEnStock, 0) - ? WHERE Reference = ?"),
                       {quantite, a.Reference});
    // Only this commit makes the header, the line and the stock change stand; every throw above it
    // leaves the transaction uncommitted.
    tx.commit();
    return {no, numVente};
}

void CounterDesk::addToSlip(const Employe& e, const Article& a, int quantite, const QDateTime& when,
                            const Vente& vente)
{
    // One slip per employee served: the issues of the same badge in a row add up.
    const int badgeColumn = m_bon.columnIndex(QStringLiteral("Utilisateur"));
    // A different badge in the first row starts a new slip. Example: issues for badge A, then A,
    // then B leave only B's row.
    if (!m_bon.rows.isEmpty() && m_bon.rows.first().value(badgeColumn).toString() != e.NoBadge)
        m_bon.rows.clear();
    // These values must stay in the order of the columns set up in the constructor.
    m_bon.rows.append({when, vente.NumVente, e.NoBadge, e.Nom, e.Prenom, e.MatriculeSalarie,
                       e.NomSite, e.NomService, a.Reference, a.RefFournisseur, a.Designation,
                       a.Taille, quantite});
}

ResultTable CounterDesk::Historique(const QString& badge)
{
    // NoLigne is selected in the inner query only so that the outer ORDER BY can keep the lines of
    // one sale in their order; the outer SELECT returns the five shown columns.
    const QString lines = linesOfBadge(
        QStringLiteral("V.LaDate AS LaDate, D.Reference AS Reference, D.RefFournisseur AS "
                       "RefFournisseur, D.Designation AS Designation, D.Quantite AS Quantite, "
                       "D.NoLigne AS NoLigne"),
        QString());
    // There is no extra condition, so the only parameters are the badge, given once for each half
    // of the union. At most HistoryLimit lines come back, newest first.
    return m_db.queryNative(
        m_db.selectTop(
            HistoryLimit,
            QStringLiteral("LaDate, Reference, RefFournisseur, Designation, Quantite FROM (%1) h "
                           "ORDER BY LaDate DESC, RefFournisseur, NoLigne")
                .arg(lines)),
        {badge, badge});
}

std::optional<CounterDesk::Droit> CounterDesk::DroitRestant(qint64 reference,
                                                            const QVariant& profile,
                                                            const QString& badge,
                                                            const QDate& today)
{
    // An employee without a quota value has no entitlement to show.
    if (profile.isNull())
        return std::nullopt;
    const ResultTable quota = m_db.queryNative(
        m_db.selectTop(1, QStringLiteral("QtePermise, Periodicite FROM Quota WHERE NoQota = ? AND "
                                         "RefArticle = ? ORDER BY NoLigne")),
        {profile, reference});
    // Several quota lines for one profile and article resolve to the first by NoLigne; no line
    // means no quota.
    if (quota.rows.isEmpty())
        return std::nullopt;
    Droit d;
    d.permise = quota.rows.first().value(0).toLongLong();
    d.periodicite = quota.rows.first().value(1).toInt();
    // The periodicity's days before today, and today whole.
    const Periode periode(today.addDays(-d.periodicite), today);
    // The four values match the placeholders of one half in order: the badge, the reference, then
    // the two period bounds for LaDate >= and LaDate <. The list is passed twice, once for each
    // half.
    const QVariantList one = QVariantList{badge, reference} + periode.bornes();
    // Every line counts: two identical lines are two issues.
    const ResultTable sum = m_db.queryNative(
        QStringLiteral("SELECT COALESCE(SUM(q), 0) FROM (%1) s")
            .arg(linesOfBadge(QStringLiteral("D.Quantite AS q"),
                              QStringLiteral(" AND D.Reference = ? AND V.LaDate >= ? AND "
                                             "V.LaDate < ?"))),
        one + one);
    // COALESCE turns "no line in the period" into 0 consumed.
    d.consomme = sum.rows.isEmpty() ? 0 : sum.rows.first().value(0).toLongLong();
    return d;
}

int CounterDesk::VerifierQuota(qint64 reference, const QVariant& profile, const QString& badge)
{
    const auto d = DroitRestant(reference, profile, badge, QDate::currentDate());
    if (!d)
        return 3;
    // Example: 2 permitted and 2 taken gives 1, while 2 permitted and 1 taken gives 2.
    return d->consomme >= d->permise ? 1 : 2;
}
