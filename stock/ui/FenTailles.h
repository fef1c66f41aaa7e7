#pragma once

#include <QDialog>
#include <memory>

struct WindowContext;
class Database;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class RecordsetModel;
class SizeCatalogue;
class Ui;
struct AppSettings;

// "Tailles disponibles": the families on the left, the ordered sizes of the current
// family on the right, the size field and its commands.
class FenTailles : public QDialog
{
    Q_OBJECT
public:
    // On the context's connection; throws AppException when its tables cannot be read.
    FenTailles(const WindowContext& context, QWidget* parent = nullptr);
    ~FenTailles() override;

    SizeCatalogue& catalogue() { return *m_catalogue; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    QGroupBox* buildFamilies();
    QGroupBox* buildSizes();
    void wireSizes();
    void arrange(QGroupBox* familiesBox, QGroupBox* sizesBox);
    void familyMoved();
    void bindSizes();
    void sizeMoved();
    void afterMove();
    // "Ajouter"; false when the size could not be added for another reason than being
    // there already.
    bool ajouterTaille();

    Ui& m_ui;
    const AppSettings& m_settings;
    Database* m_db; // the main window's connection
    std::unique_ptr<SizeCatalogue> m_catalogue;
    QTableView* m_families = nullptr;
    QTableView* m_sizes = nullptr;
    RecordsetModel* m_sizesModel = nullptr;
    QLineEdit* m_taille = nullptr;
    QPushButton* m_ajouter = nullptr;
    QPushButton* m_supprimer = nullptr;
    QPushButton* m_modifier = nullptr;
    QToolButton* m_haut = nullptr;
    QToolButton* m_bas = nullptr;
    QString m_tailleAvant; // the size field's text before the last change
};
