#pragma once

#include "Connection.h"

#include <optional>

class AppException;

// What both PostgreSQL drivers (libpq and psqlODBC) share: the schema's spelling of the
// names the server folds to lower case, the catalogue read with the server's own queries,
// and the failures told by the server's SQLSTATE.
namespace PgCatalog
{

// "nomsite" is "NomSite" again.
QString spelling(const QString& name);
QStringList primaryKey(Connection& c, const QString& table);
QStringList columnsOf(Connection& c, const QString& table);
bool isView(Connection& c, const QString& table);
QStringList tablesAndViews(Connection& c);
std::shared_ptr<const SqlDialect::ColumnTypes> columnTypes(Connection& c);
// The table's counter column and the sequence that numbers it; empty when it has none.
std::pair<QString, QString> identity(Connection& c, const QString& table);
// The failure of a state the server gave (23505 a duplicate, 23xxx another rule, 40001 and
// 40P01 a conflict, 08xxx and 57Pxx the server gone); null when the state says none of
// these.
std::optional<AppException> failureOfState(const QString& state, const QString& text);

} // namespace PgCatalog
