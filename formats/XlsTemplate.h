#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

class XlsWorkbook;

// Reads an existing .xls (a site's template) with FreeXL.
namespace XlsTemplate
{

// The first rows of a sheet (the first sheet when the name is empty), as cell values:
// texts, numbers, QDate / QDateTime, null for empty cells. False when the file cannot
// be read; error says why.
bool readRows(const QString& path, const QString& sheet, int rowCount, QList<QVariantList>* rows,
              QString* error = nullptr);

// The column widths a sheet sets (COLINFO records), in 1/256 of a character by column
// number. FreeXL does not read them, so the compound file is read here. False when the
// file cannot be read; error says why.
bool readColumnWidths(const QString& path, const QString& sheet, QMap<int, int>* widths,
                      QString* error = nullptr);

// Gives the current sheet of the workbook those widths.
void copyColumnWidths(XlsWorkbook& workbook, const QMap<int, int>& widths);

// Writes those rows at the top of the current sheet of the workbook (row 0 on).
void copyRows(XlsWorkbook& workbook, const QList<QVariantList>& rows, int style = -1);

} // namespace XlsTemplate
