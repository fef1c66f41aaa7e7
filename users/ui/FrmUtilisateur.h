#pragma once

#include "core/ui/WindowContext.h"

#include <QDialog>
#include <functional>
#include <memory>

class Database;
class EmployeeDirectory;
class EuroKey;
class FenQuota;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class RecordsetModel;
class Ui;
struct AppSettings;
struct Session;

// "Gestion des salariés": the employees, the card of the current one, the quota lines
// of the profile or the authorised machines, and the commands.
class FrmUtilisateur : public QDialog
{
    Q_OBJECT
public:
    // The context's article picker is the profile window's.
    FrmUtilisateur(const WindowContext& context, QWidget* parent = nullptr);
    ~FrmUtilisateur() override;

    EmployeeDirectory& directory() { return *m_directory; }

    // What the label button reads in badge mode 2; the serial reader of the settings
    // by default (opened once, kept open while the window lives).
    void setReader(std::function<QString()> reader) { m_reader = std::move(reader); }
    // How a report is shown: the report viewer by default.
    using Printer =
        std::function<void(const QString& UnNom, const QString& TitreRep, const QString& Table,
                           const QString& debut, const QString& fin)>;
    void setPrinter(Printer printer) { m_printer = std::move(printer); }
    // How the profile window is shown for a new profile of the employee (modally by default).
    void setQuotaShower(std::function<void(FenQuota&)> shower) { m_showQuota = std::move(shower); }

    // The commands, as their buttons run them.
    void AjouterSalarie();
    void EnregistrerSalarie();
    void SupprimerSalarie();
    void AfficherMachinesAutorisees();
    void EnregistrerMachinesAutorisees();
    void CreerProfilSalarie();
    void ConsommationSalarie();
    void BoutonEtiquette();

    // The consumption period (dd/mm/yyyy), empty until first used.
    QString periodeDebut;
    QString periodeFin;

    // "Fermer", Escape and the close box: a card with edits asks first.
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* buildList();
    QGroupBox* buildCard();
    void buildPanels();
    QLayout* buildCommands();
    void wireCommands();
    void arrange(QGroupBox* listBox, QGroupBox* card, QLayout* commands);
    void AfficherSalarie();
    void AfficherDetailProfil();
    void bindLines();
    void fillCombos();
    void fillServices(const QVariant& site);
    void setModifierLook(bool enregistrer);
    void appliquerTri(int option);
    // The sort and the save a user starts, each behind its failure boundary.
    void trier(int option);
    void enregistrer();
    // The card has edits not saved yet.
    bool ficheModifiee() const;
    // Before the card shows something else: saved, dropped, or kept (false) as the user
    // answers when it has edits.
    bool quitterFiche();

    WindowContext m_context;
    Ui& m_ui;
    const AppSettings& m_settings;
    Database* m_db; // the main window's connection
    std::unique_ptr<EmployeeDirectory> m_directory;
    std::shared_ptr<EuroKey> m_euroKey; // shared with the maintenance window
    std::function<QString()> m_reader;
    Printer m_printer;
    std::function<void(FenQuota&)> m_showQuota;

    QLineEdit* m_search = nullptr;
    QRadioButton* m_parBadge = nullptr;
    QRadioButton* m_parNom = nullptr;
    QRadioButton* m_parMatricule = nullptr;
    QTableView* m_grid = nullptr;
    QLineEdit* m_badge = nullptr;
    QLineEdit* m_nom = nullptr;
    QLineEdit* m_prenom = nullptr;
    QLineEdit* m_matricule = nullptr;
    QComboBox* m_profile = nullptr;
    QComboBox* m_site = nullptr;
    QComboBox* m_service = nullptr;
    QComboBox* m_shoe = nullptr;
    QComboBox* m_hand = nullptr;
    QLabel* m_warning = nullptr;
    QStackedWidget* m_panels = nullptr;
    QGroupBox* m_linesBox = nullptr;
    QTableView* m_linesView = nullptr;
    RecordsetModel* m_linesModel = nullptr;
    QListWidget* m_machines = nullptr;
    QPushButton* m_modifier = nullptr;
    QPushButton* m_ajouter = nullptr;
    QPushButton* m_supprimer = nullptr;
    QPushButton* m_creerProfil = nullptr;
    QPushButton* m_etiquette = nullptr;
    QPushButton* m_conso = nullptr;
    QPushButton* m_periodeConso = nullptr;
    QPushButton* m_acces = nullptr;
    QPushButton* m_fermer = nullptr;
    bool m_filling = false;
    bool m_choixModifie = false; // a list of the card was changed
};
