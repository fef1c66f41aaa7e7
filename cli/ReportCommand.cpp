#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleUi.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FnZidurad.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportData.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <optional>

namespace Commands
{

bool readTemplate(const QString& folder, const QString& name, ReportTemplate* t, QTextStream& err,
                  bool orAFile)
{
    QString path = name;
    if (!orAFile || !QFileInfo(path).isFile()) {
        const QString templates = ReportTemplate::findFolder(folder + QStringLiteral("/RPT SQL"));
        path = FnZidurad::RealFilePath(templates, name);
        // "ConsParSite" as the report window names it: the file is "ConsParSite.RPT".
        if (path.isEmpty() && QFileInfo(name).suffix().isEmpty())
            path = FnZidurad::RealFilePath(templates, name + QStringLiteral(".RPT"));
    }
    QString error;
    if (!path.isEmpty() && ReportTemplate::parse(path, t, &error))
        return true;
    err << (error.isEmpty() ? QStringLiteral("Le modèle « %1 » est introuvable.").arg(name) : error)
        << '\n';
    return false;
}

// Renders a report to PDF without a display: the data sources are attached as the
// viewer attaches them, InfoEtat gets the title and the period.
int rapport(const QStringList& args)
{
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("rapport"));
    cl.option(QStringLiteral("table"), QStringLiteral("T"))
        .option(QStringLiteral("du"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("au"), QStringLiteral("JJ/MM/AAAA"))
        .option(QStringLiteral("titre"), QStringLiteral("TEXTE"))
        .option(QStringLiteral("pdf"), QStringLiteral("FICHIER"))
        .folderOption();
    if (!cl.parse(args, 1, 1) || !cl.required(QStringLiteral("table")) ||
        !cl.required(QStringLiteral("pdf")))
        return cl.usageError();
    const QString templateName = cl.positional().first();
    QString table = cl.value(QStringLiteral("table"));
    const QString du = cl.value(QStringLiteral("du"));
    const QString au = cl.value(QStringLiteral("au"));
    const QString titre = cl.value(QStringLiteral("titre"));
    const QString pdf = cl.value(QStringLiteral("pdf"));
    std::optional<Periode> periode;
    if (!du.isEmpty() || !au.isEmpty()) {
        // Half a period: the date not given is missing, not mistyped.
        const QString why = du.isEmpty()   ? QStringLiteral("La date de départ est manquante")
                            : au.isEmpty() ? QStringLiteral("La date de fin est manquante")
                                           : Periode::erreur(du, au);
        if (!why.isEmpty()) {
            err << why << '\n';
            return 64;
        }
        periode = Periode::parse(du, au);
    }
    const QString folder = cl.applicationFolder();
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    ReportTemplate t;
    if (!readTemplate(folder, templateName, &t, err, true))
        return 1;
    try {
        auto db = openDatabase(settings);
        // The name goes into SQL text: only a table or view of the schema is taken.
        if (!table.isEmpty()) {
            const QStringList known = db->tablesAndViews();
            const qsizetype i = known.indexOf(QRegularExpression(
                QStringLiteral("^") + QRegularExpression::escape(table) + QStringLiteral("$"),
                QRegularExpression::CaseInsensitiveOption));
            if (i < 0) {
                err << QStringLiteral("La table « %1 » n'est ni une table ni une vue de la base.")
                           .arg(table)
                    << '\n';
                return 1;
            }
            table = known[i];
        }
        Recordset info(*db, QStringLiteral("InfoEtat"));
        if (info.RecordCount() == 0)
            info.AddNew();
        info.setValue(QStringLiteral("Titre"), titre);
        info.setValue(QStringLiteral("Periode"),
                      periode ? QStringLiteral("Période du %1 au %2")
                                    .arg(periode->texteDebut(), periode->texteFin())
                              : QString());
        info.Update();
        const QStringList sources = t.attachedTables(table);
        const bool sales = sources.first().compare(QLatin1String("CA"), Qt::CaseInsensitive) == 0;
        // CA is the window's work table: without a period it holds what the last report
        // left, which is no report of anything.
        if (sales && !periode) {
            err << QStringLiteral("Le modèle « %1 » imprime les ventes d'une période : période "
                                  "obligatoire (--du et --au).")
                       .arg(templateName)
                << '\n';
            return 64;
        }
        // CA is the period's lines; one employee's consumption is not a period's.
        std::optional<ResultTable> groups;
        if (sales &&
            QFileInfo(templateName)
                    .fileName()
                    .compare(QLatin1String("ConsUnSalarie.rpt"), Qt::CaseInsensitive) != 0) {
            // A summary reads its groups from the period's sales, as the report window
            // does, and leaves CA alone; a template of lines has CA refilled first.
            ConsoleUi ui;
            ReportCatalogue catalogue(*db, ui, settings, connectorOf(settings));
            catalogue.setPeriod(*periode);
            // A timer would mail a report of zeros: said as the window says it, no PDF.
            if (!catalogue.IlYaDesOperations()) {
                err << QStringLiteral("Il n'y a pas eu d'opérations sur cette période (du %1 au "
                                      "%2) : aucun rapport écrit.")
                           .arg(periode->texteDebut(), periode->texteFin())
                    << '\n';
                return 3;
            }
            groups = catalogue.LireGroupes(t);
            if (!groups)
                db->execute(ReportCatalogue::EtatCA(*periode));
        }
        QString error;
        QList<ResultTable> tables;
        // A summary reads one row per group of its data, not every line.
        for (const QString& s : sources)
            tables << (!tables.isEmpty() ? db->query(QStringLiteral("SELECT * FROM ") + s)
                       : groups          ? std::move(*groups)
                                         : ReportData::read(*db, t, s));
        ReportLayout layout;
        if (!ReportLayout::build(t, tables, &layout, &error) ||
            !layout.writePdf(pdf, &error, titre)) {
            err << error << '\n';
            return 1;
        }
        QTextStream(stdout) << layout.pages.size() << " page(s) : " << pdf << '\n';
    } catch (const AppException& e) {
        err << e.description() << ' ' << e.number() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
