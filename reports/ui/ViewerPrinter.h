#pragma once

#include "core/ui/ReportPrinter.h"

class Database;
class QPrinter;
class Ui;
struct AppSettings;
struct Session;

// The report printer of the program: each request opens the report viewer (FenCrystalRep)
// on the connection, settings and session it was made with.
class ViewerPrinter : public ReportPrinter
{
public:
    ViewerPrinter(Database& db, Ui& ui, const AppSettings& settings, Session& session);

    bool preview(const ReportRequest& request, QWidget* parent) override;
    bool writePdf(const ReportRequest& request, const QString& file) override;
    QString mailPdf(const QString& file, const QString& to, const QString& subject,
                    const QString& body = QString()) override;
    void printPages(int pageCount, const QSizeF& pageSize,
                    const std::function<void(int, QPainter&, int)>& paint,
                    QWidget* parent) override;

    // The pages through the print dialog, turned as they are; the range chosen is printed.
    static void printThroughDialog(int pageCount, const QSizeF& pageSize,
                                   const std::function<void(int, QPainter&, int)>& paint,
                                   QWidget* parent);
    // The print dialog over the printer, pages 1 to pageCount offered; false if dismissed.
    static bool askPrinter(QPrinter& printer, int pageCount, const QSizeF& pageSize,
                           QWidget* parent);
    // The pages (from 0) of the range the printer was given: all of them when none.
    static QList<int> chosenPages(const QPrinter& printer, int pageCount);

private:
    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    Session& m_session;
};
