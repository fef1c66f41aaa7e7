#include "ReportLayout.h"

#include "core/AppException.h"
#include "core/FailureText.h"
#include "core/Money.h"
#include "core/db/SqliteFunctions.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextLayout>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace
{

constexpr double kPtToMm = 25.4 / 72.0;
// A figure shrinks to this size at most to stay whole in its column.
constexpr double kSmallestFigure = 4;

double lineHeight(double size)
{
    return size * kPtToMm * 1.45;
}

// The rank of a clothing size, XXS < XS < S < M < L < XL < XXL = 2XL < 3XL ...; -1 for a
// text that is not one.
int sizeRank(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^([2-9]?)(X*)([SML])$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return -1;
    const int xs = m.captured(1).isEmpty()
                       ? int(m.capturedLength(2))
                       : (m.capturedLength(2) == 1 ? m.captured(1).toInt() : -1);
    const QChar letter = m.captured(3).at(0);
    if (xs < 0 || (letter == u'M' && xs > 0))
        return -1;
    return letter == u'S' ? 20 - xs : letter == u'M' ? 30 : 40 + xs;
}

// Whether toDouble() could read the text: it starts as a number, an infinity or NaN does.
bool mayBeNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c.isDigit() || c == u'-' || c == u'+' || c == u'.' || c == u',' || c == u'I' ||
           c == u'N';
}

// A value with what compare() needs of it worked out once: a sort compares each value
// with many others, and the conversions (text to number, upper case) were most of its time.
struct Comparable {
    bool null = false;
    bool dateTime = false;
    QDateTime when;
    bool number = false; // a number that is not a text
    double value = 0;
    QString text; // trimmed, upper case
    int sizeRank = -1;
    bool textNumber = false;
    double textValue = 0;

    // withText false: the column holds only dates or only numbers, so that no comparison
    // reaches the texts.
    explicit Comparable(const QVariant& v, bool withText = true)
    {
        null = v.isNull();
        if (null)
            return;
        dateTime = v.typeId() == QMetaType::QDateTime;
        if (dateTime)
            when = v.toDateTime();
        // A text is never a number here: not converted (the conversion of every name was
        // most of the sort's time).
        if (v.typeId() != QMetaType::QString) {
            bool ok = false;
            value = v.toDouble(&ok);
            number = ok;
        }
        if (!withText)
            return;
        text = v.toString().trimmed().toUpper();
        sizeRank = ::sizeRank(text);
        if (mayBeNumber(text))
            textValue = QString(text).replace(u',', u'.').toDouble(&textNumber);
    }
};

int compare(const Comparable& a, const Comparable& b)
{
    if (a.null || b.null)
        return a.null == b.null ? 0 : (a.null ? -1 : 1);
    if (a.dateTime && b.dateTime)
        return a.when < b.when ? -1 : (a.when > b.when ? 1 : 0);
    if (a.number && b.number)
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    // Texts as a reader sees them: trailing blanks ignored, sizes in their own order,
    // numbers ("10", "6") as numbers.
    if (a.sizeRank >= 0 && b.sizeRank >= 0)
        return a.sizeRank < b.sizeRank ? -1 : (a.sizeRank > b.sizeRank ? 1 : 0);
    if (a.textNumber && b.textNumber && a.textValue != b.textValue)
        return a.textValue < b.textValue ? -1 : 1;
    if (a.text == b.text)
        return 0;
    return QString::localeAwareCompare(a.text, b.text);
}

int compare(const QVariant& a, const QVariant& b)
{
    // Called per line by the grouping and the paging: the texts are made only when the
    // values themselves do not decide.
    const Comparable ca(a, false), cb(b, false);
    if (ca.null || cb.null || (ca.dateTime && cb.dateTime) || (ca.number && cb.number))
        return compare(ca, cb);
    return compare(Comparable(a), Comparable(b));
}

bool isMoneyFormat(const QString& fmt)
{
    return fmt == QLatin1String("0.00") || fmt == QStringLiteral("0.00 €");
}

bool isNumberFormat(const QString& fmt)
{
    return fmt == QLatin1String("0") || isMoneyFormat(fmt);
}

// A summed value, exact: amounts in ten-thousandths, quantities whole; what is not a
// number counts as nothing.
Money summand(const QVariant& v)
{
    try {
        return Money::fromVariant(v).value_or(Money());
    } catch (const AppException&) {
        return Money();
    }
}

QString format(const QVariant& v, const QString& fmt)
{
    if (v.isNull() || !v.isValid())
        return QString();
    // "0" and "0.00" as in a spreadsheet: French decimal comma, no thousands grouping.
    QLocale fr(QLocale::French, QLocale::France);
    fr.setNumberOptions(QLocale::OmitGroupSeparator);
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        if (!fmt.isEmpty())
            return d.toString(fmt);
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                       : d.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    // Prices and amounts as stored, to the ten-thousandth, through the one money text:
    // a double's binary value never decides a printed figure.
    if (isMoneyFormat(fmt)) {
        std::optional<Money> m;
        try {
            m = Money::fromVariant(v);
        } catch (const AppException&) {
        }
        if (m)
            return fmt == QLatin1String("0.00") ? m->printed()
                                                : m->printed() + QStringLiteral(" €");
    }
    if (fmt == QLatin1String("0")) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) {
            QString s = fr.toString(d, 'f', 0);
            return s.replace(QChar(0x202F), u' ').replace(QChar(0xA0), u' ');
        }
    }
    if (v.typeId() == QMetaType::Double)
        return fr.toString(v.toDouble(), 'g', 12);
    return v.toString();
}

const char* const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                            "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kG[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                            "0111001", "0000101", "0010001", "0001001", "0010111"};
const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

} // namespace

QString ReportLayout::ean13Digits(const QString& code)
{
    QString digits;
    const QString c = code.trimmed();
    static const QRegularExpression thirteen(QStringLiteral("^[0-9]{13}$"));
    static const QRegularExpression font(QStringLiteral("^[0-9][A-J][A-T]{5}\\*[a-j]{6}\\+$"));
    if (thirteen.match(c).hasMatch()) {
        digits = c;
    } else if (font.match(c).hasMatch()) {
        // The barcode-font text: first digit, sets A/B, centre guard, set C, end guard.
        digits += c[0];
        for (int i = 1; i <= 6; ++i) {
            const int u = c[i].unicode();
            digits += QChar(u'0' + (u >= 'K' ? u - 'K' : u - 'A'));
        }
        for (int i = 8; i <= 13; ++i)
            digits += QChar(u'0' + (c[i].unicode() - 'a'));
    }
    return digits;
}

QString ReportLayout::ean13Modules(const QString& code)
{
    const QString digits = ean13Digits(code);
    if (digits.isEmpty())
        return QString();
    const auto d = [&](int i) { return digits[i].unicode() - u'0'; };
    QString m = QStringLiteral("101");
    for (int i = 1; i <= 6; ++i)
        m += QLatin1String(kParity[d(0)][i - 1] == 'L' ? kL[d(i)] : kG[d(i)]);
    m += QStringLiteral("01010");
    for (int i = 7; i <= 12; ++i) {
        QString r = QLatin1String(kL[d(i)]);
        for (QChar& ch : r)
            ch = ch == u'0' ? u'1' : u'0';
        m += r;
    }
    m += QStringLiteral("101");
    return m;
}

namespace
{

bool names(const ReportTemplate& t, const QString& field)
{
    const auto is = [&](const QString& f) { return f.compare(field, Qt::CaseInsensitive) == 0; };
    for (const auto& c : t.columns)
        if (is(c.field))
            return true;
    for (const auto& g : t.groups)
        if (is(g.field) || std::any_of(g.sums.begin(), g.sums.end(), is))
            return true;
    if (std::any_of(t.totalSums.begin(), t.totalSums.end(), is))
        return true;
    for (const QString& s : t.sort)
        if (is(s.section(u' ', 0, 0)))
            return true;
    return t.chart && (is(t.chart->category) || is(t.chart->value));
}

ResultColumn derived(const QString& name)
{
    ResultColumn c;
    c.name = name;
    return c;
}

// A line under each entry of a list field ("1,3,4"): the field holds the entry (a number
// when it is one, so that groups come in numeric order), <field>Liste the whole text. A
// line without entries stays once, the field empty.
void splitLists(ResultTable& data, const QString& field)
{
    const int c = data.columnIndex(field);
    if (c < 0)
        return;
    const QString whole = field + QStringLiteral("Liste");
    const bool keepWhole = data.columnIndex(whole) < 0;
    if (keepWhole)
        data.columns.append(derived(whole));
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QList<QList<QVariant>> rows;
    rows.reserve(data.rows.size());
    for (const auto& row : std::as_const(data.rows)) {
        QList<QVariant> base = row;
        if (keepWhole)
            base.append(row[c]);
        QStringList entries;
        for (const QString& e : row[c].toString().split(separators, Qt::SkipEmptyParts))
            if (!e.trimmed().isEmpty() && !entries.contains(e.trimmed()))
                entries << e.trimmed();
        if (entries.isEmpty()) {
            base[c] = QVariant();
            rows.append(base);
            continue;
        }
        for (const QString& e : std::as_const(entries)) {
            bool number = false;
            const qlonglong n = e.toLongLong(&number);
            base[c] = number ? QVariant(n) : QVariant(e);
            rows.append(base);
        }
    }
    data.rows = rows;
}

} // namespace

ResultTable ReportLayout::withDerivedFields(const ResultTable& data, const ReportTemplate& t)
{
    const int date = data.columnIndex(QStringLiteral("LaDate"));
    const int quantity = data.columnIndex(QStringLiteral("Quantite"));
    const int price = data.columnIndex(QStringLiteral("PrixAchatUnit"));
    const bool month = date >= 0 && data.columnIndex(QStringLiteral("MoisAnnee")) < 0 &&
                       names(t, QStringLiteral("MoisAnnee"));
    const bool value = quantity >= 0 && price >= 0 &&
                       data.columnIndex(QStringLiteral("Valeur")) < 0 &&
                       names(t, QStringLiteral("Valeur"));
    if (!month && !value)
        return data;
    ResultTable out = data;
    // Months keep apart across years: the year is written when the lines span two.
    bool years = false;
    if (month) {
        int first = 0;
        for (const auto& row : data.rows) {
            const int y = row[date].toDateTime().date().year();
            if (row[date].isNull() || y == first)
                continue;
            if (first != 0) {
                years = true;
                break;
            }
            first = y;
        }
        out.columns.append(derived(QStringLiteral("MoisAnnee")));
    }
    if (value)
        out.columns.append(derived(QStringLiteral("Valeur")));
    for (auto& row : out.rows) {
        if (month) {
            const QDate d = row[date].toDateTime().date();
            row.append(!d.isValid() ? QVariant()
                       : years      ? QVariant(SqliteFunctions::frenchMonth(d.month()) + u' ' +
                                               QString::number(d.year()))
                                    : QVariant(SqliteFunctions::frenchMonth(d.month())));
        }
        if (value) {
            // Each line's value: quantity times the unit price as stored (to the
            // ten-thousandth), rounded once, to cents; no price, no value.
            QVariant v;
            try {
                if (const auto line = Money::line(row[price], row[quantity].toLongLong()))
                    v = line->storageText();
            } catch (const AppException&) {
            }
            row.append(v);
        }
    }
    return out;
}

namespace
{

// The column of a field the template names, or -1 with the message saying where it is named.
int fieldColumn(const ReportTemplate& t, const ResultTable& data, const QString& field,
                const QString& where, QString* error)
{
    const int c = data.columnIndex(field);
    if (c < 0)
        *error = QStringLiteral("%1 : le champ « %2 » (%3) n'existe pas dans la table %4.")
                     .arg(t.fileName, field, where, t.tables.value(0));
    return c;
}

// The columns of the data behind the template's columns and groups.
struct Fields {
    QList<int> columns;
    QList<int> groups;
};

// Every field the template names must exist before anything is drawn.
bool findFields(const ReportTemplate& t, const ResultTable& data, Fields* fields, QString* error)
{
    const auto column = [&](const QString& field, const QString& where) {
        return fieldColumn(t, data, field, where, error);
    };
    for (const auto& c : t.columns) {
        fields->columns << column(c.field, QStringLiteral("colonne"));
        if (fields->columns.last() < 0)
            return false;
    }
    for (const auto& g : t.groups) {
        fields->groups << column(g.field, QStringLiteral("groupe"));
        if (fields->groups.last() < 0)
            return false;
        for (const QString& s : g.sums)
            if (column(s, QStringLiteral("somme")) < 0)
                return false;
    }
    for (const QString& s : t.totalSums)
        if (column(s, QStringLiteral("total")) < 0)
            return false;
    if (t.chart && (column(t.chart->category, QStringLiteral("graphique")) < 0 ||
                    column(t.chart->value, QStringLiteral("graphique")) < 0))
        return false;
    if (t.labels &&
        ((!t.labels->picture.isEmpty() && column(t.labels->picture, QStringLiteral("image")) < 0) ||
         (!t.labels->barcode.isEmpty() &&
          column(t.labels->barcode, QStringLiteral("codebarre")) < 0)))
        return false;
    return true;
}

struct SortKey {
    int col;
    bool desc;
};

// The groups' fields first (but those that come in the sorted lines' order), then the sort.
bool sortKeys(const ReportTemplate& t, const ResultTable& data, const QList<int>& groupIndex,
              QList<SortKey>* keys, QString* error)
{
    for (int gi = 0; gi < groupIndex.size(); ++gi)
        if (!t.groups[gi].byLines)
            keys->append({groupIndex[gi], false});
    for (const QString& s : t.sort) {
        const QStringList w = s.split(u' ', Qt::SkipEmptyParts);
        const int c = fieldColumn(t, data, w.value(0), QStringLiteral("tri"), error);
        if (c < 0)
            return false;
        keys->append({c, w.value(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0});
    }
    return true;
}

// The rows the template's filter keeps, in the data's order.
bool keptRows(const ReportTemplate& t, const ResultTable& data, QList<int>* order, QString* error)
{
    if (!t.filter) {
        order->resize(data.rows.size());
        std::iota(order->begin(), order->end(), 0);
        return true;
    }
    const int lc = fieldColumn(t, data, t.filter->left, QStringLiteral("filtre"), error);
    if (lc < 0)
        return false;
    bool isNumber = false;
    const double constant = QString(t.filter->right).replace(u',', u'.').toDouble(&isNumber);
    const int rc =
        isNumber ? -1 : fieldColumn(t, data, t.filter->right, QStringLiteral("filtre"), error);
    if (!isNumber && rc < 0)
        return false;
    const QString& op = t.filter->op;
    for (int r = 0; r < data.rows.size(); ++r) {
        const QVariant rv = isNumber ? QVariant(constant) : data.rows[r][rc];
        if (rv.isNull())
            continue;
        const double a = data.rows[r][lc].toDouble(), b = rv.toDouble();
        const bool keep = op == QLatin1String("<")    ? a < b
                          : op == QLatin1String("<=") ? a <= b
                          : op == QLatin1String(">")  ? a > b
                          : op == QLatin1String(">=") ? a >= b
                          : op == QLatin1String("=")  ? a == b
                                                      : a != b;
        if (keep)
            *order << r;
    }
    return true;
}

// The rows to lay out, in the order they come on the pages.
bool orderedRows(const ReportTemplate& t, const ResultTable& data, const QList<int>& groupIndex,
                 QList<int>* order, QString* error)
{
    QList<SortKey> keys;
    if (!sortKeys(t, data, groupIndex, &keys, error) || !keptRows(t, data, order, error))
        return false;
    // Each key's values made comparable once, by row.
    std::vector<std::vector<Comparable>> values(size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const int col = keys[i].col;
        bool allDates = true, allNumbers = true;
        for (const QVariantList& row : data.rows) {
            const QVariant& v = row[col];
            if (v.isNull())
                continue;
            allDates = allDates && v.typeId() == QMetaType::QDateTime;
            bool ok = false;
            allNumbers = allNumbers && v.typeId() != QMetaType::QString && (v.toDouble(&ok), ok);
        }
        values[size_t(i)].reserve(size_t(data.rows.size()));
        for (const QVariantList& row : data.rows)
            values[size_t(i)].emplace_back(row[col], !allDates && !allNumbers);
    }
    // A template that sorts settles its ties by the lines' other fields, in the table's
    // order: the engines give equal lines in orders of their own, the paper does not.
    const bool settleTies = !t.sort.isEmpty();
    std::stable_sort(order->begin(), order->end(), [&](int a, int b) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const SortKey& k = keys[i];
            const std::vector<Comparable>& v = values[size_t(i)];
            const int r = compare(v[size_t(a)], v[size_t(b)]);
            if (r != 0)
                return k.desc ? r > 0 : r < 0;
        }
        if (settleTies)
            for (qsizetype c = 0; c < data.columns.size(); ++c)
                if (const int r = compare(data.rows[a][c], data.rows[b][c]); r != 0)
                    return r < 0;
        return false;
    });
    return true;
}

// Whether a text is drawn whole in a box of that width, at every resolution it is read at
// (the viewer's zooms, the PDF).
bool fitsEverywhere(const QString& text, double size, bool bold, double widthMm);

// Texts are measured only where fonts can be: a process without a display (a test of the
// logic) lays figures and lists out at their size, on one line.
bool canMeasure()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Puts the items on the pages, from the top of the current one down to its bottom.
struct PageComposer {
    using Item = ReportLayout::Item;
    using Page = ReportLayout::Page;

    const ReportTemplate& t;
    const QList<ResultTable>& tables;
    const ResultTable& data;
    const QList<int>& order;
    ReportLayout layout;
    double left = 0, right = 0, bottom = 0, rowH = 0;
    double y = 0;
    // The first field a text names that no table holds.
    QString missing;
    // The groups whose header is printed and whose footer is not yet, with their first row:
    // a page that starts inside them repeats their headers.
    QList<int> groupRow;
    int openLevels = 0;
    // Told every so many lines; answering false stops the layout.
    ReportLayout::Step step;
    bool stopped = false;
    // The font size each figure's shape fits its column at.
    QHash<QString, double> figureSizes;
    // Whether a column wraps its text, and the lines of the rows measured before drawn.
    bool wraps = false;
    const bool measured = canMeasure();
    QHash<int, QList<QStringList>> wrapped;

    PageComposer(const ReportTemplate& report, const QList<ResultTable>& all,
                 const ResultTable& first, const QList<int>& rowOrder)
        : t(report), tables(all), data(first), order(rowOrder), groupRow(report.groups.size(), -1)
    {
        layout.pageSize = t.landscape ? QSizeF(297, 210) : QSizeF(210, 297);
        left = t.margins[3];
        right = layout.pageSize.width() - t.margins[1];
        bottom = layout.pageSize.height() - t.margins[2] - lineHeight(8);
        rowH = lineHeight(t.fontSize);
        wraps = std::any_of(t.columns.begin(), t.columns.end(),
                            [](const auto& c) { return c.format == QLatin1String("lignes"); });
    }

    // {Field} is the current row's; {Table.Field} the first row of that table.
    QString substitute(const QString& source, int row)
    {
        static const QRegularExpression ref(QStringLiteral(R"(\{([^{}]+)\})"));
        QString outText;
        qsizetype last = 0;
        for (auto it = ref.globalMatch(source); it.hasNext();) {
            const auto m = it.next();
            outText += source.mid(last, m.capturedStart() - last);
            last = m.capturedEnd();
            // {Field:text}: the text stands for an empty value ("(sans site)").
            const QString inside = m.captured(1);
            const qsizetype colon = inside.indexOf(u':');
            const QString name = inside.left(colon).trimmed();
            const QString empty = colon < 0 ? QString() : inside.mid(colon + 1).trimmed();
            const qsizetype dot = name.indexOf(u'.');
            QVariant v;
            bool found = false;
            if (dot > 0) {
                const int ti = int(t.tables.indexOf(name.left(dot)));
                if (ti >= 0 && ti < tables.size()) {
                    const int c = tables[ti].columnIndex(name.mid(dot + 1));
                    if (c >= 0) {
                        found = true;
                        if (!tables[ti].rows.isEmpty())
                            v = tables[ti].rows.first()[c];
                    }
                }
            } else {
                const int c = data.columnIndex(name);
                if (c >= 0) {
                    found = true;
                    if (row >= 0)
                        v = data.rows[row][c];
                }
            }
            if (!found && missing.isEmpty())
                missing = name;
            const QString shown = format(v, QString());
            outText += shown.trimmed().isEmpty() ? empty : shown;
        }
        return outText + source.mid(last);
    }

    void text(double x, double w, double h, const QString& s, double size, bool bold,
              Qt::Alignment a)
    {
        Item it;
        it.rect = QRectF(x, y, w, h);
        it.text = s;
        it.size = size;
        it.bold = bold;
        it.align = a;
        layout.pages.last().items.append(it);
    }

    void line(double yy)
    {
        Item it;
        it.kind = Item::Line;
        it.rect = QRectF(QPointF(left, yy), QPointF(right, yy));
        layout.pages.last().items.append(it);
    }

    void groupHeader(int gi, const QString& suffix)
    {
        text(left, right - left, rowH,
             substitute(t.groups[gi].header, groupRow[gi]).trimmed() + suffix, t.fontSize + 1, true,
             Qt::AlignLeft);
        y += rowH;
    }

    // The heading, the columns' captions and the headers of the groups still open.
    void newPage()
    {
        layout.pages.append(Page());
        y = t.margins[0];
        for (const auto& l : t.heading) {
            const double h = lineHeight(l.size);
            text(left, right - left, h, substitute(l.text, order.isEmpty() ? -1 : order.first()),
                 l.size, l.bold, l.align);
            y += h;
        }
        y += 2;
        if (t.columns.isEmpty())
            return;
        double x = left;
        for (const auto& c : t.columns) {
            text(x, c.width, rowH, c.caption, t.fontSize, true, c.align);
            x += c.width;
        }
        y += rowH;
        line(y);
        y += 1;
        for (int gi = 0; gi < openLevels; ++gi)
            if (!t.groups[gi].header.isEmpty())
                groupHeader(gi, QStringLiteral(" (suite)"));
    }

    void room(double h)
    {
        if (y + h > bottom)
            newPage();
    }

    // A line of sums under the summed columns. lists: for a group's footer, the values its
    // lines hold in each wrapped column ("lignes"), printed there on as many lines as
    // they need (the lockers of an article); the caption then ends where they start.
    void sumsLine(const QString& caption, const QStringList& sums, const QList<Money>& values,
                  bool rule, const QList<QStringList>* lists = nullptr)
    {
        QList<QStringList> shown(t.columns.size());
        double captionEnd = right;
        qsizetype lines = 1;
        double x = left;
        for (int i = 0; lists && i < t.columns.size(); ++i) {
            if (!(*lists)[i].isEmpty() && !sums.contains(t.columns[i].field)) {
                shown[i] =
                    wrappedLines((*lists)[i].join(QStringLiteral(" ; ")), t.columns[i].width);
                lines = qMax(lines, shown[i].size());
                captionEnd = qMin(captionEnd, x);
            }
            x += t.columns[i].width;
        }
        // A text without figures beside it is a paragraph: it goes down as many lines as it
        // needs (the rule at the foot of an order).
        const QStringList captionLines = sums.isEmpty() && captionEnd >= right
                                             ? wrappedLines(caption, right - left, true)
                                             : QStringList{caption};
        lines = qMax(lines, captionLines.size());
        room(rowH * double(lines) + 1);
        // A summary without detail lines reads as a plain list: no rule above each line.
        if (rule)
            line(y);
        y += 0.5;
        const double captionTop = y;
        for (const QString& l : captionLines) {
            text(left, captionEnd - left, rowH, l, t.fontSize, true, Qt::AlignLeft);
            y += rowH;
        }
        y = captionTop;
        x = left;
        for (int i = 0; i < t.columns.size(); ++i) {
            const int si = int(sums.indexOf(t.columns[i].field));
            if (si >= 0)
                figure(x, t.columns[i].width,
                       format(values[si].storageText(), t.columns[i].format.isEmpty()
                                                            ? QStringLiteral("0.00")
                                                            : t.columns[i].format),
                       true, Qt::AlignRight);
            const double top = y;
            for (const QString& l : std::as_const(shown[i])) {
                text(x, t.columns[i].width, rowH, l, t.fontSize, false, t.columns[i].align);
                y += rowH;
            }
            y = top;
            x += t.columns[i].width;
        }
        y += rowH * double(lines) + 1;
    }

    // A sheet of labels: a grid per page, one label per row of table 1.
    void labels()
    {
        const ReportTemplate::Labels& L = *t.labels;
        const int perPage = L.columns * L.rows;
        const int pic = L.picture.isEmpty() ? -1 : data.columnIndex(L.picture);
        const int bar = L.barcode.isEmpty() ? -1 : data.columnIndex(L.barcode);
        for (int k = 0; k < order.size(); ++k) {
            const int r = order[k];
            if (k % perPage == 0)
                layout.pages.append(Page());
            const int idx = k % perPage;
            const double x0 = L.left + (idx % L.columns) * L.pitchX + 3;
            const double y0 = L.top + (idx / L.columns) * L.pitchY + 3;
            const double w = L.width - 6, h = L.height - 6;
            double textX = x0;
            if (pic >= 0) {
                const QByteArray bytes = data.rows[r][pic].toByteArray();
                // A picture that does not decode is left out, not drawn broken.
                if (!bytes.isEmpty() && !QImage::fromData(bytes).isNull()) {
                    Item it;
                    it.kind = Item::Picture;
                    const double side = qMin(h * 0.55, w * 0.35);
                    it.rect = QRectF(x0, y0, side, side);
                    it.picture = bytes;
                    layout.pages.last().items.append(it);
                    textX = x0 + side + 2;
                }
            }
            y = y0;
            for (const auto& l : L.lines) {
                const double lh = lineHeight(l.size);
                text(textX, x0 + w - textX, lh, substitute(l.text, r), l.size, l.bold, l.align);
                y += lh;
            }
            if (bar >= 0)
                barcode(data.rows[r][bar].toString(), x0, y0, w, h);
        }
        if (layout.pages.isEmpty())
            layout.pages.append(Page());
    }

    // An EAN-13 at the foot of a label of the given box; nothing when the code is not one.
    void barcode(const QString& code, double x0, double y0, double w, double h)
    {
        const QString modules = ReportLayout::ean13Modules(code);
        if (modules.isEmpty())
            return;
        const double module = qMin(0.33, w / 105.0);
        const double barH = qMin(12.0, h * 0.3);
        const double bx = x0 + (w - 95 * module) / 2;
        const double by = y0 + h - barH - lineHeight(7);
        for (int m = 0; m < modules.size();) {
            if (modules[m] != u'1') {
                ++m;
                continue;
            }
            int run = 1;
            while (m + run < modules.size() && modules[m + run] == u'1')
                ++run;
            Item it;
            it.kind = Item::Bar;
            it.rect = QRectF(bx + m * module, by, run * module, barH);
            layout.pages.last().items.append(it);
            m += run;
        }
        y = by + barH;
        // The digits under the bars, whichever form the code was given in.
        text(bx, 95 * module, lineHeight(7), ReportLayout::ean13Digits(code), 7, false,
             Qt::AlignHCenter);
    }

    // Bars of the value summed by category, in the order the categories come.
    void chart()
    {
        const int cc = data.columnIndex(t.chart->category);
        const int vc = data.columnIndex(t.chart->value);
        QStringList categories;
        QList<double> values;
        for (int r : order) {
            const QString c = format(data.rows[r][cc], QString());
            qsizetype i = categories.indexOf(c);
            if (i < 0) {
                categories << c;
                values << 0.0;
                i = categories.size() - 1;
            }
            values[i] += data.rows[r][vc].toDouble();
        }
        room(t.chart->height + 20);
        y += 2;
        if (!t.chart->title.isEmpty()) {
            text(left, right - left, lineHeight(11), t.chart->title, 11, true, Qt::AlignHCenter);
            y += lineHeight(11) + 2;
        }
        const double axisX = left + 12;
        const double top = y + lineHeight(7);
        const double base = y + t.chart->height;
        const double maxValue =
            values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
        Item axis;
        axis.kind = Item::Line;
        axis.rect = QRectF(QPointF(axisX, top), QPointF(axisX, base));
        layout.pages.last().items.append(axis);
        line(base);
        const double slot = categories.isEmpty() ? 0 : (right - axisX) / categories.size();
        int labelLines = 1;
        for (int i = 0; i < categories.size(); ++i) {
            const double hgt = maxValue > 0 ? (base - top) * values[i] / maxValue : 0;
            Item b;
            b.kind = Item::Bar;
            b.text = QStringLiteral("#4f81bd");
            b.rect = QRectF(axisX + i * slot + slot * 0.2, base - hgt, slot * 0.6, hgt);
            layout.pages.last().items.append(b);
            y = base - hgt - lineHeight(7);
            text(axisX + i * slot, slot, lineHeight(7), format(values[i], QStringLiteral("0")), 7,
                 false, Qt::AlignHCenter);
            y = base + 0.5;
            // A label too wide for its bar goes on two lines ("décembre" over "2025").
            const QString& label = categories[i];
            const qsizetype space = label.lastIndexOf(u' ');
            if (space > 0 && !fitsEverywhere(label, 7, false, slot)) {
                text(axisX + i * slot, slot, lineHeight(7), label.left(space), 7, false,
                     Qt::AlignHCenter);
                y += lineHeight(7);
                text(axisX + i * slot, slot, lineHeight(7), label.mid(space + 1), 7, false,
                     Qt::AlignHCenter);
                labelLines = 2;
            } else {
                text(axisX + i * slot, slot, lineHeight(7), label, 7, false, Qt::AlignHCenter);
            }
        }
        y = base + labelLines * lineHeight(7) + 4;
    }

    // The rows with their groups' headers and footers, and the total at the end.
    void lines(const Fields& fields)
    {
        QList<QList<Money>> groupSums;
        for (const auto& g : t.groups)
            groupSums.append(QList<Money>(g.sums.size(), Money()));
        QList<Money> totals(t.totalSums.size(), Money());
        // Each group's values of the wrapped columns, each once, in the order they come.
        QList<int> listColumns;
        for (int i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].format == QLatin1String("lignes"))
                listColumns << i;
        QList<QList<QStringList>> groupLists(t.groups.size(), QList<QStringList>(t.columns.size()));
        QList<QVariant> current(t.groups.size());
        const auto hasFooter = [&](int gi) {
            return !t.groups[gi].footer.isEmpty() || !t.groups[gi].sums.isEmpty();
        };
        const auto closeGroups = [&](int from, int lastRow) {
            for (int gi = int(t.groups.size()) - 1; gi >= from; --gi) {
                openLevels = qMin(openLevels, gi);
                if (hasFooter(gi))
                    sumsLine(substitute(t.groups[gi].footer, lastRow), t.groups[gi].sums,
                             groupSums[gi], t.details, t.details ? nullptr : &groupLists[gi]);
                groupSums[gi].fill(Money());
                groupLists[gi].fill(QStringList());
            }
        };
        // The first group level that changes from row a to row b (the number of levels if none).
        const auto firstChange = [&](int a, int b) {
            for (int gi = 0; gi < t.groups.size(); ++gi)
                if (compare(data.rows[a][fields.groups[gi]], data.rows[b][fields.groups[gi]]) != 0)
                    return gi;
            return int(t.groups.size());
        };
        const bool hasTotal = !t.totalText.isEmpty() || !t.totalSums.isEmpty();
        // The room line k needs: itself and the footers (and total) that close after it, so that
        // a footer never starts a page alone.
        const auto lineNeed = [&](int k) {
            if (!t.details || t.columns.isEmpty())
                return 0.0;
            const bool last = k + 1 >= order.size();
            const int closing = last ? 0 : firstChange(order[k], order[k + 1]);
            int footers = last && hasTotal ? 1 : 0;
            for (int gi = closing; gi < t.groups.size(); ++gi)
                footers += hasFooter(gi);
            return rowHeight(order[k], fields) + footers * (rowH + 1.5);
        };
        int previous = -1;
        for (int k = 0; k < order.size(); ++k) {
            if (step && k % 1000 == 0 && !step(k, int(order.size()))) {
                stopped = true;
                return;
            }
            const int r = order[k];
            int changed = -1;
            for (int gi = 0; gi < t.groups.size() && changed < 0; ++gi)
                if (previous < 0 || compare(data.rows[r][fields.groups[gi]], current[gi]) != 0)
                    changed = gi;
            if (changed >= 0) {
                if (previous >= 0)
                    closeGroups(changed, previous);
                // Headers stay with the first line of their group.
                double headers = 0;
                for (int gi = changed; gi < t.groups.size(); ++gi)
                    headers += t.groups[gi].header.isEmpty() ? 0 : rowH + 1;
                if (headers > 0)
                    room(headers + qMax(rowH, lineNeed(k)));
                for (int gi = changed; gi < t.groups.size(); ++gi) {
                    current[gi] = data.rows[r][fields.groups[gi]];
                    groupRow[gi] = r;
                    if (!t.groups[gi].header.isEmpty()) {
                        y += 1;
                        groupHeader(gi, QString());
                    }
                    openLevels = gi + 1;
                }
            }
            // Without columns (a chart alone) the lines take no room.
            if (t.details && !t.columns.isEmpty()) {
                room(lineNeed(k));
                detailLine(r, fields);
            }
            for (int gi = 0; gi < t.groups.size(); ++gi)
                for (int s = 0; s < t.groups[gi].sums.size(); ++s)
                    groupSums[gi][s] +=
                        summand(data.rows[r][data.columnIndex(t.groups[gi].sums[s])]);
            for (int s = 0; s < t.totalSums.size(); ++s)
                totals[s] += summand(data.rows[r][data.columnIndex(t.totalSums[s])]);
            for (const int i : std::as_const(listColumns)) {
                const QString v = format(data.rows[r][fields.columns[i]], QString()).trimmed();
                for (int gi = 0; !v.isEmpty() && gi < t.groups.size(); ++gi)
                    if (!groupLists[gi][i].contains(v))
                        groupLists[gi][i] << v;
            }
            previous = r;
        }
        if (previous >= 0) {
            // A summary's last footers and its total stay together.
            if (hasTotal && !(t.details && !t.columns.isEmpty())) {
                int footers = 0;
                for (int gi = 0; gi < t.groups.size(); ++gi)
                    footers += hasFooter(gi);
                if (footers > 0)
                    room(footers * (rowH + 1.5) + rowH + 1);
            }
            closeGroups(0, previous);
        }
        if (order.isEmpty() && !t.emptyText.isEmpty()) {
            text(left, right - left, rowH, t.emptyText, t.fontSize, false, Qt::AlignLeft);
            y += rowH;
        }
        if (hasTotal)
            sumsLine(substitute(t.totalText, -1), t.totalSums, totals, true);
    }

    // A figure whole in its box: its text shrinks rather than lose a digit. Digits have
    // one width, so figures of the same shape share one measure.
    void figure(double x, double w, const QString& s, bool bold, Qt::Alignment a)
    {
        QString shape = s;
        for (QChar& c : shape)
            if (c.isDigit())
                c = u'0';
        const QString key =
            shape + (bold ? QStringLiteral("|g|") : QStringLiteral("|n|")) + QString::number(w);
        auto it = figureSizes.constFind(key);
        if (it == figureSizes.constEnd()) {
            double size = t.fontSize;
            while (measured && size > kSmallestFigure && !fitsEverywhere(shape, size, bold, w))
                size -= 0.5;
            it = figureSizes.insert(key, size);
        }
        text(x, w, rowH, s, *it, bold, a);
    }

    // The lines of a wrapped column's text, cut between words; one line when it fits.
    QStringList wrappedLines(const QString& s, double w, bool bold = false)
    {
        if (!measured || fitsEverywhere(s, t.fontSize, bold, w))
            return {s};
        QStringList out;
        QString current;
        for (const QString& word : s.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = current.isEmpty() ? word : current + u' ' + word;
            if (current.isEmpty() || fitsEverywhere(longer, t.fontSize, bold, w)) {
                current = longer;
            } else {
                out << current;
                current = word;
            }
        }
        if (!current.isEmpty() || out.isEmpty())
            out << current;
        return out;
    }

    const QList<QStringList>& cellLines(int r, const Fields& fields)
    {
        auto it = wrapped.constFind(r);
        if (it == wrapped.constEnd()) {
            QList<QStringList> cells;
            for (int i = 0; i < t.columns.size(); ++i)
                cells << (t.columns[i].format == QLatin1String("lignes")
                              ? wrappedLines(format(data.rows[r][fields.columns[i]], QString()),
                                             t.columns[i].width)
                              : QStringList());
            it = wrapped.insert(r, cells);
        }
        return *it;
    }

    double rowHeight(int r, const Fields& fields)
    {
        if (!wraps)
            return rowH;
        qsizetype lines = 1;
        for (const QStringList& cell : cellLines(r, fields))
            lines = qMax(lines, cell.size());
        return rowH * double(lines);
    }

    // One row under the columns; a wrapped column's text goes down its own lines.
    void detailLine(int r, const Fields& fields)
    {
        const double h = rowHeight(r, fields);
        double x = left;
        for (int i = 0; i < t.columns.size(); ++i) {
            const ReportTemplate::Column& c = t.columns[i];
            if (wraps && c.format == QLatin1String("lignes")) {
                const double top = y;
                for (const QString& l : cellLines(r, fields)[i]) {
                    text(x, c.width, rowH, l, t.fontSize, false, c.align);
                    y += rowH;
                }
                y = top;
            } else if (isNumberFormat(c.format)) {
                figure(x, c.width, format(data.rows[r][fields.columns[i]], c.format), false,
                       c.align);
            } else {
                text(x, c.width, rowH, format(data.rows[r][fields.columns[i]], c.format),
                     t.fontSize, false, c.align);
            }
            x += c.width;
        }
        if (wraps)
            wrapped.remove(r);
        y += h;
    }

    // Page numbers, once their count is known.
    void pageNumbers()
    {
        for (int p = 0; p < layout.pages.size(); ++p) {
            Item it;
            it.rect = QRectF(left, layout.pageSize.height() - t.margins[2] - lineHeight(8),
                             right - left, lineHeight(8));
            it.text = QStringLiteral("Page %1 / %2").arg(p + 1).arg(layout.pages.size());
            it.size = 8;
            it.align = Qt::AlignRight;
            it.pageNumber = true;
            layout.pages[p].items.append(it);
        }
    }
};

} // namespace

bool ReportLayout::build(const ReportTemplate& t, const QList<ResultTable>& tables,
                         ReportLayout* out, QString* error, const Step& step)
{
    if (tables.isEmpty()) {
        *error = QStringLiteral("%1 : aucune table de données.").arg(t.fileName);
        return false;
    }
    ResultTable data = withDerivedFields(tables.first(), t);
    for (const auto& g : t.groups)
        if (g.list)
            splitLists(data, g.field);
    Fields fields;
    QList<int> order;
    if (!findFields(t, data, &fields, error) || !orderedRows(t, data, fields.groups, &order, error))
        return false;

    PageComposer pages(t, tables, data, order);
    pages.step = step;
    if (t.labels) {
        pages.labels();
    } else {
        pages.newPage();
        if (t.chart)
            pages.chart();
        pages.lines(fields);
    }
    if (pages.stopped) {
        *error = QStringLiteral("%1 : mise en page annulée.").arg(t.fileName);
        return false;
    }
    if (!pages.missing.isEmpty()) {
        *error =
            QStringLiteral("%1 : le champ « %2 » n'existe pas.").arg(t.fileName, pages.missing);
        return false;
    }
    if (!t.labels)
        pages.pageNumbers();
    *out = pages.layout;
    return true;
}

void ReportLayout::numberPages()
{
    for (int p = 0; p < pages.size(); ++p)
        for (Item& it : pages[p].items)
            if (it.pageNumber)
                it.text = QStringLiteral("Page %1 / %2").arg(p + 1).arg(pages.size());
}

QString ReportLayout::toText() const
{
    QString s;
    const auto mm = [](double v) { return QString::number(v, 'f', 1); };
    for (int p = 0; p < pages.size(); ++p) {
        s += QStringLiteral("page %1 (%2 x %3)\n")
                 .arg(p + 1)
                 .arg(mm(pageSize.width()), mm(pageSize.height()));
        for (const Item& it : pages[p].items) {
            if (it.kind == Item::Line) {
                s += QStringLiteral("  ligne %1,%2 %3,%4\n")
                         .arg(mm(it.rect.left()), mm(it.rect.top()), mm(it.rect.right()),
                              mm(it.rect.bottom()));
                continue;
            }
            if (it.kind == Item::Bar) {
                s += QStringLiteral("  barre %1,%2 %3x%4\n")
                         .arg(mm(it.rect.left()), mm(it.rect.top()),
                              QString::number(it.rect.width(), 'f', 2), mm(it.rect.height()));
                continue;
            }
            if (it.kind == Item::Picture) {
                s += QStringLiteral("  image %1,%2 %3x%4\n")
                         .arg(mm(it.rect.left()), mm(it.rect.top()), mm(it.rect.width()),
                              mm(it.rect.height()));
                continue;
            }
            const QString align = it.align & Qt::AlignRight     ? QStringLiteral("droite")
                                  : it.align & Qt::AlignHCenter ? QStringLiteral("centre")
                                                                : QStringLiteral("gauche");
            s += QStringLiteral("  texte %1,%2 %3x%4 %5 %6%7 « %8 »\n")
                     .arg(mm(it.rect.left()), mm(it.rect.top()), mm(it.rect.width()),
                          mm(it.rect.height()), align)
                     .arg(it.size)
                     .arg(it.bold ? QStringLiteral(" gras") : QString(), it.text);
        }
    }
    return s;
}

namespace
{
// Millimetres kept free on each side of a text inside its box.
constexpr double kTextGap = 0.75;

QFont itemFont(const ReportLayout::Item& it, double resolution)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qMax(1, int(it.size * resolution / 72.0)));
    f.setBold(it.bold);
    return f;
}

// The part of a text box the text may use, in device pixels.
QRectF innerBox(const QRectF& r, double k)
{
    // A gap between neighbouring boxes (a right-aligned number beside a text).
    const double gap = qMin(kTextGap * k, r.width() / 4);
    return r.adjusted(gap, 0, -gap, 0);
}

bool fitsEverywhere(const QString& text, double size, bool bold, double widthMm)
{
    ReportLayout::Item it;
    it.text = text;
    it.size = size;
    it.bold = bold;
    for (const double resolution : {72.0, 96.0, 120.0, 144.0, 192.0, 300.0}) {
        const double k = resolution / 25.4;
        const QRectF inner = innerBox(QRectF(0, 0, widthMm * k, 1), k);
        if (QFontMetrics(itemFont(it, resolution))
                .elidedText(text, Qt::ElideRight, int(inner.width())) != text)
            return false;
    }
    return true;
}
} // namespace

QStringList ReportLayout::cutTexts(int page, bool boldOnly, double resolution) const
{
    QStringList cut;
    if (page < 0 || page >= pages.size())
        return cut;
    const double k = resolution / 25.4;
    for (const Item& it : pages[page].items) {
        if (it.kind != Item::Text || it.text.isEmpty() || (boldOnly && !it.bold))
            continue;
        const QRectF inner = innerBox(QRectF(0, 0, it.rect.width() * k, it.rect.height() * k), k);
        const QFontMetrics metrics(itemFont(it, resolution));
        if (metrics.elidedText(it.text, Qt::ElideRight, int(inner.width())) != it.text)
            cut << it.text;
    }
    return cut;
}

namespace
{
// What paint() works out for a text, kept for the other pages: the same names, articles
// and sites come back on every page, and shaping them was most of the PDF's time. A text
// is shaped once per font and width, then drawn as glyphs where drawText() would put it.
struct TextCache {
    struct Key {
        QString text;
        int pixelSize;
        bool bold;
        int width;
        bool operator==(const Key&) const = default;
    };
    struct Shown {
        QString text;      // cut with an ellipsis when too long
        qreal advance = 0; // its width
        // Shaped with its line at (0, 0): empty when drawText() draws it (a text with
        // spaces at an end or control characters, which drawText() lays out its own way).
        QList<QGlyphRun> runs;
        qreal natural = 0;     // the line's natural width, which drawText() clips by
        qreal lineAdvance = 0; // the line's advance, which drawText() aligns by
        qreal height = 0;      // ascent and descent
    };
    friend size_t qHash(const Key& k, size_t seed = 0)
    {
        return qHashMulti(seed, k.text, k.pixelSize, k.bold, k.width);
    }
    QHash<Key, Shown> shown;
    QHash<int, QFont> fonts;

    const QFont& font(const ReportLayout::Item& it, double resolution)
    {
        const int key = qMax(1, int(it.size * resolution / 72.0)) * 2 + (it.bold ? 1 : 0);
        auto f = fonts.find(key);
        if (f == fonts.end())
            f = fonts.insert(key, itemFont(it, resolution));
        return *f;
    }
};

// A text drawText() lays out as a plain line: no spaces at its ends, no control character.
bool plainLine(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

// The line as QPainter::drawText() shapes a single line of text, kept as glyph runs.
void shape(TextCache::Shown& shown, const QFont& font)
{
    if (!plainLine(shown.text))
        return;
    QTextLayout layout(shown.text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    const bool single = !layout.createLine().isValid();
    layout.endLayout();
    if (!single)
        return;
    shown.runs = line.glyphRuns();
    shown.natural = line.naturalTextWidth();
    shown.lineAdvance = line.horizontalAdvance();
    shown.height = line.ascent() + line.descent();
}

void paintPage(const ReportLayout::Page& page, QPainter& painter, double resolution,
               TextCache& cache)
{
    const double k = resolution / 25.4;
    for (const ReportLayout::Item& it : page.items) {
        using Item = ReportLayout::Item;
        const QRectF r(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                       it.rect.height() * k);
        if (it.kind == Item::Line) {
            painter.setPen(QPen(Qt::black, qMax(1.0, 0.2 * k)));
            painter.drawLine(r.topLeft(), r.bottomRight());
            continue;
        }
        if (it.kind == Item::Bar) {
            painter.fillRect(r, it.text.isEmpty() ? QColor(Qt::black) : QColor(it.text));
            continue;
        }
        if (it.kind == Item::Picture) {
            QImage image;
            if (image.loadFromData(it.picture)) {
                const QSizeF fitted = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                painter.drawImage(QRectF(r.topLeft() + QPointF((r.width() - fitted.width()) / 2,
                                                               (r.height() - fitted.height()) / 2),
                                         fitted),
                                  image);
            }
            continue;
        }
        const QFont& font = cache.font(it, resolution);
        if (painter.font() != font)
            painter.setFont(font);
        painter.setPen(Qt::black);
        // What is too long is cut with an ellipsis inside its own box.
        const QRectF inner = innerBox(r, k);
        const TextCache::Key key{it.text, font.pixelSize(), it.bold, int(inner.width())};
        auto shown = cache.shown.find(key);
        if (shown == cache.shown.end()) {
            TextCache::Shown made;
            made.text = it.text;
            shape(made, painter.font());
            // A line that fits is its own cut text: measured by its shaping, as
            // elidedText() and horizontalAdvance() would measure it again.
            if (!made.runs.isEmpty() && made.lineAdvance <= key.width) {
                made.advance = made.lineAdvance;
            } else {
                const QFontMetricsF metrics(painter.font(), painter.device());
                made = {};
                made.text = painter.fontMetrics().elidedText(it.text, Qt::ElideRight, key.width);
                made.advance = metrics.horizontalAdvance(made.text);
                shape(made, painter.font());
            }
            shown = cache.shown.insert(key, made);
        }
        // The box clips only what could leave it: the cut text fits its width.
        const bool clip =
            shown->advance > inner.width() || painter.fontMetrics().height() > inner.height();
        if (!shown->runs.isEmpty()) {
            // Where drawText() puts the line: centred in height, aligned in width, and
            // clipped to the box when it leaves it.
            const qreal y = (inner.height() - shown->height) / 2;
            const auto offset = [&](qreal width) {
                return (it.align & Qt::AlignRight)     ? inner.width() - width
                       : (it.align & Qt::AlignHCenter) ? (inner.width() - width) / 2
                                                       : 0;
            };
            const bool leaves = !inner.contains(QRectF(
                inner.x() + offset(shown->natural), inner.y() + y, shown->natural, shown->height));
            if (clip || leaves) {
                painter.save();
                painter.setClipRect(inner);
            }
            const QPointF at(inner.x() + offset(shown->lineAdvance), inner.y() + y);
            for (const QGlyphRun& run : std::as_const(shown->runs))
                painter.drawGlyphRun(at, run);
            if (clip || leaves)
                painter.restore();
            continue;
        }
        if (clip) {
            painter.save();
            painter.setClipRect(inner);
        }
        painter.drawText(inner, int(it.align | Qt::AlignVCenter) | Qt::TextSingleLine, shown->text);
        if (clip)
            painter.restore();
    }
}
} // namespace

void ReportLayout::paint(int page, QPainter& painter, double resolution) const
{
    if (page < 0 || page >= pages.size())
        return;
    TextCache cache;
    paintPage(pages[page], painter, resolution, cache);
}

bool ReportLayout::writePdf(const QString& path, QString* error, const QString& title,
                            const std::function<bool(int page)>& beforePage) const
{
    // QPdfWriter writes a file by name: write beside the target, then rename over it.
    const QFileInfo target(path);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".rapport-XXXXXX.pdf")));
    if (!temp.open()) {
        *error = QStringLiteral("Le PDF « %1 » ne peut pas être écrit : %2")
                     .arg(path, FailureText::french(temp.errorString()));
        return false;
    }
    temp.close();
    {
        QPdfWriter pdf(temp.fileName());
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      pageSize.width() > pageSize.height() ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0)));
        pdf.setTitle(title.isEmpty() ? QStringLiteral("Rapport") : title);
        QPainter painter;
        TextCache cache;
        if (!painter.begin(&pdf)) {
            *error = QStringLiteral("Le PDF « %1 » ne peut pas être écrit.").arg(path);
            return false;
        }
        for (int p = 0; p < pages.size(); ++p) {
            if (beforePage && !beforePage(p)) {
                painter.end();
                *error = QStringLiteral("Écriture du PDF « %1 » annulée.").arg(path);
                return false;
            }
            if (p > 0)
                pdf.newPage();
            paintPage(pages[p], painter, 300, cache);
        }
        if (!painter.end()) {
            *error = QStringLiteral("Le PDF « %1 » ne peut pas être écrit.").arg(path);
            return false;
        }
    }
    // QPdfWriter does not report a failed write: a complete PDF ends with its trailer.
    QFile written(temp.fileName());
    bool complete = written.open(QIODevice::ReadOnly) && written.size() > 0;
    if (complete) {
        written.seek(qMax<qint64>(0, written.size() - 1024));
        complete = written.readAll().contains("%%EOF");
        written.close();
    }
    if (!complete) {
        *error = QStringLiteral("Le PDF « %1 » n'a pas pu être écrit en entier (disque plein ?).")
                     .arg(path);
        return false;
    }
    // rename() replaces the target in one step: never a moment without a file.
    if (::rename(QFile::encodeName(temp.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("Le PDF « %1 » ne peut pas être écrit : %2")
                     .arg(path, FailureText::ofErrno(errno));
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}
