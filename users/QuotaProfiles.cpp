/*
 * Holds two recordsets: the profiles of ProfileQuota sorted by name, and the quota lines of the
 * current profile built from requeteLignes. Each change of profile goes through
 * AfficherQuotasProfil, which builds a new lines recordset that keeps the previous sort and then
 * calls linesReplaced, so a reference taken from lines() is stale after it. Writes use
 * parameterized SQL followed by a reload positioned on the row's key. Database refusals become
 * Refusal exceptions, or the ErreurFenQuota flag for AjoutProfileSalarie. The reserved profile
 * from the settings (0 for none) can neither be deleted nor receive articles.
 */
#include "QuotaProfiles.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "core/db/SqlDialect.h"

QuotaProfiles::QuotaProfiles(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_reserved(settings.ReservedProfile),
      m_profiles(std::make_unique<Recordset>(db, QStringLiteral("ProfileQuota"))),
      m_lines(std::make_unique<Recordset>(db, requeteLignes(QVariant())))
{
    m_profiles->setSort(QStringLiteral("Profile"));
    m_profiles->MoveFirst();
    // Rebuilds the lines for the first profile, or leaves them empty when there is no profile.
    AfficherQuotasProfil();
}

QuotaProfiles::~QuotaProfiles() = default;

QString QuotaProfiles::requeteLignes(const QVariant& noQuota)
{
    bool ok = false;
    // A variant that is not a number is treated like null. For 7, the criterion is "= " followed
    // by Sql::Number(7). The RIGHT OUTER JOIN keeps the quota lines whose article is missing, with
    // null article columns.
    const qint64 n = noQuota.toLongLong(&ok);
    // "IS NULL" would list the lines of no profile: nobody's quota.
    const QString criterion = noQuota.isNull() || !ok ? QStringLiteral("IS NULL AND 1 = 0")
                                                      : QStringLiteral("= ") + Sql::Number(n);
    return QStringLiteral(
               "SELECT    Quota.RefArticle,  ArticleEnStock.Designation, "
               "ArticleEnStock.CodeArticle,  Quota.QtePermise,  Quota.Periodicite,  Quota.NoQota,  "
               "Quota.NoLigne,  Tailles.NoTaille ,  Tailles.Taille, Tailles.NoFamille, "
               "Tailles.Ordre FROM          (ArticleEnStock LEFT OUTER JOIN  Tailles ON  "
               "ArticleEnStock.Taille =  Tailles.NoTaille) RIGHT OUTER JOIN  Quota ON  "
               "ArticleEnStock.Reference =  Quota.RefArticle Where  ( Quota.NoQota ") +
           criterion + QStringLiteral(")");
}

qint64 QuotaProfiles::currentProfile() const
{
    // 0 stands for no profile; callers test it with !currentProfile().
    if (m_profiles->isBOF() || m_profiles->isEOF())
        return 0;
    return m_profiles->value(QStringLiteral("NoQuota")).toLongLong();
}

QString QuotaProfiles::currentProfileName() const
{
    if (m_profiles->isBOF() || m_profiles->isEOF())
        return QString();
    return m_profiles->value(QStringLiteral("Profile")).toString();
}

qint64 QuotaProfiles::currentLine() const
{
    if (m_lines->isBOF() || m_lines->isEOF())
        return 0;
    return m_lines->value(QStringLiteral("NoLigne")).toLongLong();
}

void QuotaProfiles::selectProfile(qint64 noQuota)
{
    // The lines are rebuilt only when the number is found, so an unknown number leaves both
    // recordsets as they are.
    if (RowHelpers::moveToKey(*m_profiles, QStringLiteral("NoQuota"), noQuota))
        AfficherQuotasProfil();
}

bool QuotaProfiles::reserve() const
{
    // A setting of 0 turns the check off.
    return m_reserved != 0 && currentProfile() == m_reserved;
}

void QuotaProfiles::reloadProfiles(qint64 noQuota, int fallbackRow)
{
    RowHelpers::reload(*m_profiles, QStringLiteral("NoQuota"), noQuota, fallbackRow);
    // The reload may land on another profile (by fallback row), so the lines are rebuilt every
    // time.
    AfficherQuotasProfil();
}

void QuotaProfiles::reloadLines(qint64 noLigne)
{
    // The current position serves as the fallback when the key is 0 or gone.
    RowHelpers::reload(*m_lines, QStringLiteral("NoLigne"), noLigne, m_lines->position());
}

void QuotaProfiles::AfficherQuotasProfil()
{
    const qint64 no = currentProfile();
    // The sort is read from the old recordset before it is replaced, so the user's column sort
    // survives a change of profile.
    const QString sort = m_lines->sort();
    // No profile (0) gives the null criterion, so the lines are empty.
    auto lines = std::make_unique<Recordset>(m_db, requeteLignes(no ? QVariant(no) : QVariant()));
    if (!sort.isEmpty())
        lines->setSort(sort);
    lines->MoveFirst();
    // The old recordset is destroyed here; the callback comes after, so what it binds to is the
    // new one.
    m_lines = std::move(lines);
    if (linesReplaced)
        linesReplaced();
}

bool QuotaProfiles::AjouterProfil()
{
    // One unnamed profile at a time: the second "Ajouter Profile" goes back to it.
    const ResultTable r =
        m_db.queryNative(QStringLiteral("SELECT NoQuota FROM ProfileQuota WHERE Profile = ?"),
                         {QStringLiteral("-")});
    qint64 no = r.rows.isEmpty() ? 0 : r.rows.first().value(0).toLongLong();
    if (!no) {
        m_db.executeNative(QStringLiteral("INSERT INTO ProfileQuota (Profile) VALUES (?)"),
                           {QStringLiteral("-")});
        // The new profile's key, which the reload uses to make it current.
        no = m_db.lastInsertId().toLongLong();
    }
    reloadProfiles(no, m_profiles->RecordCount());
    return true;
}

QuotaProfiles::Creation QuotaProfiles::AjoutProfileSalarie(const QString& Salarie)
{
    Creation c;
    try {
        m_db.executeNative(QStringLiteral("INSERT INTO ProfileQuota (Profile) VALUES (?)"),
                           {Salarie});
        c.NumQuota = m_db.lastInsertId().toLongLong();
        // Fallback row 0 is used if the new profile is not found.
        reloadProfiles(c.NumQuota, 0);
    } catch (const AppException& e) {
        if (!Database::isRefusal(e.number()))
            throw;
        // The caller reads the flag rather than catching; NumQuota is reset so that a partial
        // result is never used.
        c.ErreurFenQuota = 1;
        c.NumQuota = 0;
    }
    return c;
}

bool QuotaProfiles::SupprimerProfil()
{
    // From the employees window nothing is deleted and no question is asked.
    if (DepuisFenUtilisateur || !currentProfile())
        return false;
    // A reserved profile is refused before the confirmation is shown.
    if (reserve())
        throw Refusal(QStringLiteral("Suppression non autorisée !"), Ui::Icon::Warning,
                      QStringLiteral("Erreur"));
    if (m_ui.message(QStringLiteral("Confirmer la suppression de: ") +
                         currentProfileName().trimmed() + QStringLiteral(" !"),
                     QStringLiteral("Confirmation"), Ui::Icon::Warning,
                     Ui::Buttons::YesNo) != Ui::Answer::Yes)
        return false;
    const int row = m_profiles->position();
    try {
        m_db.executeNative(QStringLiteral("DELETE FROM ProfileQuota WHERE NoQuota = ?"),
                           {currentProfile()});
        // Key 0 makes the reload fall back to the deleted profile's row.
        reloadProfiles(0, row);
        return true;
    } catch (const AppException& e) {
        if (!Database::isRefusal(e.number()))
            throw;
        // The profile is shown again as the database still holds it, and then the refusal text is
        // thrown.
        reloadProfiles(currentProfile(), row);
        throw Refusal(
            QStringLiteral("Ce profile est utilisée, la suppression n'est pas autorisée !"),
            Ui::Icon::Warning, QStringLiteral("Erreur"));
    }
}

bool QuotaProfiles::AjouterArticleProfil(int ReferenceEPI)
{
    const qint64 profile = currentProfile();
    // 0 means that no article was chosen; the reserved profile never gets lines.
    if (ReferenceEPI == 0 || !profile || reserve())
        return false;
    const ResultTable r = m_db.queryNative(
        QStringLiteral("SELECT NoLigne FROM Quota WHERE NoQota = ? AND RefArticle = ?"),
        {profile, ReferenceEPI});
    if (!r.rows.isEmpty()) {
        // One line per article: the existing one becomes current.
        RowHelpers::moveToKey(*m_lines, QStringLiteral("NoLigne"),
                              r.rows.first().value(0).toLongLong());
        return false;
    }
    // Only the profile and the article are written. Unless the table supplies values, QtePermise
    // and Periodicite stay null, so PeutQuitterLigne refuses to leave the new line until both are
    // filled.
    m_db.executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle) VALUES (?, ?)"),
                       {profile, ReferenceEPI});
    reloadLines(m_db.lastInsertId().toLongLong());
    return true;
}

bool QuotaProfiles::SupprimerArticleProfil()
{
    const qint64 line = currentLine();
    if (!line)
        return false;
    if (m_ui.message(QStringLiteral("Confirmer la suppression de: ") +
                         m_lines->value(QStringLiteral("RefArticle")).toString() +
                         QStringLiteral(" !"),
                     QStringLiteral("Confirmation"), Ui::Icon::Warning,
                     Ui::Buttons::YesNo) != Ui::Answer::Yes)
        return false;
    m_db.executeNative(QStringLiteral("DELETE FROM Quota WHERE NoLigne = ?"), {line});
    // Key 0 makes the reload fall back to the current position.
    reloadLines(0);
    return true;
}

void QuotaProfiles::existeDeja()
{
    throw Refusal(QStringLiteral("Ce profile existe déjà !"), Ui::Icon::Warning,
                  QStringLiteral("Erreur"));
}

bool QuotaProfiles::DupliquerProfil()
{
    const qint64 source = currentProfile();
    if (!source)
        return false;
    const std::optional<QString> typed =
        m_ui.prompt(QStringLiteral("Nom du nouveau profile :"), QStringLiteral("Dupliquer"),
                    currentProfileName().trimmed() + QStringLiteral(" COPIE"));
    if (!typed)
        return false;
    // Example: " base copie " becomes "BASE COPIE", and anything past 150 characters is cut off.
    const QString name = typed->trimmed().toUpper().left(150);
    if (name.isEmpty())
        return false;
    try {
        if (RowHelpers::count(m_db,
                              QStringLiteral("SELECT COUNT(*) FROM ProfileQuota WHERE Profile = ?"),
                              {name}) > 0)
            existeDeja();
        // Both inserts run inside one transaction, and commit comes only after the lines are
        // copied.
        Database::Transaction t(m_db);
        m_db.executeNative(QStringLiteral("INSERT INTO ProfileQuota (Profile) VALUES (?)"), {name});
        const qint64 copy = m_db.lastInsertId().toLongLong();
        if (m_reserved == 0 || copy != m_reserved)
            m_db.executeNative(
                QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, Periodicite) "
                               "SELECT ?, RefArticle, QtePermise, Periodicite FROM Quota "
                               "WHERE NoQota = ? ORDER BY NoLigne"),
                {copy, source});
        t.commit();
        reloadProfiles(copy, m_profiles->position());
        return true;
    } catch (const AppException& e) {
        if (!Database::isRefusal(e.number()))
            throw;
        // A refusal from the database during the inserts gets the same message as the check above.
        existeDeja();
    }
}

bool QuotaProfiles::RenommerProfil(const QString& libelle)
{
    const qint64 profile = currentProfile();
    const QString name = libelle.trimmed().toUpper();
    if (!profile || name.isEmpty())
        return false;
    // The stored name is compared as it is, untrimmed; an identical name counts as saved with no
    // write.
    if (name == currentProfileName())
        return true;
    const int row = m_profiles->position();
    try {
        if (RowHelpers::count(m_db,
                              QStringLiteral("SELECT COUNT(*) FROM ProfileQuota WHERE Profile = ? "
                                             "AND NoQuota <> ?"),
                              {name, profile}) > 0)
            existeDeja();
        m_db.executeNative(QStringLiteral("UPDATE ProfileQuota SET Profile = ? WHERE NoQuota = ?"),
                           {name, profile});
        RowHelpers::reload(*m_profiles, QStringLiteral("NoQuota"), profile, row);
        return true;
    } catch (const AppException& e) {
        if (!Database::isRefusal(e.number()))
            throw;
        existeDeja();
    }
}

bool QuotaProfiles::enregistrerNombre(const QString& field, const QString& texte, int min, int max)
{
    const qint64 line = currentLine();
    if (!line)
        return false;
    bool ok = false;
    // Empty text, "12a", or a period of 0 all fail here and throw the incomplete-line text.
    const int n = texte.trimmed().toInt(&ok);
    if (!ok || n < min || n > max)
        throw Refusal(texteLigneIncomplete(), Ui::Icon::Warning, QStringLiteral("Erreur"));
    // An unchanged value is not written again.
    if (m_lines->value(field) == QVariant(n))
        return true;
    try {
        m_db.executeNative(QStringLiteral("UPDATE Quota SET %1 = ? WHERE NoLigne = ?").arg(field),
                           {n, line});
        reloadLines(line);
        return true;
    } catch (const AppException&) {
        // The line is reloaded even when the write fails, so the grid shows what the database
        // holds before the error goes on.
        reloadLines(line);
        throw;
    }
}

bool QuotaProfiles::EnregistrerQuantite(const QString& texte)
{
    return enregistrerNombre(QStringLiteral("QtePermise"), texte, 0, 999999999);
}

bool QuotaProfiles::EnregistrerPeriodicite(const QString& texte)
{
    // A period of 0 days would divide by zero in the dotations.
    return enregistrerNombre(QStringLiteral("Periodicite"), texte, 1, 999);
}

bool QuotaProfiles::PeutQuitterLigne(qint64 noLigne)
{
    // The default of -1 means the current line; 0 (no line) can always be left.
    const qint64 line = noLigne < 0 ? currentLine() : noLigne;
    if (!line)
        return true;
    // The same rule as enregistrerNombre, read from the database: a null quantity, or a null or
    // out-of-range period, gives a count above 0.
    if (RowHelpers::count(m_db,
                          QStringLiteral("SELECT COUNT(*) FROM Quota WHERE NoLigne = ? AND "
                                         "(QtePermise IS NULL OR Periodicite IS NULL OR "
                                         "Periodicite < 1 OR Periodicite > 999)"),
                          {line}) == 0)
        return true;
    throw Refusal(texteLigneIncomplete(), Ui::Icon::Warning, QStringLiteral("Erreur"));
}

QString QuotaProfiles::libelleKey(QChar typed)
{
    // Every character is upper-cased, control characters included.
    return QString(typed).toUpper();
}

QString QuotaProfiles::digitKey(QChar typed)
{
    // Unlike badgeKey, the space (32) passes here as well.
    if (typed.unicode() <= 32 || (typed >= u'0' && typed <= u'9'))
        return QString(typed);
    return QString();
}
