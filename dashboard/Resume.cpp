/*
 * Builds the daily digest from a single dashboard reading. make reads the day's data once and
 * bundles it with the connection and the date in a Sources. It then calls each function of
 * kSections in order, and each one returns a titled Section of text lines. Digest::text lays the
 * sections out as plain text with dashed underlines, and writePdf prints that same text into an A4
 * PDF through a QSaveFile.
 */
#include "Resume.h"

#include "core/FailureText.h"
#include "core/Periode.h"
#include "core/db/Database.h"
#include "stock/PropositionCommande.h"

#include <QFont>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace Resume
{

namespace
{

QString machineName(const MachineInfo& m)
{
    // The location is trimmed so that padding from the record does not end up inside the
    // parentheses.
    return QStringLiteral("Machine %1 (%2)").arg(m.NoMachine).arg(m.Location.trimmed());
}

Section silentMachines(Sources& s)
{
    Section section{QStringLiteral("Machines silencieuses"), {}};
    for (const Previsions::MachineForecast& m : s.data.forecast.machines) {
        // Only machines flagged silent are listed. The last part says no file was received when
        // lastFile is empty, and gives the file's date only when lastFileDate is valid.
        if (!m.silent)
            continue;
        section.lines << QStringLiteral("%1 : %2 (dernière vente le %3) ; %4")
                             .arg(machineName(m.machine), m.silenceText(),
                                  m.lastSale.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                                  m.lastFile.isEmpty() ? QStringLiteral("aucun fichier reçu")
                                  : m.lastFileDate.isValid()
                                      ? QStringLiteral("dernier fichier %1 du %2")
                                            .arg(m.lastFile, Periode::dateText(m.lastFileDate))
                                      : QStringLiteral("dernier fichier %1").arg(m.lastFile));
    }
    return section;
}

Section emptySoon(Sources& s)
{
    // The dashboard's round of the same day: the same machines.
    const QDate horizon = Previsions::horizon(s.today);
    Section section{QStringLiteral("Machines ") + Previsions::horizonText(horizon), {}};
    const QList<int> round = s.data.forecast.emptyBy(horizon);
    for (const Previsions::MachineForecast& m : s.data.forecast.machines) {
        // This check comes before the round test, so a machine with no computable empty date is
        // listed even when it is not in the round.
        if (!m.nonCalculable.isEmpty()) {
            // Nothing says when it runs out: said, not left out.
            section.lines << QStringLiteral("%1 : %2").arg(machineName(m.machine), m.nonCalculable);
            continue;
        }
        // Every other machine appears only if emptyBy(horizon) named it.
        if (!round.contains(m.machine.NoMachine))
            continue;
        const Previsions::ArticleForecast* first = m.first();
        QString line = QStringLiteral("%1 : vide le %2 (%3 %4)")
                           .arg(machineName(m.machine), m.videLeText())
                           .arg(m.reference)
                           .arg(first ? first->designation : QString());
        // What to bring: the units to bring of its refill sheet, by article.
        QMap<int, std::pair<int, QString>> bring;
        // Quantities are summed per reference over every refill sheet and line of this machine,
        // and the designation kept is the last one seen. For example, two lines for reference 12
        // with 3 and 2 to bring give "5 x 12 …". QMap keeps the references in ascending order.
        for (const MachineRefill& r : s.data.machines)
            if (r.machine.NoMachine == m.machine.NoMachine)
                for (const RefillLine& l : r.lines)
                    if (l.toBring() > 0) {
                        bring[l.reference].first += l.toBring();
                        bring[l.reference].second = l.designation;
                    }
        QStringList items;
        // trimmed drops the trailing space left when a designation is empty.
        for (auto it = bring.cbegin(); it != bring.cend(); ++it)
            items << QStringLiteral("%1 x %2 %3")
                         .arg(it->first)
                         .arg(it.key())
                         .arg(it->second)
                         .trimmed();
        line += items.isEmpty()
                    ? QStringLiteral(" ; rien à apporter")
                    : QStringLiteral(" ; à apporter : ") + items.join(QStringLiteral(", "));
        section.lines << line;
    }
    return section;
}

Section alerts(Sources& s)
{
    Section section{QStringLiteral("Articles sous le niveau d'alerte"), {}};
    for (const TableauDeBord::AlertArticle& a : s.data.alerts)
        section.lines << QStringLiteral("%1 %2 : stock global %3, alerte %4")
                             .arg(a.reference)
                             .arg(a.designation)
                             .arg(a.global)
                             .arg(a.alert);
    return section;
}

Section proposals(Sources& s)
{
    Section section{QStringLiteral("Propositions de commande en attente"), {}};
    // This is the only section that queries the database itself rather than reading s.data: the
    // proposal is recomputed for today.
    PropositionCommande p(s.db);
    p.calculer(s.today);
    // One line per supplier, where a supplier with an empty company name is shown as "Sans
    // fournisseur".
    for (const PropositionCommande::Fournisseur& f : p.fournisseurs())
        section.lines << QStringLiteral("%1 : %2 article(s), %3 €")
                             .arg(f.societe.isEmpty() ? QStringLiteral("Sans fournisseur")
                                                      : f.societe)
                             .arg(f.lignes.size())
                             .arg(f.total().text());
    return section;
}

Section lateOrders(Sources& s)
{
    Section section{QStringLiteral("Commandes fournisseurs en retard"), {}};
    // Only orders that enRetard reports as late on today are listed.
    for (const CommandesFournisseur::Commande& c : s.data.commandes)
        if (c.enRetard(s.today))
            section.lines << QStringLiteral("n° %1 %2 : commandée le %3, prévue le %4 (%5)")
                                 .arg(c.numero)
                                 .arg(c.societe, Periode::dateText(c.date),
                                      Periode::dateText(c.prevue), c.etat);
    return section;
}

// The digest, in order.
const SectionMaker kSections[] = {silentMachines, emptySoon, alerts, proposals, lateOrders};

} // namespace

QString Digest::subject() const
{
    return QStringLiteral("Résumé automat du %1").arg(Periode::dateText(today));
}

QString Digest::text() const
{
    // The subject heads the text, followed by a blank line.
    QStringList out{subject(), QString()};
    for (const Section& s : sections) {
        // The underline has as many dashes as the title has UTF-16 code units; the fixed-pitch PDF
        // font keeps the two the same width.
        out << s.title << QString(s.title.size(), u'-');
        // An empty section still prints its title, followed by "Rien à signaler.".
        if (s.lines.isEmpty())
            out << QStringLiteral("Rien à signaler.");
        for (const QString& l : s.lines)
            out << QStringLiteral("- ") + l;
        // A blank line separates each section from the next.
        out << QString();
    }
    return out.join(u'\n');
}

bool Digest::writePdf(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file, and the target is replaced only by commit, so a
    // failure leaves any existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Le fichier « %1 » ne peut pas être écrit : %2")
                     .arg(path, FailureText::french(file.errorString()));
        return false;
    }
    {
        // The writer and document live in this block, so both are destroyed before commit is
        // called.
        QPdfWriter writer(&file);
        writer.setTitle(subject());
        writer.setCreator(QStringLiteral("automat"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        QTextDocument doc;
        // A fixed pitch keeps the titles' underlines, and has no ligature: the text copied
        // from the PDF is the text written.
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setPointSizeF(9);
        doc.setDefaultFont(font);
        doc.setPlainText(text());
        doc.print(&writer);
    }
    if (!file.commit()) {
        *error = QStringLiteral("Le fichier « %1 » ne peut pas être écrit : %2")
                     .arg(path, FailureText::french(file.errorString()));
        return false;
    }
    return true;
}

Digest make(Database& db, const QDate& today, const Previsions::Rules& rules)
{
    // The digest says nothing of the consumption: not read.
    const TableauDeBord::Data data = TableauDeBord::readForVisit(db, today, rules);
    // Sources holds references to data and db, so it is valid only while make runs.
    Sources sources{db, data, today};
    Digest d;
    d.today = today;
    // The order of kSections is the order of the sections in the text and the PDF.
    for (SectionMaker make : kSections)
        d.sections.append(make(sources));
    return d;
}

} // namespace Resume
