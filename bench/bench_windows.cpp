// Start-up with the program's windows and more registered: the main window, its database
// and the registry, none of the windows made until first use.
#include "app/FrmPrincipal.h"
#include "app/Windows.h"
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "tests/common/ScriptedUi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    AppSettings settings;
    settings.ApplicationFolder = dir.path();
    settings.DatabaseFile = dir.filePath(QStringLiteral("demo.sqlite"));
    Database::createFile(settings.DatabaseFile);
    ScriptedUi ui;
    QVector<qint64> times;
    int registered = 0;
    // Each of the 15 runs builds a new main window and registry inside its own timer.
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer t;
        t.start();
        FrmPrincipal main(ui, settings);
        main.load(1280);
        Windows windows(main, ui);
        QStringList names = windows.names();
        const QStringList commands = {
            "CmdReport",        "CmdVente",   "CmdMachines",     "CmdSync",           "CmdComptoir",
            "CmdBadgeMainten",  "CmdSites",   "CmdFournissueur", "CmdMouvementStock", "CmdProfile",
            "CmdFamilles",      "CmdTailles", "CmdEmplacement",  "FenDotation",       "FenQuota",
            "FenConfigMachine", "FenDate",    "FenExport",       "FenCasiers"};
        // Each extra name gets a factory that would build a QLabel owned by the main window, plus
        // an action that shows it; the lambdas are only handed to add here.
        for (const QString& name : commands)
            windows.add<QLabel>(
                name, [](Windows::Context& c) { return std::make_unique<QLabel>(&c.main); },
                [](QLabel& w) { w.show(); });
        main.show();
        QCoreApplication::processEvents();
        // Stored in microseconds: nanoseconds divided by 1000.
        times << t.nsecsElapsed() / 1000;
        // The program's own windows, and those of the list it does not have.
        for (const QString& name : commands)
            if (!names.contains(name))
                names << name;
        registered = int(windows.names().size());
        // The registry must end up holding exactly that union; any other count prints both numbers
        // and exits with status 1.
        if (registered != names.size()) {
            out << "expected " << names.size() << " windows, got " << registered << '\n';
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    out << "start-up with " << registered
        << " windows registered (main window, database, registry, shown): median "
        << times[times.size() / 2] / 1000.0 << " ms, worst " << times.last() / 1000.0
        << " ms (limit 500 ms)\n";
    // With 15 samples, index 7 is the true median; the exit status is 0 only when it is under
    // 500,000 µs, which is 500 ms.
    return times[times.size() / 2] < 500000 ? 0 : 1;
}
