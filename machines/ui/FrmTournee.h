#pragma once

#include "machines/RoundPreparation.h"

#include <QDialog>

class QLabel;
class QLayout;
class QTableWidget;
class ReportPrinter;
class Ui;
struct AppSettings;
struct WindowContext;

// "Préparation de tournée": the articles to take for the chosen machines, with the
// central stock and the shortage in bold, and below them each machine's refill lines in
// the order chosen. "Imprimer" prints the sheet and the machines' pages, "Enregistrer en
// PDF" writes them to a file; "Export Excel" writes the same list for the warehouse.
class FrmTournee : public QDialog
{
    Q_OBJECT
public:
    FrmTournee(const RoundPreparation::Round& round, const WindowContext& context,
               QWidget* parent = nullptr);

    // "Préparer la tournée" of the machines chosen, in that order: the machines left out
    // are named, then the window shows modally over parent.
    static void preparer(const QList<int>& machines, const WindowContext& context, QWidget* parent);

    const RoundPreparation::Round& round() const { return m_round; }
    // "Export Excel": asks for the file, then writes it.
    void exporter();
    // The printed round through the print dialog.
    void imprimer();
    // "Enregistrer en PDF": asks for the file, then writes the printed round.
    void enregistrerPdf();

private:
    QLabel* buildHeading();
    QLabel* buildLeftOut();
    QTableWidget* buildLines();
    QTableWidget* buildMachines();
    QLayout* buildCommands();
    RoundPreparation::Templates templates() const;

    RoundPreparation::Round m_round;
    Ui& m_ui;
    const AppSettings& m_settings;
    ReportPrinter& m_reports;
    QTableWidget* m_lines = nullptr;
};
