#include "AppException.h"
#include "AppSettings.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Database.h"
#include "ErrorReport.h"
#include "PropositionCommande.h"
#include "XlsWorkbook.h"

#include <QDate>
#include <QTextStream>

namespace Commands
{

// "Proposition de commande" of today as text, and as one workbook with --xls. Nothing is
// ordered nor written to the stock. Status 0: done; 1: the database or the workbook
// failed; 64: bad arguments.
int commandes(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(
        QStringLiteral("usage : automat-cmd commandes [--xls FICHIER] [--dossier DOSSIER]\n"));
    cl.option(QStringLiteral("xls"), QStringLiteral("FICHIER")).folderOption();
    if (!cl.parse(args) || !cl.positional().isEmpty())
        return cl.usageError();
    const QString folder = cl.applicationFolder();
    const QString xls = cl.value(QStringLiteral("xls"));
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    try {
        auto db = openDatabase(settings);
        PropositionCommande p(*db);
        p.calculer(QDate::currentDate());
        out << p.texte();
        if (xls.isEmpty())
            return 0;
        XlsWorkbook wb;
        wb.addSheet(QStringLiteral("Commande"));
        const int bold = wb.style({QStringLiteral("Arial"), 10, true, QString(), -1});
        const int money =
            wb.style({QStringLiteral("Arial"), 10, false, QStringLiteral("0.00"), -1});
        const int boldMoney =
            wb.style({QStringLiteral("Arial"), 10, true, QStringLiteral("0.00"), -1});
        const double widths[] = {16, 10, 40, 10, 8, 10, 8, 12, 12};
        for (int c = 0; c < 9; ++c)
            wb.setColumnWidth(c, widths[c]);
        int row = 0;
        wb.setCell(row++, 0,
                   QStringLiteral("Proposition de commande du %1")
                       .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))),
                   bold);
        for (const auto& f : p.fournisseurs()) {
            ++row;
            wb.setCell(row, 0, f.societe, bold);
            wb.setCell(
                row++, 2,
                QStringList{f.contact, f.adresse, f.codePostal, f.ville}.join(u' ').simplified());
            const QStringList heads{"Réf. fournisseur", "Référence",  "Désignation",
                                    "Taille",           "Paquets",    "Par paquet",
                                    "Unités",           "Prix unit.", "Montant"};
            for (int c = 0; c < heads.size(); ++c)
                wb.setCell(row, c, heads.at(c), bold);
            ++row;
            for (const auto& l : f.lignes) {
                wb.setCell(row, 0, l.refFournisseur);
                wb.setCell(row, 1, l.reference);
                wb.setCell(row, 2, l.designation);
                wb.setCell(row, 3, l.taille);
                wb.setCell(row, 4, l.paquets);
                wb.setCell(row, 5, l.parPaquet);
                wb.setCell(row, 6, l.unites());
                if (!l.prixUnit.isNull())
                    wb.setCell(row, 7, l.prixUnit.toDouble(), money);
                wb.setCell(row++, 8, l.montant().toDouble(), money);
            }
            wb.setCell(row, 7, QStringLiteral("Total"), bold);
            wb.setCell(row++, 8, f.total().toDouble(), boldMoney);
        }
        ++row;
        wb.setCell(row, 0, PropositionCommande::regle());
        QString error;
        if (!wb.save(xls, &error)) {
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
