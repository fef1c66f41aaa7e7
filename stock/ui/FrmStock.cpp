/*
 * Runs the article stock window: a searchable list of articles and a card for one article, shown
 * in turn in a stacked widget, with the article's picture beside them. An ArticleCatalogue owns
 * the list and card recordsets and does the data work. A FieldBinder formats the card fields and
 * commits edits, while StockAlerts and ArticlePicture serve the alert and picture commands. Moving
 * in the list runs listMoved, which puts the card on the same article, refills every field through
 * fillCard and reloads the picture; edits are saved one field at a time through saveField. The
 * same window also serves as an article picker through choisir, and it hosts a stock-entry panel
 * tied to one article's reference.
 */
#include "FrmStock.h"
#include "core/Periode.h"

#include "FenCommandes.h"
#include "FenReception.h"
#include "FenScanner.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FailureBoundary.h"
#include "core/Picture.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/FieldBinder.h"
#include "core/db/Recordset.h"
#include "core/db/RecordsetModel.h"
#include "core/db/SqlDialect.h"
#include "core/ui/Calendrier.h"
#include "core/ui/WindowWidgets.h"
#include "stock/ArticlePicture.h"
#include "stock/CommandesFournisseur.h"
#include "stock/StockEntry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace
{
// kListFields and kListCaptions run in parallel, one model column each. The header handler and the
// money formats find their columns by index in these lists.
const QStringList kListFields = {"Reference",   "RefFournisseur", "Designation",   "Taille",
                                 "CodeArticle", "NomFamille",     "PrixAchatUnit", "ValeurStock",
                                 "QteEnStock",  "QteEnMachine",   "QteGlobal",     "StockAlert"};
const QStringList kListCaptions = {
    "Réference",      "Ref. Fournisseur", "Désignation",         "Taille",
    "Code Article",   "Famille",          "Prix achat Unitaire", "Valeur stock",
    "Qté en réserve", "Qté en machine",   "Qté Global",          "Stock Alarm"};
} // namespace

// The catalogue comes first because the binder is built on its card recordset. The builders then
// create the member widgets that arrange lays out. The window opens in management mode on the list
// before the first listMoved fills the position, card and picture.
FrmStock::FrmStock(const WindowContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window), m_context(context), m_ui(context.ui),
      m_settings(context.settings), m_db(&context.db)
{
    Ui& ui = m_ui;
    const AppSettings& settings = m_settings;
    setObjectName(QStringLiteral("FrmStock"));
    setWindowTitle(QStringLiteral("Articles en stock"));
    m_catalogue = std::make_unique<ArticleCatalogue>(*m_db, ui, settings);
    m_binder = std::make_unique<FieldBinder>(m_catalogue->card(), settings.DecimalSeparator);
    m_alerts = std::make_unique<StockAlerts>(*m_db, ui);
    m_pictures = std::make_unique<ArticlePicture>(*m_db, ui, settings);

    buildSearchAndList();
    buildCard();
    buildCommands();
    arrange();
    // Fits 1024 x 768 with the frame and a taskbar.
    resize(1000, 680);
    DBGridStockVisible();
    listMoved();
}

// The search line, the two view switches and the list of articles.
void FrmStock::buildSearchAndList()
{
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("rechercheLineEdit"));
    m_search->installEventFilter(this);
    m_searchLabel = new QLabel(QStringLiteral("Rechercher:"), this);
    m_searchLabel->setBuddy(m_search);
    // Every change of the text, typed or cleared by code, runs a search, including an empty one.
    connect(m_search, &QLineEdit::textChanged, this, &FrmStock::search);

    auto* tableau = m_tableSwitch = new QPushButton(QStringLiteral("Tableau"), this);
    tableau->setObjectName(QStringLiteral("tableauPushButton"));
    auto* fiche = new QPushButton(QStringLiteral("Fiche"), this);
    fiche->setObjectName(QStringLiteral("fichePushButton"));
    connect(tableau, &QPushButton::clicked, this, [this] { showCard(false); });
    m_cardSwitch = fiche;
    connect(fiche, &QPushButton::clicked, this, [this] {
        showCard(true);
        m_fields.value(QStringLiteral("RefFournisseur"))
            ->setFocus(); // the first field one types in
    });

    m_model = new RecordsetModel(&m_catalogue->list(), this);
    m_model->setColumns(kListFields, kListCaptions);
    // The extra column shows the units on order, looked up in m_onOrder by the row's Reference;
    // zero, or an article not in the map, gives an empty cell. Its index, placed after the list
    // fields, is kept so header clicks can skip it.
    m_onOrderColumn = m_model->addLookupColumn(
        QStringLiteral("En commande"), QStringLiteral("Reference"), [this](const QVariant& key) {
            const qint64 units = m_onOrder.value(key.toLongLong());
            return units > 0 ? QVariant(units) : QVariant();
        });
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("listeTableView"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab goes on to the commands; the arrows move through the articles.
    m_list->setTabKeyNavigation(false);
    m_list->verticalHeader()->setDefaultSectionSize(22);
    m_list->horizontalHeader()->setStretchLastSection(true);
    for (const char* money : {"PrixAchatUnit", "ValeurStock"}) {
        const int column = int(kListFields.indexOf(QString::fromLatin1(money)));
        // Money in the list as on the card: two decimals with the separator of the settings.
        m_model->setColumnFormat(column, [this](const QVariant& v) {
            return m_binder->format(FieldBinder::Kind::Money, v);
        });
    }
    m_list->installEventFilter(this);
    m_model->bindSelection(m_list->selectionModel());
    connect(&m_catalogue->list(), &Recordset::currentChanged, this, [this] { listMoved(); });
    // In picking mode a double click takes the article; otherwise it opens the card.
    connect(m_list, &QTableView::doubleClicked, this, [this] {
        if (m_selection)
            selectionner();
        else
            showCard(true);
    });
    // Header clicks choose the search mode (or sort by a column of its own).
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The first five columns choose a search mode instead of a sort. Reference gives 1,
        // RefFournisseur 4, Designation 2 and CodeArticle 3; Taille maps to 0 and changes nothing.
        // Later columns sort by their own field, except the on-order column, which is skipped.
        // Clearing the search afterwards also runs search on an empty text.
        static const int modes[5] = {1, 4, 2, 0, 3};
        FailureBoundary::run(m_ui, QStringLiteral("Tri des articles"), [&] {
            if (section < 5) {
                if (modes[section])
                    m_catalogue->AppliquerModeRecherche(modes[section]);
            } else if (section != m_onOrderColumn) {
                m_catalogue->list().setSort(kListFields.value(section));
                m_catalogue->list().MoveFirst();
            }
        });
        m_search->clear();
        m_search->setFocus();
    });
}

// The card of one article, with its hidden fields and the stock-entry panel.
void FrmStock::buildCard()
{
    // The card: the fields the window shows.
    auto* card = m_card = new QWidget(this);
    card->setObjectName(QStringLiteral("ficheWidget"));
    auto* form = new QFormLayout(card);
    const QList<std::pair<QString, QString>> fields = {{"Reference", "Réference:"},
                                                       {"RefFournisseur", "Réf. fournisseur:"},
                                                       {"CodeBar", "Code EAN:"},
                                                       {"Designation", "Désignation:"},
                                                       {"DesignationEN", "Désignation Anglais:"},
                                                       {"Prix", "Prix de vente TTC:"},
                                                       {"StockAlert", "Stock alerte:"}};
    using Kind = FieldBinder::Kind;
    // Only these four shown fields get a kind here; the hidden fields get theirs in
    // buildHiddenFields.
    m_binder->add(QStringLiteral("Reference"), Kind::ReadOnly);
    m_binder->add(QStringLiteral("CodeBar"), Kind::ReadOnly);
    m_binder->add(QStringLiteral("Prix"), Kind::Money);
    m_binder->add(QStringLiteral("StockAlert"), Kind::Digits);
    for (const auto& [field, caption] : fields) {
        // Designations are texts of several lines: Shift+Enter starts a new line.
        if (field == QLatin1String("Designation") || field == QLatin1String("DesignationEN")) {
            auto* text = new QPlainTextEdit(card);
            text->setObjectName(field.left(1).toLower() + field.mid(1) +
                                QStringLiteral("TextEdit"));
            text->setTabChangesFocus(true);
            text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // The height holds three lines of text, the frame above and below, and 8 pixels more.
            text->setFixedHeight(text->fontMetrics().lineSpacing() * 3 + 2 * text->frameWidth() +
                                 8);
            text->installEventFilter(this);
            m_texts.insert(field, text);
            connect(text, &QPlainTextEdit::textChanged, this, [this, field, text] {
                // fillCard sets m_filling while it writes, so only the user's own changes mark a
                // designation as edited.
                if (m_filling)
                    return;
                m_edited.insert(field);
                // Every table that copies the designation holds this many characters.
                const QString t = text->toPlainText();
                // Longer text, typed or pasted, is cut to its first DesignationMax characters. The
                // blocker stops this setPlainText from running the handler again, and the cursor
                // is put at the end.
                if (t.size() > ArticleCatalogue::DesignationMax) {
                    const QSignalBlocker quiet(text);
                    text->setPlainText(t.left(ArticleCatalogue::DesignationMax));
                    text->moveCursor(QTextCursor::End);
                }
            });
            form->addRow(caption, text);
            continue;
        }
        auto* edit = new QLineEdit(card);
        edit->setObjectName(field.left(1).toLower() + field.mid(1) + QStringLiteral("LineEdit"));
        edit->installEventFilter(this);
        edit->setValidator(m_binder->createValidator(field, edit));
        m_fields.insert(field, edit);
        if (field == QLatin1String("CodeBar")) {
            edit->setReadOnly(true);
            auto* row = new QHBoxLayout;
            row->addWidget(edit);
            auto* scan = new QPushButton(QStringLiteral("..."), card);
            scan->setObjectName(QStringLiteral("codeBarPushButton"));
            scan->setToolTip(QStringLiteral("Code à Bar"));
            connect(scan, &QPushButton::clicked, this, [this] {
                if (!FailureBoundary::run(m_ui, QStringLiteral("SaisirCodeBarre"),
                                          [this] { m_catalogue->SaisirCodeBarre(); }))
                    m_search->clear(); // the refused scan must not stay as a search
                // Whether the scan was taken or not, the card is refilled to show the stored bar
                // code.
                fillCard();
            });
            row->addWidget(scan);
            form->addRow(caption, row);
            continue;
        }
        // Reference is never saved from here; every other shown field saves when its editing
        // finishes.
        if (field == QLatin1String("Reference"))
            edit->setReadOnly(true);
        else
            connect(edit, &QLineEdit::editingFinished, this, [this, field] { saveField(field); });
        // Typed or pasted (a validator's correction resets isModified, not this).
        connect(edit, &QLineEdit::textEdited, this, [this, field] { m_edited.insert(field); });
        form->addRow(caption, edit);
    }
    // buildHiddenFields adds to m_fields and m_listFields, so fillCard and saveField handle those
    // fields just as they handle the shown ones.
    buildHiddenFields(card);
    m_cardPosition = new QLabel(card);
    m_cardPosition->setObjectName(QStringLiteral("positionFicheLabel"));
    m_cardPosition->hide(); // management mode hides it
    form->addRow(m_cardPosition);
    m_packs = new QLabel(card);
    m_packs->setObjectName(QStringLiteral("paquetsLabel"));
    m_alert = new QLabel(QStringLiteral("Alerte Stock !"), card);
    m_alert->setObjectName(QStringLiteral("alerteLabel"));
    m_alert->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_alert->hide();
    form->addRow(m_packs);
    form->addRow(m_alert);
    {
        m_onOrderLabel = new QLabel(card);
        m_onOrderLabel->setObjectName(QStringLiteral("enCommandeLabel"));
        auto* reception = new QPushButton(QStringLiteral("Réception..."), card);
        reception->setObjectName(QStringLiteral("receptionPushButton"));
        reception->setToolTip(QStringLiteral("Les commandes fournisseurs en cours, reçues dans le "
                                             "stock"));
        // The reception dialog lives in its own scope, so it is closed and destroyed before
        // relireArticles reads the articles and orders again.
        connect(reception, &QPushButton::clicked, this, [this] {
            {
                FenReception fen(m_context, cardReference(), this);
                fen.exec();
            }
            relireArticles();
        });
        auto* row = new QHBoxLayout;
        row->addWidget(m_onOrderLabel, 1);
        row->addWidget(reception);
        form->addRow(QStringLiteral("En commande:"), row);
    }
    buildEntryPanel(card, form);

    // Page 0 of the stack is the list and page 1 the card; showCard and its currentIndex test
    // depend on this order.
    m_views = new QStackedWidget(this);
    auto* listBox = new QGroupBox(QStringLiteral("Article en stock"), this);
    listBox->setObjectName(QStringLiteral("listeGroupBox"));
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(2, 2, 2, 2);
    listLayout->addWidget(m_list);
    m_views->addWidget(listBox);
    m_views->addWidget(m_card);
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("positionLabel"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statutLabel"));
}

// The two rows of commands and what they do.
void FrmStock::buildCommands()
{
    // Two rows of commands: one row of these captions is wider than 1024 pixels. Rows
    // of boxes, so that a hidden command leaves no hole. The stock commands go below.
    auto* commands = m_commandRows = new QVBoxLayout;
    QHBoxLayout* commandRows[2] = {new QHBoxLayout, new QHBoxLayout};
    commands->addLayout(commandRows[0]);
    commands->addLayout(commandRows[1]);
    const QList<std::pair<QString, QString>> buttons = {
        {"fermer", "Fermer"},
        {"selectionner", "Séléctionner"},
        {"ajout", "Ajout article"},
        {"suppression", "Supprimer article"},
        {"alertes", "Calcul des alertes rupture de stock"},
        {"commandes", "&Commandes fournisseurs"},
        {"periode", "Période..."},
        {"image", "Séléctionner l'image"},
        {"scanner", "Scanner"}};
    // The first four commands, Fermer to Supprimer article, go in the first row and the other five
    // in the second.
    int place = 0;
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name + QStringLiteral("PushButton"));
        commandRows[place < 4 ? 0 : 1]->addWidget(b);
        ++place;
        m_commands.insert(name, b);
    }
    connect(m_commands.value(QStringLiteral("alertes")), &QPushButton::clicked, this,
            &FrmStock::ConfirmerAlertes);
    connect(m_commands.value(QStringLiteral("periode")), &QPushButton::clicked, this,
            &FrmStock::ChoisirPeriode);
    connect(m_commands.value(QStringLiteral("commandes")), &QPushButton::clicked, this,
            &FrmStock::CommandesFournisseurs);
    connect(m_commands.value(QStringLiteral("image")), &QPushButton::clicked, this,
            &FrmStock::ChoisirImage);
    connect(m_commands.value(QStringLiteral("scanner")), &QPushButton::clicked, this,
            &FrmStock::ScannerImage);
    connect(m_commands.value(QStringLiteral("fermer")), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(m_commands.value(QStringLiteral("selectionner")), &QPushButton::clicked, this,
            &FrmStock::selectionner);
    // listMoved runs even after a failure, to show wherever the list now stands. Only a successful
    // addition opens the card on the designation.
    connect(m_commands.value(QStringLiteral("ajout")), &QPushButton::clicked, this, [this] {
        const bool added = FailureBoundary::run(m_ui, QStringLiteral("AjouterArticle"),
                                                [this] { m_catalogue->AjouterArticle(); });
        listMoved();
        if (added) {
            showCard(true);
            m_texts.value(QStringLiteral("Designation"))->setFocus();
        }
    });
    connect(m_commands.value(QStringLiteral("suppression")), &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerArticle"),
                             [this] { m_catalogue->SupprimerArticle(); });
        listMoved();
    });
    // Enter belongs to the fields (it moves to the next one), not to a button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
}

// Search line on top, list or card with the picture beside, status line, commands.
void FrmStock::arrange()
{
    auto* top = new QHBoxLayout;
    top->addWidget(m_searchLabel);
    top->addWidget(m_search, 1);
    top->addWidget(m_tableSwitch);
    top->addWidget(m_cardSwitch);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // The picture area beside the list or the card, its full-size preview at the top
    // left corner while the mouse is over it.
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("imageLabel"));
    m_picture->setFrameShape(QFrame::Box);
    m_picture->installEventFilter(this);
    m_picture->hide();
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("apercuLabel"));
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_preview->setFrameShape(QFrame::Box);
    m_preview->hide();
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_views, 1);
    middle->addWidget(m_picture, 0, Qt::AlignTop);
    layout->addLayout(middle, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_position);
    statusRow->addWidget(m_status, 1);
    layout->addLayout(statusRow);
    layout->addLayout(m_commandRows);
}

FrmStock::~FrmStock()
{
    // A field still focused is saved now, then the editors let go of this window before
    // its members go: their focus-out would otherwise reach a half-destroyed window.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        // The focused widget is looked up first among the single-line fields, then among the
        // designations. A widget of neither kind gives an empty name, and nothing is saved.
        QString field = m_fields.key(qobject_cast<QLineEdit*>(focused));
        if (field.isEmpty())
            field = m_texts.key(qobject_cast<QPlainTextEdit*>(focused));
        if (!field.isEmpty() && m_edited.contains(field))
            saveField(field);
    }
    // Every child loses the filter and its connections to this window, so no focus-out or
    // editingFinished can reach eventFilter or saveField while the members are destroyed.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->removeEventFilter(this);
        QObject::disconnect(w, nullptr, this, nullptr);
    }
    // The view lets go of the model, and the list's signals are cut, before the catalogue that
    // owns the list is destroyed with the members.
    m_list->setModel(nullptr);
    QObject::disconnect(&m_catalogue->list(), nullptr, this, nullptr);
}

// Sets management mode: Séléctionner hidden, the card switch and every data command shown, an
// empty search, the list page and the current picture.
void FrmStock::DBGridStockVisible()
{
    m_selection = false;
    m_commands.value(QStringLiteral("selectionner"))->hide();
    m_cardSwitch->show();
    for (const char* name :
         {"ajout", "suppression", "alertes", "commandes", "periode", "image", "scanner"})
        m_commands.value(QString::fromLatin1(name))->show();
    m_search->clear();
    showCard(false);
    ChargerImage();
}

// Switches to picking mode, runs the window modally and returns what selectionner stored. Because
// m_chosen starts as a default Selection, closing without picking returns that default. Management
// mode is restored before returning.
ArticleCatalogue::Selection FrmStock::choisir(bool configMachineOuverte, bool quotaOuvert)
{
    m_selection = true;
    m_configMachine = configMachineOuverte;
    m_quota = quotaOuvert;
    m_chosen = {};
    for (const char* name :
         {"ajout", "suppression", "alertes", "commandes", "periode", "image", "scanner"})
        m_commands.value(QString::fromLatin1(name))->hide();
    m_commands.value(QStringLiteral("selectionner"))->show();
    // A profile picks from the list alone: no card.
    if (quotaOuvert && !configMachineOuverte) {
        showCard(false);
        m_cardSwitch->hide();
    }
    exec();
    const ArticleCatalogue::Selection chosen = m_chosen;
    DBGridStockVisible();
    return chosen;
}

void FrmStock::selectionner()
{
    // m_chosen is reset first, so a failure in SelectionnerArticle leaves a default Selection and
    // the window stays open unless it is accepted.
    m_chosen = {};
    FailureBoundary::run(m_ui, QStringLiteral("SelectionnerArticle"), [this] {
        m_chosen = m_catalogue->SelectionnerArticle(m_configMachine, m_quota);
    });
    if (m_chosen.accepted)
        accept();
}

void FrmStock::showCard(bool card)
{
    // When the list has no articles, a request for the list leaves the card page in place. In
    // every other case the page switches, and the card is refilled whenever it is shown.
    if (!card && m_catalogue->list().RecordCount() == 0 && m_views->currentIndex() == 1)
        return;
    m_views->setCurrentIndex(card ? 1 : 0);
    if (card)
        fillCard();
}

QString FrmStock::listPosition() const
{
    return m_position->text();
}

QString FrmStock::status() const
{
    return m_status->text();
}

void FrmStock::search(const QString& text)
{
    bool found = false;
    FailureBoundary::run(m_ui, QStringLiteral("RechercherArticle"),
                         [&] { found = m_catalogue->RechercherArticle(text); });
    // Said on the status line: a dialog would take the keys of the scanner.
    m_status->setText(found || text.isEmpty() ? QString() : QStringLiteral("Article introuvable"));
}

void FrmStock::listMoved()
{
    Recordset& list = m_catalogue->list();
    // The position counts from 1, or shows 0 with no current row. The third of ten articles gives
    // "3 / 10"; an empty or past-the-end list gives "0 / N".
    m_position->setText(QStringLiteral("%1 / %2")
                            .arg(list.isBOF() || list.isEOF() ? 0 : list.position() + 1)
                            .arg(list.RecordCount()));
    // The card recordset is moved to the list's article before anything reads it.
    m_catalogue->syncCardToList();
    // The entry panel counts for one article: it goes when the card shows another.
    if (m_entryReference != 0 && cardReference() != m_entryReference)
        closeEntryPanel();
    fillCard();
    ChargerImage();
}

void FrmStock::fillCard()
{
    Recordset& card = m_catalogue->card();
    const bool row = !card.isBOF() && !card.isEOF();
    // Each refill forgets the edits marked so far, since the fields now show stored values.
    m_edited.clear();
    {
        m_filling = true;
        // The scope guard clears m_filling even if reading a value throws.
        const auto filled = qScopeGuard([this] { m_filling = false; });
        for (auto it = m_texts.begin(); it != m_texts.end(); ++it) {
            const QString text = row ? card.value(it.key()).toString() : QString();
            // Only a different text is written, so an unchanged designation keeps its cursor and
            // undo history.
            if (it.value()->toPlainText() != text)
                it.value()->setPlainText(text);
        }
    }
    // Each field shows its value formatted by its binder kind. Values held as strings are never
    // coloured: the number -3 turns red, but the text "-3" does not.
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        const QVariant v = row ? card.value(it.key()) : QVariant();
        it.value()->setText(m_binder->format(m_binder->kind(it.key()), v));
        // Negative numbers in red.
        it.value()->setStyleSheet(!v.isNull() && v.canConvert<double>() &&
                                          v.typeId() != QMetaType::QString && v.toDouble() < 0
                                      ? QStringLiteral("color: red;")
                                      : QString());
    }
    Recordset& list = m_catalogue->list();
    const bool listRow = !list.isBOF() && !list.isEOF();
    // The list-only fields come from the list row, not the card, and show the raw value as text.
    for (auto it = m_listFields.begin(); it != m_listFields.end(); ++it) {
        const QVariant v = listRow ? list.value(it.key()) : QVariant();
        it.value()->setText(v.isNull() ? QString() : v.toString());
    }
    m_cardPosition->setText(
        QStringLiteral("%1 / %2").arg(row ? card.position() + 1 : 0).arg(card.RecordCount()));
    m_packs->setText(m_catalogue->AfficherAlertePaquets());
    // m_onOrder is keyed by Reference and filled by reloadOnOrder; with no row the count is 0,
    // which shows "aucune".
    const qint64 onOrder = row ? m_onOrder.value(cardReference()) : 0;
    // A base whose orders cannot be read (no right to add their tables): said on the card,
    // not in a message at every move through the list.
    m_onOrderLabel->setText(m_onOrderUnreadable ? QStringLiteral("— (commandes illisibles)")
                            : onOrder > 0       ? QStringLiteral("%1 unité(s)").arg(onOrder)
                                                : QStringLiteral("aucune"));
    m_alert->setVisible(m_catalogue->TesterAlerteStock());
    // The size and code lists are rebuilt in one boundary, so a failure in reloadSizes skips
    // reloadCodes.
    FailureBoundary::run(m_ui, QStringLiteral("FrmStock"), [this] {
        reloadSizes();
        reloadCodes();
    });
}

// Returns false only when a single-line field's value was refused or failed to save. An unknown
// field, no current row, or a save already running returns true without doing anything.
bool FrmStock::saveField(const QString& field)
{
    QLineEdit* edit = m_fields.value(field);
    QPlainTextEdit* multiLine = m_texts.value(field);
    Recordset& card = m_catalogue->card();
    // The message of a refusal takes the focus: the field's focus-out must not save it
    // (and say it) a second time.
    if ((!edit && !multiLine) || card.isBOF() || card.isEOF() || m_saving)
        return true;
    m_saving = true;
    const auto saved = qScopeGuard([this] { m_saving = false; });
    const QString text = edit ? edit->text() : multiLine->toPlainText();
    bool refused = false;
    const bool ran = FailureBoundary::run(m_ui, QStringLiteral("FrmStock"), [&] {
        // The integer check runs only on text the user changed, so a stored value is never checked
        // again. If it throws, the save ends as a failure.
        if (m_binder->kind(field) == FieldBinder::Kind::Digits && m_edited.contains(field))
            ArticleCatalogue::VerifierEntier(text);
        // commit is told whether the field was edited. Only Saved goes on to the price
        // recalculation and the write; Refused shows the binder's message.
        const FieldBinder::Outcome outcome =
            m_binder->commit(field, text, m_edited.contains(field));
        if (outcome == FieldBinder::Outcome::Refused) {
            refused = true;
            m_ui.message(FieldBinder::refusedText(), QString(), Ui::Icon::Warning, Ui::Buttons::Ok);
            return;
        }
        if (outcome != FieldBinder::Outcome::Saved)
            return;
        // Purchase prices stay consistent with the pack size.
        using P = ArticleCatalogue::PriceField;
        if (field == QLatin1String("QteParPaket"))
            m_catalogue->RecalculerPrixAchat(P::UnitsPerPack);
        else if (field == QLatin1String("PrixAchatUnit"))
            m_catalogue->RecalculerPrixAchat(P::UnitPrice);
        else if (field == QLatin1String("PrixAchatGlobal"))
            m_catalogue->RecalculerPrixAchat(P::PackPrice);
        // Update runs only if the commit or the recalculation left the card in edit.
        if (card.isEditing())
            card.Update();
        // The list row shows what the card now holds.
        m_catalogue->list().Resync();
    });
    // A failure can leave the card in edit; the pending change is dropped here so that a later
    // move does not write it.
    if (card.isEditing())
        card.CancelUpdate();
    // The stored value, as the field shows it; nothing left marked as edited.
    fillCard();
    // Only a single-line field is selected again for correction; a designation just shows its
    // stored text.
    if ((refused || !ran) && edit) {
        WindowWidgets::selectAfterRefusal(edit);
        return false;
    }
    return true;
}

void FrmStock::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each opening starts a search of its own (not a window restored from the taskbar).
    if (!event->spontaneous()) {
        m_catalogue->LectureCodeBarre = false;
        m_search->clear();
    }
    // FenetreActivee, the on-order counts and search mode 1 are reset on every show, whether the
    // show is spontaneous or not.
    m_catalogue->FenetreActivee = true;
    reloadOnOrder();
    FailureBoundary::run(m_ui, QStringLiteral("FrmStock"),
                         [this] { m_catalogue->AppliquerModeRecherche(1); });
    listMoved();
    // All the columns within the window, the quantities an alert speaks of included:
    // captions on two lines, the designation takes what the others leave.
    if (layout())
        layout()->activate();
    // The columns are fitted after the layout is activated, so the list already has its final
    // width.
    WindowWidgets::fitColumns(m_list, int(kListFields.indexOf(QStringLiteral("Designation"))), 120,
                              true);
    m_search->setFocus();
}

void FrmStock::CommandesFournisseurs()
{
    {
        // The orders dialog is destroyed at the end of its scope, before relireArticles reads the
        // articles and orders again.
        FenCommandes fen(m_context, this);
        fen.calculer(QDate::currentDate());
        fen.exec();
    }
    relireArticles();
}

void FrmStock::relireArticles()
{
    // The current article is read before the requeries, which can move both recordsets; Find then
    // looks it up again by Reference. With reference 0, no search is made.
    const qint64 reference = cardReference();
    reloadOnOrder();
    FailureBoundary::run(m_ui, QStringLiteral("RelireArticles"), [&] {
        m_catalogue->list().Requery();
        m_catalogue->card().Requery();
        if (reference != 0)
            m_catalogue->list().Find(QStringLiteral("[Reference]=") + Sql::Number(reference), 0,
                                     true, 0);
    });
    listMoved();
}

void FrmStock::reloadOnOrder()
{
    try {
        // Each call reads all the counts again. On failure the map is empty, and the flag makes
        // the card say the orders cannot be read.
        m_onOrder = CommandesFournisseur(*m_db).enCommande();
        m_onOrderUnreadable = false;
    } catch (const AppException& e) {
        // Said on the card and in the list's column, not in a message at each opening.
        ErrorReport::LogError(QStringLiteral("EnCommande"), ErrorReport::ErrorText(e));
        m_onOrder.clear();
        m_onOrderUnreadable = true;
    }
    // The on-order column is told to refresh after either outcome.
    m_model->lookupsChanged();
}

void FrmStock::keyPressEvent(QKeyEvent* event)
{
    // Escape in an open entry panel gives up the entry, not the window.
    if (event->key() == Qt::Key_Escape && m_entryPanel->isVisible()) {
        closeEntryPanel();
        m_commands.value(QStringLiteral("fermer"))->setFocus();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmStock::done(int result)
{
    // A window opened again starts without a half-typed entry.
    closeEntryPanel();
    QDialog::done(result);
}

bool FrmStock::eventFilter(QObject* watched, QEvent* event)
{
    // While the mouse is over the picture area the preview shows. It hides when the mouse leaves
    // or the area itself hides, and the event still goes on to the picture.
    if (watched == m_picture) {
        if (event->type() == QEvent::Enter)
            showPreview(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            showPreview(false);
        return QDialog::eventFilter(watched, event);
    }
    // A click in the search box starts a new search, on the list.
    if (watched == m_search && event->type() == QEvent::MouseButtonPress) {
        m_search->clear();
        showCard(false);
        return QDialog::eventFilter(watched, event);
    }
    // A designation is saved as the user leaves it, unless a message took the focus.
    if (event->type() == QEvent::FocusOut) {
        // Single-line fields save through editingFinished. Only the designations need this, since
        // QPlainTextEdit has no such signal.
        const QString field = m_texts.key(qobject_cast<QPlainTextEdit*>(watched));
        if (!field.isEmpty() && m_edited.contains(field))
            saveField(field);
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // The scanner sends "@" before a bar code, into whatever has the focus.
    if (text == QLatin1String("@")) {
        // LectureCodeBarre marks a bar code being read. It lifts the digit-only rule of mode 1
        // until Enter in the search or a new opening ends it. The "@" itself is swallowed.
        m_catalogue->LectureCodeBarre = true;
        m_search->clear();
        m_search->setFocus();
        showCard(false);
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Picking for another window: Return in the search or the list takes the article found.
    if (m_selection && enter && (watched == m_search || watched == m_list)) {
        m_catalogue->LectureCodeBarre = false;
        selectionner();
        return true;
    }
    if (watched == m_search) {
        // Enter in the search only ends a bar code reading, and the key goes no further.
        if (enter) {
            m_catalogue->LectureCodeBarre = false;
            return true;
        }
        // Mode 1 takes digits only (a scanned code is digits too).
        if (m_catalogue->ModeRecherche == 1 && !m_catalogue->LectureCodeBarre && !text.isEmpty() &&
            text[0].unicode() >= 32 && !text[0].isDigit())
            return true;
    }
    // Printable keys other than digits never reach the list.
    if (watched == m_list && !text.isEmpty() && text[0].unicode() >= 32 && !text[0].isDigit())
        return true;
    // In a designation Shift+Enter starts a new line; Enter alone saves and goes on.
    if (enter && m_texts.key(qobject_cast<QPlainTextEdit*>(watched)) != QString()) {
        auto* multiLine = static_cast<QPlainTextEdit*>(watched);
        if (key->modifiers() & Qt::ShiftModifier) {
            multiLine->insertPlainText(QStringLiteral("\n"));
        } else {
            saveField(m_texts.key(multiLine));
            focusNextChild();
        }
        return true;
    }
    // Enter saves the field and goes on to the next one.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        m_fields.key(qobject_cast<QLineEdit*>(watched)) != QString()) {
        auto* edit = static_cast<QLineEdit*>(watched);
        // A refused or failed save keeps the focus on the field, which saveField has selected for
        // correction.
        if (saveField(m_fields.key(edit)))
            focusNextChild();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The card's fields that the window keeps hidden: their bindings and rules stay, and
// the rest of the program can reach them.
void FrmStock::buildHiddenFields(QWidget* card)
{
    // The container stays hidden, but its fields are filled and saved like the shown ones.
    auto* hidden = new QWidget(card);
    hidden->setObjectName(QStringLiteral("champsCachesWidget"));
    hidden->hide();
    auto* form = new QFormLayout(hidden);
    const struct {
        const char* field;
        const char* caption;
        const char* rule; // "", "decimal", "digits", "readonly", "list" (from the list row)
    } fields[] = {{"QteParPaket", "Nb Unit./Pack:", "digits"},
                  {"PrixAchatGlobal", "Prix achat/Pack. HT:", "decimal"},
                  {"PrixAchatUnit", "Prix achat/Unit. HT:", "decimal"},
                  {"DelaiLivraison", "Délais Livraison:", "digits"},
                  {"Marque", "Marque:", ""},
                  {"Norme", "Norme:", ""},
                  {"QteEnStock", "Qté en réserve:", "list"},
                  {"QteEnMachine", "Qté en machine:", "list"},
                  {"QteGlobal", "Qté Total:", "list"},
                  {"DateCreation", "Date création:", "readonly"},
                  {"DateDernierMouvement", "Date modif:", "readonly"},
                  {"Societe", "Société:", "list"},
                  {"NomContact", "Contact:", "list"},
                  {"CodeFournisseur", "Code:", "list"},
                  {"Adresse", "Adresse:", "list"},
                  {"CodePostal", "Code postal:", "list"},
                  {"Ville", "Ville:", "list"},
                  {"Tel", "Tel:", "list"},
                  {"Fax", "Fax:", "list"}};
    // Each rule sets the field's path. "list" fields are read-only copies of the list row, kept in
    // m_listFields and never saved. "readonly" fields are bound but not editable. All others get a
    // validator, a save on editingFinished and the edited mark; "digits" and "decimal" also set
    // the binder kind.
    for (const auto& f : fields) {
        const QString field = QString::fromLatin1(f.field);
        const QString rule = QString::fromLatin1(f.rule);
        auto* edit = new QLineEdit(hidden);
        edit->setObjectName(field.left(1).toLower() + field.mid(1) + QStringLiteral("LineEdit"));
        edit->installEventFilter(this);
        form->addRow(QString::fromUtf8(f.caption), edit);
        if (rule == QLatin1String("list")) {
            edit->setReadOnly(true);
            m_listFields.insert(field, edit);
            continue;
        }
        m_fields.insert(field, edit);
        if (rule == QLatin1String("readonly")) {
            m_binder->add(field, FieldBinder::Kind::ReadOnly);
            edit->setReadOnly(true);
            continue;
        }
        if (rule == QLatin1String("digits"))
            m_binder->add(field, FieldBinder::Kind::Digits);
        else if (rule == QLatin1String("decimal"))
            m_binder->add(field, field == QLatin1String("PrixAchatUnit")
                                     ? FieldBinder::Kind::Decimal
                                     : FieldBinder::Kind::Money);
        edit->setValidator(m_binder->createValidator(field, edit));
        connect(edit, &QLineEdit::editingFinished, this, [this, field] { saveField(field); });
        connect(edit, &QLineEdit::textEdited, this, [this, field] { m_edited.insert(field); });
    }
    m_fields.value(QStringLiteral("PrixAchatUnit"))->setEnabled(false);

    m_family = new QComboBox(hidden);
    m_family->setObjectName(QStringLiteral("familleComboBox"));
    m_size = new QComboBox(hidden);
    m_size->setObjectName(QStringLiteral("tailleComboBox"));
    m_code = new QComboBox(hidden);
    m_code->setObjectName(QStringLiteral("codeArticleComboBox"));
    m_swap = new QCheckBox(QStringLiteral("Intervertir"), hidden);
    m_swap->setObjectName(QStringLiteral("intervertirCheckBox"));
    form->addRow(QStringLiteral("Famille:"), m_family);
    form->addRow(QStringLiteral("Taille:"), m_size);
    form->addRow(QStringLiteral("Code Article:"), m_code);
    form->addRow(m_swap);
    // Each family's numero is its item data, which reloadSizes finds again with findData.
    for (const auto& family : m_catalogue->Familles())
        m_family->addItem(family.texte, family.numero);
    // activated fires only on the user's choice, not on setCurrentIndex, so the reloads never
    // choose a family, size or code by themselves.
    connect(m_family, &QComboBox::activated, this, &FrmStock::familyChosen);
    connect(m_size, &QComboBox::activated, this, &FrmStock::sizeChosen);
    connect(m_code, &QComboBox::activated, this, &FrmStock::codeChosen);
    // codeChosen unchecks this box, and through this connection that also rebuilds the codes.
    connect(m_swap, &QCheckBox::toggled, this, [this] { reloadCodes(); });

    // Code creation panel.
    auto* create = new QPushButton(QStringLiteral("Créer des Codes Articles"), hidden);
    create->setObjectName(QStringLiteral("creerCodesPushButton"));
    m_codePanel = new QWidget(hidden);
    m_codePanel->setObjectName(QStringLiteral("creationCodesWidget"));
    m_codePanel->setWindowTitle(QStringLiteral("Création Codes Articles"));
    m_codePanel->hide();
    auto* panel = new QFormLayout(m_codePanel);
    // The bound starts at 99, takes digits only, and goes back to 99 after each creation.
    m_codeBound = new QLineEdit(QStringLiteral("99"), m_codePanel);
    m_codeBound->setObjectName(QStringLiteral("borneLineEdit"));
    m_codeBound->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_codeBound));
    auto* ok = new QPushButton(QStringLiteral("OK"), m_codePanel);
    ok->setObjectName(QStringLiteral("creerOkPushButton"));
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), m_codePanel);
    cancel->setObjectName(QStringLiteral("creerAnnulerPushButton"));
    panel->addRow(QStringLiteral("De 1 jusqu'a :"), m_codeBound);
    panel->addRow(ok, cancel);
    form->addRow(create);
    form->addRow(m_codePanel);
    connect(create, &QPushButton::clicked, m_codePanel, &QWidget::show);
    connect(cancel, &QPushButton::clicked, m_codePanel, &QWidget::hide);
    connect(m_codeBound, &QLineEdit::returnPressed, ok, &QPushButton::click);
    // There are two boundaries, so the code list is rebuilt even when the creation failed; the
    // panel closes in both cases.
    connect(ok, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("Création Codes Articles"), [this] {
            WindowWidgets::Hourglass wait;
            m_catalogue->CreerCodesArticles(m_codeBound->text());
        });
        FailureBoundary::run(m_ui, QStringLiteral("Création Codes Articles"),
                             [this] { reloadCodes(); });
        m_codeBound->setText(QStringLiteral("99"));
        m_codePanel->hide();
    });
}

QString FrmStock::cardPosition() const
{
    return m_cardPosition->text();
}

void FrmStock::reloadSizes()
{
    // The list is cleared first, so with no row, or a card with no family, the size list stays
    // empty.
    m_size->clear();
    Recordset& card = m_catalogue->card();
    if (card.isBOF() || card.isEOF())
        return;
    const QVariant family = card.value(QStringLiteral("Famille"));
    // findData gives -1 for a family or size not in the list, which shows no selection.
    m_family->setCurrentIndex(family.isNull() ? -1 : m_family->findData(family.toLongLong()));
    if (family.isNull())
        return;
    for (const auto& size : m_catalogue->TaillesDeLaFamille())
        m_size->addItem(size.texte, size.numero);
    const QVariant size = card.value(QStringLiteral("Taille"));
    m_size->setCurrentIndex(size.isNull() ? -1 : m_size->findData(size.toLongLong()));
}

void FrmStock::reloadCodes()
{
    m_code->clear();
    Recordset& card = m_catalogue->card();
    if (card.isBOF() || card.isEOF())
        return;
    const QVariant code = card.value(QStringLiteral("CodeArticle"));
    // The list serves an article without code, or a swap; else it shows the article's code.
    if (!code.isNull() && !m_swap->isChecked()) {
        m_code->addItem(code.toString(), code);
        m_code->setEnabled(false);
        return;
    }
    // The proposed codes depend on the swap box. Nothing is preselected, so picking any code fires
    // activated.
    for (const int free : m_catalogue->CodesProposes(m_swap->isChecked()))
        m_code->addItem(QString::number(free), free);
    m_code->setCurrentIndex(-1);
    m_code->setEnabled(true);
}

void FrmStock::familyChosen()
{
    if (m_family->currentIndex() < 0)
        return;
    FailureBoundary::run(m_ui, QStringLiteral("ChoisirFamille"), [this] {
        m_catalogue->ChoisirFamille(m_family->currentData().toLongLong());
    });
    FailureBoundary::run(m_ui, QStringLiteral("ChoisirFamille"), [this] { reloadSizes(); });
}

void FrmStock::sizeChosen()
{
    if (m_size->currentIndex() < 0)
        return;
    FailureBoundary::run(m_ui, QStringLiteral("ChoisirTaille"), [this] {
        m_catalogue->ChoisirTaille(m_size->currentData().toLongLong());
    });
}

void FrmStock::codeChosen()
{
    if (m_code->currentIndex() < 0)
        return;
    // The code and the swap state are read before the boundary, and the box is unchecked whatever
    // the outcome.
    const int code = m_code->currentData().toInt();
    const bool swap = m_swap->isChecked();
    FailureBoundary::run(m_ui, QStringLiteral("AttribuerCodeArticle"),
                         [&] { m_catalogue->AttribuerCodeArticle(code, swap); });
    m_swap->setChecked(false);
    FailureBoundary::run(m_ui, QStringLiteral("AttribuerCodeArticle"), [this] {
        reloadCodes();
        // Resync makes the list row show the code just given.
        m_catalogue->list().Resync();
    });
}

// The stock entry: a command of the card and its panel over the card.
void FrmStock::buildEntryPanel(QWidget* card, QFormLayout* form)
{
    auto* entry = WindowWidgets::makeButton(card, QStringLiteral("Entrée de stock"),
                                            QStringLiteral("entreeStockPushButton"));
    connect(entry, &QPushButton::clicked, this, &FrmStock::EntreeDeStock);
    m_entryPanel = new QGroupBox(QStringLiteral("Entrée de stock"), card);
    m_entryPanel->setObjectName(QStringLiteral("entreeStockGroupBox"));
    m_entryPanel->hide();
    auto* panel = new QFormLayout(m_entryPanel);
    m_entryPacks = new QLineEdit(m_entryPanel);
    m_entryPacks->setObjectName(QStringLiteral("nbPackLineEdit"));
    // Only digits and minus signs are accepted; an empty text means nothing to enter.
    m_entryPacks->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[-0-9]*")), m_entryPacks));
    m_entryComment = new QLineEdit(m_entryPanel);
    m_entryComment->setObjectName(QStringLiteral("commentaireLineEdit"));
    m_entryComment->setMaxLength(StockEntry::CommentMax);
    m_entryTotal = new QLabel(m_entryPanel);
    m_entryTotal->setObjectName(QStringLiteral("totalLabel"));
    auto* ok = WindowWidgets::makeButton(m_entryPanel, QStringLiteral("OK"),
                                         QStringLiteral("entreeOkPushButton"));
    auto* cancel = WindowWidgets::makeButton(m_entryPanel, QStringLiteral("Annuler"),
                                             QStringLiteral("entreeAnnulerPushButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    panel->addRow(QStringLiteral("Nb de pack:"), m_entryPacks);
    panel->addRow(QStringLiteral("Commentaire:"), m_entryComment);
    panel->addRow(m_entryTotal);
    panel->addRow(buttons);
    form->addRow(entry);
    form->addRow(m_entryPanel);
    // The total is recomputed on each change from the packs typed and the card's units per pack,
    // which is null with no row; the label's current text is passed along too.
    connect(m_entryPacks, &QLineEdit::textChanged, this, [this](const QString& text) {
        Recordset& c = m_catalogue->card();
        const QVariant perPack =
            c.isBOF() || c.isEOF() ? QVariant() : c.value(QStringLiteral("QteParPaket"));
        m_entryTotal->setText(StockEntry::TexteTotal(text, perPack, m_entryTotal->text()));
    });
    connect(ok, &QPushButton::clicked, this, &FrmStock::EntrerStock);
    // Enter confirms from either field, as "OK" does.
    connect(m_entryPacks, &QLineEdit::returnPressed, this, &FrmStock::EntrerStock);
    connect(m_entryComment, &QLineEdit::returnPressed, this, &FrmStock::EntrerStock);
    connect(cancel, &QPushButton::clicked, this, [this] {
        closeEntryPanel();
        m_commands.value(QStringLiteral("fermer"))->setFocus();
    });
}

void FrmStock::EntreeDeStock()
{
    // The panel is closed first, so each opening starts empty, and is then bound to the card's
    // article; with no article it stays closed.
    closeEntryPanel();
    m_entryReference = cardReference();
    if (m_entryReference == 0)
        return;
    m_entryPanel->show();
    m_entryPacks->setFocus();
}

void FrmStock::closeEntryPanel()
{
    m_entryPanel->hide();
    m_entryReference = 0;
    m_entryPacks->clear();
    m_entryComment->clear();
    m_entryTotal->clear();
}

qint64 FrmStock::cardReference() const
{
    Recordset& card = m_catalogue->card();
    return card.isBOF() || card.isEOF() ? 0 : card.value(QStringLiteral("Reference")).toLongLong();
}

bool FrmStock::EntrerStock()
{
    bool written = false;
    Recordset& card = m_catalogue->card();
    Recordset& list = m_catalogue->list();
    const qint64 reference = cardReference();
    // The total shown was counted for the panel's article: no other one takes it.
    if (m_entryPanel->isHidden() || reference == 0 || reference != m_entryReference) {
        closeEntryPanel();
        return false;
    }
    // An empty pack count writes nothing: the panel just closes and false is returned.
    if (!m_entryPacks->text().isEmpty()) {
        // The list's bookmark is taken before the write, so the list can be put back on this
        // article if the write moved it.
        const QVariantList mark = list.bookmark();
        if (!FailureBoundary::run(m_ui, QStringLiteral("EntrerStock"), [&] {
                StockEntry::EntrerStock(*m_db, reference, m_entryPacks->text(),
                                        m_entryComment->text());
            }))
            return false; // refused: the panel stays for a correction
        written = true;
        // Only this article's row is read again; the list stays on it.
        FailureBoundary::run(m_ui, QStringLiteral("EntrerStock"), [&] {
            if (!mark.isEmpty() && list.bookmark() != mark)
                list.setBookmark(mark);
            list.Resync();
            card.Resync();
        });
        fillCard();
    }
    closeEntryPanel();
    m_commands.value(QStringLiteral("fermer"))->setFocus();
    return written;
}

void FrmStock::CalulDesStockAlerte()
{
    // The hourglass lives only while the computation runs, and a failure stops before the reload.
    if (!FailureBoundary::run(m_ui, QStringLiteral("CalulDesStockAlerte"), [this] {
            WindowWidgets::Hourglass wait;
            m_alerts->CalulDesStockAlerte();
        }))
        return;
    // Every level is written: the list and the card show them, on the same article.
    FailureBoundary::run(m_ui, QStringLiteral("CalulDesStockAlerte"),
                         [this] { m_catalogue->Recharger(); });
    listMoved();
}

void FrmStock::ConfirmerAlertes()
{
    bool written = false;
    // Confirmer gives an empty optional when nothing was written, and then there is nothing to
    // reload.
    FailureBoundary::run(m_ui, QStringLiteral("CalulDesStockAlerte"),
                         [&] { written = m_alerts->Confirmer().has_value(); });
    if (!written)
        return;
    FailureBoundary::run(m_ui, QStringLiteral("CalulDesStockAlerte"),
                         [this] { m_catalogue->Recharger(); });
    listMoved();
}

void FrmStock::ChoisirPeriode()
{
    Periode current;
    // A Debut or Fin that parseDate rejects is left out of the starting period.
    if (const auto d = Periode::parseDate(m_alerts->Debut))
        current.debut = *d;
    if (const auto f = Periode::parseDate(m_alerts->Fin))
        current.fin = *f;
    const auto chosen = Calendrier::Choisir(current, this);
    if (!chosen)
        return;
    m_alerts->Debut = Periode::dateText(chosen->debut);
    // A chosen period with no valid end ends on its start day.
    m_alerts->Fin = Periode::dateText(chosen->fin.isValid() ? chosen->fin : chosen->debut);
}

void FrmStock::ChargerImage()
{
    Recordset& card = m_catalogue->card();
    // The file name is forgotten first, so a hidden picture never leaves an old file for the
    // preview.
    m_pictureFile.clear();
    const auto hide = [this] {
        m_picture->clear();
        m_picture->hide();
        showPreview(false);
    };
    // No current row: nothing to show, nothing to say.
    if (card.isBOF() || card.isEOF()) {
        hide();
        return;
    }
    const bool shown = FailureBoundary::run(m_ui, QStringLiteral("ChargerImage"), [&] {
        const ArticlePicture::Affichage a =
            m_pictures->ChargerImage(card.value(QStringLiteral("Image")));
        if (!a.visible) {
            hide();
            return;
        }
        m_pictureFile = a.fichier;
        // The fixed height, the width in proportion (a very wide picture within reason).
        QSize size = Picture::TailleAffichee(a.image.size(), ArticlePicture::Hauteur);
        if (size.width() > 2 * ArticlePicture::Hauteur)
            size = a.image.size().scaled(2 * ArticlePicture::Hauteur, ArticlePicture::Hauteur,
                                         Qt::KeepAspectRatio);
        // The size is at least 1 by 1, so a degenerate image size never gives an empty pixmap.
        size = size.expandedTo(QSize(1, 1));
        m_picture->setPixmap(QPixmap::fromImage(
            a.image.size() == size
                ? a.image
                : a.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        // The label's fixed size adds the frame width on each side.
        m_picture->setFixedSize(size + QSize(2, 2) * m_picture->frameWidth());
        m_picture->show();
    });
    // A failure hides the picture as if the article had none.
    if (!shown)
        hide();
}

QString FrmStock::fichierImage() const
{
    // The file name is given only while the picture area is shown.
    return m_picture->isHidden() ? QString() : m_pictureFile;
}

void FrmStock::showPreview(bool show)
{
    if (!show || m_pictureFile.isEmpty() || m_picture->isHidden()) {
        m_preview->hide();
        m_preview->clear();
        return;
    }
    // The whole picture, within the room left of the picture area.
    const QSize room(qMax(64, m_picture->x() - 8), qMax(64, height() - 8));
    QImageReader reader(m_pictureFile);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Only a larger picture is scaled down; a smaller one shows at its own size.
    if (full.isValid() && (full.width() > room.width() || full.height() > room.height()))
        reader.setScaledSize(full.scaled(room, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // An unreadable file shows no preview.
    if (image.isNull())
        return;
    m_preview->setPixmap(QPixmap::fromImage(image));
    m_preview->setGeometry(QRect(QPoint(0, 0), image.size() + QSize(2, 2)));
    // The preview is raised above the list and the card at the window's top left corner.
    m_preview->raise();
    m_preview->show();
}

void FrmStock::ChoisirImage()
{
    Recordset& card = m_catalogue->card();
    if (card.isBOF() || card.isEOF())
        return;
    const qint64 reference = card.value(QStringLiteral("Reference")).toLongLong();
    FailureBoundary::run(m_ui, QStringLiteral("ChoisirImage"), [&] {
        // The recordsets are re-read only when a picture was stored, and ChargerImage then shows
        // whatever the card holds.
        if (!m_pictures->ChoisirImage(reference))
            return;
        m_catalogue->card().Resync();
        m_catalogue->list().Resync();
    });
    ChargerImage();
}

void FrmStock::ScannerImage()
{
    Recordset& card = m_catalogue->card();
    if (card.isBOF() || card.isEOF())
        return;
    const qint64 reference = card.value(QStringLiteral("Reference")).toLongLong();
    FenScanner scanner(m_ui, this);
    // Only "OK" keeps the page: Escape or the close box leave the picture as it was.
    const bool accepted = scanner.exec() == QDialog::Accepted;
    // A null image from the scanner stores nothing, and the picture is reloaded as it was.
    if (accepted && !scanner.image().isNull())
        FailureBoundary::run(m_ui, QStringLiteral("ScannerImage"), [&] {
            if (!m_pictures->EnregistrerScan(reference, scanner.image()))
                return;
            m_catalogue->card().Resync();
            m_catalogue->list().Resync();
        });
    ChargerImage();
}
