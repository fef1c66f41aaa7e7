/*
 * Checks the dashboard's machine figures, stock alerts, consumption history and round preparation
 * against counts taken directly from the tables with separate SQL. Several tests share one demo
 * database that demo() builds on first use. The others build their own database in a temporary
 * directory so their edits stay local. independentFigures recomputes each machine's units,
 * capacity and units to bring from Machines, ConfigMachines and EmplacementsMachine1, and these
 * are compared with TableauDeBord::read and the MachineLayout window. The last tests run the
 * command-line program as a child process, with a settings file and copied report templates in a
 * temporary folder, and read its PDFs back through pdftotext.
 */
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/schema/DemoData.h"
#include "dashboard/TableauDeBord.h"
#include "formats/SalesWorkbook.h"
#include "machines/MachineLayout.h"
#include "machines/RefillSheets.h"
#include "machines/RoundPreparation.h"
#include "tests/common/ScriptedUi.h"

#include <QProcess>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{

// The demo database, made once for the whole test.
struct Demo {
    // Holds demo.sqlite. QTemporaryDir deletes the folder when destroyed, so the file lasts as
    // long as the static Demo, which is until the program exits.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    Demo()
    {
        // The database is a real file so the child processes and the second connection in
        // consumptionEqualsTheSales can open the same data by its path.
        db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
        DemoData::fill(*db);
    }
};

// Returns the one shared demo database.
Demo& demo()
{
    // A function-local static is built on the first call only, so the demo data is filled once.
    // Every later test sees the state earlier tests left, unless their changes were rolled back.
    static Demo d;
    return d;
}

// Reads the first column of the first row as an int. Through value()'s default, an empty result or
// a NULL cell reads as 0. This is why the alert and round queries wrap QteEnStock in COALESCE.
int scalar(Database& db, const QString& sql, const QVariantList& args = {})
{
    return db.queryNative(sql, args).rows.value(0).value(0).toInt();
}

// The column of each plan position of a column-loaded machine, as the machine's model
// spaces them (written here from the models' door layout, not read from the program).
int columnOf(int type, int etage)
{
    // Type 1 places positions 4 columns apart, types 2 and 4 place them 2 apart, and every other
    // type 1 apart. For example, etage 3 maps to column 9 on type 1, column 5 on type 2 and column
    // 3 on type 3.
    const int step = type == 1 ? 4 : (type == 2 || type == 4) ? 2 : 1;
    return 1 + (etage - 1) * step;
}

// Capacity is a double because a floor machine's capacity per floor is NbEmplacement divided by
// NbPorte, which need not be whole.
struct Figures {
    int units = 0;
    double capacity = 0;
    int toBring = 0;
};

// One machine's units present, capacity and units to bring, counted from the tables:
// every planned position that has slot rows counts; a floor machine's position is its floor,
// a column machine's its column (type 8's position 37 is its floor 12); a locker machine
// counts one unit per planned locker and the slots holding each planned article.
Figures independentFigures(Database& db, int no)
{
    // Reads the machine's type, loading mode, slot count and door count. If the number is unknown,
    // the empty row gives type 0 and an empty mode, so the column branch is taken.
    const auto m = db.queryNative(QStringLiteral("SELECT Type, Chargement, NbEmplacement, NbPorte "
                                                 "FROM Machines WHERE NoMachine = ?"),
                                  {no})
                       .rows.value(0);
    const int type = m.value(0).toInt();
    // Trimmed and upper-cased so that padded or lower-case loading modes still match ETAGE and
    // CASIER.
    const QString mode = m.value(1).toString().trimmed().toUpper();
    Figures f;
    const ResultTable plan = db.queryNative(
        QStringLiteral("SELECT Etage, ReferenceArticle FROM ConfigMachines WHERE NoMachine = ?"),
        {no});
    // Locker machines are counted per article, not per position. Capacity is the number of planned
    // lockers for the article, units are the slots holding it, and units to bring is the clamped
    // shortfall. For example, article 1000 planned in 2 lockers with 1 slot holding it gives
    // capacity 2, units 1 and 1 to bring.
    if (mode == QLatin1String("CASIER")) {
        QHash<int, int> planned;
        // Lockers with no planned article are skipped here, so they add no capacity and their
        // article is never looked up.
        for (const auto& r : plan.rows)
            if (!r.value(1).isNull())
                ++planned[r.value(1).toInt()];
        for (auto it = planned.cbegin(); it != planned.cend(); ++it) {
            const int present = scalar(db,
                                       QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 "
                                                      "WHERE NoMachine = ? AND Reference = ?"),
                                       {no, it.key()});
            // A slot holding a planned article counts wherever it is in the machine, not only in a
            // planned locker.
            f.units += present;
            f.capacity += it.value();
            f.toBring += std::max(0, it.value() - present);
        }
        return f;
    }
    // Floor and column machines are counted position by position over the plan rows.
    for (const auto& r : plan.rows) {
        const int etage = r.value(0).toInt();
        QString where;
        QVariantList args{no};
        double capacity = 0;
        // A floor position covers every slot row on that floor.
        if (mode == QLatin1String("ETAGE")) {
            where = QStringLiteral("Etage = ?");
            args << etage;
            // Capacity per floor is slots divided by doors. For example, 8 slots and 2 doors give
            // 4 per floor, and 4 slots and 2 doors give 2.
            capacity = m.value(2).toDouble() / m.value(3).toDouble();
        } else if (type == 8 && etage == 37) {
            where = QStringLiteral("Etage = 12");
            // On type 8, plan position 37 is floor 12 as a whole. Its capacity is the number of
            // slot rows on that floor, not the door count.
            capacity = scalar(db,
                              QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE "
                                             "NoMachine = ? AND Etage = 12"),
                              {no});
        } else {
            where = type == 8 ? QStringLiteral("Colonne = ? AND Etage <> 12")
                              : QStringLiteral("Colonne = ?");
            // Every other column position maps through columnOf. On type 8, floor 12 is left out
            // of the column count so its slots are not counted both here and under position 37.
            // Capacity per column is the door count.
            args << columnOf(type, etage);
            capacity = m.value(3).toDouble();
        }
        // COUNT(*) counts every slot row at the position. COUNT(Reference) skips NULLs, so it
        // counts only the filled ones, which are the units present.
        const auto counted =
            db.queryNative(QStringLiteral("SELECT COUNT(*), COUNT(Reference) FROM "
                                          "EmplacementsMachine1 WHERE NoMachine = ? AND ") +
                               where,
                           args)
                .rows.value(0);
        // A position without slot rows adds nothing, even when it is planned.
        if (counted.value(0).toInt() == 0)
            continue; // no slot there to fill
        // An unplanned position adds nothing, even when its slots hold units. In
        // fillRateOverPlannedPositions, machine 1's floor 2 holds one unit and is still excluded.
        if (r.value(1).isNull())
            continue; // one rule for every kind: the planned positions
        const int units = counted.value(1).toInt();
        f.units += units;
        f.capacity += capacity;
        // The shortfall is rounded and clamped at 0. For example, capacity 4 with 1 unit gives 3,
        // capacity 2.5 with 1 unit gives 2 (lround of 1.5), and an overfilled position gives 0.
        f.toBring += std::max(0, int(std::lround(capacity - units)));
    }
    return f;
}

} // namespace

// A QtTest class in which each private slot is one test function. A slot ending in _data supplies
// the rows its test is run with, read back by QFETCH.
class TstTableauDeBord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every demo machine: the dashboard's figures are the machine window's rows and the
    // tables' own counts.
    void machineFiguresEqualTheWindowAndTheTables()
    {
        // This test uses the shared demo database and only reads from it.
        Database& db = *demo().db;
        ScriptedUi ui;
        AppSettings s;
        // The window's settings point at the demo folder, the same folder passed to
        // TableauDeBord::read below.
        s.ApplicationFolder = demo().dir.path();
        // The machine window is built on the same connection, so its per-position rows can be
        // compared with the dashboard's lines.
        MachineLayout window(db, ui, s);
        const TableauDeBord::Data data = TableauDeBord::read(db, demo().dir.path());
        // The demo data defines 8 machines.
        QCOMPARE(data.machines.size(), 8);
        QSet<int> seen;
        for (const MachineRefill& m : data.machines) {
            const int no = m.machine.NoMachine;
            seen.insert(no);
            // No demo machine may be refused. The refusal text is printed if one is.
            QVERIFY2(m.refused.isEmpty(), qPrintable(m.refused));
            const Figures f = independentFigures(db, no);
            QCOMPARE(m.units(), f.units);
            // QCOMPARE on doubles uses a fuzzy comparison, so a capacity built from a division
            // such as NbEmplacement/NbPorte still matches.
            QCOMPARE(m.capacity(), f.capacity);
            QCOMPARE(m.toBring(), f.toBring);
            QVERIFY(f.capacity > 0);
            // The rate is units over capacity in percent. For example, 1 unit over a capacity of 4
            // gives 25.
            QCOMPARE(m.fillRate(), f.units / f.capacity * 100.0);
            // Locker machines are only checked on their totals. The window comparison below runs
            // for floor and column machines only.
            if (m.machine.isLocker())
                continue;
            // The window's rows, position by position.
            QVERIFY(window.machines().Find(QStringLiteral("NoMachine=%1").arg(no), 0, true, 0));
            QCOMPARE(window.selectMachine(), MachineLayout::Selection::Layout);
            QCOMPARE(window.rows().size(), m.lines.size());
            for (int i = 0; i < m.lines.size(); ++i) {
                const MachinePosition& p = window.rows()[i];
                QCOMPARE(m.lines[i].label, p.label);
                QCOMPARE(m.lines[i].units, p.units);
                QCOMPARE(m.lines[i].capacity, p.capacity);
                // The quantity to load is compared with the window's PositionTable entry for the
                // row's floor, not with the row itself.
                QCOMPARE(m.lines[i].toLoad, window.PositionTable[p.etage].toLoad);
            }
        }
        // Each of the 8 machines appears once. Together with the size check above, this rules out
        // duplicates.
        QCOMPARE(seen.size(), 8);
        // Silent machines first, then by the day they run out, then from the emptiest.
        const auto rank = [&data](const MachineRefill& m) {
            const Previsions::MachineForecast* f = data.forecast.machine(m.machine.NoMachine);
            return f->silent ? 0 : f->videLe ? 1 : 2;
        };
        // Checks each adjacent pair. Ranks must not decrease, run-out dates rise within rank 1,
        // and fill rates rise within rank 2, so the emptiest machines come first.
        for (int i = 1; i < data.machines.size(); ++i) {
            const MachineRefill& a = data.machines[i - 1];
            const MachineRefill& b = data.machines[i];
            QVERIFY(rank(a) <= rank(b));
            if (rank(a) == 1 && rank(b) == 1)
                QVERIFY(*data.forecast.machine(a.machine.NoMachine)->videLe <=
                        *data.forecast.machine(b.machine.NoMachine)->videLe);
            if (rank(a) == 2 && rank(b) == 2)
                QVERIFY(a.fillRate() <= b.fillRate());
        }
        // Every machine of the demo has its identifier, the locker machines included.
        for (const Previsions::MachineForecast& f : data.forecast.machines)
            QCOMPARE(f.ident, QStringLiteral("DA%1").arg(f.machine.NoMachine, 2, 10, QChar(u'0')));
        // Demo machine 6 (type 8): 50 units to bring, as its refill sheet's total.
        for (const MachineRefill& m : data.machines)
            if (m.machine.NoMachine == 6)
                QCOMPARE(m.toBring(), 50);
    }

    // A machine that cannot be laid out is named and comes last, without figures.
    void refusedMachineComesLast()
    {
        QTemporaryDir dir;
        // Builds a database of its own, so this small set of machines replaces the demo's.
        auto db = Database::createFile(dir.filePath(QStringLiteral("m.sqlite")));
        // Machine 1 has no doors and one unplanned floor. Machine 2 has 4 slots over 2 doors, with
        // floors 1 and 2 both planned with article 1000. Floor 1 has two slot rows and floor 2 has
        // one, and no slot holds a reference.
        db->executeNative(QStringLiteral(
            "INSERT INTO ArticleEnStock (Reference, Designation) VALUES (1000, 'Gant');"
            "INSERT INTO Machines (NoMachine, Type, Chargement, NbEmplacement, NbPorte, Location) "
            "VALUES (1, 3, 'ETAGE', 10, 0, 'Sans portes'), (2, 3, 'ETAGE', 4, 2, 'Pleine');"
            "INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle) VALUES (1, 1, NULL), "
            "(2, 1, 1000), (2, 2, 1000);"
            "INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, Colonne) VALUES "
            "(1, 1, 1, 1), (1, 2, 1, 1), (2, 2, 1, 2), (3, 2, 2, 1)"));
        const TableauDeBord::Data data = TableauDeBord::read(*db, dir.path());
        QCOMPARE(data.machines.size(), 2);
        // The machine that can be laid out comes first, and the refused one is last.
        QCOMPARE(data.machines[0].machine.NoMachine, 2);
        QCOMPARE(data.machines[1].machine.NoMachine, 1);
        // The refusal names the missing door count.
        QVERIFY(data.machines[1].refused.contains(QLatin1String("nombre de portes")));
        // Floor 2 has one slot row of a capacity of 2 per floor: 3 slots of 4, none filled.
        QCOMPARE(data.machines[0].capacity(), 4.0);
        QCOMPARE(data.machines[0].units(), 0);
    }

    // The fill rate over the planned positions, for every kind of machine: a position
    // without article is no capacity; a machine without any has no rate, and says why.
    void fillRateOverPlannedPositions()
    {
        QTemporaryDir dir;
        // Builds a database of its own with three small machines: one by floor, one with lockers
        // and one with nothing planned.
        auto db = Database::createFile(dir.filePath(QStringLiteral("m.sqlite")));
        // 1: by floor, 2 floors of 4 slots, floor 2 unplanned and holding 1 unit of 1000;
        // 2: lockers, 3 lockers, the third unplanned; 3: a floor without article.
        db->executeNative(QStringLiteral(
            "INSERT INTO ArticleEnStock (Reference, Designation) VALUES (1000, 'Gant');"
            "INSERT INTO Machines (NoMachine, Type, Chargement, NbEmplacement, NbPorte, Location) "
            "VALUES (1, 3, 'ETAGE', 8, 2, 'Etages'), (2, 6, 'CASIER', 3, 1, 'Casiers'), "
            "(3, 3, 'ETAGE', 4, 1, 'Vide');"
            "INSERT INTO ConfigMachines (NoMachine, Etage, ReferenceArticle) VALUES "
            "(1, 1, 1000), (1, 2, NULL), (2, 1, 1000), (2, 2, 1000), (2, 3, NULL), (3, 1, NULL);"
            "INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, Colonne, Reference) "
            "VALUES "
            "(1, 1, 1, 1, 1000), (2, 1, 1, 2, NULL), (3, 1, 1, 3, NULL), (4, 1, 1, 4, NULL), "
            "(5, 1, 2, 1, 1000), (6, 1, 2, 2, NULL), (7, 1, 2, 3, NULL), (8, 1, 2, 4, NULL), "
            "(1, 2, 1, 1, 1000), (2, 2, 1, 2, NULL), (3, 2, 1, 3, NULL), "
            "(1, 3, 1, 1, NULL)"));
        const TableauDeBord::Data data = TableauDeBord::read(*db, dir.path());
        QCOMPARE(data.machines.size(), 3);
        // Machines are looked up by number because only machine 3's place in the order is
        // asserted. The pointers stay valid because data is const and is not changed afterwards.
        QHash<int, const MachineRefill*> by;
        for (const MachineRefill& m : data.machines)
            by.insert(m.machine.NoMachine, &m);
        // Machine 1: floor 1 alone, 1 unit of 4.
        QCOMPARE(by[1]->capacity(), 4.0);
        QCOMPARE(by[1]->units(), 1);
        QVERIFY(by[1]->hasRate());
        // 1 unit over a capacity of 4 gives 25 percent.
        QCOMPARE(by[1]->fillRate(), 25.0);
        // Machine 2: lockers 1 and 2 planned, one unit of 1000 (locker 3 is not planned).
        QCOMPARE(by[2]->capacity(), 2.0);
        QCOMPARE(by[2]->units(), 1);
        // 1 unit over 2 planned lockers gives 50 percent.
        QCOMPARE(by[2]->fillRate(), 50.0);
        // Machine 3: nothing planned, no rate, after the others.
        QVERIFY(!by[3]->hasRate());
        // A machine without a rate gives its reason through noRate.
        QCOMPARE(by[3]->noRate(), QStringLiteral("aucune position prévue"));
        // A machine without a rate is sorted after every machine that has one.
        QCOMPARE(data.machines.last().machine.NoMachine, 3);
    }

    // The alert list: QteGlobal (central stock and units in machines) at or below a
    // positive alert level, counted here from the article and slot tables.
    void alertsEqualTheTables()
    {
        // This test edits article rows of the shared demo database directly, not inside a
        // Database::Transaction.
        Database& db = *demo().db;
        // Levels around the boundary: equal (listed), one below (not listed), zero.
        const ResultTable some = db.queryNative(
            QStringLiteral("SELECT Reference FROM ArticleEnStock ORDER BY Reference LIMIT 4"));
        QCOMPARE(some.rows.size(), 4);
        // The global quantity is the central stock, with NULL read as 0, plus the number of slot
        // rows holding the article, each slot being one unit.
        const auto global = [&](int reference) {
            return scalar(db,
                          QStringLiteral("SELECT COALESCE(QteEnStock, 0) FROM ArticleEnStock "
                                         "WHERE Reference = ?"),
                          {reference}) +
                   scalar(db,
                          QStringLiteral("SELECT COUNT(*) FROM EmplacementsMachine1 WHERE "
                                         "Reference = ?"),
                          {reference});
        };
        const int r0 = some.rows[0][0].toInt(), r1 = some.rows[1][0].toInt();
        const int r2 = some.rows[2][0].toInt(), r3 = some.rows[3][0].toInt();
        // All four get a central stock of 3 first. This must happen before the alert levels below
        // are set, because those levels are computed from global(), which includes the central
        // stock.
        db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = 3 WHERE Reference "
                                        "IN (?, ?, ?, ?)"),
                         {r0, r1, r2, r3});
        // r0's level equals its global quantity, so it must be listed because the test is at or
        // below.
        db.executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = ? WHERE Reference = ?"),
            {global(r0), r0});
        // r1's level is one below its global quantity, so it must not be listed.
        db.executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = ? WHERE Reference = ?"),
            {global(r1) - 1, r1});
        // A zero level never raises an alert.
        db.executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = 0 WHERE Reference = ?"), {r2});
        // r3's level is well above its global quantity, so it must be listed.
        db.executeNative(
            QStringLiteral("UPDATE ArticleEnStock SET StockAlert = ? WHERE Reference = ?"),
            {global(r3) + 10, r3});
        QSet<int> expected;
        // Builds the expected set over every article. A NULL level is skipped, a level of zero or
        // less is skipped, and a global quantity at or below the level is listed.
        for (const auto& r :
             db.queryNative(QStringLiteral("SELECT Reference, StockAlert FROM ArticleEnStock"))
                 .rows) {
            const int alert = r[1].toInt();
            if (!r[1].isNull() && alert > 0 && global(r[0].toInt()) <= alert)
                expected.insert(r[0].toInt());
        }
        QVERIFY(expected.contains(r0));
        QVERIFY(!expected.contains(r1));
        QVERIFY(!expected.contains(r2));
        QVERIFY(expected.contains(r3));
        QSet<int> listed;
        // Every listed alert must carry the same global quantity as the tables. The whole listed
        // set must equal the expected set.
        for (const TableauDeBord::AlertArticle& a : TableauDeBord::readAlerts(db)) {
            listed.insert(a.reference);
            QCOMPARE(a.global, global(a.reference));
            // The central stock is 3 for r0 and r3, which were set above. For every other listed
            // article it is the table's own QteEnStock.
            QCOMPARE(a.central, 3 * int(a.reference == r0 || a.reference == r3) +
                                    (a.reference == r0 || a.reference == r3
                                         ? 0
                                         : scalar(db,
                                                  QStringLiteral("SELECT COALESCE(QteEnStock, 0) "
                                                                 "FROM ArticleEnStock WHERE "
                                                                 "Reference = ?"),
                                                  {a.reference})));
            // The central stock and the units in machines must add up to the global quantity.
            QCOMPARE(a.inMachines + a.central, a.global);
        }
        QCOMPARE(listed, expected);
    }

    // 13 months of consumption and this month's most taken articles, counted here from
    // every sale line (a line names its sale by its row, or an older one by its number).
    void consumptionEqualsTheSales_data()
    {
        // Each row runs the same test either through one connection or through the window's path.
        QTest::addColumn<bool>("twoConnections");
        QTest::newRow("une connexion") << false;
        // As the window reads: the older months on a connection of their own.
        QTest::newRow("deux connexions") << true;
    }
    void consumptionEqualsTheSales()
    {
        // Both rows read the shared demo database, so they expect the same totals.
        QFETCH(bool, twoConnections);
        Database& db = *demo().db;
        const QDate today = QDate::currentDate();
        // Maps each sale row number to its date. salesByNumber is a multi-hash, because several
        // sales may share one NumVente.
        QHash<qlonglong, QDate> saleByRow;
        QMultiHash<qlonglong, QDate> salesByNumber;
        for (const auto& r :
             db.queryNative(QStringLiteral("SELECT No, NumVente, LaDate FROM Ventes")).rows) {
            const QDate d = r[2].toDateTime().date();
            saleByRow.insert(r[0].toLongLong(), d);
            salesByNumber.insert(r[1].toLongLong(), d);
        }
        // The window runs from the first day of the month twelve months back to the end of the
        // current month, 13 months in all. Index 0 is the oldest month and index 12 the current
        // one.
        const QDate first(today.year(), today.month(), 1);
        const QDate oldest = first.addMonths(-12);
        QVector<qint64> quantity(13), cents(13);
        QHash<int, qint64> thisMonth;
        qint64 lines = 0;
        for (const auto& r : db.queryNative(QStringLiteral("SELECT nove, NumVente, Quantite, "
                                                           "PrixAchatUnit, Reference FROM "
                                                           "DetailVente"))
                                 .rows) {
            // A line with a NULL nove is matched by its sale number and counted once for every
            // sale with that number. Otherwise it is matched by its row. An unknown row gives an
            // invalid date.
            const QList<QDate> dates = r[0].isNull()
                                           ? salesByNumber.values(r[1].toLongLong())
                                           : QList<QDate>{saleByRow.value(r[0].toLongLong())};
            for (const QDate& d : dates) {
                // Skips invalid dates and any date before the oldest month or on or after the
                // first day of next month.
                if (!d.isValid() || d < oldest || d >= first.addMonths(1))
                    continue;
                // Gives the month offset from the oldest month. For example, oldest month 11 of
                // one year and a sale in month 2 of the next gives 12 + 2 - 11 = 3.
                const int month = (d.year() - oldest.year()) * 12 + d.month() - oldest.month();
                quantity[month] += r[2].toLongLong();
                // The value is rounded to cents line by line. For example, 3 units at 1.25 gives
                // 375.
                cents[month] += std::llround(r[2].toLongLong() * r[3].toDouble() * 100);
                ++lines;
                // Only the current month, at index 12, feeds the tally of most-taken articles,
                // keyed by article reference.
                if (month == 12)
                    thisMonth[r[4].toInt()] += r[2].toLongLong();
            }
        }
        // Makes sure the demo holds enough sale lines for the comparison to cover real data.
        QVERIFY(lines > 10000);
        const QString file = demo().dir.filePath(QStringLiteral("demo.sqlite"));
        // With two connections, read is given a factory that opens the file again, together with
        // the folder and the date. Otherwise Data stays empty and the months and top list are read
        // directly on the shared connection.
        const TableauDeBord::Data read =
            twoConnections ? TableauDeBord::read([file] { return Database::openFile(file); },
                                                 demo().dir.path(), today)
                           : TableauDeBord::Data{};
        const QVector<TableauDeBord::MonthConsumption> months =
            twoConnections ? read.months : TableauDeBord::readMonths(db, today);
        // Checks each month's start, total quantity and value in cents against the counts above.
        QCOMPARE(months.size(), 13);
        for (int i = 0; i < 13; ++i) {
            QCOMPARE(months[i].month, oldest.addMonths(i));
            QCOMPARE(months[i].quantity, quantity[i]);
            QCOMPARE(months[i].value.cents(), cents[i]);
        }
        // The most taken: no article left out takes more than the last one listed.
        const QVector<TableauDeBord::TopArticle> top =
            twoConnections ? read.top : TableauDeBord::readTop(db, today);
        // At most 10 articles are listed, and fewer if fewer were taken this month.
        QCOMPARE(top.size(), std::min<qsizetype>(10, thisMonth.size()));
        QSet<int> listed;
        for (int i = 0; i < top.size(); ++i) {
            // Each listed quantity must match the tally, and quantities must not increase down the
            // list.
            QCOMPARE(top[i].quantity, thisMonth.value(top[i].reference));
            if (i > 0)
                QVERIFY(top[i - 1].quantity >= top[i].quantity);
            listed.insert(top[i].reference);
        }
        // Any article left out may equal the last listed one, so ties at the cut are accepted.
        for (auto it = thisMonth.cbegin(); it != thisMonth.cend(); ++it)
            if (!listed.contains(it.key()) && !top.isEmpty())
                QVERIFY(it.value() <= top.last().quantity);
    }

    // The last synchronisation as recorded at the end of a run.
    void lastSynchroIsRecorded()
    {
        // A fresh folder has no recorded run.
        QTemporaryDir dir;
        QVERIFY(!SynchroServ::lastRun(dir.path()).recorded());
        SynchroSummary s;
        s.integrated = 4;
        s.lines = 1234567;
        // One file is skipped and two are rejected. lastRun reports these as 1 left and 2
        // rejected, not as the lists themselves.
        s.skipped = {{QStringLiteral("a.xls"), QStringLiteral("en cours")}};
        s.rejected = {{QStringLiteral("b.xls"), QStringLiteral("illisible")},
                      {QStringLiteral("c.xls"), QStringLiteral("illisible")}};
        const QDateTime when(QDate(2026, 12, 1), QTime(6, 30));
        // The run is written into the folder and read back from it by lastRun.
        SynchroServ::recordRun(dir.path(), s, when);
        const LastSynchro last = SynchroServ::lastRun(dir.path());
        QCOMPARE(last.when, when);
        QCOMPARE(last.integrated, 4);
        QCOMPARE(last.lines, 1234567);
        QCOMPARE(last.left, 1);
        QCOMPARE(last.rejected, 2);
        QVERIFY(last.failure.isEmpty());
    }

    void roundTotals_data()
    {
        // The machines are listed in the order they are chosen. The prepared round must keep that
        // order, which is why one row lists them out of order.
        QTest::addColumn<QList<int>>("machines");
        QTest::newRow("1, 3, 6") << QList<int>{1, 3, 6};
        QTest::newRow("casiers 7, 8") << QList<int>{7, 8};
        QTest::newRow("toutes, dans le désordre") << QList<int>{5, 2, 8, 1, 7, 4, 6, 3};
        QTest::newRow("une seule") << QList<int>{4};
    }

    // The round's totals per article are the sums of the chosen machines' refill lines,
    // as the refill sheet's own computation writes them; a shortage is flagged exactly
    // when the central stock is below the need.
    void roundTotals()
    {
        QFETCH(QList<int>, machines);
        Database& db = *demo().db;
        ScriptedUi ui;
        AppSettings s;
        s.ApplicationFolder = demo().dir.path();
        // The sheet's lines of every machine, into its work table.
        Database::Transaction t(db);
        // Fills TRemplissageMachine with the refill lines of every machine. The query below then
        // keeps only the chosen ones.
        RefillSheets::RemplissageMachineGlobal(db);
        QStringList in;
        for (int m : machines)
            in << QString::number(m);
        // For each article, this sums the positive Aremplir over the chosen machines and counts
        // the distinct machines with a positive need. A CASE with no ELSE yields NULL, which COUNT
        // DISTINCT skips. Articles whose total is 0 and lines with no reference are dropped.
        const QString sql =
            QStringLiteral("SELECT T.Reference, SUM(CASE WHEN T.Aremplir > 0 THEN T.Aremplir "
                           "ELSE 0 END), COUNT(DISTINCT CASE WHEN T.Aremplir > 0 THEN T.NumMach "
                           "END) FROM TRemplissageMachine T WHERE T.Reference IS NOT NULL AND "
                           "T.NumMach IN (%1) GROUP BY T.Reference HAVING SUM(CASE WHEN "
                           "T.Aremplir > 0 THEN T.Aremplir ELSE 0 END) > 0")
                .arg(in.join(u','));
        QHash<int, std::pair<int, int>> expected;
        for (const auto& r : db.queryNative(sql).rows)
            expected.insert(r[0].toInt(), {r[1].toInt(), r[2].toInt()});
        QVERIFY(!expected.isEmpty());
        // Stock around the boundary: one article one short, one exactly enough.
        auto it = expected.cbegin();
        const int shortRef = it.key();
        const int shortNeed = it->first;
        ++it;
        const int exactRef = it.key();
        const int exactNeed = it->first;
        // A stock one below the need must be flagged, with 1 missing. A stock equal to the need
        // must not be flagged.
        db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = ? WHERE "
                                        "Reference = ?"),
                         {shortNeed - 1, shortRef});
        db.executeNative(QStringLiteral("UPDATE ArticleEnStock SET QteEnStock = ? WHERE "
                                        "Reference = ?"),
                         {exactNeed, exactRef});
        const RoundPreparation::Round round = RoundPreparation::prepare(db, machines);
        QCOMPARE(round.machines.size(), machines.size());
        // The round keeps the machines in the order they were chosen.
        for (int i = 0; i < machines.size(); ++i)
            QCOMPARE(round.machines[i].machine.NoMachine, machines[i]);
        // The round has one pick line per article that has a positive need.
        QCOMPARE(round.lines.size(), expected.size());
        int total = 0;
        for (const RoundPreparation::PickLine& l : round.lines) {
            QVERIFY(expected.contains(l.reference));
            QCOMPARE(l.need, expected.value(l.reference).first);
            QCOMPARE(l.machines, expected.value(l.reference).second);
            const int stock = scalar(db,
                                     QStringLiteral("SELECT COALESCE(QteEnStock, 0) FROM "
                                                    "ArticleEnStock WHERE Reference = ?"),
                                     {l.reference});
            QCOMPARE(l.stock, stock);
            // A shortage means the stock is strictly below the need. The missing count is the
            // shortfall, clamped at 0.
            QCOMPARE(l.shortage(), stock < l.need);
            QCOMPARE(l.missing(), std::max(0, l.need - stock));
            if (l.reference == shortRef) {
                QVERIFY(l.shortage());
                QCOMPARE(l.missing(), 1);
            }
            if (l.reference == exactRef)
                QVERIFY(!l.shortage());
            total += l.need;
        }
        // The round's total need is the sum of its lines, and that sum equals the work table's own
        // total over the chosen machines.
        QCOMPARE(round.need(), total);
        QCOMPARE(total, scalar(db, QStringLiteral("SELECT SUM(CASE WHEN Aremplir > 0 THEN "
                                                  "Aremplir ELSE 0 END) FROM TRemplissageMachine "
                                                  "WHERE Reference IS NOT NULL AND NumMach IN "
                                                  "(%1)")
                                       .arg(in.join(u','))));
        // t rolls back: the next row starts from the demo's stock.
    }

    // The printed round: the list first with its shortages in bold, then one page per
    // machine in the order chosen; the .xls holds the same figures.
    void printedAndExportedRound()
    {
        Database& db = *demo().db;
        // Any writes made while preparing the round are kept out of the shared database by this
        // transaction.
        Database::Transaction t(db);
        // The machines are chosen out of numeric order so that the page order can only come from
        // the choice.
        const QList<int> chosen{6, 1, 3};
        RoundPreparation::Round round = RoundPreparation::prepare(db, chosen);
        // Designations told apart: the sizes of one article share theirs.
        QList<int> unique;
        // Keeps the lines whose designation no other line shares, so boldOf below finds exactly
        // one item for each.
        for (int i = 0; i < round.lines.size(); ++i) {
            bool alone = true;
            for (int j = 0; j < round.lines.size(); ++j)
                alone =
                    alone && (j == i || round.lines[j].designation != round.lines[i].designation);
            if (alone)
                unique << i;
        }
        QVERIFY(unique.size() >= 2);
        // The test needs two such lines: one to be made short and one left with enough stock.
        const int shortLine = unique[0], enough = unique[1];
        // Stock set here: one line short by 2, the others enough.
        for (int i = 0; i < round.lines.size(); ++i)
            round.lines[i].stock = round.lines[i].need - (i == shortLine ? 2 : 0);
        // The templates are read from the rpt folder, which is located relative to the test data
        // directory.
        const ReportLayout layout =
            RoundPreparation::printed(round, QStringLiteral("SOCIETE"),
                                      RoundPreparation::readTemplates(QDir::cleanPath(
                                          QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt"))));
        // There must be at least one list page, then one page per chosen machine.
        QVERIFY(layout.pages.size() >= 1 + chosen.size());
        const auto texts = [](const ReportLayout::Page& p) {
            QStringList out;
            for (const auto& i : p.items)
                out << i.text;
            return out;
        };
        QVERIFY(texts(layout.pages[0]).contains(QStringLiteral("Préparation de tournée")));
        // Each line's figures on the list page, bold exactly on the short line.
        const auto boldOf = [&](const QString& text) {
            for (const auto& i : layout.pages[0].items)
                if (i.text == text)
                    return int(i.bold);
            return -1;
        };
        QCOMPARE(boldOf(round.lines[shortLine].designation), 1);
        QCOMPARE(boldOf(round.lines[enough].designation), 0);
        // The machines' pages, in the order chosen, after the list.
        QStringList order;
        // Takes the machine number from each sheet title, which is the sixth space-separated word
        // of "Fiche de réapprovisionnement - Machine N". Each number is recorded once, even when a
        // machine runs over several pages.
        for (int p = 1; p < layout.pages.size(); ++p)
            for (const QString& text : texts(layout.pages[p]))
                if (text.startsWith(QStringLiteral("Fiche de réapprovisionnement - Machine ")) &&
                    !order.contains(text.section(u' ', 5, 5)))
                    order << text.section(u' ', 5, 5);

        QCOMPARE(order, (QStringList{"6", "1", "3"}));
        // One numbering for the whole document.
        for (int p = 0; p < layout.pages.size(); ++p) {
            const QStringList numbers =
                texts(layout.pages[p]).filter(QRegularExpression(QStringLiteral("^Page \\d+ / ")));
            QCOMPARE(
                numbers,
                QStringList{QStringLiteral("Page %1 / %2").arg(p + 1).arg(layout.pages.size())});
        }
        // The machines named as the database names them.
        QStringList named;
        // Builds each machine's label as "number (Location)", with the location trimmed as the
        // database holds it.
        for (int no : chosen)
            named << QStringLiteral("%1 (%2)").arg(no).arg(
                db.queryNative(QStringLiteral("SELECT Location FROM Machines WHERE NoMachine = ?"),
                               {no})
                    .rows[0][0]
                    .toString()
                    .trimmed());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tournee.xls"));
        RoundPreparation::writeXls(round, path);
        SalesWorkbook wb;
        wb.open(path, QStringLiteral("Préparation de tournée"));
        // The lines, the total, a blank line and the machines of the round.
        QCOMPARE(wb.lineCount(), round.lines.size() + 3);
        // Columns are found by their header text, so the test does not depend on column order.
        const int need = int(wb.columns().indexOf(QStringLiteral("A apporter")));
        const int missing = int(wb.columns().indexOf(QStringLiteral("Manque")));
        QVERIFY(need >= 0 && missing >= 0);
        int total = 0;
        for (int i = 0; i < round.lines.size(); ++i) {
            QCOMPARE(wb.value(i, need).toInt(), round.lines[i].need);
            total += wb.value(i, need).toInt();
            // Only the short line has a value in the Manque column. On every other line it is
            // empty.
            QCOMPARE(wb.value(i, missing).isNull(), i != shortLine);
        }
        QCOMPARE(wb.value(shortLine, missing).toInt(), 2);
        // The total row comes right after the last line and sums the A apporter column.
        QCOMPARE(wb.value(round.lines.size(), need).toInt(), total);
        QStringList cells;
        for (int r = 0; r < wb.lineCount(); ++r)
            for (int c = 0; c < wb.columns().size(); ++c)
                cells << wb.value(r, c).toString();
        QVERIFY2(cells.contains(QStringLiteral("Machines : ") + named.join(QStringLiteral(", "))),
                 qPrintable(cells.join(u'|')));
        wb.close();
        // Each machine has a sheet of its own, named Machine followed by its number, with one row
        // per refill line.
        wb.open(path, QStringLiteral("Machine 6"));
        QCOMPARE(wb.lineCount(), round.machines[0].lines.size());
        // Each line of a machine's sheet says which machine it is.
        const int machine = int(wb.columns().indexOf(QStringLiteral("Machine")));
        QVERIFY(machine >= 0);
        // Compares with "6 - " followed by the location taken from the label. For example, "6
        // (Hall)" becomes "Hall)" and then "Hall".
        for (int r = 0; r < wb.lineCount(); ++r)
            QCOMPARE(wb.value(r, machine).toString(),
                     QStringLiteral("6 - ") + named[0].section(u'(', 1).chopped(1));
    }

    // Machines that cannot be laid out are not among the prepared ones: the sheet names
    // them apart, with their reason, and neither the pages nor the .xls list them.
    void leftOutMachinesNamedApart()
    {
        QTemporaryDir dir;
        // Builds a database of its own, so breaking machines 1 and 3 does not touch the shared
        // demo.
        auto db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
        DemoData::fill(*db);
        // Machine 3 without doors; machine 1 with 38 plan positions.
        db->executeNative(QStringLiteral("UPDATE Machines SET NbPorte = 0 WHERE NoMachine = 3"));
        const int planned =
            scalar(*db, QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 1"));
        // Adds plan positions from 100 upward until machine 1 has 38, one more than the 37 the
        // refusal names.
        for (int e = 0; e < 38 - planned; ++e)
            db->executeNative(
                QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage) VALUES (1, ?)"),
                {100 + e});
        QCOMPARE(
            scalar(*db, QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 1")),
            38);
        // Machines 3 and 1 are left out and named in the order chosen. Only machine 6 is prepared.
        const RoundPreparation::Round round = RoundPreparation::prepare(*db, {3, 6, 1});
        const QString apart = QStringLiteral("Machines non préparées : 3 (non calculable : nombre "
                                             "de portes non renseigné), 1 (non calculable : plus "
                                             "de 37 positions)");
        QCOMPARE(round.leftOut(), apart);
        const ReportLayout layout =
            RoundPreparation::printed(round, QStringLiteral("SOCIETE"),
                                      RoundPreparation::readTemplates(QDir::cleanPath(
                                          QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt"))));
        QStringList all;
        for (const auto& page : layout.pages)
            for (const auto& i : page.items)
                all << i.text;
        QVERIFY2(all.contains(apart), qPrintable(all.join(u'|')));
        // The machines line names only the prepared machine.
        QVERIFY2(all.contains(QStringLiteral("Machines : 6")), qPrintable(all.join(u'|')));
        for (const QString& text : all)
            QVERIFY2(
                !text.startsWith(QStringLiteral("Fiche de réapprovisionnement - Machine 3")) &&
                    !text.startsWith(QStringLiteral("Fiche de réapprovisionnement - Machine 1")),
                qPrintable(text));
        const QString path = dir.filePath(QStringLiteral("tournee.xls"));
        RoundPreparation::writeXls(round, path);
        SalesWorkbook wb;
        wb.open(path, QStringLiteral("Préparation de tournée"));
        QStringList cells;
        for (int r = 0; r < wb.lineCount(); ++r)
            for (int c = 0; c < wb.columns().size(); ++c)
                cells << wb.value(r, c).toString();
        QVERIFY2(cells.contains(apart), qPrintable(cells.join(u'|')));
        wb.close();
        // Left-out machines get no sheet of their own, so opening one throws AppException.
        for (const QString& sheet : {QStringLiteral("Machine 3"), QStringLiteral("Machine 1")})
            QVERIFY_THROWS_EXCEPTION(AppException, wb.open(path, sheet));
    }

    // A machine whose positions cannot be counted has one state with its reason in the
    // command, the digest's PDF and the round's PDF; a locker machine without doors is no
    // such machine (lockers need no doors).
    void nonCalculableSaidEverywhere()
    {
        QTemporaryDir dir;
        {
            auto db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
            DemoData::fill(*db);
            // 1: 38 plan positions; 2: no plan; 3: no doors; 4: no slots; 7 (lockers): no doors.
            const int planned = scalar(
                *db, QStringLiteral("SELECT COUNT(*) FROM ConfigMachines WHERE NoMachine = 1"));
            for (int e = 0; e < 38 - planned; ++e)
                db->executeNative(
                    QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage) VALUES (1, ?)"),
                    {100 + e});
            db->executeNative(QStringLiteral("DELETE FROM ConfigMachines WHERE NoMachine = 2"));
            db->executeNative(QStringLiteral("UPDATE Machines SET NbPorte = 0 WHERE NoMachine IN "
                                             "(3, 7)"));
            db->executeNative(
                QStringLiteral("DELETE FROM EmplacementsMachine1 WHERE NoMachine = 4"));
            // Confirms that machine 7 loads by locker, so having no doors must not make it
            // non-calculable.
            QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM Machines WHERE NoMachine = 7 "
                                                "AND Chargement = 'CASIER'")),
                     1);
        }
        const QHash<int, QString> expected{
            {1, QStringLiteral("non calculable : plus de 37 positions")},
            {2, QStringLiteral("non calculable : aucune position prévue")},
            {3, QStringLiteral("non calculable : nombre de portes non renseigné")},
            {4, QStringLiteral("non calculable : aucun emplacement aux positions prévues")}};
        // Writes the settings file that points the command at demo.sqlite in the folder passed as
        // --dossier.
        QFile ini(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=demo.sqlite\n");
        ini.close();
        // The round templates are copied into the folder's RPT SQL directory so the command can
        // print.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("RPT SQL")));
        for (const QString& name :
             {QStringLiteral("Tournee.RPT"), QStringLiteral("TourneeMachine.RPT")})
            QVERIFY(QFile::copy(
                QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + name),
                dir.filePath(QStringLiteral("RPT SQL/") + name)));
        QString errors;
        // Runs the command on the folder and waits up to 60 seconds. It keeps stderr in errors and
        // returns stdout. A timeout or an unexpected status only prints a warning, so the checks
        // that follow are what fail.
        const auto run = [&](const QStringList& args, int status) {
            QProcess p;
            p.start(QStringLiteral(AUTOMAT_CMD),
                    args + QStringList{QStringLiteral("--dossier"), dir.path()});
            const bool done = p.waitForFinished(60000);
            errors = QString::fromUtf8(p.readAllStandardError());
            if (!done || p.exitCode() != status)
                qWarning() << args << p.exitCode() << errors;
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        // Extracts a PDF's text to stdout with pdftotext. simplified() folds the layout's line
        // breaks and spacing so that expected phrases can be matched.
        const auto pdfText = [](const QString& file) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), file, QStringLiteral("-")});
            text.waitForFinished(30000);
            return QString::fromUtf8(text.readAllStandardOutput()).simplified();
        };
        // The command: the state in the last column.
        QHash<int, QString> etat;
        QList<int> order;
        // mid(1) skips the header line. The machine number is the first tab-separated field, and
        // everything from the sixth field to the end is the state.
        for (const QString& line :
             run({QStringLiteral("previsions")}, 0).split(u'\n', Qt::SkipEmptyParts).mid(1)) {
            order << line.section(u'\t', 0, 0).toInt();
            etat.insert(order.last(), line.section(u'\t', 5));
        }
        QCOMPARE(etat.size(), 8);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(etat.value(it.key()), it.value());
        // The locker machine without doors must have a state other than non-calculable.
        QVERIFY2(!etat.value(7).startsWith(QStringLiteral("non calculable")),
                 qPrintable(etat.value(7)));
        // In the dashboard's order, those that cannot be counted last.
        {
            // readForVisit must order the machines exactly as the command lists them.
            auto db = Database::openFile(dir.filePath(QStringLiteral("demo.sqlite")));
            QList<int> visit;
            for (const MachineRefill& m :
                 TableauDeBord::readForVisit(*db, QDate::currentDate(), Previsions::Rules{})
                     .machines)
                visit << m.machine.NoMachine;
            QCOMPARE(order, visit);
            // The four non-calculable machines fill the last four places, in any order among
            // themselves.
            QCOMPARE(QSet<int>(order.end() - 4, order.end()), (QSet<int>{1, 2, 3, 4}));
        }
        // The digest's PDF: each named with its state.
        const QString digest = dir.filePath(QStringLiteral("resume.pdf"));
        run({QStringLiteral("resume"), QStringLiteral("--pdf"), digest}, 0);
        const QString digestText = pdfText(digest);
        auto db = Database::openFile(dir.filePath(QStringLiteral("demo.sqlite")));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString location = db->queryNative(QStringLiteral("SELECT Location FROM Machines "
                                                                    "WHERE NoMachine = ?"),
                                                     {it.key()})
                                         .rows[0][0]
                                         .toString()
                                         .trimmed();
            // Each machine must appear in the digest as "Machine N (Location) : state", with both
            // sides simplified.
            const QString line =
                QStringLiteral("Machine %1 (%2) : %3").arg(it.key()).arg(location, it.value());
            QVERIFY2(digestText.contains(line.simplified()), qPrintable(line + "\n" + digestText));
        }
        // The round's PDF: left out with their state, no page of theirs; machine 7 has one.
        const QString round = dir.filePath(QStringLiteral("tournee.pdf"));
        // Status 2 is expected because machines were left out, even though the PDF is still
        // written.
        run({QStringLiteral("tournee"), QStringLiteral("--machines"), QStringLiteral("1,2,3,4,7"),
             QStringLiteral("--pdf"), round},
            2);
        const QString apart =
            QStringLiteral("Machines non préparées : 1 (%1), 2 (%2), 3 (%3), 4 (%4)")
                .arg(expected[1], expected[2], expected[3], expected[4]);
        QVERIFY2(errors.contains(apart), qPrintable(errors));
        // The sheet's line is cut to its width: its start.
        const QString pages = pdfText(round);
        QVERIFY2(pages.contains(apart.left(apart.indexOf(QStringLiteral(", 2 (")))),
                 qPrintable(pages));
        // No sheet title for machines 1 to 4 may appear, but machine 7 must have one.
        for (int no : {1, 2, 3, 4})
            QVERIFY2(!pages.contains(QStringLiteral("Machine %1 -").arg(no)), qPrintable(pages));
        QVERIFY2(pages.contains(QStringLiteral("Machine 7 -")), qPrintable(pages));
    }

    void command_data()
    {
        // Each row gives the arguments after "tournee", the expected exit status and any SQL to
        // run on the new database first.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("setup");
        QTest::newRow("trois machines") << QStringList{"--machines", "1,3,6"} << 0 << QString();
        // A malformed number, an unknown machine and an empty list each give status 64.
        QTest::newRow("numéro incorrect") << QStringList{"--machines", "1,x"} << 64 << QString();
        QTest::newRow("machine inconnue") << QStringList{"--machines", "1,99"} << 64 << QString();
        QTest::newRow("sans machine") << QStringList{"--machines", ""} << 64 << QString();
        // Written, but not a success: a machine was left out.
        QTest::newRow("machine sans portes")
            << QStringList{"--machines", "1,3,6"} << 2
            << QStringLiteral("UPDATE Machines SET NbPorte = 0 WHERE NoMachine = 3");
    }
    // automat-cmd tournee, for a timer: the PDF and the .xls, or a usage status.
    void command()
    {
        // Each row gets a fresh folder and a fresh demo database.
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, setup);
        QTemporaryDir dir;
        {
            auto db = Database::createFile(dir.filePath(QStringLiteral("demo.sqlite")));
            DemoData::fill(*db);
            if (!setup.isEmpty())
                db->executeNative(setup);
        }
        QFile ini(dir.filePath(QStringLiteral("automat.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Base de donn\xc3\xa9"
                  "e]\nFichier=demo.sqlite\n");
        ini.close();
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("RPT SQL")));
        for (const QString& name :
             {QStringLiteral("Tournee.RPT"), QStringLiteral("TourneeMachine.RPT")})
            QVERIFY(QFile::copy(
                QDir::cleanPath(QStringLiteral(AUTOMAT_TEST_DATA "/../../../rpt/") + name),
                dir.filePath(QStringLiteral("RPT SQL/") + name)));
        const QString pdf = dir.filePath(QStringLiteral("tournee.pdf"));
        const QString xls = dir.filePath(QStringLiteral("tournee.xls"));
        QProcess p;
        p.start(QStringLiteral(AUTOMAT_CMD),
                QStringList{QStringLiteral("tournee")} + args +
                    QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--xls"), xls,
                                QStringLiteral("--dossier"), dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), status);
        // Both files are written unless the status is 64. Status 2 still writes them.
        QCOMPARE(QFile::exists(pdf), status != 64);
        QCOMPARE(QFile::exists(xls), status != 64);
        if (status == 64)
            return;
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A complete PDF file contains the %%EOF trailer marker.
        QVERIFY(f.readAll().contains("%%EOF"));
        // The units announced are the round's, computed here on the same database.
        auto db = Database::openFile(dir.filePath(QStringLiteral("demo.sqlite")));
        // The round is prepared on the same database the command read, after any setup, so the
        // totals compare like with like.
        const RoundPreparation::Round round = RoundPreparation::prepare(*db, {1, 3, 6});
        // The command's stdout must announce the round's total need, followed by a comma.
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput())
                    .contains(QStringLiteral("unités à apporter : %1,").arg(round.need())));
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        // Machine 3 is named as left out on stderr exactly when the status is 2.
        QCOMPARE(errors.contains(QStringLiteral("Machines non préparées : 3 (")), status == 2);
        if (status == 2) {
            QProcess text;
            // Without -layout, pdftotext's text is enough for a plain substring search.
            text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString pages = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(pages.contains(QStringLiteral("Machines non préparées : 3 (")),
                     qPrintable(pages));
            QVERIFY2(!pages.contains(QStringLiteral("Machine 3 -")), qPrintable(pages));
        }
    }

    void roundRefusals()
    {
        Database& db = *demo().db;
        // An empty choice must be refused with its message. QFAIL fires if no exception is thrown.
        try {
            RoundPreparation::prepare(db, {});
            QFAIL("an empty round was prepared");
        } catch (const Refusal& r) {
            QCOMPARE(r.description(), QStringLiteral("Choisissez au moins une machine."));
        }
        try {
            // A list with one unknown machine is refused, and the refusal names that machine.
            RoundPreparation::prepare(db, {1, 99});
            QFAIL("an unknown machine was prepared");
        } catch (const Refusal& r) {
            QCOMPARE(r.description(), QStringLiteral("La machine 99 n'existe pas."));
        }
    }
};

// Builds a main on a non-GUI application object that runs every test slot. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstTableauDeBord)
#include "tst_tableaudebord.moc"
