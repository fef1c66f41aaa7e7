#pragma once

#include "MachinePlan.h"
#include "stock/ArticleCatalogue.h"

#include <QMap>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The machine window without its widgets: the machine list, the layout of the machine
// shown (plan, counts, gauges), PositionTable, Occupied, the configuration mode with the
// article picker, and saving. Rows are keyed by their plan number (Etage), never by
// their position in a result.
class MachineLayout
{
public:
    MachineLayout(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    MachineLayout(Database& db, Ui& ui, const AppSettings&& settings) = delete;
    ~MachineLayout();

    Recordset& machines() { return *m_list; }
    Database& database() { return m_db; }

    int CurrentMachine = 0;
    int LoadMode = 1; // 1 by floor, 2 by column
    bool ModeConfiguration = false;
    int CodeArticleEPI = 0;
    int ReferenceEPI = 0;
    QString DeignationEPI;
    // Lines 1 to 37.
    ::PositionTable PositionTable{};
    // Positions 1 to 37 (0 unused): their slots hold at least one article. For type 8,
    // 37 is floor 12.
    std::array<bool, 38> Occupied{};
    // "Enregistrer configuration" is shown.
    bool EnregistrerVisible = false;
    // "Activer mode configuration" is enabled.
    bool ConfigurationPossible = false;

    // The article picker (the stock window in selection mode); set by the window.
    std::function<ArticleCatalogue::Selection()> ChoisirArticle;

    // The file "mod-" & Type & ".jpg" of the application folder for the current list
    // row, matched ignoring case; empty when there is none.
    QString modelPicture() const;

    enum class Selection { Layout, Locker, Kept };
    // Double-click on the list: the current row's machine, its layout read; Locker for the
    // locker window. Throws Refusal when the machine cannot be laid out, AppException when
    // it cannot be read; nothing is shown then. Assignments left unsaved are dropped: the
    // window asks about them when the user leaves the machine (quitterMachine).
    Selection selectMachine();
    // Leaving the machine shown with unsaved assignments: save, abandon or stay. False
    // when the user stays. Throws when the save fails, the assignments still on screen.
    bool quitterMachine();
    // Before a sheet: unsaved assignments saved, kept aside, or no sheet (false).
    bool enregistrerAvantFiche();

    // Read the layout of CurrentMachine. Throw Refusal (no plan, a plan that cannot be
    // laid out) or AppException; nothing is shown then.
    void LireConfigMachineEtage();
    void LireConfigMachineColonne();
    // Fills Occupied from the slots of CurrentMachine. Throws Refusal for a machine
    // without slot rows, AppException when the slots cannot be read.
    void VerifierMachineVide();
    // ConfigurationPossible, once the machine shown is checked: false when the check throws.
    void verifierConfiguration();
    // "Activer mode configuration". Throws Refusal "Opération impossible, la machine n'est
    // pas vide !" when the check of the slots refuses.
    void activerModeConfiguration();
    // Double-click on a grid row (index into rows()); true when the row took an article.
    // Throws Refusal for a position whose slots still hold articles.
    bool assignerArticle(int row);
    // "Enregistrer configuration". Throws AppException after a failure: nothing is
    // written, the assignments stay on screen to save again or abandon.
    void CmdEnregiConfig_Click();
    bool hasUnsavedChanges() const { return !m_changes.isEmpty(); }
    // The positions whose planned article the catalogue no longer has, named for the
    // user; empty when there is none.
    QString unknownArticles() const;

    // The machine shown and its rows, in Etage order.
    const MachineInfo& machine() const { return m_machine; }
    const QVector<MachinePosition>& rows() const { return m_rows; }
    bool layoutShown() const { return m_shown; }
    QString title() const { return QStringLiteral("Contenue machine ") + m_machine.Location; }
    // The back button in machine view: nothing of this machine stays pending.
    void retour();

    // Slot rows of a new machine of a known model type (1 to 5). Refuses a machine
    // that already has slot rows; one transaction.
    static void CreerEmplacementsMachine(Database& db, int type, int noMachine);

private:
    void readLayout();
    void resetState();

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    std::unique_ptr<Recordset> m_list;
    MachineInfo m_machine;
    QVector<MachinePosition> m_rows;
    bool m_shown = false;
    // The assigned positions not saved yet, by their plan number.
    QMap<int, MachinePlan::PlanChange> m_changes;
};
