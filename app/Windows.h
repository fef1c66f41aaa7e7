#pragma once

#include <memory>

class FrmConfigMachine;
class FrmPrincipal;
class FrmStock;
class Ui;
struct AppSettings;

// The composition root: the windows of the program, made once the main window has
// loaded, and the main window's commands that open them.
class Windows {
public:
    Windows(FrmPrincipal& main, Ui& ui, AppSettings& settings);
    ~Windows();

    FrmStock* stock() const { return m_stock.get(); }
    FrmConfigMachine* machines() const { return m_machines.get(); }

private:
    std::unique_ptr<FrmStock> m_stock;
    std::unique_ptr<FrmConfigMachine> m_machines;
};
