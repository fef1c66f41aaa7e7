#pragma once

#include "MachineWindow.h"
#include "machines/MachineLayout.h"
#include "machines/RefillSheets.h"

#include <memory>

class FrmConfigMachineCasier;
class QTableWidget;

// The machine window "Configuration machine": the machine list with the model picture,
// the layout of one machine with its fill gauges, the configuration mode and the sheets.
// Locker machines open the locker window.
class FrmConfigMachine : public MachineWindow
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FrmConfigMachine(const WindowContext& context, QWidget* parent = nullptr);
    ~FrmConfigMachine() override;

    MachineLayout& layout() { return *m_layout; }
    RefillSheets& sheets() { return *m_sheets; }

    // The main window's "Machines": list view, configuration mode off, shown modally.
    void ouvrir();
    // Double-click on the list.
    void choisirMachine() override;
    void imprimer(RefillSheets::Sheet sheet) override;

    // The band colour of even rows and the colour of type 8's floor 12.
    static QColor bandColour();
    static QColor extraFloorColour();

    // Set by tests: what the locker window would be opened on, instead of opening it.
    std::function<void(int machine)> OuvrirCasier;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool machineShown() const override { return m_layout->layoutShown(); }
    bool leaveMachine() override { return m_layout->quitterMachine(); }
    bool saveBeforeSheet() override { return m_layout->enregistrerAvantFiche(); }
    void dropMachine() override { m_layout->retour(); }
    void beforeClosing() override { m_layout->EnregistrerVisible = false; }
    void redraw() override { showLayout(); }
    void refreshCommands() override;

private:
    void buildWidgets();
    void wire();
    void assignerLigne(int row);
    void showLayout();
    void showPicture();

    std::unique_ptr<MachineLayout> m_layout;
    std::unique_ptr<RefillSheets> m_sheets;
    std::unique_ptr<FrmConfigMachineCasier> m_casier;
    QLabel* m_picture = nullptr;
    QTableWidget* m_grid = nullptr;
};
