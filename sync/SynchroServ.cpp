#include "SynchroServ.h"

#include "FolderSource.h"
#include "FtpSource.h"
#include "core/AppException.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/db/Database.h"
#include "formats/SalesWorkbook.h"
#include "formats/SheetFeed.h"
#include "formats/SheetStream.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

const QString kContext = QStringLiteral("IntegrationSynchroServ");

// The declared types of the sales tables, for engines that do not tell them here.
const QHash<QString, SynchroServ::Kind>& knownKinds()
{
    using K = SynchroServ::Kind;
    static const QHash<QString, K> kinds = {
        {QStringLiteral("no"), K::Integer},
        {QStringLiteral("numvente"), K::Integer},
        {QStringLiteral("ladate"), K::Date},
        {QStringLiteral("typemouvement"), K::Integer},
        {QStringLiteral("identmachine"), K::Text},
        {QStringLiteral("utilisateur"), K::Text},
        {QStringLiteral("nom"), K::Text},
        {QStringLiteral("prenom"), K::Text},
        {QStringLiteral("total"), K::Money},
        {QStringLiteral("nocbclient"), K::Text},
        {QStringLiteral("noremisetelecollecte"), K::Real},
        {QStringLiteral("datetelecollecte"), K::Date},
        {QStringLiteral("ticket"), K::Text},
        {QStringLiteral("noligne"), K::Integer},
        {QStringLiteral("nove"), K::Integer},
        {QStringLiteral("novente"), K::Integer},
        {QStringLiteral("reference"), K::Integer},
        {QStringLiteral("refproduit"), K::Real},
        {QStringLiteral("reffournisseur"), K::Text},
        {QStringLiteral("codearticle"), K::Integer},
        {QStringLiteral("designation"), K::Text},
        {QStringLiteral("quantite"), K::Integer},
        {QStringLiteral("montant"), K::Money},
        {QStringLiteral("ecotaxe"), K::Money},
        {QStringLiteral("tva"), K::Real},
        {QStringLiteral("prixachatunit"), K::Money},
        {QStringLiteral("marque"), K::Text},
        {QStringLiteral("noimei"), K::Text},
        {QStringLiteral("nosim"), K::Text},
        {QStringLiteral("ean13recharge"), K::Text},
        {QStringLiteral("noserierecharge"), K::Text},
        {QStringLiteral("nocommande"), K::Text},
        {QStringLiteral("nofamille"), K::Integer},
        {QStringLiteral("nomfamille"), K::Text},
        {QStringLiteral("taille"), K::Text},
        {QStringLiteral("nosite"), K::Integer},
        {QStringLiteral("nomsite"), K::Text},
        {QStringLiteral("noservice"), K::Integer},
        {QStringLiteral("nomservice"), K::Text},
        {QStringLiteral("profile"), K::Integer},
        {QStringLiteral("codefournisseur"), K::Text},
        {QStringLiteral("societe"), K::Text},
    };
    return kinds;
}

SynchroServ::Kind kindOfDeclared(const QString& declared)
{
    const QString d = declared.toUpper();
    if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME")))
        return SynchroServ::Kind::Date;
    if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("TEXT")) ||
        d.contains(QLatin1String("CLOB")))
        return SynchroServ::Kind::Text;
    if (d.contains(QLatin1String("INT")))
        return SynchroServ::Kind::Integer;
    if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) ||
        d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("NUM")) ||
        d.contains(QLatin1String("DEC")) || d.contains(QLatin1String("MONEY")))
        return SynchroServ::Kind::Real;
    return SynchroServ::Kind::Other;
}

// The lengths the tables' checks allow their texts.
int maxLength(const QString& column)
{
    static const QHash<QString, int> lengths = {
        {QStringLiteral("identmachine"), 50},    {QStringLiteral("nocbclient"), 20},
        {QStringLiteral("designation"), 250},    {QStringLiteral("noimei"), 50},
        {QStringLiteral("nosim"), 50},           {QStringLiteral("ean13recharge"), 50},
        {QStringLiteral("noserierecharge"), 50}, {QStringLiteral("nocommande"), 100},
    };
    return lengths.value(column.toLower(), 0);
}

// A cell's value in a message: a number with a decimal comma.
QString shown(const QVariant& cell)
{
    if (cell.typeId() == QMetaType::Double)
        return QString::number(cell.toDouble(), 'g', 15).replace(u'.', u',');
    return cell.toString();
}

AppException cannotStore(const QString& why)
{
    return AppException(AppException::TypeMismatch, why);
}

// The whole-number columns are 32-bit on the server: the embedded file would take more,
// and the two would no longer hold the same sales.
QVariant inIntRange(qlonglong n)
{
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        throw cannotStore(QStringLiteral("%1 est hors des nombres entiers possibles "
                                         "(-2147483648 à 2147483647)")
                              .arg(n));
    return n;
}

// Whole numbers keep all their digits (a card or IMEI number read as a floating cell).
bool wholeNumber(double d, qlonglong* out)
{
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18)
        return false;
    *out = qlonglong(d);
    return true;
}

// Four decimals, half away from zero, on the number as written (0,12345 gives 0,1235,
// where the nearest double below it would give 0,1234): what a numeric(19,4) keeps.
double fourDecimals(double d)
{
    if (!std::isfinite(d) || std::fabs(d) >= 1e14)
        return d;
    const QString text = QString::number(std::fabs(d), 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(u'.');
    if (point < 0 || text.size() - point - 1 <= 4)
        return d;
    qlonglong units = text.left(point).toLongLong() * 10000 + text.mid(point + 1, 4).toLongLong();
    if (text.at(point + 5) >= u'5')
        ++units;
    const double rounded = double(units) / 10000.0;
    return d < 0 ? -rounded : rounded;
}

bool parseNumber(QString text, double* out)
{
    text.remove(u' ').remove(QChar(0xA0)).remove(QChar(0x202F));
    text.replace(u',', u'.');
    bool ok = false;
    *out = text.toDouble(&ok);
    return ok && std::isfinite(*out);
}

int fullYear(const QString& digits)
{
    const int y = digits.toInt();
    if (digits.size() == 2)
        return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

QDateTime parseDateText(const QString& input)
{
    static const QRegularExpression french(QStringLiteral(
        "^(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?)?$"));
    const QString text = input.trimmed();
    int day = 0, month = 0, year = 0;
    QRegularExpressionMatch m = french.match(text);
    if (m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = fullYear(m.captured(3));
    } else {
        m = iso.match(text);
        if (!m.hasMatch())
            return QDateTime();
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    }
    const QDate date(year, month, day);
    const QTime time = m.captured(4).isEmpty() ? QTime(0, 0)
                                               : QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                                       m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

// A state file kept beside the database, written whole or not at all: the old one stays
// when the new one cannot be written. QSaveFile alone renames its temporary file even when
// the last buffered write failed (a full disk), leaving an empty file: the buffer is
// flushed and checked first.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// One file's transaction. Another workstation integrating a file holds the embedded
// database's write lock: wait for it (the engine waits 5 s per attempt) rather than
// leave this file for the next run.
class FileTransaction
{
public:
    explicit FileTransaction(Database& db) : m_db(db)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                m_db.begin();
                return;
            } catch (const AppException& e) {
                if (e.number() != Database::Unreachable || attempt >= 12)
                    throw;
            }
        }
    }
    ~FileTransaction()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database& m_db;
    bool m_done = false;
};

} // namespace

struct SynchroServ::Table {
    QString name;
    QList<Column> columns; // writable columns (the counter left out)
};

QString SynchroSummary::message() const
{
    QStringList out;
    out << QStringLiteral("Synchro Terminé");
    out << QStringLiteral("%1 fichier(s) téléchargé(s), %2 fichier(s) intégré(s) soit %3 ligne(s), "
                          "%4 fichier(s) purgé(s).")
               .arg(fetched)
               .arg(integrated)
               .arg(lines)
               .arg(purged);
    // A bounded box: a long list of files would push its button off the screen.
    int room = MessageFiles;
    const auto list = [&](const QString& heading, const QList<Skipped>& files) {
        if (files.isEmpty() || room == 0)
            return;
        out << heading;
        for (const Skipped& s : files) {
            if (room == 0)
                break;
            --room;
            QString reason = s.reason;
            if (reason.size() > 160)
                reason = reason.left(157) + QStringLiteral("...");
            out << QStringLiteral("%1 : %2").arg(s.name, reason);
        }
    };
    list(QStringLiteral("Fichiers mis de côté dans « %1 » :")
             .arg(SynchroSettings::rejectedFolderName()),
         rejected);
    list(QStringLiteral("Fichiers non intégrés, repris à la prochaine synchro :"), skipped);
    if (stopped)
        out << QStringLiteral("Synchro arrêtée à la demande : les autres fichiers sont repris à la "
                              "prochaine synchro.");
    const qsizetype hidden = rejected.size() + skipped.size() - (MessageFiles - room);
    if (hidden > 0)
        out << QStringLiteral("... et %1 autre(s) fichier(s) : voir le journal des erreurs.")
                   .arg(hidden);
    for (qsizetype i = 0; i < warnings.size() && i < 5; ++i)
        out << warnings.at(i);
    if (warnings.size() > 5)
        out << QStringLiteral("... et %1 autre(s) avertissement(s) : voir le journal des erreurs.")
                   .arg(warnings.size() - 5);
    return out.join(u'\n');
}

SynchroServ::SynchroServ(const SynchroSettings& settings, Database& db)
    : m_settings(settings), m_db(db), m_readerProgram(SheetReader::defaultProgram())
{
}

SynchroServ::~SynchroServ() = default;

QDate SynchroServ::DateFichier(const QString& NomFichier)
{
    const QDate zero(1899, 12, 30);
    if (NomFichier.size() < 15)
        return zero;
    const QString digits = NomFichier.mid(7, 8);
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return zero;
    const QDate d(digits.mid(4, 4).toInt(), digits.mid(2, 2).toInt(), digits.left(2).toInt());
    return d.isValid() ? d : zero;
}

QDate SynchroServ::fileDate(const QString& name, const QString& path)
{
    const QDate d = DateFichier(name);
    if (d != QDate(1899, 12, 30))
        return d;
    // An undated name is as old as the copy, never "very old" by default.
    const QFileInfo fi(path);
    return fi.exists() ? fi.lastModified().date() : QDate::currentDate();
}

QString SynchroServ::refusedName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("nom vide");
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("le nom contient « / » ou « \\ »");
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("le nom contient « .. »");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return QStringLiteral("le nom contient un caractère de contrôle");
    return QString();
}

QString SynchroServ::shownName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += (c.unicode() <= 0xFF ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                   QString::number(c.unicode(), 16)
                       .rightJustified(c.unicode() <= 0xFF ? 2 : 4, u'0')
                       .toUpper();
        else
            out += c;
    }
    return out;
}

QVariant SynchroServ::convert(const QVariant& cell, Kind kind)
{
    if (cell.isNull())
        return QVariant();
    const int type = cell.typeId();
    const bool isNumber =
        type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Double;
    switch (kind) {
    case Kind::Text: {
        if (type == QMetaType::Double) {
            qlonglong whole = 0;
            if (wholeNumber(cell.toDouble(), &whole))
                return QString::number(whole);
            return QString::number(cell.toDouble(), 'g', QLocale::FloatingPointShortest);
        }
        if (type == QMetaType::QDate)
            return cell.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        if (type == QMetaType::QDateTime)
            return cell.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (type == QMetaType::QTime)
            return cell.toTime().toString(QStringLiteral("HH:mm:ss"));
        return cell.toString();
    }
    case Kind::Integer: {
        if (type == QMetaType::LongLong || type == QMetaType::Int)
            return inIntRange(cell.toLongLong());
        double d = 0;
        if (type == QMetaType::Double)
            d = cell.toDouble();
        else if (type != QMetaType::QString || !parseNumber(cell.toString(), &d))
            throw cannotStore(QStringLiteral("« %1 » n'est pas un nombre").arg(shown(cell)));
        qlonglong whole = 0;
        if (!wholeNumber(d, &whole))
            throw cannotStore(QStringLiteral("« %1 » n'est pas un nombre entier").arg(shown(cell)));
        return inIntRange(whole);
    }
    case Kind::Money: {
        const QVariant value = convert(cell, Kind::Real);
        // A whole number kept as such: no rounding to do.
        return value.typeId() == QMetaType::Double ? QVariant(fourDecimals(value.toDouble()))
                                                   : value;
    }
    case Kind::Real: {
        if (isNumber)
            return cell.toDouble();
        // A remittance number has up to 19 digits: through a double it would lose the last ones.
        if (type == QMetaType::QString) {
            QString digits = cell.toString();
            digits.remove(u' ').remove(QChar(0xA0)).remove(QChar(0x202F));
            bool whole = false;
            const qlonglong n = digits.toLongLong(&whole);
            if (whole)
                return n;
        }
        double d = 0;
        if (type != QMetaType::QString || !parseNumber(cell.toString(), &d))
            throw cannotStore(QStringLiteral("« %1 » n'est pas un nombre").arg(shown(cell)));
        return d;
    }
    case Kind::Date: {
        if (type == QMetaType::QDate)
            return QDateTime(cell.toDate(), QTime(0, 0), Qt::UTC);
        if (type == QMetaType::QDateTime)
            return cell;
        if (isNumber) {
            // A day number of the spreadsheet (1 = 31/12/1899).
            const double serial = cell.toDouble();
            if (!(serial >= 1 && serial < 2958466))
                throw cannotStore(QStringLiteral("« %1 » n'est pas une date").arg(shown(cell)));
            const qint64 seconds = qint64(std::llround(serial * 86400.0));
            return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addSecs(seconds);
        }
        if (type == QMetaType::QString) {
            const QDateTime d = parseDateText(cell.toString());
            if (d.isValid())
                return d;
        }
        throw cannotStore(QStringLiteral("« %1 » n'est pas une date").arg(shown(cell)));
    }
    case Kind::Other:
        if (type == QMetaType::QDate)
            return QDateTime(cell.toDate(), QTime(0, 0), Qt::UTC);
        return cell;
    }
    return cell;
}

SynchroServ::Table SynchroServ::describe(const QString& table)
{
    Table t;
    t.name = table;
    const QStringList key = m_db.primaryKey(table);
    QHash<QString, Kind> declared;
    const QHash<QString, QString> types = m_db.declaredTypes(table);
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        declared.insert(it.key(), kindOfDeclared(it.value()));
    for (const QString& c : m_db.columnsOf(table)) {
        if (key.contains(c, Qt::CaseInsensitive))
            continue;
        const QString lower = c.toLower();
        const Kind known = knownKinds().value(lower, Kind::Other);
        // Money is declared a plain number on the embedded file, numeric(19,4) on a server.
        t.columns.append({c, known == Kind::Money ? known : declared.value(lower, known)});
    }
    return t;
}

void SynchroServ::loadColumns()
{
    m_ventes = std::make_unique<Table>(describe(QStringLiteral("Ventes")));
    m_detail = std::make_unique<Table>(describe(QStringLiteral("DetailVente")));
}

void SynchroServ::progress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    if (m_progress)
        m_progress(percent);
}

void SynchroServ::log(const QString& line)
{
    if (m_log)
        m_log(line);
}

bool SynchroServ::stopRequested(SynchroSummary& summary)
{
    if (summary.stopped)
        return true;
    if (!m_stop || !m_stop())
        return false;
    summary.stopped = true;
    log(QStringLiteral("Arrêt demandé : les fichiers restants sont repris à la prochaine synchro"));
    return true;
}

SynchroSummary SynchroServ::IntegrationSynchroServ()
{
    const auto runOnce = [this]() -> SynchroSummary {
        std::unique_ptr<SalesSource> source;
        if (m_settings.isLocalFolder()) {
            source = std::make_unique<FolderSource>(m_settings.sharedFolder());
        } else if (m_settings.server.isEmpty()) {
            SynchroSummary s;
            s.failureNumber = AppException::FileNotFound;
            s.failure = QStringLiteral("Aucun serveur de synchronisation n'est configuré "
                                       "(automat.ini, section « Synchro », clé « Serveur »).");
            return s;
        } else {
            try {
                source = std::make_unique<FtpSource>(m_settings);
            } catch (const AppException& e) {
                SynchroSummary s;
                s.failureNumber = e.number();
                s.failure = e.description();
                return s;
            }
        }
        return run(*source);
    };
    const SynchroSummary summary = runOnce();
    recordRun(m_settings.applicationFolder, summary, QDateTime::currentDateTime());
    return summary;
}

namespace
{
QString lastRunFile(const QString& applicationFolder)
{
    return FnZidurad::WithBackslash(applicationFolder) + SynchroSettings::localFolderName() +
           QStringLiteral(".derniere.json");
}
} // namespace

void SynchroServ::recordRun(const QString& applicationFolder, const SynchroSummary& summary,
                            const QDateTime& when)
{
    const QJsonObject o{
        {QStringLiteral("date"), when.toString(Qt::ISODate)},
        {QStringLiteral("echec"), summary.failure},
        {QStringLiteral("integres"), summary.integrated},
        {QStringLiteral("laisses"), int(summary.skipped.size())},
        {QStringLiteral("rejetes"), int(summary.rejected.size())},
        {QStringLiteral("lignes"), double(summary.lines)},
    };
    // A record that cannot be written loses only the dashboard's figures: the last one
    // written stays.
    if (!writeWhole(lastRunFile(applicationFolder), QJsonDocument(o).toJson()))
        ErrorReport::LogError(
            kContext, QStringLiteral("Le relevé de la dernière synchro « %1 » n'a pas pu "
                                     "être écrit (disque plein ?) : le précédent est gardé.")
                          .arg(lastRunFile(applicationFolder)));
}

LastSynchro SynchroServ::lastRun(const QString& applicationFolder)
{
    LastSynchro last;
    QFile f(lastRunFile(applicationFolder));
    if (!f.open(QIODevice::ReadOnly))
        return last;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    last.when = QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
    last.failure = o.value(QStringLiteral("echec")).toString();
    last.integrated = o.value(QStringLiteral("integres")).toInt();
    last.left = o.value(QStringLiteral("laisses")).toInt();
    last.rejected = o.value(QStringLiteral("rejetes")).toInt();
    last.lines = qint64(o.value(QStringLiteral("lignes")).toDouble());
    return last;
}

SynchroSummary SynchroServ::run(SalesSource& source)
{
    SynchroSummary summary;
    m_lastPercent = -1;
    progress(0);
    const QString folder = m_settings.localFolder();
    if (!QDir().mkpath(folder) || !FnZidurad::FolderIsWritable(folder)) {
        summary.failureNumber = ErrorNumbers::PathFileAccess;
        summary.failure =
            QStringLiteral("Le dossier « %1 » ne peut pas être créé ou écrit.").arg(folder);
        return summary;
    }
    // One run at a time per application folder; another workstation is kept out by
    // the unique file names of FichierTransfer.
    QLockFile lock(FnZidurad::WithBackslash(m_settings.applicationFolder) +
                   SynchroSettings::localFolderName() + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(m_lockWait)) {
        summary.failureNumber = ErrorNumbers::PermissionDenied;
        summary.failure = QStringLiteral("Une synchronisation est déjà en cours sur ce poste : "
                                         "réessayez quand elle sera terminée.");
        return summary;
    }
    try {
        m_integrated.clear();
        m_serverTimes.clear();
        m_listed.clear();
        m_fetchedNow.clear();
        m_sentAnew.clear();
        m_listedLater.clear();
        m_listedAgain = false;
        const ResultTable done =
            m_db.queryNative(QStringLiteral("SELECT NomFichier FROM FichierTransfer"));
        for (const auto& row : done.rows)
            m_integrated.insert(row.value(0).toString().toLower());
        loadColumns();
        loadFailures();
        // A file's transaction stays in memory instead of spilling pages before its commit.
        m_db.prepareBulkWrites();
    } catch (const AppException& e) {
        summary.failureNumber = e.number();
        summary.failure = e.description();
        return summary;
    }
    try {
        fetch(source, summary);
    } catch (const AppException& e) {
        summary.failureNumber = e.number();
        summary.failure = e.description();
        return summary;
    }
    m_source = &source;
    integrateFolder(summary);
    m_source = nullptr;
    if (!saveFailures()) {
        const QString text = QStringLiteral("Le relevé des échecs « %1 » n'a pas pu être écrit "
                                            "(disque plein ?) : le précédent est gardé.")
                                 .arg(failuresFile());
        summary.warnings << text;
        ErrorReport::LogError(kContext, text);
    }
    progress(100);
    return summary;
}

void SynchroServ::fetch(SalesSource& source, SynchroSummary& summary)
{
    const Listing listed = listRemote(source, summary);
    m_listed = listed;
    Wanted wanted = toFetch(source, listed, summary);
    if (!wanted.isEmpty() && m_settings.settleMilliseconds > 0) {
        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-RecentSeconds);
        // A file being uploaded has the time of its last write: only a recent one (or one
        // of unknown time, or ahead of this clock) may still grow.
        const bool recent = std::any_of(wanted.cbegin(), wanted.cend(), [&](const auto& w) {
            const QDateTime t = serverTime(source, listed[w.first]);
            return !t.isValid() || t > since;
        });
        if (recent)
            settle(source, listed, wanted, summary);
    }
    const int count = int(wanted.size());
    for (int i = 0; i < count; ++i) {
        if (stopRequested(summary))
            return;
        const QString& name = wanted.at(i).first;
        download(source, name, listed[name], wanted.at(i).second, summary);
        progress(25 + (i + 1) * 25 / count);
    }
    progress(50);
}

SynchroServ::Listing SynchroServ::listRemote(SalesSource& source, SynchroSummary& summary)
{
    RemoteFiles.clear();
    Listing listed;
    for (const SalesSource::Entry& e : source.list()) {
        const QString why = refusedName(e.name);
        if (!why.isEmpty()) {
            const QString text = QStringLiteral("Nom de fichier refusé sur le serveur « %1 » : %2")
                                     .arg(shownName(e.name), why);
            summary.warnings << text;
            ErrorReport::LogError(kContext, text);
            log(text);
            continue;
        }
        RemoteFiles << e.name;
        listed.insert(e.name, e);
    }
    summary.listed = int(RemoteFiles.size());
    return listed;
}

SynchroServ::Wanted SynchroServ::toFetch(SalesSource& source, const Listing& listed,
                                         SynchroSummary& summary)
{
    const QString folder = m_settings.localFolder();
    const QString rejectedFolder = m_settings.rejectedFolder();
    const QDate today = QDate::currentDate();
    // Whether the server's file is the copy: the same size and the same time to the
    // second (the copy carries the server's time). A file re-sent corrected often keeps
    // its size, so the size alone never says "the same".
    enum class Same { Yes, No, Unknown };
    const auto compare = [&](const SalesSource::Entry& e, const QFileInfo& copy) {
        if (e.size >= 0 && e.size != copy.size())
            return Same::No;
        const QDateTime t = serverTime(source, e);
        if (!t.isValid() || e.size < 0)
            return Same::Unknown;
        return t.toSecsSinceEpoch() == copy.lastModified().toSecsSinceEpoch() ? Same::Yes
                                                                              : Same::No;
    };
    const auto removeOnServer = [&](const QString& name) {
        try {
            source.remove(name);
            ++summary.purged;
            log(QStringLiteral("Purgé : %1").arg(name));
        } catch (const AppException& e) {
            summary.warnings << e.description();
            ErrorReport::LogError(kContext,
                                  QStringLiteral("N°: %1 %2").arg(e.number()).arg(e.description()));
        }
    };
    // Only the file that was read goes: one that changed since stays for a person to see.
    const auto purgeIfRead = [&](const QString& name, Same same) {
        if (same == Same::Yes)
            removeOnServer(name);
        else
            log(QStringLiteral("Non purgé : %1 (le fichier du serveur n'est pas celui qui a été "
                               "lu)")
                    .arg(name));
    };
    Wanted wanted;
    const int n = int(RemoteFiles.size());
    for (int i = 0; i < n; ++i) {
        const QString name = RemoteFiles.at(i);
        const SalesSource::Entry& entry = listed[name];
        const QString local = FnZidurad::RealFileName(folder, name);
        if (local.isEmpty()) {
            // Set aside before: fetched again only when the machine sent it anew.
            const QString kept = FnZidurad::RealFilePath(rejectedFolder, name);
            const Same same = kept.isEmpty() ? Same::No : compare(entry, QFileInfo(kept));
            if (same != Same::No) {
                if (fileDate(name, kept).daysTo(today) >= PurgeDays)
                    purgeIfRead(name, same);
                continue;
            }
            if (!kept.isEmpty()) {
                m_failures.remove(name.toLower());
                m_sentAnew.insert(name.toLower());
            }
            wanted.append({name, QDir(folder).filePath(name)});
            continue;
        }
        const QString path = QDir(folder).filePath(local);
        const bool integrated =
            m_integrated.contains(local.toLower()) || m_integrated.contains(name.toLower());
        const bool old = fileDate(local, path).daysTo(today) >= PurgeDays;
        if (integrated) {
            // Only what FichierTransfer records is purged: nothing is lost before it is integrated.
            if (old) {
                const Same same = compare(entry, QFileInfo(path));
                if (!QFile::remove(path)) {
                    const QString text = QStringLiteral("Suppression de « %1 » dans « %2 » "
                                                        "impossible.")
                                             .arg(local, folder);
                    summary.warnings << text;
                    ErrorReport::LogError(kContext, text);
                } else {
                    purgeIfRead(name, same);
                }
            }
            continue;
        }
        const Same same = compare(entry, QFileInfo(path));
        if (same == Same::No) {
            // Sent anew (corrected, or whole after a copy taken during its upload): the
            // server's file is the one, with no failure counted against it yet.
            m_failures.remove(local.toLower());
            m_sentAnew.insert(local.toLower());
            wanted.append({name, path});
        } else if (old && (m_failures.value(local.toLower()).runs > 0 ||
                           !local.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))) {
            // Never integrated in 30 days: kept aside, no longer fetched nor listed at each run.
            // A workbook not yet tried (a run stopped before it) is tried first.
            reject(path, local,
                   QStringLiteral("fichier de %1 jours ou plus, jamais intégré").arg(PurgeDays),
                   summary);
            if (!QFile::exists(path))
                purgeIfRead(name, same);
        } else if (m_failures.value(local.toLower()).unreadable) {
            wanted.append({name, path});
        }
        progress(n == 1 ? 25 : i * 25 / (n - 1));
    }
    return wanted;
}

bool SynchroServ::stillArriving(const QString& localName)
{
    const QString lower = localName.toLower();
    if (m_sentAnew.contains(lower))
        return true;
    const auto fetched = m_fetchedNow.constFind(lower);
    if (!m_source || fetched == m_fetchedNow.cend())
        return false;
    // Listed once more, after the reading: a file that changed since it was fetched
    // is still being written.
    if (!m_listedAgain) {
        m_listedAgain = true;
        try {
            for (const SalesSource::Entry& e : m_source->list())
                m_listedLater.insert(e.name, e);
        } catch (const AppException&) {
            return false;
        }
    }
    const auto now = m_listedLater.constFind(*fetched);
    const auto then = m_listed.constFind(*fetched);
    if (now == m_listedLater.cend() || then == m_listed.cend())
        return false;
    return now->size != then->size ||
           (now->modified.isValid() && then->modified.isValid() && now->modified != then->modified);
}

QDateTime SynchroServ::serverTime(SalesSource& source, const SalesSource::Entry& entry)
{
    if (entry.modified.isValid())
        return entry.modified;
    const auto known = m_serverTimes.constFind(entry.name);
    if (known != m_serverTimes.cend())
        return *known;
    QDateTime t;
    try {
        t = source.modified(entry.name);
    } catch (const AppException& e) {
        log(QStringLiteral("Date de %1 inconnue : %2").arg(entry.name, e.description()));
    }
    m_serverTimes.insert(entry.name, t);
    return t;
}

void SynchroServ::settle(SalesSource& source, const Listing& listed, Wanted& wanted,
                         SynchroSummary& summary)
{
    // A file still being uploaded changes between two listings a few seconds apart.
    QThread::msleep(ulong(m_settings.settleMilliseconds));
    Listing again;
    for (const SalesSource::Entry& e : source.list())
        again.insert(e.name, e);
    for (auto it = wanted.begin(); it != wanted.end();) {
        const auto found = again.constFind(it->first);
        const SalesSource::Entry& before = listed[it->first];
        if (found == again.cend()) {
            it = wanted.erase(it);
        } else if (found->size != before.size || found->modified != before.modified) {
            summary.skipped.append(
                {it->first, QStringLiteral("en cours de dépôt sur le serveur (sa taille change), "
                                           "repris à la prochaine synchro")});
            log(QStringLiteral("En cours de dépôt : %1").arg(it->first));
            it = wanted.erase(it);
        } else {
            ++it;
        }
    }
}

void SynchroServ::download(SalesSource& source, const QString& name,
                           const SalesSource::Entry& entry, const QString& path,
                           SynchroSummary& summary)
{
    const QString folder = m_settings.localFolder();
    QSaveFile file(path);
    // The copy could not be written: a full disk is said as such, anything else with
    // the system's reason (the transfer's own text only says the write failed).
    const auto diskFull = [&] {
        const QStorageInfo storage(folder);
        const qint64 missing = entry.size >= 0 ? entry.size - file.pos() : 1;
        return storage.isValid() && storage.bytesAvailable() < std::max<qint64>(missing, 1);
    };
    const auto writeFailure = [&](const QString& reason) {
        if (diskFull())
            return AppException(
                ErrorNumbers::DiskFull,
                QStringLiteral("Disque plein : « %1 » n'a plus la place de ce fichier (%2 "
                               "octet(s)), repris à la prochaine synchro")
                    .arg(QDir::toNativeSeparators(folder))
                    .arg(entry.size >= 0 ? entry.size : file.pos()));
        return AppException(ErrorNumbers::PathFileAccess,
                            QStringLiteral("écriture impossible dans « %1 » : %2")
                                .arg(QDir::toNativeSeparators(folder), reason));
    };
    try {
        // Unbuffered: a refused write fails at once, with the system's reason.
        // The database's mode before the first byte: the card numbers are in it too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            !file.setPermissions(m_db.copyMode()))
            throw AppException(ErrorNumbers::PathFileAccess,
                               QStringLiteral("écriture impossible : %1").arg(file.errorString()));
        try {
            source.download(name, file);
        } catch (const AppException&) {
            // A short write (the disk filled up mid-block) leaves no error on the file.
            if (file.error() != QFileDevice::NoError || diskFull())
                throw writeFailure(file.errorString());
            throw;
        }
        if (entry.size >= 0 && file.pos() != entry.size) {
            file.cancelWriting();
            throw AppException(
                AppException::FileNotFound,
                QStringLiteral("taille changée pendant le téléchargement (%1 octets "
                               "listés, %2 reçus) : "
                               "fichier en cours d'écriture, repris à la prochaine synchro")
                    .arg(entry.size)
                    .arg(file.pos()));
        }
        if (!file.commit())
            throw writeFailure(file.errorString());
        // The server's date on the copy tells a later run whether the machine sent it anew.
        const QDateTime modified = serverTime(source, entry);
        if (modified.isValid()) {
            QFile copy(path);
            if (copy.open(QIODevice::ReadWrite))
                copy.setFileTime(modified, QFileDevice::FileModificationTime);
        }
        ++summary.fetched;
        m_failures[QFileInfo(path).fileName().toLower()].unreadable = false;
        m_fetchedNow.insert(QFileInfo(path).fileName().toLower(), name);
        log(QStringLiteral("Téléchargé : %1").arg(name));
    } catch (const AppException& e) {
        file.cancelWriting();
        summary.skipped.append({name, e.description()});
        ErrorReport::LogError(
            kContext,
            QStringLiteral("%1 : N°: %2 %3").arg(name).arg(e.number()).arg(e.description()));
        log(QStringLiteral("Non téléchargé : %1 : %2").arg(name, e.description()));
    }
}

void SynchroServ::reject(const QString& path, const QString& name, const QString& reason,
                         SynchroSummary& summary)
{
    const QString folder = m_settings.rejectedFolder();
    const QFileInfo fi(name);
    QString target = QDir(folder).filePath(name);
    // Never overwritten: an earlier file of that name stays beside it.
    for (int k = 2; QFileInfo::exists(target); ++k)
        target = QDir(folder).filePath(
            QStringLiteral("%1 (%2).%3").arg(fi.completeBaseName()).arg(k).arg(fi.suffix()));
    if (!QDir().mkpath(folder) || !QFile::rename(path, target)) {
        const QString text = QStringLiteral("%1 : %2 ; impossible de le placer dans « %3 »")
                                 .arg(name, reason, folder);
        summary.warnings << text;
        ErrorReport::LogError(kContext, text);
        return;
    }
    m_failures.remove(name.toLower());
    summary.rejected.append({name, reason});
    ErrorReport::LogError(kContext, QStringLiteral("%1 : mis de côté dans « %2 » : %3")
                                        .arg(name, SynchroSettings::rejectedFolderName(), reason));
    log(QStringLiteral("Mis de côté : %1 : %2").arg(name, reason));
}

QString SynchroServ::failuresFile() const
{
    return FnZidurad::WithBackslash(m_settings.applicationFolder) +
           SynchroSettings::localFolderName() + QStringLiteral(".echecs.json");
}

void SynchroServ::loadFailures()
{
    m_failures.clear();
    QFile f(failuresFile());
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject all = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        m_failures.insert(it.key(), {o.value(QStringLiteral("echecs")).toInt(),
                                     o.value(QStringLiteral("illisible")).toBool()});
    }
}

bool SynchroServ::saveFailures() const
{
    QJsonObject all;
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
        if (it->runs == 0 && !it->unreadable)
            continue;
        all.insert(it.key(), QJsonObject{{QStringLiteral("echecs"), it->runs},
                                         {QStringLiteral("illisible"), it->unreadable}});
    }
    return writeWhole(failuresFile(), QJsonDocument(all).toJson());
}

void SynchroServ::integrateFolder(SynchroSummary& summary)
{
    if (!m_ventes)
        loadColumns();
    const QString folder = m_settings.localFolder();
    struct Candidate {
        QDate date;
        QString name;
        QString path;
        qint64 size;
    };
    QList<Candidate> files;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!fi.fileName().endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
            continue;
        if (m_integrated.contains(fi.fileName().toLower()))
            continue;
        files.append(
            {fileDate(fi.fileName(), fi.filePath()), fi.fileName(), fi.filePath(), fi.size()});
    }
    std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
        return a.date != b.date ? a.date < b.date : a.name < b.name;
    });
    if (!files.isEmpty() && !QFileInfo(m_readerProgram).isExecutable()) {
        // Without the reader no file can be read: none is counted against its file.
        summary.failureNumber = ErrorNumbers::FileNotFound;
        summary.failure = QStringLiteral("Le lecteur de classeurs « automat-cmd » est introuvable "
                                         "à côté du programme : aucun fichier n'est intégré.");
        ErrorReport::LogError(kContext, summary.failure);
        return;
    }
    const int count = int(files.size());
    for (int i = 0; i < count; ++i) {
        if (stopRequested(summary))
            return;
        const Candidate& f = files.at(i);
        try {
            // Kept, and counted as a failure: fetched again only when the machine sends
            // it anew, set aside like any file that never goes in.
            if (f.size == 0)
                throw AppException(ErrorNumbers::FileNotFound,
                                   QStringLiteral("fichier vide, repris quand la machine "
                                                  "l'enverra de nouveau"));
            const qint64 lines = integrateFile(f.path, f.name, i, count);
            m_integrated.insert(f.name.toLower());
            m_failures.remove(f.name.toLower());
            if (lines < 0) {
                log(QStringLiteral("Déjà intégré par un autre poste : %1").arg(f.name));
                continue;
            }
            ++summary.integrated;
            summary.lines += lines;
            log(QStringLiteral("Intégré : %1 (%2 ligne(s))").arg(f.name).arg(lines));
        } catch (const AppException& e) {
            // A copy taken while the machine was still sending it: no failure of the
            // file's; the copy stays, to be told from the whole file at a later run.
            if (e.number() == SalesWorkbook::NotAWorkbook && stillArriving(f.name)) {
                m_failures.remove(f.name.toLower());
                summary.skipped.append(
                    {f.name, QStringLiteral("en cours de dépôt sur le serveur (le fichier change "
                                            "d'une liste à l'autre), repris à la prochaine "
                                            "synchro")});
                log(QStringLiteral("En cours de dépôt : %1").arg(f.name));
                progress(50 + (i + 1) * 50 / count);
                continue;
            }
            // The database out of reach is no fault of the file.
            if (e.number() != Database::Unreachable) {
                Failure& failure = m_failures[f.name.toLower()];
                ++failure.runs;
                failure.unreadable = e.number() == SalesWorkbook::NotAWorkbook;
                if (failure.runs >= MaxFailures ||
                    f.date.daysTo(QDate::currentDate()) >= PurgeDays) {
                    reject(f.path, f.name,
                           QStringLiteral("N°: %1 %2 (en échec à %3 synchro(s))")
                               .arg(e.number())
                               .arg(e.description())
                               .arg(failure.runs),
                           summary);
                    progress(50 + (i + 1) * 50 / count);
                    continue;
                }
            }
            summary.skipped.append({f.name, e.description()});
            ErrorReport::LogError(
                kContext,
                QStringLiteral("%1 : N°: %2 %3").arg(f.name).arg(e.number()).arg(e.description()));
            log(QStringLiteral("Non intégré : %1 : %2").arg(f.name, e.description()));
        }
        progress(50 + (i + 1) * 50 / count);
    }
}

// A workbook's lines into Ventes and DetailVente, by batches: the sales of a batch, then
// their lines.
class SynchroServ::LineWriter
{
public:
    LineWriter(Database& db, const Table& ventes, const Table& detail,
               const QStringList& sheetColumns);
    // Takes one line of the sheet; true when it goes to the database.
    bool add(const QVariantList& cells, int sheetLine);
    // Writes what is left, then throws when a value could not be stored.
    void finish();
    qint64 written() const { return m_written; }

private:
    struct Mapped {
        int sheetColumn;
        Column column;
        bool isReference;
    };
    struct Pending {
        int sheetLine;
        QVariantList ventes;
        QVariantList detail;
    };
    static constexpr int batchLines = 256;

    static QList<Mapped> match(const Table& table, const QString& skip,
                               const QStringList& sheetColumns);
    QVariant stored(const Mapped& m, const QVariant& cell, int sheetLine);
    void flush();

    Database& m_db;
    QList<Mapped> m_ventes;
    QList<Mapped> m_detail;
    int m_numVenteAt = -1;
    int m_noVenteAt = -1;
    QStringList m_ventesCols;
    QStringList m_detailCols;
    QList<Pending> m_pending;
    QList<QVariantList> m_ventesRows, m_detailRows;
    qint64 m_written = 0;
    int m_faults = 0;
    QStringList m_faultTexts;
    // The cells told (line, sheet column): one feeding both tables is told once.
    QSet<std::pair<int, int>> m_toldCells;
};

SynchroServ::LineWriter::LineWriter(Database& db, const Table& ventes, const Table& detail,
                                    const QStringList& sheetColumns)
    : m_db(db)
{
    m_ventes = match(ventes, QStringLiteral("No"), sheetColumns);
    m_detail = match(detail, QStringLiteral("nove"), sheetColumns);
    for (int i = 0; i < m_ventes.size(); ++i)
        if (m_ventes[i].column.name.compare(QLatin1String("NumVente"), Qt::CaseInsensitive) == 0)
            m_numVenteAt = i;
    for (int i = 0; i < m_detail.size(); ++i)
        if (m_detail[i].column.name.compare(QLatin1String("NoVente"), Qt::CaseInsensitive) == 0)
            m_noVenteAt = i;
    for (const Mapped& m : std::as_const(m_ventes))
        m_ventesCols << m.column.name;
    m_detailCols << QStringLiteral("nove");
    if (m_noVenteAt < 0)
        m_detailCols << QStringLiteral("NoVente");
    for (const Mapped& m : std::as_const(m_detail))
        m_detailCols << m.column.name;
    m_pending.reserve(batchLines);
}

// Sheet columns matched by name ignoring case; the first of two equal names wins.
// What each column needs is decided once here, not at each cell.
QList<SynchroServ::LineWriter::Mapped>
SynchroServ::LineWriter::match(const Table& table, const QString& skip,
                               const QStringList& sheetColumns)
{
    QList<Mapped> mapped;
    for (const Column& c : table.columns) {
        if (c.name == skip)
            continue;
        for (int at = 0; at < sheetColumns.size(); ++at) {
            if (sheetColumns[at].compare(c.name, Qt::CaseInsensitive) == 0) {
                mapped.append(
                    {at, c, c.name.compare(QLatin1String("Reference"), Qt::CaseInsensitive) == 0});
                break;
            }
        }
    }
    return mapped;
}

bool SynchroServ::LineWriter::add(const QVariantList& cells, int sheetLine)
{
    Pending next{sheetLine, {}, {}};
    next.ventes.reserve(m_ventes.size());
    next.detail.reserve(m_detail.size());
    bool empty = true;
    const auto take = [&](const Mapped& m, QVariantList& into) {
        const QVariant& cell = cells.at(m.sheetColumn);
        if (!cell.isNull())
            empty = false;
        into << stored(m, cell, sheetLine);
    };
    for (const Mapped& m : std::as_const(m_ventes))
        take(m, next.ventes);
    for (const Mapped& m : std::as_const(m_detail))
        take(m, next.detail);
    // A line that cannot be stored stops the writing: the lines before it go in first,
    // so that a line refused by the database among them is told as before.
    if (m_faults > 0) {
        flush();
        return false;
    }
    // A blank line of the sheet is no sale.
    if (empty)
        return false;
    m_pending << std::move(next);
    if (m_pending.size() >= batchLines)
        flush();
    return true;
}

// The cell as its column stores it; empty, and counted, when it cannot be.
QVariant SynchroServ::LineWriter::stored(const Mapped& m, const QVariant& cell, int sheetLine)
{
    try {
        QVariant value;
        try {
            value = convert(cell, m.column.kind);
        } catch (const AppException&) {
            // A whole number past the int range is said below as a reference.
            qlonglong whole = 0;
            if (!m.isReference || !wholeNumber(convert(cell, Kind::Real).toDouble(), &whole))
                throw;
            value = whole;
        }
        // A text longer than its column holds: said here, the same on every engine, and
        // without the value (a card number is not copied into a message).
        if (const int most = maxLength(m.column.name);
            most > 0 && value.typeId() == QMetaType::QString && value.toString().size() > most)
            throw cannotStore(
                QStringLiteral("%1 caractères, %2 au plus").arg(value.toString().size()).arg(most));
        // An article's reference the catalogue could never hold would make every
        // later article's number overflow.
        if (m.isReference && !value.isNull() &&
            (value.toLongLong() < 1 || value.toLongLong() > std::numeric_limits<qint32>::max()))
            throw cannotStore(QStringLiteral("la référence %1 est hors des références "
                                             "possibles (1 à 2147483647)")
                                  .arg(value.toLongLong()));
        return value;
    } catch (const AppException& e) {
        const std::pair<int, int> cellAt{sheetLine, m.sheetColumn};
        if (m_toldCells.contains(cellAt))
            return QVariant();
        m_toldCells.insert(cellAt);
        ++m_faults;
        if (m_faultTexts.size() < 5)
            m_faultTexts << QStringLiteral("ligne %1, colonne « %2 » : %3")
                                .arg(sheetLine)
                                .arg(m.column.name, e.description());
        return QVariant();
    }
}

void SynchroServ::LineWriter::flush()
{
    if (m_pending.isEmpty())
        return;
    // The engine's own text may copy the whole row, card number included, and is not
    // French: only its number is kept.
    const auto refused = [](int sheetLine, const AppException& e) {
        return AppException(e.number(),
                            QStringLiteral("ligne %1 refusée par la base de données (erreur n° "
                                           "%2) : une de ses valeurs ne respecte pas les règles "
                                           "des tables des ventes")
                                .arg(sheetLine)
                                .arg(e.number()));
    };
    m_ventesRows.clear();
    for (const Pending& p : std::as_const(m_pending))
        m_ventesRows << p.ventes;
    int done = 0;
    QVariantList keys;
    try {
        keys = m_db.insertRows(QStringLiteral("Ventes"), m_ventesCols, m_ventesRows, &done);
    } catch (const AppException& e) {
        throw refused(m_pending.at(done).sheetLine, e);
    }
    const QString readNumVente = QStringLiteral("SELECT NumVente FROM Ventes WHERE No = ?");
    m_detailRows.clear();
    for (int i = 0; i < m_pending.size(); ++i) {
        Pending& p = m_pending[i];
        QVariant numVente = m_numVenteAt >= 0 ? p.ventes.at(m_numVenteAt) : QVariant();
        if (numVente.isNull()) {
            // The database numbered the sale.
            try {
                const ResultTable r = m_db.queryNative(readNumVente, {keys.at(i)});
                numVente = r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
            } catch (const AppException& e) {
                throw refused(p.sheetLine, e);
            }
        }
        QVariantList values;
        values.reserve(m_detailCols.size());
        values << keys.at(i);
        if (m_noVenteAt < 0)
            values << numVente;
        else if (p.detail.at(m_noVenteAt).isNull())
            p.detail[m_noVenteAt] = numVente; // an empty cell keeps the header's number
        values += p.detail;
        m_detailRows << values;
    }
    try {
        m_db.insertRows(QStringLiteral("DetailVente"), m_detailCols, m_detailRows, &done);
    } catch (const AppException& e) {
        throw refused(m_pending.at(done).sheetLine, e);
    }
    m_written += m_pending.size();
    m_pending.clear();
}

void SynchroServ::LineWriter::finish()
{
    flush();
    if (m_faults > 0)
        throw AppException(
            AppException::TypeMismatch,
            QStringLiteral("%1 valeur(s) impossible(s) à enregistrer, fichier non intégré : %2%3")
                .arg(m_faults)
                .arg(m_faultTexts.join(QStringLiteral(" ; ")),
                     m_faults > m_faultTexts.size() ? QStringLiteral(" ; ...") : QString()));
}

qint64 SynchroServ::integrateFile(const QString& path, const QString& name, int index, int count)
{
    // Read and decoded on a thread of its own: the rows already read are written while
    // the next ones arrive.
    SheetFeed book(m_readerProgram,
                   m_readerIdle > 0 ? m_readerIdle : SheetReader::IdleMilliseconds);
    book.open(path, sheetName());
    // Reading the workbook is the first half of its share of the bar, its lines the second.
    const auto share = [&](double done) { return 50 + int((index + done) * 50.0 / count); };
    progress(share(0.5));
    // Without its heading row the first sale would be read as column names and no
    // column would match: nothing to integrate, yet the file would be recorded.
    const auto names = [&](const Table& t) {
        for (const Column& c : t.columns)
            if (book.columns().contains(c.name, Qt::CaseInsensitive))
                return true;
        return false;
    };
    if (!names(*m_ventes) && !names(*m_detail))
        throw AppException(SalesWorkbook::NotAWorkbook,
                           QStringLiteral("Classeur illisible : la feuille « %1 » n'a pas sa ligne "
                                          "de titres (aucune colonne des ventes nommée)")
                               .arg(sheetName()));
    LineWriter writer(m_db, *m_ventes, *m_detail, book.columns());

    FileTransaction transaction(m_db);
    // Recorded first: a second workstation on the same file stops here.
    try {
        m_db.executeNative(QStringLiteral("INSERT INTO FichierTransfer (NomFichier) VALUES (?)"),
                           {name});
    } catch (const AppException& e) {
        if (e.number() == Database::Duplicate)
            return -1;
        throw;
    }
    log(QStringLiteral("Intégration : %1").arg(name));
    // The machines whose sales the file held are those of the sales written after this one.
    const QVariant lastSale =
        m_db.queryNative(QStringLiteral("SELECT MAX(No) FROM Ventes")).rows.value(0).value(0);

    const int lineCount = book.lineCount();
    QVariantList cells;
    for (int line = 0; book.next(cells); ++line) {
        // Numbered as the spreadsheet numbers it, below its header.
        if (writer.add(cells, line + 2) && (line & 255) == 0)
            progress(share(0.5 + 0.5 * line / lineCount));
    }
    writer.finish();
    for (const auto& r :
         m_db.queryNative(QStringLiteral("SELECT DISTINCT IdentMachine FROM Ventes "
                                         "WHERE No > ? AND IdentMachine IS NOT NULL"),
                          {lastSale.isNull() ? QVariant(0) : lastSale})
             .rows)
        m_db.executeNative(
            QStringLiteral("INSERT INTO FichierMachine (NomFichier, IdentMachine) VALUES (?, ?)"),
            {name, r.value(0)});
    transaction.commit();
    return writer.written();
}
