/*
 * Copies a template into an XlsWorkbook. readRows() reads cells through SalesWorkbook and converts
 * their types, and copyRows() writes them back at the same positions. readColumnWidths() walks the
 * raw BIFF stream: first the globals, for each sheet's name and record offset, then the chosen
 * sheet's records, for column widths. copyColumnWidths() then applies those widths.
 */
#include "XlsTemplate.h"

#include "CompoundFile.h"
#include "SalesWorkbook.h"
#include "XlsWorkbook.h"
#include "core/AppException.h"

#include <QDateTime>
#include <QFile>

namespace XlsTemplate
{

bool readRows(const QString& path, const QString& sheet, int rowCount, QList<QVariantList>* rows,
              QString* error)
{
    // Cleared first, so a failed read leaves no rows.
    rows->clear();
    SalesWorkbook book;
    try {
        book.open(path, sheet);
    } catch (const AppException& e) {
        if (error)
            *error = e.number() == SalesWorkbook::NoSuchSheet
                         ? QStringLiteral("La feuille « %1 » est absente du modèle « %2 ».")
                               .arg(sheet, path)
                         : QStringLiteral("Le modèle « %1 » ne peut pas être lu.").arg(path);
        return false;
    }
    // The header row counts: with rowCount 3 only rows 0 to 2 are kept. Every row has
    // columnCount() cells.
    for (unsigned r = 0; r < book.rowCount() && int(r) < rowCount; ++r) {
        QVariantList row;
        for (unsigned short c = 0; c < book.columnCount(); ++c) {
            const QVariant v = book.cellAt(r, c);
            // A template's cells as the site's program wrote them: whole numbers as int,
            // date-times on the local clock, times as their text.
            switch (v.typeId()) {
            case QMetaType::LongLong:
                // Narrowed to int.
                row << QVariant(int(v.toLongLong()));
                break;
            case QMetaType::QDateTime:
                // The same date and time, rebuilt without the UTC spec that SalesWorkbook gives
                // them.
                row << QVariant(QDateTime(v.toDateTime().date(), v.toDateTime().time()));
                break;
            case QMetaType::QTime:
                row << QVariant(v.toTime().toString(QStringLiteral("HH:mm:ss")));
                break;
            default:
                row << v;
                break;
            }
        }
        rows->append(row);
    }
    return true;
}

void copyRows(XlsWorkbook& workbook, const QList<QVariantList>& rows, int style)
{
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isNull())
                workbook.setCell(r, c, rows[r][c], style);
}

} // namespace XlsTemplate

namespace
{

quint16 le16(const QByteArray& b, qsizetype at)
{
    // Little-endian; callers keep at + 1 inside the array.
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

} // namespace

namespace XlsTemplate
{

bool readColumnWidths(const QString& path, const QString& sheet, QMap<int, int>* widths,
                      QString* error)
{
    widths->clear();
    // Sets the message, if requested, and returns false for the caller to return.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Le modèle « %1 » ne peut pas être lu.").arg(path));
    QByteArray biff;
    try {
        biff = CompoundFile::workbookStream(f.readAll());
    } catch (const CompoundFile::Damaged&) {
    }
    if (biff.isEmpty())
        return fail(QStringLiteral("Le modèle « %1 » ne peut pas être lu.").arg(path));
    // The globals name each sheet (BOUNDSHEET) with the offset of its records.
    QList<quint32> offsets;
    // An empty name takes the first sheet record found.
    qsizetype chosen = sheet.isEmpty() ? 0 : -1;
    qsizetype at = 0;
    while (at + 4 <= biff.size()) {
        const quint16 type = le16(biff, at);
        const quint16 length = le16(biff, at + 2);
        // A record running past the stream ends the walk.
        if (at + 4 + length > biff.size())
            break;
        // Each sheet record holds its record offset at +4, the name length at +10, a flag at +11
        // whose bit 0 marks a UTF-16 name, and the name from +12.
        if (type == 0x0085 && length >= 8) {
            offsets << le32(biff, at + 4);
            const int chars = quint8(biff[at + 10]);
            const bool wide = quint8(biff[at + 11]) & 1;
            // mid() returns fewer bytes when the name runs past the stream.
            const QByteArray raw = biff.mid(at + 12, chars * (wide ? 2 : 1));
            const QString name =
                wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()),
                                          raw.size() / 2)
                     : QString::fromLatin1(raw);
            if (chosen < 0 && name.compare(sheet, Qt::CaseInsensitive) == 0)
                chosen = offsets.size() - 1;
        }
        at += 4 + length;
        if (type == 0x000A) // end of the globals
            break;
    }
    // Also covers an empty name in a workbook with no sheet records.
    if (chosen < 0 || chosen >= offsets.size())
        return fail(
            QStringLiteral("La feuille « %1 » est absente du modèle « %2 ».").arg(sheet, path));
    // Jumps to the sheet's own records and reads them up to its end record.
    at = offsets.at(chosen);
    while (at + 4 <= biff.size()) {
        const quint16 type = le16(biff, at);
        const quint16 length = le16(biff, at + 2);
        if (at + 4 + length > biff.size() || type == 0x000A)
            break;
        // The record gives the first column at +4, the last at +6 and the width at +8; a later
        // record overwrites an earlier one for the same column.
        if (type == 0x007D && length >= 6) {
            // Some writers let the last range run to column 256: kept within the sheet.
            const int first = le16(biff, at + 4);
            // A last column of 256 becomes 255: the range 250 to 256 sets 250 to 255.
            const int last = qMin(int(le16(biff, at + 6)), 255);
            for (int c = first; c <= last; ++c)
                widths->insert(c, le16(biff, at + 8));
        }
        at += 4 + length;
    }
    return true;
}

void copyColumnWidths(XlsWorkbook& workbook, const QMap<int, int>& widths)
{
    for (auto it = widths.begin(); it != widths.end(); ++it)
        workbook.setColumnWidth(it.key(), it.value() / 256.0);
}

} // namespace XlsTemplate
