#include "FenBadgeMaintenance.h"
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
#include "users/EuroKey.h"
#include "users/MaintenanceBadges.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

FenBadgeMaintenance::FenBadgeMaintenance(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui)
{
    setObjectName(QStringLiteral("FenBadgeMaintenance"));
    setWindowTitle(QStringLiteral("Badges de maintenances"));
    m_db = &context.db;
    m_badges = std::make_unique<MaintenanceBadges>(*m_db, context.ui, context.settings);
    const QString port = context.settings.BadgeReaderPort;
    m_reader = [this, port] {
        // The employees window may hold the port already: the same reader serves both.
        if (!m_euroKey)
            m_euroKey = EuroKey::shared(port);
        return m_euroKey->LireNumeroBadge();
    };

    auto* box = new QGroupBox(QStringLiteral("Badges de maintenances"), this);
    auto* model = new RecordsetModel(&m_badges->list(), this);
    model->setColumns({QStringLiteral("NoBadge")}, {QStringLiteral("N° de Badge")});
    m_list = new QTableView(box);
    m_list->setObjectName(QStringLiteral("badgesTableView"));
    m_list->setModel(model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    model->bindSelection(m_list->selectionModel());
    connect(&m_badges->list(), &Recordset::currentChanged, this,
            [this] { AfficherBadgeMaintenance(); });
    (new QVBoxLayout(box))->addWidget(m_list);

    m_numero = new QLineEdit(this);
    m_numero->setObjectName(QStringLiteral("numeroLineEdit"));
    m_numero->installEventFilter(this);
    auto* lire = new QPushButton(this);
    lire->setObjectName(QStringLiteral("lirePushButton"));
    lire->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    lire->setToolTip(QStringLiteral("Lire le badge"));
    auto* field = new QHBoxLayout;
    field->addWidget(m_numero, 1);
    field->addWidget(lire);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("N° Badge:"), field);

    auto* modifier = new QPushButton(QStringLiteral("Modifier"), this);
    modifier->setObjectName(QStringLiteral("modifierPushButton"));
    auto* supprimer = new QPushButton(QStringLiteral("Supprimer"), this);
    supprimer->setObjectName(QStringLiteral("supprimerPushButton"));
    auto* ajouter = new QPushButton(QStringLiteral("Ajouter"), this);
    ajouter->setObjectName(QStringLiteral("ajouterPushButton"));
    auto* fermer = new QPushButton(QStringLiteral("Fermer"), this);
    fermer->setObjectName(QStringLiteral("fermerPushButton"));
    for (QPushButton* b : {lire, modifier, supprimer, ajouter, fermer})
        b->setAutoDefault(false);

    const auto withField = [this](const std::function<bool(QString&)>& operation) {
        QString champ = m_numero->text();
        // The field shows the number read or completed, refused or not.
        const auto show = qScopeGuard([&] {
            m_numero->setText(champ);
            m_numero->setFocus();
        });
        operation(champ);
    };
    connect(ajouter, &QPushButton::clicked, this, [this, withField] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterBadgeMaintenance"), [&] {
            withField([this](QString& c) { return m_badges->AjouterBadgeMaintenance(c); });
        });
    });
    connect(modifier, &QPushButton::clicked, this, [this, withField] {
        FailureBoundary::run(m_ui, QStringLiteral("ModifierBadgeMaintenance"), [&] {
            withField([this](QString& c) { return m_badges->ModifierBadgeMaintenance(c); });
        });
    });
    connect(supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerBadgeMaintenance"), [this] {
            m_badges->SupprimerBadgeMaintenance();
            AfficherBadgeMaintenance();
        });
    });
    connect(lire, &QPushButton::clicked, this, [this, withField] {
        QString lu;
        bool read = false;
        {
            const WindowWidgets::Hourglass hourglass;
            read = FailureBoundary::run(m_ui, QStringLiteral("LireBadgeMaintenance"),
                                        [&] { lu = m_reader(); });
        }
        if (!read)
            return;
        FailureBoundary::run(m_ui, QStringLiteral("LireBadgeMaintenance"), [&] {
            withField([this, lu](QString& c) { return m_badges->LireBadgeMaintenance(lu, c); });
        });
    });
    // Escape closes the window, as "Fermer" does.
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(modifier);
    buttons->addWidget(supprimer);
    buttons->addWidget(ajouter);
    buttons->addStretch(1);
    buttons->addWidget(fermer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setTabOrder(m_list, m_numero);
    setTabOrder(m_numero, lire);
    setTabOrder(lire, ajouter);
    resize(420, 480);
    AfficherBadgeMaintenance();
}

FenBadgeMaintenance::~FenBadgeMaintenance() = default;

void FenBadgeMaintenance::AfficherBadgeMaintenance()
{
    const QString badge = m_badges->badgeCourant();
    if (!badge.isEmpty())
        m_numero->setText(badge);
}

bool FenBadgeMaintenance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_numero && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && MaintenanceBadges::badgeKey(text.at(0)).isEmpty())
            return true;
        // The limit holds for typing only: a stored EAN-13 number shows its 13 digits.
        const int limit = m_badges->maxLength();
        if (limit > 0 && text.size() == 1 && text.at(0).isDigit() &&
            m_numero->text().size() - m_numero->selectedText().size() >= limit)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
