#include "Money.h"

#include "AppException.h"
#include "FonctionUtilitaires.h"

#include <QLocale>
#include <cmath>

namespace
{

// A thousand billion: far beyond any price, and its cents fit a double exactly.
constexpr int kMaxIntegerDigits = 12;

// "-12.3456" to cents, half away from zero; no value beyond the limit.
std::optional<qint64> roundPlain(const QString& plain)
{
    QString digits = plain;
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits.remove(0, 1);
    const qsizetype point = digits.indexOf(u'.');
    QString integer = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    while (integer.size() > 1 && integer.startsWith(u'0'))
        integer.remove(0, 1);
    if (integer.size() > kMaxIntegerDigits)
        return std::nullopt;
    const QString cents = (fraction + QStringLiteral("00")).left(2);
    qint64 value = (integer.isEmpty() ? 0 : integer.toLongLong()) * 100 + cents.toLongLong();
    if (fraction.size() > 2 && fraction.at(2) >= u'5')
        ++value;
    return negative ? -value : value;
}

} // namespace

std::optional<Money> Money::parse(const QString& text)
{
    const std::optional<QString> plain = FonctionUtilitaires::PlainDecimal(text);
    if (!plain)
        return std::nullopt;
    const std::optional<qint64> cents = roundPlain(*plain);
    if (!cents)
        return std::nullopt;
    return fromCents(*cents);
}

Money Money::fromDouble(double value)
{
    if (std::isfinite(value)) {
        // The shortest text that reads back as the same double is what was meant.
        const QString plain = QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
        if (const std::optional<qint64> cents = roundPlain(plain))
            return fromCents(*cents);
    }
    throw AppException(AppException::TypeMismatch, QStringLiteral("Incompatibilité de type"));
}

std::optional<Money> Money::fromVariant(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        if (value.toString().trimmed().isEmpty())
            return std::nullopt;
        if (const auto m = parse(value.toString()))
            return m;
        throw AppException(AppException::TypeMismatch, QStringLiteral("Incompatibilité de type"));
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        throw AppException(AppException::TypeMismatch, QStringLiteral("Incompatibilité de type"));
    return fromDouble(d);
}

QString Money::text(const QString& separator) const
{
    const qint64 a = m_cents < 0 ? -m_cents : m_cents;
    return (m_cents < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + separator +
           QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

Money Money::dividedBy(double n) const
{
    return fromDouble(double(m_cents) / n / 100.0);
}
