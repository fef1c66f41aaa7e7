#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// An amount of money, held in ten-thousandths as the servers' money type holds it, since
// unit prices have up to four decimals (a glove at 0,145). A quantity times a price is
// computed exactly and rounded once, to the cent, half away from zero (line()); totals
// add rounded lines. Beyond the fourth decimal, a typed price is rounded half away from
// zero on the digits typed, a computed or stored one on its shortest decimal form.
class Money
{
public:
    static constexpr qint64 kPerCent = 100;
    static constexpr qint64 kPerUnit = 10000;

    Money() = default;
    static Money fromCents(qint64 cents) { return fromTenThousandths(cents * kPerCent); }
    static Money fromTenThousandths(qint64 n)
    {
        Money m;
        m.m_value = n;
        return m;
    }

    // As people type it: "," or "." as the decimal mark, blanks grouping thousands. No
    // value for a text that is not a number, or beyond a thousand billion.
    static std::optional<Money> parse(const QString& text);
    // A computed amount; throws AppException 13 for a value that is not a finite number
    // within a thousand billion.
    static Money fromDouble(double value);
    // A column's value: no value for null or the empty text; throws as fromDouble for
    // anything that is not a number.
    static std::optional<Money> fromVariant(const QVariant& value);
    // A line's amount: the unit price times the quantity, exactly, rounded once to the
    // cent. Throws AppException 13 beyond a thousand billion.
    static Money line(Money unitPrice, qint64 quantity);
    // The same for a stored price: no value without one.
    static std::optional<Money> line(const QVariant& unitPrice, qint64 quantity);

    qint64 tenThousandths() const { return m_value; }
    // Rounded to the cent, half away from zero.
    qint64 cents() const;
    Money roundedToCents() const { return fromCents(cents()); }
    double toDouble() const { return double(m_value) / double(kPerUnit); }
    // "1234.50", "0.145": the form stored and written to files.
    QString storageText() const { return text(QStringLiteral(".")); }
    // "1234,50", "0,145": two decimals, more when the amount has them, with the
    // decimal separator of the settings.
    QString text(const QString& separator = QStringLiteral(",")) const;
    // "9 999 999,99", "1,005": text() with the thousands grouped by a space, the one form
    // paper prints a price or an amount in.
    QString printed() const;

    Money operator*(qint64 n) const { return fromTenThousandths(m_value * n); }
    Money operator+(Money other) const { return fromTenThousandths(m_value + other.m_value); }
    Money& operator+=(Money other) { return *this = *this + other; }
    // A share of n, rounded to the ten-thousandth as any amount is; n must not be 0.
    Money dividedBy(double n) const;

    friend bool operator==(Money, Money) = default;
    friend auto operator<=>(Money, Money) = default;

private:
    qint64 m_value = 0; // ten-thousandths
};
