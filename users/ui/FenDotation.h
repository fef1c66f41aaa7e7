#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <type_traits>

struct WindowContext;
class Database;
class DotationCalculator;
class QLabel;
class QLayout;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;
class RecordsetModel;
class Ui;
struct AppSettings;

// "Dotations": sites, services and profiles to choose from, the criteria, the period and
// the machine, the result grid and the workbook.
class FenDotation : public QDialog
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FenDotation(const WindowContext& context, QWidget* parent = nullptr);
    ~FenDotation() override;

    DotationCalculator& calcul() { return *m_calcul; }
    // How the written workbook is opened: the desktop's spreadsheet program by default.
    // The opener answers whether the workbook could be opened; one that answers nothing
    // is taken as having opened it.
    template <class F> void setOpener(F opener)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, const QString&>>)
            m_open = [opener](const QString& path) mutable {
                opener(path);
                return true;
            };
        else
            m_open = std::move(opener);
    }

    void GenererDotation();
    void ExporterDotation();

private:
    QLayout* buildCriteria();
    void buildResult();
    void buildMachinePanel();
    QLayout* buildCommands();
    void arrange(QLayout* grids, QLayout* commands);
    void bindServices();
    void refreshState();
    void showResult();

    Ui& m_ui;
    const AppSettings& m_settings;
    Database* m_db; // the main window's connection
    std::unique_ptr<DotationCalculator> m_calcul;
    std::function<bool(const QString&)> m_open;
    QTableView* m_sites = nullptr;
    QTableView* m_services = nullptr;
    QTableView* m_profiles = nullptr;
    QTableView* m_criteres = nullptr;
    RecordsetModel* m_servicesModel = nullptr;
    QPushButton* m_choisirService = nullptr;
    QPushButton* m_choisirProfil = nullptr;
    QLabel* m_siteLabel = nullptr;
    QLabel* m_serviceLabel = nullptr;
    QLabel* m_profilLabel = nullptr;
    QLabel* m_jours = nullptr;
    QLabel* m_machineLabel = nullptr;
    QTableWidget* m_result = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_machinePanel = nullptr;
    QListWidget* m_machines = nullptr;
};
