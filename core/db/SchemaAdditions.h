#pragma once

#include <QStringList>

class Database;

// What this version added to the schema, brought to a database made by an older one when
// it is opened: the missing tables (with their indexes) and columns, written as the
// shipped script of the engine writes them. Nothing existing is changed.
namespace SchemaAdditions
{
// The tables and columns ("Table.Colonne") added; an empty database (no schema yet) and
// an account without the right to change the schema are left as they are.
QStringList apply(Database& db);
} // namespace SchemaAdditions
