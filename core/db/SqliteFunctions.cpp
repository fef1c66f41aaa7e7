/*
 * SQLite scalar functions that reproduce the server's T-SQL behaviour for dates, `+` and `-`, and
 * string cutting, with French month and day names and French error messages, plus the public
 * helpers that parse and write the storage form `yyyy-MM-dd HH:mm:ss`. Each function reads its
 * arguments through `argText`, `textOf` or `operandOf`, parses dates with `parseDateTime`, and
 * hands text back through `resultText`, which writes dates in storage form. `registerAll` installs
 * the whole set on one connection under `tsql_` names, some of them at two arities.
 */
#include "SqliteFunctions.h"

#include "SqliteApi.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace
{

// SQL NULL gives a null `QString`, because `sqlite3_value_text` returns no pointer for it. The
// byte count is asked after the text so that it measures the UTF-8 form just produced, and the
// whole value is read even when it holds a zero byte.
QString argText(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// `SQLITE_TRANSIENT` makes SQLite copy the bytes, which it needs because `b` dies when this
// returns.
void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// NULL gives NULL, and a text the parser rejects raises an SQL error instead of giving NULL. With
// style 103, `'31/01/2024'` comes back as `'2024-01-31 00:00:00'`.
void datetimeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // One argument means style 0, which tries the year-first forms before the day-first one.
    const int style = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    const QString text = argText(argv[0]);
    const QDateTime d = SqliteFunctions::parseDateTime(text, style);
    if (!d.isValid()) {
        const QByteArray msg =
            QStringLiteral("La conversion d'un type de données varchar en type de données datetime "
                           "a créé une valeur hors limites ('%1').")
                .arg(text)
                .toUtf8();
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
    resultText(ctx, SqliteFunctions::storageText(d));
}

QDate dateOf(sqlite3_value* v)
{
    // The storage form read from its bytes, as parseDateTime reads it: a period's report
    // asks the month of every line, and a text and a local time for each cost more than
    // the rest of the line.
    if (sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) == 19) {
        const unsigned char* p = sqlite3_value_text(v);
        // `plain` stays true only while every separator is in place and, through `num`, every
        // digit position holds a digit. Values that `num` adds up from other bytes are thrown away
        // because `plain` is then false.
        bool plain = p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':';
        const auto num = [&](int at, int len) {
            int n = 0;
            for (int i = at; i < at + len; ++i) {
                plain = plain && p[i] >= '0' && p[i] <= '9';
                n = n * 10 + (p[i] - '0');
            }
            return n;
        };
        const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
                  sec = num(17, 2);
        if (plain) {
            const QDate date(y, mo, d);
            // Same limits as `parseDateTime`: year from 1753, a real calendar day, and a time in
            // range. `'2024-02-30 00:00:00'` gives an invalid date here without trying the slow
            // path, so callers return NULL.
            return y >= 1753 && date.isValid() && h < 24 && mi < 60 && sec < 60 ? date : QDate();
        }
    }
    // Every other type or shape goes through the full parser. An integer `20240131` is read as its
    // text and matches the compact form.
    const QDateTime d = SqliteFunctions::parseDateTime(argText(v), 0);
    return d.date();
}

void monthnameFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The twelve names are encoded once for the life of the process, so each row can hand them out
    // with `SQLITE_STATIC` and no copy.
    static const QList<QByteArray> names = [] {
        QList<QByteArray> n;
        for (int m = 1; m <= 12; ++m)
            n << SqliteFunctions::frenchMonth(m).toUtf8();
        return n;
    }();
    const QDate d = dateOf(argv[0]);
    if (!d.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    // `d` is valid, so the month is between 1 and 12.
    const QByteArray& name = names[d.month() - 1];
    sqlite3_result_text(ctx, name.constData(), int(name.size()), SQLITE_STATIC);
}

// `dayOfWeek` runs from 1 for Monday to 7 for Sunday, so the table starts at Monday. NULL or an
// unreadable text gives NULL.
void daynameFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    static const char* days[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                 "vendredi", "samedi", "dimanche"};
    const QDate d = dateOf(argv[0]);
    if (!d.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, QString::fromLatin1(days[d.dayOfWeek() - 1]));
}

QString textOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_value_double(v), 'g', 15);
    default:
        return argText(v);
    }
}

// CAST(x AS char(n)): cut or padded with blanks to n characters.
void charFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // A length below 1 counts as 1. `'abc'` as char(5) gives `'abc  '`, and `'abcdef'` as char(2)
    // gives `'ab'`.
    const int n = qMax(1, sqlite3_value_int(argv[1]));
    resultText(ctx, textOf(argv[0]).left(n).leftJustified(n, u' '));
}

// CONVERT(varchar(n), x, style): dates in style 103 are written dd/mm/yyyy.
void textFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int n = qMax(1, sqlite3_value_int(argv[1]));
    const int style = sqlite3_value_int(argv[2]);
    QString s = textOf(argv[0]);
    static const QHash<int, QString> formats = {{103, QStringLiteral("dd/MM/yyyy")},
                                                {108, QStringLiteral("HH:mm:ss")},
                                                {112, QStringLiteral("yyyyMMdd")},
                                                {120, QStringLiteral("yyyy-MM-dd HH:mm:ss")},
                                                {121, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")}};
    // Only the five listed styles reformat, and only a value exactly in storage form is
    // reformatted. Any other text is kept as it is and only cut. `'2024-01-31 08:05:00'` gives
    // `'31/01/2024'` with style 103 and `'20240131'` with 112.
    if (formats.contains(style)) {
        const QDateTime d = SqliteFunctions::storageDate(s);
        if (d.isValid())
            s = d.toString(formats.value(style));
    }
    // Cut to n but never padded, unlike `charFn`.
    resultText(ctx, s.left(n));
    // A text, even when it reads as a stored date (style 120): result sets keep it a text.
    sqlite3_result_subtype(ctx, SqliteFunctions::kTextSubtype);
}

// Local time to the second. It is registered without the deterministic flag because each call
// reads the clock.
void getdateFn(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, SqliteFunctions::storageText(QDateTime::currentDateTime()));
}

// The message is passed as UTF-8 with its length. SQLite keeps its own copy, so the local buffer
// may go.
void failWith(sqlite3_context* ctx, const QString& message)
{
    const QByteArray b = message.toUtf8();
    sqlite3_result_error(ctx, b.constData(), int(b.size()));
}

// Storage form keeps whole seconds, so milliseconds are dropped here.
void resultDate(sqlite3_context* ctx, const QDateTime& d)
{
    resultText(ctx, SqliteFunctions::storageText(d));
}

// Dates count in plain calendar time: no daylight-saving hour is skipped or repeated.
QDateTime naive(const QDateTime& d)
{
    return QDateTime(d.date(), d.time(), Qt::UTC);
}

// A value of "+" or "-": its run-time type decides, as the server's static type would.
struct Operand {
    // `Date` is a text that passes `storageDate`, and any other text is `Text`. Only the fields of
    // its kind are filled: `i` for `Int`, `r` for `Real`, `s` and `d` for the two text kinds.
    enum Kind { Null, Int, Real, Text, Date, Blob } kind = Null;
    qint64 i = 0;
    double r = 0;
    QString s;
    QDateTime d;
};

// A blob keeps only its kind, so that `arithmetic` can reject it. `'2024-01-31 00:00:00'` becomes
// `Date`, while `'12'` stays `Text` until it meets a number.
Operand operandOf(sqlite3_value* v)
{
    Operand o;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        break;
    case SQLITE_INTEGER:
        o.kind = Operand::Int;
        o.i = sqlite3_value_int64(v);
        break;
    case SQLITE_FLOAT:
        o.kind = Operand::Real;
        o.r = sqlite3_value_double(v);
        break;
    case SQLITE_BLOB:
        o.kind = Operand::Blob;
        break;
    default:
        o.s = argText(v);
        o.d = SqliteFunctions::storageDate(o.s);
        o.kind = o.d.isValid() ? Operand::Date : Operand::Text;
    }
    return o;
}

// A text met by a number becomes a number of the same type, or the operation fails.
bool toNumber(Operand& text, const Operand& number, QString* error)
{
    // Blanks around the text are ignored. Against an integer the text must be a whole number, so
    // `'1.5' + 1` fails with the int message instead of giving 2.5.
    const QString t = text.s.trimmed();
    bool ok = false;
    if (number.kind == Operand::Int) {
        const qint64 v = t.toLongLong(&ok);
        if (ok) {
            text.kind = Operand::Int;
            text.i = v;
            return true;
        }
        *error = QStringLiteral(
                     "Échec de la conversion de la valeur varchar '%1' en type de données int.")
                     .arg(text.s);
        return false;
    }
    // The other operand is real here, so `'1.5' + 1.0` gives 2.5.
    const double v = t.toDouble(&ok);
    if (ok) {
        text.kind = Operand::Real;
        text.r = v;
        return true;
    }
    *error = QStringLiteral("Erreur de conversion du type de données varchar en float ('%1').")
                 .arg(text.s);
    return false;
}

// Meant for `Int` and `Real` operands only. Any other kind returns the unused `r`, which is 0.
double realOf(const Operand& o)
{
    return o.kind == Operand::Int ? double(o.i) : o.r;
}

// Days become whole seconds, rounded: 0.5 gives 43200 s, that is 12 hours, and -1.25 gives -108000
// s.
QDateTime plusDays(const QDateTime& d, double days)
{
    return naive(d).addMSecs(qint64(std::llround(days * 86400.0)) * 1000);
}

// The checks run in this order: NULL first (so NULL plus a blob is NULL), then blob, then two
// texts, then a date with a number, then a text with a number, then two numbers.
void arithmetic(sqlite3_context* ctx, sqlite3_value** argv, bool subtract)
{
    Operand a = operandOf(argv[0]);
    Operand b = operandOf(argv[1]);
    if (a.kind == Operand::Null || b.kind == Operand::Null) {
        sqlite3_result_null(ctx);
        return;
    }
    if (a.kind == Operand::Blob || b.kind == Operand::Blob) {
        failWith(ctx, QStringLiteral("Opérande binaire incorrect pour l'opérateur %1.")
                          .arg(subtract ? u'-' : u'+'));
        return;
    }
    const bool aText = a.kind == Operand::Text || a.kind == Operand::Date;
    const bool bText = b.kind == Operand::Text || b.kind == Operand::Date;
    // Two texts, dates included, are joined by `+` as plain text.
    if (aText && bText) {
        if (!subtract) {
            resultText(ctx, a.s + b.s);
            return;
        }
        // Date minus date is a date counted from 1900-01-01: `'2024-01-03 00:00:00'` minus
        // `'2024-01-01 00:00:00'` is 2 days, which gives `'1900-01-03 00:00:00'`. A later second
        // operand gives a date before 1900.
        if (a.kind == Operand::Date && b.kind == Operand::Date) {
            const qint64 ms = naive(b.d).msecsTo(naive(a.d));
            resultDate(ctx, QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(ms));
            return;
        }
        failWith(ctx,
                 QStringLiteral(
                     "Le type de données varchar n'est pas valide pour l'opérateur subtract."));
        return;
    }
    // A date and a number: days.
    if (a.kind == Operand::Date || b.kind == Operand::Date) {
        // Date minus number and either order of `+` are allowed. Only a number minus a date is
        // refused.
        if (b.kind == Operand::Date && subtract) {
            failWith(ctx, QStringLiteral("Un nombre moins une date n'a pas de sens."));
            return;
        }
        const Operand& date = a.kind == Operand::Date ? a : b;
        const Operand& days = a.kind == Operand::Date ? b : a;
        // `'2024-01-31 00:00:00'` minus 1.5 gives `'2024-01-29 12:00:00'`.
        resultDate(ctx, plusDays(date.d, subtract ? -realOf(days) : realOf(days)));
        return;
    }
    QString error;
    // Only a non-date text meets a number here, and it takes that number's type. Two numbers skip
    // both conversions.
    if ((a.kind == Operand::Text && !toNumber(a, b, &error)) ||
        (b.kind == Operand::Text && !toNumber(b, a, &error))) {
        failWith(ctx, error);
        return;
    }
    // Integer overflow raises an error instead of wrapping or turning real: 9223372036854775807 +
    // 1 fails.
    if (a.kind == Operand::Int && b.kind == Operand::Int) {
        qint64 r = 0;
        const bool overflow =
            subtract ? __builtin_sub_overflow(a.i, b.i, &r) : __builtin_add_overflow(a.i, b.i, &r);
        if (overflow) {
            failWith(ctx, QStringLiteral("Erreur de dépassement arithmétique."));
            return;
        }
        sqlite3_result_int64(ctx, r);
        return;
    }
    // Any real operand makes the result real.
    sqlite3_result_double(ctx, subtract ? realOf(a) - realOf(b) : realOf(a) + realOf(b));
}

void addFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    arithmetic(ctx, argv, false);
}
void subFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    arithmetic(ctx, argv, true);
}

// A date argument of the date functions: a stored date or a text the server reads.
bool dateArg(sqlite3_context* ctx, sqlite3_value* v, QDateTime* d)
{
    // A number is first turned into text, so `20240131` reads as a date. The result is made naive
    // so the date functions ignore daylight saving. On `false` the error is already set and the
    // caller must stop.
    const QString text = textOf(v);
    *d = naive(SqliteFunctions::parseDateTime(text, 0));
    if (!d->isValid()) {
        failWith(ctx, QStringLiteral(
                          "La conversion d'un type de données varchar en type de données datetime "
                          "a créé une valeur hors limites ('%1').")
                          .arg(text));
        return false;
    }
    return true;
}

// True as soon as one argument is SQL NULL. The date functions then return NULL before checking
// the part name.
bool anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

// The name is matched without regard to case or surrounding blanks, and abbreviations map to one
// canonical part. The error quotes the name as it was given.
bool partArg(sqlite3_context* ctx, sqlite3_value* v, QString* part)
{
    *part = SqliteFunctions::datePart(argText(v));
    if (part->isEmpty()) {
        failWith(ctx, QStringLiteral("Partie de date inconnue : %1").arg(argText(v)));
        return false;
    }
    return true;
}

// Millisecond is the fall-through case. Dates parsed from text carry 0 ms, so it is usually 0. A
// quarter is counted from the month: May gives (5 - 1) / 3 + 1 = 2.
qint64 partOf(const QString& part, const QDateTime& d)
{
    const QDate date = d.date();
    if (part == u"year")
        return date.year();
    if (part == u"quarter")
        return (date.month() - 1) / 3 + 1;
    if (part == u"month")
        return date.month();
    if (part == u"dayofyear")
        return date.dayOfYear();
    if (part == u"day")
        return date.day();
    // A French login starts weeks on Monday (DATEFIRST 1); week 1 holds January 1.
    if (part == u"weekday")
        return date.dayOfWeek();
    if (part == u"week")
        return (date.dayOfYear() - 1 + QDate(date.year(), 1, 1).dayOfWeek() - 1) / 7 + 1;
    if (part == u"hour")
        return d.time().hour();
    if (part == u"minute")
        return d.time().minute();
    if (part == u"second")
        return d.time().second();
    return d.time().msec();
}

void datepartFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString part;
    QDateTime d;
    // The part is checked before the date. Whichever fails has already set the error.
    if (partArg(ctx, argv[0], &part) && dateArg(ctx, argv[1], &d))
        sqlite3_result_int64(ctx, partOf(part, d));
}

void datenameFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    static const char* days[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                 "vendredi", "samedi", "dimanche"};
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString part;
    QDateTime d;
    if (!partArg(ctx, argv[0], &part) || !dateArg(ctx, argv[1], &d))
        return;
    // Month and weekday give French names, and every other part gives its number as text:
    // datename('yy', ...) gives `'2024'`.
    if (part == u"month")
        resultText(ctx, SqliteFunctions::frenchMonth(d.date().month()));
    else if (part == u"weekday")
        resultText(ctx, QString::fromLatin1(days[d.date().dayOfWeek() - 1]));
    else
        resultText(ctx, QString::number(partOf(part, d)));
}

void dateaddFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString part;
    QDateTime d;
    if (!partArg(ctx, argv[0], &part) || !dateArg(ctx, argv[2], &d))
        return;
    // The count is read as an integer, so SQLite's conversion truncates a real count: 1.7 adds 1.
    const qint64 n = sqlite3_value_int64(argv[1]);
    QDateTime r;
    // Day, dayofyear and weekday all fall through to days. `addMonths` keeps the last day of a
    // shorter month: January 31 plus one month gives February 29 in 2024.
    if (part == u"year")
        r = d.addYears(int(n));
    else if (part == u"quarter")
        r = d.addMonths(int(n * 3));
    else if (part == u"month")
        r = d.addMonths(int(n));
    else if (part == u"week")
        r = d.addDays(n * 7);
    else if (part == u"hour")
        r = d.addSecs(n * 3600);
    else if (part == u"minute")
        r = d.addSecs(n * 60);
    else if (part == u"second")
        r = d.addSecs(n);
    else if (part == u"millisecond")
        r = d.addMSecs(n);
    else
        r = d.addDays(n);
    // Results must stay between the years 1753 and 9999, or the call fails with the overflow
    // message.
    if (!r.isValid() || r.date().year() < 1753 || r.date().year() > 9999) {
        failWith(ctx, QStringLiteral("Le dépassement de capacité d'ajout a provoqué un dépassement "
                                     "de capacité du champ datetime."));
        return;
    }
    resultDate(ctx, r);
}

// Boundaries crossed between two dates, as the server counts them.
void datediffFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString part;
    QDateTime a, b;
    if (!partArg(ctx, argv[0], &part) || !dateArg(ctx, argv[1], &a) || !dateArg(ctx, argv[2], &b))
        return;
    const QDate da = a.date(), db = b.date();
    // Division that rounds toward minus infinity, so dates before 1970 still count boundaries
    // right: floorDiv(-1, 3600) is -1, not 0.
    const auto floorDiv = [](qint64 x, qint64 y) { return x >= 0 ? x / y : -((-x + y - 1) / y); };
    const qint64 sa = a.toSecsSinceEpoch(), sb = b.toSecsSinceEpoch();
    qint64 r = 0;
    // Year, quarter and month count calendar boundaries, not elapsed time: from `'2023-12-31
    // 23:59:59'` to `'2024-01-01 00:00:00'` is 1 year.
    if (part == u"year")
        r = db.year() - da.year();
    else if (part == u"quarter")
        r = (db.year() * 4 + (db.month() - 1) / 3) - (da.year() * 4 + (da.month() - 1) / 3);
    else if (part == u"month")
        r = (db.year() * 12 + db.month()) - (da.year() * 12 + da.month());
    // Weeks start on Sunday here, whatever DATEFIRST says; Julian day 0 was a Monday.
    else if (part == u"week")
        r = floorDiv(db.toJulianDay() + 1, 7) - floorDiv(da.toJulianDay() + 1, 7);
    else if (part == u"hour")
        r = floorDiv(sb, 3600) - floorDiv(sa, 3600);
    else if (part == u"minute")
        r = floorDiv(sb, 60) - floorDiv(sa, 60);
    else if (part == u"second")
        r = sb - sa;
    else if (part == u"millisecond")
        r = a.msecsTo(b);
    else
        r = da.daysTo(db);
    sqlite3_result_int64(ctx, r);
}

// CAST(x AS date): the day, without its time.
void dateFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The time is set to midnight and the result stays in storage form: `'2024-01-31 08:05:00'`
    // gives `'2024-01-31 00:00:00'`.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QDateTime d;
    if (dateArg(ctx, argv[0], &d))
        resultDate(ctx, QDateTime(d.date(), QTime(0, 0), Qt::UTC));
}

// A negative length fails with a message naming the function. Zero is allowed and gives an empty
// text.
bool lengthArg(sqlite3_context* ctx, sqlite3_value* v, const char* function, qint64* n)
{
    *n = sqlite3_value_int64(v);
    if (*n < 0) {
        failWith(ctx, QStringLiteral("Paramètre de longueur non valide passé à la fonction %1.")
                          .arg(QLatin1String(function)));
        return false;
    }
    return true;
}

// NULL in either argument gives NULL. Numbers are cut as their text, so left(12345, 2) gives
// `'12'`, and a length past the end gives the whole text.
void leftFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    qint64 n = 0;
    if (anyNull(argc, argv))
        sqlite3_result_null(ctx);
    else if (lengthArg(ctx, argv[1], "left", &n))
        resultText(ctx, textOf(argv[0]).left(n));
}

// Same rules as `leftFn`, taking the characters from the end.
void rightFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    qint64 n = 0;
    if (anyNull(argc, argv))
        sqlite3_result_null(ctx);
    else if (lengthArg(ctx, argv[1], "right", &n))
        resultText(ctx, textOf(argv[0]).right(n));
}

// LEN: characters without the trailing blanks.
void lenFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString s = textOf(argv[0]);
    // Only trailing spaces are dropped, and leading ones still count: `' ab  '` gives 3.
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    sqlite3_result_int64(ctx, n);
}

// CHARINDEX(what, text [, start]): 1-based, 0 when absent; case ignored, accents not.
void charindexFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString what = textOf(argv[0]).toCaseFolded();
    const QString text = textOf(argv[1]).toCaseFolded();
    // A start below 1 counts as 1, and a start past the end finds nothing and gives 0.
    const qint64 start = argc > 2 ? qMax<qint64>(1, sqlite3_value_int64(argv[2])) : 1;
    // An empty search text gives 0 here, where `indexOf` would report a match at the start
    // position.
    if (what.isEmpty()) {
        sqlite3_result_int64(ctx, 0);
        return;
    }
    // Positions are 1-based in the folded text, and the -1 of "not found" becomes 0:
    // `charindex('B', 'abc')` gives 2.
    sqlite3_result_int64(ctx, text.indexOf(what, start - 1) + 1);
}

} // namespace

namespace SqliteFunctions
{

// Only the exact 19-character storage shape counts, so `'2024-1-5'` is no stored date here even
// though `parseDateTime` reads it. `operandOf` and `textFn` use this test to tell stored dates
// from other texts.
QDateTime storageDate(const QString& text)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':')
        return QDateTime();
    return parseDateTime(text, 0);
}

// Several short names are easy to misread: `y` is dayofyear, `w` is weekday, `m` is month and `n`
// is minute. An unknown name gives an empty string, which `partArg` turns into an error.
QString datePart(const QString& name)
{
    static const QHash<QString, QString> parts = {
        {QStringLiteral("year"), QStringLiteral("year")},
        {QStringLiteral("yy"), QStringLiteral("year")},
        {QStringLiteral("yyyy"), QStringLiteral("year")},
        {QStringLiteral("quarter"), QStringLiteral("quarter")},
        {QStringLiteral("qq"), QStringLiteral("quarter")},
        {QStringLiteral("q"), QStringLiteral("quarter")},
        {QStringLiteral("month"), QStringLiteral("month")},
        {QStringLiteral("mm"), QStringLiteral("month")},
        {QStringLiteral("m"), QStringLiteral("month")},
        {QStringLiteral("dayofyear"), QStringLiteral("dayofyear")},
        {QStringLiteral("dy"), QStringLiteral("dayofyear")},
        {QStringLiteral("y"), QStringLiteral("dayofyear")},
        {QStringLiteral("day"), QStringLiteral("day")},
        {QStringLiteral("dd"), QStringLiteral("day")},
        {QStringLiteral("d"), QStringLiteral("day")},
        {QStringLiteral("week"), QStringLiteral("week")},
        {QStringLiteral("wk"), QStringLiteral("week")},
        {QStringLiteral("ww"), QStringLiteral("week")},
        {QStringLiteral("weekday"), QStringLiteral("weekday")},
        {QStringLiteral("dw"), QStringLiteral("weekday")},
        {QStringLiteral("w"), QStringLiteral("weekday")},
        {QStringLiteral("hour"), QStringLiteral("hour")},
        {QStringLiteral("hh"), QStringLiteral("hour")},
        {QStringLiteral("minute"), QStringLiteral("minute")},
        {QStringLiteral("mi"), QStringLiteral("minute")},
        {QStringLiteral("n"), QStringLiteral("minute")},
        {QStringLiteral("second"), QStringLiteral("second")},
        {QStringLiteral("ss"), QStringLiteral("second")},
        {QStringLiteral("s"), QStringLiteral("second")},
        {QStringLiteral("millisecond"), QStringLiteral("millisecond")},
        {QStringLiteral("ms"), QStringLiteral("millisecond")}};
    return parts.value(name.trimmed().toLower());
}

// A month outside 1 to 12 gives an empty string. The names are stored as UTF-8 bytes, so accented
// names such as `août` decode correctly.
QString frenchMonth(int month)
{
    static const char* months[] = {"janvier",   "février", "mars",     "avril",
                                   "mai",       "juin",    "juillet",  "août",
                                   "septembre", "octobre", "novembre", "décembre"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(months[month - 1]) : QString();
}

// Whole seconds only. This is the one form every date result of these functions takes.
QString storageText(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parseDateTime(const QString& input, int style)
{
    // The storage form first, without a regular expression: result sets read it for
    // every date of every row.
    if (style != 103 && input.size() == 19 && input[4] == u'-' && input[7] == u'-' &&
        input[10] == u' ' && input[13] == u':' && input[16] == u':') {
        const auto num = [&](int at, int len) {
            int v = 0;
            for (int i = at; i < at + len; ++i) {
                const char16_t c = input[i].unicode();
                if (c < u'0' || c > u'9')
                    return -1;
                v = v * 10 + (c - u'0');
            }
            return v;
        };
        // `num` returns -1 at the first non-digit, and the range checks below reject that value.
        const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
                  sec = num(17, 2);
        const QDate date(y, mo, d);
        if (y >= 1753 && date.isValid() && h >= 0 && h < 24 && mi >= 0 && mi < 60 && sec >= 0 &&
            sec < 60)
            return QDateTime(date, QTime(h, mi, sec));
        // A text in storage shape but out of range is invalid at once, without trying the regular
        // expressions.
        return QDateTime();
    }
    const QString text = input.trimmed();
    // The year-first pattern takes one- or two-digit months and days, a space or `T` before the
    // time, and optional seconds with a fraction that is read and dropped.
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$)"));
    static const QRegularExpression dmy(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?: +(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$)"));
    static const QRegularExpression compact(QStringLiteral(
        R"(^(\d{4})(\d{2})(\d{2})(?: +(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$)"));
    QRegularExpressionMatch m;
    int y = 0, mo = 0, d = 0;
    // With any style but 103, year-first and then compact `yyyymmdd` are tried before day-first.
    // Style 103 reads only day-first. `'2024-1-5'` gives January 5 and `'5/1/2024'` gives 5
    // January.
    if (style != 103 &&
        ((m = iso.match(text)).hasMatch() || (m = compact.match(text)).hasMatch())) {
        y = m.captured(1).toInt();
        mo = m.captured(2).toInt();
        d = m.captured(3).toInt();
    } else if ((m = dmy.match(text)).hasMatch()) {
        d = m.captured(1).toInt();
        mo = m.captured(2).toInt();
        y = m.captured(3).toInt();
    } else {
        return QDateTime();
    }
    const QDate date(y, mo, d);
    // A missing time leaves empty captures, which convert to 0, so a date alone means midnight.
    const int h = m.captured(4).toInt();
    const int mi = m.captured(5).toInt();
    const int s = m.captured(6).toInt();
    // SQL Server's datetime starts in 1753.
    if (!date.isValid() || y < 1753 || h > 23 || mi > 59 || s > 59)
        return QDateTime();
    return QDateTime(date, QTime(h, mi, s));
}

// Every registration is tried even after one fails, and only the overall result is returned. The
// deterministic flag lets SQLite use these functions where it requires a fixed result, such as
// index expressions. `tsql_datetime` and `tsql_charindex` are each registered at two arities, both
// handled by one function.
bool registerAll(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    bool ok = true;
    ok &= sqlite3_create_function_v2(db, "tsql_datetime", 1, flags, nullptr, datetimeFn, nullptr,
                                     nullptr, nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "tsql_datetime", 2, flags, nullptr, datetimeFn, nullptr,
                                     nullptr, nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "tsql_monthname", 1, flags, nullptr, monthnameFn, nullptr,
                                     nullptr, nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "tsql_dayname", 1, flags, nullptr, daynameFn, nullptr,
                                     nullptr, nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "tsql_char", 2, flags, nullptr, charFn, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "tsql_text", 3, flags, nullptr, textFn, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    const struct {
        const char* name;
        int argc;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    } more[] = {{"tsql_add", 2, addFn},
                {"tsql_sub", 2, subFn},
                {"tsql_datepart", 2, datepartFn},
                {"tsql_datename", 2, datenameFn},
                {"tsql_dateadd", 3, dateaddFn},
                {"tsql_datediff", 3, datediffFn},
                {"tsql_date", 1, dateFn},
                {"tsql_left", 2, leftFn},
                {"tsql_right", 2, rightFn},
                {"tsql_len", 1, lenFn},
                {"tsql_charindex", 2, charindexFn},
                {"tsql_charindex", 3, charindexFn}};
    for (const auto& f : more)
        ok &= sqlite3_create_function_v2(db, f.name, f.argc, flags, nullptr, f.fn, nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
    // `tsql_getdate` lacks the deterministic flag because each call reads the clock.
    ok &= sqlite3_create_function_v2(db, "tsql_getdate", 0, SQLITE_UTF8, nullptr, getdateFn,
                                     nullptr, nullptr, nullptr) == SQLITE_OK;
    return ok;
}

} // namespace SqliteFunctions
