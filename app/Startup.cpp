#include "Startup.h"

#include "SplashWindow.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/FonctionUtilitaires.h"
#include "core/SingleInstance.h"
#include "core/Ui.h"
#include "core/ui/CodeAccesDlg.h"
#include "core/ui/WindowPlacement.h"

#include <QApplication>

Startup::Startup(Ui& ui) : m_ui(ui) {}

Startup::~Startup() = default;

Startup::Outcome Startup::begin()
{
    // Before this copy shows its own splash: a second copy ends at once.
    m_instance = std::make_unique<SingleInstance>();
    if (!m_instance->acquire())
        return Outcome::AnotherCopyRuns;

    m_splash = std::make_unique<SplashWindow>();
    m_hourglass.emplace();
    FonctionUtilitaires::CentreForm(m_splash.get());
    m_splash->show();
    m_splash->raise();
    FonctionUtilitaires::Pause(0.1);

    loadSettings(FnZidurad::ApplicationFolder());
    return Outcome::Continue;
}

void Startup::loadSettings(const QString& folder)
{
    const Secrets secrets = Secrets::load(folder);
    if (!secrets.warning.isEmpty()) {
        ErrorReport::LogError(QStringLiteral("Démarrage"), secrets.warning);
        m_ui.message(secrets.warning, QStringLiteral("Attention"), Ui::Icon::Warning,
                     Ui::Buttons::Ok);
    }
    m_settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator(), &m_ui);
    m_credentials = Credentials::from(m_settings, secrets);
}

bool Startup::askPassword(const QVariant& motPasse, QWidget* parent)
{
    if (motPasse.isNull() || motPasse.toString().isEmpty())
        return true;
    CodeAccesDlg dlg(m_ui, motPasse, parent);
    m_hourglass.reset();
    dlg.exec();
    return dlg.Ok;
}

void Startup::finish()
{
    m_hourglass.reset();
    if (m_splash)
        m_splash->hide();
}
