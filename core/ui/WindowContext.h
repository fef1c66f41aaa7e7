#pragma once

#include "core/db/Database.h"

class ArticlePicker;
class ReportPrinter;
class Ui;
struct AppSettings;
struct Session;

// What a window is given: the main window's connection, the Ui of its questions, the
// settings read once, the session, and the services through which it reaches another
// module's windows (a report printed, an article picked).
struct WindowContext {
    Database& db;
    Ui& ui;
    const AppSettings& settings;
    Session& session;
    ReportPrinter& reports;
    ArticlePicker& articles;
    // A connection of its own, for reading beside the interface (empty: none).
    Database::Connector connector = {};
};
