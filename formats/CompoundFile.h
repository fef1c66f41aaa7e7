#pragma once

#include <QByteArray>
#include <QString>

// The OLE2 compound file around an Excel 97-2003 workbook. A file from outside: every
// index is checked and every sector chain is followed with a bound.
namespace CompoundFile
{

// A fault of the file's structure, said in French.
struct Damaged {
    QString why;
};

// The bytes of the "Workbook" (or "Book") stream; throws Damaged. plainDirectory, when
// given, tells whether the directory is as the usual writers leave it: the root entry
// first, it and the stream named exactly, NUL included, every chain read closed by the
// end-of-chain mark.
QByteArray workbookStream(const QByteArray& file, bool* plainDirectory = nullptr);

} // namespace CompoundFile
