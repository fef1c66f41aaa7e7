#include "Windows.h"

#include "AppException.h"
#include "Database.h"
#include "ErrorReport.h"
#include "FailureBoundary.h"
#include "FenBadgeMaintenance.h"
#include "FenCompteRendu.h"
#include "FenComptoir.h"
#include "FenDotation.h"
#include "FenFamille.h"
#include "FenFournisseur.h"
#include "FenQuota.h"
#include "FenSites.h"
#include "FenTailles.h"
#include "FrmConfigMachine.h"
#include "FrmMouvtStock.h"
#include "FrmPrincipal.h"
#include "FrmStock.h"
#include "FrmUtilisateur.h"
#include "FrmVente.h"
#include "SynchroRunner.h"

#include <QApplication>

namespace
{
// A window loaded for one modal use: its connection opens and closes with it.
template <typename Window>
std::function<void()> modal(FrmPrincipal& main, Ui& ui, AppSettings& settings,
                            const QString& context)
{
    return [&main, &ui, &settings, context] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::unique_ptr<Window> window;
        try {
            window = std::make_unique<Window>(ui, settings, &main);
        } catch (const AppException& e) {
            QApplication::restoreOverrideCursor();
            ErrorReport::ReportError(ui, context, e);
            return;
        }
        QApplication::restoreOverrideCursor();
        window->exec();
    };
}
} // namespace

Database& Windows::Context::database() const
{
    Database* db = main.database();
    if (!db)
        throw AppException(Database::Unreachable, QStringLiteral("Pas de base de donnée"));
    return *db;
}

Windows::Windows(FrmPrincipal& main, Ui& ui, AppSettings& settings)
    : m_main(main), m_ui(ui), m_settings(settings)
{
    registerWindows();
    // Reference windows, loaded for one modal use each: their connection opens and
    // closes with them.
    main.setOpener(QStringLiteral("CmdFamilles"),
                   modal<FenFamille>(main, ui, settings, QStringLiteral("CmdFamilles_Click")));
    main.setOpener(QStringLiteral("CmdTailles"),
                   modal<FenTailles>(main, ui, settings, QStringLiteral("CmdTailles_Click")));
    main.setOpener(
        QStringLiteral("CmdFournissueur"),
        modal<FenFournisseur>(main, ui, settings, QStringLiteral("CmdFournissueur_Click")));
    main.setOpener(QStringLiteral("CmdSites"),
                   modal<FenSites>(main, ui, settings, QStringLiteral("CmdSites_Click")));
    main.setOpener(QStringLiteral("FenDotation"),
                   modal<FenDotation>(main, ui, settings, QStringLiteral("FenDotation_Load")));
    main.setOpener(
        QStringLiteral("CmdBadgeMainten"),
        modal<FenBadgeMaintenance>(main, ui, settings, QStringLiteral("CmdBadgeMainten_Click")));
    // The stock movement journal, loaded for one modal use on its own connection.
    main.setOpener(QStringLiteral("CmdMouvementStock"),
                   [&main, &ui, &settings] { FrmMouvtStock::Afficher(ui, settings, &main); });
    // The profiles, loaded for one modal use with the article window as their picker.
    main.setOpener(QStringLiteral("CmdProfile"), [this, &main, &ui, &settings] {
        FailureBoundary::run(ui, QStringLiteral("CmdProfile_Click"), [&] {
            FenQuota quota(ui, settings, articlePicker(), &main);
            quota.exec();
        });
    });
    // The report window, made at each opening on its own connection.
    main.setOpener(QStringLiteral("CmdReport"), [&main, &ui, &settings] {
        FailureBoundary::run(ui, QStringLiteral("Form_Load"), [&] {
            FenCompteRendu report(ui, settings, &main);
            report.setWindowState(report.windowState() | Qt::WindowMaximized);
            report.exec();
        });
    });
    // The synchronisation runs off the interface thread; a click during a run does nothing.
    auto* synchro = new SynchroRunner(ui, settings, main.synchroPanel(), main.progressBar(), &main);
    synchro->setObjectName(QStringLiteral("synchroRunner"));
    main.setOpener(QStringLiteral("CmdSync"), [synchro] { synchro->start(); });
}

// One entry per window: its name, how it is made, how its command shows it.
void Windows::registerWindows()
{
    add<FrmStock>(
        QStringLiteral("CmdStock"),
        [](Context& c) {
            return std::make_unique<FrmStock>(c.database(), c.ui, c.settings, &c.main);
        },
        [](FrmStock& w) {
            w.DBGridStockVisible();
            w.show();
            w.raise();
        });
    // The machine window, with the article window as its picker.
    add<FrmConfigMachine>(
        QStringLiteral("CmdMachines"),
        [](Context& c) {
            return std::make_unique<FrmConfigMachine>(c.ui, c.settings, c.windows.stock(), &c.main);
        },
        [](FrmConfigMachine& w) {
            w.ouvrir();
            w.exec();
        });
    // The employees stay loaded once opened: "Fermer" hides the window.
    add<FrmUtilisateur>(
        QStringLiteral("CmdEmplacement"),
        [](Context& c) {
            return std::make_unique<FrmUtilisateur>(c.ui, c.settings, c.windows.articlePicker(),
                                                    &c.main);
        },
        [](FrmUtilisateur& w) { w.exec(); });
    // The sales journal stays loaded once opened: "Fermer" hides it.
    add<FrmVente>(
        QStringLiteral("CmdVente"),
        [](Context& c) { return std::make_unique<FrmVente>(c.ui, c.settings, &c.main); },
        [](FrmVente& w) {
            w.setWindowState(w.windowState() | Qt::WindowMaximized);
            w.exec();
        });
    // The counter stays loaded once opened: "Fermer" hides it.
    add<FenComptoir>(
        QStringLiteral("CmdComptoir"),
        [](Context& c) { return std::make_unique<FenComptoir>(c.ui, c.settings, &c.main); },
        [](FenComptoir& w) { w.exec(); });
}

Windows::~Windows()
{
    // The windows go before the main window and its connection.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        delete it->made.data();
}

void Windows::registerEntry(const QString& name, Entry entry)
{
    if (!m_entries.contains(name))
        m_order << name;
    m_entries.insert(name, std::move(entry));
    m_main.setOpener(name, [this, name] { open(name); });
}

QWidget* Windows::window(const QString& name)
{
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return nullptr;
    if (!it->made) {
        Context context{m_main, m_ui, m_settings, *this};
        std::unique_ptr<QWidget> made;
        const auto make = it->make; // the factory may register others meanwhile
        FailureBoundary::run(m_ui, QStringLiteral("Form load ") + name,
                             [&] { made = make(context); });
        it = m_entries.find(name);
        it->made = made.release();
    }
    return it->made.data();
}

bool Windows::isMade(const QString& name) const
{
    const auto it = m_entries.constFind(name);
    return it != m_entries.constEnd() && it->made;
}

void Windows::open(const QString& name)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (QWidget* w = window(name)) {
        const auto open = m_entries.value(name).open;
        FailureBoundary::run(m_ui, name, [&] { open(*w); });
    }
    QApplication::restoreOverrideCursor();
}

FrmStock* Windows::stock()
{
    return get<FrmStock>(QStringLiteral("CmdStock"));
}

std::function<int()> Windows::articlePicker()
{
    return [this] {
        FrmStock* stock = this->stock();
        return stock ? stock->choisir(false, true).ReferenceEPI : 0;
    };
}
