/*
 * Keeps the maintenance badge list as a recordset over table BadgeMaintenance and changes it with
 * parameterized SQL, then reloads the list so the affected row becomes current. A typed number
 * first goes through numero, which completes it in badge mode 3, and then through accepte, which
 * checks it against the other maintenance badges and the employees. A database refusal
 * (Database::isRefusal) ends like a duplicate: the field is emptied and false is returned, while
 * any other AppException propagates. The field text is passed by reference so the caller shows the
 * completed or emptied text.
 */
#include "MaintenanceBadges.h"

#include "BadgeNumbers.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"

MaintenanceBadges::MaintenanceBadges(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_badgeMode(settings.BadgeMode),
      m_list(std::make_unique<Recordset>(db, QStringLiteral("BadgeMaintenance")))
{
}

MaintenanceBadges::~MaintenanceBadges() = default;

int MaintenanceBadges::maxLength() const
{
    // Mode 3 is the only mode in which numero pads to 12 characters, so the field limit matches
    // that padding.
    return m_badgeMode == 3 ? 12 : 0;
}

QString MaintenanceBadges::badgeCourant() const
{
    // Outside any row (an empty list, or after the last row was deleted) this gives the empty
    // text, and callers read that as no current badge.
    if (m_list->isBOF() || m_list->isEOF())
        return QString();
    return m_list->value(QStringLiteral("NoBadge")).toString();
}

QString MaintenanceBadges::numero(QString& champ) const
{
    // Other modes, and texts already longer than 12, are stored exactly as typed. Example in mode
    // 3: "12345" is padded on the right to "123450000000" in the field, and the stored number is
    // whatever CalculChecksumEAN13 returns for that text.
    if (m_badgeMode != 3 || champ.size() > 12)
        return champ;
    champ = champ.leftJustified(12, u'0');
    return BadgeNumbers::CalculChecksumEAN13(champ);
}

bool MaintenanceBadges::accepte(const QString& number, const QString& except, QString& champ)
{
    // Already a maintenance badge: refused without a message, as "Ajouter" always did.
    if (RowHelpers::count(m_db,
                          QStringLiteral("SELECT COUNT(*) FROM BadgeMaintenance WHERE "
                                         "NoBadge = ? AND NoBadge <> ?"),
                          {number, except}) > 0) {
        champ.clear();
        return false;
    }
    // The employee check runs second, so a number found in both tables is emptied silently rather
    // than refused with a message.
    if (RowHelpers::count(m_db,
                          QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE NoBadge = ?"),
                          {number}) > 0) {
        throw Refusal(QStringLiteral("Badge déjà utilisé par un salarié!"), Ui::Icon::Warning,
                      QStringLiteral("Erreur"));
    }
    return true;
}

bool MaintenanceBadges::AjouterBadgeMaintenance(QString& champ)
{
    if (champ.isEmpty())
        return false;
    try {
        const QString number = numero(champ);
        if (!accepte(number, QString(), champ))
            return false;
        m_db.executeNative(QStringLiteral("INSERT INTO BadgeMaintenance (NoBadge) VALUES (?)"),
                           {number});
        // The number of rows before the insert is passed as the fallback row.
        RowHelpers::reload(*m_list, QStringLiteral("NoBadge"), number, m_list->RecordCount());
        return true;
    } catch (const AppException& e) {
        if (!Database::isRefusal(e.number()))
            throw;
        // Added meanwhile on another workstation: the same silent refusal.
        champ.clear();
        return false;
    }
}

bool MaintenanceBadges::LireBadgeMaintenance(const QString& lu, QString& champ)
{
    // These are the reader's failure and no-badge answers; neither touches the field or the
    // database.
    if (lu.isEmpty() || lu == QLatin1String("ERREUR"))
        return false;
    champ = lu;
    return AjouterBadgeMaintenance(champ);
}

bool MaintenanceBadges::ModifierBadgeMaintenance(QString& champ)
{
    const QString old = badgeCourant();
    // An empty field writes nothing, whatever the badge mode.
    if (old.isEmpty() || champ.isEmpty())
        return false;
    // The position is taken before the update so the reload can fall back to the same row.
    const int row = m_list->position();
    try {
        const QString number = numero(champ);
        // An unchanged number returns true with no write, though the field may now hold the padded
        // text.
        if (number == old)
            return true;
        if (!accepte(number, old, champ))
            return false;
        m_db.executeNative(
            QStringLiteral("UPDATE BadgeMaintenance SET NoBadge = ? WHERE NoBadge = ?"),
            {number, old});
        RowHelpers::reload(*m_list, QStringLiteral("NoBadge"), number, row);
        return true;
    } catch (const AppException& e) {
        if (!Database::isRefusal(e.number()))
            throw;
        champ.clear();
        return false;
    }
}

bool MaintenanceBadges::SupprimerBadgeMaintenance()
{
    const QString badge = badgeCourant();
    if (badge.isEmpty())
        return false;
    if (!m_ui.confirm(QStringLiteral("Confirmer la suppression de: ") + badge +
                      QStringLiteral(" !")))
        return false;
    const int row = m_list->position();
    m_db.executeNative(QStringLiteral("DELETE FROM BadgeMaintenance WHERE NoBadge = ?"), {badge});
    // The null key makes the reload fall back to the row the deleted badge held.
    RowHelpers::reload(*m_list, QStringLiteral("NoBadge"), QVariant(), row);
    return true;
}

QString MaintenanceBadges::badgeKey(QChar typed)
{
    // Control characters (below 32, such as backspace) pass so editing keys still work, and digits
    // pass; every other key is dropped.
    if (typed.unicode() < 32 || (typed >= u'0' && typed <= u'9'))
        return QString(typed);
    return QString();
}
