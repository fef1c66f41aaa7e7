/*
 * Splits a T-SQL text into a flat list of typed tokens: spaces, comments, strings, quoted names,
 * numbers, words and punctuation. Joined back in order, the tokens give the source text, except
 * that a bracketed name comes back double-quoted and the N before a string is dropped. The other
 * functions walk such lists. closing finds a matching parenthesis, arguments and statements split
 * at top-level commas and semicolons, and the rest drop, test or read tokens with the isPunct,
 * isWord, significant and nextSig helpers. A caller tokenizes once, then passes the list and
 * indexes into it.
 */
#include "SqlDialectParts.h"

#include "Database.h"

#include <QSet>

// The tokens of a T-SQL text, and the helpers that walk them.

namespace TSql
{

namespace
{

// @ and # may start a word, so a variable such as @x or a temporary table such as #t stays one
// Word token; $ may continue a word but never starts one.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Compared through isWord by isClauseEnd, which is the only reader of this list.
const char* const kClauseEnds[] = {"WHERE", "GROUP",  "HAVING",    "ORDER",
                                   "UNION", "EXCEPT", "INTERSECT", "LIMIT"};

} // namespace

// Returns the exception rather than throwing it, so that a caller writes throw unsupported(...)
// and the compiler sees the path end; the construct's text is put into the message as given.
AppException unsupported(const QString& construct)
{
    return AppException(
        Database::RefusedWrite,
        QStringLiteral("Construction T-SQL non prise en charge par la base intégrée : %1")
            .arg(construct));
}

QString quoteIdentifier(const QString& name)
{
    // Each embedded double quote is doubled, so a"b becomes "a""b", which unquoted turns back into
    // a"b.
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

Toks tokenize(const QString& s)
{
    Toks out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Each branch leaves j one past the current token's last character, and the assignment at the
    // bottom moves i there; a branch that sets i itself must skip that step with continue.
    while (i < n) {
        const QChar c = s[i];
        qsizetype j = i + 1;
        if (c.isSpace()) {
            while (j < n && s[j].isSpace())
                ++j;
            out.push_back({Tok::Space, s.mid(i, j - i)});
        } else if (c == u'-' && j < n && s[j] == u'-') {
            // A line comment stops before the newline, which the next pass reads as a Space token.
            while (j < n && s[j] != u'\n')
                ++j;
            out.push_back({Tok::Comment, s.mid(i, j - i)});
        } else if (c == u'/' && j < n && s[j] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
            out.push_back({Tok::Comment, s.mid(i, j - i)});
        } else if (c == u'\'') {
            // A doubled quote inside a string is an escaped quote, so 'it''s' is one String token.
            // A string that never closes runs to the end of the text, unlike a bracketed name,
            // which throws.
            while (j < n) {
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out.push_back({Tok::String, s.mid(i, j - i)});
        } else if (c == u'[') {
            // "]]" inside is one "]"; a name that never closes is an error, not the rest
            // of the text swallowed.
            QString name;
            bool closed = false;
            while (j < n) {
                if (s[j] == u']') {
                    if (j + 1 < n && s[j + 1] == u']') {
                        name += u']';
                        j += 2;
                        continue;
                    }
                    ++j;
                    closed = true;
                    break;
                }
                name += s[j++];
            }
            if (!closed)
                throw AppException(
                    Database::RefusedWrite,
                    QStringLiteral("Crochet non fermé après le nom '%1'.").arg(name.left(40)));
            // The name is stored re-quoted in double quotes, so [a]]b] becomes the token "a]b".
            // Later code then sees only one kind of quoted name.
            out.push_back({Tok::Quoted, quoteIdentifier(name)});
        } else if (c == u'"') {
            while (j < n) {
                if (s[j] == u'"') {
                    if (j + 1 < n && s[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out.push_back({Tok::Quoted, s.mid(i, j - i)});
        } else if (c.isDigit() || (c == u'.' && j < n && s[j].isDigit())) {
            // Only digits and dots are read, with no check of their order and no sign or exponent:
            // "1.2.3" is one Number token, and in 1e5 the e5 becomes a Word. A lone "." is
            // punctuation.
            while (j < n && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            out.push_back({Tok::Number, s.mid(i, j - i)});
        } else if (isWordStart(c)) {
            while (j < n && isWordChar(s[j]))
                ++j;
            // N'text': the prefix goes, the text stays.
            if (j - i == 1 && (c == u'N' || c == u'n') && j < n && s[j] == u'\'') {
                i = j;
                continue;
            }
            out.push_back({Tok::Word, s.mid(i, j - i)});
        } else {
            // The two-character operators are taken whole. Any other character is a Punct token of
            // its own, so ">>" gives two tokens.
            static const QStringList two = {QStringLiteral("<="), QStringLiteral(">="),
                                            QStringLiteral("<>"), QStringLiteral("!="),
                                            QStringLiteral("||"), QStringLiteral("!<"),
                                            QStringLiteral("!>")};
            if (j < n && two.contains(s.mid(i, 2)))
                ++j;
            out.push_back({Tok::Punct, s.mid(i, j - i)});
        }
        i = j;
    }
    return out;
}

Toks tokenizeClean(const QString& s)
{
    Toks t = tokenize(s);
    for (Tok& tok : t)
        if (tok.kind == Tok::Comment)
            tok = {Tok::Space, QStringLiteral(" ")};
    return t;
}

QString join(const Toks& toks, size_t from, size_t to)
{
    QString out;
    // to is clamped to the list's size, so a large value joins up to the end; a from at or beyond
    // to gives an empty text.
    to = qMin(to, toks.size());
    for (size_t k = from; k < to; ++k)
        out += toks[k].text;
    return out;
}

size_t closing(const Toks& t, size_t open)
{
    // open must index the opening "(". Depth counts from it, and the first ")" that brings depth
    // back to zero is returned. When none does, t.size() is returned, which callers compare
    // against.
    int depth = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (isPunct(t[k], "("))
            ++depth;
        else if (isPunct(t[k], ")") && --depth == 0)
            return k;
    }
    return t.size();
}

std::vector<Toks> arguments(const Toks& t, size_t open, size_t close)
{
    // Splits the tokens strictly between open and close at commas outside nested parentheses. For
    // f(a, g(b, c)) that gives two lists, a and " g(b, c)", with their spaces kept. An empty "()"
    // still gives one empty list, so n commas always give n + 1 lists.
    std::vector<Toks> args(1);
    int depth = 0;
    for (size_t k = open + 1; k < close; ++k) {
        if (isPunct(t[k], "("))
            ++depth;
        else if (isPunct(t[k], ")"))
            --depth;
        if (depth == 0 && isPunct(t[k], ",")) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(t[k]);
    }
    return args;
}

QString trimmedText(const Toks& t)
{
    return join(t).trimmed();
}

Toks significantOnly(const Toks& t)
{
    Toks out;
    for (const Tok& k : t)
        if (significant(k))
            out.push_back(k);
    return out;
}

QString unquoted(const Tok& t)
{
    // The first and last characters are cut off and doubled quotes are undone: 'it''s' gives it's,
    // and "a""b" gives a"b. A bracketed name reaches here already double-quoted by tokenize.
    // Words, numbers and the rest come back unchanged.
    if (t.kind == Tok::String)
        return t.text.mid(1, t.text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    if (t.kind == Tok::Quoted)
        return t.text.mid(1, t.text.size() - 2)
            .replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return t.text;
}

std::vector<Toks> statements(const Toks& t)
{
    // Splits at semicolons outside parentheses and drops the semicolons. A text ending in ";"
    // leaves a final list with only spaces or nothing, which blank recognises.
    std::vector<Toks> out(1);
    int depth = 0;
    for (const Tok& k : t) {
        if (isPunct(k, "("))
            ++depth;
        else if (isPunct(k, ")"))
            --depth;
        if (depth == 0 && isPunct(k, ";")) {
            out.emplace_back();
            continue;
        }
        out.back().push_back(k);
    }
    return out;
}

Toks withoutNocount(const Toks& t)
{
    // Only a leading SET NOCOUNT ON or OFF is removed, together with any spaces or comments before
    // it. The result starts right after ON or OFF. The call repeats itself, so several such
    // statements in a row all go.
    const size_t a = nextSig(t, 0);
    if (a < t.size() && isWord(t[a], "SET")) {
        const size_t b = nextSig(t, a + 1);
        const size_t c = b < t.size() ? nextSig(t, b + 1) : t.size();
        if (c < t.size() && isWord(t[b], "NOCOUNT") && (isWord(t[c], "ON") || isWord(t[c], "OFF")))
            return withoutNocount(Toks(t.begin() + long(c) + 1, t.end()));
    }
    return t;
}

bool blank(const Toks& t)
{
    // True for an empty list and for a list with only insignificant tokens.
    return nextSig(t, 0) >= t.size();
}

bool isClauseEnd(const Tok& t)
{
    for (const char* w : kClauseEnds)
        if (isWord(t, w))
            return true;
    return false;
}

bool isKeyword(const Tok& t)
{
    static const QSet<QString> words = {
        QStringLiteral("select"),   QStringLiteral("from"),      QStringLiteral("where"),
        QStringLiteral("and"),      QStringLiteral("or"),        QStringLiteral("not"),
        QStringLiteral("as"),       QStringLiteral("on"),        QStringLiteral("join"),
        QStringLiteral("inner"),    QStringLiteral("left"),      QStringLiteral("right"),
        QStringLiteral("full"),     QStringLiteral("outer"),     QStringLiteral("cross"),
        QStringLiteral("group"),    QStringLiteral("by"),        QStringLiteral("order"),
        QStringLiteral("having"),   QStringLiteral("union"),     QStringLiteral("all"),
        QStringLiteral("distinct"), QStringLiteral("top"),       QStringLiteral("percent"),
        QStringLiteral("limit"),    QStringLiteral("offset"),    QStringLiteral("in"),
        QStringLiteral("is"),       QStringLiteral("like"),      QStringLiteral("between"),
        QStringLiteral("exists"),   QStringLiteral("when"),      QStringLiteral("then"),
        QStringLiteral("else"),     QStringLiteral("end"),       QStringLiteral("insert"),
        QStringLiteral("into"),     QStringLiteral("values"),    QStringLiteral("update"),
        QStringLiteral("set"),      QStringLiteral("delete"),    QStringLiteral("create"),
        QStringLiteral("view"),     QStringLiteral("table"),     QStringLiteral("drop"),
        QStringLiteral("if"),       QStringLiteral("asc"),       QStringLiteral("desc"),
        QStringLiteral("escape"),   QStringLiteral("collate"),   QStringLiteral("with"),
        QStringLiteral("except"),   QStringLiteral("intersect"), QStringLiteral("case"),
        QStringLiteral("glob")};
    // Keywords match case-insensitively through toLower, and only Word tokens count, so a quoted
    // "select" is a name and not a keyword.
    return t.kind == Tok::Word && words.contains(t.text.toLower());
}

} // namespace TSql
