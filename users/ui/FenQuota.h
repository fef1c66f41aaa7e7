#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class Database;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QuotaProfiles;
class RecordsetModel;
class Ui;
struct AppSettings;
struct WindowContext;

// "Profiles": the profiles, the quota lines of the current one, their fields and the
// commands. The article picker is the caller's: it answers the chosen Reference, 0
// when none.
class FenQuota : public QDialog
{
    Q_OBJECT
public:
    FenQuota(const WindowContext& context, QWidget* parent = nullptr);
    ~FenQuota() override;

    QuotaProfiles& profiles() { return *m_profiles; }
    void setDepuisFenUtilisateur(bool depuis);

    // "Fermer": false when the current line cannot be left yet.
    bool FermerProfils();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    QGroupBox* buildProfiles();
    QGroupBox* buildLines();
    void arrange(QGroupBox* profilesBox, QGroupBox* linesBox);
    void numberLeft(QLineEdit* field, bool quantite);
    void bindLines();
    void profileChanged();
    void lineChanged();
    void AfficherLigne();
    void libelleLeft();
    void holdProfile(qint64 noQuota);
    void holdLine(qint64 noLigne);

    Ui& m_ui;
    Database* m_db; // the main window's connection
    std::unique_ptr<QuotaProfiles> m_profiles;
    std::function<int()> m_picker;
    QTableView* m_profilesView = nullptr;
    QTableView* m_linesView = nullptr;
    RecordsetModel* m_linesModel = nullptr;
    QLineEdit* m_libelle = nullptr;
    QLineEdit* m_quantite = nullptr;
    QLineEdit* m_periode = nullptr;
    QLabel* m_reference = nullptr;
    QLabel* m_taille = nullptr;
    QLabel* m_designation = nullptr;
    QWidget* m_supprimerProfil = nullptr;
    QPushButton* m_ajouterProfil = nullptr;
    QPushButton* m_dupliquer = nullptr;
    QPushButton* m_ajoutArticle = nullptr;
    QPushButton* m_suppressionArticle = nullptr;
    qint64 m_shownProfile = 0;
    qint64 m_shownLine = 0;
    bool m_moving = false;
    // The field refused on the held line: selected again once the line is shown.
    QLineEdit* m_heldField = nullptr;
};
