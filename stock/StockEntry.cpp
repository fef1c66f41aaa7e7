/*
 * Turns typed pack counts into stock entries. LireNbPacks and TexteTotal check the text as a whole
 * number within 32 bits. EntrerStock and EntrerUnites then read the article inside a
 * Database::Transaction, and writeEntry raises QteEnStock and appends the MouvementStock row
 * before the commit. Both entry paths read the article through articleOf, whose column order
 * (QteParPaket, RefFournisseur, Designation, Societe) writeEntry and EntrerStock index by
 * position, so the query and those indexes must change together. Every refusal is thrown before
 * the commit.
 */
#include "StockEntry.h"

#include "core/Refusal.h"

#include "core/AppException.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/ResultTable.h"

#include <limits>

namespace
{
// Whole numbers only: an optional "-" then digits.
bool wholeNumberText(const QString& text)
{
    // An empty text is not a number; callers treat it apart before asking, as TexteTotal does.
    if (text.isEmpty())
        return false;
    // A single leading minus is skipped, so negative counts pass this check.
    const int start = text.startsWith(u'-') ? 1 : 0;
    // A lone "-" has no digit after the sign and is refused.
    if (start == text.size())
        return false;
    // Only ASCII digits may follow: spaces, a plus sign, a decimal point or an inner minus ("1-2")
    // all fail here.
    for (int i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}
} // namespace

QString StockEntry::TexteTotal(const QString& packs, const QVariant& unitsPerPack,
                               const QString& previous)
{
    if (packs.isEmpty())
        return QString();
    if (packs == QLatin1String("-"))
        return previous;
    // A text that is not a whole number gives the error label in place of a total, not an empty
    // one.
    if (!wholeNumberText(packs))
        return QStringLiteral("13 Incompatibilité de type");
    // All digits may still be too long for 64 bits, in which case ok is false. Otherwise the value
    // must fit an int: "3000000000" parses but is above the int maximum and gives the overflow
    // label.
    bool ok = false;
    const qlonglong n = packs.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return QStringLiteral("6 Dépassement de capacité");
    // A null units-per-pack counts as 0, so "4" gives "TOTAL: 4 x 0 = 0".
    const qlonglong perPack = unitsPerPack.isNull() ? 0 : unitsPerPack.toLongLong();
    return QStringLiteral("TOTAL: %1 x %2 = %3").arg(n).arg(perPack).arg(n * perPack);
}

std::optional<int> StockEntry::LireNbPacks(const QString& typed, QString* refusal)
{
    // The reason is written only when the caller passed somewhere to put it; the answer is empty
    // either way.
    const auto refuse = [refusal](const QString& why) -> std::optional<int> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    // Surrounding spaces are accepted (" 12 " reads as 12), but the refusal quotes the text as
    // typed.
    const QString text = typed.trimmed();
    if (!wholeNumberText(text))
        return refuse(QStringLiteral("Nombre de packs incorrect : « %1 » !").arg(typed));
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return refuse(QStringLiteral("Nombre de packs trop grand : %1 !").arg(text));
    // Zero is the only value refused once the range is checked; a negative count passes and, in
    // EntrerStock, lowers the stock.
    if (n == 0)
        return refuse(QStringLiteral("Le nombre de packs doit être différent de 0 !"));
    return int(n);
}

namespace
{
// The article's stock and the journal's row; article holds QteParPaket, RefFournisseur,
// Designation and the supplier's Societe.
void writeEntry(Database& db, qint64 reference, qint64 added, const QVector<QVariant>& article,
                const QString& comment, const QDate& today)
{
    // Relative: what another workstation changed meanwhile is kept.
    db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = "
                                    "COALESCE(QteEnStock, 0) + ?, DateDernierMouvement = ? "
                                    "WHERE Reference = ?"),
                     {added, today, reference});
    // The journal names the supplier from article[3], which is Societe or the supplier
    // EntrerUnites put in its place. The comment is cut to CommentMax (50) characters.
    db.executeNative(QStringLiteral("INSERT INTO MouvementStock (DateEntree, Qte, "
                                    "NomFournisseur, RefProduit, RefFournisseur, Designation, "
                                    "Commentaire) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {today, added, article[3], reference, article[1], article[2],
                      comment.left(StockEntry::CommentMax)});
}

// The LEFT JOIN keeps an article that has no supplier: its Societe comes back null and the journal
// row is still written.
ResultTable articleOf(Database& db, qint64 reference)
{
    return db.queryNative(
        QStringLiteral("SELECT A.QteParPaket, A.RefFournisseur, A.Designation, Fo.Societe "
                       "FROM ArticleEnStock A LEFT JOIN Fournisseur Fo ON Fo.No = "
                       "A.NoFournisseur WHERE A.Reference = ?"),
        {reference});
}
} // namespace

void StockEntry::EntrerUnites(Database& db, qint64 reference, qint64 units, const QString& comment,
                              const QDate& today, const QVariant& fournisseur)
{
    // Zero units return before any transaction is opened, so nothing is read or written.
    if (units == 0)
        return;
    Database::Transaction tx(db);
    const ResultTable article = articleOf(db, reference);
    if (article.rows.isEmpty())
        throw Refusal(QStringLiteral("Article introuvable : %1").arg(reference), Ui::Icon::Warning,
                      QStringLiteral("Entrée de stock"));
    // A copy, because the supplier column may be replaced by the one given without changing what
    // articleOf answered.
    QVector<QVariant> row = article.rows.first();
    if (!fournisseur.isNull())
        row[3] = fournisseur;
    // The units are written as given: no pack multiplication and no int range check, unlike
    // EntrerStock.
    writeEntry(db, reference, units, row, comment, today);
    tx.commit();
}

QString StockEntry::JournalSource()
{
    // Newest first; entries of one day newest first too (their counter).
    return QStringLiteral("MouvementStock order by DateEntree desc, No desc");
}

qint64 StockEntry::EntrerStock(Database& db, qint64 reference, const QString& packs,
                               const QString& comment, const QDate& today)
{
    const auto refuse = [](const QString& text) {
        return Refusal(text, Ui::Icon::Warning, QStringLiteral("Entrée de stock"));
    };
    QString refusal;
    // The packs text is checked before the transaction opens, so a bad count never touches the
    // database.
    const std::optional<int> n = LireNbPacks(packs, &refusal);
    if (!n)
        throw refuse(refusal);
    Database::Transaction tx(db);
    // The article's own values, read in the transaction that writes them.
    const ResultTable article = articleOf(db, reference);
    if (article.rows.isEmpty())
        throw refuse(QStringLiteral("Article introuvable"));
    const QVector<QVariant>& row = article.rows.first();
    // A null QteParPaket reads as 0 and so falls into the refusal below with negative values.
    const qlonglong perPack = row[0].isNull() ? 0 : row[0].toLongLong();
    if (perPack <= 0)
        throw refuse(QStringLiteral("Le nombre d'unités par pack de l'article %1 n'est pas "
                                    "renseigné : entrée impossible !")
                         .arg(reference));
    // The product is taken in 64 bits and then checked against the int range: 1000000 packs of
    // 5000 units is 5000000000 and is refused.
    const qlonglong added = qlonglong(*n) * perPack;
    if (added < std::numeric_limits<int>::min() || added > std::numeric_limits<int>::max())
        throw refuse(QStringLiteral("Nombre de packs trop grand : %1 !").arg(*n));
    writeEntry(db, reference, added, row, comment, today);
    tx.commit();
    // The units actually added, packs times QteParPaket, for the caller to show.
    return added;
}
