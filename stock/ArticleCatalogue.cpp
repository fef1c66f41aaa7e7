/*
 * Two recordsets are kept over the articles: a list read from StockGlobal and a card read from
 * ArticleEnStock. Both are sorted by the field of the current search mode, and the card is moved
 * onto the list's reference by syncCardToList after each search or reload. On top of them, the
 * code searches the list, adds and deletes articles, stores barcodes, assigns numbered article
 * codes from the CodeArticle pool, derives purchase prices and supplies the family, size and code
 * choices. Writes that touch several tables run inside a Database::Transaction. Refusals the user
 * should see are thrown as Refusal; other database errors are rethrown, or turned into a Refusal
 * where the user needs a reason.
 */
#include "ArticleCatalogue.h"

#include "core/Money.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FonctionUtilitaires.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/ResultTable.h"
#include "core/db/SqlDialect.h"

#include <QDate>
#include <cmath>

namespace
{

// MIN gives the lowest open order when several hold the article. An aggregate returns one row,
// NULL when nothing matches, so a null value means the article is on no open order.
void refuserSiEnCommande(Database& db, const QVariant& reference)
{
    // An order still to be received needs its articles: its reception would find none.
    const ResultTable open = db.queryNative(
        QStringLiteral("SELECT MIN(c.NoCommande) FROM DetailCommandeFournisseur d JOIN "
                       "CommandeFournisseur c ON c.NoCommande = d.NoCommande WHERE d.Reference "
                       "= ? AND c.Etat IN ('en cours', 'partiellement reçue')"),
        {reference});
    // An empty result is treated like a NULL: no open order.
    const QVariant order = open.rows.isEmpty() ? QVariant() : open.rows.first().value(0);
    if (!order.isNull())
        throw Refusal(QStringLiteral("Suppression impossible : l'article est en commande sur la "
                                     "commande n° %1.")
                          .arg(order.toLongLong()),
                      Ui::Icon::Critical);
}

} // namespace

ArticleCatalogue::ArticleCatalogue(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings),
      m_list(std::make_unique<Recordset>(db, QStringLiteral("StockGlobal"))),
      m_card(std::make_unique<Recordset>(db, QStringLiteral("ArticleEnStock")))
{
}

ArticleCatalogue::~ArticleCatalogue() = default;

// Mode 2 sorts by designation, 3 by article code and 4 by supplier reference. Mode 1, and any
// other value, sorts by reference.
QString ArticleCatalogue::sortField() const
{
    switch (ModeRecherche) {
    case 2:
        return QStringLiteral("Designation");
    case 3:
        return QStringLiteral("CodeArticle");
    case 4:
        return QStringLiteral("RefFournisseur");
    default:
        return QStringLiteral("Reference");
    }
}

// Values outside 1 to 4 are ignored and the mode stays as it was. Before FenetreActivee is set,
// only the mode is stored and nothing is reloaded.
void ArticleCatalogue::AppliquerModeRecherche(int mode)
{
    if (mode < 1 || mode > 4)
        return;
    ModeRecherche = mode;
    if (!FenetreActivee)
        return;
    reload();
    // A new order starts on its own first article, where the searches begin.
    m_list->MoveFirst();
    syncCardToList();
}

// Both recordsets are re-read and given the same sort, so the list and the card stay in the same
// order.
void ArticleCatalogue::reload()
{
    m_list->Requery();
    m_list->setSort(sortField());
    m_card->Requery();
    m_card->setSort(sortField());
}

// The list keeps its row across the requery through a bookmark. When there was no row, or the
// bookmarked article has gone, the list falls back to the first row. The card then follows the
// list.
void ArticleCatalogue::Recharger()
{
    const QVariantList mark = m_list->bookmark();
    reload();
    if (mark.isEmpty() || !m_list->setBookmark(mark))
        m_list->MoveFirst();
    syncCardToList();
}

bool ArticleCatalogue::RechercherArticle(const QString& typed)
{
    // Empty text or an empty list returns false without moving the list.
    if (typed.isEmpty() || m_list->RecordCount() == 0)
        return false;
    const int before = m_list->position();
    // A scanned code names one article: it is looked for from the first row.
    const int start = LectureCodeBarre ? 0 : qMax(0, before);
    QString criteria;
    try {
        if (LectureCodeBarre) {
            QString text = typed;
            // The scanner's leading "@" is not part of the code. The match is a prefix match,
            // because * follows the escaped text.
            if (text.startsWith(u'@'))
                text.remove(0, 1);
            criteria =
                QStringLiteral("[CodeBar] like '") + Sql::LikeText(text) + QStringLiteral("*'");
        } else if (ModeRecherche == 1 || ModeRecherche == 3) {
            // Modes 1 and 3 compare numbers exactly. Text that does not convert searches for 0.
            double n = 0;
            try {
                n = FonctionUtilitaires::ConvertNullNum(typed);
            } catch (const AppException&) {
                n = 0;
            }
            if (!std::isfinite(n))
                n = 0; // "nan" and "inf" are text, not numbers
            criteria = (ModeRecherche == 1 ? QStringLiteral("[Reference]=")
                                           : QStringLiteral("[CodeArticle]=")) +
                       Sql::Number(n);
        } else {
            criteria = (ModeRecherche == 2 ? QStringLiteral("[Designation] like '")
                                           : QStringLiteral("[RefFournisseur] like '")) +
                       Sql::LikeText(typed) +
                       QStringLiteral("*'"); // the match ignores case; "ß" has no capital
        }
        // From the current row to the end, then once round from the top.
        if (m_list->Find(criteria, 0, true, start) ||
            (start > 0 && m_list->Find(criteria, 0, true, 0))) {
            syncCardToList();
            return true;
        }
        // Not found: the list goes back to the row it was on before the search.
        m_list->setPosition(before);
    } catch (const AppException&) {
        m_list->setPosition(before); // a failed search leaves the list where it was
        throw;
    }
    return false;
}

qint64 ArticleCatalogue::ProchaineReference()
{
    // After the highest reference ever used: a deleted article's reference keeps its
    // sales and stock movements, a new article must not inherit them.
    const ResultTable r = m_db.queryNative(
        QStringLiteral("SELECT MAX(r) FROM (SELECT MAX(Reference) AS r FROM ArticleEnStock "
                       "UNION ALL SELECT MAX(Reference) FROM DetailVente UNION ALL SELECT "
                       "MAX(RefProduit) FROM MouvementStock) AS used"));
    // MAX over three tables, through UNION ALL, covers references still held by sales or stock
    // movements. With no rows at all the result is NULL, and numbering starts at 1000.
    const QVariant highest = r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
    // A value stored beyond 64 bits comes back as a real: compared as one.
    const double last = highest.isNull() ? 0.0 : highest.toDouble();
    // For example, a highest reference of 1500 gives 1501; NULL, 0 or a negative value gives 1000.
    if (last <= 0)
        return 1000;
    // At or above ReferenceMax, adding one would pass the limit, so creation is refused instead.
    if (last >= double(ReferenceMax))
        throw Refusal(QStringLiteral("Impossible de créer un article : la référence %1, la plus "
                                     "haute déjà utilisée, est la dernière que la base accepte.")
                          .arg(highest.toString()),
                      Ui::Icon::Critical, QStringLiteral("Ajout article"));
    return highest.toLongLong() + 1;
}

void ArticleCatalogue::VerifierEntier(const QString& typed)
{
    QString digits = typed.trimmed();
    // Leading zeros are removed but one digit is always kept: "007" becomes "7" and "0000" becomes
    // "0".
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    // Too many digits for 64 bits is too many for the column as well.
    if (!digits.isEmpty() && (!ok || n > IntegerMax))
        throw Refusal(QStringLiteral("Nombre trop grand : %1 au plus.").arg(IntegerMax));
}

qint64 ArticleCatalogue::AjouterArticle()
{
    // The new reference is computed first, so the recordset opened on it starts empty and AddNew
    // creates the only row.
    const qint64 reference = ProchaineReference();
    Recordset rs(m_db,
                 QStringLiteral("ArticleEnStock where Reference = ") + Sql::Number(reference));
    rs.AddNew();
    rs.setValue(QStringLiteral("Reference"), reference);
    rs.setValue(QStringLiteral("DateCreation"), QDate::currentDate());
    rs.Update();
    reload();
    // The new article, wherever the mode and the sort place it.
    const QString criteria = QStringLiteral("[Reference]=") + Sql::Number(reference);
    // After the reload, both the list and the card are moved onto the new row, wherever the sort
    // put it.
    m_list->Find(criteria, 0, true, 0);
    m_card->Find(criteria, 0, true, 0);
    return reference;
}

bool ArticleCatalogue::SupprimerArticle()
{
    // Without a current card, there is nothing to delete.
    if (m_card->RecordCount() == 0 || m_card->isBOF() || m_card->isEOF())
        return false;
    const QVariant reference = m_card->value(QStringLiteral("Reference"));
    const QString designation = m_card->value(QStringLiteral("Designation")).toString();
    // Checked before asking, so the user is not asked to confirm a deletion that would be refused.
    refuserSiEnCommande(m_db, reference);
    if (!m_ui.confirm(QStringLiteral("Confirmer la suppression de l'article!") +
                      QStringLiteral("\n\n") + reference.toString() + QStringLiteral(" - ") +
                      designation))
        return false;
    try {
        // The article and its code go together: a refusal leaves both as they were.
        Database::Transaction tx(m_db);
        // Again inside the transaction: an order passed meanwhile on another workstation.
        refuserSiEnCommande(m_db, reference);
        m_db.executeNative(QStringLiteral("DELETE FROM ArticleEnStock WHERE Reference = ?"),
                           {reference});
        // The article's code goes back to the pool as free.
        m_db.executeNative(
            QStringLiteral("UPDATE CodeArticle SET Reference = NULL WHERE Reference = ?"),
            {reference});
        tx.commit();
    } catch (const Refusal&) {
        throw;
    } catch (const AppException&) {
        // Still used elsewhere (sales, machines, quotas): the database keeps it.
        throw Refusal(QStringLiteral("Suppression impossible !"), Ui::Icon::Critical);
    }
    // Both recordsets are re-read, so the deleted article leaves the list and the card.
    reload();
    return true;
}

void ArticleCatalogue::SaisirCodeBarre()
{
    const auto answer =
        m_ui.prompt(QStringLiteral("Veuiilez scanner le Code EAN !"), QStringLiteral("Code à Bar"));
    // A cancelled or empty answer leaves the stored code as it was.
    if (!answer || answer->isEmpty())
        return;
    // Trimmed, then the "@" removed, then trimmed again: " @ 123 " becomes "123".
    QString code = answer->trimmed();
    if (code.startsWith(u'@'))
        code.remove(0, 1);
    code = code.trimmed();
    // The scanner's "@" alone reads no code: the stored one stays.
    if (code.isEmpty())
        return;
    try {
        m_card->setValue(QStringLiteral("CodeBar"), code);
        m_card->Update();
    } catch (const AppException& e) {
        // The pending edit is cancelled, so the card does not keep the rejected code. A duplicate
        // becomes a refusal; other errors are rethrown as they are.
        m_card->CancelUpdate();
        if (e.number() == Database::Duplicate)
            throw Refusal(QStringLiteral("Code à bar déjà utilisé !"), Ui::Icon::Critical,
                          QStringLiteral("Erreur"));
        throw;
    }
    // The scans search the list: its row takes the code at once.
    m_list->Resync();
}

bool ArticleCatalogue::AttribuerCodeArticle(int code, bool swap)
{
    try {
        const QVariant reference = m_card->value(QStringLiteral("Reference"));
        const QVariant oldCode = m_card->value(QStringLiteral("CodeArticle"));
        // Articles and code pool change together or not at all.
        Database::Transaction tx(m_db);
        // Without swap, the code is taken only if its pool row exists. An update touching 0 rows
        // returns false, and the transaction is not committed.
        if (!swap) {
            if (m_db.executeNative(
                    QStringLiteral("UPDATE CodeArticle SET Reference = ? WHERE CodeArticle = ?"),
                    {reference, code}) == 0)
                return false;
        } else {
            // The code is unique among articles: this article lets go of its own first.
            m_db.executeNative(
                QStringLiteral("UPDATE ArticleEnStock SET CodeArticle = NULL WHERE Reference = ?"),
                {reference});
            const ResultTable other = m_db.queryNative(
                QStringLiteral("SELECT Reference FROM ArticleEnStock WHERE CodeArticle = ?"),
                {code});
            if (!other.rows.isEmpty()) {
                const QVariant otherReference = other.rows.first().value(0);
                m_db.executeNative(
                    QStringLiteral("UPDATE ArticleEnStock SET CodeArticle = ? WHERE Reference = ?"),
                    {oldCode, otherReference});
                // The pool follows the articles: the old code now belongs to the other one.
                if (!oldCode.isNull())
                    m_db.executeNative(
                        QStringLiteral(
                            "UPDATE CodeArticle SET Reference = ? WHERE CodeArticle = ?"),
                        {otherReference, oldCode});
            } else if (!oldCode.isNull()) {
                // No other article held the code, so A's old code goes back to the pool as free.
                m_db.executeNative(
                    QStringLiteral("UPDATE CodeArticle SET Reference = NULL WHERE CodeArticle = ?"),
                    {oldCode});
            }
            m_db.executeNative(
                QStringLiteral("UPDATE CodeArticle SET Reference = ? WHERE CodeArticle = ?"),
                {reference, code});
        }
        // The card's write is inside the transaction, so a failed Update also undoes the pool
        // changes.
        m_card->setValue(QStringLiteral("CodeArticle"), code);
        m_card->Update();
        tx.commit();
        return true;
    } catch (const AppException&) {
        // Rolled back: the card shows the database again.
        try {
            m_card->Resync();
        } catch (const AppException&) {
            m_card->CancelUpdate();
        }
        throw;
    }
}

void ArticleCatalogue::CreerCodesArticles(const QString& bound)
{
    bool ok = false;
    const int n = bound.trimmed().toInt(&ok);
    // Text that does not parse, or a count outside 1 to 2000, does nothing.
    if (!ok || n > 2000 || n < 1)
        return;
    {
        Database::Transaction tx(m_db);
        Recordset pool(m_db, QStringLiteral("CodeArticle"));
        Recordset articles(m_db, QStringLiteral("ArticleEnStock"));
        // For example, "3" makes sure codes 1, 2 and 3 exist. A code already in the pool that no
        // article holds has its Reference cleared, so it is offered as free.
        for (int i = 1; i <= n; ++i) {
            if (!pool.Find(QStringLiteral("CodeArticle =") + QString::number(i), 0, true, 0)) {
                pool.AddNew();
                pool.setValue(QStringLiteral("CodeArticle"), i);
                pool.Update();
            } else if (!articles.Find(QStringLiteral("CodeArticle =") + QString::number(i), 0, true,
                                      0)) {
                pool.setValue(QStringLiteral("Reference"), QVariant());
                pool.Update();
            }
        }
        tx.commit();
    }
}

// For example, a pack price of 12.00 for 4 units sets the unit price to 3.00. Going the other way,
// a unit price of 3.00 gives a pack price of 12.00.
void ArticleCatalogue::RecalculerPrixAchat(PriceField field)
{
    if (m_card->isBOF() || m_card->isEOF())
        return;
    // From the stored values: the typed one was read once, by the field that saved it.
    const auto money = [this](const char* column) -> std::optional<Money> {
        try {
            return Money::fromVariant(m_card->value(QLatin1String(column)));
        } catch (const AppException&) {
            return std::nullopt; // not a number: nothing to derive from it
        }
    };
    // Units are read as stored, so a null count reads as 0.
    const qint64 units = m_card->value(QStringLiteral("QteParPaket")).toLongLong();
    switch (field) {
    case PriceField::UnitsPerPack:
    case PriceField::PackPrice:
        // No division by zero: the unit price stays as it was.
        if (const auto pack = money("PrixAchatGlobal"); pack && units != 0)
            m_card->setValue(QStringLiteral("PrixAchatUnit"), pack->dividedBy(units).toDouble());
        break;
    case PriceField::UnitPrice:
        // With 0 units, the pack price becomes 0.
        if (const auto unit = money("PrixAchatUnit"))
            m_card->setValue(QStringLiteral("PrixAchatGlobal"), (*unit * units).toDouble());
        break;
    case PriceField::StockAlert:
        break;
    }
}

// For example, an alert of 25 with 12 units per pack gives "2 P + 1 U". With 0 units per pack, the
// whole alert is shown as units.
QString ArticleCatalogue::AfficherAlertePaquets() const
{
    if (m_card->isBOF() || m_card->isEOF())
        return QString();
    const long long alert = m_card->value(QStringLiteral("StockAlert")).toLongLong();
    const long long perPack = m_card->value(QStringLiteral("QteParPaket")).toLongLong();
    if (perPack == 0)
        return QStringLiteral("0 P + %1 U").arg(alert);
    const long long packs = alert / perPack;
    return QStringLiteral("%1 P + %2 U").arg(packs).arg(alert - perPack * packs);
}

// The quantity comes from the list and the threshold from the card, so both must be on a row. A
// null value on either side means no alert.
bool ArticleCatalogue::TesterAlerteStock() const
{
    if (m_list->isBOF() || m_list->isEOF() || m_card->isBOF() || m_card->isEOF())
        return false;
    const QVariant global = m_list->value(QStringLiteral("QteGlobal"));
    const QVariant alert = m_card->value(QStringLiteral("StockAlert"));
    return !global.isNull() && !alert.isNull() && global.toDouble() < alert.toDouble();
}

// An open machine configuration takes precedence over an open quota. When neither is open, or the
// list is on no row, the default Selection is returned unchanged.
ArticleCatalogue::Selection ArticleCatalogue::SelectionnerArticle(bool configMachineOuverte,
                                                                  bool quotaOuvert)
{
    Selection s;
    if (m_list->isBOF() || m_list->isEOF())
        return s;
    if (configMachineOuverte) {
        const QVariant code = m_list->value(QStringLiteral("CodeArticle"));
        // The machine configuration needs an article code, so an article without one is refused.
        if (code.isNull())
            throw Refusal(QStringLiteral("Pas de code article attribué.\r\nOpération annulée !"));
        s.CodeArticleEPI = code.toInt();
        s.ReferenceEPI = m_list->value(QStringLiteral("Reference")).toInt();
        s.DeignationEPI = m_list->value(QStringLiteral("Designation")).toString();
        s.RefFourEPI = m_list->value(QStringLiteral("RefFournisseur")).toString();
        s.accepted = true;
    } else if (quotaOuvert) {
        s.ReferenceEPI = m_list->value(QStringLiteral("Reference")).toInt();
        s.accepted = true;
    }
    return s;
}

// All families, sorted by name, as number and name pairs.
QList<ArticleCatalogue::Choix> ArticleCatalogue::Familles()
{
    QList<Choix> out;
    for (const auto& row :
         m_db.queryNative(
                 QStringLiteral("SELECT NoFamille, NomFamille FROM Familles ORDER BY NomFamille"))
             .rows)
        out.append({row.value(0).toLongLong(), row.value(1).toString()});
    return out;
}

// Sizes of the card's family in their Ordre. With no card row, or no family, the list is empty.
QList<ArticleCatalogue::Choix> ArticleCatalogue::TaillesDeLaFamille()
{
    QList<Choix> out;
    if (m_card->isBOF() || m_card->isEOF())
        return out;
    const QVariant family = m_card->value(QStringLiteral("Famille"));
    if (family.isNull())
        return out;
    for (const auto& row :
         m_db.queryNative(QStringLiteral("SELECT NoTaille, Taille FROM Tailles WHERE NoFamille = ? "
                                         "ORDER BY Ordre"),
                          {family.toLongLong()})
             .rows)
        out.append({row.value(0).toLongLong(), row.value(1).toString()});
    return out;
}

// With swap, every code is offered, since a held code can be exchanged. Without it, only free
// codes are offered.
QList<int> ArticleCatalogue::CodesProposes(bool swap)
{
    QList<int> out;
    for (const auto& row :
         m_db.queryNative(swap ? QStringLiteral("SELECT CodeArticle FROM CodeArticle ORDER BY "
                                                "CodeArticle")
                               : QStringLiteral("SELECT CodeArticle FROM CodeArticle WHERE "
                                                "Reference IS NULL ORDER BY CodeArticle"))
             .rows)
        out.append(row.value(0).toInt());
    return out;
}

void ArticleCatalogue::ChoisirFamille(qint64 famille)
{
    if (m_card->isBOF() || m_card->isEOF())
        return;
    // On failure, the pending edit is dropped so the card keeps its stored family and size, and
    // the error is rethrown.
    try {
        m_card->setValue(QStringLiteral("Famille"), famille);
        m_card->setValue(QStringLiteral("Taille"), QVariant()); // another family, other sizes
        m_card->Update();
    } catch (const AppException&) {
        m_card->CancelUpdate();
        throw;
    }
    // The list row is refreshed only after a successful write.
    m_list->Resync(); // the list shows the family's name
}

void ArticleCatalogue::ChoisirTaille(qint64 taille)
{
    if (m_card->isBOF() || m_card->isEOF())
        return;
    try {
        m_card->setValue(QStringLiteral("Taille"), taille);
        m_card->Update();
    } catch (const AppException&) {
        m_card->CancelUpdate();
        throw;
    }
    m_list->Resync();
}

// The card searches from its first row for the list's reference. It does nothing while the list is
// on no row or the card is empty, so moving through the list never fails because of the card.
void ArticleCatalogue::syncCardToList()
{
    try {
        if (m_list->isBOF() || m_list->isEOF() || m_card->RecordCount() == 0)
            return;
        m_card->Find(QStringLiteral("[Reference]=") +
                         Sql::Number(m_list->value(QStringLiteral("Reference")).toLongLong()),
                     0, true, 0);
    } catch (const AppException&) {
        // Errors while following the list are ignored.
    }
}

// Control characters such as backspace (8) pass. A comma or a full stop becomes the given
// separator, or stays as typed when the separator is empty: with "," a typed "." gives ",". Digits
// pass, and anything else returns an empty string.
QString ArticleCatalogue::decimalKey(QChar typed, const QString& decimalSeparator)
{
    if (typed.unicode() < 32)
        return QString(typed);
    if (typed == u',' || typed == u'.')
        return decimalSeparator.isEmpty() ? QString(typed) : decimalSeparator;
    if (typed >= u'0' && typed <= u'9')
        return QString(typed);
    return QString();
}
