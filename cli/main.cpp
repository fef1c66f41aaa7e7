#include "cli/Commands.h"
#include "core/LocalZone.h"
#include "core/ProcessLimits.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QTextStream>
#include <memory>

namespace
{
// The program says what it has to say itself: Qt's own warnings are English and,
// mailed by cron from a timer's run, worry for nothing. Those a run meets without
// consequence go; any other is kept, after a French word, as a detail.
void frenchQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    static const char* const harmless[] = {
        "QStandardPaths: XDG_RUNTIME_DIR not set", "QStandardPaths: wrong permissions",
        "QStandardPaths: runtime directory", "QDir::mkpath: Empty or null file name",
        "Broken filename passed to function"};
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    for (const char* h : harmless)
        if (text.startsWith(QLatin1StringView(h)))
            return;
    QTextStream(stderr) << "automat-cmd : avertissement de la bibliothèque Qt (détail : "
                        << text.simplified() << ")\n";
}
} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(frenchQtMessages);
    // A write past a file-size limit fails with its reason (unzip reports it as error 19).
    ProcessLimits::writesFailPastTheFileSizeLimit();
    ProcessLimits::filesOwnerOnly();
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
