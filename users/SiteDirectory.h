#pragma once

#include <QString>
#include <memory>

class Database;
class Recordset;
class Ui;

// The sites and services of "Sites et Services" without their widgets: all sites, the
// services of the current site, each with its number of employees; adding, changing
// and deleting both.
class SiteDirectory
{
public:
    SiteDirectory(Database& db, Ui& ui);
    ~SiteDirectory();

    Recordset& sites() { return *m_sites; }
    // Replaced by each AfficherServicesSite: a grid showing it binds to the new one.
    Recordset& services() { return *m_services; }

    // The services of the current site, by name.
    void AfficherServicesSite();

    // ajout: the button read "Enregistrer". False when nothing was written. A name taken,
    // or a deletion of a site or service in use, throws Refusal with the text to show.
    bool EnregistrerSite(bool ajout, const QString& nom, const QString& info,
                         const QString& adresse);
    bool EnregistrerService(bool ajout, const QString& nom, const QString& info);
    bool SupprimerSite();
    bool SupprimerService();

    // Another site (not `except`) has this name, ignoring case and surrounding blanks.
    bool SiteExiste(const QString& nom, qint64 except = 0);
    // Another service of the current site has this name.
    bool ServiceExiste(const QString& nom, qint64 except = 0);

    // The site or service of the row, 0 when there is none.
    qint64 currentSite() const;
    qint64 currentService() const;

    // A key typed in "Nom service:": the character that enters, or none.
    static QString serviceKey(QChar typed);

private:
    void reloadSites(qint64 noSite, int fallbackRow);
    void reloadServices(qint64 noService, int fallbackRow);
    [[noreturn]] void refused(const QString& text);

    Database& m_db;
    Ui& m_ui;
    std::unique_ptr<Recordset> m_sites;
    std::unique_ptr<Recordset> m_services;
};
