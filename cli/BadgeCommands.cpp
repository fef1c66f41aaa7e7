/*
 * Two badge commands. ean13 completes up to 12 digits into an EAN-13 code and prints it beside its
 * barcode-font text. lireBadge opens the serial badge reader named by --port, or by
 * BadgeReaderPort in the settings, and prints what one read returns.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FnZidurad.h"
#include "users/BadgeNumbers.h"
#include "users/EuroKey.h"

#include <QTextStream>

namespace Commands
{

// Prints the completed 13-digit code and its barcode-font text.
int ean13(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("ean13"));
    // Exactly one positional argument, the digits.
    if (!cl.parse(args, 1, 1))
        return cl.usageError();
    const QString digits = cl.positional().first();
    const QString code = BadgeNumbers::CompletedEAN13(digits);
    // CompletedEAN13 refuses the input by returning an empty code.
    if (code.isEmpty()) {
        err << "« " << digits << " » n'est pas un numéro EAN-13 : au plus 12 chiffres.\n";
        return 1;
    }
    // Both texts are built from the raw digits, not from the completed code.
    out << code << '\n' << BadgeNumbers::EAN13(digits) << '\n';
    return 0;
}

// Reads one badge: prints the number, "ERREUR" or an empty line.
int lireBadge(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("lire-badge"));
    cl.option(QStringLiteral("port"), QStringLiteral("N|CHEMIN")).folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    QString port = cl.value(QStringLiteral("port"));
    // The settings are read only when --port is absent; the "," passed is only the decimal
    // separator that AppSettings needs to load.
    if (port.isEmpty()) {
        const QString folder = cl.applicationFolder();
        port = AppSettings::load(folder, QStringLiteral(",")).BadgeReaderPort;
    }
    EuroKey reader(port);
    reader.OuvrirPortLecteur();
    if (!reader.isOpen()) {
        // The device only when the setting is a number: a path is said once.
        const QString device = EuroKey::deviceOfSetting(port);
        err << "Le port du lecteur de badge « " << port << " »"
            << (device.isEmpty() ? QStringLiteral(" (aucun périphérique)")
                : device == port ? QString()
                                 : QStringLiteral(" (%1)").arg(device))
            << " ne peut pas être ouvert : vérifiez le branchement du lecteur et « "
               "BadgeReaderPort » de la section « Salariés » d'automat.ini, ou donnez --port.\n";
        return 1;
    }
    try {
        // An exception from the read gives status 1 with its number and description; any other
        // result, even an empty one, is printed as a line.
        out << reader.LireNumeroBadge() << '\n';
    } catch (const AppException& e) {
        err << "N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
