/*
 * Shows all sites, each with its number of employees from a subquery, and the services of the
 * current site in a second recordset. AfficherServicesSite replaces that second recordset, so the
 * services follow a site change only after it is called. Saving checks for names taken, ignoring
 * case and surrounding blanks, then inserts or updates and reloads positioned on the key. Deleting
 * first counts what uses the row and refuses with a message before asking. Refusals are thrown as
 * Refusal; any other database error goes through Database::rethrowRefused with the text to show.
 */
#include "SiteDirectory.h"

#include "core/AppException.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "core/db/SqlDialect.h"

namespace
{
const QString kSites = QStringLiteral(
    "SELECT Sites.NoSite, Sites.NomSite, Sites.Adresse, Sites.Info, "
    "(SELECT COUNT(*) FROM Utilisateurs WHERE Utilisateurs.Site = Sites.NoSite) AS NbSalaries "
    "FROM Sites ORDER BY Sites.NoSite");

// The site number is written into the text through Sql::Number, not bound. With no current site it
// is 0, and the query asks for Site = 0.
QString servicesOf(qint64 site)
{
    return QStringLiteral("SELECT Services.NoService, Services.NomService, Services.Info, "
                          "Services.Site, (SELECT COUNT(*) FROM Utilisateurs WHERE "
                          "Utilisateurs.Service = Services.NoService) AS NbSalaries "
                          "FROM Services WHERE Services.Site = ") +
           Sql::Number(site) + QStringLiteral(" ORDER BY Services.NomService");
}

const QString kRefused = QStringLiteral("Suppression non autorisé !");
} // namespace

SiteDirectory::SiteDirectory(Database& db, Ui& ui)
    : m_db(db), m_ui(ui), m_sites(std::make_unique<Recordset>(db, kSites))
{
    // Built in the body, after m_sites exists, because currentSite reads it.
    m_services = std::make_unique<Recordset>(db, servicesOf(currentSite()));
}

SiteDirectory::~SiteDirectory() = default;

qint64 SiteDirectory::currentSite() const
{
    if (m_sites->isBOF() || m_sites->isEOF())
        return 0;
    return m_sites->value(QStringLiteral("NoSite")).toLongLong();
}

qint64 SiteDirectory::currentService() const
{
    if (m_services->isBOF() || m_services->isEOF())
        return 0;
    return m_services->value(QStringLiteral("NoService")).toLongLong();
}

void SiteDirectory::refused(const QString& text)
{
    throw Refusal(text, Ui::Icon::Warning, QStringLiteral("Erreur"));
}

void SiteDirectory::AfficherServicesSite()
{
    m_services = std::make_unique<Recordset>(m_db, servicesOf(currentSite()));
}

void SiteDirectory::reloadSites(qint64 noSite, int fallbackRow)
{
    RowHelpers::reload(*m_sites, QStringLiteral("NoSite"), noSite, fallbackRow);
}

void SiteDirectory::reloadServices(qint64 noService, int fallbackRow)
{
    RowHelpers::reload(*m_services, QStringLiteral("NoService"), noService, fallbackRow);
}

bool SiteDirectory::SiteExiste(const QString& nom, qint64 except)
{
    // The stored name is trimmed and upper-cased in SQL, so a stored " Lyon " matches a typed
    // "LYON". When adding, except is 0.
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM Sites WHERE "
                                            "UPPER(LTRIM(RTRIM(NomSite))) = UPPER(?) AND "
                                            "NoSite <> ?"),
                             {RowHelpers::name(nom), except}) > 0;
}

bool SiteDirectory::ServiceExiste(const QString& nom, qint64 except)
{
    // Only the current site is searched, so two sites may each have a service with the same name.
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM Services WHERE Site = ? AND "
                                            "UPPER(LTRIM(RTRIM(NomService))) = UPPER(?) AND "
                                            "NoService <> ?"),
                             {currentSite(), RowHelpers::name(nom), except}) > 0;
}

bool SiteDirectory::EnregistrerSite(bool ajout, const QString& nomTape, const QString& info,
                                    const QString& adresse)
{
    const QString nom = RowHelpers::name(nomTape);
    if (nom.isEmpty())
        return false;
    // When adding, site 0 makes SiteExiste compare the name with every site; a change with no
    // current row writes nothing.
    const qint64 site = ajout ? 0 : currentSite();
    if (!ajout && site == 0)
        return false;
    // The row is taken before the write so the reload can fall back to it.
    const int row = m_sites->position();
    try {
        if (SiteExiste(nom, site))
            refused(QStringLiteral("Le Site ") + nom + QStringLiteral(" existe déjà !"));
        qint64 no = site;
        if (ajout) {
            m_db.executeNative(
                QStringLiteral("INSERT INTO Sites (NomSite, Info, Adresse) VALUES (?, ?, ?)"),
                {nom, info, adresse});
            no = m_db.lastInsertId().toLongLong();
        } else {
            m_db.executeNative(
                QStringLiteral(
                    "UPDATE Sites SET NomSite = ?, Info = ?, Adresse = ? WHERE NoSite = ?"),
                {nom, info, adresse, site});
        }
        reloadSites(no, row);
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const AppException& e) {
        // Another user added the same name meanwhile: the unique key says so.
        Database::rethrowRefused(e, QStringLiteral("Le Site ") + nom +
                                        QStringLiteral(" existe déjà !"));
    }
}

bool SiteDirectory::EnregistrerService(bool ajout, const QString& nomTape, const QString& info)
{
    const QString nom = RowHelpers::name(nomTape);
    // A service needs a current site; an update also rewrites Site with that site.
    const qint64 site = currentSite();
    if (nom.isEmpty() || site == 0)
        return false;
    const qint64 service = ajout ? 0 : currentService();
    if (!ajout && service == 0)
        return false;
    // The row is taken before the write so the reload can fall back to it.
    const int row = m_services->position();
    try {
        if (ServiceExiste(nom, service))
            refused(QStringLiteral("Le Service ") + nom + QStringLiteral(" existe déjà !"));
        qint64 no = service;
        if (ajout) {
            m_db.executeNative(
                QStringLiteral("INSERT INTO Services (NomService, Info, Site) VALUES (?, ?, ?)"),
                {nom, info, site});
            no = m_db.lastInsertId().toLongLong();
        } else {
            m_db.executeNative(QStringLiteral("UPDATE Services SET NomService = ?, Info = ?, "
                                              "Site = ? WHERE NoService = ?"),
                               {nom, info, site, service});
        }
        reloadServices(no, row);
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const AppException& e) {
        Database::rethrowRefused(e, QStringLiteral("Le Service ") + nom +
                                        QStringLiteral(" existe déjà !"));
    }
}

bool SiteDirectory::SupprimerSite()
{
    const qint64 site = currentSite();
    if (site == 0)
        return false;
    const QString nom = m_sites->value(QStringLiteral("NomSite")).toString();
    const int row = m_sites->position();
    try {
        // Services and employees are both counted. usageText is empty only when neither count is
        // above 0, and otherwise the deletion is refused before any confirmation is asked.
        const qint64 services = RowHelpers::count(
            m_db, QStringLiteral("SELECT COUNT(*) FROM Services WHERE Site = ?"), {site});
        const qint64 salaries = RowHelpers::count(
            m_db, QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE Site = ?"), {site});
        const QString used = RowHelpers::usageText(
            {{services, "service", "services"}, {salaries, "salarié", "salariés"}}, false);
        if (!used.isEmpty())
            refused(kRefused + QStringLiteral("\r\n") + nom + QStringLiteral(" est ") + used +
                    QStringLiteral("."));
        if (!m_ui.confirm(QStringLiteral("Confirmer la suppression de: ") + nom +
                          QStringLiteral(" !")))
            return false;
        m_db.executeNative(QStringLiteral("DELETE FROM Sites WHERE NoSite = ?"), {site});
        // Key 0 makes the reload fall back to the deleted row.
        reloadSites(0, row);
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const AppException& e) {
        // The row stays shown as it is in the database.
        try {
            // A failed reload is ignored so that the original error is the one reported.
            reloadSites(site, row);
        } catch (const AppException&) {
        }
        Database::rethrowRefused(e, kRefused);
    }
}

bool SiteDirectory::SupprimerService()
{
    const qint64 service = currentService();
    if (service == 0)
        return false;
    const QString nom = m_services->value(QStringLiteral("NomService")).toString();
    const int row = m_services->position();
    try {
        const qint64 salaries = RowHelpers::count(
            m_db, QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE Service = ?"), {service});
        // For a service only its employees are counted.
        const QString used = RowHelpers::usageText({{salaries, "salarié", "salariés"}}, false);
        if (!used.isEmpty())
            refused(kRefused + QStringLiteral("\r\n") + nom + QStringLiteral(" est ") + used +
                    QStringLiteral("."));
        if (!m_ui.confirm(QStringLiteral("Confirmer la suppression de: ") + nom +
                          QStringLiteral(" !")))
            return false;
        m_db.executeNative(QStringLiteral("DELETE FROM Services WHERE NoService = ?"), {service});
        // Key 0 makes the reload fall back to the deleted row.
        reloadServices(0, row);
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const AppException& e) {
        // The row stays shown as it is in the database.
        try {
            // A failed reload is ignored so that the original error is the one reported.
            reloadServices(service, row);
        } catch (const AppException&) {
        }
        Database::rethrowRefused(e, kRefused);
    }
}

QString SiteDirectory::serviceKey(QChar typed)
{
    // Control characters pass so editing keys still work.
    if (typed.unicode() < 32)
        return QString(typed);
    // There are ten digits and the 26 unaccented Latin letters, compared in lower case, so
    // capitals pass and keep their case. Accented letters, spaces and punctuation are dropped.
    static const QString allowed = QStringLiteral("0123456789azertyuiopqsdfghjklmwxcvbn");
    return allowed.contains(typed.toLower()) ? QString(typed) : QString();
}
