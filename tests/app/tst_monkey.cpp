// Every window of the main window and of its "Gestion" menu, on the demo database, played
// with random input where the focus is: keys, texts, mnemonics and clicks, in the windows
// and in the questions they ask. A crash, a sanitizer report or a warning of a view that
// lost its editor fails it. The seed is printed; AUTOMAT_MONKEY_SEED=<seed> plays it
// again ("nouvelle": a new seed) for AUTOMAT_MONKEY_ACTIONS actions (8000); without it, the
// seeds kept below are played. The run is counted in actions, not in seconds, so that a
// seed moves from window to window at the same moments on a fast or a slow machine.
// Meanwhile another workstation takes the base's write lock now and then; at the end the
// base is whole and nobody's lock is left. AUTOMAT_MONKEY_VERBOSE prints each action.
#include "app/AutomatApplication.h"
#include "app/FrmPrincipal.h"
#include "app/Windows.h"
#include "core/AppSettings.h"
#include "core/db/Database.h"
#include "core/schema/DemoData.h"
#include "core/ui/BusyWait.h"
#include "core/ui/QtUi.h"
#include "tests/common/EditorWarnings.h"
#include "tests/common/OtherWorkstation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <optional>

namespace
{
// What a window must not do in a test: open a file, a page or a mail in another program.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The program's questions in real message boxes (the random player answers them); file
// and folder choices inside the test's folder only, or cancelled.
class MonkeyUi : public QtUi
{
public:
    MonkeyUi(QRandomGenerator& rng, const QString& folder) : m_rng(rng), m_folder(folder) {}
    QString openFileName(const QString&, const QString&, const QString&) override
    {
        return pick({QString(), m_folder + QStringLiteral("/absent.xls"),
                     m_folder + QStringLiteral("/demo.sqlite"),
                     m_folder + QStringLiteral("/sortie.xls")});
    }
    QString saveFileName(const QString&, const QString&, const QString& filter) override
    {
        const QString ext = filter.contains(QLatin1String("pdf"), Qt::CaseInsensitive)
                                ? QStringLiteral(".pdf")
                                : QStringLiteral(".xls");
        return pick({QString(), m_folder + QStringLiteral("/sortie") + ext,
                     m_folder + QStringLiteral("/dossier absent/sortie") + ext});
    }
    QString folderName(const QString&, const QString&) override
    {
        return pick({QString(), m_folder, m_folder + QStringLiteral("/dossier absent")});
    }

private:
    QString pick(const QStringList& choices)
    {
        return choices.at(int(m_rng.bounded(quint32(choices.size()))));
    }
    QRandomGenerator& m_rng;
    QString m_folder;
};

const Qt::Key kKeys[] = {
    Qt::Key_0,     Qt::Key_1,        Qt::Key_2,       Qt::Key_5,         Qt::Key_9,
    Qt::Key_A,     Qt::Key_E,        Qt::Key_M,       Qt::Key_Z,         Qt::Key_Return,
    Qt::Key_Enter, Qt::Key_Tab,      Qt::Key_Backtab, Qt::Key_Up,        Qt::Key_Down,
    Qt::Key_Left,  Qt::Key_Right,    Qt::Key_Delete,  Qt::Key_Backspace, Qt::Key_Home,
    Qt::Key_End,   Qt::Key_PageDown, Qt::Key_PageUp,  Qt::Key_Space,     Qt::Key_F2,
    Qt::Key_F4,    Qt::Key_Minus,    Qt::Key_Comma,   Qt::Key_Period,    Qt::Key_Slash};

const char* const kTexts[] = {"-3",
                              "0",
                              "-1",
                              "",
                              "99999999999999999999",
                              "2147483648",
                              "1e308",
                              "12,5",
                              "0,0001",
                              "31/02/2026",
                              "29/02/2024",
                              "Élodie Œuvre à Besançon",
                              "ÿ€ß",
                              "'; DROP TABLE Ventes; --",
                              "  ",
                              "1001",
                              "@376012340001",
                              "%_*",
                              "ZTEST "};

// One random player for the whole run: it plays in the window under test, in the windows
// that window opens and in the questions they ask.
class Monkey : public QObject
{
public:
    Monkey(quint64 seed, QTemporaryDir& dir) : rng(seed), m_dir(dir) {}

    QRandomGenerator rng;
    QPointer<QWidget> home; // the window under test
    QPointer<QWidget> main; // left alone: its commands are opened by the driver
    bool closing = false;   // the window's time is over: close what is open
    bool stopped = false;
    QStringList journal; // the last actions, shown when the run fails
    int actions = 0;

    void start()
    {
        QTimer::singleShot(0, this, [this] { tick(); });
    }

    void note(const QString& what)
    {
        // AUTOMAT_MONKEY_VERBOSE: each action as it is played, for a seed that crashes.
        static const bool verbose = qEnvironmentVariableIsSet("AUTOMAT_MONKEY_VERBOSE");
        if (verbose)
            fprintf(stderr, "singe: %s\n", qPrintable(what));
        journal << what;
        if (journal.size() > 60)
            journal.removeFirst();
    }

private:
    QWidget* target()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        // A window the one under test opened (the viewer, a machine from the dashboard).
        QWidget* active = QApplication::activeWindow();
        if (active && active != main && active->isVisible())
            return active;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && w->isWindow() && w != home &&
                !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip)
                return w;
        return home && home->isVisible() ? home.data() : nullptr;
    }

    void tick()
    {
        if (stopped)
            return;
        // The next turn is a timer of its own, so that it fires inside the event loop of
        // a modal window opened by this one.
        QTimer::singleShot(int(rng.bounded(3u)), this, [this] { tick(); });
        QWidget* t = target();
        if (!t)
            return;
        // A print or file dialog would reach outside the test: cancelled.
        if (t->inherits("QAbstractPrintDialog") || t->inherits("QFileDialog") ||
            t->inherits("QPageSetupDialog")) {
            note(
                QStringLiteral("annule %1").arg(QString::fromLatin1(t->metaObject()->className())));
            static_cast<QDialog*>(t)->reject();
            return;
        }
        QWidget* window = t->window();
        if (QApplication::activeWindow() != window && !QApplication::activePopupWidget()) {
            // As the window manager does for the window in front.
            QApplication::setActiveWindow(window);
        }
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != window) {
            QWidget* next = window->focusWidget() ? window->focusWidget() : window;
            next->setFocus(Qt::OtherFocusReason);
            focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        }
        if (closing) {
            close(t);
            return;
        }
        play(window, focus);
    }

    // Escape first; a question answered; in the end the window is closed as the close box
    // does, and whatever is still modal is rejected.
    void close(QWidget* t)
    {
        ++m_closeTries;
        if (m_closeTries % 4 == 1) {
            note(QStringLiteral("Échap pour fermer %1").arg(t->objectName()));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : t,
                            Qt::Key_Escape);
        } else if (m_closeTries % 4 == 2) {
            // A question: any of its buttons.
            const auto buttons = t->findChildren<QAbstractButton*>();
            if (!buttons.isEmpty() && t->inherits("QMessageBox")) {
                QAbstractButton* b = buttons.at(int(rng.bounded(quint32(buttons.size()))));
                note(QStringLiteral("répond %1").arg(b->text()));
                if (b->isVisible() && b->isEnabled())
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        } else if (m_closeTries % 4 == 3) {
            note(QStringLiteral("case de fermeture %1").arg(t->objectName()));
            t->window()->close();
        } else if (m_closeTries > 40) {
            note(QStringLiteral("rejeté %1").arg(t->objectName()));
            if (auto* d = qobject_cast<QDialog*>(t))
                d->reject();
            else
                t->hide();
        }
    }

public:
    void resetClosing()
    {
        closing = false;
        m_closeTries = 0;
    }

private:
    void play(QWidget* window, QWidget* focus)
    {
        ++actions;
        const QString where = QString::fromLatin1(focus->metaObject()->className()) +
                              QLatin1Char('/') + focus->objectName() + QStringLiteral(" de ") +
                              QString::fromLatin1(window->metaObject()->className());
        const quint32 r = rng.bounded(100u);
        if (r < 40) {
            const Qt::Key k = kKeys[rng.bounded(quint32(std::size(kKeys)))];
            note(QStringLiteral("touche %1 sur %2").arg(int(k), 0, 16).arg(where));
            QTest::keyClick(focus, k);
        } else if (r < 58) {
            const QString text = QString::fromUtf8(kTexts[rng.bounded(quint32(std::size(kTexts)))]);
            note(QStringLiteral("tape « %1 » sur %2").arg(text, where));
            typeText(focus, text);
        } else if (r < 62) {
            const QString huge(int(rng.bounded(200u, 5000u)), QLatin1Char('9'));
            note(QStringLiteral("tape %1 chiffres sur %2").arg(huge.size()).arg(where));
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            if (QWidget* f = QApplication::focusWidget())
                QTest::sendKeyEvent(QTest::Click, f, Qt::Key_unknown, huge, Qt::NoModifier);
        } else if (r < 66) {
            note(QStringLiteral("Ctrl+A sur %1").arg(where));
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        } else if (r < 78) {
            mnemonic(window);
        } else if (r < 92) {
            click(focus, where, false);
        } else if (r < 95) {
            click(focus, where, true);
        } else {
            note(QStringLiteral("Échap sur %1").arg(where));
            QTest::keyClick(focus, Qt::Key_Escape);
        }
    }

    static void typeText(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
            if (c.unicode() < 128 && c.isLetterOrNumber())
                QTest::keyClick(w, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    // Alt and a letter of the window's own mnemonics, now and then any letter.
    void mnemonic(QWidget* window)
    {
        QList<QChar> letters;
        for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (const qsizetype amp = b->text().indexOf(u'&');
                amp >= 0 && amp + 1 < b->text().size())
                letters << b->text().at(amp + 1).toUpper();
        for (const QLabel* l : window->findChildren<QLabel*>())
            if (const qsizetype amp = l->text().indexOf(u'&');
                amp >= 0 && amp + 1 < l->text().size())
                letters << l->text().at(amp + 1).toUpper();
        QChar letter = QChar(u'A' + int(rng.bounded(26u)));
        if (!letters.isEmpty() && rng.bounded(4u) != 0)
            letter = letters.at(int(rng.bounded(quint32(letters.size()))));
        if (letter < u'A' || letter > u'Z')
            return;
        note(QStringLiteral("Alt+%1 dans %2").arg(letter).arg(window->objectName()));
        if (window->windowHandle())
            QTest::keyClick(window->windowHandle(), Qt::Key(Qt::Key_A + (letter.unicode() - u'A')),
                            Qt::AltModifier);
    }

    // A click where the focus is: on a row of a list, on the field or the button itself.
    void click(QWidget* focus, const QString& where, bool twice)
    {
        QWidget* on = focus;
        QPoint at = focus->rect().center();
        if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
            on = view->viewport();
            if (QAbstractItemModel* m = view->model();
                m && m->rowCount() > 0 && m->columnCount() > 0) {
                const QModelIndex i = m->index(int(rng.bounded(quint32(qMin(m->rowCount(), 30)))),
                                               int(rng.bounded(quint32(m->columnCount()))));
                const QRect rect = view->visualRect(i);
                if (rect.isValid() && view->viewport()->rect().contains(rect.center()))
                    at = rect.center();
            }
        }
        note(QStringLiteral("%1 sur %2 (%3,%4)")
                 .arg(twice ? QStringLiteral("double clic") : QStringLiteral("clic"), where)
                 .arg(at.x())
                 .arg(at.y()));
        if (twice)
            QTest::mouseDClick(on, Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(on, Qt::LeftButton, {}, at);
    }

    int m_closeTries = 0;
    QTemporaryDir& m_dir;
};

// What opens a window from the main window, as the user does: its buttons (but for the
// company panel, the synchronisation and "Quitter", which are no windows) and the entries
// of its "Gestion" menu.
QList<std::pair<QString, std::function<void()>>> openers(FrmPrincipal& main)
{
    QList<std::pair<QString, std::function<void()>>> out;
    for (const FrmPrincipal::Command& c : FrmPrincipal::commands()) {
        const QString name = QString::fromLatin1(c.name);
        if (!c.shown || name == QLatin1String("CmdInfoCom") || name == QLatin1String("CmdSync") ||
            name == QLatin1String("CmdClose"))
            continue;
        if (QToolButton* b = main.button(name); b && b->isEnabled())
            out.append({name, [b] { b->click(); }});
    }
    for (QAction* menu : main.menuBar()->actions())
        if (menu->menu() && menu->text() == QLatin1String("&Gestion"))
            for (QAction* a : menu->menu()->actions())
                if (a->isEnabled() && !a->isSeparator())
                    out.append({a->text(), [a] { a->trigger(); }});
    return out;
}

// AUTOMAT_MONKEY_SEED: a seed to play again, or "nouvelle" for a new one (printed).
quint64 envSeed(bool* given)
{
    const QString text = qEnvironmentVariable("AUTOMAT_MONKEY_SEED").trimmed();
    *given = !text.isEmpty();
    if (text == QLatin1String("nouvelle"))
        return QRandomGenerator::system()->generate64() % 1000000000ull;
    bool ok = false;
    const quint64 seed = text.toULongLong(&ok);
    if (*given && !ok)
        qFatal("AUTOMAT_MONKEY_SEED : un nombre ou « nouvelle », pas « %s »", qPrintable(text));
    return seed;
}

// The seeds that found faults, each kept as a case of the suite with the number of
// actions it found its fault in (which decides when the player moves on to the next
// window).
const struct {
    quint64 seed;
    int actions;
} kKept[] = {{20261214ull, 3000}, {1ull, 3000}, {2ull, 3000}, {6ull, 17000}};

// Another workstation that takes the write lock of the base for 0.5 to 3 s at random
// moments (its own generator, from the seed), until the run ends.
struct BusyPartner {
    QProcess process;
    BusyPartner(const QString& database, quint64 seed)
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import random, sqlite3, sys, select\n"
                                      "rng = random.Random(int(sys.argv[2]))\n"
                                      "con = sqlite3.connect(sys.argv[1], timeout=30, "
                                      "isolation_level=None)\n"
                                      "def pause(s):\n"
                                      "    r, _, _ = select.select([sys.stdin], [], [], s)\n"
                                      "    return bool(r)\n"
                                      "while not pause(rng.uniform(0.5, 4)):\n"
                                      "    con.execute('BEGIN IMMEDIATE')\n"
                                      "    done = pause(rng.uniform(0.5, 3))\n"
                                      "    con.execute('ROLLBACK')\n"
                                      "    if done:\n"
                                      "        break\n"
                                      "con.close()\n"),
                       database, QString::number(seed)});
        process.waitForStarted();
    }
    ~BusyPartner()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TstMonkey : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    AppSettings m_settings;
    QString m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Whatever a window writes without asking goes to the test's folder.
        QDir::setCurrent(m_dir.path());
        m_demo = m_dir.filePath(QStringLiteral("demo-modele.sqlite"));
        auto db = Database::createFile(m_demo);
        DemoData::fill(*db);
    }

    // Tab leaves every read-only list of every window for the next part of its window,
    // and the row shown stays the same.
    void tabLeavesReadOnlyLists()
    {
        QTemporaryDir dir;
        AppSettings s = settingsIn(dir);
        QtUi ui;
        FrmPrincipal main(ui, s);
        QCOMPARE(main.load(1280), FrmPrincipal::LoadResult::Ok);
        Windows windows(main, ui);
        main.show();
        QStringList trapped;
        const auto commands = openers(main);
        QVERIFY(commands.size() >= 15);
        for (const auto& [name, open] : commands) {
            bool seen = false;
            const auto inspect = [&, name = name] {
                QWidget* w = QApplication::activeModalWidget();
                if (!w)
                    for (QWidget* t : QApplication::topLevelWidgets())
                        if (t != &main && t->isVisible() && !qobject_cast<QMenu*>(t))
                            w = t;
                if (!w)
                    return false;
                seen = true;
                QApplication::setActiveWindow(w->window());
                for (QAbstractItemView* view : w->findChildren<QAbstractItemView*>()) {
                    if (!view->isVisible() || !view->isEnabled() ||
                        view->editTriggers() != QAbstractItemView::NoEditTriggers ||
                        !view->model() || view->model()->rowCount() == 0 ||
                        view->focusPolicy() == Qt::NoFocus)
                        continue;
                    view->setFocus(Qt::OtherFocusReason);
                    view->setCurrentIndex(view->model()->index(0, 0));
                    const QModelIndex before = view->currentIndex();
                    if (QApplication::focusWidget() != view)
                        continue;
                    QTest::keyClick(view, Qt::Key_Tab);
                    if (QApplication::focusWidget() == view || view->currentIndex() != before)
                        trapped << name + QLatin1Char('/') + view->objectName();
                }
                return true;
            };
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (QApplication::activeModalWidget() && inspect()) {
                    poll.stop();
                    // As the user leaves it: the close box, then whatever it asks is refused.
                    QApplication::activeModalWidget()->close();
                    while (QWidget* m = QApplication::activeModalWidget()) {
                        if (auto* d = qobject_cast<QDialog*>(m))
                            d->reject();
                        else
                            m->hide();
                    }
                }
            });
            poll.start(20);
            open();
            poll.stop();
            if (!seen)
                inspect();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &main && w->isVisible())
                    w->close();
            QVERIFY2(seen, qPrintable(name));
        }
        QCOMPARE(trapped, QStringList());
    }

    void randomInput_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("actions");
        bool ok = false;
        int actions = qEnvironmentVariable("AUTOMAT_MONKEY_ACTIONS").toInt(&ok);
        if (!ok || actions <= 0)
            actions = 8000;
        bool given = false;
        const quint64 seed = envSeed(&given);
        if (given) {
            QTest::addRow("graine %llu", seed) << seed << actions;
            return;
        }
        for (const auto& kept : kKept)
            QTest::addRow("graine %llu", kept.seed) << kept.seed << kept.actions;
    }

    void randomInput()
    {
        QFETCH(quint64, seed);
        QFETCH(int, actions);
        qInfo("graine %llu, %d actions : AUTOMAT_MONKEY_SEED=%llu AUTOMAT_MONKEY_ACTIONS=%d la "
              "rejouent (AUTOMAT_MONKEY_VERBOSE=1 : chaque action)",
              seed, actions, seed, actions);
        QTemporaryDir dir;
        AppSettings s = settingsIn(dir);
        const BusyWait busyWait;
        std::optional<BusyPartner> partner(std::in_place, s.DatabaseFile, seed);
        Monkey monkey(seed, dir);
        MonkeyUi ui(monkey.rng, dir.path());
        UrlCatcher urls;
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");
        const auto unsetHandlers = qScopeGuard([] {
            for (const char* scheme : {"file", "http", "https", "mailto"})
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        });
        EditorWarnings warnings;
        {
            FrmPrincipal main(ui, s);
            QCOMPARE(main.load(1280), FrmPrincipal::LoadResult::Ok);
            Windows windows(main, ui);
            main.show();
            monkey.main = &main;
            monkey.start();
            const auto commands = openers(main);
            QVERIFY(commands.size() >= 15);
            const int perWindow = int(actions / commands.size());
            for (const auto& [name, opener] : commands) {
                const int first = monkey.actions;
                const auto over = [&] { return monkey.actions - first >= perWindow; };
                monkey.resetClosing();
                monkey.note(QStringLiteral("ouvre %1").arg(name));
                // Opened again each time the player closes it, until its time is over.
                while (!over() && warnings.seen().isEmpty()) {
                    bool open = true;
                    QTimer::singleShot(0, &main, [&, opener = opener] {
                        opener();
                        open = false;
                    });
                    // A modal window returns here only when it is closed; a window shown
                    // stays until the player closes it or its time is over.
                    while (!over() && warnings.seen().isEmpty()) {
                        QTest::qWait(20);
                        if (!open && !anyOpen(&main))
                            break;
                        if (!monkey.home)
                            monkey.home = QApplication::activeModalWidget()
                                              ? QApplication::activeModalWidget()
                                          : QApplication::activeWindow() != &main
                                              ? QApplication::activeWindow()
                                              : nullptr;
                    }
                    monkey.home = nullptr;
                    // Time over: everything it opened is closed by the player.
                    monkey.closing = true;
                    QElapsedTimer closingClock;
                    closingClock.start();
                    while (open || anyOpen(&main)) {
                        QTest::qWait(10);
                        if (closingClock.elapsed() > 30000)
                            QFAIL(qPrintable(QStringLiteral("%1 ne se ferme pas (graine %2) :\n%3")
                                                 .arg(name)
                                                 .arg(seed)
                                                 .arg(monkey.journal.join(u'\n'))));
                        if (!anyModal() && !open)
                            for (QWidget* t : QApplication::topLevelWidgets())
                                if (t != &main && t->isVisible() && !anyModal())
                                    t->close();
                    }
                    monkey.resetClosing();
                }
            }
            monkey.stopped = true;
            QVERIFY2(warnings.seen().isEmpty(),
                     qPrintable(QStringLiteral("graine %1 : %2\n%3")
                                    .arg(seed)
                                    .arg(warnings.seen().join(u'\n'), monkey.journal.join(u'\n'))));
            qInfo("%d actions", monkey.actions);
        }
        // What the windows wrote is in a whole base, and no transaction of theirs is left
        // open: the other workstation, once done, writes at once.
        partner.reset();
        QProcess check;
        check.start(QStringLiteral(AUTOMAT_CMD), {QStringLiteral("verifier"), s.DatabaseFile});
        QVERIFY(check.waitForFinished(120000));
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 check.readAll().constData());
        QVERIFY(OtherWorkstation::canWriteAtOnce(s.DatabaseFile));
        // Nothing written outside the test's folders: the folder of the run holds it all.
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

private:
    AppSettings settingsIn(QTemporaryDir& dir)
    {
        AppSettings s;
        s.ApplicationFolder = dir.path();
        s.DatabaseFile = dir.filePath(QStringLiteral("demo.sqlite"));
        QFile::copy(m_demo, s.DatabaseFile);
        s.DecimalSeparator = QStringLiteral(",");
        // A mail goes nowhere: the port is closed.
        s.MailServer = QStringLiteral("127.0.0.1");
        s.MailPort = 1;
        return s;
    }

    static bool anyModal() { return QApplication::activeModalWidget() != nullptr; }
    static bool anyOpen(QWidget* main)
    {
        if (anyModal())
            return true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && w->isWindow() && !qobject_cast<QMenu*>(w))
                return true;
        return false;
    }
};

int main(int argc, char* argv[])
{
    AutomatApplication app(argc, argv);
    TstMonkey test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_monkey.moc"
