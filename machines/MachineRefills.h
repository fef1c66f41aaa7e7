#pragma once

#include "MachinePlan.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

class Database;

// One line of a machine's refill sheet: a position of a floor- or column-loaded machine,
// or a planned article of a locker machine. Built from the machine window's own reading
// (MachinePlan), so that the dashboard and the round show the sheet's figures.
struct RefillLine {
    QString label; // "Etage 2", "Colonne 3"; a locker machine's lockers to fill, "Casiers 12, 31"
    int reference = 0; // 0: no article planned
    int etage = 0;     // the plan row's number; 0 for a locker machine's line
    QVariant code;
    QString designation;
    int units = 0;
    double capacity = 0;
    bool counted = true; // the position has slot rows
    int toLoad = 0;      // "A remplir": negative when the position holds too many
    // "A apporter": what the sheet's totals add, never negative, none without article.
    int toBring() const { return reference != 0 && toLoad > 0 ? toLoad : 0; }
};

// One machine with its refill lines and their sums.
struct MachineRefill {
    MachineInfo machine;
    QVector<RefillLine> lines;
    // Why the machine cannot be laid out; empty when its lines were read.
    QString refused;
    // The same in a few words, for a list of the machines left out.
    QString reason;

    // Units present and capacity over the planned positions that have slots, whatever
    // the kind of machine.
    int units() const;
    double capacity() const;
    // Units present ÷ capacity, in percent; 0 for a machine without capacity.
    double fillRate() const;
    // A rate means something: the machine was read and has a capacity.
    bool hasRate() const { return refused.isEmpty() && capacity() > 0; }
    // Why there is no rate, in a few words; empty when there is one.
    QString noRate() const;
    // The one state of a machine without a rate, everywhere it is shown: "non calculable :
    // plus de 37 positions" (no layout, no plan, no slots); empty when there is a rate.
    QString etat() const;
    int toBring() const;
};

namespace MachineRefills
{

// Every machine, in number order. Throws AppException when the database fails.
QVector<MachineRefill> readAll(Database& db);
// The machines named, in that order. Throws Refusal for a number no machine has.
QVector<MachineRefill> read(Database& db, const QList<int>& machines);

} // namespace MachineRefills
