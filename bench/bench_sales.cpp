// A database of 1,000,000 sales and 1,250,000 lines: the monthly turnover report for a month
// and a year (CA filled, read as the template needs it, laid out) beside the sqlite3 shell
// grouping the same lines by month on the same file, with the peak memory; the dashboard's
// consumption, and the sales journal (first screen, end of the list, sorts,
// searches, detail) beside the same operations on the whole table loaded at once.
#include "AppSettings.h"
#include "Database.h"
#include "LocalZone.h"
#include "Recordset.h"
#include "ReportCatalogue.h"
#include "ReportData.h"
#include "ReportLayout.h"
#include "ReportTemplate.h"
#include "SalesJournal.h"
#include "ScriptedUi.h"
#include "TableauDeBord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <sys/resource.h>

namespace
{

double rssMb()
{
    // The current resident size, from /proc.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toDouble() * 4096 / 1e6;
}

template <typename F> double ms(F fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// The middle of three runs: the machine is shared.
template <typename F> double medianMs(F fn)
{
    double t[3];
    for (double& one : t)
        one = ms(fn);
    std::sort(t, t + 3);
    return t[1];
}

// CPU time in ms, user and system, of this process or of its finished children.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 +
           u.ru_stime.tv_usec / 1e3;
}

// The process's peak resident size so far (VmHWM), in MB.
double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ventes.sqlite"));
    auto db = Database::createFile(path);
    const int sales = 1000000;
    {
        Database::Transaction tx(*db);
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
        for (int i = 0; i < sales; ++i) {
            // About a year of sales, 31 seconds apart.
            const QString date =
                start.addSecs(qint64(i) * 31).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, "
                               "IdentMachine, Utilisateur, Nom, NoCBClient, Ticket) "
                               "VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)"),
                {i + 1, i % 50000 + 1, date, QStringLiteral("M%1").arg(i % 8),
                 QString::number(100000 + i % 200), QStringLiteral("NOM%1").arg(i % 200),
                 QString::number(4970000000000000LL + (qint64(i) * 7919) % 1000000),
                 QStringLiteral("Ticket %1\nMerci").arg(i)});
            const int lines = i % 4 == 0 ? 2 : 1;
            for (int l = 0; l < lines; ++l)
                db->executeNative(
                    QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                   "Designation, Quantite, NomSite, PrixAchatUnit) "
                                   "VALUES (?, ?, ?, 'Gant nitrile', 1, 'LYON', 3.2)"),
                    {i + 1, i % 50000 + 1, 1000 + (i + l) % 150});
        }
        tx.commit();
    }
    out << "Base : " << sales << " ventes, 1 250 000 lignes\n";
    AppSettings settings;
    settings.DatabaseFile = path;
    settings.MaskCardNumbers = false;
    ScriptedUi ui;
    ReportCatalogue cat(*db, ui, settings);
    ReportTemplate monthly;
    QString error;
    if (!ReportTemplate::parse(QStringLiteral(AUTOMAT_SOURCE_DIR "/rpt/ConsParMois.RPT"), &monthly,
                               &error))
        qFatal("%s", qPrintable(error));
    const QList<ResultTable> heading = {db->query(QStringLiteral("SELECT * FROM InfoEtat")),
                                        db->query(QStringLiteral("SELECT * FROM InfoSociete"))};
    const std::tuple<const char*, QDate, QDate> periods[] = {
        {"un mois", QDate(2025, 3, 1), QDate(2025, 3, 31)},
        {"une année", QDate(2025, 1, 1), QDate(2025, 12, 31)}};
    double anchors[2] = {0, 0};
    for (int pi = 0; pi < 2; ++pi) {
        const auto& [name, debut, fin] = periods[pi];
        const Periode period(debut, fin);
        cat.setPeriod(period);
        // The report window's work: CA filled, read as the template needs it, laid out.
        double fill = 0, read = 0;
        int groups = 0, pages = 0;
        // On a shared machine the CPU time tells the work apart from the waiting.
        const double reportCpu = cpuMs(RUSAGE_SELF);
        const double report = medianMs([&] {
            fill = ms([&] {
                if (!cat.CreerEtatCA())
                    qFatal("CA vide");
            });
            read = ms([&] {
                const ResultTable rows = ReportData::read(*db, monthly, QStringLiteral("CA"));
                ReportLayout layout;
                if (!ReportLayout::build(monthly, QList<ResultTable>{rows} + heading, &layout,
                                         &error))
                    qFatal("%s", qPrintable(error));
                groups = int(rows.rows.size());
                pages = int(layout.pages.size());
            });
        });
        const double ourCpu = (cpuMs(RUSAGE_SELF) - reportCpu) / 3;
        const double peak = peakMb();
        const int lines = db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt();
        // The anchor: the sqlite3 shell grouping the same lines by month, on the same file.
        const QVariantList bounds = period.bornes();
        const QString anchorSql =
            QStringLiteral("SELECT CAST(substr(V.LaDate, 1, 4) || substr(V.LaDate, 6, 2) AS "
                           "INTEGER) AS Mois, SUM(D.Quantite), SUM(D.Quantite * D.PrixAchatUnit) "
                           "FROM Ventes V JOIN DetailVente D ON D.nove = V.No "
                           "WHERE V.LaDate >= '%1' AND V.LaDate < '%2' GROUP BY Mois;")
                .arg(bounds[0].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     bounds[1].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QString anchorOut;
        const double childCpu = cpuMs(RUSAGE_CHILDREN);
        const double anchor = medianMs([&] {
            QProcess p;
            p.start(QStringLiteral("sqlite3"), {path, anchorSql});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                qFatal("sqlite3 : %s", p.readAllStandardError().constData());
            anchorOut = QString::fromUtf8(p.readAllStandardOutput());
        });
        const double anchorCpu = (cpuMs(RUSAGE_CHILDREN) - childCpu) / 3;
        anchors[pi] = anchor;
        out << QStringLiteral("Rapport mensuel (EtatCA + lecture groupée + mise en page), %1 : "
                              "%2 lignes de CA, %3 lignes lues, %4 page(s) ; %5 ms (EtatCA %6 ms, "
                              "lecture et mise en page %7 ms) ; sqlite3 GROUP BY des mêmes lignes "
                              "%8 ms ; rapport %9 × sqlite3 ; mémoire de pointe (VmHWM) %10 Mo\n")
                   .arg(QString::fromUtf8(name))
                   .arg(lines)
                   .arg(groups)
                   .arg(pages)
                   .arg(report, 0, 'f', 0)
                   .arg(fill, 0, 'f', 0)
                   .arg(read, 0, 'f', 0)
                   .arg(anchor, 0, 'f', 0)
                   .arg(report / anchor, 0, 'f', 2)
                   .arg(peak, 0, 'f', 0);
        out << QStringLiteral(
                   "  temps CPU moyen : rapport %1 ms, sqlite3 %2 ms, rapport %3 × sqlite3\n")
                   .arg(ourCpu, 0, 'f', 0)
                   .arg(anchorCpu, 0, 'f', 0)
                   .arg(ourCpu / anchorCpu, 0, 'f', 2);
        out << QStringLiteral("  sqlite3 : %1\n").arg(anchorOut.trimmed().replace(u'\n', u' '));
        out.flush();
    }

    // As the report window read CA before: every line in memory, then laid out. After the
    // figures above, so that their peak memory is theirs.
    for (int pi = 0; pi < 2; ++pi) {
        const auto& [name, debut, fin] = periods[pi];
        cat.setPeriod(Periode(debut, fin));
        const double anchor = anchors[pi];
        const double everyCpu = cpuMs(RUSAGE_SELF);
        const double every = ms([&] {
            if (!cat.CreerEtatCA())
                qFatal("CA vide");
            ReportLayout layout;
            if (!ReportLayout::build(
                    monthly,
                    QList<ResultTable>{db->query(QStringLiteral("SELECT * FROM CA"))} + heading,
                    &layout, &error))
                qFatal("%s", qPrintable(error));
        });
        out << QStringLiteral("En lisant chaque ligne de CA comme avant, %5 : %1 ms (CPU %2 ms), "
                              "%3 × sqlite3 ; mémoire de pointe %4 Mo\n")
                   .arg(every, 0, 'f', 0)
                   .arg(cpuMs(RUSAGE_SELF) - everyCpu, 0, 'f', 0)
                   .arg(every / anchor, 0, 'f', 2)
                   .arg(peakMb(), 0, 'f', 0)
                   .arg(QString::fromUtf8(name));
    }

    // The dashboard's consumption: 13 months and this month's most taken articles.
    {
        QVector<TableauDeBord::MonthConsumption> months;
        const double t = ms([&] { months = TableauDeBord::readMonths(*db, QDate(2026, 1, 15)); });
        const double top = ms([&] { TableauDeBord::readTop(*db, QDate(2025, 6, 15)); });
        qint64 units = 0;
        for (const auto& m : months)
            units += m.quantity;
        out << QStringLiteral("Tableau de bord, consommation de 13 mois : %1 unités, %2 ms ; "
                              "10 articles les plus pris du mois : %3 ms\n")
                   .arg(units)
                   .arg(t, 0, 'f', 0)
                   .arg(top, 0, 'f', 0);
    }

    const double before = rssMb();
    std::unique_ptr<SalesJournal> j;
    const double open = ms([&] {
        j = std::make_unique<SalesJournal>(*db, settings);
        for (int r = 0; r < 40; ++r)
            j->data(j->index(r, 2));
    });
    const double end = ms([&] { j->data(j->index(j->rowCount() - 1, 2)); });
    const double sortClient = ms([&] {
        j->setMode(SalesJournal::Mode::Client);
        j->data(j->index(0, 2));
    });
    const double searchClient = ms([&] { j->Rechercher(QStringLiteral("4970000000500")); });
    const double sortDate = ms([&] {
        j->setMode(SalesJournal::Mode::Date);
        j->data(j->index(0, 2));
    });
    const double searchDate =
        ms([&] { j->data(j->index(j->Rechercher(QStringLiteral("15/06/2025")), 2)); });
    // The detail of a row on screen: its page is already read when the user clicks it.
    j->data(j->index(500000, 2));
    const double detail = ms([&] { j->DetailLines(500000); });
    const double pagedMb = rssMb() - before;
    out << QStringLiteral(
               "Journal en pages : premier écran %1 ms, fin de liste %2 ms, tri par carte %3 ms, "
               "recherche carte %4 ms, "
               "tri par date %5 ms, recherche date %6 ms, détail %7 ms, mémoire +%8 Mo\n")
               .arg(open, 0, 'f', 1)
               .arg(end, 0, 'f', 1)
               .arg(sortClient, 0, 'f', 1)
               .arg(searchClient, 0, 'f', 1)
               .arg(sortDate, 0, 'f', 1)
               .arg(searchDate, 0, 'f', 1)
               .arg(detail, 0, 'f', 2)
               .arg(pagedMb, 0, 'f', 0);
    j.reset();

    const double before2 = rssMb();
    std::unique_ptr<Recordset> rs;
    const double openAll = ms([&] {
        rs = std::make_unique<Recordset>(*db, QStringLiteral("Ventes Order by NumVente Desc"));
    });
    const double endAll = ms([&] { rs->MoveLast(); });
    const double sortAll = ms([&] { rs->setSort(QStringLiteral("NoCBClient")); });
    const double searchAll = ms([&] {
        rs->MoveFirst();
        rs->Find(QStringLiteral("NoCBClient like '4970000000500*'"));
    });
    const double sortDateAll = ms([&] { rs->setSort(QStringLiteral("Ladate Desc")); });
    const double searchDateAll = ms([&] {
        rs->MoveFirst();
        rs->Find(QStringLiteral("(LaDate)>=15/06/2025"));
    });
    const double detailAll = ms([&] {
        db->query(
            QStringLiteral("SELECT NoVente, Montant, EcoTaxe, Designation, Marque, NoIMEI, "
                           "RefProduit, TVA, NoSIM, Quantite, NoFamille, EAN13recharge, "
                           "NoSerieRecharge, NoCommande, DetailVente.nove From dbo.DetailVente "
                           "GROUP BY NoVente, Montant, EcoTaxe, Designation, Marque, "
                           "NoIMEI, RefProduit, TVA, NoSIM, Quantite, NoFamille, EAN13recharge, "
                           "NoSerieRecharge, NoCommande, DetailVente.nove "
                           "Having (nove = 500000)"));
    });
    out << QStringLiteral(
               "Table entière : ouverture %1 ms, fin de liste %2 ms, tri par carte %3 ms, "
               "recherche carte %4 ms, "
               "tri par date %5 ms, recherche date %6 ms, détail %7 ms, mémoire +%8 Mo\n")
               .arg(openAll, 0, 'f', 0)
               .arg(endAll, 0, 'f', 1)
               .arg(sortAll, 0, 'f', 0)
               .arg(searchAll, 0, 'f', 1)
               .arg(sortDateAll, 0, 'f', 0)
               .arg(searchDateAll, 0, 'f', 1)
               .arg(detailAll, 0, 'f', 1)
               .arg(rssMb() - before2, 0, 'f', 0);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    out << QStringLiteral("Mémoire de pointe du processus : %1 Mo\n")
               .arg(u.ru_maxrss / 1024.0, 0, 'f', 0);
    return 0;
}
