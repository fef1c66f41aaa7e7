#include "XlsTemplate.h"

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
    for (unsigned r = 0; r < book.rowCount() && int(r) < rowCount; ++r) {
        QVariantList row;
        for (unsigned short c = 0; c < book.columnCount(); ++c) {
            const QVariant v = book.cellAt(r, c);
            // A template's cells as the site's program wrote them: whole numbers as int,
            // date-times on the local clock, times as their text.
            switch (v.typeId()) {
            case QMetaType::LongLong:
                row << QVariant(int(v.toLongLong()));
                break;
            case QMetaType::QDateTime:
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
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

// The bytes of the "Workbook" stream of an OLE2 compound file; empty when the file is
// not one or is damaged. Every index is checked: a template is a file from outside.
QByteArray workbookStream(const QByteArray& file)
{
    constexpr quint32 End = 0xFFFFFFFE;
    if (file.size() < 512 || !file.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return {};
    const int shift = le16(file, 30);
    const int miniShift = le16(file, 32);
    if (shift < 9 || shift > 16 || miniShift < 2 || miniShift >= shift)
        return {};
    const qsizetype sectorSize = qsizetype(1) << shift;
    const qsizetype miniSize = qsizetype(1) << miniShift;
    const qsizetype sectors = (file.size() - sectorSize) / sectorSize + 1;
    const auto sector = [&](quint32 n) -> QByteArray {
        const qsizetype at = sectorSize + qsizetype(n) * sectorSize;
        if (n >= quint32(sectors) || at + sectorSize > file.size())
            return {};
        return file.mid(at, sectorSize);
    };
    // The FAT, from the header's 109 entries and the DIFAT sectors after them.
    QList<quint32> fatSectors;
    const quint32 fatCount = le32(file, 44);
    for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
        fatSectors << le32(file, 76 + 4 * i);
    quint32 difat = le32(file, 68);
    for (int guard = 0; difat < End && quint32(fatSectors.size()) < fatCount && guard < sectors;
         ++guard) {
        const QByteArray s = sector(difat);
        if (s.isEmpty())
            return {};
        for (qsizetype i = 0; i + 4 < s.size() && quint32(fatSectors.size()) < fatCount; i += 4)
            fatSectors << le32(s, i);
        difat = le32(s, s.size() - 4);
    }
    QList<quint32> fat;
    for (quint32 n : fatSectors) {
        const QByteArray s = sector(n);
        if (s.isEmpty())
            return {};
        for (qsizetype i = 0; i < s.size(); i += 4)
            fat << le32(s, i);
    }
    const auto chain = [&](quint32 start) -> QByteArray {
        QByteArray out;
        for (qsizetype guard = 0; start < End && guard < sectors; ++guard) {
            const QByteArray s = sector(start);
            if (s.isEmpty() || start >= quint32(fat.size()))
                return {};
            out += s;
            start = fat.at(start);
        }
        return out;
    };
    const QByteArray directory = chain(le32(file, 48));
    quint32 rootStart = End, start = End, size = 0;
    bool found = false;
    for (qsizetype e = 0; e + 128 <= directory.size(); e += 128) {
        const int nameBytes = qBound(0, int(le16(directory, e + 64)) - 2, 62);
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(directory.constData() + e), nameBytes / 2);
        const quint8 type = quint8(directory[e + 66]);
        if (type == 5)
            rootStart = le32(directory, e + 116);
        else if (type == 2 && !found &&
                 (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0 ||
                  name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0)) {
            start = le32(directory, e + 116);
            size = le32(directory, e + 120);
            found = true;
        }
    }
    if (!found)
        return {};
    QByteArray stream;
    if (size < le32(file, 56)) {
        // Small streams live in the mini stream, with their own allocation table.
        const QByteArray mini = chain(rootStart);
        const QByteArray miniFatBytes = chain(le32(file, 60));
        for (qsizetype guard = 0; start < End && guard < miniFatBytes.size() / 4; ++guard) {
            const qsizetype at = qsizetype(start) * miniSize;
            if (at + miniSize > mini.size() || qsizetype(start) * 4 + 4 > miniFatBytes.size())
                return {};
            stream += mini.mid(at, miniSize);
            start = le32(miniFatBytes, qsizetype(start) * 4);
        }
    } else {
        stream = chain(start);
    }
    return stream.size() >= qsizetype(size) ? stream.left(size) : QByteArray();
}

} // namespace

namespace XlsTemplate
{

bool readColumnWidths(const QString& path, const QString& sheet, QMap<int, int>* widths,
                      QString* error)
{
    widths->clear();
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Le modèle « %1 » ne peut pas être lu.").arg(path));
    const QByteArray biff = workbookStream(f.readAll());
    if (biff.isEmpty())
        return fail(QStringLiteral("Le modèle « %1 » ne peut pas être lu.").arg(path));
    // The globals name each sheet (BOUNDSHEET) with the offset of its records.
    QList<quint32> offsets;
    qsizetype chosen = sheet.isEmpty() ? 0 : -1;
    qsizetype at = 0;
    while (at + 4 <= biff.size()) {
        const quint16 type = le16(biff, at);
        const quint16 length = le16(biff, at + 2);
        if (at + 4 + length > biff.size())
            break;
        if (type == 0x0085 && length >= 8) {
            offsets << le32(biff, at + 4);
            const int chars = quint8(biff[at + 10]);
            const bool wide = quint8(biff[at + 11]) & 1;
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
    if (chosen < 0 || chosen >= offsets.size())
        return fail(
            QStringLiteral("La feuille « %1 » est absente du modèle « %2 ».").arg(sheet, path));
    at = offsets.at(chosen);
    while (at + 4 <= biff.size()) {
        const quint16 type = le16(biff, at);
        const quint16 length = le16(biff, at + 2);
        if (at + 4 + length > biff.size() || type == 0x000A)
            break;
        if (type == 0x007D && length >= 6) {
            // Some writers let the last range run to column 256: kept within the sheet.
            const int first = le16(biff, at + 4);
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
