#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariant>

// The program's one FreeXL reader: one sheet of an .xls workbook (a machine's sales
// file, a site's template), as a table whose first row names the columns. Values are
// typed as the cells are: qlonglong, double, QString, QDate, QDateTime, QTime; an empty
// cell is a null QVariant.
class SalesWorkbook
{
public:
    SalesWorkbook() = default;
    ~SalesWorkbook();
    SalesWorkbook(const SalesWorkbook&) = delete;
    SalesWorkbook& operator=(const SalesWorkbook&) = delete;

    // Opens the file and selects the sheet (name ignoring case; the first sheet when the
    // name is empty). Throws AppException with the reason: not a readable workbook, or no
    // such sheet.
    void open(const QString& path, const QString& sheet);
    void close();
    // Walks the selected sheet's records against what the reader made of them: one
    // dimensions record, every cell inside it, as many rows as the cells fill, no record
    // running past its stream. Throws AppException (NotAWorkbook) with the fault.
    void verify() const;
    // The same on a file's bytes, against the rows and columns the reader gave.
    static void verifyBytes(const QByteArray& file, const QString& sheet, unsigned rows,
                            unsigned short columns);

    // Column names of the first row, trimmed; an empty name for an unnamed column.
    const QStringList& columns() const { return m_columns; }
    // Lines below the header.
    int lineCount() const { return m_rows > 0 ? int(m_rows - 1) : 0; }
    // Line 0 is the first line below the header.
    QVariant value(int line, int column) const;

    // The whole sheet, header row included, as the cells hold them: an empty text cell
    // is an empty text, not a null.
    unsigned rowCount() const { return m_rows; }
    unsigned short columnCount() const { return m_cols; }
    QVariant cellAt(unsigned row, unsigned short column) const;

    static constexpr long NotAWorkbook = 3274; // "external table is not in the expected format"
    static constexpr long NoSuchSheet = 3011;  // "object not found"

private:
    QString m_path;
    QString m_sheet;
    const void* m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_cols = 0;
    QStringList m_columns;
};
