#pragma once

#include <QDialog>
#include <memory>

struct WindowContext;
class Database;
class QTableView;
class Recordset;
class Ui;
struct AppSettings;

// "Mouvement du stock": the stock movement journal, newest first, read-only. Opened
// modally from the main window, on its connection.
class FrmMouvtStock : public QDialog
{
    Q_OBJECT
public:
    // Throws AppException when the journal cannot be read.
    FrmMouvtStock(const WindowContext& context, QWidget* parent = nullptr);
    ~FrmMouvtStock() override;

    // Opens the window modally; a failure to load it shows "Error:" with its number and
    // description, and no window.
    static void Afficher(const WindowContext& context, QWidget* parent = nullptr);

    Recordset& journal() { return *m_journal; }
    // Reads the journal again, on the same entry when it is still there.
    void recharger();

protected:
    bool event(QEvent* e) override;

private:
    Ui& m_ui;
    Database* m_db; // the main window's connection
    std::unique_ptr<Recordset> m_journal;
    QTableView* m_list = nullptr;
};
