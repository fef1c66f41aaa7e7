#include "ReportCatalogue.h"

#include "AppException.h"
#include "AppSettings.h"
#include "Database.h"
#include "ErrorReport.h"
#include "FnZidurad.h"
#include "Picture.h"
#include "Ui.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

namespace
{

// The windows' application, by name: this library does not link the widgets.
bool inWindows()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QApplication");
}

// The hourglass while the work runs, whatever way it ends (none without a display).
struct Hourglass {
    Hourglass()
    {
        if (inWindows())
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Hourglass()
    {
        if (inWindows())
            QGuiApplication::restoreOverrideCursor();
    }
};

} // namespace

ReportCatalogue::ReportCatalogue(Database& db, Ui& ui, const AppSettings& settings)
    : m_db(db), m_ui(ui), m_settings(settings)
{
    setPeriod(LeMoisDernier(QDate::currentDate()));
}

ReportCatalogue::Period ReportCatalogue::LeMoisDernier(const QDate& today)
{
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {first, first.addDays(first.daysInMonth() - 1)};
}

ReportCatalogue::Period ReportCatalogue::LaSemaineDerniere(const QDate& today)
{
    // The Monday to Sunday week that holds the day a week ago.
    const QDate d = today.addDays(-7);
    const QDate monday = d.addDays(1 - d.dayOfWeek());
    return {monday, monday.addDays(6)};
}

ReportCatalogue::Period ReportCatalogue::DepuisDebutMois(const QDate& today)
{
    return {QDate(today.year(), today.month(), 1), today};
}

ReportCatalogue::Period ReportCatalogue::DepuisDebutAnnee(const QDate& today)
{
    return {QDate(today.year(), 1, 1), today};
}

void ReportCatalogue::setPeriod(const Period& p)
{
    TextDebut = dateText(p.debut);
    TextFin = dateText(p.fin);
}

std::optional<QDate> ReportCatalogue::parseDate(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 30 ? 2000 : 1900;
    const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

bool ReportCatalogue::VerifierPeriode()
{
    const auto debut = parseDate(TextDebut);
    if (!debut) {
        m_ui.message(QStringLiteral("La date de départ n'est pas valide"), QString(),
                     Ui::Icon::Warning);
        return false;
    }
    const auto fin = parseDate(TextFin);
    if (!fin) {
        m_ui.message(QStringLiteral("La date de fin n'est pas valide"), QString(),
                     Ui::Icon::Warning);
        return false;
    }
    if (*debut > *fin) {
        m_ui.message(QStringLiteral("La date de départ est postérieure à la date de fin"),
                     QString(), Ui::Icon::Warning);
        return false;
    }
    return true;
}

bool ReportCatalogue::CreerEtatCA()
{
    m_rows.reset();
    if (!VerifierPeriode())
        return false;
    Hourglass hourglass;
    try {
        // The texts are checked dates, written back in one form.
        const QString debut = dateText(*parseDate(TextDebut));
        const QString fin = dateText(*parseDate(TextFin));
        m_db.execute(QStringLiteral("EXEC EtatCA '%1 00:00:00' ,'%2 23:59:59'").arg(debut, fin));
        m_rows = m_db.query(QStringLiteral("SELECT * FROM CA"));
        return !m_rows->rows.isEmpty();
    } catch (const AppException& e) {
        ErrorReport::ReportError(m_ui, QStringLiteral("CreerEtatCA"), e);
        m_rows.reset();
        return false;
    }
}

bool ReportCatalogue::CreerEtatRemplissageMach(int NumMachine, int NbreMachine, const QString& Proc)
{
    Q_UNUSED(NbreMachine); // the global sheets pass their count; it changes nothing written
    m_rows.reset();
    Hourglass hourglass;
    try {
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
        if (imageIndex >= 0 && withPicture)
            for (const auto& row : rows.rows) {
                const QVariant image = row[imageIndex];
                if (image.isNull() || pictures.contains(image.toString()))
                    continue;
                const QString name = image.toString() + QStringLiteral(".jpg");
                CreerImageRPT(m_ui, FnZidurad::WithBackslash(imageFolder), name);
                const QString path =
                    FnZidurad::RealFilePath(imageFolder, QStringLiteral("RPT") + name);
                QVariant bytes(QMetaType(QMetaType::QByteArray));
                if (!path.isEmpty()) {
                    QFile f(path);
                    if (f.open(QIODevice::ReadOnly))
                        bytes = f.readAll();
                }
                pictures.insert(image.toString(), bytes);
            }
        Database::Transaction transaction(m_db);
        m_db.executeNative(QStringLiteral("DELETE FROM ARemplissageMachine"));
        for (const auto& row : rows.rows) {
            QVariantList values;
            for (int k = 0; k < sourceIndex.size(); ++k) {
                QVariant v = row[sourceIndex[k]];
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
    } catch (const AppException& e) {
        ErrorReport::ReportError(m_ui, QStringLiteral("CreerEtatRemplissageMach"), e);
        return false;
    }
}

bool ReportCatalogue::CreerImageRPT(Ui& ui, const QString& folder, const QString& name)
{
    try {
        const QString source = FnZidurad::RealFilePath(folder, name);
        if (source.isEmpty())
            return true;
        const QString existing = FnZidurad::RealFilePath(folder, QStringLiteral("RPT") + name);
        // An up-to-date copy is reused; a picture changed since is made again.
        if (!existing.isEmpty() &&
            QFileInfo(existing).lastModified() >= QFileInfo(source).lastModified())
            return true;
        QImageReader reader(source);
        QImage image = reader.read();
        if (image.isNull())
            throw AppException(
                481,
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
                75, QStringLiteral("Erreur d'accès au chemin/fichier : %1 (%2)").arg(target, why));
        return true;
    } catch (const AppException& e) {
        ErrorReport::ReportError(ui, QStringLiteral("CreerImageRPT"), e);
        return false;
    }
}
