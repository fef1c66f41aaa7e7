/*
 * A dialog for maintaining badges, built over a MaintenanceBadges object: a grid on its badge
 * list, a number field with a reader button beside it, and the add, modify, delete and close
 * commands. The constructor builds the list, the field and the commands, wires them, lays them
 * out, then shows the current badge. Add, modify and read all go through one helper. It hands the
 * field's text to the MaintenanceBadges call by reference and writes back whatever that call left
 * in it. Key presses in the field pass through eventFilter, which turns Enter into "Ajouter" and
 * drops refused or excess characters.
 */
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

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

FenBadgeMaintenance::FenBadgeMaintenance(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui)
{
    setObjectName(QStringLiteral("FenBadgeMaintenance"));
    setWindowTitle(QStringLiteral("Badges de maintenances"));
    m_db = &context.db;
    // m_badges must exist before buildList runs, because the grid's model is built on
    // m_badges->list().
    m_badges = std::make_unique<MaintenanceBadges>(*m_db, context.ui, context.settings);
    const QString port = context.settings.BadgeReaderPort;
    // The port is captured by value and the EuroKey is opened only on the first read, so opening
    // the dialog never touches the reader. Once setReader replaces m_reader, m_euroKey is never
    // opened.
    m_reader = [this, port] {
        // The employees window may hold the port already: the same reader serves both.
        if (!m_euroKey)
            m_euroKey = EuroKey::shared(port);
        return m_euroKey->LireNumeroBadge();
    };

    QGroupBox* box = buildList();
    QLayout* form = buildField();
    QLayout* buttons = buildCommands();
    // wireCommands needs m_numero, m_lire and the command buttons, so it comes after buildField
    // and buildCommands; arrange needs m_list as well, for the tab order.
    wireCommands();
    arrange(box, form, buttons);
    resize(420, 480);
    // Fills the field from the current badge when the dialog opens.
    AfficherBadgeMaintenance();
}

// The list of maintenance badges.
QGroupBox* FenBadgeMaintenance::buildList()
{
    auto* box = new QGroupBox(QStringLiteral("Badges de maintenances"), this);
    // The model belongs to the dialog; the recordset it reads belongs to m_badges.
    auto* model = new RecordsetModel(&m_badges->list(), this);
    model->setColumns({QStringLiteral("NoBadge")}, {QStringLiteral("N° de Badge")});
    m_list = makeGrid(box, QStringLiteral("badgesTableView"));
    m_list->setModel(model);
    // Ties the grid's selection to the recordset's current record, so clicking a row moves the
    // current badge.
    model->bindSelection(m_list->selectionModel());
    connect(&m_badges->list(), &Recordset::currentChanged, this,
            [this] { AfficherBadgeMaintenance(); });
    (new QVBoxLayout(box))->addWidget(m_list);
    return box;
}

// The number field and the reader button beside it.
QLayout* FenBadgeMaintenance::buildField()
{
    m_numero = new QLineEdit(this);
    m_numero->setObjectName(QStringLiteral("numeroLineEdit"));
    // Routes the field's key presses to eventFilter.
    m_numero->installEventFilter(this);
    m_lire = makeButton(this, QString(), QStringLiteral("lirePushButton"));
    m_lire->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_lire->setToolTip(QStringLiteral("Lire le badge"));
    auto* field = new QHBoxLayout;
    field->addWidget(m_numero, 1);
    field->addWidget(m_lire);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("N° Badge:"), field);
    return form;
}

// The row of commands.
QLayout* FenBadgeMaintenance::buildCommands()
{
    m_modifier =
        makeButton(this, QStringLiteral("&Modifier"), QStringLiteral("modifierPushButton"));
    m_supprimer =
        makeButton(this, QStringLiteral("&Supprimer"), QStringLiteral("supprimerPushButton"));
    m_ajouter = makeButton(this, QStringLiteral("&Ajouter"), QStringLiteral("ajouterPushButton"));
    m_fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_modifier);
    buttons->addWidget(m_supprimer);
    buttons->addWidget(m_ajouter);
    buttons->addStretch(1);
    buttons->addWidget(m_fermer);
    return buttons;
}

// What the commands and the reader button do, each behind its failure boundary.
void FenBadgeMaintenance::wireCommands()
{
    // operation works on a copy of the field's text that it may change. The bool it returns is not
    // used here: success and refusal are told apart by FailureBoundary, through an exception.
    const auto withField = [this](const std::function<bool(QString&)>& operation) {
        QString champ = m_numero->text();
        // The field shows the number read or completed, refused or not.
        const auto show = qScopeGuard([&] {
            m_numero->setText(champ);
            m_numero->setFocus();
        });
        operation(champ);
    };
    connect(m_ajouter, &QPushButton::clicked, this, [this, withField] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterBadgeMaintenance"), [&] {
            withField([this](QString& c) { return m_badges->AjouterBadgeMaintenance(c); });
        });
    });
    connect(m_modifier, &QPushButton::clicked, this, [this, withField] {
        FailureBoundary::run(m_ui, QStringLiteral("ModifierBadgeMaintenance"), [&] {
            withField([this](QString& c) { return m_badges->ModifierBadgeMaintenance(c); });
        });
    });
    connect(m_supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerBadgeMaintenance"), [this] {
            m_badges->SupprimerBadgeMaintenance();
            // Deletion does not use the field's text. Afterwards the field shows the new current
            // badge, if there is one.
            AfficherBadgeMaintenance();
        });
    });
    connect(m_lire, &QPushButton::clicked, this, [this, withField] {
        QString lu;
        bool read = false;
        {
            const WindowWidgets::Hourglass hourglass;
            // The hourglass covers only the read and ends before LireBadgeMaintenance runs. A
            // failed read is reported by the boundary and stops here, leaving the field untouched.
            read = FailureBoundary::run(m_ui, QStringLiteral("LireBadgeMaintenance"),
                                        [&] { lu = m_reader(); });
        }
        if (!read)
            return;
        FailureBoundary::run(m_ui, QStringLiteral("LireBadgeMaintenance"), [&] {
            // lu is captured by value. LireBadgeMaintenance receives the number read and the
            // field's text to complete.
            withField([this, lu](QString& c) { return m_badges->LireBadgeMaintenance(lu, c); });
        });
    });
    // Escape closes the window, as "Fermer" does.
    connect(m_fermer, &QPushButton::clicked, this, &QDialog::reject);
}

// The list above, the number field, the commands below; the tab order goes from the list
// to the field, the reader and "Ajouter".
void FenBadgeMaintenance::arrange(QGroupBox* box, QLayout* form, QLayout* buttons)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setTabOrder(m_list, m_numero);
    setTabOrder(m_numero, m_lire);
    setTabOrder(m_lire, m_ajouter);
}

FenBadgeMaintenance::~FenBadgeMaintenance() = default;

// An empty current badge, as on an empty list, leaves the field's text as it was.
void FenBadgeMaintenance::AfficherBadgeMaintenance()
{
    const QString badge = m_badges->badgeCourant();
    if (!badge.isEmpty())
        m_numero->setText(badge);
}

bool FenBadgeMaintenance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_numero && event->type() == QEvent::KeyPress) {
        // Enter adds the number typed, as "Ajouter", where the field leads, does.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_ajouter->click();
            return true;
        }
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // A single typed character that badgeKey maps to an empty string is swallowed and never
        // reaches the field.
        if (text.size() == 1 && MaintenanceBadges::badgeKey(text.at(0)).isEmpty())
            return true;
        // The limit holds for typing only: a stored EAN-13 number shows its 13 digits.
        const int limit = m_badges->maxLength();
        // A typed digit counts against the text that remains once the selection is removed. With
        // limit 8 and "12345678" typed, nothing selected gives 8 - 0 >= 8, so the digit is
        // dropped. With two digits selected, 6 < 8, so the digit replaces the selection. A limit
        // of 0 or less means no limit.
        if (limit > 0 && text.size() == 1 && text.at(0).isDigit() &&
            m_numero->text().size() - m_numero->selectedText().size() >= limit)
            return true;
    }
    // Every other event, and every other watched object, goes on to QDialog.
    return QDialog::eventFilter(watched, event);
}
