// The days to empty of 8 machines over 1,000,000 sales (a year, 31 seconds apart, spread over
// the machines' identifiers): the whole forecast (refill reading, rates of the 28-day window,
// the machines' activity) and its reading of the rates alone, each beside the sqlite3 shell
// grouping the same window of sales by machine and article on the same file. The two run in
// alternating pairs; the medians and their ratio are printed.
#include "BenchSupport.h"
#include "core/LocalZone.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "machines/Previsions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace
{

const QDate kToday(2025, 12, 1);

void fill(Database& db, int sales)
{
    Database::Transaction tx(db);
    for (int r = 1000; r < 1150; ++r)
        db.executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, CodeArticle, "
                                        "Designation) VALUES (?, ?, ?)"),
                         {r, r - 999, QStringLiteral("ARTICLE %1").arg(r)});
    for (int m = 1; m <= 8; ++m) {
        db.executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement, "
                                        "NbEmplacement, NbPorte, Location) VALUES (?, 5, "
                                        "'COLONNE', 252, 7, ?)"),
                         {m, QStringLiteral("Site %1").arg(m)});
        db.executeNative(
            QStringLiteral("INSERT INTO MachineIdent (NoMachine, IdentMachine) VALUES (?, ?)"),
            {m, QStringLiteral("DA%1").arg(m, 2, 10, QChar(u'0'))});
        for (int c = 1; c <= 36; ++c) {
            const int ref = 1000 + (m * 37 + c) % 150;
            db.executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                            "ReferenceArticle, CodeArticle) VALUES (?, ?, ?, ?)"),
                             {m, c, ref, ref - 999});
        }
        int n = 1;
        for (int f = 1; f <= 7; ++f)
            for (int c = 1; c <= 36; ++c, ++n)
                db.executeNative(
                    QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, "
                                   "Colonne, Reference) VALUES (?, ?, ?, ?, ?)"),
                    {n, m, f, c, (n + m) % 3 ? QVariant(1000 + (m * 37 + c) % 150) : QVariant()});
    }
    const QDateTime start(kToday.addDays(-365), QTime(0, 0));
    for (int i = 0; i < sales; ++i) {
        const int m = i % 8 + 1;
        db.executeNative(
            QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, "
                           "IdentMachine) VALUES (?, ?, ?, 1, ?)"),
            {i + 1, i % 50000 + 1,
             start.addSecs(qint64(i) * 31).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             QStringLiteral("DA%1").arg(m, 2, 10, QChar(u'0'))});
        db.executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, Reference, "
                                        "Quantite) VALUES (?, ?, ?, ?)"),
                         {i + 1, i % 50000 + 1, 1000 + (m * 37 + i % 36 + 1) % 150, 1 + i % 3});
    }
    tx.commit();
}

template <typename F> double ms(F fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// The sqlite3 shell's own time ("real") for the same window grouped by machine and
// article; a negative value without the shell. The identifiers compared as bytes: the
// shell has not the program's collation.
double shellMs(const QString& path, const QDate& from, const QDate& to, int* rows)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path});
    if (!p.waitForStarted())
        return -1;
    p.write(QStringLiteral(".timer on\n"
                           "SELECT COUNT(*) FROM (SELECT V.IdentMachine COLLATE BINARY, "
                           "D.Reference, SUM(D.Quantite) FROM Ventes V INNER JOIN DetailVente D "
                           "ON D.nove = V.No WHERE V.LaDate >= '%1 00:00:00' AND V.LaDate < "
                           "'%2 00:00:00' GROUP BY 1, 2);\n")
                .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate))
                .toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    *rows = text.section(u'\n', 0, 0).toInt();
    const qsizetype at = text.indexOf(QStringLiteral("real "));
    return at < 0 ? -1 : text.mid(at + 5).section(u' ', 0, 0).toDouble() * 1000;
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    // BENCH_PREVISIONS_DB keeps the database between runs: it takes a while to fill.
    const QString kept = qEnvironmentVariable("BENCH_PREVISIONS_DB");
    const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("ventes.sqlite")) : kept;
    const bool reuse = !kept.isEmpty() && QFile::exists(kept);
    auto db = reuse ? Database::openFile(path) : Database::createFile(path);
    const int sales = 1000000;
    if (!reuse)
        fill(*db, sales);
    db->executeNative(QStringLiteral("ANALYZE"));
    const Previsions::Rules rules;
    const QDate from = kToday.addDays(-rules.jours);
    out << "Base : " << sales << " ventes de 8 machines sur un an ; fenêtre de " << rules.jours
        << " jours avant le " << kToday.toString(QStringLiteral("dd/MM/yyyy")) << '\n';

    QList<double> whole, rates, shell;
    int groups = 0, shellGroups = 0;
    // Alternating pairs, so that the load of a shared machine falls on both sides alike.
    for (int run = 0; run < 7; ++run) {
        whole.push_back(ms([&] {
            const Previsions::Forecast f = Previsions::read(*db, kToday, rules);
            if (f.machines.size() != 8)
                qFatal("8 machines attendues");
        }));
        rates.push_back(ms([&] {
            groups = 0;
            for (const auto& m : Previsions::soldByMachine(
                     *db, Periode::JoursFinissant(kToday.addDays(-1), rules.jours)))
                groups += int(m.size());
        }));
        const double s = shellMs(path, from, kToday, &shellGroups);
        if (s < 0) {
            out << "sqlite3 absent : pas d'ancre\n";
            return 0;
        }
        shell.push_back(s);
    }
    if (groups != shellGroups)
        qFatal("groupes différents : %d contre %d", groups, shellGroups);
    const double w = median(whole), r = median(rates), a = median(shell);
    out << "Groupes machine x article de la fenêtre : " << groups << '\n'
        << "Prévision complète (médiane de 7) : " << QString::number(w, 'f', 1) << " ms\n"
        << "Vitesses seules (médiane de 7) : " << QString::number(r, 'f', 1) << " ms\n"
        << "Ancre sqlite3, même GROUP BY (médiane de 7) : " << QString::number(a, 'f', 1) << " ms\n"
        << "Rapport prévision / ancre : " << QString::number(w / a, 'f', 2)
        << " ; vitesses / ancre : " << QString::number(r / a, 'f', 2) << '\n';
    return 0;
}
