/*
 * Runs the machine window for locker machines, whose layout is a grid of positions by floors held
 * in a LockerLayout. ouvrir(machine) finds that machine in the recordset, selects it and runs the
 * window modally and maximized. Outside configuration mode, moving the cursor shows the cell's
 * designation and units below the grid; in configuration mode, a block of cells chosen with the
 * mouse or Enter is handed to selectBlock, which assigns an article to it. Leaving a machine goes
 * through quitterMachine, as in FrmConfigMachine, whose band colour it shares.
 */
#include "FrmConfigMachineCasier.h"

#include "AppSettings.h"
#include "Database.h"
#include "FailureBoundary.h"
#include "FenCrystalRep.h"
#include "FrmConfigMachine.h"
#include "FrmStock.h"
#include "Recordset.h"
#include "RecordsetModel.h"
#include "Ui.h"
#include "WindowWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

// The constructor only builds the widgets and refreshes the commands; a machine is chosen later
// through afficherMachine or the list.
FrmConfigMachineCasier::FrmConfigMachineCasier(Database& db, Ui& ui, const AppSettings& settings,
                                               Session& session, FrmStock* picker, QWidget* parent)
    : QDialog(parent, Qt::Window), m_ui(ui), m_settings(settings), m_session(session),
      m_picker(picker)
{
    setObjectName(QStringLiteral("FrmConfigMachineCasier"));
    setWindowTitle(QStringLiteral("Configuration machine"));
    m_db = &db;
    m_layout = std::make_unique<LockerLayout>(*m_db, ui, settings);
    m_sheets = std::make_unique<RefillSheets>(*m_db, ui, settings);
    m_layout->ChoisirArticle = [this] {
        return m_picker ? m_picker->choisir(true, false) : ArticleCatalogue::Selection{};
    };
    m_sheets->ImprimerEtat = [this](const QString& modele, const QString& titre,
                                    const ResultTable& rows) {
        FenCrystalRep viewer(*m_db, m_ui, m_settings, m_session, this);
        viewer.DataRows = rows;
        if (viewer.ImprimerEtat2(modele, QString(), titre, QStringLiteral("ARemplissageMachine")))
            viewer.exec();
    };

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titreLabel"));
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    m_title->setFont(bold);

    // The model reads the locker layout's own machine recordset.
    m_model = new RecordsetModel(&m_layout->machines(), this);
    m_model->setColumns({"NoMachine", "Type", "NbEmplacement", "Location", "Service"},
                        {"Numéro", "Type", "Nbre casier", "Location", "Service"});
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("machinesTableView"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setTabKeyNavigation(false); // Tab goes on to the commands
    m_list->installEventFilter(this);
    m_model->bindSelection(m_list->selectionModel());
    connect(m_list, &QTableView::doubleClicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_DblClick"),
                             [this] { choisirMachine(); });
    });

    // The grid page stacks the grid above two lines that describe the current cell.
    auto* gridPage = new QWidget(this);
    m_grid = new QTableWidget(gridPage);
    m_grid->setObjectName(QStringLiteral("grilleTableWidget"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Contiguous selection lets the user drag a rectangular block of cells.
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    // 900 and 1000 twips at 96 dpi give a 60 px row header and 66 px columns.
    m_grid->verticalHeader()->setMinimumWidth(900 * 96 / 1440);
    m_grid->horizontalHeader()->setDefaultSectionSize(1000 * 96 / 1440);
    // "Etage 12" whole in its header.
    m_grid->horizontalHeader()->setMinimumSectionSize(
        m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Etage 88")) +
        12);
    m_grid->setTabKeyNavigation(false);
    m_grid->installEventFilter(this);
    // Mouse releases reach the viewport, not the table, so the viewport is filtered too.
    m_grid->viewport()->installEventFilter(this);
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Grid indices are 0-based and the layout's are 1-based; in configuration mode the lines
        // below the grid are updated by blockReleased instead.
        if (!m_layout->ModeConfiguration && row >= 0 && column >= 0)
            FailureBoundary::run(m_ui, QStringLiteral("Grille_RowColChange"),
                                 [&] { showInfo(row + 1, column + 1); });
    });
    m_designation = new QLabel(QStringLiteral("Désignation:"), gridPage);
    m_designation->setObjectName(QStringLiteral("designationLabel"));
    m_units = new QLabel(QStringLiteral("Qté en machine:"), gridPage);
    m_units->setObjectName(QStringLiteral("qteMachineLabel"));
    auto* gridLayout = new QVBoxLayout(gridPage);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(m_grid, 1);
    gridLayout->addWidget(m_designation);
    gridLayout->addWidget(m_units);

    // Page 0 is the list table itself and page 1 the grid page.
    m_views = new QStackedWidget(this);
    m_views->addWidget(m_list);
    m_views->addWidget(gridPage);

    const QList<std::pair<QString, QString>> buttons = {
        {"fermer", "&Fermer"},
        {"modeConfig", "Activer &mode configuration"},
        {"enregistrer", "&Enregistrer configuration"},
        {"presentation", "Fiche de &présentation des articles"},
        {"etiquettes", "Planche d'é&tiquette des articles"},
        {"rapprochement", "Rappro&chement"},
        {"total", "T&otal des Articles à réapprovisionner"}};
    auto* column = new QVBoxLayout;
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name + QStringLiteral("PushButton"));
        column->addWidget(b);
        m_commands.insert(name, b);
    }
    column->addStretch(1);
    m_commands.value(QStringLiteral("etiquettes"))
        ->setToolTip(QStringLiteral("Etiquette - Avery L7161 - 63,5 x 46,6 cm"));
    connect(m_commands.value(QStringLiteral("fermer")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
    });
    connect(m_commands.value(QStringLiteral("modeConfig")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdModeConfig_Click"), [this] {
            m_layout->activerModeConfiguration();
            // The cursor is read before showGrid clears the grid and restored with signals blocked
            // and without touching the selection.
            const int row = m_grid->currentRow(), col = m_grid->currentColumn();
            showGrid();
            m_grid->setFocus();
            if (row >= 0 && col >= 0) {
                const QSignalBlocker quiet(m_grid);
                m_grid->setCurrentCell(row, col, QItemSelectionModel::NoUpdate);
            }
        });
    });
    connect(m_commands.value(QStringLiteral("enregistrer")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdEnregiConfig_Click"), [this] {
            // The grid is redrawn whatever the save returns.
            m_layout->CmdEnregiConfig_Click();
            showGrid();
            m_grid->setFocus();
        });
    });
    using S = RefillSheets::Sheet;
    // The labels are printed per article here, and the total covers TotalArticles.
    const QList<std::pair<QString, S>> sheets = {{"presentation", S::Presentation},
                                                 {"etiquettes", S::EtiquettesParArticle},
                                                 {"rapprochement", S::Rapprochement},
                                                 {"total", S::TotalArticles}};
    for (const auto& [name, sheet] : sheets)
        connect(m_commands.value(name), &QPushButton::clicked, this, [this, s = sheet] {
            FailureBoundary::run(m_ui, QStringLiteral("CreerEtatRemplissageMach"),
                                 [&] { imprimer(s); });
        });

    auto* body = new QHBoxLayout;
    body->addWidget(m_views, 1);
    body->addLayout(column);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addLayout(body, 1);
    resize(1000, 700);
    setMinimumSize(800, 500);
    refreshCommands();
}

FrmConfigMachineCasier::~FrmConfigMachineCasier() = default;

// Background of floor 12 in type 8 machines.
QColor FrmConfigMachineCasier::highlightColour()
{
    return QColor(0xC0, 0xC0, 0xFF); // &H00FFC0C0
}

void FrmConfigMachineCasier::afficherMachine(int machine)
{
    m_layout->ModeConfiguration = false;
    // The machine recordset is moved to the row with that machine number before it is selected.
    m_layout->machines().Find(QStringLiteral("NoMachine=%1").arg(machine), 0, true, 0);
    choisirMachine();
}

void FrmConfigMachineCasier::ouvrir(int machine)
{
    afficherMachine(machine);
    setWindowState(windowState() | Qt::WindowMaximized);
    // exec blocks until the window is closed.
    exec();
}

void FrmConfigMachineCasier::choisirMachine()
{
    // The hourglass lasts only while selectMachine runs, before the grid or the warning is shown.
    const LockerLayout::Selection s = [this] {
        const WindowWidgets::Hourglass hourglass;
        return m_layout->selectMachine();
    }();
    if (s == LockerLayout::Selection::Kept)
        return;
    // A refused machine sends the window back to the list with an empty grid and title.
    if (s == LockerLayout::Selection::Refused) {
        m_views->setCurrentIndex(0);
        setTitle(QString());
        m_grid->clear();
        refreshCommands();
        return;
    }
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Autre Machine"));
    showGrid();
    m_views->setCurrentIndex(1);
    m_grid->setFocus();
    // Articles the layout could not match are reported once the grid is shown.
    const QString unknown = m_layout->unknownArticles();
    if (!unknown.isEmpty())
        m_ui.message(unknown, QStringLiteral("Configuration machine"), Ui::Icon::Warning,
                     Ui::Buttons::Ok);
}

void FrmConfigMachineCasier::reject()
{
    // Escape: in machine view, back to the list as "Autre Machine" does.
    FailureBoundary::run(m_ui, QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
}

void FrmConfigMachineCasier::closeEvent(QCloseEvent* event)
{
    bool leave = true;
    FailureBoundary::run(m_ui, QStringLiteral("Form_QueryUnload"), [&] {
        leave = !m_layout->layoutShown() || m_layout->quitterMachine();
        if (leave && m_layout->layoutShown())
            retourListe();
    });
    // A refused close redraws the grid and ignores the event, so the window stays on the machine.
    if (!leave) {
        showGrid();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FrmConfigMachineCasier::retourListe()
{
    m_layout->retour();
    m_views->setCurrentIndex(0);
    setTitle(QString());
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Fermer"));
    refreshCommands();
    m_list->setFocus();
}

void FrmConfigMachineCasier::setTitle(const QString& text)
{
    // A long location is cut to the window's width; the whole text is in the tooltip.
    const int width = qMax(200, this->width() - 40);
    m_title->setText(m_title->fontMetrics().elidedText(text, Qt::ElideRight, width));
    m_title->setToolTip(text);
}

void FrmConfigMachineCasier::fermer()
{
    // In machine view the window goes back to the list, or stays when quitterMachine refuses.
    if (m_layout->layoutShown()) {
        // Unsaved assignments are saved, abandoned, or the user stays on the machine.
        if (!m_layout->quitterMachine()) {
            showGrid();
            return;
        }
        retourListe();
        return;
    }
    // Closing from the list clears the save flag and tells the picker before accepting the dialog.
    m_layout->EnregistrerVisible = false;
    if (m_picker)
        m_picker->DBGridStockVisible();
    accept();
}

void FrmConfigMachineCasier::imprimer(RefillSheets::Sheet sheet)
{
    // The total covers the machine selected in the list (the one shown in machine view).
    const int machine = sheet == RefillSheets::Sheet::TotalArticles
                            ? m_layout->machineSelectionnee()
                            : m_layout->CurrentMachine;
    // With machine number 0 nothing is printed.
    if (machine == 0)
        return;
    const WindowWidgets::Hourglass hourglass;
    // The total passes the recordset's machine count; every other sheet passes 1.
    const int count =
        sheet == RefillSheets::Sheet::TotalArticles ? m_layout->machines().RecordCount() : 1;
    m_sheets->imprimer(sheet, machine, count);
}

void FrmConfigMachineCasier::refreshCommands()
{
    const bool machineView = m_layout->layoutShown();
    // These four commands are visible only in machine view.
    for (const char* name : {"modeConfig", "presentation", "etiquettes", "rapprochement"})
        m_commands.value(QString::fromLatin1(name))->setVisible(machineView);
    m_commands.value(QStringLiteral("modeConfig"))
        ->setEnabled(m_layout->ConfigurationPossible && !m_layout->ModeConfiguration);
    m_commands.value(QStringLiteral("enregistrer"))->setVisible(m_layout->EnregistrerVisible);
    // The total stays visible in both views, since it uses the machine selected in the list.
    m_commands.value(QStringLiteral("total"))->setVisible(true);
}

void FrmConfigMachineCasier::showGrid()
{
    const LockerLayout& l = *m_layout;
    setTitle(l.ModeConfiguration
                 ? l.title() + QStringLiteral("  —  mode configuration : choisissez les casiers")
                 : l.title());
    // clear removes the headers as well as the items, so both header lists are rebuilt below.
    m_grid->clear();
    // Rows are positions and columns are floors; cell (p, f) of the layout goes to item (p - 1, f
    // - 1).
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
    for (int p = 1; p <= l.positions(); ++p)
        for (int f = 1; f <= l.floors(); ++f) {
            const LockerLayout::Cell& c = l.cell(p, f);
            auto* item = new QTableWidgetItem(c.text());
            // Cells the layout marks as absent are disabled.
            if (!c.exists)
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            // Floor 12 of a type 8 machine takes the highlight colour in place of the
            // even-position band.
            if (type8 && f == 12)
                item->setBackground(highlightColour());
            else if (p % 2 == 0)
                item->setBackground(FrmConfigMachine::bandColour());
            if (l.occupied(p, f))
                item->setToolTip(QStringLiteral("Casier occupé"));
            m_grid->setItem(p - 1, f - 1, item);
        }
    // The lines below the grid go back to their bare captions until the cursor moves or a block is
    // released.
    m_designation->setText(QStringLiteral("Désignation:"));
    m_units->setText(QStringLiteral("Qté en machine:"));
    refreshCommands();
}

void FrmConfigMachineCasier::showInfo(int position, int floor)
{
    // Position and floor are 1-based here.
    m_designation->setText(m_layout->designationLine(position, floor));
    m_units->setText(QStringLiteral("Qté en machine: %1").arg(m_layout->unitsOf(position, floor)));
}

void FrmConfigMachineCasier::blockReleased()
{
    const QList<QTableWidgetSelectionRange> ranges = m_grid->selectedRanges();
    if (ranges.isEmpty())
        return;
    // Only the first selected range is handed to the layout.
    const QTableWidgetSelectionRange& r = ranges.first();
    if (m_layout->ModeConfiguration) {
        // The current cell is kept across the redraw, so that the lines below the grid
        // show the article just assigned.
        const int row = m_grid->currentRow(), column = m_grid->currentColumn();
        // Each range is converted to 1-based: rows 0 to 2 in column 4 become positions 1 to 3 on
        // floor 5.
        if (m_layout->selectBlock(r.topRow() + 1, r.leftColumn() + 1, r.bottomRow() + 1,
                                  r.rightColumn() + 1))
            showGrid();
        if (row >= 0 && column >= 0) {
            {
                // Signals are blocked so that restoring the cursor does not fire
                // currentCellChanged.
                const QSignalBlocker quiet(m_grid);
                m_grid->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
            }
            // The block is selected again because showGrid cleared the grid, and the lines below
            // show the restored cell.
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
            m_releasePending = true;
            // The zero-delay timer runs blockReleased after the grid has finished its own release
            // handling, so the selection read there is complete.
            QTimer::singleShot(0, this, [this] {
                m_releasePending = false;
                FailureBoundary::run(m_ui, QStringLiteral("Grille_MouseUp"),
                                     [this] { blockReleased(); });
            });
        }
        // False lets the release reach the grid, which still needs it to finish the selection.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_list) {
                FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_DblClick"),
                                     [this] { choisirMachine(); });
                return true;
            }
            // Enter on the grid treats the current selection as a finished block.
            if (watched == m_grid) {
                FailureBoundary::run(m_ui, QStringLiteral("Grille_MouseUp"),
                                     [this] { blockReleased(); });
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
