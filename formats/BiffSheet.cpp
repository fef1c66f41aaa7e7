#include "BiffSheet.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Biff
{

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

void checkSheet(const QByteArray& s, qsizetype sheetAt, unsigned rows, unsigned short columns)
{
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
        throw Damaged{
            QStringLiteral("%1 enregistrement(s) de dimensions dans la feuille").arg(dimensions)};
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
}

} // namespace Biff

using Biff::u16At;
using Biff::u32At;
using Kind = BiffSheet::Kind;

namespace
{

// A workbook this reader does not read: a BIFF8 one is refused, another left to FreeXL.
struct Unread {
};

// No sheet of that name: FreeXL says so.
struct NoSuchSheet {
};

quint8 u8At(const QByteArray& b, qsizetype at)
{
    return quint8(b.at(at));
}

// A text whole (a NUL in it is refused with its cell); a lone surrogate is not read.
QString text(QString t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            throw Unread{};
    }
    return t;
}

QString chars(const QByteArray& s, qsizetype at, qsizetype count, bool wide)
{
    return wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(s.constData() + at), count)
                : QString::fromLatin1(s.constData() + at, count);
}

// The shared strings: the SST record and its CONTINUE records read as one, a string's
// characters going on in the next record after a new flags byte.
class SharedStrings
{
public:
    SharedStrings(const QByteArray& s, const QList<std::pair<qsizetype, qsizetype>>& parts)
        : m_s(s), m_parts(parts), m_at(parts.first().first)
    {
    }

    QStringList read()
    {
        if (left() < 8)
            throw Unread{};
        const quint32 unique = u32At(m_s, m_at + 4);
        m_at += 8;
        QStringList out;
        // A count above what the records can hold is a lie: the workbook is refused.
        if (unique > quint32(m_s.size()) / 3)
            throw Unread{};
        out.reserve(qsizetype(unique));
        for (quint32 i = 0; i < unique; ++i)
            out << one();
        if (left() != 0 || m_k + 1 != m_parts.size())
            throw Unread{};
        return out;
    }

private:
    qsizetype left() const { return m_parts[m_k].second - m_at; }
    bool next()
    {
        if (m_k + 1 >= m_parts.size())
            return false;
        m_at = m_parts[++m_k].first;
        return true;
    }
    void skip(qint64 n)
    {
        while (n > 0) {
            if (left() == 0 && !next())
                throw Unread{};
            const qint64 step = std::min<qint64>(n, left());
            m_at += step;
            n -= step;
        }
    }
    QString one()
    {
        if (left() == 0 && !next())
            throw Unread{};
        if (left() < 3)
            throw Unread{};
        const quint16 count = u16At(m_s, m_at);
        const quint8 flags = u8At(m_s, m_at + 2);
        m_at += 3;
        // An empty shared string or flags no BIFF8 string has: not read, the workbook refused.
        if (count == 0 || (flags & ~0x0D))
            throw Unread{};
        quint32 runs = 0, extended = 0;
        if (flags & 0x08) {
            if (left() < 2)
                throw Unread{};
            runs = u16At(m_s, m_at);
            m_at += 2;
        }
        if (flags & 0x04) {
            if (left() < 4)
                throw Unread{};
            extended = u32At(m_s, m_at);
            m_at += 4;
        }
        bool wide = flags & 1;
        QString t;
        t.reserve(count);
        qsizetype remaining = count;
        while (remaining > 0) {
            if (left() == 0) {
                if (!next() || left() < 1 || (u8At(m_s, m_at) & ~1))
                    throw Unread{};
                wide = u8At(m_s, m_at) & 1;
                ++m_at;
            }
            const qsizetype n = std::min(remaining, left() / (wide ? 2 : 1));
            if (n == 0)
                throw Unread{};
            t += chars(m_s, m_at, n, wide);
            m_at += n * (wide ? 2 : 1);
            remaining -= n;
        }
        skip(qint64(runs) * 4 + extended);
        return text(std::move(t));
    }

    const QByteArray& m_s;
    const QList<std::pair<qsizetype, qsizetype>>& m_parts;
    int m_k = 0;
    qsizetype m_at;
};

// The kind of a custom number format by its date and time codes: quoted text, escaped
// characters, the character after "_" or "*" and bracketed colours or locales are not
// codes ("0\" mois\"" is a number); [h], [m] and [s] are elapsed times.
Kind customKind(const QString& format)
{
    bool d = false, m = false, y = false, h = false, s = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const char16_t c = format.at(i).toLower().unicode();
        switch (c) {
        case u'"': {
            const qsizetype close = format.indexOf(u'"', i + 1);
            i = close < 0 ? format.size() : close;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            ++i;
            break;
        case u'[': {
            const qsizetype close = format.indexOf(u']', i + 1);
            const QString inside =
                format.mid(i + 1, (close < 0 ? format.size() : close) - i - 1).toLower();
            if (!inside.isEmpty() &&
                std::all_of(inside.cbegin(), inside.cend(),
                            [&](QChar k) { return k == inside.at(0); }) &&
                (inside.at(0) == u'h' || inside.at(0) == u'm' || inside.at(0) == u's')) {
                h = h || inside.at(0) == u'h';
                m = m || inside.at(0) == u'm';
                s = s || inside.at(0) == u's';
            }
            i = close < 0 ? format.size() : close;
            break;
        }
        case u'd':
            d = true;
            break;
        case u'm':
            m = true;
            break;
        case u'y':
            y = true;
            break;
        case u'h':
            h = true;
            break;
        case u's':
            s = true;
            break;
        default:
            break;
        }
    }
    if (d && m && y && h)
        return Kind::DateTime;
    if (m && (d || y))
        return Kind::Date;
    if (m && (h || s))
        return Kind::Time;
    return Kind::Real;
}

Kind builtInKind(quint16 format)
{
    if (format >= 14 && format <= 17)
        return Kind::Date;
    if ((format >= 18 && format <= 21) || (format >= 45 && format <= 47))
        return Kind::Time;
    if (format == 22)
        return Kind::DateTime;
    return Kind::Empty;
}

// A cell the workbook is refused for, in the chosen sheet.
struct Refused {
    quint32 row;
    quint16 column;
    QString why;
    qsizetype at = -1; // a damaged record: where it starts in the workbook stream
};

// The records of a worksheet's own stream (BIFF8), but its cells': anything else there
// is a damaged record.
bool sheetRecord(quint16 id)
{
    static const quint16 ids[] = {
        0x000C, 0x000D, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x001A, 0x001B,
        0x001C, 0x001D, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x003C, 0x0041, 0x004D,
        0x0050, 0x0051, 0x0052, 0x0055, 0x005D, 0x005E, 0x005F, 0x0063, 0x007D, 0x0080, 0x0081,
        0x0082, 0x0083, 0x0084, 0x0090, 0x0094, 0x0095, 0x0097, 0x0098, 0x0099, 0x009B, 0x009D,
        0x009E, 0x00A0, 0x00A1, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B4, 0x00B5, 0x00B6,
        0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
        0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D8, 0x00D9, 0x00DD, 0x00E5, 0x00E9,
        0x00EC, 0x00ED, 0x00EF, 0x00F1, 0x00F2, 0x00F4, 0x00F6, 0x00F7, 0x00F8, 0x0100, 0x0101,
        0x0102, 0x0103, 0x015F, 0x01AD, 0x01B0, 0x01B1, 0x01B2, 0x01B5, 0x01B6, 0x01B8, 0x01BA,
        0x01BE, 0x01C2, 0x0200, 0x020B, 0x0225, 0x023E, 0x0800, 0x0801, 0x0802, 0x0803, 0x0804,
        0x0805, 0x0806, 0x0807, 0x0808, 0x080A, 0x080B, 0x080C, 0x080D, 0x080E, 0x080F, 0x0810,
        0x0812, 0x0813, 0x0814, 0x0850, 0x0851, 0x0852, 0x0853, 0x0854, 0x0855, 0x0856, 0x0857,
        0x0858, 0x0859, 0x085A, 0x085B, 0x085C, 0x085D, 0x085E, 0x085F, 0x0860, 0x0861, 0x0862,
        0x0864, 0x0866, 0x0867, 0x0868, 0x086B, 0x086C, 0x0871, 0x0872, 0x0874, 0x0876, 0x0877,
        0x0878, 0x0879, 0x087A, 0x087B, 0x087C, 0x087D, 0x087E, 0x087F, 0x0880, 0x0881, 0x0882,
        0x0883, 0x0884, 0x0885, 0x0886, 0x0887, 0x0888, 0x0889, 0x088A, 0x088B, 0x088C, 0x088D,
        0x088E, 0x088F, 0x0890, 0x0891, 0x0892, 0x0893, 0x0894, 0x0895, 0x0896, 0x0897, 0x0898,
        0x0899, 0x089A, 0x089B, 0x089C, 0x089D, 0x089E, 0x089F, 0x08A0, 0x08A1, 0x08A2, 0x08A3,
        0x08A4, 0x08A5, 0x08A6, 0x08A7, 0x08A8, 0x08C8};
    return std::binary_search(std::begin(ids), std::end(ids), id);
}

// The lengths of the sheet's records that have but one.
int fixedLength(quint16 id)
{
    switch (id) {
    case 0x000C: // CALCCOUNT
    case 0x000D: // CALCMODE
    case 0x000F: // REFMODE
    case 0x0011: // ITERATION
    case 0x0012: // PROTECT
    case 0x0013: // PASSWORD
    case 0x002A: // PRINTHEADERS
    case 0x002B: // PRINTGRIDLINES
    case 0x0055: // DEFCOLWIDTH
    case 0x005F: // SAVERECALC
    case 0x0063: // OBJPROTECT
    case 0x0081: // WSBOOL
    case 0x0082: // GRIDSET
    case 0x0083: // HCENTER
    case 0x0084: // VCENTER
    case 0x0099: // STANDARDWIDTH
    case 0x00DD: // SCENPROTECT
        return 2;
    case 0x00A0: // SCL
    case 0x0225: // DEFAULTROWHEIGHT
        return 4;
    case 0x0010: // DELTA
    case 0x0026: // margins
    case 0x0027:
    case 0x0028:
    case 0x0029:
    case 0x0080: // GUTS
        return 8;
    case 0x007D: // COLINFO
        return 12;
    case 0x0200: // DIMENSIONS
        return 14;
    case 0x0208: // ROW
        return 16;
    case 0x00A1: // SETUP
        return 34;
    default:
        return -1;
    }
}

QString columnLetters(quint16 column)
{
    QString out;
    int n = column + 1;
    while (n > 0) {
        out.prepend(QChar(u'A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return out;
}

// The spreadsheet's own names of its error values.
QString errorName(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NUL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALEUR!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NOM?");
    case 0x24:
        return QStringLiteral("#NOMBRE!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("d'erreur n° %1").arg(code);
    }
}

} // namespace

// The records of a cell, of this version (0x0006 FORMULA, 0x00D6 RSTRING, 0x00FD
// LABELSST, 0x00BD-0x00BE, 0x0201-0x0205, 0x027E) or of older ones (0x0001-0x0005,
// 0x0206, 0x0406).
bool cellId(quint16 id)
{
    return (id >= 0x0001 && id <= 0x0006) || id == 0x00D6 || id == 0x00FD || id == 0x00BD ||
           id == 0x00BE || (id >= 0x0201 && id <= 0x0206) || id == 0x027E || id == 0x0406;
}

struct BiffReading {
    static void read(BiffSheet& book, const QByteArray& s, const QString& sheet);
};

void BiffReading::read(BiffSheet& book, const QByteArray& s, const QString& sheet)
{
    // Globals: BIFF8 only, not encrypted.
    if (s.size() < 8 || u16At(s, 4) != 0x0600 || u16At(s, 6) != 0x0005)
        throw Unread{};
    QList<quint16> xfFormats;
    QHash<quint16, Kind> custom;
    QList<std::pair<qsizetype, qsizetype>> sstParts;
    bool inSst = false;
    bool sstSeen = false;
    bool unicode = false;
    // The usual lengths of the records around a substream.
    const auto plainEnds = [](quint16 id, quint16 length) {
        if (length != (id == Biff::Bof ? 16 : 0))
            throw Unread{};
    };
    QList<qsizetype> sheets;
    const qsizetype globalsEnd = Biff::walk(s, 0, [&](quint16 id, qsizetype at, quint16 length) {
        if (id == 0x003C && inSst) { // CONTINUE
            sstParts.append({at, at + length});
            return;
        }
        inSst = false;
        // A cell or dimensions record among the globals: a damaged workbook.
        if (id == Biff::Dimensions || cellId(id))
            throw Unread{};
        switch (id) {
        case Biff::Bof:
        case Biff::Eof:
            plainEnds(id, length);
            break;
        case 0x002F: // FILEPASS
            throw Refused{0, 0, QStringLiteral("le classeur est protégé par un mot de passe"), -2};
        case 0x0042: // CODEPAGE: BIFF8's own, UTF-16
            if (length != 2 || u16At(s, at) != 1200)
                throw Unread{};
            unicode = true;
            break;
        case 0x0022: // DATEMODE
            if (length != 2 || u16At(s, at) > 1)
                throw Unread{};
            book.m_1904 = u16At(s, at) == 1;
            break;
        case 0x041E: { // FORMAT
            if (length < 5)
                throw Unread{};
            const quint16 index = u16At(s, at);
            const quint16 count = u16At(s, at + 2);
            const quint8 flags = u8At(s, at + 4);
            if ((flags & ~1) || 5 + qsizetype(count) * ((flags & 1) ? 2 : 1) != length ||
                custom.contains(index))
                throw Unread{};
            custom.insert(index, customKind(chars(s, at + 5, count, flags & 1)));
            break;
        }
        case 0x00E0: // XF
            if (length != 20)
                throw Unread{};
            xfFormats.append(u16At(s, at + 2));
            break;
        case 0x00FC: // SST
            if (sstSeen)
                throw Unread{};
            sstSeen = inSst = true;
            sstParts.append({at, at + length});
            break;
        case Biff::BoundSheet: // worksheets only
            if (length < 8 || u8At(s, at + 5) != 0 ||
                8 + qsizetype(u8At(s, at + 6)) * ((u8At(s, at + 7) & 1) ? 2 : 1) != length)
                throw Unread{};
            sheets << qsizetype(u32At(s, at));
            break;
        default:
            break;
        }
    });
    if (!unicode)
        throw Unread{};
    if (sstSeen)
        book.m_texts = SharedStrings(s, sstParts).read();
    const qsizetype sst = book.m_texts.size();

    QList<Kind> xfKinds;
    xfKinds.reserve(xfFormats.size());
    for (const quint16 f : xfFormats) {
        const Kind k = builtInKind(f);
        xfKinds << (k != Kind::Empty ? k : custom.value(f, Kind::Real));
    }

    // A sheet's cells; every sheet is read, and a damaged one refuses the workbook. Only
    // the chosen sheet's values can refuse it.
    const auto readSheet = [&](BiffSheet& out, qsizetype sheetAt) {
        if (sheetAt + 8 > s.size() || u16At(s, sheetAt + 4) != 0x0600 ||
            u16At(s, sheetAt + 6) != 0x0010)
            throw Unread{};
        const bool chosen = &out == &book;
        const auto refuse = [&](quint32 row, quint16 column, const QString& why) {
            if (chosen)
                throw Refused{row, column, why};
        };
        // A damaged record of the chosen sheet refuses the workbook naming the record; of
        // another sheet, as a workbook not read.
        qsizetype recordAt = 0;
        const auto damaged = [&](const QString& why) {
            if (chosen)
                throw Refused{0, 0, why, recordAt};
            throw Unread{};
        };
        // The cells stand together (ROW, the cells, DBCELL), after the sheet's settings
        // and before its window: a cell record anywhere else is a damaged one.
        enum { Settings, Table, After } phase = Settings;
        // Per row: the columns its ROW record announces, and those its cells fill.
        QHash<quint32, std::pair<int, int>> announced, filled;
        bool dimensions = false;
        quint32 top = 0;
        quint16 left = 0;
        // A string formula's result comes in the STRING record after it.
        qint64 stringFor = -1;
        auto number = [&](quint32 row, quint16 column, quint16 xf, double value, bool integer) {
            const Kind k = xf < xfKinds.size() ? xfKinds[xf] : Kind::Real;
            BiffSheet::Cell& c = out.m_cells[qsizetype(row) * out.m_cols + column];
            if (!std::isfinite(value))
                refuse(row, column, QStringLiteral("un nombre impossible (infini ou indéfini)"));
            c.number = value;
            if (k == Kind::Real) {
                c.kind = integer ? Kind::Integer : Kind::Real;
                return;
            }
            QDate day;
            int second = 0;
            if (!BiffSheet::serialToDateTime(value, book.m_1904, &day, &second))
                refuse(row, column,
                       QStringLiteral("une date hors des dates possibles (30/12/1899 à "
                                      "31/12/9999)"));
            c.kind = k;
        };
        auto rk = [&](quint32 row, quint16 column, quint16 xf, quint32 raw) {
            double v = 0;
            if (raw & 2) {
                v = double(qint32(raw) >> 2);
            } else {
                const quint64 bits = quint64(raw & 0xFFFFFFFCu) << 32;
                std::memcpy(&v, &bits, sizeof v);
            }
            if (raw & 1)
                v /= 100;
            number(row, column, xf, v, (raw & 3) == 2);
        };
        // A NUL inside a text: the spreadsheet keeps it, the database cannot; rather than
        // cut the text there, the workbook is refused.
        const auto wholeText = [&](quint32 row, quint16 column, const QString& t) {
            if (t.contains(QChar(0)))
                refuse(row, column, QStringLiteral("un caractère nul dans son texte"));
        };
        auto setText = [&](BiffSheet::Cell& c, const QString& t) {
            const qsizetype at = &c - out.m_cells.constData();
            wholeText(quint32(at / out.m_cols), quint16(at % out.m_cols), t);
            c.kind = Kind::Text;
            c.text = quint32(out.m_texts.size());
            out.m_texts << t;
        };
        const qsizetype end = Biff::walk(s, sheetAt, [&](quint16 id, qsizetype at, quint16 length) {
            recordAt = at - 4;
            if (id == Biff::Bof || id == Biff::Eof) {
                plainEnds(id, length);
                return;
            }
            const bool tableRecord = id == 0x0208 || id == 0x00D7 || id == 0x04BC || id == 0x0221 ||
                                     id == 0x0236 || id == 0x0207 || cellId(id);
            if (!tableRecord && !sheetRecord(id))
                damaged(QStringLiteral("enregistrement inconnu (%1)")
                            .arg(id, 4, 16, QLatin1Char('0'))
                            .toUpper());
            if (fixedLength(id) >= 0 && fixedLength(id) != length)
                damaged(QStringLiteral("enregistrement de longueur anormale"));
            if (tableRecord) {
                if (phase == After)
                    damaged(QStringLiteral("cellule hors du tableau des cellules"));
                phase = Table;
            } else if (phase == Table) {
                phase = After;
            }
            if (id == 0x0208) { // ROW: its first column and the one after its last
                const quint32 row = u16At(s, at);
                const int from = u16At(s, at + 2), to = u16At(s, at + 4);
                if (announced.contains(row))
                    damaged(QStringLiteral("ligne annoncée deux fois"));
                if (from < to)
                    announced.insert(row, {from, to - 1});
                return;
            }
            if (id == 0x00D7) { // DBCELL: offsets of the rows of its block
                if (length < 4 || length % 2 != 0)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                return;
            }
            if (id == 0x0207) { // STRING: the result of the formula before it
                if (stringFor < 0 || length < 3)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                const quint16 count = u16At(s, at);
                const quint8 flags = u8At(s, at + 2);
                if ((flags & ~1) || 3 + qsizetype(count) * ((flags & 1) ? 2 : 1) != length)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                setText(out.m_cells[stringFor], text(chars(s, at + 3, count, flags & 1)));
                stringFor = -1;
                return;
            }
            // What may stand between a formula and its string: its shared or array formula.
            if (stringFor >= 0 && id != 0x04BC && id != 0x0221 && id != 0x0236)
                damaged(QStringLiteral("résultat de formule manquant"));
            if (id == Biff::Dimensions) {
                if (dimensions || length != 14)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                dimensions = true;
                top = u32At(s, at);
                left = u16At(s, at + 8);
                const quint32 bottom = u32At(s, at + 4);
                const quint16 right = u16At(s, at + 10);
                if (bottom > 65536 || right > 256)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                out.m_rows = bottom;
                out.m_cols = right;
                out.m_cells.resize(qsizetype(bottom) * right);
                return;
            }
            // Cell records of older versions have no place here.
            if ((id >= 0x0001 && id <= 0x0005) || id == 0x0202 || id == 0x0206 || id == 0x0406)
                damaged(QStringLiteral("cellule d'une autre version d'Excel"));
            quint32 row = 0;
            quint16 first = 0, last = 0;
            try {
                if (!Biff::cellRecord(id, s, at, length, &row, &first, &last))
                    return;
            } catch (const Biff::Damaged&) {
                damaged(QStringLiteral("enregistrement de longueur anormale"));
            }
            if (!dimensions || row < top || row >= out.m_rows || first < left || last >= out.m_cols)
                damaged(QStringLiteral("cellule hors des dimensions de la feuille"));
            const auto seen = filled.constFind(row);
            filled.insert(row, seen == filled.cend()
                                   ? std::pair<int, int>{first, last}
                                   : std::pair<int, int>{std::min<int>(seen->first, first),
                                                         std::max<int>(seen->second, last)});
            BiffSheet::Cell& c = out.m_cells[qsizetype(row) * out.m_cols + first];
            switch (id) {
            case 0x0203: // NUMBER
            {
                if (length != 14)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                double v = 0;
                std::memcpy(&v, s.constData() + at + 6, sizeof v);
                v = qFromLittleEndian(v);
                number(row, first, u16At(s, at + 4), v, false);
                break;
            }
            case 0x027E: // RK
                if (length != 10)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                rk(row, first, u16At(s, at + 4), u32At(s, at + 6));
                break;
            case Biff::MulRk:
                if ((length - 6) % 6 != 0 || (length - 6) / 6 != last - first + 1)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                for (int k = 0; k <= last - first; ++k)
                    rk(row, quint16(first + k), u16At(s, at + 4 + 6 * k), u32At(s, at + 6 + 6 * k));
                break;
            case 0x00FD: // LABELSST
            {
                if (length != 10)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                const quint32 index = u32At(s, at + 6);
                if (index >= quint32(sst))
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                wholeText(row, first, out.m_texts.value(qsizetype(index)));
                c.kind = Kind::Text;
                c.text = index;
                break;
            }
            case 0x0204: // LABEL
            case 0x00D6: // RSTRING: a label with its formatting runs after it
            {
                if (length < 9)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                const quint16 count = u16At(s, at + 6);
                const quint8 flags = u8At(s, at + 8);
                const qsizetype textEnd = 9 + qsizetype(count) * ((flags & 1) ? 2 : 1);
                if (count == 0 || (flags & ~1) ||
                    (id == 0x0204
                         ? textEnd != length
                         : textEnd + 2 > length ||
                               textEnd + 2 + 4 * qsizetype(u16At(s, at + textEnd)) != length))
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                setText(c, text(chars(s, at + 9, count, flags & 1)));
                break;
            }
            case 0x0205: // BOOLERR: a boolean is 1 or 0; an error refuses the workbook
                if (length != 8 || u8At(s, at + 7) > 1)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                if (u8At(s, at + 7) == 1)
                    refuse(row, first,
                           QStringLiteral("l'erreur %1").arg(errorName(u8At(s, at + 6))));
                c.kind = Kind::Integer;
                c.number = u8At(s, at + 6) != 0 ? 1 : 0;
                break;
            case 0x0201: // BLANK
                if (length != 6)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                break;
            case Biff::MulBlank:
                if (length != 6 + 2 * (last - first + 1))
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                break;
            case 0x0006: // FORMULA: its last result, as the spreadsheet shows it
            {
                // Cell, result, flags, chain, and the formula's own length and tokens.
                if (length < 22 || 22 + qsizetype(u16At(s, at + 20)) > length)
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                if (u16At(s, at + 12) != 0xFFFF) {
                    double v = 0;
                    std::memcpy(&v, s.constData() + at + 6, sizeof v);
                    number(row, first, u16At(s, at + 4), qFromLittleEndian(v), false);
                    break;
                }
                switch (u8At(s, at + 6)) {
                case 0: // a string, in the next STRING record
                    c.kind = Kind::Empty;
                    stringFor = qsizetype(row) * out.m_cols + first;
                    break;
                case 1:
                    c.kind = Kind::Integer;
                    c.number = u8At(s, at + 8) != 0 ? 1 : 0;
                    break;
                case 2:
                    refuse(row, first,
                           QStringLiteral("une formule en erreur (%1)")
                               .arg(errorName(u8At(s, at + 8))));
                    c.kind = Kind::Empty;
                    break;
                case 3: // an empty string
                    c.kind = Kind::Empty;
                    break;
                default:
                    damaged(QStringLiteral("enregistrement de longueur anormale"));
                }
                break;
            }
            default:
                break;
            }
        });
        if (stringFor >= 0)
            damaged(QStringLiteral("résultat de formule manquant"));
        // The rows the ROW records announce hold their cells from the first column
        // announced to the last: a cell lost to a damaged record is missing there.
        if (!announced.isEmpty()) {
            for (auto it = filled.cbegin(); it != filled.cend(); ++it)
                if (!announced.contains(it.key()))
                    damaged(
                        QStringLiteral("ligne %1 absente de l'index des lignes").arg(it.key() + 1));
            for (auto it = announced.cbegin(); it != announced.cend(); ++it)
                if (filled.value(it.key(), {-1, -1}) != it.value())
                    damaged(QStringLiteral("cellules manquantes à la ligne %1").arg(it.key() + 1));
        }
        return end;
    };

    const qsizetype chosen = Biff::sheetOffset(s, sheet);
    if (chosen < 0)
        throw NoSuchSheet{};
    // The substreams one after the other, nothing but zeros after the last.
    qsizetype end = globalsEnd;
    for (const qsizetype at : std::as_const(sheets)) {
        if (at != end)
            throw Unread{};
        if (at == chosen) {
            end = readSheet(book, at);
        } else {
            BiffSheet other;
            end = readSheet(other, at);
        }
    }
    if (std::any_of(s.constBegin() + end, s.constEnd(), [](char b) { return b != 0; }))
        throw Unread{};
    // The structure check every workbook passes before a line goes book.
    Biff::checkSheet(s, chosen, book.m_rows, book.m_cols);
    for (unsigned short c = 0; c < book.m_cols; ++c) {
        const QVariant v = book.m_rows > 0 ? book.cellAt(0, c) : QVariant();
        book.m_columns << (v.isNull() ? QString() : v.toString().trimmed());
    }
}

std::unique_ptr<BiffSheet> BiffSheet::read(const QByteArray& file, const QString& sheet,
                                           QString* refusal)
{
    auto out = std::make_unique<BiffSheet>();
    QByteArray stream;
    try {
        stream = CompoundFile::workbookStream(file);
    } catch (const CompoundFile::Damaged&) {
        return nullptr;
    }
    // A BIFF8 workbook is read here or refused: FreeXL reads its formulas, its dates and
    // its damaged records otherwise than the spreadsheet does.
    const bool biff8 =
        stream.size() >= 8 && u16At(stream, 0) == Biff::Bof && u16At(stream, 4) == 0x0600;
    const auto refuse = [&](const QString& why) {
        if (refusal && biff8)
            *refusal = QStringLiteral("Classeur illisible : %1.").arg(why);
        return nullptr;
    };
    try {
        BiffReading::read(*out, stream, sheet);
    } catch (const NoSuchSheet&) {
        return nullptr;
    } catch (const Unread&) {
        return refuse(QStringLiteral("sa structure n'est pas celle d'un classeur Excel 97 "
                                     "que le programme sait lire"));
    } catch (const Biff::Damaged& d) {
        return refuse(d.why);
    } catch (const Refused& r) {
        if (r.at == -2) {
            return refuse(r.why);
        } else if (refusal && r.at >= 0) {
            *refusal = QStringLiteral("Classeur illisible : la feuille « %1 » est endommagée : %2 "
                                      "(octet %3 du classeur).")
                           .arg(sheet, r.why)
                           .arg(r.at);
        } else if (refusal) {
            // The heading row comes first: the column's name is read when the cell is.
            const QVariant name = r.row > 0 ? out->cellAt(0, r.column) : QVariant();
            const QString named =
                name.typeId() == QMetaType::QString && !name.toString().trimmed().isEmpty()
                    ? QStringLiteral("« %1 » (%2)")
                          .arg(name.toString().trimmed(), columnLetters(r.column))
                    : columnLetters(r.column);
            *refusal = QStringLiteral("Classeur refusé, aucune ligne intégrée : ligne %1, "
                                      "colonne %2 : la cellule contient %3. Corrigez le "
                                      "classeur puis déposez-le à nouveau.")
                           .arg(r.row + 1)
                           .arg(named, r.why);
        }
        return nullptr;
    }
    return out;
}

bool BiffSheet::serialToDateTime(double serial, bool from1904, QDate* day, int* second)
{
    // LibreOffice's calendar: day 0 the epoch, every day after it a real one (no 29
    // February 1900), which Excel's own numbering meets from 1 March 1900 on.
    if (!std::isfinite(serial) || std::fabs(serial) > 4e6)
        return false;
    // Its clock: the seconds of the day to five decimals, then cut, not rounded; but a
    // day whose seconds round to a whole one is the next day's start.
    const double whole = std::floor(serial);
    qint64 days = qint64(whole);
    const double raw = (serial - whole) * 86400.0;
    qint64 seconds = qint64(std::floor(std::round(raw * 1e5) / 1e5));
    if (std::round(raw) >= 86400) {
        ++days;
        seconds = 0;
    }
    const QDate d =
        QDate(from1904 ? 1904 : 1899, from1904 ? 1 : 12, from1904 ? 1 : 30).addDays(days);
    if (d < QDate(1899, 12, 30) || d > QDate(9999, 12, 31))
        return false;
    *day = d;
    *second = int(std::min<qint64>(seconds, 86399));
    return true;
}

QVariant BiffSheet::value(int line, int column) const
{
    if (line < 0 || line >= lineCount() || column < 0 || column >= m_cols)
        return QVariant();
    const QVariant v = cellAt(unsigned(line) + 1, quint16(column));
    return v.typeId() == QMetaType::QString && v.toString().isEmpty() ? QVariant() : v;
}

QVariant BiffSheet::cellAt(unsigned row, unsigned short column) const
{
    if (row >= m_rows || column >= m_cols)
        return QVariant();
    const Cell& c = m_cells[qsizetype(row) * m_cols + column];
    QDate day;
    int second = 0;
    if (c.kind == Kind::Date || c.kind == Kind::DateTime || c.kind == Kind::Time)
        serialToDateTime(c.number, m_1904, &day, &second);
    const QTime time = QTime::fromMSecsSinceStartOfDay(second * 1000);
    switch (c.kind) {
    case Kind::Integer:
        return QVariant(qlonglong(c.number));
    case Kind::Real:
        return QVariant(c.number);
    case Kind::Text:
        return QVariant(m_texts[c.text]);
    case Kind::Date:
        // The whole serial: a time under a date-only format is kept.
        if (second == 0)
            return QVariant(day);
        return QVariant(QDateTime(day, time, Qt::UTC));
    case Kind::DateTime:
        return QVariant(QDateTime(day, time, Qt::UTC));
    case Kind::Time:
        // A time of day alone, or the whole date when the serial holds one.
        if (c.number >= 0 && c.number < 1 &&
            day == QDate(m_1904 ? 1904 : 1899, m_1904 ? 1 : 12, m_1904 ? 1 : 30))
            return QVariant(time);
        return QVariant(QDateTime(day, time, Qt::UTC));
    case Kind::Empty:
        break;
    }
    return QVariant();
}
