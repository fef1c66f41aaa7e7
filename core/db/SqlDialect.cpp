/*
 * Reads T-SQL through the TSql tokens. rewrite hands text for SQLite and PostgreSQL to a Rewriter,
 * and the static readers classify a statement or pick names out of it. Each reader steps with
 * nextSig over significant tokens only, so blanks between tokens do not change its result.
 * namesAfter serves both baseTable and sourceTables.
 */
#include "SqlDialect.h"

#include "SqlDialectParts.h"

// A statement read without rewriting it: the procedure an EXEC calls, whether rows come
// back, the tables it names.

using namespace TSql;

namespace
{

// The first name after FROM or JOIN at any level, skipping "(".
QStringList namesAfter(const Toks& t, bool firstOnly)
{
    QStringList names;
    // For "SELECT * FROM (SELECT a FROM dbo.T) x JOIN U" this gives T and U. The first FROM meets
    // "(" and then SELECT and is skipped. The inner FROM gives dbo.T, kept as T, and JOIN gives U.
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
        // Follows each "." and name pair, so "db.dbo.T" gives T. A dot with no name after it stops
        // the walk.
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
    // A new Rewriter serves each call. It gets the shared column types, which are null until
    // setColumnTypes is called.
    return Rewriter(m_engine, m_types.get()).run(tsql);
}

bool SqlDialect::parseExec(const QString& tsql, Exec* exec)
{
    const std::vector<Toks> list = statements(withoutNocount(tokenizeClean(tsql)));
    // One statement only; a second one is accepted only when it is blank.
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
    // Arguments are split at commas, each being its significant tokens joined without blanks, with
    // literals unquoted. "EXEC P @Site = 3, 12" gives arguments 3 and 12, with names Site and
    // empty.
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
        // A name is taken only before any value of the argument, so "@a = @b" names a and passes
        // @b.
        if (!has && t[i].kind == Tok::Word && t[i].text.startsWith(u'@') && eq < t.size() &&
            isPunct(t[eq], "=")) {
            currentName = t[i].text.mid(1);
            i = eq;
            continue;
        }
        current += t[i].kind == Tok::String ? unquoted(t[i]) : t[i].text;
        has = true;
    }
    // "EXEC P" gives no argument, while "EXEC P @X =" gives one empty argument named X.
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
        // True as soon as any statement starts with one of these words, so "UPDATE ...; SELECT
        // ..." returns rows.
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
        // A FROM put before the text lets namesAfter read its first name: "dbo.Sites where NoSite
        // = 1" gives Sites.
        rest.insert(rest.begin(), {Tok::Word, QStringLiteral("FROM")});
        return namesAfter(rest, true).value(0);
    }
    return namesAfter(t, true).value(0);
}

bool SqlDialect::isCommandText(const QString& tsql)
{
    // A first name other than these words makes command text. "Sites where NoSite = 1" is command
    // text; "SELECT * FROM Sites" and empty text are not.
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
    // Every FROM or JOIN name in text order, duplicates kept.
    return namesAfter(tokenizeClean(tsql), false);
}
