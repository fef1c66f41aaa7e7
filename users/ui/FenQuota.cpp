/*
 * A dialog for editing quota profiles through a QuotaProfiles object. On one side is a profile
 * grid with a label field. On the other is the current profile's lines grid, with quota and
 * periodicity fields. Each field saves when it is left, on editingFinished or Enter. A refused
 * value keeps the user where they were: holdProfile and holdLine queue a zero-delay move back to
 * the row being edited, which runs after the grid's own move. While m_moving is set,
 * profileChanged and lineChanged ignore row changes. m_shownProfile and m_shownLine record what
 * the fields display, and they decide when PeutQuitterLigne must approve leaving a line. Closing,
 * whether through "Fermer" or Escape, flushes pending edits and checks the line before accepting.
 */
#include "FenQuota.h"
#include "core/ui/ArticlePicker.h"
#include "core/ui/WindowContext.h"

#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/db/RowHelpers.h"
#include "core/ui/FieldRefusal.h"
#include "core/ui/WindowWidgets.h"
#include "users/QuotaProfiles.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using WindowWidgets::makeButton;
using WindowWidgets::makeGrid;

namespace
{
// Gives an empty string when there is no current record, otherwise the field's text.
QString text(const Recordset& rs, const char* field)
{
    if (rs.isBOF() || rs.isEOF())
        return QString();
    return rs.value(QString::fromLatin1(field)).toString();
}
} // namespace

FenQuota::FenQuota(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui), m_picker([&articles = context.articles] {
          return articles.choose(ArticlePicker::For::Profile).reference;
      })
{
    setObjectName(QStringLiteral("FenQuota"));
    setWindowTitle(QStringLiteral("Profiles"));
    m_db = &context.db;
    m_profiles = std::make_unique<QuotaProfiles>(*m_db, m_ui, context.settings);
    // bindLines runs through this hook, so the lines grid is rebound whenever QuotaProfiles
    // invokes it.
    m_profiles->linesReplaced = [this] { bindLines(); };

    QGroupBox* profilesBox = buildProfiles();
    QGroupBox* linesBox = buildLines();
    arrange(profilesBox, linesBox);
    resize(960, 600);
    // bindLines sets m_shownLine and fills the line fields. profileChanged, with m_shownProfile
    // still 0, skips the leave check and records the first profile.
    bindLines();
    profileChanged();
}

// The profiles: their grid, the label of the current one and the profile commands.
QGroupBox* FenQuota::buildProfiles()
{
    auto* profilesBox = new QGroupBox(QStringLiteral("Liste des profiles"), this);
    m_profilesView = makeGrid(profilesBox, QStringLiteral("profilesTableView"), 8);
    auto* profilesModel = new RecordsetModel(&m_profiles->profiles(), this);
    profilesModel->setColumns({QStringLiteral("Profile")}, {QStringLiteral("Libellé")});
    m_profilesView->setModel(profilesModel);
    profilesModel->bindSelection(m_profilesView->selectionModel());
    // A new current profile goes through profileChanged, which may send the user back to a line
    // that cannot be left.
    connect(&m_profiles->profiles(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AfficherQuotasProfil"),
                             [this] { profileChanged(); });
    });
    m_libelle = new QLineEdit(profilesBox);
    m_libelle->setObjectName(QStringLiteral("libelleLineEdit"));
    m_libelle->setMaxLength(150);
    m_libelle->installEventFilter(this);
    connect(m_libelle, &QLineEdit::editingFinished, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("RenommerProfil"), [this] { libelleLeft(); });
    });
    auto* profileForm = new QFormLayout;
    profileForm->addRow(QStringLiteral("Libellé:"), m_libelle);
    // Each button is kept both as a local for the wiring and as a member for the tab order.
    auto* ajouterProfil = m_ajouterProfil = makeButton(
        profilesBox, QStringLiteral("&Ajouter Profile"), QStringLiteral("ajouterProfilPushButton"));
    auto* dupliquer = m_dupliquer = makeButton(profilesBox, QStringLiteral("&Dupliquer Profile"),
                                               QStringLiteral("dupliquerPushButton"));
    auto* supprimerProfil = makeButton(profilesBox, QStringLiteral("&Supprimer Profile"),
                                       QStringLiteral("supprimerProfilPushButton"));
    m_supprimerProfil = supprimerProfil;
    auto* profileButtons = new QHBoxLayout;
    profileButtons->addWidget(ajouterProfil);
    profileButtons->addWidget(dupliquer);
    profileButtons->addWidget(supprimerProfil);
    auto* profilesLayout = new QVBoxLayout(profilesBox);
    profilesLayout->addWidget(m_profilesView, 1);
    profilesLayout->addLayout(profileForm);
    profilesLayout->addLayout(profileButtons);

    connect(ajouterProfil, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterProfil"), [this] {
            // Every profile command first asks whether the current line may be left, and does
            // nothing when it may not.
            if (!m_profiles->PeutQuitterLigne())
                return;
            // A new profile starts with an empty label field that has the focus, ready for its
            // name.
            if (m_profiles->AjouterProfil()) {
                m_libelle->clear();
                m_libelle->setFocus();
            }
        });
    });
    connect(dupliquer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("DupliquerProfil"), [this] {
            if (m_profiles->PeutQuitterLigne())
                m_profiles->DupliquerProfil();
        });
    });
    connect(supprimerProfil, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerProfil"), [this] {
            if (m_profiles->PeutQuitterLigne())
                m_profiles->SupprimerProfil();
        });
    });
    return profilesBox;
}

// The quota lines of the current profile: their grid, sortable by column, the fields of
// the current line and the article commands.
QGroupBox* FenQuota::buildLines()
{
    auto* linesBox = new QGroupBox(QStringLiteral("Détail Quotas"), this);
    m_linesView = makeGrid(linesBox, QStringLiteral("quotasTableView"), 8);
    m_linesView->horizontalHeader()->setSectionsClickable(true);
    connect(m_linesView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        // The order must match the columns of bindLines: a click on the third header sorts by
        // Designation. Indices outside 0 to 5 are ignored.
        static const char* fields[] = {"RefArticle", "CodeArticle", "Designation",
                                       "Taille",     "QtePermise",  "Periodicite"};
        if (c < 0 || c >= 6)
            return;
        FailureBoundary::run(m_ui, QStringLiteral("Tri des quotas"), [&] {
            // The current line's key is taken before sorting and sought again afterwards, so the
            // same line stays current.
            const qint64 line = m_profiles->currentLine();
            m_profiles->lines().setSort(QString::fromLatin1(fields[c]));
            RowHelpers::moveToKey(m_profiles->lines(), QStringLiteral("NoLigne"), line);
        });
    });
    m_reference = new QLabel(linesBox);
    m_reference->setObjectName(QStringLiteral("referenceLabel"));
    m_taille = new QLabel(linesBox);
    m_taille->setObjectName(QStringLiteral("tailleLabel"));
    m_designation = new QLabel(linesBox);
    m_designation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_designation->setObjectName(QStringLiteral("designationLabel"));
    m_quantite = new QLineEdit(linesBox);
    m_quantite->setObjectName(QStringLiteral("quantiteLineEdit"));
    // The quota takes at most 9 characters and the periodicity at most 3.
    m_quantite->setMaxLength(9);
    m_quantite->installEventFilter(this);
    m_periode = new QLineEdit(linesBox);
    m_periode->setObjectName(QStringLiteral("periodiciteLineEdit"));
    m_periode->setMaxLength(3);
    m_periode->installEventFilter(this);
    // Both fields share numberLeft; the flag says which one to save.
    connect(m_quantite, &QLineEdit::editingFinished, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("EnregistrerLigne"),
                             [&] { numberLeft(m_quantite, true); });
    });
    connect(m_periode, &QLineEdit::editingFinished, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("EnregistrerLigne"),
                             [&] { numberLeft(m_periode, false); });
    });
    auto* lineForm = new QFormLayout;
    lineForm->addRow(QStringLiteral("Réf. Article:"), m_reference);
    lineForm->addRow(QStringLiteral("Taille:"), m_taille);
    lineForm->addRow(QStringLiteral("Désignation:"), m_designation);
    lineForm->addRow(QStringLiteral("Quota:"), m_quantite);
    lineForm->addRow(QStringLiteral("Périodicité (Nb jours):"), m_periode);
    auto* ajoutArticle = m_ajoutArticle = makeButton(linesBox, QStringLiteral("Ajout d'a&rticle"),
                                                     QStringLiteral("ajoutArticlePushButton"));
    auto* suppressionArticle = m_suppressionArticle =
        makeButton(linesBox, QStringLiteral("Su&ppression d'article"),
                   QStringLiteral("suppressionArticlePushButton"));
    auto* lineButtons = new QHBoxLayout;
    lineButtons->addWidget(ajoutArticle);
    lineButtons->addWidget(suppressionArticle);
    lineButtons->addStretch(1);
    auto* linesLayout = new QVBoxLayout(linesBox);
    linesLayout->addWidget(m_linesView, 1);
    linesLayout->addLayout(lineForm);
    linesLayout->addLayout(lineButtons);

    connect(ajoutArticle, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("AjouterArticleProfil"), [this] {
            // Adding needs a line that may be left and a current profile, which is nonzero.
            if (!m_profiles->PeutQuitterLigne() || !m_profiles->currentProfile())
                return;
            // The reserved profile takes no article: no picker to open for nothing.
            if (m_profiles->estReserve())
                throw Refusal(QStringLiteral("Ce profil est réservé : on ne peut pas lui "
                                             "ajouter d'article."));
            // With no picker set, reference 0 goes to AjouterArticleProfil.
            const int reference = m_picker ? m_picker() : 0;
            if (m_profiles->AjouterArticleProfil(reference))
                m_quantite->setFocus();
        });
    });
    connect(suppressionArticle, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerArticleProfil"), [this] {
            if (m_profiles->SupprimerArticleProfil())
                AfficherLigne();
        });
    });
    return linesBox;
}

// The profiles beside their lines, "Fermer" below; the tab order goes from the profiles
// to their lines.
void FenQuota::arrange(QGroupBox* profilesBox, QGroupBox* linesBox)
{
    auto* fermer = makeButton(this, QStringLiteral("&Fermer"), QStringLiteral("fermerPushButton"));

    connect(fermer, &QPushButton::clicked, this, [this] {
        // "Fermer" runs the same checks as Escape through FermerProfils.
        FailureBoundary::run(m_ui, QStringLiteral("FermerProfils"), [this] { FermerProfils(); });
    });

    auto* grids = new QHBoxLayout;
    grids->addWidget(profilesBox, 1);
    grids->addWidget(linesBox, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(fermer);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids, 1);
    layout->addLayout(bottom);

    setTabOrder(m_profilesView, m_libelle);
    setTabOrder(m_libelle, m_ajouterProfil);
    setTabOrder(m_ajouterProfil, m_dupliquer);
    setTabOrder(m_dupliquer, m_supprimerProfil);
    setTabOrder(m_supprimerProfil, m_linesView);
    setTabOrder(m_linesView, m_quantite);
    setTabOrder(m_quantite, m_periode);
    setTabOrder(m_periode, m_ajoutArticle);
    setTabOrder(m_ajoutArticle, m_suppressionArticle);
    setTabOrder(m_suppressionArticle, fermer);
}

// A quota or periodicity field left after an edit: saved, or refused and held on its line.
void FenQuota::numberLeft(QLineEdit* field, bool quantite)
{
    // Only an edited field is saved. The flag is cleared first, so a second editingFinished during
    // the save finds the field unmodified and returns.
    if (!field->isModified())
        return;
    field->setModified(false);
    const qint64 line = m_profiles->currentLine();
    // Saving reads the lines again and comes back to this one: the line is not
    // left, so its other field may still be empty.
    const bool ok = FailureBoundary::run(m_ui, QStringLiteral("EnregistrerLigne"), [&] {
        // m_moving stays set while the save re-reads the lines, so their currentChanged signals
        // skip lineChanged. The rollback restores it even when the save throws.
        const QScopedValueRollback<bool> moving(m_moving, true);
        quantite ? m_profiles->EnregistrerQuantite(field->text())
                 : m_profiles->EnregistrerPeriodicite(field->text());
    });
    // A refusal is known only as the boundary returning false, the save having thrown.
    if (!ok) {
        // The line is shown again from the database, now and once held: each time the
        // field selected, so that the digits typed next replace its value.
        m_heldField = field;
        holdLine(line);
        AfficherLigne();
        // Tells the Enter handling in eventFilter which field to select again.
        FieldRefusal::lastField() = field;
    }
}

FenQuota::~FenQuota()
{
    // The editors let go of this window before its members go: a focused field's
    // focus-out would otherwise save through a half-destroyed window.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->removeEventFilter(this);
        QObject::disconnect(w, nullptr, this, nullptr);
    }
}

void FenQuota::setDepuisFenUtilisateur(bool depuis)
{
    // Opened from the user window, the dialog keeps profile deletion disabled.
    m_profiles->DepuisFenUtilisateur = depuis;
    m_supprimerProfil->setEnabled(!depuis);
}

void FenQuota::bindLines()
{
    auto* model = new RecordsetModel(&m_profiles->lines(), this);
    model->setColumns({QStringLiteral("RefArticle"), QStringLiteral("CodeArticle"),
                       QStringLiteral("Designation"), QStringLiteral("Taille"),
                       QStringLiteral("QtePermise"), QStringLiteral("Periodicite")},
                      {QStringLiteral("Réf. Article"), QStringLiteral("Code Article"),
                       QStringLiteral("Désignation"), QStringLiteral("Taille"),
                       QStringLiteral("Qté Permise"), QStringLiteral("Périodicité")});
    m_linesView->setModel(model);
    // Columns are sized to the new contents once the model is in place.
    m_linesView->resizeColumnsToContents();
    model->bindSelection(m_linesView->selectionModel());
    // The old model is deleted only after the grid holds the new one.
    delete m_linesModel;
    m_linesModel = model;
    connect(&m_profiles->lines(), &Recordset::currentChanged, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("PeutQuitterLigne"), [this] { lineChanged(); });
    });
    // The shown line is taken from the new recordset, so a rebinding never counts as leaving a
    // line.
    m_shownLine = m_profiles->currentLine();
    AfficherLigne();
}

void FenQuota::holdProfile(qint64 noQuota)
{
    // Back to the row being edited once the grid has finished its own move.
    QTimer::singleShot(0, this, [this, noQuota] {
        // m_moving keeps profileChanged from treating this move as a user's choice. The boundary
        // catches failures, so m_moving is always reset.
        m_moving = true;
        FailureBoundary::run(m_ui, QStringLiteral("RenommerProfil"),
                             [&] { m_profiles->selectProfile(noQuota); });
        m_moving = false;
        m_shownProfile = noQuota;
        m_libelle->setFocus();
    });
}

void FenQuota::holdLine(qint64 noLigne)
{
    QTimer::singleShot(0, this, [this, noLigne] {
        m_moving = true;
        FailureBoundary::run(m_ui, QStringLiteral("PeutQuitterLigne"), [&] {
            // The shown profile is selected again first, because the line may belong to a profile
            // the user has just left.
            if (m_profiles->currentProfile() != m_shownProfile)
                m_profiles->selectProfile(m_shownProfile);
            RowHelpers::moveToKey(m_profiles->lines(), QStringLiteral("NoLigne"), noLigne);
        });
        m_moving = false;
        m_shownLine = noLigne;
        AfficherLigne();
        // Cleared after AfficherLigne, so the held field is selected once, on this display.
        m_heldField = nullptr;
    });
}

void FenQuota::profileChanged()
{
    if (m_moving)
        return;
    const qint64 now = m_profiles->currentProfile();
    if (m_shownProfile && now != m_shownProfile && m_shownLine &&
        !FailureBoundary::run(m_ui, QStringLiteral("PeutQuitterLigne"),
                              [this] { m_profiles->PeutQuitterLigne(m_shownLine); })) {
        holdLine(m_shownLine);
        return;
    }
    m_shownProfile = now;
    m_libelle->setText(m_profiles->currentProfileName());
    // Cleared so that libelleLeft does not take the name just loaded for a rename.
    m_libelle->setModified(false);
    m_profiles->AfficherQuotasProfil();
}

void FenQuota::lineChanged()
{
    if (m_moving)
        return;
    const qint64 now = m_profiles->currentLine();
    // Only a move within the shown profile is checked here; a change of profile is checked by
    // profileChanged.
    if (m_shownLine && now != m_shownLine && m_profiles->currentProfile() == m_shownProfile &&
        !FailureBoundary::run(m_ui, QStringLiteral("PeutQuitterLigne"),
                              [this] { m_profiles->PeutQuitterLigne(m_shownLine); })) {
        holdLine(m_shownLine);
        return;
    }
    m_shownLine = now;
    AfficherLigne();
}

void FenQuota::AfficherLigne()
{
    const Recordset& rs = m_profiles->lines();
    m_reference->setText(text(rs, "RefArticle"));
    m_taille->setText(text(rs, "Taille"));
    m_designation->setText(text(rs, "Designation"));
    m_quantite->setText(text(rs, "QtePermise"));
    m_periode->setText(text(rs, "Periodicite"));
    // The loaded values count as unedited, so numberLeft does not save them back.
    m_quantite->setModified(false);
    m_periode->setModified(false);
    const bool onLine = m_profiles->currentLine() != 0;
    m_quantite->setEnabled(onLine);
    m_periode->setEnabled(onLine);
    if (m_heldField && onLine)
        WindowWidgets::selectAfterRefusal(m_heldField);
}

void FenQuota::libelleLeft()
{
    if (!m_libelle->isModified())
        return;
    m_libelle->setModified(false);
    const qint64 profile = m_shownProfile;
    // Nothing is renamed unless the field still belongs to the profile that is current.
    if (!profile || m_profiles->currentProfile() != profile)
        return;
    // A blank name is not saved; the stored name comes back.
    if (m_libelle->text().trimmed().isEmpty()) {
        m_libelle->setText(m_profiles->currentProfileName());
        return;
    }
    bool renamed = false;
    FieldRefusal::run(m_ui, QStringLiteral("RenommerProfil"), m_libelle,
                      [&] { renamed = m_profiles->RenommerProfil(m_libelle->text()); });
    if (!renamed) {
        // The name typed stays in the field, on its row, for the user to change.
        m_libelle->setModified(true);
        holdProfile(profile);
    } else {
        // The field shows the name as it is now stored.
        m_libelle->setText(m_profiles->currentProfileName());
    }
}

bool FenQuota::FermerProfils()
{
    libelleLeft();
    // A refused name keeps the flag set, and the window stays open.
    if (m_libelle->isModified())
        return false;
    for (QLineEdit* field : {m_quantite, m_periode})
        if (field->isModified())
            Q_EMIT field->editingFinished();
    // Called without a line, PeutQuitterLigne checks the current one; a refusal keeps the window
    // open.
    if (!FailureBoundary::run(m_ui, QStringLiteral("PeutQuitterLigne"),
                              [this] { m_profiles->PeutQuitterLigne(); }))
        return false;
    accept();
    return true;
}

void FenQuota::reject()
{
    // Escape closes as "Fermer" does, with the same checks.
    FailureBoundary::run(m_ui, QStringLiteral("FermerProfils"), [this] { FermerProfils(); });
}

bool FenQuota::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (watched == m_libelle || watched == m_quantite || watched == m_periode)) {
            // Enter leaves the field as Tab does, saving what was typed; a refused value
            // keeps the focus in its field, so the next digits are not lost.
            FieldRefusal::lastField() = nullptr;
            Q_EMIT static_cast<QLineEdit*>(watched)->editingFinished();
            if (QLineEdit* back = FieldRefusal::lastField()) {
                FieldRefusal::lastField() = nullptr;
                WindowWidgets::selectAfterRefusal(back);
            } else {
                focusNextChild();
            }
            return true;
        }
        const QString t = key->text();
        // A shortcut (Ctrl+A selects all) is no typed character, whatever text it carries.
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        // Only single printable characters are filtered; space, control characters and Enter's
        // variants are left alone.
        if (!command && t.size() == 1 && t.at(0).unicode() > 32) {
            // A character that libelleKey maps to a different string is replaced by that string;
            // an empty mapping drops it.
            if (watched == m_libelle && t != QuotaProfiles::libelleKey(t.at(0))) {
                m_libelle->insert(QuotaProfiles::libelleKey(t.at(0)));
                return true;
            }
            // The number fields drop any character for which digitKey gives nothing.
            if ((watched == m_quantite || watched == m_periode) &&
                QuotaProfiles::digitKey(t.at(0)).isEmpty())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
