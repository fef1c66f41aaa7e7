#pragma once

#include "core/ui/WindowContext.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class CataloguePicker;
class Database;
class FrmConfigMachine;
class FrmPrincipal;
class FrmStock;
class FrmVente;
class Ui;
class ViewerPrinter;
struct AppSettings;
struct Session;

// The composition root: the registry of the program's windows. Each window is
// registered under a name (its command of FrmPrincipal::commands() when a button or a
// menu entry opens it) with a factory and an opener. A window added with add<>() is
// made on first use, owned here once, and reached by the other windows through get<>()
// (the article picker); one added with addModal<>() is made for each use and goes
// when closed (the reference lists, read afresh each time). Every window receives the
// main window's connection, the settings read-only, the session and the services
// (WindowContext).
//
// A new window adds one entry to registerWindows() in Windows.cpp:
//     add<FenMachine>(QStringLiteral("CmdMachines"),
//                     [](Context& c) { return std::make_unique<FenMachine>(c.window(), &c.main); },
//                     [](FenMachine& w) { w.show(); w.raise(); });
class Windows
{
public:
    // What a factory may use to make its window.
    struct Context {
        FrmPrincipal& main;
        Ui& ui;
        const AppSettings& settings;
        Session& session;
        Windows& windows;
        // The main window's connection; throws AppException when it has none.
        Database& database() const;
        // What a window is given: the connection, the Ui, the settings, the session and
        // the shared services; throws AppException without a connection.
        WindowContext window() const;
    };

    Windows(FrmPrincipal& main, Ui& ui);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // Registers a window; its command (when the main window has one of that name)
    // becomes enabled and opens it.
    template <class W, class Make, class Open> void add(const QString& name, Make make, Open open)
    {
        Entry e;
        e.make = [make](Context& c) -> std::unique_ptr<QWidget> { return make(c); };
        e.open = [open](QWidget& w) { open(static_cast<W&>(w)); };
        registerEntry(name, std::move(e));
    }
    // Registers a dialog made at each opening, shown by open (which runs it modally),
    // then destroyed.
    template <class W, class Make, class Open>
    void addModal(const QString& name, Make make, Open open)
    {
        Entry e;
        e.make = [make](Context& c) -> std::unique_ptr<QWidget> { return make(c); };
        e.open = [open](QWidget& w) { open(static_cast<W&>(w)); };
        e.perUse = true;
        registerEntry(name, std::move(e));
    }

    // The window, made on first use; nullptr when it could not be made (reported) and
    // for a window made per use.
    QWidget* window(const QString& name);
    template <class W> W* get(const QString& name) { return qobject_cast<W*>(window(name)); }
    bool isMade(const QString& name) const;
    QStringList names() const { return m_order; }
    // Makes the window when needed and shows it as its command does.
    void open(const QString& name);
    // What the settings ask to be shown once the main window is: the dashboard.
    void openAtStart();
    // The machine window on one machine (the locker window for a locker machine).
    void openMachine(int noMachine);
    // The article window on one article's card.
    void openArticle(int reference);

    // The article window, also the picker of the machine, profile and employee windows.
    FrmStock* stock();

private:
    struct Entry {
        std::function<std::unique_ptr<QWidget>(Context&)> make;
        std::function<void(QWidget&)> open;
        QPointer<QWidget> made;
        bool perUse = false;
    };
    std::unique_ptr<QWidget> make(const QString& name, const Entry& entry);
    void registerEntry(const QString& name, Entry entry);
    void registerWindows();
    Context context();

    FrmPrincipal& m_main;
    Ui& m_ui;
    // The services every window reaches other modules' windows through.
    std::unique_ptr<ViewerPrinter> m_reports;
    std::unique_ptr<CataloguePicker> m_articles;
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};
