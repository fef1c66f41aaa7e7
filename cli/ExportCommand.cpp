#include "AppException.h"
#include "AppSettings.h"
#include "Commands.h"
#include "Database.h"
#include "ExportVentesXLS.h"
#include "FnZidurad.h"
#include "ReportCatalogue.h"

#include <QTextStream>

namespace Commands
{

// The sales export for a timer: every sale line of the period into an .xls workbook.
int exportVentes(const QStringList& args)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    QString du, au, xls;
    bool bad = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--du") && hasValue)
            du = args[++i];
        else if (a == QLatin1String("--au") && hasValue)
            au = args[++i];
        else if (a == QLatin1String("--xls") && hasValue)
            xls = args[++i];
        else if (a == QLatin1String("--dossier") && hasValue)
            qputenv("AUTOMAT_HOME", args[++i].toLocal8Bit());
        else
            bad = true;
    }
    if (bad || du.isEmpty() || au.isEmpty() || xls.isEmpty()) {
        err << "usage : automat-cmd export-ventes --du JJ/MM/AAAA --au JJ/MM/AAAA --xls FICHIER "
               "[--dossier DOSSIER]\n";
        return 64;
    }
    const auto debut = ReportCatalogue::parseDate(du);
    const auto fin = ReportCatalogue::parseDate(au);
    if (!debut || !fin || *debut > *fin) {
        err << (!debut ? QStringLiteral("La date de départ n'est pas valide")
                : !fin ? QStringLiteral("La date de fin n'est pas valide")
                       : QStringLiteral("La date de départ est postérieure à la date de fin"))
            << '\n';
        return 1;
    }
    try {
        const QString folder = FnZidurad::ApplicationFolder();
        const AppSettings settings =
            AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
        auto db = openDatabase(settings);
        const ExportVentesXLS::Result r = ExportVentesXLS::Exporter(*db, *debut, *fin, xls);
        out << QStringLiteral("%1 lignes sur %2 feuilles : %3").arg(r.lines).arg(r.sheets).arg(xls)
            << '\n';
        return 0;
    } catch (const AppException& e) {
        err << "N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
}

} // namespace Commands
