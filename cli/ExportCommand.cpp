/*
 * Runs export-ventes: the three required options are read, the period is checked, the folder's
 * settings are loaded, and the export is refused while card numbers are masked. Only then is the
 * database opened and the workbook written by ExportVentesXLS. Status 0 after a summary line; 1
 * for a bad period, the masking refusal or an AppException; the usage error's status for bad or
 * missing options.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FnZidurad.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "reports/ExportVentesXLS.h"
#include "reports/ReportCatalogue.h"

#include <QTextStream>

namespace Commands
{

// The sales export for a timer: every sale line of the period into an .xls workbook.
int exportVentes(const QStringList& args)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    CommandLine cl(CommandPages::page("export-ventes"));
    cl.option(QStringLiteral("du"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("au"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("xls"), QStringLiteral("FICHIER"))
        .folderOption();
    // Both zeros let no positional argument through; anything left over is a usage error.
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    if (!cl.required(QStringLiteral("du")) || !cl.required(QStringLiteral("au")) ||
        !cl.required(QStringLiteral("xls")))
        return cl.usageError();
    const QString du = cl.value(QStringLiteral("du"));
    const QString au = cl.value(QStringLiteral("au"));
    const QString xls = cl.value(QStringLiteral("xls"));
    // An empty result sends the same two texts to Periode::erreur, which words the reason.
    const auto periode = Periode::parse(du, au);
    if (!periode) {
        err << Periode::erreur(du, au) << '\n';
        return 1;
    }
    try {
        const QString folder = cl.applicationFolder();
        const AppSettings settings =
            AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
        // The window withholds the export while card numbers are masked: so does the timer.
        if (settings.MaskCardNumbers) {
            err << "Export refusé : « MasqueCB=OUI » (section App de automat.ini) masque les "
                   "numéros de carte bancaire, et l'export les écrirait en entier. Mettez "
                   "MasqueCB=NON pour exporter.\n";
            return 1;
        }
        auto db = openDatabase(settings);
        // For 1200 lines over 2 sheets the summary reads "1200 lignes sur 2 feuilles : FICHIER".
        const ExportVentesXLS::Result r = ExportVentesXLS::Exporter(*db, *periode, xls);
        out << QStringLiteral("%1 lignes sur %2 feuilles : %3").arg(r.lines).arg(r.sheets).arg(xls)
            << '\n';
        return 0;
    } catch (const AppException& e) {
        err << "N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
}

} // namespace Commands
