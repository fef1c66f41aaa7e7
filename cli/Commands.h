#pragma once

#include <QStringList>
#include <memory>

class Database;
struct AppSettings;

// The sub-commands of automat-cmd; each returns the process exit status.
namespace Commands
{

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
int tournee(const QStringList& args);
int sauvegarde(const QStringList& args);
int verifier(const QStringList& args);

// The database of the settings, with the passwords of the folder's protected file.
std::unique_ptr<Database> openDatabase(const AppSettings& settings);

} // namespace Commands
