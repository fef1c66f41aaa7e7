#pragma once

#include "reports/SalesJournal.h"

#include <QDialog>
#include <functional>
#include <memory>

struct WindowContext;
class Database;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTableView;
class Ui;
struct AppSettings;

// The sales journal: the sales newest first (in pages, so that it opens at once on a
// million sales), the receipt and the detail lines of the current sale, the searches by
// date and by card number, and the spreadsheet export.
class FrmVente : public QDialog
{
    Q_OBJECT
public:
    // On the main window's connection; throws AppException when the journal cannot be read.
    // `counter` opens the connection that counts the sales while the list shows.
    FrmVente(const WindowContext& context, QWidget* parent = nullptr);
    ~FrmVente() override;

    SalesJournal& journal() { return *m_journal; }
    void selectMode(SalesJournal::Mode mode);
    // "Export Excel".
    void CmdExport_Click();
    // Opens the finished workbook, false when nothing could; the desktop's program by default.
    std::function<bool(const QString&)> ouvrirClasseur;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildList();
    void buildSearch();
    void buildDetail();
    void buildCommands();
    void arrange();
    // selectMode as the user starts it, behind its failure boundary.
    void choisirMode(SalesJournal::Mode mode);
    void currentChanged(int row);
    void rechercher(const QString& text);

    Ui& m_ui;
    const AppSettings& m_settings;
    Database* m_db; // the main window's connection
    std::unique_ptr<SalesJournal> m_journal;
    QTableView* m_ventes;
    QPlainTextEdit* m_ticket;
    QTableView* m_detail;
    QStandardItemModel* m_detailModel;
    QLineEdit* m_recherche;
    QRadioButton* m_date;
    QRadioButton* m_client;
    QRadioButton* m_nom;
    QPushButton* m_fermer = nullptr;
    QPushButton* m_export;
    bool m_searching = false;
    // The list read when built stands for the first showing's.
    bool m_readSinceShown = true;
};
