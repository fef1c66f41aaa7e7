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

    enum class Outcome { Continue, AnotherCopyRuns };

    // The single instance, the splash, the settings. With AnotherCopyRuns the program must
    // end at once, silently.
    Outcome begin();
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
    Ui& m_ui;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<SplashWindow> m_splash;
    AppSettings m_settings;
    Credentials m_credentials;
    // From the splash to the password prompt or the main window.
    std::optional<WindowWidgets::Hourglass> m_hourglass;
};
