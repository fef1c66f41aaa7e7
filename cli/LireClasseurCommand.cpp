#include "CommandLine.h"
#include "Commands.h"
#include "formats/SheetStream.h"

namespace Commands
{

// The synchronisation's reader of one workbook, run as a child process so that a damaged
// file cannot bring the synchronisation down: the sheet goes to standard output as rows.
int lireClasseur(const QStringList& args)
{
    CommandLine cl(CommandPages::page("lire-classeur"));
    cl.option(QStringLiteral("feuille"), QStringLiteral("NOM"));
    if (!cl.parse(args, 1, 1))
        return cl.usageError();
    const QString sheet = cl.isSet(QStringLiteral("feuille")) ? cl.value(QStringLiteral("feuille"))
                                                              : QStringLiteral("Detail");
    return SheetStream::writeSheet(cl.positional().first(), sheet);
}

} // namespace Commands
