#include "Windows.h"

#include "reports/ui/ViewerPrinter.h"
#include "stock/ui/CataloguePicker.h"

#include "FrmPrincipal.h"
#include "core/AppException.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/ui/WindowWidgets.h"
#include "counter/ui/FenComptoir.h"
#include "dashboard/ui/FrmTableauDeBord.h"
#include "machines/ui/FrmConfigMachine.h"
#include "machines/ui/FrmTournee.h"
#include "reports/ui/FenCompteRendu.h"
#include "reports/ui/FrmVente.h"
#include "stock/ui/FenFamille.h"
#include "stock/ui/FenFournisseur.h"
#include "stock/ui/FenTailles.h"
#include "stock/ui/FrmMouvtStock.h"
#include "stock/ui/FrmStock.h"
#include "sync/ui/SynchroRunner.h"
#include "users/ui/FenBadgeMaintenance.h"
#include "users/ui/FenDotation.h"
#include "users/ui/FenQuota.h"
#include "users/ui/FenSites.h"
#include "users/ui/FrmUtilisateur.h"

#include <QApplication>
#include <QDialog>
#include <memory>

Database& Windows::Context::database() const
{
    Database* db = main.database();
    if (!db)
        throw AppException(Database::Unreachable, QStringLiteral("Pas de base de donnée"));
    return *db;
}

WindowContext Windows::Context::window() const
{
    Database& db = database();
    if (!windows.m_reports)
        windows.m_reports = std::make_unique<ViewerPrinter>(db, ui, settings, session);
    return WindowContext{
        db, ui, settings, session, *windows.m_reports, *windows.m_articles, main.connector()};
}

Windows::Windows(FrmPrincipal& main, Ui& ui)
    : m_main(main), m_ui(ui),
      m_articles(std::make_unique<CataloguePicker>([this] { return stock(); }))
{
    registerWindows();
    // The stock movement journal keeps its own message when it cannot load.
    main.setOpener(QStringLiteral("CmdMouvementStock"), [this] {
        FailureBoundary::run(m_ui, QStringLiteral("frmMouvtStock Form_Load"), [this] {
            Context c = context();
            FrmMouvtStock::Afficher(c.window(), &c.main);
        });
    });
    // The synchronisation runs off the interface thread on its own connection; a click
    // during a run does nothing.
    auto* synchro = new SynchroRunner(main.settings(), main.connector(), main.synchroPanel(),
                                      main.progressBar(), &main);
    synchro->setObjectName(QStringLiteral("synchroRunner"));
    main.setOpener(QStringLiteral("CmdSync"), [synchro] { synchro->start(); });
    // Whether the box telling the run will stop is being shown.
    auto stopShown = std::make_shared<bool>(false);
    QObject::connect(synchro, &SynchroRunner::finished, &main, [this, synchro, stopShown] {
        // Quitting was asked during the run: its summary goes to the error log, and the
        // program ends (once the box telling the stop is answered, if it still shows).
        if (synchro->stopRequested()) {
            try {
                ErrorReport::LogError(QStringLiteral("IntegrationSynchroServ"),
                                      synchro->result().message());
            } catch (const AppException& e) {
                ErrorReport::LogError(
                    QStringLiteral("IntegrationSynchroServ"),
                    QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
            }
            if (!*stopShown)
                QMetaObject::invokeMethod(
                    &m_main, [this] { m_main.close(); }, Qt::QueuedConnection);
            return;
        }
        FailureBoundary::run(m_ui, QStringLiteral("IntegrationSynchroServ"), [&] {
            m_ui.message(synchro->result().message(), QString(), Ui::Icon::None, Ui::Buttons::Ok);
        });
    });
    // " Quitter" during a run: the run ends after its file, then the window closes.
    main.setCloseGuard([this, synchro, stopShown] {
        if (!synchro->isRunning())
            return true;
        if (!synchro->stopRequested()) {
            synchro->requestStop();
            *stopShown = true;
            m_ui.message(
                QStringLiteral("Synchronisation en cours : arrêt après le fichier en cours"),
                QString(), Ui::Icon::Information, Ui::Buttons::Ok);
            *stopShown = false;
            // The run may have ended while the box was read.
            return !synchro->isRunning();
        }
        return false;
    });
}

Windows::Context Windows::context()
{
    return Context{m_main, m_ui, m_main.settings(), m_main.session(), *this};
}

// One entry per window: its name, how it is made, how its command shows it.
void Windows::registerWindows()
{
    const auto exec = [](QDialog& w) { w.exec(); };
    // The reference lists, made for each use: they read the tables afresh.
    addModal<FenFamille>(
        QStringLiteral("CmdFamilles"),
        [](Context& c) { return std::make_unique<FenFamille>(c.window(), &c.main); }, exec);
    addModal<FenTailles>(
        QStringLiteral("CmdTailles"),
        [](Context& c) { return std::make_unique<FenTailles>(c.window(), &c.main); }, exec);
    addModal<FenFournisseur>(
        QStringLiteral("CmdFournissueur"),
        [](Context& c) { return std::make_unique<FenFournisseur>(c.window(), &c.main); }, exec);
    addModal<FenSites>(
        QStringLiteral("CmdSites"),
        [](Context& c) { return std::make_unique<FenSites>(c.window(), &c.main); }, exec);
    addModal<FenBadgeMaintenance>(
        QStringLiteral("CmdBadgeMainten"),
        [](Context& c) { return std::make_unique<FenBadgeMaintenance>(c.window(), &c.main); },
        exec);
    addModal<FenDotation>(
        QStringLiteral("FenDotation"),
        [](Context& c) { return std::make_unique<FenDotation>(c.window(), &c.main); }, exec);
    // The profiles, with the article window as their picker (the context's).
    addModal<FenQuota>(
        QStringLiteral("CmdProfile"),
        [](Context& c) { return std::make_unique<FenQuota>(c.window(), &c.main); }, exec);
    // The report window opens on "Le mois dernier" each time.
    addModal<FenCompteRendu>(
        QStringLiteral("CmdReport"),
        [](Context& c) { return std::make_unique<FenCompteRendu>(c.window(), &c.main); },
        [](FenCompteRendu& w) {
            w.setWindowState(w.windowState() | Qt::WindowMaximized);
            w.exec();
        });
    add<FrmStock>(
        QStringLiteral("CmdStock"),
        [](Context& c) { return std::make_unique<FrmStock>(c.window(), &c.main); },
        [](FrmStock& w) {
            w.DBGridStockVisible();
            w.show();
            w.raise();
        });
    // The machine window, with the article window as its picker (the context's).
    add<FrmConfigMachine>(
        QStringLiteral("CmdMachines"),
        [](Context& c) { return std::make_unique<FrmConfigMachine>(c.window(), &c.main); },
        [](FrmConfigMachine& w) {
            w.ouvrir();
            w.exec();
        });
    // The dashboard stays loaded once opened and reads afresh at each opening; its lines
    // open the machine and article windows.
    add<FrmTableauDeBord>(
        QStringLiteral("CmdTableauDeBord"),
        [](Context& c) {
            auto w = std::make_unique<FrmTableauDeBord>(c.window(), &c.main);
            Windows* registry = &c.windows;
            w->OuvrirMachine = [registry](int no) { registry->openMachine(no); };
            w->OuvrirArticle = [registry](int reference) { registry->openArticle(reference); };
            w->PreparerTournee = [context = c.window(),
                                  dashboard = w.get()](const QList<int>& machines) {
                FrmTournee::preparer(machines, context, dashboard);
            };
            if (auto* synchro = c.main.findChild<SynchroRunner*>(QStringLiteral("synchroRunner"))) {
                w->Synchro = [synchro] { synchro->start(); };
                QObject::connect(synchro, &SynchroRunner::finished, w.get(),
                                 &FrmTableauDeBord::actualiser);
            }
            return w;
        },
        [](FrmTableauDeBord& w) {
            w.show();
            w.raise();
            w.activateWindow();
            w.actualiser();
        });
    // The employees stay loaded once opened: "Fermer" hides the window.
    add<FrmUtilisateur>(
        QStringLiteral("CmdEmplacement"),
        [](Context& c) { return std::make_unique<FrmUtilisateur>(c.window(), &c.main); }, exec);
    // The sales journal stays loaded once opened: "Fermer" hides it.
    add<FrmVente>(
        QStringLiteral("CmdVente"),
        [](Context& c) { return std::make_unique<FrmVente>(c.window(), &c.main); },
        [](FrmVente& w) {
            w.setWindowState(w.windowState() | Qt::WindowMaximized);
            w.exec();
        });
    // The counter stays loaded once opened: "Fermer" hides it.
    add<FenComptoir>(
        QStringLiteral("CmdComptoir"),
        [](Context& c) { return std::make_unique<FenComptoir>(c.window(), &c.main); }, exec);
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

std::unique_ptr<QWidget> Windows::make(const QString& name, const Entry& entry)
{
    Context c = context();
    std::unique_ptr<QWidget> made;
    const auto factory = entry.make; // the factory may register others meanwhile
    FailureBoundary::run(m_ui, QStringLiteral("Form load ") + name, [&] { made = factory(c); });
    return made;
}

QWidget* Windows::window(const QString& name)
{
    auto it = m_entries.find(name);
    if (it == m_entries.end() || it->perUse)
        return nullptr;
    if (!it->made) {
        std::unique_ptr<QWidget> made = make(name, *it);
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
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd())
        return;
    const Entry entry = *it;
    std::unique_ptr<QWidget> once;
    QWidget* w = nullptr;
    {
        // Whatever way the making ends, the pointer comes back.
        const WindowWidgets::Hourglass hourglass;
        if (entry.perUse) {
            once = make(name, entry);
            w = once.get();
        } else {
            w = window(name);
        }
    }
    // The pointer comes back before a modal window runs.
    if (w)
        FailureBoundary::run(m_ui, name, [&] { entry.open(*w); });
}

void Windows::openAtStart()
{
    if (m_main.settings().TableauDeBord)
        open(QStringLiteral("CmdTableauDeBord"));
}

void Windows::openMachine(int noMachine)
{
    auto* w = get<FrmConfigMachine>(QStringLiteral("CmdMachines"));
    if (!w)
        return;
    w->ouvrir();
    if (!w->layout().machines().Find(QStringLiteral("NoMachine=%1").arg(noMachine), 0, true, 0))
        throw Refusal(QStringLiteral("La machine %1 n'existe plus.").arg(noMachine),
                      Ui::Icon::Information);
    w->choisirMachine();
    // A locker machine has had its own window; a refused one its message.
    if (w->layout().layoutShown())
        w->exec();
}

void Windows::openArticle(int reference)
{
    FrmStock* w = stock();
    if (!w)
        return;
    w->catalogue().Recharger();
    w->DBGridStockVisible();
    // Showing the window sets its search order, which moves the list: the article after.
    w->show();
    w->raise();
    w->activateWindow();
    if (!w->catalogue().list().Find(QStringLiteral("Reference=%1").arg(reference), 0, true, 0))
        throw Refusal(QStringLiteral("L'article %1 n'est plus dans le catalogue.").arg(reference),
                      Ui::Icon::Information);
    w->showCard(true);
}

FrmStock* Windows::stock()
{
    return get<FrmStock>(QStringLiteral("CmdStock"));
}
