/*
 * Prepares the data behind reports: it checks the typed period, fills the turnover table CA
 * through the EtatCA procedure (directly or on a worker thread holding its own connection), reads
 * grouped lines straight from the period's sale lines, and fills the machine sheet table with
 * article pictures. The background fill lives in m_fill from RemplirCAEnArrierePlan until
 * AttendreCA, finirRemplissage or the destructor collects it. Every CA writer calls AttendreCA
 * first, so only one fill runs at a time and its failure surfaces at the next write.
 */
#include "ReportCatalogue.h"
#include "core/Periode.h"
#include "core/Refusal.h"

#include "ReportTemplate.h"
#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/BackgroundTask.h"
#include "core/ErrorNumbers.h"
#include "core/ErrorReport.h"
#include "core/FnZidurad.h"
#include "core/Picture.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Procedures.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <future>

// One background fill of CA: the task that runs it and the period text that AttendreCA puts into
// its failure message.
struct ReportCatalogue::Fill {
    BackgroundTask<void> worker;
    QString period;
};

ReportCatalogue::ReportCatalogue(Database& db, Ui& ui, const AppSettings& settings,
                                 Database::Connector connect)
    : m_db(db), m_connect(std::move(connect)), m_ui(ui), m_settings(settings)
{
    // Starts the fields on the period that Periode::LeMoisDernier gives for today.
    setPeriod(Periode::LeMoisDernier(QDate::currentDate()));
}

ReportCatalogue::~ReportCatalogue()
{
    // A destructor must not throw, so a failure that no AttendreCA has reported is logged here
    // instead.
    if (const std::exception_ptr failure = finirRemplissage()) {
        try {
            std::rethrow_exception(failure);
        } catch (const AppException& e) {
            ErrorReport::LogError(QStringLiteral("Remplissage de CA"), e.description());
        } catch (...) {
            ErrorReport::LogError(QStringLiteral("Remplissage de CA"),
                                  QStringLiteral("Erreur inattendue"));
        }
    }
}

void ReportCatalogue::setPeriod(const Periode& p)
{
    TextDebut = p.texteDebut();
    TextFin = p.texteFin();
}

void ReportCatalogue::VerifierPeriode() const
{
    // An empty text means both fields are valid dates in order.
    const QString why = Periode::erreur(TextDebut, TextFin);
    if (!why.isEmpty())
        throw Refusal(why);
}

QString ReportCatalogue::EtatCA(const Periode& p)
{
    // The procedure takes both days whole, whatever the hours say.
    return QStringLiteral("EXEC EtatCA '%1 00:00:00' ,'%2 23:59:59'")
        .arg(p.texteDebut(), p.texteFin());
}

bool ReportCatalogue::CreerEtatCA()
{
    // The check comes before the wait, so a bad period is refused without blocking on a running
    // fill; it also makes *periode() below hold a value.
    VerifierPeriode();
    // After the fill still running, which would otherwise hold CA.
    AttendreCA();
    // The texts are checked dates, written back in one form.
    m_db.execute(EtatCA(*periode()));
    // A year holds millions of lines: only whether there is one is read here.
    return !m_db.queryNative(m_db.selectTop(1, QStringLiteral("1 FROM CA"))).rows.isEmpty();
}

ReportData::Source ReportCatalogue::lignesDeLaPeriode(bool withProfile)
{
    // This also makes the dereference of periode() on the next line defined.
    VerifierPeriode();
    const Periode p = *periode();
    // The procedure's own texts: both days whole.
    const auto linesOf = [&](const Periode& days) {
        return Procedures::etatCALines(m_db, days.texteDebut() + QStringLiteral(" 00:00:00"),
                                       days.texteFin() + QStringLiteral(" 23:59:59"), withProfile);
    };
    const Procedures::PeriodLines lines = linesOf(p);
    // The column names are read once and cached; the WHERE 1 = 0 query returns CA's shape without
    // any rows.
    if (m_caColumns.isEmpty())
        for (const auto& c : m_db.query(QStringLiteral("SELECT * FROM CA WHERE 1 = 0")).columns)
            m_caColumns << c.name;
    QStringList from;
    for (const QString& branch : lines.branches)
        from << QStringLiteral("(%1) CA").arg(branch);
    ReportData::Source source{from, lines.params, m_caColumns, {}};
    // The embedded engine reads on one core per connection: a second one reads the second
    // half of the days beside this one.
    if (m_connect && m_db.isEmbeddedFile() && p.debut < p.fin) {
        const auto [first, second] = p.moities();
        source.parts << linesOf(first).params << linesOf(second).params;
    }
    return source;
}

std::optional<ResultTable> ReportCatalogue::LireGroupes(const ReportTemplate& t)
{
    // This first read only supplies the column list; the lines are read again below once it is
    // known whether Profile is needed.
    const std::optional<ReportData::Grouping> g =
        ReportData::grouping(t, lignesDeLaPeriode().columns);
    if (!g)
        return std::nullopt;
    // Groups that never read the profile read the lines without its join (embedded engine).
    const QString profile = QStringLiteral("Profile");
    // On a server engine the profile is always joined; only the embedded engine skips it.
    const bool withProfile = !m_db.isEmbeddedFile() ||
                             g->keys.contains(profile, Qt::CaseInsensitive) ||
                             g->sums.contains(profile, Qt::CaseInsensitive) ||
                             g->others.contains(profile, Qt::CaseInsensitive);
    return ReportData::readGroups(m_db, *g, lignesDeLaPeriode(withProfile), m_connect);
}

bool ReportCatalogue::LitDesGroupes(const ReportTemplate& t)
{
    return ReportData::grouping(t, lignesDeLaPeriode().columns).has_value();
}

bool ReportCatalogue::IlYaDesOperations()
{
    const ReportData::Source source = lignesDeLaPeriode();
    for (const QString& from : source.from)
        if (!m_db.queryNative(m_db.selectTop(1, QStringLiteral("1 FROM ") + from), source.params)
                 .rows.isEmpty())
            return true;
    return false;
}

void ReportCatalogue::RemplirCAEnArrierePlan()
{
    VerifierPeriode();
    AttendreCA();
    const QString etatCA = EtatCA(*periode());
    // With no connector there is no second connection, so CA is filled synchronously on the
    // report's own connection.
    if (!m_connect) {
        m_db.execute(etatCA);
        return;
    }
    auto fill = std::make_unique<Fill>();
    fill->period = QStringLiteral("%1 au %2").arg(TextDebut, TextFin);
    // A connection belongs to the thread that opens it: the worker opens it, takes CA's
    // lock and says so before this returns, so that a writer of CA that starts after it
    // (the next report, another workstation) waits for this fill and then writes its own.
    auto locked = std::make_shared<std::promise<void>>();
    std::future<void> lockTaken = locked->get_future();
    // connect is captured by value and the promise through a shared_ptr, so the worker never
    // depends on members or locals of this call.
    fill->worker.start([etatCA, connect = m_connect, locked](BackgroundTaskBase::Control&) {
        std::unique_ptr<Database> db;
        try {
            db = connect();
            db->begin();
            Procedures::lockCA(*db);
        } catch (...) {
            // A failure to connect, begin or lock goes through the promise, so the caller sees it
            // right away instead of at AttendreCA.
            locked->set_exception(std::current_exception());
            return;
        }
        locked->set_value();
        try {
            db->execute(etatCA);
            db->commit();
        } catch (...) {
            // Errors from the rollback are ignored so that the original failure is the one
            // rethrown to worker.result().
            try {
                db->rollback();
            } catch (...) {
            }
            throw;
        }
    });
    try {
        // This blocks until the worker holds CA's lock or has failed to take it.
        lockTaken.get();
    } catch (...) {
        // After a failed lock, the worker is joined before the exception leaves, and m_fill stays
        // empty.
        fill->worker.wait();
        throw;
    }
    m_fill = std::move(fill);
}

std::exception_ptr ReportCatalogue::finirRemplissage()
{
    if (!m_fill)
        return nullptr;
    // m_fill is cleared before the result is read, so a failure is returned only once and a later
    // call finds nothing to wait for.
    const std::unique_ptr<Fill> fill = std::move(m_fill);
    try {
        fill->worker.result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void ReportCatalogue::AttendreCA()
{
    // The period is copied first because finirRemplissage clears m_fill.
    std::optional<QString> period = m_fill ? std::optional<QString>(m_fill->period) : std::nullopt;
    const std::exception_ptr failure = finirRemplissage();
    if (!failure)
        return;
    const QString what =
        QStringLiteral("La table CA n'a pas pu être remplie pour la période du %1 ; elle est "
                       "restée telle qu'avant le rapport.")
            .arg(period.value_or(QString()));
    try {
        std::rethrow_exception(failure);
    } catch (const AppException& e) {
        // An AppException keeps its number, and the message puts the period first and the cause
        // after it; anything else becomes ErrorNumbers::Unexpected.
        throw AppException(e.number(), what + QStringLiteral("\n") + e.description());
    } catch (const std::exception& e) {
        throw AppException(ErrorNumbers::Unexpected,
                           what + QStringLiteral("\n") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        throw AppException(ErrorNumbers::Unexpected, what);
    }
}

bool ReportCatalogue::CreerEtatRemplissageMach(int NumMachine, int NbreMachine, const QString& Proc)
{
    Q_UNUSED(NbreMachine); // the global sheets pass their count; it changes nothing written
    m_picturesLeftOut.clear();
    {
        // Proc is inserted into the EXEC text, so only a plain identifier is accepted.
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!identifier.match(Proc).hasMatch())
            throw AppException(Database::RefusedWrite,
                               QStringLiteral("Procédure stockée incorrecte : '%1'.").arg(Proc));
        const ResultTable rows = m_db.query(QStringLiteral("EXEC %1 %2").arg(Proc).arg(NumMachine));
        const QStringList tableColumns = m_db.columnsOf(QStringLiteral("ARemplissageMachine"));
        const auto tableColumn = [&](const QString& name) {
            for (const QString& c : tableColumns)
                if (c.compare(name, Qt::CaseInsensitive) == 0)
                    return c;
            return QString();
        };
        // The procedure's columns that the sheet table has, then the picture.
        QStringList names;
        QList<int> sourceIndex;
        // names and sourceIndex run in parallel: the table's spelling of each matching procedure
        // column and where that column sits in the result. Picture is filled from files below and
        // NoLigne is never copied.
        for (int i = 0; i < rows.columns.size(); ++i) {
            const QString c = tableColumn(rows.columns[i].name);
            if (!c.isEmpty() && c.compare(QLatin1String("Picture"), Qt::CaseInsensitive) != 0 &&
                c.compare(QLatin1String("NoLigne"), Qt::CaseInsensitive) != 0) {
                names << c;
                sourceIndex << i;
            }
        }
        const int imageIndex = rows.columnIndex(QStringLiteral("Image"));
        const int codeIndex = rows.columnIndex(QStringLiteral("CodeArticle"));
        const bool withPicture = !tableColumn(QStringLiteral("Picture")).isEmpty();
        if (withPicture)
            names << QStringLiteral("Picture");
        // For example, names A, B, Picture give "INSERT INTO ARemplissageMachine (A, B, Picture)
        // VALUES (?, ?, ?)".
        QString insert =
            QStringLiteral("INSERT INTO ARemplissageMachine (%1) VALUES (%2)")
                .arg(names.join(QStringLiteral(", ")),
                     QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
        const QString imageFolder = m_settings.ImageFolder.isEmpty()
                                        ? m_settings.ApplicationFolder + QStringLiteral("/image")
                                        : m_settings.ImageFolder;
        // Pictures are prepared before the transaction: a picture that fails is reported
        // and left out, the sheet still prints.
        QHash<QString, QVariant> pictures;
        // Each distinct image name is prepared once and cached; rows that share an image reuse its
        // bytes.
        if (imageIndex >= 0 && withPicture)
            for (const auto& row : rows.rows) {
                const QVariant image = row[imageIndex];
                if (image.isNull() || pictures.contains(image.toString()))
                    continue;
                const QString name = image.toString() + QStringLiteral(".jpg");
                try {
                    CreerImageRPT(FnZidurad::WithBackslash(imageFolder), name);
                } catch (const AppException& e) {
                    // One bad picture does not stop the sheet: it is left out and logged.
                    m_picturesLeftOut << e.description();
                    ErrorReport::LogError(QStringLiteral("CreerImageRPT"), e.description());
                }
                const QString path =
                    FnZidurad::RealFilePath(imageFolder, QStringLiteral("RPT") + name);
                // The bytes come from whatever RPT file is found, even when making a new copy
                // failed; if none can be read, an empty byte array is used.
                QVariant bytes(QMetaType(QMetaType::QByteArray));
                if (!path.isEmpty()) {
                    QFile f(path);
                    if (f.open(QIODevice::ReadOnly))
                        bytes = f.readAll();
                }
                pictures.insert(image.toString(), bytes);
            }
        // The DELETE and every insert share one transaction, and commit happens only after the
        // last row, so a throw leaves the earlier contents uncommitted.
        Database::Transaction transaction(m_db);
        m_db.executeNative(QStringLiteral("DELETE FROM ARemplissageMachine"));
        for (const auto& row : rows.rows) {
            QVariantList values;
            for (int k = 0; k < sourceIndex.size(); ++k) {
                QVariant v = row[sourceIndex[k]];
                // CodeArticle is written with at least two digits: 7 becomes "07", while 123 stays
                // "123".
                if (sourceIndex[k] == codeIndex && !v.isNull())
                    v = QStringLiteral("%1").arg(v.toLongLong(), 2, 10, QChar(u'0'));
                values << v;
            }
            if (withPicture)
                values << (imageIndex >= 0 && !row[imageIndex].isNull()
                               ? pictures.value(row[imageIndex].toString())
                               : QVariant(QMetaType(QMetaType::QByteArray)));
            m_db.executeNative(insert, values);
        }
        transaction.commit();
        return true;
    }
}

void ReportCatalogue::CreerImageRPT(const QString& folder, const QString& name)
{
    const QString source = FnZidurad::RealFilePath(folder, name);
    // A missing source picture is not an error: nothing is made.
    if (source.isEmpty())
        return;
    const QString existing = FnZidurad::RealFilePath(folder, QStringLiteral("RPT") + name);
    // An up-to-date copy is reused; a picture changed since is made again.
    if (!existing.isEmpty() &&
        QFileInfo(existing).lastModified() >= QFileInfo(source).lastModified())
        return;
    QImageReader reader(source);
    QImage image = reader.read();
    if (image.isNull())
        throw AppException(
            ErrorNumbers::InvalidPicture,
            QStringLiteral("Image incorrecte : %1 (%2)").arg(source, reader.errorString()));
    // The article picture services: a portrait turned a quarter turn,
    // 129 x 73 pixels, baseline JPEG of quality 90 written through a temporary file.
    if (image.height() > image.width())
        image = Picture::TournerImage(image);
    image = Picture::Reechantillonner(image, 73, 129);
    const QString target =
        existing.isEmpty() ? QDir(folder).filePath(QStringLiteral("RPT") + name) : existing;
    QString why;
    if (!Picture::EnregistrerJPEG(image, target, 90, &why))
        throw AppException(
            ErrorNumbers::PathFileAccess,
            QStringLiteral("Erreur d'accès au chemin/fichier : %1 (%2)").arg(target, why));
}
