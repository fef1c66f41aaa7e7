/*
 * Runs synchro: the folder's settings open the database, then SynchroServ, given the
 * synchronisation settings, runs IntegrationSynchroServ and streams its log lines to standard
 * output. The summary's counts, skipped and rejected files and warnings are printed afterwards. A
 * failure to open the database or to start the run is logged under IntegrationSynchroServ as well
 * as printed.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/db/Database.h"
#include "sync/SynchroServ.h"

#include <QTextStream>

namespace Commands
{

// The synchronisation without a display, for a timer. Status 0: all went well; 2: some
// files were left for the next run; 1: the run could not start.
int synchro(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("synchro"));
    cl.folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    std::unique_ptr<Database> db;
    try {
        // The database is opened apart from the run so that its failure is logged under the same
        // name as a run that cannot start.
        db = openDatabase(settings);
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("IntegrationSynchroServ"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Synchro impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    SynchroServ synchro(SynchroSettings::load(folder), *db);
    synchro.setLog([&out](const QString& line) {
        out << line << '\n';
        // Each line is flushed at once, so a timer's log shows progress while the run is still
        // going.
        out.flush();
    });
    const SynchroSummary s = synchro.IntegrationSynchroServ();
    if (!s.started()) {
        ErrorReport::LogError(QStringLiteral("IntegrationSynchroServ"),
                              QStringLiteral("N°: %1 %2").arg(s.failureNumber).arg(s.failure));
        err << "Synchro impossible : N°: " << s.failureNumber << ' ' << s.failure << '\n';
        return 1;
    }
    out << "Fichiers sur le serveur : " << s.listed << '\n'
        << "Téléchargés : " << s.fetched << '\n'
        << "Intégrés : " << s.integrated << " (" << s.lines << " ligne(s))\n"
        << "Purgés : " << s.purged << '\n'
        << "Non intégrés : " << s.skipped.size() << '\n';
    for (const SynchroSummary::Skipped& k : s.skipped)
        out << "  " << k.name << " : " << k.reason << '\n';
    out << "Mis de côté dans « " << SynchroSettings::rejectedFolderName()
        << " » : " << s.rejected.size() << '\n';
    for (const SynchroSummary::Skipped& k : s.rejected)
        out << "  " << k.name << " : " << k.reason << '\n';
    for (const QString& w : s.warnings)
        out << "  " << w << '\n';
    // A run that started but is not allWell gives 2, so a caller can tell it from a failure to
    // start, which gives 1.
    return s.allWell() ? 0 : 2;
}

} // namespace Commands
