/*
 * Runs previsions: the folder's settings give the forecast rules, --jours may replace their day
 * count, and --le, --au and --avant set the reference day and an optional cutoff. The refills are
 * read, Previsions::compute forecasts each machine as of that day, and TableauDeBord::sortForVisit
 * reorders the refills before the rows are printed. With a cutoff, only machines listed by
 * f.emptyBy are kept. A database failure is also logged through ErrorReport.
 */
#include "CommandLine.h"
#include "CommandPages.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "dashboard/TableauDeBord.h"
#include "machines/Previsions.h"

#include <QTextStream>

namespace Commands
{

// When each machine runs out, for a script or a timer: a header line, then one
// tab-separated line per machine in the dashboard's order. Status 0: done; 1: the
// database failed; 64: bad arguments.
int previsions(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("previsions"));
    cl.option(QStringLiteral("jours"), QStringLiteral("N"))
        .option(QStringLiteral("au"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("avant"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("le"), QStringLiteral("JJ/MM/AAAA"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    Previsions::Rules rules = Previsions::rules(settings);
    if (cl.isSet(QStringLiteral("jours"))) {
        bool ok = false;
        rules.jours = cl.value(QStringLiteral("jours")).toInt(&ok);
        // Only a whole number from 1 to 3660 is taken: "0", "-5" or "abc" end with status 64.
        if (!ok || rules.jours < 1 || rules.jours > 3660) {
            err << "Nombre de jours incorrect : « " << cl.value(QStringLiteral("jours")) << " »\n";
            return 64;
        }
    }
    // An option not given leaves the date as it was, so today stays the current date and au and
    // avant stay invalid; a mistyped one prints its message and returns false.
    const auto dateOption = [&](const QString& name, QDate* date) {
        if (!cl.isSet(name))
            return true;
        const auto d = Periode::parseDate(cl.value(name));
        if (!d) {
            err << "Date incorrecte : « " << cl.value(name) << " »\n";
            return false;
        }
        *date = *d;
        return true;
    };
    QDate today = QDate::currentDate();
    QDate au;
    QDate avant;
    // The checks stop at the first bad date, so a single message is printed.
    if (!dateOption(QStringLiteral("le"), &today) || !dateOption(QStringLiteral("au"), &au) ||
        !dateOption(QStringLiteral("avant"), &avant))
        return 64;
    // The earlier spelling, kept for the scripts that use it: strictly before the day.
    if (avant.isValid()) {
        if (au.isValid()) {
            err << "--au ou --avant, pas les deux.\n";
            return cl.usageError();
        }
        // --avant names the first day excluded, so --avant on the 15th becomes --au on the 14th.
        au = avant.addDays(-1);
    }
    try {
        std::unique_ptr<Database> db = openDatabase(settings);
        QVector<MachineRefill> refills = MachineRefills::readAll(*db);
        const Previsions::Forecast f = Previsions::compute(*db, refills, today, rules);
        TableauDeBord::sortForVisit(refills, f);
        // Without a cutoff the list stays empty and is never consulted, since the loop tests au
        // first.
        const QList<int> by = au.isValid() ? f.emptyBy(au) : QList<int>();
        out << "NoMachine\tEmplacement\tVideLe\tReference\tJours\tEtat\n";
        for (const MachineRefill& r : refills) {
            const Previsions::MachineForecast& m = *f.machine(r.machine.NoMachine);
            if (au.isValid() && !by.contains(m.machine.NoMachine))
                continue;
            // A tab or a line break in a location would break the line into columns.
            QString location = m.machine.Location.trimmed();
            location.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            // A machine with no run-out date gets empty date, reference and days columns, but its
            // state is always written.
            out << m.machine.NoMachine << '\t' << location << '\t'
                << (m.videLe ? Periode::dateText(*m.videLe) : QString()) << '\t'
                << (m.videLe ? QString::number(m.reference) : QString()) << '\t'
                << (m.videLe ? QString::number(m.jours) : QString()) << '\t' << m.etat() << '\n';
        }
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("previsions"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Prévision impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
