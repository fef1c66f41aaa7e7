// The employees window over 2,000 employees and 1,000,000 sales: opening with its grid,
// a search keystroke, the next badge, and the consumption of one employee (5,000 lines).
#include "core/AppSettings.h"
#include "core/Session.h"
#include "core/db/Database.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "users/EmployeeDirectory.h"
#include "users/ui/FrmUtilisateur.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        auto db = Database::createFile(path);
        Database::Transaction tx(*db);
        // Employee i has badge 100000 + i, from 100001 to 102000, and alternates between sites 2
        // and 1. Sale i is stamped i × 30 s after the start, about 347 days for 1,000,000 sales.
        // Each 200th sale belongs to user '100500', 5,000 in all; the others get 'X' followed by i
        // % 1999. Every sale has one detail line.
        db->executeNative(QStringLiteral(
            "INSERT INTO Sites (NoSite, NomSite) VALUES (1, 'LYON'), (2, 'BRON');"
            "INSERT INTO ProfileQuota (NoQuota, Profile) VALUES (1, 'OPERATEUR');"
            "INSERT INTO Utilisateurs (NoBadge, Nom, Prenom, MatriculeSalarie, Site, Quota) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "SELECT 100000 + i, 'NOM' || i, 'Prénom', 'M' || i, 1 + i % 2, 1 FROM n;"
            "INSERT INTO Ventes (No, NumVente, LaDate, TypeMouvement, Utilisateur, Nom) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
            "SELECT i, i, datetime('2025-01-01', '+' || (i * 30) || ' seconds'), 1, "
            "CASE WHEN i % 200 = 0 THEN '100500' ELSE 'X' || (i % 1999) END, 'NOM' FROM n;"
            "INSERT INTO DetailVente (nove, NumVente, Reference, Designation, Quantite, "
            "NomFamille, Profile) SELECT No, NumVente, 1000, 'Gant nitrile', 1, 'gants', 1 "
            "FROM Ventes;"));
        tx.commit();
    }
    AppSettings settings;
    settings.ApplicationFolder = dir.path();
    settings.DatabaseFile = path;
    ScriptedUi ui;

    QElapsedTimer t;
    t.start();
    auto connection = Database::openFile(settings.DatabaseFile);
    Session session;
    TestContext context(*connection, ui, settings, session);
    auto w = std::make_unique<FrmUtilisateur>(context);
    w->show();
    QApplication::processEvents();
    // The opening time spans the connection, the session context, building the window, showing it
    // and one event pass.
    const double open = t.nsecsElapsed() / 1e6;

    EmployeeDirectory& d = w->directory();
    const int searches = 200;
    t.restart();
    for (int i = 0; i < searches; ++i)
        d.RechercherSalarie(QString::number(100001 + (i * 37) % 2000));
    const double search = t.nsecsElapsed() / 1e6 / searches;

    const int badges = 200;
    QString next;
    t.restart();
    // Only the last badge returned is kept and printed.
    for (int i = 0; i < badges; ++i)
        next = d.ProchainBadge();
    const double badge = t.nsecsElapsed() / 1e6 / badges;

    // Selects the employee that owns the 5,000 sales tagged '100500' above, before timing that
    // employee's consumption.
    d.RechercherSalarie(QStringLiteral("100500"));
    t.restart();
    // The period covers the whole year, which spans every generated sale date.
    d.ConsommationSalarie(QDate(2025, 1, 1), QDate(2025, 12, 31));
    const double conso = t.nsecsElapsed() / 1e6;
    auto db = Database::openFile(path);
    // A second connection reads the row count of CA after the call and prints it as the number of
    // lines; COUNT(*) always returns one row, so first() has a row to read.
    const qint64 lines = db->queryNative(QStringLiteral("SELECT COUNT(*) FROM CA"))
                             .rows.first()
                             .value(0)
                             .toLongLong();

    out << QStringLiteral("Salariés (2 000) : fenêtre et grille %1 ms ; recherche %2 ms par "
                          "frappe ; prochain badge %3 ms (%4) ; consommations d'un salarié "
                          "(%5 lignes sur 1 000 000 ventes) %6 ms\n")
               .arg(open, 0, 'f', 0)
               .arg(search, 0, 'f', 2)
               .arg(badge, 0, 'f', 2)
               .arg(next)
               .arg(lines)
               .arg(conso, 0, 'f', 0);
    return 0;
}
