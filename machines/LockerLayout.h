#pragma once

#include "MachinePlan.h"
#include "stock/ArticleCatalogue.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The locker window without its widgets: lockers drawn 36 to a floor, the planned article
// of each (LockerCells), block assignment in configuration mode, and saving. Cells are
// addressed by (position p 1..36, floor f 1..13), as the lockers' numbers give them.
class LockerLayout
{
public:
    static constexpr int PerFloor = 36;
    static constexpr int MaxFloors = 13;

    LockerLayout(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    LockerLayout(Database& db, Ui& ui, const AppSettings&& settings) = delete;
    ~LockerLayout();

    Recordset& machines() { return *m_list; }
    // The machine of the list's current row; 0 when there is none.
    int machineSelectionnee() const;

    int CurrentMachine = 0;
    int LoadMode = 2;
    bool ModeConfiguration = false;
    int CodeArticleEPI = 0;
    int ReferenceEPI = 0;
    QString DeignationEPI;
    QString RefFourEPI;
    bool EnregistrerVisible = false;
    bool ConfigurationPossible = false;

    std::function<ArticleCatalogue::Selection()> ChoisirArticle;

    struct Cell {
        bool exists = false; // a plan row of the machine is this locker
        int reference = 0;   // 0: no article planned
        QString designation;
        int code = 0;
        QString refFournisseur;
        bool unknownArticle = false; // the catalogue no longer has it
        // What the grid shows: the supplier reference, or the reference without one.
        QString text() const;
    };

    // Locker e lies on floor (e + 35) / 36, at position e - 36 (floor - 1).
    static int floorOf(int locker) { return (locker + PerFloor - 1) / PerFloor; }
    static int positionOf(int locker) { return locker - PerFloor * (floorOf(locker) - 1); }

    enum class Selection { Layout, Kept };
    // The current row of the list: a locker machine is read. Throws Refusal for another
    // machine or one that cannot be laid out, AppException when it cannot be read;
    // nothing is shown then.
    Selection selectMachine();
    // Reads the lockers of CurrentMachine; throws as selectMachine.
    void LireConfigMachineCasier();
    // Leaving the machine shown with unsaved assignments: save, abandon or stay. False
    // when the user stays. Throws when the save fails, the assignments still on screen.
    bool quitterMachine();
    // Before a sheet: unsaved assignments saved, kept aside, or no sheet (false).
    bool enregistrerAvantFiche();
    // The lockers whose planned article the catalogue no longer has; empty when none.
    QString unknownArticles() const;
    // The planned lockers that lie outside the grid, named for the user; empty when none.
    QString lockersOutside() const;
    // Filled slots of the machine holding the article; 0 when none. Throws AppException.
    int LireStockMachine(int reference);

    const MachineInfo& machine() const { return m_machine; }
    bool layoutShown() const { return m_shown; }
    QString title() const { return QStringLiteral("Contenue machine ") + m_machine.Location; }
    int floors() const { return m_floors; }
    int positions() const { return m_positions; }
    const Cell& cell(int position, int floor) const;
    // The locker's own slot holds an article.
    bool occupied(int position, int floor) const;
    bool hasUnsavedChanges() const { return !m_changes.isEmpty(); }

    // The two information lines for a cell: designation and units in the machine.
    QString designationLine(int position, int floor) const;
    int unitsOf(int position, int floor)
    {
        return LireStockMachine(cell(position, floor).reference);
    }

    // A block selected (either corner first). In configuration mode: the picker, then
    // the article on each free locker of the block, or after "Vider les casiers
    // sélectionnés ?" those lockers emptied. True when cells changed.
    bool selectBlock(int p1, int f1, int p2, int f2);
    // Double-click on a cell in configuration mode.
    bool assignerCasier(int position, int floor);
    // ConfigurationPossible, once the machine shown is checked: false when the check throws.
    void verifierConfiguration();
    // "Activer mode configuration". Throws Refusal "Opération impossible, la machine n'est
    // pas vide !" when the machine has no slot rows.
    void activerModeConfiguration();
    // "Enregistrer configuration": only the lockers assigned, of the machine the grid was
    // read for; one transaction. False when the grid is not this machine's. Throws
    // AppException after a failure: the plan stays as it was, the assignments on screen.
    bool CmdEnregiConfig_Click();
    // Back to the list: nothing of this machine stays pending.
    void retour();

private:
    // Throws Refusal for a machine without slot rows.
    void VerifierMachineVide();
    Cell& cellRef(int position, int floor);
    bool inGrid(int position, int floor) const;
    void setCell(int position, int floor, bool planned);

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    std::unique_ptr<Recordset> m_list;
    MachineInfo m_machine;
    int m_gridMachine = 0;
    int m_floors = 0;
    int m_positions = 0;
    // LockerCells, [floor][position], 1-based.
    std::array<std::array<Cell, PerFloor + 1>, MaxFloors + 1> m_cells{};
    QSet<int> m_occupied;  // locker numbers whose own slot holds an article
    QStringList m_outside; // planned lockers outside the grid
    bool m_shown = false;
    // The assigned lockers not saved yet, by locker number.
    QMap<int, MachinePlan::PlanChange> m_changes;
};
