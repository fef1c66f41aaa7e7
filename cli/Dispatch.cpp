#include "Commands.h"
#include "core/Version.h"

#include <QString>
#include <QTextStream>
#include <functional>
#include <map>

namespace
{
void usage(QTextStream& out)
{
    out << "automat-cmd " << AUTOMAT_VERSION << " : outils en ligne de commande\n"
        << "  config [--dossier DOSSIER]   affiche les réglages lus dans automat.ini\n"
        << "  init-journal [--dossier DOSSIER]  crée le journal d'erreurs MAINTEN.MDB\n"
        << "  ean13 CHIFFRES               code EAN-13 complété et son texte pour police "
           "code-barres\n"
        << "  lire-badge [--port P] [--dossier DOSSIER]  lit un badge sur le lecteur série (port "
           "d'automat.ini sans --port)\n"
        << "  init-db FICHIER [--demo] [--force]  crée une base embarquée (avec les données de "
           "démonstration)\n"
        << "  init-db --serveur-fichier FICHIER|- [--demo] crée la base sur un serveur "
           "PostgreSQL (texte de connexion ODBC lu dans FICHIER ou sur l'entrée standard)\n"
        << "  init-db --serveur CONNEXION [--demo] idem, DSN ou texte sans mot de passe\n"
        << "  sql [--dossier DOSSIER] [--] TEXTE  exécute un texte T-SQL sur la base du dossier "
           "(« -- » avant un texte qui commence par « -- »)\n"
        << "  unzip ARCHIVE DOSSIER [--flat] [--no-overwrite]  extrait une archive zip\n"
        << "  zip ARCHIVE FICHIER... [--comment TEXTE]         écrit une archive zip\n"
        << "  synchro [--dossier DOSSIER]  récupère et intègre les fichiers de ventes des "
           "machines\n"
        << "  lire-classeur FICHIER [--feuille NOM]  lit la feuille d'un classeur .xls pour la "
           "synchro (flux binaire sur la sortie standard)\n"
        << "  rapport MODELE --table T [--du JJ/MM/AAAA --au JJ/MM/AAAA] --titre TEXTE --pdf "
           "FICHIER [--dossier D]\n"
        << "  export-ventes --du JJ/MM/AAAA --au JJ/MM/AAAA --xls FICHIER [--dossier D]  exporte "
           "les ventes en .xls\n"
        << "  init-cp [--dossier DOSSIER] [--force]  écrit le fichier de codes postaux CP.MDB de "
           "démonstration\n"
        << "  alertes --du JJ/MM/AAAA --au JJ/MM/AAAA [--dossier D]  recalcule les stocks "
           "alertes des articles\n"
        << "  depassements --du JJ/MM/AAAA --au JJ/MM/AAAA [--pdf FICHIER] [--dossier D]  "
           "salariés au-delà de leurs droits\n"
        << "  commandes [--pdf FICHIER] [--xls FICHIER] [--dossier D]  proposition de commande "
           "aux fournisseurs des articles en alerte (un PDF par fournisseur)\n"
        << "  tournee --machines N[,N...] --pdf FICHIER [--xls FICHIER] [--dossier D]  "
           "préparation de tournée des machines\n"
        << "  previsions [--jours N] [--avant JJ/MM/AAAA] [--le JJ/MM/AAAA] [--dossier D]  date "
           "à laquelle chaque machine sera vide, machines silencieuses\n"
        << "  resume --mail ADRESSE[,ADRESSE] | --pdf FICHIER [--le JJ/MM/AAAA] [--dossier D]  "
           "résumé du jour (machines silencieuses, bientôt vides, alertes, commandes)\n"
        << "  sauvegarde FICHIER [--dossier DOSSIER]  copie cohérente de la base embarquée, "
           "même pendant son utilisation\n"
        << "  verifier [FICHIER] [--dossier DOSSIER]  vérifie l'intégrité de la base embarquée "
           "(ou d'une copie)\n";
}
} // namespace

bool Commands::drawsText(const char* command)
{
    return qstrcmp(command, "rapport") == 0 || qstrcmp(command, "depassements") == 0 ||
           qstrcmp(command, "tournee") == 0 || qstrcmp(command, "commandes") == 0 ||
           qstrcmp(command, "resume") == 0;
}

int Commands::run(QStringList args)
{
    const std::map<QString, std::function<int(const QStringList&)>> commands = {
        {QStringLiteral("config"), Commands::config},
        {QStringLiteral("init-journal"), Commands::initJournal},
        {QStringLiteral("ean13"), Commands::ean13},
        {QStringLiteral("lire-badge"), Commands::lireBadge},
        {QStringLiteral("init-db"), Commands::initDb},
        {QStringLiteral("sql"), Commands::sql},
        {QStringLiteral("unzip"), Commands::unzip},
        {QStringLiteral("zip"), Commands::zip},
        {QStringLiteral("rapport"), Commands::rapport},
        {QStringLiteral("synchro"), Commands::synchro},
        {QStringLiteral("lire-classeur"), Commands::lireClasseur},
        {QStringLiteral("export-ventes"), Commands::exportVentes},
        {QStringLiteral("init-cp"), Commands::initCp},
        {QStringLiteral("alertes"), Commands::alertes},
        {QStringLiteral("depassements"), Commands::depassements},
        {QStringLiteral("commandes"), Commands::commandes},
        {QStringLiteral("tournee"), Commands::tournee},
        {QStringLiteral("previsions"), Commands::previsions},
        {QStringLiteral("resume"), Commands::resume},
        {QStringLiteral("sauvegarde"), Commands::sauvegarde},
        {QStringLiteral("verifier"), Commands::verifier},
    };
    QTextStream err(stderr);
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h")) {
        QTextStream out(stdout);
        usage(out);
        return args.isEmpty() ? 64 : 0;
    }
    const QString name = args.takeFirst();
    const auto it = commands.find(name);
    if (it == commands.end()) {
        err << "automat-cmd : commande inconnue « " << name << " »\n";
        usage(err);
        return 64;
    }
    return it->second(args);
}
