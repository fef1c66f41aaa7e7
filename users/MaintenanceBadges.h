#pragma once

#include <QString>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The maintenance badges of "Badges de maintenances" without their widgets: the list
// (table BadgeMaintenance), adding, changing and deleting a number that no employee
// and no other maintenance badge has.
class MaintenanceBadges
{
public:
    MaintenanceBadges(Database& db, Ui& ui, const AppSettings& settings);
    ~MaintenanceBadges();

    Recordset& list() { return *m_list; }
    // The longest text the field takes (12 with EAN-13 badges), 0 for no limit.
    int maxLength() const;

    // Each takes the field's text and leaves in it what the field shows afterwards
    // (completed to 12 digits, or emptied when the number is already listed). An
    // employee's number throws Refusal; a failure of the database throws AppException.
    bool AjouterBadgeMaintenance(QString& champ);
    // The reader's answer: "ERREUR" or empty change nothing.
    bool LireBadgeMaintenance(const QString& lu, QString& champ);
    bool ModifierBadgeMaintenance(QString& champ);
    bool SupprimerBadgeMaintenance();

    // The current badge's number, empty when there is none.
    QString badgeCourant() const;

    // A key typed in "N° Badge:": the character that enters, or none.
    static QString badgeKey(QChar typed);

private:
    // The number stored for the typed text (with EAN-13 badges: completed and checked).
    QString numero(QString& champ) const;
    // Checks the number: false after emptying the field (listed); Refusal for an
    // employee's badge.
    bool accepte(const QString& number, const QString& except, QString& champ);

    Database& m_db;
    Ui& m_ui;
    int m_badgeMode;
    std::unique_ptr<Recordset> m_list;
};
