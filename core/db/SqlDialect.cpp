#include "SqlDialect.h"

#include "Database.h"
#include "SqliteFunctions.h"
#include "core/AppException.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <vector>

namespace
{

struct Tok {
    enum Kind { Space, Word, Quoted, String, Number, Punct, Comment };
    Kind kind;
    QString text;
};

using Toks = std::vector<Tok>;

AppException unsupported(const QString& construct)
{
    return AppException(
        Database::RefusedWrite,
        QStringLiteral("Construction T-SQL non prise en charge par la base intégrée : %1")
            .arg(construct));
}

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

QString quoteIdentifier(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

Toks tokenize(const QString& s)
{
    Toks out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        qsizetype j = i + 1;
        if (c.isSpace()) {
            while (j < n && s[j].isSpace())
                ++j;
            out.push_back({Tok::Space, s.mid(i, j - i)});
        } else if (c == u'-' && j < n && s[j] == u'-') {
            while (j < n && s[j] != u'\n')
                ++j;
            out.push_back({Tok::Comment, s.mid(i, j - i)});
        } else if (c == u'/' && j < n && s[j] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
            out.push_back({Tok::Comment, s.mid(i, j - i)});
        } else if (c == u'\'') {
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

// Comments are insignificant wherever they stand: each becomes a blank.
Toks tokenizeClean(const QString& s)
{
    Toks t = tokenize(s);
    for (Tok& tok : t)
        if (tok.kind == Tok::Comment)
            tok = {Tok::Space, QStringLiteral(" ")};
    return t;
}

QString join(const Toks& toks, size_t from = 0, size_t to = SIZE_MAX)
{
    QString out;
    to = qMin(to, toks.size());
    for (size_t k = from; k < to; ++k)
        out += toks[k].text;
    return out;
}

bool isWord(const Tok& t, const char* w)
{
    return t.kind == Tok::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}
bool isPunct(const Tok& t, const char* p)
{
    return t.kind == Tok::Punct && t.text == QLatin1String(p);
}
bool significant(const Tok& t)
{
    return t.kind != Tok::Space && t.kind != Tok::Comment;
}
bool isName(const Tok& t)
{
    return t.kind == Tok::Word || t.kind == Tok::Quoted;
}

size_t nextSig(const Toks& t, size_t i)
{
    while (i < t.size() && !significant(t[i]))
        ++i;
    return i;
}
long prevSig(const Toks& t, long i)
{
    while (i >= 0 && !significant(t[size_t(i)]))
        --i;
    return i;
}

// Index of the ")" that closes the "(" at open, or toks.size().
size_t closing(const Toks& t, size_t open)
{
    int depth = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (isPunct(t[k], "("))
            ++depth;
        else if (isPunct(t[k], ")") && --depth == 0)
            return k;
    }
    return t.size();
}

// Splits the tokens between "(" and ")" at top-level commas.
std::vector<Toks> arguments(const Toks& t, size_t open, size_t close)
{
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
    if (t.kind == Tok::String)
        return t.text.mid(1, t.text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    if (t.kind == Tok::Quoted)
        return t.text.mid(1, t.text.size() - 2)
            .replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return t.text;
}

// Splits a statement list at top-level ";".
std::vector<Toks> statements(const Toks& t)
{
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

// "SET NOCOUNT ON|OFF" only tells the server not to count: it goes.
Toks withoutNocount(const Toks& t)
{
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
    return nextSig(t, 0) >= t.size();
}

const char* const kClauseEnds[] = {"WHERE", "GROUP",  "HAVING",    "ORDER",
                                   "UNION", "EXCEPT", "INTERSECT", "LIMIT"};

bool isClauseEnd(const Tok& t)
{
    for (const char* w : kClauseEnds)
        if (isWord(t, w))
            return true;
    return false;
}

// Words that are never an operand of an arithmetic expression.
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
    return t.kind == Tok::Word && words.contains(t.text.toLower());
}

class Rewriter
{
public:
    Rewriter(SqlDialect::Engine engine, const SqlDialect::ColumnTypes* types)
        : m_engine(engine), m_types(types)
    {
    }

    QString run(const QString& sql)
    {
        Toks t = tokenizeClean(sql);
        t = dropSchema(t);
        t = escapes(t);
        QStringList out;
        for (const Toks& st : statements(t)) {
            const Toks s = withoutNocount(st);
            if (blank(s))
                continue;
            out << statement(s).trimmed();
        }
        return out.join(QStringLiteral(";\n"));
    }

private:
    SqlDialect::Engine m_engine;
    const SqlDialect::ColumnTypes* m_types;

    bool pg() const { return m_engine == SqlDialect::Engine::PostgreSql; }

    // PostgreSQL's own forms: names fold to lower case as the server folds the unquoted
    // ones (the names a text gives its columns keep their spelling), and LIKE is the
    // schema's operator with the French collation and the T-SQL classes.
    Toks postgres(const Toks& in)
    {
        const Toks t = tokenize(join(in));
        QHash<QString, QString> aliases;
        for (size_t k = 0; k < t.size(); ++k) {
            const long p = prevSig(t, long(k) - 1);
            if (t[k].kind == Tok::Quoted && p >= 0 && isWord(t[size_t(p)], "AS"))
                aliases.insert(t[k].text.toLower(), t[k].text);
        }
        Toks out;
        for (size_t k = 0; k < t.size(); ++k) {
            Tok tok = t[k];
            if (tok.kind == Tok::Quoted) {
                tok.text = aliases.value(tok.text.toLower(), tok.text.toLower());
            } else if (isWord(tok, "ESCAPE")) {
                throw unsupported(QStringLiteral("LIKE ... ESCAPE"));
            } else if (isWord(tok, "LIKE")) {
                const long p = prevSig(t, long(k) - 1);
                if (p >= 0 && isWord(t[size_t(p)], "NOT") && !out.empty()) {
                    // "x NOT LIKE y": the NOT is part of the operator.
                    while (!out.empty() && !significant(out.back()))
                        out.pop_back();
                    out.pop_back();
                    tok = {Tok::Punct, QStringLiteral(" #!~~")};
                } else {
                    tok = {Tok::Punct, QStringLiteral("#~~")};
                }
            }
            out.push_back(tok);
        }
        return out;
    }

    QString statement(Toks t)
    {
        refuseUnsupported(t);
        t = statementForms(t);
        t = tableHints(t);
        t = selectAliases(t);
        t = functions(t);
        t = dateLiterals(t);
        t = top(t);
        t = tokenize(arithmetic(t, 0, t.size()));
        t = joins(t);
        if (pg())
            t = postgres(t);
        return join(t);
    }

    char typeOf(const QString& qualifier, const QString& name) const
    {
        if (!m_types)
            return '?';
        if (!qualifier.isEmpty()) {
            const auto it = m_types->constFind(qualifier.toLower() + u'.' + name.toLower());
            if (it != m_types->cend())
                return *it;
        }
        return m_types->value(name.toLower(), '?');
    }

    void refuseUnsupported(const Toks& t)
    {
        static const char* const refused[] = {"DECLARE", "WHILE", "PRINT",   "RAISERROR",
                                              "MERGE",   "PIVOT", "UNPIVOT", "APPLY",
                                              "GOTO",    "TIES",  "OUTPUT",  "COMPUTE"};
        int depth = 0;
        bool inSelectList = false;
        for (size_t k = 0; k < t.size(); ++k) {
            const Tok& tok = t[k];
            if (isPunct(tok, "("))
                ++depth;
            else if (isPunct(tok, ")"))
                --depth;
            if (tok.kind != Tok::Word)
                continue;
            for (const char* w : refused)
                if (isWord(tok, w))
                    throw unsupported(tok.text.toUpper());
            if (tok.text.startsWith(QLatin1String("@@")) && !isWord(tok, "@@IDENTITY"))
                throw unsupported(tok.text.toUpper());
            if (isWord(tok, "SELECT"))
                inSelectList = true;
            else if (isWord(tok, "FROM"))
                inSelectList = false;
            else if (inSelectList && isWord(tok, "INTO"))
                throw unsupported(QStringLiteral("SELECT ... INTO"));
        }
    }

    // Whole-statement forms: IF ... DROP, TRUNCATE, DELETE without FROM, UPDATE ... FROM.
    Toks statementForms(const Toks& t)
    {
        const size_t first = nextSig(t, 0);
        if (first >= t.size())
            return t;
        if (isWord(t[first], "IF"))
            return tokenize(ifDrop(t, first));
        if (isWord(t[first], "TRUNCATE")) {
            const size_t tab = nextSig(t, first + 1);
            if (tab < t.size() && isWord(t[tab], "TABLE"))
                return tokenize(QStringLiteral("DELETE FROM ") + join(t, tab + 1));
            throw unsupported(QStringLiteral("TRUNCATE"));
        }
        if (isWord(t[first], "DELETE")) {
            const size_t next = nextSig(t, first + 1);
            if (next < t.size() && !isWord(t[next], "FROM")) {
                // "DELETE T FROM T JOIN ..." has no faithful form here.
                size_t k = nextSig(t, next + 1);
                while (k + 1 < t.size() && isPunct(t[k], "."))
                    k = nextSig(t, k + 2);
                if (k < t.size() && isWord(t[k], "FROM"))
                    throw unsupported(QStringLiteral("DELETE ... FROM ... JOIN"));
                return tokenize(QStringLiteral("DELETE FROM ") + join(t, next));
            }
            return t;
        }
        if (isWord(t[first], "UPDATE"))
            return updateFrom(t, first);
        return t;
    }

    QString ifDrop(const Toks& t, size_t at)
    {
        int depth = 0;
        size_t drop = t.size();
        for (size_t k = at + 1; k < t.size(); ++k) {
            if (isPunct(t[k], "("))
                ++depth;
            else if (isPunct(t[k], ")"))
                --depth;
            else if (depth == 0 && isWord(t[k], "DROP")) {
                drop = k;
                break;
            }
        }
        const Toks cond = significantOnly(Toks(t.begin() + long(at) + 1, t.begin() + long(drop)));
        const Toks what = significantOnly(Toks(t.begin() + long(qMin(drop, t.size())), t.end()));
        const bool exists = !cond.empty() && isWord(cond[0], "EXISTS");
        const bool objectId = cond.size() >= 4 && isWord(cond[0], "OBJECT_ID") &&
                              isWord(cond[cond.size() - 3], "IS") &&
                              isWord(cond[cond.size() - 2], "NOT") && isWord(cond.back(), "NULL");
        if (drop >= t.size() || what.size() < 3 || (!exists && !objectId) ||
            !(isWord(what[1], "VIEW") || isWord(what[1], "TABLE")))
            throw unsupported(QStringLiteral("IF"));
        const QString name = unquoted(what.back());
        bool named = false;
        for (const Tok& c : cond)
            if (c.kind == Tok::String) {
                QString s = unquoted(c);
                if (s.startsWith(QLatin1String("dbo."), Qt::CaseInsensitive))
                    s = s.mid(4);
                named = named || s.compare(name, Qt::CaseInsensitive) == 0;
            }
        if (!named || what.size() != 3)
            throw unsupported(QStringLiteral("IF"));
        return QStringLiteral("DROP %1 IF EXISTS %2").arg(what[1].text.toUpper(), what[2].text);
    }

    // "UPDATE alias SET ... FROM T alias JOIN X ON c WHERE w" becomes
    // "UPDATE T AS alias SET ... FROM X WHERE (c) AND (w)": inner joins only.
    Toks updateFrom(const Toks& t, size_t at)
    {
        size_t set = t.size(), from = t.size(), where = t.size();
        int depth = 0;
        for (size_t k = at + 1; k < t.size(); ++k) {
            if (isPunct(t[k], "("))
                ++depth;
            else if (isPunct(t[k], ")"))
                --depth;
            else if (depth == 0) {
                if (set == t.size() && isWord(t[k], "SET"))
                    set = k;
                else if (set < t.size() && from == t.size() && isWord(t[k], "FROM"))
                    from = k;
                else if (from < t.size() && where == t.size() && isWord(t[k], "WHERE"))
                    where = k;
            }
        }
        if (from == t.size())
            return t;
        const Toks head = significantOnly(Toks(t.begin() + long(at) + 1, t.begin() + long(set)));
        if (head.size() != 1 || set == t.size())
            throw unsupported(QStringLiteral("UPDATE ... FROM"));
        const QString target = unquoted(head[0]);
        // The sources and their join conditions.
        struct Source {
            Toks toks;
            QString name, alias;
        };
        std::vector<Source> sources(1);
        QStringList conditions;
        depth = 0;
        bool inCondition = false;
        QString condition;
        const auto endCondition = [&] {
            if (inCondition && !condition.trimmed().isEmpty())
                conditions << u'(' + condition.trimmed() + u')';
            condition.clear();
            inCondition = false;
        };
        for (size_t k = from + 1; k < where; ++k) {
            const Tok& tok = t[k];
            if (isPunct(tok, "("))
                ++depth;
            else if (isPunct(tok, ")"))
                --depth;
            if (depth == 0 && (isWord(tok, "LEFT") || isWord(tok, "RIGHT") || isWord(tok, "FULL") ||
                               isWord(tok, "CROSS") || isWord(tok, "OUTER")))
                throw unsupported(QStringLiteral("UPDATE ... FROM avec jointure externe"));
            if (depth == 0 && (isWord(tok, "JOIN") || isPunct(tok, ","))) {
                endCondition();
                sources.emplace_back();
                continue;
            }
            if (depth == 0 && isWord(tok, "INNER"))
                continue;
            if (depth == 0 && isWord(tok, "ON")) {
                inCondition = true;
                continue;
            }
            if (inCondition)
                condition += tok.text;
            else
                sources.back().toks.push_back(tok);
        }
        endCondition();
        int targetIndex = -1;
        for (size_t i = 0; i < sources.size(); ++i) {
            Source& s = sources[i];
            const Toks sig = significantOnly(s.toks);
            if (sig.empty())
                throw unsupported(QStringLiteral("UPDATE ... FROM"));
            s.name = sig[0].text;
            if (sig.size() >= 2 && isName(sig.back()) && !(sig.size() == 3 && isPunct(sig[1], ".")))
                s.alias = sig.back().text;
            const QString key = s.alias.isEmpty() ? unquoted(sig[0]) : unquoted(sig.back());
            if (key.compare(target, Qt::CaseInsensitive) == 0 && sig.size() <= 3 && isName(sig[0]))
                targetIndex = int(i);
        }
        if (targetIndex < 0)
            throw unsupported(QStringLiteral("UPDATE ... FROM"));
        // SET a.Col = ...: the engine names the target's columns bare.
        QStringList assignments;
        for (const Toks& a : arguments(t, set, from)) {
            Toks sig = significantOnly(a);
            size_t skip = 0;
            if (sig.size() > 3 && isName(sig[0]) && isPunct(sig[1], ".") && isName(sig[2]) &&
                isPunct(sig[3], "="))
                skip = 2;
            QString text;
            size_t seen = 0;
            for (const Tok& k : a) {
                if (significant(k) && seen < skip) {
                    ++seen;
                    continue;
                }
                text += k.text;
            }
            assignments << text.trimmed();
        }
        const Source& tgt = sources[size_t(targetIndex)];
        QString out = QStringLiteral("UPDATE ") + tgt.name;
        if (!tgt.alias.isEmpty())
            out += QStringLiteral(" AS ") + tgt.alias;
        out += QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
        QStringList others;
        for (size_t i = 0; i < sources.size(); ++i)
            if (int(i) != targetIndex)
                others << join(sources[i].toks).trimmed();
        if (!others.isEmpty())
            out += QStringLiteral(" FROM ") + others.join(QStringLiteral(", "));
        if (where < t.size())
            conditions << u'(' + join(t, where + 1).trimmed() + u')';
        if (!conditions.isEmpty())
            out += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        return tokenize(out);
    }

    // "WITH (NOLOCK)" and other table hints: locking is the engine's own.
    Toks tableHints(const Toks& t)
    {
        Toks out;
        for (size_t k = 0; k < t.size(); ++k) {
            if (isWord(t[k], "WITH")) {
                const size_t open = nextSig(t, k + 1);
                if (open < t.size() && isPunct(t[open], "(")) {
                    const size_t hint = nextSig(t, open + 1);
                    if (hint < t.size() &&
                        (isWord(t[hint], "NOLOCK") || isWord(t[hint], "ROWLOCK") ||
                         isWord(t[hint], "READPAST") || isWord(t[hint], "UPDLOCK") ||
                         isWord(t[hint], "HOLDLOCK") || isWord(t[hint], "TABLOCK"))) {
                        k = closing(t, open);
                        continue;
                    }
                }
            }
            if (isWord(t[k], "@@IDENTITY")) {
                out.push_back({Tok::Word, pg() ? QStringLiteral("lastval()")
                                               : QStringLiteral("last_insert_rowid()")});
                continue;
            }
            out.push_back(t[k]);
        }
        return out;
    }

    // "SELECT 'Name' = expr" and "SELECT Name = expr" name a column.
    Toks selectAliases(const Toks& t)
    {
        Toks out;
        for (size_t k = 0; k < t.size(); ++k) {
            out.push_back(t[k]);
            if (!isWord(t[k], "SELECT"))
                continue;
            // The select list runs to FROM (or the end of its level).
            int depth = 0;
            size_t end = t.size();
            for (size_t i = k + 1; i < t.size(); ++i) {
                if (isPunct(t[i], "("))
                    ++depth;
                else if (isPunct(t[i], ")") && --depth < 0) {
                    end = i;
                    break;
                }
                if (depth == 0 &&
                    (isWord(t[i], "FROM") || isClauseEnd(t[i]) || isWord(t[i], "INTO"))) {
                    end = i;
                    break;
                }
            }
            std::vector<std::pair<size_t, size_t>> items;
            size_t itemStart = k + 1;
            depth = 0;
            for (size_t i = k + 1; i <= end; ++i) {
                if (i < end && isPunct(t[i], "("))
                    ++depth;
                else if (i < end && isPunct(t[i], ")"))
                    --depth;
                if (i == end || (depth == 0 && isPunct(t[i], ","))) {
                    items.push_back({itemStart, i});
                    itemStart = i + 1;
                }
            }
            bool changed = false;
            QStringList texts;
            for (const auto& [from, to] : items) {
                size_t a = nextSig(t, from);
                // DISTINCT, ALL and TOP n stay in front of the first item.
                QString lead;
                while (a < to &&
                       (isWord(t[a], "DISTINCT") || isWord(t[a], "ALL") || isWord(t[a], "TOP") ||
                        isWord(t[a], "PERCENT") || t[a].kind == Tok::Number ||
                        (isPunct(t[a], "(") && a > from &&
                         isWord(t[prevSig(t, long(a) - 1)], "TOP")))) {
                    size_t e = isPunct(t[a], "(") ? closing(t, a) : a;
                    lead += join(t, a, e + 1) + u' ';
                    a = nextSig(t, e + 1);
                }
                const size_t eq = a < to ? nextSig(t, a + 1) : to;
                if (a < to && eq < to && isPunct(t[eq], "=") &&
                    (t[a].kind == Tok::String || t[a].kind == Tok::Quoted ||
                     (t[a].kind == Tok::Word && !t[a].text.startsWith(u'@') && !isKeyword(t[a])))) {
                    texts << u' ' + lead + join(t, eq + 1, to).trimmed() + QStringLiteral(" AS ") +
                                 quoteIdentifier(unquoted(t[a])) + u' ';
                    changed = true;
                } else {
                    texts << join(t, from, to);
                }
            }
            if (changed) {
                out.push_back({Tok::Word, texts.join(u',')});
                k = end - 1;
            }
        }
        return tokenize(join(out));
    }

    QString rewriteExpr(const Toks& t) { return join(functions(t)).trimmed(); }

    QString typeName(const Toks& t, int* length)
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

    QString castTo(const QString& expr, const QString& type, int length)
    {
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
        if (type == QLatin1String("datetime") || type == QLatin1String("smalldatetime") ||
            type == QLatin1String("datetime2"))
            return QStringLiteral("tsql_datetime(%1, 0)").arg(expr);
        if (type == QLatin1String("int") || type == QLatin1String("bigint") ||
            type == QLatin1String("smallint") || type == QLatin1String("tinyint") ||
            type == QLatin1String("bit"))
            return QStringLiteral("CAST(%1 AS INTEGER)").arg(expr);
        if (type == QLatin1String("float") || type == QLatin1String("real") ||
            type == QLatin1String("decimal") || type == QLatin1String("numeric") ||
            type == QLatin1String("money"))
            return (pg() ? QStringLiteral("CAST(%1 AS double precision)")
                         : QStringLiteral("CAST(%1 AS REAL)"))
                .arg(expr);
        throw unsupported(QStringLiteral("CAST(... AS %1)").arg(type));
    }

    QString datePartLiteral(const Toks& arg, const QString& function)
    {
        const Toks sig = significantOnly(arg);
        const QString part =
            sig.size() == 1 ? SqliteFunctions::datePart(unquoted(sig[0])) : QString();
        if (part.isEmpty())
            throw unsupported(QStringLiteral("%1(%2, ...)").arg(function, trimmedText(arg)));
        return Sql::Text(part);
    }

    // A lone column of the given type: "Col" or "T.Col".
    bool columnOfType(const Toks& arg, char type) const
    {
        const Toks sig = significantOnly(arg);
        if (sig.size() == 1 && isName(sig[0]))
            return typeOf(QString(), unquoted(sig[0])) == type;
        if (sig.size() == 3 && isName(sig[0]) && isPunct(sig[1], ".") && isName(sig[2]))
            return typeOf(unquoted(sig[0]), unquoted(sig[2])) == type;
        return false;
    }

    // Function calls whose T-SQL form the engine does not know.
    Toks functions(const Toks& t)
    {
        Toks out;
        for (size_t k = 0; k < t.size(); ++k) {
            const Tok& tok = t[k];
            const size_t open = nextSig(t, k + 1);
            if (tok.kind != Tok::Word || open >= t.size() || !isPunct(t[open], "(")) {
                out.push_back(tok);
                continue;
            }
            const QString name = tok.text.toUpper();
            const size_t close = closing(t, open);
            auto args = arguments(t, open, close);
            const auto arg = [&](size_t i) { return rewriteExpr(args[i]); };
            QString replacement;
            if (name == QLatin1String("CONVERT") && args.size() >= 2) {
                int length = -1;
                const QString type = typeName(args[0], &length);
                const QString expr = arg(1);
                const QString style = args.size() > 2 ? trimmedText(args[2]) : QStringLiteral("0");
                static const QStringList dateStyles = {QStringLiteral("0"),   QStringLiteral("103"),
                                                       QStringLiteral("112"), QStringLiteral("120"),
                                                       QStringLiteral("121"), QStringLiteral("126"),
                                                       QStringLiteral("20"),  QStringLiteral("21")};
                static const QStringList textStyles = {
                    QStringLiteral("0"),   QStringLiteral("103"), QStringLiteral("108"),
                    QStringLiteral("112"), QStringLiteral("120"), QStringLiteral("121")};
                if (type.contains(QLatin1String("date"))) {
                    if (!dateStyles.contains(style))
                        throw unsupported(QStringLiteral("CONVERT(%1, ..., %2)").arg(type, style));
                    replacement = QStringLiteral("tsql_datetime(%1, %2)")
                                      .arg(expr, style == u"103" ? style : QStringLiteral("0"));
                    if (type == QLatin1String("date"))
                        replacement = QStringLiteral("tsql_date(%1)").arg(replacement);
                } else if (type.contains(QLatin1String("char"))) {
                    if (!textStyles.contains(style))
                        throw unsupported(QStringLiteral("CONVERT(%1, ..., %2)").arg(type, style));
                    replacement = QStringLiteral("tsql_text(%1, %2, %3)")
                                      .arg(expr)
                                      .arg(length < 0 ? 30 : length)
                                      .arg(style);
                } else {
                    replacement = castTo(expr, type, length);
                }
            } else if (name == QLatin1String("CAST") && args.size() == 1) {
                // "expr AS type": split at the last top-level AS.
                const Toks& a = args[0];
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
                if (as >= 0) {
                    int length = -1;
                    const QString type = typeName(Toks(a.begin() + as + 1, a.end()), &length);
                    replacement = castTo(rewriteExpr(Toks(a.begin(), a.begin() + as)).trimmed(),
                                         type, length);
                }
            } else if (name == QLatin1String("DATENAME") && args.size() == 2) {
                replacement = QStringLiteral("tsql_datename(%1, %2)")
                                  .arg(datePartLiteral(args[0], name), arg(1));
            } else if (name == QLatin1String("DATEPART") && args.size() == 2) {
                replacement = QStringLiteral("tsql_datepart(%1, %2)")
                                  .arg(datePartLiteral(args[0], name), arg(1));
            } else if ((name == QLatin1String("YEAR") || name == QLatin1String("MONTH") ||
                        name == QLatin1String("DAY")) &&
                       args.size() == 1) {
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
            } else if (name == QLatin1String("AVG") && args.size() == 1 &&
                       columnOfType(args[0], 'i')) {
                // The average of whole numbers is a whole number on the server.
                replacement = (pg() ? QStringLiteral("CAST(trunc(AVG(%1)) AS INTEGER)")
                                    : QStringLiteral("CAST(AVG(%1) AS INTEGER)"))
                                  .arg(arg(0));
            } else if ((name == QLatin1String("LEFT") || name == QLatin1String("RIGHT")) &&
                       args.size() == 2) {
                replacement = QStringLiteral("tsql_%1(%2, %3)").arg(name.toLower(), arg(0), arg(1));
            } else if (name == QLatin1String("LEN") && args.size() == 1) {
                replacement = QStringLiteral("tsql_len(%1)").arg(arg(0));
            } else if (name == QLatin1String("CHARINDEX") &&
                       (args.size() == 2 || args.size() == 3)) {
                QStringList a;
                for (size_t i = 0; i < args.size(); ++i)
                    a << arg(i);
                replacement =
                    QStringLiteral("tsql_charindex(%1)").arg(a.join(QStringLiteral(", ")));
            }
            if (!replacement.isEmpty()) {
                out.push_back({Tok::Word, replacement});
                k = close;
                continue;
            }
            static const QHash<QString, QString> renamed = {
                {QStringLiteral("UCASE"), QStringLiteral("UPPER")},
                {QStringLiteral("LCASE"), QStringLiteral("LOWER")},
                {QStringLiteral("ISNULL"), QStringLiteral("IFNULL")},
                {QStringLiteral("SUBSTRING"), QStringLiteral("substr")},
            };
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

    // A column reference that ends at index p (backwards) or starts at index n: its type.
    char typeBefore(const Toks& t, long p) const
    {
        if (p < 0 || !isName(t[size_t(p)]) || isKeyword(t[size_t(p)]))
            return '?';
        const long dot = prevSig(t, p - 1);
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
    char typeAfter(const Toks& t, size_t n) const
    {
        if (n >= t.size() || !isName(t[n]) || isKeyword(t[n]))
            return '?';
        const size_t dot = nextSig(t, n + 1);
        if (dot < t.size() && isPunct(t[dot], ".")) {
            const size_t c = nextSig(t, dot + 1);
            return c < t.size() && isName(t[c]) ? typeOf(unquoted(t[n]), unquoted(t[c])) : '?';
        }
        const size_t open = nextSig(t, n + 1);
        if (open < t.size() && isPunct(t[open], "("))
            return '?';
        return typeOf(QString(), unquoted(t[n]));
    }

    static bool isComparison(const Tok& t)
    {
        return t.kind == Tok::Punct && (t.text == u"=" || t.text == u"<>" || t.text == u"!=" ||
                                        t.text == u"<" || t.text == u">" || t.text == u"<=" ||
                                        t.text == u">=" || t.text == u"!<" || t.text == u"!>");
    }

    // A text read as a date the way the server reads it with a French login.
    static Tok dateLiteral(const Tok& literal)
    {
        const QString text = unquoted(literal).trimmed();
        if (text.isEmpty())
            return {Tok::String, QStringLiteral("'1900-01-01 00:00:00'")};
        const QDateTime d = SqliteFunctions::parseDateTime(text, 0);
        if (!d.isValid())
            throw AppException(
                Database::RefusedWrite,
                QStringLiteral("La conversion d'un type de données varchar en type de données "
                               "datetime a créé une valeur hors limites ('%1').")
                    .arg(text));
        return {Tok::String, Sql::Text(SqliteFunctions::storageText(d))};
    }

    // Texts compared with, or stored into, date columns are dates.
    Toks dateLiterals(Toks t)
    {
        for (size_t k = 0; k < t.size(); ++k) {
            if (t[k].kind != Tok::String)
                continue;
            const long p = prevSig(t, long(k) - 1);
            const size_t n = nextSig(t, k + 1);
            bool date = false;
            if (p >= 0 && isComparison(t[size_t(p)]))
                date = typeBefore(t, prevSig(t, p - 1)) == 'd';
            if (!date && n < t.size() && isComparison(t[n]))
                date = typeAfter(t, nextSig(t, n + 1)) == 'd';
            if (!date && p >= 0 && isWord(t[size_t(p)], "BETWEEN"))
                date = typeBefore(t, prevSig(t, p - 1)) == 'd';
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
                qsizetype end = text.size() - 1;
                while (end > 1 && text[end - 1] == u' ')
                    --end;
                t[k].text = text.left(end) + u'\'';
            }
        }
        // INSERT INTO T (cols) VALUES (...), (...)
        const size_t ins = nextSig(t, 0);
        if (ins >= t.size() || !isWord(t[ins], "INSERT"))
            return t;
        size_t name = nextSig(t, ins + 1);
        if (name < t.size() && isWord(t[name], "INTO"))
            name = nextSig(t, name + 1);
        const size_t open = nextSig(t, name + 1);
        if (name >= t.size() || open >= t.size() || !isPunct(t[open], "("))
            return t;
        const QString table = unquoted(t[name]);
        const size_t close = closing(t, open);
        std::vector<char> types;
        for (const Toks& c : arguments(t, open, close)) {
            const Toks sig = significantOnly(c);
            types.push_back(sig.size() == 1 ? typeOf(table, unquoted(sig[0])) : '?');
        }
        size_t k = nextSig(t, close + 1);
        if (k >= t.size() || !isWord(t[k], "VALUES"))
            return t;
        for (k = nextSig(t, k + 1); k < t.size() && isPunct(t[k], "("); k = nextSig(t, k + 1)) {
            const size_t end = closing(t, k);
            size_t column = 0;
            int depth = 0;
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

    // TOP n [PERCENT], TOP (n): LIMIT at the end of its SELECT; a branch of a UNION
    // keeps its own.
    Toks top(Toks t)
    {
        for (long k = long(t.size()) - 1; k >= 0; --k) {
            if (!isWord(t[size_t(k)], "TOP"))
                continue;
            size_t num = nextSig(t, size_t(k) + 1);
            size_t after = num + 1;
            if (num < t.size() && isPunct(t[num], "(")) {
                const size_t close = closing(t, num);
                const Toks inner = significantOnly(
                    Toks(t.begin() + long(num) + 1, t.begin() + long(qMin(close, t.size()))));
                if (inner.size() != 1 || inner[0].kind != Tok::Number)
                    throw unsupported(QStringLiteral("TOP (expression)"));
                num = nextSig(t, num + 1);
                after = close + 1;
            }
            if (num >= t.size() || t[num].kind != Tok::Number)
                throw unsupported(QStringLiteral("TOP"));
            const QString n = t[num].text;
            const size_t pct = nextSig(t, after);
            const bool percent = pct < t.size() && isWord(t[pct], "PERCENT");
            if (percent)
                after = pct + 1;
            const long select = prevSig(
                t, prevSig(t, k - 1) >= 0 && (isWord(t[size_t(prevSig(t, k - 1))], "DISTINCT") ||
                                              isWord(t[size_t(prevSig(t, k - 1))], "ALL"))
                       ? prevSig(t, k - 1) - 1
                       : k - 1);
            if (select < 0 || !isWord(t[size_t(select)], "SELECT"))
                throw unsupported(QStringLiteral("TOP"));
            const long beforeSelect = prevSig(t, select - 1);
            bool branch = beforeSelect >= 0 && (isWord(t[size_t(beforeSelect)], "UNION") ||
                                                isWord(t[size_t(beforeSelect)], "ALL") ||
                                                isWord(t[size_t(beforeSelect)], "EXCEPT") ||
                                                isWord(t[size_t(beforeSelect)], "INTERSECT"));
            // Where this SELECT ends: the ")" that closes its level, or a UNION.
            int depth = 0;
            size_t end = t.size();
            for (size_t i = after; i < t.size(); ++i) {
                if (isPunct(t[i], "("))
                    ++depth;
                else if (isPunct(t[i], ")") && --depth < 0) {
                    end = i;
                    break;
                } else if (depth == 0 && (isWord(t[i], "UNION") || isWord(t[i], "EXCEPT") ||
                                          isWord(t[i], "INTERSECT"))) {
                    end = i;
                    branch = true;
                    break;
                } else if (depth == 0 && branch && isWord(t[i], "ORDER")) {
                    // The ORDER BY after the last branch orders the whole union.
                    end = i;
                    break;
                }
            }
            const QString body =
                join(t, size_t(select), size_t(k)) + u' ' + join(t, after, end).trimmed();
            QString rewritten = body;
            if (!percent) {
                rewritten += QStringLiteral(" LIMIT ") + n;
            } else if (n.toDouble() < 100 && pg()) {
                rewritten += QStringLiteral(" LIMIT (SELECT CAST(ceil(COUNT(*) * %1 / 100.0) AS "
                                            "bigint) FROM (%2) AS tsql_rows)")
                                 .arg(n, body);
            } else if (n.toDouble() < 100) {
                // The server keeps the rows' count times n / 100, rounded up.
                const QString rows =
                    QStringLiteral("(SELECT COUNT(*) * %1 / 100.0 FROM (%2))").arg(n, body);
                rewritten += QStringLiteral(" LIMIT (SELECT CAST(x AS INTEGER) + (x > CAST(x AS "
                                            "INTEGER)) FROM (SELECT %1 AS x))")
                                 .arg(rows);
            }
            if (branch)
                rewritten = QStringLiteral("SELECT * FROM (") + rewritten +
                            (pg() ? QStringLiteral(") AS tsql_top") : QStringLiteral(")"));
            t.erase(t.begin() + select, t.begin() + long(end));
            t.insert(t.begin() + select, {Tok::Word, u' ' + rewritten + u' '});
            k = select;
        }
        return tokenize(join(t));
    }

    // --- "+" and "-": the server's rules, decided on the operands' types at run time
    // (tsql_add, tsql_sub), with the server's precedence.
    struct Item {
        enum Kind { Operand, Op, Other } kind;
        QString text;
    };

    QString arithmetic(const Toks& t, size_t from, size_t to)
    {
        std::vector<Item> items;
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
                if (end == i) {
                    push(Item::Other, tok.text);
                    continue;
                }
                push(Item::Operand,
                     QStringLiteral("CASE") + arithmetic(t, i + 1, end) + QStringLiteral("END"));
                i = end;
            } else if ((isName(tok) && !isKeyword(tok)) || isWord(tok, "NULL")) {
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

    static QString opOf(const Item& item) { return item.text.trimmed(); }
    static bool unary(const Item& item)
    {
        return item.kind == Item::Op && (opOf(item) == u"+" || opOf(item) == u"-");
    }

    // [unary]* operand (op [unary]* operand)*: the end of a run starting at i, or i.
    static size_t runEnd(const std::vector<Item>& items, size_t i)
    {
        const auto operandAt = [&](size_t k) {
            while (k < items.size() && unary(items[k]))
                ++k;
            return k < items.size() && items[k].kind == Item::Operand ? k + 1 : 0;
        };
        size_t end = operandAt(i);
        if (end == 0)
            return i;
        while (end < items.size() && items[end].kind == Item::Op) {
            const size_t next = operandAt(end + 1);
            if (next == 0)
                break;
            end = next;
        }
        return end;
    }

    static QString rebuild(const std::vector<Item>& items, size_t from, size_t to)
    {
        // Terms joined by binary "+" or "-"; a term keeps its "*", "/", "%" and signs.
        QStringList terms;
        QStringList ops;
        QString term;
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
        for (qsizetype k = 0; k < ops.size(); ++k)
            expr =
                QStringLiteral("%1(%2, %3)")
                    .arg(ops[k] == u"+" ? QStringLiteral("tsql_add") : QStringLiteral("tsql_sub"),
                         expr, terms[k + 1]);
        return (lead.isEmpty() ? QString() : QStringLiteral(" ")) + expr;
    }

    // --- FROM clauses: nested joins ("A JOIN B JOIN C ON x ON y") parenthesized, and
    // "A RIGHT JOIN B ON c" turned into "B LEFT JOIN A ON c", so that rows come in B's
    // order and A's key is used.
    struct Parser {
        Rewriter* rewriter;
        const Toks& t;
        size_t pos;
        size_t end;
        bool swapRight;
        bool changed = false;

        bool atJoin(size_t i) const
        {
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
    static bool selectsStar(const Toks& t)
    {
        for (size_t k = 0; k < t.size(); ++k) {
            if (!isPunct(t[k], "*"))
                continue;
            const long p = prevSig(t, long(k) - 1);
            const size_t n = nextSig(t, k + 1);
            if (p >= 0 &&
                (isWord(t[size_t(p)], "SELECT") || isWord(t[size_t(p)], "DISTINCT") ||
                 isWord(t[size_t(p)], "ALL") || isPunct(t[size_t(p)], ",")) &&
                n < t.size() && (isWord(t[n], "FROM") || isPunct(t[n], ",")))
                return true;
        }
        return false;
    }

public:
    Toks joins(const Toks& t)
    {
        const bool swap = !selectsStar(t);
        Toks out;
        for (size_t k = 0; k < t.size(); ++k) {
            out.push_back(t[k]);
            if (!isWord(t[k], "FROM"))
                continue;
            // The clause ends at WHERE/GROUP/HAVING/ORDER/UNION/LIMIT/";" or the ")" of its level.
            int depth = 0;
            size_t end = t.size();
            for (size_t i = k + 1; i < t.size(); ++i) {
                if (isPunct(t[i], "("))
                    ++depth;
                else if (isPunct(t[i], ")") && --depth < 0) {
                    end = i;
                    break;
                }
                if (depth == 0 && (isClauseEnd(t[i]) || isPunct(t[i], ";") || isPunct(t[i], ","))) {
                    end = i;
                    break;
                }
            }
            Parser p{this, t, k + 1, end, swap};
            QString rebuilt;
            bool nested = false;
            bool ok = p.source(&rebuilt, &nested);
            if (ok && p.nextSigBounded(p.pos) == end && (nested || p.changed)) {
                out.push_back({Tok::Space, QStringLiteral(" ")});
                out.push_back({Tok::Word, rebuilt});
                out.push_back({Tok::Space, QStringLiteral(" ")});
                k = end - 1;
            }
        }
        return out;
    }

private:
    // "dbo." goes: the embedded database has no schemas.
    Toks dropSchema(const Toks& t)
    {
        Toks out;
        for (size_t k = 0; k < t.size(); ++k) {
            const bool dbo = isWord(t[k], "dbo") || (t[k].kind == Tok::Quoted &&
                                                     t[k].text.compare(QLatin1String("\"dbo\""),
                                                                       Qt::CaseInsensitive) == 0);
            if (dbo && k + 1 < t.size() && isPunct(t[k + 1], ".")) {
                ++k;
                continue;
            }
            out.push_back(t[k]);
        }
        return out;
    }

    // ODBC escapes "{ fn X(...) }": the braces and "fn" go.
    Toks escapes(const Toks& t)
    {
        Toks out;
        int open = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            if (isPunct(t[k], "{")) {
                const size_t f = nextSig(t, k + 1);
                if (f < t.size() && isWord(t[f], "fn")) {
                    k = f;
                    ++open;
                    continue;
                }
            }
            if (open > 0 && isPunct(t[k], "}")) {
                --open;
                continue;
            }
            out.push_back(t[k]);
        }
        return out;
    }
};

// The first name after FROM or JOIN at any level, skipping "(".
QStringList namesAfter(const Toks& t, bool firstOnly)
{
    QStringList names;
    for (size_t k = 0; k < t.size(); ++k) {
        if (!isWord(t[k], "FROM") && !isWord(t[k], "JOIN"))
            continue;
        size_t n = nextSig(t, k + 1);
        while (n < t.size() && isPunct(t[n], "("))
            n = nextSig(t, n + 1);
        if (n >= t.size() || !isName(t[n]) || isWord(t[n], "SELECT"))
            continue;
        // "dbo.T": the last part.
        size_t last = n;
        for (size_t d = nextSig(t, last + 1); d < t.size() && isPunct(t[d], ".");) {
            const size_t p = nextSig(t, d + 1);
            if (p >= t.size() || !isName(t[p]))
                break;
            last = p;
            d = nextSig(t, p + 1);
        }
        names << unquoted(t[last]);
        if (firstOnly)
            break;
    }
    return names;
}

} // namespace

QString SqlDialect::rewrite(const QString& tsql) const
{
    if (m_engine == Engine::SqlServer)
        return tsql;
    return Rewriter(m_engine, m_types.get()).run(tsql);
}

bool SqlDialect::parseExec(const QString& tsql, Exec* exec)
{
    const std::vector<Toks> list = statements(withoutNocount(tokenizeClean(tsql)));
    if (list.size() > 2 || (list.size() == 2 && !blank(list[1])))
        return false;
    const Toks& t = list[0];
    size_t i = nextSig(t, 0);
    if (i >= t.size() || !(isWord(t[i], "EXEC") || isWord(t[i], "EXECUTE")))
        return false;
    i = nextSig(t, i + 1);
    if (i >= t.size() || !isName(t[i]))
        return false;
    QString name = unquoted(t[i]);
    ++i;
    while (i + 1 < t.size() && isPunct(t[i], ".")) {
        name = unquoted(t[i + 1]); // keep the last part: "dbo.EtatCA" is EtatCA
        i += 2;
    }
    exec->procedure = name;
    exec->arguments.clear();
    exec->names.clear();
    QString current, currentName;
    bool has = false;
    for (; i < t.size(); ++i) {
        if (!significant(t[i]))
            continue;
        if (isPunct(t[i], ",")) {
            exec->arguments << current;
            exec->names << currentName;
            current.clear();
            currentName.clear();
            has = false;
            continue;
        }
        // "@Name = value"
        const size_t eq = nextSig(t, i + 1);
        if (!has && t[i].kind == Tok::Word && t[i].text.startsWith(u'@') && eq < t.size() &&
            isPunct(t[eq], "=")) {
            currentName = t[i].text.mid(1);
            i = eq;
            continue;
        }
        current += t[i].kind == Tok::String ? unquoted(t[i]) : t[i].text;
        has = true;
    }
    if (has || !currentName.isEmpty()) {
        exec->arguments << current;
        exec->names << currentName;
    }
    return true;
}

bool SqlDialect::returnsRows(const QString& tsql)
{
    for (const Toks& st : statements(tokenizeClean(tsql))) {
        const Toks t = withoutNocount(st);
        const size_t i = nextSig(t, 0);
        if (i >= t.size())
            continue;
        if (isWord(t[i], "SELECT") || isWord(t[i], "WITH") || isWord(t[i], "EXEC") ||
            isWord(t[i], "EXECUTE") || isWord(t[i], "PRAGMA") || isWord(t[i], "VALUES"))
            return true;
    }
    return false;
}

QString SqlDialect::baseTable(const QString& tsql)
{
    const Toks t = tokenizeClean(tsql);
    const size_t i = nextSig(t, 0);
    if (i >= t.size())
        return QString();
    if (isWord(t[i], "EXEC") || isWord(t[i], "EXECUTE"))
        return QString();
    if (!isWord(t[i], "SELECT") && !isWord(t[i], "WITH")) {
        // "Table where ...": the first name, its last part.
        Toks rest = t;
        rest.insert(rest.begin(), {Tok::Word, QStringLiteral("FROM")});
        return namesAfter(rest, true).value(0);
    }
    return namesAfter(t, true).value(0);
}

bool SqlDialect::isCommandText(const QString& tsql)
{
    static const char* const statementWords[] = {
        "SELECT",  "WITH",    "EXEC",     "EXECUTE", "INSERT",  "UPDATE",    "DELETE",  "CREATE",
        "DROP",    "ALTER",   "TRUNCATE", "IF",      "SET",     "BEGIN",     "COMMIT",  "ROLLBACK",
        "PRAGMA",  "VALUES",  "DECLARE",  "MERGE",   "REPLACE", "SAVEPOINT", "RELEASE", "VACUUM",
        "ANALYZE", "REINDEX", "ATTACH",   "DETACH",  "EXPLAIN"};
    const Toks t = tokenizeClean(tsql);
    const size_t i = nextSig(t, 0);
    if (i >= t.size() || !isName(t[i]))
        return false;
    for (const char* w : statementWords)
        if (isWord(t[i], w))
            return false;
    return true;
}

QStringList SqlDialect::sourceTables(const QString& tsql)
{
    return namesAfter(tokenizeClean(tsql), false);
}

namespace Sql
{

QString Text(const QString& value)
{
    return u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString NText(const QString& value)
{
    return u'N' + Text(value);
}

QString Number(double value)
{
    return QLocale::c().toString(value, 'g', 15);
}

QString Number(qint64 value)
{
    return QString::number(value);
}

QString DateTime103(const QDateTime& value)
{
    return QStringLiteral("CONVERT(DATETIME, ") +
           Text(value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))) + QStringLiteral(", 103)");
}

QString LikeText(const QString& value)
{
    QString escaped;
    for (QChar c : value) {
        if (c == u'*' || c == u'%' || c == u'[')
            escaped += u'[' + QString(c) + u']';
        else if (c == u'\'')
            escaped += QStringLiteral("''");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace Sql

QString SqlDialect::selectTop(int n, const QString& rest) const
{
    if (m_engine == Engine::SqlServer)
        return QStringLiteral("SELECT TOP %1 %2").arg(n).arg(rest);
    return QStringLiteral("SELECT %1 LIMIT %2").arg(rest).arg(n);
}

QString SqlDialect::paging(int size, int skip) const
{
    if (m_engine == Engine::SqlServer)
        return QStringLiteral(" OFFSET %2 ROWS FETCH NEXT %1 ROWS ONLY").arg(size).arg(skip);
    return QStringLiteral(" LIMIT %1 OFFSET %2").arg(size).arg(skip);
}

QString SqlDialect::nullsLowest(bool descending) const
{
    if (m_engine != Engine::PostgreSql)
        return QString();
    return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
}

QString SqlDialect::concat(const QStringList& parts) const
{
    return parts.join(m_engine == Engine::SqlServer ? QStringLiteral(" + ")
                                                    : QStringLiteral(" || "));
}

QString SqlDialect::digitsOnly(const QString& column, int maxDigits) const
{
    switch (m_engine) {
    case Engine::PostgreSql:
        return QStringLiteral("%1 ~ '^[0-9]{1,%2}$'").arg(column).arg(maxDigits);
    case Engine::Sqlite:
        return QStringLiteral("%1 <> '' AND %1 NOT GLOB '*[^0-9]*' AND length(%1) <= %2")
            .arg(column)
            .arg(maxDigits);
    case Engine::SqlServer:
        break;
    }
    return QStringLiteral("%1 <> '' AND %1 NOT LIKE '%[^0-9]%' AND LEN(%1) <= %2")
        .arg(column)
        .arg(maxDigits);
}

QString SqlDialect::asBigint(const QString& column) const
{
    return QStringLiteral("CAST(%1 AS %2)")
        .arg(column,
             m_engine == Engine::Sqlite ? QStringLiteral("INTEGER") : QStringLiteral("bigint"));
}

QString SqlDialect::yearMonth(const QString& column) const
{
    switch (m_engine) {
    case Engine::Sqlite:
        // Dates are stored as text 'yyyy-mm-dd hh:mm:ss'.
        return QStringLiteral("CAST(substr(%1, 1, 4) || substr(%1, 6, 2) AS INTEGER)").arg(column);
    case Engine::PostgreSql:
        return QStringLiteral(
                   "CAST(EXTRACT(YEAR FROM %1) * 100 + EXTRACT(MONTH FROM %1) AS integer)")
            .arg(column);
    case Engine::SqlServer:
        break;
    }
    return QStringLiteral("(YEAR(%1) * 100 + MONTH(%1))").arg(column);
}

QString SqlDialect::exactGroup(const QString& column) const
{
    switch (m_engine) {
    case Engine::Sqlite:
        return QStringLiteral("%1 COLLATE BINARY").arg(column);
    case Engine::PostgreSql:
        // The typed value stays a key, so that it can be selected as it is.
        return QStringLiteral("%1, CAST(%1 AS text) COLLATE \"C\"").arg(column);
    case Engine::SqlServer:
        break;
    }
    return QStringLiteral("%1, CAST(%1 AS nvarchar(4000)) COLLATE Latin1_General_BIN2").arg(column);
}

QString SqlDialect::dropViewIfExists(const QString& view) const
{
    if (m_engine == Engine::SqlServer)
        return QStringLiteral("IF OBJECT_ID('%1', 'V') IS NOT NULL DROP VIEW %1").arg(view);
    return QStringLiteral("DROP VIEW IF EXISTS %1").arg(view);
}

QString SqlDialect::estimatedRowCount(const QString& table) const
{
    // -1 until the table's first statistics.
    if (m_engine == Engine::PostgreSql)
        return QStringLiteral("SELECT CAST(reltuples AS bigint) FROM pg_class WHERE oid = "
                              "to_regclass('%1')")
            .arg(table.toLower());
    return QString();
}

QString SqlDialect::quoteName(const QString& name) const
{
    return quoteIdentifier(m_engine == Engine::PostgreSql ? name.toLower() : name);
}

QString SqlDialect::insertReturning(const QString& table, const QStringList& columns,
                                    const QStringList& returning, bool numberedMarks) const
{
    QStringList names, marks;
    for (const QString& c : columns) {
        names << quoteName(c);
        marks << (numberedMarks ? QStringLiteral("$%1").arg(marks.size() + 1)
                                : QStringLiteral("?"));
    }
    const QString into = QStringLiteral("INSERT INTO ") + quoteName(table);
    const QString cols =
        names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(u',') + u')';
    const QString values = names.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                           : QStringLiteral(" VALUES (") + marks.join(u',') + u')';
    QStringList given;
    for (const QString& c : returning)
        given << (m_engine == Engine::SqlServer ? QStringLiteral("INSERTED.") : QString()) +
                     quoteName(c);
    if (m_engine == Engine::SqlServer)
        return into + cols + QStringLiteral(" OUTPUT ") +
               (given.isEmpty() ? QStringLiteral("INSERTED.*") : given.join(u',')) + values;
    return into + cols + values + QStringLiteral(" RETURNING ") +
           (given.isEmpty() ? QStringLiteral("*") : given.join(u','));
}

QString SqlDialect::savepoint(SavepointStep step, const QString& name) const
{
    if (m_engine == Engine::SqlServer) {
        switch (step) {
        case SavepointStep::Set:
            return QStringLiteral("SAVE TRANSACTION ") + name;
        case SavepointStep::Release:
            return QString(); // the outer commit keeps it
        case SavepointStep::RollBack:
            return QStringLiteral("ROLLBACK TRANSACTION ") + name;
        }
    }
    switch (step) {
    case SavepointStep::Set:
        return QStringLiteral("SAVEPOINT ") + name;
    case SavepointStep::Release:
        return QStringLiteral("RELEASE SAVEPOINT ") + name;
    case SavepointStep::RollBack:
        return QStringLiteral("ROLLBACK TO SAVEPOINT ") + name;
    }
    return QString();
}

void SqlDialect::addColumnType(ColumnTypes& types, const QString& table, const QString& column,
                               char type)
{
    const QString name = column.toLower();
    types.insert(table.toLower() + u'.' + name, type);
    const auto it = types.constFind(name);
    types.insert(name, it == types.cend() || *it == type ? type : '?');
}
