#pragma once

#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowContext.h"
#include "stock/PropositionCommande.h"

#include <QDialog>

class Database;
class QLabel;
class QTableWidget;
class Ui;
struct AppSettings;

// "Commandes fournisseurs": the order proposal of the day grouped by supplier. The user
// changes the packs of a line or removes it, then prints one supplier's order through
// the report viewer, every supplier's order as PDF files, or the whole list to a
// workbook. "Passer les commandes" records one order per supplier and sends each its PDF;
// "Réception" receives the orders passed. Closing with changes not yet written to an
// order asks first.
class FenCommandes : public QDialog
{
    Q_OBJECT
public:
    FenCommandes(const WindowContext& context, QWidget* parent = nullptr);

    // Computes the proposal of the day; false when it failed (already said).
    bool calculer(const QDate& today);
    const PropositionCommande& proposition() const { return m_proposition; }
    QTableWidget* grille() const { return m_grid; }

    // The current line out of the list.
    void supprimerLigne();
    // The current line's supplier in the viewer.
    void imprimer();
    // "Tout imprimer": one PDF per supplier, "Commande <société>.pdf", in the folder chosen.
    void toutImprimer();
    // "Export Excel": the whole list in the workbook chosen.
    void exporter();
    // "Passer les commandes": one order per supplier of the lines as edited, each PDF mailed
    // to its supplier (or written in the folder chosen); the numbers given are shown.
    void passerCommandes();
    // "Réception": the orders passed, received into the stock; the proposal again after.
    void reception();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void remplir(int fournisseur, int ligne);
    // The order of one supplier as the viewer prints it.
    ReportRequest commande(int fournisseur) const;
    // The supplier and line of a grid row; the line is -1 on a header or total row.
    std::pair<int, int> position(int row) const;
    void paquetsEdites(int row, int column);
    // The packs typed on an article's line, once the grid has closed its editor.
    void changerPaquets(qint64 reference, const QString& text);
    // The supplier and line of an article; -1, -1 when it is no longer listed.
    std::pair<int, int> ligneDe(qint64 reference) const;

    WindowContext m_context;
    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    ReportPrinter& m_reports;
    PropositionCommande m_proposition;
    QDate m_today;
    QTableWidget* m_grid = nullptr;
    QLabel* m_total = nullptr;
    QList<std::pair<int, int>> m_rows;
    bool m_filling = false;
    // Packs changed or lines removed since the orders were last written.
    bool m_modifie = false;
};
