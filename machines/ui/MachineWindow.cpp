/*
 * Shared base of the machine window and the locker window: the subclass calls buildTitle,
 * buildMachineList and buildCommands, then assemble, which places the title above a stacked widget
 * (list page at index 0, machine page at index 1) beside the buttons in the order they were built.
 * Commands are found by name, and onCommand runs each one inside FailureBoundary under its context
 * text. showMachineView and retourListe switch pages, rename "fermer" and hide or show "tournee"
 * and "tout". Every exit (fermer, reject, closeEvent) goes through the pure virtual hooks
 * machineShown and leaveMachine, so each subclass decides what unsaved work means.
 */
#include "MachineWindow.h"

#include "FrmTournee.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/ArticlePicker.h"
#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowWidgets.h"
#include "machines/RoundPreparation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

namespace
{
// The machine list's columns.
enum ListColumn { Numero, Type, NbCasier, Lieu, Service };
} // namespace

// Qt::Window makes the dialog a top-level window with its own frame, even though it has a parent.
MachineWindow::MachineWindow(const WindowContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window), m_context(context), m_ui(context.ui),
      m_settings(context.settings), m_db(&context.db)
{
    setWindowTitle(QStringLiteral("Configuration machine"));
}

MachineWindow::~MachineWindow() = default;

void MachineWindow::buildTitle()
{
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titreLabel"));
    QFont bold = m_title->font();
    bold.setBold(true);
    // The title is bold and two points larger than the label's default font.
    bold.setPointSize(bold.pointSize() + 2);
    m_title->setFont(bold);
    // The label follows the window's width; the text is cut to it, never the window widened.
    m_title->setMinimumWidth(1);
}

QTableView* MachineWindow::buildMachineList(Recordset& machines, QWidget* parent)
{
    m_model = new RecordsetModel(&machines, this);
    // The five fields follow the order of ListColumn, so each enum value is also the view's column
    // number; the captions are given in that same order.
    m_model->setColumns({"NoMachine", "Type", "NbEmplacement", "Location", "Service"},
                        {"Numéro", "Type", "Nbre casier", "Location", "Service"});
    m_list = new QTableView(parent);
    m_list->setObjectName(QStringLiteral("machinesTableView"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several machines make a round: Ctrl and Shift add to the selection.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    // The numbers as wide as their captions; the location takes the room left.
    QHeaderView* header = m_list->horizontalHeader();
    const QFontMetrics metrics(header->font());
    // Each of these columns gets its caption's pixel width plus 24 for the header's margins, so a
    // caption 40 px wide gives a column of 64 px.
    for (const int c : {Numero, Type, NbCasier})
        m_list->setColumnWidth(
            c, metrics.horizontalAdvance(
                   m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                   24);
    // The service as wide as its longest name, within reason: the location comes first.
    m_list->resizeColumnToContents(Service);
    // The service column is capped at fourteen widths of "M": with an "M" of 10 px, a name needing
    // 200 px is cut to 140 px.
    m_list->setColumnWidth(Service, qMin(m_list->columnWidth(Service),
                                         metrics.horizontalAdvance(QStringLiteral("M")) * 14));
    header->setSectionResizeMode(Lieu, QHeaderView::Stretch);
    // Without this the last column, Service, would take the spare width that Lieu is meant to
    // have.
    header->setStretchLastSection(false);
    m_list->verticalHeader()->hide();
    m_list->setTabKeyNavigation(false); // Tab goes on to the commands
    // The filter on the view receives Enter key presses; the filter on the viewport receives the
    // cells' tooltip events, which Qt sends to the viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_model->bindSelection(m_list->selectionModel());
    // A double-click goes through the same protected path as Enter, so a failure returns the
    // window to the list.
    connect(m_list, &QTableView::doubleClicked, this, [this] { choisirMachineProtege(); });
    return m_list;
}

void MachineWindow::buildCommands(const QList<std::pair<QString, QString>>& buttons)
{
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(caption, this);
        // The object name is the command name plus "PushButton", so "fermer" becomes
        // "fermerPushButton".
        b->setObjectName(name + QStringLiteral("PushButton"));
        // A repeated name replaces the earlier button in the hash, but both buttons stay in the
        // column.
        m_commands.insert(name, b);
        m_commandOrder << b;
    }
}

void MachineWindow::assemble(QWidget* listPage, QWidget* machinePage)
{
    m_views = new QStackedWidget(this);
    // The page order matters: showMachineView selects index 1 and retourListe selects index 0.
    m_views->addWidget(listPage);
    m_views->addWidget(machinePage);
    auto* column = new QVBoxLayout;
    for (QPushButton* b : std::as_const(m_commandOrder))
        column->addWidget(b);
    column->addStretch(1);
    auto* body = new QHBoxLayout;
    // Stretch factor 1 gives all extra width to the views, and the button column keeps its natural
    // width.
    body->addWidget(m_views, 1);
    body->addLayout(column);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addLayout(body, 1);
    resize(1000, 700);
    setMinimumSize(800, 500);
    // The round command is wired only when the subclass built a "tournee" button.
    if (m_commands.contains(QStringLiteral("tournee")))
        onCommand(QStringLiteral("tournee"), QStringLiteral("Préparation de tournée"),
                  [this] { preparerTournee(); });
    // Every machine in one round; the list keeps the keyboard for Ctrl to take some out.
    if (QPushButton* tout = m_commands.value(QStringLiteral("tout")))
        connect(tout, &QPushButton::clicked, this, [this] {
            m_list->selectAll();
            m_list->setFocus();
        });
}

QList<int> MachineWindow::machinesChoisies() const
{
    QList<int> list;
    // selectedRows(Numero) yields one index in the number column for each fully selected row; a
    // value that is not a number becomes 0.
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows(Numero))
        list << i.data().toInt();
    return list;
}

void MachineWindow::preparerTournee()
{
    // preparer shows its window modally, so the next lines run only after the round window has
    // closed.
    FrmTournee::preparer(machinesChoisies(), m_context, this);
    // The keyboard comes back to the list once the round is closed.
    activateWindow();
    m_list->setFocus();
}

void MachineWindow::onCommand(const QString& name, const QString& context,
                              std::function<void()> operation)
{
    connect(
        m_commands.value(name), &QPushButton::clicked, this,
        [this, context, op = std::move(operation)] { FailureBoundary::run(m_ui, context, op); });
}

void MachineWindow::connectSheets(RefillSheets& sheets)
{
    // The sheets object calls this callback with the template, the title and the rows; the preview
    // always reads the table "ARemplissageMachine".
    sheets.ImprimerEtat = [this](const QString& modele, const QString& titre,
                                 const ResultTable& rows) {
        ReportRequest r;
        r.modele = modele;
        r.titre = titre;
        r.table = QStringLiteral("ARemplissageMachine");
        r.rows = rows;
        m_context.reports.preview(r, this);
        // The keyboard comes back here once the viewer is closed.
        activateWindow();
    };
}

void MachineWindow::onSheet(const QString& name, RefillSheets::Sheet sheet)
{
    const QString context = RefillSheets::spec(sheet).context;
    // A sheet with no context of its own reports its failures under "CreerEtatRemplissageMach".
    onCommand(name, context.isEmpty() ? QStringLiteral("CreerEtatRemplissageMach") : context,
              [this, sheet] {
                  // A sheet never shows an old plan without a word.
                  if (machineShown()) {
                      const bool print = saveBeforeSheet();
                      // The redraw comes after the question whether the user saved or abandoned,
                      // so the screen matches the plan before the sheet, or before nothing.
                      redraw();
                      if (!print)
                          return;
                  }
                  imprimer(sheet);
              });
}

void MachineWindow::imprimerFiche(RefillSheets& sheets, RefillSheets::Sheet sheet, int machine,
                                  int count, const PositionTable* table)
{
    const RefillSheets::Printout p = [&] {
        // The immediately invoked lambda limits the hourglass to the preparation, so it is gone
        // before the warning or the viewer appears.
        const WindowWidgets::Hourglass hourglass;
        return sheets.preparer(sheet, machine, count, table);
    }();
    if (!p.skipped.isEmpty())
        m_ui.message(QStringLiteral("Machines absentes de la fiche :\r\n") +
                         p.skipped.join(QStringLiteral("\r\n")),
                     QString(), Ui::Icon::Warning, Ui::Buttons::Ok);
    // Without connectSheets the callback is empty, and the sheet is prepared but never shown.
    if (sheets.ImprimerEtat)
        sheets.ImprimerEtat(p.modele, p.titre, p.rows);
}

void MachineWindow::verifierConfiguration(const std::function<void()>& check)
{
    FailureBoundary::run(m_ui, QStringLiteral("VerifierMachineVide"), check);
    // The commands are refreshed whether the check passed or failed, so they always match the
    // configuration mode that results.
    refreshCommands();
}

std::function<ArticleCatalogue::Selection()> MachineWindow::articlePicker()
{
    return [this] {
        const ArticleChoice c = m_context.articles.choose(ArticlePicker::For::Machine);
        ArticleCatalogue::Selection s;
        // accepted is copied as it stands, so the caller can tell a cancelled choice from a chosen
        // article.
        s.accepted = c.accepted;
        s.CodeArticleEPI = c.code;
        s.ReferenceEPI = c.reference;
        s.DeignationEPI = c.designation;
        s.RefFourEPI = c.refFournisseur;
        return s;
    };
}

void MachineWindow::showMachineView(QWidget* focus, const QString& unknownArticles)
{
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Autre Machine"));
    // The round's commands are the list's.
    for (const char* name : {"tournee", "tout"})
        if (QPushButton* b = m_commands.value(QLatin1String(name)))
            b->hide();
    // The machine is drawn before its page becomes visible, so nothing of the previous state
    // shows.
    redraw();
    m_views->setCurrentIndex(1);
    focus->setFocus();
    // The warning comes after the page switch, so the user sees the machine behind it.
    if (!unknownArticles.isEmpty())
        m_ui.message(unknownArticles, QStringLiteral("Configuration machine"), Ui::Icon::Warning,
                     Ui::Buttons::Ok);
}

void MachineWindow::retourListe()
{
    // The machine is dropped first, so no pending state stays behind when the list comes back.
    dropMachine();
    m_views->setCurrentIndex(0);
    setTitle(QString());
    m_commands.value(QStringLiteral("fermer"))->setText(QStringLiteral("&Fermer"));
    for (const char* name : {"tournee", "tout"})
        if (QPushButton* b = m_commands.value(QLatin1String(name)))
            b->show();
    refreshCommands();
    m_list->setFocus();
}

void MachineWindow::choisirMachineProtege()
{
    if (!FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_DblClick"),
                              [this] { choisirMachine(); }))
        retourListe();
}

void MachineWindow::setTitle(const QString& text)
{
    m_titleText = text;
    elideTitle();
}

void MachineWindow::elideTitle()
{
    // A long location is cut to the window's width; the whole text is in the tooltip.
    const int width = qMax(200, this->width() - 40);
    m_title->setText(m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, width));
    m_title->setToolTip(m_title->text() == m_titleText ? QString() : m_titleText);
}

void MachineWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Resize events can arrive before buildTitle has created the label.
    if (m_title)
        elideTitle();
}

void MachineWindow::fermer()
{
    if (machineShown()) {
        // Unsaved assignments are saved, abandoned, or the user stays on the machine.
        if (!leaveMachine()) {
            redraw();
            return;
        }
        retourListe();
        return;
    }
    // The window closes only from the list view: beforeClosing runs, then articles.release(), then
    // accept.
    beforeClosing();
    m_context.articles.release();
    accept();
}

void MachineWindow::reject()
{
    // Escape goes through fermer instead of QDialog::reject, so in machine view it returns to the
    // list rather than closing the dialog.
    FailureBoundary::run(m_ui, QStringLiteral("CmdFermer_Click"), [this] { fermer(); });
}

void MachineWindow::closeEvent(QCloseEvent* event)
{
    // The close box closes the window, after the question about unsaved assignments; a
    // failed save keeps it open, the assignments on screen.
    bool leave = false;
    // If the boundary catches a failure before leave is set, leave stays false and the window
    // stays open.
    FailureBoundary::run(m_ui, QStringLiteral("Form_QueryUnload"), [&] {
        leave = !machineShown() || leaveMachine();
        if (leave && machineShown())
            retourListe();
    });
    if (!leave) {
        redraw();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool MachineWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter does what a double-click does.
            choisirMachineProtege();
            // Returning true consumes the key, so it reaches neither the view nor the dialog's
            // default button.
            return true;
        }
    }
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::ToolTip) {
        // A text cut in its column is shown whole under the pointer.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_list->indexAt(help->pos());
        const QString text = index.data(Qt::DisplayRole).toString();
        // 8 px is allowed for the cell's padding: text 130 px wide in a cell 120 px wide exceeds
        // 112, so the tooltip shows.
        if (index.isValid() &&
            m_list->fontMetrics().horizontalAdvance(text) > m_list->visualRect(index).width() - 8)
            QToolTip::showText(help->globalPos(), text, m_list->viewport());
        else
            QToolTip::hideText();
        // Every tooltip event on the viewport is consumed, so only this whole-text tooltip ever
        // appears over the cells.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
