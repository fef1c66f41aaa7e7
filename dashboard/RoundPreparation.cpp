/*
 * Builds a refill round for the machines the user picks. prepare() refuses an empty choice and
 * visits each machine number once. It reads the machines' refill lines and merges what must be
 * brought into one pick line per article reference, counting units and machines. It then fills
 * those lines with code, designation and stock from ArticleEnStock and sorts them by code. need()
 * and refused() summarise the Round it returns.
 */
#include "RoundPreparation.h"

#include "Database.h"
#include "Refusal.h"

#include <QMap>
#include <QSet>
#include <algorithm>

namespace RoundPreparation
{

// Total units to bring, summed over the merged pick lines rather than the machines' own lines.
int Round::need() const
{
    int n = 0;
    for (const PickLine& l : lines)
        n += l.need;
    return n;
}

// The refusal texts of the round's machines, in the machines' order; a machine with no refusal
// adds nothing.
QStringList Round::refused() const
{
    QStringList list;
    for (const MachineRefill& m : machines)
        if (!m.refused.isEmpty())
            list << m.refused;
    return list;
}

Round prepare(Database& db, const QList<int>& machines)
{
    if (machines.isEmpty())
        throw Refusal(QStringLiteral("Choisissez au moins une machine."), Ui::Icon::Information);
    Round round;
    // A machine named twice is visited once.
    QList<int> chosen;
    // Keeps the first appearance of each number, so the order given is the order of visit: {4, 2,
    // 4} becomes {4, 2}.
    for (int m : machines)
        if (!chosen.contains(m))
            chosen << m;
    round.machines = MachineRefills::read(db, chosen);
    QMap<int, PickLine> byReference;
    for (const MachineRefill& m : round.machines) {
        // Per machine, so a reference on two lines of one machine counts that machine once, while
        // its units still add up.
        QSet<int> counted;
        for (const RefillLine& l : m.lines) {
            // Nothing to bring means no pick line, so a reference appears only if some machine
            // needs it.
            if (l.toBring() <= 0)
                continue;
            PickLine& p = byReference[l.reference];
            p.reference = l.reference;
            p.need += l.toBring();
            if (!counted.contains(l.reference)) {
                counted.insert(l.reference);
                ++p.machines;
            }
        }
    }
    // With nothing to pick, the stock table is not read at all.
    if (!byReference.isEmpty()) {
        for (const auto& r :
             db.queryNative(QStringLiteral("SELECT Reference, CodeArticle, Designation, "
                                           "RefFournisseur, QteEnStock FROM ArticleEnStock"))
                 .rows) {
            // Stock rows for articles outside the round are skipped; a pick line with no stock row
            // keeps its fields as they were built.
            const auto it = byReference.find(r.value(0).toInt());
            if (it == byReference.end())
                continue;
            it->code = r.value(1);
            it->designation = r.value(2).toString();
            it->refFournisseur = r.value(3).toString();
            it->stock = r.value(4).toInt();
        }
    }
    // The map yields its lines by ascending reference, which the stable sort keeps within equal
    // codes.
    round.lines = byReference.values().toVector();
    std::stable_sort(round.lines.begin(), round.lines.end(),
                     [](const PickLine& a, const PickLine& b) {
                         // Articles without code after the coded ones.
                         const bool ac = !a.code.isNull(), bc = !b.code.isNull();
                         if (ac != bc)
                             return ac;
                         // Codes compare as numbers, so code 9 comes before code 10.
                         if (ac && a.code.toInt() != b.code.toInt())
                             return a.code.toInt() < b.code.toInt();
                         return a.reference < b.reference;
                     });
    return round;
}

} // namespace RoundPreparation
