/*
 * Shows the list of machines with a picture of the current machine's model. Once a machine is
 * chosen, it shows that machine's layout as a seven-column grid of positions, ending with a fill
 * gauge. Locker machines go to FrmConfigMachineCasier instead. MachineLayout holds the state every
 * step reads: the machine recordset, the current machine, the configuration-mode flags and the
 * rows that showLayout redraws. RefillSheets prints the sheets. Double-click and Enter on the grid
 * both go through assignerLigne, and each redraw ends in refreshCommands so that the command
 * buttons follow the view.
 */
#include "FrmConfigMachine.h"
#include "machines/MachineIdents.h"

#include "FrmConfigMachineCasier.h"
#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Recordset.h"
#include "core/ui/WindowWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>

namespace
{

// Index of the last of the seven columns, Remplissage: the gauge delegate is installed on it, and
// showLayout stores the fill percentage there under Qt::UserRole.
constexpr int GaugeColumn = 6;

// A fill gauge: the cell's percentage (Qt::UserRole) as a filled bar.
class GaugeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws nothing of the cell's text, which showLayout leaves empty in this column; only the
    // background and the gauge are painted.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QVariant value = index.data(Qt::UserRole);
        painter->save();
        // The background goes down first, so the band or extra-floor colour set by showLayout
        // still shows around and under the gauge.
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.isValid())
            painter->fillRect(option.rect, background.value<QBrush>());
        if (value.isValid()) {
            // Out-of-range values are clamped, so a position above 100 % draws a full bar and a
            // negative one an empty frame. Example: a 104 px wide cell gives a 100 px frame, and
            // at 50 % the fill is int(99 * 50 / 100) = 49 px wide.
            const double percent = qBound(0.0, value.toDouble(), 100.0);
            const QRect r = option.rect.adjusted(2, 3, -2, -3);
            painter->setPen(Qt::gray);
            painter->drawRect(r);
            painter->fillRect(QRect(r.left() + 1, r.top() + 1,
                                    int((r.width() - 1) * percent / 100.0), r.height() - 1),
                              QColor(0x2e, 0x8b, 0x57));
        }
        // save and restore keep the gray pen from leaking into the painting of later cells.
        painter->restore();
    }
};

// Twips to pixels at 96 dpi.
int twips(int t)
{
    // Integer division truncates: 900 twips give 900 * 96 / 1440 = 60 px, and 667 twips give 44
    // px.
    return t * 96 / 1440;
}

// Up to ten significant digits, with no trailing zeros, then the configured decimal separator in
// place of the point; an empty separator keeps the point. Example: 2.5 with "," gives "2,5", and
// 3.0 gives "3".
QString number(double v, const QString& separator)
{
    QString text = QString::number(v, 'g', 10);
    return separator.isEmpty() ? text : text.replace(u'.', separator);
}

} // namespace

FrmConfigMachine::FrmConfigMachine(const WindowContext& context, QWidget* parent)
    : MachineWindow(context, parent)
{
    setObjectName(QStringLiteral("FrmConfigMachine"));
    m_layout = std::make_unique<MachineLayout>(*m_db, m_ui, m_settings);
    m_sheets = std::make_unique<RefillSheets>(*m_db, m_ui, m_settings);
    // The layout and sheets must exist before the widgets, since the list is built on the layout's
    // machines recordset; ouvrir comes last because it fills the picture label that buildWidgets
    // creates.
    buildWidgets();
    wire();
    ouvrir();
}

void FrmConfigMachine::buildWidgets()
{
    buildTitle();

    // List view: the machines and the model picture.
    auto* listPage = new QWidget(this);
    m_picture = new QLabel(listPage);
    m_picture->setObjectName(QStringLiteral("modelePictureLabel"));
    // Fixed, because showPicture scales each picture to exactly this size, keeping its aspect
    // ratio.
    m_picture->setFixedSize(260, 340);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    auto* listLayout = new QHBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // Only the list gets a stretch factor, so it alone grows with the window.
    listLayout->addWidget(buildMachineList(m_layout->machines(), listPage), 1);
    listLayout->addWidget(m_picture);

    // Machine view: the layout grid with its gauges.
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("grilleTableWidget"));
    m_grid->setColumnCount(7);
    m_grid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Désignation"), QStringLiteral("Référence"),
         QStringLiteral("Code Article"), QStringLiteral("Nbre d'unité"),
         QStringLiteral("Nbre à remplir"), QStringLiteral("Remplissage")});
    // The original widths in twips, widened where the French captions need more.
    const int widths[7] = {900, 2800, 1300, 667, 667, 690, 1500};
    // Each column takes the largest of three values: its twips width in pixels; 80 px for the
    // label column or 100 px for the others; and its caption's width in the header font plus 20
    // px. Example: column 3 (667 twips, 44 px) gets at least 100 px, or more if "Code Article" is
    // wider.
    const QFontMetrics header(m_grid->horizontalHeader()->font());
    for (int c = 0; c < 7; ++c)
        m_grid->setColumnWidth(
            c, std::max({twips(widths[c]), c == 0 ? 80 : 100,
                         header.horizontalAdvance(m_grid->horizontalHeaderItem(c)->text()) + 20}));
    // The designation takes the room left, so that the grid never scrolls sideways.
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // twips(540) is 36 px, leaving room for a caption on two lines.
    m_grid->horizontalHeader()->setMinimumHeight(twips(540));
    m_grid->verticalHeader()->hide();
    // twips(270) is only 18 px, so the 20 px floor decides the row height.
    m_grid->verticalHeader()->setDefaultSectionSize(qMax(twips(270), 20));
    // Cells are never edited in place: positions are assigned through assignerLigne.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setItemDelegateForColumn(GaugeColumn, new GaugeDelegate(m_grid));
    // Tab leaves the grid rather than moving between cells, and the filter installed next takes
    // Enter.
    m_grid->setTabKeyNavigation(false);
    m_grid->installEventFilter(this);

    // The first string of each pair is the key later given to command, onCommand and onSheet.
    buildCommands({{"fermer", "&Fermer"},
                   {"tournee", "Préparer la to&urnée"},
                   {"tout", "Tout &sélectionner"},
                   {"identifiant", "&Identifiant des ventes"},
                   {"modeConfig", "Activer &mode configuration"},
                   {"enregistrer", "&Enregistrer configuration"},
                   {"remplir", "Fiche de &réapprovisionnement"},
                   {"presentation", "Fiche de &présentation des articles"},
                   {"etiquettes", "Planche d'é&tiquette des articles"},
                   {"rapprochement", "Rappro&chement"},
                   {"global", "Fiche &global de réapprovisionnement"},
                   {"total", "T&otal des Articles à réapprovisionner"}});
    command(QStringLiteral("etiquettes"))
        ->setToolTip(QStringLiteral("Etiquette - Avery L7161 - 63,5 x 46,6 cm"));
    command(QStringLiteral("rapprochement"))
        ->setToolTip(QStringLiteral("Positions dont les emplacements tiennent un autre article que "
                                    "prévu, ou trop d'unités"));
    assemble(listPage, m_grid);
}

void FrmConfigMachine::wire()
{
    // The layout receives the window's article picker before any assignment can run.
    m_layout->ChoisirArticle = articlePicker();
    connectSheets(*m_sheets);
    // Moving the list's current record reloads the picture; a failure is reported by
    // FailureBoundary under this label instead of leaving the signal.
    connect(&m_layout->machines(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_RowColChange"),
                             [this] { showPicture(); });
    });
    // Only the row matters; the clicked column is ignored.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            [this](int row) { assignerLigne(row); });
    onCommand(QStringLiteral("fermer"), QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
    // The identifier of the list's current machine, asked for with the one it has.
    onCommand(QStringLiteral("identifiant"), QStringLiteral("Identifiant des ventes"), [this] {
        // With no current record there is no machine number to ask about.
        if (m_layout->machines().isEOF() || m_layout->machines().isBOF())
            return;
        const int no = m_layout->machines().value(QStringLiteral("NoMachine")).toInt();
        // The prompt starts from the stored identifier. A cancel gives no value and writes
        // nothing, while an accepted empty answer is written as it is.
        const std::optional<QString> typed =
            m_ui.prompt(QStringLiteral("Identifiant des ventes de la machine %1 (IdentMachine "
                                       "de ses fichiers de ventes ; vide : aucun) :")
                            .arg(no),
                        QStringLiteral("Identifiant des ventes"), MachineIdents::read(*m_db, no));
        if (typed)
            MachineIdents::write(*m_db, no, *typed);
        // Focus returns to the list whether the answer was written or not.
        m_list->setFocus();
    });
    onCommand(QStringLiteral("modeConfig"), QStringLiteral("CmdModeConfig_Click"), [this] {
        // showLayout then puts the mode hint in the title and, through refreshCommands, disables
        // the mode command.
        m_layout->activerModeConfiguration();
        showLayout();
        m_grid->setFocus();
    });
    onCommand(QStringLiteral("enregistrer"), QStringLiteral("CmdEnregiConfig_Click"), [this] {
        // A failed save throws and keeps the assignments on screen, to save again or abandon.
        m_layout->CmdEnregiConfig_Click();
        // The saved plan read again; a machine that cannot be read any more leaves the view.
        if (!FailureBoundary::run(m_ui, QStringLiteral("LireConfigMachineEtage"), [this] {
                // LoadMode 1 reads the plan by floor, any other value by column.
                m_layout->LoadMode == 1 ? m_layout->LireConfigMachineEtage()
                                        : m_layout->LireConfigMachineColonne();
            })) {
            // ouvrir also turns configuration mode off and returns to the list.
            ouvrir();
            return;
        }
        showLayout();
    });
    using S = RefillSheets::Sheet;
    // Each command key is bound to the sheet it prints; global and total are wired here even
    // though refreshCommands keeps them hidden.
    const QList<std::pair<QString, S>> sheets = {{"remplir", S::Remplissage},
                                                 {"presentation", S::Presentation},
                                                 {"etiquettes", S::EtiquettesParPosition},
                                                 {"rapprochement", S::Rapprochement},
                                                 {"global", S::Global},
                                                 {"total", S::TotalArticlesGlobal}};
    for (const auto& [name, sheet] : sheets)
        onSheet(name, sheet);
}

FrmConfigMachine::~FrmConfigMachine() = default;

// Also used by the locker window for its even positions.
QColor FrmConfigMachine::bandColour()
{
    return QColor(0xF3, 0xC7, 0x85); // &H0085C7F3
}

// Painted on rows flagged extraFloor, and takes precedence over the band.
QColor FrmConfigMachine::extraFloorColour()
{
    return QColor(0xFF, 0x00, 0xFF); // &H00FF00FF
}

void FrmConfigMachine::ouvrir()
{
    // Turned off first, so the window never reopens in configuration mode.
    m_layout->ModeConfiguration = false;
    retourListe();
    // The move happens only when there are records and the recordset sits before the first one, so
    // the picture shown belongs to an actual machine.
    if (m_layout->machines().RecordCount() > 0 && m_layout->machines().isBOF())
        m_layout->machines().MoveFirst();
    showPicture();
}

void FrmConfigMachine::choisirMachine()
{
    // The hourglass lasts only while selectMachine runs, and ends before any window or message
    // below.
    const MachineLayout::Selection s = [this] {
        const WindowWidgets::Hourglass hourglass;
        return m_layout->selectMachine();
    }();
    switch (s) {
    case MachineLayout::Selection::Kept:
        return;
    case MachineLayout::Selection::Locker:
        // When tests set OuvrirCasier, only the machine number is handed over. Otherwise the
        // locker window is created once, kept in m_casier and reused. Its ouvrir runs modally, so
        // the list is reopened here only after it closes.
        if (OuvrirCasier) {
            OuvrirCasier(m_layout->CurrentMachine);
        } else {
            if (!m_casier)
                m_casier = std::make_unique<FrmConfigMachineCasier>(m_context, this);
            m_casier->ouvrir(m_layout->CurrentMachine);
        }
        ouvrir();
        return;
    case MachineLayout::Selection::Layout:
        break;
    }
    // Layout: the grid is shown with the unknown articles, and the first row's designation cell is
    // made current before the configuration is checked.
    showMachineView(m_grid, m_layout->unknownArticles());
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 1);
    verifierConfiguration([this] { m_layout->verifierConfiguration(); });
}

void FrmConfigMachine::assignerLigne(int row)
{
    // The grid is redrawn only when the layout reports an assignment. The row is made current
    // again only if it is still within the grid, at column 1 as elsewhere.
    FailureBoundary::run(m_ui, QStringLiteral("Grille_DblClick"), [&] {
        if (m_layout->assignerArticle(row))
            showLayout();
        if (row >= 0 && row < m_grid->rowCount())
            m_grid->setCurrentCell(row, 1);
    });
}

void FrmConfigMachine::imprimer(RefillSheets::Sheet sheet)
{
    // Global and total cover the whole list, so their count is the list's record count; every
    // other sheet covers one machine. Example: Remplissage with 8 machines listed still prints
    // with a count of 1.
    const bool one =
        sheet != RefillSheets::Sheet::Global && sheet != RefillSheets::Sheet::TotalArticlesGlobal;
    imprimerFiche(*m_sheets, sheet, m_layout->CurrentMachine,
                  one ? 1 : m_layout->machines().RecordCount(), &m_layout->PositionTable);
}

void FrmConfigMachine::showPicture()
{
    // The pixmap is loaded before the path is tested. An empty path and an unreadable file both
    // clear the label instead of leaving the previous machine's picture.
    const QString path = m_layout->modelPicture();
    const QPixmap pixmap(path);
    if (path.isEmpty() || pixmap.isNull())
        m_picture->clear();
    else
        m_picture->setPixmap(
            pixmap.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FrmConfigMachine::refreshCommands()
{
    // The layout-only commands appear only in machine view, and the identifier only in list view.
    // Configuration mode can be entered only when the layout allows it and it is not already on.
    const bool machineView = m_layout->layoutShown();
    for (const char* name :
         {"modeConfig", "remplir", "presentation", "etiquettes", "rapprochement"})
        command(QString::fromLatin1(name))->setVisible(machineView);
    command(QStringLiteral("modeConfig"))
        ->setEnabled(m_layout->ConfigurationPossible && !m_layout->ModeConfiguration);
    command(QStringLiteral("enregistrer"))->setVisible(m_layout->EnregistrerVisible);
    command(QStringLiteral("identifiant"))->setVisible(!machineView);
    // Never shown in this window, as in the locker window's place.
    command(QStringLiteral("global"))->hide();
    command(QStringLiteral("total"))->hide();
}

void FrmConfigMachine::showLayout()
{
    const QVector<MachinePosition>& rows = m_layout->rows();
    setTitle(m_layout->ModeConfiguration
                 ? m_layout->title() +
                       QStringLiteral("  —  mode configuration : double-cliquez une position")
                 : m_layout->title());
    // Redrawn on the same row, so that Enter still means that row.
    const int current = m_grid->currentRow();
    // clearContents keeps the header labels and the widths set in buildWidgets; only the items go.
    m_grid->clearContents();
    m_grid->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const MachinePosition& p = rows[i];
        // Units appear only for counted positions, and the quantity to load only for positions
        // that ask for units; the gauge cell's text stays empty.
        const QStringList cells = {p.label,
                                   p.plan.Designation.toString(),
                                   p.plan.ReferenceArticle.toString(),
                                   p.plan.CodeArticle.toString(),
                                   p.counted ? QString::number(p.units) : QString(),
                                   p.asksUnits() ? number(p.toLoad(), m_settings.DecimalSeparator)
                                                 : QString(),
                                   QString()};
        // Grid rows are 1-based: even rows are banded, type 8's floor 12 in magenta.
        const bool band = (i + 1) % 2 == 0;
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c >= 4 && c <= 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The label column is never painted, and an extra floor wins over the band.
            if (c >= 1 && p.extraFloor)
                item->setBackground(extraFloorColour());
            else if (c >= 1 && band)
                item->setBackground(bandColour());
            // The designation column stretches, so its full text is also given as a tooltip.
            if (c == 1)
                item->setToolTip(cells[c]); // a long designation is cut in its column
            if (c == GaugeColumn) {
                item->setData(Qt::UserRole, p.fill());
                item->setToolTip(QStringLiteral("%1 %").arg(QString::number(p.fill(), 'f', 1)));
            }
            m_grid->setItem(i, c, item);
        }
    }
    // The previous row is clamped to the new row count, and no current row (-1) becomes row 0.
    // Example: current row 12 with 10 rows left gives row 9.
    if (!rows.isEmpty())
        m_grid->setCurrentCell(qBound(0, current, int(rows.size()) - 1), 1);
    refreshCommands();
}

bool FrmConfigMachine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter does what a double-click does, never the dialog's default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter with no current row is swallowed all the same.
            if (m_grid->currentRow() >= 0)
                assignerLigne(m_grid->currentRow());
            return true;
        }
    }
    // Every other key, and every other watched object, goes to MachineWindow's filter.
    return MachineWindow::eventFilter(watched, event);
}
