/*
 * Translates between a result set's current row and the texts of a card's fields, using the kind
 * registered for each field (Text when none is). format and display turn stored values into text,
 * parse reads typed text back, and commit writes a parsed value only when it differs from the
 * stored one. createValidator gives editors the key rule that matches parse, built on the same
 * separator.
 */
#include "FieldBinder.h"

#include "Recordset.h"
#include "core/AppException.h"
#include "core/FonctionUtilitaires.h"
#include "core/Money.h"

#include <QDateTime>
#include <QRegularExpressionValidator>
#include <QValidator>

namespace
{

// Digits and at most one decimal separator; "." and "," typed or pasted become it.
class DecimalValidator : public QValidator
{
public:
    DecimalValidator(QString separator, QObject* parent)
        : QValidator(parent), m_separator(std::move(separator))
    {
    }

    State validate(QString& input, int& pos) const override
    {
        Q_UNUSED(pos);
        // Both separators become the configured one in place, so with the default comma a pasted
        // "1.5" becomes "1,5". Any other character, a non-ASCII digit included, makes the input
        // Invalid.
        input.replace(u'.', m_separator).replace(u',', m_separator);
        int separators = 0;
        for (QChar c : input) {
            if (QString(c) == m_separator)
                ++separators;
            else if (!c.isDigit() || c.unicode() > 127)
                return Invalid;
        }
        return separators <= 1 ? Acceptable : Invalid;
    }

private:
    QString m_separator;
};

bool isNumeric(FieldBinder::Kind kind)
{
    return kind == FieldBinder::Kind::Digits || kind == FieldBinder::Kind::Decimal ||
           kind == FieldBinder::Kind::Money;
}

} // namespace

FieldBinder::FieldBinder(Recordset& rows, QString decimalSeparator)
    : m_rows(rows),
      m_separator(decimalSeparator.isEmpty() ? QStringLiteral(",") : std::move(decimalSeparator))
{
}

void FieldBinder::add(const QString& field, Kind kind)
{
    m_kinds.insert(field, kind);
}

QString FieldBinder::display(const QString& field) const
{
    if (m_rows.isBOF() || m_rows.isEOF())
        return QString();
    return format(kind(field), m_rows.value(field));
}

QString FieldBinder::format(Kind kind, const QVariant& value) const
{
    if (value.isNull() || !value.isValid())
        return QString();
    // A date value is shown as dd/MM/yyyy whatever kind the field was registered with.
    if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    switch (kind) {
    case Kind::Money:
        try {
            if (const auto m = Money::fromVariant(value))
                return m->text(m_separator);
            return QString();
        } catch (const AppException&) {
            return value.toString(); // not a number: shown as stored
        }
    case Kind::Decimal:
        // With 15 significant digits, a stored 2.5 shows as "2,5" when the separator is a comma.
        return QString::number(value.toDouble(), 'g', 15).replace(u'.', m_separator);
    case Kind::Digits:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

std::optional<QVariant> FieldBinder::parse(Kind kind, const QString& text) const
{
    const QString t = text.trimmed();
    // A blank or whitespace-only text means null, which commit can store to clear the field.
    if (t.isEmpty())
        return QVariant();
    switch (kind) {
    case Kind::Digits: {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    case Kind::Decimal: {
        bool ok = false;
        const double d = FonctionUtilitaires::ParseDecimal(t, &ok);
        if (!ok)
            return std::nullopt;
        return QVariant(d);
    }
    case Kind::Money: {
        const auto m = Money::parse(t);
        return m ? std::optional<QVariant>(QVariant(m->toDouble())) : std::nullopt;
    }
    case Kind::Date: {
        const QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        return d.isValid() ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    default:
        // Text keeps what was typed, untrimmed; the trimmed copy only decided emptiness.
        return QVariant(text);
    }
}

FieldBinder::Outcome FieldBinder::commit(const QString& field, const QString& text, bool edited)
{
    const Kind k = kind(field);
    // Date fields are shown only and are never written; without a current row there is nothing to
    // compare or save.
    if (!edited || k == Kind::ReadOnly || k == Kind::Date || m_rows.isBOF() || m_rows.isEOF())
        return Outcome::Unchanged;
    const std::optional<QVariant> value = parse(k, text);
    if (!value)
        return Outcome::Refused;
    const QVariant stored = m_rows.value(field);
    bool same = false;
    // Null matches only null. Numeric kinds compare as doubles, so typing 007 in a Digits field
    // over a stored 7 saves nothing; other kinds compare as strings.
    if (stored.isNull() || value->isNull())
        same = stored.isNull() && value->isNull();
    else if (isNumeric(k))
        same = stored.toDouble() == value->toDouble();
    else
        same = stored.toString() == value->toString();
    if (same)
        return Outcome::Unchanged;
    try {
        m_rows.setValue(field, *value);
        m_rows.Update();
    } catch (...) {
        m_rows.CancelUpdate();
        throw;
    }
    return Outcome::Saved;
}

QValidator* FieldBinder::createValidator(const QString& field, QObject* parent) const
{
    switch (kind(field)) {
    case Kind::Digits:
        return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")),
                                               parent);
    case Kind::Decimal:
    case Kind::Money:
        return new DecimalValidator(m_separator, parent);
    default:
        return nullptr;
    }
}
