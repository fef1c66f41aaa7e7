/*
 * Reads and writes a machine's single sales identifier in MachineIdent. write trims and validates
 * the text, checks that no other machine holds it, then replaces the machine's row inside one
 * transaction.
 */
#include "MachineIdents.h"

#include "core/Refusal.h"
#include "core/db/Database.h"

namespace MachineIdents
{

QString read(Database& db, int machine)
{
    // A machine without a row yields an empty string.
    return db
        .queryNative(QStringLiteral("SELECT IdentMachine FROM MachineIdent WHERE NoMachine = ?"),
                     {machine})
        .rows.value(0)
        .value(0)
        .toString();
}

void write(Database& db, int machine, const QString& ident)
{
    const QString text = ident.trimmed();
    // Length is checked after trimming, so surrounding spaces do not count.
    if (text.size() > 50)
        throw Refusal(QStringLiteral("L'identifiant des ventes a 50 caractères au plus."),
                      Ui::Icon::Warning);
    // The sales name their machine ignoring case, as the identifiers are compared.
    if (!text.isEmpty()) {
        const auto other = db.queryNative(
            QStringLiteral(
                "SELECT NoMachine FROM MachineIdent WHERE IdentMachine = ? AND NoMachine <> ?"),
            {text, machine});
        if (!other.rows.isEmpty())
            throw Refusal(QStringLiteral("L'identifiant « %1 » est déjà celui de la machine %2.")
                              .arg(text)
                              .arg(other.rows[0].value(0).toInt()),
                          Ui::Icon::Warning);
    }
    // The delete and the insert are committed together; an exception before commit skips the
    // commit. An empty identifier only removes the row.
    Database::Transaction t(db);
    db.executeNative(QStringLiteral("DELETE FROM MachineIdent WHERE NoMachine = ?"), {machine});
    if (!text.isEmpty()) {
        try {
            db.executeNative(
                QStringLiteral("INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (?, ?)"),
                {machine, text});
        } catch (const AppException& e) {
            // Another workstation gave it to another machine in the meantime.
            Database::rethrowRefused(
                e, QStringLiteral("L'identifiant « %1 » est déjà celui d'une autre machine.")
                       .arg(text));
        }
    }
    t.commit();
}

} // namespace MachineIdents
