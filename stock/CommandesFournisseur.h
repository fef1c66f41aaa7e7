#pragma once

#include "core/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

class Database;
class PropositionCommande;
struct ResultTable;

// The orders sent to suppliers (CommandeFournisseur and its lines): passed from the order
// proposal, received into the stock whole or in part, cancelled. What is ordered and not
// yet received is "en commande" and counts as coming in the proposal. Refusals are
// Refusal, database failures AppException; a refused operation writes nothing.
class CommandesFournisseur
{
public:
    // The states of an order, as stored.
    static const QString EnCours;
    static const QString Partielle;
    static const QString Recue;
    static const QString Annulee;

    struct Ligne {
        qint64 reference = 0;
        QString refFournisseur, designation, taille;
        qint64 paquets = 0, unites = 0, recues = 0;
        QVariant prixUnit;
        // The units still expected (none once more came than ordered).
        qint64 attendues() const { return qMax<qint64>(0, unites - recues); }
    };
    struct Commande {
        qint64 numero = 0;
        QVariant fournisseur;
        QString societe, email;
        QDate date, prevue;
        QString etat, commentaire;
        int lignes = 0;
        Money valeur; // the units ordered at their price, each line rounded once
        // Expected before the day given and still open.
        bool enRetard(const QDate& today) const;
        // Whole days since the order.
        qint64 age(const QDate& today) const { return date.daysTo(today); }
    };
    // An order passed from the proposal; fournisseur is the supplier's place in it.
    struct Passee {
        qint64 numero = 0;
        int fournisseur = -1;
        QString societe, email;
        QDate prevue;
    };
    // Units received on the line of an article.
    struct Recu {
        qint64 reference = 0;
        qint64 unites = 0;
    };

    explicit CommandesFournisseur(Database& db) : m_db(db) {}

    // One order per supplier of the proposal as edited, in one transaction, expected the
    // day given plus the longest lead time of its articles. The lines without a supplier
    // are not ordered.
    QList<Passee> passer(const PropositionCommande& proposition, const QDate& today);

    // The supplier's e-mail address (empty: none).
    QString adresse(const QVariant& fournisseur);

    // The open orders ("en cours", "partiellement reçue"), oldest first.
    QList<Commande> ouvertes();
    Commande commande(qint64 numero);
    QList<Ligne> lignes(qint64 numero);
    // The open orders as the template "Commandes en cours" reads them (table
    // CommandesEnCours): supplier, number, date, expected, late, state, lines, value.
    ResultTable tableEnCours(const QDate& today);
    // The order as the order template reads it (the columns of the proposal's table).
    ResultTable table(qint64 numero);
    // The mail that carries an order's PDF, the same from the window and the command:
    // "Commande n° 13 - <the company ordering>" and the order's own text.
    struct Courriel {
        QString objet;
        QString texte;
    };
    Courriel courriel(qint64 numero);

    // Units on order and not received, per article reference, of the open orders.
    QHash<qint64, qint64> enCommande();
    // The same as a subquery (columns Reference, Qte), to join in SQL.
    static QString enCommandeSql();

    // Receives the units given (none: every line whole), in one transaction: the stock
    // entries with their journal rows, the units received on the lines and the order's
    // new state, which is returned. `vues` are the lines as the user saw them: when the
    // order was received meanwhile, nothing is written and the user is told.
    QString recevoir(qint64 numero, const QList<Recu>& recus, const QList<Ligne>& vues,
                     const QDate& today = QDate::currentDate());
    // The order, or what is left of it, no longer on order.
    void annuler(qint64 numero);

    // Whether two readings of an order's lines show the same receptions (another
    // workstation received nothing in between).
    static bool memesReceptions(const QList<Ligne>& a, const QList<Ligne>& b);

private:
    // The order's state read (and held) in the current transaction; refuses an order that
    // is no longer open.
    QString etatOuvert(qint64 numero);

    Database& m_db;
};
