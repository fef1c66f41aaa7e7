#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// An amount of money, held in whole cents so that it is rounded once: a typed price is
// rounded half away from zero on the digits typed ("1,005" is 1,01), a computed or stored
// one on its shortest decimal form (the double nearest 1.005 lies below it, and is
// still 1,01).
class Money
{
public:
    Money() = default;
    static Money fromCents(qint64 cents)
    {
        Money m;
        m.m_cents = cents;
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

    qint64 cents() const { return m_cents; }
    double toDouble() const { return double(m_cents) / 100.0; }
    // "1234.50": the form stored and written to files.
    QString storageText() const { return text(QStringLiteral(".")); }
    // "1234,50" with the decimal separator of the settings.
    QString text(const QString& separator = QStringLiteral(",")) const;

    Money operator*(qint64 n) const { return fromCents(m_cents * n); }
    Money operator+(Money other) const { return fromCents(m_cents + other.m_cents); }
    // A share of n, rounded to cents as any amount is; n must not be 0.
    Money dividedBy(double n) const;

    friend bool operator==(Money, Money) = default;
    friend auto operator<=>(Money, Money) = default;

private:
    qint64 m_cents = 0;
};
