/*
 * A sales journal dialog shows a table of sales from a SalesJournal model, with the receipt text
 * and the detail lines of the current sale under it, plus search modes, a search line and a
 * spreadsheet export. The constructor builds the widgets in a fixed order, then lays them out.
 * Moving the current row fills the receipt and the detail. Header clicks and the radio buttons go
 * through choisirMode to selectMode, which clears the search line under the m_searching guard so
 * that clearing does not start a search. Typed text reaches the journal's Rechercher through
 * rechercher. User-started actions run inside FailureBoundary::run under a label, which keeps
 * their failures out of Qt's event loop.
 */
#include "FrmVente.h"
#include "core/ui/WindowContext.h"

#include "core/ErrorNumbers.h"
#include "core/Periode.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/ui/Calendrier.h"
#include "core/ui/WindowWidgets.h"
#include "reports/ExportVentesXLS.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

// Caption of each detail column and the field read for it from a detail line. The order of the
// entries sets both the detail model's columns and the order in which currentChanged copies
// values, so index 1 (Désignation) is the column that buildDetail stretches.
const struct {
    const char* caption;
    const char* field;
} kDetail[] = {{"Réference", "RefProduit"},  {"Désignation", "Designation"},
               {"Montant TTC", "Montant"},   {"Quantité", "Quantite"},
               {"Eco Taxe", "EcoTaxe"},      {"No IMEI", "NoIMEI"},
               {"No SIM", "NoSIM"},          {"No Série Recharge", "NoSerieRecharge"},
               {"No Commande", "NoCommande"}};

} // namespace

namespace
{
// A column as wide as its caption and its widest value.
void fitColumn(QTableView* view, int column, const QString& widest)
{
    // Takes the wider of the sample text plus a 12-pixel margin and the header's size hint plus 4,
    // so the caption is never cut. For example, a text measuring 100 pixels under a header hinting
    // 120 gives max(112, 124) = 124.
    const int text = view->fontMetrics().horizontalAdvance(widest) + 12;
    view->setColumnWidth(column, qMax(text, view->horizontalHeader()->sectionSizeHint(column) + 4));
}
} // namespace

// The dialog keeps references to the context's ui and settings and a pointer to its database, so
// all three must outlive it.
FrmVente::FrmVente(const WindowContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window), m_ui(context.ui), m_settings(context.settings)
{
    setObjectName(QStringLiteral("FrmVente"));
    setWindowTitle(QStringLiteral("Détail de consomation"));
    m_db = &context.db;
    // The journal must exist before buildList, which sets it as the list's model and connects to
    // its reset signal.
    m_journal = std::make_unique<SalesJournal>(*m_db, context.settings, context.connector);
    // By default the desktop opens the workbook and the call returns false when no program can. It
    // is a public member, so a caller can swap in another opener.
    ouvrirClasseur = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    // arrange and the tab order use the widgets of all four builders, so it must come last.
    buildList();
    buildSearch();
    buildDetail();
    buildCommands();
    arrange();
    resize(1000, 700);
}

// The list of sales, its columns fitted to the screen and its header choosing the search.
void FrmVente::buildList()
{
    m_ventes = new QTableView(this);
    m_ventes->setObjectName(QStringLiteral("ventesTableView"));
    // The view does not own the journal; m_journal keeps it alive for the dialog's lifetime.
    m_ventes->setModel(m_journal.get());
    m_ventes->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ventes->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ventes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the detail; the arrows move through the sales.
    m_ventes->setTabKeyNavigation(false);
    // Rows are one text line high plus 6 pixels.
    m_ventes->verticalHeader()->setDefaultSectionSize(m_ventes->fontMetrics().height() + 6);
    m_ventes->verticalHeader()->hide();
    m_ventes->horizontalHeader()->setSectionsClickable(true);
    // Each column as wide as its caption and its widest value (19-digit card and remittance
    // numbers whole); the receipt's first line takes what is left of 1024 pixels.
    const QString dateTime = QStringLiteral("00/00/0000 00:00:00");
    const QString nineteen(19, u'0');
    fitColumn(m_ventes, 0, QStringLiteral("0000000"));
    fitColumn(m_ventes, 1, dateTime);
    fitColumn(m_ventes, 2, nineteen);
    fitColumn(m_ventes, 3, QStringLiteral("MACHINE-00"));
    fitColumn(m_ventes, 5, nineteen);
    fitColumn(m_ventes, 6, dateTime);
    // Column 4 is not fitted; it stretches over whatever width the fitted columns leave.
    m_ventes->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    // Only the date column (1) and the card column (2) switch the search mode; clicks on the other
    // headers do nothing. Going through choisirMode keeps failures behind the boundary.
    connect(m_ventes->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 1)
            choisirMode(SalesJournal::Mode::Date);
        else if (section == 2)
            choisirMode(SalesJournal::Mode::Client);
    });
    // This needs the model already set, because the view creates its selection model in setModel.
    connect(m_ventes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { currentChanged(current.row()); });
    // After a reset, the current row is moved to the first sale so that the receipt and the detail
    // follow it. With no rows, this handler selects nothing.
    connect(m_journal.get(), &QAbstractItemModel::modelReset, this, [this] {
        // The selection model of a reset model: reconnect nothing, only follow the row.
        if (m_journal->rowCount() > 0)
            m_ventes->setCurrentIndex(m_journal->index(0, 0));
    });
}

// The search modes and the search line.
void FrmVente::buildSearch()
{
    m_date = new QRadioButton(QStringLiteral("&Date"), this);
    m_date->setObjectName(QStringLiteral("dateRadioButton"));
    m_client = new QRadioButton(QStringLiteral("No &CB"), this);
    m_client->setObjectName(QStringLiteral("noCbRadioButton"));
    m_nom = new QRadioButton(QStringLiteral("Nom"), this);
    m_nom->setObjectName(QStringLiteral("nomRadioButton"));
    // Hidden, but still connected; selectMode checks this button for any mode other than Date and
    // Client.
    m_nom->hide();
    connect(m_date, &QRadioButton::clicked, this,
            [this] { choisirMode(SalesJournal::Mode::Date); });
    connect(m_client, &QRadioButton::clicked, this,
            [this] { choisirMode(SalesJournal::Mode::Client); });
    connect(m_nom, &QRadioButton::clicked, this, [this] { choisirMode(SalesJournal::Mode::Nom); });
    m_recherche = new QLineEdit(this);
    m_recherche->setObjectName(QStringLiteral("rechercheLineEdit"));
    // eventFilter empties the field on a click and, in Date mode, keeps out characters that cannot
    // appear in a date.
    m_recherche->installEventFilter(this);
    // Each change of text searches. rechercher ignores the changes the dialog makes itself while
    // m_searching is set.
    connect(m_recherche, &QLineEdit::textChanged, this, [this](const QString& text) {
        FailureBoundary::run(m_ui, QStringLiteral("TextRecherche_Change"),
                             [&] { rechercher(text); });
    });
}

// The receipt and the lines of the current sale.
void FrmVente::buildDetail()
{
    m_ticket = new QPlainTextEdit(this);
    m_ticket->setObjectName(QStringLiteral("ticketPlainTextEdit"));
    m_ticket->setReadOnly(true);
    m_ticket->setTabChangesFocus(true);
    m_ticket->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    // One column for each kDetail entry, captioned from it.
    m_detailModel = new QStandardItemModel(0, int(std::size(kDetail)), this);
    for (int c = 0; c < int(std::size(kDetail)); ++c)
        m_detailModel->setHorizontalHeaderItem(
            c, new QStandardItem(QString::fromUtf8(kDetail[c].caption)));
    m_detail = new QTableView(this);
    m_detail->setObjectName(QStringLiteral("detailTableView"));
    m_detail->setModel(m_detailModel);
    m_detail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_detail->setTabKeyNavigation(false);
    m_detail->verticalHeader()->hide();
    // Every detail column on screen: numbers at their width, the designation takes the rest.
    const struct {
        int column;
        const char* widest;
    } detailWidths[] = {{0, "0000000"},
                        {2, "0 000,00"},
                        {3, "000"},
                        {4, "000,00"},
                        {5, "000000000000000"},
                        {6, "00000000000000000000"},
                        {7, ""},
                        {8, ""}};
    for (const auto& d : detailWidths)
        fitColumn(m_detail, d.column, QString::fromLatin1(d.widest));
    m_detail->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // No column can be dragged narrower than 40 pixels.
    m_detail->horizontalHeader()->setMinimumSectionSize(40);
    // The detail keeps room for all its columns and a designation.
    int detailWidth = 150 + 2 * m_detail->frameWidth(); // the designation's share
    for (const auto& d : detailWidths)
        detailWidth += m_detail->columnWidth(d.column);
    m_detail->setMinimumWidth(detailWidth);
}

void FrmVente::buildCommands()
{
    m_export = WindowWidgets::makeButton(this, QStringLiteral("&Export Excel"),
                                         QStringLiteral("exportPushButton"));
    // The workbook carries the whole card numbers.
    m_export->setVisible(!m_settings.MaskCardNumbers);
    // Export failures are reported under the CmdExport_Click label instead of escaping the click.
    connect(m_export, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("CmdExport_Click"),
                             [this] { CmdExport_Click(); });
    });
    auto* fermer = m_fermer = WindowWidgets::makeButton(this, QStringLiteral("&Fermer"),
                                                        QStringLiteral("fermerPushButton"));
    // Fermer only hides the dialog, so the widgets and the journal persist, and the next showing
    // re-reads the list in showEvent.
    connect(fermer, &QPushButton::clicked, this, &QDialog::hide);
}

// List, detail and receipt one above the other, the commands under them.
void FrmVente::arrange()
{
    // Each label's & letter, with setBuddy, moves the focus to the widget it names.
    auto* rechercherLabel = new QLabel(QStringLiteral("&Rechercher:"), this);
    rechercherLabel->setBuddy(m_recherche);
    auto* titre = new QLabel(QStringLiteral("&Liste des consomations"), this);
    titre->setBuddy(m_ventes);
    QFont bold = titre->font();
    bold.setBold(true);
    titre->setFont(bold);
    auto* ticketLabel = new QLabel(QStringLiteral("T&icket:"), this);
    ticketLabel->setBuddy(m_ticket);
    auto* detailLabel = new QLabel(QStringLiteral("Dé&tail"), this);
    detailLabel->setBuddy(m_detail);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_date);
    searchRow->addWidget(m_client);
    searchRow->addWidget(m_nom);
    searchRow->addSpacing(16);
    searchRow->addWidget(rechercherLabel);
    searchRow->addWidget(m_recherche, 1);
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(titre);
    topLayout->addLayout(searchRow);
    topLayout->addWidget(m_ventes, 1);
    // List, detail and receipt one above the other, each the whole width: the detail's nine
    // columns and the 19-digit numbers fit 1024 pixels.
    auto* detailPane = new QWidget(this);
    auto* detailBox = new QVBoxLayout(detailPane);
    detailBox->setContentsMargins(0, 0, 0, 0);
    detailBox->addWidget(detailLabel);
    detailBox->addWidget(m_detail, 1);
    auto* ticketPane = new QWidget(this);
    auto* ticketBox = new QVBoxLayout(ticketPane);
    ticketBox->setContentsMargins(0, 0, 0, 0);
    ticketBox->addWidget(ticketLabel);
    ticketBox->addWidget(m_ticket, 1);
    // With stretch factors 4:2:2, the list takes half of any extra height, and the detail and the
    // receipt a quarter each. Panes cannot be collapsed to nothing.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(detailPane);
    splitter->addWidget(ticketPane);
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(m_fermer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    // The explicit tab order leaves out the hidden Nom button.
    setTabOrder(m_date, m_client);
    setTabOrder(m_client, m_recherche);
    setTabOrder(m_recherche, m_ventes);
    setTabOrder(m_ventes, m_detail);
    setTabOrder(m_detail, m_ticket);
    setTabOrder(m_ticket, m_export);
    setTabOrder(m_export, m_fermer);
}

FrmVente::~FrmVente() = default;

// The two steps run under separate boundaries, so a failed requery still resets the mode and the
// search line.
void FrmVente::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing: Date mode and the list read again, but for the first, which the window
    // read when it was built (on a server, a second count of millions of sales).
    if (!m_readSinceShown)
        FailureBoundary::run(m_ui, QStringLiteral("Form_Activate"),
                             [this] { m_journal->Requery(); });
    // From now on, every later showing re-reads the list.
    m_readSinceShown = false;
    FailureBoundary::run(m_ui, QStringLiteral("Form_Activate"),
                         [this] { selectMode(SalesJournal::Mode::Date); });
}

void FrmVente::choisirMode(SalesJournal::Mode mode)
{
    FailureBoundary::run(m_ui, QStringLiteral("Option_Click"), [&] { selectMode(mode); });
}

// The radio is checked here because a header click changes the mode without touching the buttons.
// Any mode other than Date or Client checks Nom.
void FrmVente::selectMode(SalesJournal::Mode mode)
{
    (mode == SalesJournal::Mode::Date     ? m_date
     : mode == SalesJournal::Mode::Client ? m_client
                                          : m_nom)
        ->setChecked(true);
    m_recherche->setFocus();
    // The clear emits textChanged with an empty text. The guard makes rechercher ignore it, and
    // the journal gets the new mode only after the line is empty.
    m_searching = true;
    m_recherche->clear();
    m_searching = false;
    m_journal->setMode(mode);
}

void FrmVente::rechercher(const QString& text)
{
    // Skips the changes the dialog makes itself, and skips searching an empty journal.
    if (m_searching || m_journal->rowCount() == 0)
        return;
    try {
        // A negative row means not found, which leaves the current sale as it was. A found row
        // becomes current and is scrolled to the top of the view.
        const int row = m_journal->Rechercher(text);
        if (row >= 0) {
            m_ventes->setCurrentIndex(m_journal->index(row, 0));
            m_ventes->scrollTo(m_journal->index(row, 0), QAbstractItemView::PositionAtTop);
        }
    } catch (const AppException&) {
        // A text that cannot be searched empties the field.
        m_searching = true;
        // Guarded like selectMode's clear, so the emptied text does not start another search.
        m_recherche->clear();
        m_searching = false;
    }
}

void FrmVente::currentChanged(int row)
{
    // A negative row comes from an invalid current index, for instance after a reset; nothing is
    // shown for it.
    if (row < 0)
        return;
    // The receipt is set outside the boundary, so it updates even when reading the detail fails.
    m_ticket->setPlainText(m_journal->value(row, QStringLiteral("Ticket")).toString());
    FailureBoundary::run(m_ui, QStringLiteral("DataGrid1_RowColChange"), [&] {
        const auto lines = m_journal->DetailLines(row);
        if (!lines)
            return; // a sale without key keeps the lines shown
        // Old lines are dropped before appending, so the table holds only this sale's lines.
        m_detailModel->setRowCount(0);
        for (const auto& r : lines->rows) {
            QList<QStandardItem*> items;
            for (const auto& c : kDetail) {
                // Each value is looked up by field name in the result's columns, in kDetail's
                // order, so the columns of the result can come in any order.
                const QVariant v = r[lines->columnIndex(QString::fromLatin1(c.field))];
                auto* item = new QStandardItem;
                item->setData(v, Qt::DisplayRole);
                items << item;
            }
            m_detailModel->appendRow(items);
        }
    });
}

bool FrmVente::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_recherche) {
        // The event is not consumed, so the press still places the cursor. Clearing fires
        // textChanged without the guard, so rechercher runs on the empty text.
        if (event->type() == QEvent::MouseButtonPress)
            m_recherche->clear(); // a click empties the field
        if (event->type() == QEvent::KeyPress && m_journal->mode() == SalesJournal::Mode::Date) {
            const QString t = static_cast<QKeyEvent*>(event)->text();
            // Printable keys (code 33 and up) other than digits, / and : are swallowed. Space
            // (32), control keys and keys with no text, such as arrows, pass. For example, "a" is
            // dropped while "5" and "/" go through.
            if (!t.isEmpty() && t[0].unicode() >= 33 &&
                !QStringLiteral("0123456789/:").contains(t[0]))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmVente::CmdExport_Click()
{
    // The period chooser opens on last month. Cancelling it returns before anything is written.
    const auto p = Calendrier::Choisir(Periode::LeMoisDernier(QDate::currentDate()), this);
    if (!p)
        return;
    bool inDocuments = false;
    // Destination is outside the try, so its failures reach the caller. inDocuments tells the code
    // whether the application folder was replaced by the documents folder.
    const QString path = ExportVentesXLS::Destination(m_settings, &inDocuments);
    try {
        ExportVentesXLS::Result r;
        {
            // The hourglass ends with this block, so the cursor is back before any message box
            // appears.
            const WindowWidgets::Hourglass hourglass;
            r = ExportVentesXLS::Exporter(*m_db, *p, path);
        }
        QStringList said;
        // For example, a result of 70000 lines on 2 sheets adds "70000 lignes sur 2 feuilles". A
        // single sheet adds nothing.
        if (r.sheets > 1)
            said << QStringLiteral("%1 lignes sur %2 feuilles").arg(r.lines).arg(r.sheets);
        if (inDocuments)
            said << QStringLiteral("Le dossier de l'application n'est pas accessible en écriture : "
                                   "le classeur est enregistré dans %1")
                        .arg(path);
        // Without a spreadsheet program nothing would open: the user learns where it is.
        if (ouvrirClasseur && !ouvrirClasseur(path) && !inDocuments)
            said << QStringLiteral("Aucun programme n'a pu ouvrir le classeur : il est enregistré "
                                   "dans %1")
                        .arg(path);
        // Nothing is shown when the export went as expected and the workbook opened.
        if (!said.isEmpty())
            m_ui.message(said.join(u'\n'), QString(), Ui::Icon::Information);
    } catch (const AppException& e) {
        // A denied permission is shown as a plain message with its description and number. Every
        // other error goes to the error report.
        if (e.number() == ErrorNumbers::PermissionDenied)
            m_ui.message(QStringLiteral("%1 %2").arg(e.description()).arg(e.number()));
        else
            ErrorReport::ReportError(m_ui, QStringLiteral("CmdExport_Click"), e);
    }
}
