/*
 * Builds the dashboard window and fills it from a TableauDeBord::Data read on a background task.
 * "Actualiser" starts the reading, and done() receives the result. On success, done() stores it in
 * m_data and fills every table and label through afficher(). Rows of the machines and alerts
 * tables are indices into m_data's vectors, so selection, round preparation and opening a machine
 * or an article all look up m_data. Actions outside the window are callbacks, called only when
 * set, inside FailureBoundary::run so a failure is reported rather than escaping. Closing waits
 * for a reading in progress.
 */
#include "FrmTableauDeBord.h"
#include "core/ui/WindowContext.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Periode.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/ui/WindowWidgets.h"
#include "dashboard/Resume.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

using WindowWidgets::makeButton;

namespace
{

// A read-only table selected by whole rows. Tab leaves the table instead of moving between cells,
// and rows are 20 pixels high with no row header.
QTableWidget* makeTable(const QString& name, const QStringList& headers, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setTabKeyNavigation(false);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setStretchLastSection(false);
    return t;
}

// The widest a column of the machines grows to, in pixels, but the location's.
constexpr int kMaxColumn = 180;
// The machines shown without scrolling at 1024 x 768: the demonstration's fleet.
constexpr int kMachinesShown = 8;

// A number is right-aligned; anything else keeps the default alignment.
QTableWidgetItem* cell(const QVariant& v, bool number = false)
{
    auto* item = new QTableWidgetItem(v.isNull() ? QString() : v.toString());
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The consumption bars, drawn by the report engine's own chart and fitted to the widget.
const char* kChartTemplate = R"(
[rapport]
tables = Conso
page = A4 paysage
marges = 0 0 0 0
details = non

[graphique]
categorie = Mois
valeur = Quantite
titre = Quantités des 13 derniers mois
hauteur = 60
)";

} // namespace

// Shows the monthly quantities as the report engine's bar chart. It lays out a one-page report
// from kChartTemplate, keeps only the region around the bars, and scales that region to fit the
// widget.
class ConsumptionChart : public QWidget
{
public:
    explicit ConsumptionChart(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("consommationChart"));
        setMinimumHeight(110);
    }
    // The table's columns must be named as the template's categorie and valeur, Mois and Quantite,
    // for the chart to find them. The tooltip lists every month with its value.
    void setMonths(const QVector<TableauDeBord::MonthConsumption>& months)
    {
        ResultTable t;
        for (const char* name : {"Mois", "Quantite"}) {
            ResultColumn c;
            c.name = QString::fromLatin1(name);
            t.columns.append(c);
        }
        QStringList tip;
        const QLocale fr;
        for (const TableauDeBord::MonthConsumption& m : months) {
            const QString month = m.month.toString(QStringLiteral("MM/yy"));
            t.rows.append({month, m.quantity});
            tip << QStringLiteral("%1 : %2 unités, %3 € au prix d'achat")
                       .arg(month, fr.toString(m.quantity),
                            fr.toString(m.value.toDouble(), 'f', 2));
        }
        setToolTip(tip.join(u'\n'));
        // Reset before building, so a parse or layout failure leaves an empty layout and
        // paintEvent draws nothing.
        m_layout = {};
        ReportTemplate tpl;
        QString error;
        if (!ReportTemplate::parseText(QString::fromUtf8(kChartTemplate), QStringLiteral("Conso"),
                                       &tpl, &error) ||
            !ReportLayout::build(tpl, {t}, &m_layout, &error))
            m_layout = {};
        // The bars, with the title and the labels around them; the rest of the page is not
        // the chart's.
        m_bounds = QRectF();
        update();
        if (m_layout.pages.isEmpty())
            return;
        const auto& items = m_layout.pages.first().items;
        // The union of every bar rectangle, in the layout's units.
        QRectF bars;
        for (const ReportLayout::Item& i : items)
            if (i.kind == ReportLayout::Item::Bar)
                bars = bars.isNull() ? i.rect.normalized() : bars.united(i.rect.normalized());
        // A margin around the bars wide enough to catch the title above and the month labels
        // below.
        const QRectF around = bars.adjusted(-5, -15, 5, 10);
        // Any item touching that margin is kept whole, so a title only partly inside still widens
        // the bounds to its full size.
        for (const ReportLayout::Item& i : items)
            if (around.intersects(i.rect.normalized()))
                m_bounds =
                    m_bounds.isNull() ? i.rect.normalized() : m_bounds.united(i.rect.normalized());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Nothing to draw without a layout or with empty bounds; the widget keeps its background.
        if (m_layout.pages.isEmpty() || m_bounds.width() <= 0 || m_bounds.height() <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        // Pixels per millimetre: the chart's items fill the widget.
        const double k = std::min(width() / m_bounds.width(), height() / m_bounds.height());
        p.translate(-m_bounds.left() * k, -m_bounds.top() * k);
        // k * 25.4 turns pixels per millimetre into pixels per inch.
        m_layout.paint(0, p, k * 25.4);
    }

private:
    ReportLayout m_layout;
    QRectF m_bounds;
};

// The machines take 3 parts of the height and the alerts and consumption row 2. arrange() and
// wire() need every widget built first.
FrmTableauDeBord::FrmTableauDeBord(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_db(context.db), m_ui(context.ui), m_settings(context.settings),
      m_connect(context.connector)
{
    setObjectName(QStringLiteral("FrmTableauDeBord"));
    setWindowTitle(QStringLiteral("Tableau de bord"));
    resize(1000, 720);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(buildState());
    // The visit list first: it takes the height the lists below can spare.
    outer->addWidget(buildMachines(), 3);
    auto* lower = new QHBoxLayout;
    lower->addWidget(buildAlerts(), 3);
    lower->addWidget(buildConsumption(), 2);
    outer->addLayout(lower, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(buildSynchro(), 3);
    bottom->addWidget(buildOrders(), 2);
    outer->addLayout(bottom);
    arrange();
    wire();
}

// The state of the reading, "Actualiser" and "Fermer". Enter in a list opens its line:
// no button takes it.
QLayout* FrmTableauDeBord::buildState()
{
    auto* top = new QHBoxLayout;
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("etatLabel"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    // Range 0 to 0 makes the bar move without showing a value.
    m_progress->setRange(0, 0); // the reading does not know its length
    m_progress->setMaximumWidth(200);
    m_progress->hide();
    m_actualiser =
        makeButton(this, QStringLiteral("&Actualiser"), QStringLiteral("actualiserPushButton"));
    m_fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    top->addWidget(m_state, 1);
    top->addWidget(m_progress);
    top->addWidget(m_actualiser);
    top->addWidget(m_fermer);
    return top;
}

// The machines to visit and the commands of a round.
QGroupBox* FrmTableauDeBord::buildMachines()
{
    auto* machinesBox = new QGroupBox(QStringLiteral("Machines à visiter"), this);
    auto* machinesLayout = new QVBoxLayout(machinesBox);
    m_machines = makeTable(
        QStringLiteral("machinesTableWidget"),
        {QStringLiteral("N°"), QStringLiteral("Emplacement"), QStringLiteral("Chargement"),
         QStringLiteral("Remplissage"), QStringLiteral("Présents"), QStringLiteral("Capacité"),
         QStringLiteral("A apporter"), QStringLiteral("Vide le"), QStringLiteral("Article")},
        machinesBox);
    // Several machines make a round (Ctrl or Shift with a click or the arrows).
    m_machines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the location column stretches; the others are sized in afficher().
    m_machines->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Sets the minimum height before any row exists, from the default row height.
    showRows(kMachinesShown);
    machinesLayout->addWidget(m_machines);
    auto* roundRow = new QHBoxLayout;
    m_tout = makeButton(machinesBox, QStringLiteral("&Tout sélectionner"),
                        QStringLiteral("toutPushButton"));
    m_tournee = makeButton(machinesBox, QStringLiteral("&Préparer la tournée"),
                           QStringLiteral("tourneePushButton"));
    roundRow->addWidget(
        new QLabel(QStringLiteral("Double-clic ou Entrée : la machine"), machinesBox), 1);
    // The round of the machines empty on a day at the latest: the digest's at first.
    m_tourneeVides =
        makeButton(machinesBox, QStringLiteral("Tournée des machines &vides au plus tard le"),
                   QStringLiteral("tourneeVidesPushButton"));
    // Starts at the forecast horizon from today; the user may change it before asking for that
    // round.
    m_avant = new QDateEdit(Previsions::horizon(QDate::currentDate()), machinesBox);
    m_avant->setObjectName(QStringLiteral("avantDateEdit"));
    m_avant->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_avant->setCalendarPopup(true);
    roundRow->addWidget(m_tout);
    roundRow->addWidget(m_tournee);
    roundRow->addWidget(m_tourneeVides);
    roundRow->addWidget(m_avant);
    machinesLayout->addLayout(roundRow);
    return machinesBox;
}

// The articles under their alert level.
QGroupBox* FrmTableauDeBord::buildAlerts()
{
    auto* alertsBox = new QGroupBox(QStringLiteral("Articles sous le niveau d'alerte"), this);
    auto* alertsLayout = new QVBoxLayout(alertsBox);
    m_alerts =
        makeTable(QStringLiteral("alertesTableWidget"),
                  {QStringLiteral("Réf."), QStringLiteral("Code"), QStringLiteral("Désignation"),
                   QStringLiteral("Stock central"), QStringLiteral("En machines"),
                   QStringLiteral("Global"), QStringLiteral("Alerte")},
                  alertsBox);
    // One article at a time, since Enter opens a single one.
    m_alerts->setSelectionMode(QAbstractItemView::SingleSelection);
    m_alerts->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    alertsLayout->addWidget(m_alerts);
    return alertsBox;
}

// The consumption: the months' bars, this month's figures and its most taken articles.
QGroupBox* FrmTableauDeBord::buildConsumption()
{
    auto* consoBox = new QGroupBox(QStringLiteral("Consommation"), this);
    auto* consoLayout = new QVBoxLayout(consoBox);
    m_chart = new ConsumptionChart(consoBox);
    m_consumption = new QLabel(consoBox);
    m_consumption->setObjectName(QStringLiteral("consommationLabel"));
    m_consumption->setWordWrap(true);
    m_top =
        makeTable(QStringLiteral("plusPrisTableWidget"),
                  {QStringLiteral("Réf."), QStringLiteral("Les 10 articles les plus pris ce mois"),
                   QStringLiteral("Quantité")},
                  consoBox);
    m_top->setSelectionMode(QAbstractItemView::SingleSelection);
    m_top->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The bars' labels are small at 1024 x 768: the months' figures beside them, readable.
    m_months = makeTable(QStringLiteral("moisTableWidget"),
                         {QStringLiteral("Mois"), QStringLiteral("Quantité")}, consoBox);
    m_months->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* chartRow = new QHBoxLayout;
    chartRow->addWidget(m_chart, 1);
    chartRow->addWidget(m_months);
    consoLayout->addLayout(chartRow, 2);
    consoLayout->addWidget(m_consumption);
    consoLayout->addWidget(m_top, 3);
    return consoBox;
}

// The last synchronisation and "Synchro".
QGroupBox* FrmTableauDeBord::buildSynchro()
{
    auto* synchroBox = new QGroupBox(QStringLiteral("Dernière synchronisation"), this);
    auto* synchroLayout = new QHBoxLayout(synchroBox);
    m_synchro = new QLabel(synchroBox);
    m_synchro->setObjectName(QStringLiteral("synchroLabel"));
    m_synchro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lancerSynchro =
        makeButton(synchroBox, QStringLiteral("&Synchro"), QStringLiteral("synchroPushButton"));
    synchroLayout->addWidget(m_synchro, 1);
    synchroLayout->addWidget(m_lancerSynchro);
    return synchroBox;
}

// The supplier orders expected and not come.
QGroupBox* FrmTableauDeBord::buildOrders()
{
    auto* box = new QGroupBox(QStringLiteral("Commandes en retard"), this);
    auto* layout = new QHBoxLayout(box);
    m_orders = new QLabel(box);
    m_orders->setObjectName(QStringLiteral("commandesEnRetardLabel"));
    m_orders->setWordWrap(true);
    m_orders->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_orders, 1);
    return box;
}

// Late orders are judged against today's date at display time, not at the time of the reading.
// With five late, three are named, then "...".
void FrmTableauDeBord::afficherCommandes(const TableauDeBord::Data& data)
{
    const QDate today = QDate::currentDate();
    QStringList late;
    for (const auto& c : data.commandes)
        if (c.enRetard(today))
            late << QStringLiteral("n° %1 %2, prévue le %3")
                        .arg(c.numero)
                        .arg(c.societe, c.prevue.toString(QStringLiteral("dd/MM/yyyy")));
    // The count covers every open order, late or not.
    QString text = QStringLiteral("%1 commande(s) ouverte(s), %2 en retard")
                       .arg(data.commandes.size())
                       .arg(late.size());
    // The oldest three: the window keeps its height.
    if (!late.isEmpty())
        text += QStringLiteral(" : ") + late.mid(0, 3).join(QStringLiteral(" ; ")) +
                (late.size() > 3 ? QStringLiteral("...") : QString());
    m_orders->setText(text + u'.');
}

// The tab order: the machines and their round, the other lists, "Synchro", then the
// commands of the top; the machines have the focus.
void FrmTableauDeBord::arrange()
{
    // Each call puts the second widget right after the first, so the chain runs from the machines
    // to "Fermer".
    setTabOrder(m_machines, m_tout);
    setTabOrder(m_tout, m_tournee);
    setTabOrder(m_tournee, m_tourneeVides);
    setTabOrder(m_tourneeVides, m_avant);
    setTabOrder(m_avant, m_alerts);
    setTabOrder(m_alerts, m_months);
    setTabOrder(m_months, m_top);
    setTabOrder(m_top, m_lancerSynchro);
    setTabOrder(m_lancerSynchro, m_actualiser);
    setTabOrder(m_actualiser, m_fermer);

    m_machines->setFocus();
}

// What the commands and the lists do.
void FrmTableauDeBord::wire()
{
    connect(m_actualiser, &QPushButton::clicked, this, &FrmTableauDeBord::actualiser);
    // The reading's end comes back to done() on the window's side.
    connect(&m_reading, &BackgroundTaskBase::finished, this, &FrmTableauDeBord::done);
    connect(m_fermer, &QPushButton::clicked, this, &QDialog::close);
    connect(m_tout, &QPushButton::clicked, this, [this] {
        m_machines->selectAll();
        m_machines->setFocus();
    });
    connect(m_tournee, &QPushButton::clicked, this, &FrmTableauDeBord::preparerTournee);
    connect(m_tourneeVides, &QPushButton::clicked, this,
            [this] { tourneeVidesAvant(m_avant->date()); });
    connect(m_lancerSynchro, &QPushButton::clicked, this, [this] {
        // Synchro may be left unset; the button then does nothing.
        if (Synchro)
            FailureBoundary::run(m_ui, QStringLiteral("CmdSync_Click"), Synchro);
    });
    // Enter and the double-click alike.
    connect(m_machines, &QAbstractItemView::activated, this,
            [this](const QModelIndex& i) { ouvrirMachine(i.row()); });
    connect(m_alerts, &QAbstractItemView::activated, this,
            [this](const QModelIndex& i) { ouvrirArticle(i.row()); });
}

void FrmTableauDeBord::actualiser()
{
    // A second click during a reading is ignored, although the button is also disabled.
    if (m_reading.isRunning())
        return;
    m_progress->show();
    m_actualiser->setEnabled(false);
    m_state->setText(QStringLiteral("Lecture en cours..."));
    // The folder, the rules and the connector are captured by value, so the thread does not read
    // the window's settings.
    const QString folder = m_settings.ApplicationFolder;
    const Previsions::Rules rules = Previsions::rules(m_settings);
    m_reading.start([folder, rules, open = m_connect](BackgroundTaskBase::Control&) {
        return TableauDeBord::read(open, folder, QDate::currentDate(), rules);
    });
}

// Shows the outcome of a reading, whether it succeeded or failed.
void FrmTableauDeBord::done()
{
    m_progress->hide();
    m_actualiser->setEnabled(true);
    TableauDeBord::Data read;
    QString failure;
    long failureNumber = 0;
    try {
        // result() throws what the reading threw. An AppException keeps its number; any other
        // exception is reported as an automation error.
        read = std::move(m_reading.result());
    } catch (const AppException& e) {
        failureNumber = e.number();
        failure = e.description();
    } catch (const std::exception& e) {
        failureNumber = ErrorNumbers::AutomationError;
        failure = QString::fromLocal8Bit(e.what());
    }
    // On failure m_data is kept, so the tables still show the previous reading.
    if (!failure.isEmpty()) {
        m_state->setText(QStringLiteral("Lecture impossible."));
        ErrorReport::ReportError(m_ui, QStringLiteral("Tableau de bord"), failureNumber, failure);
    } else {
        m_data = std::move(read);
        afficher(m_data);
        m_state->setText(QStringLiteral("Situation du %1")
                             .arg(QLocale().toString(QDateTime::currentDateTime(),
                                                     QStringLiteral("dd/MM/yyyy HH:mm"))));
    }
    // Emitted after both success and failure.
    Q_EMIT loaded();
}

// Fills every table, the chart and the labels from data. Rows follow data's vectors one for one.
void FrmTableauDeBord::afficher(const TableauDeBord::Data& data)
{
    const QLocale fr;
    m_machines->clearContents();
    m_machines->clearSpans(); // a machine refused at the last reading may be read now
    // Rows and cells are rebuilt in full at each reading, so no value from a previous one remains.
    m_machines->setRowCount(int(data.machines.size()));
    for (int i = 0; i < data.machines.size(); ++i) {
        const MachineRefill& m = data.machines[i];
        m_machines->setItem(i, 0, cell(m.machine.NoMachine, true));
        m_machines->setItem(i, 1, cell(m.machine.Location.trimmed()));
        m_machines->setItem(i, 2, cell(m.machine.Chargement));
        // A machine with a rate fills columns 3 to 6. A machine without one gets a single cell
        // spanning those four columns.
        if (m.hasRate()) {
            m_machines->setItem(
                i, 3, cell(fr.toString(m.fillRate(), 'f', 1) + QStringLiteral(" %"), true));
            m_machines->setItem(i, 4, cell(m.units(), true));
            m_machines->setItem(i, 5, cell(fr.toString(m.capacity(), 'f', 0), true));
            m_machines->setItem(i, 6, cell(m.toBring(), true));
        } else {
            // No rate is not "0,0 %": the state and why, as the command and the digest say it.
            auto* why = cell(QStringLiteral("— ") + m.etat());
            if (!m.refused.isEmpty())
                why->setToolTip(m.refused);
            m_machines->setItem(i, 3, why);
            m_machines->setSpan(i, 3, 1, 4);
        }
        // Called after columns 0 to 6 are set, because a silent machine colours every item of its
        // row.
        showForecast(i, data.forecast.machine(m.machine.NoMachine));
    }
    // Columns are fitted to their contents, then every one but the location is capped at
    // kMaxColumn.
    m_machines->resizeColumnsToContents();
    // A long text is elided in its column (whole in its tooltip): "Vide le" and "Article"
    // stay in view at 1024 x 768.
    for (int c = 0; c < m_machines->columnCount(); ++c)
        if (c != 1 && m_machines->columnWidth(c) > kMaxColumn)
            m_machines->setColumnWidth(c, kMaxColumn);
    // Only items without a tooltip get their text, so the forecast's and the refusal's tooltips
    // stay.
    for (int r = 0; r < m_machines->rowCount(); ++r)
        for (int c = 0; c < m_machines->columnCount(); ++c)
            if (QTableWidgetItem* item = m_machines->item(r, c); item && item->toolTip().isEmpty())
                item->setToolTip(item->text());
    m_machines->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The arrows and Enter start from the first machine, but no row is selected: a silent
    // machine on top shows its red, not the selection's colours.
    if (m_machines->rowCount() > 0 && !m_machines->currentIndex().isValid())
        m_machines->selectionModel()->setCurrentIndex(m_machines->model()->index(0, 0),
                                                      QItemSelectionModel::NoUpdate);

    m_alerts->clearContents();
    m_alerts->setRowCount(int(data.alerts.size()));
    for (int i = 0; i < data.alerts.size(); ++i) {
        const TableauDeBord::AlertArticle& a = data.alerts[i];
        m_alerts->setItem(i, 0, cell(a.reference, true));
        m_alerts->setItem(i, 1, cell(a.code, true));
        m_alerts->setItem(i, 2, cell(a.designation));
        m_alerts->setItem(i, 3, cell(a.central, true));
        m_alerts->setItem(i, 4, cell(a.inMachines, true));
        m_alerts->setItem(i, 5, cell(a.global, true));
        m_alerts->setItem(i, 6, cell(a.alert, true));
    }
    m_alerts->resizeColumnsToContents();
    m_alerts->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Here the first cell is made current, and with row selection its row is selected too.
    if (m_alerts->rowCount() > 0 && !m_alerts->currentIndex().isValid())
        m_alerts->setCurrentCell(0, 0);

    m_chart->setMonths(data.months);
    m_months->clearContents();
    m_months->setRowCount(int(data.months.size()));
    for (int i = 0; i < data.months.size(); ++i) {
        m_months->setItem(i, 0, cell(data.months[i].month.toString(QStringLiteral("MM/yyyy"))));
        m_months->setItem(i, 1, cell(fr.toString(data.months[i].quantity), true));
    }
    m_months->resizeColumnsToContents();
    // The months table is as wide as its columns, a vertical scroll bar and its frame, so the
    // chart gets the rest of the row.
    m_months->setFixedWidth(m_months->horizontalHeader()->length() +
                            m_months->verticalScrollBar()->sizeHint().width() +
                            2 * m_months->frameWidth());
    // The last month is the current one. With no months the label keeps its previous text.
    if (!data.months.isEmpty()) {
        const TableauDeBord::MonthConsumption& m = data.months.last();
        m_consumption->setText(QStringLiteral("Ce mois : %1 unité(s), %2 € au prix d'achat")
                                   .arg(fr.toString(m.quantity))
                                   .arg(fr.toString(m.value.toDouble(), 'f', 2)));
    }
    m_top->clearContents();
    m_top->setRowCount(int(data.top.size()));
    for (int i = 0; i < data.top.size(); ++i) {
        m_top->setItem(i, 0, cell(data.top[i].reference, true));
        m_top->setItem(i, 1, cell(data.top[i].designation));
        m_top->setItem(i, 2, cell(data.top[i].quantity, true));
    }
    m_top->resizeColumnsToContents();
    m_top->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    afficherCommandes(data);
    const LastSynchro& s = data.synchro;
    // Three cases: nothing recorded on this computer, a recorded failure with its reason, or the
    // counts of the last run.
    if (!s.recorded())
        m_synchro->setText(QStringLiteral("Aucune synchronisation enregistrée sur ce poste."));
    else if (!s.failure.isEmpty())
        m_synchro->setText(
            QStringLiteral("Le %1 : non effectuée. %2")
                .arg(fr.toString(s.when, QStringLiteral("dd/MM/yyyy à HH:mm")), s.failure));
    else
        m_synchro->setText(
            QStringLiteral("Le %1 : %2 fichier(s) intégré(s), %3 ligne(s) ; %4 laissé(s) pour "
                           "la prochaine fois, %5 rejeté(s).")
                .arg(fr.toString(s.when, QStringLiteral("dd/MM/yyyy à HH:mm")))
                .arg(s.integrated)
                .arg(fr.toString(s.lines))
                .arg(s.left)
                .arg(s.rejected));
}

// Sets the minimum height for that many rows. At 20 pixels a row, 8 rows give 160 pixels, plus the
// header, both frame edges and room for a horizontal scroll bar.
void FrmTableauDeBord::showRows(int rows)
{
    m_machines->setMinimumHeight(rows * m_machines->verticalHeader()->defaultSectionSize() +
                                 m_machines->horizontalHeader()->sizeHint().height() +
                                 2 * m_machines->frameWidth() +
                                 m_machines->horizontalScrollBar()->sizeHint().height());
}

// Fills columns 7 and 8 for one row, the first matching case winning. These cases are: no forecast
// or one that cannot be calculated, a silent machine, a machine without an identifier, no run-out
// date, and otherwise the date and the first article to run out.
void FrmTableauDeBord::showForecast(int row, const Previsions::MachineForecast* f)
{
    if (!f || !f->nonCalculable.isEmpty()) {
        m_machines->setItem(row, 7, cell(QString()));
        m_machines->setItem(row, 8, cell(QString()));
        return;
    }
    const QString day = QStringLiteral("dd/MM/yyyy");
    if (f->silent) {
        // Silent: the whole line in red, the last sale and the last file said.
        m_machines->setItem(row, 7, cell(f->silenceText()));
        // No file, a dated file, or a file named without a readable date.
        m_machines->setItem(
            row, 8,
            cell(f->lastFile.isEmpty() ? QStringLiteral("aucun fichier reçu")
                 : f->lastFileDate.isValid()
                     ? QStringLiteral("dernier fichier du %1").arg(f->lastFileDate.toString(day))
                     : QStringLiteral("dernier fichier %1").arg(f->lastFile)));
        QString tip = QStringLiteral("Dernière vente le %1\nDernier fichier : %2")
                          .arg(f->lastSale.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                               f->lastFile.isEmpty() ? QStringLiteral("aucun") : f->lastFile);
        // A silent machine may also have a run-out date; the tooltip then gives it with its
        // reference.
        if (f->videLe)
            tip += QStringLiteral("\nVide le %1 (%2)").arg(f->videLeText()).arg(f->reference);
        // Only cells that exist are coloured; a row of a machine without a rate has no items in
        // columns 4 to 6.
        for (int c = 0; c < m_machines->columnCount(); ++c)
            if (QTableWidgetItem* item = m_machines->item(row, c)) {
                item->setForeground(Qt::red);
                item->setToolTip(tip);
            }
        return;
    }
    if (!f->hasIdent()) {
        m_machines->setItem(row, 7, cell(QStringLiteral("— (sans identifiant)")));
        m_machines->setItem(row, 8, cell(QString()));
        return;
    }
    if (!f->videLe) {
        m_machines->setItem(row, 7, cell(QStringLiteral("—")));
        m_machines->setItem(row, 8, cell(QString()));
        return;
    }
    m_machines->setItem(row, 7, cell(f->videLe->toString(day)));
    // Without a first article, only the forecast's reference number is shown.
    const Previsions::ArticleForecast* a = f->first();
    auto* article = cell(a ? QStringLiteral("%1 %2").arg(a->reference).arg(a->designation)
                           : QString::number(f->reference));
    if (a)
        article->setToolTip(QStringLiteral("%1 présent(s), %2 vendu(s) en %3 jours")
                                .arg(a->present)
                                .arg(a->sold)
                                .arg(a->jours));
    m_machines->setItem(row, 8, article);
}

// Works from m_data, the last reading shown, not from a fresh one, so the list matches the rows on
// screen.
void FrmTableauDeBord::tourneeVidesAvant(const QDate& day)
{
    FailureBoundary::run(m_ui, QStringLiteral("Préparation de tournée"), [this, day] {
        const QList<int> machines = m_data.forecast.emptyBy(day);
        // A Refusal is reported by FailureBoundary as an information, and no round is prepared.
        if (machines.isEmpty())
            throw Refusal(QStringLiteral("Aucune machine n'est vide au plus tard le %1.")
                              .arg(Periode::dateText(day)),
                          Ui::Icon::Information);
        // The rows of those machines selected, as the round takes them.
        m_machines->clearSelection();
        // Row i matches m_data.machines[i], so selecting by index selects those machines.
        for (int i = 0; i < m_data.machines.size(); ++i)
            if (machines.contains(m_data.machines[i].machine.NoMachine))
                m_machines->selectionModel()->select(m_machines->model()->index(i, 0),
                                                     QItemSelectionModel::Select |
                                                         QItemSelectionModel::Rows);
        if (PreparerTournee)
            PreparerTournee(machines);
    });
}

// The numbers of the selected rows, in the order the selection model gives them. A row beyond
// m_data is skipped.
QList<int> FrmTableauDeBord::machinesChoisies() const
{
    QList<int> list;
    for (const QModelIndex& i : m_machines->selectionModel()->selectedRows())
        if (i.row() < m_data.machines.size())
            list << m_data.machines[i.row()].machine.NoMachine;
    return list;
}

// With no callback set, the button does nothing.
void FrmTableauDeBord::preparerTournee()
{
    FailureBoundary::run(m_ui, QStringLiteral("Préparation de tournée"), [this] {
        if (PreparerTournee)
            PreparerTournee(machinesChoisies());
    });
}

// An out-of-range row or an unset callback returns at once; the machine number is read before the
// callback runs.
void FrmTableauDeBord::ouvrirMachine(int row)
{
    if (row < 0 || row >= m_data.machines.size() || !OuvrirMachine)
        return;
    const int no = m_data.machines[row].machine.NoMachine;
    FailureBoundary::run(m_ui, QStringLiteral("Tableau de bord machine"),
                         [this, no] { OuvrirMachine(no); });
}

// The same for an article, by its reference in the alerts table.
void FrmTableauDeBord::ouvrirArticle(int row)
{
    if (row < 0 || row >= m_data.alerts.size() || !OuvrirArticle)
        return;
    const int reference = m_data.alerts[row].reference;
    FailureBoundary::run(m_ui, QStringLiteral("Tableau de bord article"),
                         [this, reference] { OuvrirArticle(reference); });
}

void FrmTableauDeBord::closeEvent(QCloseEvent* event)
{
    // The reading ends before the window may go.
    m_reading.wait();
    QDialog::closeEvent(event);
}
