// The stock window over 10,000 articles: opening it, and each keystroke of a search.
#include "core/AppSettings.h"
#include "core/LocalZone.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    // The platform must be chosen before QApplication is built, since the plugin is picked during
    // construction; offscreen lets the window be shown with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stock.sqlite"));
    {
        // The block closes the filling connection and its transaction before the timer starts, so
        // the measured open uses a fresh connection of its own.
        auto db = Database::createFile(file);
        Database::Transaction tx(*db);
        db->executeNative(QStringLiteral("INSERT INTO Familles (NomFamille) VALUES ('GANTS')"));
        // Article i gets Reference 1000 + i, a CodeArticle only below 2000, and QteEnStock i % 50;
        // for example i = 27 gives reference 1027, code 28, "ARTICLE B 27" and quantity 27, while
        // i = 2000 has a null code. All articles point at Famille 1.
        for (int i = 0; i < 10000; ++i)
            db->executeNative(QStringLiteral("INSERT INTO ArticleEnStock (Reference, CodeArticle, "
                                             "Designation, Famille, QteEnStock, StockAlert, "
                                             "PrixAchatUnit) VALUES (?, ?, ?, 1, ?, 10, 3.2)"),
                              {1000 + i, i < 2000 ? QVariant(i + 1) : QVariant(),
                               QStringLiteral("ARTICLE %1 %2").arg(QChar(u'A' + i % 26)).arg(i),
                               i % 50});
        // One commit covers all 10,001 inserts.
        tx.commit();
    }
    AppSettings settings;
    settings.ApplicationFolder = dir.path();
    settings.DatabaseFile = file;
    ScriptedUi ui;
    QElapsedTimer t;
    // The opening time spans the connection, the context, building the window, showing it and one
    // event pass.
    t.start();
    auto connection = Database::openFile(settings.DatabaseFile);
    TestContext windowContext(*connection, ui, settings);
    FrmStock window(windowContext);
    window.show();
    QCoreApplication::processEvents();
    const double open = t.nsecsElapsed() / 1e6;

    auto* search = window.findChild<QLineEdit*>(QStringLiteral("rechercheLineEdit"));
    QVector<double> keys;
    // The field is cleared outside the timing. After that, each character is typed and timed on
    // its own, together with the events it queues, so "10999" adds five samples.
    const auto type = [&](const QString& text) {
        search->clear();
        for (QChar c : text) {
            QElapsedTimer k;
            k.start();
            QTest::keyClicks(search, QString(c));
            QCoreApplication::processEvents();
            keys << k.nsecsElapsed() / 1e6;
        }
    };
    // 10999 is the last reference, 1000 + 9999.
    type(QStringLiteral("10999")); // by reference, near the end
    // The three prefixes below call the search method directly, with no key events, and each adds
    // one more sample to the same list.
    window.catalogue().AppliquerModeRecherche(2);
    window.catalogue().list().MoveFirst();
    QElapsedTimer k;
    for (const QString& prefix :
         {QStringLiteral("A"), QStringLiteral("AR"), QStringLiteral("ARTICLE Z 9")}) {
        k.start();
        window.catalogue().RechercherArticle(prefix);
        keys << k.nsecsElapsed() / 1e6;
    }
    // The keystroke and direct-search samples are ranked together: 5 + 3 = 8 samples, index 8 / 2
    // = 4 is the fifth smallest, and the last is the worst.
    std::sort(keys.begin(), keys.end());
    out << QStringLiteral("Fenêtre des articles sur 10 000 articles : ouverture %1 ms ; frappe de "
                          "recherche : médiane %2 ms, "
                          "pire %3 ms (%4 frappes)\n")
               .arg(open, 0, 'f', 0)
               .arg(keys[keys.size() / 2], 0, 'f', 2)
               .arg(keys.last(), 0, 'f', 2)
               .arg(keys.size());
    return 0;
}
