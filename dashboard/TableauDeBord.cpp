#include "TableauDeBord.h"

#include "Database.h"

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

Data read(Database& db, const QString& applicationFolder)
{
    Data d;
    d.machines = MachineRefills::readAll(db);
    sortByFill(d.machines);
    d.alerts = readAlerts(db);
    d.synchro = SynchroServ::lastRun(applicationFolder);
    return d;
}

} // namespace TableauDeBord
