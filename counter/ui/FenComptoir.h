#pragma once

#include "counter/CounterDesk.h"

#include <QDialog>
#include <functional>
#include <memory>

class Database;
class QComboBox;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;
class Ui;
struct AppSettings;
struct WindowContext;
class ReportPrinter;

// "Comptoir": an employee (badge, name or browsing) and an article (reference, supplier
// reference or list) identified, a quantity, and the issue recorded with F12.
class FenComptoir : public QDialog
{
    Q_OBJECT
public:
    // On the main window's connection.
    FenComptoir(const WindowContext& context, QWidget* parent = nullptr);
    ~FenComptoir() override;

    CounterDesk& desk() { return *m_desk; }
    // "Enregister [F12]".
    void EffectuerRemiseArticle();
    // "Visualiser l'historique".
    void VisualiserHistorique();
    // "Bon de remise": shows the slip of the issues just recorded.
    void ImprimerBonRemise();
    // How the slip is shown; the report viewer by default.
    std::function<void(const ResultTable&)> montrerBon;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* buildEmployee();
    QGroupBox* buildArticle();
    QLayout* buildQuantity();
    QGroupBox* buildHistory();
    QLayout* buildCommands();
    void arrange(QGroupBox* salarie, QGroupBox* article, QLayout* qteRow, QGroupBox* historique,
                 QLayout* buttons);
    void wire();
    void badgeEdited(const QString& text);
    void nomEdited(const QString& text);
    void parcourir(int direction);
    void referenceEdited(const QString& text);
    void refFournisseurEdited(const QString& text);
    void chercherRefFournisseur(const QString& text);
    void afficherStock();
    void articleChoisi(int index);
    void afficherSalarie(const std::optional<CounterDesk::Employe>& e);
    void afficherArticle(const std::optional<CounterDesk::Article>& a);
    void ChargerImage(const CounterDesk::Article& a);
    void afficherDroit();
    void oublierHistorique();
    void cacherMessage();

    Ui& m_ui;
    const AppSettings& m_settings;
    ReportPrinter& m_reports;
    Database* m_db; // the main window's connection
    std::unique_ptr<CounterDesk> m_desk;
    bool m_historiqueCharge = false;

    QLineEdit* m_badge;
    QLineEdit* m_nom;
    QLabel* m_nomTrouve;
    QLineEdit* m_prenom;
    QLineEdit* m_matricule;
    QLineEdit* m_profile;
    QLineEdit* m_site;
    QLineEdit* m_service;
    QLineEdit* m_tailleMain;
    QLineEdit* m_tailleChaussure;
    QToolButton* m_precedent;
    QToolButton* m_suivant;
    QLineEdit* m_reference;
    QLineEdit* m_refFournisseur;
    QComboBox* m_articles;
    QLineEdit* m_designation;
    QLineEdit* m_taille;
    QLineEdit* m_norme;
    QLineEdit* m_qteDispo;
    QLabel* m_image;
    QLineEdit* m_qte;
    QLabel* m_droit;
    QLabel* m_stock;
    QLabel* m_message;
    QTableView* m_historique;
    QStandardItemModel* m_historiqueModel;
    QPushButton* m_bon;
    QPushButton* m_enregistrer;
    QPushButton* m_voir;
    QPushButton* m_fermer;
};
