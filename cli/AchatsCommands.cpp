/*
 * Two command-line handlers for supplier orders. passerCommandes computes today's order proposal
 * and records it as one order per supplier through CommandesFournisseur. With --envoyer it lays
 * out each order's PDF from the PropositionCommande.RPT template and either mails it over SMTP or
 * writes it into a folder. reception receives an order's lines, either all of them whole or
 * article by article, or cancels the order, then prints the lines whose received count changed.
 * Both parse their arguments through CommandLine on their own page, load AppSettings from the
 * application folder and send any AppException to failed(), which gives status 1.
 */
#include "CommandLine.h"
#include "CommandPages.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Refusal.h"
#include "core/db/Database.h"
#include "reports/PdfMailer.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "stock/CommandesFournisseur.h"
#include "stock/PropositionCommande.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

namespace Commands
{

namespace
{
// Day and month on two digits and the year on four, the form in which the order's expected date is
// printed.
QString date(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// "Commande 12 EPI DIFFUSION.pdf": a name the file system takes.
QString pdfName(qint64 numero, const QString& societe)
{
    // simplified() trims the ends and collapses inner runs of whitespace; then path separators,
    // characters such as * ? " < > | and control characters become "_". For example, number 12
    // with " A/B  SARL " gives "Commande 12 A_B SARL.pdf".
    QString name = societe.simplified();
    name.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])")),
                 QStringLiteral("_"));
    return QStringLiteral("Commande %1 %2.pdf").arg(numero).arg(name).simplified();
}

// Prints the description on standard error and answers 1. Only exceptions that are not a Refusal
// are also written to the error log, with their number, under context.
int failed(const AppException& e, const QString& context, QTextStream& err)
{
    // A refusal is the user's answer, not an error of the program.
    if (dynamic_cast<const Refusal*>(&e) == nullptr)
        ErrorReport::LogError(context,
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
    err << e.description() << '\n';
    return 1;
}
} // namespace

// "commandes --passer [--envoyer] [--pdf-dans DOSSIER]": the proposal of today recorded as
// one order per supplier, one line printed per order. With --envoyer each order's PDF is
// mailed to the supplier through the SMTP server of automat.ini; a supplier without an
// address (or no server) gets its PDF in DOSSIER (the current folder by default). Status 0:
// done; 1: the database, the template or a mailing failed (the orders stay recorded); 64:
// bad arguments.
int passerCommandes(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("commandes"));
    // The page "commandes" also serves the proposal, so --xls and --pdf are declared here as well.
    // CommandLine refuses to run a command whose declared options differ from its page's, so they
    // are declared and then refused below.
    cl.flag(QStringLiteral("passer"))
        .flag(QStringLiteral("envoyer"))
        .option(QStringLiteral("pdf-dans"), QStringLiteral("DOSSIER"))
        .option(QStringLiteral("xls"), QStringLiteral("FICHIER"))
        .option(QStringLiteral("pdf"), QStringLiteral("FICHIER"))
        .folderOption();
    // No positional argument is accepted: the minimum and the maximum are both 0.
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    if (!cl.isSet(QStringLiteral("passer")))
        return cl.usageError(QStringLiteral("il manque l'option « --passer »"));
    // --pdf and --xls belong to the proposal only.
    if (cl.isSet(QStringLiteral("xls")) || cl.isSet(QStringLiteral("pdf")))
        return cl.usageError(
            QStringLiteral("--pdf et --xls vont avec la proposition, pas avec --passer."));
    // Without --envoyer no PDF is written, so a --pdf-dans folder would be ignored; it is refused
    // instead.
    if (cl.isSet(QStringLiteral("pdf-dans")) && !cl.isSet(QStringLiteral("envoyer")))
        return cl.usageError(
            QStringLiteral("--pdf-dans va avec --envoyer : sans envoi, aucun PDF n'est écrit."));
    const QString folder = cl.applicationFolder();
    const bool envoyer = cl.isSet(QStringLiteral("envoyer"));
    const QDir pdfDir(cl.isSet(QStringLiteral("pdf-dans")) ? cl.value(QStringLiteral("pdf-dans"))
                                                           : QDir::currentPath());
    // The folder is checked only when PDFs will be written, and before the database is opened, so
    // a missing folder records no order.
    if (envoyer && !pdfDir.exists()) {
        err << "Le dossier « " << pdfDir.path() << " » n'existe pas.\n";
        return 1;
    }
    ReportTemplate t;
    // The template is read before any order is recorded, so a missing template fails with nothing
    // written. It is not needed when nothing is sent.
    if (envoyer && !readTemplate(folder, QStringLiteral("PropositionCommande.RPT"), &t, err))
        return 1;
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    // The same date serves both the proposal and the orders recorded from it.
    const QDate today = QDate::currentDate();
    int status = 0;
    try {
        auto db = openDatabase(settings);
        PropositionCommande p(*db);
        // The proposal must be computed before passer() turns it into orders; fournisseurs() at
        // the end reads the same computed proposal.
        p.calculer(today);
        CommandesFournisseur commandes(*db);
        const auto passees = commandes.passer(p, today);
        // With no order the loop below does nothing, but the line about articles without a
        // supplier is still printed.
        if (passees.isEmpty())
            out << "Aucune commande à passer.\n";
        // The company details are read once and passed as the third table of every order's layout.
        const ResultTable societe = db->query(QStringLiteral("SELECT * FROM InfoSociete"));
        // Holds the PDFs that are mailed. QTemporaryDir deletes the folder and its files when it
        // goes out of scope at the end of the try block.
        QTemporaryDir temp;
        for (const auto& c : passees) {
            const CommandesFournisseur::Commande cmd = commandes.commande(c.numero);
            // The line is left open; the branches below end it with the PDF path, the recipient or
            // only a newline.
            out << "Commande n° " << c.numero << " : " << c.societe << ", " << cmd.lignes
                << " ligne(s), " << cmd.valeur.text() << " €, attendue le " << date(c.prevue);
            if (!envoyer) {
                out << '\n';
                continue;
            }
            // Mailing needs both the supplier's address and a configured SMTP server; otherwise
            // the PDF goes straight into pdfDir.
            const bool mail = !c.email.isEmpty() && !settings.MailServer.isEmpty();
            const QString file = mail ? temp.filePath(pdfName(c.numero, c.societe))
                                      : pdfDir.filePath(pdfName(c.numero, c.societe));
            ReportLayout layout;
            QString error;
            if (!ReportLayout::build(t, {commandes.table(c.numero), ResultTable(), societe},
                                     &layout, &error) ||
                !layout.writePdf(
                    file, &error,
                    QStringLiteral("Commande n° %1 %2").arg(c.numero).arg(c.societe))) {
                // Ends the order line started above before printing the error, then goes on with
                // the next order. Orders already recorded stay recorded, and the command returns 1
                // at the end.
                out << '\n';
                err << error << '\n';
                status = 1;
                continue;
            }
            if (!mail) {
                out << ", PDF : " << file << '\n';
                continue;
            }
            PdfMailer mailer(settings);
            const CommandesFournisseur::Courriel courriel = commandes.courriel(c.numero);
            if (mailer.sendSmtp(file, c.email, courriel.objet, courriel.texte)) {
                out << ", envoyée à " << c.email << '\n';
            } else {
                // Not sent: the PDF is kept where the others are.
                const QString kept = pdfDir.filePath(pdfName(c.numero, c.societe));
                QFile::remove(kept);
                QFile::copy(file, kept);
                out << ", non envoyée, PDF : " << kept << '\n';
                err << mailer.message() << '\n';
                status = 1;
            }
        }
        // Suppliers whose numero is null gather the proposed articles that have no supplier; they
        // get this line but no order.
        for (const auto& f : p.fournisseurs())
            if (f.numero.isNull())
                out << f.lignes.size() << " article(s) sans fournisseur : aucune commande.\n";
    } catch (const AppException& e) {
        return failed(e, QStringLiteral("commandes"), err);
    }
    // 1 when at least one PDF could not be laid out, written or mailed, otherwise 0.
    return status;
}

// "reception --commande N [--article REF --unites U]... | --annuler": receives an order
// (without --article: every line whole) or cancels what is left of it. Status 0: done; 1:
// refused (received already, cancelled, an article not on the order) or the database
// failed, nothing written; 64: bad arguments.
int reception(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("reception"));
    cl.option(QStringLiteral("commande"), QStringLiteral("N"))
        .option(QStringLiteral("article"), QStringLiteral("REF"))
        .option(QStringLiteral("unites"), QStringLiteral("U"))
        .flag(QStringLiteral("annuler"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    bool ok = false;
    // toLongLong on a missing or non-numeric --commande sets ok to false, so both cases give the
    // same message; zero and negative numbers are refused as well.
    const qint64 numero = cl.value(QStringLiteral("commande")).toLongLong(&ok);
    // values() keeps repeated options in command-line order; that order is what pairs the i-th
    // --article with the i-th --unites.
    const QStringList refs = cl.values(QStringLiteral("article"));
    const QStringList units = cl.values(QStringLiteral("unites"));
    const bool annuler = cl.isSet(QStringLiteral("annuler"));
    // The message follows the first failing condition: a bad order number first, then --annuler
    // with --article, then unequal counts. For example, two --article and one --unites give "(1 et
    // 2)".
    if (!ok || numero <= 0 || refs.size() != units.size() || (annuler && !refs.isEmpty()))
        return cl.usageError(
            !ok || numero <= 0 ? QStringLiteral("il faut --commande N, N numéro de commande")
            : annuler          ? QStringLiteral("--annuler ne va pas avec --article")
                      : QStringLiteral("il faut autant de --unites que de --article (%1 et %2)")
                            .arg(units.size())
                            .arg(refs.size()));
    QList<CommandesFournisseur::Recu> recus;
    // "--article 101 --unites 5 --article 202 --unites 0" becomes {101, 5} and {202, 0}. Zero
    // units are accepted; a negative count or a non-number is refused before the database opens.
    // An empty list asks recevoir() for every line whole.
    for (int i = 0; i < refs.size(); ++i) {
        bool okRef = false, okUnits = false;
        recus.append({refs[i].toLongLong(&okRef), units[i].toLongLong(&okUnits)});
        if (!okRef || !okUnits || recus.last().unites < 0)
            return cl.usageError(QStringLiteral("référence ou nombre d'unités incorrect : %1 %2")
                                     .arg(refs[i], units[i]));
    }
    const AppSettings settings =
        AppSettings::load(cl.applicationFolder(), AppSettings::SystemDecimalSeparator());
    try {
        auto db = openDatabase(settings);
        CommandesFournisseur commandes(*db);
        if (annuler) {
            commandes.annuler(numero);
            out << "Commande n° " << numero << " : " << CommandesFournisseur::Annulee << '\n';
            return 0;
        }
        // Snapshot of the lines taken before receiving. It is compared index by index with the
        // lines read afterwards, so both reads must return the lines in the same order.
        const auto avant = commandes.lignes(numero);
        // The returned text is the order's new state, printed as is; the empty third argument is
        // passed as it stands.
        const QString etat = commandes.recevoir(numero, recus, {});
        out << "Commande n° " << numero << " : " << etat << '\n';
        const auto apres = commandes.lignes(numero);
        // Only lines whose received count changed are listed: 2 received before and 5 after, of 10
        // ordered, prints "+3 (reçues 5 / 10)". The loop stops at the shorter of the two lists.
        for (int i = 0; i < apres.size() && i < avant.size(); ++i) {
            const auto& l = apres[i];
            if (l.recues == avant[i].recues)
                continue;
            out << "  " << l.reference << ' ' << l.designation << " : +"
                << l.recues - avant[i].recues << " (reçues " << l.recues << " / " << l.unites
                << ")\n";
        }
    } catch (const AppException& e) {
        return failed(e, QStringLiteral("reception"), err);
    }
    return 0;
}

} // namespace Commands
