#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>
#include <array>
#include <functional>
#include <optional>

class Database;
class Ui;

// A machine as the windows read it from Machines.
struct MachineInfo {
    int NoMachine = 0;
    int Type = 0;
    QString Chargement;
    int NbEmplacement = 0;
    int NbPorte = 0;
    QString Location;
    QString Service;

    bool isLocker() const
    {
        return Chargement.compare(QLatin1String("CASIER"), Qt::CaseInsensitive) == 0;
    }
    bool byFloor() const
    {
        return Chargement.compare(QLatin1String("ETAGE"), Qt::CaseInsensitive) == 0;
    }
};

// One plan row of ConfigMachines with the planned article joined in.
struct PlanRow {
    int Etage = 0;
    QVariant ReferenceArticle; // null when no article is planned
    QVariant CodeArticle;
    QVariant Designation;
    QVariant RefFournisseur;
    // The plan names an article that the catalogue no longer has.
    bool unknownArticle = false;
};

// One position of a machine with its counts: what the grid shows, what PositionTable
// keeps and what a refill line holds.
struct MachinePosition {
    int etage = 0;           // the plan row's number, by which it is shown and saved
    int position = 0;        // floor or column number (12 for type 8's extra position)
    QString label;           // "Etage 2", "Colonne 3"
    bool extraFloor = false; // type 8's position 37
    PlanRow plan;
    bool counted = false; // the slots of the position have at least one row
    int units = 0;
    double capacity = 0;
    double toLoad() const { return capacity - units; }
    double fill() const { return capacity > 0 ? units / capacity * 100.0 : 0.0; }
    bool planned() const { return !plan.ReferenceArticle.isNull(); }
    // The units a refill sheet asks for, the one rule of every sheet: none for a position
    // without a planned article, none for a position without any slot row (the machine
    // has no slot there to fill); otherwise capacity - units, halves to the even
    // neighbour, negative when the position holds too many.
    int unitsToLoad() const;
    // What the grid shows under "Nbre à remplir": empty when no units are asked.
    bool asksUnits() const { return planned() && counted; }
};

// One line of PositionTable: what the last layout reading left for the refill sheet.
struct PositionLine {
    int position = 0; // 0: the machine has no such position
    int reference = 0;
    int codeArticle = 0;
    int units = 0;
    int toLoad = 0;
    int machine = 0;
    QString label; // "Etage 12", "Colonne 12": as the grid names the position
};
// Lines 1 to 37 (line 0 unused), keyed by the plan row's number.
using PositionTable = std::array<PositionLine, 38>;

// The reading and counting shared by the machine window and the refill computations,
// written so that rows are keyed by their numbers, never by their order in a result.
namespace MachinePlan
{

// Machine types whose slot layout is known (slots, floors), for CreerEmplacementsMachine.
struct ModelType {
    int slotCount;
    int floorCount;
};
std::optional<ModelType> modelType(int type);

// The column step of a column-loaded machine: the type's own, or 36 / (slots per floor)
// when that is whole. No value: the machine cannot be shown by column.
std::optional<int> columnStep(const MachineInfo& m);

// Nothing when the machine does not exist.
std::optional<MachineInfo> readMachine(Database& db, int noMachine);
QVector<MachineInfo> readMachines(Database& db);

// The plan of one machine, ordered by Etage.
QVector<PlanRow> readPlan(Database& db, int noMachine);
// Plans of every machine, keyed by machine number, each ordered by Etage.
QHash<int, QVector<PlanRow>> readAllPlans(Database& db);

// Filled slots per floor or per column of one machine; type 8's floor 12 is kept out of
// the column counts since it is a position of its own.
struct Counts {
    QHash<int, int> byFloor;      // every floor that has slot rows
    QHash<int, int> slotsByFloor; // slot rows of each floor, filled or not
    QHash<int, int> byColumn;     // every column that has slot rows, floor 12 excluded for type 8
};
Counts readCounts(Database& db, const MachineInfo& m);
QHash<int, Counts> readAllCounts(Database& db, const QVector<MachineInfo>& machines);

// Filled slots holding each article, keyed by reference.
QHash<int, int> readUnitsByArticle(Database& db, int noMachine);

// One planned article of a locker machine, as its refill sheet counts it: each locker
// planned with it is one unit of capacity.
struct LockerArticle {
    int reference = 0;
    QVariant code; // the plan's
    int planned = 0;
    int present = 0;
    // The planned lockers whose slot is empty, by number.
    QList<int> empty;
    int toLoad() const { return planned - present; }
    // "Casiers 12, 31", "Casier 12"; empty when none. At most 50 characters (the sheets'
    // column), the last lockers then told by "…".
    QString lockersToFill() const;
};
// The planned articles of a locker machine, by reference; lockers without article are
// no line at all.
QVector<LockerArticle> readLockerArticles(Database& db, int noMachine);

// The positions of a floor- or column-loaded machine. Throws Refusal, naming the machine,
// when it cannot be laid out (no doors, unknown step, more than 37 positions, a position
// beyond the slot columns).
// A missing count row gives counted = false and 0 units.
QVector<MachinePosition> positions(const MachineInfo& m, const QVector<PlanRow>& plan,
                                   const Counts& counts);

// One position's new article, as the user assigned it; a null reference clears it.
struct PlanChange {
    int etage = 0;
    QVariant reference;
    QVariant code;
    QVariant designation;
};
// Writes the assigned positions of one machine, and only them, in one transaction: a row
// the user did not touch is left as the database has it.
void savePlan(Database& db, int noMachine, const QVector<PlanChange>& changes);

// A French line naming the positions whose planned article is no longer in the catalogue,
// empty when there is none. labels[i] names plan[i].
QString unknownArticlesMessage(const QVector<PlanRow>& plan, const QStringList& labels);

// Leaving a machine whose assignments are not saved asks whether to save them: Yes saves
// (save answers whether it did), No drops them, Cancel stays. Answers whether the machine
// may be left.
bool leaveWithChanges(Ui& ui, QMap<int, PlanChange>& changes, const std::function<bool()>& save);
// Before a sheet is printed with assignments not saved: save them (the sheet shows them),
// print the saved plan and keep them on screen, or print nothing. False for nothing.
bool saveBeforePrinting(Ui& ui, const QMap<int, PlanChange>& changes,
                        const std::function<bool()>& save);

} // namespace MachinePlan
