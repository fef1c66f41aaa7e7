#pragma once

#include <QString>

// What the program learns while it runs, shared by the windows that need it: set by
// the main window when it loads, the e-mail also by the report viewer's panel. The
// settings read from automat.ini stay as they were read.
struct Session {
    QString ReportFolder;
    QString CompanyEmail;
};
