#pragma once

#include "stock/CommandesFournisseur.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class Ui;
struct WindowContext;

// "Réception": the open supplier orders, oldest first, with their age and "en retard" past
// the expected date; the chosen order's lines with the units still expected, which the
// user confirms or changes (fewer, more, zero) before "Valider la réception" writes the
// stock entries, the units received and the order's state in one transaction. An order,
// or what is left of it, can also be cancelled.
class FenReception : public QDialog
{
    Q_OBJECT
public:
    // reference: an article whose first open order is chosen (0: the oldest order).
    FenReception(const WindowContext& context, qint64 reference = 0, QWidget* parent = nullptr);

    QTableWidget* commandes() const { return m_orders; }
    QTableWidget* lignes() const { return m_lines; }
    // The day the ages and delays count from (today by default).
    void setToday(const QDate& today);

    void valider();
    // "Imprimer la liste": the open orders through the template "Commandes en cours".
    void imprimer();
    void annulerCommande();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The open orders again, the order given chosen (or the first).
    void lireCommandes(qint64 choisie);
    void lireLignes();
    qint64 numeroChoisi() const;

    Ui& m_ui;
    class ReportPrinter& m_reports;
    CommandesFournisseur m_commandes;
    QDate m_today = QDate::currentDate();
    qint64 m_reference = 0;
    QList<CommandesFournisseur::Commande> m_ouvertes;
    // The lines as shown: what the reception is checked against.
    QList<CommandesFournisseur::Ligne> m_vues;
    QTableWidget* m_orders = nullptr;
    QTableWidget* m_lines = nullptr;
    QLabel* m_info = nullptr;
    bool m_filling = false;
    bool m_modifie = false;
};
