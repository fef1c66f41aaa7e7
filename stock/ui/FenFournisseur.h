#pragma once

#include <QDialog>
#include <QHash>
#include <memory>

struct WindowContext;
class Database;
class QCompleter;
class QGroupBox;
class QLayout;
class QLineEdit;
class QTableView;
class SupplierFile;
class Ui;
struct AppSettings;

// "Fichier Fournisseurs": the supplier list and the panel of the current supplier,
// with the town looked up from the postal code.
class FenFournisseur : public QDialog
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FenFournisseur(const WindowContext& context, QWidget* parent = nullptr);
    ~FenFournisseur() override;

    SupplierFile& file() { return *m_file; }
    QLineEdit* field(const QString& name) const { return m_fields.value(name); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* buildList();
    QGroupBox* buildPanel();
    QLayout* buildCommands();
    void arrange(QGroupBox* listBox, QGroupBox* panel, QLayout* buttons);
    void listMoved();
    void save(const QString& field);
    void postalCodeLeft();

    Ui& m_ui;
    Database* m_db; // the main window's connection
    std::unique_ptr<SupplierFile> m_file;
    QTableView* m_list = nullptr;
    QHash<QString, QLineEdit*> m_fields;
    QCompleter* m_towns = nullptr;
    bool m_filling = false;
    bool m_saving = false; // a field is being saved: its message's focus-out saves nothing
};
