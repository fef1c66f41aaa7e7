#pragma once

#include "core/Periode.h"
#include "core/db/Database.h"
#include "reports/ReportCatalogue.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

struct WindowContext;
class QAction;
class QGroupBox;
class QLineEdit;
class QMenuBar;
class Ui;
struct AppSettings;
struct Session;

// The report window: the period of the reports, the quick periods and the date picker,
// one button per report (the hidden ones in the menu "Autres rapports"), each filling
// CA when it needs it and opening its template in the viewer.
class FenCompteRendu : public QDialog
{
    Q_OBJECT
public:
    // On the main window's connection; openConnection opens the second connection that fills CA
    // behind the summaries (without it, CA is filled before each report).
    FenCompteRendu(const WindowContext& context, QWidget* parent = nullptr);
    ~FenCompteRendu() override;

    struct Rapport {
        const char* caption;
        bool shown;
        bool needsCA;
        const char* template1; // with "Par référence"
        const char* template2; // with "Par désignation" (or the same)
        const char* title;
        const char* table;
    };
    // Every report of the window, in the order of its buttons and menu.
    static const QList<Rapport>& rapports();

    ReportCatalogue& catalogue() { return *m_catalogue; }

    // Opens the template in the viewer, modally; the period shown is the window's.
    void ImprimerEtat(const QString& UnNom, const QString& ASelectionFormula,
                      const QString& TitreRep, const QString& Table);
    // The same for a window that has no report window open (the machine sheets): the
    // period printed is the previous month. rows: table 1 as the caller read it;
    // beforeShow runs once the report is laid out, before the viewer shows.
    static void ImprimerEtat(Database& db, Ui& ui, const AppSettings& settings, Session& session,
                             QWidget* owner, const QString& UnNom, const QString& ASelectionFormula,
                             const QString& TitreRep, const QString& Table,
                             const ReportCatalogue* period = nullptr,
                             std::optional<ResultTable> rows = std::nullopt,
                             const std::function<void()>& beforeShow = {});

    // What a report button does.
    void Imprimer(const Rapport& r);
    // "Dépassements de droits" of the window's period, in the viewer.
    void ImprimerDepassements();
    void appliquer(const Periode& p);

protected:
    void done(int result) override;

private:
    QGroupBox* buildPeriod();
    void buildReports(QGroupBox* boutons, QMenuBar* menuBar);
    void arrange(QGroupBox* periode, QGroupBox* boutons, QMenuBar* menuBar);
    // Waits for the fill of CA behind the last report, telling its failure.
    void attendreCA();
    // Imprimer as a button runs it, behind its failure boundary.
    void imprimer(const Rapport& r);
    void verifierChamp(QLineEdit* field);
    void ouvrirCalendrier();

    Ui& m_ui;
    const AppSettings& m_settings;
    Session& m_session;
    Database* m_db; // the main window's connection
    std::unique_ptr<ReportCatalogue> m_catalogue;
    QLineEdit* m_debut;
    QLineEdit* m_fin;
    QAction* m_parReference;
};
