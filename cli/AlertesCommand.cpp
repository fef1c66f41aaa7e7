/*
 * Recalculates the stock alerts with no window, for a timer. It checks --du and --au, opens the
 * database named by the folder's settings, runs StockAlerts over that period with a console UI,
 * and prints the period, its length in days and how many alert levels were written. A database
 * that cannot be opened is logged under CalulDesStockAlerte; a failed calculation goes through
 * FailureBoundary; both end with status 1.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleUi.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/FnZidurad.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "reports/ReportCatalogue.h"
#include "stock/StockAlerts.h"

#include <QTextStream>

namespace Commands
{

// The stock alerts without a display, for a timer: the levels of the period written.
// Status 0: done; 1: the database failed; 64: bad arguments or dates.
int alertes(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("alertes"));
    cl.option(QStringLiteral("du"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("au"), QStringLiteral("JJ/MM/AAAA"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    // Both dates must be given and not blank; required() prints which one is missing.
    if (!cl.required(QStringLiteral("du")) || !cl.required(QStringLiteral("au")))
        return cl.usageError();
    const QString du = cl.value(QStringLiteral("du"));
    const QString au = cl.value(QStringLiteral("au"));
    // Checked here too, so that a bad date gives the usage status before the database opens.
    const auto periode = Periode::parse(du, au);
    if (!periode) {
        err << "Période incorrecte : du « " << du << " » au « " << au << " »\n";
        // Answers 64 with this message instead of the usage, since the options were well formed
        // but their dates were not.
        return 64;
    }
    const QString folder = cl.applicationFolder();
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    // The database is opened apart from the calculation, so an opening failure is logged and
    // printed with the exception's number and description before any UI exists.
    std::unique_ptr<Database> db;
    try {
        db = openDatabase(settings);
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("CalulDesStockAlerte"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Calcul impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    ConsoleUi ui;
    StockAlerts alerts(*db, ui);
    // The bounds are set as texts taken from the parsed period; CalulDesStockAlerte reads them
    // from the object.
    alerts.Debut = periode->texteDebut();
    alerts.Fin = periode->texteFin();
    int written = 0;
    // run() answers false when the calculation failed; the command then returns 1 without printing
    // a count.
    if (!FailureBoundary::run(ui, QStringLiteral("CalulDesStockAlerte"),
                              [&] { written = alerts.CalulDesStockAlerte(); }))
        return 1;
    // Debut and Fin are read back from the object after the calculation, not from the arguments.
    out << "Période : du " << alerts.Debut << " au " << alerts.Fin << " soit " << periode->jours()
        << " jour(s)\n"
        << "Stocks alertes calculés : " << written << '\n';
    return 0;
}

} // namespace Commands
