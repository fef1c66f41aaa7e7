/*
 * Finds string literals that meet a date column and rewrites each into the storage text of the
 * date it parses to. A literal counts as a date when it is compared with a date-typed column (on
 * either side of the operator), is a bound of "Col BETWEEN 'a' AND 'b'", or stands alone at a date
 * column's place in the rows of "INSERT INTO T (cols) VALUES". Column types come from the
 * ColumnTypes map the Rewriter was built with, where 'd' marks a date and '?' means unknown. Under
 * PostgreSQL, other literals beside a comparison lose their trailing blanks. A text that does not
 * parse refuses the whole statement.
 */
#include "SqlDialectParts.h"

#include "Database.h"
#include "SqliteFunctions.h"

#include <QDateTime>

// The columns' declared types, and the texts they make dates of, read as the server
// reads them.

namespace TSql
{

namespace
{

// Only Punct tokens qualify, so a Word or String with the same text is never taken for an
// operator; the T-SQL "!<" and "!>" forms are included.
bool isComparison(const Tok& t)
{
    return t.kind == Tok::Punct && (t.text == u"=" || t.text == u"<>" || t.text == u"!=" ||
                                    t.text == u"<" || t.text == u">" || t.text == u"<=" ||
                                    t.text == u">=" || t.text == u"!<" || t.text == u"!>");
}

// A text read as a date the way the server reads it with a French login.
Tok dateLiteral(const Tok& literal)
{
    const QString text = unquoted(literal).trimmed();
    // An empty or all-blank text stands for the base date at midnight instead of failing to parse.
    if (text.isEmpty())
        return {Tok::String, QStringLiteral("'1900-01-01 00:00:00'")};
    const QDateTime d = SqliteFunctions::parseDateTime(text, 0);
    // An invalid parse throws a RefusedWrite AppException that quotes the trimmed text, so the
    // statement is refused instead of comparing a date column with a non-date text.
    if (!d.isValid())
        throw AppException(
            Database::RefusedWrite,
            QStringLiteral("La conversion d'un type de données varchar en type de données "
                           "datetime a créé une valeur hors limites ('%1').")
                .arg(text));
    // The result is a String token whose text is the quoted storage form of the parsed value, so
    // the engine compares it with stored dates as text.
    return {Tok::String, Sql::Text(SqliteFunctions::storageText(d))};
}

} // namespace

// Without a type map every lookup is '?'. Keys are lower case, so the lookup ignores case.
char Rewriter::typeOf(const QString& qualifier, const QString& name) const
{
    if (!m_types)
        return '?';
    if (!qualifier.isEmpty()) {
        // A qualified lookup tries "qualifier.name" first and falls back to the bare name. For
        // example, ("Ventes", "Date") looks up "ventes.date", then "date".
        const auto it = m_types->constFind(qualifier.toLower() + u'.' + name.toLower());
        if (it != m_types->cend())
            return *it;
    }
    return m_types->value(name.toLower(), '?');
}

// A column reference that ends at index p (backwards) or starts at index n: its type.
char Rewriter::typeBefore(const Toks& t, long p) const
{
    // p is the last significant token of the column reference; a keyword or non-name there means
    // no column, so '?'.
    if (p < 0 || !isName(t[size_t(p)]) || isKeyword(t[size_t(p)]))
        return '?';
    const long dot = prevSig(t, p - 1);
    // For "T.Col" ending at p, the name before the dot becomes the qualifier; anything else before
    // the dot gives '?'.
    if (dot >= 0 && isPunct(t[size_t(dot)], ".")) {
        const long q = prevSig(t, dot - 1);
        return q >= 0 && isName(t[size_t(q)])
                   ? typeOf(unquoted(t[size_t(q)]), unquoted(t[size_t(p)]))
                   : '?';
    }
    if (dot >= 0 && isPunct(t[size_t(dot)], "."))
        return '?';
    return typeOf(QString(), unquoted(t[size_t(p)]));
}

char Rewriter::typeAfter(const Toks& t, size_t n) const
{
    if (n >= t.size() || !isName(t[n]) || isKeyword(t[n]))
        return '?';
    const size_t dot = nextSig(t, n + 1);
    if (dot < t.size() && isPunct(t[dot], ".")) {
        const size_t c = nextSig(t, dot + 1);
        return c < t.size() && isName(t[c]) ? typeOf(unquoted(t[n]), unquoted(t[c])) : '?';
    }
    // A name followed by "(" is a function call, not a column, so it has no column type.
    const size_t open = nextSig(t, n + 1);
    if (open < t.size() && isPunct(t[open], "("))
        return '?';
    return typeOf(QString(), unquoted(t[n]));
}

// Texts compared with, or stored into, date columns are dates.
Toks Rewriter::dateLiterals(Toks t)
{
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != Tok::String)
            continue;
        // p and n are the nearest significant tokens before and after the literal; either may be
        // out of range at the ends.
        const long p = prevSig(t, long(k) - 1);
        const size_t n = nextSig(t, k + 1);
        bool date = false;
        // The cases are tried in order until one matches: "Col = 'x'", then "'x' = Col", then "Col
        // BETWEEN 'x'", then the upper bound after AND.
        if (p >= 0 && isComparison(t[size_t(p)]))
            date = typeBefore(t, prevSig(t, p - 1)) == 'd';
        if (!date && n < t.size() && isComparison(t[n]))
            date = typeAfter(t, nextSig(t, n + 1)) == 'd';
        if (!date && p >= 0 && isWord(t[size_t(p)], "BETWEEN"))
            date = typeBefore(t, prevSig(t, p - 1)) == 'd';
        // "Col BETWEEN 'a' AND 'b'": the upper bound counts only when the token before AND is
        // itself a string and BETWEEN stands before that. So "Col BETWEEN x AND 'b'" leaves 'b' as
        // it is.
        if (!date && p >= 0 && isWord(t[size_t(p)], "AND")) {
            const long lo = prevSig(t, p - 1);
            const long between = lo >= 0 ? prevSig(t, lo - 1) : -1;
            date = lo >= 0 && t[size_t(lo)].kind == Tok::String && between >= 0 &&
                   isWord(t[size_t(between)], "BETWEEN") &&
                   typeBefore(t, prevSig(t, between - 1)) == 'd';
        }
        if (date) {
            t[k] = dateLiteral(t[k]);
        } else if (pg() && ((p >= 0 && isComparison(t[size_t(p)])) ||
                            (n < t.size() && isComparison(t[n])))) {
            // The server's texts compare without their trailing blanks.
            const QString text = t[k].text;
            // end starts at the closing quote and the loop stops at index 1, so the opening quote
            // is kept. For example, "'ab  '" (6 characters) ends at index 3, giving "'ab'", and "'
            // '" becomes "''".
            qsizetype end = text.size() - 1;
            while (end > 1 && text[end - 1] == u' ')
                --end;
            t[k].text = text.left(end) + u'\'';
        }
    }
    // INSERT INTO T (cols) VALUES (...), (...)
    const size_t ins = nextSig(t, 0);
    // The VALUES part is handled only when the statement's first significant token is INSERT.
    if (ins >= t.size() || !isWord(t[ins], "INSERT"))
        return t;
    size_t name = nextSig(t, ins + 1);
    if (name < t.size() && isWord(t[name], "INTO"))
        name = nextSig(t, name + 1);
    const size_t open = nextSig(t, name + 1);
    // Without a column list the columns' positions are unknown, so the rows are left as they are.
    if (name >= t.size() || open >= t.size() || !isPunct(t[open], "("))
        return t;
    const QString table = unquoted(t[name]);
    const size_t close = closing(t, open);
    std::vector<char> types;
    for (const Toks& c : arguments(t, open, close)) {
        const Toks sig = significantOnly(c);
        // A column entry is typed only when it is a single name, looked up with the table as
        // qualifier; any other entry keeps its place in the list as '?'.
        types.push_back(sig.size() == 1 ? typeOf(table, unquoted(sig[0])) : '?');
    }
    size_t k = nextSig(t, close + 1);
    if (k >= t.size() || !isWord(t[k], "VALUES"))
        return t;
    // Rows are read while each one starts with "(" and is followed by ","; anything else ends the
    // scan.
    for (k = nextSig(t, k + 1); k < t.size() && isPunct(t[k], "("); k = nextSig(t, k + 1)) {
        const size_t end = closing(t, k);
        size_t column = 0;
        int depth = 0;
        // depth keeps commas inside nested calls from moving to the next column.
        for (size_t i = k + 1; i < end; ++i) {
            if (isPunct(t[i], "("))
                ++depth;
            else if (isPunct(t[i], ")"))
                --depth;
            else if (depth == 0 && isPunct(t[i], ","))
                ++column;
            else if (depth == 0 && t[i].kind == Tok::String && column < types.size() &&
                     types[column] == 'd') {
                const long before = prevSig(t, long(i) - 1);
                const size_t after = nextSig(t, i + 1);
                // A literal is converted only when it is the whole value, between "(" or "," and
                // ")" or ","; "'a' + x" in a date column stays text.
                if ((isPunct(t[size_t(before)], "(") || isPunct(t[size_t(before)], ",")) &&
                    (isPunct(t[after], ")") || isPunct(t[after], ",")))
                    t[i] = dateLiteral(t[i]);
            }
        }
        k = nextSig(t, end + 1);
        if (k >= t.size() || !isPunct(t[k], ","))
            break;
    }
    return t;
}

} // namespace TSql
