#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

class Database;

// Stock entries without their panel: packs received into the reserve of an article
// ("réserve", QteEnStock) and the line of the movement journal MouvementStock.
class StockEntry
{
public:
    // The total label after the packs field changed: empty for an empty field, the
    // previous text for a lone "-", else "TOTAL: 4 x 5 = 20".
    static QString TexteTotal(const QString& packs, const QVariant& unitsPerPack,
                              const QString& previous);

    // The packs typed as a whole number, or the reason it is refused ("-", "1-2", beyond
    // 32 bits, 0).
    static std::optional<int> LireNbPacks(const QString& typed, QString* refusal = nullptr);

    // The entry itself: QteEnStock grows by packs x QteParPaket (relatively, in SQL, so
    // that a change made meanwhile on another workstation stays), DateDernierMouvement is
    // today, and the journal row is added, in one transaction. The journal's supplier,
    // references and designation are the article's own. Answers the units added. A
    // refused entry is a Refusal, a database failure an AppException; neither writes
    // anything.
    static qint64 EntrerStock(Database& db, qint64 reference, const QString& packs,
                              const QString& comment, const QDate& today = QDate::currentDate());

    // Units received without packs (a delivery received against its order): the same
    // rows as EntrerStock, inside the caller's transaction when there is one, the journal
    // naming the supplier given (the order's) when there is one. Nothing is written for 0
    // units.
    static void EntrerUnites(Database& db, qint64 reference, qint64 units, const QString& comment,
                             const QDate& today = QDate::currentDate(),
                             const QVariant& fournisseur = QVariant());

    // The journal's query, newest first.
    static QString JournalSource();
    static constexpr int CommentMax = 50;
};
