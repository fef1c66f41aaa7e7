/*
 * Edits the sizes of a family in table Tailles through two recordsets: the families, and the sizes
 * of the current family ordered by Ordre then NoTaille. The sizes recordset is built from the
 * current family's number at construction and by ChargerTailles, and reloaded after each change on
 * the changed size or a fallback row. Adding and renaming check for duplicates ignoring case and
 * blanks before writing, and turn a database failure into the same refusal. "T.U." cannot be
 * renamed or deleted, and a size in use cannot be deleted. A move renumbers the whole family's
 * Ordre in one transaction. sizeKey and sizeText filter what is typed into the size field.
 */
#include "SizeCatalogue.h"

#include "core/AppException.h"
#include "core/AppSettings.h"
#include "core/Refusal.h"
#include "core/Ui.h"
#include "core/db/Database.h"
#include "core/db/Recordset.h"
#include "core/db/RowHelpers.h"
#include "core/db/SqlDialect.h"

namespace
{
// Matched after trimming and ignoring case, so " t.u. " counts as the single size.
const QString kSingleSize = QStringLiteral("T.U.");

bool isSingleSize(const QString& taille)
{
    return taille.trimmed().compare(kSingleSize, Qt::CaseInsensitive) == 0;
}

QString sizesOf(qint64 family)
{
    // Sizes with the same order keep one order: their numbers.
    return QStringLiteral("Tailles where NoFamille=") + Sql::Number(family) +
           QStringLiteral(" order by Ordre, NoTaille");
}
} // namespace

// m_sizes is built in the body, once m_families is open, because its query needs the current
// family.
SizeCatalogue::SizeCatalogue(Database& db, Ui& ui, const AppSettings&)
    : m_db(db), m_ui(ui), m_families(std::make_unique<Recordset>(db, QStringLiteral("Familles")))
{
    m_sizes = std::make_unique<Recordset>(db, sizesOf(currentFamily()));
}

SizeCatalogue::~SizeCatalogue() = default;

// 0 stands for no current record; callers treat it as "nothing to act on".
qint64 SizeCatalogue::currentFamily() const
{
    if (m_families->isBOF() || m_families->isEOF())
        return 0;
    return m_families->value(QStringLiteral("NoFamille")).toLongLong();
}

qint64 SizeCatalogue::currentSize() const
{
    if (m_sizes->isBOF() || m_sizes->isEOF())
        return 0;
    return m_sizes->value(QStringLiteral("NoTaille")).toLongLong();
}

QString SizeCatalogue::tailleCourante() const
{
    if (m_sizes->isBOF() || m_sizes->isEOF())
        return QString();
    return m_sizes->value(QStringLiteral("Taille")).toString();
}

void SizeCatalogue::refused(const QString& text)
{
    throw Refusal(text, Ui::Icon::Warning, QStringLiteral("Erreur"));
}

void SizeCatalogue::ChargerTailles()
{
    // With no family at all, the previous sizes recordset is kept.
    if (m_families->RecordCount() == 0)
        return;
    m_sizes = std::make_unique<Recordset>(m_db, sizesOf(currentFamily()));
}

void SizeCatalogue::reloadSizes(qint64 noTaille, int fallbackRow)
{
    RowHelpers::reload(*m_sizes, QStringLiteral("NoTaille"), noTaille, fallbackRow);
}

bool SizeCatalogue::TailleExiste(const QString& taille, qint64 except)
{
    // Both sides are upper-cased, and the stored text is trimmed, to match the rule in the header.
    return RowHelpers::count(m_db,
                             QStringLiteral("SELECT COUNT(*) FROM Tailles WHERE NoFamille = ? AND "
                                            "UPPER(LTRIM(RTRIM(Taille))) = UPPER(?) AND "
                                            "NoTaille <> ?"),
                             {currentFamily(), RowHelpers::name(taille), except}) > 0;
}

QString SizeCatalogue::Utilisation(qint64 noTaille)
{
    const qint64 articles = RowHelpers::count(
        m_db, QStringLiteral("SELECT COUNT(*) FROM ArticleEnStock WHERE Taille = ?"), {noTaille});
    const qint64 salaries = RowHelpers::count(
        m_db,
        QStringLiteral(
            "SELECT COUNT(*) FROM Utilisateurs WHERE TailleChaussure = ? OR TailleMain = ?"),
        {noTaille, noTaille});
    return RowHelpers::usageText(
        {{articles, "article", "articles"}, {salaries, "salarié", "salariés"}}, true);
}

QString SizeCatalogue::AjouterTaille(const QString& texte)
{
    // An empty normalised name or no current family returns the text unchanged, with nothing
    // written.
    const QString taille = RowHelpers::name(texte);
    const qint64 family = currentFamily();
    if (taille.isEmpty() || family == 0)
        return texte;
    const QString duplicate =
        QStringLiteral("La taille ") + taille + QStringLiteral(" existe déjà !");
    // Checked first for a clear refusal; the catch below covers a duplicate written by someone
    // else in between.
    if (TailleExiste(taille))
        refused(duplicate);
    try {
        const ResultTable last = m_db.queryNative(
            QStringLiteral("SELECT MAX(Ordre) FROM Tailles WHERE NoFamille = ?"), {family});
        // One past the family's highest order. With no size, MAX gives null, read as 0, so the
        // first size gets 1; with a maximum of 4, the new size gets 5.
        const double ordre =
            (last.rows.isEmpty() ? 0.0 : last.rows.first().value(0).toDouble()) + 1;
        m_db.executeNative(
            QStringLiteral("INSERT INTO Tailles (Taille, Ordre, NoFamille) VALUES (?, ?, ?)"),
            {taille, qint64(ordre), family});
        const qint64 no = m_db.lastInsertId().toLongLong();
        // The fallback row is the count before reloading, which is the end of the list.
        reloadSizes(no, m_sizes->RecordCount());
        return tailleCourante();
    } catch (const AppException& e) {
        // Another workstation added the same size meanwhile.
        Database::rethrowRefused(e, duplicate);
    }
}

QString SizeCatalogue::ModifierTaille(const QString& texte)
{
    const qint64 no = currentSize();
    if (no == 0)
        return texte;
    // Read before the question, so answering No puts the stored name back in the field.
    const QString stored = tailleCourante();
    if (isSingleSize(stored))
        refused(QStringLiteral("Modification non autorisée !"));
    if (m_ui.message(QStringLiteral("Cette modification une incidence sur les tailles des "
                                    "salariés.\r\nEtes vous sûr ?"),
                     QStringLiteral("Attention!"), Ui::Icon::Warning,
                     Ui::Buttons::YesNo) != Ui::Answer::Yes)
        return stored;
    const QString taille = RowHelpers::name(texte);
    if (taille.isEmpty())
        return texte;
    const QString duplicate = QStringLiteral("Cette taille existe déjà, opération annulée !");
    // Taken before the write, so the reload can fall back to the same position.
    const int row = m_sizes->position();
    if (TailleExiste(taille, no))
        refused(duplicate);
    try {
        m_db.executeNative(QStringLiteral("UPDATE Tailles SET Taille = ? WHERE NoTaille = ?"),
                           {taille, no});
        reloadSizes(no, row);
        return tailleCourante();
    } catch (const AppException& e) {
        // The list is reloaded so it matches the database; a failure of that reload is swallowed
        // so the original error is the one reported.
        try {
            reloadSizes(no, row);
        } catch (const AppException&) {
        }
        Database::rethrowRefused(e, duplicate);
    }
}

void SizeCatalogue::SupprimerTaille()
{
    const qint64 no = currentSize();
    if (no == 0)
        return;
    const QString notAllowed = QStringLiteral("Suppression non autorisé !");
    const QString taille = tailleCourante();
    if (isSingleSize(taille))
        refused(notAllowed);
    const int row = m_sizes->position();
    // Any use by an article or a user blocks the deletion, and the refusal names the uses.
    const QString used = Utilisation(no);
    if (!used.isEmpty())
        refused(notAllowed + QStringLiteral("\r\n") + taille + QStringLiteral(" est ") + used +
                QStringLiteral("."));
    try {
        m_db.executeNative(QStringLiteral("DELETE FROM Tailles WHERE NoTaille = ?"), {no});
    } catch (const AppException& e) {
        // The list is read again whether the deletion went through or not.
        try {
            // No size to find, so the list lands on the row where the deleted size was.
            reloadSizes(0, row);
        } catch (const AppException&) {
        }
        Database::rethrowRefused(e, notAllowed);
    }
    reloadSizes(0, row);
}

void SizeCatalogue::DeplacerTaille(int direction)
{
    const qint64 no = currentSize();
    const qint64 family = currentFamily();
    if (no == 0 || family == 0 || direction == 0)
        return;
    try {
        {
            // The transaction's scope closes before the reload, so the list is read after the
            // commit.
            Database::Transaction tx(m_db);
            // Numbered 1..n in the list's order first, so that equal or empty orders swap.
            const ResultTable rows =
                m_db.queryNative(QStringLiteral("SELECT NoTaille FROM Tailles WHERE NoFamille = ? "
                                                "ORDER BY Ordre, NoTaille"),
                                 {family});
            QList<qint64> order;
            for (const auto& r : rows.rows)
                order << r.value(0).toLongLong();
            const int n = int(order.size());
            const int from = int(order.indexOf(no));
            // With fewer than two sizes, or a size no longer in the family, it returns with no
            // update, no commit and no reload.
            if (n < 2 || from < 0)
                return;
            // Wraps around. With n = 4, from 0 going back gives (−1 % 4 + 4) % 4 = 3; from 3 going
            // forward gives 0.
            const int to = ((from + (direction > 0 ? 1 : -1)) % n + n) % n;
            order.swapItemsAt(from, to);
            // Every size is rewritten 1..n, so earlier duplicate or empty orders become distinct.
            for (int i = 0; i < n; ++i)
                m_db.executeNative(
                    QStringLiteral("UPDATE Tailles SET Ordre = ? WHERE NoTaille = ?"),
                    {qint64(i + 1), order[i]});
            tx.commit();
        }
        reloadSizes(no, 0);
    } catch (const AppException&) {
        try {
            reloadSizes(no, 0);
        } catch (const AppException&) {
        }
        // Rethrows the original error after the reload attempt.
        throw;
    }
}

QString SizeCatalogue::sizeKey(QChar typed, const QString& decimalSeparator)
{
    // Control characters such as backspace pass through so the field's editing keys keep working.
    if (typed.unicode() < 32)
        return QString(typed);
    // A full stop enters only as a comma, when the decimal separator is a comma; otherwise it is
    // dropped. Typing "42.5" gives "42,5" with ",", and "425" with ".".
    if (typed == u'.')
        return decimalSeparator == QLatin1String(",") ? QStringLiteral(",") : QString();
    const char16_t c = typed.unicode();
    // Only ASCII letters, digits and the comma enter; accented letters and other signs are
    // dropped.
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
        c == u',')
        return QString(typed);
    return QString();
}

QString SizeCatalogue::sizeText(const QString& typed, const QString& decimalSeparator)
{
    QString kept;
    for (const QChar c : typed)
        if (c.unicode() >= 32)
            kept += sizeKey(c, decimalSeparator);
    return kept;
}
