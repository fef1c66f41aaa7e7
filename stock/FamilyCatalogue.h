#pragma once

#include <QString>
#include <memory>

class Database;
class Recordset;
class Ui;

// The families of "Fichier Familles" without their widgets: the list (table Familles),
// adding a family that waits for its name, saving, deleting.
class FamilyCatalogue
{
public:
    FamilyCatalogue(Database& db, Ui& ui);
    ~FamilyCatalogue();

    Recordset& list() { return *m_list; }

    // True while "Modifier" reads "Enregistrer": the family added last waits for its name.
    bool enAttente() const { return m_pending; }
    // The family this window added last, 0 when none.
    qint64 familleAjoutee() const { return m_added; }

    // Saves a pending family first, drops the family this window added and left empty,
    // then adds an empty family and moves to it. Throws (a Refusal for the pending name).
    void AjouterFamille(const QString& nom, const QString& fonction);
    // An empty field keeps the stored value; a name another family has is a Refusal, the
    // new family still waiting for its name. Throws.
    bool EnregistrerFamille(const QString& nom, const QString& fonction);
    // False when the user says no; a Refusal for a family in use. Throws.
    bool SupprimerFamille();
    // The family this window added and nobody named, labelled or used goes (closing).
    void PurgerFamilleAjoutee();

    // Another family (not `except`) has this name, ignoring case and surrounding blanks.
    bool FamilleExiste(const QString& nom, qint64 except = 0);
    // "utilisée par 2 articles et 3 tailles", or the empty text when nothing uses it.
    QString Utilisation(qint64 noFamille);

private:
    qint64 current() const;
    void reload(qint64 noFamille, int fallbackRow);

    Database& m_db;
    Ui& m_ui;
    std::unique_ptr<Recordset> m_list;
    bool m_pending = false;
    qint64 m_added = 0;
};
