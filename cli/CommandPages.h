#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The pages of automat-cmd's commands and of the desktop program: one table from which
// the --help texts, the usage lines, the manual pages and the bash completion are all
// written, so that none of them can say something the others do not. Adding a command
// is adding its page here; a test fails while a dispatched command has none.
namespace CommandPages
{

struct Option {
    const char* name;  // without its dashes: "dossier"
    const char* value; // its value's name ("DOSSIER"), nullptr for a flag
    const char* text;
};

struct Status {
    int code;
    const char* text;
};

struct Page {
    const char* name;
    // The ways to call it, after "automat-cmd ".
    std::vector<const char*> synopsis;
    // One line in the list of commands.
    const char* summary;
    // Paragraphs separated by an empty line.
    const char* description;
    std::vector<Option> options;
    std::vector<Status> statuses;
    // Lines printed after the usage lines on a usage error ("  --pdf : ...").
    const char* usageNote = nullptr;
};

const std::vector<Page>& pages();
const Page* find(QStringView name);
// The page of a command that has one; a missing page ends the program (a test runs them all).
const Page& page(const char* name);

// "usage : automat-cmd ...", one line per synopsis, then the note.
QString usage(const Page& page);
// The page of one command, as `automat-cmd COMMAND --help` prints it.
QString help(const Page& page);
// The list of commands, as `automat-cmd --help` prints it.
QString overview();

// The manual pages, in roff.
QString commandManPage();
QString programManPage();
// The bash completion of automat-cmd.
QString bashCompletion();

} // namespace CommandPages
