/*
 * Edits the sizes each article family may take. A grid of families sits beside a grid of the
 * current family's sizes, and a SizeCatalogue holds both result sets and makes every change.
 * Moving in the families makes the catalogue load that family's sizes; bindSizes then gives the
 * sizes grid a new model and refills the size field from the current size. The size field filters
 * its input twice, with the settings' decimal separator: typed keys in eventFilter and pasted or
 * dropped text in the textEdited handler. Closing with typed, unsaved text first asks whether to
 * add it.
 */
#include "FenTailles.h"
#include "core/ui/WindowContext.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/ui/WindowWidgets.h"
#include "stock/SizeCatalogue.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

// The steps run in this order because each needs the one before. wireSizes connects buttons that
// buildSizes creates, and arrange sets a tab order over widgets from both builders. bindSizes
// comes last because it fills m_taille and needs m_sizes.
FenTailles::FenTailles(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui), m_settings(context.settings)
{
    setObjectName(QStringLiteral("FenTailles"));
    setWindowTitle(QStringLiteral("Tailles disponibles"));
    m_db = &context.db;
    m_catalogue = std::make_unique<SizeCatalogue>(*m_db, context.ui, context.settings);

    QGroupBox* familiesBox = buildFamilies();
    QGroupBox* sizesBox = buildSizes();
    wireSizes();
    arrange(familiesBox, sizesBox);
    resize(640, 480);
    bindSizes();
}

// The families; moving in them loads their sizes.
QGroupBox* FenTailles::buildFamilies()
{
    auto* familiesBox = new QGroupBox(QStringLiteral("Familles"), this);
    m_families = makeGrid(familiesBox, QStringLiteral("famillesTableView"));
    auto* familiesModel = new RecordsetModel(&m_catalogue->families(), this);
    familiesModel->setColumns({QStringLiteral("NomFamille")}, {QStringLiteral("Famille")});
    m_families->setModel(familiesModel);
    familiesModel->bindSelection(m_families->selectionModel());
    (new QVBoxLayout(familiesBox))->addWidget(m_families);
    // The load runs inside FailureBoundary::run, so an exception from ChargerTailles stops there
    // rather than in the signal; familyMoved then never reaches bindSizes.
    connect(&m_catalogue->families(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ChargerTailles"), [this] { familyMoved(); });
    });
    return familiesBox;
}

// The sizes of the current family, the size field, its commands and the order arrows.
QGroupBox* FenTailles::buildSizes()
{
    auto* sizesBox = new QGroupBox(QStringLiteral("Tailles disponibles"), this);
    m_sizes = makeGrid(sizesBox, QStringLiteral("taillesTableView"));
    m_taille = new QLineEdit(sizesBox);
    m_taille->setObjectName(QStringLiteral("tailleLineEdit"));
    m_taille->installEventFilter(this);
    // Typed keys go through eventFilter; pasted or dropped text through the same rule here.
    connect(m_taille, &QLineEdit::textChanged, this, [this] { m_tailleAvant = m_taille->text(); });
    // The change is found as the common prefix and suffix of the old and new text, with the suffix
    // bounded so it cannot overlap the prefix. For example, with before "12" and now "1ab2", the
    // prefix is 1 and the suffix is 1, so inserted is "ab". If sizeText returns it unchanged,
    // nothing happens.
    connect(m_taille, &QLineEdit::textEdited, this, [this](const QString& now) {
        const QString& before = m_tailleAvant;
        int prefix = 0;
        while (prefix < before.size() && prefix < now.size() && before[prefix] == now[prefix])
            ++prefix;
        int suffix = 0;
        while (suffix < before.size() - prefix && suffix < now.size() - prefix &&
               before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
            ++suffix;
        const QString inserted = now.mid(prefix, now.size() - prefix - suffix);
        const QString kept = SizeCatalogue::sizeText(inserted, m_settings.DecimalSeparator);
        if (kept == inserted)
            return;
        // setText does not emit textEdited, so this handler does not run again. It does emit
        // textChanged, which stores the corrected text in m_tailleAvant. The cursor goes just
        // after the kept text.
        m_taille->setText(now.left(prefix) + kept + now.right(suffix));
        m_taille->setCursorPosition(int(prefix + kept.size()));
    });
    m_ajouter =
        makeButton(sizesBox, QStringLiteral("Ajouter"), QStringLiteral("ajouterPushButton"));
    m_supprimer =
        makeButton(sizesBox, QStringLiteral("Supprimer"), QStringLiteral("supprimerPushButton"));
    m_modifier =
        makeButton(sizesBox, QStringLiteral("Modifer"), QStringLiteral("modifierPushButton"));
    // The two-arrow spin button "Ordre de taille".
    m_haut = new QToolButton(sizesBox);
    m_haut->setObjectName(QStringLiteral("monterToolButton"));
    m_haut->setArrowType(Qt::UpArrow);
    m_haut->setToolTip(QStringLiteral("Ordre de taille"));
    m_bas = new QToolButton(sizesBox);
    m_bas->setObjectName(QStringLiteral("descendreToolButton"));
    m_bas->setArrowType(Qt::DownArrow);
    m_bas->setToolTip(QStringLiteral("Ordre de taille"));

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(m_haut);
    arrows->addWidget(m_bas);
    auto* commands = new QHBoxLayout;
    commands->addWidget(m_ajouter);
    commands->addWidget(m_supprimer);
    commands->addWidget(m_modifier);
    commands->addLayout(arrows);
    auto* sizesLayout = new QVBoxLayout(sizesBox);
    sizesLayout->addWidget(m_sizes, 1);
    sizesLayout->addWidget(m_taille);
    sizesLayout->addLayout(commands);
    return sizesBox;
}

// What the commands of the sizes do.
void FenTailles::wireSizes()
{
    connect(m_ajouter, &QPushButton::clicked, this, [this] { ajouterTaille(); });
    // Refused or failed, the field shows the stored name again.
    connect(m_modifier, &QPushButton::clicked, this, [this] {
        // On success the field takes the text that ModifierTaille returns.
        if (!FailureBoundary::run(m_ui, QStringLiteral("ModifierTaille"), [this] {
                m_taille->setText(m_catalogue->ModifierTaille(m_taille->text()));
            })) {
            sizeMoved();
            // The next size typed replaces the one shown.
            m_taille->setFocus(Qt::OtherFocusReason);
            m_taille->selectAll();
        }
    });
    connect(m_supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerTaille"),
                             [this] { m_catalogue->SupprimerTaille(); });
        // Whatever the outcome, the field is refilled from the size the catalogue now stands on.
        sizeMoved();
    });
    // The list runs top to bottom: "down" is the next size.
    connect(m_bas, &QToolButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DeplacerTaille"),
                             [this] { m_catalogue->DeplacerTaille(1); });
        afterMove();
    });
    connect(m_haut, &QToolButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DeplacerTaille"),
                             [this] { m_catalogue->DeplacerTaille(-1); });
        afterMove();
    });
}

// Families on the left, sizes on the right, "Fermer" below.
void FenTailles::arrange(QGroupBox* familiesBox, QGroupBox* sizesBox)
{
    auto* fermer = makeButton(this, QStringLiteral("Fermer"), QStringLiteral("fermerPushButton"));
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);

    auto* grids = new QHBoxLayout;
    grids->addWidget(familiesBox, 1);
    grids->addWidget(sizesBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids, 1);
    layout->addWidget(fermer, 0, Qt::AlignRight);
    setTabOrder(m_families, m_sizes);
    setTabOrder(m_sizes, m_taille);
    setTabOrder(m_taille, m_ajouter);
}

FenTailles::~FenTailles() = default;

void FenTailles::familyMoved()
{
    m_catalogue->ChargerTailles();
    bindSizes();
}

void FenTailles::bindSizes()
{
    // Each family has its own result set: the grid takes a model of the new one.
    auto* model = new RecordsetModel(&m_catalogue->sizes(), this);
    model->setColumns({QStringLiteral("Taille")}, {QStringLiteral("Tailles")});
    m_sizes->setModel(model);
    model->bindSelection(m_sizes->selectionModel());
    // The old model is deleted only after the grid holds the new one, so the view never points at
    // a freed model. On the first call m_sizesModel is null and the delete does nothing.
    delete m_sizesModel;
    m_sizesModel = model;
    // sizeMoved runs on each move in the new result set, and once now, so the field starts on the
    // new family's current size.
    connect(&m_catalogue->sizes(), &Recordset::currentChanged, this, [this] { sizeMoved(); });
    sizeMoved();
}

void FenTailles::sizeMoved()
{
    m_taille->setText(m_catalogue->tailleCourante());
}

void FenTailles::afterMove()
{
    sizeMoved();
    m_sizes->setFocus();
}

bool FenTailles::eventFilter(QObject* watched, QEvent* event)
{
    // Only a single printable character is checked. Arrows give an empty text, and Backspace, Tab
    // or Return give codes below 32; these pass untouched.
    if (watched == m_taille && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.size() == 1 && text.at(0).unicode() >= 32) {
            const QString enters = SizeCatalogue::sizeKey(text.at(0), m_settings.DecimalSeparator);
            // An empty answer swallows the key. A different answer is inserted in its place and
            // the original key is swallowed. The same character goes on to the line edit.
            if (enters.isEmpty())
                return true;
            if (enters != text) {
                m_taille->insert(enters);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool FenTailles::ajouterTaille()
{
    bool refused = false;
    // The Refusal is noted and rethrown, so FailureBoundary::run handles it like any failure;
    // after run returns, only this flag tells a refusal apart from other failures.
    const bool added = FailureBoundary::run(m_ui, QStringLiteral("AjouterTaille"), [&] {
        try {
            m_taille->setText(m_catalogue->AjouterTaille(m_taille->text()));
        } catch (const Refusal&) {
            refused = true;
            throw;
        }
    });
    // The family has that size already: nothing typed is lost.
    if (refused) {
        m_taille->clear();
        m_taille->setFocus(Qt::OtherFocusReason);
    }
    // For the caller a refusal counts as done, so done goes on closing after it; any other failure
    // keeps the window open.
    return added || refused;
}

void FenTailles::done(int result)
{
    // A size typed and not saved: added, left or the window kept open, as the user says.
    const QString typed = m_taille->text().trimmed();
    // Both sides are trimmed, so blank text, or the current size as it is shown, raises no
    // question.
    if (!typed.isEmpty() && typed != m_catalogue->tailleCourante().trimmed()) {
        switch (m_ui.message(QStringLiteral("La taille ") + typed +
                                 QStringLiteral(" n'est pas enregistrée.\r\nL'ajouter ?"),
                             QStringLiteral("Tailles disponibles"), Ui::Icon::Question,
                             Ui::Buttons::YesNoCancel)) {
        case Ui::Answer::Yes:
            if (!ajouterTaille())
                return;
            break;
        case Ui::Answer::No:
            break;
        // Cancel, or any other answer, keeps the window open on the size field.
        default:
            m_taille->setFocus();
            return;
        }
    }
    QDialog::done(result);
}
