/*
 * Shows the stock movement journal in a read-only modal grid over one Recordset built from
 * StockEntry::JournalSource. Clicking a header sorts the journal by that column's field. Each
 * activation of the window re-reads the journal through recharger, which keeps the sort and the
 * current entry when it can. Afficher builds and runs the window, turning a load failure into a
 * logged error and a message.
 */
#include "FrmMouvtStock.h"
#include "core/ui/WindowContext.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/WindowWidgets.h"
#include "stock/StockEntry.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace
{
// kFields and kCaptions run in parallel: grid column i shows kFields[i] under kCaptions[i], and
// header section i sorts by kFields[i].
const QStringList kFields = {"No",  "DateEntree",  "RefProduit",     "Designation",
                             "Qte", "Commentaire", "NomFournisseur", "RefFournisseur"};
const QStringList kCaptions = {"No",  "Date d'entrée", "Ref. Produit", "Désignation",
                               "Qté", "Commentaire",   "Fournisseur",  "Réf. fournisseur"};
} // namespace

FrmMouvtStock::FrmMouvtStock(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui)
{
    setObjectName(QStringLiteral("frmMouvtStock"));
    setWindowTitle(QStringLiteral("Mouvement du stock"));
    m_db = &context.db;
    m_journal = std::make_unique<Recordset>(*m_db, StockEntry::JournalSource());

    auto* box = new QGroupBox(QStringLiteral("MOUVEMENTS DE STOCK"), this);
    auto* model = new RecordsetModel(m_journal.get(), this);
    model->setColumns(kFields, kCaptions);
    model->setEditable(false); // the journal is append-only
    m_list = new QTableView(box);
    m_list->setObjectName(QStringLiteral("mouvementsTableView"));
    m_list->setModel(model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTabKeyNavigation(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->setDefaultSectionSize(22);
    model->bindSelection(m_list->selectionModel());
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        FailureBoundary::run(m_ui, QStringLiteral("Tri des mouvements"), [&] {
            // For a section beyond the list, value gives an empty field name. After any sort the
            // journal returns to its first row.
            m_journal->setSort(kFields.value(section));
            m_journal->MoveFirst();
        });
    });
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(m_list);

    auto* fermer = WindowWidgets::makeButton(this, QStringLiteral("Fermer"),
                                             QStringLiteral("fermerPushButton"));
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(fermer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box, 1);
    layout->addLayout(bottom);
    resize(960, 600);
    m_list->resizeColumnsToContents();
}

FrmMouvtStock::~FrmMouvtStock()
{
    // The view lets go of the model before m_journal, which the model reads, is destroyed with the
    // members. The model, a child of the dialog, is deleted later with the QObject children.
    m_list->setModel(nullptr);
}

void FrmMouvtStock::Afficher(const WindowContext& context, QWidget* parent)
{
    Ui& ui = context.ui;
    std::unique_ptr<FrmMouvtStock> window;
    try {
        // The hourglass lives only inside the try block, so it is gone before the error message or
        // the modal loop.
        const WindowWidgets::Hourglass hourglass;
        window = std::make_unique<FrmMouvtStock>(context, parent);
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("frmMouvtStock Form_Load"),
                              QString::number(e.number()) + QStringLiteral(" ") + e.description());
        ui.message(QStringLiteral("Error:") + QString::number(e.number()) + QStringLiteral(" ") +
                       e.description(),
                   QString(), Ui::Icon::Critical, Ui::Buttons::Ok);
        return;
    }
    window->exec();
}

void FrmMouvtStock::recharger()
{
    // The bookmark and sort are read before Requery and put back after it. An empty bookmark, or
    // one whose entry is gone, lands on the first row.
    const QVariantList mark = m_journal->bookmark();
    const QString sort = m_journal->sort();
    m_journal->Requery();
    if (!sort.isEmpty())
        m_journal->setSort(sort);
    if (mark.isEmpty() || !m_journal->setBookmark(mark))
        m_journal->MoveFirst();
}

bool FrmMouvtStock::event(QEvent* e)
{
    // Each activation shows the journal as it is now.
    if (e->type() == QEvent::WindowActivate) {
        // Errors while re-reading stop in the boundary, and the event still reaches QDialog.
        FailureBoundary::run(m_ui, QStringLiteral("frmMouvtStock"), [this] { recharger(); });
    }
    return QDialog::event(e);
}
