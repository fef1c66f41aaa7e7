/*
 * Builds Money from text, doubles and column values, and formats it. Each input first becomes a
 * plain decimal text: PlainDecimal for typed text, and the shortest round-trip form for a double.
 * roundPlain then turns that text into ten-thousandths. Every failure throws AppException
 * TypeMismatch through mismatch(). line() multiplies exactly, with an overflow check, then rounds
 * once to the cent.
 */
#include "Money.h"

#include "AppException.h"
#include "FonctionUtilitaires.h"

#include <QLocale>
#include <cmath>

namespace
{

// A thousand billion: far beyond any price.
constexpr int kMaxIntegerDigits = 12;
// 10^12 units is 10^16 ten-thousandths, well within qint64.
constexpr qint64 kLimit = 1000000000000LL * Money::kPerUnit;

[[noreturn]] void mismatch()
{
    throw AppException(AppException::TypeMismatch, QStringLiteral("Incompatibilité de type"));
}

// n / d rounded half away from zero.
qint64 divideRounded(qint64 n, qint64 d)
{
    // Division truncates toward zero, so adding half the divisor with the sign of n rounds away
    // from zero: 150/100 gives 2, and -150/100 gives -2.
    return (n + (n < 0 ? -d / 2 : d / 2)) / d;
}

// "-12.34567" to ten-thousandths, half away from zero; no value beyond the limit.
std::optional<qint64> roundPlain(const QString& plain)
{
    QString digits = plain;
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits.remove(0, 1);
    const qsizetype point = digits.indexOf(u'.');
    QString integer = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Leading zeros are removed so they do not count toward the 12-digit limit; one digit is kept.
    while (integer.size() > 1 && integer.startsWith(u'0'))
        integer.remove(0, 1);
    if (integer.size() > kMaxIntegerDigits)
        return std::nullopt;
    // The fraction is padded or cut to four digits ("12.3" keeps 3000), and only the fifth digit
    // decides rounding: "0.14555" gives 1456, while "0.145549" gives 1455. The sign is applied
    // afterwards, so rounding goes away from zero.
    const QString kept = (fraction + QStringLiteral("0000")).left(4);
    qint64 value =
        (integer.isEmpty() ? 0 : integer.toLongLong()) * Money::kPerUnit + kept.toLongLong();
    if (fraction.size() > 4 && fraction.at(4) >= u'5')
        ++value;
    return negative ? -value : value;
}

} // namespace

std::optional<Money> Money::parse(const QString& text)
{
    const std::optional<QString> plain = FonctionUtilitaires::PlainDecimal(text);
    if (!plain)
        return std::nullopt;
    const std::optional<qint64> n = roundPlain(*plain);
    if (!n)
        return std::nullopt;
    return fromTenThousandths(*n);
}

Money Money::fromDouble(double value)
{
    if (std::isfinite(value)) {
        // The shortest text that reads back as the same double is what was meant.
        const QString plain = QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
        if (const std::optional<qint64> n = roundPlain(plain))
            return fromTenThousandths(*n);
    }
    mismatch();
}

std::optional<Money> Money::fromVariant(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    // Blank text means no value, but text that is not a number throws rather than giving no value.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        if (value.toString().trimmed().isEmpty())
            return std::nullopt;
        if (const auto m = parse(value.toString()))
            return m;
        mismatch();
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        mismatch();
    return fromDouble(d);
}

Money Money::line(Money unitPrice, qint64 quantity)
{
    qint64 exact = 0;
    // Example: 0,145 × 3 is 4350 ten-thousandths (0,435), which becomes 44 cents.
    if (__builtin_mul_overflow(unitPrice.m_value, quantity, &exact) || exact > kLimit ||
        exact < -kLimit)
        mismatch();
    return fromTenThousandths(exact).roundedToCents();
}

std::optional<Money> Money::line(const QVariant& unitPrice, qint64 quantity)
{
    if (const std::optional<Money> unit = fromVariant(unitPrice))
        return line(*unit, quantity);
    return std::nullopt;
}

qint64 Money::cents() const
{
    return divideRounded(m_value, kPerCent);
}

QString Money::text(const QString& separator) const
{
    const qint64 a = m_value < 0 ? -m_value : m_value;
    // The part after the mark is padded to four digits, then trailing zeros are dropped down to
    // two: 5000 gives "50", and 1450 gives "145".
    QString decimals = QStringLiteral("%1").arg(a % kPerUnit, 4, 10, QLatin1Char('0'));
    while (decimals.size() > 2 && decimals.endsWith(u'0'))
        decimals.chop(1);
    // The sign is written apart from the absolute value, so -0,5 keeps its "-" even though a /
    // kPerUnit is 0.
    return (m_value < 0 ? QStringLiteral("-") : QString()) + QString::number(a / kPerUnit) +
           separator + decimals;
}

QString Money::printed() const
{
    QString s = text();
    const qsizetype comma = s.indexOf(u',');
    const qsizetype first = s.startsWith(u'-') ? 1 : 0;
    // Spaces go in from the comma leftwards, so each insertion leaves the positions still to be
    // visited in place: "-9999999,99" becomes "-9 999 999,99".
    for (qsizetype i = comma - 3; i > first; i -= 3)
        s.insert(i, u' ');
    return s;
}

Money Money::dividedBy(double n) const
{
    // For n equal to 0 the quotient is not finite, so fromDouble throws.
    return fromDouble(toDouble() / n);
}
