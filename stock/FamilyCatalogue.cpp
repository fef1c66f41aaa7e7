/*
 * Keeps the families list of "Fichier Familles" as a Recordset and edits the table Familles
 * through it, remembering in m_added the one empty family this window created and in m_pending
 * whether that family still waits for its name. AjouterFamille first saves a pending family, then
 * in one transaction drops the previous empty family and inserts a new one, and moves to it at the
 * end of the list. EnregistrerFamille writes only the fields given; SupprimerFamille checks usage,
 * asks for confirmation, then deletes. On a database error the methods reload the list to the row
 * they started from before rethrowing, so the cursor never stays on a row that was not written.
 */
#include "FamilyCatalogue.h"

#include "core/AppException.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"

FamilyCatalogue::FamilyCatalogue(Database& db, Ui& ui)
    : m_db(db), m_ui(ui), m_list(std::make_unique<Recordset>(db, QStringLiteral("Familles")))
{
}

FamilyCatalogue::~FamilyCatalogue() = default;

qint64 FamilyCatalogue::current() const
{
    // With no current row (empty list, or cursor before the first or past the last row), 0 stands
    // for no family, and the callers stop there.
    if (m_list->isBOF() || m_list->isEOF())
        return 0;
    return m_list->value(QStringLiteral("NoFamille")).toLongLong();
}

void FamilyCatalogue::reload(qint64 noFamille, int fallbackRow)
{
    RowHelpers::reload(*m_list, QStringLiteral("NoFamille"), noFamille, fallbackRow);
}

bool FamilyCatalogue::FamilleExiste(const QString& nom, qint64 except)
{
    // Only the stored name is trimmed in SQL, and both sides are uppercased, so a stored " robes "
    // matches "Robes"; `except` keeps a family from clashing with its own name.
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM Familles WHERE "
                                            "UPPER(LTRIM(RTRIM(NomFamille))) = UPPER(?) AND "
                                            "NoFamille <> ?"),
                             {RowHelpers::name(nom), except}) > 0;
}

QString FamilyCatalogue::Utilisation(qint64 noFamille)
{
    const qint64 articles = RowHelpers::count(
        m_db, QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock WHERE Famille = ?"), {noFamille});
    const qint64 tailles = RowHelpers::count(
        m_db, QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE NoFamille = ?"), {noFamille});
    return RowHelpers::usageText(
        {{articles, "article", "articles"}, {tailles, "taille", "tailles"}}, true);
}

void FamilyCatalogue::PurgerFamilleAjoutee()
{
    // Nothing was added by this window, so there is nothing to drop.
    if (m_added == 0)
        return;
    // Only the row this window added, still without name or label, and that nothing
    // uses: a family made elsewhere, or named since, stays.
    m_db.executeNative(
        QStringLiteral("DELETE FROM Familles WHERE NoFamille = ? "
                       "AND (NomFamille IS NULL OR LTRIM(RTRIM(NomFamille)) = '') "
                       "AND (Libele IS NULL OR LTRIM(RTRIM(Libele)) = '') "
                       "AND NOT EXISTS (SELECT 1 FROM Tailles WHERE Tailles.NoFamille = ?) "
                       "AND NOT EXISTS (SELECT 1 FROM ArticleEnStock WHERE "
                       "ArticleEnStock.Famille = ?)"),
        {m_added, m_added, m_added});
    // Cleared even when the DELETE removed nothing because the row was named or used meanwhile:
    // that family is no longer this window's to purge.
    m_added = 0;
}

void FamilyCatalogue::AjouterFamille(const QString& nom, const QString& fonction)
{
    // A refused pending name throws here, before anything is inserted.
    if (m_pending)
        EnregistrerFamille(nom, fonction);
    // Kept so the list can go back to this row if the insert fails.
    const int row = m_list->position();
    try {
        qint64 no = 0;
        {
            Database::Transaction tx(m_db);
            // The purge runs inside the transaction, so dropping the old empty family and adding
            // the new one commit together or not at all.
            PurgerFamilleAjoutee();
            m_db.executeNative(QStringLiteral("INSERT INTO Familles (Fonction) VALUES (?)"),
                               {QString()});
            no = m_db.lastInsertId().toLongLong();
            tx.commit();
        }
        // Set only after the commit.
        m_added = no;
        m_pending = true;
        // RecordCount as the fallback row places the cursor past the last row, where the new
        // family appears.
        reload(no, m_list->RecordCount());
    } catch (const AppException&) {
        // A failure to reload is swallowed so that the original error is the one rethrown.
        try {
            reload(current(), row);
        } catch (const AppException&) {
        }
        throw;
    }
}

bool FamilyCatalogue::EnregistrerFamille(const QString& nom, const QString& fonction)
{
    const qint64 no = current();
    if (no == 0) {
        // Nothing to save without a current row; the pending state ends.
        m_pending = false;
        return false;
    }
    const QString name = RowHelpers::name(nom);
    // Refused, a new family still waits for its name.
    if (!name.isEmpty() && FamilleExiste(name, no))
        throw Refusal(QStringLiteral("La famille ") + name + QStringLiteral(" existe déjà !"),
                      Ui::Icon::Warning, QStringLiteral("Erreur"));
    // Cleared only after the duplicate check, so a refused name leaves the new family waiting.
    m_pending = false;
    QStringList sets;
    QVariantList values;
    if (!name.isEmpty()) {
        sets << QStringLiteral("NomFamille = ?");
        values << name;
    }
    if (!fonction.isEmpty()) {
        sets << QStringLiteral("Fonction = ?");
        values << fonction;
    }
    // Both fields empty: nothing to write, yet the save counts as done.
    if (sets.isEmpty())
        return true;
    values << no;
    // The SET clause holds only the fields given, in the same order as `values`, which ends with
    // the key for the WHERE.
    m_db.executeNative(QStringLiteral("UPDATE Familles SET ") + sets.join(QStringLiteral(", ")) +
                           QStringLiteral(" WHERE NoFamille = ?"),
                       values);
    reload(no, m_list->position());
    return true;
}

bool FamilyCatalogue::SupprimerFamille()
{
    const qint64 no = current();
    if (no == 0)
        return false;
    const int row = m_list->position();
    // Read before the delete, while the row is still current.
    const QString label = m_list->value(QStringLiteral("Libele")).toString();
    const QString refused = QStringLiteral("Suppression non autorisé !");
    try {
        // Usage is checked first to give a readable refusal naming what uses the family.
        const QString used = Utilisation(no);
        if (!used.isEmpty()) {
            const QString name = m_list->value(QStringLiteral("NomFamille")).toString();
            throw Refusal(refused + QStringLiteral("\r\n") + (name.isEmpty() ? label : name) +
                              QStringLiteral(" est ") + used + QStringLiteral("."),
                          Ui::Icon::Warning, QStringLiteral("Erreur"));
        }
        // A family without a label is named by its name.
        const QString shown =
            label.isEmpty() ? m_list->value(QStringLiteral("NomFamille")).toString() : label;
        if (!m_ui.confirm(QStringLiteral("Confirmer la suppression de: ") + shown +
                          QStringLiteral(" !")))
            return false;
        m_db.executeNative(QStringLiteral("DELETE FROM Familles WHERE NoFamille = ?"), {no});
        // Deleting the family this window added ends its tracking, so PurgerFamilleAjoutee no
        // longer targets that number.
        if (no == m_added) {
            m_added = 0;
            m_pending = false;
        }
        // With 0 no family is sought, so the list goes by the former row.
        reload(0, row);
        return true;
    } catch (const Refusal&) {
        // A Refusal passes on as it is, without the generic refused text added below.
        throw;
    } catch (const AppException& e) {
        try {
            reload(no, row);
        } catch (const AppException&) {
        }
        // The database keeps a family its rows still use.
        Database::rethrowRefused(e, refused);
    }
}
