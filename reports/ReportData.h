#pragma once

#include "core/db/ResultTable.h"

#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class Database;
struct ReportTemplate;

// The lines a template is laid out over, read from a table or view of the database.
namespace ReportData
{

// What a template that prints only its group and total lines needs of its table: one row
// per set of lines the layout cannot tell apart, with their sums.
struct Grouping {
    QStringList keys;   // fields its groups, sort and texts read: grouped by exact value
    QStringList sums;   // fields it sums
    QStringList others; // fields it names but never prints: any line's value
    // MoisAnnee is named: the lines are grouped by month, LaDate holds the first date of
    // each group's lines (it is only read for the order of the months).
    bool months = false;
    // Valeur is summed: each line's value rounded to cents, as the layout rounds it.
    bool value = false;
};

// The grouping of a template over a table of these columns; none when the template prints
// its lines or needs them (labels, a filter, a list group, a text showing a summed field,
// groups whose order the sort does not settle).
std::optional<Grouping> grouping(const ReportTemplate& t, const QStringList& columns);

// Where a template's groups are read from: a table, or queries of its columns whose lines
// together are the table's, with the queries' parameters.
struct Source {
    QStringList from;    // names, or "(query) alias"; each grouped on its own
    QVariantList params; // of each query
    QStringList columns; // the columns they give, by the table's names
    // Parameters that split the lines of params into parts (the days of a period in two
    // halves), each part grouped on its own as each query is; empty: not split.
    QList<QVariantList> parts;
};
// The rows of a grouping read from a source: the same rows read() gives from a table of
// the same lines. With a helper (a second connection to the same database) and parts,
// half the parts are read on the helper's connection, on a thread of their own, while
// db reads the others: the two cores read a long period together.
ResultTable readGroups(Database& db, const Grouping& g, const Source& source,
                       const std::function<std::unique_ptr<Database>()>& helper = {});

// Table 1 of a template from a table or view: one row per group when the template prints
// only totals, every line otherwise. The layout prints the same figures either way.
ResultTable read(Database& db, const ReportTemplate& t, const QString& table);

} // namespace ReportData
