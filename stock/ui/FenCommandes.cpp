/*
 * A window that shows the supplier-order proposal as a grid, one block per supplier: a header row,
 * one row per article line with editable packs, and a total row. m_rows maps each grid row to a
 * supplier index and a line index, or to kLigneEntete or kLigneTotal, and remplir rebuilds both
 * the grid and m_rows from m_proposition. calculer computes the proposal again, and edits go
 * through changerPaquets and set m_modifie. Printing everything, the Excel export or placing the
 * orders clears m_modifie, which done() checks before the window closes. Each button's action runs
 * through FailureBoundary::run under a name of its own.
 */
#include "FenCommandes.h"
#include "FenReception.h"

#include "core/AppSettings.h"
#include "core/FailureBoundary.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/ui/ReportPrinter.h"
#include "core/ui/WindowContext.h"
#include "core/ui/WindowWidgets.h"
#include "stock/CommandesFournisseur.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace
{
// Logical column indexes of the grid. Moving a header section changes only where a column is
// shown, not these numbers; NbColonnes is their count.
enum Colonne {
    RefFournisseur,
    Reference,
    Designation,
    Taille,
    Paquets,
    ParPaquet,
    Unites,
    Prix,
    Montant,
    EnCommande,
    NbColonnes
};
// Negative markers in m_rows for the rows that are not article lines, so a line index of 0 or more
// always means an article row.
constexpr int kLigneEntete = -1;
constexpr int kLigneTotal = -2;

QString euros(const QVariant& prix)
{
    // A null price leaves the cell empty instead of showing 0.
    return prix.isNull() ? QString() : Money::fromDouble(prix.toDouble()).text();
}

// A file name the file system takes, named after the order and its supplier.
QString nomFichier(QString societe, qint64 numero)
{
    // Spaces are collapsed first, then the characters Windows file names refuse, and control
    // characters, become "_": "A/B SA" for order 12 gives "Commande 12 A_B SA.pdf".
    societe = societe.simplified();
    societe.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])")),
                    QStringLiteral("_"));
    return QStringLiteral("Commande %1 %2.pdf").arg(numero).arg(societe).simplified();
}
} // namespace

FenCommandes::FenCommandes(const WindowContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window), m_context(context), m_db(context.db), m_ui(context.ui),
      m_settings(context.settings), m_reports(context.reports), m_proposition(context.db)
{
    setObjectName(QStringLiteral("FenCommandes"));
    setWindowTitle(QStringLiteral("Commandes fournisseurs"));
    m_grid = new QTableWidget(0, NbColonnes, this);
    m_grid->setObjectName(QStringLiteral("commandesTableWidget"));
    m_grid->setHorizontalHeaderLabels({"Réf. fournisseur", "Réf.", "Désignation", "Taille",
                                       "Paquets", "Par paquet", "Unités", "Prix unit.", "Montant",
                                       "En commande"});
    // What is already on order is read before the packs typed.
    m_grid->horizontalHeader()->moveSection(EnCommande, Paquets);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing a number on a line replaces its packs.
    WindowWidgets::makeTyped(m_grid);
    m_grid->horizontalHeader()->setSectionResizeMode(Designation, QHeaderView::Stretch);
    // Tab leaves the list for the buttons: inside it, the cursor is kept on the packs.
    m_grid->setTabKeyNavigation(false);
    // The filter catches the Delete key before the grid reads it as typing.
    m_grid->installEventFilter(this);
    // cellChanged also fires while remplir sets items, which is why paquetsEdites checks
    // m_filling.
    connect(m_grid, &QTableWidget::cellChanged, this, &FenCommandes::paquetsEdites);
    // Whatever column the user is on, the typing goes to the packs.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Only article rows are moved onto Paquets, and not while the grid is being filled; header
        // and total rows keep the column clicked.
        if (!m_filling && row >= 0 && column != Paquets && position(row).second >= 0)
            m_grid->setCurrentCell(row, Paquets);
    });

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    auto* regle = new QLabel(PropositionCommande::regle(), this);
    regle->setWordWrap(true);

    auto* supprimer = WindowWidgets::makeButton(this, QStringLiteral("&Supprimer la ligne"),
                                                QStringLiteral("supprimerPushButton"));
    auto* imprimer = WindowWidgets::makeButton(this, QStringLiteral("&Imprimer"),
                                               QStringLiteral("imprimerPushButton"));
    imprimer->setToolTip(QStringLiteral("La commande du fournisseur de la ligne choisie"));
    auto* tout = WindowWidgets::makeButton(this, QStringLiteral("&Tout imprimer"),
                                           QStringLiteral("toutImprimerPushButton"));
    tout->setToolTip(QStringLiteral("Un fichier PDF par fournisseur, dans le dossier choisi"));
    auto* excel = WindowWidgets::makeButton(this, QStringLiteral("&Export Excel"),
                                            QStringLiteral("excelPushButton"));
    auto* fermer = WindowWidgets::makeButton(this, QStringLiteral("&Fermer"),
                                             QStringLiteral("fermerPushButton"));
    auto* passer = WindowWidgets::makeButton(this, QStringLiteral("&Passer les commandes"),
                                             QStringLiteral("passerPushButton"));
    passer->setToolTip(QStringLiteral("Une commande par fournisseur, envoyée en PDF"));
    auto* reception = WindowWidgets::makeButton(this, QStringLiteral("&Réception"),
                                                QStringLiteral("receptionPushButton"));
    connect(passer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("PasserCommandes"),
                             [this] { passerCommandes(); });
    });
    connect(reception, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("Reception"), [this] { this->reception(); });
    });
    connect(supprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerLigneCommande"),
                             [this] { this->supprimerLigne(); });
    });
    connect(imprimer, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ImprimerCommande"),
                             [this] { this->imprimer(); });
    });
    connect(tout, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ToutImprimerCommandes"),
                             [this] { toutImprimer(); });
    });
    connect(excel, &QPushButton::clicked, this, [this] {
        FailureBoundary::run(m_ui, QStringLiteral("ExportCommandes"), [this] { exporter(); });
    });
    // Closing goes through reject and so through done(), where unsaved edits are asked about.
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);

    auto* boutons = new QHBoxLayout;
    boutons->addWidget(supprimer);
    boutons->addStretch(1);
    boutons->addWidget(passer);
    boutons->addWidget(reception);
    boutons->addWidget(imprimer);
    boutons->addWidget(tout);
    boutons->addWidget(excel);
    boutons->addWidget(fermer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_total);
    layout->addWidget(regle);
    layout->addLayout(boutons);
    resize(980, 640);
}

bool FenCommandes::calculer(const QDate& today)
{
    m_today = today;
    // The proposal shown is computed again: no edit of the one before is left to save.
    m_modifie = false;
    // The answer is whether the calculation succeeded; the grid is filled below either way, from
    // whatever the proposal holds.
    const bool ok = FailureBoundary::run(m_ui, QStringLiteral("PropositionCommande"), [&] {
        const WindowWidgets::Hourglass hourglass;
        m_proposition.calculer(today);
    });
    setWindowTitle(QStringLiteral("Commandes fournisseurs du %1")
                       .arg(today.toString(QStringLiteral("dd/MM/yyyy"))));
    // The current cell becomes the first article line of the first supplier.
    remplir(0, 0);
    return ok;
}

void FenCommandes::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The user starts on the packs of the first line.
    m_grid->setFocus();
}

// The grid again, on the line given (or the nearest one left).
void FenCommandes::remplir(int fournisseur, int ligne)
{
    // An open editor is ended before the contents go, so its number does not land in a rebuilt
    // row.
    WindowWidgets::endEditing(m_grid);
    // While set, both grid signal handlers ignore the items being put in place.
    m_filling = true;
    m_grid->clearContents();
    // The spans of the headers and totals belong to the rows before this filling.
    m_grid->clearSpans();
    m_rows.clear();
    const auto& fs = m_proposition.fournisseurs();
    int rows = 0;
    // Each supplier takes its lines plus two rows: suppliers of 3 and 1 lines give 5 + 3 = 8 rows.
    for (const auto& f : fs)
        rows += int(f.lignes.size()) + 2;
    m_grid->setRowCount(rows);
    // Fixed cells are selectable but not editable, so Paquets is the only editable column.
    const auto fixe = [](const QString& text, Qt::Alignment a = Qt::AlignLeft) {
        auto* it = new QTableWidgetItem(text);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        it->setTextAlignment(a | Qt::AlignVCenter);
        return it;
    };
    QFont gras = m_grid->font();
    gras.setBold(true);
    Money general;
    int row = 0;
    int courante = -1;
    for (int fi = 0; fi < fs.size(); ++fi) {
        const auto& f = fs[fi];
        auto* tete = fixe(QStringList{f.societe, f.contact, f.adresse, f.codePostal, f.ville}
                              .join(u' ')
                              .simplified());
        tete->setFont(gras);
        m_grid->setItem(row, 0, tete);
        // The header text spans every column of its row.
        m_grid->setSpan(row, 0, 1, NbColonnes);
        m_rows.append({fi, kLigneEntete});
        ++row;
        for (int li = 0; li < f.lignes.size(); ++li) {
            const auto& l = f.lignes[li];
            m_grid->setItem(row, RefFournisseur, fixe(l.refFournisseur));
            m_grid->setItem(row, Reference, fixe(QString::number(l.reference), Qt::AlignRight));
            m_grid->setItem(row, Designation, fixe(l.designation));
            m_grid->setItem(row, Taille, fixe(l.taille));
            auto* paquets = new QTableWidgetItem(QString::number(l.paquets));
            paquets->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_grid->setItem(row, Paquets, paquets);
            m_grid->setItem(row, ParPaquet, fixe(QString::number(l.parPaquet), Qt::AlignRight));
            m_grid->setItem(row, Unites, fixe(QString::number(l.unites()), Qt::AlignRight));
            m_grid->setItem(row, Prix, fixe(euros(l.prixUnit), Qt::AlignRight));
            m_grid->setItem(row, Montant, fixe(l.montant().text(), Qt::AlignRight));
            m_grid->setItem(
                row, EnCommande,
                fixe(l.enCommande > 0 ? QString::number(l.enCommande) : QString(), Qt::AlignRight));
            m_rows.append({fi, li});
            // The current row becomes the first article row at or after the requested supplier and
            // line; when that line is gone, the next one left is taken.
            if (courante < 0 && (fi > fournisseur || (fi == fournisseur && li >= ligne)))
                courante = row;
            ++row;
        }
        auto* total = fixe(QStringLiteral("Total %1").arg(f.societe), Qt::AlignRight);
        total->setFont(gras);
        m_grid->setItem(row, 0, total);
        // The total's label spans the columns before Montant and its amount sits in Montant; the
        // amount item also carries the supplier index under UserRole.
        m_grid->setSpan(row, 0, 1, Montant);
        auto* montant = fixe(f.total().text(), Qt::AlignRight);
        montant->setFont(gras);
        montant->setData(Qt::UserRole, fi);
        m_grid->setItem(row, Montant, montant);
        m_rows.append({fi, kLigneTotal});
        general = general + f.total();
        ++row;
    }
    // Nothing at or after the requested place: the last article row is taken. With no article row
    // at all the grid is left without a current cell.
    if (courante < 0)
        for (int r = int(m_rows.size()) - 1; r >= 0 && courante < 0; --r)
            if (m_rows[r].second >= 0)
                courante = r;
    m_grid->resizeColumnsToContents();
    // The stretch of Designation is set again after the columns are sized to their contents.
    m_grid->horizontalHeader()->setSectionResizeMode(Designation, QHeaderView::Stretch);
    m_total->setText(fs.isEmpty()
                         ? QStringLiteral("Rien à commander : aucun article n'est sous son "
                                          "niveau d'alerte sans être déjà en commande.")
                         : QStringLiteral("%1 fournisseur(s), total général : %2 €")
                               .arg(fs.size())
                               .arg(general.text()));
    if (courante >= 0)
        m_grid->setCurrentCell(courante, Paquets);
    m_filling = false;
}

std::pair<int, int> FenCommandes::position(int row) const
{
    // A row outside m_rows answers (-1, -1). Header and total rows answer their supplier with -1
    // as the line, so the first value alone finds the block of any row.
    if (row < 0 || row >= m_rows.size())
        return {-1, -1};
    const auto p = m_rows[row];
    return {p.first, p.second < 0 ? -1 : p.second};
}

void FenCommandes::paquetsEdites(int row, int column)
{
    // Cells set during filling, and columns other than Paquets, are not edits to apply.
    if (m_filling || column != Paquets)
        return;
    // Header and total rows have no packs to change.
    if (position(row).second < 0 || !m_grid->item(row, Reference))
        return;
    // The line's article as the grid shows it: a number committed just before the grid is
    // filled again belongs to the line it was typed on, whatever the proposal has become.
    const qint64 reference = m_grid->item(row, Reference)->text().toLongLong();
    // The reference and the text are taken by value now, because the next filling destroys this
    // item.
    const QString text = m_grid->item(row, column)->text();
    // The grid is still closing its editor: a refusal shown now (an event loop of its own)
    // or the list filled again would pull the editor from under it.
    QMetaObject::invokeMethod(
        this,
        [this, reference, text] {
            FailureBoundary::run(m_ui, QStringLiteral("ChangerPaquets"),
                                 [&] { changerPaquets(reference, text); });
        },
        Qt::QueuedConnection);
}

std::pair<int, int> FenCommandes::ligneDe(qint64 reference) const
{
    const auto& fs = m_proposition.fournisseurs();
    for (int fi = 0; fi < fs.size(); ++fi)
        for (int li = 0; li < fs[fi].lignes.size(); ++li)
            if (fs[fi].lignes[li].reference == reference)
                return {fi, li};
    return {-1, -1};
}

void FenCommandes::changerPaquets(qint64 reference, const QString& text)
{
    const auto [fi, li] = ligneDe(reference);
    // The line has left the proposal since the number was typed: nothing is changed and nothing is
    // said.
    if (fi < 0)
        return;
    bool ok = false;
    const qint64 paquets = text.trimmed().toLongLong(&ok);
    // From 0 to 1000000 packs are accepted; 0 is allowed, as supprimerLigne also sets it.
    if (!ok || paquets < 0 || paquets > 1000000) {
        // The line shows its packs again before the refusal.
        remplir(fi, li);
        throw Refusal(QStringLiteral("Le nombre de paquets doit être un nombre entier positif."));
    }
    // The same count as before does not count as a change, so m_modifie stays as it was.
    if (paquets != m_proposition.fournisseurs()[fi].lignes[li].paquets) {
        m_proposition.changerPaquets(fi, li, paquets);
        m_modifie = true;
    }
    remplir(fi, li);
}

void FenCommandes::supprimerLigne()
{
    const auto [fi, li] = position(m_grid->currentRow());
    // A header or total row, or no current row, has no line index.
    if (li < 0)
        throw Refusal(QStringLiteral("Choisissez une ligne d'article."));
    // The line is taken out by setting its packs to 0 through the same call as an edit.
    m_proposition.changerPaquets(fi, li, 0);
    m_modifie = true;
    remplir(fi, li);
}

void FenCommandes::imprimer()
{
    // Any row of a block, its header and total included, selects that supplier; -1 comes only
    // without a current row.
    const int fi = position(m_grid->currentRow()).first;
    if (fi < 0)
        throw Refusal(QStringLiteral("Aucun article n'est sous son niveau d'alerte."),
                      Ui::Icon::Information);
    ReportRequest r = commande(fi);
    r.maximized = true;
    m_reports.preview(r, this);
}

ReportRequest FenCommandes::commande(int fournisseur) const
{
    ReportRequest r;
    // PropositionCommande.RPT is filled with one supplier's rows, the calculation day serving as
    // both start and end; the index must be valid in fournisseurs().
    r.modele = QStringLiteral("PropositionCommande.RPT");
    r.titre = QStringLiteral("Commande %1").arg(m_proposition.fournisseurs()[fournisseur].societe);
    r.debut = r.fin = m_today.toString(QStringLiteral("dd/MM/yyyy"));
    r.rows = m_proposition.table(fournisseur, m_today);
    return r;
}

void FenCommandes::toutImprimer()
{
    const auto& fs = m_proposition.fournisseurs();
    if (fs.isEmpty())
        throw Refusal(QStringLiteral("Aucun article n'est sous son niveau d'alerte."),
                      Ui::Icon::Information);
    const QString folder =
        m_ui.folderName(QStringLiteral("Dossier des commandes"), m_settings.ApplicationFolder);
    // Cancelling the folder returns with m_modifie unchanged, which done() reads as not saved.
    if (folder.isEmpty())
        return;
    // Named after the supplier, to be found and mailed; two suppliers of one name are
    // told apart by their place in the list.
    QStringList files;
    QStringList existing;
    for (int i = 0; i < fs.size(); ++i) {
        QString name = fs[i].societe.simplified();
        name.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])")),
                     QStringLiteral("_"));
        // An empty name, or one starting with a dot, gets a "_" in front: ".Net" becomes "_.Net"
        // and "" becomes "_".
        if (name.isEmpty() || name.startsWith(u'.'))
            name = QStringLiteral("_") + name;
        QString file = QDir(folder).filePath(QStringLiteral("Commande %1.pdf").arg(name));
        // A file name already taken, ignoring case, gets the supplier's place in the list: two
        // DUPONT at places 0 and 2 give "Commande DUPONT.pdf" and "Commande DUPONT (3).pdf".
        if (files.contains(file, Qt::CaseInsensitive))
            file =
                QDir(folder).filePath(QStringLiteral("Commande %1 (%2).pdf").arg(name).arg(i + 1));
        // Every file that would be replaced is gathered so the user is asked once for all of them.
        if (QFileInfo::exists(file))
            existing << QFileInfo(file).fileName();
        files << file;
    }
    if (!existing.isEmpty() &&
        !m_ui.confirm(QStringLiteral("Remplacer les fichiers déjà dans ce dossier ?\n%1")
                          .arg(existing.join(u'\n'))))
        return;
    const WindowWidgets::Hourglass hourglass;
    for (int i = 0; i < fs.size(); ++i)
        // A template that cannot be read is already said.
        if (!m_reports.writePdf(commande(i), files[i]))
            return;
    m_modifie = false;
    QStringList names;
    for (const QString& f : files)
        names << QFileInfo(f).fileName();
    m_ui.message(QStringLiteral("%1 commande(s) écrite(s) dans %2 :\n%3")
                     .arg(files.size())
                     .arg(QDir::toNativeSeparators(folder), names.join(u'\n')),
                 QString(), Ui::Icon::Information);
}

void FenCommandes::exporter()
{
    if (m_proposition.fournisseurs().isEmpty())
        throw Refusal(QStringLiteral("Aucun article n'est sous son niveau d'alerte."),
                      Ui::Icon::Information);
    const QString path =
        m_ui.saveFileName(QStringLiteral("Export Excel"), m_settings.ApplicationFolder,
                          QStringLiteral("Classeur Excel (*.xls)"));
    if (path.isEmpty())
        return;
    QString error;
    // A workbook that cannot be written is a Refusal carrying the reason ecrireXls gave.
    if (!m_proposition.ecrireXls(path, m_today, &error))
        throw Refusal(error);
    m_modifie = false;
    m_ui.message(QStringLiteral("Classeur écrit : %1").arg(path), QString(), Ui::Icon::Information);
}

void FenCommandes::passerCommandes()
{
    const auto& fs = m_proposition.fournisseurs();
    int nombre = 0;
    bool sansAdresse = false;
    CommandesFournisseur commandes(m_db);
    // Only suppliers with a number count; one of them with an empty address is enough to need a
    // folder.
    for (const auto& f : fs)
        if (!f.numero.isNull()) {
            ++nombre;
            sansAdresse = sansAdresse || commandes.adresse(f.numero).isEmpty();
        }
    if (nombre == 0)
        throw Refusal(fs.isEmpty() ? QStringLiteral("Aucun article n'est sous son niveau d'alerte.")
                                   : QStringLiteral("Aucune ligne n'a de fournisseur : aucune "
                                                    "commande à passer."),
                      Ui::Icon::Information);
    if (!m_ui.confirm(QStringLiteral("Passer %1 commande(s) ? Chaque fournisseur reçoit la sienne "
                                     "en PDF, par messagerie quand il a une adresse.")
                          .arg(nombre)))
        return;
    const bool smtp = !m_settings.MailServer.isEmpty();
    // The folder of the PDFs that are not mailed, asked before anything is recorded.
    QString folder;
    // The folder is asked for before any order is recorded, so cancelling here leaves the database
    // unchanged.
    if (sansAdresse || !smtp) {
        folder = m_ui.folderName(QStringLiteral("Dossier des commandes sans adresse de messagerie"),
                                 m_settings.ApplicationFolder);
        if (folder.isEmpty())
            return;
    }
    const WindowWidgets::Hourglass hourglass;
    QList<CommandesFournisseur::Passee> passees;
    try {
        // passer records the orders; a Refusal means the proposal no longer matches the database.
        passees = commandes.passer(m_proposition, m_today);
    } catch (const Refusal&) {
        // Ordered or received elsewhere meanwhile: the user sees the proposal of now.
        calculer(m_today);
        throw;
    }
    // From here the orders are recorded, so the edits of the proposal count as saved even if a PDF
    // fails below.
    m_modifie = false;
    // The PDFs to be mailed are written here; the directory and its files are removed when it goes
    // out of scope at the end of the function.
    QTemporaryDir temp;
    QStringList lignes;
    for (const auto& c : passees) {
        QString ligne = QStringLiteral("N° %1 %2 : ").arg(c.numero).arg(c.societe);
        ReportRequest r;
        r.modele = QStringLiteral("PropositionCommande.RPT");
        r.titre = QStringLiteral("Commande n° %1 %2").arg(c.numero).arg(c.societe);
        r.debut = r.fin = m_today.toString(QStringLiteral("dd/MM/yyyy"));
        r.rows = commandes.table(c.numero);
        const QString nom = nomFichier(c.societe, c.numero);
        try {
            // Mailing is tried only with a mail server set and an address for this supplier; every
            // other order gets its PDF in the folder.
            if (smtp && !c.email.isEmpty()) {
                const QString file = temp.filePath(nom);
                if (!m_reports.writePdf(r, file)) {
                    lignes << ligne + QStringLiteral("PDF non écrit");
                    continue;
                }
                const CommandesFournisseur::Courriel courriel = commandes.courriel(c.numero);
                const QString why =
                    m_reports.mailPdf(file, c.email, courriel.objet, courriel.texte);
                if (why.isEmpty()) {
                    lignes << ligne + QStringLiteral("envoyée à %1").arg(c.email);
                    continue;
                }
                // The folder is asked for only at the first failed mail, when none was asked for
                // before; cancelling leaves the order as "non envoyée" with no copy.
                if (folder.isEmpty())
                    folder = m_ui.folderName(QStringLiteral("Dossier des commandes non envoyées"),
                                             m_settings.ApplicationFolder);
                const QString kept = QDir(folder).filePath(nom);
                // An older file of that name is removed first, because QFile::copy does not
                // replace an existing file.
                if (folder.isEmpty() || (QFile::exists(kept) && !QFile::remove(kept)) ||
                    !QFile::copy(file, kept))
                    lignes << ligne + QStringLiteral("non envoyée (%1)").arg(why);
                else
                    lignes << ligne + QStringLiteral("non envoyée (%1), PDF : %2")
                                          .arg(why, QDir::toNativeSeparators(kept));
            } else {
                const QString file = QDir(folder).filePath(nom);
                lignes << ligne +
                              (m_reports.writePdf(r, file)
                                   ? QStringLiteral("PDF : %1").arg(QDir::toNativeSeparators(file))
                                   : QStringLiteral("PDF non écrit"));
            }
        } catch (const Refusal& e) {
            // A Refusal for one order goes into its summary line, and the remaining orders are
            // still handled.
            lignes << ligne + e.description();
        }
    }
    // One message sums up every order, whatever became of each.
    m_ui.message(QStringLiteral("%1 commande(s) passée(s) :\n%2")
                     .arg(passees.size())
                     .arg(lignes.join(u'\n')),
                 QStringLiteral("Commandes fournisseurs"), Ui::Icon::Information);
    // What is left to order now that these are on order.
    calculer(m_today);
}

void FenCommandes::reception()
{
    {
        // The reception window is scoped so that it is closed and destroyed before the proposal is
        // computed again.
        FenReception fen(m_context, 0, this);
        fen.exec();
    }
    // Received goods change stock and open orders, so the proposal is computed again.
    calculer(m_today);
}

void FenCommandes::done(int result)
{
    if (m_modifie) {
        switch (m_ui.message(QStringLiteral("Les modifications des commandes ne sont pas "
                                            "enregistrées.\r\nVoulez-vous les enregistrer "
                                            "(un fichier PDF par fournisseur) ?"),
                             QStringLiteral("Commandes fournisseurs"), Ui::Icon::Question,
                             Ui::Buttons::YesNoCancel)) {
        case Ui::Answer::Yes:
            // Saving here means writing every supplier's PDF, as the button does.
            FailureBoundary::run(m_ui, QStringLiteral("ToutImprimerCommandes"),
                                 [this] { toutImprimer(); });
            // No folder chosen or a file not written: the changes stay on screen.
            if (m_modifie) {
                m_grid->setFocus();
                return;
            }
            break;
        case Ui::Answer::No:
            break;
        // Cancel, or any other answer, keeps the window open with its edits.
        default:
            m_grid->setFocus();
            return;
        }
    }
    // What is shown again is the proposal as computed.
    m_modifie = false;
    // Reached with Yes once everything is written, with No, or with no edits.
    QDialog::done(result);
}

bool FenCommandes::eventFilter(QObject* watched, QEvent* event)
{
    // Suppr on the grid (not while a number is typed) takes the line out, before the grid
    // reads it as typing.
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        FailureBoundary::run(m_ui, QStringLiteral("SupprimerLigneCommande"),
                             [this] { supprimerLigne(); });
        // The key is consumed, so the grid never receives it as typing.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
