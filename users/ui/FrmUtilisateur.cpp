/*
 * A dialog for managing employees: a sortable, searchable grid of employees on top, and below it
 * an editable card for the current employee beside a stacked panel that shows either the quota
 * lines of the employee's profile or a machine-access checklist. EmployeeDirectory holds the
 * recordsets and does the database work; AfficherSalarie copies the current record into the card,
 * and EnregistrerSalarie hands the card's values back. Unsaved edits are tracked through the line
 * edits' modified flags plus m_choixModifie for combo choices. quitterFiche asks about them before
 * another employee is shown, whether by a grid click, a navigation key, a search or closing the
 * dialog. Badge reading, report preview and the quota window are reached through the function
 * members m_reader, m_printer and m_showQuota, which the constructor sets.
 */
#include "FrmUtilisateur.h"
#include "core/Periode.h"

#include "FenQuota.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/FnZidurad.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/Calendrier.h"
#include "core/ui/FieldRefusal.h"
#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowWidgets.h"
#include "users/EmployeeDirectory.h"
#include "users/EuroKey.h"
#include "users/QuotaProfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

using WindowWidgets::Hourglass;
using WindowWidgets::makeButton;

namespace
{
// Builds a named combo that reserves room for about twelve characters, so its width does not
// follow its longest item.
QComboBox* makeCombo(QWidget* parent, const QString& name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    // A long site or profile name is elided, not allowed to widen the window.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    return c;
}

// Replaces every item with the directory's entries, showing the text and keeping the number as
// item data. It then selects nothing, so a previous choice never looks chosen until showNumber
// picks one.
void fillCombo(QComboBox* combo, const QVector<EmployeeDirectory::Entry>& entries)
{
    combo->clear();
    for (const auto& e : entries)
        combo->addItem(e.text, e.number);
    combo->setCurrentIndex(-1);
}

// Selects the item whose data equals the number. A null number, or one that no item carries
// (findData gives -1), leaves the combo unselected. For example, number 7 with items carrying 3
// and 7 selects index 1.
void showNumber(QComboBox* combo, const QVariant& number)
{
    combo->setCurrentIndex(number.isNull() ? -1 : combo->findData(number.toLongLong()));
}

// An unselected combo yields a null QVariant rather than the data of some item, so a cleared
// choice is saved as no value.
QVariant chosen(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? QVariant() : combo->currentData();
}

} // namespace

FrmUtilisateur::FrmUtilisateur(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_ui(context.ui), m_settings(context.settings)
{
    Database& db = context.db;
    Ui& ui = m_ui;
    const AppSettings& settings = m_settings;
    setObjectName(QStringLiteral("FrmUtilisateur"));
    setWindowTitle(QStringLiteral("Gestion des salariés"));
    m_db = &db;
    // The directory must exist before buildList, because the grid's model is bound to its
    // employees recordset.
    m_directory = std::make_unique<EmployeeDirectory>(*m_db, ui, settings);
    // When the directory replaces its quota-lines recordset, the lines view is given a fresh model
    // over the new one.
    m_directory->linesReplaced = [this] { bindLines(); };
    // The badge reader is opened only on the first reading, on the port from the settings, and the
    // same EuroKey is reused on every later reading.
    m_reader = [this] {
        if (!m_euroKey)
            m_euroKey = EuroKey::shared(m_settings.BadgeReaderPort);
        return m_euroKey->LireNumeroBadge();
    };
    // Previews a report through the context's report service. The first argument is the report
    // model, the second the title, the third the data source, and the last two the period texts.
    m_printer = [this](const QString& unNom, const QString& titre, const QString& table,
                       const QString& debut, const QString& fin) {
        // No period typed: the previous month; a typed text that is not a date as typed.
        const Periode last = Periode::LeMoisDernier(QDate::currentDate());
        // Text that parses as a date is rewritten in Periode's date form; any other text is passed
        // on unchanged.
        const auto text = [](const QString& typed) {
            const std::optional<QDate> d = Periode::parseDate(typed);
            return d ? Periode::dateText(*d) : typed;
        };
        ReportRequest r;
        r.modele = unNom;
        r.titre = titre;
        r.table = table;
        // Both bounds depend on debut: when debut is empty, the previous month is used for both,
        // whatever fin holds.
        r.debut = debut.isEmpty() ? Periode::dateText(last.debut) : text(debut);
        r.fin = debut.isEmpty() ? Periode::dateText(last.fin) : text(fin);
        r.maximized = true;
        // A preview failure is reported here and not rethrown, so the failure boundary around the
        // caller never sees it.
        try {
            m_context.reports.preview(r, this);
        } catch (const AppException& e) {
            ErrorReport::ReportError(m_ui, e.description(), e);
        }
    };
    // Runs the quota window modally; ConsommationSalarie and CreerProfilSalarie reach it only
    // through this member.
    m_showQuota = [](FenQuota& w) { w.exec(); };

    // Order matters: wireCommands needs the buttons from buildCommands, and arrange needs every
    // widget for the tab order.
    QGroupBox* listBox = buildList();
    QGroupBox* card = buildCard();
    buildPanels();
    QLayout* commands = buildCommands();
    wireCommands();
    arrange(listBox, card, commands);
    resize(1000, 720);

    // The combos are filled before AfficherSalarie, because it selects their items by number; an
    // empty combo would find nothing.
    fillCombos();
    bindLines();
    AfficherSalarie();
}

// The list of employees, its search line and its three sorts.
QGroupBox* FrmUtilisateur::buildList()
{
    auto* listBox = new QGroupBox(QStringLiteral("Salariés"), this);
    m_search = new QLineEdit(listBox);
    m_search->setObjectName(QStringLiteral("rechercheLineEdit"));
    // The filter clears the search on a mouse press; see eventFilter.
    m_search->installEventFilter(this);
    m_parBadge = new QRadioButton(QStringLiteral("Par No &Badge"), listBox);
    m_parBadge->setObjectName(QStringLiteral("parBadgeRadioButton"));
    m_parNom = new QRadioButton(QStringLiteral("Par &Nom"), listBox);
    m_parNom->setObjectName(QStringLiteral("parNomRadioButton"));
    m_parMatricule = new QRadioButton(QStringLiteral("No Mat&ricule"), listBox);
    m_parMatricule->setObjectName(QStringLiteral("parMatriculeRadioButton"));
    // Badge order is the default; showEvent restores it on every show.
    m_parBadge->setChecked(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("Rechercher:"), listBox));
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_parBadge);
    searchRow->addWidget(m_parNom);
    searchRow->addWidget(m_parMatricule);
    // Sort codes: 1 is badge, 2 is name, 3 is registration number.
    connect(m_parBadge, &QRadioButton::clicked, this, [this] { trier(1); });
    connect(m_parNom, &QRadioButton::clicked, this, [this] { trier(2); });
    connect(m_parMatricule, &QRadioButton::clicked, this, [this] { trier(3); });
    // textEdited fires only on user typing, not on the clear() in appliquerTri, so changing the
    // sort does not start a search.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& t) {
        FailureBoundary::run(m_ui, QStringLiteral("TextRecherche_Change"), [&] {
            // A search that finds nobody else leaves the card as it
            // is; its edits are saved or asked about before the search
            // shows someone else.
            if (!m_directory->RechercheQuitteSalarie(t) || (ficheModifiee() && !quitterFiche()))
                return;
            m_directory->RechercherSalarie(t);
        });
    });

    m_grid = new QTableView(listBox);
    m_grid->setObjectName(QStringLiteral("salariesTableView"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected so that BoutonEtiquette can print labels for all of them.
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the card, following the order set in arrange, instead of moving from
    // cell to cell.
    m_grid->setTabKeyNavigation(false);
    m_grid->verticalHeader()->hide();
    // Row height is the font height plus eight pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    auto* model = new RecordsetModel(&m_directory->employees(), this);
    model->setColumns(
        {QStringLiteral("MatriculeSalarie"), QStringLiteral("NoBadge"), QStringLiteral("Nom"),
         QStringLiteral("Prenom"), QStringLiteral("TailleCh"), QStringLiteral("TailleM"),
         QStringLiteral("NomSite"), QStringLiteral("NomService"),
         QStringLiteral("MachineAutorise")},
        {QStringLiteral("No Matricule"), QStringLiteral("No Badge"), QStringLiteral("Nom"),
         QStringLiteral("Prénom"), QStringLiteral("Taille Chauss."), QStringLiteral("Taille Mains"),
         QStringLiteral("Site"), QStringLiteral("Service"), QStringLiteral("Accès Machine")});
    m_grid->setModel(model);
    model->bindSelection(m_grid->selectionModel());
    // A 13-digit badge (EAN-13) shown whole, after every reading of the list too.
    const auto badgeWidth = [this] {
        // Width of thirteen zeros, plus the focus-frame margin and one pixel on each side, plus
        // four.
        const int margins =
            2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1);
        const int whole =
            m_grid->fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) + margins + 4;
        // The column is only ever widened, so a width the user made larger is kept.
        if (m_grid->columnWidth(1) < whole)
            m_grid->setColumnWidth(1, whole);
    };
    badgeWidth();
    connect(model, &QAbstractItemModel::modelReset, this, badgeWidth);
    // Another employee chosen with the mouse or the keys: the card's edits are asked for.
    m_grid->viewport()->installEventFilter(this);
    // The viewport receives the mouse presses and the view the key presses; eventFilter tells the
    // two apart.
    m_grid->installEventFilter(this);
    // The card follows the current record, whatever moved it: the grid, a search, a sort or the
    // directory itself.
    connect(&m_directory->employees(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AfficherSalarie"),
                             [this] { AfficherSalarie(); });
    });
    // Header columns 0, 1 and 2 (registration number, badge, name) map to sorts 3, 1 and 2; clicks
    // on other columns do not sort.
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        if (c == 0)
            trier(3);
        else if (c == 1)
            trier(1);
        else if (c == 2)
            trier(2);
    });
    // Column 8 is MachineAutorise, the last of the columns given to the model above.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // The "Accès Machine" cell opens the panel; any other click closes it unsaved.
        if (index.column() == 8)
            FailureBoundary::run(m_ui, QStringLiteral("AfficherMachinesAutorisees"),
                                 [this] { AfficherMachinesAutorisees(); });
        else
            m_panels->setCurrentIndex(0);
    });
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->addLayout(searchRow);
    listLayout->addWidget(m_grid, 1);
    return listBox;
}

// The card of the current employee; a change of site fills its services again.
QGroupBox* FrmUtilisateur::buildCard()
{
    auto* card = new QGroupBox(this);
    m_badge = new QLineEdit(card);
    m_badge->setObjectName(QStringLiteral("badgeLineEdit"));
    m_nom = new QLineEdit(card);
    m_nom->setObjectName(QStringLiteral("nomLineEdit"));
    m_prenom = new QLineEdit(card);
    m_prenom->setObjectName(QStringLiteral("prenomLineEdit"));
    m_matricule = new QLineEdit(card);
    m_matricule->setObjectName(QStringLiteral("matriculeLineEdit"));
    // The filter saves on Enter in these fields and drops refused keys in the badge field.
    for (QLineEdit* e : {m_badge, m_nom, m_prenom, m_matricule})
        e->installEventFilter(this);
    m_profile = makeCombo(card, QStringLiteral("profileComboBox"));
    m_site = makeCombo(card, QStringLiteral("siteComboBox"));
    m_service = makeCombo(card, QStringLiteral("serviceComboBox"));
    m_shoe = makeCombo(card, QStringLiteral("chaussureComboBox"));
    m_hand = makeCombo(card, QStringLiteral("mainComboBox"));
    // activated is emitted only for a user's choice, not for setCurrentIndex; m_filling also
    // guards against AfficherSalarie's own selections.
    for (QComboBox* c : {m_profile, m_site, m_service, m_shoe, m_hand})
        connect(c, &QComboBox::activated, this, [this] {
            if (!m_filling)
                m_choixModifie = true;
        });
    // The new site's services replace the list, and the service combo is left unselected, so a
    // service must be chosen again.
    connect(m_site, &QComboBox::activated, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ColSite_Click"),
                             [this] { fillServices(chosen(m_site)); });
    });
    // Shown or hidden by AfficherDetailProfil, according to PasDeTaille.
    m_warning = new QLabel(QStringLiteral("PAS DE TAILLE CORRESPONDANTE"), card);
    m_warning->setObjectName(QStringLiteral("tailleLabel"));
    m_warning->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    // Its place is kept while hidden: the card does not move when it shows.
    QSizePolicy keep = m_warning->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_warning->setSizePolicy(keep);
    m_warning->hide();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("No Badge:"), m_badge);
    form->addRow(QStringLiteral("Nom:"), m_nom);
    form->addRow(QStringLiteral("Prénom:"), m_prenom);
    form->addRow(QStringLiteral("No Matricule:"), m_matricule);
    form->addRow(QStringLiteral("Profile:"), m_profile);
    form->addRow(QStringLiteral("Site:"), m_site);
    form->addRow(QStringLiteral("Service:"), m_service);
    form->addRow(QStringLiteral("Taille chaussures:"), m_shoe);
    form->addRow(QStringLiteral("Taille mains:"), m_hand);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->addLayout(form);
    cardLayout->addWidget(m_warning);
    cardLayout->addStretch(1);
    return card;
}

// The quota lines of the employee's profile, or the machines panel over them.
void FrmUtilisateur::buildPanels()
{
    // Page 0 is the quota lines and page 1 the machines; code elsewhere switches between them by
    // these indexes.
    m_panels = new QStackedWidget(this);
    m_linesBox = new QGroupBox(QStringLiteral("Détail profil "), m_panels);
    m_linesView = new QTableView(m_linesBox);
    m_linesView->setObjectName(QStringLiteral("quotasTableView"));
    m_linesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_linesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_linesView->setTabKeyNavigation(false);
    m_linesView->verticalHeader()->hide();
    m_linesView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_linesView->horizontalHeader()->setStretchLastSection(true);
    (new QVBoxLayout(m_linesBox))->addWidget(m_linesView);
    auto* machinesBox = new QGroupBox(QStringLiteral("Accès Machine"), m_panels);
    m_machines = new QListWidget(machinesBox);
    m_machines->setObjectName(QStringLiteral("machinesListWidget"));
    auto* toutes = makeButton(machinesBox, QStringLiteral("&Tout sélectionner"),
                              QStringLiteral("toutSelectionnerPushButton"));
    auto* okMachines =
        makeButton(machinesBox, QStringLiteral("O&K"), QStringLiteral("okMachinesPushButton"));
    // Ticks every machine but saves nothing; only OK saves.
    connect(toutes, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < m_machines->count(); ++i)
            m_machines->item(i)->setCheckState(Qt::Checked);
    });
    // The panel goes back to the quota lines only when the save succeeds; otherwise the ticks stay
    // for another try.
    connect(okMachines, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("EnregistrerMachinesAutorisees"),
                             [this] { EnregistrerMachinesAutorisees(); });
    });
    auto* machineButtons = new QHBoxLayout;
    machineButtons->addWidget(toutes);
    machineButtons->addStretch(1);
    machineButtons->addWidget(okMachines);
    auto* machinesLayout = new QVBoxLayout(machinesBox);
    machinesLayout->addWidget(m_machines, 1);
    machinesLayout->addLayout(machineButtons);
    m_panels->addWidget(m_linesBox);
    m_panels->addWidget(machinesBox);
}

// The row of commands; the label button follows the badge mode of the settings.
QLayout* FrmUtilisateur::buildCommands()
{
    m_creerProfil = makeButton(this, QStringLiteral("&Créer un profile pour ce salarié: "),
                               QStringLiteral("creerProfilPushButton"));
    m_etiquette = makeButton(this, QString(), QStringLiteral("etiquettePushButton"));
    m_etiquette->setToolTip(QStringLiteral("Étiquette - Avery L7060 - 63,5 x 38,1 cm"));
    const QString icon = FnZidurad::RealFilePath(
        m_settings.ApplicationFolder + QStringLiteral("/icon"), QStringLiteral("misc25.ico"));
    // In badge mode 3 the icon is used when its file is found; otherwise the button shows "Lire
    // badge" in mode 2 and "Étiquettes" in any other mode.
    if (m_settings.BadgeMode == 3 && !icon.isEmpty())
        m_etiquette->setIcon(QIcon(icon));
    else
        m_etiquette->setText(m_settings.BadgeMode == 2 ? QStringLiteral("&Lire badge")
                                                       : QStringLiteral("Ét&iquettes"));
    // Only modes 2 and 3 have an action in BoutonEtiquette, so the button is disabled in every
    // other mode.
    m_etiquette->setEnabled(m_settings.BadgeMode == 2 || m_settings.BadgeMode == 3);
    m_conso = makeButton(this, QStringLiteral("C&onsomations"),
                         QStringLiteral("consommationsPushButton"));
    // Chooses the period, then runs the consumption report on it.
    m_periodeConso = makeButton(this, QString(), QStringLiteral("periodePushButton"));
    m_periodeConso->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_periodeConso->setToolTip(QStringLiteral("Période des consommations"));
    m_acces = makeButton(this, QStringLiteral("Accès &Machine"),
                         QStringLiteral("accesMachinePushButton"));
    m_fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    m_supprimer =
        makeButton(this, QStringLiteral("&Supprimer"), QStringLiteral("supprimerPushButton"));
    m_ajouter = makeButton(this, QStringLiteral("&Ajouter"), QStringLiteral("ajouterPushButton"));
    m_modifier =
        makeButton(this, QStringLiteral("Mo&difier"), QStringLiteral("modifierPushButton"));

    auto* commands = new QHBoxLayout;
    commands->addWidget(m_creerProfil);
    commands->addWidget(m_etiquette);
    commands->addWidget(m_conso);
    commands->addWidget(m_periodeConso);
    commands->addWidget(m_acces);
    commands->addStretch(1);
    commands->addWidget(m_modifier);
    commands->addWidget(m_ajouter);
    commands->addWidget(m_supprimer);
    commands->addWidget(m_fermer);
    return commands;
}

// What the commands do, each behind its failure boundary.
void FrmUtilisateur::wireCommands()
{
    connect(m_creerProfil, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CreerProfilSalarie"),
                             [this] { CreerProfilSalarie(); });
    });
    connect(m_etiquette, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("BoutonEtiquette"),
                             [this] { BoutonEtiquette(); });
    });
    connect(m_conso, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdConso_Click"),
                             [this] { ConsommationSalarie(); });
    });
    // The calendar opens on the stored period, falling back to 1 January of the current year and
    // today for a bound that is unset or unparsable. Cancelling keeps the period and runs nothing.
    connect(m_periodeConso, &QPushButton::clicked, this, [this] {
        const auto debut = Periode::parseDate(periodeDebut);
        const auto fin = Periode::parseDate(periodeFin);
        const QDate today = QDate::currentDate();
        const auto picked = Calendrier::Choisir(
            {debut ? *debut : QDate(today.year(), 1, 1), fin ? *fin : today}, this);
        if (!picked)
            return;
        periodeDebut = Periode::dateText(picked->debut);
        periodeFin = Periode::dateText(picked->fin);
        FailureBoundary::run(m_ui, QStringLiteral("CmdConso_Click"),
                             [this] { ConsommationSalarie(); });
    });
    connect(m_acces, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AfficherMachinesAutorisees"),
                             [this] { AfficherMachinesAutorisees(); });
    });
    // accept is overridden, so closing still asks about unsaved edits.
    connect(m_fermer, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerSalarie"),
                             [this] { SupprimerSalarie(); });
    });
    connect(m_ajouter, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterSalarie"), [this] { AjouterSalarie(); });
    });
    // enregistrer has its own failure boundary.
    connect(m_modifier, &QPushButton::clicked, this, [this] { enregistrer(); });
}

// The list above, the card beside the panels, the commands below; the tab order goes
// from the search to the card, then its save and the other commands.
void FrmUtilisateur::arrange(QGroupBox* listBox, QGroupBox* card, QLayout* commands)
{
    // The card gets two parts of the lower width and the panels three; the list gets three parts
    // of the height and the lower row two.
    auto* lower = new QHBoxLayout;
    lower->addWidget(card, 2);
    lower->addWidget(m_panels, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listBox, 3);
    layout->addLayout(lower, 2);
    layout->addLayout(commands);

    setTabOrder(m_search, m_parBadge);
    setTabOrder(m_parBadge, m_parNom);
    setTabOrder(m_parNom, m_parMatricule);
    setTabOrder(m_parMatricule, m_grid);
    setTabOrder(m_grid, m_badge);
    setTabOrder(m_badge, m_nom);
    setTabOrder(m_nom, m_prenom);
    setTabOrder(m_prenom, m_matricule);
    setTabOrder(m_matricule, m_profile);
    setTabOrder(m_profile, m_site);
    setTabOrder(m_site, m_service);
    setTabOrder(m_service, m_shoe);
    setTabOrder(m_shoe, m_hand);
    setTabOrder(m_hand, m_modifier);
    setTabOrder(m_modifier, m_ajouter);
    setTabOrder(m_ajouter, m_supprimer);
    setTabOrder(m_supprimer, m_creerProfil);
    setTabOrder(m_creerProfil, m_etiquette);
    setTabOrder(m_etiquette, m_conso);
    setTabOrder(m_conso, m_periodeConso);
    setTabOrder(m_periodeConso, m_acces);
    setTabOrder(m_acces, m_fermer);
}

FrmUtilisateur::~FrmUtilisateur() = default;

// The directory reloads its lists, then each combo is rebuilt with no selection; callers show the
// employee again afterwards to restore the selections.
void FrmUtilisateur::fillCombos()
{
    m_directory->RemplirColSite();
    fillCombo(m_site, m_directory->sites);
    fillCombo(m_profile, m_directory->profiles);
    fillCombo(m_hand, m_directory->handSizes);
    fillCombo(m_shoe, m_directory->shoeSizes);
}

// Services are loaded per site, so fillCombos never fills this combo.
void FrmUtilisateur::fillServices(const QVariant& site)
{
    m_directory->RemplirColService(site);
    fillCombo(m_service, m_directory->services);
}

// Each showing resets the sort to badge order and clears the search through trier.
void FrmUtilisateur::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Sites, services and profiles added since the window was last shown are offered.
    FailureBoundary::run(m_ui, QStringLiteral("RemplirColSite"), [this] { fillCombos(); });
    m_parBadge->setChecked(true);
    trier(1);
    FailureBoundary::run(m_ui, QStringLiteral("AfficherSalarie"), [this] { AfficherSalarie(); });
}

void FrmUtilisateur::trier(int option)
{
    FailureBoundary::run(m_ui, QStringLiteral("AppliquerTriRecherche"),
                         [&] { appliquerTri(option); });
}

void FrmUtilisateur::enregistrer()
{
    FailureBoundary::run(m_ui, QStringLiteral("EnregistrerSalarie"),
                         [this] { EnregistrerSalarie(); });
}

// clear() does not emit textEdited, so no search runs here; the directory then applies the chosen
// order.
void FrmUtilisateur::appliquerTri(int option)
{
    m_search->setFocus();
    m_search->clear();
    m_directory->AppliquerTriRecherche(option);
}

// A new model is built over the current quota-lines recordset, because the directory may replace
// that recordset.
void FrmUtilisateur::bindLines()
{
    auto* model = new RecordsetModel(&m_directory->quotaLines(), this);
    model->setColumns({QStringLiteral("RefArticle"), QStringLiteral("CodeArticle"),
                       QStringLiteral("Designation"), QStringLiteral("Taille"),
                       QStringLiteral("QtePermise"), QStringLiteral("Periodicite")},
                      {QStringLiteral("Réf. Article"), QStringLiteral("Code Article"),
                       QStringLiteral("Désignation"), QStringLiteral("Taille"),
                       QStringLiteral("Quota"), QStringLiteral("Periodicité")});
    // Periodicity is shown in days: 30 becomes "30 Jours", and null stays empty.
    model->setColumnFormat(5, [](const QVariant& v) {
        return v.isNull() ? QString() : v.toString() + QStringLiteral(" Jours");
    });
    m_linesView->setModel(model);
    m_linesView->resizeColumnsToContents();
    // The old model is deleted only after the view holds the new one, so the view never refers to
    // a deleted model, and replaced models do not pile up until the dialog is destroyed.
    delete m_linesModel;
    m_linesModel = model;
}

bool FrmUtilisateur::ficheModifiee() const
{
    // With no current employee the card holds nothing to save, so nothing is ever asked.
    if (!m_directory->hasCurrent())
        return false;
    if (m_choixModifie)
        return true;
    // QLineEdit::setText clears the modified flag, so only the user's typing counts here, not
    // AfficherSalarie filling the card.
    for (const QLineEdit* e : {m_badge, m_nom, m_prenom, m_matricule})
        if (e->isModified())
            return true;
    return false;
}

// Returns true when the caller may leave the card: no edits, saved, or discarded.
bool FrmUtilisateur::quitterFiche()
{
    if (!ficheModifiee())
        return true;
    // Yes saves, No discards, and Cancel or closing the box keeps the card and stops the caller.
    switch (m_ui.message(QStringLiteral("Enregistrer les modifications ?"),
                         QStringLiteral("Gestion des salariés"), Ui::Icon::Question,
                         Ui::Buttons::YesNoCancel)) {
    case Ui::Answer::Yes:
        enregistrer();
        // A refused save keeps the card, with what was typed.
        return !ficheModifiee();
    // Showing the record again discards the typed values and clears every modified flag.
    case Ui::Answer::No:
        FailureBoundary::run(m_ui, QStringLiteral("AfficherSalarie"),
                             [this] { AfficherSalarie(); });
        return true;
    default:
        return false;
    }
}

// Fermer and Enter on the default button reach here; reject covers Escape and the title-bar close,
// so every exit asks.
void FrmUtilisateur::accept()
{
    if (quitterFiche())
        QDialog::accept();
}

void FrmUtilisateur::reject()
{
    if (quitterFiche())
        QDialog::reject();
}

void FrmUtilisateur::AfficherSalarie()
{
    m_filling = true;
    m_choixModifie = false;
    // The card is emptied first, so with no current employee every field stays blank.
    for (QLineEdit* e : {m_badge, m_nom, m_prenom, m_matricule}) {
        e->clear();
        e->setModified(false);
    }
    const EmployeeDirectory& d = *m_directory;
    // Services are loaded for the employee's site before the service number is selected; otherwise
    // that number would not be found.
    fillServices(d.field(QStringLiteral("Site")));
    for (QComboBox* c : {m_profile, m_site, m_service, m_shoe, m_hand})
        c->setCurrentIndex(-1);
    if (d.hasCurrent()) {
        m_badge->setText(d.field(QStringLiteral("NoBadge")).toString());
        m_nom->setText(d.field(QStringLiteral("Nom")).toString());
        m_prenom->setText(d.field(QStringLiteral("Prenom")).toString());
        m_matricule->setText(d.field(QStringLiteral("MatriculeSalarie")).toString());
        showNumber(m_shoe, d.field(QStringLiteral("TailleChaussure")));
        showNumber(m_hand, d.field(QStringLiteral("TailleMain")));
        showNumber(m_site, d.field(QStringLiteral("Site")));
        showNumber(m_service, d.field(QStringLiteral("Service")));
        showNumber(m_profile, d.field(QStringLiteral("Quota")));
    }
    m_filling = false;
    // The profile lines and the size warning follow the employee just shown.
    AfficherDetailProfil();
}

void FrmUtilisateur::AfficherDetailProfil()
{
    m_directory->AfficherDetailProfil();
    // A frame's title sets its width: a long profile name is cut, and whole in the tip.
    const QString caption = m_directory->captionDetail();
    // The title is cut at 480 pixels.
    m_linesBox->setTitle(m_linesBox->fontMetrics().elidedText(caption, Qt::ElideRight, 480));
    m_linesBox->setToolTip(caption);
    m_warning->setVisible(m_directory->PasDeTaille());
}

// The red "Enregistrer" look marks a freshly added employee who is not saved yet; the start of
// every save attempt clears it.
void FrmUtilisateur::setModifierLook(bool enregistrer)
{
    m_modifier->setText(enregistrer ? QStringLiteral("&Enregistrer") : QStringLiteral("Mo&difier"));
    m_modifier->setStyleSheet(enregistrer ? QStringLiteral("background-color: red; color: white")
                                          : QString());
}

void FrmUtilisateur::AjouterSalarie()
{
    QString number;
    // Mode 2 takes the number from the badge reader, under an hourglass while it waits; other
    // modes ask the directory for a new badge.
    if (m_directory->badgeMode() == 2) {
        Hourglass h;
        number = m_reader();
    } else {
        number = m_directory->NouveauBadge();
    }
    bool added = false;
    // This boundary reports a failure itself and leaves added false, so the focus handling below
    // still runs.
    FailureBoundary::run(m_ui, QStringLiteral("AjouterSalarie"),
                         [&] { added = m_directory->AjouterSalarie(number); });
    if (!added) {
        // The employee still waiting for his number: his badge field is next.
        if (m_directory->hasCurrent() && m_directory->badge() == number) {
            m_panels->setCurrentIndex(0);
            m_badge->setFocus();
            m_badge->selectAll();
        }
        return;
    }
    // On success the name is the next field to type and the button shows that a save is due.
    m_panels->setCurrentIndex(0);
    m_nom->setFocus();
    setModifierLook(true);
}

void FrmUtilisateur::EnregistrerSalarie()
{
    // The look is reset before the attempt, so even a refused save shows "Modifier" again.
    setModifierLook(false);
    EmployeeDirectory::Saisie s;
    s.badge = m_badge->text();
    // Tells the directory whether the badge was typed by the user or only shown from the record.
    s.badgeEdited = m_badge->isModified();
    s.nom = m_nom->text();
    s.prenom = m_prenom->text();
    s.matricule = m_matricule->text();
    s.site = chosen(m_site);
    s.service = chosen(m_service);
    s.profile = chosen(m_profile);
    s.shoe = chosen(m_shoe);
    s.hand = chosen(m_hand);
    const QString typed = s.badge;
    bool saved = false;
    // A refusal goes back to the badge when it was typed, else to the field the user is in.
    QLineEdit* field = s.badgeEdited ? m_badge : qobject_cast<QLineEdit*>(focusWidget());
    // On refusal, the focus goes to this field; the directory may also rewrite s.badge, which is
    // why it is compared with the typed text.
    FieldRefusal::run(m_ui, QStringLiteral("EnregistrerSalarie"), field,
                      [&] { saved = m_directory->EnregistrerSalarie(s); });
    // The rewritten badge is shown whether or not the save succeeded.
    if (!saved) {
        // What the user typed stays in the card for another try.
        if (s.badge != typed)
            m_badge->setText(s.badge);
        return;
    }
    if (s.badge != typed)
        m_badge->setText(s.badge);
    // Saved: nothing left to ask about on leaving.
    for (QLineEdit* e : {m_badge, m_nom, m_prenom, m_matricule})
        e->setModified(false);
    m_choixModifie = false;
}

// Only delegates; whether the user is asked to confirm is up to the directory.
void FrmUtilisateur::SupprimerSalarie()
{
    m_directory->SupprimerSalarie();
}

void FrmUtilisateur::AfficherMachinesAutorisees()
{
    QList<EmployeeDirectory::Machine> machines;
    QList<int> authorised;
    // With no current employee, or when the directory declines, the panel is left as it was.
    if (!m_directory->hasCurrent() ||
        !m_directory->AfficherMachinesAutorisees(&machines, &authorised))
        return;
    m_machines->clear();
    for (const auto& m : machines) {
        auto* item = new QListWidgetItem(m.caption, m_machines);
        item->setData(Qt::UserRole, m.number);
        // Each machine is a checkbox whose number is kept in UserRole for the save, and is ticked
        // when it is in the authorised list.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(authorised.contains(m.number) ? Qt::Checked : Qt::Unchecked);
    }
    m_panels->setCurrentIndex(1);
    m_machines->setFocus();
    // The first row becomes current so the keys and the space bar work at once.
    if (m_machines->count())
        m_machines->setCurrentRow(0);
}

void FrmUtilisateur::EnregistrerMachinesAutorisees()
{
    QList<int> ticked;
    for (int i = 0; i < m_machines->count(); ++i)
        if (m_machines->item(i)->checkState() == Qt::Checked)
            ticked << m_machines->item(i)->data(Qt::UserRole).toInt();
    // Only the numbers of ticked machines are sent; unticked ones are not listed.
    if (m_directory->EnregistrerMachinesAutorisees(ticked))
        m_panels->setCurrentIndex(0);
}

void FrmUtilisateur::CreerProfilSalarie()
{
    if (!m_directory->hasCurrent())
        return;
    // Nothing is created unless the user confirms.
    if (m_ui.message(QStringLiteral("Vous allez créer un profile spécifique pour le salarié: ") +
                         m_directory->field(QStringLiteral("Nom")).toString() +
                         QStringLiteral("\r\nVeuillez confirmer !"),
                     QStringLiteral("Confirmation"), Ui::Icon::Warning,
                     Ui::Buttons::YesNo) != Ui::Answer::Yes)
        return;
    std::unique_ptr<FenQuota> quota;
    try {
        // The quota window's constructor may throw; the failure is reported under this command's
        // name.
        quota = std::make_unique<FenQuota>(m_context, this);
    } catch (const AppException& e) {
        ErrorReport::ReportError(m_ui, QStringLiteral("CreerProfilSalarie"), e);
        return;
    }
    quota->setDepuisFenUtilisateur(true);
    const QString badge = m_directory->badge();
    // The profile is created for the current badge, and the same badge is used for the assignment
    // at the end.
    const QuotaProfiles::Creation c = quota->profiles().AjoutProfileSalarie(badge);
    // ErreurFenQuota 1 means the profile already exists; the window is destroyed before the
    // message.
    if (c.ErreurFenQuota == 1) {
        quota.reset();
        m_ui.message(QStringLiteral("Ce profile existe déjà !"), QStringLiteral("Erreur"),
                     Ui::Icon::Warning, Ui::Buttons::Ok);
        return;
    }
    // NumQuota 0 means no profile was created, so nothing more happens.
    if (c.NumQuota == 0)
        return;
    m_showQuota(*quota);
    // The quota window is destroyed before the combos are filled again, so the new profile appears
    // in them before it is assigned.
    quota.reset();
    fillCombos();
    m_directory->AffecterProfil(badge, c.NumQuota);
}

void FrmUtilisateur::ConsommationSalarie()
{
    if (!m_directory->hasCurrent())
        return;
    // With no period chosen, the default runs from 1 January of the current year to today and is
    // stored, so the calendar and later runs reuse it.
    if (periodeDebut.isEmpty() || periodeFin.isEmpty()) {
        const QDate today = QDate::currentDate();
        periodeDebut = Periode::dateText(QDate(today.year(), 1, 1));
        periodeFin = Periode::dateText(today);
    }
    const auto debut = Periode::parseDate(periodeDebut);
    const auto fin = Periode::parseDate(periodeFin);
    // A stored text that does not parse as a date ends the command without any message.
    if (!debut || !fin)
        return;
    bool filled = false;
    {
        // The hourglass is scoped to the query, so it is gone before the preview opens.
        Hourglass h;
        filled = m_directory->ConsommationSalarie(*debut, *fin);
    }
    if (!filled)
        return;
    // The report reads table CA, ordered by reference, over the stored period texts.
    m_printer(QStringLiteral("ConsUnSalarie.rpt"),
              QStringLiteral("Consommations ") +
                  m_directory->field(QStringLiteral("Nom")).toString() + QStringLiteral(" ") +
                  m_directory->field(QStringLiteral("Prenom")).toString(),
              QStringLiteral("select * from CA order by CA.Reference"), periodeDebut, periodeFin);
}

void FrmUtilisateur::BoutonEtiquette()
{
    // Mode 2 reads a badge and assigns it; mode 3 prints labels; any other mode does nothing.
    if (m_directory->badgeMode() == 2) {
        QString lu;
        {
            Hourglass h;
            lu = m_reader();
        }
        m_directory->AttribuerBadgeLu(lu);
    } else if (m_directory->badgeMode() == 3) {
        // The selected employees only: a whole staff is dozens of sheets.
        QStringList badges;
        // A selected row is an index in the grid's model, read here through the recordset at the
        // same row.
        const Recordset& rs = m_directory->employees();
        const int column = rs.fieldIndex(QStringLiteral("NoBadge"));
        const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
        for (const QModelIndex& index : rows)
            badges << rs.valueAt(index.row(), column).toString();
        // With no row selected, the current employee's label is printed.
        if (badges.isEmpty() && m_directory->hasCurrent())
            badges << m_directory->badge();
        if (badges.isEmpty())
            return;
        // A label without a code prints no bars: the counter could not read it.
        const int sans = int(m_directory->sansCode(badges).size());
        if (sans > 0 &&
            m_ui.message((sans == 1
                              ? QStringLiteral("1 salarié n'a pas de code à barres : son étiquette "
                                               "sera imprimée sans barres.")
                              : QStringLiteral("%1 salariés n'ont pas de code à barres : leurs "
                                               "étiquettes seront imprimées sans barres.")
                                    .arg(sans)) +
                             QStringLiteral("\r\nImprimer quand même ?"),
                         QStringLiteral("Étiquettes"), Ui::Icon::Warning,
                         Ui::Buttons::YesNo) != Ui::Answer::Yes)
            return;
        // Both period texts are empty, so m_printer's previous-month default fills them.
        m_printer(QStringLiteral("CodeBarSalarie.RPT"),
                  QStringLiteral("Etiquette - Avery L7060 - 63,5 x 38,1 cm"),
                  EmployeeDirectory::sourceEtiquettes(badges), QString(), QString());
    }
}

bool FrmUtilisateur::eventFilter(QObject* watched, QEvent* event)
{
    // A press on another row asks about the card's edits; if the answer is Cancel, the press is
    // consumed and the selection stays.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_grid->indexAt(at);
        // A press on the current row, or outside any row, asks nothing.
        if (index.isValid() && index.row() != m_directory->employees().position() &&
            !quitterFiche())
            return true;
    }
    // These keys move the current row; any other key passes without a question.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // With No, the card is shown again and the move goes ahead.
            if (!quitterFiche())
                return true;
            break;
        default:
            break;
        }
    }
    // Each mouse press in the search clears it, so a new search starts from empty.
    if (event->type() == QEvent::MouseButtonPress && watched == m_search)
        m_search->clear();
    // Consuming Enter keeps the dialog's default button from firing as well.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool field =
            watched == m_badge || watched == m_nom || watched == m_prenom || watched == m_matricule;
        if (field && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // FieldRefusal sets lastField on a refusal, so the reset beforehand tells this save's
            // outcome from an earlier one.
            FieldRefusal::lastField() = nullptr;
            enregistrer();
            // After a successful save the focus moves on; after a refusal it stays where the
            // refusal put it.
            if (!FieldRefusal::lastField())
                focusNextChild();
            return true;
        }
        // Ctrl+V and the other commands are no typing: a pasted code is checked on saving.
        const bool command =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Only single-character typing without Ctrl, Alt or Meta is checked; keys that badgeKey
        // refuses in this mode are dropped.
        if (watched == m_badge && !command && key->text().size() == 1) {
            const QChar c = key->text().at(0);
            // In mode 3 a digit is refused once thirteen characters would remain besides the
            // selection; for example, thirteen characters with two selected leaves eleven, so the
            // digit is accepted.
            if (EmployeeDirectory::badgeKey(c, m_directory->badgeMode()).isEmpty())
                return true;
            // Twelve digits typed get their check digit; a scanner types the thirteenth.
            if (m_directory->badgeMode() == 3 && c.isDigit() &&
                m_badge->text().size() - m_badge->selectedText().size() >= 13)
                return true;
        }
    }
    // Anything not consumed above goes on to the usual handling.
    return QDialog::eventFilter(watched, event);
}
