#include "CommandLine.h"
#include "Commands.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Credentials.h"
#include "core/FnZidurad.h"
#include "core/ProcessLimits.h"
#include "core/Secrets.h"
#include "core/db/Database.h"
#include "core/schema/DemoData.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace Commands
{

std::unique_ptr<Database> openDatabase(const AppSettings& settings)
{
    const Secrets secrets = Secrets::load(settings.ApplicationFolder);
    // A secrets file set aside leaves the demo passwords in use: the user is told which
    // file and why, or the refusal of the database would say nothing useful.
    if (!secrets.warning.isEmpty())
        QTextStream(stderr) << secrets.warning << '\n';
    ProcessLimits::filesLikeDatabase(settings.DatabaseFile);
    return Database::open(settings, Credentials::from(settings, secrets));
}

Database::Connector connectorOf(const AppSettings& settings)
{
    ProcessLimits::filesLikeDatabase(settings.DatabaseFile);
    return Database::connector(
        settings, Credentials::from(settings, Secrets::load(settings.ApplicationFolder)));
}

namespace
{

// The schema in the empty database of a PostgreSQL server; the demo data with --demo.
int initServer(const QString& connection, bool demo)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A bare DSN name is a connection text too.
    const QString text =
        connection.contains(u'=') ? connection : QStringLiteral("DSN=%1").arg(connection);
    try {
        DemoData::Counts c;
        auto db = Database::createOnServer(text, [&](Database& created) {
            if (demo)
                c = DemoData::fill(created);
        });
        if (demo)
            out << "Base de démonstration créée sur le serveur (" << c.articles << " articles, "
                << c.employees << " salariés, " << c.sales << " ventes, " << c.saleLines
                << " lignes de vente)\n";
        else
            out << "Base créée sur le serveur\n";
    } catch (const AppException& e) {
        // The connection text may hold a password: never shown.
        err << "N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

// Creates an embedded database with the schema, and the demo data with --demo; with
// --serveur, the schema on a PostgreSQL server.
int initDb(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("init-db"));
    cl.flag(QStringLiteral("demo"))
        .flag(QStringLiteral("force"))
        .option(QStringLiteral("serveur"), QStringLiteral("CONNEXION"))
        .option(QStringLiteral("serveur-fichier"), QStringLiteral("FICHIER"));
    if (!cl.parse(args, 0, 1) ||
        (cl.values(QStringLiteral("serveur")).size() + cl.values("serveur-fichier").size() > 1 &&
         !cl.refuse(QStringLiteral("un seul --serveur ou --serveur-fichier"))))
        return cl.usageError();
    const QString file = cl.positional().value(0);
    QString server = cl.value(QStringLiteral("serveur"));
    const bool demo = cl.isSet(QStringLiteral("demo"));
    const bool force = cl.isSet(QStringLiteral("force"));
    const bool onServer = cl.isSet(QStringLiteral("serveur")) || cl.isSet("serveur-fichier");
    if (cl.isSet(QStringLiteral("serveur-fichier"))) {
        // The text with its password stays out of the command line, which any local user
        // reads in /proc: the first non-empty line of the file, or of standard input.
        const QString source = cl.value(QStringLiteral("serveur-fichier"));
        QFile in;
        const bool opened = source == QLatin1String("-")
                                ? in.open(stdin, QIODevice::ReadOnly)
                                : (in.setFileName(source), in.open(QIODevice::ReadOnly));
        if (!opened) {
            err << "Le fichier « " << source << " » ne peut pas être lu : " << in.errorString()
                << '\n';
            return 1;
        }
        while (server.isEmpty()) {
            const QByteArray line = in.readLine(65536);
            if (line.isEmpty())
                break;
            server = QString::fromUtf8(line).trimmed();
        }
        if (server.isEmpty()) {
            err << "Aucun texte de connexion dans « " << source << " ».\n";
            return 1;
        }
    }
    if (onServer && file.isEmpty() && !force && !server.trimmed().isEmpty())
        return initServer(server, demo);
    if (file.isEmpty() || onServer)
        return cl.usageError(onServer ? QStringLiteral("FICHIER ne va pas avec --serveur ni "
                                                       "--serveur-fichier")
                                      : QStringLiteral("il manque FICHIER"));
    const bool replacing = QFile::exists(file);
    if (replacing && !force) {
        err << "Le fichier « " << file << " » existe déjà : rien n'est écrasé sans --force.\n";
        return 1;
    }
    // The new database is built beside its place and renamed there once complete: a
    // killed run leaves either nothing or a whole database (and a replaced file stays
    // whole until its successor is ready).
    const QString target = file + QStringLiteral(".nouveau");
    const auto removeDatabase = [](const QString& path) {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")})
            QFile::remove(path + suffix);
    };
    // What an earlier killed run left behind.
    removeDatabase(target);
    QElapsedTimer timer;
    timer.start();
    QString done;
    try {
        auto db = Database::createFile(target);
        if (demo) {
            const DemoData::Counts c = DemoData::fill(*db);
            done = QStringLiteral(
                       "Base de démonstration créée : %1 (%2 articles, %3 salariés, %4 ventes, "
                       "%5 lignes de vente) en %6 ms\n")
                       .arg(file)
                       .arg(c.articles)
                       .arg(c.employees)
                       .arg(c.sales)
                       .arg(c.saleLines)
                       .arg(timer.elapsed());
        } else {
            done = QStringLiteral("Base créée : %1\n").arg(file);
        }
    } catch (const AppException& e) {
        err << "N°: " << e.number() << ' ' << e.description() << '\n';
        removeDatabase(target);
        return 1;
    }
    if (replacing) {
        // The old journal files belong to the old content: they must not meet the new one.
        for (const QString& suffix :
             {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
            const QString old = file + suffix;
            if (QFileInfo::exists(old) && !QFile::remove(old)) {
                err << "Impossible de remplacer « " << file << " » : « " << old
                    << " » ne peut pas être supprimé.\n";
                removeDatabase(target);
                return 1;
            }
        }
    }
    if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()) !=
        0) {
        err << "Impossible de créer « " << file << " ».\n";
        removeDatabase(target);
        return 1;
    }
    out << done;
    return 0;
}

// Runs one T-SQL text on the database of the folder, as the windows run it.
int sql(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandLine cl(CommandPages::page("sql"));
    cl.folderOption();
    // A text starting with "--" and holding a blank or a line break is SQL (a comment
    // first), never an option: it is kept aside while the options are read.
    QStringList options;
    QStringList texts;
    bool separator = false;
    for (const QString& a : args) {
        if (!separator && a.startsWith(QLatin1String("--")) && a.size() > 2 &&
            a.contains(QRegularExpression(QStringLiteral("\\s")))) {
            options << QStringLiteral("\x01%1").arg(texts.size());
            texts << a;
        } else {
            separator = separator || a == QLatin1String("--");
            options << a;
        }
    }
    if (!cl.parse(options))
        return cl.usageError();
    QStringList parts = cl.positional();
    for (QString& part : parts)
        if (part.startsWith(u'\x01'))
            part = texts.value(part.mid(1).toInt());
    QString text = parts.join(u' ');
    if (text.trimmed().isEmpty())
        return cl.usageError(QStringLiteral("il manque le texte SQL"));
    const QString folder = cl.applicationFolder();
    const AppSettings settings = AppSettings::load(folder, AppSettings::SystemDecimalSeparator());
    try {
        auto db = openDatabase(settings);
        // The command texts the windows open ("Sites", "Sites where ... order by ...").
        if (SqlDialect::isCommandText(text))
            text = QStringLiteral("SELECT * FROM ") + text;
        if (SqlDialect::returnsRows(text)) {
            const ResultTable r = db->query(text);
            QStringList header;
            for (const ResultColumn& c : r.columns)
                header << c.name;
            if (!header.isEmpty())
                out << header.join(u'\t') << '\n';
            for (const auto& row : r.rows) {
                QStringList cells;
                for (const QVariant& v : row) {
                    if (v.isNull())
                        cells << QStringLiteral("NULL");
                    else if (v.typeId() == QMetaType::QDateTime)
                        cells << v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                    else if (v.typeId() == QMetaType::QByteArray)
                        cells << QStringLiteral("<%1 octets>").arg(v.toByteArray().size());
                    else
                        cells << v.toString()
                                     .replace(u'\t', u' ')
                                     .replace(u'\n', QStringLiteral("\\n"));
                }
                out << cells.join(u'\t') << '\n';
            }
            if (r.columns.isEmpty())
                out << "Commande exécutée.\n";
        } else {
            const qint64 n = db->execute(text);
            out << (n < 0 ? QStringLiteral("Commande exécutée.")
                          : QStringLiteral("%1 ligne(s) modifiée(s).").arg(n))
                << '\n';
        }
    } catch (const AppException& e) {
        err << "N°: " << e.number() << ' ' << e.description() << '\n';
        return 1;
    }
    return 0;
}

} // namespace Commands
