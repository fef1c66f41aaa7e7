/*
 * Rewrites T-SQL function calls for the engine in one left-to-right pass. For each word followed
 * by "(", functions() picks a replacement from the upper-cased name and the number of arguments.
 * Arguments are rewritten through rewriteExpr, which calls functions() on them, so calls nested in
 * arguments are handled too. A replaced call becomes one Word token and the scan resumes after its
 * ")". Otherwise only the name may be renamed through an engine-specific table, and the argument
 * tokens are visited on later iterations. The output is joined and re-tokenized. Conversions or
 * date parts with no faithful form throw an unsupported exception.
 */
#include "SqlDialectParts.h"

#include "SqliteFunctions.h"

// Function calls: the T-SQL ones the engine lacks go to the tsql_ functions of the
// connection, the others are renamed.

namespace TSql
{

// Function calls whose T-SQL form the engine does not know.
Toks Rewriter::functions(const Toks& t)
{
    Toks out;
    for (size_t k = 0; k < t.size(); ++k) {
        const Tok& tok = t[k];
        const size_t open = nextSig(t, k + 1);
        // Only a Word whose next significant token is "(" is a call; every other token, including
        // names in other positions, is copied as it stands.
        if (tok.kind != Tok::Word || open >= t.size() || !isPunct(t[open], "(")) {
            out.push_back(tok);
            continue;
        }
        const QString name = tok.text.toUpper();
        const size_t close = closing(t, open);
        auto args = arguments(t, open, close);
        // Arguments are rewritten only when a branch asks for them, so unused ones, like the type
        // in CONVERT, stay as tokens.
        const auto arg = [&](size_t i) { return rewriteExpr(args[i]); };
        QString replacement;
        if (name == QLatin1String("CONVERT") && args.size() >= 2) {
            int length = -1;
            const QString type = typeName(args[0], &length);
            const QString expr = arg(1);
            // With two arguments the style is "0"; a given style is compared as trimmed text, so
            // "103" must be written as such.
            const QString style = args.size() > 2 ? trimmedText(args[2]) : QStringLiteral("0");
            static const QStringList dateStyles = {QStringLiteral("0"),   QStringLiteral("103"),
                                                   QStringLiteral("112"), QStringLiteral("120"),
                                                   QStringLiteral("121"), QStringLiteral("126"),
                                                   QStringLiteral("20"),  QStringLiteral("21")};
            static const QStringList textStyles = {QStringLiteral("0"),   QStringLiteral("103"),
                                                   QStringLiteral("108"), QStringLiteral("112"),
                                                   QStringLiteral("120"), QStringLiteral("121")};
            // Any type containing "date" accepts only the listed styles. Of these, only 103
            // reaches tsql_datetime; the others become 0. For example, CONVERT(datetime, x, 120)
            // becomes tsql_datetime(x, 0).
            if (type.contains(QLatin1String("date"))) {
                if (!dateStyles.contains(style))
                    throw unsupported(QStringLiteral("CONVERT(%1, ..., %2)").arg(type, style));
                replacement = QStringLiteral("tsql_datetime(%1, %2)")
                                  .arg(expr, style == u"103" ? style : QStringLiteral("0"));
                // Only the exact type "date" drops the time, by wrapping the date-time in
                // tsql_date.
                if (type == QLatin1String("date"))
                    replacement = QStringLiteral("tsql_date(%1)").arg(replacement);
            } else if (type.contains(QLatin1String("char"))) {
                if (!textStyles.contains(style))
                    throw unsupported(QStringLiteral("CONVERT(%1, ..., %2)").arg(type, style));
                // A char type without a length keeps 30 characters, and the style goes through
                // unchanged. For example, CONVERT(varchar, d, 103) becomes tsql_text(d, 30, 103).
                replacement = QStringLiteral("tsql_text(%1, %2, %3)")
                                  .arg(expr)
                                  .arg(length < 0 ? 30 : length)
                                  .arg(style);
            } else {
                // Other types are converted as CAST converts them, and the style is ignored.
                replacement = castTo(expr, type, length);
            }
        } else if (name == QLatin1String("CAST") && args.size() == 1) {
            // "expr AS type": split at the last top-level AS.
            const Toks& a = args[0];
            // The loop keeps overwriting as, so the last top-level AS wins; an AS inside a nested
            // CAST is at depth > 0 and ignored.
            long as = -1;
            int depth = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                if (isPunct(a[i], "("))
                    ++depth;
                else if (isPunct(a[i], ")"))
                    --depth;
                else if (depth == 0 && isWord(a[i], "AS"))
                    as = long(i);
            }
            // Without an AS, no replacement is set and the call falls through to the renaming step
            // unchanged.
            if (as >= 0) {
                int length = -1;
                const QString type = typeName(Toks(a.begin() + as + 1, a.end()), &length);
                replacement =
                    castTo(rewriteExpr(Toks(a.begin(), a.begin() + as)).trimmed(), type, length);
            }
        } else if (name == QLatin1String("DATENAME") && args.size() == 2) {
            // The date part must be a single token known to SqliteFunctions::datePart, or
            // datePartLiteral throws.
            replacement =
                QStringLiteral("tsql_datename(%1, %2)").arg(datePartLiteral(args[0], name), arg(1));
        } else if (name == QLatin1String("DATEPART") && args.size() == 2) {
            replacement =
                QStringLiteral("tsql_datepart(%1, %2)").arg(datePartLiteral(args[0], name), arg(1));
        } else if ((name == QLatin1String("YEAR") || name == QLatin1String("MONTH") ||
                    name == QLatin1String("DAY")) &&
                   args.size() == 1) {
            // YEAR(x), MONTH(x) and DAY(x) become tsql_datepart with the lower-case part name as a
            // literal, for example tsql_datepart('year', x).
            replacement = QStringLiteral("tsql_datepart('%1', %2)").arg(name.toLower(), arg(0));
        } else if (name == QLatin1String("DATEADD") && args.size() == 3) {
            replacement = QStringLiteral("tsql_dateadd(%1, %2, %3)")
                              .arg(datePartLiteral(args[0], name), arg(1), arg(2));
        } else if (name == QLatin1String("DATEDIFF") && args.size() == 3) {
            replacement = QStringLiteral("tsql_datediff(%1, %2, %3)")
                              .arg(datePartLiteral(args[0], name), arg(1), arg(2));
        } else if (name == QLatin1String("GETDATE") && args.size() == 1 &&
                   trimmedText(args[0]).isEmpty()) {
            replacement = QStringLiteral("tsql_getdate()");
        } else if (name == QLatin1String("AVG") && args.size() == 1 && columnOfType(args[0], 'i')) {
            // The average of whole numbers is a whole number on the server.
            replacement = (pg() ? QStringLiteral("CAST(trunc(AVG(%1)) AS INTEGER)")
                                : QStringLiteral("CAST(AVG(%1) AS INTEGER)"))
                              .arg(arg(0));
        } else if ((name == QLatin1String("LEFT") || name == QLatin1String("RIGHT")) &&
                   args.size() == 2) {
            replacement = QStringLiteral("tsql_%1(%2, %3)").arg(name.toLower(), arg(0), arg(1));
        } else if (name == QLatin1String("LEN") && args.size() == 1) {
            replacement = QStringLiteral("tsql_len(%1)").arg(arg(0));
        } else if (name == QLatin1String("CHARINDEX") && (args.size() == 2 || args.size() == 3)) {
            QStringList a;
            for (size_t i = 0; i < args.size(); ++i)
                a << arg(i);
            replacement = QStringLiteral("tsql_charindex(%1)").arg(a.join(QStringLiteral(", ")));
        }
        if (!replacement.isEmpty()) {
            out.push_back({Tok::Word, replacement});
            // The whole call, up to its ")", has been replaced, so the loop continues after close.
            k = close;
            continue;
        }
        // Only the name token changes here; the arguments are copied by later iterations, which
        // still rewrite calls nested inside them.
        static const QHash<QString, QString> renamed = {
            {QStringLiteral("UCASE"), QStringLiteral("UPPER")},
            {QStringLiteral("LCASE"), QStringLiteral("LOWER")},
            {QStringLiteral("ISNULL"), QStringLiteral("IFNULL")},
            {QStringLiteral("SUBSTRING"), QStringLiteral("substr")},
        };
        // PostgreSQL also maps IFNULL and CHAR, which the embedded engine keeps under their own
        // names.
        static const QHash<QString, QString> renamedPg = {
            {QStringLiteral("UCASE"), QStringLiteral("UPPER")},
            {QStringLiteral("LCASE"), QStringLiteral("LOWER")},
            {QStringLiteral("ISNULL"), QStringLiteral("COALESCE")},
            {QStringLiteral("IFNULL"), QStringLiteral("COALESCE")},
            {QStringLiteral("CHAR"), QStringLiteral("chr")},
            {QStringLiteral("SUBSTRING"), QStringLiteral("substr")},
        };
        const auto& names = pg() ? renamedPg : renamed;
        out.push_back(names.contains(name) ? Tok{Tok::Word, names.value(name)} : tok);
    }
    // The replacements are re-tokenized so that later passes see their parts.
    return tokenize(join(out));
}

QString Rewriter::rewriteExpr(const Toks& t)
{
    return join(functions(t)).trimmed();
}

// The first Word gives the lower-case type name and the first Number gives the length; "max"
// resets it to -1. For example, "nvarchar(50)" gives ("nvarchar", 50), "varchar(max)" gives
// ("varchar", -1), and "decimal(10,2)" gives ("decimal", 10).
QString Rewriter::typeName(const Toks& t, int* length)
{
    *length = -1;
    QString name;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Tok::Word && name.isEmpty())
            name = t[k].text.toLower();
        else if (t[k].kind == Tok::Number && *length < 0)
            *length = t[k].text.toInt();
        else if (isWord(t[k], "max"))
            *length = -1;
    }
    return name;
}

QString Rewriter::castTo(const QString& expr, const QString& type, int length)
{
    // A char type without a length is one character long.
    if (type == QLatin1String("char") || type == QLatin1String("nchar"))
        return QStringLiteral("tsql_char(%1, %2)").arg(expr).arg(length < 0 ? 1 : length);
    if (type == QLatin1String("varchar") || type == QLatin1String("nvarchar")) {
        // Without a length, CAST keeps 30 characters.
        return QStringLiteral("tsql_text(%1, %2, 0)").arg(expr).arg(length < 0 ? 30 : length);
    }
    if (type == QLatin1String("text") || type == QLatin1String("ntext"))
        return QStringLiteral("CAST(%1 AS TEXT)").arg(expr);
    if (type == QLatin1String("date"))
        return QStringLiteral("tsql_date(%1)").arg(expr);
    // Every date-time type goes through tsql_datetime with style 0, keeping the time part.
    if (type == QLatin1String("datetime") || type == QLatin1String("smalldatetime") ||
        type == QLatin1String("datetime2"))
        return QStringLiteral("tsql_datetime(%1, 0)").arg(expr);
    if (type == QLatin1String("int") || type == QLatin1String("bigint") ||
        type == QLatin1String("smallint") || type == QLatin1String("tinyint") ||
        type == QLatin1String("bit"))
        return QStringLiteral("CAST(%1 AS INTEGER)").arg(expr);
    // Exact numerics, money included, become floating point on both engines.
    if (type == QLatin1String("float") || type == QLatin1String("real") ||
        type == QLatin1String("decimal") || type == QLatin1String("numeric") ||
        type == QLatin1String("money"))
        return (pg() ? QStringLiteral("CAST(%1 AS double precision)")
                     : QStringLiteral("CAST(%1 AS REAL)"))
            .arg(expr);
    // Any type not listed is refused rather than passed on to the engine.
    throw unsupported(QStringLiteral("CAST(... AS %1)").arg(type));
}

QString Rewriter::datePartLiteral(const Toks& arg, const QString& function)
{
    const Toks sig = significantOnly(arg);
    // The part must be one token. It is unquoted and mapped by SqliteFunctions::datePart; an empty
    // result means the part is unknown.
    const QString part = sig.size() == 1 ? SqliteFunctions::datePart(unquoted(sig[0])) : QString();
    if (part.isEmpty())
        throw unsupported(QStringLiteral("%1(%2, ...)").arg(function, trimmedText(arg)));
    // The part is returned as a quoted SQL text, so the tsql_ function receives it as a string
    // argument.
    return Sql::Text(part);
}

// A lone column of the given type: "Col" or "T.Col".
bool Rewriter::columnOfType(const Toks& arg, char type) const
{
    const Toks sig = significantOnly(arg);
    // A bare column is looked up without a qualifier, so it matches the bare-name key of the type
    // map.
    if (sig.size() == 1 && isName(sig[0]))
        return typeOf(QString(), unquoted(sig[0])) == type;
    if (sig.size() == 3 && isName(sig[0]) && isPunct(sig[1], ".") && isName(sig[2]))
        return typeOf(unquoted(sig[0]), unquoted(sig[2])) == type;
    return false;
}

} // namespace TSql
