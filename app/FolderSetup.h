#pragma once

#include <QString>

class Ui;

// The first start on an application folder without its automat.ini: the program says so
// and offers to prepare it (a demonstration or an empty base) or to name the folder of a
// workstation already prepared, instead of looking for a server that the defaults name.
class FolderSetup
{
public:
    // templates: the folder of the installed report templates (may not exist).
    FolderSetup(Ui& ui, QString folder, QString templates);

    // A folder is prepared when it holds automat.ini.
    static bool isPrepared(const QString& folder);
    // The report templates that come with the program: installed beside it in
    // ../share/automat/rpt.
    static QString installedTemplates();
    // What the user reads first (also written on standard error).
    static QString notPreparedText(const QString& folder);

    // Asks what to do and does it: the folder the run goes on with, or the empty text when
    // the program must end.
    QString offer();

    // Prepares the folder: created, the templates copied into "RPT SQL", a new base
    // "base.sqlite" (with the demonstration data or empty), automat.ini naming it, and
    // the error log. Throws AppException; a folder already prepared is refused.
    static void prepare(const QString& folder, const QString& templates, bool demo);

private:
    QString chooseExisting();

    Ui& m_ui;
    QString m_folder;
    QString m_templates;
};
