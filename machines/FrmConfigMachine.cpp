/*
 * Builds the "Configuration machine" window, which swaps two pages in a stacked widget: a list of
 * machines with the model picture, and one machine's positions as a grid with fill gauges.
 * MachineLayout holds the machine recordset, the current machine, the mode flags and the rows, and
 * every action here calls it and then redraws from its state. RefillSheets prints sheets through a
 * callback that opens a report viewer. Locker machines are handed to FrmConfigMachineCasier, and
 * leaving a machine always goes through quitterMachine, whether from Fermer, Escape or the close
 * box.
 */
#include "FrmConfigMachine.h"

#include "AppSettings.h"
#include "Database.h"
#include "FailureBoundary.h"
#include "FenCrystalRep.h"
#include "FrmConfigMachineCasier.h"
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
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// Index of the last of the seven grid columns; showLayout stores the fill there under Qt::UserRole
// and the delegate below paints it.
constexpr int GaugeColumn = 6;

// A fill gauge: the cell's percentage (Qt::UserRole) as a filled bar.
class GaugeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class paint is never called, so this column shows no text and no selection
    // highlight, only the background and the bar.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QVariant value = index.data(Qt::UserRole);
        painter->save();
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.isValid())
            painter->fillRect(option.rect, background.value<QBrush>());
        if (value.isValid()) {
            // Out-of-range fills are clamped, so 130 draws a full bar and -5 an empty one.
            const double percent = qBound(0.0, value.toDouble(), 100.0);
            const QRect r = option.rect.adjusted(2, 3, -2, -3);
            painter->setPen(Qt::gray);
            painter->drawRect(r);
            // For a 100 px cell the frame is 96 px wide and a 50 % fill gives int(95 * 50 / 100) =
            // 47 px of green inside the border.
            painter->fillRect(QRect(r.left() + 1, r.top() + 1,
                                    int((r.width() - 1) * percent / 100.0), r.height() - 1),
                              QColor(0x2e, 0x8b, 0x57));
        }
        painter->restore();
    }
};

// Twips to pixels at 96 dpi.
int twips(int t)
{
    // Integer division truncates: 1440 twips give 96 px, 667 give 44 px, 270 give 18 px.
    return t * 96 / 1440;
}

QString number(double v, const QString& separator)
{
    // Ten significant digits with 'g' drop trailing zeros; 2.5 with separator "," becomes "2,5",
    // and an empty separator keeps the point.
    QString text = QString::number(v, 'g', 10);
    return separator.isEmpty() ? text : text.replace(u'.', separator);
}

} // namespace

FrmConfigMachine::FrmConfigMachine(Database& db, Ui& ui, const AppSettings& settings,
                                   Session& session, FrmStock* picker, QWidget* parent)
    : QDialog(parent, Qt::Window), m_ui(ui), m_settings(settings), m_session(session),
      m_picker(picker)
{
    setObjectName(QStringLiteral("FrmConfigMachine"));
    setWindowTitle(QStringLiteral("Configuration machine"));
    m_db = &db;
    m_layout = std::make_unique<MachineLayout>(*m_db, ui, settings);
    m_sheets = std::make_unique<RefillSheets>(*m_db, ui, settings);
    // Without a picker the layout gets an empty selection, so no article is assigned.
    m_layout->ChoisirArticle = [this] {
        return m_picker ? m_picker->choisir(true, false) : ArticleCatalogue::Selection{};
    };
    // The viewer lives only for this call; it is shown modally only when ImprimerEtat2 reports
    // that the report was prepared.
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

    // List view: the machines and the model picture.
    auto* listPage = new QWidget(this);
    // The model reads the layout's machine recordset, so the list shows whatever that recordset
    // holds.
    m_model = new RecordsetModel(&m_layout->machines(), this);
    m_model->setColumns({"NoMachine", "Type", "NbEmplacement", "Location", "Service"},
                        {"Numéro", "Type", "Nbre casier", "Location", "Service"});
    m_list = new QTableView(listPage);
    m_list->setObjectName(QStringLiteral("machinesTableView"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setTabKeyNavigation(false); // Tab goes on to the commands
    // The filter turns Enter on the list into the same action as a double-click.
    m_list->installEventFilter(this);
    m_model->bindSelection(m_list->selectionModel());
    connect(m_list, &QTableView::doubleClicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_DblClick"),
                             [this] { choisirMachine(); });
    });
    // Each move of the recordset's current row redraws the model picture.
    connect(&m_layout->machines(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_RowColChange"),
                             [this] { showPicture(); });
    });
    m_picture = new QLabel(listPage);
    m_picture->setObjectName(QStringLiteral("modelePictureLabel"));
    m_picture->setFixedSize(260, 340);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    auto* listLayout = new QHBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_list, 1);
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
    // Each width is at least 80 px for the label column and 100 px for the others: 900 twips give
    // 60 px and become 80, 2800 give 186 px and stay.
    for (int c = 0; c < 7; ++c)
        m_grid->setColumnWidth(c, qMax(twips(widths[c]), c == 0 ? 80 : 100));
    // The designation takes the room left, so that the grid never scrolls sideways.
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_grid->horizontalHeader()->setMinimumHeight(twips(540));
    m_grid->verticalHeader()->hide();
    // 270 twips are 18 px, raised to a 20 px row height.
    m_grid->verticalHeader()->setDefaultSectionSize(qMax(twips(270), 20));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate is parented to the grid and paints only the gauge column.
    m_grid->setItemDelegateForColumn(GaugeColumn, new GaugeDelegate(m_grid));
    m_grid->setTabKeyNavigation(false);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            [this](int row) { assignerLigne(row); });

    // Page 0 is the list and page 1 the grid; every setCurrentIndex call in this class depends on
    // that order.
    m_views = new QStackedWidget(this);
    m_views->addWidget(listPage);
    m_views->addWidget(m_grid);

    // Each name becomes the hash key and the "<name>PushButton" object name; m_commands.value
    // gives a null pointer for any name not listed here.
    const QList<std::pair<QString, QString>> buttons = {
        {"fermer", "&Fermer"},
        {"modeConfig", "Activer &mode configuration"},
        {"enregistrer", "&Enregistrer configuration"},
        {"remplir", "Fiche de &réapprovisionnement"},
        {"presentation", "Fiche de &présentation des articles"},
        {"etiquettes", "Planche d'é&tiquette des articles"},
        {"rapprochement", "Rappro&chement"},
        {"global", "Fiche &global de réapprovisionnement"},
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
    m_commands.value(QStringLiteral("rapprochement"))
        ->setToolTip(QStringLiteral("Positions dont les emplacements tiennent un autre article que "
                                    "prévu, ou trop d'unités"));
    // Every handler runs inside FailureBoundary::run, each labelled with its own name.
    connect(m_commands.value(QStringLiteral("fermer")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
    });
    connect(m_commands.value(QStringLiteral("modeConfig")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdModeConfig_Click"), [this] {
            m_layout->activerModeConfiguration();
            showLayout();
            m_grid->setFocus();
        });
    });
    connect(m_commands.value(QStringLiteral("enregistrer")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdEnregiConfig_Click"), [this] {
            // A failed save keeps the assignments on screen, to save again or abandon.
            if (m_layout->CmdEnregiConfig_Click() && m_layout->layoutShown())
                m_layout->LoadMode == 1 ? m_layout->LireConfigMachineEtage()
                                        : m_layout->LireConfigMachineColonne();
            showLayout();
        });
    });
    using S = RefillSheets::Sheet;
    // These six buttons each print one sheet kind through imprimer.
    const QList<std::pair<QString, S>> sheets = {{"remplir", S::Remplissage},
                                                 {"presentation", S::Presentation},
                                                 {"etiquettes", S::EtiquettesParPosition},
                                                 {"rapprochement", S::Rapprochement},
                                                 {"global", S::Global},
                                                 {"total", S::TotalArticlesGlobal}};
    // The init-capture copies each sheet into its own lambda.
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
    // Called last, once every widget exists, so the window starts in list view with the first
    // machine current.
    ouvrir();
}

FrmConfigMachine::~FrmConfigMachine() = default;

// Also used by the locker window for its banded rows.
QColor FrmConfigMachine::bandColour()
{
    return QColor(0xF3, 0xC7, 0x85); // &H0085C7F3
}

QColor FrmConfigMachine::extraFloorColour()
{
    return QColor(0xFF, 0x00, 0xFF); // &H00FF00FF
}

void FrmConfigMachine::ouvrir()
{
    // Configuration mode is switched off before retour and refreshCommands, so the mode command
    // comes back enabled when configuration is possible.
    m_layout->ModeConfiguration = false;
    m_layout->retour();
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Fermer"));
    m_views->setCurrentIndex(0);
    setTitle(QString());
    refreshCommands();
    // A recordset left before its first row is moved onto it, so the picture and the list have a
    // current machine.
    if (m_layout->machines().RecordCount() > 0 && m_layout->machines().isBOF())
        m_layout->machines().MoveFirst();
    showPicture();
    m_list->setFocus();
}

void FrmConfigMachine::choisirMachine()
{
    // The immediately invoked lambda limits the hourglass to selectMachine, so it is gone before
    // the locker window or the warning appears.
    const MachineLayout::Selection s = [this] {
        const WindowWidgets::Hourglass hourglass;
        return m_layout->selectMachine();
    }();
    switch (s) {
    case MachineLayout::Selection::Kept:
        return;
    case MachineLayout::Selection::Locker:
        // When the test hook is set, the locker window is never created or shown.
        if (OuvrirCasier) {
            OuvrirCasier(m_layout->CurrentMachine);
        } else {
            // The locker window is created on first use and kept for later lockers.
            if (!m_casier)
                m_casier = std::make_unique<FrmConfigMachineCasier>(*m_db, m_ui, m_settings,
                                                                    m_session, m_picker, this);
            // ouvrir runs the locker window modally; this window comes back to its list once it is
            // closed.
            m_casier->ouvrir(m_layout->CurrentMachine);
        }
        ouvrir();
        return;
    case MachineLayout::Selection::Refused:
        ouvrir();
        return;
    case MachineLayout::Selection::Layout:
        break;
    }
    // In machine view the close button reads "Autre Machine", and fermer then goes back to the
    // list instead of closing.
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Autre Machine"));
    showLayout();
    m_views->setCurrentIndex(1);
    m_grid->setFocus();
    // The cursor starts on the first position's designation column.
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 1);
    // Articles the layout could not match are reported once the grid is shown.
    const QString unknown = m_layout->unknownArticles();
    if (!unknown.isEmpty())
        m_ui.message(unknown, QStringLiteral("Configuration machine"), Ui::Icon::Warning,
                     Ui::Buttons::Ok);
}

// The redraw happens only when an article was really assigned; the cursor is then put back on the
// same row, and the bounds check skips a row that is no longer in the grid.
void FrmConfigMachine::assignerLigne(int row)
{
    FailureBoundary::run(m_ui, QStringLiteral("Grille_DblClick"), [&] {
        if (m_layout->assignerArticle(row))
            showLayout();
        if (row >= 0 && row < m_grid->rowCount())
            m_grid->setCurrentCell(row, 1);
    });
}

// Escape follows fermer, so in list view it accepts the dialog like Fermer rather than rejecting
// it.
void FrmConfigMachine::reject()
{
    // Escape: in machine view, back to the list as "Autre Machine" does.
    FailureBoundary::run(m_ui, QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
}

void FrmConfigMachine::closeEvent(QCloseEvent* event)
{
    // The close box closes the window, after the question about unsaved assignments.
    bool leave = true;
    FailureBoundary::run(m_ui, QStringLiteral("Form_QueryUnload"), [&] {
        // In list view the window always closes; in machine view it closes only when
        // quitterMachine allows it, after going back to the list.
        leave = !m_layout->layoutShown() || m_layout->quitterMachine();
        if (leave && m_layout->layoutShown())
            retourListe();
    });
    // A refused close redraws the grid and ignores the event, so the window stays open on the
    // machine.
    if (!leave) {
        showLayout();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Shared by fermer and closeEvent: retour on the layout, the list page, an empty title, and the
// "Fermer" caption again.
void FrmConfigMachine::retourListe()
{
    m_layout->retour();
    m_views->setCurrentIndex(0);
    setTitle(QString());
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Fermer"));
    refreshCommands();
    m_list->setFocus();
}

void FrmConfigMachine::setTitle(const QString& text)
{
    // A long location is cut to the window's width; the whole text is in the tooltip.
    m_titleText = text;
    // The title gets the window width less 40 px, at least 200 px; a 1000 px window gives 960 px.
    const int width = qMax(200, this->width() - 40);
    m_title->setText(m_title->fontMetrics().elidedText(text, Qt::ElideRight, width));
    m_title->setToolTip(text);
}

void FrmConfigMachine::fermer()
{
    // In machine view the window never closes here; it goes back to the list, or stays on the
    // machine when quitterMachine refuses.
    if (m_layout->layoutShown()) {
        // Unsaved assignments are saved, abandoned, or the user stays on the machine.
        if (!m_layout->quitterMachine()) {
            showLayout();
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

void FrmConfigMachine::imprimer(RefillSheets::Sheet sheet)
{
    const WindowWidgets::Hourglass hourglass;
    // Global and TotalArticlesGlobal cover every machine in the recordset; the other sheets cover
    // only the current machine, with a count of 1.
    const bool one =
        sheet != RefillSheets::Sheet::Global && sheet != RefillSheets::Sheet::TotalArticlesGlobal;
    m_sheets->imprimer(sheet, m_layout->CurrentMachine,
                       one ? 1 : m_layout->machines().RecordCount(), &m_layout->PositionTable);
}

void FrmConfigMachine::showPicture()
{
    // An empty path or an image that fails to load leaves the label blank.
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
    // These five commands exist only for the machine view and are hidden in the list.
    const bool machineView = m_layout->layoutShown();
    for (const char* name :
         {"modeConfig", "remplir", "presentation", "etiquettes", "rapprochement"})
        m_commands.value(QString::fromLatin1(name))->setVisible(machineView);
    // The mode command stays visible but is disabled once configuration mode is on or when the
    // layout refuses it.
    m_commands.value(QStringLiteral("modeConfig"))
        ->setEnabled(m_layout->ConfigurationPossible && !m_layout->ModeConfiguration);
    m_commands.value(QStringLiteral("enregistrer"))->setVisible(m_layout->EnregistrerVisible);
    // Never shown in this window, as in the locker window's place.
    m_commands.value(QStringLiteral("global"))->hide();
    m_commands.value(QStringLiteral("total"))->hide();
}

void FrmConfigMachine::showLayout()
{
    const QVector<MachinePosition>& rows = m_layout->rows();
    // In configuration mode the title also tells the user to double-click a position.
    setTitle(m_layout->ModeConfiguration
                 ? m_layout->title() +
                       QStringLiteral("  —  mode configuration : double-cliquez une position")
                 : m_layout->title());
    // clearContents keeps the column headers and drops every item.
    m_grid->clearContents();
    m_grid->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const MachinePosition& p = rows[i];
        // Units are shown only for counted positions and the amount to load only where the
        // position asks for units; the gauge cell has no text.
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
            // Both number columns are right-aligned.
            if (c >= 4 && c <= 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The label column never gets a background; the extra-floor colour wins over banding.
            if (c >= 1 && p.extraFloor)
                item->setBackground(extraFloorColour());
            else if (c >= 1 && band)
                item->setBackground(bandColour());
            // The fill goes to the delegate as UserRole data and to the tooltip with one decimal,
            // such as "60.0 %".
            if (c == GaugeColumn) {
                item->setData(Qt::UserRole, p.fill());
                item->setToolTip(QStringLiteral("%1 %").arg(QString::number(p.fill(), 'f', 1)));
            }
            m_grid->setItem(i, c, item);
        }
    }
    // The commands are refreshed after each redraw, because the layout may have changed its mode
    // or save flag.
    refreshCommands();
}

bool FrmConfigMachine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter does what a double-click does.
            if (watched == m_list) {
                FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_DblClick"),
                                     [this] { choisirMachine(); });
                return true;
            }
            // On the grid, Enter acts only when there is a current row.
            if (watched == m_grid && m_grid->currentRow() >= 0) {
                assignerLigne(m_grid->currentRow());
                // The key is consumed so it goes no further than this filter.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
