#pragma once

#include "ReportTemplate.h"
#include "core/db/ResultTable.h"

#include <QList>
#include <QRectF>
#include <functional>

class QPainter;

// The laid-out report: every text and line of every page, in millimetres. One layout
// serves the screen, the printer and the PDF, and is written as text for the tests.
struct ReportLayout {
    struct Item {
        enum Kind { Text, Line, Bar, Picture } kind = Text;
        QRectF rect; // Text: its box; Line: from topLeft to bottomRight
        QString text;
        double size = 9;
        bool bold = false;
        Qt::Alignment align = Qt::AlignLeft;
        QByteArray picture;      // Picture: the image file's bytes
        bool pageNumber = false; // "Page n / N"
    };
    struct Page {
        QList<Item> items;
    };

    QSizeF pageSize; // mm
    QList<Page> pages;

    // Lays out the template over its tables (in the template's order; table 1 is the
    // data). False with a message naming the template when a field does not exist.
    // Table 1 with the fields a template may name without a table holding them: MoisAnnee
    // (the month of LaDate, with its year when the lines span two years) and Valeur
    // (Quantite x PrixAchatUnit, in cents).
    static ResultTable withDerivedFields(const ResultTable& data, const ReportTemplate& t);
    // step, when given, is told the lines laid out of how many, every thousand lines, and
    // stops the layout by answering false (the error then says it was cancelled).
    using Step = std::function<bool(int done, int total)>;
    static bool build(const ReportTemplate& t, const QList<ResultTable>& tables, ReportLayout* out,
                      QString* error, const Step& step = {});

    // "Page n / N" again over the whole document, after layouts were put end to end.
    void numberPages();

    QString toText() const;
    // The 95 modules ('1' black) of an EAN-13 code given as 13 digits or as the
    // 15-character barcode-font text; empty when it is neither.
    static QString ean13Modules(const QString& code);
    // The 13 digits of a code given as digits or as the barcode-font text; empty otherwise.
    static QString ean13Digits(const QString& code);
    // The texts of a page that paint() would cut with an ellipsis at that resolution;
    // boldOnly: only the captions, titles and totals, which are never meant to be cut.
    QStringList cutTexts(int page, bool boldOnly, double resolution) const;
    // Paints one page; resolution: device pixels per inch.
    void paint(int page, QPainter& painter, double resolution) const;
    // Writes the PDF through a temporary file renamed at the end.
    // Written beside the target and renamed over it once complete: on any failure (a full
    // disk included) the previous file stays.
    // beforePage, when given, is told each page about to be written (from 0) and stops the
    // writing by answering false: the previous file stays, and the error says so.
    bool writePdf(const QString& path, QString* error, const QString& title = QString(),
                  const std::function<bool(int page)>& beforePage = {}) const;
};
