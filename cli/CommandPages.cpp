/*
 * A static table of Page records, each holding a command's name, synopsis lines, one-line summary,
 * description paragraphs, options, exit statuses and an optional note. That table is the single
 * source for the usage text, the --help page, the list of commands, two roff manual pages and a
 * bash completion script. pages() builds the table once; find() and page() look a command up by
 * name, and CommandLine compares the options each command declares with those of its page. The
 * helpers below wrap plain text at 80 columns and escape text for roff before it goes into a
 * manual page.
 */
#include "CommandPages.h"

#include "core/Version.h"

#include <QRegularExpression>
#include <QStringList>

namespace CommandPages
{

namespace
{
// The options that most commands share, written once.
const Option kDossier{"dossier", "DOSSIER",
                      "le dossier de l'application de cette exécution ; il l'emporte sur "
                      "AUTOMAT_HOME. Un texte vide et un dossier qui n'existe pas sont refusés."};
// kDu and kAu are the period bounds shared by rapport, export-ventes, alertes and depassements.
const Option kDu{"du", "JJ/MM/AAAA", "le premier jour de la période."};
const Option kAu{"au", "JJ/MM/AAAA", "le dernier jour de la période."};

// The statuses most pages share: 0 for success and 64 for a usage error, the value
// CommandLine::usageError returns.
const Status kDone{0, "la commande a abouti."};
const Status kUsage{64, "arguments incorrects (option inconnue, valeur ou argument manquant) : "
                        "la raison et l'usage de la commande sont écrits sur la sortie d'erreur."};

// Each entry is filled in field order: name, synopsis lines, summary, description (paragraphs
// separated by a blank line), options, statuses, then an optional note appended to the usage. An
// option whose value name is null is a flag. The order of the entries is the order of the list of
// commands, of the manual's subsections and of the completion cases.
std::vector<Page> makePages()
{
    // Each option list must match exactly what the command declares through CommandLine, with or
    // without a value; an option that is described but not read, or read but not described, stops
    // that command before it parses anything.
    return {
        {"config",
         {"config [--dossier DOSSIER]"},
         "affiche les réglages lus dans automat.ini",
         "Affiche ce que le démarrage tire du dossier de l'application et de son automat.ini "
         "(mots de passe masqués) : pour une base embarquée son fichier, pour un serveur son "
         "nom, sa base et le texte de connexion.",
         {kDossier},
         {kDone,
          {1, "le dossier manque, n'a pas d'automat.ini ou n'est pas accessible en écriture, "
              "le fichier de base nommé par « Fichier » n'existe pas ou n'est pas une base, ou "
              "le fichier des mots de passe est lisible par d'autres."},
          kUsage}},
        {"init-journal",
         {"init-journal [--dossier DOSSIER]"},
         "crée le journal d'erreurs MAINTEN.MDB",
         "Crée le journal d'erreurs MAINTEN.MDB du dossier : les erreurs ne sont journalisées "
         "que lorsque ce fichier existe.",
         {kDossier},
         {kDone, {1, "le journal ne peut pas être créé."}, kUsage}},
        {"ean13",
         {"ean13 CHIFFRES (au plus 12 chiffres)"},
         "code EAN-13 complété et son texte pour police code-barres",
         "Écrit, sur deux lignes, le code EAN-13 complété de sa clé et son texte pour la police "
         "code-barres, pour vérifier les étiquettes des badges.",
         {},
         {kDone, {1, "CHIFFRES n'est pas un numéro EAN-13."}, kUsage}},
        {"lire-badge",
         {"lire-badge [--port N|CHEMIN] [--dossier DOSSIER]"},
         "lit un badge sur le lecteur série (port d'automat.ini sans --port)",
         "Lit un badge sur le lecteur série et écrit son numéro, « ERREUR » quand le lecteur ne "
         "répond pas, ou une ligne vide quand aucun badge n'est présenté.",
         {{"port", "N|CHEMIN",
           "le port série : un numéro n (périphérique /dev/ttyS(n-1)) ou le chemin d'un "
           "périphérique ; sans lui, « BadgeReaderPort » de l'automat.ini du dossier."},
          kDossier},
         {kDone, {1, "le port ne peut pas être ouvert."}, kUsage}},
        {"init-db",
         {"init-db FICHIER [--demo] [--force]", "init-db --serveur-fichier FICHIER|- [--demo]",
          "init-db --serveur \"DSN=...\" | \"Driver=...;Server=...;Database=...\" [--demo]"},
         "crée une base embarquée (avec les données de démonstration), ou la base d'un serveur "
         "PostgreSQL",
         "Crée une base embarquée FICHIER avec son schéma. La base est construite sous le nom "
         "FICHIER.nouveau puis renommée en FICHIER une fois complète : une exécution "
         "interrompue ne laisse aucun FICHIER ou un FICHIER entier. Le fichier n'est lisible "
         "que par son propriétaire (0600) : il contient des numéros de carte entiers.\n\n"
         "Avec --serveur-fichier ou --serveur, crée les tables, vues et fonctions dans la base "
         "vide d'un serveur PostgreSQL joint par un texte de connexion ODBC ou un nom de DSN ; "
         "schéma et données de démonstration en une transaction.",
         {{"demo", nullptr,
           "remplit la base des données de démonstration (articles, machines, salariés, une "
           "année de ventes)."},
          {"force", nullptr, "remplace un FICHIER qui existe déjà."},
          {"serveur-fichier", "FICHIER",
           "lit le texte de connexion dans la première ligne non vide de FICHIER (ou sur "
           "l'entrée standard avec -), pour que son mot de passe ne soit pas sur la ligne de "
           "commande."},
          {"serveur", "CONNEXION", "idem, un DSN ou un texte de connexion sans mot de passe."}},
         {kDone,
          {1, "le fichier existe déjà (sans --force), ou la base ne peut pas être créée."},
          kUsage}},
        {"sql",
         {"sql [--dossier DOSSIER] [--] TEXTE"},
         "exécute un texte T-SQL sur la base du dossier (« -- » avant un texte qui commence "
         "par « -- »)",
         "Exécute un texte T-SQL, tel que les fenêtres l'écrivent, sur la base que nomme "
         "l'automat.ini du dossier (fichier embarqué ou serveur) et écrit les lignes séparées "
         "par des tabulations sous une ligne d'en-tête, ou le nombre de lignes modifiées.\n\n"
         "Un texte qui commence par « -- » (un commentaire d'abord) est pris pour le texte "
         "quand il contient un blanc ou un saut de ligne ; sinon, mettre « -- » devant.",
         {kDossier},
         {kDone, {1, "l'exécution a échoué : « N°: » numéro et description."}, kUsage},
         "  un texte qui commence par « -- » suit « -- », ou tient sur plusieurs lignes\n"},
        {"unzip",
         {"unzip ARCHIVE DOSSIER [--flat] [--no-overwrite]"},
         "extrait une archive zip",
         "Extrait une archive zip dans DOSSIER. Chaque fichier est écrit à côté de sa cible et "
         "renommé une fois complet et sa somme de contrôle vérifiée. Les états vont sur la "
         "sortie standard, les erreurs (« Erreur N : texte ») sur la sortie d'erreur.",
         {{"flat", nullptr, "extrait sans les chemins de l'archive."},
          {"no-overwrite", nullptr, "ne remplace pas un fichier existant (erreur 11)."}},
         {{0, "tout s'est bien passé."},
          {1, "l'archive ne peut pas être lue."},
          {2, "des entrées ont échoué."},
          kUsage}},
        {"zip",
         {"zip ARCHIVE FICHIER... [--comment TEXTE]"},
         "écrit une archive zip",
         "Écrit une archive zip des fichiers (une archive existante est remplacée) ; elle est "
         "écrite à côté de sa cible et renommée à la fin, de sorte qu'un échec garde "
         "l'archive précédente.",
         {{"comment", "TEXTE", "le commentaire de l'archive."}},
         {kDone, {1, "un fichier ne peut pas être lu ou l'archive pas écrite."}, kUsage}},
        {"rapport",
         {"rapport MODELE --table T [--du JJ/MM/AAAA --au JJ/MM/AAAA] [--titre TEXTE] --pdf "
          "FICHIER [--dossier DOSSIER]"},
         "imprime un modèle de rapport en PDF",
         "Imprime en PDF, sans écran, un modèle de rapport du dossier « RPT SQL » (ou le "
         "fichier que MODELE nomme, « .RPT » pouvant être omis) sur la table ou la vue T de la "
         "base. Un modèle des ventes (table CA) demande une période : il est imprimé sur les "
         "ventes de la période, jamais sur ce qu'un rapport précédent a laissé dans CA.",
         {{"table", "T", "la table ou la vue de la base."},
          kDu,
          kAu,
          {"titre", "TEXTE", "le titre du rapport (vide sans lui)."},
          {"pdf", "FICHIER", "le fichier PDF écrit."},
          kDossier},
         {kDone,
          {1, "le modèle manque ou est incorrect, ou la base ou le fichier a échoué."},
          {3, "la période n'a aucune vente : rien n'est écrit, une ligne le dit sur la sortie "
              "d'erreur."},
          {64, "arguments incorrects, ou un modèle des ventes (table CA) sans --du et --au : "
               "période obligatoire."}}},
        {"synchro",
         {"synchro [--dossier DOSSIER]"},
         "récupère et intègre les fichiers de ventes des machines",
         "La synchronisation des ventes sans écran, pour une tâche cron ou un minuteur "
         "systemd : récupère les fichiers de ventes des machines sur le serveur de "
         "synchronisation, les intègre et écrit le résumé.",
         {kDossier},
         {{0, "tout s'est bien passé."},
          {1, "la synchronisation n'a pas pu commencer."},
          {2, "des fichiers ont été laissés pour la prochaine fois."},
          kUsage}},
        {"lire-classeur",
         {"lire-classeur FICHIER [--feuille NOM]"},
         "lit la feuille d'un classeur .xls pour la synchro (flux binaire sur la sortie "
         "standard)",
         "Lit une feuille d'un classeur de ventes et l'écrit, sous une forme binaire propre au "
         "programme, sur la sortie standard, pour la synchronisation qui la lance comme "
         "processus fils. Un fichier qui n'est pas un classeur lisible est dit dans le flux "
         "lui-même.",
         {{"feuille", "NOM", "la feuille lue, « Detail » sans cette option."}},
         {kDone, kUsage}},
        {"export-ventes",
         {"export-ventes --du JJ/MM/AAAA --au JJ/MM/AAAA --xls FICHIER [--dossier DOSSIER]"},
         "exporte les ventes en .xls",
         "Écrit toutes les lignes de ventes de la période dans un classeur .xls, comme "
         "« Export Excel », lisible par son seul propriétaire (0600 : il contient des numéros "
         "de carte entiers), et écrit « n lignes sur k feuilles : FICHIER ». Refusé tant que "
         "« MasqueCB » vaut « OUI » (par défaut).",
         {kDu, kAu, {"xls", "FICHIER", "le classeur écrit."}, kDossier},
         {kDone, {1, "période incorrecte, refus ou échec."}, kUsage}},
        {"init-cp",
         {"init-cp [--dossier DOSSIER] [--force]"},
         "écrit le fichier de codes postaux CP.MDB de démonstration",
         "Écrit dans le dossier un petit fichier de codes postaux CP.MDB de démonstration.",
         {kDossier, {"force", nullptr, "remplace un CP.MDB qui existe déjà."}},
         {kDone, {1, "le fichier existe déjà (sans --force) ou ne peut pas être écrit."}, kUsage}},
        {"alertes",
         {"alertes --du JJ/MM/AAAA --au JJ/MM/AAAA [--dossier DOSSIER]"},
         "recalcule les stocks alertes des articles",
         "Recalcule les stocks alertes des articles d'après la consommation de la période, "
         "comme « Calcul des alertes rupture de stock » (pour un minuteur).",
         {kDu, kAu, kDossier},
         {kDone, {1, "la base a échoué."}, {64, "arguments ou dates incorrects."}}},
        {"depassements",
         {"depassements --du JJ/MM/AAAA --au JJ/MM/AAAA [--pdf FICHIER] [--dossier DOSSIER]"},
         "salariés au-delà de leurs droits",
         "La liste des dépassements de droits de la période, comme le rapport « Dépassements "
         "de droits » la donne : les unités prises par chaque salarié au-delà du droit de son "
         "profil, puis les articles pris hors de son profil, avec leurs valeurs, écrites en "
         "texte.",
         {kDu,
          kAu,
          {"pdf", "FICHIER", "l'imprime aussi d'après « RPT SQL/DepassementsDroits.RPT »."},
          kDossier},
         {kDone,
          {1, "modèle manquant, ou échec de la base ou du fichier."},
          {64, "arguments ou dates incorrects."}}},
        {"commandes",
         {"commandes [--pdf FICHIER] [--xls FICHIER] [--dossier DOSSIER]",
          "commandes --passer [--envoyer] [--pdf-dans DOSSIER] [--dossier DOSSIER]"},
         "proposition de commande aux fournisseurs des articles en alerte (un PDF par "
         "fournisseur), ou les commandes passées",
         "La proposition de commande aux fournisseurs des articles en alerte, moins ce qui est "
         "déjà en commande et pas encore reçu.\n\n"
         "Avec --passer, enregistre la proposition du jour : une commande par fournisseur, une "
         "ligne écrite par commande (numéro, fournisseur, lignes, valeur, date attendue). Les "
         "articles sans fournisseur ne sont pas commandés.",
         {{"pdf", "FICHIER", "un fichier par fournisseur, FICHIER-01.pdf, FICHIER-02.pdf..."},
          {"xls", "FICHIER", "la proposition en classeur .xls."},
          {"passer", nullptr, "enregistre les commandes au lieu de seulement les proposer."},
          {"envoyer", nullptr,
           "avec --passer : envoie à chaque fournisseur le PDF de sa commande par le serveur "
           "SMTP de la section [Messagerie] d'automat.ini ; un fournisseur sans adresse (ou "
           "l'absence de serveur) a son PDF écrit dans le dossier de --pdf-dans."},
          {"pdf-dans", "DOSSIER",
           "dossier des PDF non envoyés (par défaut le dossier courant ; seulement avec "
           "--envoyer)."},
          kDossier},
         {kDone,
          {1, "modèle manquant, ou échec de la base, d'un fichier ou d'un envoi (les commandes "
              "déjà enregistrées le restent, le PDF non envoyé est dans le dossier de "
              "--pdf-dans)."},
          kUsage},
         "  --pdf : un fichier par fournisseur, FICHIER-01.pdf, FICHIER-02.pdf...\n"},
        {"reception",
         {"reception --commande N [--article REF --unites U]... [--dossier DOSSIER]",
          "reception --commande N --annuler [--dossier DOSSIER]"},
         "réception d'une commande fournisseur dans le stock",
         "Reçoit une commande fournisseur dans le stock, en une transaction : les entrées de "
         "stock et le journal des mouvements comme une entrée manuelle (le numéro de la "
         "commande dans le commentaire), les unités reçues des lignes et le nouvel état de la "
         "commande. Sans --article, toutes les lignes sont reçues entières. Avec --annuler, "
         "annule la commande ou ce qu'il en reste.",
         {{"commande", "N", "le numéro de la commande."},
          {"article", "REF",
           "un article de la commande ; suivi de --unites (répétable, autant de --unites que "
           "de --article)."},
          {"unites", "U",
           "les unités reçues de l'article qui précède (0 ou plus que commandé "
           "possible)."},
          {"annuler", nullptr, "annule la commande, ou ce qu'il en reste."},
          kDossier},
         {kDone,
          {1, "refusé (commande inexistante, déjà reçue ou annulée, article absent de la "
              "commande, ligne déjà reçue) ou échec de la base : rien n'est écrit."},
          kUsage}},
        {"tournee",
         {"tournee --machines N[,N...] --pdf FICHIER [--xls FICHIER] [--dossier DOSSIER]"},
         "préparation de tournée des machines",
         "La « Préparation de tournée » des machines nommées, dans cet ordre, comme le tableau "
         "de bord la prépare : la liste des articles à emporter avec le stock central et les "
         "manques en gras, puis une page par machine avec ses lignes de remplissage, en PDF ; "
         "écrit les pages et les unités à apporter.",
         {{"machines", "N,N", "les numéros des machines, dans l'ordre de la tournée."},
          {"pdf", "FICHIER", "le PDF écrit."},
          {"xls", "FICHIER", "la même liste en classeur .xls."},
          kDossier},
         {kDone,
          {1, "la base ou un fichier a échoué."},
          {2, "des machines ne peuvent pas être disposées et ont été laissées de côté : "
              "« Machines non préparées : ... » sur la feuille et la sortie d'erreur."},
          {64, "arguments incorrects (une machine inconnue comprise)."}}},
        {"previsions",
         {"previsions [--jours N] [--au JJ/MM/AAAA] [--le JJ/MM/AAAA] [--dossier DOSSIER]"},
         "date à laquelle chaque machine sera vide, et machines silencieuses",
         "Une ligne d'en-tête (NoMachine, Emplacement, VideLe, Reference, Jours, Etat), puis "
         "une ligne par machine, colonnes séparées par des tabulations, dans l'ordre du tableau "
         "de bord : la date de la première position vide, l'article qui se vide le premier, le "
         "nombre de jours, et « silencieuse » (la date au rythme d'avant son silence), « sans "
         "identifiant » ou « non calculable : » et sa raison.",
         {{"jours", "N",
           "nombre de jours entiers de ventes qui font la vitesse de vente (par défaut « Jours » "
           "de la section [Prevision] d'automat.ini, 28)."},
          {"au", "JJ/MM/AAAA",
           "seulement les machines vides au plus tard ce jour-là (la tournée du tableau de bord "
           "et le résumé en prennent trois jours après aujourd'hui)."},
          {"avant", "JJ/MM/AAAA",
           "l'ancienne écriture, gardée pour les scripts : les machines vides avant ce jour "
           "(« --avant 18/12/2026 » vaut « --au 17/12/2026 »)."},
          {"le", "JJ/MM/AAAA",
           "la prévision comme si l'on était ce jour-là (par défaut "
           "aujourd'hui)."},
          kDossier},
         {kDone, {1, "la base a échoué."}, {64, "arguments incorrects (nombre de jours, date)."}}},
        {"resume",
         {"resume --mail ADRESSE[,ADRESSE] [--le JJ/MM/AAAA] [--dossier DOSSIER]",
          "resume --pdf FICHIER [--le JJ/MM/AAAA] [--dossier DOSSIER]"},
         "résumé du jour envoyé par messagerie ou écrit en PDF",
         "Le résumé du jour : machines silencieuses, machines vides au plus tard dans 3 jours "
         "(la tournée du tableau de bord) et ce qu'il faut apporter, machines non calculables, "
         "articles sous leur niveau d'alerte, propositions de commande, "
         "commandes fournisseurs en retard.",
         {{"mail", "ADRESSE",
           "envoie le résumé (adresses séparées par des virgules) par le serveur SMTP de la "
           "section [Messagerie] d'automat.ini : le texte dans le corps du message, le PDF en "
           "pièce jointe."},
          {"pdf", "FICHIER", "écrit le PDF sans l'envoyer."},
          {"le", "JJ/MM/AAAA", "le résumé de ce jour-là (par défaut aujourd'hui)."},
          kDossier},
         {kDone,
          {1, "la base, le PDF ou l'envoi a échoué, ou aucun serveur de messagerie n'est "
              "configuré."},
          {64, "arguments incorrects (ni --mail ni --pdf, ou les deux ; adresse ou date "
               "incorrecte)."}}},
        {"sauvegarde",
         {"sauvegarde FICHIER [--dossier DOSSIER]"},
         "copie cohérente de la base embarquée, même pendant son utilisation",
         "Une copie cohérente de la base embarquée, prise pendant que le programme tourne : "
         "écrite à côté de FICHIER, vérifiée, puis renommée sur FICHIER, laissé tel quel quand "
         "quelque chose échoue (disque plein compris).",
         {kDossier},
         {{0, "la copie est en place."},
          {1, "la copie a échoué."},
          {64, "arguments incorrects, ou base sur un serveur (ses propres outils la "
               "sauvegardent, pg_dump pour PostgreSQL)."}}},
        {"verifier",
         {"verifier [FICHIER] [--dossier DOSSIER]"},
         "vérifie l'intégrité de la base embarquée (ou d'une copie)",
         "Vérifie l'intégrité de la base embarquée du dossier (ou de FICHIER, une sauvegarde "
         "par exemple), index sur le texte compris, et écrit une ligne par problème.",
         {kDossier},
         {{0, "la base est saine."},
          {1, "la base a des problèmes ou ne peut pas être lue."},
          {64, "arguments incorrects, ou base sur un serveur."}}},
    };
}

// Every text of the table is UTF-8 source text, so its accents survive the conversion.
QString text(const char* s)
{
    return QString::fromUtf8(s);
}

// The option as written on the command line: "--du JJ/MM/AAAA" for a value option, "--force" for a
// flag.
QString dashed(const Option& o)
{
    QString s = QStringLiteral("--") + text(o.name);
    if (o.value)
        s += u' ' + text(o.value);
    return s;
}

// Wraps a paragraph at 80 columns behind an indentation.
QString wrapped(const QString& paragraph, int indent)
{
    // The padding repeated at the start of every line.
    const QString pad(indent, u' ');
    QString out = pad;
    int column = indent;
    // Splits on single spaces and drops the empty pieces, so runs of spaces collapse; a line break
    // inside the paragraph stays inside its word.
    for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
        // The first word of a line never breaks, even when it is longer than the line; a later
        // word that would pass column 80 opens a new line. With indent 6 and column 77, a 3-letter
        // word needs 77 + 1 + 3 = 81, so it moves down and ends at column 9.
        if (column > indent && column + 1 + word.size() > 80) {
            out += u'\n' + pad;
            column = indent;
        } else if (column > indent) {
            out += u' ';
            ++column;
        }
        out += word;
        column += int(word.size());
    }
    // An empty paragraph still gives the padding and a newline.
    return out + u'\n';
}

// Text for roff: no escape, no request at a line start, and hyphens that stay hyphens.
QString roff(const QString& s)
{
    QString r = s;
    // Backslashes become \e before hyphens become \-, so the backslashes added for hyphens are not
    // escaped again: "a-b\c" gives "a\-b\ec".
    r.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
    // A "." or "'" at the start of any line would be read as a request, so the zero-width \& is
    // put before it: ".RPT" becomes "\&.RPT".
    r.replace(QRegularExpression(QStringLiteral("^([.'])"), QRegularExpression::MultilineOption),
              QStringLiteral("\\&\\1"));
    return r;
}

// Each paragraph separated by a blank line becomes its own escaped .PP paragraph.
QString roffParagraphs(const char* s)
{
    QString out;
    for (const QString& p : text(s).split(QStringLiteral("\n\n")))
        out += QStringLiteral(".PP\n") + roff(p) + u'\n';
    return out;
}

// The .TH line carries the upper-cased name, section 1, an empty date field, "automat" followed by
// the version as the source, and the manual's title; ".nh" turns hyphenation off for the whole
// page.
QString header(const char* name)
{
    // No hyphenation: a name cut in two cannot be searched for.
    return QStringLiteral(".TH %1 1 \"\" \"automat %2\" \"Commandes utilisateur\"\n.nh\n")
        .arg(text(name).toUpper(), QString::fromLatin1(AUTOMAT_VERSION));
}

// The last line of the VOIR AUSSI section of both manual pages.
const char* const kGuideText =
    "le guide de l'utilisateur en français : /usr/share/doc/automat/guide/index.md.";

// The folder rule, shared by the descriptions of both manual pages.
const char* const kFolderText =
    "Le dossier de l'application est celui que nomme --dossier, sinon la variable "
    "AUTOMAT_HOME, sinon $XDG_DATA_HOME/automat (~/.local/share/automat) pour un programme "
    "installé, ou le dossier du fichier du programme pour une copie qui n'est pas installée.";

// A path and its description for the FICHIERS section.
struct File {
    const char* path;
    const char* text;
};
// Listed in this order in both manual pages by roffFilesAndEnvironment().
const std::vector<File> kFiles = {
    {"automat.ini", "la configuration du dossier de l'application, lue au démarrage."},
    {"automat-secrets.ini", "le magasin protégé des mots de passe."},
    {"MAINTEN.MDB", "le journal d'erreurs (créé par init-journal)."},
    {"CP.MDB", "les codes postaux (init-cp en écrit un de démonstration)."},
    {"RPT SQL/", "les modèles de rapport et DotationMO.xls, l'en-tête du classeur des "
                 "dotations."},
    {"image/", "les images des articles."},
    {"~/.config/automat/resume.conf", "les adresses du résumé du jour envoyé par le minuteur "
                                      "automat-resume (AUTOMAT_RESUME_MAIL=adresse,adresse)."},
    {"/usr/lib/systemd/user/automat-synchro.timer, automat-alertes.timer, automat-resume.timer",
     "les minuteurs de l'utilisateur (synchronisation toutes les 15 minutes, stocks alertes "
     "la nuit, résumé du jour le matin) et leurs services ; systemctl --user enable --now "
     "automat-synchro.timer les met en marche."},
    {"/usr/share/doc/automat/guide/index.md", "le guide de l'utilisateur, en français, page par "
                                              "tâche ; installation.md et configuration.md "
                                              "à côté."},
    {"/usr/share/automat/rpt/", "les modèles de rapport installés, à copier dans « RPT SQL »."},
    {"/usr/share/automat/schema/", "les schémas d'une nouvelle base (SQLite, SQL Server, "
                                   "PostgreSQL)."},
    {"/usr/lib/automat/automat_sqlite.so", "l'extension SQLite qui ouvre la base embarquée "
                                           "dans d'autres outils (sqlite3)."},
};

QString roffFilesAndEnvironment()
{
    // Each variable is a .TP entry with a bold name; the LANG line switches fonts with \fR and \fB
    // so that the three names are bold and the commas between them roman.
    QString out = QStringLiteral(".SH ENVIRONNEMENT\n.TP\n.B AUTOMAT_HOME\n") +
                  roff(text("le dossier de l'application, quand il est défini.")) +
                  QStringLiteral("\n.TP\n.B XDG_DATA_HOME\n") +
                  roff(text("la racine du dossier de l'application d'un programme installé "
                            "sans AUTOMAT_HOME.")) +
                  QStringLiteral("\n.TP\n.B LANG\\fR, \\fBLC_NUMERIC\\fR, \\fBLC_ALL\n") +
                  roff(text("le séparateur décimal des champs numériques ; « , » sans eux.")) +
                  QStringLiteral("\n.SH FICHIERS\n");
    // Paths in italics, each followed by its escaped description.
    for (const File& f : kFiles)
        out += QStringLiteral(".TP\n.I ") + roff(text(f.path)) + u'\n' + roff(text(f.text)) + u'\n';
    return out;
}
} // namespace

// Built once, on the first call, in a function-local static. The references and pointers handed
// out by find() and page() stay valid to the end of the program, and CommandLine keeps such a
// pointer.
const std::vector<Page>& pages()
{
    static const std::vector<Page> all = makePages();
    return all;
}

const Page* find(QStringView name)
{
    // Linear search where the first match wins; the name is compared as Latin-1, which covers the
    // plain ASCII names of the table.
    for (const Page& p : pages())
        if (name == QLatin1StringView(p.name))
            return &p;
    // nullptr for a name that is not in the table.
    return nullptr;
}

const Page& page(const char* name)
{
    const Page* p = find(QString::fromLatin1(name));
    // A command whose page is missing from the table stops the program at once; this is a mismatch
    // inside the program, not an error by the user.
    if (!p)
        qFatal("automat-cmd : la commande « %s » n'a pas de page", name);
    return *p;
}

QString usage(const Page& page)
{
    QString out;
    // The first line starts with "usage : " and the following ones are padded with 8 spaces, the
    // width of that prefix, so every "automat-cmd" lines up.
    for (const char* line : page.synopsis)
        out += (out.isEmpty() ? QStringLiteral("usage : ") : QStringLiteral("        ")) +
               QStringLiteral("automat-cmd ") + text(line) + u'\n';
    // The note is appended verbatim, so it carries its own indentation and final newline.
    if (page.usageNote)
        out += text(page.usageNote);
    return out;
}

QString help(const Page& page)
{
    // Layout: the usage and a blank line, then each description paragraph wrapped at column 0 and
    // followed by a blank line, then the options, then the statuses.
    QString out = usage(page) + u'\n';
    for (const QString& p : text(page.description).split(QStringLiteral("\n\n")))
        out += wrapped(p, 0) + u'\n';
    // Pages without options, such as ean13, get no "Options :" heading at all.
    if (!page.options.empty()) {
        out += QStringLiteral("Options :\n");
        for (const Option& o : page.options)
            out += QStringLiteral("  ") + dashed(o) + u'\n' + wrapped(text(o.text), 6);
        out += u'\n';
    }
    out += QStringLiteral("État de sortie :\n");
    for (const Status& s : page.statuses)
        out += wrapped(QString::number(s.code) + QStringLiteral(" : ") + text(s.text), 2);
    return out;
}

QString overview()
{
    // A title line with the version, then for each page every synopsis line indented by 2 and the
    // summary wrapped at 6.
    QString out = QStringLiteral("automat-cmd %1 : outils en ligne de commande\n")
                      .arg(QString::fromLatin1(AUTOMAT_VERSION));
    for (const Page& p : pages()) {
        // front() needs at least one synopsis line, and every page in the table has one.
        out += QStringLiteral("  ") + text(p.synopsis.front()) + u'\n';
        for (std::size_t i = 1; i < p.synopsis.size(); ++i)
            out += QStringLiteral("  ") + text(p.synopsis[i]) + u'\n';
        out += wrapped(text(p.summary), 6);
    }
    out += QStringLiteral("« automat-cmd COMMANDE --help » affiche la page d'une commande, "
                          "« man automat-cmd » le manuel.\n");
    return out;
}

// The manual page of automat-cmd: NOM, SYNOPSIS and DESCRIPTION, one .SS subsection per page with
// its synopsis, description, options and statuses, then the general options and statuses, the
// environment and files, and VOIR AUSSI.
QString commandManPage()
{
    QString out = header("automat-cmd");
    // The literal roff parts are written already escaped, with \- for each hyphen; only the
    // table's texts go through roff().
    out += QStringLiteral(".SH NOM\nautomat\\-cmd \\- ") +
           roff(text("outils en ligne de commande du programme automat")) + u'\n';
    out += QStringLiteral(".SH SYNOPSIS\n");
    // .B sets the program name in bold and .I the command in italics; .br ends each synopsis line.
    out += QStringLiteral(".B automat\\-cmd\n.I COMMANDE\n[\\fIARGUMENTS\\fR]\n.br\n");
    out += QStringLiteral(".B automat\\-cmd\n.I COMMANDE\n\\-\\-help\n.br\n");
    out += QStringLiteral(".B automat\\-cmd \\-\\-help\n");
    out += QStringLiteral(".SH DESCRIPTION\n");
    out += roffParagraphs(
        "automat-cmd est le compagnon en ligne de commande du programme de bureau automat, "
        "pour les installateurs, le support et les minuteurs : chaque commande fait sans "
        "écran ce qu'une fenêtre du programme fait.\n\n");
    out += roffParagraphs(kFolderText);
    out += QStringLiteral(".SH COMMANDES\n");
    for (const Page& p : pages()) {
        // Page names go through roff() as well, so the hyphen in "init-db" is written as \-.
        out += QStringLiteral(".SS %1\n").arg(roff(text(p.name)));
        for (const char* line : p.synopsis)
            out +=
                QStringLiteral(".B automat\\-cmd\n") + roff(text(line)) + QStringLiteral("\n.br\n");
        // The description gets the same split into paragraphs as in help().
        out += roffParagraphs(p.description);
        // Options become .TP tagged paragraphs: the dashed form in bold, with its text below.
        for (const Option& o : p.options)
            out +=
                QStringLiteral(".TP\n.B ") + roff(dashed(o)) + u'\n' + roff(text(o.text)) + u'\n';
        out += QStringLiteral(".PP\n") + roff(text("État de sortie :")) + u'\n';
        for (const Status& s : p.statuses)
            out += QStringLiteral(".TP\n.B %1\n").arg(s.code) + roff(text(s.text)) + u'\n';
    }
    // --help is the only option of automat-cmd itself; no page lists it among its options.
    out += QStringLiteral(".SH OPTIONS\n.TP\n.B \\-\\-help\n") +
           roff(text("après une commande, sa page ; seule, la liste des commandes.")) + u'\n';
    out += QStringLiteral(".SH \"ÉTAT DE SORTIE\"\n");
    // The exit statuses of automat-cmd as a whole; 2 names the three commands whose pages have a
    // partial-success status.
    const std::vector<Status> general = {
        {0, "la commande a abouti (et --help)."},
        {1, "la commande a échoué ; la raison est sur la sortie d'erreur."},
        {2, "la commande a abouti en partie (unzip, synchro, tournee)."},
        {64, "commande inconnue, arguments incorrects, ou aucune commande."}};
    for (const Status& s : general)
        out += QStringLiteral(".TP\n.B %1\n").arg(s.code) + roff(text(s.text)) + u'\n';
    // The same environment and files section as in programManPage().
    out += roffFilesAndEnvironment();
    out += QStringLiteral(".SH \"VOIR AUSSI\"\n.BR automat (1),\n.BR sqlite3 (1),\n") +
           roff(text(kGuideText)) + u'\n';
    return out;
}

// The manual page of the desktop program. It shares the folder rule, environment and files with
// automat-cmd's page, but it has its own synopsis, options and statuses and no Page in the table.
QString programManPage()
{
    QString out = header("automat");
    out += QStringLiteral(".SH NOM\nautomat \\- ") +
           roff(text("gestion d'un parc de distributeurs automatiques et de casiers")) + u'\n';
    // The font switches keep --dossier bold and DOSSIER italic inside the brackets.
    out += QStringLiteral(".SH SYNOPSIS\n.B automat\n[\\fB\\-\\-dossier\\fR \\fIDOSSIER\\fR]\n");
    out += QStringLiteral(".SH DESCRIPTION\n");
    out += roffParagraphs(
        "automat est le programme de bureau de la gestion des distributeurs automatiques : "
        "catalogue des articles et stock central, implantation de chaque machine, feuilles de "
        "remplissage et étiquettes, ventes remontées par les machines, rapports, journal des "
        "ventes et distribution des équipements de protection aux salariés.\n\n"
        "Il demande une session graphique. Une seule copie tourne à la fois pour un dossier de "
        "l'application : une seconde copie sur le même dossier le dit et s'arrête ; une copie "
        "sur un autre dossier démarre.\n\n"
        "Au premier démarrage sur un dossier sans automat.ini, il le dit et propose de le "
        "préparer avec la base de démonstration ou une base vide (base.sqlite, les modèles "
        "dans « RPT SQL », automat.ini, le journal d'erreurs), ou de choisir le dossier d'un "
        "poste déjà préparé.");
    out += roffParagraphs(kFolderText);
    out += QStringLiteral(".SH OPTIONS\n.TP\n.BI \\-\\-dossier \" DOSSIER\"\n") +
           roff(text("le dossier de l'application de cette exécution ; il l'emporte sur "
                     "AUTOMAT_HOME. Un texte vide et un dossier qui n'existe pas sont refusés "
                     "(état 64).")) +
           QStringLiteral("\n.TP\n.B \\-\\-help\n") + roff(text("l'usage.")) + u'\n';
    out += QStringLiteral(".SH \"ÉTAT DE SORTIE\"\n");
    // The desktop program's statuses are written here, since it has no Page to hold them.
    const std::vector<Status> statuses = {
        {0, "le programme a été quitté."},
        {1, "aucune base n'a pu être ouverte, le mot de passe a été refusé, ou le dossier n'a "
            "pas été préparé au premier démarrage."},
        {2, "aucun écran (ni DISPLAY ni WAYLAND_DISPLAY), ou l'écran nommé ne répond pas ; "
            "le message le dit en une ligne."},
        {3, "une autre copie tourne déjà sur ce dossier de l'application ; le message le "
            "dit."},
        {64, "arguments incorrects : la raison, puis l'usage."}};
    for (const Status& s : statuses)
        out += QStringLiteral(".TP\n.B %1\n").arg(s.code) + roff(text(s.text)) + u'\n';
    out += roffFilesAndEnvironment();
    out += QStringLiteral(".SH \"VOIR AUSSI\"\n.BR automat\\-cmd (1),\n") + roff(text(kGuideText)) +
           u'\n';
    return out;
}

// A bash completion script generated from the table, so a new command or option shows up without
// editing the script.
QString bashCompletion()
{
    QString commands;
    QString cases;
    for (const Page& p : pages()) {
        // The command names, separated by spaces, offered together with --help at the first word.
        commands += (commands.isEmpty() ? QString() : QStringLiteral(" ")) + text(p.name);
        // Every option of the page is offered, plus --help.
        QString options = QStringLiteral("--help");
        QString values;
        for (const Option& o : p.options) {
            options += QStringLiteral(" --") + text(o.name);
            // values lists the options that take a value, separated by "|": "--du|--au|--dossier"
            // for alertes.
            if (o.value)
                values += (values.isEmpty() ? QString() : QStringLiteral("|")) +
                          QStringLiteral("--") + text(o.name);
        }
        // One case branch per command, setting options and values for the rest of the script.
        cases += QStringLiteral("    %1) options=\"%2\" values=\"%3\" ;;\n")
                     .arg(text(p.name), options, values);
    }
    // The two-argument arg() fills %1 and %2 in a single pass, so a "%" inside the generated cases
    // is not replaced again. In the script, prev is a value option when "|$values|" contains
    // "|$prev|": with values "--du|--au", "--du" matches but "--d" does not. --dossier then
    // completes folders and other value options complete files; a word starting with "-" completes
    // options, and any other word completes files. A command missing from the case list gets no
    // completion.
    return QStringLiteral("# bash completion of automat-cmd, written from its pages\n"
                          "_automat_cmd()\n"
                          "{\n"
                          "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                          "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                          "    COMPREPLY=($(compgen -W \"%1 --help\" -- \"$cur\"))\n"
                          "    return\n"
                          "  fi\n"
                          "  local options values\n"
                          "  case ${COMP_WORDS[1]} in\n"
                          "%2"
                          "    *) return ;;\n"
                          "  esac\n"
                          "  # After an option that takes a value: a file or a folder.\n"
                          "  if [ -n \"$values\" ] && [[ \"|$values|\" == *\"|$prev|\"* ]]; then\n"
                          "    if [ \"$prev\" = --dossier ]; then\n"
                          "      COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                          "    else\n"
                          "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                          "    fi\n"
                          "    return\n"
                          "  fi\n"
                          "  if [[ \"$cur\" == -* ]]; then\n"
                          "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
                          "  else\n"
                          "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                          "  fi\n"
                          "}\n"
                          "complete -o filenames -F _automat_cmd automat-cmd\n")
        .arg(commands, cases);
}

} // namespace CommandPages
