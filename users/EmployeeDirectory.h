#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The employees of "Gestion des salariés" without their widgets: the list (view
// GrUtilisateur), its lookups, the search, badge numbers by mode, adding, saving and
// deleting an employee, the authorised machines, the quota lines of the profile with
// the size check, the consumption report's table and the label sheet's source.
class EmployeeDirectory
{
public:
    EmployeeDirectory(Database& db, Ui& ui, const AppSettings& settings);
    ~EmployeeDirectory();

    Recordset& employees() { return *m_employees; }
    // Replaced by each AfficherDetailProfil.
    Recordset& quotaLines() { return *m_lines; }
    std::function<void()> linesReplaced;

    int badgeMode() const { return m_badgeMode; }

    struct Entry {
        QVariant number;
        QString text;
    };
    QVector<Entry> sites, services, profiles, handSizes, shoeSizes;
    void RemplirColSite();
    void RemplirColService(const QVariant& site);

    // 1 badge, 2 name, 3 matricule.
    int OptionRecherche = 1;
    void AppliquerTriRecherche(int option);
    bool RechercherSalarie(const QString& text);
    // Whether that search would make another employee current; nothing moves.
    bool RechercheQuitteSalarie(const QString& text);

    // The current employee.
    bool hasCurrent() const;
    QVariant field(const QString& name) const;
    QString badge() const { return field(QStringLiteral("NoBadge")).toString(); }

    // Quota lines of the current employee's profile, and the size check.
    void AfficherDetailProfil();
    bool PasDeTaille() const { return m_pasDeTaille; }
    QString captionDetail() const;

    // Sequential mode: one above the highest all-digit badge, skipping numbers that an
    // employee or a maintenance badge holds; 1 for the first employee.
    QString ProchainBadge();
    // The number "Ajouter" gives in sequential and EAN-13 modes.
    QString NouveauBadge();
    // False, or Refusal "Badge déjà utilisé pour la maintenance!".
    bool EstBadgeMaintenance(const QString& number);
    // Adds an employee with this number ("ERREUR" or empty: nothing); the new
    // employee becomes current.
    bool AjouterSalarie(const QString& number);

    struct Saisie {
        QString badge;
        bool badgeEdited = false;
        QString nom, prenom, matricule;
        // Null: nothing chosen in the list.
        QVariant site, service, profile, shoe, hand;
    };
    // What "Enregistrer" writes. The badge field may change (EAN-13 completion).
    bool EnregistrerSalarie(Saisie& s);
    bool SupprimerSalarie();
    // The reader's answer of the label button (badge mode 2).
    bool AttribuerBadgeLu(const QString& lu);
    // The employee of this badge gets the profile and becomes current.
    bool AffecterProfil(const QString& badge, qint64 numQuota);

    struct Machine {
        int number;
        QString caption;
    };
    // Every machine by number, with the numbers the employee may use; throws AppException
    // when the stored value is not a list of machine numbers.
    bool AfficherMachinesAutorisees(QList<Machine>* machines, QList<int>* authorised);
    bool EnregistrerMachinesAutorisees(const QList<int>& ticked);

    // Empties CA and fills it with the employee's lines of the period; false when there
    // is none (Refusal) or on failure (AppException).
    bool ConsommationSalarie(const QDate& debut, const QDate& fin);
    // Of these badges, those whose employee has no bar code (NoUtilisateur): their labels
    // would have no bars.
    QStringList sansCode(const QStringList& badges);
    // The label sheet's source for these employees' badges.
    static QString sourceEtiquettes(const QStringList& badges);

    static QString badgeKey(QChar typed, int badgeMode);

private:
    void reload(const QString& badge);
    [[noreturn]] void refused(const QString& text);
    // Another employee holds this number.
    bool badgeTenu(const QString& number);
    // Inside the caller's transaction, before the employee's row changes its number.
    void suivreBadge(const QString& old, const QString& number);
    QString digitBadges(const QString& table) const;

    Database& m_db;
    Ui& m_ui;
    int m_badgeMode;
    int m_shoeFamily;
    int m_handFamily;
    std::unique_ptr<Recordset> m_employees;
    std::unique_ptr<Recordset> m_lines;
    bool m_pasDeTaille = false;
};
