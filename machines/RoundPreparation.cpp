/*
 * Builds a round's pick list from the chosen machines' refill lines, then renders it as a printed
 * layout or as an .xls workbook. prepare reads each machine's refill lines through
 * MachineRefills::read and sums the units to bring per article reference. It counts only machines
 * that have a rate, then completes each article from ArticleEnStock and drops any reference the
 * catalogue lacks, with a warning. printed and writeXls work only from the Round that prepare
 * returns. Machines without a rate are skipped on every sheet and named through leftOut.
 */
#include "RoundPreparation.h"

#include "core/ErrorNumbers.h"
#include "core/FnZidurad.h"
#include "core/Refusal.h"
#include "core/db/Database.h"
#include "formats/XlsTableWriter.h"
#include "formats/XlsWorkbook.h"
#include "reports/ReportTemplate.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace RoundPreparation
{

// Sums need over the pick lines, so it counts only articles kept after the catalogue check; for
// example, lines needing 5 and 3 give 8.
int Round::need() const
{
    int n = 0;
    for (const PickLine& l : lines)
        n += l.need;
    return n;
}

// For each machine without a rate, its own refused text when it has one, otherwise "Machine n : "
// followed by its state.
QStringList Round::refused() const
{
    QStringList list;
    for (const MachineRefill& m : machines)
        if (!m.hasRate())
            list << (m.refused.isEmpty()
                         ? QStringLiteral("Machine %1 : %2").arg(m.machine.NoMachine).arg(m.etat())
                         : m.refused);
    return list;
}

// Answers an empty QString when every machine has a rate, which is how writeXls decides whether to
// write the left-out line.
QString Round::leftOut() const
{
    QStringList list;
    for (const MachineRefill& m : machines)
        if (!m.hasRate())
            list << QStringLiteral("%1 (%2)").arg(m.machine.NoMachine).arg(m.etat());
    return list.isEmpty()
               ? QString()
               : QStringLiteral("Machines non préparées : ") + list.join(QStringLiteral(", "));
}

// Callers must pass at least one machine number; an empty list is refused before any database
// read.
Round prepare(Database& db, const QList<int>& machines)
{
    if (machines.isEmpty())
        throw Refusal(QStringLiteral("Choisissez au moins une machine."), Ui::Icon::Information);
    Round round;
    // A machine named twice is visited once.
    QList<int> chosen;
    // Keeps the first occurrence and the chosen order: {3, 5, 3} becomes {3, 5}.
    for (int m : machines)
        if (!chosen.contains(m))
            chosen << m;
    round.machines = MachineRefills::read(db, chosen);
    // round.company is filled here, but printed takes its company as a separate argument.
    round.company = db.queryNative(QStringLiteral("SELECT Nom FROM InfoSociete"))
                        .rows.value(0)
                        .value(0)
                        .toString();
    // Keyed by article reference, so a QMap gives ascending reference order before the sort below.
    QMap<int, PickLine> byReference;
    for (const MachineRefill& m : round.machines) {
        if (!m.hasRate())
            continue; // left out, named apart
        // Per machine, so an article on several positions of one machine counts that machine once.
        // For example, two positions of reference 120 bringing 3 and 2 add 5 to need and 1 to
        // machines.
        QSet<int> counted;
        for (const RefillLine& l : m.lines) {
            // Nothing to bring for this position, so it gives no pick line.
            if (l.toBring() <= 0)
                continue;
            PickLine& p = byReference[l.reference];
            p.reference = l.reference;
            p.need += l.toBring();
            if (!counted.contains(l.reference)) {
                counted.insert(l.reference);
                ++p.machines;
            }
        }
    }
    // When nothing is to be brought, the stock query is skipped and lines stays empty.
    if (!byReference.isEmpty()) {
        QSet<int> known;
        for (const auto& r :
             db.queryNative(QStringLiteral("SELECT Reference, CodeArticle, Designation, "
                                           "RefFournisseur, QteEnStock FROM ArticleEnStock"))
                 .rows) {
            // The whole stock table is read, and only references already in the map are updated.
            const auto it = byReference.find(r.value(0).toInt());
            if (it == byReference.end())
                continue;
            known.insert(it.key());
            it->code = r.value(1);
            it->designation = r.value(2).toString();
            it->refFournisseur = r.value(3).toString();
            it->stock = r.value(4).toInt();
        }
        // A plan naming an article the catalogue lost: nothing to take from the warehouse
        // for it, and a stock of 0 would print a shortage that is none.
        for (const MachineRefill& m : round.machines)
            for (const RefillLine& l : m.lines)
                if (l.toBring() > 0 && !known.contains(l.reference))
                    round.warnings
                        << QStringLiteral("article %1 absent du catalogue (machine %2, %3)")
                               .arg(l.reference)
                               .arg(m.machine.NoMachine)
                               .arg(l.etage > 0 ? QStringLiteral("étage %1").arg(l.etage)
                                                : l.label);
        // Removes references the catalogue did not return. erase answers the next iterator, so the
        // loop advances in both branches.
        for (auto it = byReference.begin(); it != byReference.end();)
            it = known.contains(it.key()) ? std::next(it) : byReference.erase(it);
    }
    // values() comes in reference order. The comparator then puts coded articles first by numeric
    // code, so "9" precedes "10", and falls back to the reference.
    round.lines = byReference.values().toVector();
    std::stable_sort(round.lines.begin(), round.lines.end(),
                     [](const PickLine& a, const PickLine& b) {
                         // Articles without code after the coded ones.
                         const bool ac = !a.code.isNull(), bc = !b.code.isNull();
                         if (ac != bc)
                             return ac;
                         if (ac && a.code.toInt() != b.code.toInt())
                             return a.code.toInt() < b.code.toInt();
                         return a.reference < b.reference;
                     });
    return round;
}

namespace
{

// A table with named columns and no rows. Callers append rows by position, so each row's values
// must follow this order of names.
ResultTable table(const QStringList& names)
{
    ResultTable t;
    for (const QString& n : names) {
        ResultColumn c;
        c.name = n;
        t.columns.append(c);
    }
    return t;
}

// One row holding the template's Titre and Periode fields.
ResultTable heading(const QString& title, const QString& line)
{
    ResultTable t = table({QStringLiteral("Titre"), QStringLiteral("Periode")});
    t.rows.append({title, line});
    return t;
}

// Turns a failed template layout into an AppException that carries the engine's own message.
ReportLayout build(const ReportTemplate& t, const QList<ResultTable>& tables)
{
    QString error;
    ReportLayout layout;
    if (!ReportLayout::build(t, tables, &layout, &error))
        throw AppException(ErrorNumbers::AutomationError, error);
    return layout;
}

// The template engine has no bold line of its own: the items of a line whose shortage
// cell is filled are made bold, the line told by its top.
void shortagesInBold(ReportLayout& layout, const QSet<QString>& marks, double shortageLeft)
{
    // A line is identified by its top in hundredths, rounded, so items whose tops match to 0.01
    // count as one line. Any text at or right of the shortage column whose text equals a printed
    // shortage marks its line.
    for (ReportLayout::Page& page : layout.pages) {
        QSet<qint64> tops;
        for (const ReportLayout::Item& i : page.items)
            if (i.kind == ReportLayout::Item::Text && i.rect.left() >= shortageLeft - 0.01 &&
                marks.contains(i.text))
                tops.insert(qRound64(i.rect.top() * 100));
        // Second pass: every text item on a marked line becomes bold, not just the shortage cell.
        for (ReportLayout::Item& i : page.items)
            if (i.kind == ReportLayout::Item::Text && tops.contains(qRound64(i.rect.top() * 100)))
                i.bold = true;
    }
}

} // namespace

// Resolves the report folder once, then parses both templates. A missing file or a parse error
// both throw FileNotFound, the latter with the parser's message.
Templates readTemplates(const QString& reportFolder)
{
    const QString folder = ReportTemplate::findFolder(reportFolder);
    Templates t;
    // Each file name is paired with the member it fills, so one loop loads both templates.
    for (const auto& [name, out] : {std::pair{QStringLiteral("Tournee.RPT"), &t.list},
                                    std::pair{QStringLiteral("TourneeMachine.RPT"), &t.machine}}) {
        const QString path = FnZidurad::RealFilePath(folder, name);
        if (path.isEmpty())
            throw AppException(
                AppException::FileNotFound,
                QStringLiteral("Le modèle de rapport %1 est introuvable.").arg(folder + name));
        QString error;
        if (!ReportTemplate::parse(path, out, &error))
            throw AppException(AppException::FileNotFound, error);
    }
    return t;
}

ReportLayout printed(const Round& round, const QString& company, const Templates& templates)
{
    ResultTable societe = table({QStringLiteral("Nom")});
    societe.rows.append({company});
    QStringList names;
    // Only machines with a rate are named in the heading, matching the lines counted by prepare.
    for (const MachineRefill& m : round.machines)
        if (m.hasRate())
            names << QString::number(m.machine.NoMachine);
    ResultTable list = table({QStringLiteral("CodeArticle"), QStringLiteral("Reference"),
                              QStringLiteral("Designation"), QStringLiteral("RefFournisseur"),
                              QStringLiteral("AApporter"), QStringLiteral("Machines"),
                              QStringLiteral("QteEnStock"), QStringLiteral("Manque")});
    QSet<QString> marks;
    for (const PickLine& l : round.lines) {
        // Blank when there is no shortage. Otherwise the printed number, for example need 12 and
        // stock 5 give "7", is also kept in marks for bolding.
        const QString missing = l.shortage() ? QString::number(l.missing()) : QString();
        if (!missing.isEmpty())
            marks.insert(missing);
        // The code is padded to two digits, so 5 prints as "05" and 123 stays "123"; an article
        // without code gets a null cell.
        list.rows.append(
            {l.code.isNull()
                 ? QVariant()
                 : QVariant(QStringLiteral("%1").arg(l.code.toLongLong(), 2, 10, QLatin1Char('0'))),
             l.reference, l.designation, l.refFournisseur, l.need, l.machines, l.stock, missing});
    }
    // The machines left out are named apart, under the round's own.
    ResultTable leftOut = table({QStringLiteral("Texte")});
    // The left-out sentence followed by the warnings. The "." filter drops empty strings, such as
    // leftOut when nothing was left out, before joining with " ; ".
    leftOut.rows.append({(QStringList{round.leftOut()} + round.warnings)
                             .filter(QRegularExpression(QStringLiteral(".")))
                             .join(QStringLiteral(" ; "))});
    ReportLayout layout = build(
        templates.list, {list,
                         heading(QStringLiteral("Préparation de tournée"),
                                 QStringLiteral("Machines : ") + names.join(QStringLiteral(", "))),
                         societe, leftOut});
    // Where the template puts the shortage column, the left margin first (none: no bold).
    double left = templates.list.margins[3];
    for (const ReportTemplate::Column& c : templates.list.columns) {
        if (c.field.compare(QLatin1String("Manque"), Qt::CaseInsensitive) == 0) {
            shortagesInBold(layout, marks, left);
            break;
        }
        left += c.width;
    }
    // Each machine's page is laid out on its own template and appended after the list pages, in
    // the chosen order.
    for (const MachineRefill& m : round.machines) {
        if (!m.hasRate())
            continue;
        ResultTable lines = table({QStringLiteral("Libelle"), QStringLiteral("CodeArticle"),
                                   QStringLiteral("Reference"), QStringLiteral("Designation"),
                                   QStringLiteral("NbUnite"), QStringLiteral("Aremplir"),
                                   QStringLiteral("AApporter")});
        // A reference of 0 and an empty label print as empty cells rather than 0 or "".
        for (const RefillLine& l : m.lines)
            lines.rows.append({l.label.isEmpty() ? QVariant() : QVariant(l.label),
                               l.code.isNull() ? QVariant()
                                               : QVariant(QStringLiteral("%1").arg(
                                                     l.code.toLongLong(), 2, 10, QLatin1Char('0'))),
                               l.reference ? QVariant(l.reference) : QVariant(), l.designation,
                               l.units, l.toLoad, l.toBring()});
        const QString title = QStringLiteral("Fiche de réapprovisionnement - Machine %1 - %2")
                                  .arg(m.machine.NoMachine)
                                  .arg(m.machine.Location.trimmed());
        ReportLayout page = build(templates.machine, {lines, heading(title, QString()), societe});
        layout.pages.append(page.pages);
    }
    // Pages are numbered only once every machine's pages are appended, so numbering runs across
    // the whole document.
    layout.numberPages();
    return layout;
}

void writeXls(const Round& round, const QString& path)
{
    // An empty text is written as an empty cell: FreeXL reads no sheet of a workbook
    // holding an empty shared string.
    const auto text = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    XlsWorkbook wb;
    XlsWorkbook::Style boldStyle;
    boldStyle.bold = true;
    // The style index used for bold cells; -1 below means no style.
    const int bold = wb.style(boldStyle);
    // A round's list is far from a sheet's row limit.
    wb.addSheet(QStringLiteral("Préparation de tournée"));
    const QStringList headers{QStringLiteral("Code"),          QStringLiteral("Référence"),
                              QStringLiteral("Désignation"),   QStringLiteral("Réf. fourn."),
                              QStringLiteral("A apporter"),    QStringLiteral("Machines"),
                              QStringLiteral("Stock central"), QStringLiteral("Manque")};
    for (int c = 0; c < headers.size(); ++c)
        wb.setCell(0, c, headers[c], bold);
    // Row 0 holds the headers, so data starts at row 1.
    int row = 1;
    for (const PickLine& l : round.lines) {
        // The shortages in bold, as on screen.
        const int style = l.shortage() ? bold : -1;
        const QVariantList values{l.code,
                                  l.reference,
                                  text(l.designation),
                                  text(l.refFournisseur),
                                  l.need,
                                  l.machines,
                                  l.stock,
                                  l.shortage() ? QVariant(l.missing()) : QVariant()};
        for (int c = 0; c < values.size(); ++c)
            wb.setCell(row, c, values[c], style);
        ++row;
    }
    // The total sits right after the last line, under Désignation (column 2) and A apporter
    // (column 4); it equals the sum of the need column.
    wb.setCell(row, 2, QStringLiteral("Total"), bold);
    wb.setCell(row, 4, round.need(), bold);
    // The machines of the round by name, then those left out.
    QStringList names;
    for (const MachineRefill& m : round.machines)
        if (m.hasRate())
            names << QStringLiteral("%1 (%2)")
                         .arg(m.machine.NoMachine)
                         .arg(m.machine.Location.trimmed());
    // Row + 2 leaves one blank row between the total and the machine names.
    wb.setCell(row + 2, 2, QStringLiteral("Machines : ") + names.join(QStringLiteral(", ")), bold);
    if (!round.leftOut().isEmpty())
        wb.setCell(row + 3, 2, round.leftOut(), bold);
    for (const MachineRefill& m : round.machines) {
        if (!m.hasRate())
            continue;
        // One sheet per machine with a rate, named "Machine n", with the same position, code and
        // quantity columns as its printed page.
        XlsTableWriter sheet(wb, QStringLiteral("Machine %1").arg(m.machine.NoMachine),
                             {QStringLiteral("Machine"), QStringLiteral("Position"),
                              QStringLiteral("Code"), QStringLiteral("Référence"),
                              QStringLiteral("Désignation"), QStringLiteral("Présents"),
                              QStringLiteral("A remplir"), QStringLiteral("A apporter")});
        // Each line names its machine: the sheets are often pasted together.
        const QString machine =
            QStringLiteral("%1 - %2").arg(m.machine.NoMachine).arg(m.machine.Location.trimmed());
        for (const RefillLine& l : m.lines)
            sheet.addRow({machine, text(l.label), l.code,
                          l.reference ? QVariant(l.reference) : QVariant(), text(l.designation),
                          l.units, l.toLoad, l.toBring()});
    }
    QString error;
    // A failed save is reported with the path and the workbook's own error text.
    if (!wb.save(path, &error))
        throw AppException(
            ErrorNumbers::PathFileAccess,
            QStringLiteral("Le fichier « %1 » ne peut pas être écrit : %2").arg(path, error));
}

} // namespace RoundPreparation
