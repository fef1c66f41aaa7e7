#pragma once

#include <QString>

// Entry names come from untrusted archives and end up in file names and on terminals:
// control characters (line breaks, terminal escapes) are never written, and are shown
// escaped.
namespace ZipNames
{

inline bool hasControlCharacters(const QString& name)
{
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// The name with each control character as \xHH.
inline QString printable(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

} // namespace ZipNames
