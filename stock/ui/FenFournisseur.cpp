#include "FenFournisseur.h"
#include "core/ui/WindowContext.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/WindowWidgets.h"
#include "stock/SupplierFile.h"

#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

namespace
{
const QStringList kColumns = {"Nauto",      "No",    "CodeFournisseur", "Societe", "Adresse",
                              "CodePostal", "Ville", "NomContact",      "Tel",     "Fax",
                              "Email"};
const QStringList kCaptions = {"Nauto",   "No",          "Code Four.", "Société",
                               "Adresse", "Code Postal", "Ville",      "Nom du Contact",
                               "Tel",     "Fax",         "E-mail"};
// The panel, in its tab order.
const QList<std::pair<QString, QString>> kPanel = {{"Societe", "Société:"},
                                                   {"NomContact", "Nom du contact:"},
                                                   {"CodeFournisseur", "Code fournisseur:"},
                                                   {"Adresse", "Adresse:"},
                                                   {"CodePostal", "Code postal:"},
                                                   {"Ville", "Ville:"},
                                                   {"Tel", "Tel:"},
                                                   {"Fax", "Fax:"},
                                                   {"Email", "E-mail:"}};
} // namespace

FenFournisseur::FenFournisseur(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui)
{
    setObjectName(QStringLiteral("FenFournisseur"));
    setWindowTitle(QStringLiteral("Fichier Fournisseurs"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    m_db = &context.db;
    m_file = std::make_unique<SupplierFile>(*m_db, context.ui, context.settings);

    QGroupBox* listBox = buildList();
    QGroupBox* panel = buildPanel();
    QLayout* buttons = buildCommands();
    arrange(listBox, panel, buttons);
    resize(1000, 700);
    setWindowState(windowState() | Qt::WindowMaximized);
    listMoved();
}

// The list of suppliers, sorted by the column clicked.
QGroupBox* FenFournisseur::buildList()
{
    auto* listBox = new QGroupBox(QStringLiteral("FOURNISSEUR"), this);
    auto* model = new RecordsetModel(&m_file->list(), this);
    model->setColumns(kColumns, kCaptions);
    m_list = makeGrid(listBox, QStringLiteral("fournisseursTableView"));
    m_list->setModel(model);
    model->bindSelection(m_list->selectionModel());
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        FailureBoundary::run(m_ui, QStringLiteral("Tri des fournisseurs"),
                             [&] { m_file->list().setSort(kColumns.value(section)); });
    });
    connect(&m_file->list(), &Recordset::currentChanged, this, [this] { listMoved(); });
    (new QVBoxLayout(listBox))->addWidget(m_list);
    return listBox;
}

// The fields of the current supplier, two by row, each saved when left; the tab order
// goes from the list through them; the town is proposed from the postal code.
QGroupBox* FenFournisseur::buildPanel()
{
    auto* panel = new QGroupBox(this);
    auto* grid = new QGridLayout(panel);
    QWidget* previous = m_list;
    for (int i = 0; i < kPanel.size(); ++i) {
        const auto& [field, caption] = kPanel[i];
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(field.left(1).toLower() + field.mid(1) + QStringLiteral("LineEdit"));
        edit->installEventFilter(this);
        auto* label = new QLabel(caption, panel);
        label->setBuddy(edit);
        grid->addWidget(label, i / 2, (i % 2) * 2);
        grid->addWidget(edit, i / 2, (i % 2) * 2 + 1);
        m_fields.insert(field, edit);
        if (SupplierFile::isUpperCaseField(field))
            WindowWidgets::upperCaseWhileTyping(edit);
        const QString name = field;
        connect(edit, &QLineEdit::editingFinished, this, [this, name] {
            FailureBoundary::run(m_ui, QStringLiteral("EnregistrerFournisseur"),
                                 [&] { save(name); });
        });
        setTabOrder(previous, edit);
        previous = edit;
    }
    m_towns = new QCompleter(new QStringListModel(this), this);
    m_towns->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_towns->setWidget(m_fields.value(QStringLiteral("Ville")));
    connect(m_towns, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& town) {
                FailureBoundary::run(m_ui, QStringLiteral("EnregistrerFournisseur"), [&] {
                    m_fields.value(QStringLiteral("Ville"))->setText(town);
                    save(QStringLiteral("Ville"));
                });
            });
    return panel;
}

// "Fermer" on the left, "Supprimer" and "Ajouter" on the right; "Ajouter" follows the
// last field in the tab order.
QLayout* FenFournisseur::buildCommands()
{
    auto* fermer = makeButton(this, QStringLiteral("Fermer"), QStringLiteral("fermerPushButton"));
    auto* supprimer =
        makeButton(this, QStringLiteral("Supprimer"), QStringLiteral("supprimerPushButton"));
    auto* ajouter =
        makeButton(this, QStringLiteral("Ajouter"), QStringLiteral("ajouterPushButton"));
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);
    connect(supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerFournisseur"), [this] {
            m_file->SupprimerFournisseur();
            listMoved();
        });
    });
    connect(ajouter, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterFournisseur"), [this] {
            if (m_file->AjouterFournisseur()) {
                listMoved();
                m_fields.value(QStringLiteral("Societe"))->setFocus();
            }
        });
    });
    setTabOrder(m_fields.value(kPanel.last().first), ajouter);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fermer);
    buttons->addStretch(1);
    buttons->addWidget(supprimer);
    buttons->addWidget(ajouter);
    return buttons;
}

// The list above, the panel, the commands below.
void FenFournisseur::arrange(QGroupBox* listBox, QGroupBox* panel, QLayout* buttons)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listBox, 1);
    layout->addWidget(panel);
    layout->addLayout(buttons);
}

void FenFournisseur::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Numbers as narrow as their digits, so that every column up to "Fax" is in sight; the
    // address takes the room left.
    if (layout())
        layout()->activate();
    WindowWidgets::fitColumns(m_list, int(kColumns.indexOf(QStringLiteral("Adresse"))), 120);
}

FenFournisseur::~FenFournisseur()
{
    // The editors let go of this window before its members go: a focused field's
    // focus-out would otherwise save through a half-destroyed window.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->removeEventFilter(this);
        QObject::disconnect(w, nullptr, this, nullptr);
    }
}

void FenFournisseur::listMoved()
{
    const Recordset& rs = m_file->list();
    const bool onRow = !rs.isBOF() && !rs.isEOF();
    m_filling = true;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        it.value()->setText(onRow ? rs.value(it.key()).toString() : QString());
        it.value()->setEnabled(onRow);
    }
    m_filling = false;
}

void FenFournisseur::save(const QString& field)
{
    // The message of a refusal takes the focus: the field's focus-out must not save it
    // (and say it) a second time.
    if (m_filling || m_saving)
        return;
    const QScopedValueRollback<bool> saving(m_saving, true);
    QLineEdit* edit = m_fields.value(field);
    try {
        if (!m_file->EnregistrerChamp(field, edit->text()))
            listMoved();
    } catch (const AppException&) {
        listMoved(); // the row kept its value: so does the field
        throw;
    }
}

void FenFournisseur::postalCodeLeft()
{
    if (m_filling)
        return;
    QLineEdit* ville = m_fields.value(QStringLiteral("Ville"));
    const QString code = m_fields.value(QStringLiteral("CodePostal"))->text();
    // The code first, on the supplier it was typed for.
    save(QStringLiteral("CodePostal"));
    if (!ville->text().isEmpty() || code.size() != 5)
        return;
    const QStringList towns = m_file->ChercherLocalites(code);
    if (towns.isEmpty())
        return;
    ville->setText(towns.first());
    save(QStringLiteral("Ville"));
    if (towns.size() > 1) {
        // Several towns share the code: the user picks one from the list, once the focus
        // has reached the town of the same supplier.
        static_cast<QStringListModel*>(m_towns->model())->setStringList(towns);
        const QVariant supplier = m_file->list().value(QStringLiteral("Nauto"));
        QMetaObject::invokeMethod(
            this,
            [this, ville, supplier] {
                const Recordset& rs = m_file->list();
                if (ville->hasFocus() && !rs.isBOF() && !rs.isEOF() &&
                    rs.value(QStringLiteral("Nauto")) == supplier)
                    m_towns->complete();
            },
            Qt::QueuedConnection);
    }
}

bool FenFournisseur::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving "Code postal:", changed or not, looks the town up at once: a click in the
    // list moves to another supplier right after the focus has left.
    if (event->type() == QEvent::FocusOut &&
        watched == m_fields.value(QStringLiteral("CodePostal")))
        FailureBoundary::run(m_ui, QStringLiteral("CodePostal_LostFocus"),
                             [this] { postalCodeLeft(); });
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Enter saves and goes on to the next field, as Tab does.
        if (edit && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(m_towns->popup() && m_towns->popup()->isVisible())) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FenFournisseur::done(int result)
{
    // Pending edits of the focused field are saved before the window goes.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) {
        const QString field = m_fields.key(edit);
        if (!field.isEmpty())
            FailureBoundary::run(m_ui, QStringLiteral("EnregistrerFournisseur"),
                                 [&] { save(field); });
    }
    QDialog::done(result);
}
