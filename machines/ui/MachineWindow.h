#pragma once

#include "core/ui/WindowContext.h"
#include "machines/RefillSheets.h"
#include "stock/ArticleCatalogue.h"

#include <QDialog>
#include <QHash>
#include <functional>

class Database;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class Recordset;
class RecordsetModel;
class Ui;
struct AppSettings;
struct Session;

// What the machine window and the locker window share: the title line, the machine list,
// the list and machine views, the column of commands, the sheets' viewer, and the ways
// out of a machine ("Autre Machine", Escape, the close box), which all ask about unsaved
// assignments the same way.
class MachineWindow : public QDialog
{
    Q_OBJECT
public:
    ~MachineWindow() override;

    // "Fermer" in list view; "Autre Machine" in machine view.
    void fermer();
    // Escape: "Autre Machine" in machine view, "Fermer" in list view.
    void reject() override;

    // The machines selected in the list, in the order chosen.
    QList<int> machinesChoisies() const;
    // "Préparer la tournée": the pick list of the selected machines.
    void preparerTournee();

protected:
    MachineWindow(const WindowContext& context, QWidget* parent);

    // The layout's side, each window answering for its own layout.
    virtual bool machineShown() const = 0;
    // Leaving with unsaved assignments: save, abandon or stay; false when the user stays.
    virtual bool leaveMachine() = 0;
    // Before a sheet of the machine shown: its unsaved assignments asked about; false
    // when no sheet is to be printed.
    virtual bool saveBeforeSheet() = 0;
    // Nothing of the machine shown stays pending.
    virtual void dropMachine() = 0;
    // Leaving the window from the list.
    virtual void beforeClosing() = 0;
    // Draws the machine shown again, with its commands.
    virtual void redraw() = 0;
    virtual void refreshCommands() = 0;
    // The list's current machine, after a double-click or Enter.
    virtual void choisirMachine() = 0;

    // Building blocks.
    void buildTitle();
    QTableView* buildMachineList(Recordset& machines, QWidget* parent);
    void buildCommands(const QList<std::pair<QString, QString>>& buttons);
    // The window's frame: the title above, the views beside the commands.
    void assemble(QWidget* listPage, QWidget* machinePage);
    QPushButton* command(const QString& name) const { return m_commands.value(name); }
    // A command runs its operation inside the failure boundary, under its context.
    void onCommand(const QString& name, const QString& context, std::function<void()> operation);
    // The sheets' printing through the viewer, and the article picker.
    void connectSheets(RefillSheets& sheets);
    // A sheet command: the sheet's operation inside the failure boundary.
    void onSheet(const QString& name, RefillSheets::Sheet sheet);
    // Prepares the sheet, names the machines it leaves out, then opens the viewer.
    void imprimerFiche(RefillSheets& sheets, RefillSheets::Sheet sheet, int machine, int count,
                       const PositionTable* table = nullptr);
    // The sheet command's work, each window choosing its machine.
    virtual void imprimer(RefillSheets::Sheet sheet) = 0;
    // The machine view's check of the slots: configuration mode stays off when it fails.
    void verifierConfiguration(const std::function<void()>& check);
    std::function<ArticleCatalogue::Selection()> articlePicker();

    // Machine view shown: "Autre Machine", the grid's page, and the articles the plan
    // names that the catalogue no longer has.
    void showMachineView(QWidget* focus, const QString& unknownArticles);
    void retourListe();
    void setTitle(const QString& text);
    // The list's current machine, inside the failure boundary; back to the list on failure.
    void choisirMachineProtege();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    WindowContext m_context;
    Ui& m_ui;
    const AppSettings& m_settings;
    Database* m_db; // the main window's connection
    RecordsetModel* m_model = nullptr;
    QStackedWidget* m_views = nullptr;
    QTableView* m_list = nullptr;
    QLabel* m_title = nullptr;

private:
    void elideTitle();

    QString m_titleText;
    QHash<QString, QPushButton*> m_commands;
    QList<QPushButton*> m_commandOrder;
};
