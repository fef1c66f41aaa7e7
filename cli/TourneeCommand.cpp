#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Refusal.h"
#include "core/db/Database.h"
#include "machines/RoundPreparation.h"

#include <QTextStream>

namespace Commands
{

// The round's pick list for a timer: the sheet "Préparation de tournée" and the machines'
// pages as a PDF, the same list as an .xls when asked. Status 0: written; 2: written, but
// machines were left out (they cannot be laid out); 1: the database or a file failed;
// 64: bad arguments, a machine number included.
int tournee(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("tournee"));
    cl.option(QStringLiteral("machines"), QStringLiteral("N,N"))
        .option(QStringLiteral("pdf"), QStringLiteral("FICHIER"))
        .option(QStringLiteral("xls"), QStringLiteral("FICHIER"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const QString pdf = cl.value(QStringLiteral("pdf"));
    QList<int> machines;
    for (const QString& part :
         cl.value(QStringLiteral("machines")).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n <= 0) {
            err << "Numéro de machine incorrect : « " << part << " »\n";
            return 64;
        }
        machines << n;
    }
    if (!cl.required(QStringLiteral("machines")) || !cl.required(QStringLiteral("pdf")))
        return cl.usageError();
    if (machines.isEmpty())
        return cl.usageError(QStringLiteral("--machines ne nomme aucune machine"));
    const QString folder = cl.applicationFolder();
    // The templates first: a missing one is said before the database is read.
    RoundPreparation::Templates templates;
    if (!readTemplate(folder, QStringLiteral("Tournee.RPT"), &templates.list, err) ||
        !readTemplate(folder, QStringLiteral("TourneeMachine.RPT"), &templates.machine, err))
        return 1;
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    try {
        std::unique_ptr<Database> db = openDatabase(settings);
        const RoundPreparation::Round round = RoundPreparation::prepare(*db, machines);
        // A timer must not take a round with missing machines for a complete one.
        const QString leftOut = round.leftOut();
        if (!leftOut.isEmpty()) {
            err << leftOut << '\n';
            for (const QString& refused : round.refused())
                err << "  " << refused << '\n';
        }
        for (const QString& warning : round.warnings)
            err << warning << '\n';
        const ReportLayout layout = RoundPreparation::printed(round, round.company, templates);
        QString error;
        if (!layout.writePdf(pdf, &error, QStringLiteral("Préparation de tournée"))) {
            err << error << '\n';
            return 1;
        }
        const QString xls = cl.value(QStringLiteral("xls"));
        if (!xls.isEmpty())
            RoundPreparation::writeXls(round, xls);
        int shortages = 0;
        for (const RoundPreparation::PickLine& l : round.lines)
            shortages += l.shortage() ? 1 : 0;
        out << layout.pages.size() << " page(s) : " << pdf << '\n'
            << "Articles : " << round.lines.size() << ", unités à apporter : " << round.need()
            << ", articles en manque : " << shortages << '\n';
        if (!leftOut.isEmpty())
            return 2;
    } catch (const Refusal& r) {
        err << r.description() << '\n';
        return 64;
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("Préparation de tournée"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Préparation impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
