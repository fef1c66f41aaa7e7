#include "SalesWorkbook.h"

#include "CompoundFile.h"
#include "core/AppException.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <freexl.h>

namespace
{

using Damaged = CompoundFile::Damaged;

quint16 u16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32At(const QByteArray& b, qsizetype at)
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

// The records of a cell: its row and its first and last columns.
bool cellRecord(quint16 id, const QByteArray& s, qsizetype at, quint16 length, quint32* row,
                quint16* first, quint16* last)
{
    switch (id) {
    case 0x0006: // FORMULA
    case 0x00D6: // RSTRING
    case 0x00FD: // LABELSST
    case 0x0201: // BLANK
    case 0x0203: // NUMBER
    case 0x0204: // LABEL
    case 0x0205: // BOOLERR
    case 0x027E: // RK
        if (length < 6)
            throw Damaged{QStringLiteral("cellule trop courte")};
        *row = u16At(s, at);
        *first = *last = u16At(s, at + 2);
        return true;
    case MulRk:
    case MulBlank:
        if (length < 6)
            throw Damaged{QStringLiteral("cellules trop courtes")};
        *row = u16At(s, at);
        *first = u16At(s, at + 2);
        *last = u16At(s, at + length - 2);
        if (*last < *first)
            throw Damaged{QStringLiteral("suite de cellules à l'envers")};
        return true;
    default:
        return false;
    }
}

// Walks one substream from its BOF to its EOF (nested ones included), handing each
// record of its own level to the visitor.
template <typename Visit> void walk(const QByteArray& s, qsizetype at, Visit visit)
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
        else if (id == Eof && --depth == 0)
            return;
        else if (depth == 1)
            visit(id, at + 4, length);
        at += 4 + length;
    }
    throw Damaged{QStringLiteral("feuille coupée avant sa fin")};
}

// Where the named sheet (the first one for an empty name) starts in the workbook
// stream; -1 when the workbook has none of that name.
qsizetype sheetOffset(const QByteArray& s, const QString& sheet)
{
    qsizetype found = -1;
    bool first = true;
    walk(s, 0, [&](quint16 id, qsizetype at, quint16 length) {
        if (id != BoundSheet || found >= 0)
            return;
        if (length < 8)
            throw Damaged{QStringLiteral("liste des feuilles abîmée")};
        const int chars = quint8(s.at(at + 6));
        const bool wide = s.at(at + 7) & 1;
        if (8 + chars * (wide ? 2 : 1) > length)
            throw Damaged{QStringLiteral("nom de feuille coupé")};
        const QString name =
            wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(s.constData() + at + 8),
                                      chars)
                 : QString::fromLatin1(s.constData() + at + 8, chars);
        if ((sheet.isEmpty() && first) || name.compare(sheet, Qt::CaseInsensitive) == 0)
            found = qsizetype(u32At(s, at));
        first = false;
    });
    return found;
}

} // namespace

SalesWorkbook::~SalesWorkbook()
{
    close();
}

void SalesWorkbook::close()
{
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    m_rows = 0;
    m_cols = 0;
    m_columns.clear();
}

void SalesWorkbook::open(const QString& path, const QString& sheet)
{
    close();
    m_path = path;
    m_sheet = sheet;
    const QByteArray name = QFile::encodeName(path);
    const void* handle = nullptr;
    if (freexl_open(name.constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        throw AppException(NotAWorkbook,
                           QStringLiteral("Classeur illisible : ce fichier n'est pas un classeur "
                                          "Excel lisible."));
    }
    m_handle = handle;
    unsigned int sheets = 0;
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    int chosen = sheet.isEmpty() && sheets > 0 ? 0 : -1;
    for (unsigned int i = 0; i < sheets && chosen < 0; ++i) {
        const char* sheetName = nullptr;
        if (freexl_get_worksheet_name(m_handle, quint16(i), &sheetName) == FREEXL_OK && sheetName &&
            QString::fromUtf8(sheetName).compare(sheet, Qt::CaseInsensitive) == 0)
            chosen = int(i);
    }
    if (chosen < 0) {
        close();
        // The reader may lose a sheet of a damaged workbook: its own list tells.
        QString damage;
        QFile f(path);
        try {
            if (f.open(QIODevice::ReadOnly) &&
                sheetOffset(CompoundFile::workbookStream(f.readAll()), sheet) >= 0)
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
        close();
        throw AppException(
            NotAWorkbook,
            QStringLiteral("Classeur illisible : la feuille « %1 » est abîmée.").arg(sheet));
    }
    for (unsigned short c = 0; c < m_cols; ++c) {
        const QVariant v = m_rows > 0 ? cellAt(0, c) : QVariant();
        m_columns << (v.isNull() ? QString() : v.toString().trimmed());
    }
}

void SalesWorkbook::verify() const
{
    QFile f(m_path);
    if (!m_handle || !f.open(QIODevice::ReadOnly))
        throw AppException(
            NotAWorkbook, QStringLiteral("Classeur illisible : le fichier ne peut pas être relu."));
    verifyBytes(f.readAll(), m_sheet, m_rows, m_cols);
}

void SalesWorkbook::verifyBytes(const QByteArray& file, const QString& sheet, unsigned rows,
                                unsigned short columns)
{
    try {
        const QByteArray s = CompoundFile::workbookStream(file);
        const qsizetype sheetAt = sheetOffset(s, sheet);
        int dimensions = 0;
        quint32 top = 0, bottom = 0, left = 0, right = 0; // the dimensions, ends excluded
        qint64 lastRow = -1, lastColumn = -1;
        QList<std::pair<quint32, quint16>> outside;
        walk(s, sheetAt, [&](quint16 id, qsizetype at, quint16 length) {
            if (id == Dimensions) {
                if (length < 14)
                    throw Damaged{QStringLiteral("dimensions de la feuille coupées")};
                ++dimensions;
                top = u32At(s, at);
                bottom = u32At(s, at + 4);
                left = u16At(s, at + 8);
                right = u16At(s, at + 10);
                return;
            }
            quint32 row = 0;
            quint16 from = 0, to = 0;
            if (!cellRecord(id, s, at, length, &row, &from, &to))
                return;
            if (row < top || row >= bottom || from < left || to >= right)
                outside.append({row, from});
            lastRow = std::max<qint64>(lastRow, row);
            lastColumn = std::max<qint64>(lastColumn, to);
        });
        if (dimensions != 1)
            throw Damaged{QStringLiteral("%1 enregistrement(s) de dimensions dans la feuille")
                              .arg(dimensions)};
        if (!outside.isEmpty())
            throw Damaged{QStringLiteral("cellule ligne %1, colonne %2 hors des dimensions "
                                         "de la feuille")
                              .arg(outside.first().first + 1)
                              .arg(outside.first().second + 1)};
        if (qint64(rows) != lastRow + 1 || qint64(columns) != lastColumn + 1)
            throw Damaged{QStringLiteral("la feuille annonce %1 ligne(s) et %2 colonne(s), ses "
                                         "cellules en remplissent %3 et %4")
                              .arg(rows)
                              .arg(columns)
                              .arg(lastRow + 1)
                              .arg(lastColumn + 1)};
    } catch (const Damaged& d) {
        throw AppException(NotAWorkbook, QStringLiteral("Classeur illisible : %1.").arg(d.why));
    }
}

QVariant SalesWorkbook::value(int line, int column) const
{
    if (line < 0 || line >= lineCount() || column < 0 || column >= m_cols)
        return QVariant();
    const QVariant v = cellAt(unsigned(line) + 1, quint16(column));
    return v.typeId() == QMetaType::QString && v.toString().isEmpty() ? QVariant() : v;
}

QVariant SalesWorkbook::cellAt(unsigned row, unsigned short column) const
{
    if (!m_handle || row >= m_rows || column >= m_cols)
        return QVariant();
    FreeXL_CellValue v;
    if (freexl_get_cell_value(m_handle, row, column, &v) != FREEXL_OK)
        return QVariant();
    switch (v.type) {
    case FREEXL_CELL_INT:
        return QVariant(qlonglong(v.value.int_value));
    case FREEXL_CELL_DOUBLE:
        return QVariant(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return QVariant(QString::fromUtf8(v.value.text_value));
    case FREEXL_CELL_DATE:
        return QVariant(QDate::fromString(QString::fromLatin1(v.value.text_value),
                                          QStringLiteral("yyyy-MM-dd")));
    case FREEXL_CELL_DATETIME: {
        // Wall-clock time: no time zone, so that no date falls in a daylight-saving gap.
        const QString text = QString::fromLatin1(v.value.text_value);
        const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime t = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        return QVariant(QDateTime(d, t.isValid() ? t : QTime(0, 0), Qt::UTC));
    }
    case FREEXL_CELL_TIME:
        return QVariant(
            QTime::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("HH:mm:ss")));
    default:
        return QVariant();
    }
}
