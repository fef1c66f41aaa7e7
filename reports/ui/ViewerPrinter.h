#pragma once

#include "core/ui/ReportPrinter.h"

class Database;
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

    // The pages through the print dialog, turned as they are.
    static void printThroughDialog(int pageCount, const QSizeF& pageSize,
                                   const std::function<void(int, QPainter&, int)>& paint,
                                   QWidget* parent);

private:
    Database& m_db;
    Ui& m_ui;
    const AppSettings& m_settings;
    Session& m_session;
};
