#pragma once

#include "MachineRefills.h"
#include "SynchroServ.h"

#include <QString>
#include <QVector>

class Database;

// What the dashboard shows, read in one go (off the interface thread by its window).
namespace TableauDeBord
{

// An article whose global stock (central and in machines) is at or below its alert level.
struct AlertArticle {
    int reference = 0;
    QVariant code;
    QString designation;
    int central = 0;    // QteEnStock
    int inMachines = 0; // QteEnMachine
    int global = 0;     // QteGlobal
    int alert = 0;      // StockAlert
};

struct Data {
    // Every machine, from the emptiest; machines that cannot be laid out come last.
    QVector<MachineRefill> machines;
    // By designation.
    QVector<AlertArticle> alerts;
    LastSynchro synchro;
};

// Machines sorted from the emptiest.
void sortByFill(QVector<MachineRefill>& machines);
// QteGlobal <= StockAlert with an alert level above 0, from StockGlobal.
QVector<AlertArticle> readAlerts(Database& db);
// Throws AppException when the database fails.
Data read(Database& db, const QString& applicationFolder);

} // namespace TableauDeBord
