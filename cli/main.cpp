#include "cli/Commands.h"
#include "core/LocalZone.h"
#include "core/ProcessLimits.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <memory>

int main(int argc, char* argv[])
{
    // A write past a file-size limit fails with its reason (unzip reports it as error 19).
    ProcessLimits::writesFailPastTheFileSizeLimit();
    pinLocalTimeZone();
    // Reports draw text: those commands run as a GUI application without a screen; the
    // others need no more than the core.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && Commands::drawsText(argv[1])) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("automat-cmd"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    return Commands::run(QCoreApplication::arguments().mid(1));
}
