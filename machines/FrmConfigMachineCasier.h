#pragma once

#include "LockerLayout.h"
#include "RefillSheets.h"

#include <QDialog>
#include <QHash>
#include <memory>

class Database;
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

// The locker window "Configuration machine": the lockers of a locker machine, floors
// across and positions down, the article of the selected locker and its units, block
// assignment in configuration mode, and the sheets by article.
class FrmConfigMachineCasier : public QDialog
{
    Q_OBJECT
public:
    // Throws AppException when the database cannot be opened.
    FrmConfigMachineCasier(Database& db, Ui& ui, const AppSettings& settings, Session& session,
                           FrmStock* picker, QWidget* parent = nullptr);
    ~FrmConfigMachineCasier() override;

    LockerLayout& layout() { return *m_layout; }
    RefillSheets& sheets() { return *m_sheets; }

    // Positions the list on the machine and selects it (machine view); no modal loop.
    void afficherMachine(int machine);
    // The machine window's hand-over: the machine shown, maximised, modally.
    void ouvrir(int machine);
    void choisirMachine();
    void fermer();
    void imprimer(RefillSheets::Sheet sheet);

    static QColor highlightColour();

    // Escape: "Autre Machine" in machine view, "Fermer" in list view.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void retourListe();
    void setTitle(const QString& text);
    void showGrid();
    void showInfo(int position, int floor);
    void blockReleased();
    void refreshCommands();

    Ui& m_ui;
    const AppSettings& m_settings;
    Session& m_session;
    FrmStock* m_picker;
    Database* m_db; // the main window's connection
    std::unique_ptr<LockerLayout> m_layout;
    std::unique_ptr<RefillSheets> m_sheets;
    RecordsetModel* m_model = nullptr;
    QStackedWidget* m_views = nullptr;
    QTableView* m_list = nullptr;
    QLabel* m_title = nullptr;
    QTableWidget* m_grid = nullptr;
    QLabel* m_designation = nullptr;
    QLabel* m_units = nullptr;
    QHash<QString, QPushButton*> m_commands;
    bool m_releasePending = false;
};
