#pragma once

#include "core/Periode.h"

#include <QDate>
#include <QString>

class Database;
struct AppSettings;

// The spreadsheet export of the sales: every sale line of a period, with its sale's
// header, in the sheet "Ventes" of an Excel 97-2003 workbook.
namespace ExportVentesXLS
{

struct Result {
    qint64 lines = 0;
    int sheets = 1;
};

// The columns of the sheet, in order.
QStringList Colonnes();

// Writes the workbook (replaced through a temporary file). Throws AppException: 70 when
// the file is open in a spreadsheet program (its lock file is beside it), others from
// the database or the disk.
Result Exporter(Database& db, const Periode& periode, const QString& path);

// "exportventes.xls" in the application folder, or in the user's documents folder when
// the application folder cannot be written (inDocuments then set).
QString Destination(const AppSettings& settings, bool* inDocuments = nullptr);

} // namespace ExportVentesXLS
