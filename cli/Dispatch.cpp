/*
 * Routes automat-cmd's first argument to its sub-command through a name table built once on first
 * use. run prints the overview on no arguments (status 64) or on a leading --help or -h (status
 * 0), rejects unknown names with 64, and shows a command's help page instead of running it when
 * asked. The help page is looked up apart from the table, so a known command without a page exits
 * with 70. names reads the same table, in the map's sorted order, while drawsText keeps its own
 * list of names.
 */
#include "CommandPages.h"
#include "Commands.h"

#include <QString>
#include <QTextStream>
#include <functional>
#include <map>

namespace
{
using Command = std::function<int(const QStringList&)>;

const std::map<QString, Command>& commandTable()
{
    // A function-local static: built on the first call, then shared by run and names.
    static const std::map<QString, Command> commands = {
        {QStringLiteral("config"), Commands::config},
        {QStringLiteral("init-journal"), Commands::initJournal},
        {QStringLiteral("ean13"), Commands::ean13},
        {QStringLiteral("lire-badge"), Commands::lireBadge},
        {QStringLiteral("init-db"), Commands::initDb},
        {QStringLiteral("sql"), Commands::sql},
        {QStringLiteral("unzip"), Commands::unzip},
        {QStringLiteral("zip"), Commands::zip},
        {QStringLiteral("rapport"), Commands::rapport},
        {QStringLiteral("synchro"), Commands::synchro},
        {QStringLiteral("lire-classeur"), Commands::lireClasseur},
        {QStringLiteral("export-ventes"), Commands::exportVentes},
        {QStringLiteral("init-cp"), Commands::initCp},
        {QStringLiteral("alertes"), Commands::alertes},
        {QStringLiteral("depassements"), Commands::depassements},
        {QStringLiteral("commandes"), Commands::commandes},
        {QStringLiteral("reception"), Commands::reception},
        {QStringLiteral("tournee"), Commands::tournee},
        {QStringLiteral("previsions"), Commands::previsions},
        {QStringLiteral("resume"), Commands::resume},
        {QStringLiteral("sauvegarde"), Commands::sauvegarde},
        {QStringLiteral("verifier"), Commands::verifier},
    };
    return commands;
}

// "--help" anywhere before "--", or "-h" first: the command's page rather than its run.
bool asksForHelp(const QStringList& args)
{
    // Example: for rapport x --help the page is shown, but for sql -- --help the --help after the
    // separator reaches the command as an argument; -h counts only in first place.
    if (!args.isEmpty() && args.first() == QLatin1String("-h"))
        return true;
    for (const QString& a : args) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--help"))
            return true;
    }
    return false;
}
} // namespace

QStringList Commands::names()
{
    QStringList names;
    for (const auto& [name, command] : commandTable())
        names << name;
    return names;
}

bool Commands::drawsText(const char* command)
{
    // Exact, case-sensitive names; any other command, including an unknown one, gives false.
    return qstrcmp(command, "rapport") == 0 || qstrcmp(command, "depassements") == 0 ||
           qstrcmp(command, "tournee") == 0 || qstrcmp(command, "commandes") == 0 ||
           qstrcmp(command, "resume") == 0;
}

int Commands::run(QStringList args)
{
    QTextStream err(stderr);
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h")) {
        QTextStream(stdout) << CommandPages::overview();
        // No argument at all is a usage error (64); an explicit request for the list succeeds (0).
        return args.isEmpty() ? 64 : 0;
    }
    const QString name = args.takeFirst();
    const auto it = commandTable().find(name);
    if (it == commandTable().end()) {
        err << "automat-cmd : commande inconnue « " << name << " »\n" << CommandPages::overview();
        return 64;
    }
    if (asksForHelp(args)) {
        const CommandPages::Page* page = CommandPages::find(name);
        if (!page) {
            err << "automat-cmd : la commande « " << name << " » n'a pas de page\n";
            return 70;
        }
        QTextStream(stdout) << CommandPages::help(*page);
        return 0;
    }
    // The command receives the arguments without its own name, removed by takeFirst above.
    return it->second(args);
}
