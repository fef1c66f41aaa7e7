#pragma once

#include <QDialog>
#include <memory>

struct WindowContext;
class Database;
class FamilyCatalogue;
class QGroupBox;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableView;
class Ui;
struct AppSettings;

// "Fichier Familles": the list of families and the panel that names the current one.
// Made for one modal use, on the main window's connection: it reads the families afresh.
class FenFamille : public QDialog
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FenFamille(const WindowContext& context, QWidget* parent = nullptr);
    ~FenFamille() override;

    FamilyCatalogue& catalogue() { return *m_catalogue; }

protected:
    void done(int result) override;

private:
    QGroupBox* buildList();
    void buildPanel();
    QLayout* buildCommands();
    void arrange(QGroupBox* listBox, QLayout* buttons);
    void listMoved();
    void setPending(bool pending);

    Ui& m_ui;
    Database* m_db; // the main window's connection
    std::unique_ptr<FamilyCatalogue> m_catalogue;
    QTableView* m_list = nullptr;
    QGroupBox* m_panel = nullptr;
    QLineEdit* m_nom = nullptr;
    QLineEdit* m_fonction = nullptr;
    QPushButton* m_modifier = nullptr;
};
