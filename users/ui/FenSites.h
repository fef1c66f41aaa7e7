#pragma once

#include <QDialog>
#include <memory>

struct WindowContext;
class Database;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;
class RecordsetModel;
class SiteDirectory;
class Ui;
struct AppSettings;

// "Sites et Services": the sites on the left, the services of the current site on the
// right, each with its fields and its three commands.
class FenSites : public QDialog
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FenSites(const WindowContext& context, QWidget* parent = nullptr);
    ~FenSites() override;

    SiteDirectory& directory() { return *m_directory; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* buildSites();
    QGroupBox* buildServices();
    void arrange(QGroupBox* sitesBox, QGroupBox* servicesBox);
    void AfficherSite();
    void AfficherService();
    void bindServices();
    // The third button's looks: "Modifer" as designed, "Enregistrer" underlined while
    // an addition waits, "Modifier" after it.
    static void setAdding(QPushButton* button, bool adding);
    static bool isAdding(const QPushButton* button);
    static void selectName(QLineEdit* name);

    Database* m_db; // the main window's connection
    Ui& m_ui;
    std::unique_ptr<SiteDirectory> m_directory;
    QTableView* m_sites = nullptr;
    QTableView* m_services = nullptr;
    RecordsetModel* m_servicesModel = nullptr;
    QLineEdit* m_nomSite = nullptr;
    QLineEdit* m_infoSite = nullptr;
    QLineEdit* m_adresse = nullptr;
    QLineEdit* m_nomService = nullptr;
    QLineEdit* m_infoService = nullptr;
    QPushButton* m_modifierSite = nullptr;
    QPushButton* m_modifierService = nullptr;
    QPushButton* m_ajouterSite = nullptr;
    QPushButton* m_supprimerSite = nullptr;
    QPushButton* m_ajouterService = nullptr;
    QPushButton* m_supprimerService = nullptr;
};
