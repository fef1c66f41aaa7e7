// Start-up with 20 windows registered: the main window, its database and the registry,
// none of the windows made until first use.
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
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer t;
        t.start();
        FrmPrincipal main(ui, settings);
        main.load(1280);
        Windows windows(main, ui);
        const QStringList commands = {
            "CmdReport",        "CmdVente",   "CmdMachines",     "CmdSync",           "CmdComptoir",
            "CmdBadgeMainten",  "CmdSites",   "CmdFournissueur", "CmdMouvementStock", "CmdProfile",
            "CmdFamilles",      "CmdTailles", "CmdEmplacement",  "FenDotation",       "FenQuota",
            "FenConfigMachine", "FenDate",    "FenExport",       "FenCasiers"};
        for (const QString& name : commands)
            windows.add<QLabel>(
                name, [](Windows::Context& c) { return std::make_unique<QLabel>(&c.main); },
                [](QLabel& w) { w.show(); });
        main.show();
        QCoreApplication::processEvents();
        times << t.nsecsElapsed() / 1000;
        if (run == 0 && windows.names().size() != 20) {
            out << "expected 20 windows, got " << windows.names().size() << '\n';
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    out << "start-up with 20 windows registered (main window, database, registry, shown): median "
        << times[times.size() / 2] / 1000.0 << " ms, worst " << times.last() / 1000.0
        << " ms (limit 500 ms)\n";
    return times[times.size() / 2] < 500000 ? 0 : 1;
}
