/*
 * Builds a Secrets value from the protected ini file of the application folder, starting from the
 * placeholders and replacing each value the file holds. A missing file leaves the placeholders
 * with no warning. A file open to group or others, or a read that throws, also leaves the
 * placeholders, but sets a warning naming the file.
 */
#include "Secrets.h"

#include "FnZidurad.h"
#include "IniReader.h"

#include <QFileInfo>

Secrets Secrets::placeholders()
{
    // Only four fields get demo values; the mail account and password stay empty.
    Secrets s;
    // Demo values only: a site keeps its own in the protected file.
    s.fixedPassword = QStringLiteral("zz");
    s.cryptKey = QStringLiteral("demokeyz");
    // Unscrambles to "demo1" followed by ten filler characters.
    s.syncPassword = QStringLiteral("demo1234");
    s.scrambledPassword =
        QString::fromUtf8("\xc3\x88\xc3\x8a\xc3\x9a\xc3\x9e\xc5\x93\xc3\x86\xc3\x9b\xc3\x9d\xc3\x88"
                          "\xc3\x8a\xc3\x93\xc3\x96\xc3\x93\xc3\x8e\xc3\xa3");
    return s;
}

Secrets Secrets::load(const QString& applicationFolder)
{
    Secrets s = placeholders();
    // An empty path is taken as no file: the placeholders are answered with no warning.
    const QString path = FnZidurad::RealFilePath(applicationFolder, fileName());
    if (path.isEmpty())
        return s;
    const QFileInfo info(path);
    const auto open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other bit refuses the file, execute alone included: modes 640 and 601 are
    // refused, 600 and 700 pass.
    if (info.permissions() & open) {
        s.warning = QStringLiteral("Le fichier %1 est lisible par d'autres utilisateurs que son "
                                   "propriétaire : il est ignoré (chmod 600 %1).")
                        .arg(path);
        return s;
    }
    try {
        // Each key falls back to what s already holds, so a key missing from the file keeps its
        // placeholder.
        const auto value = [&](const char* key, const QString& fallback) {
            return IniReader::readString(path, QStringLiteral("Secrets"), QString::fromLatin1(key),
                                         fallback, 32768);
        };
        s.fixedPassword = value("MotDePasseFixe", s.fixedPassword);
        s.scrambledPassword = value("MotDePasseBrouille", s.scrambledPassword);
        s.cryptKey = value("CleCrypte", s.cryptKey);
        // The mail values fall back to the empty text, not to a placeholder.
        s.mailAccount = IniReader::readString(path, QStringLiteral("Messagerie"),
                                              QStringLiteral("Compte"), QString(), 32768);
        s.mailPassword = IniReader::readString(path, QStringLiteral("Messagerie"),
                                               QStringLiteral("MotDePasse"), QString(), 32768);
        s.syncPassword = IniReader::readString(path, QStringLiteral("Synchro"),
                                               QStringLiteral("MotDePasse"), s.syncPassword, 32768);
    } catch (...) {
        // Starting again from the placeholders discards the values read before the throw, so a
        // half-read file is never mixed with them.
        s = placeholders();
        s.warning = QStringLiteral("Le fichier %1 ne peut pas être lu.").arg(path);
    }
    return s;
}
