/*
 * Shows a locker machine as a grid, with positions down and floors across, and the designation and
 * units of the current locker in two labels below. LockerLayout holds the machine list, the
 * current machine, the configuration-mode flags and the cells that showGrid redraws; RefillSheets
 * prints the sheets by article. Outside configuration mode, moving the current cell refreshes the
 * labels. In configuration mode, the selected block goes to the layout when the left button is
 * released over the grid or Enter is pressed. FrmConfigMachine opens it through ouvrir on one
 * machine, and it stays modal until closed.
 */
#include "FrmConfigMachineCasier.h"

#include "FrmConfigMachine.h"
#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Recordset.h"
#include "core/ui/WindowWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

FrmConfigMachineCasier::FrmConfigMachineCasier(const WindowContext& context, QWidget* parent)
    : MachineWindow(context, parent)
{
    setObjectName(QStringLiteral("FrmConfigMachineCasier"));
    m_layout = std::make_unique<LockerLayout>(*m_db, m_ui, m_settings);
    m_sheets = std::make_unique<RefillSheets>(*m_db, m_ui, m_settings);
    buildWidgets();
    wire();
    // Run once here so that the command buttons match the layout's state before any machine is
    // shown.
    refreshCommands();
}

void FrmConfigMachineCasier::buildWidgets()
{
    buildTitle();
    // The list is built on the layout's machines recordset.
    QTableView* list = buildMachineList(m_layout->machines(), this);

    // Machine view: the lockers, with the article of the current one below.
    auto* gridPage = new QWidget(this);
    m_grid = new QTableWidget(gridPage);
    m_grid->setObjectName(QStringLiteral("grilleTableWidget"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Contiguous selection lets one drag pick a block of lockers, which blockReleased reads as a
    // single range.
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    // 900 twips at 96 dpi is 60 px.
    m_grid->verticalHeader()->setMinimumWidth(900 * 96 / 1440);
    // 1000 twips a floor, or "Etage 13" whole in its header with the desktop's font: a
    // minimum section size alone does not widen the sections already made.
    QHeaderView* floors = m_grid->horizontalHeader();
    // A two-digit floor label plus both header margins and 8 px of slack; the default is the
    // larger of that and 1000 twips, which is 66 px.
    const int floorWidth =
        floors->fontMetrics().horizontalAdvance(QStringLiteral("Etage 88")) +
        2 * floors->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, floors) + 8;
    floors->setMinimumSectionSize(floorWidth);
    floors->setDefaultSectionSize(qMax(1000 * 96 / 1440, floorWidth));
    m_grid->setTabKeyNavigation(false);
    m_grid->installEventFilter(this);
    // The viewport needs the filter too, because mouse releases reach it, not the table widget.
    m_grid->viewport()->installEventFilter(this);
    m_designation = new QLabel(QStringLiteral("Désignation:"), gridPage);
    m_designation->setObjectName(QStringLiteral("designationLabel"));
    m_units = new QLabel(QStringLiteral("Qté en machine:"), gridPage);
    m_units->setObjectName(QStringLiteral("qteMachineLabel"));
    auto* gridLayout = new QVBoxLayout(gridPage);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(m_grid, 1);
    gridLayout->addWidget(m_designation);
    gridLayout->addWidget(m_units);

    buildCommands({{"fermer", "&Fermer"},
                   {"tournee", "Préparer la to&urnée"},
                   {"tout", "Tout &sélectionner"},
                   {"modeConfig", "Activer &mode configuration"},
                   {"enregistrer", "&Enregistrer configuration"},
                   {"presentation", "Fiche de &présentation des articles"},
                   {"etiquettes", "Planche d'é&tiquette des articles"},
                   {"rapprochement", "Rappro&chement"},
                   {"total", "T&otal des Articles à réapprovisionner"}});
    command(QStringLiteral("etiquettes"))
        ->setToolTip(QStringLiteral("Etiquette - Avery L7161 - 63,5 x 46,6 cm"));
    assemble(list, gridPage);
}

void FrmConfigMachineCasier::wire()
{
    m_layout->ChoisirArticle = articlePicker();
    connectSheets(*m_sheets);
    // The grid is 0-based and the layout 1-based, hence the +1. The -1 values given when the
    // current cell is lost are ignored. In configuration mode the labels are left to
    // blockReleased.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (!m_layout->ModeConfiguration && row >= 0 && column >= 0)
            FailureBoundary::run(m_ui, QStringLiteral("Grille_RowColChange"),
                                 [&] { showInfo(row + 1, column + 1); });
    });
    onCommand(QStringLiteral("fermer"), QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
    onCommand(QStringLiteral("modeConfig"), QStringLiteral("CmdModeConfig_Click"), [this] {
        m_layout->activerModeConfiguration();
        // The current cell is saved before showGrid clears the grid. It is put back with signals
        // blocked and the selection untouched, so neither showInfo nor a new selection follows.
        const int row = m_grid->currentRow(), col = m_grid->currentColumn();
        showGrid();
        m_grid->setFocus();
        if (row >= 0 && col >= 0) {
            const QSignalBlocker quiet(m_grid);
            m_grid->setCurrentCell(row, col, QItemSelectionModel::NoUpdate);
        }
    });
    onCommand(QStringLiteral("enregistrer"), QStringLiteral("CmdEnregiConfig_Click"), [this] {
        // A failed save throws and keeps the assignments on screen, to save again or
        // abandon; a machine that cannot be read again leaves the view.
        const bool saved = FailureBoundary::run(m_ui, QStringLiteral("CmdEnregiConfig_Click"),
                                                [this] { m_layout->CmdEnregiConfig_Click(); });
        // A failed save with the machine still shown falls through to the redraw, just like a
        // successful one.
        if (!saved && !m_layout->layoutShown()) {
            m_grid->clear();
            retourListe();
            return;
        }
        showGrid();
        m_grid->setFocus();
    });
    using S = RefillSheets::Sheet;
    // Labels and the total go by article here, and the total is TotalArticles rather than the
    // global one.
    const QList<std::pair<QString, S>> sheets = {{"presentation", S::Presentation},
                                                 {"etiquettes", S::EtiquettesParArticle},
                                                 {"rapprochement", S::Rapprochement},
                                                 {"total", S::TotalArticles}};
    for (const auto& [name, sheet] : sheets)
        onSheet(name, sheet);
}

FrmConfigMachineCasier::~FrmConfigMachineCasier() = default;

// Painted on floor 12 of type 8 machines, and takes precedence over the band.
QColor FrmConfigMachineCasier::highlightColour()
{
    return QColor(0xC0, 0xC0, 0xFF); // &H00FFC0C0
}

void FrmConfigMachineCasier::afficherMachine(int machine)
{
    m_layout->ModeConfiguration = false;
    // The list is moved by a NoMachine criterion; choisirMachineProtege then selects whichever
    // record it landed on.
    m_layout->machines().Find(QStringLiteral("NoMachine=%1").arg(machine), 0, true, 0);
    // A machine that cannot be shown leaves the window on its list.
    choisirMachineProtege();
}

void FrmConfigMachineCasier::ouvrir(int machine)
{
    // Shown before exec, so the window opens on the machine's grid or, if it cannot be shown, on
    // its list; exec blocks until the window closes.
    afficherMachine(machine);
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

void FrmConfigMachineCasier::choisirMachine()
{
    const LockerLayout::Selection s = [this] {
        const WindowWidgets::Hourglass hourglass;
        return m_layout->selectMachine();
    }();
    // Kept returns before the warning, the redraw and the check below.
    if (s == LockerLayout::Selection::Kept)
        return;
    // Said once, when the machine is chosen, not after each save.
    const QString outside = m_layout->lockersOutside();
    // Nothing is said when lockersOutside returns empty text.
    if (!outside.isEmpty())
        m_ui.message(outside, QStringLiteral("Configuration machine"), Ui::Icon::Warning,
                     Ui::Buttons::Ok);
    showMachineView(m_grid, m_layout->unknownArticles());
    verifierConfiguration([this] { m_layout->verifierConfiguration(); });
}

void FrmConfigMachineCasier::imprimer(RefillSheets::Sheet sheet)
{
    // The total covers the machine selected in the list (the one shown in machine view).
    const int machine = sheet == RefillSheets::Sheet::TotalArticles
                            ? m_layout->machineSelectionnee()
                            : m_layout->CurrentMachine;
    // Machine number 0 means nothing to print, and the call returns quietly.
    if (machine == 0)
        return;
    const int count =
        sheet == RefillSheets::Sheet::TotalArticles ? m_layout->machines().RecordCount() : 1;
    imprimerFiche(*m_sheets, sheet, machine, count);
}

void FrmConfigMachineCasier::refreshCommands()
{
    const bool machineView = m_layout->layoutShown();
    for (const char* name : {"modeConfig", "presentation", "etiquettes", "rapprochement"})
        command(QString::fromLatin1(name))->setVisible(machineView);
    command(QStringLiteral("modeConfig"))
        ->setEnabled(m_layout->ConfigurationPossible && !m_layout->ModeConfiguration);
    command(QStringLiteral("enregistrer"))->setVisible(m_layout->EnregistrerVisible);
    // The total stays visible in both views, unlike the other sheets.
    command(QStringLiteral("total"))->setVisible(true);
}

void FrmConfigMachineCasier::showGrid()
{
    const LockerLayout& l = *m_layout;
    setTitle(l.ModeConfiguration
                 ? l.title() + QStringLiteral("  —  mode configuration : choisissez les casiers")
                 : l.title());
    // clear removes the headers as well as the items, so both are set again from floors() and
    // positions() on every redraw.
    m_grid->clear();
    m_grid->setRowCount(l.positions());
    m_grid->setColumnCount(l.floors());
    QStringList floors;
    for (int f = 1; f <= l.floors(); ++f)
        floors << QStringLiteral("Etage %1").arg(f);
    QStringList positions;
    for (int p = 1; p <= l.positions(); ++p)
        positions << QStringLiteral("Colonne %1").arg(p);
    m_grid->setHorizontalHeaderLabels(floors);
    m_grid->setVerticalHeaderLabels(positions);
    const bool type8 = l.machine().Type == 8;
    // p and f are 1-based, as the layout expects, and are mapped to 0-based cells when the item is
    // set.
    for (int p = 1; p <= l.positions(); ++p)
        for (int f = 1; f <= l.floors(); ++f) {
            const LockerLayout::Cell& c = l.cell(p, f);
            auto* item = new QTableWidgetItem(c.text());
            // A locker that does not exist still shows, but disabled, so it cannot be picked.
            if (!c.exists)
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            // Example: position 2, floor 12 of a type 8 machine takes the highlight and not the
            // band.
            if (type8 && f == 12)
                item->setBackground(highlightColour());
            else if (p % 2 == 0)
                item->setBackground(FrmConfigMachine::bandColour());
            if (l.occupied(p, f))
                item->setToolTip(QStringLiteral("Casier occupé"));
            m_grid->setItem(p - 1, f - 1, item);
        }
    // The labels go back to their bare captions; no locker is described until the current cell
    // changes.
    m_designation->setText(QStringLiteral("Désignation:"));
    m_units->setText(QStringLiteral("Qté en machine:"));
    refreshCommands();
}

void FrmConfigMachineCasier::showInfo(int position, int floor)
{
    m_designation->setText(m_layout->designationLine(position, floor));
    // position and floor are 1-based, as the currentCellChanged handler passes them.
    m_units->setText(QStringLiteral("Qté en machine: %1").arg(m_layout->unitsOf(position, floor)));
}

void FrmConfigMachineCasier::blockReleased()
{
    const QList<QTableWidgetSelectionRange> ranges = m_grid->selectedRanges();
    // With contiguous selection there is at most one range, and without a selection nothing
    // happens.
    if (ranges.isEmpty())
        return;
    const QTableWidgetSelectionRange& r = ranges.first();
    // Outside configuration mode a release does nothing.
    if (m_layout->ModeConfiguration) {
        // The current cell is kept across the redraw, so that the lines below the grid
        // show the article just assigned.
        const int row = m_grid->currentRow(), column = m_grid->currentColumn();
        // The corners are converted to 1-based. A true result means the block was assigned and the
        // grid is redrawn, which drops the selection.
        if (m_layout->selectBlock(r.topRow() + 1, r.leftColumn() + 1, r.bottomRow() + 1,
                                  r.rightColumn() + 1))
            showGrid();
        if (row >= 0 && column >= 0) {
            {
                const QSignalBlocker quiet(m_grid);
                m_grid->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
            }
            // The block is selected again and the labels refreshed directly, because the blocked
            // signal did not reach showInfo.
            m_grid->setRangeSelected(r, true);
            showInfo(row + 1, column + 1);
        }
    }
}

bool FrmConfigMachineCasier::eventFilter(QObject* watched, QEvent* event)
{
    // The picker opens when the block is complete: on the mouse release, or Enter.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // One picker per release, however many times the release reaches this filter.
        if (!m_releasePending) {
            // Returning false below lets the view handle the release as usual; the zero-delay
            // timer runs the block only after that handling is done.
            m_releasePending = true;
            QTimer::singleShot(0, this, [this] {
                m_releasePending = false;
                FailureBoundary::run(m_ui, QStringLiteral("Grille_MouseUp"),
                                     [this] { blockReleased(); });
            });
        }
        return false;
    }
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter runs the block at once and is consumed, so the dialog's default button never
            // gets it.
            FailureBoundary::run(m_ui, QStringLiteral("Grille_MouseUp"),
                                 [this] { blockReleased(); });
            return true;
        }
    }
    return MachineWindow::eventFilter(watched, event);
}
