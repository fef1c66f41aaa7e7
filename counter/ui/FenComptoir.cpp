/*
 * A counter dialog built on CounterDesk, which holds which employee and which article are
 * identified; the window only shows that state and sends it the user's typing. Each keystroke in
 * the badge, name, reference or supplier-reference box runs a search at once and refreshes the
 * details, the entitlement line and the stock warning. Values the window sets itself use setText
 * or clear, which do not emit textEdited, so they never start a second search. Recording comes
 * from the button or F12; success empties every field, forgets the history and enables the slip.
 * Query failures go through FailureBoundary, and refusals go through FieldRefusal.
 */
#include "FenComptoir.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/FnZidurad.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/ui/FieldRefusal.h"
#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowContext.h"
#include "core/ui/WindowPlacement.h"
#include "core/ui/WindowWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
QLineEdit* infoLine(QWidget* parent, const char* name)
{
    // Read-only and without focus, so Tab and a scanner's Enter pass over these detail fields.
    auto* l = new QLineEdit(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setReadOnly(true);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QString shown(const QVariant& v)
{
    // A null column shows as an empty box.
    return v.isNull() ? QString() : v.toString();
}

// SQLite answers dates as text; the server as dates.
QString dateText(const QVariant& v)
{
    QDateTime t = v.toDateTime();
    // When the value does not convert directly, text in the yyyy-MM-dd HH:mm:ss form is parsed;
    // anything that still fails is shown as it came.
    if (!t.isValid())
        t = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : v.toString();
}
} // namespace

FenComptoir::FenComptoir(const WindowContext& context, QWidget* parent)
    : QDialog(parent), m_ui(context.ui), m_settings(context.settings), m_reports(context.reports)
{
    setObjectName(QStringLiteral("FenComptoir"));
    setWindowTitle(QStringLiteral("Comptoir"));
    m_db = &context.db;
    // The desk must exist before the widgets are wired, because every slot reads its state.
    m_desk = std::make_unique<CounterDesk>(*m_db, m_ui, m_settings);
    // The slip preview is kept as a callable, which ImprimerBonRemise calls with the desk's slip
    // rows.
    montrerBon = [this](const ResultTable& rows) {
        ReportRequest r;
        r.modele = CounterDesk::BonRemiseModele();
        r.titre = QStringLiteral("Bon de remise");
        r.table = QStringLiteral("BonRemise");
        r.rows = rows;
        m_reports.preview(r, this);
    };

    QGroupBox* salarie = buildEmployee();
    QGroupBox* article = buildArticle();
    QLayout* qteRow = buildQuantity();
    QGroupBox* historique = buildHistory();
    QLayout* buttons = buildCommands();
    // The widgets are built first, because arrange sets a tab order over all of them and wire
    // connects them.
    arrange(salarie, article, qteRow, historique, buttons);
    wire();

    // addItems would select the first entry; the index is reset to -1 so the placeholder shows.
    // Filling the box emits no activated signal, so no search runs.
    m_articles->addItems(m_desk->ListeArticles());
    m_articles->setCurrentIndex(-1);
    resize(1000, 720);
    FonctionUtilitaires::CentreForm(this);
}

// The employee: badge, name with browsing, and what the register says of them.
QGroupBox* FenComptoir::buildEmployee()
{
    auto* salarie = new QGroupBox(QStringLiteral("Salarié"), this);
    auto* sf = new QFormLayout(salarie);
    m_badge = new QLineEdit(salarie);
    m_badge->setObjectName(QStringLiteral("badgeLineEdit"));
    sf->addRow(QStringLiteral("No Badge: "), m_badge);
    m_nom = new QLineEdit(salarie);
    m_nom->setObjectName(QStringLiteral("nomLineEdit"));
    m_precedent = new QToolButton(salarie);
    m_precedent->setObjectName(QStringLiteral("precedentToolButton"));
    m_precedent->setArrowType(Qt::UpArrow);
    m_precedent->setToolTip(QStringLiteral("Salarié précédent"));
    m_suivant = new QToolButton(salarie);
    m_suivant->setObjectName(QStringLiteral("suivantToolButton"));
    m_suivant->setArrowType(Qt::DownArrow);
    m_suivant->setToolTip(QStringLiteral("Salarié suivant"));
    // Strong focus puts the browsing arrows into the Tab order that arrange sets.
    for (QToolButton* b : {m_precedent, m_suivant})
        b->setFocusPolicy(Qt::StrongFocus);
    auto* nomRow = new QHBoxLayout;
    nomRow->addWidget(m_nom, 1);
    nomRow->addWidget(m_precedent);
    nomRow->addWidget(m_suivant);
    sf->addRow(QStringLiteral("Nom: "), nomRow);
    // Shows the name found even for a partial match, while the badge box stays empty.
    m_nomTrouve = new QLabel(salarie);
    m_nomTrouve->setObjectName(QStringLiteral("nomTrouveLabel"));
    sf->addRow(QString(), m_nomTrouve);
    m_prenom = infoLine(salarie, "prenomLineEdit");
    sf->addRow(QStringLiteral("Prénom: "), m_prenom);
    m_matricule = infoLine(salarie, "matriculeLineEdit");
    sf->addRow(QStringLiteral("Matricule: "), m_matricule);
    m_profile = infoLine(salarie, "profileLineEdit");
    sf->addRow(QStringLiteral("Profile: "), m_profile);
    m_site = infoLine(salarie, "siteLineEdit");
    sf->addRow(QStringLiteral("Site: "), m_site);
    m_service = infoLine(salarie, "serviceLineEdit");
    sf->addRow(QStringLiteral("Service: "), m_service);
    m_tailleMain = infoLine(salarie, "tailleMainLineEdit");
    sf->addRow(QStringLiteral("Taille Main: "), m_tailleMain);
    m_tailleChaussure = infoLine(salarie, "tailleChaussureLineEdit");
    sf->addRow(QStringLiteral("Taille chaussure: "), m_tailleChaussure);
    return salarie;
}

// The article: reference, supplier reference or list, its details and picture.
QGroupBox* FenComptoir::buildArticle()
{
    auto* article = new QGroupBox(QStringLiteral("Article"), this);
    auto* af = new QFormLayout(article);
    m_reference = new QLineEdit(article);
    m_reference->setObjectName(QStringLiteral("referenceLineEdit"));
    // Digits only, at most nine, so the number always fits in toLongLong, and the only unparsable
    // case is an empty box.
    m_reference->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), this));
    af->addRow(QStringLiteral("Réference: "), m_reference);
    m_refFournisseur = new QLineEdit(article);
    m_refFournisseur->setObjectName(QStringLiteral("refFournisseurLineEdit"));
    af->addRow(QStringLiteral("Réf. Fournisseur: "), m_refFournisseur);
    m_articles = new QComboBox(article);
    m_articles->setObjectName(QStringLiteral("articlesComboBox"));
    m_articles->setMaxVisibleItems(20);
    // A long designation is elided in the box; the open list shows it whole.
    m_articles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_articles->setMinimumContentsLength(20);
    m_articles->setPlaceholderText(QStringLiteral("Liste des articles"));
    // A fixed-width font lines up the designations after the supplier references, which are padded
    // to 20 characters.
    QFont fixed = m_articles->font();
    fixed.setFamily(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::Monospace);
    m_articles->setFont(fixed);
    af->addRow(QString(), m_articles);
    m_designation = infoLine(article, "designationLineEdit");
    af->addRow(QStringLiteral("Désignation: "), m_designation);
    m_taille = infoLine(article, "tailleLineEdit");
    af->addRow(QStringLiteral("Taille: "), m_taille);
    m_norme = infoLine(article, "normeLineEdit");
    af->addRow(QStringLiteral("Norme: "), m_norme);
    m_qteDispo = infoLine(article, "qteDispoLineEdit");
    af->addRow(QStringLiteral("Qté dispo: "), m_qteDispo);
    m_image = new QLabel(article);
    m_image->setObjectName(QStringLiteral("imageLabel"));
    // Always there, empty without a picture, and never wider than its frame gives it:
    // a picture shown moves no field under the mouse.
    m_image->setFixedHeight(190);
    // With an Ignored horizontal policy, the picture's width never widens the column.
    m_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_image->setAlignment(Qt::AlignCenter);
    af->addRow(QString(), m_image);
    return article;
}

// The quantity, the entitlement and the confirmation.
QLayout* FenComptoir::buildQuantity()
{
    m_qte = new QLineEdit(this);
    m_qte->setObjectName(QStringLiteral("qteLineEdit"));
    m_qte->setMaximumWidth(90);
    m_qte->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), this));
    // The filter is what lets a click clear the quantity; see eventFilter.
    m_qte->installEventFilter(this);
    m_droit = new QLabel(this);
    m_droit->setObjectName(QStringLiteral("droitLabel"));
    // Information only: the issue is recorded all the same.
    m_stock = new QLabel(this);
    m_stock->setObjectName(QStringLiteral("stockLabel"));
    m_stock->setStyleSheet(QStringLiteral("color: #b00000;"));
    // Hidden until an issue is stored, and hidden again by cacherMessage on the next search.
    m_message = new QLabel(QStringLiteral("ENREGISTREMENT OK"), this);
    m_message->setObjectName(QStringLiteral("LabelMessage"));
    QFont bold = m_message->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    m_message->setFont(bold);
    m_message->setStyleSheet(QStringLiteral("color: #006400;"));
    m_message->hide();
    auto* qteRow = new QHBoxLayout;
    auto* qteLabel = new QLabel(QStringLiteral("Qté: "), this);
    qteLabel->setBuddy(m_qte);
    qteRow->addWidget(qteLabel);
    qteRow->addWidget(m_qte);
    qteRow->addSpacing(20);
    qteRow->addWidget(m_droit, 1);
    qteRow->addWidget(m_stock, 1);
    qteRow->addWidget(m_message);
    return qteRow;
}

// The history of the employee's issues.
QGroupBox* FenComptoir::buildHistory()
{
    auto* historique = new QGroupBox(QStringLiteral("Historique"), this);
    // The five columns match the five that Historique returns, in the same order.
    m_historiqueModel = new QStandardItemModel(0, 5, this);
    m_historiqueModel->setHorizontalHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Référence"), QStringLiteral("Réf. fournisseur"),
         QStringLiteral("Désignation"), QStringLiteral("Qté")});
    m_historique = new QTableView(historique);
    m_historique->setObjectName(QStringLiteral("historiqueTableView"));
    m_historique->setModel(m_historiqueModel);
    m_historique->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_historique->setTabKeyNavigation(false);
    m_historique->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_historique->verticalHeader()->hide();
    // The designation column takes the remaining width; the date column gets a fixed start width.
    m_historique->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    m_historique->setColumnWidth(0, 130);
    (new QVBoxLayout(historique))->addWidget(m_historique);
    return historique;
}

// The row of commands.
QLayout* FenComptoir::buildCommands()
{
    // Enter moves between fields (a scanner ends with it): no button is the default.
    m_enregistrer = WindowWidgets::makeButton(this, QStringLiteral("&Enregister [F12]"),
                                              QStringLiteral("enregistrerPushButton"));
    m_voir = WindowWidgets::makeButton(this, QStringLiteral("&Visualiser l'historique"),
                                       QStringLiteral("historiquePushButton"));
    m_bon = WindowWidgets::makeButton(this, QStringLiteral("&Bon de remise"),
                                      QStringLiteral("bonPushButton"));
    // Disabled until the first issue is recorded in this window, since the slip is empty before
    // that.
    m_bon->setEnabled(false);
    m_fermer = WindowWidgets::makeButton(this, QStringLiteral("&Fermer"),
                                         QStringLiteral("fermerPushButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_enregistrer);
    buttons->addWidget(m_voir);
    buttons->addWidget(m_bon);
    buttons->addStretch(1);
    buttons->addWidget(m_fermer);
    return buttons;
}

// The employee and the article side by side, then the quantity, the history and the
// commands; the tab order follows a counter issue.
void FenComptoir::arrange(QGroupBox* salarie, QGroupBox* article, QLayout* qteRow,
                          QGroupBox* historique, QLayout* buttons)
{
    auto* top = new QHBoxLayout;
    top->addWidget(salarie, 1);
    top->addWidget(article, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(qteRow);
    layout->addWidget(historique, 1);
    layout->addLayout(buttons);

    setTabOrder(m_badge, m_nom);
    setTabOrder(m_nom, m_precedent);
    setTabOrder(m_precedent, m_suivant);
    setTabOrder(m_suivant, m_reference);
    setTabOrder(m_reference, m_refFournisseur);
    setTabOrder(m_refFournisseur, m_articles);
    setTabOrder(m_articles, m_qte);
    setTabOrder(m_qte, m_enregistrer);
    setTabOrder(m_enregistrer, m_voir);
    setTabOrder(m_voir, m_bon);
    setTabOrder(m_bon, m_fermer);
    // The history table comes last, after the commands.
    setTabOrder(m_fermer, m_historique);
}

// What the fields, the commands and F12 do.
void FenComptoir::wire()
{
    connect(m_badge, &QLineEdit::textEdited, this, &FenComptoir::badgeEdited);
    // A scanner ends each code with Enter: after a known badge the article comes next,
    // after a known article its quantity.
    connect(m_badge, &QLineEdit::returnPressed, this, [this] {
        // By the time Enter arrives, the textEdited search of the same text has already run, so
        // the desk's state describes what the box shows.
        if (m_desk->UserFound && m_desk->employe()) {
            m_reference->setFocus();
            m_reference->selectAll();
        } else {
            // Without a known badge, Enter moves on to the name box.
            focusNextChild();
        }
    });
    for (QLineEdit* code : {m_reference, m_refFournisseur})
        connect(code, &QLineEdit::returnPressed, this, [this] {
            // An unknown article keeps the focus in its box.
            if (m_desk->ArticleFound && m_desk->article()) {
                m_qte->setFocus();
                m_qte->selectAll();
            }
        });
    connect(m_nom, &QLineEdit::textEdited, this, &FenComptoir::nomEdited);
    connect(m_precedent, &QToolButton::clicked, this, [this] { parcourir(-1); });
    connect(m_suivant, &QToolButton::clicked, this, [this] { parcourir(1); });
    connect(m_reference, &QLineEdit::textEdited, this, &FenComptoir::referenceEdited);
    connect(m_refFournisseur, &QLineEdit::textEdited, this, &FenComptoir::refFournisseurEdited);
    // activated fires only on a user choice, never when the window changes the index.
    connect(m_articles, &QComboBox::activated, this, &FenComptoir::articleChoisi);
    // textChanged also fires when afficherArticle sets the quantity to 1, so the stock warning
    // follows every change of the box.
    connect(m_qte, &QLineEdit::textChanged, this, [this] { afficherStock(); });
    connect(m_enregistrer, &QPushButton::clicked, this, &FenComptoir::EffectuerRemiseArticle);
    connect(m_voir, &QPushButton::clicked, this, &FenComptoir::VisualiserHistorique);
    connect(m_bon, &QPushButton::clicked, this, &FenComptoir::ImprimerBonRemise);
    // "Fermer" hides: the window keeps its state until the program ends.
    connect(m_fermer, &QPushButton::clicked, this, &QDialog::reject);
    // One issue per key press: a held key does not repeat it.
    auto* f12 = new QShortcut(QKeySequence(Qt::Key_F12), this);
    f12->setAutoRepeat(false);
    // The shortcut works anywhere in the window, whichever field has the focus.
    f12->setContext(Qt::WindowShortcut);
    connect(f12, &QShortcut::activated, this, &FenComptoir::EffectuerRemiseArticle);
}

FenComptoir::~FenComptoir() = default;

void FenComptoir::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The hourglass of the opening ends with it.
    QApplication::restoreOverrideCursor();
    m_badge->setFocus();
}

bool FenComptoir::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the quantity box starts a new quantity.
    if (watched == m_qte && event->type() == QEvent::MouseButtonPress)
        m_qte->clear();
    return QDialog::eventFilter(watched, event);
}

void FenComptoir::cacherMessage()
{
    m_message->hide();
}

void FenComptoir::oublierHistorique()
{
    // Clearing the flag lets the next VisualiserHistorique load the table again.
    m_historiqueCharge = false;
    m_historiqueModel->removeRows(0, m_historiqueModel->rowCount());
}

void FenComptoir::afficherSalarie(const std::optional<CounterDesk::Employe>& e)
{
    const std::pair<QLineEdit*, QVariant> lines[] = {
        {m_prenom, e ? e->Prenom : QVariant()},
        {m_matricule, e ? e->MatriculeSalarie : QVariant()},
        {m_profile, e ? e->Profile : QVariant()},
        {m_site, e ? e->NomSite : QVariant()},
        {m_service, e ? e->NomService : QVariant()},
        {m_tailleMain, e ? e->TailleM : QVariant()},
        {m_tailleChaussure, e ? e->TailleCh : QVariant()}};
    for (const auto& [line, value] : lines)
        line->setText(shown(value));
    // The entitlement depends on the employee, so it is recomputed with every change of employee.
    afficherDroit();
}

void FenComptoir::badgeEdited(const QString& text)
{
    cacherMessage();
    oublierHistorique();
    std::optional<CounterDesk::Employe> e;
    // RechercherBadge forgets the previous employee before it queries, so after a failure the desk
    // holds nobody, e stays empty and the details clear.
    FailureBoundary::run(m_ui, QStringLiteral("TextUtilisateur_Change"),
                         [&] { e = m_desk->RechercherBadge(text); });
    m_nom->setText(e ? e->Nom : QString());
    m_nomTrouve->setText(e ? e->Nom : QString());
    afficherSalarie(e);
}

void FenComptoir::nomEdited(const QString& text)
{
    cacherMessage();
    oublierHistorique();
    std::optional<CounterDesk::NameMatch> m;
    try {
        // Only AppException is caught here, and it is logged without a dialog, so typing is not
        // interrupted by a message box.
        m = m_desk->RechercherNom(text);
    } catch (const AppException& e) {
        // A failed name search ends quietly: the next keystroke searches again.
        ErrorReport::LogError(QStringLiteral("TextNom_Change"), e.description());
    }
    // No match empties the badge and the details; the name box keeps what was typed.
    if (!m) {
        m_badge->clear();
        m_nomTrouve->clear();
        afficherSalarie(std::nullopt);
        return;
    }
    m_nomTrouve->setText(m->employe.Nom);
    // The badge box names the employee served only: another person found by a part of
    // his name empties it.
    m_badge->setText(m->exact ? m->employe.NoBadge : QString());
    afficherSalarie(m->employe);
}

void FenComptoir::parcourir(int direction)
{
    cacherMessage();
    oublierHistorique();
    std::optional<CounterDesk::Employe> e;
    FailureBoundary::run(m_ui, QStringLiteral("UpDown1_Change"),
                         [&] { e = m_desk->Parcourir(direction); });
    m_nom->setText(e ? e->Nom : QString());
    m_nomTrouve->setText(e ? e->Nom : QString());
    m_badge->setText(e ? e->NoBadge : QString());
    afficherSalarie(e);
}

void FenComptoir::afficherArticle(const std::optional<CounterDesk::Article>& a)
{
    m_designation->setText(a ? shown(a->Designation) : QString());
    m_taille->setText(a ? shown(a->Taille) : QString());
    m_norme->setText(a ? shown(a->Norme) : QString());
    m_qteDispo->setText(a ? shown(a->QteEnStock) : QString());
    // Every newly shown article resets the quantity to 1; no article leaves the box empty.
    m_qte->setText(a ? QStringLiteral("1") : QString());
    if (a)
        ChargerImage(*a);
    else
        m_image->clear();
    afficherDroit();
    afficherStock();
}

void FenComptoir::referenceEdited(const QString& text)
{
    cacherMessage();
    // Another article: the other ways of naming the last one no longer apply.
    m_refFournisseur->clear();
    m_articles->setCurrentIndex(-1);
    std::optional<CounterDesk::Article> a;
    FailureBoundary::run(m_ui, QStringLiteral("TextReference_Change"), [&] {
        bool ok = false;
        const qint64 reference = text.toLongLong(&ok);
        // The validator allows only digits, so a parse failure means an empty box, which leaves no
        // article identified.
        if (ok)
            a = m_desk->RechercherReference(reference);
        else
            m_desk->OublierArticle();
    });
    afficherArticle(a);
}

void FenComptoir::refFournisseurEdited(const QString& text)
{
    // The typed text may match no list entry, so the list shows nothing chosen.
    m_articles->setCurrentIndex(-1);
    chercherRefFournisseur(text);
}

void FenComptoir::chercherRefFournisseur(const QString& text)
{
    cacherMessage();
    std::optional<CounterDesk::Article> a;
    FailureBoundary::run(m_ui, QStringLiteral("TextRefFournisseur_Change"),
                         [&] { a = m_desk->RechercherRefFournisseur(text); });
    // The reference box follows the article found and empties when there is none, without starting
    // its own search.
    m_reference->setText(a ? QString::number(a->Reference) : QString());
    afficherArticle(a);
}

void FenComptoir::articleChoisi(int index)
{
    const QString ref = CounterDesk::RefFournisseurDeEntree(m_articles->itemText(index));
    // An empty entry, for example itemText of index -1, starts no search.
    if (ref.isEmpty())
        return;
    m_refFournisseur->setText(ref);
    chercherRefFournisseur(ref);
}

void FenComptoir::ChargerImage(const CounterDesk::Article& a)
{
    // An empty ImageFolder setting falls back to the image folder under the application folder.
    const QString folder = m_settings.ImageFolder.isEmpty()
                               ? m_settings.ApplicationFolder + QStringLiteral("/image")
                               : m_settings.ImageFolder;
    const QString name = shown(a.Image).trimmed();
    const QString path =
        name.isEmpty() ? QString() : FnZidurad::RealFilePath(folder, name + QStringLiteral(".jpg"));
    const QPixmap picture = path.isEmpty() ? QPixmap() : QPixmap(path);
    // A missing name, a file that is not found or one that does not load all leave the frame
    // empty.
    if (picture.isNull()) {
        m_image->clear();
        return;
    }
    // The width is held at 1 or more, because scaling to a zero width before the label is laid out
    // would give a null picture.
    m_image->setPixmap(picture.scaled(qMax(1, m_image->width()), m_image->height(),
                                      Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FenComptoir::afficherDroit()
{
    // An exhausted right is drawn in red; anything else in the window's colour.
    const auto rouge = [this](bool red) {
        QPalette p = palette();
        if (red)
            p.setColor(QPalette::WindowText, Qt::red);
        m_droit->setPalette(p);
    };
    // The colour is reset first, so that an earlier red does not stay on a new text.
    rouge(false);
    const auto& e = m_desk->employe();
    const auto& a = m_desk->article();
    // Both the employee and the article must be identified; otherwise the line is empty.
    if (!m_desk->UserFound || !m_desk->ArticleFound || !e || !a) {
        m_droit->clear();
        return;
    }
    try {
        const auto d =
            m_desk->DroitRestant(a->Reference, e->Quota, e->NoBadge, QDate::currentDate());
        // Example: 3 permitted, 3 taken over a period of 30 gives "Droit épuisé : 3 pris sur 3
        // permis (30 jours)" in red. With 1 taken, it gives "Droit restant : 2 sur 3 (30 jours)".
        // A period of 1 reads "jour".
        rouge(d && d->reste() <= 0);
        if (!d)
            m_droit->setText(QStringLiteral("Pas de quota pour cet article"));
        else if (d->reste() <= 0)
            m_droit->setText(
                QStringLiteral("Droit épuisé : %1 pris sur %2 permis (%3 %4)")
                    .arg(d->consomme)
                    .arg(d->permise)
                    .arg(d->periodicite)
                    .arg(d->periodicite > 1 ? QStringLiteral("jours") : QStringLiteral("jour")));
        else
            m_droit->setText(
                QStringLiteral("Droit restant : %1 sur %2 (%3 %4)")
                    .arg(qMax<qint64>(0, d->reste()))
                    .arg(d->permise)
                    .arg(d->periodicite)
                    .arg(d->periodicite > 1 ? QStringLiteral("jours") : QStringLiteral("jour")));
    } catch (const AppException& ex) {
        // Information only: the issue does not depend on it.
        m_droit->clear();
        ErrorReport::LogError(QStringLiteral("DroitRestant"), ex.description());
    }
}

void FenComptoir::afficherStock()
{
    const auto& a = m_desk->article();
    bool known = false;
    const qint64 stock = a ? a->QteEnStock.toLongLong(&known) : 0;
    const auto asked = CounterDesk::Quantite(m_qte->text());
    // There is a warning only when the stock is a known number and a valid quantity exceeds it.
    // Example: with a stock of 2, "3" warns, while "" means 1 and does not warn.
    if (!a || a->QteEnStock.isNull() || !known || !asked || *asked <= stock) {
        m_stock->clear();
        return;
    }
    m_stock->setText(
        QStringLiteral("Stock insuffisant : %1 en stock pour %2 demandés").arg(stock).arg(*asked));
}

void FenComptoir::EffectuerRemiseArticle()
{
    bool recorded = false;
    {
        // The hourglass is scoped to this block, so the cursor is restored before the fields are
        // refreshed below.
        const WindowWidgets::Hourglass hourglass;
        // A quantity refused goes back to its box, selected for the next one.
        QLineEdit* refused = CounterDesk::Quantite(m_qte->text()) ? nullptr : m_qte;
        FieldRefusal::run(m_ui, QStringLiteral("EffectuerRemiseArticle"), refused,
                          [&] { recorded = m_desk->EffectuerRemiseArticle(m_qte->text()); });
    }
    // A refusal or a failure leaves the fields as they were, ready to try again, with the
    // stock and the entitlement as read at the press.
    if (!recorded) {
        afficherStock();
        afficherDroit();
        return;
    }
    // The desk has already forgotten both the employee and the article, and these clears start no
    // search, so the boxes simply empty.
    m_reference->clear();
    m_refFournisseur->clear();
    m_articles->setCurrentIndex(-1);
    afficherArticle(std::nullopt);
    m_badge->clear();
    m_nom->clear();
    m_nomTrouve->clear();
    afficherSalarie(std::nullopt);
    oublierHistorique();
    m_bon->setEnabled(true);
    m_badge->setFocus();
    m_message->show();
}

void FenComptoir::VisualiserHistorique()
{
    const QString badge = m_badge->text();
    // The badge box is empty for a partial name match, so the history only loads for an identified
    // badge, and only once until it is forgotten.
    if (badge.isEmpty() || m_historiqueCharge)
        return;
    ResultTable t;
    bool ok = false;
    {
        const WindowWidgets::Hourglass hourglass;
        ok = FailureBoundary::run(m_ui, QStringLiteral("CmdHistorique_Click"),
                                  [&] { t = m_desk->Historique(badge); });
    }
    // A failed query keeps whatever the table showed before.
    if (!ok)
        return;
    oublierHistorique();
    for (const auto& r : t.rows) {
        // The first column goes through dateText; columns 1 and 4, the reference and the quantity,
        // are right-aligned.
        QList<QStandardItem*> items{new QStandardItem(dateText(r.value(0)))};
        for (int c = 1; c < 5; ++c) {
            auto* item = new QStandardItem(shown(r.value(c)));
            if (c == 1 || c == 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items << item;
        }
        m_historiqueModel->appendRow(items);
    }
    m_historiqueCharge = true;
}

void FenComptoir::ImprimerBonRemise()
{
    // There is nothing to preview before the first issue is recorded.
    if (m_desk->BonRemise().rows.isEmpty())
        return;
    FailureBoundary::run(m_ui, QStringLiteral("ImprimerBonRemise"),
                         [&] { montrerBon(m_desk->BonRemise()); });
}
