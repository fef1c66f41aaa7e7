// Dotations of 2,000 employees with 20 quota lines each: the calculation with its grid,
// then the workbook.
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "formats/XlsWorkbook.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"
#include "users/DotationCalculator.h"
#include "users/ui/FenDotation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // Qt picks its platform plugin when the application object is built, so the offscreen plugin
    // must be set before that line for the window to open without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // The folder and everything written in it are removed when main returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        auto db = Database::createFile(path);
        Database::Transaction tx(*db);
        // Three quota profiles of 20 lines each: NoQota = 1 + i / 20 gives 1 for i = 0..19, 2 for
        // 20..39 and 3 for 40..59, and RefArticle 1001 + i stays within the articles 1001..1060
        // made just before. Each employee i gets Service 1 + i % 4 and Site 1 + (i % 4) / 2: i = 1
        // is service 2 on site 1, i = 2 is service 3 on site 2. This keeps services 1 and 2 on
        // site 1 and services 3 and 4 on site 2, as in Services.
        db->executeNative(QStringLiteral(
            "INSERT INTO Sites (NoSite, NomSite) VALUES (1, 'LYON'), (2, 'BRON');"
            "INSERT INTO Services (NoService, NomService, Site) VALUES (1, 'PRODUCTION', 1), "
            "(2, 'QUALITE', 1), (3, 'LOGISTIQUE', 2), (4, 'ATELIER', 2);"
            "INSERT INTO ProfileQuota (NoQuota, Profile) VALUES (1, 'A'), (2, 'B'), (3, 'C');"
            "INSERT INTO ArticleEnStock (Reference, Designation) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
            "SELECT 1000 + i, 'Article ' || i FROM n;"
            "INSERT INTO Quota (NoQota, RefArticle, QtePermise, Periodicite) "
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
            "SELECT 1 + i / 20, 1001 + i, 1 + i % 3, 30 + i FROM n;"
            "INSERT INTO Utilisateurs (NoBadge, Site, Service, Quota) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "SELECT 100000 + i, 1 + (i % 4) / 2, 1 + i % 4, 1 + i % 3 FROM n;"
            "INSERT INTO DotationEnCours (NoSite, NomSite, NoService, NomService, NoQuota, "
            "Profile) VALUES (1, 'LYON', 0, 'TOUS', 0, 'TOUS'), (2, 'BRON', 0, 'TOUS', 0, "
            "'TOUS');"));
        // All the inserts land in one commit, and the closing brace releases this handle before
        // the window opens its own connection.
        tx.commit();
    }
    // The template's heading rows.
    {
        // One sheet with a single heading cell, saved in the folder that becomes ApplicationFolder
        // below.
        XlsWorkbook model;
        model.addSheet(QStringLiteral("Feuil1"));
        model.setCell(1, 0, QStringLiteral("Dotation du personnel"));
        model.save(dir.filePath(QStringLiteral("DotationMO.xls")));
    }
    AppSettings settings;
    settings.ApplicationFolder = dir.path();
    settings.DatabaseFile = path;
    ScriptedUi ui;
    auto connection = Database::openFile(settings.DatabaseFile);
    TestContext wContext(*connection, ui, settings);
    FenDotation w(wContext);
    // The opener ignores the path it is given, so the export ends with nothing opened.
    w.setOpener([](const QString&) {});
    w.show();
    // Showing and layout happen here, before the timer starts, so they are not counted.
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    w.GenererDotation();
    // The events queued by the calculation run inside the timed span, so the grid's filling counts
    // in calc.
    QApplication::processEvents();
    const double calc = t.nsecsElapsed() / 1e6;
    t.restart();
    w.ExporterDotation();
    // Milliseconds with fractions from nanoseconds; printed with no decimals.
    const double xls = t.nsecsElapsed() / 1e6;
    out << QStringLiteral("Dotations (2 000 salariés x 20 lignes) : calcul et grille %1 ms (%2 "
                          "lignes) ; classeur %3 ms\n")
               .arg(calc, 0, 'f', 0)
               .arg(w.calcul().resultat().size())
               .arg(xls, 0, 'f', 0);
    return 0;
}
