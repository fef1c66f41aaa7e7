#include "TableauDeBord.h"

#include "Database.h"
#include "Periode.h"

#include <QHash>

#include <algorithm>

namespace TableauDeBord
{

void sortByFill(QVector<MachineRefill>& machines)
{
    std::stable_sort(machines.begin(), machines.end(),
                     [](const MachineRefill& a, const MachineRefill& b) {
                         // A machine that cannot be laid out has no rate to compare.
                         if (a.refused.isEmpty() != b.refused.isEmpty())
                             return a.refused.isEmpty();
                         if (a.fillRate() != b.fillRate())
                             return a.fillRate() < b.fillRate();
                         return a.machine.NoMachine < b.machine.NoMachine;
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
    const QString sql =
        QStringLiteral("SELECT %1 FROM Ventes V INNER JOIN DetailVente D ON D.nove = V.No "
                       "WHERE V.LaDate >= ? AND V.LaDate < ? GROUP BY %2 UNION ALL "
                       "SELECT %1 FROM Ventes V INNER JOIN DetailVente D ON D.nove IS NULL AND "
                       "D.NumVente = V.NumVente WHERE V.LaDate >= ? AND V.LaDate < ? GROUP BY %2")
            .arg(columns, group);
    return db.queryNative(sql, p.bornes() + p.bornes());
}

Periode monthOf(const QDate& first)
{
    return Periode(first, first.addMonths(1).addDays(-1));
}

} // namespace

QVector<MonthConsumption> readMonths(Database& db, const QDate& today)
{
    QVector<MonthConsumption> months;
    const QDate current(today.year(), today.month(), 1);
    for (int i = 12; i >= 0; --i) {
        MonthConsumption m;
        m.month = current.addMonths(-i);
        for (const auto& r :
             linesOf(db, monthOf(m.month), QStringLiteral("D.PrixAchatUnit, D.Quantite, COUNT(*)"),
                     QStringLiteral("D.PrixAchatUnit, D.Quantite"))
                 .rows) {
            const qint64 quantity = r.value(1).toLongLong();
            const qint64 count = r.value(2).toLongLong();
            m.quantity += quantity * count;
            // A line without a purchase price is worth nothing here.
            if (!r.value(0).isNull())
                m.value = m.value + Money::fromDouble(quantity * r.value(0).toDouble()) * count;
        }
        months.append(m);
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
        if (r.value(0).isNull())
            continue;
        TopArticle& a = byReference[r.value(0).toInt()];
        a.reference = r.value(0).toInt();
        if (a.designation.isEmpty())
            a.designation = r.value(1).toString();
        a.quantity += r.value(2).toLongLong();
    }
    QVector<TopArticle> list = byReference.values().toVector();
    std::sort(list.begin(), list.end(), [](const TopArticle& a, const TopArticle& b) {
        return a.quantity != b.quantity ? a.quantity > b.quantity : a.reference < b.reference;
    });
    if (list.size() > count)
        list.resize(count);
    return list;
}

Data read(Database& db, const QString& applicationFolder, const QDate& today)
{
    Data d;
    d.machines = MachineRefills::readAll(db);
    sortByFill(d.machines);
    d.alerts = readAlerts(db);
    d.synchro = SynchroServ::lastRun(applicationFolder);
    d.months = readMonths(db, today);
    d.top = readTop(db, today);
    return d;
}

} // namespace TableauDeBord
