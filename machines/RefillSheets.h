#pragma once

#include "MachinePlan.h"
#include "core/db/ResultTable.h"

#include <QString>
#include <functional>

class Database;
class Ui;
struct AppSettings;

// The refill computations into TRemplissageMachine and the sheet commands: each sheet
// fills and reads the work tables inside one transaction, so that two workstations
// printing at once do not mix their lines, then hands the rows read to the viewer.
class RefillSheets
{
public:
    RefillSheets(Database& db, Ui& ui, const AppSettings& settings);
    // The settings are kept by reference: a temporary would not outlive this.
    RefillSheets(Database& db, Ui& ui, const AppSettings&& settings) = delete;

    // The report window's operations, behind one seam: the program gives the report
    // window's, tests record the calls. CreerEtatRemplissageMach fills
    // ARemplissageMachine from "EXEC Proc NumMachine" on the connection it is given.
    std::function<void(Database& db, int NumMachine, int NbreMachine, const QString& Proc)>
        CreerEtatRemplissageMach;
    // Opens the template in the viewer, modally, on the rows of ARemplissageMachine.
    std::function<void(const QString& UnNom, const QString& TitreRep, const ResultTable& rows)>
        ImprimerEtat;

    // The computations: empty TRemplissageMachine and write the lines. They throw
    // AppException; the windows report it under the sheet's context.
    // One line per position of the machine shown, from its PositionTable.
    static void RemplisageMachine(Database& db, const PositionTable& table);
    // One line per planned article of a locker machine; lockers without article skipped.
    static void RemplisageMachineParArticle(Database& db, int noMachine);
    // One line per position of every machine (by article for locker machines); machines
    // that cannot be laid out are left out, and named in *skipped.
    static void RemplissageMachineGlobal(Database& db, QStringList* skipped = nullptr);

    enum class Sheet {
        Remplissage,           // "Fiche de réapprovisionnement", by position
        Presentation,          // "Fiche de présentation des articles", no computation
        EtiquettesParPosition, // "Planche d'étiquette des articles", machine window
        EtiquettesParArticle,  // the same, locker window
        TotalArticles,         // "Total des Articles à réapprovisionner", locker window
        Global,                // "Fiche global de réapprovisionnement"
        TotalArticlesGlobal,   // the same total, machine window (all machines)
        Rapprochement,         // the positions whose slots disagree with the plan
    };
    struct SheetSpec {
        QString modele;
        QString titre;
        QString procedure;
        QString context; // of a failing computation
    };
    static SheetSpec spec(Sheet sheet);

    // A sheet ready for the viewer, with the machines a sheet of every machine leaves out.
    struct Printout {
        QString modele;
        QString titre;
        ResultTable rows;
        QStringList skipped; // why each machine left out could not be laid out
    };
    // Runs the sheet's computation and reads its rows. `table` is the PositionTable of the
    // machine shown (sheets by position). Throws AppException after a failure: the work
    // tables are as they were and nothing is to be printed; throws Refusal for a sheet by
    // article of a machine that has no lockers.
    Printout preparer(Sheet sheet, int noMachine, int nbMachines,
                      const PositionTable* table = nullptr);
    // preparer(), then the rows handed to the viewer. Answers the machines left out.
    QStringList imprimer(Sheet sheet, int noMachine, int nbMachines,
                         const PositionTable* table = nullptr);

    // The title handed to the viewer: the sheet's, followed for a sheet of one machine by
    // its number and location.
    QString titre(Sheet sheet, int noMachine) const;
    // Adds the columns of the work tables that an older database lacks.
    static void ensureWorkColumns(Database& db);

    // The lines of the "Rapprochement" list of one machine: its positions whose filled
    // slots hold another article than the plan, or more units than the capacity.
    static ResultTable Rapprochement(Database& db, int noMachine);

    // The sheet table on the caller's connection, inside the sheet's transaction:
    // ARemplissageMachine emptied and filled by name from "EXEC Proc n" for the machine,
    // or for every machine of TRemplissageMachine when the sheet counts several;
    // CodeArticle on two digits, Picture from the article's report picture.
    static void remplirEtat(Database& db, const AppSettings& settings, int NumMachine,
                            int NbreMachine, const QString& Proc);

private:
    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
};
