#pragma once

#include <QList>
#include <QString>
#include <sys/resource.h>

// Shared by the benches.

// The middle value (the mean of the two middle ones for an even count).
double median(QList<double> values);

// Processor time in ms, user and system, of this process (RUSAGE_SELF) or of its finished
// children (RUSAGE_CHILDREN).
double cpuMs(int who);

// A machine's workbook of sales as the machines leave it: written as CSV, converted to
// .xls by LibreOffice (soffice). Sale numbers run from firstNumber + 1; the path of the
// workbook, or empty when LibreOffice could not write it.
QString makeSalesWorkbook(const QString& folder, int lines, qint64 firstNumber = 70000);
