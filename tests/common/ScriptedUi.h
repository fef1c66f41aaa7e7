#pragma once

#include "core/Ui.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

// The Ui of tests: records what would have been shown
// and gives the answers queued in advance. A plain message answers OK; a prompt and a
// file choice with nothing queued are cancelled. A question (a message with a choice of
// buttons) with nothing queued is a fault of the test: in strict mode, the default, it
// calls the unscripted handler, which ends the test with the question's text, so a test
// never passes on an answer nobody chose. setStrict(false) answers the first button (OK
// or Yes), for benchmarks.
class ScriptedUi : public Ui
{
public:
    using UnscriptedHandler = std::function<void(const QString& question)>;

    struct Shown {
        QString kind; // "message", "prompt", "open", "save", "folder"
        QString text;
        QString title;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        QString filter; // of a file choice
    };

    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    std::optional<QString> prompt(const QString& text, const QString& title,
                                  const QString& defaultText) override;
    QString openFileName(const QString& title, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(const QString& title, const QString& folder,
                         const QString& filter) override;
    QString folderName(const QString& title, const QString& folder) override;

    void queueAnswer(Answer answer) { m_answers.enqueue(answer); }
    // A prompt's typed text; std::nullopt queues a cancel.
    void queueText(std::optional<QString> text) { m_texts.enqueue(text); }
    void queueFileName(const QString& path) { m_files.enqueue(path); }

    const QList<Shown>& shown() const { return m_shown; }
    QStringList messages() const;
    QString lastMessage() const;
    void clear() { m_shown.clear(); }

    void setStrict(bool strict) { m_strict = strict; }
    // Replaces the default handler (a fatal message naming the question).
    void setUnscriptedHandler(UnscriptedHandler handler) { m_unscripted = std::move(handler); }

private:
    QList<Shown> m_shown;
    QQueue<Answer> m_answers;
    QQueue<std::optional<QString>> m_texts;
    QQueue<QString> m_files;
    bool m_strict = true;
    UnscriptedHandler m_unscripted;
};
