#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The profiles and their quota lines of "Profiles", without widgets: creating, naming,
// duplicating and deleting profiles, adding and deleting lines, their quantity and
// period, and the profile of one employee's own.
class QuotaProfiles
{
public:
    QuotaProfiles(Database& db, Ui& ui, const AppSettings& settings);
    ~QuotaProfiles();

    Recordset& profiles() { return *m_profiles; }
    // Replaced by each AfficherQuotasProfil: a grid showing it binds to the new one.
    Recordset& lines() { return *m_lines; }

    // Called each time lines() is replaced.
    std::function<void()> linesReplaced;

    // Opened from the employees window: deleting profiles is disabled.
    bool DepuisFenUtilisateur = false;

    // The quota-line query of a profile (none: no line at all, not the orphan lines).
    static QString requeteLignes(const QVariant& noQuota);

    void AfficherQuotasProfil();
    // A "-" profile to name; the existing one when there is one already.
    bool AjouterProfil();
    // The profile of an employee's own, named by the badge number.
    struct Creation {
        qint64 NumQuota = 0;
        int ErreurFenQuota = 0; // 1: a profile of that name exists
    };
    Creation AjoutProfileSalarie(const QString& Salarie);
    bool SupprimerProfil();
    // The article chosen in the picker (0: none chosen).
    bool AjouterArticleProfil(int ReferenceEPI);
    bool SupprimerArticleProfil();
    // A copy of the current profile with its lines, under a name asked for.
    bool DupliquerProfil();

    // "Libellé:" left: stores the name in upper case. False (nothing written) when the
    // name is empty; Refusal "Ce profile existe déjà !" when another profile has it.
    bool RenommerProfil(const QString& libelle);
    // "Quota:" and "Périodicité (Nb jours):" left. Refusal when the text is empty, not a
    // number, or a period outside 1..999.
    bool EnregistrerQuantite(const QString& texte);
    bool EnregistrerPeriodicite(const QString& texte);
    // A line without its quantity or with no valid period cannot be left: Refusal.
    // noLigne: the line left (the current one by default).
    bool PeutQuitterLigne(qint64 noLigne = -1);

    qint64 currentProfile() const;
    QString currentProfileName() const;
    qint64 currentLine() const;
    void selectProfile(qint64 noQuota);

    // A key typed in "Libellé:" (upper case) and in the two number fields (digits).
    static QString libelleKey(QChar typed);
    static QString digitKey(QChar typed);

    static QString texteLigneIncomplete()
    {
        return QStringLiteral("Indiquez la quantité permise et une périodicité de 1 à 999 jours !");
    }

    // The current profile is the reserved one of the settings.
    bool estReserve() const { return reserve(); }

private:
    bool reserve() const;
    void reloadProfiles(qint64 noQuota, int fallbackRow);
    void reloadLines(qint64 noLigne);
    bool enregistrerNombre(const QString& field, const QString& texte, int min, int max);
    [[noreturn]] void existeDeja();

    Database& m_db;
    Ui& m_ui;
    int m_reserved;
    std::unique_ptr<Recordset> m_profiles;
    std::unique_ptr<Recordset> m_lines;
};
