#pragma once

#include "core/ui/WindowContext.h"
#include "stock/ArticleCatalogue.h"
#include "stock/ArticlePicture.h"
#include "stock/StockAlerts.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <memory>

class Database;
class FieldBinder;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;
class RecordsetModel;
class Ui;
struct AppSettings;

// The stock window "Articles en stock": the list of StockGlobal and the card of the
// current article. Opened from the main window (management mode) or modally by the
// machine and profile windows to pick an article (selection mode).
class FrmStock : public QDialog
{
    Q_OBJECT
public:
    // On the connection it is given (the main window's).
    FrmStock(const WindowContext& context, QWidget* parent = nullptr);
    ~FrmStock() override;

    ArticleCatalogue& catalogue() { return *m_catalogue; }
    StockAlerts& alertes() { return *m_alerts; }

    // Recomputes the alert levels for the period of alertes(), then shows the
    // list again on the same article.
    void CalulDesStockAlerte();
    // "Calcul des alertes rupture de stock": the confirmation, then the calculation.
    void ConfirmerAlertes();
    // The period button: the date picker, whose range becomes the period.
    void ChoisirPeriode();

    // "Commandes fournisseurs": the order proposal of the day, in its own window.
    void CommandesFournisseurs();

    // The current article's picture in the picture area (hidden without one).
    void ChargerImage();
    // "Séléctionner l'image" and "Scanner".
    void ChoisirImage();
    void ScannerImage();
    ArticlePicture& images() { return *m_pictures; }
    // The picture file shown, empty when the area is hidden.
    QString fichierImage() const;

    // Management mode: the commands of the catalogue, no "Séléctionner".
    void DBGridStockVisible();
    // Selection mode for a caller: shows the window modally and answers what was picked
    // (accepted false when the user closed it without choosing).
    ArticleCatalogue::Selection choisir(bool configMachineOuverte, bool quotaOuvert);
    // "Séléctionner".
    void selectionner();

    void showCard(bool card);

    // "Entrée de stock": shows the entry panel with its fields emptied.
    void EntreeDeStock();
    // "OK" of the entry panel; answers whether the stock changed. An empty
    // packs field writes nothing and closes the panel; a refusal leaves it open.
    bool EntrerStock();
    QString listPosition() const;
    QString cardPosition() const;
    // "Article introuvable" after a search that found nothing, else empty.
    QString status() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillCard();
    // False when the text was refused: the field keeps the focus, its value selected.
    bool saveField(const QString& field);
    void search(const QString& text);
    void listMoved();
    void buildSearchAndList();
    void buildCard();
    void buildCommands();
    void arrange();
    void buildHiddenFields(QWidget* card);
    void buildEntryPanel(QWidget* card, class QFormLayout* form);
    // Hides the entry panel and empties its fields.
    void closeEntryPanel();
    qint64 cardReference() const;
    void showPreview(bool show);
    void reloadSizes();
    void reloadCodes();
    void familyChosen();
    void sizeChosen();
    void codeChosen();

    // Handed on to the supplier orders.
    WindowContext m_context;
    Ui& m_ui;
    const AppSettings& m_settings;
    Database* m_db = nullptr;
    std::unique_ptr<ArticleCatalogue> m_catalogue;
    std::unique_ptr<FieldBinder> m_binder;
    std::unique_ptr<StockAlerts> m_alerts;
    std::unique_ptr<ArticlePicture> m_pictures;
    QLabel* m_picture = nullptr;
    QLabel* m_preview = nullptr;
    QString m_pictureFile;
    QLabel* m_status = nullptr;
    RecordsetModel* m_model = nullptr;
    QTableView* m_list = nullptr;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_views = nullptr;
    QLabel* m_searchLabel = nullptr;
    QPushButton* m_tableSwitch = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_commandRows = nullptr;
    QPushButton* m_cardSwitch = nullptr; // "Fiche"
    QLabel* m_position = nullptr;
    QLabel* m_alert = nullptr;
    QLabel* m_packs = nullptr;
    QLabel* m_onOrderLabel = nullptr;
    // Units on order and not yet received, per reference; read at each opening and after
    // the order and reception windows. Unreadable: the list's column stays empty.
    QHash<qint64, qint64> m_onOrder;
    bool m_onOrderUnreadable = false;
    int m_onOrderColumn = -1;
    void reloadOnOrder();
    // After a window that changes stock (orders, receptions): the list and the card read
    // again, on the article the card was on.
    void relireArticles();
    QHash<QString, QLineEdit*> m_fields;           // bound to the card
    QHash<QString, class QPlainTextEdit*> m_texts; // the designations, bound to the card
    QHash<QString, QLineEdit*> m_listFields;       // read from the list row
    QSet<QString> m_edited;                        // fields the user changed since shown
    class QComboBox* m_family = nullptr;
    class QComboBox* m_size = nullptr;
    class QComboBox* m_code = nullptr;
    class QCheckBox* m_swap = nullptr;
    QWidget* m_codePanel = nullptr;
    QLineEdit* m_codeBound = nullptr;
    QLabel* m_cardPosition = nullptr;
    QWidget* m_entryPanel = nullptr;
    QLineEdit* m_entryPacks = nullptr;
    QLineEdit* m_entryComment = nullptr;
    QLabel* m_entryTotal = nullptr;
    qint64 m_entryReference = 0; // the article the open entry panel counts for
    bool m_filling = false;
    bool m_saving = false; // a message shown while saving takes the focus away
    QHash<QString, QPushButton*> m_commands;
    bool m_selection = false;
    bool m_configMachine = false;
    bool m_quota = false;
    ArticleCatalogue::Selection m_chosen;
};
