#pragma once

// What the files of SqlDialect share: the tokens of a T-SQL text, and the rewriter whose
// passes each file holds a part of.

#include "SqlDialect.h"
#include "core/AppException.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace TSql
{

struct Tok {
    enum Kind { Space, Word, Quoted, String, Number, Punct, Comment };
    Kind kind;
    QString text;
};

using Toks = std::vector<Tok>;

// The refusal of a construct that has no faithful form on the engine.
AppException unsupported(const QString& construct);
QString quoteIdentifier(const QString& name);

Toks tokenize(const QString& s);
// Comments are insignificant wherever they stand: each becomes a blank.
Toks tokenizeClean(const QString& s);
QString join(const Toks& toks, size_t from = 0, size_t to = SIZE_MAX);

inline bool isWord(const Tok& t, const char* w)
{
    return t.kind == Tok::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}
inline bool isPunct(const Tok& t, const char* p)
{
    return t.kind == Tok::Punct && t.text == QLatin1String(p);
}
inline bool significant(const Tok& t)
{
    return t.kind != Tok::Space && t.kind != Tok::Comment;
}
inline bool isName(const Tok& t)
{
    return t.kind == Tok::Word || t.kind == Tok::Quoted;
}

inline size_t nextSig(const Toks& t, size_t i)
{
    while (i < t.size() && !significant(t[i]))
        ++i;
    return i;
}
inline long prevSig(const Toks& t, long i)
{
    while (i >= 0 && !significant(t[size_t(i)]))
        --i;
    return i;
}

// Index of the ")" that closes the "(" at open, or toks.size().
size_t closing(const Toks& t, size_t open);
// Where a clause starting at from ends: the ")" that closes its level, or the first token
// of its level that stop accepts; t.size() when neither comes.
template <class Stop> size_t levelEnd(const Toks& t, size_t from, Stop stop)
{
    int depth = 0;
    for (size_t i = from; i < t.size(); ++i) {
        if (isPunct(t[i], "("))
            ++depth;
        else if (isPunct(t[i], ")") && --depth < 0)
            return i;
        else if (depth == 0 && stop(t[i]))
            return i;
    }
    return t.size();
}
// Splits the tokens between "(" and ")" at top-level commas.
std::vector<Toks> arguments(const Toks& t, size_t open, size_t close);
QString trimmedText(const Toks& t);
Toks significantOnly(const Toks& t);
QString unquoted(const Tok& t);
// Splits a statement list at top-level ";".
std::vector<Toks> statements(const Toks& t);
// "SET NOCOUNT ON|OFF" only tells the server not to count: it goes.
Toks withoutNocount(const Toks& t);
bool blank(const Toks& t);
// WHERE, GROUP, ORDER and the other words that end a FROM clause or a select list.
bool isClauseEnd(const Tok& t);
// Words that are never an operand of an arithmetic expression.
bool isKeyword(const Tok& t);

// A T-SQL text rewritten for the embedded engine or PostgreSQL, pass after pass over its
// tokens.
class Rewriter
{
public:
    Rewriter(SqlDialect::Engine engine, const SqlDialect::ColumnTypes* types)
        : m_engine(engine), m_types(types)
    {
    }

    QString run(const QString& sql);
    // The FROM clauses; a derived table's own come through here too.
    Toks joins(const Toks& t);

private:
    SqlDialect::Engine m_engine;
    const SqlDialect::ColumnTypes* m_types;

    bool pg() const { return m_engine == SqlDialect::Engine::PostgreSql; }

    // The statements and their clauses.
    Toks dropSchema(const Toks& t);
    Toks escapes(const Toks& t);
    QString statement(Toks t);
    void refuseUnsupported(const Toks& t);
    Toks statementForms(const Toks& t);
    QString ifDrop(const Toks& t, size_t at);
    Toks updateFrom(const Toks& t, size_t at);
    Toks tableHints(const Toks& t);
    Toks selectAliases(const Toks& t);
    Toks top(Toks t);
    Toks postgres(const Toks& in);

    // The functions.
    Toks functions(const Toks& t);
    QString rewriteExpr(const Toks& t);
    QString typeName(const Toks& t, int* length);
    QString castTo(const QString& expr, const QString& type, int length);
    QString datePartLiteral(const Toks& arg, const QString& function);
    bool columnOfType(const Toks& arg, char type) const;

    // The columns' types, and the dates they make of texts.
    char typeOf(const QString& qualifier, const QString& name) const;
    char typeBefore(const Toks& t, long p) const;
    char typeAfter(const Toks& t, size_t n) const;
    Toks dateLiterals(Toks t);

    // "+" and "-" as the server computes them.
    QString arithmetic(const Toks& t, size_t from, size_t to);
};

} // namespace TSql
