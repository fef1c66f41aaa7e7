/*
 * Shows a prepared round in a dialog. It lists the machines in round order, the machines left out
 * and the warnings, the articles to take with their total, and each machine's lines to bring.
 * Commands print it, save it as PDF or export it. preparer is the entry point: it builds the Round
 * from the database under an hourglass, warns about refused machines and then runs the dialog
 * modally. The dialog keeps the round it was given plus the context's ui, settings and reports,
 * and every command works from that round. Print and PDF both lay the round out afresh with the
 * templates read from the application folder.
 */
#include "FrmTournee.h"

#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowContext.h"
#include "core/ui/WindowWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using WindowWidgets::makeButton;

namespace
{

QTableWidgetItem* cell(const QVariant& v, bool number, bool bold = false)
{
    // A null value gives an empty cell rather than its string form. Numbers are right-aligned, and
    // bold changes only this item's font.
    auto* item = new QTableWidgetItem(v.isNull() ? QString() : v.toString());
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (bold) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

} // namespace

FrmTournee::FrmTournee(const RoundPreparation::Round& round, const WindowContext& context,
                       QWidget* parent)
    : QDialog(parent), m_round(round), m_ui(context.ui), m_settings(context.settings),
      m_reports(context.reports)
{
    setObjectName(QStringLiteral("FrmTournee"));
    setWindowTitle(QStringLiteral("Préparation de tournée"));
    resize(980, 680);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(buildHeading());
    outer->addWidget(buildLeftOut());
    // The two tables share the spare height equally through their stretch factor of 1.
    outer->addWidget(buildLines(), 1);
    outer->addWidget(buildMachines(), 1);
    outer->addLayout(buildCommands());
    // Focus starts in the article lines.
    m_lines->setFocus();
}

// The machines of the round, in its order; those left out apart, with their reason.
QLabel* FrmTournee::buildHeading()
{
    QStringList names;
    for (const MachineRefill& m : m_round.machines)
        if (m.refused.isEmpty())
            names << QStringLiteral("%1 (%2)")
                         .arg(m.machine.NoMachine)
                         .arg(m.machine.Location.trimmed());
    auto* heading = new QLabel(QStringLiteral("Machines, dans l'ordre de la tournée : ") +
                                   names.join(QStringLiteral(", ")),
                               this);
    heading->setObjectName(QStringLiteral("machinesLabel"));
    heading->setWordWrap(true);
    return heading;
}

QLabel* FrmTournee::buildLeftOut()
{
    // The machines left out, then the planned articles the catalogue does not hold.
    QStringList lines = m_round.warnings;
    // leftOut, when not empty, comes before the warnings.
    if (!m_round.leftOut().isEmpty())
        lines.prepend(m_round.leftOut());
    auto* label = new QLabel(lines.join(u'\n'), this);
    label->setObjectName(QStringLiteral("nonPrepareesLabel"));
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // With nothing to say, the label stays hidden and takes no room.
    label->setVisible(!lines.isEmpty());
    return label;
}

// The articles to take, a shortage in bold, and their total.
QTableWidget* FrmTournee::buildLines()
{
    m_lines = new QTableWidget(0, 8, this);
    m_lines->setObjectName(QStringLiteral("lignesTableWidget"));
    m_lines->setHorizontalHeaderLabels(
        {QStringLiteral("Code"), QStringLiteral("Réf."), QStringLiteral("Désignation"),
         QStringLiteral("Réf. fourn."), QStringLiteral("A apporter"), QStringLiteral("Machines"),
         QStringLiteral("Stock central"), QStringLiteral("Manque")});
    m_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lines->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lines->setTabKeyNavigation(false);
    m_lines->verticalHeader()->hide();
    m_lines->verticalHeader()->setDefaultSectionSize(20);
    // One extra row holds the total below the article lines.
    m_lines->setRowCount(int(m_round.lines.size()) + 1);
    int row = 0;
    for (const RoundPreparation::PickLine& l : m_round.lines) {
        // A shortage makes the whole line bold and fills Manque with the missing quantity; every
        // other line leaves it empty.
        const bool bold = l.shortage();
        m_lines->setItem(row, 0, cell(l.code, true, bold));
        m_lines->setItem(row, 1, cell(l.reference, true, bold));
        m_lines->setItem(row, 2, cell(l.designation, false, bold));
        m_lines->setItem(row, 3, cell(l.refFournisseur, false, bold));
        m_lines->setItem(row, 4, cell(l.need, true, bold));
        m_lines->setItem(row, 5, cell(l.machines, true, bold));
        m_lines->setItem(row, 6, cell(l.stock, true, bold));
        m_lines->setItem(row, 7, cell(bold ? QVariant(l.missing()) : QVariant(), true, bold));
        ++row;
    }
    // Total sits under the designation, and only the quantity to bring is summed.
    m_lines->setItem(row, 2, cell(QStringLiteral("Total"), false, true));
    m_lines->setItem(row, 4, cell(m_round.need(), true, true));
    // Columns are fitted to their contents first, then the designation stretches into the width
    // left over.
    m_lines->resizeColumnsToContents();
    m_lines->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    return m_lines;
}

// Each machine's own lines, in the order of the round.
QTableWidget* FrmTournee::buildMachines()
{
    auto* machines = new QTableWidget(0, 6, this);
    machines->setObjectName(QStringLiteral("machinesTableWidget"));
    machines->setHorizontalHeaderLabels(
        {QStringLiteral("Machine"), QStringLiteral("Position"), QStringLiteral("Désignation"),
         QStringLiteral("Présents"), QStringLiteral("A remplir"), QStringLiteral("A apporter")});
    machines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    machines->setSelectionBehavior(QAbstractItemView::SelectRows);
    machines->setTabKeyNavigation(false);
    machines->verticalHeader()->hide();
    machines->verticalHeader()->setDefaultSectionSize(20);
    for (const MachineRefill& m : m_round.machines) {
        for (const RefillLine& l : m.lines) {
            // Lines with nothing to bring, zero or below, are skipped, so a machine can contribute
            // no row at all.
            if (l.toBring() <= 0)
                continue;
            const int r = machines->rowCount();
            machines->insertRow(r);
            machines->setItem(r, 0, cell(m.machine.NoMachine, true));
            machines->setItem(r, 1, cell(l.label, false));
            machines->setItem(r, 2, cell(l.designation, false));
            machines->setItem(r, 3, cell(l.units, true));
            machines->setItem(r, 4, cell(l.toLoad, true));
            machines->setItem(r, 5, cell(l.toBring(), true));
        }
    }
    machines->resizeColumnsToContents();
    machines->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    return machines;
}

// The commands and what they do. Enter in a list opens nothing: no button takes it.
QLayout* FrmTournee::buildCommands()
{
    auto* buttons = new QHBoxLayout;
    auto* imprimer =
        makeButton(this, QStringLiteral("&Imprimer"), QStringLiteral("imprimerPushButton"));
    auto* pdf =
        makeButton(this, QStringLiteral("Enregistrer en P&DF"), QStringLiteral("pdfPushButton"));
    auto* exporter =
        makeButton(this, QStringLiteral("&Export Excel"), QStringLiteral("exportPushButton"));
    auto* fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    buttons->addStretch(1);
    buttons->addWidget(imprimer);
    buttons->addWidget(pdf);
    buttons->addWidget(exporter);
    buttons->addWidget(fermer);
    connect(imprimer, &QPushButton::clicked, this, &FrmTournee::imprimer);
    connect(pdf, &QPushButton::clicked, this, &FrmTournee::enregistrerPdf);
    connect(exporter, &QPushButton::clicked, this, &FrmTournee::exporter);
    // Fermer accepts the dialog; no command changes the round.
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);
    return buttons;
}

void FrmTournee::exporter()
{
    FailureBoundary::run(m_ui, QStringLiteral("Préparation de tournée Export Excel"), [this] {
        const QString path =
            m_ui.saveFileName(QStringLiteral("Export Excel"), m_settings.ApplicationFolder,
                              QStringLiteral("Classeur Excel (*.xls)"));
        // An empty path means the file dialog was cancelled, and nothing is written.
        if (path.isEmpty())
            return;
        // The confirmation is shown only once writeXls has returned.
        RoundPreparation::writeXls(m_round, path);
        m_ui.message(
            QStringLiteral("La préparation de tournée est enregistrée dans « %1 ».").arg(path),
            QString(), Ui::Icon::Information, Ui::Buttons::Ok);
    });
}

RoundPreparation::Templates FrmTournee::templates() const
{
    // The report folder the viewer reads.
    return RoundPreparation::readTemplates(m_settings.ApplicationFolder +
                                           QStringLiteral("/RPT SQL/"));
}

void FrmTournee::preparer(const QList<int>& machines, const WindowContext& context, QWidget* parent)
{
    const RoundPreparation::Round round = [&] {
        // The hourglass lasts only while prepare runs.
        const WindowWidgets::Hourglass hourglass;
        return RoundPreparation::prepare(context.db, machines);
    }();
    const QStringList refused = round.refused();
    // Refused machines are listed in one warning headed by leftOut; the dialog opens afterwards
    // even when every machine was refused.
    if (!refused.isEmpty())
        context.ui.message(round.leftOut() + QStringLiteral(" :\r\n") +
                               refused.join(QStringLiteral("\r\n")),
                           QString(), Ui::Icon::Warning, Ui::Buttons::Ok);
    // The dialog lives on the stack, and exec blocks until it closes.
    FrmTournee w(round, context, parent);
    w.exec();
}

void FrmTournee::imprimer()
{
    FailureBoundary::run(m_ui, QStringLiteral("Préparation de tournée Imprimer"), [this] {
        // The layout is built once, then painted page by page from printPages' callback with the
        // given page count and size.
        const ReportLayout printed =
            RoundPreparation::printed(m_round, m_round.company, templates());
        m_reports.printPages(
            int(printed.pages.size()), printed.pageSize,
            [&](int page, QPainter& painter, int dpi) { printed.paint(page, painter, dpi); }, this);
    });
}

void FrmTournee::enregistrerPdf()
{
    FailureBoundary::run(m_ui, QStringLiteral("Préparation de tournée PDF"), [this] {
        QString path =
            m_ui.saveFileName(QStringLiteral("Enregistrer en PDF"), m_settings.ApplicationFolder,
                              QStringLiteral("Document PDF (*.pdf)"));
        if (path.isEmpty())
            return;
        // The extension is checked without regard to case and appended only when missing.
        if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            path += QStringLiteral(".pdf");
        QString error;
        // A false return from writePdf becomes a Refusal carrying its error text, which the
        // boundary reports, and the confirmation is skipped.
        if (!RoundPreparation::printed(m_round, m_round.company, templates())
                 .writePdf(path, &error, QStringLiteral("Préparation de tournée")))
            throw Refusal(error);
        m_ui.message(
            QStringLiteral("La préparation de tournée est enregistrée dans « %1 ».").arg(path),
            QString(), Ui::Icon::Information, Ui::Buttons::Ok);
    });
}
