// A database of 1,000,000 sales and 1,250,000 lines: the monthly turnover report for a month
// and a year (CA filled, read as the template needs it, laid out) beside the sqlite3 shell
// grouping the same lines by month on the same file, with the peak memory; the dashboard's
// consumption, and the sales journal (first screen, end of the list, sorts,
// searches, detail) beside the same operations on the whole table loaded at once.
#include "BenchSupport.h"
#include "core/AppSettings.h"
#include "core/LocalZone.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "dashboard/TableauDeBord.h"
#include "reports/DepassementsDroits.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportData.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"
#include "reports/SalesJournal.h"
#include "stock/PropositionCommande.h"
#include "tests/common/ScriptedUi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <ctime>
#include <optional>
#include <sys/resource.h>
#include <vector>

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

// The processor time of the whole process (every thread).
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time of the calling thread: on a shared machine, the figure that the other
// work does not inflate.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// What the dashboard and the two lists read beside the sales: 150 articles (most under
// their alert level) from 5 suppliers, 200 employees on 3 profiles (a quarter without
// one), and 8 machines of 7 floors x 36 columns.
void fillCatalogue(Database& db)
{
    // All catalogue rows go in under one transaction, so the few thousand inserts below commit
    // together rather than one by one.
    Database::Transaction tx(db);
    for (int f = 1; f <= 5; ++f)
        db.executeNative(QStringLiteral("INSERT INTO Fournisseur (Nauto, No, Societe, NomContact, "
                                        "Ville) VALUES (?, ?, ?, 'M. Martin', 'LYON')"),
                         {f, f, QStringLiteral("FOURNISSEUR %1").arg(f)});
    // 150 articles, references 1000 to 1149: QteEnStock is r%7*10, between 0 and 60, against a
    // StockAlert of 60 (r=1000 gives 1000%7=6, so 60); NoFournisseur r%5+1 always names one of the
    // 5 suppliers above.
    for (int r = 1000; r < 1150; ++r)
        db.executeNative(
            QStringLiteral(
                "INSERT INTO ArticleEnStock (Reference, CodeArticle, RefFournisseur, "
                "Designation, QteEnStock, StockAlert, DelaiLivraison, QteParPaket, "
                "NoFournisseur, PrixAchatUnit) VALUES (?, ?, ?, ?, ?, 60, 10, ?, ?, 3.2)"),
            {r, r - 999, QStringLiteral("RF-%1").arg(r), QStringLiteral("ARTICLE %1").arg(r),
             r % 7 * 10, r % 3 * 6, r % 5 + 1});
    db.executeNative(QStringLiteral("INSERT INTO Sites (NoSite, NomSite) VALUES (1, 'LYON'), "
                                    "(2, 'GRENOBLE')"));
    db.executeNative(QStringLiteral("INSERT INTO Services (NoService, NomService, Site) VALUES "
                                    "(1, 'ATELIER', 1), (2, 'LOGISTIQUE', 1), (3, 'ATELIER', 2), "
                                    "(4, 'MAGASIN', 2)"));
    for (int q = 1; q <= 3; ++q) {
        db.executeNative(
            QStringLiteral("INSERT INTO ProfileQuota (NoQuota, Profile) VALUES (?, ?)"),
            {q, QStringLiteral("PROFIL %1").arg(q)});
        // Profile q allows every q-th article: 150 rows for q=1, 75 for q=2 (1000, 1002, …) and 50
        // for q=3.
        for (int r = 1000; r < 1150; r += q)
            db.executeNative(QStringLiteral("INSERT INTO Quota (NoQota, RefArticle, QtePermise, "
                                            "Periodicite) VALUES (?, ?, 2, 30)"),
                             {q, r});
    }
    // Site alternates 1 and 2, Service cycles 1 to 4, and Quota is NULL when i%4==0, otherwise i%4
    // in 1..3; e.g. i=6 gets site 1, service 3, profile 2.
    for (int i = 0; i < 200; ++i)
        db.executeNative(QStringLiteral("INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, Site, "
                                        "Service, Quota) VALUES (?, ?, 'Jean', ?, ?, ?)"),
                         {QString::number(100000 + i), QStringLiteral("NOM%1").arg(i), i % 2 + 1,
                          i % 4 + 1, i % 4 == 0 ? QVariant() : QVariant(i % 4)});
    for (int m = 1; m <= 8; ++m) {
        db.executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement, "
                                        "NbEmplacement, NbPorte, Location) VALUES (?, 5, "
                                        "'COLONNE', 252, 7, ?)"),
                         {m, QStringLiteral("Site %1").arg(m)});
        for (int c = 1; c <= 36; ++c) {
            // (m*37+c)%150 keeps every reference between 1000 and 1149, so each configured floor
            // names an article inserted above.
            const int ref = 1000 + (m * 37 + c) % 150;
            db.executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                            "ReferenceArticle, CodeArticle, Designation) "
                                            "VALUES (?, ?, ?, ?, ?)"),
                             {m, c, ref, ref - 999, QStringLiteral("ARTICLE %1").arg(ref)});
        }
        // n numbers the 7 x 36 = 252 slots of one machine from 1, matching NbEmplacement 252; a
        // slot is left without reference when (n+m)%3 is 0, e.g. m=1, n=2.
        int n = 1;
        for (int f = 1; f <= 7; ++f)
            for (int c = 1; c <= 36; ++c, ++n)
                db.executeNative(
                    QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, "
                                   "NoMachine, Etage, Colonne, Reference) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {n, m, f, c, (n + m) % 3 ? QVariant(1000 + (m * 37 + c) % 150) : QVariant()});
    }
    tx.commit();
}

// The same 13 months summed by the sqlite3 shell on the same file, as an anchor for the
// figures of a shared machine: its own "real" time, or nothing without the shell.
QString shellAnchor(const QString& path)
{
    // With ".timer on" the shell prints a "Run Time: real … user … sys …" line after the query,
    // which the code below searches for.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path});
    // waitForStarted fails when no sqlite3 program can be launched; the report then shows that
    // text instead of a time.
    if (!p.waitForStarted())
        return QStringLiteral("sqlite3 absent");
    p.write(".timer on\nSELECT SUM(D.Quantite), SUM(D.Quantite * D.PrixAchatUnit) FROM Ventes V "
            "INNER JOIN DetailVente D ON D.nove = V.No WHERE V.LaDate >= '2024-12-01 00:00:00' "
            "AND V.LaDate < '2026-01-01 00:00:00';\n");
    // Closing stdin gives the shell end of input, so it exits after the script; without it
    // waitForFinished(-1) would not return.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = text.indexOf(QStringLiteral("real "));
    // The token after "real " is in seconds: "real 0.412 user …" gives 0.412 × 1000 = 412 ms; when
    // no "real " is found, the shell's whole output is returned trimmed.
    return at < 0 ? text.trimmed()
                  : QStringLiteral("%1 ms").arg(
                        text.mid(at + 5).section(u' ', 0, 0).toDouble() * 1000, 0, 'f', 0);
}

// The middle of three runs: the machine is shared.
template <typename F> double medianMs(F fn)
{
    // With three samples, sorting and taking index 1 drops one slow outlier: 40, 95, 42 ms gives
    // 42.
    double t[3];
    for (double& one : t)
        one = ms(fn);
    std::sort(t, t + 3);
    return t[1];
}

// The process's peak resident size so far (VmHWM), in MB.
double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   123456 kB" yields "123456" after the six-character prefix is
    // dropped, and 123456 / 1024 ≈ 120.6 MB; a missing file or line gives 0.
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
    // The temporary directory holds the database only when BENCH_SALES_DB is unset; it is deleted
    // with its contents when main returns.
    QTemporaryDir dir;
    // BENCH_SALES_DB keeps the database between runs: it takes minutes to fill.
    const QString kept = qEnvironmentVariable("BENCH_SALES_DB");
    const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("ventes.sqlite")) : kept;
    // A BENCH_SALES_DB naming a file that does not exist yet is created and filled at that path,
    // so the next run reuses it.
    const bool reuse = !kept.isEmpty() && QFile::exists(kept);
    auto db = reuse ? Database::openFile(path) : Database::createFile(path);
    const int sales = 1000000;
    if (!reuse) {
        Database::Transaction tx(*db);
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
        // 1,000,000 × 31 s = 31,000,000 s ≈ 358.8 days, so sales run from 1 January to about 25
        // December 2025, inside both periods below.
        for (int i = 0; i < sales; ++i) {
            // About a year of sales, 31 seconds apart.
            const QString date =
                start.addSecs(qint64(i) * 31).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // NumVente is i%50000+1, so each number repeats 20 times; the badge and name cycle
            // over the 200 users that fillCatalogue inserts, and the machine over M0 to M7.
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, "
                               "IdentMachine, Utilisateur, Nom, NoCBClient, Ticket) "
                               "VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)"),
                {i + 1, i % 50000 + 1, date, QStringLiteral("M%1").arg(i % 8),
                 QString::number(100000 + i % 200), QStringLiteral("NOM%1").arg(i % 200),
                 QString::number(4970000000000000LL + (qint64(i) * 7919) % 1000000),
                 QStringLiteral("Ticket %1\nMerci").arg(i)});
            // One sale in four has two lines: 250,000 × 2 + 750,000 × 1 = 1,250,000 lines, the
            // count printed below.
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
    // On a reused file whose Machines table already has rows, the catalogue is not inserted a
    // second time.
    if (db->queryNative(QStringLiteral("SELECT COUNT(*) FROM Machines")).rows[0].value(0).toInt() ==
        0)
        fillCatalogue(*db);
    out << "Base : " << sales << " ventes, 1 250 000 lignes\n";
    AppSettings settings;
    settings.DatabaseFile = path;
    settings.MaskCardNumbers = false;
    ScriptedUi ui;
    // CA filled behind the report on a second connection, as the report window does.
    ReportCatalogue cat(*db, ui, settings, [path] { return Database::openFile(path); });
    ReportTemplate monthly;
    QString error;
    if (!ReportTemplate::parse(QStringLiteral(AUTOMAT_SOURCE_DIR "/rpt/ConsParMois.RPT"), &monthly,
                               &error))
        qFatal("%s", qPrintable(error));
    // The two heading tables are appended after the group rows each time a layout is built, in
    // this order.
    const QList<ResultTable> heading = {db->query(QStringLiteral("SELECT * FROM InfoEtat")),
                                        db->query(QStringLiteral("SELECT * FROM InfoSociete"))};
    const std::tuple<const char*, QDate, QDate> periods[] = {
        {"un mois", QDate(2025, 3, 1), QDate(2025, 3, 31)},
        {"une année", QDate(2025, 1, 1), QDate(2025, 12, 31)}};
    double anchors[2] = {0, 0};
    // The vector is taken by value and sorted; for three runs index 1 is the middle one, for an
    // even count the upper middle.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (int pi = 0; pi < 2; ++pi) {
        const auto& [name, debut, fin] = periods[pi];
        const Periode period(debut, fin);
        cat.setPeriod(period);
        // What the user waits for in the report window: whether the period has a line, its
        // groups read from the sales, the layout, and the fill's lock taken; then the fill
        // of CA behind the report, waited for here only to time it.
        std::vector<double> waits, probes, reads, locks, fills, cpus;
        int groups = 0, pages = 0;
        // Each step is timed three times and reported as the median of the three runs; groups and
        // pages keep the last run's counts.
        for (int run = 0; run < 3; ++run) {
            double probe = 0, read = 0, lock = 0;
            // Process processor time is taken before the wait and after the fill is joined, so it
            // also counts the thread that fills CA.
            const double cpu0 = processCpuMs();
            const double wait = ms([&] {
                probe = ms([&] {
                    if (!cat.IlYaDesOperations())
                        qFatal("période vide");
                });
                read = ms([&] {
                    const std::optional<ResultTable> rows = cat.LireGroupes(monthly);
                    if (!rows)
                        qFatal("ConsParMois ne lit pas de groupes");
                    ReportLayout layout;
                    if (!ReportLayout::build(monthly, QList<ResultTable>{*rows} + heading, &layout,
                                             &error))
                        qFatal("%s", qPrintable(error));
                    groups = int(rows->rows.size());
                    pages = int(layout.pages.size());
                });
                lock = ms([&] { cat.RemplirCAEnArrierePlan(); });
            });
            // The fill starts inside the lock step, so its time is that step plus the wait for its
            // end as the caller sees it.
            const double fill = lock + ms([&] { cat.AttendreCA(); });
            cpus.push_back(processCpuMs() - cpu0);
            waits.push_back(wait);
            probes.push_back(probe);
            reads.push_back(read);
            locks.push_back(lock);
            fills.push_back(fill);
        }
        const double report = median(waits);
        // VmHWM never goes down, so the year's figure also covers the peak reached during the
        // month's runs.
        const double peak = peakMb();
        const int lines = db->query(QStringLiteral("SELECT COUNT(*) FROM CA")).rows[0][0].toInt();
        // As before, in the same run: CA filled first, then its groups read and laid out.
        const double viaCA = ms([&] {
            if (!cat.CreerEtatCA())
                qFatal("CA vide");
            ReportLayout layout;
            if (!ReportLayout::build(
                    monthly,
                    QList<ResultTable>{ReportData::read(*db, monthly, QStringLiteral("CA"))} +
                        heading,
                    &layout, &error))
                qFatal("%s", qPrintable(error));
        });
        // The anchor: the sqlite3 shell grouping the same lines by month, on the same file.
        const QVariantList bounds = period.bornes();
        // Mois joins year and month digits and casts them: '2025-03-14 10:00:00' gives "2025" ||
        // "03" = 202503; the bounds are used as an inclusive start and an exclusive end.
        const QString anchorSql =
            QStringLiteral("SELECT CAST(substr(V.LaDate, 1, 4) || substr(V.LaDate, 6, 2) AS "
                           "INTEGER) AS Mois, SUM(D.Quantite), SUM(D.Quantite * D.PrixAchatUnit) "
                           "FROM Ventes V JOIN DetailVente D ON D.nove = V.No "
                           "WHERE V.LaDate >= '%1' AND V.LaDate < '%2' GROUP BY Mois;")
                .arg(bounds[0].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     bounds[1].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QString anchorOut;
        // Processor time of reaped children grows after each waitForFinished, so the difference
        // over the three shell runs, divided by 3, is one run's cost.
        const double childCpu = cpuMs(RUSAGE_CHILDREN);
        const double anchor = medianMs([&] {
            QProcess p;
            // Passing the SQL as an argument makes the shell run it and exit; a non-zero exit
            // aborts with the shell's error text.
            p.start(QStringLiteral("sqlite3"), {path, anchorSql});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                qFatal("sqlite3 : %s", p.readAllStandardError().constData());
            anchorOut = QString::fromUtf8(p.readAllStandardOutput());
        });
        const double anchorCpu = (cpuMs(RUSAGE_CHILDREN) - childCpu) / 3;
        anchors[pi] = anchor;
        // The last ratio divides the user's wait by the shell's time: 600 ms against 200 ms prints
        // 3.00.
        out << QStringLiteral("Rapport mensuel, %1 : attente de l'utilisateur %2 ms (existence "
                              "%3 ms, groupes lus des ventes et mise en page %4 ms, verrou de CA "
                              "%5 ms) ; %6 groupes, %7 page(s) ; sqlite3 GROUP BY des mêmes "
                              "lignes %8 ms ; rapport %9 × sqlite3\n")
                   .arg(QString::fromUtf8(name))
                   .arg(report, 0, 'f', 0)
                   .arg(median(probes), 0, 'f', 1)
                   .arg(median(reads), 0, 'f', 0)
                   .arg(median(locks), 0, 'f', 1)
                   .arg(groups)
                   .arg(pages)
                   .arg(anchor, 0, 'f', 0)
                   .arg(report / anchor, 0, 'f', 2);
        out << QStringLiteral("  CA rempli derrière le rapport (second fil) : %1 ms, %2 lignes ; "
                              "processeur total du processus par rapport %3 ms (sqlite3 %4 ms) ; "
                              "mémoire de pointe (VmHWM) %5 Mo\n")
                   .arg(median(fills), 0, 'f', 0)
                   .arg(lines)
                   .arg(median(cpus), 0, 'f', 0)
                   .arg(anchorCpu, 0, 'f', 0)
                   .arg(peak, 0, 'f', 0);
        out << QStringLiteral("  comme avant (EtatCA puis lecture groupée de CA) : %1 ms, %2 × "
                              "sqlite3\n")
                   .arg(viaCA, 0, 'f', 0)
                   .arg(viaCA / anchor, 0, 'f', 2);
        // Newlines are replaced so the shell's rows, one per month, stay on one output line.
        out << QStringLiteral("  sqlite3 : %1\n").arg(anchorOut.trimmed().replace(u'\n', u' '));
        out.flush();
    }

    // As the report window read CA before: every line in memory, then laid out. After the
    // figures above, so that their peak memory is theirs.
    for (int pi = 0; pi < 2; ++pi) {
        const auto& [name, debut, fin] = periods[pi];
        cat.setPeriod(Periode(debut, fin));
        // The shell's time comes from the first loop, so the ratio compares against the same
        // anchor without running the shell again.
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
        // Each arg fills the lowest-numbered marker left, so the period's name, given last, lands
        // at %5.
        out << QStringLiteral("En lisant chaque ligne de CA comme avant, %5 : %1 ms (CPU %2 ms), "
                              "%3 × sqlite3 ; mémoire de pointe %4 Mo\n")
                   .arg(every, 0, 'f', 0)
                   .arg(cpuMs(RUSAGE_SELF) - everyCpu, 0, 'f', 0)
                   .arg(every / anchor, 0, 'f', 2)
                   .arg(peakMb(), 0, 'f', 0)
                   .arg(QString::fromUtf8(name));
    }

    // The dashboard as its window reads it, off the interface thread: the machines with
    // their fill rates, the alerts, the last run, 13 months and this month's top 10, the
    // older months on a second connection. Then the same on one connection, piece by piece.
    const QDate today(2025, 12, 15);
    const Database::Connector opener = [path] { return Database::openFile(path); };
    for (int run = 0; run < 3; ++run) {
        TableauDeBord::Data data;
        const double cpu0 = processCpuMs();
        const double total = ms([&] {
            // The thread writes data through the captured reference; it is read only after wait
            // returns, and the thread object is deleted once finished.
            QThread* t =
                QThread::create([&] { data = TableauDeBord::read(opener, dir.path(), today); });
            t->start();
            t->wait();
            delete t;
        });
        const double cpu = processCpuMs() - cpu0;
        qint64 units = 0;
        // The units printed are the quantities summed over every month the dashboard returns.
        for (const auto& m : data.months)
            units += m.quantity;
        double machines = 0, alerts = 0, months = 0, top = 0, oneCpu = 0;
        const double one = ms([&] {
            // The connection is opened inside the thread that uses it; the total "one" includes
            // that opening and the thread start, which the four pieces do not.
            QThread* t = QThread::create([&] {
                // Thread processor time covers only this worker, so other work in the process does
                // not inflate it.
                const double c0 = threadCpuMs();
                auto own = opener();
                machines = ms([&] { MachineRefills::readAll(*own); });
                alerts = ms([&] { TableauDeBord::readAlerts(*own); });
                months = ms([&] { TableauDeBord::readMonths(*own, today); });
                top = ms([&] { TableauDeBord::readTop(*own, today); });
                oneCpu = threadCpuMs() - c0;
            });
            t->start();
            t->wait();
            delete t;
        });
        out << QStringLiteral(
                   "Tableau de bord complet (fil à part, deux connexions) : %1 ms "
                   "(processeur %2 ms), %3 machines, %4 alertes, %5 unités sur 13 mois, "
                   "%6 articles du mois ; sur une connexion : %7 ms (processeur %8 ms : "
                   "machines %9 ms, alertes %10 ms, 13 mois %11 ms, 10 articles %12 ms) ; "
                   "même 13 mois par le shell sqlite3 : %13\n")
                   .arg(total, 0, 'f', 0)
                   .arg(cpu, 0, 'f', 0)
                   .arg(data.machines.size())
                   .arg(data.alerts.size())
                   .arg(units)
                   .arg(data.top.size())
                   .arg(one, 0, 'f', 0)
                   .arg(oneCpu, 0, 'f', 0)
                   .arg(machines, 0, 'f', 0)
                   .arg(alerts, 0, 'f', 0)
                   .arg(months, 0, 'f', 0)
                   .arg(top, 0, 'f', 0)
                   .arg(shellAnchor(path));
    }

    // The two lists of a stock keeper over the same sales.
    {
        PropositionCommande proposition(*db);
        const double t = ms([&] { proposition.calculer(QDate(2025, 12, 31)); });
        int lines = 0;
        // The line count is the sum of the lines of every supplier in the proposal.
        for (const auto& f : proposition.fournisseurs())
            lines += int(f.lignes.size());
        out << QStringLiteral("Proposition de commande (sorties des 30 derniers jours) : %1 ms, "
                              "%2 fournisseurs, %3 lignes\n")
                   .arg(t, 0, 'f', 0)
                   .arg(proposition.fournisseurs().size())
                   .arg(lines);
        DepassementsDroits depassements(*db);
        const double cpu0 = threadCpuMs();
        const double d =
            ms([&] { depassements.calculer(Periode(QDate(2025, 1, 1), QDate(2025, 12, 31))); });
        const double cpu = threadCpuMs() - cpu0;
        // The processor time, given last, fills %4, the lowest marker left after %1 to %3.
        out << QStringLiteral("Dépassements de droits sur l'année 2025 : %1 ms (processeur %4 ms), "
                              "%2 dépassements, %3 lignes sans profil\n")
                   .arg(d, 0, 'f', 0)
                   .arg(depassements.depassements().size())
                   .arg(depassements.sansProfil().size())
                   .arg(cpu, 0, 'f', 0);
    }

    // BENCH_QUICK: the dashboard and the lists only.
    if (qEnvironmentVariableIsSet("BENCH_QUICK"))
        return 0;
    // Memory is compared as current resident size before and after, not as the peak.
    const double before = rssMb();
    std::unique_ptr<SalesJournal> j;
    // The first screen is the journal's construction plus column 2 of its first 40 rows.
    const double open = ms([&] {
        j = std::make_unique<SalesJournal>(*db, settings);
        for (int r = 0; r < 40; ++r)
            j->data(j->index(r, 2));
    });
    const double end = ms([&] { j->data(j->index(j->rowCount() - 1, 2)); });
    // Reading row 0 after the change counts the first page in the new order, not only the mode
    // switch.
    const double sortClient = ms([&] {
        j->setMode(SalesJournal::Mode::Client);
        j->data(j->index(0, 2));
    });
    // The card number searched for is a 13-digit prefix of the 16-digit numbers stored.
    const double searchClient = ms([&] { j->Rechercher(QStringLiteral("4970000000500")); });
    const double sortDate = ms([&] {
        j->setMode(SalesJournal::Mode::Date);
        j->data(j->index(0, 2));
    });
    // Rechercher's result is used as a row and its column 2 read, so the time includes showing the
    // row found.
    const double searchDate =
        ms([&] { j->data(j->index(j->Rechercher(QStringLiteral("15/06/2025")), 2)); });
    // The detail of a row on screen: its page is already read when the user clicks it.
    j->data(j->index(500000, 2));
    // Printed with two decimals, since the page is already in memory.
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
    // The journal is released before the whole-table part, so the second memory figure starts
    // without it.
    j.reset();

    const double before2 = rssMb();
    std::unique_ptr<Recordset> rs;
    const double openAll = ms([&] {
        // The recordset opens on the whole Ventes table ordered by NumVente descending, the layout
        // the journal replaces.
        rs = std::make_unique<Recordset>(*db, QStringLiteral("Ventes Order by NumVente Desc"));
    });
    const double endAll = ms([&] { rs->MoveLast(); });
    const double sortAll = ms([&] { rs->setSort(QStringLiteral("NoCBClient")); });
    const double searchAll = ms([&] {
        // Each search starts from the first record, so both searches scan from the same place.
        rs->MoveFirst();
        rs->Find(QStringLiteral("NoCBClient like '4970000000500*'"));
    });
    const double sortDateAll = ms([&] { rs->setSort(QStringLiteral("Ladate Desc")); });
    const double searchDateAll = ms([&] {
        rs->MoveFirst();
        rs->Find(QStringLiteral("(LaDate)>=15/06/2025"));
    });
    const double detailAll = ms([&] {
        // The detail on this side is one query over DetailVente grouped on every selected column,
        // keeping sale 500000 through HAVING.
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
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MB: 2,097,152 kB prints 2048;
    // it covers the whole run, database filling included.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    out << QStringLiteral("Mémoire de pointe du processus : %1 Mo\n")
               .arg(u.ru_maxrss / 1024.0, 0, 'f', 0);
    return 0;
}
