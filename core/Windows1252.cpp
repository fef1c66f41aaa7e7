/*
 * Maps between Windows-1252 bytes and QChar. One 32-entry table covers 0x80 to 0x9F, and every
 * other byte equals its Latin-1 code point. decode and encode apply the per-character maps to
 * whole texts, one byte per UTF-16 unit.
 */
#include "Windows1252.h"

namespace
{
// 0x80..0x9F; the five unassigned codes map to the C1 controls, as Windows does.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

namespace Windows1252
{

QChar toUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(kHigh[byte - 0x80]);
    return QChar(byte);
}

int fromUnicode(QChar ch)
{
    const char16_t u = ch.unicode();
    // These ranges map to the same byte value; any other character is looked up in the table, e.g.
    // U+20AC gives 0x80.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u)
            return 0x80 + i;
    return -1;
}

QString decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.append(toUnicode(static_cast<unsigned char>(c)));
    return out;
}

QByteArray encode(const QString& text, char replacement)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = fromUnicode(c);
        // A character missing from the code page becomes the replacement, so a character outside
        // the BMP gives two replacements, one per UTF-16 unit.
        out.append(b < 0 ? replacement : static_cast<char>(b));
    }
    return out;
}

} // namespace Windows1252
