/*
 * Rewrites a T-SQL text statement by statement. run() tokenizes it with comments blanked, removes
 * "dbo." qualifiers and ODBC escape braces across the whole text, splits it at top-level ";",
 * drops SET NOCOUNT and blank statements, and joins the rewritten statements with ";\n".
 * statement() applies its passes in a fixed order: refusal on the text as written, whole-statement
 * forms, table hints, select aliases, functions, date literals, TOP, arithmetic, joins, then
 * PostgreSQL's forms. Several passes join and re-tokenize, so later passes see the parts of
 * earlier replacements as tokens. PostgreSQL's folding of names runs last, after all other text
 * has been produced.
 */
#include "SqlDialectParts.h"

// The statements and their clauses: the forms the engine writes otherwise, and the
// constructs it lacks refused.

namespace TSql
{

QString Rewriter::run(const QString& sql)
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

// "dbo." goes: the embedded database has no schemas.
Toks Rewriter::dropSchema(const Toks& t)
{
    Toks out;
    for (size_t k = 0; k < t.size(); ++k) {
        // "dbo" is matched as a word or as a quoted name in any case, but only when a "." follows;
        // ++k skips that dot as well.
        const bool dbo = isWord(t[k], "dbo") ||
                         (t[k].kind == Tok::Quoted &&
                          t[k].text.compare(QLatin1String("\"dbo\""), Qt::CaseInsensitive) == 0);
        if (dbo && k + 1 < t.size() && isPunct(t[k + 1], ".")) {
            ++k;
            continue;
        }
        out.push_back(t[k]);
    }
    return out;
}

// ODBC escapes "{ fn X(...) }": the braces and "fn" go.
Toks Rewriter::escapes(const Toks& t)
{
    Toks out;
    // open counts "{ fn" openings, so only that many "}" are removed; other braces pass through.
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

QString Rewriter::statement(Toks t)
{
    // Refusal runs first, on the statement as written, before any pass could rewrite a refused
    // construct into something else.
    refuseUnsupported(t);
    t = statementForms(t);
    t = tableHints(t);
    t = selectAliases(t);
    t = functions(t);
    t = dateLiterals(t);
    t = top(t);
    // arithmetic returns text, which is tokenized again for the join pass.
    t = tokenize(arithmetic(t, 0, t.size()));
    t = joins(t);
    if (pg())
        t = postgres(t);
    return join(t);
}

void Rewriter::refuseUnsupported(const Toks& t)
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
        // System variables are refused except @@IDENTITY, which tableHints later replaces.
        if (tok.text.startsWith(QLatin1String("@@")) && !isWord(tok, "@@IDENTITY"))
            throw unsupported(tok.text.toUpper());
        // INTO is refused only between SELECT and FROM, so "INSERT INTO T SELECT ..." passes while
        // "SELECT a INTO T FROM ..." is refused.
        if (isWord(tok, "SELECT"))
            inSelectList = true;
        else if (isWord(tok, "FROM"))
            inSelectList = false;
        else if (inSelectList && isWord(tok, "INTO"))
            throw unsupported(QStringLiteral("SELECT ... INTO"));
    }
}

// Whole-statement forms: IF ... DROP, TRUNCATE, DELETE without FROM, UPDATE ... FROM.
Toks Rewriter::statementForms(const Toks& t)
{
    const size_t first = nextSig(t, 0);
    if (first >= t.size())
        return t;
    // A statement starting with IF must be the IF ... DROP form; ifDrop throws for anything else.
    if (isWord(t[first], "IF"))
        return tokenize(ifDrop(t, first));
    // "TRUNCATE TABLE X" becomes "DELETE FROM X"; TRUNCATE without TABLE is refused.
    if (isWord(t[first], "TRUNCATE")) {
        const size_t tab = nextSig(t, first + 1);
        if (tab < t.size() && isWord(t[tab], "TABLE"))
            return tokenize(QStringLiteral("DELETE FROM ") + join(t, tab + 1));
        throw unsupported(QStringLiteral("TRUNCATE"));
    }
    if (isWord(t[first], "DELETE")) {
        // "DELETE T WHERE ..." gets the FROM the engine needs: "DELETE FROM T WHERE ...".
        const size_t next = nextSig(t, first + 1);
        if (next < t.size() && !isWord(t[next], "FROM")) {
            // "DELETE T FROM T JOIN ..." has no faithful form here.
            size_t k = nextSig(t, next + 1);
            // Dotted parts of the target name are skipped, so a FROM right after the full name
            // marks the joined form.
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

QString Rewriter::ifDrop(const Toks& t, size_t at)
{
    int depth = 0;
    // drop stays at t.size() when there is no top-level DROP; qMin then keeps "what" empty, and
    // the check below refuses.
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
    // Two conditions are accepted: "IF EXISTS (...)" and "IF OBJECT_ID(...) IS NOT NULL".
    const bool exists = !cond.empty() && isWord(cond[0], "EXISTS");
    const bool objectId = cond.size() >= 4 && isWord(cond[0], "OBJECT_ID") &&
                          isWord(cond[cond.size() - 3], "IS") &&
                          isWord(cond[cond.size() - 2], "NOT") && isWord(cond.back(), "NULL");
    // The dropped object must be a VIEW or TABLE, and the statement must be exactly "DROP kind
    // name", checked below.
    if (drop >= t.size() || what.size() < 3 || (!exists && !objectId) ||
        !(isWord(what[1], "VIEW") || isWord(what[1], "TABLE")))
        throw unsupported(QStringLiteral("IF"));
    const QString name = unquoted(what.back());
    bool named = false;
    // The condition must name the dropped object in a string literal, compared without case and
    // without a "dbo." prefix. For example, "IF OBJECT_ID('dbo.V') IS NOT NULL DROP VIEW V"
    // becomes "DROP VIEW IF EXISTS V".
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
Toks Rewriter::updateFrom(const Toks& t, size_t at)
{
    size_t set = t.size(), from = t.size(), where = t.size();
    int depth = 0;
    for (size_t k = at + 1; k < t.size(); ++k) {
        if (isPunct(t[k], "("))
            ++depth;
        else if (isPunct(t[k], ")"))
            --depth;
        else if (depth == 0) {
            // Only top-level words count, and each must follow the one before: the first SET, then
            // the first FROM after it, then the first WHERE after that.
            if (set == t.size() && isWord(t[k], "SET"))
                set = k;
            else if (set < t.size() && from == t.size() && isWord(t[k], "FROM"))
                from = k;
            else if (from < t.size() && where == t.size() && isWord(t[k], "WHERE"))
                where = k;
        }
    }
    // An UPDATE without FROM needs no rewriting.
    if (from == t.size())
        return t;
    const Toks head = significantOnly(Toks(t.begin() + long(at) + 1, t.begin() + long(set)));
    // Only a single name between UPDATE and SET is accepted, whether a table or an alias.
    if (head.size() != 1 || set == t.size())
        throw unsupported(QStringLiteral("UPDATE ... FROM"));
    const QString target = unquoted(head[0]);
    // The sources and their join conditions.
    struct Source {
        Toks toks;
        QString name, alias;
    };
    // The sources list starts with one empty entry for the first source after FROM; each JOIN or
    // "," opens a new one.
    std::vector<Source> sources(1);
    QStringList conditions;
    depth = 0;
    bool inCondition = false;
    QString condition;
    // Closes the ON text being read and keeps it in parentheses, so it can be joined with AND
    // later.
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
        // Any top-level outer or cross join word refuses the statement, because moving its
        // condition into WHERE would drop rows.
        if (depth == 0 && (isWord(tok, "LEFT") || isWord(tok, "RIGHT") || isWord(tok, "FULL") ||
                           isWord(tok, "CROSS") || isWord(tok, "OUTER")))
            throw unsupported(QStringLiteral("UPDATE ... FROM avec jointure externe"));
        if (depth == 0 && (isWord(tok, "JOIN") || isPunct(tok, ","))) {
            endCondition();
            sources.emplace_back();
            continue;
        }
        // INNER is dropped; JOIN alone separates the sources.
        if (depth == 0 && isWord(tok, "INNER"))
            continue;
        if (depth == 0 && isWord(tok, "ON")) {
            inCondition = true;
            continue;
        }
        // ON text is collected with its blanks; all other tokens build the current source.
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
        // The last name is an alias unless the source is the three tokens "a.b". So "T a" and "T
        // AS a" have alias "a", while "x.T" has none.
        if (sig.size() >= 2 && isName(sig.back()) && !(sig.size() == 3 && isPunct(sig[1], ".")))
            s.alias = sig.back().text;
        const QString key = s.alias.isEmpty() ? unquoted(sig[0]) : unquoted(sig.back());
        // The UPDATE target matches a source's alias when it has one, otherwise its table name. A
        // later match replaces an earlier one.
        if (key.compare(target, Qt::CaseInsensitive) == 0 && sig.size() <= 3 && isName(sig[0]))
            targetIndex = int(i);
    }
    if (targetIndex < 0)
        throw unsupported(QStringLiteral("UPDATE ... FROM"));
    // SET a.Col = ...: the engine names the target's columns bare.
    QStringList assignments;
    // Splits the assignments between SET and FROM at top-level commas.
    for (const Toks& a : arguments(t, set, from)) {
        Toks sig = significantOnly(a);
        size_t skip = 0;
        // "x.Col = ..." loses its first two significant tokens. For example, "SET x.Qte = y.Qte"
        // gives "Qte = y.Qte".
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
    // The other sources are written with their own tokens; their ON conditions have already moved
    // into the WHERE list.
    for (size_t i = 0; i < sources.size(); ++i)
        if (int(i) != targetIndex)
            others << join(sources[i].toks).trimmed();
    if (!others.isEmpty())
        out += QStringLiteral(" FROM ") + others.join(QStringLiteral(", "));
    // The original WHERE text, up to the end of the statement, comes after the join conditions in
    // the AND chain.
    if (where < t.size())
        conditions << u'(' + join(t, where + 1).trimmed() + u')';
    if (!conditions.isEmpty())
        out += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return tokenize(out);
}

// "WITH (NOLOCK)" and other table hints: locking is the engine's own.
Toks Rewriter::tableHints(const Toks& t)
{
    Toks out;
    for (size_t k = 0; k < t.size(); ++k) {
        // Only a hint list whose first word is a listed lock hint is removed, from WITH through
        // its ")". A "WITH name AS (...)" is kept because no "(" follows WITH.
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
            // Replaced by the engine's function for the row id last inserted on the connection.
            out.push_back({Tok::Word, pg() ? QStringLiteral("lastval()")
                                           : QStringLiteral("last_insert_rowid()")});
            continue;
        }
        out.push_back(t[k]);
    }
    return out;
}

// "SELECT 'Name' = expr" and "SELECT Name = expr" name a column.
Toks Rewriter::selectAliases(const Toks& t)
{
    Toks out;
    for (size_t k = 0; k < t.size(); ++k) {
        out.push_back(t[k]);
        if (!isWord(t[k], "SELECT"))
            continue;
        // The select list runs to FROM (or the end of its level).
        const size_t end = levelEnd(t, k + 1, [](const Tok& tok) {
            return isWord(tok, "FROM") || isClauseEnd(tok) || isWord(tok, "INTO");
        });
        std::vector<std::pair<size_t, size_t>> items;
        size_t itemStart = k + 1;
        int depth = 0;
        // i runs up to end inclusive, so the last item is closed at end even though no comma
        // follows it.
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
            // Leading words and numbers are carried in lead. In "SELECT TOP 5 'N' = x", the "TOP
            // 5" is kept before the rewritten item.
            while (
                a < to &&
                (isWord(t[a], "DISTINCT") || isWord(t[a], "ALL") || isWord(t[a], "TOP") ||
                 isWord(t[a], "PERCENT") || t[a].kind == Tok::Number ||
                 (isPunct(t[a], "(") && a > from && isWord(t[prevSig(t, long(a) - 1)], "TOP")))) {
                size_t e = isPunct(t[a], "(") ? closing(t, a) : a;
                lead += join(t, a, e + 1) + u' ';
                a = nextSig(t, e + 1);
            }
            const size_t eq = a < to ? nextSig(t, a + 1) : to;
            // The name before "=" may be a string, a quoted name or a plain word; variables ("@v =
            // expr", an assignment) and keywords are left alone. For example, "'Total' = SUM(q)"
            // becomes "SUM(q) AS" followed by the quoted Total.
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
        // The list is replaced only when an item changed. k = end - 1 lets the loop copy the
        // ending token next.
        if (changed) {
            out.push_back({Tok::Word, texts.join(u',')});
            k = end - 1;
        }
    }
    return tokenize(join(out));
}

// TOP n [PERCENT], TOP (n): LIMIT at the end of its SELECT; a branch of a UNION
// keeps its own.
Toks Rewriter::top(Toks t)
{
    // The scan runs backwards, so a later TOP is rewritten first, and replacing its tokens does
    // not move the indices still to be visited.
    for (long k = long(t.size()) - 1; k >= 0; --k) {
        if (!isWord(t[size_t(k)], "TOP"))
            continue;
        size_t num = nextSig(t, size_t(k) + 1);
        size_t after = num + 1;
        if (num < t.size() && isPunct(t[num], "(")) {
            const size_t close = closing(t, num);
            const Toks inner = significantOnly(
                Toks(t.begin() + long(num) + 1, t.begin() + long(qMin(close, t.size()))));
            // Inside parentheses only a single number literal is accepted.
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
        // TOP must follow SELECT directly, or follow a DISTINCT or ALL that follows SELECT.
        const long select = prevSig(t, prevSig(t, k - 1) >= 0 &&
                                               (isWord(t[size_t(prevSig(t, k - 1))], "DISTINCT") ||
                                                isWord(t[size_t(prevSig(t, k - 1))], "ALL"))
                                           ? prevSig(t, k - 1) - 1
                                           : k - 1);
        if (select < 0 || !isWord(t[size_t(select)], "SELECT"))
            throw unsupported(QStringLiteral("TOP"));
        const long beforeSelect = prevSig(t, select - 1);
        // A SELECT after UNION, ALL, EXCEPT or INTERSECT is a later branch. The stop lambda below
        // also sets branch when a set operator follows, so the first branch is wrapped as well.
        bool branch = beforeSelect >= 0 && (isWord(t[size_t(beforeSelect)], "UNION") ||
                                            isWord(t[size_t(beforeSelect)], "ALL") ||
                                            isWord(t[size_t(beforeSelect)], "EXCEPT") ||
                                            isWord(t[size_t(beforeSelect)], "INTERSECT"));
        // Where this SELECT ends: the ")" that closes its level, or a UNION.
        const size_t end = levelEnd(t, after, [&branch](const Tok& tok) {
            if (isWord(tok, "UNION") || isWord(tok, "EXCEPT") || isWord(tok, "INTERSECT"))
                return branch = true;
            // The ORDER BY after the last branch orders the whole union.
            return branch && isWord(tok, "ORDER");
        });
        // The body is the SELECT without its TOP words.
        const QString body =
            join(t, size_t(select), size_t(k)) + u' ' + join(t, after, end).trimmed();
        QString rewritten = body;
        // For example, "SELECT TOP 5 a FROM T ORDER BY a" becomes "SELECT a FROM T ORDER BY a
        // LIMIT 5". With PERCENT of 100 or more, no LIMIT is added.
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
            // CAST truncates, and the comparison adds 1 when a fraction remains, which rounds up.
            // For example, 10 rows at 25 % give x = 2.5 and a limit of 2 + 1 = 3.
            rewritten += QStringLiteral(" LIMIT (SELECT CAST(x AS INTEGER) + (x > CAST(x AS "
                                        "INTEGER)) FROM (SELECT %1 AS x))")
                             .arg(rows);
        }
        // A branch is wrapped in its own SELECT, so its LIMIT applies to that branch only;
        // PostgreSQL also gets an alias for the derived table.
        if (branch)
            rewritten = QStringLiteral("SELECT * FROM (") + rewritten +
                        (pg() ? QStringLiteral(") AS tsql_top") : QStringLiteral(")"));
        // The tokens from SELECT to end become one token holding the rewritten text, and the scan
        // resumes before select.
        t.erase(t.begin() + select, t.begin() + long(end));
        t.insert(t.begin() + select, {Tok::Word, u' ' + rewritten + u' '});
        k = select;
    }
    return tokenize(join(t));
}

// PostgreSQL's own forms: names fold to lower case as the server folds the unquoted
// ones (the names a text gives its columns keep their spelling), and LIKE is the
// schema's operator with the French collation and the T-SQL classes.
Toks Rewriter::postgres(const Toks& in)
{
    // Re-tokenizing gives this pass separate tokens for the texts earlier passes inserted as
    // single words.
    const Toks t = tokenize(join(in));
    QHash<QString, QString> aliases;
    // Quoted names given after AS are collected by their lower-case form, so they keep their
    // spelling wherever they appear again.
    for (size_t k = 0; k < t.size(); ++k) {
        const long p = prevSig(t, long(k) - 1);
        if (t[k].kind == Tok::Quoted && p >= 0 && isWord(t[size_t(p)], "AS"))
            aliases.insert(t[k].text.toLower(), t[k].text);
    }
    Toks out;
    for (size_t k = 0; k < t.size(); ++k) {
        Tok tok = t[k];
        if (tok.kind == Tok::Quoted) {
            // Any other quoted name is lowered so that it matches the names PostgreSQL folds to
            // lower case.
            tok.text = aliases.value(tok.text.toLower(), tok.text.toLower());
        } else if (isWord(tok, "ESCAPE")) {
            throw unsupported(QStringLiteral("LIKE ... ESCAPE"));
        } else if (isWord(tok, "LIKE")) {
            const long p = prevSig(t, long(k) - 1);
            // The blanks and the NOT already copied to out are removed, and the negated operator,
            // with a leading blank, takes their place.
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

} // namespace TSql
