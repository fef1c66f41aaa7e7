/*
 * Shifts each Windows-1252 byte of a text by the key's bytes, cycling through the key: Crypte
 * shifts down and Scramble shifts up, each wrapping by 255.
 */
#include "Crypte.h"

#include "Windows1252.h"

namespace Crypte
{

QString Crypte(const QString& text, const QString& key)
{
    if (key.isEmpty())
        return text;
    const QByteArray k = Windows1252::encode(key);
    const QByteArray t = Windows1252::encode(text);
    QString out;
    out.reserve(t.size());
    int p = 0;
    for (char ch : t) {
        // p runs from 1 to the key's length, then starts again at 1.
        p = p + 1 > k.size() ? 1 : p + 1;
        int c = static_cast<unsigned char>(ch) - static_cast<unsigned char>(k[p - 1]);
        // Example: byte 60 with key byte 65 gives -5, then 250; Scramble maps 250 back with 250 +
        // 65 - 255 = 60.
        if (c < 0)
            c += 255;
        out.append(Windows1252::toUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

QString Scramble(const QString& plain, const QString& key)
{
    if (key.isEmpty())
        return plain;
    const QByteArray k = Windows1252::encode(key);
    const QByteArray t = Windows1252::encode(plain);
    QString out;
    int p = 0;
    for (char ch : t) {
        p = p + 1 > k.size() ? 1 : p + 1;
        int c = static_cast<unsigned char>(ch) + static_cast<unsigned char>(k[p - 1]);
        if (c >= 255)
            c -= 255;
        out.append(Windows1252::toUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace Crypte
