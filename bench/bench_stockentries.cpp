// Stock entries, stock alerts and article pictures at the sizes of a large site: an entry
// with its list refresh over 10,000 articles; alert levels over 1,000,000 sale lines for
// 31 and 365 days; moving through the list with pictures.
#include "core/AppSettings.h"
#include "core/Picture.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "stock/StockAlerts.h"
#include "stock/ui/FrmStock.h"
#include "tests/common/ScriptedUi.h"
#include "tests/common/TestContext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace
{
// The vector is taken by value, so sorting leaves the caller's samples alone. An even count gives
// the upper middle (300 samples give index 150), and an empty vector gives 0.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}
// Takes the largest sample without sorting, or 0 when there are none.
double worst(const QVector<double>& v)
{
    return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end());
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stock.sqlite"));
    const QString images = dir.filePath(QStringLiteral("image"));
    QDir().mkpath(images);
    // 200 photographs of 1000 x 1414 pixels shared by the articles.
    for (int i = 0; i < 200; ++i) {
        // Each photo is one solid colour of hue i, since i stays below 360, and is saved as
        // photo0.jpg to photo199.jpg at quality 90.
        QImage photo(1000, 1414, QImage::Format_RGB888);
        photo.fill(QColor::fromHsv(i % 360, 180, 200));
        Picture::EnregistrerJPEG(photo, images + QStringLiteral("/photo%1.jpg").arg(i), 90);
    }
    // Sale dates and both alert periods are offsets from this day.
    const QDate first(2025, 1, 1);
    {
        auto db = Database::createFile(file);
        Database::Transaction tx(*db);
        // Article i has Reference 1000 + i and QteEnStock i % 50. DelaiLivraison is null when i %
        // 3 == 0 and i % 20 otherwise. Image holds "photo" plus i % 200 with no extension, so
        // article 205 names photo5, shared with articles 5, 405 and so on.
        for (int i = 0; i < 10000; ++i)
            db->executeNative(
                QStringLiteral("INSERT INTO ArticleEnStock (Reference, Designation, QteParPaket, "
                               "QteEnStock, StockAlert, DelaiLivraison, Image) VALUES (?, ?, 6, ?, "
                               "10, ?, ?)"),
                {1000 + i, QStringLiteral("ARTICLE %1").arg(i), i % 50,
                 i % 3 ? QVariant(i % 20) : QVariant(), QStringLiteral("photo%1").arg(i % 200)});
        // 1,000,000 sale lines over a year: 500,000 sales of two lines.
        for (int sale = 1; sale <= 500000; ++sale) {
            // A sale falls sale % 365 days after first, at (sale * 37) % 86400 seconds after
            // midnight; sale 400 gives day 35 at 14,800 s, which is 04:06:40.
            const QDateTime when(first.addDays(sale % 365),
                                 QTime(0, 0).addSecs((sale * 37) % 86400));
            db->executeNative(
                QStringLiteral("INSERT INTO Ventes (No, NumVente, LaDate) VALUES (?, ?, ?)"),
                {sale, sale, when});
            for (int line = 0; line < 2; ++line)
                db->executeNative(QStringLiteral("INSERT INTO DetailVente (nove, NumVente, "
                                                 "Reference, Designation, Quantite) VALUES (?, "
                                                 "?, ?, 'x', ?)"),
                                  {sale, sale, 1000 + (sale * 7 + line * 13) % 10000, 1 + line});
        }
        // A single commit covers 10,000 articles, 500,000 sales and 1,000,000 lines.
        tx.commit();
    }
    AppSettings settings;
    settings.ApplicationFolder = dir.path();
    settings.DatabaseFile = file;
    settings.ImageFolder = images;
    ScriptedUi ui;

    // Stock alerts.
    {
        // This connection lives only inside the block and is closed before the window opens its
        // own.
        auto db = Database::openFile(file);
        StockAlerts alerts(*db, ui);
        for (const int days : {31, 365}) {
            // The period begins 100 days after first. Fin is 100 + days - 1 days after it, so 31
            // days covers offsets 100 to 130 counting both ends. With 365, Fin is offset 464, past
            // the last sale day, 364.
            alerts.Debut = first.addDays(100).toString(QStringLiteral("dd/MM/yyyy"));
            alerts.Fin = first.addDays(100 + days - 1).toString(QStringLiteral("dd/MM/yyyy"));
            QElapsedTimer t;
            t.start();
            // The returned count is printed as the number of levels written, and dernieresDurees
            // then gives the view, totals and writing times of this same call.
            const auto written = alerts.CalulDesStockAlerte();
            const double ms = t.nsecsElapsed() / 1e6;
            const StockAlerts::Durees& d = alerts.dernieresDurees();
            out << QStringLiteral("Stocks alertes, %1 jours sur 1 000 000 lignes de vente : %2 ms "
                                  "(vue %3 ms, totaux %4 ms, écriture de %5 niveaux %6 ms)\n")
                       .arg(days)
                       .arg(ms, 0, 'f', 0)
                       .arg(d.vue, 0, 'f', 1)
                       .arg(d.lecture, 0, 'f', 0)
                       .arg(written)
                       .arg(d.ecriture, 0, 'f', 1);
        }
    }

    auto connection = Database::openFile(settings.DatabaseFile);
    TestContext windowContext(*connection, ui, settings);
    FrmStock window(windowContext);
    window.show();
    QCoreApplication::processEvents();
    auto* list = window.findChild<QTableView*>(QStringLiteral("listeTableView"));

    // Moving through the list, a picture for each article.
    QVector<double> moves;
    // Selects rows 5000 to 5299. Each selection is timed together with the event pass that follows
    // it, so all the work done on selection is counted.
    for (int row = 0; row < 300; ++row) {
        QElapsedTimer t;
        t.start();
        list->selectRow(5000 + row);
        QCoreApplication::processEvents();
        moves << t.nsecsElapsed() / 1e6;
    }
    out << QStringLiteral("Déplacement dans la liste avec images (10 000 articles, 200 photos de "
                          "1000 x 1414) : médiane %1 ms, pire %2 ms\n")
               .arg(median(moves), 0, 'f', 2)
               .arg(worst(moves), 0, 'f', 2);

    // Stock entries with the list refresh.
    QVector<double> entries;
    window.showCard(true);
    for (int i = 0; i < 50; ++i) {
        // Rows 100, 137, 174, up to 100 + 49 × 37 = 1913, each selected before its timing starts.
        list->selectRow(100 + i * 37);
        QElapsedTimer t;
        t.start();
        // The order is kept: open the entry, set the pack count to 4, enter it, and then run one
        // event pass so the list refresh falls inside the sample.
        window.EntreeDeStock();
        window.findChild<QLineEdit*>(QStringLiteral("nbPackLineEdit"))
            ->setText(QStringLiteral("4"));
        window.EntrerStock();
        QCoreApplication::processEvents();
        entries << t.nsecsElapsed() / 1e6;
    }
    out << QStringLiteral("Entrée de stock avec la liste à jour (10 000 articles) : médiane %1 ms, "
                          "pire %2 ms\n")
               .arg(median(entries), 0, 'f', 2)
               .arg(worst(entries), 0, 'f', 2);
    return 0;
}
