#pragma once

#include "MachineLayout.h"
#include "RefillSheets.h"

#include <QDialog>
#include <QHash>
#include <memory>

class Database;
class FrmConfigMachineCasier;
class FrmStock;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class RecordsetModel;
class Ui;
struct AppSettings;
struct Session;

// The machine window "Configuration machine": the machine list with the model picture,
// the layout of one machine with its fill gauges, the configuration mode and the sheets.
// Locker machines open the locker window.
class FrmConfigMachine : public QDialog
{
    Q_OBJECT
public:
    // Throws AppException when the database cannot be opened.
    FrmConfigMachine(Database& db, Ui& ui, const AppSettings& settings, Session& session,
                     FrmStock* picker, QWidget* parent = nullptr);
    ~FrmConfigMachine() override;

    MachineLayout& layout() { return *m_layout; }
    RefillSheets& sheets() { return *m_sheets; }

    // The main window's "Machines": list view, configuration mode off, shown modally.
    void ouvrir();
    // Double-click on the list.
    void choisirMachine();
    // "Fermer" / "Autre Machine".
    void fermer();
    void imprimer(RefillSheets::Sheet sheet);

    // The band colour of even rows and the colour of type 8's floor 12.
    static QColor bandColour();
    static QColor extraFloorColour();

    // Set by tests: what the locker window would be opened on, instead of opening it.
    std::function<void(int machine)> OuvrirCasier;

    // Escape: "Autre Machine" in machine view, "Fermer" in list view.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void assignerLigne(int row);
    void retourListe();
    void setTitle(const QString& text);
    void showLayout();
    void showPicture();
    void refreshCommands();

    Ui& m_ui;
    const AppSettings& m_settings;
    Session& m_session;
    FrmStock* m_picker;
    Database* m_db; // the main window's connection
    std::unique_ptr<MachineLayout> m_layout;
    std::unique_ptr<RefillSheets> m_sheets;
    std::unique_ptr<FrmConfigMachineCasier> m_casier;
    RecordsetModel* m_model = nullptr;
    QStackedWidget* m_views = nullptr;
    QTableView* m_list = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_title = nullptr;
    QString m_titleText;
    QTableWidget* m_grid = nullptr;
    QHash<QString, QPushButton*> m_commands;
};
