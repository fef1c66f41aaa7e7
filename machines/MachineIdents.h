#pragma once

#include <QString>

class Database;

// "Identifiant des ventes": the IdentMachine that a machine's sales files give, kept in
// MachineIdent (one per machine, one machine per identifier).
namespace MachineIdents
{

// The machine's identifier; empty when it has none.
QString read(Database& db, int machine);
// Sets the identifier (trimmed; empty removes it). Throws Refusal when it is too long or
// another machine has it; AppException when the database fails.
void write(Database& db, int machine, const QString& ident);

} // namespace MachineIdents
