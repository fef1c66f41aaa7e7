/*
 * Reads what the dashboard shows. Machines are read, forecast and sorted for a visit. Stock
 * alerts, monthly consumption and the month's top articles are read with SQL over StockGlobal,
 * Ventes and DetailVente. Sale lines are matched to their sale in two ways, and both are summed.
 * The connector form of read() splits the 13 months: the 7 oldest are read on a background task
 * with a connection of its own, while the 6 newest and everything else are read here. The two
 * parts are then joined, oldest first.
 */
#include "TableauDeBord.h"

#include "core/BackgroundTask.h"
#include "core/Periode.h"
#include "core/db/Database.h"

#include <QHash>

#include <algorithm>
#include <climits>

namespace TableauDeBord
{

// Keys in order: machines with a rate before those without, then machines without a refusal before
// refused ones, then ascending fill rate, then machine number.
void sortByFill(QVector<MachineRefill>& machines)
{
    std::stable_sort(machines.begin(), machines.end(),
                     [](const MachineRefill& a, const MachineRefill& b) {
                         // A machine without a rate (none planned, or it cannot be laid
                         // out) has none to compare: after the others, refused ones last.
                         if (a.hasRate() != b.hasRate())
                             return a.hasRate();
                         if (a.refused.isEmpty() != b.refused.isEmpty())
                             return a.refused.isEmpty();
                         if (a.fillRate() != b.fillRate())
                             return a.fillRate() < b.fillRate();
                         return a.machine.NoMachine < b.machine.NoMachine;
                     });
}

// Two stable sorts. The second moves only the machines the forecast ranks to the front. The rest
// share INT_MAX, tie, and keep their fill order. Example: if the forecast puts machine 7 at index
// 2 and machine 3 at index 5, the list starts 7, 3, then the others from the emptiest.
void sortForVisit(QVector<MachineRefill>& machines, const Previsions::Forecast& forecast)
{
    sortByFill(machines);
    // The forecast's own order for the silent machines and those that run out.
    QHash<int, int> rank;
    for (int i = 0; i < forecast.machines.size(); ++i) {
        const Previsions::MachineForecast& m = forecast.machines[i];
        // Only silent machines and those with a run-out date get a rank; the index is the
        // forecast's own order.
        if (m.silent || m.videLe)
            rank.insert(m.machine.NoMachine, i);
    }
    std::stable_sort(machines.begin(), machines.end(),
                     [&rank](const MachineRefill& a, const MachineRefill& b) {
                         const int ra = rank.value(a.machine.NoMachine, INT_MAX);
                         const int rb = rank.value(b.machine.NoMachine, INT_MAX);
                         return ra < rb;
                     });
}

QVector<AlertArticle> readAlerts(Database& db)
{
    QVector<AlertArticle> list;
    for (const auto& r :
         db.queryNative(QStringLiteral(
                            "SELECT Reference, CodeArticle, Designation, QteEnStock, QteEnMachine, "
                            "QteGlobal, StockAlert FROM StockGlobal WHERE StockAlert > 0 AND "
                            "QteGlobal <= StockAlert ORDER BY Designation, Reference"))
             .rows) {
        AlertArticle a;
        a.reference = r.value(0).toInt();
        a.code = r.value(1);
        a.designation = r.value(2).toString();
        a.central = r.value(3).toInt();
        a.inMachines = r.value(4).toInt();
        a.global = r.value(5).toInt();
        a.alert = r.value(6).toInt();
        list.append(a);
    }
    return list;
}

namespace
{

// The lines of the sales of a period, in both ways a line names its sale: by the sale's
// row (nove) or, for older lines, by its number.
ResultTable linesOf(Database& db, const Periode& p, const QString& columns, const QString& group)
{
    // The same columns and grouping on both branches, so a reference can come back twice, once per
    // way of pairing; callers must add the rows up.
    const QString sql =
        QStringLiteral("SELECT %1 FROM Ventes V INNER JOIN DetailVente D ON D.nove = V.No "
                       "WHERE V.LaDate >= ? AND V.LaDate < ? GROUP BY %2 UNION ALL "
                       "SELECT %1 FROM Ventes V INNER JOIN DetailVente D ON D.nove IS NULL AND "
                       "D.NumVente = V.NumVente WHERE V.LaDate >= ? AND V.LaDate < ? GROUP BY %2")
            .arg(columns, group);
    // One pair of bounds for each branch's two placeholders, hence the bounds twice.
    return db.queryNative(sql, p.bornes() + p.bornes());
}

Periode monthOf(const QDate& first)
{
    // From the given first day to the day before the same day next month, i.e. the whole calendar
    // month.
    return Periode(first, first.addMonths(1).addDays(-1));
}

} // namespace

QVector<MonthConsumption> readMonths(Database& db, const QDate& today)
{
    // First 0 and count 13: the full 13 months.
    return readMonths(db, today, 0, 13);
}

QVector<MonthConsumption> readMonths(Database& db, const QDate& today, int first, int count)
{
    // One statement, one plain sum per month and per way of pairing lines: read along the
    // date index, with no grouping to sort (that sort cost more than the reading).
    QVector<MonthConsumption> months;
    // The current month's first day; all months are derived from it.
    const QDate current(today.year(), today.month(), 1);
    const QString cents =
        db.lineCents(QStringLiteral("D.Quantite"), QStringLiteral("D.PrixAchatUnit"));
    QStringList parts;
    QVariantList params;
    for (int i = 0; i < count; ++i) {
        MonthConsumption m;
        // Index i is month first + i - 12 relative to the current one. With first 7 and count 6, i
        // = 0 is five months back and i = 5 is the current month.
        m.month = current.addMonths(first + i - 12);
        months.append(m);
        const QVariantList bornes = monthOf(m.month).bornes();
        for (const char* pairing :
             {"D.nove = V.No", "D.nove IS NULL AND D.NumVente = V.NumVente"}) {
            // Each sub-select returns its month index as a constant, so a result row finds its
            // month. Two sub-selects per month give 2 * count parts and four parameters per month.
            parts << QStringLiteral("SELECT %1, SUM(D.Quantite), SUM(%2) FROM Ventes V INNER JOIN "
                                    "DetailVente D ON %3 WHERE V.LaDate >= ? AND V.LaDate < ?")
                         .arg(i)
                         .arg(cents, QLatin1String(pairing));
            params << bornes;
        }
    }
    for (const auto& r : db.queryNative(parts.join(QStringLiteral(" UNION ALL ")), params).rows) {
        MonthConsumption& m = months[r.value(0).toInt()];
        // A month's two rows add up. A sum over no lines comes back null and converts to 0, so an
        // empty month stays at zero.
        m.quantity += r.value(1).toLongLong();
        m.value = m.value + Money::fromCents(r.value(2).toLongLong());
    }
    return months;
}

QVector<TopArticle> readTop(Database& db, const QDate& today, int count)
{
    QHash<int, TopArticle> byReference;
    for (const auto& r : linesOf(db, monthOf(QDate(today.year(), today.month(), 1)),
                                 QStringLiteral("D.Reference, MAX(D.Designation), SUM(D.Quantite)"),
                                 QStringLiteral("D.Reference"))
                             .rows) {
        // Lines without a reference are left out of the top.
        if (r.value(0).isNull())
            continue;
        TopArticle& a = byReference[r.value(0).toInt()];
        a.reference = r.value(0).toInt();
        // The first designation met is kept; the second branch only adds quantity.
        if (a.designation.isEmpty())
            a.designation = r.value(1).toString();
        a.quantity += r.value(2).toLongLong();
    }
    QVector<TopArticle> list = byReference.values().toVector();
    // Most taken first; equal quantities by ascending reference, so the cut at count is
    // reproducible.
    std::sort(list.begin(), list.end(), [](const TopArticle& a, const TopArticle& b) {
        return a.quantity != b.quantity ? a.quantity > b.quantity : a.reference < b.reference;
    });
    if (list.size() > count)
        list.resize(count);
    return list;
}

Data read(const Database::Connector& open, const QString& applicationFolder, const QDate& today,
          const Previsions::Rules& rules)
{
    // A connection belongs to the thread that opens it. A failure here goes up once the
    // older months' reading has ended: the task waits for it.
    BackgroundTask<QVector<MonthConsumption>> older;
    // The lambda holds open by reference, so this function must not return before the task ends;
    // result() below waits for it.
    older.start(
        [&open, today](BackgroundTaskBase::Control&) { return readMonths(*open(), today, 0, 7); });
    Data d;
    {
        // The block closes this connection before waiting on the other thread.
        std::unique_ptr<Database> db = open();
        d = readForVisit(*db, today, rules);
        d.synchro = SynchroServ::lastRun(applicationFolder);
        d.months = readMonths(*db, today, 7, 6);
        d.top = readTop(*db, today);
    }
    // Months 0 to 6 from the task go before months 7 to 12 read here, giving the 13 in order.
    d.months = older.result() + d.months;
    return d;
}

Data readForVisit(Database& db, const QDate& today, const Previsions::Rules& rules)
{
    Data d;
    d.machines = MachineRefills::readAll(db);
    // The forecast is computed from the machines before they are sorted, because the visit order
    // depends on it.
    d.forecast = Previsions::compute(db, d.machines, today, rules);
    sortForVisit(d.machines, d.forecast);
    d.alerts = readAlerts(db);
    d.commandes = CommandesFournisseur(db).ouvertes();
    return d;
}

// The single-connection form: the same data read in sequence on one connection.
Data read(Database& db, const QString& applicationFolder, const QDate& today,
          const Previsions::Rules& rules)
{
    Data d = readForVisit(db, today, rules);
    d.synchro = SynchroServ::lastRun(applicationFolder);
    d.months = readMonths(db, today);
    d.top = readTop(db, today);
    return d;
}

} // namespace TableauDeBord
