/*
 * Turns database values that may be null into text or numbers, reads decimals as people type them,
 * and pauses while keeping events flowing. PlainDecimal works out which mark is the decimal one
 * and which groups thousands, and gives back a canonical "-1234.5" text. ParseDecimal reads that
 * text with the C locale, and ConvertNullNum sends texts through it. Failures differ by caller:
 * ConvertNullStr reports to a Ui, while ConvertNullNum throws.
 */
#include "FonctionUtilitaires.h"

#include "AppException.h"
#include "ErrorReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

namespace FonctionUtilitaires
{

QString ConvertNullStr(const QVariant& value, Ui* ui)
{
    if (value.isNull() || !value.isValid())
        return QString();
    if (value.canConvert<QString>())
        return value.toString();
    // Without a Ui, the failure is silent and only the empty text comes back.
    if (ui)
        ErrorReport::ReportError(*ui, QStringLiteral("ConvertNullStr"), AppException::TypeMismatch,
                                 QStringLiteral("Incompatibilité de type"));
    return QString();
}

double ConvertNullNum(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return 0.0;
    // Text goes through ParseDecimal so that "1 234,5" reads as 1234.5. Other types use QVariant's
    // own conversion.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return 0.0;
        bool ok = false;
        const double d = ParseDecimal(text, &ok);
        if (!ok)
            throw AppException(AppException::TypeMismatch,
                               QStringLiteral("Incompatibilité de type"));
        return d;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        throw AppException(AppException::TypeMismatch, QStringLiteral("Incompatibilité de type"));
    return d;
}

std::optional<QString> PlainDecimal(const QString& typed)
{
    QString text = typed.trimmed();
    // Blanks group thousands, the no-break ones of French formats included.
    text.remove(u' ').remove(QChar(0x00A0)).remove(QChar(0x202F));
    if (text.isEmpty())
        return std::nullopt;
    QString sign;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        sign = text.left(1);
        text.remove(0, 1);
    }
    const int commas = int(text.count(u',')), points = int(text.count(u'.'));
    QChar decimal, grouping;
    // When both marks appear, the later one is the decimal mark: in "1.234,5" the "," is decimal
    // and the "." groups.
    if (commas && points) {
        decimal = text.lastIndexOf(u',') > text.lastIndexOf(u'.') ? u',' : u'.';
        grouping = decimal == u',' ? u'.' : u',';
    } else if (commas > 1 || points > 1) {
        grouping = commas ? u',' : u'.';
    } else if (commas || points) {
        decimal = commas ? u',' : u'.';
    }
    QString integer = text, fraction;
    if (!decimal.isNull()) {
        const qsizetype at = text.lastIndexOf(decimal);
        integer = text.left(at);
        fraction = text.mid(at + 1);
        if (fraction.contains(grouping.isNull() ? QChar(u'\0') : grouping))
            return std::nullopt;
    }
    if (!grouping.isNull() && integer.contains(grouping)) {
        const QStringList groups = integer.split(grouping);
        // The first group holds 1 to 3 digits and each later group exactly 3: "12,34,567" is
        // rejected at "34".
        if (groups.first().isEmpty() || groups.first().size() > 3)
            return std::nullopt;
        for (qsizetype i = 1; i < groups.size(); ++i)
            if (groups[i].size() != 3)
                return std::nullopt;
        integer = groups.join(QString());
    }
    // This rejects a mark or a sign left on its own, such as "," or "-".
    if (integer.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // QChar::isDigit also accepts digits of other scripts; the 127 bound keeps ASCII digits only.
    for (const QString& part : {integer, fraction})
        for (QChar c : part)
            if (!c.isDigit() || c.unicode() > 127)
                return std::nullopt;
    // A missing integer part becomes "0", so ",5" gives "0.5"; a "+" sign is kept as typed.
    return sign + (integer.isEmpty() ? QStringLiteral("0") : integer) +
           (fraction.isEmpty() ? QString() : QStringLiteral(".") + fraction);
}

double ParseDecimal(const QString& typed, bool* ok)
{
    *ok = false;
    const std::optional<QString> plain = PlainDecimal(typed);
    // The C locale always reads "." as the decimal mark, whatever the system locale. Because ok
    // was set to false first, a rejected text leaves it false and gives 0.
    return plain ? QLocale::c().toDouble(*plain, ok) : 0.0;
}

void Pause(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    // The fraction of a millisecond is dropped; zero or less gives a single pass of events and no
    // sleep.
    const qint64 wanted = static_cast<qint64>(seconds * 1000.0);
    do {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (timer.elapsed() >= wanted)
            break;
        // Sleeping at most 10 ms keeps events handled about every 10 ms. The last sleep is cut to
        // the time that remains.
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(10, wanted - timer.elapsed())));
    } while (timer.elapsed() < wanted);
}

} // namespace FonctionUtilitaires
