#pragma once

#include "MachineWindow.h"
#include "machines/LockerLayout.h"
#include "machines/RefillSheets.h"

#include <memory>

class QTableWidget;

// The locker window "Configuration machine": the lockers of a locker machine, floors
// across and positions down, the article of the selected locker and its units, block
// assignment in configuration mode, and the sheets by article.
class FrmConfigMachineCasier : public MachineWindow
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FrmConfigMachineCasier(const WindowContext& context, QWidget* parent = nullptr);
    ~FrmConfigMachineCasier() override;

    LockerLayout& layout() { return *m_layout; }
    RefillSheets& sheets() { return *m_sheets; }

    // Positions the list on the machine and selects it (machine view); no modal loop.
    void afficherMachine(int machine);
    // The machine window's hand-over: the machine shown, maximised, modally.
    void ouvrir(int machine);
    void choisirMachine() override;
    void imprimer(RefillSheets::Sheet sheet) override;

    static QColor highlightColour();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool machineShown() const override { return m_layout->layoutShown(); }
    bool leaveMachine() override { return m_layout->quitterMachine(); }
    bool saveBeforeSheet() override { return m_layout->enregistrerAvantFiche(); }
    void dropMachine() override { m_layout->retour(); }
    void beforeClosing() override { m_layout->EnregistrerVisible = false; }
    void redraw() override { showGrid(); }
    void refreshCommands() override;

private:
    void buildWidgets();
    void wire();
    void showGrid();
    void showInfo(int position, int floor);
    void blockReleased();

    std::unique_ptr<LockerLayout> m_layout;
    std::unique_ptr<RefillSheets> m_sheets;
    QTableWidget* m_grid = nullptr;
    QLabel* m_designation = nullptr;
    QLabel* m_units = nullptr;
    bool m_releasePending = false;
};
