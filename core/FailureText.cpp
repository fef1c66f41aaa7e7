/*
 * Turns the English failure texts of the system, SQLite and ODBC into French advice for the user,
 * keeping the original as a detail in parentheses. french looks the text up in a table of known
 * fragments and falls back to a generic phrase. ofErrno feeds it the English description of an
 * errno value.
 */
#include "FailureText.h"

#include <cstring>

namespace FailureText
{

namespace
{
struct Known {
    // Matched as a substring, so a longer library message that quotes the fragment still finds it.
    const char* english; // found anywhere in the library's text, ignoring case
    const char* french;
};

// The texts a site meets, from the system (strerror), SQLite, unixODBC and its drivers.
const Known kKnown[] = {
    {"No such file or directory",
     "le fichier ou le dossier n'existe pas : vérifiez le chemin (automat-cmd config montre "
     "ceux d'automat.ini)"},
    {"Permission denied",
     "accès refusé : le fichier ou son dossier n'est pas accessible à cet utilisateur "
     "(vérifiez ses droits avec ls -l)"},
    {"Read-only file system",
     "le disque est en lecture seule : choisissez un dossier sur un disque inscriptible"},
    {"No space left on device", "le disque est plein : libérez de la place, puis recommencez"},
    {"Disk quota exceeded",
     "le quota de disque de l'utilisateur est atteint : libérez de la place, puis recommencez"},
    {"File too large",
     "le fichier dépasse la taille permise à ce programme : libérez de la place ou levez la "
     "limite (ulimit -f)"},
    {"Is a directory", "le chemin désigne un dossier, pas un fichier : nommez un fichier"},
    {"Not a directory", "une partie du chemin n'est pas un dossier : vérifiez le chemin"},
    {"file is not a database",
     "le fichier n'est pas une base de données du programme : vérifiez « Fichier » "
     "d'automat.ini, ou créez une base avec automat-cmd init-db"},
    {"database disk image is malformed",
     "la base de données est endommagée : restaurez la dernière sauvegarde (automat-cmd "
     "verifier FICHIER vérifie une sauvegarde avant)"},
    {"disk I/O error",
     "erreur d'entrée-sortie du disque : vérifiez la place libre et le disque (dmesg), puis "
     "recommencez ; si l'erreur reste, restaurez la dernière sauvegarde"},
    {"unable to open database file",
     "le fichier de la base ne peut pas être ouvert : vérifiez qu'il existe et que son "
     "dossier est accessible en écriture (automat-cmd config)"},
    {"attempt to write a readonly database",
     "la base est en lecture seule pour cet utilisateur : vérifiez les droits du fichier et de "
     "son dossier"},
    {"no such table",
     "une table manque : ce fichier n'est pas une base du programme, ou elle vient d'une "
     "version plus ancienne (automat-cmd verifier le dit ; automat-cmd init-db crée une base)"},
    {"Can't open lib",
     "le pilote ODBC nommé n'est pas installé : installez le paquet du pilote (odbc-postgresql "
     "pour PostgreSQL, tdsodbc pour SQL Server) et déclarez-le dans /etc/odbcinst.ini (voir "
     "bases-de-donnees.md du guide)"},
    {"Data source name not found",
     "ni le DSN ni le pilote ODBC nommés ne sont déclarés : vérifiez /etc/odbc.ini et "
     "/etc/odbcinst.ini (odbcinst -q -d liste les pilotes)"},
    {"Driver not loaded",
     "le pilote SQL de Qt n'est pas installé : installez libqt6sql6-odbc (ou réinstallez le "
     "paquet automat, qui l'amène)"},
    {"Connection refused",
     "le serveur refuse la connexion : vérifiez qu'il tourne et son adresse dans automat.ini"},
    {"could not connect to server",
     "le serveur ne répond pas : vérifiez qu'il tourne et son adresse dans automat.ini"},
    {"Connection timed out",
     "le serveur ne répond pas dans le délai : vérifiez le réseau et son adresse"},
    {"password authentication failed",
     "le serveur refuse le compte ou le mot de passe : vérifiez automat-secrets.ini"},
};
} // namespace

// Runs of whitespace, line breaks included, collapse to one space; an empty or blank text adds
// nothing rather than " (détail : )".
QString detail(const QString& libraryText)
{
    const QString text = libraryText.simplified();
    return text.isEmpty() ? QString() : QStringLiteral(" (détail : %1)").arg(text);
}

QString french(const QString& libraryText)
{
    // The first entry in table order wins, so a text holding two fragments gets the earlier one's
    // advice; a new, more specific entry belongs above any broader one it contains.
    for (const Known& k : kKnown)
        if (libraryText.contains(QLatin1StringView(k.english), Qt::CaseInsensitive))
            return QString::fromUtf8(k.french) + detail(libraryText);
    // An unknown text still carries the original as its detail; an empty one leaves only the
    // generic phrase.
    return QStringLiteral("échec signalé par le système") + detail(libraryText);
}

QString ofErrno(int error)
{
    // The English text whatever the locale: the table above knows it.
    const char* english = strerrordesc_np(error);
    // strerrordesc_np, a GNU extension, answers the description without translation, and null for
    // a number it does not know; that number then reaches french as digits and gets the generic
    // phrase. Example: ENOENT gives "No such file or directory", which matches the first entry,
    // followed by " (détail : No such file or directory)".
    return french(english ? QString::fromLatin1(english) : QString::number(error));
}

} // namespace FailureText
