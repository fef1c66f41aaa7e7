#pragma once

#include "core/BackgroundTask.h"
#include "core/db/Database.h"
#include "dashboard/TableauDeBord.h"

#include <QDialog>
#include <functional>

struct WindowContext;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QTableWidget;
class Ui;
struct AppSettings;

// "Tableau de bord": the machines to visit from the emptiest, the articles under their
// alert level and the last synchronisation, on one screen. Read off the interface thread
// on a connection of its own; a double-click (or Enter) opens the machine or the article.
class FrmTableauDeBord : public QDialog
{
    Q_OBJECT
public:
    // openConnection opens the reading's connection, on the reading's thread.
    FrmTableauDeBord(const WindowContext& context, QWidget* parent = nullptr);

    // Set by the program: what a double-click opens, and "Synchro".
    std::function<void(int machine)> OuvrirMachine;
    std::function<void(int reference)> OuvrirArticle;
    std::function<void()> Synchro;
    // "Préparer la tournée" of the machines chosen, in the order chosen.
    std::function<void(const QList<int>& machines)> PreparerTournee;

    // "Actualiser": reads everything again; does nothing while a reading runs.
    void actualiser();
    bool isLoading() const { return m_reading.isRunning(); }
    const TableauDeBord::Data& data() const { return m_data; }

    // The machines selected in the list, in the order they were chosen.
    QList<int> machinesChoisies() const;
    // "Préparer la tournée" on the machines selected.
    void preparerTournee();
    // "Tournée des machines vides au plus tard le …": selects the machines whose date falls
    // on the day chosen or before and prepares their round (the digest's machines).
    void tourneeVidesAvant(const QDate& day);

Q_SIGNALS:
    // A reading ended (its figures shown, or its failure reported).
    void loaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLayout* buildState();
    QGroupBox* buildMachines();
    QGroupBox* buildAlerts();
    QGroupBox* buildConsumption();
    QGroupBox* buildSynchro();
    QGroupBox* buildOrders();
    void afficherCommandes(const TableauDeBord::Data& data);
    void arrange();
    void wire();
    void done();
    void afficher(const TableauDeBord::Data& data);
    void showForecast(int row, const Previsions::MachineForecast* forecast);
    // The visit list high enough for that many rows without scrolling.
    void showRows(int rows);
    void ouvrirMachine(int row);
    void ouvrirArticle(int row);

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    Database::Connector m_connect;
    BackgroundTask<TableauDeBord::Data> m_reading;
    TableauDeBord::Data m_data;
    QTableWidget* m_machines = nullptr;
    QTableWidget* m_alerts = nullptr;
    QTableWidget* m_top = nullptr;
    QTableWidget* m_months = nullptr;
    class ConsumptionChart* m_chart = nullptr;
    QLabel* m_consumption = nullptr;
    QLabel* m_synchro = nullptr;
    QLabel* m_orders = nullptr;
    QLabel* m_state = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_actualiser = nullptr;
    QPushButton* m_fermer = nullptr;
    QPushButton* m_tout = nullptr;
    QPushButton* m_tournee = nullptr;
    QPushButton* m_tourneeVides = nullptr;
    QDateEdit* m_avant = nullptr;
    QPushButton* m_lancerSynchro = nullptr;
};
