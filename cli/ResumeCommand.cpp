/*
 * Runs resume: exactly one of --mail and --pdf is taken, and the address and the optional --le
 * date are checked. With --mail, a server must also be set in the settings; all of this happens
 * before the database is opened. Resume::make builds the digest as of that day with the settings'
 * forecast rules. The digest is then written to the given PDF, or written to a temporary folder
 * and sent by PdfMailer. Database and mail failures are also logged through ErrorReport.
 */
#include "CommandLine.h"
#include "CommandPages.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "dashboard/Resume.h"
#include "reports/PdfMailer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

namespace Commands
{

// The daily digest for a morning timer: mailed (its text in the body, its PDF attached)
// through the SMTP server of automat.ini, or written as a PDF. Status 0: done; 1: the
// database, the PDF or the mail failed; 64: bad arguments.
int resume(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("resume"));
    cl.option(QStringLiteral("mail"), QStringLiteral("ADRESSE"))
        .option(QStringLiteral("pdf"), QStringLiteral("FICHIER"))
        .option(QStringLiteral("le"), QStringLiteral("JJ/MM/AAAA"))
        .folderOption();
    if (!cl.parse(args, 0, 0))
        return cl.usageError();
    const QString mail = cl.value(QStringLiteral("mail"));
    const QString pdf = cl.value(QStringLiteral("pdf"));
    // Equal emptiness means neither option or both: neither gives "il faut --mail ou --pdf", both
    // give the other message.
    if (mail.isEmpty() == pdf.isEmpty())
        return cl.usageError(mail.isEmpty()
                                 ? QStringLiteral("il faut --mail ou --pdf")
                                 : QStringLiteral("--mail et --pdf ne vont pas ensemble"));
    // An address from which PdfMailer::recipients keeps no recipient is refused with status 64.
    if (!mail.isEmpty() && PdfMailer::recipients(mail).isEmpty()) {
        err << "Adresse incorrecte : « " << mail << " »\n";
        return 64;
    }
    QDate today = QDate::currentDate();
    if (cl.isSet(QStringLiteral("le"))) {
        const auto d = Periode::parseDate(cl.value(QStringLiteral("le")));
        if (!d) {
            err << "Date incorrecte : « " << cl.value(QStringLiteral("le")) << " »\n";
            return 64;
        }
        today = *d;
    }
    const QString folder = cl.applicationFolder();
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    if (!mail.isEmpty() && settings.MailServer.isEmpty()) {
        err << "Aucun serveur de messagerie : section [Messagerie], clé Serveur d'automat.ini.\n";
        return 1;
    }
    Resume::Digest digest;
    try {
        std::unique_ptr<Database> db = openDatabase(settings);
        digest = Resume::make(*db, today, Previsions::rules(settings));
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("resume"),
                              QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        err << "Résumé impossible : N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    QString error;
    if (!pdf.isEmpty()) {
        if (!digest.writePdf(pdf, &error)) {
            err << error << '\n';
            return 1;
        }
        out << "Résumé : " << pdf << '\n';
        return 0;
    }
    // The attachment lives in a folder of its own for the time of the sending.
    QTemporaryDir dir;
    // The file is named after the digest's day in yyyy-MM-dd form, so the attachment shows which
    // day it covers.
    const QString file = dir.filePath(
        QStringLiteral("Resume-%1.pdf").arg(today.toString(QStringLiteral("yyyy-MM-dd"))));
    // When the folder is invalid writePdf is not called, so an empty error means the folder itself
    // failed.
    if (!dir.isValid() || !digest.writePdf(file, &error)) {
        err << (error.isEmpty() ? QStringLiteral("Dossier temporaire impossible.") : error) << '\n';
        return 1;
    }
    // The folder and its PDF are removed when dir goes out of scope on return, whether the mail
    // went or not.
    PdfMailer mailer(settings);
    if (!mailer.sendSmtp(file, mail, digest.subject(), digest.text())) {
        ErrorReport::LogError(QStringLiteral("resume"), mailer.message());
        err << mailer.message() << '\n';
        return 1;
    }
    out << "Résumé envoyé à " << PdfMailer::recipients(mail).join(QStringLiteral(", ")) << '\n';
    return 0;
}

} // namespace Commands
