/*
 * Wraps QCommandLineParser for the commands. option(), flag() and folderOption() register options
 * and record which ones take a value. parse() checks them against the command's page, parses the
 * arguments and validates --dossier, and usageError() prints the usage and answers 64.
 * m_reasonPrinted, shared by parse(), refuse() and usageError(), makes sure a reason line always
 * comes before the usage. A command registers its options, calls parse(), may add its own checks
 * through required() or refuse(), then calls applicationFolder(), which also points the error log
 * at that folder.
 */
#include "CommandLine.h"

#include "core/ErrorReport.h"
#include "core/FnZidurad.h"

#include <QFileInfo>
#include <QTextStream>
#include <utility>

namespace
{
// One-letter names take one dash and longer names two: "d" gives "-d" and "du" gives "--du".
QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
} // namespace

CommandLine::CommandLine(QString usage) : m_usage(std::move(usage))
{
    // "-dossier" is taken as "--dossier", and an unknown "-xyz" is named whole.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

// Only the address of page is kept, so the page must outlive this object; the pages of
// CommandPages::pages() live in a static vector.
CommandLine::CommandLine(const CommandPages::Page& page) : CommandLine(CommandPages::usage(page))
{
    m_page = &page;
}

CommandLine& CommandLine::option(const QString& name, const QString& valueName)
{
    m_parser.addOption(QCommandLineOption(name, QString(), valueName));
    m_valueOptions << name;
    return *this;
}

CommandLine& CommandLine::flag(const QString& name)
{
    m_parser.addOption(QCommandLineOption(name));
    m_flags << name;
    return *this;
}

CommandLine& CommandLine::folderOption()
{
    return option(QStringLiteral("dossier"), QStringLiteral("DOSSIER"));
}

bool CommandLine::parse(const QStringList& args)
{
    // Set before any check so that each early return below leaves it true; it is cleared only on
    // success.
    m_reasonPrinted = true; // each refusal below prints its reason
    // Checked before the arguments, so a page that does not match the command is refused on every
    // run, whatever the arguments.
    if (const QString wrong = undocumentedOption(); !wrong.isEmpty()) {
        QTextStream(stderr) << "automat-cmd : " << wrong << '\n';
        return false;
    }
    // QCommandLineParser::parse treats the first element as the program name, hence the extra
    // leading item.
    if (!m_parser.parse(QStringList{QStringLiteral("automat-cmd")} + args)) {
        QTextStream(stderr) << "automat-cmd : " << parseFailure(args) << '\n';
        return false;
    }
    if (m_valueOptions.contains(QStringLiteral("dossier")) &&
        m_parser.isSet(QStringLiteral("dossier"))) {
        // An empty text would mean the program's own folder, a missing one an unreadable
        // error from the database driver: both are said here.
        const QString folder = m_parser.value(QStringLiteral("dossier"));
        if (folder.trimmed().isEmpty()) {
            QTextStream(stderr)
                << "automat-cmd : --dossier attend un dossier, pas un texte vide.\n";
            return false;
        }
        // exists() tells a path naming a file ("n'est pas un dossier") from a path naming nothing.
        if (!QFileInfo(folder).isDir()) {
            QTextStream(stderr) << "automat-cmd : le dossier « " << folder
                                << (QFileInfo::exists(folder) ? " » n'est pas un dossier.\n"
                                                              : " » n'existe pas.\n");
            return false;
        }
    }
    m_reasonPrinted = false;
    return true;
}

bool CommandLine::parse(const QStringList& args, qsizetype minArguments, qsizetype maxArguments)
{
    if (!parse(args))
        return false;
    const QStringList given = positional();
    // With no positional argument at all the message is generic; otherwise it names the last one
    // given. For example, a minimum of 2 with "a" gives "il manque un argument après « a »".
    if (given.size() < minArguments)
        return refuse(given.isEmpty()
                          ? QStringLiteral("il manque les arguments")
                          : QStringLiteral("il manque un argument après « %1 »").arg(given.last()));
    // The first argument past the limit is named: a maximum of 1 with "a b" names "b", and a
    // maximum of 0 names the first.
    if (maxArguments >= 0 && given.size() > maxArguments)
        return refuse(maxArguments == 0
                          ? QStringLiteral("argument en trop « %1 »").arg(given.first())
                          : QStringLiteral("argument en trop « %1 »").arg(given.at(maxArguments)));
    return true;
}

bool CommandLine::required(const QString& name) const
{
    // A value option left unset, a flag, and a value made only of spaces all count as missing.
    if (!m_parser.value(name).trimmed().isEmpty())
        return true;
    return refuse(QStringLiteral("il manque l'option « --%1 »").arg(name));
}

// The method is const, but it records in the mutable m_reasonPrinted that a reason was printed, so
// usageError() does not add the generic one.
bool CommandLine::refuse(const QString& reason) const
{
    QTextStream(stderr) << "automat-cmd : " << reason << '\n';
    m_reasonPrinted = true;
    return false;
}

// QCommandLineParser's own error text is in English: the reason is found again here.
QString CommandLine::parseFailure(const QStringList& args) const
{
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("option inconnue « %1 »").arg(dashed(unknown.first()));
    for (const QString& arg : args) {
        if (arg == QLatin1String("--"))
            break;
        // Non-options and a lone "-" are skipped; the scan stops at "--", after which every
        // argument is positional.
        if (!arg.startsWith(u'-') || arg.size() < 2)
            continue;
        const qsizetype equals = arg.indexOf(u'=');
        // "--du=x" gives the name "du" with equals at 4; "---du" also reduces to "du".
        QString name = equals < 0 ? arg : arg.left(equals);
        while (name.startsWith(u'-'))
            name.remove(0, 1);
        if (equals >= 0 && m_flags.contains(name))
            return QStringLiteral("l'option « %1 » ne prend pas de valeur").arg(dashed(name));
        // A value option given last and without "=" is missing its value.
        if (equals < 0 && m_valueOptions.contains(name) && arg == args.last())
            return QStringLiteral("l'option « %1 » attend une valeur").arg(dashed(name));
    }
    return QStringLiteral("arguments incorrects");
}

// The options read and the options of the page must be the same, each with or without
// its value: otherwise --help and the manual would lie.
QString CommandLine::undocumentedOption() const
{
    // A CommandLine built from a plain usage text has no page to compare with.
    if (!m_page)
        return {};
    QStringList described;
    for (const CommandPages::Option& o : m_page->options) {
        const QString name = QString::fromUtf8(o.name);
        described << name;
        // An option that has a value name on the page must be a value option here, and one without
        // must be a flag; a name found in the wrong list counts as not read.
        if (!(o.value ? m_valueOptions : m_flags).contains(name))
            return QStringLiteral("la page de « %1 » décrit « %2 » que la commande ne lit pas")
                .arg(QString::fromUtf8(m_page->name), dashed(name));
    }
    // The other direction: every declared option must appear on the page.
    for (const QString& name : m_valueOptions + m_flags)
        if (!described.contains(name))
            return QStringLiteral("la page de « %1 » ne décrit pas « %2 »")
                .arg(QString::fromUtf8(m_page->name), dashed(name));
    return {};
}

QString CommandLine::applicationFolder() const
{
    // A given --dossier decides the folder; otherwise FnZidurad::ApplicationFolder() chooses it.
    // Each call sets the error-log folder again.
    const QString folder =
        m_valueOptions.contains(QStringLiteral("dossier")) &&
                m_parser.isSet(QStringLiteral("dossier"))
            ? FnZidurad::ApplicationFolder(m_parser.value(QStringLiteral("dossier")))
            : FnZidurad::ApplicationFolder();
    ErrorReport::setErrorLogFolder(folder);
    return folder;
}

// When no reason has been printed, usageError(reason) prints the generic one, whose refuse() sets
// m_reasonPrinted, and then calls back here to print the usage, so the recursion ends after one
// step.
int CommandLine::usageError() const
{
    // A refusal after a successful parse must say why: never the usage alone.
    if (!m_reasonPrinted)
        return usageError(QStringLiteral("arguments incorrects"));
    QTextStream(stderr) << m_usage;
    return 64;
}

int CommandLine::usageError(const QString& reason) const
{
    refuse(reason);
    return usageError();
}
