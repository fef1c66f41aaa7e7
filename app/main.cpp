#include "AutomatApplication.h"
#include "FrmPrincipal.h"
#include "Startup.h"
#include "Windows.h"
#include "core/LocalZone.h"
#include "core/Version.h"
#include "core/ui/BusyWait.h"
#include "core/ui/QtUi.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

namespace
{
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace

int main(int argc, char* argv[])
{
    if (!hasDisplay()) {
        std::fprintf(stderr, "automat : aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY) ; "
                             "lancez le programme dans une session graphique.\n");
        return 2;
    }
    pinLocalTimeZone();
    AutomatApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("automat"));
    QApplication::setApplicationVersion(QString::fromLatin1(AUTOMAT_VERSION));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

    // French standard buttons ("Oui", "Non", "Annuler").
    QTranslator qtFrench;
    if (qtFrench.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);

    QtUi ui;
    app.setUi(&ui);
    // A base held by another workstation: the hourglass and "Annuler", never a frozen window.
    const BusyWait busyWait;
    Startup startup(ui);
    if (startup.begin() == Startup::Outcome::AnotherCopyRuns)
        return 0;

    // The main window loads hidden; without a database the program ends.
    FrmPrincipal window(ui, startup.settings(), startup.credentials());
    if (window.load() == FrmPrincipal::LoadResult::NoDatabase)
        return 1;
    Windows windows(window, ui);
    if (!startup.askPassword(window.motPasse()))
        return 1;
    ui.setParent(&window);
    QObject::connect(&window, &FrmPrincipal::quitRequested, &app, &QApplication::quit);
    // Without a window manager "maximised" means nothing: take the screen's room first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    startup.finish();
    windows.openAtStart();
    // For the documentation: AUTOMAT_SCREENSHOT=file.png saves the window and ends.
    const QString screenshot = qEnvironmentVariable("AUTOMAT_SCREENSHOT");
    if (!screenshot.isEmpty())
        QTimer::singleShot(1500, &window, [&window, screenshot] {
            window.grab().save(screenshot);
            window.close();
        });
    const int status = app.exec();
    app.setUi(nullptr); // the Ui goes before the application
    return status;
}
