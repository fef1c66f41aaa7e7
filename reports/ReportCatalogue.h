#pragma once

#include "ReportData.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "core/db/ResultTable.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

class Ui;
struct ReportTemplate;
struct AppSettings;

// The work of the report window without its widgets: the period, the turnover table CA,
// the sheet table of the machines and the report pictures of the articles. The machine
// windows use it to prepare their sheets.
class ReportCatalogue
{
public:
    // connect opens the second connection that fills CA behind a report; without it,
    // CA is filled on db before the report.
    ReportCatalogue(Database& db, Ui& ui, const AppSettings& settings,
                    Database::Connector connect = {});
    // The settings are kept by reference: a temporary would not outlive this.
    ReportCatalogue(Database& db, Ui& ui, const AppSettings&& settings,
                    Database::Connector connect = {}) = delete;
    // Waits for the fill of CA still running; a failure not yet told is logged.
    ~ReportCatalogue();
    ReportCatalogue(const ReportCatalogue&) = delete;
    ReportCatalogue& operator=(const ReportCatalogue&) = delete;

    // The period fields as the user typed them (dd/mm/yyyy).
    QString TextDebut;
    QString TextFin;

    void setPeriod(const Periode& p);
    // The period of the fields; no value when VerifierPeriode() would refuse it.
    std::optional<Periode> periode() const { return Periode::parse(TextDebut, TextFin); }
    // Both fields checked: an invalid date or a start after the end throws its Refusal.
    void VerifierPeriode() const;
    // The text that fills CA for a period.
    static QString EtatCA(const Periode& p);

    // Fills CA for the period of the fields; yes when CA holds rows. The viewer reads
    // them as its template needs them. A period that is not valid throws its Refusal
    // before anything runs; a database failure throws.
    bool CreerEtatCA();

    // A template that prints only groups reads them straight from the sale lines of the
    // period, as EtatCA would write them into CA: its rows, or none for a template that
    // needs CA's lines (then CreerEtatCA first). The period must be valid.
    std::optional<ResultTable> LireGroupes(const ReportTemplate& t);
    // Whether the template reads groups (LireGroupes gives its rows).
    bool LitDesGroupes(const ReportTemplate& t);
    // Whether the period of the fields has a sale line: the first one found is enough.
    bool IlYaDesOperations();
    // Fills CA for the period of the fields on a second connection, on a worker thread.
    // CA's write lock is taken before this returns: any later writer of CA comes after.
    // All or nothing; a failure is thrown by the next AttendreCA.
    void RemplirCAEnArrierePlan();
    // Waits for the fill started behind the last report; throws its failure, once.
    void AttendreCA();
    bool remplissageEnCours() const { return m_fill != nullptr; }

    // Empties then fills ARemplissageMachine from the procedure's rows for one machine,
    // in one transaction; throws on failure, and the table stays as it was.
    bool CreerEtatRemplissageMach(int NumMachine, int NbreMachine, const QString& Proc);
    // Makes folder/"RPT"+name from folder/name (the picture turned to landscape, 129 x 73
    // pixels, JPEG 90) unless an up-to-date one exists or there is no picture. Throws when
    // the picture cannot be read or the copy written.
    static void CreerImageRPT(const QString& folder, const QString& name);
    // The pictures the last sheet left out, each with why (the sheet still printed).
    const QStringList& picturesLeftOut() const { return m_picturesLeftOut; }

private:
    struct Fill;
    // The lines of the period of the fields, with CA's columns (Profile NULL without
    // withProfile).
    ReportData::Source lignesDeLaPeriode(bool withProfile = true);
    // Waits for the fill; answers its failure, if any.
    std::exception_ptr finirRemplissage();

    Database& m_db;
    Database::Connector m_connect;
    std::unique_ptr<Fill> m_fill;
    QStringList m_caColumns;
    Ui& m_ui;
    const AppSettings& m_settings;
    QStringList m_picturesLeftOut;
};
