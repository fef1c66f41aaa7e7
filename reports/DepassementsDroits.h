#pragma once

#include "core/Money.h"
#include "core/Periode.h"
#include "core/db/ResultTable.h"

#include <QList>
#include <QString>
#include <QVariant>

class Database;

// "Dépassements de droits": per employee and article, what he took over a period
// (machines and counter alike) against what his quota profile allows over the same
// days, each employee's entitlement rounded as his dotation is. Only the employees
// above their entitlement are listed, grouped by site and service; the articles their
// profile does not name, and the employees without a profile, are listed apart with
// everything they took.
class DepassementsDroits
{
public:
    struct Ligne {
        QString nomSite, nomService;
        QString badge, nom, prenom;
        qint64 reference = 0;
        QString designation;
        qint64 pris = 0;
        qint64 permis = 0;
        // Above the entitlement; for an employee without a profile, all he took.
        qint64 depassement = 0;
        // The excess at the article's purchase price, rounded once.
        Money valeur;
    };

    explicit DepassementsDroits(Database& db) : m_db(db) {}

    // Reads the period's lines; throws AppException.
    void calculer(const Periode& periode);

    const Periode& periode() const { return m_periode; }
    // By site, service, employee and article.
    const QList<Ligne>& depassements() const { return m_depassements; }
    const QList<Ligne>& sansProfil() const { return m_sansProfil; }
    // Articles the employee's profile does not name: all he took, apart from the overruns.
    const QList<Ligne>& horsProfil() const { return m_horsProfil; }

    // The rows of the printed list: the excesses, the articles outside the profiles, then
    // the employees without a profile (column Categorie tells which), with the columns
    // the template names.
    ResultTable table() const;
    // The same as plain text, with the totals per service, site and in all.
    QString texte() const;

private:
    Database& m_db;
    Periode m_periode;
    QList<Ligne> m_depassements;
    QList<Ligne> m_sansProfil;
    QList<Ligne> m_horsProfil;
};
