// The postal-code lookup of the suppliers window over a file the size of the French list
// (about 39,000 towns), and moving a size in a family of 60 sizes.
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "stock/PostalCodes.h"
#include "stock/SizeCatalogue.h"
#include "tests/common/ScriptedUi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // A core application is enough: nothing here is shown.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QList<std::pair<QString, QString>> rows;
    // 7 and 95,000 share no factor, so the 39,000 codes are distinct; each is padded to five
    // digits, so 1000 becomes 01000.
    for (int i = 0; i < 39000; ++i)
        rows.append({QStringLiteral("%1").arg(1000 + (i * 7) % 95000, 5, 10, QChar(u'0')),
                     QStringLiteral("COMMUNE %1").arg(i)});
    QElapsedTimer t;
    t.start();
    PostalCodes::createFile(dir.filePath(PostalCodes::FileName), rows);
    out << "CP.MDB of " << rows.size() << " rows written in " << t.elapsed() << " ms\n";
    ScriptedUi ui;
    PostalCodes codes(dir.path(), ui);
    const int lookups = 10000;
    int found = 0;
    t.restart();
    for (int i = 0; i < lookups; ++i)
        found += int(codes.Localites(rows[(i * 13) % rows.size()].first).size());
    const qint64 ms = t.elapsed();
    // ms * 1000 / lookups is the cost of one lookup in microseconds.
    out << lookups << " lookups in " << ms << " ms (" << (ms * 1000.0 / lookups) << " µs each), "
        << found << " towns found\n";

    const QString file = dir.filePath(QStringLiteral("sizes.sqlite"));
    auto db = Database::createFile(file);
    db->executeNative(
        QStringLiteral("INSERT INTO Familles (NoFamille, NomFamille) VALUES (1, 'X')"));
    // All 60 sizes of family 1 start with the same Ordre, 1.
    for (int i = 0; i < 60; ++i)
        db->executeNative(
            QStringLiteral("INSERT INTO Tailles (Taille, NoFamille, Ordre) VALUES (?, 1, 1)"),
            {QString::number(i)});
    AppSettings settings;
    SizeCatalogue sizes(*db, ui, settings);
    const int moves = 200;
    t.restart();
    for (int i = 0; i < moves; ++i)
        sizes.DeplacerTaille(1);
    out << moves << " size moves (60 sizes renumbered in one transaction each) in " << t.elapsed()
        << " ms\n";
    return 0;
}
