#pragma once

#include "reports/PdfMailer.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QPrinter;
class QScrollArea;
class QSpinBox;
class Database;
class Ui;
struct AppSettings;
struct Session;

// The report viewer: opens a template of the report folder, attaches its data as the
// system does, writes the title and the period into InfoEtat, shows the pages, prints
// them, and mails the report as a PDF to the address typed above it.
class FenCrystalRep : public QDialog
{
    Q_OBJECT
public:
    FenCrystalRep(Database& db, Ui& ui, const AppSettings& settings, Session& session,
                  QWidget* parent = nullptr);
    ~FenCrystalRep() override;

    // The period of the report window (dd/mm/yyyy texts), printed in InfoEtat.Periode.
    QString TextDebut;
    QString TextFin;
    // The rows of table 1 for the other data sources, as the caller read them (the
    // machine sheets read theirs inside their transaction); read from the table when unset.
    std::optional<ResultTable> DataRows;

    // The template of that name in the report folder of the session (or the application's);
    // throws AppException when it is missing or unreadable.
    static ReportTemplate loadTemplate(const AppSettings& settings, const Session& session,
                                       const QString& UnNom);
    // False after showing description & " " & number: the caller then closes the window.
    bool ImprimerEtat2(const QString& UnNom, const QString& ASelectionFormula,
                       const QString& TitreRep, const QString& Table);

    const ReportLayout& layout() const { return m_layout; }
    int currentPage() const { return m_page; }
    void setPage(int page);
    void setZoom(double zoom);
    // The zoom that makes the page as wide as the view; kept while the window is resized.
    void fitWidth();
    bool fitsWidth() const { return m_fitWidth; }

    // "  Envoie fichier PDF": the report as a PDF named after its title, written in the
    // temporary folder, to the addresses typed; a send is confirmed.
    void CmdEmail_Click();
    // The PDF of the last send.
    const QString& pdfPath() const { return m_pdfPath; }
    // Prints through the print dialog.
    void print();
    // Any laid-out report through the print dialog, turned as its pages are: the range
    // chosen, printed on a worker thread.
    static void printLayout(const ReportLayout& layout, QWidget* parent);
    // The pages (from 0) printed on a worker thread while parent shows which one out of
    // how many, with "Annuler" (the job is then aborted). False when cancelled or failed.
    static bool printInBackground(QPrinter& printer, const ReportLayout& layout,
                                  const QList<int>& pages, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    QLayout* buildMail();
    QLayout* buildPages();
    void wireKeys();
    void buildView();
    void arrange(QLayout* mail, QLayout* pages);
    void refreshPage();
    void applyFitWidth();
    // The typed address, kept for the next viewer only when it is one.
    void keepAddress();
    // Writes the report to path on a worker thread behind a progress dialog (page n of
    // N) with "Annuler": a long report does not freeze the window. False when cancelled;
    // throws when the file cannot be written.
    bool writePdfInBackground(const QString& path);
    // The layout of a long report made on a worker thread, with progress and "Annuler";
    // false when cancelled; a layout that fails throws.
    bool layOutInBackground(const ReportTemplate& t, const QList<ResultTable>& tables);
    // From this many lines, a report is laid out on a worker thread.
    static constexpr qsizetype kLinesLaidOutAside = 20000;
    // Sends m_pdfPath by SMTP on a worker thread behind a progress dialog with "Annuler".
    PdfMailer::Result sendInBackground(PdfMailer& mailer, const QString& to,
                                       const QString& subject);

    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    Session& m_session;
    ReportLayout m_layout;
    QString m_title;
    QString m_pdfPath;
    // The viewer lost the focus to another window of the program (not to a dialog of its
    // own): coming back proposes the company address again.
    bool m_leftForAnotherWindow = false;
    int m_page = 0;
    double m_zoom = 1.0;
    bool m_fitWidth = false;
    QLineEdit* m_email;
    QPushButton* m_send;
    QLabel* m_pageLabel;
    QSpinBox* m_pageBox;
    QComboBox* m_zoomBox;
    QScrollArea* m_scroll;
    QWidget* m_view;
};
