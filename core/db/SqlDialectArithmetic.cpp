/*
 * Rewrites "+" and "-" in a token range into nested tsql_add and tsql_sub calls. arithmetic first
 * turns the tokens into items: operands (names with dotted parts and call arguments, groups in
 * parentheses, CASE ... END, literals, "?", NULL), operators, and other tokens. It recurses into
 * parentheses, call arguments and CASE bodies. runEnd then finds each run of operands joined by
 * operators, and rebuild turns it into calls, left to right. "*", "/" and "%" stay inside a term,
 * so they bind tighter, and items outside runs are copied as they are.
 */
#include "SqlDialectParts.h"

// "+" and "-": the server's rules, decided on the operands' types at run time (tsql_add,
// tsql_sub), with the server's precedence.

namespace TSql
{

namespace
{

// text holds the blanks before the item as well, so the output keeps its spacing; opOf trims them
// off.
struct Item {
    enum Kind { Operand, Op, Other } kind;
    QString text;
};

QString opOf(const Item& item)
{
    return item.text.trimmed();
}

bool unary(const Item& item)
{
    return item.kind == Item::Op && (opOf(item) == u"+" || opOf(item) == u"-");
}

// [unary]* operand (op [unary]* operand)*: the end of a run starting at i, or i.
size_t runEnd(const std::vector<Item>& items, size_t i)
{
    // The index past the operand reached after any signs, or 0 when there is none. 0 cannot be a
    // real answer, since a found operand gives at least 1.
    const auto operandAt = [&](size_t k) {
        while (k < items.size() && unary(items[k]))
            ++k;
        return k < items.size() && items[k].kind == Item::Operand ? k + 1 : 0;
    };
    // For items "a", "*", "b", "+", "-", "c", "," the run from 0 ends at 6. The "-" before c is a
    // sign, and "," is not an operator, so the run stops there.
    size_t end = operandAt(i);
    if (end == 0)
        return i;
    while (end < items.size() && items[end].kind == Item::Op) {
        const size_t next = operandAt(end + 1);
        // An operator with no operand after it ends the run before that operator, which is then
        // copied as it is.
        if (next == 0)
            break;
        end = next;
    }
    return end;
}

QString rebuild(const std::vector<Item>& items, size_t from, size_t to)
{
    // Terms joined by binary "+" or "-"; a term keeps its "*", "/", "%" and signs.
    QStringList terms;
    QStringList ops;
    QString term;
    // "+" or "-" is binary only right after an operand; anywhere else it joins the term as a sign.
    // "a * b + - c" gives the terms "a * b" and "- c" with the operator "+".
    bool expectOperand = true;
    for (size_t k = from; k < to; ++k) {
        const Item& it = items[k];
        if (it.kind == Item::Operand) {
            term += it.text;
            expectOperand = false;
        } else if (!expectOperand && (opOf(it) == u"+" || opOf(it) == u"-")) {
            terms << term.trimmed();
            ops << opOf(it);
            term.clear();
            expectOperand = true;
        } else {
            term += it.text;
            expectOperand = true;
        }
    }
    terms << term.trimmed();
    const QString lead =
        items[from].text.left(items[from].text.size() - items[from].text.trimmed().size());
    if (ops.isEmpty())
        return lead + terms.first();
    QString expr = terms.first();
    // "a - b + c" gives tsql_add(tsql_sub(a, b), c).
    for (qsizetype k = 0; k < ops.size(); ++k)
        expr = QStringLiteral("%1(%2, %3)")
                   .arg(ops[k] == u"+" ? QStringLiteral("tsql_add") : QStringLiteral("tsql_sub"),
                        expr, terms[k + 1]);
    return (lead.isEmpty() ? QString() : QStringLiteral(" ")) + expr;
}

} // namespace

QString Rewriter::arithmetic(const Toks& t, size_t from, size_t to)
{
    std::vector<Item> items;
    // Blanks wait here and join the next item's text; any left at the end are added after the
    // output.
    QString pendingSpace;
    const auto push = [&](Item::Kind kind, const QString& text) {
        items.push_back({kind, pendingSpace + text});
        pendingSpace.clear();
    };
    for (size_t i = from; i < to; ++i) {
        const Tok& tok = t[i];
        if (!significant(tok)) {
            pendingSpace += tok.text;
            continue;
        }
        if (isPunct(tok, "(")) {
            // Clamping to to keeps the group inside the range, and ")" is written only when the
            // closing token lies inside it.
            const size_t close = qMin(closing(t, i), to);
            push(Item::Operand, u'(' + arithmetic(t, i + 1, close) +
                                    (close < to ? QStringLiteral(")") : QString()));
            i = close;
        } else if (isWord(tok, "CASE")) {
            int depth = 0;
            size_t end = i;
            for (size_t j = i; j < to; ++j) {
                if (isWord(t[j], "CASE"))
                    ++depth;
                else if (isWord(t[j], "END") && --depth == 0) {
                    end = j;
                    break;
                }
            }
            // A CASE without its END in the range becomes an Other item, and the tokens after it
            // are read one by one.
            if (end == i) {
                push(Item::Other, tok.text);
                continue;
            }
            push(Item::Operand,
                 QStringLiteral("CASE") + arithmetic(t, i + 1, end) + QStringLiteral("END"));
            i = end;
        } else if ((isName(tok) && !isKeyword(tok)) || isWord(tok, "NULL")) {
            // Dotted parts join without blanks, so "t.Prix" and "t.*" become one operand; a "("
            // after the name makes a call whose arguments are rewritten.
            QString text = tok.text;
            size_t j = i;
            for (;;) {
                const size_t dot = nextSig(t, j + 1);
                const size_t part = dot < to ? nextSig(t, dot + 1) : to;
                if (dot < to && part < to && isPunct(t[dot], ".") &&
                    (isName(t[part]) || isPunct(t[part], "*"))) {
                    text += u'.' + t[part].text;
                    j = part;
                } else {
                    break;
                }
            }
            const size_t open = nextSig(t, j + 1);
            if (open < to && isPunct(t[open], "(")) {
                const size_t close = qMin(closing(t, open), to);
                text += u'(' + arithmetic(t, open + 1, close) +
                        (close < to ? QStringLiteral(")") : QString());
                j = close;
            }
            push(Item::Operand, text);
            i = j;
        } else if (tok.kind == Tok::Number || tok.kind == Tok::String || isPunct(tok, "?")) {
            push(Item::Operand, tok.text);
        } else if (isPunct(tok, "+") || isPunct(tok, "-") || isPunct(tok, "*") ||
                   isPunct(tok, "/") || isPunct(tok, "%")) {
            push(Item::Op, tok.text);
        } else {
            push(Item::Other, tok.text);
        }
    }
    QString out;
    size_t i = 0;
    while (i < items.size()) {
        const size_t end = runEnd(items, i);
        if (end == i) {
            out += items[i++].text;
            continue;
        }
        out += rebuild(items, i, end);
        i = end;
    }
    return out + pendingSpace;
}

} // namespace TSql
