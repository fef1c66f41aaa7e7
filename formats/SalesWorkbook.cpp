/*
 * Reads one worksheet of a workbook through FreeXL and hands its cells back as typed QVariants.
 * open() frees any earlier handle, finds the sheet by name, reads its dimensions and caches the
 * trimmed names of row 0. value() addresses lines below that header row, and cellAt() addresses
 * raw rows. verify() and verifyBytes() re-read the file's own records through CompoundFile and
 * Biff and turn any Damaged into a NotAWorkbook error. close() resets every field, so an object
 * can be reopened or destroyed at any point.
 */
#include "SalesWorkbook.h"

#include "BiffSheet.h"
#include "CompoundFile.h"
#include "core/AppException.h"

#include <QDateTime>
#include <QFile>
#include <freexl.h>

using Damaged = Biff::Damaged;

SalesWorkbook::~SalesWorkbook()
{
    // Frees the FreeXL handle, if any.
    close();
}

void SalesWorkbook::close()
{
    // Safe to call twice or before any open(): the handle is null afterwards and the counts are
    // zero.
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    m_rows = 0;
    m_cols = 0;
    m_columns.clear();
}

void SalesWorkbook::open(const QString& path, const QString& sheet)
{
    // Reuse drops the previous sheet first, so no rows, columns or names of an earlier file
    // remain.
    close();
    m_path = path;
    m_sheet = sheet;
    const QByteArray name = QFile::encodeName(path);
    const void* handle = nullptr;
    if (freexl_open(name.constData(), &handle) != FREEXL_OK) {
        // FreeXL may have set a handle even on failure, so it is freed before throwing.
        if (handle)
            freexl_close(handle);
        throw AppException(NotAWorkbook,
                           QStringLiteral("Classeur illisible : ce fichier n'est pas un classeur "
                                          "Excel lisible."));
    }
    m_handle = handle;
    unsigned int sheets = 0;
    // If the info call fails, sheets stays 0 and no named sheet can match.
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    // An empty name takes index 0 when there is any sheet; otherwise -1 starts the search. For
    // sheets "Ventes" and "Stock", the name "stock" gives 1.
    int chosen = sheet.isEmpty() && sheets > 0 ? 0 : -1;
    for (unsigned int i = 0; i < sheets && chosen < 0; ++i) {
        const char* sheetName = nullptr;
        if (freexl_get_worksheet_name(m_handle, quint16(i), &sheetName) == FREEXL_OK && sheetName &&
            QString::fromUtf8(sheetName).compare(sheet, Qt::CaseInsensitive) == 0)
            chosen = int(i);
    }
    // FreeXL found no such sheet. If the file's own sheet list has it (offset >= 0), FreeXL lost
    // it, so the file is damaged. A Damaged thrown while reading that list also means damage. Only
    // when neither applies is the sheet reported as missing.
    if (chosen < 0) {
        // The handle is freed before any of the throws below.
        close();
        // The reader may lose a sheet of a damaged workbook: its own list tells.
        QString damage;
        QFile f(path);
        try {
            if (f.open(QIODevice::ReadOnly) &&
                Biff::sheetOffset(CompoundFile::workbookStream(f.readAll()), sheet) >= 0)
                damage = QStringLiteral("la feuille « %1 » est abîmée").arg(sheet);
        } catch (const Damaged& d) {
            damage = d.why;
        }
        if (!damage.isEmpty())
            throw AppException(NotAWorkbook,
                               QStringLiteral("Classeur illisible : %1.").arg(damage));
        throw AppException(NoSuchSheet,
                           QStringLiteral("Le classeur n'a pas de feuille « %1 ».").arg(sheet));
    }
    // The sheet is there but its records cannot be read: the file is damaged.
    if (freexl_select_active_worksheet(m_handle, quint16(chosen)) != FREEXL_OK ||
        freexl_worksheet_dimensions(m_handle, &m_rows, &m_cols) != FREEXL_OK) {
        // Frees the handle so a failed open leaves the object closed.
        close();
        throw AppException(
            NotAWorkbook,
            QStringLiteral("Classeur illisible : la feuille « %1 » est abîmée.").arg(sheet));
    }
    // Gives m_columns exactly m_cols entries; a sheet with no rows gets an empty name for every
    // column.
    for (unsigned short c = 0; c < m_cols; ++c) {
        const QVariant v = m_rows > 0 ? cellAt(0, c) : QVariant();
        m_columns << (v.isNull() ? QString() : v.toString().trimmed());
    }
}

void SalesWorkbook::verify() const
{
    QFile f(m_path);
    // Needs an open workbook, and re-reads the file from the path given to open().
    if (!m_handle || !f.open(QIODevice::ReadOnly))
        throw AppException(
            NotAWorkbook, QStringLiteral("Classeur illisible : le fichier ne peut pas être relu."));
    // Checks the records against the row and column counts FreeXL reported.
    verifyBytes(f.readAll(), m_sheet, m_rows, m_cols);
}

void SalesWorkbook::verifyBytes(const QByteArray& file, const QString& sheet, unsigned rows,
                                unsigned short columns)
{
    try {
        const QByteArray s = CompoundFile::workbookStream(file);
        // Finds the sheet's records in the workbook stream and checks them against those counts;
        // any Damaged becomes NotAWorkbook with its reason.
        Biff::checkSheet(s, Biff::sheetOffset(s, sheet), rows, columns);
    } catch (const Damaged& d) {
        throw AppException(NotAWorkbook, QStringLiteral("Classeur illisible : %1.").arg(d.why));
    }
}

QVariant SalesWorkbook::value(int line, int column) const
{
    // Lines exclude the header, so the valid range is 0 to lineCount() - 1.
    if (line < 0 || line >= lineCount() || column < 0 || column >= m_cols)
        return QVariant();
    const QVariant v = cellAt(unsigned(line) + 1, quint16(column));
    // An empty text becomes null here, so a blank cell and an empty text look the same to callers;
    // cellAt() keeps the empty text.
    return v.typeId() == QMetaType::QString && v.toString().isEmpty() ? QVariant() : v;
}

QVariant SalesWorkbook::cellAt(unsigned row, unsigned short column) const
{
    // With no open sheet or out of range, the result is null rather than an error.
    if (!m_handle || row >= m_rows || column >= m_cols)
        return QVariant();
    FreeXL_CellValue v;
    // A cell FreeXL cannot read also gives null.
    if (freexl_get_cell_value(m_handle, row, column, &v) != FREEXL_OK)
        return QVariant();
    switch (v.type) {
    case FREEXL_CELL_INT:
        return QVariant(qlonglong(v.value.int_value));
    case FREEXL_CELL_DOUBLE:
        return QVariant(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        // Inline and shared-string text both arrive as UTF-8.
        return QVariant(QString::fromUtf8(v.value.text_value));
    case FREEXL_CELL_DATE:
        // FreeXL gives dates as text; text that does not parse yields an invalid QDate.
        return QVariant(QDate::fromString(QString::fromLatin1(v.value.text_value),
                                          QStringLiteral("yyyy-MM-dd")));
    case FREEXL_CELL_DATETIME: {
        // Wall-clock time: no time zone, so that no date falls in a daylight-saving gap.
        const QString text = QString::fromLatin1(v.value.text_value);
        // The text holds the date in characters 0 to 9 and the time in characters 11 to 18; a time
        // that does not parse becomes midnight.
        const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime t = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        return QVariant(QDateTime(d, t.isValid() ? t : QTime(0, 0), Qt::UTC));
    }
    case FREEXL_CELL_TIME:
        return QVariant(
            QTime::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("HH:mm:ss")));
    default:
        // Any other cell type, empty cells included, gives null.
        return QVariant();
    }
}
