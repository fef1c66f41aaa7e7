/*
 * Runs the rights-overrun report of a period from the command line. Both dates are required and
 * must form a valid period, else the status is 64; the template is read only when a PDF is asked,
 * before the settings and the database are loaded. DepassementsDroits computes over the period and
 * its text always goes to standard output; with --pdf, a layout is built from its table, a one-row
 * title table and the company table, then written. Any AppException from the database or the
 * calculation is logged to the error log and reported with status 1.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "reports/DepassementsDroits.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QTextStream>

namespace Commands
{

// "Dépassements de droits" of a period as text, and as a PDF with --pdf.
// Status 0: done; 1: the database or the PDF failed; 64: bad arguments or dates.
int depassements(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("depassements"));
    cl.option(QStringLiteral("du"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("au"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("pdf"), QStringLiteral("FICHIER"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    // Both bounds are mandatory: a period is never open-ended here.
    if (!cl.required(QStringLiteral("du")) || !cl.required(QStringLiteral("au")))
        return cl.usageError();
    const QString du = cl.value(QStringLiteral("du"));
    const QString au = cl.value(QStringLiteral("au"));
    // An empty result means bad dates; erreur then rebuilds the reason from the same two texts.
    const auto periode = Periode::parse(du, au);
    if (!periode) {
        err << "Période incorrecte : " << Periode::erreur(du, au) << '\n';
        return 64;
    }
    const QString folder = cl.applicationFolder();
    const QString pdf = cl.value(QStringLiteral("pdf"));
    ReportTemplate t;
    // The template first: a missing one is said before the database is read.
    if (!pdf.isEmpty() && !readTemplate(folder, QStringLiteral("DepassementsDroits.RPT"), &t, err))
        return 1;
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    try {
        auto db = openDatabase(settings);
        DepassementsDroits d(*db);
        d.calculer(*periode);
        out << d.texte();
        // Without --pdf the text is the whole result, and the template was never read.
        if (pdf.isEmpty())
            return 0;
        // The info table gets two columns, Titre and Periode, and a single row below fills them in
        // that order.
        ResultTable info;
        for (const char* c : {"Titre", "Periode"}) {
            ResultColumn column;
            column.name = QString::fromLatin1(c);
            info.columns.append(column);
        }
        const QString titre = QStringLiteral("Dépassements de droits");
        info.rows.append(
            {titre, QStringLiteral("Période du %1 au %2 (%3) ; droit de chaque salarié : "
                                   "quantité permise x jours / périodicité, arrondi (une moitié "
                                   "vers le pair)")
                        .arg(periode->texteDebut(), periode->texteFin(), periode->joursTexte())});
        ReportLayout layout;
        QString error;
        // The three tables go in this order: the report's own table, then info, then the company
        // rows of InfoSociete.
        if (!ReportLayout::build(
                t, {d.table(), info, db->query(QStringLiteral("SELECT * FROM InfoSociete"))},
                &layout, &error) ||
            !layout.writePdf(pdf, &error, titre)) {
            err << error << '\n';
            return 1;
        }
        // Success reports the page count of the built layout.
        out << layout.pages.size() << " page(s) : " << pdf << '\n';
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("depassements"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Calcul impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
