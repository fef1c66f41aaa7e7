#pragma once

#include "core/db/ResultTable.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Database;
class Ui;
struct AppSettings;

// The counter window without its widgets: who is served (GrUtilisateur), what is handed
// out (Stock), the issue written as one sale, the employee's history, the quota test and
// the delivery slip of the issues just recorded.
class CounterDesk
{
public:
    struct Employe {
        QString NoBadge;
        QString Nom;
        QVariant Prenom, MatriculeSalarie, Profile, Quota, NomSite, NoSite, NomService, NoService,
            TailleM, TailleCh;
    };
    struct Article {
        qint64 Reference = 0;
        QVariant RefFournisseur, Designation, Norme, Descriptif, FicheTech, QteEnStock, Image,
            PrixAchatUnit, NomFamille, CodeFournisseur, Societe, Taille, CodeArticle, Famille;
    };
    // What the name box found: the employee and whether his whole name was typed.
    struct NameMatch {
        Employe employe;
        bool exact = false;
    };
    // Information only: what the profile allows for the article over its period.
    struct Droit {
        qint64 permise = 0;
        int periodicite = 0;
        qint64 consomme = 0;
        qint64 reste() const { return permise - consomme; }
    };

    static constexpr int MaxQuantite = 9999;
    static constexpr int HistoryLimit = 500;

    CounterDesk(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    CounterDesk(Database& db, Ui& ui, const AppSettings&& settings) = delete;

    bool UserFound = false;
    bool ArticleFound = false;
    const std::optional<Employe>& employe() const { return m_employe; }
    const std::optional<Article>& article() const { return m_article; }

    // Exact badge (case ignored); identifies the employee when found.
    std::optional<Employe> RechercherBadge(const QString& text);
    // First employee in name order whose name starts with the text; identified when the
    // whole name was typed (case ignored).
    std::optional<NameMatch> RechercherNom(const QString& text);
    // Previous (-1) or next (+1) employee in name order; none past either end, and the
    // browsing starts again from the first employee.
    std::optional<Employe> Parcourir(int direction);
    void OublierSalarie();

    std::optional<Article> RechercherReference(qint64 reference);
    // The first article of that supplier reference (case ignored).
    std::optional<Article> RechercherRefFournisseur(const QString& text);
    void OublierArticle();
    // One entry per article with a supplier reference, in that order: the reference
    // padded to 20 characters, then the designation.
    QStringList ListeArticles();
    // The supplier reference an entry of the list stands for.
    static QString RefFournisseurDeEntree(const QString& entry);

    // The quantity typed: 1 for empty or 0, none beyond MaxQuantite or when not a number.
    static std::optional<int> Quantite(const QString& typed);

    // Checks and records the issue; true once stored. Throws Refusal (nobody or nothing
    // identified, a bad quantity) or AppException (the sale not stored).
    bool EffectuerRemiseArticle(const QString& quantite);
    // The sale as stored: its header's No and the number the database gave it.
    struct Vente {
        qint64 No = 0;
        QVariant NumVente;
    };
    // The header, its line and the stock change, all or nothing; throws AppException.
    Vente EnregistrerVente(const Employe& e, const Article& a, int quantite, const QDateTime& when);

    // The badge's newest distribution lines (LaDate, Reference, RefFournisseur,
    // Designation, Quantite), machine sales and counter issues alike.
    ResultTable Historique(const QString& badge);

    // 1 quota used up, 2 below quota, 3 no quota line for the article; throws AppException.
    int VerifierQuota(qint64 reference, const QVariant& profile, const QString& badge);
    // Throws AppException; none when the profile has no line for the article.
    std::optional<Droit> DroitRestant(qint64 reference, const QVariant& profile,
                                      const QString& badge, const QDate& today);

    // The issues recorded for the last employee served, for the delivery slip.
    const ResultTable& BonRemise() const { return m_bon; }
    static QString BonRemiseModele() { return QStringLiteral("BonRemise.RPT"); }

private:
    std::optional<Employe> employeOf(const ResultTable& t) const;
    std::optional<Article> articleOf(const ResultTable& t) const;
    void loadOrder();
    void addToSlip(const Employe& e, const Article& a, int quantite, const QDateTime& when,
                   const Vente& vente);

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    std::optional<Employe> m_employe;
    std::optional<Article> m_article;
    // Badges in name order, for browsing; read once, as the window's list is.
    QStringList m_order;
    bool m_orderLoaded = false;
    int m_browse = -1;
    ResultTable m_bon;
};
