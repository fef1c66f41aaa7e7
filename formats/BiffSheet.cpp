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

// A workbook left to FreeXL.
struct Unread {
};

quint8 u8At(const QByteArray& b, qsizetype at)
{
    return quint8(b.at(at));
}

// A text as FreeXL gives it: cut at its first NUL; a lone surrogate it refuses.
QString text(QString t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isNull())
            return t.left(i);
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
        // A count above what the records can hold is a lie: FreeXL is left to judge it.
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
        // FreeXL refuses an empty shared string.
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
};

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
        // A cell or dimensions record among the globals: FreeXL's business.
        if (id == Biff::Dimensions || cellId(id))
            throw Unread{};
        switch (id) {
        case Biff::Bof:
        case Biff::Eof:
            plainEnds(id, length);
            break;
        case 0x002F: // FILEPASS
            throw Unread{};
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

    // A sheet's cells; every sheet is read, and a damaged one leaves the workbook to
    // FreeXL, which refuses it. Only the chosen sheet's values can refuse it.
    const auto readSheet = [&](BiffSheet& out, qsizetype sheetAt) {
        if (sheetAt + 8 > s.size() || u16At(s, sheetAt + 4) != 0x0600 ||
            u16At(s, sheetAt + 6) != 0x0010)
            throw Unread{};
        const bool chosen = &out == &book;
        const auto refuse = [&](quint32 row, quint16 column, const QString& why) {
            if (chosen)
                throw Refused{row, column, why};
        };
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
        auto setText = [&](BiffSheet::Cell& c, const QString& t) {
            c.kind = Kind::Text;
            c.text = quint32(out.m_texts.size());
            out.m_texts << t;
        };
        const qsizetype end = Biff::walk(s, sheetAt, [&](quint16 id, qsizetype at, quint16 length) {
            if (id == Biff::Bof || id == Biff::Eof) {
                plainEnds(id, length);
                return;
            }
            if (id == 0x0207) { // STRING: the result of the formula before it
                if (stringFor < 0 || length < 3)
                    throw Unread{};
                const quint16 count = u16At(s, at);
                const quint8 flags = u8At(s, at + 2);
                if ((flags & ~1) || 3 + qsizetype(count) * ((flags & 1) ? 2 : 1) != length)
                    throw Unread{};
                setText(out.m_cells[stringFor], text(chars(s, at + 3, count, flags & 1)));
                stringFor = -1;
                return;
            }
            // What may stand between a formula and its string: its shared or array formula.
            if (stringFor >= 0 && id != 0x04BC && id != 0x0221 && id != 0x0236)
                throw Unread{};
            if (id == Biff::Dimensions) {
                if (dimensions || length != 14)
                    throw Unread{};
                dimensions = true;
                top = u32At(s, at);
                left = u16At(s, at + 8);
                const quint32 bottom = u32At(s, at + 4);
                const quint16 right = u16At(s, at + 10);
                if (bottom > 65536 || right > 256)
                    throw Unread{};
                out.m_rows = bottom;
                out.m_cols = right;
                out.m_cells.resize(qsizetype(bottom) * right);
                return;
            }
            // Cell records of older versions: FreeXL's business.
            if ((id >= 0x0001 && id <= 0x0005) || id == 0x0206 || id == 0x0406)
                throw Unread{};
            quint32 row = 0;
            quint16 first = 0, last = 0;
            try {
                if (!Biff::cellRecord(id, s, at, length, &row, &first, &last))
                    return;
            } catch (const Biff::Damaged&) {
                throw Unread{};
            }
            if (!dimensions || row < top || row >= out.m_rows || first < left || last >= out.m_cols)
                throw Unread{};
            BiffSheet::Cell& c = out.m_cells[qsizetype(row) * out.m_cols + first];
            switch (id) {
            case 0x0203: // NUMBER
            {
                if (length != 14)
                    throw Unread{};
                double v = 0;
                std::memcpy(&v, s.constData() + at + 6, sizeof v);
                v = qFromLittleEndian(v);
                number(row, first, u16At(s, at + 4), v, false);
                break;
            }
            case 0x027E: // RK
                if (length != 10)
                    throw Unread{};
                rk(row, first, u16At(s, at + 4), u32At(s, at + 6));
                break;
            case Biff::MulRk:
                if ((length - 6) % 6 != 0 || (length - 6) / 6 != last - first + 1)
                    throw Unread{};
                for (int k = 0; k <= last - first; ++k)
                    rk(row, quint16(first + k), u16At(s, at + 4 + 6 * k), u32At(s, at + 6 + 6 * k));
                break;
            case 0x00FD: // LABELSST
            {
                if (length != 10)
                    throw Unread{};
                const quint32 index = u32At(s, at + 6);
                if (index >= quint32(sst))
                    throw Unread{};
                c.kind = Kind::Text;
                c.text = index;
                break;
            }
            case 0x0204: // LABEL
            case 0x00D6: // RSTRING: a label with its formatting runs after it
            {
                if (length < 9)
                    throw Unread{};
                const quint16 count = u16At(s, at + 6);
                const quint8 flags = u8At(s, at + 8);
                const qsizetype textEnd = 9 + qsizetype(count) * ((flags & 1) ? 2 : 1);
                if (count == 0 || (flags & ~1) ||
                    (id == 0x0204
                         ? textEnd != length
                         : textEnd + 2 > length ||
                               textEnd + 2 + 4 * qsizetype(u16At(s, at + textEnd)) != length))
                    throw Unread{};
                setText(c, text(chars(s, at + 9, count, flags & 1)));
                break;
            }
            case 0x0205: // BOOLERR: a boolean is 1 or 0; an error refuses the workbook
                if (length != 8 || u8At(s, at + 7) > 1)
                    throw Unread{};
                if (u8At(s, at + 7) == 1)
                    refuse(row, first,
                           QStringLiteral("l'erreur %1").arg(errorName(u8At(s, at + 6))));
                c.kind = Kind::Integer;
                c.number = u8At(s, at + 6) != 0 ? 1 : 0;
                break;
            case 0x0201: // BLANK
                if (length != 6)
                    throw Unread{};
                break;
            case Biff::MulBlank:
                if (length != 6 + 2 * (last - first + 1))
                    throw Unread{};
                break;
            case 0x0006: // FORMULA: its last result, as the spreadsheet shows it
            {
                // Cell, result, flags, chain, and the formula's own length and tokens.
                if (length < 22 || 22 + qsizetype(u16At(s, at + 20)) > length)
                    throw Unread{};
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
                    throw Unread{};
                }
                break;
            }
            default:
                break;
            }
        });
        if (stringFor >= 0)
            throw Unread{};
        return end;
    };

    const qsizetype chosen = Biff::sheetOffset(s, sheet);
    if (chosen < 0)
        throw Unread{};
    // The substreams one after the other, nothing but FreeXL's zeros after the last.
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
    try {
        Biff::checkSheet(s, chosen, book.m_rows, book.m_cols);
    } catch (const Biff::Damaged&) {
        throw Unread{};
    }
    for (unsigned short c = 0; c < book.m_cols; ++c) {
        const QVariant v = book.m_rows > 0 ? book.cellAt(0, c) : QVariant();
        book.m_columns << (v.isNull() ? QString() : v.toString().trimmed());
    }
}

std::unique_ptr<BiffSheet> BiffSheet::read(const QByteArray& file, const QString& sheet,
                                           QString* refusal)
{
    auto out = std::make_unique<BiffSheet>();
    try {
        bool plain = false;
        const QByteArray stream = CompoundFile::workbookStream(file, &plain);
        if (!plain)
            return nullptr;
        BiffReading::read(*out, stream, sheet);
    } catch (const Unread&) {
        return nullptr;
    } catch (const Biff::Damaged&) {
        return nullptr;
    } catch (const Refused& r) {
        if (refusal) {
            // The heading row comes first: the column's name is read when the cell is.
            const QVariant name = r.row > 0 ? out->cellAt(0, r.column) : QVariant();
            const QString named =
                name.typeId() == QMetaType::QString && !name.toString().trimmed().isEmpty()
                    ? QStringLiteral("« %1 » (%2)")
                          .arg(name.toString().trimmed(), columnLetters(r.column))
                    : columnLetters(r.column);
            *refusal = QStringLiteral("ligne %1, colonne %2 : la cellule contient %3")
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
    // Its clock: the serial taken to 15 significant digits, its seconds of the day to the
    // microsecond, then cut, not rounded; but a day whose seconds round to a whole one
    // is the next day's start.
    const double approx = QString::number(serial, 'g', 15).toDouble();
    const double whole = std::floor(approx);
    qint64 days = qint64(whole);
    const double raw = (approx - whole) * 86400.0;
    qint64 seconds = qint64(std::floor(std::round(raw * 1e6) / 1e6));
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
