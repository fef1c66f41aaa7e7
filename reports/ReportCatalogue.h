#pragma once

#include "Periode.h"
#include "ResultTable.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class Database;
class Ui;
struct AppSettings;

// The work of the report window without its widgets: the period, the turnover table CA,
// the sheet table of the machines and the report pictures of the articles. The machine
// windows use it to prepare their sheets.
class ReportCatalogue
{
public:
    ReportCatalogue(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    ReportCatalogue(Database& db, Ui& ui, const AppSettings&& settings) = delete;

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
    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    QStringList m_picturesLeftOut;
};
