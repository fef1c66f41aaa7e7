#pragma once

#include <QString>

// A machine's workbook of sales as the machines leave it: written as CSV, converted to
// .xls by LibreOffice (soffice). Sale numbers run from firstNumber + 1; the path of the
// workbook, or empty when LibreOffice could not write it.
QString makeSalesWorkbook(const QString& folder, int lines, qint64 firstNumber = 70000);
