/*
 * Prepares the rows of the refill reports. preparer is the entry point: it checks the sheet
 * against the machine and opens a transaction. It then adds missing columns and fills the work
 * table TRemplissageMachine by position, by article or for every machine. Next it runs the sheet's
 * procedure per machine into ARemplissageMachine and reads those rows back by NoLigne. imprimer
 * passes the result to ImprimerEtat when one is set. Rapprochement instead builds rows in memory
 * that compare each machine's plan with what its slots hold.
 */
#include "RefillSheets.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "reports/ReportCatalogue.h"

#include <QFile>
#include <QMap>

namespace
{

// Seven placeholders, in the order every caller passes its values.
const char* kInsertLine = "INSERT INTO TRemplissageMachine (Etage, Reference, CodeArticle, "
                          "NbUnite, Aremplir, NumMach, Libelle) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Zero becomes NULL, so a position without an article stores null rather than 0.
QVariant orNull(int v)
{
    return v ? QVariant(v) : QVariant();
}

// Locker lines have no floor, so Etage is null. Libelle is null when no locker is empty.
void linesByArticle(Database& db, int noMachine)
{
    for (const MachinePlan::LockerArticle& a : MachinePlan::readLockerArticles(db, noMachine))
        db.executeNative(QString::fromLatin1(kInsertLine),
                         {QVariant(), a.reference, a.code, a.present, a.toLoad(), noMachine,
                          a.empty.isEmpty() ? QVariant() : QVariant(a.lockersToFill())});
}

// Writes every position, planned or not, with its label and its units to load.
void linesByPosition(Database& db, const QVector<MachinePosition>& positions, int noMachine)
{
    for (const MachinePosition& p : positions)
        db.executeNative(QString::fromLatin1(kInsertLine),
                         {p.position, p.plan.ReferenceArticle, p.plan.CodeArticle, p.units,
                          p.unitsToLoad(), noMachine, p.label});
}

} // namespace

RefillSheets::RefillSheets(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings)
{
    // preparer calls the report step through this member, which by default runs remplirEtat with
    // this object's settings. The lambda captures this, so it must not be called after the object
    // is gone.
    CreerEtatRemplissageMach = [this](Database& d, int n, int count, const QString& proc) {
        remplirEtat(d, m_settings, n, count, proc);
    };
}

// Entries 1 to 37 of the table are read, and position 0 marks an unused entry.
void RefillSheets::RemplisageMachine(Database& db, const PositionTable& table)
{
    db.executeNative(QStringLiteral("DELETE FROM TRemplissageMachine"));
    // Every line the reading wrote, the 37th of type 8 included; gaps are skipped.
    for (int i = 1; i <= 37; ++i) {
        const PositionLine& l = table[i];
        if (l.position == 0)
            continue;
        db.executeNative(QString::fromLatin1(kInsertLine),
                         {l.position, orNull(l.reference), orNull(l.codeArticle), l.units, l.toLoad,
                          l.machine, l.label.isEmpty() ? QVariant() : QVariant(l.label)});
    }
}

void RefillSheets::RemplisageMachineParArticle(Database& db, int noMachine)
{
    db.executeNative(QStringLiteral("DELETE FROM TRemplissageMachine"));
    linesByArticle(db, noMachine);
}

// The plans and counts are read in bulk. positions() is evaluated before linesByPosition runs, so
// a refused machine writes no line at all. Its refusal is logged, appended to skipped when given,
// and the other machines still go through.
void RefillSheets::RemplissageMachineGlobal(Database& db, QStringList* skipped)
{
    db.executeNative(QStringLiteral("DELETE FROM TRemplissageMachine"));
    const QVector<MachineInfo> machines = MachinePlan::readMachines(db);
    const QHash<int, QVector<PlanRow>> plans = MachinePlan::readAllPlans(db);
    const QHash<int, MachinePlan::Counts> counts = MachinePlan::readAllCounts(db, machines);
    for (const MachineInfo& m : machines) {
        if (m.isLocker()) {
            linesByArticle(db, m.NoMachine);
            continue;
        }
        try {
            linesByPosition(
                db, MachinePlan::positions(m, plans.value(m.NoMachine), counts.value(m.NoMachine)),
                m.NoMachine);
        } catch (const Refusal& r) {
            // The other machines' lines are still worth printing; this one is named.
            ErrorReport::LogError(QStringLiteral("RemplissageMachineGlobal"), r.description());
            if (skipped)
                skipped->append(r.description());
        }
    }
}

// Maps each sheet to its report file, title, a second name and its procedure. The two global
// sheets use RemplissageMachineGlobal, and the per-machine sheets use RemplisageMachine.
RefillSheets::SheetSpec RefillSheets::spec(Sheet sheet)
{
    const QString remplissage = QStringLiteral("RemplissageMachine");
    switch (sheet) {
    case Sheet::Remplissage:
        return {QStringLiteral("RemplissageMachine.RPT"),
                QStringLiteral("Fiche de réapprovisionnement"), remplissage,
                QStringLiteral("RemplisageMachine")};
    case Sheet::Presentation:
        return {QStringLiteral("FicheSelectProduit.RPT"),
                QStringLiteral("Liste des articles disponibles"),
                QStringLiteral("PresentationArticle"), QString()};
    case Sheet::EtiquettesParPosition:
    case Sheet::EtiquettesParArticle:
        return {QStringLiteral("FicheImageProduit.RPT"),
                QStringLiteral("Etiquette - Avery L7161 - 63,5 x 46,6 cm"), remplissage,
                QStringLiteral("RemplisageMachine")};
    case Sheet::TotalArticles:
        return {QStringLiteral("RemplissageMachineGlobalTotalArt.RPT"),
                QStringLiteral("Total des Articles a réapprovisionner"), remplissage,
                QStringLiteral("RemplisageMachine")};
    case Sheet::Global:
        return {QStringLiteral("RemplissageMachineGlobal.RPT"),
                QStringLiteral("Fiche global de réapprovisionnement"), remplissage,
                QStringLiteral("RemplissageMachineGlobal")};
    case Sheet::TotalArticlesGlobal:
        return {QStringLiteral("RemplissageMachineGlobalTotalArt.RPT"),
                QStringLiteral("Total des Articles a réapprovisionner"), remplissage,
                QStringLiteral("RemplissageMachineGlobal")};
    case Sheet::Rapprochement:
        return {QStringLiteral("Rapprochement.RPT"), QStringLiteral("Rapprochement"), QString(),
                QStringLiteral("Rapprochement")};
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// Each column is added only when missing, and the names are compared case-insensitively, so
// calling this on every print changes nothing after the first. The columns of ARemplissageMachine
// are read once for both of its checks.
void RefillSheets::ensureWorkColumns(Database& db)
{
    // A database made before the sheets named their positions and their units to bring.
    if (!db.columnsOf(QStringLiteral("TRemplissageMachine"))
             .contains(QLatin1String("Libelle"), Qt::CaseInsensitive))
        db.executeNative(QStringLiteral("ALTER TABLE TRemplissageMachine ADD Libelle varchar(50)"));
    const QStringList a = db.columnsOf(QStringLiteral("ARemplissageMachine"));
    if (!a.contains(QLatin1String("Libelle"), Qt::CaseInsensitive))
        db.executeNative(QStringLiteral("ALTER TABLE ARemplissageMachine ADD Libelle varchar(50)"));
    if (!a.contains(QLatin1String("AApporter"), Qt::CaseInsensitive))
        db.executeNative(QStringLiteral("ALTER TABLE ARemplissageMachine ADD AApporter integer"));
}

// The global sheets keep the bare title. Any other sheet gives "<title> - Machine 4 - <location>",
// and a machine that cannot be read leaves the location empty.
QString RefillSheets::titre(Sheet sheet, int noMachine) const
{
    const QString base = spec(sheet).titre;
    if (sheet == Sheet::Global || sheet == Sheet::TotalArticlesGlobal)
        return base;
    // A sheet of one machine names it, even when it has no line.
    const auto m = MachinePlan::readMachine(m_db, noMachine);
    return QStringLiteral("%1 - Machine %2 - %3")
        .arg(base)
        .arg(noMachine)
        .arg(m ? m->Location.trimmed() : QString());
}

RefillSheets::Printout RefillSheets::preparer(Sheet sheet, int noMachine, int nbMachines,
                                              const PositionTable* table)
{
    const SheetSpec s = spec(sheet);
    // This check runs before the transaction opens. An unknown machine number passes it, because m
    // is empty.
    if (sheet == Sheet::TotalArticles || sheet == Sheet::EtiquettesParArticle) {
        // Counting by article only means something where each locker is one unit.
        const auto m = MachinePlan::readMachine(m_db, noMachine);
        if (m && !m->isLocker())
            throw Refusal(
                QStringLiteral("La machine %1 n'est pas une machine à casiers.").arg(noMachine),
                Ui::Icon::Information);
    }
    Printout out;
    out.modele = s.modele;
    // A partial sheet would be taken for a whole one: any failure rolls the work back.
    Database::Transaction transaction(m_db);
    ensureWorkColumns(m_db);
    out.titre = titre(sheet, noMachine);
    switch (sheet) {
    case Sheet::Remplissage:
    case Sheet::EtiquettesParPosition:
        // These sheets print the machine as currently displayed, so they need the caller's
        // position table.
        if (!table)
            throw AppException(Database::NoCurrentRecord,
                               QStringLiteral("Aucune machine affichée."));
        RemplisageMachine(m_db, *table);
        break;
    case Sheet::EtiquettesParArticle:
    case Sheet::TotalArticles:
        RemplisageMachineParArticle(m_db, noMachine);
        break;
    case Sheet::Global:
    case Sheet::TotalArticlesGlobal:
        RemplissageMachineGlobal(m_db, &out.skipped);
        break;
    case Sheet::Presentation:
        break;
    case Sheet::Rapprochement:
        out.rows = Rapprochement(m_db, noMachine);
        break;
    }
    // Rapprochement already has its rows, so it skips the procedure and the read of
    // ARemplissageMachine.
    if (sheet != Sheet::Rapprochement) {
        CreerEtatRemplissageMach(m_db, noMachine, nbMachines, s.procedure);
        out.rows =
            m_db.queryNative(QStringLiteral("SELECT * FROM ARemplissageMachine ORDER BY NoLigne"));
    }
    transaction.commit();
    return out;
}

QStringList RefillSheets::imprimer(Sheet sheet, int noMachine, int nbMachines,
                                   const PositionTable* table)
{
    // The skipped machines are returned even when no ImprimerEtat is set.
    const Printout p = preparer(sheet, noMachine, nbMachines, table);
    if (ImprimerEtat)
        ImprimerEtat(p.modele, p.titre, p.rows);
    return p.skipped;
}

// The columns are named first, so an unknown machine still gives an empty table with its headers.
ResultTable RefillSheets::Rapprochement(Database& db, int noMachine)
{
    ResultTable out;
    for (const char* c : {"NumMach", "Position", "Reference", "Designation", "ReferenceTrouvee",
                          "DesignationTrouvee", "NbUnite", "Capacite", "Motif"}) {
        ResultColumn column;
        column.name = QString::fromLatin1(c);
        out.columns.append(column);
    }
    const auto machine = MachinePlan::readMachine(db, noMachine);
    if (!machine)
        return out;
    const MachineInfo& m = *machine;
    const QVector<PlanRow> plan = MachinePlan::readPlan(db, noMachine);
    const ResultTable filled = db.queryNative(
        QStringLiteral("SELECT E.NoEmpl, E.Etage, E.Colonne, E.Reference, A.Designation "
                       "FROM EmplacementsMachine1 E LEFT OUTER JOIN ArticleEnStock A "
                       "ON A.Reference = E.Reference "
                       "WHERE E.NoMachine = ? AND E.Reference IS NOT NULL ORDER BY E.NoEmpl"),
        {noMachine});
    // Each plan row by the number its slots carry.
    QHash<int, PlanRow> planned;
    QHash<int, QString> labels;
    QHash<int, double> capacity;
    // Lockers and floor machines take one key per plan row. A column machine whose columnStep
    // gives no step has its plan rows skipped below.
    const std::optional<int> step =
        m.byFloor() || m.isLocker() ? std::optional<int>(1) : MachinePlan::columnStep(m);
    // The slots per door: 60 slots over 6 doors give 10 for a floor. It stays 0 when NbPorte is
    // not set.
    const double perFloor = m.NbPorte > 0 ? double(m.NbEmplacement) / m.NbPorte : 0;
    for (const PlanRow& p : plan) {
        int key = p.Etage;
        QString label;
        double cap = 1;
        if (m.isLocker()) {
            label = QStringLiteral("Casier %1").arg(p.Etage);
        } else if (m.byFloor()) {
            label = QStringLiteral("Etage %1").arg(p.Etage);
            cap = perFloor;
        } else if (m.Type == 8 && p.Etage == 37) {
            key = -12;
            label = QStringLiteral("Etage 12");
            cap = perFloor;
        } else if (step) {
            // The first column of the group the row stands for: with a step of 2, plan row 3 gives
            // column 5.
            key = 1 + (p.Etage - 1) * *step;
            label = QStringLiteral("Colonne %1").arg(key);
            cap = m.NbPorte;
        } else {
            continue;
        }
        planned.insert(key, p);
        labels.insert(key, label);
        capacity.insert(key, cap);
    }
    // Units and other articles found, per position.
    QMap<int, int> units;
    QMap<int, QMap<int, QString>> others;
    // Each filled slot adds one unit to its key, using the same key rules as the plan. A reference
    // that differs from the planned one, or any reference where nothing is planned, is kept under
    // others once per reference.
    for (const auto& s : filled.rows) {
        int key = 0;
        if (m.isLocker())
            key = s.value(0).toInt();
        else if (m.byFloor())
            key = s.value(1).toInt();
        else if (m.Type == 8 && s.value(1).toInt() == 12)
            key = -12;
        else
            key = s.value(2).toInt();
        units[key] += 1;
        const int reference = s.value(3).toInt();
        const auto p = planned.constFind(key);
        if (p == planned.constEnd() || p->ReferenceArticle.isNull() ||
            p->ReferenceArticle.toInt() != reference)
            others[key].insert(reference, s.value(4).toString());
    }
    // A key missing from the plan is labelled "Emplacement N" and gets a null capacity.
    const auto add = [&](int key, const QVariant& ref, const QVariant& designation,
                         const QString& motif) {
        const PlanRow p = planned.value(key);
        out.rows.append({noMachine, labels.value(key, QStringLiteral("Emplacement %1").arg(key)),
                         p.ReferenceArticle, p.Designation, ref, designation, units.value(key),
                         capacity.contains(key) ? QVariant(capacity.value(key)) : QVariant(),
                         motif});
    };
    // Only keys with filled slots are reported. Negative keys sort after all positive ones, with
    // -12 mapped to 1012.
    QList<int> keys = units.keys();
    std::sort(keys.begin(), keys.end(),
              [](int a, int b) { return (a < 0 ? 1000 - a : a) < (b < 0 ? 1000 - b : b); });
    for (int key : keys) {
        for (auto it = others.value(key).constBegin(); it != others.value(key).constEnd(); ++it)
            add(key, it.key(), it.value(), QStringLiteral("Autre article"));
        // The 1e-9 margin absorbs the rounding of a fractional perFloor.
        if (capacity.contains(key) && units.value(key) > capacity.value(key) + 1e-9)
            add(key, QVariant(), QVariant(), QStringLiteral("Trop d'unités"));
    }
    return out;
}

// For a sheet over several machines, the list comes from the machines present in the work table;
// otherwise it is the one machine given. ARemplissageMachine is emptied once, and each machine's
// procedure result is then appended. Only the result's columns that ARemplissageMachine has are
// copied. Picture is filled here, and NoLigne is left to the table.
void RefillSheets::remplirEtat(Database& db, const AppSettings& settings, int NumMachine,
                               int NbreMachine, const QString& Proc)
{
    // The procedure gives one machine's lines: a sheet over several machines takes
    // each machine that has lines, in number order.
    QList<int> machines{NumMachine};
    if (NbreMachine > 1) {
        machines.clear();
        for (const auto& r :
             db
                 .queryNative(QStringLiteral(
                     "SELECT DISTINCT NumMach FROM TRemplissageMachine ORDER BY NumMach"))
                 .rows)
            machines << r.value(0).toInt();
    }
    db.executeNative(QStringLiteral("DELETE FROM ARemplissageMachine"));
    const QStringList table = db.columnsOf(QStringLiteral("ARemplissageMachine"));
    const QString imageFolder = settings.ImageFolder.isEmpty()
                                    ? settings.ApplicationFolder + QStringLiteral("/image")
                                    : settings.ImageFolder;
    QHash<QString, QVariant> pictures;
    for (int machine : machines) {
        const ResultTable r = db.query(QStringLiteral("EXEC %1 %2").arg(Proc).arg(machine));
        QStringList names;
        QVector<int> from;
        for (int c = 0; c < r.columns.size(); ++c) {
            const QString& name = r.columns[c].name;
            if (table.contains(name, Qt::CaseInsensitive) &&
                name.compare(QLatin1String("Picture"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("NoLigne"), Qt::CaseInsensitive) != 0) {
                names << name;
                from << c;
            }
        }
        const int code = r.columnIndex(QStringLiteral("CodeArticle"));
        const int image = r.columnIndex(QStringLiteral("Image"));
        const QString sql =
            QStringLiteral("INSERT INTO ARemplissageMachine (%1, Picture) VALUES (%2?)")
                .arg(names.join(QStringLiteral(", ")),
                     QStringLiteral("?, ").repeated(names.size()));
        for (const auto& row : r.rows) {
            QVariantList values;
            for (int c : from) {
                QVariant v = row.value(c);
                // CodeArticle is padded to at least two digits: 7 gives "07".
                if (c == code && !v.isNull())
                    v = QStringLiteral("%1").arg(v.toLongLong(), 2, 10, QLatin1Char('0'));
                values << v;
            }
            // The picture starts as a typed null, so a row without an image still binds a null
            // byte array.
            QVariant picture(QMetaType(QMetaType::QByteArray));
            const QString name = image >= 0 ? row.value(image).toString() : QString();
            if (!name.isEmpty()) {
                // Pictures are cached by image name, failures included, so each image is built and
                // read once per call.
                if (!pictures.contains(name)) {
                    // The report picture of the article, made again when older than it.
                    const QString file = name + QStringLiteral(".jpg");
                    try {
                        ReportCatalogue::CreerImageRPT(FnZidurad::WithBackslash(imageFolder), file);
                    } catch (const AppException& e) {
                        // Logged, and the sheet prints without that picture.
                        ErrorReport::LogError(
                            QStringLiteral("CreerImageRPT"),
                            QStringLiteral("%1 %2").arg(e.description()).arg(e.number()));
                    }
                    const QString path =
                        FnZidurad::RealFilePath(imageFolder, QStringLiteral("RPT") + file);
                    QFile f(path);
                    // An empty path or a file that cannot be opened stores the null picture under
                    // that name.
                    const bool read = !path.isEmpty() && f.open(QIODevice::ReadOnly);
                    pictures.insert(name, read ? QVariant(f.readAll()) : picture);
                }
                picture = pictures.value(name);
            }
            values << picture;
            db.executeNative(sql, values);
        }
    }
}
