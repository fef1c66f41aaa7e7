#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

class QObject;
class QValidator;
class Recordset;

// The fields of a card bound to the current row of a result set, without widgets:
// how a stored value is shown, how a typed text is read, and when it is saved. A field
// is written only when the user edited it and what was typed means another value than
// the stored one, so moving through a field never rewrites stored data.
class FieldBinder
{
public:
    enum class Kind {
        Text,    // as typed
        Digits,  // a whole number, digits only
        Decimal, // a number with the decimal separator, shown with its decimals
        Money,   // an amount to the ten-thousandth, shown with two decimals or its own
        Date,    // dd/mm/yyyy, shown only
        ReadOnly // shown as stored, never written
    };
    enum class Outcome { Unchanged, Saved, Refused };

    FieldBinder(Recordset& rows, QString decimalSeparator);

    void add(const QString& field, Kind kind);
    bool contains(const QString& field) const { return m_kinds.contains(field); }
    Kind kind(const QString& field) const { return m_kinds.value(field, Kind::Text); }
    const QString& decimalSeparator() const { return m_separator; }

    // The current row's value as the field shows it (empty without a current row).
    QString display(const QString& field) const;
    QString format(Kind kind, const QVariant& value) const;
    // The value a typed text means (null for the empty text); none when it means nothing.
    std::optional<QVariant> parse(Kind kind, const QString& text) const;

    // Saves the text of an edited field when it means another value than the stored
    // one. Refused: the text means nothing (the field should show display() again).
    // A database failure cancels the pending change and is thrown to the caller.
    Outcome commit(const QString& field, const QString& text, bool edited);

    // The key rule of a field, for its editor, so that typed and pasted text obey it:
    // digits only; decimals with the separator (a typed "." or "," becomes it).
    // Nullptr for free text.
    QValidator* createValidator(const QString& field, QObject* parent) const;

    // What a refused text shows.
    static QString refusedText() { return QStringLiteral("Valeur numérique incorrecte !"); }

private:
    Recordset& m_rows;
    QString m_separator;
    QHash<QString, Kind> m_kinds;
};
