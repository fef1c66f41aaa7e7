#pragma once

#include "core/db/Database.h"

#include <QStringList>
#include <memory>

struct AppSettings;

// The sub-commands of automat-cmd; each returns the process exit status.
struct ReportTemplate;
class QTextStream;

namespace Commands
{

// The command named first in args, run on the rest; its exit status. No command, an
// unknown one or --help print the list of commands.
int run(QStringList args);
// The names of the commands run() knows.
QStringList names();
// Whether the command draws text (reports, PDF): it needs a QGuiApplication.
bool drawsText(const char* command);

int config(const QStringList& args);
int initJournal(const QStringList& args);
int ean13(const QStringList& args);
int lireBadge(const QStringList& args);
int initDb(const QStringList& args);
int sql(const QStringList& args);
int unzip(const QStringList& args);
int zip(const QStringList& args);
int rapport(const QStringList& args);
int synchro(const QStringList& args);
int lireClasseur(const QStringList& args);
int exportVentes(const QStringList& args);
int initCp(const QStringList& args);
int alertes(const QStringList& args);
int depassements(const QStringList& args);
int commandes(const QStringList& args);
int passerCommandes(const QStringList& args);
int reception(const QStringList& args);
int tournee(const QStringList& args);
int previsions(const QStringList& args);
int resume(const QStringList& args);
int sauvegarde(const QStringList& args);
int verifier(const QStringList& args);

// The database of the settings, with the passwords of the folder's protected file.
std::unique_ptr<Database> openDatabase(const AppSettings& settings);
// Opens more connections to the same database, for work on other threads.
Database::Connector connectorOf(const AppSettings& settings);

// A report template of the folder's "RPT SQL" (any letter case), or the file the name is
// when orAFile is set and it is one. A missing or bad template is said on err and gives false.
bool readTemplate(const QString& folder, const QString& name, ReportTemplate* t, QTextStream& err,
                  bool orAFile = false);

} // namespace Commands
