#pragma once

#include "MachineRefills.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QList>
#include <QString>
#include <QVector>

class Database;

// "Préparation de tournée": what to take from the warehouse for a round of machines, the
// units to bring of their refill sheets summed per article and checked against the
// central stock.
namespace RoundPreparation
{

struct PickLine {
    int reference = 0;
    QVariant code;
    QString designation;
    QString refFournisseur;
    int need = 0;     // units to bring, over the chosen machines
    int machines = 0; // chosen machines that need it
    int stock = 0;    // QteEnStock
    bool shortage() const { return stock < need; }
    int missing() const { return shortage() ? need - stock : 0; }
};

struct Round {
    // The chosen machines, in the order chosen, with their refill lines.
    QVector<MachineRefill> machines;
    // The articles needed, by code then reference.
    QVector<PickLine> lines;
    // InfoSociete.Nom, at the head of each printed page.
    QString company;
    // The planned articles the catalogue does not hold, left off the list:
    // "article 9999 absent du catalogue (machine 22, étage 4)".
    QStringList warnings;
    int need() const;
    // The machines left out of the list because their positions cannot be counted (no
    // layout, no plan, no slots), named.
    QStringList refused() const;
    // "Machines non préparées : 24 (non calculable : plus de 37 positions), ..."; empty
    // when none was left out.
    QString leftOut() const;
};

// Throws Refusal when no machine is chosen or a number is not a machine; AppException
// when the database fails.
Round prepare(Database& db, const QList<int>& machines);

// The templates of the printed round, shipped in the report folder like the other lists:
// Tournee.RPT (the sheet) and TourneeMachine.RPT (a machine's page).
struct Templates {
    ReportTemplate list;
    ReportTemplate machine;
};
// Throws AppException when one is missing or unreadable.
Templates readTemplates(const QString& reportFolder);

// The printed round: the sheet "Préparation de tournée" (shortages in bold), then one
// page per machine with its refill lines, in the order chosen. company heads each page.
// Throws AppException when a layout cannot be made.
ReportLayout printed(const Round& round, const QString& company, const Templates& templates);

// The pick list, then each machine's refill lines in the order chosen, as an .xls for the
// warehouse. Throws AppException when the file cannot be written.
void writeXls(const Round& round, const QString& path);

} // namespace RoundPreparation
