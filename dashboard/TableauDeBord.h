#pragma once

#include "core/Money.h"
#include "machines/MachineRefills.h"
#include "machines/Previsions.h"
#include "stock/CommandesFournisseur.h"
#include "sync/SynchroServ.h"

#include <QDate>

#include <QString>
#include <QVector>

#include "core/db/Database.h"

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

// What the sales took in one month: units, and their value at purchase price (each line's
// quantity times its unit price, rounded once per line).
struct MonthConsumption {
    QDate month; // its first day
    qint64 quantity = 0;
    Money value;
};

struct TopArticle {
    int reference = 0;
    QString designation;
    qint64 quantity = 0;
};

struct Data {
    // Every machine in the order of a visit: the silent ones, then by the date they run
    // out, then the others from the emptiest; machines that cannot be laid out come last.
    QVector<MachineRefill> machines;
    // When each runs out, from the same reading of the machines.
    Previsions::Forecast forecast;
    // By designation.
    QVector<AlertArticle> alerts;
    LastSynchro synchro;
    // The 13 months ending with the current one, oldest first.
    QVector<MonthConsumption> months;
    // The 10 articles most taken this month, most first.
    QVector<TopArticle> top;
    // The supplier orders still open, oldest first.
    QList<CommandesFournisseur::Commande> commandes;
};

// Machines sorted from the emptiest.
void sortByFill(QVector<MachineRefill>& machines);
// Machines sorted for a visit by their forecast (see Data::machines).
void sortForVisit(QVector<MachineRefill>& machines, const Previsions::Forecast& forecast);
// QteGlobal <= StockAlert with an alert level above 0, from StockGlobal.
QVector<AlertArticle> readAlerts(Database& db);
QVector<MonthConsumption> readMonths(Database& db, const QDate& today);
// Some of those 13 months: count months from the first (0 is the oldest).
QVector<MonthConsumption> readMonths(Database& db, const QDate& today, int first, int count);
QVector<TopArticle> readTop(Database& db, const QDate& today, int count = 10);
// What a visit needs, without the consumption and the synchronisation: the machines
// sorted for a visit, their forecast, the alerts and the open orders. Throws as read().
Data readForVisit(Database& db, const QDate& today, const Previsions::Rules& rules);
// Throws AppException when the database fails.
Data read(Database& db, const QString& applicationFolder, const QDate& today = QDate::currentDate(),
          const Previsions::Rules& rules = {});
// The same on two connections at once: the older months are read on a thread of their own
// while the rest is read here (on a million sales, the months are most of the work).
Data read(const Database::Connector& open, const QString& applicationFolder,
          const QDate& today = QDate::currentDate(), const Previsions::Rules& rules = {});

} // namespace TableauDeBord
