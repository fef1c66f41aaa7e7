#pragma once

#include "CompoundFile.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QtEndian>
#include <memory>

// The records of an Excel 97-2003 (BIFF8) workbook stream, walked with every length
// checked: what the structure check of a sheet and the reader below share.
namespace Biff
{

using Damaged = CompoundFile::Damaged;

inline quint16 u16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

inline quint32 u32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

enum : quint16 {
    Bof = 0x0809,
    Eof = 0x000A,
    BoundSheet = 0x0085,
    Dimensions = 0x0200,
    MulRk = 0x00BD,
    MulBlank = 0x00BE,
};

// The records of a cell: its row and its first and last columns. Throws Damaged.
bool cellRecord(quint16 id, const QByteArray& s, qsizetype at, quint16 length, quint32* row,
                quint16* first, quint16* last);

// Walks one substream from its BOF to its EOF (nested ones included), handing each
// record of its own level to the visitor, its own BOF and EOF included; answers where it
// ends.
template <typename Visit> qsizetype walk(const QByteArray& s, qsizetype at, Visit visit)
{
    if (at < 0 || at + 4 > s.size() || u16At(s, at) != Bof)
        throw Damaged{QStringLiteral("début de feuille introuvable")};
    int depth = 0;
    while (at + 4 <= s.size()) {
        const quint16 id = u16At(s, at);
        const quint16 length = u16At(s, at + 2);
        // No BIFF8 record is longer than this: a longer one is a damaged length.
        if (length > 8224 || at + 4 + length > s.size())
            throw Damaged{
                QStringLiteral("enregistrement de longueur impossible (octet %1)").arg(at)};
        if (id == Bof)
            ++depth;
        else if (id == Eof)
            --depth;
        if (depth == 1 || (id == Eof && depth == 0))
            visit(id, at + 4, length);
        if (depth == 0)
            return at + 4 + length;
        at += 4 + length;
    }
    throw Damaged{QStringLiteral("feuille coupée avant sa fin")};
}

// Where the named sheet (the first one for an empty name) starts in the workbook
// stream; -1 when the workbook has none of that name.
qsizetype sheetOffset(const QByteArray& s, const QString& sheet);

// The sheet at sheetAt against the rows and columns a reader gave: one dimensions
// record, every cell inside it, as many rows and columns as the cells fill.
void checkSheet(const QByteArray& s, qsizetype sheetAt, unsigned rows, unsigned short columns);

} // namespace Biff

// One sheet of a BIFF8 workbook read from its records, without FreeXL: its values as
// LibreOffice reads them (formula results, dates by their cell's number format in the
// spreadsheet's own calendar, seconds rounded as it shows them), typed as SalesWorkbook
// types them.
class BiffSheet
{
public:
    // The sheet (name ignoring case; the first one for an empty name), or null for a
    // workbook this reader leaves to FreeXL (not a compound file, not BIFF8, no such
    // sheet) or refuses: a BIFF8 workbook damaged, encrypted or holding what this reader
    // does not read, or a cell with no value to give (an error, a number that is none, a
    // date no column can hold). Then refusal, when given, gets the French message, which
    // names the cell or the damaged record, and the workbook must not be read otherwise.
    static std::unique_ptr<BiffSheet> read(const QByteArray& file, const QString& sheet,
                                           QString* refusal = nullptr);

    // As SalesWorkbook's.
    const QStringList& columns() const { return m_columns; }
    int lineCount() const { return m_rows > 0 ? int(m_rows - 1) : 0; }
    QVariant value(int line, int column) const;
    unsigned rowCount() const { return m_rows; }
    unsigned short columnCount() const { return m_cols; }
    QVariant cellAt(unsigned row, unsigned short column) const;

    // The kinds of a number by its cell's format.
    enum class Kind : quint8 { Empty, Integer, Real, Text, Date, DateTime, Time };

    // A date cell's serial as LibreOffice shows it: the day and the second of that day
    // (seconds cut, the last half second of a day carried into the next one). False for a serial
    // outside 30/12/1899 to 31/12/9999, which no date column holds.
    static bool serialToDateTime(double serial, bool from1904, QDate* day, int* second);

private:
    struct Cell {
        double number = 0; // Integer, Real, Date, DateTime, Time
        quint32 text = 0;  // Text: index in m_texts
        Kind kind = Kind::Empty;
    };
    unsigned m_rows = 0;
    unsigned short m_cols = 0;
    bool m_1904 = false;
    QList<Cell> m_cells;
    QStringList m_texts;
    QStringList m_columns;

    friend struct BiffReading;
};
