/*
 * Writes rows beneath a header row, and starts a new sheet named "Name (n)" with the header again
 * once a sheet reaches XlsWorkbook::MaxRows. The constructor opens the first sheet.
 */
#include "XlsTableWriter.h"

#include "XlsWorkbook.h"

XlsTableWriter::XlsTableWriter(XlsWorkbook& workbook, const QString& sheetName,
                               const QStringList& headers, const QList<int>& columnStyles)
    : m_wb(workbook), m_name(sheetName), m_headers(headers), m_styles(columnStyles)
{
    startSheet();
}

void XlsTableWriter::startSheet()
{
    ++m_sheets;
    // The first sheet keeps the plain name; the second is "Name (2)".
    m_wb.addSheet(m_sheets == 1 ? m_name : QStringLiteral("%1 (%2)").arg(m_name).arg(m_sheets));
    for (int c = 0; c < m_headers.size(); ++c)
        m_wb.setCell(0, c, m_headers[c]);
    m_row = 1;
}

void XlsTableWriter::addRow(const QVariantList& values)
{
    if (m_row >= XlsWorkbook::MaxRows)
        startSheet();
    for (int c = 0; c < values.size(); ++c)
        m_wb.setCell(m_row, c, values[c], m_styles.value(c, -1));
    ++m_row;
    // Counts data rows across all sheets.
    ++m_rows;
}
