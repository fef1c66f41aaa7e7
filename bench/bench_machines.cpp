// The machine windows over 10,000 articles and 50 machines: the plan query, reading a
// machine's layout into the window, the global refill sheet, the dashboard and a round of
// the 50 machines, and the locker window (opening, a selection, saving 468 lockers).
#include "core/AppSettings.h"
#include "core/Session.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "dashboard/TableauDeBord.h"
#include "machines/LockerLayout.h"
#include "machines/MachineLayout.h"
#include "machines/MachinePlan.h"
#include "machines/RefillSheets.h"
#include "machines/RoundPreparation.h"
#include "machines/ui/FrmConfigMachine.h"
#include "machines/ui/FrmConfigMachineCasier.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace
{

// Runs fn runs times and returns the middle time after sorting: index 7 of 15, or for an even
// count such as 50 the upper middle value at index 25.
double median(const std::function<void()>& fn, int runs = 15)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("machines.sqlite"));
    {
        auto db = Database::createFile(file);
        Database::Transaction tx(*db);
        // References 1000..10999; only the first 2,000 get a CodeArticle (i + 1), the rest a null
        // value.
        for (int i = 0; i < 10000; ++i)
            db->executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, CodeArticle, "
                                             "RefFournisseur, Designation) "
                                             "VALUES (?, ?, ?, ?)"),
                              {1000 + i, i < 2000 ? QVariant(i + 1) : QVariant(),
                               QStringLiteral("RF-%1").arg(i),
                               QStringLiteral("ARTICLE %1").arg(i)});
        // 50 machines: by floor, by column (types 5 and 8) and lockers of 468.
        for (int m = 1; m <= 50; ++m) {
            // m % 5 picks the shape, ten machines each: m = 1 is type 5 by column with 7 floors, m
            // = 3 type 8 by column with 5, m = 4 a type 6 locker with 13, m = 5 type 3 by floor
            // with 5.
            const int kind = m % 5;
            const bool locker = kind == 4;
            const int type = kind == 0 ? 3 : (kind == 3 ? 8 : (locker ? 6 : 5));
            const QString mode =
                kind == 0 ? QStringLiteral("ETAGE")
                          : (locker ? QStringLiteral("CASIER") : QStringLiteral("COLONNE"));
            const int floors = locker ? 13 : (type == 3 ? 5 : (type == 8 ? 5 : 7));
            // 36 slots a floor plus 6 for type 8: 252 for type 5, 186 for type 8, 468 for lockers,
            // 180 for type 3.
            const int slotCount = floors * 36 + (type == 8 ? 6 : 0);
            db->executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement, "
                                             "NbEmplacement, NbPorte, Location) "
                                             "VALUES (?, ?, ?, ?, ?, ?)"),
                              {m, type, mode, slotCount, floors, QStringLiteral("Site %1").arg(m)});
            // Configured positions: 468 for lockers, one per floor (5) for the floor machines, 37
            // for type 8, 36 otherwise.
            const int positions =
                locker ? 468 : (mode == QLatin1String("ETAGE") ? floors : (type == 8 ? 37 : 36));
            for (int e = 1; e <= positions; ++e) {
                // ref stays within 1000..2999, the articles that have a code, and ref - 999 equals
                // that code: ref 1500 has code 501.
                const int ref = 1000 + (m * 37 + e) % 2000;
                db->executeNative(
                    QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                   "ReferenceArticle, CodeArticle, Designation) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {m, e, ref, ref - 999, QStringLiteral("ARTICLE %1").arg(ref - 1000)});
            }
            // n goes on counting into the type 8 extra row, so NoEmpl is unique within a machine;
            // each slot with n divisible by 3 is left without a reference.
            int n = 1;
            for (int f = 1; f <= floors; ++f)
                for (int c = 1; c <= 36; ++c, ++n)
                    db->executeNative(
                        QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, "
                                       "Etage, Colonne, Reference) "
                                       "VALUES (?, ?, ?, ?, ?)"),
                        {n, m, f, c, n % 3 ? QVariant(1000 + (m * 37 + c) % 2000) : QVariant()});
            // The six extra type 8 slots sit on Etage 12 with no reference and match the + 6 in
            // slotCount.
            if (type == 8)
                for (int c = 1; c <= 6; ++c, ++n)
                    db->executeNative(QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, "
                                                     "NoMachine, Etage, Colonne, Reference) "
                                                     "VALUES (?, ?, 12, ?, NULL)"),
                                      {n, m, c});
        }
        tx.commit();
    }
    AppSettings settings;
    settings.ApplicationFolder = dir.path();
    settings.DatabaseFile = file;
    ScriptedUi ui;
    auto db = Database::openFile(file);

    // Machine 48 has 48 % 5 = 3, so type 8 with 37 configured positions.
    out << "plan query of one machine (37 rows), median: "
        << median([&] { MachinePlan::readPlan(*db, 48); }, 50) << " ms\n";

    auto connection = Database::openFile(settings.DatabaseFile);
    Session session;
    TestContext windowContext(*connection, ui, settings, session);
    FrmConfigMachine window(windowContext);
    window.show();
    // Each run selects the machine, opens it, lets its queued work run and closes it, so the next
    // run starts from a closed window.
    const auto openMachine = [&](int machine) {
        window.layout().machines().Find(QStringLiteral("NoMachine=%1").arg(machine), 0, true, 0);
        window.choisirMachine();
        QCoreApplication::processEvents();
        window.fermer();
    };
    // Machine 2 (kind 2) is type 5 and machine 3 (kind 3) is type 8.
    out << "layout of a type 5 machine in the window (plan, counts, grid, check), median: "
        << median([&] { openMachine(2); }) << " ms\n";
    out << "layout of a type 8 machine in the window, median: " << median([&] { openMachine(3); })
        << " ms\n";

    RefillSheets sheets(*db, ui, settings);
    int lines = 0;
    // Instead of printing, the callback keeps the row count, so lines holds the count from the
    // last run.
    sheets.ImprimerEtat = [&](const QString&, const QString&, const ResultTable& rows) {
        lines = int(rows.rows.size());
    };
    // Since C++17 the operands of << are evaluated left to right, so lines is read only after the
    // seven runs.
    out << "global refill sheet over 50 machines (work tables filled and read), median: "
        << median([&] { sheets.imprimer(RefillSheets::Sheet::Global, 1, 50); }, 7) << " ms ("
        << lines << " lines)\n";

    out << "dashboard figures over 50 machines (machines, alerts, last run), median: "
        << median([&] { TableauDeBord::read(*db, dir.path()); }, 7) << " ms\n";
    // All 50 machines, listed in descending order.
    QList<int> all;
    for (int m = 50; m >= 1; --m)
        all << m;
    // Declared outside the lambda so the last prepared round feeds the print and .xls timings
    // below without being prepared again.
    RoundPreparation::Round round;
    out << "round of 50 machines (pick list), median: "
        << median([&] { round = RoundPreparation::prepare(*db, all); }, 7) << " ms ("
        << round.lines.size() << " articles, " << round.need() << " units)\n";
    out << "round of 50 machines laid out for print, median: "
        << median(
               [&] {
                   // Reading the templates sits inside the lambda, so it is timed with the layout.
                   RoundPreparation::printed(
                       round, QStringLiteral("BENCH"),
                       RoundPreparation::readTemplates(QStringLiteral(AUTOMAT_SOURCE_DIR "/rpt")));
               },
               5)
        << " ms\n";
    out << "round of 50 machines written as .xls, median: "
        << median([&] { RoundPreparation::writeXls(round, dir.filePath(QStringLiteral("t.xls"))); },
                  5)
        << " ms\n";

    // A second context on the same connection and session as the first window.
    TestContext lockersContext(*connection, ui, settings, session);
    FrmConfigMachineCasier lockers(lockersContext);
    lockers.show();
    // Machine 4 is a locker machine: 13 floors of 36, the 468 lockers.
    out << "opening a locker machine of 468 lockers, median: " << median([&] {
        lockers.afficherMachine(4);
        QCoreApplication::processEvents();
    }) << " ms\n";
    LockerLayout& l = lockers.layout();
    // Configuration mode is entered before any selection is made.
    l.activerModeConfiguration();
    // Every pick returns at once an accepted selection of reference 1500, whose code 501 matches
    // the articles made above, so no dialog waits for input.
    l.ChoisirArticle = [] {
        ArticleCatalogue::Selection s;
        s.accepted = true;
        s.ReferenceEPI = 1500;
        s.CodeArticleEPI = 501;
        s.DeignationEPI = QStringLiteral("ARTICLE 500");
        s.RefFourEPI = QStringLiteral("RF-500");
        return s;
    };
    out << "a selection (block of 36 x 13 assigned), median: "
        << median([&] { l.selectBlock(1, 1, 36, 13); }) << " ms\n";
    out << "information lines of a locker, median: " << median([&] { l.unitsOf(5, 3); }) << " ms\n";
    out << "saving 468 lockers, median: "
        << median(
               [&] {
                   // The mode is set on every run, not once, so each of the seven rounds starts
                   // its select-and-save in configuration mode whatever the last save left.
                   l.ModeConfiguration = true;
                   l.selectBlock(1, 1, 36, 13);
                   l.CmdEnregiConfig_Click();
               },
               7)
        << " ms (save and read again)\n";
    return 0;
}
