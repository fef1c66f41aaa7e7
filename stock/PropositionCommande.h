#pragma once

#include "core/Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

class Database;
struct ResultTable;

// "Proposition de commande": the articles at or under their alert level, each with the
// quantity that brings its global stock back to the alert level plus what is expected to
// go out during the supplier's lead time, in whole packs, grouped by supplier. Nothing is
// ordered nor written to the stock.
class PropositionCommande
{
public:
    struct Ligne {
        qint64 reference = 0;
        QString refFournisseur, designation, taille;
        qint64 qteGlobal = 0, stockAlert = 0;
        int delai = 0;
        qint64 sortis30 = 0; // units out over the last 30 days
        qint64 parPaquet = 1;
        qint64 enCommande = 0; // units ordered and not yet received
        qint64 paquets = 0;
        qint64 unites() const { return paquets * parPaquet; }
        QVariant prixUnit;
        // The units at the unit purchase price, rounded once.
        Money montant() const;
    };
    struct Fournisseur {
        QVariant numero; // null: articles without a supplier
        QString societe, contact, adresse, codePostal, ville;
        QList<Ligne> lignes;
        Money total() const;
    };

    explicit PropositionCommande(Database& db) : m_db(db) {}

    // The proposal of the day given; throws AppException.
    void calculer(const QDate& today);
    const QList<Fournisseur>& fournisseurs() const { return m_fournisseurs; }

    // The user's changes before printing: a number of packs (0 removes the line).
    void changerPaquets(int fournisseur, int ligne, qint64 paquets);

    // The rule, printed at the foot of the list.
    static QString regle();
    QString texte() const;
    // The lines of one supplier as the order template reads them (table
    // "PropositionCommande"), the supplier and the rule on every line.
    ResultTable table(int fournisseur, const QDate& jour) const;
    // The whole proposal in one workbook; false with the reason.
    bool ecrireXls(const QString& path, const QDate& jour, QString* error) const;

private:
    Database& m_db;
    QList<Fournisseur> m_fournisseurs;
};
