/*
 * Handles a start on a folder with no automat.ini. offer() explains why the folder is not ready
 * and, by the user's answer, prepares it with demonstration or empty data or lets the user pick a
 * folder already prepared. prepare() leaves automat.ini for last, so a failure on the way leaves a
 * folder that isPrepared() still rejects, and the next start offers again. Each failure in
 * prepare() throws AppException with the folder and the reason; offer() shows it and returns the
 * empty text, which means the program ends.
 */
#include "FolderSetup.h"

#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/schema/DemoData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

namespace
{
const QString kIni = QStringLiteral("automat.ini");
const QString kBase = QStringLiteral("base.sqlite");
} // namespace

FolderSetup::FolderSetup(Ui& ui, QString folder, QString templates)
    : m_ui(ui), m_folder(std::move(folder)), m_templates(std::move(templates))
{
}

bool FolderSetup::isPrepared(const QString& folder)
{
    // Only the presence of the ini counts; its content is not read here.
    return FnZidurad::FileExists(folder, kIni);
}

QString FolderSetup::installedTemplates()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/automat/rpt"));
}

QString FolderSetup::notPreparedText(const QString& folder)
{
    return QStringLiteral("Le dossier de l'application « %1 » n'est pas préparé : %2 (son "
                          "fichier automat.ini manque), le programme ne sait pas quelle base "
                          "ouvrir.")
        .arg(folder, QFileInfo(folder).isDir() ? QStringLiteral("il existe mais n'a pas de "
                                                                "configuration")
                                               : QStringLiteral("il n'existe pas"));
}

QString FolderSetup::offer()
{
    const Ui::Answer answer = m_ui.message(
        notPreparedText(m_folder) +
            QStringLiteral("\n\nOui : préparer ce dossier avec la base de démonstration (pour "
                           "essayer le programme).\nNon : le préparer avec une base vide (pour "
                           "un poste réel).\nAnnuler : choisir le dossier d'un poste déjà "
                           "préparé.\n\nUn poste sur un serveur PostgreSQL ou SQL Server se "
                           "prépare avec automat-cmd (voir le guide, « Installer le "
                           "programme »)."),
        QStringLiteral("Premier démarrage"), Ui::Icon::Question, Ui::Buttons::YesNoCancel);
    // Cancel skips preparation and goes to choosing a prepared folder; Yes means demonstration
    // data, No an empty base.
    if (answer == Ui::Answer::Cancel)
        return chooseExisting();
    const bool demo = answer == Ui::Answer::Yes;
    try {
        prepare(m_folder, m_templates, demo);
    } catch (const AppException& e) {
        m_ui.message(QStringLiteral("Le dossier « %1 » n'a pas pu être préparé : %2\nLe "
                                    "programme va se terminer.")
                         .arg(m_folder, e.description()),
                     QStringLiteral("Erreur"), Ui::Icon::Critical);
        return QString();
    }
    m_ui.message(
        QStringLiteral("Le dossier « %1 » est prêt : %2 « %3 », nommée dans "
                       "automat.ini.")
            .arg(m_folder,
                 demo ? QStringLiteral("base de démonstration") : QStringLiteral("base vide"),
                 QDir(m_folder).filePath(kBase)),
        QStringLiteral("Premier démarrage"), Ui::Icon::Information);
    return m_folder;
}

QString FolderSetup::chooseExisting()
{
    const QString chosen = m_ui.folderName(
        QStringLiteral("Dossier d'un poste préparé (avec son automat.ini)"), QDir::homePath());
    // An empty name means the user dismissed the folder picker.
    if (chosen.isEmpty())
        return QString();
    // A chosen folder without automat.ini is refused rather than prepared; the user has to restart
    // to prepare one.
    if (!isPrepared(chosen)) {
        m_ui.message(QStringLiteral("Le dossier « %1 » n'a pas d'automat.ini : ce n'est pas le "
                                    "dossier d'un poste préparé. Le programme va se terminer ; "
                                    "relancez-le pour préparer un dossier.")
                         .arg(chosen),
                     QStringLiteral("Erreur"), Ui::Icon::Warning);
        return QString();
    }
    // The choice is not stored; the message tells the user how to reach the same folder on later
    // starts.
    m_ui.message(QStringLiteral("Le programme s'ouvre sur « %1 ». Pour qu'il l'ouvre à chaque "
                                "fois, lancez « automat --dossier %1 », ou définissez "
                                "AUTOMAT_HOME=%1 dans la session.")
                     .arg(chosen),
                 QStringLiteral("Premier démarrage"), Ui::Icon::Information);
    return chosen;
}

void FolderSetup::prepare(const QString& folder, const QString& templates, bool demo)
{
    // fail() always throws, so each call ends prepare() at that point; the error number is
    // FileNotFound whatever the cause.
    const auto fail = [&folder](const QString& why) {
        throw AppException(ErrorNumbers::FileNotFound,
                           QStringLiteral("« %1 » : %2").arg(folder, why));
    };
    // Refusing a prepared folder keeps an existing automat.ini and its base from being replaced.
    if (isPrepared(folder))
        fail(QStringLiteral("il a déjà un automat.ini"));
    QDir dir(folder);
    // mkpath creates the folder, any missing parents and the "RPT SQL" subfolder in one call.
    if (!dir.mkpath(QStringLiteral("RPT SQL")))
        fail(QStringLiteral("le dossier ne peut pas être créé (droits de son dossier parent ?)"));
    // The templates a workstation may change without touching the installed ones.
    const QDir from(templates);
    // A missing templates folder is not an error; the folder is then prepared without templates.
    if (from.exists())
        for (const QString& name : from.entryList(QDir::Files)) {
            const QString target = dir.filePath(QStringLiteral("RPT SQL/") + name);
            // A template already in place is kept, so a second run after a half-finished
            // preparation does not overwrite copies the workstation has changed; only a failed
            // copy of a missing template stops the preparation.
            if (!QFileInfo::exists(target) && !QFile::copy(from.filePath(name), target))
                fail(QStringLiteral("le modèle « %1 » ne peut pas être copié").arg(name));
        }
    // Built beside its place and renamed once whole, as init-db does.
    const QString base = dir.filePath(kBase);
    // An existing base is kept as it is, e.g. one left by an earlier run that failed only at
    // automat.ini.
    if (!QFileInfo::exists(base)) {
        const QString partial = base + QStringLiteral(".nouveau");
        // Leftovers of an interrupted build, with their -wal and -shm side files, are removed
        // first, so the new base starts empty.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(partial + suffix);
        {
            auto db = Database::createFile(partial);
            if (demo)
                DemoData::fill(*db);
        }
        // base.sqlite appears only once it is whole; a failed rename leaves only the .nouveau
        // file, which the next attempt removes.
        if (!QFile::rename(partial, base))
            fail(QStringLiteral("la base ne peut pas être renommée en « %1 »").arg(base));
    }
    // Written last: a folder half prepared is offered again at the next start.
    QSaveFile ini(dir.filePath(kIni));
    if (!ini.open(QIODevice::WriteOnly))
        fail(QStringLiteral("automat.ini ne peut pas être écrit"));
    // The ini names the base by its file name, base.sqlite, under the section "Base de donnée".
    ini.write(QStringLiteral("[Base de donnée]\nFichier=%1\n").arg(kBase).toUtf8());
    if (!ini.commit())
        fail(QStringLiteral("automat.ini ne peut pas être écrit"));
    ErrorReport::CreateErrorLog(folder);
}
