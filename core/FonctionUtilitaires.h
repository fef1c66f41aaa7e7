#pragma once

#include <QVariant>
#include <optional>

class Ui;

// Database-null conversions and the pause that keeps the interface alive (centring is
// in WindowPlacement.h).
namespace FonctionUtilitaires
{

// The empty text for null, otherwise the value as text. A value without a text form
// reports "ConvertNullStr" (when a Ui is given) and answers the empty text.
QString ConvertNullStr(const QVariant& value, Ui* ui = nullptr);
// 0 for null or the empty text, otherwise the value as a number; a value that is not a
// number throws AppException 13 ("Incompatibilité de type") to the caller.
double ConvertNullNum(const QVariant& value);
// A number as people type it: "," or "." as the decimal separator (the last one when
// both appear, the other then groups thousands), blanks and a repeated separator
// between groups of three digits as thousands. "0,125" is 0.125, "1.234,5" is 1234.5.
// ok is false for anything else ("1,2,3", "12a").
double ParseDecimal(const QString& text, bool* ok);
// The same text as a plain decimal ("-1234.5": optional sign, digits, "." and digits),
// for exact arithmetic on what was typed; no value where ParseDecimal says not ok.
std::optional<QString> PlainDecimal(const QString& text);
// Waits while window events keep running.
void Pause(double seconds);

} // namespace FonctionUtilitaires
