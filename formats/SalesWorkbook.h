#pragma once

#include <QStringList>
#include <QVariant>

// One sheet of a machine's .xls workbook read with FreeXL, as a table whose first row
// names the columns. Values are typed as the cells are: qlonglong, double, QString,
// QDate, QDateTime, QTime; an empty cell is a null QVariant.
class SalesWorkbook
{
public:
    SalesWorkbook() = default;
    ~SalesWorkbook();
    SalesWorkbook(const SalesWorkbook&) = delete;
    SalesWorkbook& operator=(const SalesWorkbook&) = delete;

    // Opens the file and selects the sheet (name ignoring case). Throws AppException
    // with the reason: not a readable workbook, or no such sheet.
    void open(const QString& path, const QString& sheet);
    void close();

    // Column names of the first row, trimmed; an empty name for an unnamed column.
    const QStringList& columns() const { return m_columns; }
    // Lines below the header.
    int lineCount() const { return m_rows > 0 ? int(m_rows - 1) : 0; }
    // Line 0 is the first line below the header.
    QVariant value(int line, int column) const;

    static constexpr long NotAWorkbook = 3274; // "external table is not in the expected format"
    static constexpr long NoSuchSheet = 3011;  // "object not found"

private:
    QVariant cell(unsigned row, unsigned short column) const;

    const void* m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_cols = 0;
    QStringList m_columns;
};
