#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/db/Database.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "stock/PropositionCommande.h"

#include <QDir>
#include <QFileInfo>

#include <QDate>
#include <QTextStream>

namespace Commands
{

// "Proposition de commande" of today as text, as one workbook with --xls, and as one PDF
// per supplier with --pdf (named after the file given, numbered in the list's order). Nothing is
// ordered nor written to the stock. Status 0: done; 1: the database or the workbook
// failed; 64: bad arguments.
int commandes(const QStringList& args)
{
    // Orders recorded rather than proposed.
    if (args.contains(QStringLiteral("--passer")))
        return passerCommandes(args);
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("commandes"));
    cl.option(QStringLiteral("xls"), QStringLiteral("FICHIER"))
        .option(QStringLiteral("pdf"), QStringLiteral("FICHIER"))
        .flag(QStringLiteral("passer"))
        .flag(QStringLiteral("envoyer"))
        .option(QStringLiteral("pdf-dans"), QStringLiteral("DOSSIER"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    // --envoyer and --pdf-dans belong to orders passed.
    if (cl.isSet(QStringLiteral("envoyer")) || cl.isSet(QStringLiteral("pdf-dans")))
        return cl.usageError(QStringLiteral("--envoyer et --pdf-dans vont avec --passer."));
    const QString folder = cl.applicationFolder();
    const QString xls = cl.value(QStringLiteral("xls"));
    const QString pdf = cl.value(QStringLiteral("pdf"));
    const QDate today = QDate::currentDate();
    ReportTemplate t;
    // The template first: a missing one is said before the database is read.
    if (!pdf.isEmpty() && !readTemplate(folder, QStringLiteral("PropositionCommande.RPT"), &t, err))
        return 1;
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    try {
        auto db = openDatabase(settings);
        PropositionCommande p(*db);
        p.calculer(today);
        out << p.texte();
        if (!pdf.isEmpty()) {
            const QDir dir = QFileInfo(pdf).absoluteDir();
            const QString base = QFileInfo(pdf).completeBaseName();
            const ResultTable societe = db->query(QStringLiteral("SELECT * FROM InfoSociete"));
            for (int i = 0; i < p.fournisseurs().size(); ++i) {
                ReportLayout layout;
                QString error;
                const QString file = dir.filePath(
                    QStringLiteral("%1-%2.pdf").arg(base).arg(i + 1, 2, 10, QChar(u'0')));
                if (!ReportLayout::build(t, {p.table(i, today), ResultTable(), societe}, &layout,
                                         &error) ||
                    !layout.writePdf(
                        file, &error,
                        QStringLiteral("Commande %1").arg(p.fournisseurs()[i].societe))) {
                    err << error << '\n';
                    return 1;
                }
                out << p.fournisseurs()[i].societe << " : " << file << '\n';
            }
        }
        if (xls.isEmpty())
            return 0;
        QString error;
        if (!p.ecrireXls(xls, today, &error)) {
            err << error << '\n';
            return 1;
        }
        out << "Classeur : " << xls << '\n';
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("commandes"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Calcul impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
