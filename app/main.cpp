#include "AutomatApplication.h"
#include "FrmPrincipal.h"
#include "Startup.h"
#include "Windows.h"
#include "core/LocalZone.h"
#include "core/ProcessLimits.h"
#include "core/Version.h"
#include "core/ui/BusyWait.h"
#include "core/ui/QtUi.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int kNoDisplay = 2;
constexpr int kAnotherCopy = 3;
constexpr int kUsage = 64;

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

const char kUsageText[] = "usage : automat [--dossier DOSSIER]\n";

// The program's own arguments, before Qt's ("-platform", "-style") reach QApplication:
// --dossier names the application folder of the run, as for automat-cmd. 0 to go on,
// else the status to end with.
int readArguments(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(kUsageText, stdout);
            std::fputs("Le dossier de l'application est DOSSIER, sinon AUTOMAT_HOME, sinon "
                       "~/.local/share/automat (man automat).\n",
                       stdout);
            std::exit(0);
        }
        QString folder;
        if (arg == QLatin1String("--dossier")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "automat : l'option « --dossier » attend une valeur\n%s",
                             kUsageText);
                return kUsage;
            }
            folder = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(QLatin1String("--dossier="))) {
            folder = arg.mid(10);
        } else if (arg.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "automat : option inconnue « %s »\n%s", argv[i], kUsageText);
            return kUsage;
        } else {
            continue; // one of Qt's
        }
        if (folder.trimmed().isEmpty()) {
            std::fprintf(stderr, "automat : --dossier attend un dossier, pas un texte vide.\n%s",
                         kUsageText);
            return kUsage;
        }
        if (!QFileInfo(folder).isDir()) {
            std::fprintf(stderr, "automat : le dossier « %s » %s\n%s", qPrintable(folder),
                         QFileInfo::exists(folder) ? "n'est pas un dossier." : "n'existe pas.",
                         kUsageText);
            return kUsage;
        }
        // Every part of the program finds its folder through AUTOMAT_HOME.
        qputenv("AUTOMAT_HOME", QFile::encodeName(QFileInfo(folder).absoluteFilePath()));
    }
    return 0;
}

// A display that is named but does not answer: Qt ends the program with abort() and an
// English text; the program says it in French and ends with the status of no display.
QtMessageHandler g_qtHandler = nullptr;
void displayFailure(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        const QByteArray display = qgetenv("DISPLAY");
        std::fprintf(stderr,
                     "automat : l'écran « %s » ne répond pas : lancez le programme dans une "
                     "session graphique ouverte, ou vérifiez DISPLAY (détail : %s)\n",
                     display.isEmpty() ? qgetenv("WAYLAND_DISPLAY").constData()
                                       : display.constData(),
                     qPrintable(text.simplified()));
        std::_Exit(kNoDisplay);
    }
    // The display's own warnings come before the fatal one, said in French above.
    if (context.category && (qstrcmp(context.category, "qt.qpa.xcb") == 0 ||
                             qstrcmp(context.category, "qt.qpa.plugin") == 0))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}
} // namespace

int main(int argc, char* argv[])
{
    ProcessLimits::filesOwnerOnly();
    if (const int status = readArguments(argc, argv))
        return status;
    if (!hasDisplay()) {
        std::fprintf(stderr, "automat : aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY) ; "
                             "lancez le programme dans une session graphique.\n");
        return kNoDisplay;
    }
    g_qtHandler = qInstallMessageHandler(displayFailure);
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
    switch (startup.begin()) {
    case Startup::Outcome::Continue:
        break;
    case Startup::Outcome::AnotherCopyRuns: {
        std::fprintf(stderr, "automat : %s\n", qPrintable(startup.anotherCopyText()));
        // Said where the user started it, and gone by itself: nothing waits on this copy.
        QMessageBox box(QMessageBox::Information, QStringLiteral("automat"),
                        startup.anotherCopyText(), QMessageBox::Ok);
        QTimer::singleShot(10000, &box, &QMessageBox::accept);
        box.exec();
        return kAnotherCopy;
    }
    case Startup::Outcome::FolderNotPrepared:
        return 1;
    }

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
