#pragma once

#include <QList>
#include <QString>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The article catalogue of the stock window, without its widgets: the list (view
// StockGlobal) and the card (ArticleEnStock) kept together, the search modes, the
// code pool, bar codes, purchase prices and the stock alert.
class ArticleCatalogue
{
public:
    ArticleCatalogue(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    ArticleCatalogue(Database& db, Ui& ui, const AppSettings&& settings) = delete;
    ~ArticleCatalogue();

    Recordset& list() { return *m_list; }
    Recordset& card() { return *m_card; }

    // 1 Reference, 2 Designation, 3 CodeArticle, 4 RefFournisseur.
    int ModeRecherche = 1;
    bool LectureCodeBarre = false;
    bool FenetreActivee = false;

    void AppliquerModeRecherche(int mode);
    // Moves the list to the next matching article (the current one included, round to
    // the top once); answers whether one was found. Nothing found leaves the list where
    // it was, and so does a failure (thrown).
    bool RechercherArticle(const QString& text);
    // The designation is copied into every sale line, whose column holds 250 characters:
    // a longer one would make the article impossible to issue.
    static constexpr int DesignationMax = 250;

    // The whole-number columns (references, quantities, delays) hold 32-bit integers on
    // every engine the program serves.
    static constexpr qint64 ReferenceMax = 2147483647;
    static constexpr qint64 IntegerMax = 2147483647;
    // A whole number typed in the card: a Refusal beyond what its column holds.
    static void VerifierEntier(const QString& typed);

    // The new article's reference; the list and the card are on the new article. Throws
    // (a Refusal when no reference is left).
    qint64 AjouterArticle();
    // The reference a new article gets; a Refusal when it would not fit the columns.
    qint64 ProchaineReference();
    // False when the user says no; a Refusal when the database keeps the article.
    bool SupprimerArticle();
    // Asks for the code ("@" of the scanner dropped) and stores it, on the card and the
    // list row alike. A code another article has is a Refusal.
    void SaisirCodeBarre();
    // Throws, everything rolled back and the card as stored.
    bool AttribuerCodeArticle(int code, bool swap);
    // Codes 1..bound exist in the pool afterwards; those no article uses are free. Throws,
    // with nothing written.
    void CreerCodesArticles(const QString& bound);

    enum class PriceField { UnitsPerPack, StockAlert, UnitPrice, PackPrice };
    // Derives the other purchase price of the card once a field was saved: the unit price
    // is the pack's shared by its units, the pack's the unit's times its units.
    void RecalculerPrixAchat(PriceField field);
    // "6 P + 3 U".
    QString AfficherAlertePaquets() const;
    // True when QteGlobal of the list row is below StockAlert.
    bool TesterAlerteStock() const;

    struct Selection {
        bool accepted = false;
        int CodeArticleEPI = 0;
        int ReferenceEPI = 0;
        QString DeignationEPI;
        QString RefFourEPI;
    };
    // What the calling window receives; a machine window refuses an article without code
    // (a Refusal).
    Selection SelectionnerArticle(bool configMachineOuverte, bool quotaOuvert);

    // One entry of the card's lists: the stored number and the text shown.
    struct Choix {
        qint64 numero = 0;
        QString texte;
    };
    // "Famille:": every family, by name.
    QList<Choix> Familles();
    // "Taille:": the sizes of the card's family in their order; none without a family.
    QList<Choix> TaillesDeLaFamille();
    // "Code Article:": the free codes, or every code for a swap.
    QList<int> CodesProposes(bool swap);
    // The card's family; another family empties the size, whose list changes. Throws.
    void ChoisirFamille(qint64 famille);
    // The card's size. Throws.
    void ChoisirTaille(qint64 taille);

    // Both result sets read again, the list back on the article it showed.
    void Recharger();

    // The list's row becomes the card's row.
    void syncCardToList();

    // A key typed in a decimal field: the character that enters, or none.
    static QString decimalKey(QChar typed, const QString& decimalSeparator);

private:
    QString sortField() const;
    // Both result sets read again in the mode's order.
    void reload();

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    std::unique_ptr<Recordset> m_list;
    std::unique_ptr<Recordset> m_card;
};
