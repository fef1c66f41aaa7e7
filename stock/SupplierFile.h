#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class Database;
class PostalCodes;
class Recordset;
class Ui;
struct AppSettings;

// The supplier file of "Fichier Fournisseurs" without its widgets: the list (table
// Fournisseur), the fields of the current supplier, creation, deletion and the town of
// a postal code.
class SupplierFile
{
public:
    SupplierFile(Database& db, Ui& ui, const AppSettings& settings);
    ~SupplierFile();

    Recordset& list() { return *m_list; }
    PostalCodes& postalCodes() { return *m_postalCodes; }

    // One transaction: the row, its counter, No = Nauto. Moves to the new supplier. Throws,
    // with nothing written.
    bool AjouterFournisseur();
    // False when the user says no; a Refusal for a supplier in use. Throws.
    bool SupprimerFournisseur();
    // Writes one field of the current supplier. A company name that another supplier
    // has is a Refusal; the row keeps its value. Throws.
    bool EnregistrerChamp(const QString& field, const QString& text);

    // The towns of a postal code; empty without CP.MDB or for an unknown code.
    QStringList ChercherLocalites(const QString& code);
    // The first of them, or the empty text.
    QString ChercherLocalite(const QString& code);

    bool FournisseurExiste(const QString& societe, qint64 except = 0);
    // "utilisé par 3 articles", or the empty text.
    QString Utilisation(qint64 nauto);

    // The fields whose typed keys turn to upper case.
    static bool isUpperCaseField(const QString& field);

private:
    qint64 current() const;

    Database& m_db;
    Ui& m_ui;
    std::unique_ptr<Recordset> m_list;
    std::unique_ptr<PostalCodes> m_postalCodes;
};
