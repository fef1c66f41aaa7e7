#pragma once

#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/Secrets.h"
#include "core/ui/WindowWidgets.h"

#include <QVariant>
#include <memory>
#include <optional>

class SingleInstance;
class SplashWindow;
class Ui;

// The program's entry sequence: single instance, splash, settings, connection string,
// then the main window and the password prompt.
class Startup
{
public:
    explicit Startup(Ui& ui);
    ~Startup();

    enum class Outcome { Continue, AnotherCopyRuns, FolderNotPrepared };

    // The single instance of the application folder, the splash, the settings; a folder
    // without automat.ini is offered to be prepared first. With AnotherCopyRuns (said by
    // anotherCopyText()) or FolderNotPrepared the program must end.
    Outcome begin();
    // The application folder of the run.
    const QString& folder() const { return m_folder; }
    // Why this copy does not start: another one runs on the same folder.
    QString anotherCopyText() const;
    // The secrets and settings of the folder. A secrets file that is ignored is
    // logged and shown once.
    void loadSettings(const QString& folder);
    // True when the program may go on (no password set, or the right one typed).
    bool askPassword(const QVariant& motPasse, QWidget* parent = nullptr);
    // After the main window is shown: normal pointer, splash hidden.
    void finish();

    const AppSettings& settings() const { return m_settings; }
    const Credentials& credentials() const { return m_credentials; }
    SplashWindow* splash() const { return m_splash.get(); }

private:
    bool lockFolder();

    Ui& m_ui;
    QString m_folder;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<SplashWindow> m_splash;
    AppSettings m_settings;
    Credentials m_credentials;
    // From the splash to the password prompt or the main window.
    std::optional<WindowWidgets::Hourglass> m_hourglass;
};
