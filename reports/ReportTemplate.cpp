/*
 * Reads the template text format into a ReportTemplate. parse opens the file and hands its UTF-8
 * text to parseText, which walks it line by line, keeps the current section and fills the struct,
 * stopping at the first bad line with the file name and line number. Opening [groupe], [graphique]
 * or [etiquettes] creates the entry that the following keys fill. findFolder locates the report
 * folder on disk ignoring case, and attachedTables chooses the tables a template receives.
 */
#include "ReportTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace
{

// A number of the template: "nan" and "inf" would pass the text conversion but break the layout.
double number(const QString& text, bool* ok)
{
    const double d = text.toDouble(ok);
    if (*ok && !std::isfinite(d))
        *ok = false;
    // Any failure yields 0, so callers must decide on ok alone, never on the returned value.
    return *ok ? d : 0.0;
}

// Values a page can hold: beyond them a template would lay out nothing readable, or
// overflow the layout's arithmetic (taille = 1e300).
constexpr double MinTextSize = 4, MaxTextSize = 72;         // points
constexpr double MaxMargin = 80;                            // mm, on an A4 page
constexpr double MinWidth = 1, MaxWidth = 280;              // mm, a column
constexpr double MinChartHeight = 10, MaxChartHeight = 250; // mm

// For example, outOfRange("marge", "90", 0, 80, "mm") gives "marge « 90 » hors limites (de 0 à 80
// mm)".
QString outOfRange(const QString& what, const QString& value, double low, double high,
                   const char* unit)
{
    return QStringLiteral("%1 « %2 » hors limites (de %3 à %4 %5)")
        .arg(what, value, QString::number(low), QString::number(high), QLatin1String(unit));
}

// The words are matched exactly and with case. An unknown word sets ok to false and still returns
// AlignLeft, so callers check ok before using the result.
Qt::Alignment alignment(const QString& word, bool* ok)
{
    *ok = true;
    if (word == QLatin1String("gauche"))
        return Qt::AlignLeft;
    if (word == QLatin1String("droite"))
        return Qt::AlignRight;
    if (word == QLatin1String("centre"))
        return Qt::AlignHCenter;
    *ok = false;
    return Qt::AlignLeft;
}

// Emptiness is tested before trimming, so a part of spaces only, as in "a, ,b", stays as an empty
// entry.
QStringList list(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(u',', Qt::SkipEmptyParts))
        out << part.trimmed();
    return out;
}

} // namespace

bool ReportTemplate::parse(const QString& path, ReportTemplate* out, QString* error)
{
    QFile f(path);
    // A file that cannot be opened, missing or unreadable, gets the same "introuvable" message.
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Le modèle « %1 » est introuvable.").arg(path);
        return false;
    }
    return parseText(QString::fromUtf8(f.readAll()), path, out, error);
}

bool ReportTemplate::parseText(const QString& text, const QString& fileName, ReportTemplate* out,
                               QString* error)
{
    ReportTemplate t;
    t.fileName = fileName;
    QString section;
    // Every physical line is counted, blanks and comments included, so the number in a message is
    // the line an editor shows.
    int lineNo = 0;
    // Sets the message and returns false, so "return fail(...)" ends the parse with *out
    // untouched.
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("%1, ligne %2 : %3").arg(fileName).arg(lineNo).arg(why);
        return false;
    };
    for (const QString& raw : text.split(u'\n')) {
        ++lineNo;
        // Trimming also drops the '\r' of CRLF files, so both line endings read alike.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return fail(QStringLiteral("section mal fermée"));
            // "[ Groupe ]" becomes "groupe": names are trimmed and lowercased before the check
            // against the known ones.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            static const QStringList known = {
                QStringLiteral("rapport"),   QStringLiteral("entete"), QStringLiteral("colonnes"),
                QStringLiteral("groupe"),    QStringLiteral("total"),  QStringLiteral("graphique"),
                QStringLiteral("etiquettes")};
            if (!known.contains(section))
                return fail(QStringLiteral("section inconnue « %1 »").arg(section));
            // Each [groupe] appends a group that later keys fill through groups.last(). A second
            // [graphique] or [etiquettes] replaces the earlier one with defaults.
            if (section == QLatin1String("groupe"))
                t.groups.append(Group());
            if (section == QLatin1String("graphique"))
                t.chart = Chart();
            if (section == QLatin1String("etiquettes"))
                t.labels = Labels();
            continue;
        }
        // Only the first '=' splits, so a value may itself hold '='. The key is lowercased, while
        // the value keeps its case.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            return fail(QStringLiteral("« clé = valeur » attendu"));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // The '|'-separated fields are computed for every key but used only by colonne and ligne.
        const QStringList parts = [&] {
            QStringList p;
            for (const QString& s : value.split(u'|'))
                p << s.trimmed();
            return p;
        }();
        if (section.isEmpty())
            return fail(QStringLiteral("clé « %1 » hors de toute section").arg(key));
        if (section == QLatin1String("rapport")) {
            if (key == QLatin1String("tables")) {
                t.tables = list(value);
            } else if (key == QLatin1String("page")) {
                // The first word must be "a4" and the optional second "paysage" or "portrait". Any
                // further words are ignored, e.g. "A4 Paysage" sets landscape.
                const QStringList words = value.toLower().split(u' ', Qt::SkipEmptyParts);
                if (words.value(0) != QLatin1String("a4"))
                    return fail(
                        QStringLiteral("page « %1 » : seule la page A4 est connue").arg(value));
                if (words.value(1) == QLatin1String("paysage"))
                    t.landscape = true;
                else if (!words.value(1).isEmpty() && words.value(1) != QLatin1String("portrait"))
                    return fail(QStringLiteral("orientation « %1 » inconnue").arg(words.value(1)));
            } else if (key == QLatin1String("marges")) {
                // Exactly four space-separated numbers, top right bottom left, each checked on its
                // own within 0 to 80 mm.
                const QStringList m = value.split(u' ', Qt::SkipEmptyParts);
                if (m.size() != 4)
                    return fail(QStringLiteral("quatre marges attendues (haut droite bas gauche)"));
                for (int i = 0; i < 4; ++i) {
                    bool ok = false;
                    t.margins[i] = number(m[i], &ok);
                    if (!ok || t.margins[i] < 0)
                        return fail(QStringLiteral("marge « %1 » incorrecte").arg(m[i]));
                    if (t.margins[i] > MaxMargin)
                        return fail(outOfRange(QStringLiteral("marge"), m[i], 0, MaxMargin, "mm"));
                }
            } else if (key == QLatin1String("tri")) {
                t.sort = list(value);
            } else if (key == QLatin1String("filtre")) {
                static const QRegularExpression re(
                    QStringLiteral("^(\\w+)\\s*(<=|>=|<>|<|>|=)\\s*([\\w.,-]+)$"));
                // A field, an operator, then a field or number made of word characters, '.', ','
                // or '-'. For example, "Quantite >= 2" gives left "Quantite", op ">=", right "2".
                const QRegularExpressionMatch m = re.match(value);
                if (!m.hasMatch())
                    return fail(
                        QStringLiteral("filtre « %1 » : champ opérateur champ attendu").arg(value));
                t.filter = Filter{m.captured(1), m.captured(2), m.captured(3)};
            } else if (key == QLatin1String("vide")) {
                t.emptyText = value;
            } else if (key == QLatin1String("details")) {
                // Only "oui" or "non", in any case. "oui" leaves the default true.
                if (value.compare(QLatin1String("non"), Qt::CaseInsensitive) == 0)
                    t.details = false;
                else if (value.compare(QLatin1String("oui"), Qt::CaseInsensitive) != 0)
                    return fail(QStringLiteral("details « %1 » : oui ou non attendu").arg(value));
            } else if (key == QLatin1String("taille")) {
                bool ok = false;
                // First rejected when not a finite number or when zero or below, then when outside
                // 4 to 72 points.
                t.fontSize = number(value, &ok);
                if (!ok || t.fontSize <= 0)
                    return fail(QStringLiteral("taille « %1 » incorrecte").arg(value));
                if (t.fontSize < MinTextSize || t.fontSize > MaxTextSize)
                    return fail(outOfRange(QStringLiteral("taille"), value, MinTextSize,
                                           MaxTextSize, "points"));
            } else {
                return fail(QStringLiteral("clé « %1 » inconnue dans [rapport]").arg(key));
            }
        } else if (section == QLatin1String("graphique")) {
            if (key == QLatin1String("categorie"))
                t.chart->category = value;
            else if (key == QLatin1String("valeur"))
                t.chart->value = value;
            else if (key == QLatin1String("titre"))
                t.chart->title = value;
            else if (key == QLatin1String("hauteur")) {
                bool ok = false;
                t.chart->height = number(value, &ok);
                if (!ok || t.chart->height <= 0)
                    return fail(QStringLiteral("hauteur « %1 » incorrecte").arg(value));
                if (t.chart->height < MinChartHeight || t.chart->height > MaxChartHeight)
                    return fail(outOfRange(QStringLiteral("hauteur"), value, MinChartHeight,
                                           MaxChartHeight, "mm"));
            } else
                return fail(QStringLiteral("clé « %1 » inconnue dans [graphique]").arg(key));
        } else if (section == QLatin1String("etiquettes") && key != QLatin1String("ligne")) {
            // Keys other than "ligne" in [etiquettes] are read here, while "ligne" falls to the
            // branch shared with [entete].
            Labels& l = *t.labels;
            if (key == QLatin1String("modele")) {
                // The value is uppercased, so "l7060" is accepted. Only rows, height, pitchY and
                // top change. Columns, width, left and pitchX keep their struct defaults.
                l.model = value.toUpper();
                if (l.model == QLatin1String("L7161")) {
                    l.rows = 6;
                    l.height = l.pitchY = 46.6;
                    l.top = 8.85;
                } else if (l.model == QLatin1String("L7060")) {
                    l.rows = 7;
                    l.height = l.pitchY = 38.1;
                    l.top = 15.15;
                } else {
                    return fail(
                        QStringLiteral("modèle d'étiquettes « %1 » inconnu (L7161 ou L7060)")
                            .arg(value));
                }
            } else if (key == QLatin1String("image")) {
                l.picture = value;
            } else if (key == QLatin1String("codebarre")) {
                l.barcode = value;
            } else {
                return fail(QStringLiteral("clé « %1 » inconnue dans [etiquettes]").arg(key));
            }
        } else if (section == QLatin1String("entete") || section == QLatin1String("etiquettes")) {
            if (key != QLatin1String("ligne"))
                return fail(QStringLiteral("clé « %1 » inconnue dans [entete]").arg(key));
            // ligne = text | styles | alignment. For example, "{Nom} | 12 gras | centre" gives
            // size 12, bold, centred. A style word that parses as 0 or a negative number fails as
            // "incorrecte".
            Line l;
            l.text = parts.value(0);
            for (const QString& word : parts.value(1).split(u' ', Qt::SkipEmptyParts)) {
                bool ok = false;
                const double size = number(word, &ok);
                // A number is range-checked before it is taken, so "3" fails as out of range
                // rather than being accepted as a size.
                if (ok && size > 0 && (size < MinTextSize || size > MaxTextSize))
                    return fail(outOfRange(QStringLiteral("taille"), word, MinTextSize, MaxTextSize,
                                           "points"));
                if (ok && size > 0)
                    l.size = size;
                else if (ok)
                    return fail(QStringLiteral("taille « %1 » incorrecte").arg(word));
                else if (word == QLatin1String("gras"))
                    l.bold = true;
                else
                    return fail(QStringLiteral("style « %1 » inconnu").arg(word));
            }
            if (!parts.value(2).isEmpty()) {
                bool ok = false;
                l.align = alignment(parts.value(2), &ok);
                if (!ok)
                    return fail(QStringLiteral("alignement « %1 » inconnu").arg(parts.value(2)));
            }
            if (section == QLatin1String("etiquettes"))
                t.labels->lines.append(l);
            else
                t.heading.append(l);
        } else if (section == QLatin1String("colonnes")) {
            if (key != QLatin1String("colonne"))
                return fail(QStringLiteral("clé « %1 » inconnue dans [colonnes]").arg(key));
            // colonne = champ | titre | largeur [| alignement | format], e.g. "Quantite | Qté | 15
            // | droite | 0". The width must lie within 1 to 280 mm.
            if (parts.size() < 3)
                return fail(QStringLiteral(
                    "colonne : champ | titre | largeur [| alignement | format] attendu"));
            Column c;
            c.field = parts[0];
            c.caption = parts[1];
            bool ok = false;
            c.width = number(parts[2], &ok);
            if (!ok || c.width <= 0)
                return fail(QStringLiteral("largeur « %1 » incorrecte").arg(parts[2]));
            if (c.width < MinWidth || c.width > MaxWidth)
                return fail(
                    outOfRange(QStringLiteral("largeur"), parts[2], MinWidth, MaxWidth, "mm"));
            if (!parts.value(3).isEmpty()) {
                c.align = alignment(parts[3], &ok);
                if (!ok)
                    return fail(QStringLiteral("alignement « %1 » inconnu").arg(parts[3]));
            }
            // A missing fifth field leaves the format empty.
            c.format = parts.value(4);
            t.columns.append(c);
        } else if (section == QLatin1String("groupe")) {
            // groups is never empty here, since entering [groupe] appended one.
            Group& g = t.groups.last();
            if (key == QLatin1String("champ"))
                g.field = value;
            else if (key == QLatin1String("entete"))
                g.header = value;
            else if (key == QLatin1String("pied"))
                g.footer = value;
            else if (key == QLatin1String("sommes"))
                g.sums = list(value);
            else if (key == QLatin1String("ordre") && value == QLatin1String("tri"))
                g.byLines = true;
            else if (key == QLatin1String("liste") &&
                     value.compare(QLatin1String("oui"), Qt::CaseInsensitive) == 0)
                g.list = true;
            else
                return fail(QStringLiteral("clé « %1 » inconnue dans [groupe]").arg(key));
        } else if (section == QLatin1String("total")) {
            // Keys of [total] fill the grand-total line text and the fields summed on it.
            if (key == QLatin1String("texte"))
                t.totalText = value;
            else if (key == QLatin1String("sommes"))
                t.totalSums = list(value);
            else
                return fail(QStringLiteral("clé « %1 » inconnue dans [total]").arg(key));
        }
    }
    // Checked only after the whole text, because "champ" may come anywhere in its section. Groups
    // are numbered from 1 in the message, which carries no line number.
    for (int i = 0; i < t.groups.size(); ++i)
        if (t.groups[i].field.isEmpty()) {
            *error = QStringLiteral("%1 : le groupe %2 n'a pas de champ").arg(fileName).arg(i + 1);
            return false;
        }
    if (t.tables.isEmpty()) {
        *error = QStringLiteral("%1 : la section [rapport] ne nomme aucune table").arg(fileName);
        return false;
    }
    *out = t;
    return true;
}

QString ReportTemplate::findFolder(const QString& folder)
{
    QString path = folder;
    // Backslashes become slashes and trailing slashes are dropped, keeping a lone "/". Whether the
    // input ended with a slash is remembered so it can be put back.
    path.replace(u'\\', u'/');
    const bool slash = path.endsWith(u'/');
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // An existing folder, or an empty one, comes back exactly as given, backslashes included.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return folder;
    const QFileInfo info(path);
    const QDir parent = info.dir();
    const QString name = info.fileName();
    // Only the last name is matched, and the parent must exist as written. For example, "C:\R\rpt
    // sql\" with a folder "RPT SQL" under C:/R gives "C:/R/RPT SQL/". The first entry matching
    // ignoring case wins.
    for (const QString& entry : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return parent.filePath(entry) + (slash ? QStringLiteral("/") : QString());
    }
    return folder;
}

QStringList ReportTemplate::attachedTables(const QString& callerTable) const
{
    // Without declared tables the default is three slots: the data first, left empty, then
    // InfoEtat and InfoSociete.
    QStringList attached = tables;
    if (attached.isEmpty())
        attached = {QString(), QStringLiteral("InfoEtat"), QStringLiteral("InfoSociete")};
    // A non-blank caller table replaces only the first slot. For example, tables {Ventes,
    // InfoSociete} with the caller's SELECT give {SELECT, InfoSociete}.
    if (!callerTable.trimmed().isEmpty())
        attached[0] = callerTable;
    return attached;
}
