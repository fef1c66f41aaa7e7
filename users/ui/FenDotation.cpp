/*
 * A dialog that drives a DotationCalculator. Grids on its sites, services and profiles recordsets
 * feed "Sélectionner" buttons that add criteria to a fourth grid. A machine panel, a period
 * picker, a calculation that fills a QTableWidget from resultat(), and an export that writes a
 * workbook and opens it through m_open complete the dialog. Changing the current site reloads the
 * services and rebinds their grid through bindServices. After each criterion command, refreshState
 * enables or disables the services and profiles according to the calculator's flags. The button
 * slots run their work inside FailureBoundary::run, so failures are reported through m_ui instead
 * of leaving the slot.
 */
#include "FenDotation.h"
#include "core/ui/WindowContext.h"

#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/Calendrier.h"
#include "core/ui/WindowWidgets.h"
#include "users/DotationCalculator.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

namespace
{
// Creates a model owned by owner on the recordset and ties the grid's selection to the recordset's
// current record. bindSelection comes after setModel, because the selection model is the one made
// for that model.
void bind(QTableView* grid, Recordset* rs, const QStringList& fields, const QStringList& captions,
          QObject* owner)
{
    auto* model = new RecordsetModel(rs, owner);
    model->setColumns(fields, captions);
    grid->setModel(model);
    model->bindSelection(grid->selectionModel());
}

// Returns an empty string when the recordset has no current record, which is the case on an empty
// recordset. Otherwise it returns the field's text.
QString name(Recordset& rs, const char* field)
{
    return rs.isBOF() || rs.isEOF() ? QString() : rs.value(QString::fromLatin1(field)).toString();
}
} // namespace

namespace
{
// Only 1 takes the singular: 1 gives "1 jour", while 0 gives "0 Jours" and 5 gives "5 Jours".
QString joursTexte(int jours)
{
    return jours == 1 ? QStringLiteral("1 jour")
                      : QString::number(jours) + QStringLiteral(" Jours");
}
} // namespace

FenDotation::FenDotation(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui), m_settings(context.settings)
{
    setObjectName(QStringLiteral("FenDotation"));
    setWindowTitle(QStringLiteral("Dotations"));
    m_db = &context.db;
    m_calcul = std::make_unique<DotationCalculator>(*m_db, context.ui);
    // The default opener hands the file to the desktop through a local-file URL and reports
    // whether that succeeded; setOpener replaces it.
    m_open = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    // Order matters: buildResult creates m_machineLabel, m_jours and m_progress, which
    // buildCommands places in its row, and buildMachinePanel creates m_machines, which the
    // "Machine(s)" slot fills.
    QLayout* grids = buildCriteria();
    buildResult();
    buildMachinePanel();
    QLayout* commands = buildCommands();
    arrange(grids, commands);

    // The services grid is bound here, not in buildCriteria, because bindServices runs again on
    // each change of site.
    bindServices();
    m_siteLabel->setText(name(m_calcul->sites(), "NomSite"));
    refreshState();
}

// The four grids of the criteria (sites, services, profiles, chosen criteria), each with
// its command, and what choosing does.
QLayout* FenDotation::buildCriteria()
{
    // Puts a grid, an optional label and its button into a titled box; the grid is reparented into
    // the box.
    const auto box = [this](const QString& title, QTableView* grid, QPushButton* button,
                            QLabel* label) {
        auto* b = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(b);
        grid->setParent(b);
        l->addWidget(grid, 1);
        if (label)
            l->addWidget(label);
        l->addWidget(button);
        return b;
    };
    // Only sites, profiles and criteria are bound here; m_services stays without a model until
    // bindServices.
    m_sites = makeGrid(this, QStringLiteral("sitesTableView"), 6);
    bind(m_sites, &m_calcul->sites(), {QStringLiteral("NomSite"), QStringLiteral("Adresse")},
         {QStringLiteral("Site"), QStringLiteral("Adresse")}, this);
    m_services = makeGrid(this, QStringLiteral("servicesTableView"), 6);
    m_profiles = makeGrid(this, QStringLiteral("profilesTableView"), 6);
    bind(m_profiles, &m_calcul->profiles(), {QStringLiteral("Profile")},
         {QStringLiteral("Profile")}, this);
    m_criteres = makeGrid(this, QStringLiteral("criteresTableView"), 6);
    bind(m_criteres, &m_calcul->criteres(),
         {QStringLiteral("NomSite"), QStringLiteral("NomService"), QStringLiteral("Profile")},
         {QStringLiteral("Site"), QStringLiteral("Service"), QStringLiteral("Profile")}, this);
    m_siteLabel = new QLabel(this);
    m_siteLabel->setObjectName(QStringLiteral("siteLabel"));
    m_serviceLabel = new QLabel(this);
    m_serviceLabel->setObjectName(QStringLiteral("serviceLabel"));
    m_profilLabel = new QLabel(this);
    // Long names are cut by the frame, not allowed to widen the window.
    for (QLabel* l : {m_siteLabel, m_serviceLabel, m_profilLabel})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_profilLabel->setObjectName(QStringLiteral("profilLabel"));
    // The three "Sélectionner" buttons put their mnemonic on different letters (S, l, c), so each
    // Alt shortcut reaches a single button.
    auto* choisirSite =
        makeButton(this, QStringLiteral("&Sélectionner"), QStringLiteral("choisirSitePushButton"));
    m_choisirService = makeButton(this, QStringLiteral("Sé&lectionner"),
                                  QStringLiteral("choisirServicePushButton"));
    m_choisirProfil = makeButton(this, QStringLiteral("Séle&ctionner"),
                                 QStringLiteral("choisirProfilPushButton"));
    auto* supprimer =
        makeButton(this, QStringLiteral("Su&pprimer"), QStringLiteral("supprimerPushButton"));
    auto* grids = new QHBoxLayout;
    // Stretch factors 3, 2, 2, 3 share the width: the sites and criteria boxes each get 3/10 and
    // the services and profiles boxes 2/10.
    grids->addWidget(box(QStringLiteral("Sites"), m_sites, choisirSite, m_siteLabel), 3);
    grids->addWidget(box(QStringLiteral("Services"), m_services, m_choisirService, m_serviceLabel),
                     2);
    grids->addWidget(box(QStringLiteral("Profiles"), m_profiles, m_choisirProfil, m_profilLabel),
                     2);
    grids->addWidget(box(QStringLiteral("Critères du calcul"), m_criteres, supprimer, nullptr), 3);

    // A new current site reloads its services, then binds the grid and the labels to them again.
    connect(&m_calcul->sites(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AfficherServicesDotation"), [this] {
            m_calcul->AfficherServicesDotation();
            bindServices();
            m_siteLabel->setText(name(m_calcul->sites(), "NomSite"));
        });
    });
    connect(&m_calcul->profiles(), &Recordset::currentChanged, this, [this] {
        // While profiles are not choosable, the label keeps the calculator's Profile, as
        // refreshState put it, and ignores moves in the grid.
        if (m_calcul->profilsChoisissables)
            m_profilLabel->setText(name(m_calcul->profiles(), "Profile"));
    });
    connect(choisirSite, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterCritereSite"), [this] {
            m_calcul->AjouterCritereSite();
            // Each criterion command is followed by refreshState, so the enabled grids and the
            // profile label are read again from the calculator's flags.
            refreshState();
        });
    });
    connect(m_choisirService, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterCritereService"), [this] {
            m_calcul->AjouterCritereService();
            refreshState();
        });
    });
    connect(m_choisirProfil, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ChoisirProfilDotation"), [this] {
            m_calcul->ChoisirProfilDotation();
            refreshState();
        });
    });
    connect(supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerCritere"), [this] {
            m_calcul->SupprimerCritere();
            refreshState();
        });
    });
    return grids;
}

// The result grid, the progress bar and the labels of the period and the machine.
void FenDotation::buildResult()
{
    // Nine columns, of which 0 and 1 are hidden and uncaptioned. Column 2 carries "TOTAL" on total
    // rows.
    m_result = new QTableWidget(0, 9, this);
    m_result->setObjectName(QStringLiteral("resultatTableWidget"));
    m_result->setHorizontalHeaderLabels(
        {QString(), QString(), QString(), QStringLiteral("Ref. Article"),
         QStringLiteral("Désignation"), QStringLiteral("Taille"), QStringLiteral("Qté"),
         QStringLiteral("Site"), QStringLiteral("Service")});
    m_result->setColumnHidden(0, true);
    m_result->setColumnHidden(1, true);
    m_result->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_result->setTabKeyNavigation(false);
    m_result->verticalHeader()->hide();
    // The row height follows the font: the text height plus 6 pixels.
    m_result->verticalHeader()->setDefaultSectionSize(m_result->fontMetrics().height() + 6);
    const int widths[] = {0, 0, 47, 80, 200, 40, 60, 87, 87};
    // Widths are scaled by 3/2 in integer arithmetic: 200 gives 300 and 47 gives 141 / 2 = 70. The
    // two zero entries are skipped, since the loop starts at column 2.
    for (int c = 2; c < 9; ++c)
        m_result->setColumnWidth(c, widths[c] * 3 / 2);
    m_result->horizontalHeader()->setStretchLastSection(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->hide();
    m_jours = new QLabel(this);
    m_jours->setObjectName(QStringLiteral("joursLabel"));
    m_machineLabel = new QLabel(this);
    m_machineLabel->setObjectName(QStringLiteral("machineLabel"));
}

// The machine panel, hidden until "Machine(s)" fills it.
void FenDotation::buildMachinePanel()
{
    m_machinePanel = new QGroupBox(QStringLiteral("Machine(s)"), this);
    m_machinePanel->setObjectName(QStringLiteral("machinesPanel"));
    m_machines = new QListWidget(m_machinePanel);
    m_machines->setObjectName(QStringLiteral("machinesListWidget"));
    auto* toutes = makeButton(m_machinePanel, QStringLiteral("&Toute les machines"),
                              QStringLiteral("toutesMachinesPushButton"));
    auto* ok = makeButton(m_machinePanel, QStringLiteral("&OK"), QStringLiteral("okPushButton"));
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addWidget(toutes);
    panelButtons->addStretch(1);
    panelButtons->addWidget(ok);
    auto* panelLayout = new QVBoxLayout(m_machinePanel);
    panelLayout->addWidget(m_machines, 1);
    panelLayout->addLayout(panelButtons);
    m_machinePanel->hide();
    connect(toutes, &QPushButton::clicked, this, [this] {
        // Machine 0 stands for every machine, here as in the other slots.
        m_calcul->Machine = 0;
        m_machines->clearSelection();
        m_machineLabel->setText(QStringLiteral("Toutes les machines"));
        m_machinePanel->hide();
    });
    // "OK" needs a machine: without one it means all of them.
    connect(ok, &QPushButton::clicked, this, [this] {
        QListWidgetItem* item = m_machines->currentItem();
        // The current item counts only if it is also selected; a current but unselected item gives
        // 0. Any item whose number is 0 also shows "Toutes les machines".
        m_calcul->Machine = item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
        m_machineLabel->setText(item && m_calcul->Machine ? item->text()
                                                          : QStringLiteral("Toutes les machines"));
        m_machinePanel->hide();
    });
}

// The row of commands: machine, period, calculation, workbook.
QLayout* FenDotation::buildCommands()
{
    auto* machine =
        makeButton(this, QStringLiteral("&Machine(s)"), QStringLiteral("machinePushButton"));
    auto* periode =
        makeButton(this, QStringLiteral("Pé&riode"), QStringLiteral("periodePushButton"));
    auto* generer =
        makeButton(this, QStringLiteral("&Générer le calcul"), QStringLiteral("genererPushButton"));
    auto* imprimer =
        makeButton(this, QStringLiteral("&Imprimer"), QStringLiteral("imprimerPushButton"));
    auto* fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    connect(machine, &QPushButton::clicked, this, [this] {
        // Each opening starts over from all machines and an empty list before asking the
        // calculator for its machines.
        m_calcul->Machine = 0;
        m_machineLabel->setText(QStringLiteral("Toutes les machines"));
        m_machines->clear();
        FailureBoundary::run(m_ui, QStringLiteral("CmdMachine_Click"), [this] {
            for (const auto& m : m_calcul->machines()) {
                auto* item = new QListWidgetItem(m.caption, m_machines);
                item->setData(Qt::UserRole, m.number);
            }
        });
        // The panel opens only when at least one machine was listed. A failing call has already
        // been reported, and the panel stays hidden.
        if (m_machines->count()) {
            m_machinePanel->show();
            m_machines->setFocus();
        }
    });
    connect(periode, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        // The calendar proposes the first of January of the current year through today. Cancelling
        // returns no value, and nothing changes.
        const auto picked = Calendrier::Choisir({QDate(today.year(), 1, 1), today}, this);
        if (!picked)
            return;
        FailureBoundary::run(m_ui, QStringLiteral("CmdPeriode_Click"),
                             [&] { m_calcul->ChoisirPeriode(picked->debut, picked->fin); });
        // The label shows the calculator's day count and is blank when that count is 0.
        m_jours->setText(m_calcul->Jours ? joursTexte(m_calcul->Jours) : QString());
    });
    connect(generer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("GenererDotation"),
                             [this] { GenererDotation(); });
    });
    connect(imprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ExporterDotation"),
                             [this] { ExporterDotation(); });
    });
    // "Fermer" accepts the dialog.
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);

    auto* commands = new QHBoxLayout;
    commands->addWidget(machine);
    commands->addWidget(m_machineLabel);
    commands->addWidget(periode);
    commands->addWidget(m_jours);
    commands->addWidget(m_progress, 1);
    commands->addWidget(generer);
    commands->addWidget(imprimer);
    commands->addWidget(fermer);
    return commands;
}

// The criteria above, the result beside the machine panel, the commands below.
void FenDotation::arrange(QLayout* grids, QLayout* commands)
{
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(m_result, 3);
    // The result takes three quarters of the row and the machine panel one quarter, while the
    // panel is shown.
    resultRow->addWidget(m_machinePanel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids, 2);
    layout->addLayout(resultRow, 3);
    layout->addLayout(commands);
    resize(1000, 700);
}

FenDotation::~FenDotation() = default;

// Called at construction and on each change of site. It builds a new model on services() and
// deletes the previous one only after the grid holds the new model.
void FenDotation::bindServices()
{
    auto* model = new RecordsetModel(&m_calcul->services(), this);
    model->setColumns({QStringLiteral("NomService")}, {QStringLiteral("Service")});
    m_services->setModel(model);
    model->bindSelection(m_services->selectionModel());
    delete m_servicesModel;
    m_servicesModel = model;
    m_serviceLabel->setText(name(m_calcul->services(), "NomService"));
    connect(&m_calcul->services(), &Recordset::currentChanged, this,
            [this] { m_serviceLabel->setText(name(m_calcul->services(), "NomService")); });
}

// The profile label shows the current profile's name while profiles are choosable, and otherwise
// the profile the calculator holds in Profile.
void FenDotation::refreshState()
{
    m_profiles->setEnabled(m_calcul->profilsChoisissables);
    m_choisirProfil->setEnabled(m_calcul->profilsChoisissables);
    m_services->setEnabled(m_calcul->servicesChoisissables);
    m_choisirService->setEnabled(m_calcul->servicesChoisissables);
    m_profilLabel->setText(m_calcul->profilsChoisissables ? name(m_calcul->profiles(), "Profile")
                                                          : m_calcul->Profile);
}

// Throws on failure; the "Générer le calcul" button runs it inside a FailureBoundary.
void FenDotation::GenererDotation()
{
    m_progress->setValue(0);
    m_progress->show();
    // The bar and the hourglass go whatever way the computation ends.
    struct Restore {
        QProgressBar* bar;
        ~Restore() { bar->hide(); }
    };
    {
        const WindowWidgets::Hourglass hourglass;
        Restore restore{m_progress};
        try {
            m_calcul->GenererDotation([this](int percent) {
                // The bar is touched only when the percentage changes, so repeated reports of the
                // same value cost nothing.
                if (percent != m_progress->value())
                    m_progress->setValue(percent);
            });
        } catch (...) {
            // The grid shows the failed calculation's empty result, not the previous one.
            showResult();
            // Rethrown so that the caller's FailureBoundary reports the failure.
            throw;
        }
    }
    // Reached only after success; unlike the "Période" slot, it writes the count even when it is
    // 0.
    m_jours->setText(joursTexte(m_calcul->Jours));
    showResult();
    // An empty grid says why, rather than nothing at all.
    if (m_calcul->resultat().isEmpty())
        m_ui.message(m_calcul->criteres().RecordCount() == 0
                         ? QStringLiteral("Aucun critère : sélectionnez un site, un service ou "
                                          "un profil.")
                         : QStringLiteral("Aucun salarié des critères choisis n'a d'article "
                                          "permis : le calcul est vide."),
                     QStringLiteral("Dotations"), Ui::Icon::Information, Ui::Buttons::Ok);
}

void FenDotation::showResult()
{
    const auto& lignes = m_calcul->resultat();
    // Dropping to 0 rows first discards every previous item before the new rows are sized.
    m_result->setRowCount(0);
    m_result->setRowCount(int(lignes.size()));
    const QColor band(254, 209, 141); // 9294334
    for (int r = 0; r < lignes.size(); ++r) {
        const auto& l = lignes.at(r);
        // One text per column, in header order. On a total row, column 2 reads "TOTAL" and the
        // reference stays blank.
        const QStringList texts{QString(),
                                QString(),
                                l.total ? QStringLiteral("TOTAL") : QString(),
                                l.total ? QString() : l.reference.toString(),
                                l.designation,
                                l.taille,
                                QString::number(l.qte),
                                l.site,
                                l.service};
        for (int c = 0; c < 9; ++c) {
            auto* item = new QTableWidgetItem(texts.at(c));
            // Column 2, the TOTAL mark, is right-aligned and column 6, the quantity, is centred.
            if (c == 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (c == 6)
                item->setTextAlignment(Qt::AlignCenter);
            // Total rows are bold on a coloured band, cell by cell.
            if (l.total) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setBackground(band);
            }
            m_result->setItem(r, c, item);
        }
    }
}

// Exceptions from the export leave this method; the "Imprimer" button catches them in its
// FailureBoundary.
void FenDotation::ExporterDotation()
{
    QString written;
    bool ok = false;
    {
        const WindowWidgets::Hourglass hourglass;
        // The workbook is written under the application folder, and written receives its path.
        ok = m_calcul->ExporterDotation(m_settings.ApplicationFolder, &written);
    }
    // Without a spreadsheet program the user still learns where the workbook is.
    if (ok && m_open && !m_open(written))
        m_ui.message(QStringLiteral("Le classeur est enregistré dans « %1 », mais aucun "
                                    "programme n'a pu l'ouvrir.")
                         .arg(QDir::toNativeSeparators(written)),
                     QStringLiteral("Dotations"), Ui::Icon::Information, Ui::Buttons::Ok);
}
