/*
 * Builds the quantities due per article, site and service from the criteria kept in table
 * DotationEnCours, and writes them to a workbook. The sites, services, profiles and criteria
 * recordsets feed the window. Adding a site or service criterion inserts a row and reloads the
 * criteria, while choosing a profile writes it on every criterion row. NoQuota, Profile and the
 * two Choisissables flags follow that table, and InitialiserCriteres rebuilds them from it.
 * GenererDotation fills m_resultat, which ExporterDotation then writes, so export must follow
 * generation.
 */
#include "DotationCalculator.h"

#include "core/AppException.h"
#include "core/FnZidurad.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "core/db/SqlDialect.h"
#include "formats/XlsTemplate.h"
#include "formats/XlsWorkbook.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

// Services start as an empty placeholder. Sites must be sorted and positioned before
// AfficherServicesDotation, which reads the current site, and InitialiserCriteres reads the first
// criterion.
DotationCalculator::DotationCalculator(Database& db, Ui& ui)
    : m_db(db), m_ui(ui), m_sites(std::make_unique<Recordset>(db, QStringLiteral("Sites"))),
      m_services(std::make_unique<Recordset>(db, QStringLiteral("Services where 1 = 0"))),
      m_profiles(std::make_unique<Recordset>(db, QStringLiteral("ProfileQuota order by Profile"))),
      m_criteres(std::make_unique<Recordset>(
          db, QStringLiteral("DotationEnCours order by NomSite, NomService")))
{
    m_sites->setSort(QStringLiteral("NomSite"));
    m_sites->MoveFirst();
    m_profiles->MoveFirst();
    m_criteres->MoveFirst();
    AfficherServicesDotation();
    InitialiserCriteres();
}

DotationCalculator::~DotationCalculator() = default;

qint64 DotationCalculator::arrondi(double value)
{
    // Sums of fractions are not exact: 1.5 may arrive as 1.4999999999.
    const double cleaned = std::round(value * 1e6) / 1e6;
    // Example: 2.5 gives 2 and 3.5 gives 4, since ties go to the even neighbour; 2.6 gives 3. The
    // six-decimal cleanup above makes 1.4999999999 count as 1.5, which gives 2.
    const double down = std::floor(cleaned);
    const double diff = cleaned - down;
    if (diff > 0.5)
        return qint64(down) + 1;
    if (diff < 0.5)
        return qint64(down);
    return std::fmod(down, 2.0) == 0 ? qint64(down) : qint64(down) + 1;
}

// Rebuilds the choice state from the first criterion row alone. That row stands for all the
// others, because ChoisirProfilDotation writes the same profile on every row. With no criteria,
// everything is choosable again; with any criterion, the profile can no longer be changed.
void DotationCalculator::InitialiserCriteres()
{
    NoQuota = 0;
    Profile = QStringLiteral("TOUS");
    profilsChoisissables = true;
    servicesChoisissables = true;
    if (m_criteres->RecordCount() > 0) {
        m_criteres->MoveFirst();
        NoQuota = m_criteres->value(QStringLiteral("NoQuota")).toLongLong();
        Profile = NoQuota ? m_criteres->value(QStringLiteral("Profile")).toString()
                          : QStringLiteral("TOUS");
        profilsChoisissables = false;
        // Services stay choosable unless a profile was chosen.
        servicesChoisissables = NoQuota == 0;
    }
}

void DotationCalculator::AfficherServicesDotation()
{
    // With no current site the key is null, and the query reads "Site = NULL". SQL never matches
    // that, so the service list comes out empty instead of failing.
    const QVariant site = m_sites->isBOF() || m_sites->isEOF()
                              ? QVariant()
                              : m_sites->value(QStringLiteral("NoSite"));
    bool ok = false;
    const qint64 no = site.toLongLong(&ok);
    auto services = std::make_unique<Recordset>(
        m_db, QStringLiteral("Services where Site = ") +
                  (site.isNull() || !ok ? QStringLiteral("NULL") : Sql::Number(no)) +
                  QStringLiteral(" order by NomService"));
    services->MoveFirst();
    m_services = std::move(services);
}

bool DotationCalculator::existe(const QString& where, const QVariantList& params)
{
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM DotationEnCours WHERE ") + where,
                             params) > 0;
}

void DotationCalculator::refused(const QString& text)
{
    // Never returns: the throw ends the calling action before any insert, carrying a warning icon
    // and the title Erreur.
    throw Refusal(text, Ui::Icon::Warning, QStringLiteral("Erreur"));
}

void DotationCalculator::reloadCriteres()
{
    const int row = m_criteres->position();
    RowHelpers::reload(*m_criteres, QStringLiteral("NoLigne"), QVariant(), row);
}

bool DotationCalculator::AjouterCritereSite()
{
    // With no current site, nothing is added and no message is shown.
    if (m_sites->isBOF() || m_sites->isEOF())
        return false;
    const QVariant site = m_sites->value(QStringLiteral("NoSite"));
    const QString nom = m_sites->value(QStringLiteral("NomSite")).toString();
    if (existe(QStringLiteral("NoSite = ?"), {site}))
        refused(QStringLiteral("Le site ") + nom + QStringLiteral(" est déjà sélectionné!"));
    // NoService 0 with 'TOUS' stands for all services of the site. The current profile is copied
    // so the new row matches the rows already carrying it.
    m_db.executeNative(QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, NoService, "
                                      "NomService, NoQuota, Profile) VALUES (?, ?, 0, 'TOUS', "
                                      "?, ?)"),
                       {site, nom, NoQuota, Profile});
    reloadCriteres();
    return true;
}

bool DotationCalculator::AjouterCritereService()
{
    // Returns false silently when a chosen profile has locked services, or when there is no
    // current site or service.
    if (!servicesChoisissables || m_sites->isBOF() || m_sites->isEOF() || m_services->isBOF() ||
        m_services->isEOF())
        return false;
    const QVariant site = m_sites->value(QStringLiteral("NoSite"));
    const QString nomSite = m_sites->value(QStringLiteral("NomSite")).toString();
    const QVariant service = m_services->value(QStringLiteral("NoService"));
    const QString nomService = m_services->value(QStringLiteral("NomService")).toString();
    // A whole-site criterion already covers every service of that site, so adding one of them is
    // refused. The second check looks at the service number alone.
    if (existe(QStringLiteral("NoSite = ? AND NoService = 0"), {site}))
        refused(QStringLiteral("Tous les services de ") + nomSite +
                QStringLiteral(" sont déjà sélectionnés!"));
    if (existe(QStringLiteral("NoService = ?"), {service}))
        refused(QStringLiteral("Le service ") + nomService +
                QStringLiteral(" est déjà sélectionné!"));
    // Once a service criterion exists, choosing a profile is no longer offered.
    profilsChoisissables = false;
    m_db.executeNative(QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, NoService, "
                                      "NomService, NoQuota, Profile) VALUES (?, ?, ?, ?, ?, ?)"),
                       {site, nomSite, service, nomService, NoQuota, Profile});
    reloadCriteres();
    return true;
}

bool DotationCalculator::ChoisirProfilDotation()
{
    if (!profilsChoisissables || m_profiles->isBOF() || m_profiles->isEOF())
        return false;
    // The profile is taken and services are locked before the transaction. On failure,
    // InitialiserCriteres in the handler restores them from what the table still holds.
    servicesChoisissables = false;
    NoQuota = m_profiles->value(QStringLiteral("NoQuota")).toLongLong();
    Profile = m_profiles->value(QStringLiteral("Profile")).toString();
    try {
        Database::Transaction t(m_db);
        if (!m_sites->isBOF() && !m_sites->isEOF()) {
            const QVariant site = m_sites->value(QStringLiteral("NoSite"));
            // The whole site once, not twice.
            if (!existe(QStringLiteral("NoSite = ? AND NoService = 0"), {site}))
                m_db.executeNative(
                    QStringLiteral("INSERT INTO DotationEnCours (NoSite, NomSite, NoService, "
                                   "NomService) VALUES (?, ?, 0, 'TOUS')"),
                    {site, m_sites->value(QStringLiteral("NomSite"))});
        }
        // No WHERE clause: the profile goes on every criterion row. Example: with LYON current and
        // no criteria, a whole-LYON row is inserted above and then receives the profile here.
        m_db.executeNative(QStringLiteral("UPDATE DotationEnCours SET NoQuota = ?, Profile = ?"),
                           {NoQuota, Profile});
        t.commit();
        profilsChoisissables = false;
        reloadCriteres();
        return true;
    } catch (const AppException&) {
        // Reloads the criteria and rebuilds the state from the table, then rethrows for the caller
        // to report.
        reloadCriteres();
        InitialiserCriteres();
        throw;
    }
}

void DotationCalculator::SupprimerCritere()
{
    // Deletes the current criterion by its NoLigne; when none is selected, it only resets the
    // choice state.
    if (m_criteres->RecordCount() > 0 && !m_criteres->isBOF() && !m_criteres->isEOF()) {
        m_db.executeNative(QStringLiteral("DELETE FROM DotationEnCours WHERE NoLigne = ?"),
                           {m_criteres->value(QStringLiteral("NoLigne"))});
        reloadCriteres();
    } else {
        InitialiserCriteres();
    }
}

// Example: a Monday to the following Sunday gives 7. An end before the start, or an invalid date,
// gives 0, which GenererDotation treats as 365.
void DotationCalculator::ChoisirPeriode(const QDate& debut, const QDate& fin)
{
    // Both days count: a single day is one day.
    Jours = debut.isValid() && fin.isValid() && fin >= debut ? int(debut.daysTo(fin)) + 1 : 0;
}

// Lists every machine in number order for the machine choice, each captioned with its number and
// Location.
QList<DotationCalculator::MachineItem> DotationCalculator::machines()
{
    QList<MachineItem> out;
    for (const auto& row :
         m_db.queryNative(
                 QStringLiteral("SELECT NoMachine, Location FROM Machines ORDER BY NoMachine"))
             .rows)
        out.append({row.value(0).toInt(), QStringLiteral("Machine N° %1: %2")
                                              .arg(row.value(0).toInt())
                                              .arg(row.value(1).toString())});
    return out;
}

QList<DotationCalculator::Ligne>
DotationCalculator::GenererDotation(const std::function<void(int)>& progress)
{
    m_resultat.clear();
    // A period left at 0 counts as a year of 365 days, and Jours keeps that value afterwards.
    if (Jours < 1)
        Jours = 365;
    // A failure leaves the result empty; the window reports it.
    // Each criterion is a site, one of its services or all of them, and a profile or
    // all: an employee counts when he matches one criterion.
    const ResultTable criteres =
        m_db.queryNative(QStringLiteral("SELECT NoSite, NoService, NoQuota FROM DotationEnCours"));
    // An empty criteria table selects nobody rather than everybody.
    if (criteres.rows.isEmpty())
        return m_resultat;
    QStringList any;
    // The parameter order must follow the placeholders in the final SQL: Jours first for the SUM,
    // then six per criterion in clause order, then the machine pattern last.
    QVariantList params{double(Jours)};
    for (const auto& c : criteres.rows) {
        // Site 0 ("TOUS") stands for every site.
        any << QStringLiteral("((? = 0 OR U.Site = ?) AND (? = 0 OR U.Service = ?) AND "
                              "(? = 0 OR U.Quota = ?))");
        // Each number is bound twice, once for the "= 0" test and once for the match. Example:
        // criterion (site 1, service 0, quota 0) matches every employee of site 1, whatever his
        // service or profile.
        const qint64 site = c.value(0).toLongLong();
        const qint64 service = c.value(1).toLongLong();
        const qint64 quota = c.value(2).toLongLong();
        params << site << site << service << service << quota << quota;
    }
    QString machine;
    if (Machine > 0) {
        // Whole entries of the list: machine 1 is not in "10,12".
        machine = QStringLiteral(" AND (%1) LIKE ?")
                      .arg(m_db.concat({QStringLiteral("','"),
                                        QStringLiteral("REPLACE(U.MachineAutorise, ' ', '')"),
                                        QStringLiteral("','")}));
        // Example: Machine 1 gives the pattern "%,1,%". The list "10, 12" becomes ",10,12," and
        // does not match, while "1,12" becomes ",1,12," and does.
        params << QStringLiteral("%,%1,%").arg(Machine);
    }
    // One row per employee and article: each employee's due is rounded on its own, as
    // he is handed whole units, and the group is the sum of its employees.
    const QString sql =
        QStringLiteral(
            "SELECT Q.RefArticle, A.Designation, T.Taille, S.NomSite, Se.NomService, "
            "U.Site, U.Service, "
            "SUM(COALESCE(Q.QtePermise, 0) * ? * 1.0 / Q.Periodicite) AS Qte "
            "FROM Utilisateurs U "
            "INNER JOIN Quota Q ON Q.NoQota = U.Quota "
            "LEFT JOIN ArticleEnStock A ON A.Reference = Q.RefArticle "
            "LEFT JOIN Tailles T ON T.NoTaille = A.Taille "
            "LEFT JOIN Sites S ON S.NoSite = U.Site "
            "LEFT JOIN Services Se ON Se.NoService = U.Service "
            "WHERE Q.Periodicite > 0 AND (%1)%2 "
            "GROUP BY Q.RefArticle, A.Designation, T.Taille, U.Site, S.NomSite, U.Service, "
            "Se.NomService, U.NoBadge "
            "ORDER BY Q.RefArticle, S.NomSite, U.Site, Se.NomService, U.Service")
            .arg(any.join(QStringLiteral(" OR ")), machine);
    // Each row is QtePermise × Jours ÷ Periodicite summed per employee, since U.NoBadge is in the
    // GROUP BY. The 1.0 forces non-integer division, and Periodicite > 0 keeps zero out of the
    // divisor. Example: 2 allowed per 365 days, over 180 days, gives 0.986, which is rounded to 1.
    const ResultTable rows = m_db.queryNative(sql, params);
    // One row per article, site and service; a TOTAL per article of several rows,
    // the sum of those rows.
    int runs = 0;
    // The current article's TOTAL, summed over all of its employees' rounded dues.
    qint64 total = 0;
    QVariant article;
    // A TOTAL line is appended only when the article has more than one site-and-service line; a
    // single line needs none. runs and total then restart for the next article.
    const auto closeArticle = [&] {
        if (runs > 1) {
            Ligne t;
            t.total = true;
            t.qte = total;
            m_resultat.append(t);
        }
        runs = 0;
        total = 0;
    };
    // The site and service of the row, an empty one apart from any number.
    const auto group = [](const QVector<QVariant>& r) {
        // A null site or service number becomes "-", so a row without a site never merges with one
        // that has a site; the names are part of the key too.
        return QStringLiteral("%1|%2|%3|%4")
            .arg(r.value(5).isNull() ? QStringLiteral("-") : r.value(5).toString(),
                 r.value(6).isNull() ? QStringLiteral("-") : r.value(6).toString(),
                 r.value(3).toString(), r.value(4).toString());
    };
    QString lastGroup;
    for (int i = 0; i < rows.rows.size(); ++i) {
        const auto& r = rows.rows.at(i);
        // Rows arrive ordered by article, so a change of reference closes the previous article.
        const bool sameArticle = i > 0 && r.value(0) == article;
        if (i > 0 && !sameArticle)
            closeArticle();
        const qint64 due = arrondi(r.value(7).toDouble());
        // Same site and service as the previous row of this article: the due is added to the last
        // appended line. That line is always this article's own, because TOTAL lines are appended
        // only on closing.
        if (sameArticle && group(r) == lastGroup) {
            m_resultat.last().qte += due;
        } else {
            Ligne l;
            l.reference = r.value(0);
            l.designation = r.value(1).toString();
            l.taille = r.value(2).toString();
            l.site = r.value(3).toString();
            l.service = r.value(4).toString();
            l.qte = due;
            ++runs;
            m_resultat.append(l);
        }
        total += due;
        article = r.value(0);
        lastGroup = group(r);
        // Percent of rows read; the last call passes 100.
        if (progress)
            progress(int(100 * (i + 1) / rows.rows.size()));
    }
    // Closes the last article, which no change of reference has closed.
    closeArticle();
    return m_resultat;
}

bool DotationCalculator::ExporterDotation(const QString& folder, QString* written)
{
    const QString out = folder + QStringLiteral("/Dotation.xls");
    // A workbook open in LibreOffice keeps a lock file beside it: not replaced under it.
    if (QFileInfo::exists(folder + QStringLiteral("/.~lock.Dotation.xls#")))
        throw Refusal(QStringLiteral("Le classeur « %1 » est ouvert dans un autre programme : "
                                     "fermez-le, puis cliquez à nouveau sur « Imprimer ».")
                          .arg(QDir::toNativeSeparators(out)));
    {
        // Shipped with the report templates, so found in "RPT SQL"; one of the folder's
        // own wins.
        const QString templates = folder + QStringLiteral("/RPT SQL");
        // When neither the folder nor RPT SQL holds the template, the error names the RPT SQL
        // path.
        QString model = FnZidurad::RealFilePath(folder, QStringLiteral("DotationMO.xls"));
        if (model.isEmpty())
            model = FnZidurad::RealFilePath(templates, QStringLiteral("DotationMO.xls"));
        if (model.isEmpty())
            throw AppException(AppException::FileNotFound,
                               QStringLiteral("Fichier introuvable : ") + templates +
                                   QStringLiteral("/DotationMO.xls"));
        QList<QVariantList> heading;
        QString error;
        // The template's heading rows and column widths are copied. A failure to read either is
        // reported as FileNotFound with the reader's message.
        if (!XlsTemplate::readRows(model, QString(), 4, &heading, &error))
            throw AppException(AppException::FileNotFound, error);
        QMap<int, int> widths;
        if (!XlsTemplate::readColumnWidths(model, QString(), &widths, &error))
            throw AppException(AppException::FileNotFound, error);
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Feuil1"));
        XlsTemplate::copyColumnWidths(wb, widths);
        XlsTemplate::copyRows(wb, heading);
        // Plain 8-point Arial for ordinary cells, and a bold style for TOTAL lines.
        const int small = wb.style({QStringLiteral("Arial"), 8, false, QString(), -1});
        const int bold = wb.style({QStringLiteral("Arial"), 8, true, QString(), 9294334});
        for (int i = 0; i < m_resultat.size(); ++i) {
            const Ligne& l = m_resultat.at(i);
            // Data rows start at row index 4, below the heading. Columns 0 and 1 stay empty; from
            // index 2 come TOTAL, reference, designation, size, quantity, site and service.
            const int row = i + 4;
            const QVariantList cells{QVariant(),
                                     QVariant(),
                                     l.total ? QVariant(QStringLiteral("TOTAL")) : QVariant(),
                                     l.reference,
                                     l.total ? QVariant() : QVariant(l.designation),
                                     l.total ? QVariant() : QVariant(l.taille),
                                     l.qte,
                                     l.total ? QVariant() : QVariant(l.site),
                                     l.total ? QVariant() : QVariant(l.service)};
            // Ordinary lines skip empty cells. A TOTAL line writes every cell from index 2 in
            // bold, even the empty ones, so the band has no gaps.
            for (int c = 0; c < cells.size(); ++c)
                if (!cells.at(c).isNull() || (l.total && c >= 2))
                    wb.setCell(row, c, cells.at(c), l.total && c >= 2 ? bold : small);
            // The TOTAL band runs from C to K.
            if (l.total)
                for (int c = 9; c <= 10; ++c)
                    wb.setCell(row, c, QVariant(), bold);
        }
        // A failed save is reported under Database::Unreachable with the writer's message.
        if (!wb.save(out, &error))
            throw AppException(Database::Unreachable, error);
        if (written)
            *written = out;
        // Only success returns; every failure throws.
        return true;
    }
}
