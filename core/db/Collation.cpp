/*
 * Gives SQLite and the client one text order and one LIKE rule. Comparisons drop trailing spaces
 * and settle plain ASCII differences on letters and digits directly; anything else goes to an ICU
 * French collator at secondary strength. compare uses one collator per thread, while registerOn
 * gives the engine a collator of its own. like compiles its pattern into case-folded elements and
 * matches the folded text against them, backtracking to the last '%'.
 */
#include "Collation.h"

#include "SqliteApi.h"

#include <unicode/ucol.h>
#include <vector>

namespace
{

UCollator* openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("fr", &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        c = ucol_open("", &status);
    }
    // Secondary strength: accents count, case does not.
    ucol_setStrength(c, UCOL_SECONDARY);
    return c;
}

struct CollatorHolder {
    UCollator* c = openCollator();
    ~CollatorHolder() { ucol_close(c); }
};

UCollator* threadCollator()
{
    thread_local CollatorHolder holder;
    return holder.c;
}

template <typename Ch> qsizetype trimmedLength(const Ch* s, qsizetype n)
{
    // Only spaces are dropped, so "abc  " equals "abc" but a trailing tab still counts.
    while (n > 0 && s[n - 1] == Ch(' '))
        --n;
    return n;
}

bool asciiAlnum(unsigned c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
unsigned fold(unsigned c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Plain ASCII texts that first differ on two letters or digits are ordered by them alone:
// their prefixes weigh the same at every level, and the first primary difference decides.
// Returns 2 when the collator must decide.
template <typename Ch> int asciiShortcut(const Ch* a, qsizetype na, const Ch* b, qsizetype nb)
{
    const qsizetype n = qMin(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = unsigned(a[i]), y = unsigned(b[i]);
        // A unit of 0x80 or more met before a difference hands the pair to the collator; on UTF-8
        // input, this means any byte of a non-ASCII character.
        if (x >= 0x80 || y >= 0x80)
            return 2;
        if (x == y)
            continue;
        const unsigned fx = fold(x), fy = fold(y);
        // A difference in case alone is skipped, since secondary strength ignores case: "Abc"
        // against "abd" reaches c against d and answers -1.
        if (fx == fy)
            continue;
        // A differing space or punctuation mark goes to the collator, whose weights for these
        // characters need not follow their codes.
        if (!asciiAlnum(x) || !asciiAlnum(y))
            return 2;
        // Digits before letters, letters in alphabetical order: as their folded codes.
        return fx < fy ? -1 : 1;
    }
    // Texts of the same length that differ only in case are equal, e.g. "ABC" and "abc" answer 0;
    // a text that is a prefix of the other is left to the collator.
    if (na == nb)
        return 0;
    return 2;
}

int collateUtf8(void* arg, int na, const void* pa, int nb, const void* pb)
{
    auto* coll = static_cast<UCollator*>(arg);
    const auto* a = static_cast<const char*>(pa);
    const auto* b = static_cast<const char*>(pb);
    const qsizetype la = trimmedLength(a, na), lb = trimmedLength(b, nb);
    const int quick = asciiShortcut(a, la, b, lb);
    if (quick != 2)
        return quick;
    UErrorCode status = U_ZERO_ERROR;
    return int(ucol_strcollUTF8(coll, a, int32_t(la), b, int32_t(lb), &status));
}

void closeCollator(void* arg)
{
    ucol_close(static_cast<UCollator*>(arg));
}

QString textArg(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

void likeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // like(pattern, text [, escape]), as SQLite calls it for "text LIKE pattern".
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        (argc > 2 && sqlite3_value_type(argv[2]) == SQLITE_NULL)) {
        sqlite3_result_null(ctx);
        return;
    }
    QChar escape;
    if (argc > 2) {
        const QString e = textArg(argv[2]);
        // The escape must be exactly one UTF-16 unit; an empty or longer text raises an SQL error.
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    // SQLite passes the pattern first, so the two arguments are swapped for Collation::like(text,
    // pattern).
    sqlite3_result_int(ctx, Collation::like(textArg(argv[1]), textArg(argv[0]), escape) ? 1 : 0);
}

void upperFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, textArg(argv[0]).toUpper());
}

void lowerFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, textArg(argv[0]).toLower());
}

struct Element {
    // Any stands for '%' (and '*' in finds), One for '_', Literal for the folded character in ch,
    // and Class for the ranges, which negated inverts.
    enum Kind { Any, One, Literal, Class } kind;
    char32_t ch = 0; // folded literal
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

char32_t folded(QChar c)
{
    return c.toCaseFolded().unicode();
}

std::vector<Element> compile(QStringView p, QChar escape, bool findWildcards)
{
    std::vector<Element> out;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        // An escape that is the pattern's last character is read as an ordinary character.
        if (!escape.isNull() && c == escape && i + 1 < p.size()) {
            out.push_back({Element::Literal, folded(p[++i]), false, {}});
        } else if (c == u'%' || (findWildcards && c == u'*')) {
            // Runs of '%' merge into one Any, so "a%%b" compiles as "a%b".
            if (out.empty() || out.back().kind != Element::Any)
                out.push_back({Element::Any, 0, false, {}});
        } else if (c == u'_' && !findWildcards) {
            out.push_back({Element::One, 0, false, {}});
        } else if (c == u'[') {
            // The search for ']' starts after the next character, so "[]a]" is the class of ']'
            // and 'a', and "[%]" is a literal '%'; with no closing bracket, the '[' is a literal.
            const qsizetype close = p.indexOf(u']', i + 2);
            if (close < 0) {
                out.push_back({Element::Literal, folded(c), false, {}});
                continue;
            }
            Element e{Element::Class, 0, false, {}};
            qsizetype k = i + 1;
            // '^' negates only when a member follows it, so "[^]" matches a literal '^'.
            if (p[k] == u'^' && close > k + 1) {
                e.negated = true;
                ++k;
            }
            for (; k < close; ++k) {
                const char32_t from = folded(p[k]);
                // "[a-f]" is one range and "[a-]" holds 'a' and '-'. Bounds are folded and
                // compared by code, so "[A-F]" means 'a' to 'f' and "[a-z]" leaves out 'é'.
                if (k + 2 < close && p[k + 1] == u'-') {
                    e.ranges.push_back({from, folded(p[k + 2])});
                    k += 2;
                } else {
                    e.ranges.push_back({from, from});
                }
            }
            out.push_back(std::move(e));
            i = close;
        } else {
            out.push_back({Element::Literal, folded(c), false, {}});
        }
    }
    return out;
}

bool matchesOne(const Element& e, char32_t c)
{
    switch (e.kind) {
    case Element::One:
        return true;
    case Element::Literal:
        return e.ch == c;
    case Element::Class: {
        bool in = false;
        for (const auto& r : e.ranges)
            if (c >= r.first && c <= r.second)
                in = true;
        return in != e.negated;
    }
    // like handles Any before calling here, so this case never decides a match.
    case Element::Any:
        break;
    }
    return false;
}

} // namespace

namespace Collation
{

int compare(QStringView a, QStringView b)
{
    const qsizetype la = trimmedLength(a.utf16(), a.size());
    const qsizetype lb = trimmedLength(b.utf16(), b.size());
    const int quick = asciiShortcut(a.utf16(), la, b.utf16(), lb);
    if (quick != 2)
        return quick;
    const UCollationResult r =
        ucol_strcoll(threadCollator(), reinterpret_cast<const UChar*>(a.utf16()), int32_t(la),
                     reinterpret_cast<const UChar*>(b.utf16()), int32_t(lb));
    return int(r);
}

bool like(QStringView text, QStringView pattern, QChar escape, bool findWildcards)
{
    const std::vector<Element> p = compile(pattern, escape, findWildcards);
    std::vector<char32_t> s;
    s.reserve(size_t(text.size()));
    for (QChar c : text)
        s.push_back(folded(c));
    // Greedy matching that goes back to the last "%" on a mismatch.
    size_t si = 0, pi = 0, starP = SIZE_MAX, starS = 0;
    // "axb" against "a%b": 'a' matches; '%' records starP 1 and starS 1; 'x' fails against 'b', so
    // si moves to 2 and pi returns to 2; 'b' then matches, and pi reaches 3, the pattern's size.
    while (si < s.size()) {
        if (pi < p.size() && p[pi].kind == Element::Any) {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && matchesOne(p[pi], s[si])) {
            ++pi;
            ++si;
        } else if (starP != SIZE_MAX) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    // Trailing '%' elements match the empty rest, so "abc" matches "abc%".
    while (pi < p.size() && p[pi].kind == Element::Any)
        ++pi;
    return pi == p.size();
}

bool registerOn(sqlite3* db)
{
    // The collation gets a collator of its own, which is passed to each call as arg and which
    // SQLite closes through closeCollator.
    bool ok = sqlite3_create_collation_v2(db, kName, SQLITE_UTF8, openCollator(), collateUtf8,
                                          closeCollator) == SQLITE_OK;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // Both arities of like are replaced, since SQLite calls the three-argument form for LIKE …
    // ESCAPE.
    ok &= sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFn, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFn, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, upperFn, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    ok &= sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, lowerFn, nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    // Every registration is attempted, because &= does not stop at the first failure; any failure
    // makes the answer false.
    return ok;
}

} // namespace Collation
