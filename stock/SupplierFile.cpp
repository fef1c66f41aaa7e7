/*
 * Runs the supplier window's logic without its widgets. A Recordset over Fournisseur is the list,
 * and its current row is the supplier acted on; current() answers 0 when the list is off its rows.
 * PostalCodes, built from the application folder, answers the towns of a postal code. Creation and
 * deletion change the table and then reload the Recordset, while a field is written through
 * setValue and Update on the current row. Duplicate company names, and suppliers still named by
 * articles or orders, are turned into Refusals before anything is written.
 */
#include "SupplierFile.h"

#include "PostalCodes.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"

SupplierFile::SupplierFile(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_list(std::make_unique<Recordset>(db, QStringLiteral("Fournisseur"))),
      m_postalCodes(std::make_unique<PostalCodes>(settings.ApplicationFolder, ui))
{
}

// Defined here, where Recordset and PostalCodes are complete types, because the unique_ptr members
// need them to be deleted.
SupplierFile::~SupplierFile() = default;

qint64 SupplierFile::current() const
{
    // Off the list there is no supplier; every caller reads 0 as nothing to act on.
    if (m_list->isBOF() || m_list->isEOF())
        return 0;
    return m_list->value(QStringLiteral("Nauto")).toLongLong();
}

bool SupplierFile::isUpperCaseField(const QString& field)
{
    // These three fields are stored in upper case by EnregistrerChamp.
    return field == QLatin1String("Societe") || field == QLatin1String("CodeFournisseur") ||
           field == QLatin1String("Ville");
}

bool SupplierFile::FournisseurExiste(const QString& societe, qint64 except)
{
    // The stored name is trimmed and upper-cased and compared with the typed name cleaned by
    // RowHelpers::name and upper-cased, so "Dupont " and "DUPONT" clash. The row whose Nauto
    // equals except is left out of the count.
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM Fournisseur WHERE "
                                            "UPPER(LTRIM(RTRIM(Societe))) = UPPER(?) AND "
                                            "Nauto <> ?"),
                             {RowHelpers::name(societe), except}) > 0;
}

QString SupplierFile::Utilisation(qint64 nauto)
{
    const qint64 articles = RowHelpers::count(
        m_db, QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock WHERE NoFournisseur = ?"),
        {nauto});
    // The articles' part of the text. It is empty when no article uses the supplier, which is the
    // case tested below.
    QString used = RowHelpers::usageText({{articles, "article", "articles"}}, false);
    // Its orders, open or not, keep it too: named, so that the user can find them.
    const ResultTable orders = m_db.queryNative(
        QStringLiteral("SELECT NoCommande FROM CommandeFournisseur WHERE NoFournisseur = ? "
                       "ORDER BY NoCommande"),
        {nauto});
    if (orders.rows.isEmpty())
        return used;
    QStringList numbers;
    for (const auto& row : orders.rows) {
        // At most ten order numbers are listed, then an ellipsis, while the count stays the full
        // one: 12 orders give "12 commandes (n° ..., …)" with ten numbers.
        if (numbers.size() == 10) {
            numbers << QStringLiteral("…");
            break;
        }
        numbers << row.value(0).toString();
    }
    const qsizetype n = orders.rows.size();
    const QString text = QStringLiteral("%1 %2 (n° %3)")
                             .arg(n)
                             .arg(n > 1 ? QStringLiteral("commandes") : QStringLiteral("commande"))
                             .arg(numbers.join(QStringLiteral(", ")));
    // Without an article text the orders part gets its own "utilisé par "; otherwise the two parts
    // are joined by " et ".
    return used.isEmpty() ? QStringLiteral("utilisé par ") + text
                          : used + QStringLiteral(" et ") + text;
}

bool SupplierFile::AjouterFournisseur()
{
    qint64 no = 0;
    {
        // Nobody ever sees a supplier without its number: a creation that stops half-way
        // leaves nothing.
        Database::Transaction tx(m_db);
        // The row is inserted with a null No, its Nauto is read back, and No is then set to that
        // Nauto.
        m_db.executeNative(QStringLiteral("INSERT INTO Fournisseur (No) VALUES (NULL)"));
        no = m_db.lastInsertId().toLongLong();
        m_db.executeNative(QStringLiteral("UPDATE Fournisseur SET No = Nauto WHERE Nauto = ?"),
                           {no});
        tx.commit();
    }
    // The list is read again and moved to the new supplier.
    RowHelpers::reload(*m_list, QStringLiteral("Nauto"), no, m_list->RecordCount());
    return true;
}

bool SupplierFile::SupprimerFournisseur()
{
    const qint64 nauto = current();
    if (nauto == 0)
        return false;
    // The position is kept before the delete, so the reload lands on the same place in the list.
    const int row = m_list->position();
    const QString refused = QStringLiteral("Suppression non autorisé !");
    try {
        // The use check comes before the question, so a supplier in use is refused without asking.
        const QString used = Utilisation(nauto);
        if (!used.isEmpty()) {
            const QString societe = m_list->value(QStringLiteral("Societe")).toString();
            throw Refusal(refused + QStringLiteral("\r\n") +
                              (societe.isEmpty() ? QStringLiteral("Ce fournisseur") : societe) +
                              QStringLiteral(" est ") + used + QStringLiteral("."),
                          Ui::Icon::Warning, QStringLiteral("Erreur"));
        }
        if (m_ui.message(QStringLiteral("Confirmer la suppression !"),
                         QStringLiteral("Confirmation"), Ui::Icon::Warning,
                         Ui::Buttons::YesNo) != Ui::Answer::Yes)
            return false;
        // Deleted by Nauto, the key that current() answered.
        m_db.executeNative(QStringLiteral("DELETE FROM Fournisseur WHERE Nauto = ?"), {nauto});
        RowHelpers::reload(*m_list, QStringLiteral("Nauto"), QVariant(), row);
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const AppException& e) {
        // The database keeps a supplier its rows still name.
        Database::rethrowRefused(e, refused);
    }
}

bool SupplierFile::EnregistrerChamp(const QString& field, const QString& typed)
{
    if (current() == 0)
        return false;
    // Upper-casing happens before the comparison, so "dupont" typed over "DUPONT" counts as
    // unchanged.
    const QString text = isUpperCaseField(field) ? typed.toUpper() : typed;
    const QVariant old = m_list->value(field);
    // An unchanged value answers true without any write; the comparison is on the text.
    if (old.toString() == text)
        return true;
    // The duplicate check runs only for Societe and only when the cleaned name is not empty.
    if (field == QLatin1String("Societe") && !RowHelpers::name(text).isEmpty() &&
        FournisseurExiste(text, current()))
        throw Refusal(QStringLiteral("Le fournisseur ") + RowHelpers::name(text) +
                          QStringLiteral(" existe déjà !"),
                      Ui::Icon::Warning, QStringLiteral("Erreur"));
    try {
        m_list->setValue(field, text);
        m_list->Update();
        return true;
    } catch (const AppException&) {
        // A failed Update leaves the edit pending; cancelling it lets the row show its old value
        // again before the failure goes on.
        if (m_list->isEditing())
            m_list->CancelUpdate();
        throw;
    }
}

QStringList SupplierFile::ChercherLocalites(const QString& code)
{
    return m_postalCodes->Localites(code);
}

QString SupplierFile::ChercherLocalite(const QString& code)
{
    // Empty when the code has no town; otherwise the first town that PostalCodes answered.
    const QStringList towns = ChercherLocalites(code);
    return towns.isEmpty() ? QString() : towns.first();
}
