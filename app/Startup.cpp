/*
 * Runs the program's entry sequence. begin() first locks the application folder against a second
 * copy, then shows the splash under an hourglass. It offers to prepare a folder that is not ready,
 * and loads the secrets and settings into the credentials. askPassword and finish come after the
 * main window has loaded, and both drop the hourglass. The folder lock lives in m_instance for as
 * long as Startup does.
 */
#include "Startup.h"

#include "FolderSetup.h"
#include "SplashWindow.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/FonctionUtilitaires.h"
#include "core/ProcessLimits.h"
#include "core/SingleInstance.h"
#include "core/Ui.h"
#include "core/ui/CodeAccesDlg.h"
#include "core/ui/WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

Startup::Startup(Ui& ui) : m_ui(ui) {}

Startup::~Startup() = default;

Startup::Outcome Startup::begin()
{
    // Before this copy shows its own splash: a second copy on the same folder ends at once.
    m_folder = FnZidurad::ApplicationFolder();
    if (!lockFolder())
        return Outcome::AnotherCopyRuns;

    m_splash = std::make_unique<SplashWindow>();
    m_hourglass.emplace();
    FonctionUtilitaires::CentreForm(m_splash.get());
    m_splash->show();
    m_splash->raise();
    FonctionUtilitaires::Pause(0.1);

    if (!FolderSetup::isPrepared(m_folder)) {
        QTextStream(stderr) << "automat : " << FolderSetup::notPreparedText(m_folder) << '\n';
        // The hourglass and splash are put away while FolderSetup asks, and come back below once a
        // folder is chosen.
        m_hourglass.reset();
        m_splash->hide();
        const QString chosen =
            FolderSetup(m_ui, m_folder, FolderSetup::installedTemplates()).offer();
        // An empty answer means no folder was chosen, and the caller ends the program.
        if (chosen.isEmpty())
            return Outcome::FolderNotPrepared;
        if (chosen != m_folder) {
            // Every part of the program finds the folder chosen as it finds AUTOMAT_HOME.
            m_folder = chosen;
            qputenv("AUTOMAT_HOME", QFile::encodeName(chosen));
            ErrorReport::resetErrorLogFolder();
            // Locks again on the chosen folder, replacing the first lock held in m_instance; a
            // copy already running there stops this one too.
            if (!lockFolder())
                return Outcome::AnotherCopyRuns;
        }
        m_splash->show();
        m_hourglass.emplace();
    }
    loadSettings(m_folder);
    return Outcome::Continue;
}

bool Startup::lockFolder()
{
    // The key is the folder's absolute path, so copies on different folders may each run.
    m_instance = std::make_unique<SingleInstance>(QStringLiteral("Loading ZUR"), QString(),
                                                  QDir(m_folder).absolutePath());
    return m_instance->acquire();
}

QString Startup::anotherCopyText() const
{
    return QStringLiteral("Le programme est déjà ouvert sur le dossier « %1 » : cette copie "
                          "s'arrête. Revenez à la fenêtre déjà ouverte (elle peut être "
                          "derrière une autre, ou sur un autre bureau).")
        .arg(m_folder);
}

void Startup::loadSettings(const QString& folder)
{
    const Secrets secrets = Secrets::load(folder);
    // A non-empty warning from the secrets is both logged and shown, before the settings load.
    if (!secrets.warning.isEmpty()) {
        ErrorReport::LogError(QStringLiteral("Démarrage"), secrets.warning);
        m_ui.message(secrets.warning, QStringLiteral("Attention"), Ui::Icon::Warning,
                     Ui::Buttons::Ok);
    }
    m_settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator(), &m_ui);
    ProcessLimits::filesLikeDatabase(m_settings.DatabaseFile);
    // The credentials are built from the settings just read and the secrets.
    m_credentials = Credentials::from(m_settings, secrets);
}

bool Startup::askPassword(const QVariant& motPasse, QWidget* parent)
{
    // A null or empty password skips the dialog, and the program goes on.
    if (motPasse.isNull() || motPasse.toString().isEmpty())
        return true;
    CodeAccesDlg dlg(m_ui, motPasse, parent);
    // The normal pointer returns before the modal dialog runs; the answer is the dialog's Ok flag
    // after exec.
    m_hourglass.reset();
    dlg.exec();
    return dlg.Ok;
}

void Startup::finish()
{
    m_hourglass.reset();
    // The splash is hidden, not deleted: m_splash keeps it until Startup is destroyed.
    if (m_splash)
        m_splash->hide();
}
