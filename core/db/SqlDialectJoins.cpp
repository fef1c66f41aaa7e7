/*
 * Rewrites each FROM clause by parsing it into sources and joins and writing it out again. joins()
 * bounds each clause with levelEnd and hands the tokens to a Parser, which reads "primary { join
 * source ON condition }" recursively, advancing a shared cursor pos inside the bound end.
 * Parenthesized sources go back through joins(), so derived tables get the same treatment. The
 * rebuilt text replaces the clause only when the parse used the whole clause and either found a
 * join or changed something; otherwise the tokens are copied unchanged. RIGHT joins are swapped
 * only when the statement has no "SELECT *" list.
 */
#include "SqlDialectParts.h"

// FROM clauses: nested joins ("A JOIN B JOIN C ON x ON y") parenthesized, and
// "A RIGHT JOIN B ON c" turned into "B LEFT JOIN A ON c", so that rows come in B's
// order and A's key is used.

namespace TSql
{

namespace
{

// One FROM clause read as sources and joins, and written again.
struct Parser {
    // The fields: rewriter handles recursion into parentheses; t is the shared token list; pos is
    // the cursor each reader advances; end is the clause's exclusive bound; changed records any
    // rewrite, nested ones included.
    Rewriter* rewriter;
    const Toks& t;
    size_t pos;
    size_t end;
    bool swapRight;
    bool changed = false;

    bool atJoin(size_t i) const
    {
        // Looks only at the next significant token before end, so a join word beyond the clause
        // never counts.
        i = nextSigBounded(i);
        if (i >= end)
            return false;
        return isWord(t[i], "JOIN") || isWord(t[i], "INNER") || isWord(t[i], "LEFT") ||
               isWord(t[i], "RIGHT") || isWord(t[i], "FULL") || isWord(t[i], "CROSS");
    }
    size_t nextSigBounded(size_t i) const
    {
        while (i < end && !significant(t[i]))
            ++i;
        return i;
    }

    // table [AS] [alias] | ( source )
    bool primary(QString* out, bool* single)
    {
        *single = true;
        size_t i = nextSigBounded(pos);
        if (i >= end)
            return false;
        if (isPunct(t[i], "(")) {
            const size_t close = closing(t, i);
            // A "(" whose ")" lies beyond the clause fails the parse, and the clause is then
            // copied unchanged.
            if (close >= end)
                return false;
            // A derived table or a parenthesized join: its own joins rewritten too.
            const Toks inner(t.begin() + long(i) + 1, t.begin() + long(close));
            const QString original = join(inner);
            const QString rewritten = join(rewriter->joins(inner));
            if (rewritten != original)
                changed = true;
            *out = u'(' + rewritten + u')';
            pos = close + 1;
        } else if (isName(t[i])) {
            QString text = t[i].text;
            size_t k = i + 1;
            // qualified names a.b
            while (k + 1 < end && isPunct(t[k], ".") && isName(t[k + 1])) {
                text += u'.' + t[k + 1].text;
                k += 2;
            }
            pos = k;
            *out = text;
        } else {
            return false;
        }
        // alias
        size_t a = nextSigBounded(pos);
        // "AS alias" is written as " AS name". A bare following name is an alias unless it is a
        // join or clause word, so "FROM T WHERE" does not take WHERE as an alias.
        if (a < end && isWord(t[a], "AS")) {
            const size_t name = nextSigBounded(a + 1);
            if (name >= end)
                return false;
            *out += QStringLiteral(" AS ") + t[name].text;
            pos = name + 1;
        } else if (a < end && isName(t[a]) && !isJoinKeyword(t[a])) {
            *out += u' ' + t[a].text;
            pos = a + 1;
        }
        return true;
    }

    static bool isJoinKeyword(const Tok& tok)
    {
        // Clause-ending words are listed alongside join words because both must never be read as
        // an alias.
        static const char* kw[] = {"JOIN",  "INNER", "LEFT",   "RIGHT",    "FULL",   "CROSS",
                                   "OUTER", "ON",    "WHERE",  "GROUP",    "HAVING", "ORDER",
                                   "UNION", "LIMIT", "EXCEPT", "INTERSECT"};
        for (const char* k : kw)
            if (isWord(tok, k))
                return true;
        return false;
    }

    bool joinType(QString* out)
    {
        QStringList words;
        size_t i = nextSigBounded(pos);
        // Collects the upper-cased words before JOIN, so "left outer join" becomes "LEFT OUTER
        // JOIN"; any non-word before JOIN fails.
        while (i < end && t[i].kind == Tok::Word && !isWord(t[i], "JOIN")) {
            words << t[i].text.toUpper();
            i = nextSigBounded(i + 1);
        }
        if (i >= end || !isWord(t[i], "JOIN"))
            return false;
        words << QStringLiteral("JOIN");
        *out = words.join(u' ');
        pos = i + 1;
        return true;
    }

    // The condition after ON: up to a join keyword, another ON, or the clause end.
    QString condition()
    {
        const size_t start = pos;
        int depth = 0;
        size_t i = pos;
        // Stopping at a top-level ON matters for "A JOIN B JOIN C ON x ON y": the condition x ends
        // before "ON y", which belongs to the outer join.
        for (; i < end; ++i) {
            if (isPunct(t[i], "("))
                ++depth;
            else if (isPunct(t[i], ")"))
                --depth;
            else if (depth == 0 && (isWord(t[i], "ON") || atJoin(i)))
                break;
        }
        pos = i;
        return join(t, start, i).trimmed();
    }

    // source := primary { joinType source ON condition }
    bool source(QString* out, bool* nested)
    {
        QString left;
        bool leftSingle = true;
        if (!primary(&left, &leftSingle))
            return false;
        bool anyJoin = false;
        while (atJoin(pos)) {
            QString type;
            if (!joinType(&type))
                return false;
            // CROSS joins take a primary only and have no ON.
            if (type.startsWith(QLatin1String("CROSS"))) {
                QString right;
                bool single = true;
                if (!primary(&right, &single))
                    return false;
                left = left + u' ' + type + u' ' + right;
                anyJoin = true;
                continue;
            }
            QString right;
            bool rightJoins = false;
            // The right side is a full source, so in "A JOIN B JOIN C ON x ON y" it reads "B JOIN
            // C ON x", which is written as "(B JOIN C ON x)". The result is "A JOIN (B JOIN C ON
            // x) ON y".
            if (!source(&right, &rightJoins))
                return false;
            const size_t on = nextSigBounded(pos);
            if (on >= end || !isWord(t[on], "ON"))
                return false;
            pos = on + 1;
            const QString cond = condition();
            if (rightJoins) {
                *nested = true;
                right = u'(' + right + u')';
            }
            // For example, "A RIGHT JOIN B ON c" becomes "B LEFT OUTER JOIN A ON c". If the left
            // already holds joins, it is parenthesized: "A JOIN X ON d RIGHT JOIN B ON c" becomes
            // "B LEFT OUTER JOIN (A JOIN X ON d) ON c".
            if (swapRight && type.startsWith(QLatin1String("RIGHT"))) {
                left = right + QStringLiteral(" LEFT OUTER JOIN ") +
                       (anyJoin ? u'(' + left + u')' : left) + QStringLiteral(" ON ") + cond;
                changed = true;
            } else {
                left = left + u' ' + type + u' ' + right + QStringLiteral(" ON ") + cond;
            }
            anyJoin = true;
        }
        *nested = *nested || anyJoin;
        *out = left;
        return true;
    }
};

// "SELECT *" lists the columns in the order of the joined tables: a swap would change it.
bool selectsStar(const Toks& t)
{
    for (size_t k = 0; k < t.size(); ++k) {
        if (!isPunct(t[k], "*"))
            continue;
        const long p = prevSig(t, long(k) - 1);
        const size_t n = nextSig(t, k + 1);
        // A "*" counts only between SELECT, DISTINCT, ALL or "," and FROM or ",", so "COUNT(*)"
        // and "a * b" do not block the swap.
        if (p >= 0 &&
            (isWord(t[size_t(p)], "SELECT") || isWord(t[size_t(p)], "DISTINCT") ||
             isWord(t[size_t(p)], "ALL") || isPunct(t[size_t(p)], ",")) &&
            n < t.size() && (isWord(t[n], "FROM") || isPunct(t[n], ",")))
            return true;
    }
    return false;
}

} // namespace

Toks Rewriter::joins(const Toks& t)
{
    // The test runs once over the whole token list, so a "SELECT *" anywhere, subqueries included,
    // prevents swaps everywhere in it.
    const bool swap = !selectsStar(t);
    Toks out;
    for (size_t k = 0; k < t.size(); ++k) {
        out.push_back(t[k]);
        if (!isWord(t[k], "FROM"))
            continue;
        // The clause ends at WHERE/GROUP/HAVING/ORDER/UNION/LIMIT/";" or the ")" of its level.
        const size_t end = levelEnd(t, k + 1, [](const Tok& tok) {
            // The clause also stops at ",", so in "FROM A, B" only the first source is parsed; the
            // rest is copied by later iterations.
            return isClauseEnd(tok) || isPunct(tok, ";") || isPunct(tok, ",");
        });
        Parser p{this, t, k + 1, end, swap};
        QString rebuilt;
        bool nested = false;
        bool ok = p.source(&rebuilt, &nested);
        // If tokens remain before end that the parser could not read, the clause is left as
        // written.
        if (ok && p.nextSigBounded(p.pos) == end && (nested || p.changed)) {
            // Blanks around the rebuilt text keep it from running into FROM or the following
            // keyword. k = end - 1 lets the loop copy the ending token next.
            out.push_back({Tok::Space, QStringLiteral(" ")});
            out.push_back({Tok::Word, rebuilt});
            out.push_back({Tok::Space, QStringLiteral(" ")});
            k = end - 1;
        }
    }
    return out;
}

} // namespace TSql
