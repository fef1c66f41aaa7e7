/*
 * Keeps the employee list and its lookups over a Database. A sorted Recordset on the GrUtilisateur
 * view is the current-employee cursor that every field read, search and edit goes through, and a
 * second Recordset holds the quota lines of the current profile. Edits go straight to the tables
 * with parameterised native SQL, then reload puts the cursor back on the badge written so that
 * employee stays current. Badge checks run before any write, and a badge change moves the sales to
 * the new number in the same transaction as the row update. Failures come out as Refusal, which
 * leaves the card as typed, or as AppException, mostly through Database::rethrowRefused.
 */
#include "EmployeeDirectory.h"

#include "core/Periode.h"

#include "BadgeNumbers.h"
#include "QuotaProfiles.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "core/db/SqlDialect.h"

#include <QSet>
#include <QSignalBlocker>

// Badge mode and both size families are copied from the settings once, so later changes to the
// settings are not seen by this object; the quota lines start from requeteLignes with a null
// quota.
EmployeeDirectory::EmployeeDirectory(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_badgeMode(settings.BadgeMode), m_shoeFamily(settings.ShoeSizeFamily),
      m_handFamily(settings.HandSizeFamily),
      m_employees(std::make_unique<Recordset>(db, QStringLiteral("GrUtilisateur"))),
      m_lines(std::make_unique<Recordset>(db, QuotaProfiles::requeteLignes(QVariant())))
{
    // Badge order matches the default OptionRecherche of 1, so the first search and the first
    // order agree.
    m_employees->setSort(QStringLiteral("NoBadge"));
    m_employees->MoveFirst();
}

EmployeeDirectory::~EmployeeDirectory() = default;

namespace
{
// Runs the command and turns each row into an Entry of the number field and the text field, in the
// command's own order; both field indexes are looked up once by name, and a command with no rows
// gives an empty vector.
QVector<EmployeeDirectory::Entry> fill(Database& db, const QString& commandText, const char* number,
                                       const char* text)
{
    Recordset rs(db, commandText);
    QVector<EmployeeDirectory::Entry> out;
    out.reserve(rs.RecordCount());
    const int n = rs.fieldIndex(QString::fromLatin1(number));
    const int t = rs.fieldIndex(QString::fromLatin1(text));
    for (int row = 0; row < rs.RecordCount(); ++row)
        out.append({rs.valueAt(row, n), rs.valueAt(row, t).toString()});
    return out;
}
} // namespace

void EmployeeDirectory::RemplirColSite()
{
    sites = fill(m_db, QStringLiteral("Sites order by NomSite"), "NoSite", "NomSite");
    profiles = fill(m_db, QStringLiteral("ProfileQuota order by Profile"), "NoQuota", "Profile");
    // Hand and shoe sizes come from the same Tailles table and differ only by the family number
    // taken from the settings; both are listed by Ordre, not by name.
    handSizes = fill(m_db,
                     QStringLiteral("Tailles where NoFamille=") +
                         Sql::Number(qint64(m_handFamily)) + QStringLiteral(" order by Ordre"),
                     "NoTaille", "Taille");
    shoeSizes = fill(m_db,
                     QStringLiteral("Tailles where NoFamille=") +
                         Sql::Number(qint64(m_shoeFamily)) + QStringLiteral(" order by Ordre"),
                     "NoTaille", "Taille");
}

void EmployeeDirectory::RemplirColService(const QVariant& site)
{
    // Emptied first, so a null or non-numeric site such as "abc" leaves an empty list rather than
    // the previous site's services.
    services.clear();
    bool ok = false;
    const qint64 no = site.toLongLong(&ok);
    if (site.isNull() || !ok)
        return;
    services = fill(m_db,
                    QStringLiteral("Services where Site=") + Sql::Number(no) +
                        QStringLiteral(" order by NomService"),
                    "NoService", "NomService");
}

void EmployeeDirectory::AppliquerTriRecherche(int option)
{
    // An option outside 1 to 3 leaves both OptionRecherche and the current order untouched.
    if (option < 1 || option > 3)
        return;
    OptionRecherche = option;
    // The badge is read before Requery so the same employee can be found again under the new
    // order.
    const QString badge = hasCurrent() ? this->badge() : QString();
    m_employees->Requery();
    m_employees->setSort(option == 2   ? QStringLiteral("Nom, Prenom")
                         : option == 3 ? QStringLiteral("MatriculeSalarie")
                                       : QStringLiteral("NoBadge"));
    // When that badge is not found (none was current, or the row is gone), the first row becomes
    // current, or position -1 on an empty list.
    if (!RowHelpers::moveToKey(*m_employees, QStringLiteral("NoBadge"), badge))
        m_employees->setPosition(m_employees->RecordCount() ? 0 : -1);
}

bool EmployeeDirectory::RechercheQuitteSalarie(const QString& text)
{
    // Runs the real search, then puts the cursor back on the starting row, so only the answer
    // leaves: true only when a match exists on another row, and false for a match on the current
    // employee or no match. The restore happens while the blocker still holds, so listeners see
    // neither move.
    const int before = m_employees->position();
    // Nobody watching sees the peek: the card keeps what is typed in it.
    const QSignalBlocker quiet(m_employees.get());
    const bool moves = RechercherSalarie(text) && m_employees->position() != before;
    m_employees->setPosition(before);
    return moves;
}

bool EmployeeDirectory::RechercherSalarie(const QString& text)
{
    // An empty list or empty text returns false without moving the cursor.
    if (m_employees->RecordCount() == 0 || text.isEmpty())
        return false;
    const int before = m_employees->position();
    QString criteria;
    switch (OptionRecherche) {
    // A name search is uppercased and gets a trailing '*', so "dup" finds "DUPONT"; badge and
    // matricule searches use the text as the whole pattern, so only wildcards the user types widen
    // them.
    case 2:
        criteria =
            QStringLiteral("[Nom] like '") + Sql::LikeText(text.toUpper()) + QStringLiteral("*'");
        break;
    case 3:
        criteria =
            QStringLiteral("[MatriculeSalarie] like '") + Sql::LikeText(text) + QStringLiteral("'");
        break;
    default:
        criteria = QStringLiteral("[NoBadge] like '") + Sql::LikeText(text) + QStringLiteral("'");
    }
    try {
        if (m_employees->Find(criteria, 0, true, 0))
            return true;
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("RechercherSalarie"), e.description());
    }
    // A miss or a failure goes back to the starting row, so the card never shows another employee
    // after an unsuccessful search.
    m_employees->setPosition(before);
    return false;
}

bool EmployeeDirectory::hasCurrent() const
{
    // An empty list is both BOF and EOF, so it has no current employee and field returns a null
    // QVariant.
    return !m_employees->isBOF() && !m_employees->isEOF();
}

QVariant EmployeeDirectory::field(const QString& name) const
{
    return hasCurrent() ? m_employees->value(name) : QVariant();
}

QString EmployeeDirectory::captionDetail() const
{
    // With no current employee the profile part is empty and the caption ends after "Détail profil
    // ".
    return QStringLiteral("Détail profil ") + field(QStringLiteral("Profile")).toString();
}

void EmployeeDirectory::AfficherDetailProfil()
{
    // The previous lines Recordset is destroyed here, so any reference taken from quotaLines()
    // before this call must be fetched again; linesReplaced is the signal for that.
    m_lines = std::make_unique<Recordset>(
        m_db, QuotaProfiles::requeteLignes(field(QStringLiteral("Quota"))));
    m_lines->MoveFirst();
    if (linesReplaced)
        linesReplaced();
    // The size check: a profile with shoe or glove lines and none in the employee's size.
    bool shoeLines = false, shoeMatch = false, handLines = false, handMatch = false;
    // Shoe lines match on the exact size number; glove lines match on order instead, when a line's
    // Ordre is at least the employee's OrdreM, so OrdreM 3 is matched by a line of Ordre 4 but not
    // of Ordre 2.
    const QVariant shoe = field(QStringLiteral("TailleChaussure"));
    const QVariant ordreM = field(QStringLiteral("OrdreM"));
    const int famille = m_lines->fieldIndex(QStringLiteral("NoFamille"));
    const int taille = m_lines->fieldIndex(QStringLiteral("NoTaille"));
    const int ordre = m_lines->fieldIndex(QStringLiteral("Ordre"));
    // A null employee size never matches. For example a profile with shoe lines, none in the
    // employee's size, sets the warning, while a profile with neither shoe nor glove lines never
    // does.
    for (int row = 0; row < m_lines->RecordCount(); ++row) {
        const QVariant f = m_lines->valueAt(row, famille);
        // Lines with no family belong to neither check.
        if (f.isNull())
            continue;
        if (f.toLongLong() == m_shoeFamily) {
            shoeLines = true;
            const QVariant t = m_lines->valueAt(row, taille);
            if (!shoe.isNull() && !t.isNull() && t.toLongLong() == shoe.toLongLong())
                shoeMatch = true;
        }
        if (f.toLongLong() == m_handFamily) {
            handLines = true;
            const QVariant o = m_lines->valueAt(row, ordre);
            if (!ordreM.isNull() && !o.isNull() && o.toLongLong() >= ordreM.toLongLong())
                handMatch = true;
        }
    }
    // No line: no warning left over from the previous employee.
    m_pasDeTaille = (handLines && !handMatch) || (shoeLines && !shoeMatch);
}

QString EmployeeDirectory::digitBadges(const QString& table) const
{
    // Selects each badge of the table as a bigint, keeping only the rows that m_db.digitsOnly
    // accepts, so badges with letters never take part in numbering.
    return QStringLiteral("SELECT %1 AS n FROM %2 WHERE %3")
        .arg(m_db.asBigint(QStringLiteral("NoBadge")), table,
             m_db.digitsOnly(QStringLiteral("NoBadge"), 18));
}

QString EmployeeDirectory::ProchainBadge()
{
    // Numeric order: in text order "999" comes after "1000" and every addition would
    // hit an existing badge. Candidates: one above the highest employee badge, and one
    // above each number held above it.
    const QString employees = digitBadges(QStringLiteral("Utilisateurs"));
    const QString held =
        employees + QStringLiteral(" UNION ALL ") + digitBadges(QStringLiteral("BadgeMaintenance"));
    // With employee badges 1, 2 and 5 and maintenance badges 6 and 7, the candidates are 6 (above
    // the highest employee badge) and 6, 7, 8 (above each held number from 5 up); 6 and 7 are
    // held, so 8 is returned. With both tables empty the first candidate is 1.
    const QString sql =
        QStringLiteral("SELECT MIN(c.n) FROM (SELECT COALESCE(MAX(e.n), 0) + 1 AS n FROM (%1) e "
                       "UNION ALL SELECT h.n + 1 FROM (%2) h WHERE h.n >= (SELECT "
                       "COALESCE(MAX(e2.n), 0) FROM (%1) e2)) c WHERE c.n NOT IN (SELECT h2.n "
                       "FROM (%2) h2)")
            .arg(employees, held);
    const ResultTable r = m_db.queryNative(sql);
    // An empty result falls back to "1".
    return r.rows.isEmpty() ? QStringLiteral("1")
                            : QString::number(r.rows.first().value(0).toLongLong());
}

QString EmployeeDirectory::NouveauBadge()
{
    // In this mode every addition gets the same fixed code, independent of existing badges; the
    // employee's real number is entered later through EnregistrerSalarie.
    if (m_badgeMode == 3)
        return BadgeNumbers::CalculChecksumEAN13(QStringLiteral("000000000000"));
    return ProchainBadge();
}

bool EmployeeDirectory::EstBadgeMaintenance(const QString& number)
{
    // Never returns true: it returns false or throws Refusal, and callers call it for the throw.
    if (RowHelpers::count(m_db,
                          QStringLiteral("SELECT COUNT(*) FROM BadgeMaintenance WHERE NoBadge = ?"),
                          {number}) == 0)
        return false;
    throw Refusal(QStringLiteral("Badge déjà utilisé pour la maintenance!"), Ui::Icon::Warning,
                  QStringLiteral("Erreur"));
}

bool EmployeeDirectory::badgeTenu(const QString& number)
{
    // Counts every row with that number, the current employee's included; each caller only asks
    // about a number different from the current badge.
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE NoBadge = ?"),
                             {number}) > 0;
}

void EmployeeDirectory::suivreBadge(const QString& old, const QString& number)
{
    // The sales name the employee by his badge: they follow him to the new one, before
    // the badge changes, so that none is left naming a number nobody holds. His profile
    // and machine rights are on his own row.
    m_db.executeNative(QStringLiteral("UPDATE Ventes SET Utilisateur = ? WHERE Utilisateur = ?"),
                       {number, old});
}

void EmployeeDirectory::refused(const QString& text)
{
    // Always throws, so a call in a loop or an if stops the method there and the following lines
    // run only on accepted input.
    throw Refusal(text, Ui::Icon::Warning, QStringLiteral("Erreur"));
}

void EmployeeDirectory::reload(const QString& badge)
{
    // Requeries and moves back onto the employee with this badge, handing along the current
    // position as well.
    RowHelpers::reload(*m_employees, QStringLiteral("NoBadge"), badge, m_employees->position());
}

bool EmployeeDirectory::AjouterSalarie(const QString& number)
{
    // "ERREUR" is what EuroKey::LireNumeroBadge returns when the reader does not answer, so a
    // failed read adds nothing.
    if (number.isEmpty() || number == QLatin1String("ERREUR"))
        return false;
    try {
        // In EAN-13 mode every new employee starts on the blank code: one still waiting
        // for his number is shown again rather than refused as a used badge.
        if (m_badgeMode == 3 && number == NouveauBadge() && badgeTenu(number)) {
            reload(number);
            throw Refusal(QStringLiteral("Ce salarié attend encore son numéro de badge : "
                                         "saisissez-le avant d'en ajouter un autre."),
                          Ui::Icon::Information, QStringLiteral("Ajouter"));
        }
        EstBadgeMaintenance(number);
        // NoUtilisateur is the EAN13 form of the new number; a failing insert is turned by
        // rethrowRefused into "Badge déjà utilisé !".
        m_db.executeNative(
            QStringLiteral("INSERT INTO Utilisateurs (NoBadge, NoUtilisateur) VALUES (?, ?)"),
            {number, BadgeNumbers::EAN13(number)});
        reload(number);
        return true;
    } catch (const AppException& e) {
        Database::rethrowRefused(e, QStringLiteral("Badge déjà utilisé !"));
    }
}

bool EmployeeDirectory::EnregistrerSalarie(Saisie& s)
{
    // The stored badge and bar code are the defaults, so a save without a badge edit writes both
    // back unchanged.
    if (!hasCurrent())
        return false;
    const QString old = badge();
    QString number = old;
    QVariant code = field(QStringLiteral("NoUtilisateur"));
    try {
        const QString typed = s.badge.trimmed();
        // Only a badge the user edited is rewritten: saving must not turn an old
        // badge into an EAN-13 code nobody asked for.
        if (s.badgeEdited && !typed.isEmpty() && typed != old) {
            if (m_badgeMode == 3) {
                // isDigit accepts digits of other scripts too; the check against 127 keeps only
                // ASCII 0 to 9.
                for (const QChar c : typed)
                    if (!c.isDigit() || c.unicode() > 127) {
                        refused(QStringLiteral("Le numéro de badge ne doit contenir que des "
                                               "chiffres !"));
                    }
                // A short entry is padded on the right with zeros to 12 digits and gets its check
                // digit; for example "12345" becomes "123450000000" plus the computed digit.
                // s.badge takes the padded form so the card shows it. Twelve digits are left as
                // they are.
                if (typed.size() < 13) {
                    s.badge = typed.leftJustified(12, u'0');
                    number = BadgeNumbers::CalculChecksumEAN13(s.badge);
                    code = BadgeNumbers::EAN13(s.badge);
                } else {
                    // A whole code, scanned or pasted: kept when its own check digit is right.
                    const QString expected = BadgeNumbers::CalculChecksumEAN13(typed.left(12));
                    // At 13 digits the first 12 give the expected code; more than 13 is refused,
                    // and a wrong last digit is refused with the digit it should have.
                    if (typed.size() > 13)
                        refused(QStringLiteral("Un numéro de badge EAN-13 a 13 chiffres au "
                                               "plus : tapez ses 12 premiers chiffres."));
                    if (typed != expected)
                        refused(QStringLiteral("Numéro de badge EAN-13 incorrect : le dernier "
                                               "chiffre de %1 devrait être %2. Vérifiez le numéro "
                                               "lu, ou tapez ses 12 premiers chiffres.")
                                    .arg(typed, expected.right(1)));
                    number = typed;
                    code = BadgeNumbers::EAN13(typed.left(12));
                }
            } else {
                // Outside EAN-13 mode the typed text is the badge as is, with its code built from
                // it.
                number = typed;
                code = BadgeNumbers::EAN13(typed);
            }
            // Padding can bring back the old badge (typing its first 12 digits), in which case no
            // check is needed.
            if (number != old) {
                EstBadgeMaintenance(number);
                if (badgeTenu(number))
                    refused(QStringLiteral("Badge déjà utilisé !"));
            }
        }
        // An empty text keeps the stored value and a null choice keeps the stored one, so a blank
        // field cannot clear a name or a size.
        const auto keep = [this](const char* column, const QString& text) {
            return text.isEmpty() ? field(QString::fromLatin1(column)) : QVariant(text);
        };
        const auto chosen = [this](const char* column, const QVariant& v) {
            return v.isNull() ? field(QString::fromLatin1(column)) : v;
        };
        // Service is written as given, unlike the other choices, so a null service clears the
        // stored one.
        const QVariant service = s.service.isNull() ? QVariant() : s.service;
        // The sales update and the row update are in one transaction, committed only after both
        // have run, so the sales move to the new badge in the same commit as the row.
        Database::Transaction t(m_db);
        if (number != old)
            suivreBadge(old, number);
        m_db.executeNative(
            QStringLiteral("UPDATE Utilisateurs SET NoBadge = ?, NoUtilisateur = ?, Nom = ?, "
                           "Prenom = ?, MatriculeSalarie = ?, TailleChaussure = ?, TailleMain = "
                           "?, Site = ?, Service = ?, Quota = ? WHERE NoBadge = ?"),
            {number, code, keep("Nom", s.nom), keep("Prenom", s.prenom),
             keep("MatriculeSalarie", s.matricule), chosen("TailleChaussure", s.shoe),
             chosen("TailleMain", s.hand), chosen("Site", s.site), service,
             chosen("Quota", s.profile), old});
        t.commit();
        reload(number);
        return true;
    } catch (const Refusal&) {
        throw; // the card keeps what was typed
    } catch (const AppException& e) {
        // The card shows the stored employee again.
        reload(old);
        Database::rethrowRefused(e, QStringLiteral("Badge déjà utilisé !"));
    }
}

bool EmployeeDirectory::SupprimerSalarie()
{
    if (!hasCurrent())
        return false;
    if (!m_ui.confirm(QStringLiteral("Confirmer la suppression de: ") +
                      field(QStringLiteral("Nom")).toString() + QStringLiteral(" ") +
                      field(QStringLiteral("Prenom")).toString() + QStringLiteral(" !")))
        return false;
    const QString number = badge();
    // The position is kept so that, with no key to find, the reload can stay near the deleted row.
    const int row = m_employees->position();
    try {
        m_db.executeNative(QStringLiteral("DELETE FROM Utilisateurs WHERE NoBadge = ?"), {number});
        RowHelpers::reload(*m_employees, QStringLiteral("NoBadge"), QVariant(), row);
        return true;
    } catch (const AppException& e) {
        Database::rethrowRefused(e, QStringLiteral("Suppression non autorisée !"));
    }
}

bool EmployeeDirectory::AttribuerBadgeLu(const QString& lu)
{
    if (!hasCurrent() || lu.isEmpty() || lu == QLatin1String("ERREUR"))
        return false;
    const QString old = badge();
    // Reading the badge the employee already has succeeds without writing anything.
    if (lu == old)
        return true;
    try {
        EstBadgeMaintenance(lu);
        if (badgeTenu(lu))
            refused(QStringLiteral("Badge déjà utilisé !"));
        Database::Transaction t(m_db);
        suivreBadge(old, lu);
        // NoUtilisateur is rebuilt from the read number so the bar code follows the badge.
        m_db.executeNative(
            QStringLiteral("UPDATE Utilisateurs SET NoBadge = ?, NoUtilisateur = ? WHERE "
                           "NoBadge = ?"),
            {lu, BadgeNumbers::EAN13(lu), old});
        t.commit();
        reload(lu);
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const AppException& e) {
        reload(old);
        Database::rethrowRefused(e, QStringLiteral("Badge déjà utilisé !"));
    }
}

bool EmployeeDirectory::AffecterProfil(const QString& number, qint64 numQuota)
{
    // Works on the given badge, not on the current employee; the reload then makes that employee
    // current.
    if (number.isEmpty() || numQuota == 0)
        return false;
    m_db.executeNative(QStringLiteral("UPDATE Utilisateurs SET Quota = ? WHERE NoBadge = ?"),
                       {numQuota, number});
    reload(number);
    return true;
}

bool EmployeeDirectory::AfficherMachinesAutorisees(QList<Machine>* machines, QList<int>* authorised)
{
    // Both lists are cleared first; machines are listed by number with a caption built from number
    // and location.
    machines->clear();
    authorised->clear();
    // By number: the rights name machines, not their place in a result.
    const ResultTable r = m_db.queryNative(
        QStringLiteral("SELECT NoMachine, Location FROM Machines ORDER BY NoMachine"));
    for (const auto& row : r.rows)
        machines->append({row.value(0).toInt(), QStringLiteral("Machine N° %1: %2")
                                                    .arg(row.value(0).toInt())
                                                    .arg(row.value(1).toString())});
    const QVariant stored = field(QStringLiteral("MachineAutorise"));
    // A null or blank value means no rights; otherwise every comma-separated piece must be a
    // positive number, so "1,,3" throws on its empty piece. Duplicates are kept once, in
    // first-seen order.
    if (!stored.isNull() && !stored.toString().trimmed().isEmpty()) {
        for (const QString& piece : stored.toString().split(u',')) {
            bool ok = false;
            const int n = piece.trimmed().toInt(&ok);
            if (!ok || n < 1)
                throw AppException(ErrorNumbers::SubscriptOutOfRange,
                                   QStringLiteral("L'indice n'appartient pas à la sélection (%1)")
                                       .arg(piece.trimmed()));
            if (!authorised->contains(n))
                authorised->append(n);
        }
    }
    return true;
}

// For example, with stored "2,9,4", machines 1 to 5 listed and 1 and 4 ticked, 9 is kept as
// unlisted, 2 is dropped as unticked, and "1,4,9" is written; no numbers write an empty string,
// not null.
bool EmployeeDirectory::EnregistrerMachinesAutorisees(const QList<int>& ticked)
{
    if (!hasCurrent())
        return false;
    const QString number = badge();
    const QVariant before = field(QStringLiteral("MachineAutorise"));
    QSet<int> listed;
    for (const auto& row : m_db.queryNative(QStringLiteral("SELECT NoMachine FROM Machines")).rows)
        listed.insert(row.value(0).toInt());
    // Rights to machines not listed (gone, or added meanwhile elsewhere) are kept.
    QList<int> numbers;
    // Empty or invalid pieces are skipped here without an error, unlike in
    // AfficherMachinesAutorisees.
    for (const QString& piece : before.toString().split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = piece.trimmed().toInt(&ok);
        if (ok && n >= 1 && !listed.contains(n) && !numbers.contains(n))
            numbers.append(n);
    }
    // Ticked numbers are added whether or not they are listed.
    for (int n : ticked)
        if (!numbers.contains(n))
            numbers.append(n);
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    const QVariant value = parts.isEmpty() ? QVariant(QString()) : QVariant(parts.join(u','));
    m_db.executeNative(
        QStringLiteral("UPDATE Utilisateurs SET MachineAutorise = ? WHERE NoBadge = ?"),
        {value, number});
    reload(number);
    return true;
}

bool EmployeeDirectory::ConsommationSalarie(const QDate& debut, const QDate& fin)
{
    // An invalid period returns false without touching CA.
    if (!hasCurrent() || !Periode(debut, fin).isValid())
        return false;
    const QString badge = this->badge();
    // The lines of each sale by nove; NumVente pairs only the older lines without it.
    const QString select = QStringLiteral(
        " SELECT DATENAME(month, Ventes.LaDate), Ventes.TypeMouvement, Ventes.LaDate, "
        "Ventes.Utilisateur, Ventes.Nom, Ventes.Prenom, DetailVente.Reference, "
        "DetailVente.Designation, DetailVente.Quantite, { fn UCASE(DetailVente.NomFamille) }, "
        "DetailVente.NomSite, DetailVente.NomService, ProfileQuota.Profile, "
        "DetailVente.CodeFournisseur, DetailVente.Societe, DetailVente.PrixAchatUnit, "
        "Tailles.Taille, DetailVente.RefFournisseur"
        " FROM Ventes INNER JOIN DetailVente ON %1"
        " LEFT OUTER JOIN ArticleEnStock ON ArticleEnStock.Reference = DetailVente.Reference"
        " LEFT OUTER JOIN Tailles ON Tailles.NoTaille = ArticleEnStock.Taille"
        " LEFT OUTER JOIN ProfileQuota ON ProfileQuota.NoQuota = DetailVente.Profile"
        " WHERE Ventes.Utilisateur = %2 AND Ventes.LaDate >= CONVERT(DATETIME, '%3', 103) AND "
        "Ventes.LaDate < CONVERT(DATETIME, '%4', 103)");
    // The bounds come from Periode and are written as dd/MM/yyyy HH:mm:ss to match SQL Server's
    // CONVERT style 103; the lower bound is inclusive and the upper bound exclusive.
    const Periode periode(debut, fin);
    const auto text = [](const QDateTime& t) {
        return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    // Both halves share the select and the quoted badge and differ only in the join, so a line is
    // taken either by nove or, without nove, by NumVente.
    const auto part = [&](const QString& join) {
        return select.arg(join, Sql::NText(badge), text(periode.borneDebut()),
                          text(periode.borneFin()));
    };
    Database::Transaction t(m_db);
    // The whole CA table is emptied, not only this employee's rows, and is refilled and counted
    // inside the same transaction.
    m_db.execute(QStringLiteral("DELETE FROM CA"));
    m_db.execute(
        QStringLiteral("INSERT INTO CA (NomMois, TypeMouvement, LaDate, Utilisateur, Nom, "
                       "Prenom, Reference, Designation, Quantite, NomFamille, NomSite, "
                       "NomService, Profile, CodeFournisseur, Societe, PrixAchatUnit, Taille, "
                       "RefFournisseur)") +
        part(QStringLiteral("DetailVente.nove = Ventes.No")) + QStringLiteral(" UNION ALL") +
        part(
            QStringLiteral("DetailVente.nove IS NULL AND DetailVente.NumVente = Ventes.NumVente")));
    const qint64 n = RowHelpers::count(m_db, QStringLiteral("SELECT COUNT(*) FROM CA"), {});
    t.commit();
    // The Refusal comes after the commit, so an empty period leaves CA empty.
    if (n == 0)
        throw Refusal(QStringLiteral("Il n'y a pas eu d'opérations sur cette période"));
    return true;
}

QStringList EmployeeDirectory::sansCode(const QStringList& badges)
{
    QStringList out;
    // One count query per badge; a null or empty NoUtilisateur both count as no code, and badges
    // with no employee row are left out.
    for (const QString& b : badges)
        if (RowHelpers::count(m_db,
                              QStringLiteral("SELECT COUNT(*) FROM Utilisateurs WHERE NoBadge = ? "
                                             "AND COALESCE(NoUtilisateur, '') = ''"),
                              {b}) > 0)
            out << b;
    return out;
}

QString EmployeeDirectory::sourceEtiquettes(const QStringList& badges)
{
    // An empty list gives the whole view, meaning labels for every employee rather than none.
    if (badges.isEmpty())
        return QStringLiteral("GrUtilisateur");
    QStringList quoted;
    for (const QString& b : badges)
        quoted << Sql::NText(b);
    return QStringLiteral("GrUtilisateur where NoBadge IN (") + quoted.join(QStringLiteral(", ")) +
           QStringLiteral(")");
}

QString EmployeeDirectory::badgeKey(QChar typed, int badgeMode)
{
    // In EAN-13 mode only digits and control characters such as backspace or Enter pass; any other
    // key gives an empty string, so 'A' is dropped there. Other modes let every key through.
    if (badgeMode != 3 || typed.unicode() < 32 || (typed >= u'0' && typed <= u'9'))
        return QString(typed);
    return QString();
}
