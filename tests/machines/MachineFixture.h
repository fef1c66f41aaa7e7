#pragma once

#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/db/Database.h"

#include <QTemporaryDir>
#include <memory>

// A small database of machines for the machine and locker tests: articles 1500 to 1504
// (codes 1 to 5; 1503 without supplier reference), and helpers to add machines, plans
// and slots.
struct MachineFixture {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Database> db;

    MachineFixture()
    {
        path = dir.filePath(QStringLiteral("machines.sqlite"));
        db = Database::createFile(path);
        db->executeNative(QStringLiteral(R"SQL(
INSERT INTO ArticleEnStock (Reference, CodeArticle, RefFournisseur, Designation, Image) VALUES
    (1500, 1, 'GN-8', 'Gant nitrile', NULL), (1501, 2, 'LUN-1', 'Lunettes', NULL),
    (1502, 3, 'BO-2', 'Bouchons d''oreille', NULL), (1503, 4, '', 'Masque FFP2', NULL),
    (1504, 5, 'CH-42', 'Chaussures 42', NULL);
INSERT INTO CodeArticle (CodeArticle, Reference) VALUES (1, 1500), (2, 1501), (3, 1502), (4, 1503), (5, 1504);
INSERT INTO InfoSociete (Nom) VALUES ('SOCIETE TEST');
)SQL"));
    }

    AppSettings settings() const
    {
        AppSettings s;
        s.ApplicationFolder = dir.path();
        s.DatabaseFile = path;
        return s;
    }

    void machine(int no, int type, const QString& chargement, int nbEmplacement, int nbPorte,
                 const QString& location = QString())
    {
        db->executeNative(QStringLiteral("INSERT INTO Machines (NoMachine, Type, Chargement, "
                                         "NbEmplacement, NbPorte, Location) "
                                         "VALUES (?, ?, ?, ?, ?, ?)"),
                          {no, type, chargement, nbEmplacement, nbPorte,
                           location.isEmpty() ? QStringLiteral("Machine %1").arg(no) : location});
    }

    // A plan row; reference 0 for none. The code and designation come from the article.
    void plan(int no, int etage, int reference)
    {
        if (reference)
            db->executeNative(QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage, "
                                             "ReferenceArticle, CodeArticle, Designation) "
                                             "SELECT ?, ?, Reference, CodeArticle, Designation "
                                             "FROM ArticleEnStock WHERE Reference = ?"),
                              {no, etage, reference});
        else
            db->executeNative(
                QStringLiteral("INSERT INTO ConfigMachines (NoMachine, Etage) VALUES (?, ?)"),
                {no, etage});
    }

    // count slots from floor/column, numbered after the machine's last one.
    void addSlots(int no, int floor, int column, int count, int reference)
    {
        for (int i = 0; i < count; ++i)
            db->executeNative(
                QStringLiteral("INSERT INTO EmplacementsMachine1 (NoEmpl, NoMachine, Etage, "
                               "Colonne, Reference) "
                               "SELECT COALESCE(MAX(NoEmpl), 0) + 1, ?, ?, ?, ? FROM "
                               "EmplacementsMachine1 WHERE NoMachine = ?"),
                {no, floor, column, reference ? QVariant(reference) : QVariant(), no});
    }

    // Fills n empty slots of a floor (column 0: any) or a column (floor 0: any).
    void fill(int no, int floor, int column, int n, int reference)
    {
        QString where = QStringLiteral("NoMachine = ? AND Reference IS NULL");
        QVariantList args{reference, no};
        if (floor) {
            where += QStringLiteral(" AND Etage = ?");
            args << floor;
        }
        if (column) {
            where += QStringLiteral(" AND Colonne = ?");
            args << column;
        }
        args << n;
        db->executeNative(
            QStringLiteral(
                "UPDATE EmplacementsMachine1 SET Reference = ? WHERE NoLigne IN "
                "(SELECT NoLigne FROM EmplacementsMachine1 WHERE %1 ORDER BY NoEmpl LIMIT ?)")
                .arg(where),
            args);
    }

    int scalar(const QString& sql, const QVariantList& args = {})
    {
        return db->queryNative(sql, args).rows.value(0).value(0).toInt();
    }
};

// The text of the failure of type E that fn throws; empty when it throws none.
template <class E, class Fn> QString failureText(Fn&& fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.description();
    }
    return QString();
}
