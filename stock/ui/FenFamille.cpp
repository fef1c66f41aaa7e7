#include "FenFamille.h"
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
#include "stock/FamilyCatalogue.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

namespace
{
const QStringList kFields = {"Libele", "NomFamille", "Fonction"};
} // namespace

FenFamille::FenFamille(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui)
{
    setObjectName(QStringLiteral("FenFamille"));
    setWindowTitle(QStringLiteral("Fichier Familles"));
    m_db = &context.db;
    m_catalogue = std::make_unique<FamilyCatalogue>(*m_db, context.ui);

    QGroupBox* listBox = buildList();
    buildPanel();
    QLayout* buttons = buildCommands();
    arrange(listBox, buttons);
    resize(640, 480);
    listMoved();
    // The longest name whole, "CONSOMMABLES" included.
    WindowWidgets::fitColumns(m_list);
}

// The list of families, sorted by the column clicked.
QGroupBox* FenFamille::buildList()
{
    auto* listBox = new QGroupBox(QStringLiteral("Familles de produits"), this);
    auto* model = new RecordsetModel(&m_catalogue->list(), this);
    model->setColumns(kFields, {QStringLiteral("Famille"), QStringLiteral("Famille"),
                                QStringLiteral("Fonction")});
    m_list = makeGrid(listBox, QStringLiteral("famillesTableView"));
    m_list->setModel(model);
    model->bindSelection(m_list->selectionModel());
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        FailureBoundary::run(m_ui, QStringLiteral("Tri des familles"),
                             [&] { m_catalogue->list().setSort(kFields.value(section)); });
    });
    connect(&m_catalogue->list(), &Recordset::currentChanged, this, [this] { listMoved(); });
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->addWidget(m_list);
    return listBox;
}

// The panel that names the current family.
void FenFamille::buildPanel()
{
    m_panel = new QGroupBox(this);
    m_panel->setObjectName(QStringLiteral("familleGroupBox"));
    m_nom = new QLineEdit(m_panel);
    m_nom->setObjectName(QStringLiteral("nomLineEdit"));
    WindowWidgets::upperCaseWhileTyping(m_nom);
    m_fonction = new QLineEdit(m_panel);
    m_fonction->setObjectName(QStringLiteral("fonctionLineEdit"));
    auto* form = new QFormLayout(m_panel);
    form->addRow(QStringLiteral("Famille:"), m_nom);
    form->addRow(QStringLiteral("Fonction:"), m_fonction);
}

// The commands and what they do.
QLayout* FenFamille::buildCommands()
{
    auto* fermer = makeButton(this, QStringLiteral("Fermer"), QStringLiteral("fermerPushButton"));
    auto* supprimer =
        makeButton(this, QStringLiteral("Supprimer"), QStringLiteral("supprimerPushButton"));
    auto* ajouter =
        makeButton(this, QStringLiteral("Ajouter"), QStringLiteral("ajouterPushButton"));
    m_modifier = makeButton(this, QStringLiteral("Modifier"), QStringLiteral("modifierPushButton"));

    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);
    connect(ajouter, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterFamille"), [this] {
            m_catalogue->AjouterFamille(m_nom->text(), m_fonction->text());
            listMoved();
            if (m_catalogue->enAttente()) {
                m_panel->setTitle(QStringLiteral("Nouveau"));
                m_nom->clear();
                m_fonction->clear();
                m_nom->setFocus();
            }
            setPending(m_catalogue->enAttente());
        });
    });
    connect(m_modifier, &QPushButton::clicked, this, [this] {
        if (!FailureBoundary::run(m_ui, QStringLiteral("EnregistrerFamille"), [this] {
                m_catalogue->EnregistrerFamille(m_nom->text(), m_fonction->text());
                setPending(false);
                listMoved();
                WindowWidgets::fitColumns(m_list);
            })) {
            // Refused: the next name typed replaces the one shown.
            m_nom->setFocus(Qt::OtherFocusReason);
            m_nom->selectAll();
        }
    });
    connect(supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerFamille"), [this] {
            m_catalogue->SupprimerFamille();
            setPending(m_catalogue->enAttente());
            listMoved();
        });
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fermer);
    buttons->addStretch(1);
    buttons->addWidget(supprimer);
    buttons->addWidget(ajouter);
    buttons->addWidget(m_modifier);
    return buttons;
}

// The list above, the panel, the commands below; the tab order goes from the list to the
// panel, then its save.
void FenFamille::arrange(QGroupBox* listBox, QLayout* buttons)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listBox, 1);
    layout->addWidget(m_panel);
    layout->addLayout(buttons);
    setTabOrder(m_list, m_nom);
    setTabOrder(m_nom, m_fonction);
    setTabOrder(m_fonction, m_modifier);
}

FenFamille::~FenFamille() = default;

void FenFamille::setPending(bool pending)
{
    m_modifier->setText(pending ? QStringLiteral("Enregistrer") : QStringLiteral("Modifier"));
}

void FenFamille::listMoved()
{
    Recordset& rs = m_catalogue->list();
    if (rs.isBOF() || rs.isEOF())
        return;
    // The fields show the row as it is: a text kept from another row would be written
    // into this one by the next "Modifier".
    m_nom->setText(rs.value(QStringLiteral("NomFamille")).toString());
    m_fonction->setText(rs.value(QStringLiteral("Fonction")).toString());
    m_panel->setTitle(QString());
}

void FenFamille::done(int result)
{
    // A name or a function typed and not yet saved is saved, as the other windows of the
    // stock do with the field being edited (a just-added family keeps its typed name).
    FailureBoundary::run(m_ui, QStringLiteral("EnregistrerFamille"), [this] {
        const Recordset& rs = m_catalogue->list();
        if (rs.isBOF() || rs.isEOF())
            return;
        if (m_nom->text() != rs.value(QStringLiteral("NomFamille")).toString() ||
            m_fonction->text() != rs.value(QStringLiteral("Fonction")).toString())
            m_catalogue->EnregistrerFamille(m_nom->text(), m_fonction->text());
    });
    // The family added here and never named does not outlive the window.
    try {
        m_catalogue->PurgerFamilleAjoutee();
    } catch (const AppException& e) {
        ErrorReport::LogError(QStringLiteral("FenFamille"), e.description());
    }
    QDialog::done(result);
}
