#pragma once

#include <QDialog>
#include <functional>
#include <memory>

struct WindowContext;
class Database;
class EuroKey;
class MaintenanceBadges;
class QGroupBox;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableView;
class Ui;
struct AppSettings;

// "Badges de maintenances": the list of maintenance badges, the number field, the
// badge reader button and the commands.
class FenBadgeMaintenance : public QDialog
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FenBadgeMaintenance(const WindowContext& context, QWidget* parent = nullptr);
    ~FenBadgeMaintenance() override;

    MaintenanceBadges& badges() { return *m_badges; }
    // What the reader button reads; the serial badge reader of the settings by default.
    void setReader(std::function<QString()> reader) { m_reader = std::move(reader); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* buildList();
    QLayout* buildField();
    QLayout* buildCommands();
    void wireCommands();
    void arrange(QGroupBox* box, QLayout* form, QLayout* buttons);
    void AfficherBadgeMaintenance();

    Ui& m_ui;
    Database* m_db; // the main window's connection
    std::unique_ptr<MaintenanceBadges> m_badges;
    std::function<QString()> m_reader;
    std::shared_ptr<EuroKey> m_euroKey;
    QTableView* m_list = nullptr;
    QLineEdit* m_numero = nullptr;
    QPushButton* m_lire = nullptr;
    QPushButton* m_modifier = nullptr;
    QPushButton* m_supprimer = nullptr;
    QPushButton* m_ajouter = nullptr;
    QPushButton* m_fermer = nullptr;
};
