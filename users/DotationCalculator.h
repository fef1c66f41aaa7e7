#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Database;
class Recordset;
class Ui;

// The dotations of "Dotations" without their widgets: the criteria (table
// DotationEnCours), the period and the machine, the quantities due per article, site and
// service with their totals, and the workbook written from the template.
class DotationCalculator
{
public:
    DotationCalculator(Database& db, Ui& ui);
    ~DotationCalculator();

    Recordset& sites() { return *m_sites; }
    // Replaced by each AfficherServicesDotation.
    Recordset& services() { return *m_services; }
    Recordset& profiles() { return *m_profiles; }
    Recordset& criteres() { return *m_criteres; }

    // The chosen profile: 0 and "TOUS" when none.
    qint64 NoQuota = 0;
    QString Profile = QStringLiteral("TOUS");
    // Choosing a profile and choosing services exclude each other.
    bool profilsChoisissables = true;
    bool servicesChoisissables = true;

    void InitialiserCriteres();
    void AfficherServicesDotation();
    bool AjouterCritereSite();
    bool AjouterCritereService();
    bool ChoisirProfilDotation();
    void SupprimerCritere();

    // Both days included; 0 when the end is before the start.
    int Jours = 0;
    void ChoisirPeriode(const QDate& debut, const QDate& fin);

    // The machine whose authorised employees only are counted; 0 for all.
    int Machine = 0;
    struct MachineItem {
        int number;
        QString caption;
    };
    QList<MachineItem> machines();

    struct Ligne {
        bool total = false;
        QVariant reference;
        QString designation;
        QString taille;
        qint64 qte = 0;
        QString site;
        QString service;
    };
    // The rows of the result grid; progress(percent) after each row read. Throws
    // AppException, the result then empty.
    QList<Ligne> GenererDotation(const std::function<void(int)>& progress = {});
    const QList<Ligne>& resultat() const { return m_resultat; }

    // Writes "Dotation.xls" beside the template "DotationMO.xls" of the folder; the path
    // written in *written. Throws Refusal while the workbook is open in another program,
    // AppException when the template cannot be read or the workbook written.
    bool ExporterDotation(const QString& folder, QString* written = nullptr);

    // Half to even, as the quantities due are rounded.
    static qint64 arrondi(double value);

private:
    bool existe(const QString& where, const QVariantList& params);
    void reloadCriteres();
    [[noreturn]] void refused(const QString& text);

    Database& m_db;
    Ui& m_ui;
    std::unique_ptr<Recordset> m_sites;
    std::unique_ptr<Recordset> m_services;
    std::unique_ptr<Recordset> m_profiles;
    std::unique_ptr<Recordset> m_criteres;
    QList<Ligne> m_resultat;
};
