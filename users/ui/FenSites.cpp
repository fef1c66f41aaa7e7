/*
 * A dialog for editing sites and the services of the current site through a SiteDirectory built on
 * the context's connection. Moving to another site row runs AfficherSite, which fills the site
 * fields, asks the directory for that site's services and rebuilds the services grid's model. The
 * current service row fills the service fields in the same way. Each form's third button keeps its
 * mode in its own label: while an addition waits it reads "Enregistrer", and the next click or
 * Enter writes a new row instead of changing the selected one. Writes and deletions run inside
 * FailureBoundary::run, and their outcome decides whether the typed text is kept, shown again or
 * selected.
 */
#include "FenSites.h"
#include "core/ui/WindowContext.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/WindowWidgets.h"
#include "users/SiteDirectory.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

namespace
{
// Gives the field only a parent and an object name; labels come from the form rows that hold it.
QLineEdit* makeField(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

FenSites::FenSites(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui)
{
    setObjectName(QStringLiteral("FenSites"));
    setWindowTitle(QStringLiteral("Sites et Services"));
    m_db = &context.db;
    // Must come before buildSites, which builds the sites model on m_directory->sites().
    m_directory = std::make_unique<SiteDirectory>(*m_db, context.ui);

    QGroupBox* sitesBox = buildSites();
    QGroupBox* servicesBox = buildServices();
    arrange(sitesBox, servicesBox);
    resize(960, 560);
    // Fills the site fields and gives the services grid its first model; until this runs that grid
    // has none.
    AfficherSite();
}

// The sites: their grid, the fields of the current one and its three commands.
QGroupBox* FenSites::buildSites()
{
    auto* sitesBox = new QGroupBox(QStringLiteral("Sites"), this);
    m_sites = makeGrid(sitesBox, QStringLiteral("sitesTableView"));
    auto* sitesModel = new RecordsetModel(&m_directory->sites(), this);
    sitesModel->setColumns({QStringLiteral("NomSite"), QStringLiteral("Adresse"),
                            QStringLiteral("Info"), QStringLiteral("NbSalaries")},
                           {QStringLiteral("Nom "), QStringLiteral("Adresse"),
                            QStringLiteral("Informations"), QStringLiteral("Salariés")});
    m_sites->setModel(sitesModel);
    sitesModel->bindSelection(m_sites->selectionModel());
    // Runs under FailureBoundary so a failure while showing the new row does not leave the signal
    // handler unhandled.
    connect(&m_directory->sites(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AfficherSite"), [this] { AfficherSite(); });
    });
    m_nomSite = makeField(sitesBox, QStringLiteral("nomSiteLineEdit"));
    m_infoSite = makeField(sitesBox, QStringLiteral("infoSiteLineEdit"));
    m_adresse = makeField(sitesBox, QStringLiteral("adresseLineEdit"));
    // The dialog filters these fields so that Enter saves the site form.
    for (QLineEdit* e : {m_nomSite, m_infoSite, m_adresse})
        e->installEventFilter(this);
    auto* siteForm = new QFormLayout;
    siteForm->addRow(QStringLiteral("Nom Site:"), m_nomSite);
    siteForm->addRow(QStringLiteral("Informations:"), m_infoSite);
    siteForm->addRow(QStringLiteral("adresse:"), m_adresse);
    // The chained assignment keeps the member for the tab order and a local for the layout and the
    // connection.
    auto* ajouterSite = m_ajouterSite =
        makeButton(sitesBox, QStringLiteral("&Ajouter"), QStringLiteral("ajouterSitePushButton"));
    auto* supprimerSite = m_supprimerSite = makeButton(sitesBox, QStringLiteral("&Supprimer"),
                                                       QStringLiteral("supprimerSitePushButton"));
    // The designed label "Modifer" reads as not adding, because isAdding only matches
    // "Enregistrer".
    m_modifierSite =
        makeButton(sitesBox, QStringLiteral("&Modifer"), QStringLiteral("modifierSitePushButton"));
    auto* siteButtons = new QHBoxLayout;
    siteButtons->addWidget(ajouterSite);
    siteButtons->addWidget(supprimerSite);
    siteButtons->addWidget(m_modifierSite);
    auto* sitesLayout = new QVBoxLayout(sitesBox);
    sitesLayout->addWidget(m_sites, 1);
    sitesLayout->addLayout(siteForm);
    sitesLayout->addLayout(siteButtons);

    // Writes nothing yet: it empties the form and switches the third button to "Enregistrer", so
    // the next save becomes an addition.
    connect(ajouterSite, &QPushButton::clicked, this, [this] {
        m_nomSite->clear();
        m_infoSite->clear();
        m_adresse->clear();
        m_nomSite->setFocus();
        setAdding(m_modifierSite, true);
    });
    connect(m_modifierSite, &QPushButton::clicked, this, [this] {
        // The mode is read before anything below can change the button's label.
        const bool adding = isAdding(m_modifierSite);
        // A name of spaces only, such as "  ", counts as empty. When no addition is pending, the
        // click does nothing.
        if (m_nomSite->text().trimmed().isEmpty()) {
            // An empty addition is dropped: the form shows the selected row again.
            if (adding) {
                setAdding(m_modifierSite, false);
                AfficherSite();
            }
            return;
        }
        bool written = false;
        // Captures by reference so the lambda can set written and read adding.
        const bool ran = FailureBoundary::run(m_ui, QStringLiteral("EnregistrerSite"), [&] {
            written = m_directory->EnregistrerSite(adding, m_nomSite->text(), m_infoSite->text(),
                                                   m_adresse->text());
        });
        // A refused addition stays an addition with what was typed, so the next click
        // cannot write over the selected row; a refused change shows the row again.
        if (adding) {
            if (ran && written)
                setAdding(m_modifierSite, false);
        } else if (!ran || !written) {
            AfficherSite();
        }
        // After a refusal the next name typed replaces the one shown.
        if (!ran)
            selectName(m_nomSite);
    });
    // If SupprimerSite throws, the rest of the lambda is skipped and the form keeps showing the
    // row.
    connect(supprimerSite, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerSite"), [this] {
            m_directory->SupprimerSite();
            AfficherSite();
        });
    });
    return sitesBox;
}

// The services of the current site: their grid, fields and three commands.
QGroupBox* FenSites::buildServices()
{
    auto* servicesBox = new QGroupBox(QStringLiteral("Services"), this);
    // Its model is set later by bindServices, once the current site's services are loaded.
    m_services = makeGrid(servicesBox, QStringLiteral("servicesTableView"));
    m_nomService = makeField(servicesBox, QStringLiteral("nomServiceLineEdit"));
    // This filter handles Enter and also drops characters that serviceKey rejects.
    m_nomService->installEventFilter(this);
    m_infoService = makeField(servicesBox, QStringLiteral("infoServiceLineEdit"));
    m_infoService->installEventFilter(this);
    auto* serviceForm = new QFormLayout;
    serviceForm->addRow(QStringLiteral("Nom service:"), m_nomService);
    serviceForm->addRow(QStringLiteral("Informations:"), m_infoService);
    auto* ajouterService = m_ajouterService = makeButton(
        servicesBox, QStringLiteral("A&jouter"), QStringLiteral("ajouterServicePushButton"));
    auto* supprimerService = m_supprimerService = makeButton(
        servicesBox, QStringLiteral("Su&pprimer"), QStringLiteral("supprimerServicePushButton"));
    m_modifierService = makeButton(servicesBox, QStringLiteral("Mod&ifer"),
                                   QStringLiteral("modifierServicePushButton"));
    auto* serviceButtons = new QHBoxLayout;
    serviceButtons->addWidget(ajouterService);
    serviceButtons->addWidget(supprimerService);
    serviceButtons->addWidget(m_modifierService);
    auto* servicesLayout = new QVBoxLayout(servicesBox);
    servicesLayout->addWidget(m_services, 1);
    servicesLayout->addLayout(serviceForm);
    servicesLayout->addLayout(serviceButtons);

    connect(ajouterService, &QPushButton::clicked, this, [this] {
        m_nomService->clear();
        m_infoService->clear();
        m_nomService->setFocus();
        setAdding(m_modifierService, true);
    });
    // Works like the site save: a blank name drops a pending addition, and a refused addition
    // keeps the typed text.
    connect(m_modifierService, &QPushButton::clicked, this, [this] {
        const bool adding = isAdding(m_modifierService);
        if (m_nomService->text().trimmed().isEmpty()) {
            if (adding) {
                setAdding(m_modifierService, false);
                AfficherService();
            }
            return;
        }
        bool written = false;
        const bool ran = FailureBoundary::run(m_ui, QStringLiteral("EnregistrerService"), [&] {
            written = m_directory->EnregistrerService(adding, m_nomService->text(),
                                                      m_infoService->text());
        });
        if (adding) {
            if (ran && written)
                setAdding(m_modifierService, false);
        } else if (!ran || !written) {
            AfficherService();
        }
        if (!ran)
            selectName(m_nomService);
    });
    // If SupprimerService throws, AfficherService is skipped along with it.
    connect(supprimerService, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerService"), [this] {
            m_directory->SupprimerService();
            AfficherService();
        });
    });
    return servicesBox;
}

// Sites on the left, services on the right, "Fermer" below; the tab order goes through
// the sites, then the services.
void FenSites::arrange(QGroupBox* sitesBox, QGroupBox* servicesBox)
{
    auto* fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    // Closing goes through reject.
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);

    auto* grids = new QHBoxLayout;
    grids->addWidget(sitesBox, 1);
    grids->addWidget(servicesBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids, 1);
    layout->addWidget(fermer, 0, Qt::AlignRight);
    // The chain runs from the sites grid through the site fields and buttons to the services, and
    // ends on "Fermer".
    setTabOrder(m_sites, m_nomSite);
    setTabOrder(m_nomSite, m_infoSite);
    setTabOrder(m_infoSite, m_adresse);
    setTabOrder(m_adresse, m_ajouterSite);
    setTabOrder(m_ajouterSite, m_supprimerSite);
    setTabOrder(m_supprimerSite, m_modifierSite);
    setTabOrder(m_modifierSite, m_services);
    setTabOrder(m_services, m_nomService);
    setTabOrder(m_nomService, m_infoService);
    setTabOrder(m_infoService, m_ajouterService);
    setTabOrder(m_ajouterService, m_supprimerService);
    setTabOrder(m_supprimerService, m_modifierService);
    setTabOrder(m_modifierService, fermer);
}

FenSites::~FenSites() = default;

// Mnemonics stay distinct across the dialog: the site button uses E or M, the service button uses
// n or i, apart from A, S, j and p on the other buttons.
void FenSites::setAdding(QPushButton* button, bool adding)
{
    // Each form keeps its own letter: the sites' first, the services' second.
    const bool site = button->objectName() == QLatin1String("modifierSitePushButton");
    // The button is found by object name, so renaming "modifierSitePushButton" would send the site
    // button to the service labels.
    if (site)
        button->setText(adding ? QStringLiteral("&Enregistrer") : QStringLiteral("&Modifier"));
    else
        button->setText(adding ? QStringLiteral("E&nregistrer") : QStringLiteral("Mod&ifier"));
    // The underline marks a pending addition.
    QFont f = button->font();
    f.setUnderline(adding);
    button->setFont(f);
}

void FenSites::selectName(QLineEdit* name)
{
    // Select the whole name so the next key typed replaces the name that was refused.
    name->setFocus(Qt::OtherFocusReason);
    name->selectAll();
}

bool FenSites::isAdding(const QPushButton* button)
{
    // Removing '&' makes both variants match: "E&nregistrer" becomes "Enregistrer" and gives true,
    // while "Mod&ifer" gives false.
    return QString(button->text()).remove(u'&') == QLatin1String("Enregistrer");
}

void FenSites::AfficherSite()
{
    // The form now shows a row: an addition in progress is given up.
    if (isAdding(m_modifierSite))
        setAdding(m_modifierSite, false);
    const Recordset& rs = m_directory->sites();
    // Before the first row or past the last one, as in an empty table, the fields are cleared
    // rather than read.
    const bool onRow = !rs.isBOF() && !rs.isEOF();
    m_nomSite->setText(onRow ? rs.value(QStringLiteral("NomSite")).toString() : QString());
    m_infoSite->setText(onRow ? rs.value(QStringLiteral("Info")).toString() : QString());
    m_adresse->setText(onRow ? rs.value(QStringLiteral("Adresse")).toString() : QString());
    // The directory reloads the services before the new model is built, so the grid shows the new
    // site's services.
    m_directory->AfficherServicesSite();
    bindServices();
}

void FenSites::bindServices()
{
    // A new model is built on each site change.
    auto* model = new RecordsetModel(&m_directory->services(), this);
    model->setColumns(
        {QStringLiteral("NomService"), QStringLiteral("Info"), QStringLiteral("NbSalaries")},
        {QStringLiteral("Nom"), QStringLiteral("Informations"), QStringLiteral("Salariés")});
    // The view gets the new model before the old one is deleted, so it never holds a deleted
    // model. Deleting the null pointer on the first call does nothing.
    m_services->setModel(model);
    model->bindSelection(m_services->selectionModel());
    delete m_servicesModel;
    m_servicesModel = model;
    // Showing the current service follows the services' current row.
    connect(&m_directory->services(), &Recordset::currentChanged, this,
            [this] { AfficherService(); });
    // Fill the service fields at once for the new list, or clear them when it is empty.
    AfficherService();
}

void FenSites::AfficherService()
{
    // Showing a service row gives up an addition pending in the service form.
    if (isAdding(m_modifierService))
        setAdding(m_modifierService, false);
    const Recordset& rs = m_directory->services();
    // An empty services list clears both service fields.
    const bool onRow = !rs.isBOF() && !rs.isEOF();
    m_nomService->setText(onRow ? rs.value(QStringLiteral("NomService")).toString() : QString());
    m_infoService->setText(onRow ? rs.value(QStringLiteral("Info")).toString() : QString());
}

bool FenSites::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in a form saves it, as its "Modifier" or "Enregistrer" does.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true consumes Enter, so it only saves this form and goes no further.
            if (watched == m_nomSite || watched == m_infoSite || watched == m_adresse) {
                m_modifierSite->click();
                return true;
            }
            if (watched == m_nomService || watched == m_infoService) {
                m_modifierService->click();
                return true;
            }
        }
    }
    // A single character whose serviceKey is empty is swallowed and never reaches the field. Keys
    // with no text, or with several characters, pass through.
    if (watched == m_nomService && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && SiteDirectory::serviceKey(text.at(0)).isEmpty())
            return true;
    }
    // All other events get the default handling.
    return QDialog::eventFilter(watched, event);
}
