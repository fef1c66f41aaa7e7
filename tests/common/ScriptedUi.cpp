/*
 * Records each dialog as a Shown entry in call order, then answers it from queues filled in
 * advance. Messages draw on the answer queue, prompts on the text queue, and open, save and folder
 * choices all share one file-name queue. messages() and lastMessage() read back only the "message"
 * entries.
 */
#include "ScriptedUi.h"

#include <QtGlobal>

#include <cstdio>

Ui::Answer ScriptedUi::message(const QString& text, const QString& title, Icon icon,
                               Buttons buttons)
{
    m_shown.append({QStringLiteral("message"), text, title, icon, buttons, QString()});
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    // Only questions reach the handler; a plain OK message never does. If the handler returns, the
    // switch below still gives a default answer.
    if (m_strict && buttons != Buttons::Ok) {
        if (m_unscripted)
            m_unscripted(text);
        else
            qFatal("ScriptedUi: unscripted question \"%s\"", qPrintable(text));
    }
    // With nothing queued, YesNo gives Yes, RetryCancel gives Retry, and OkCancel gives Ok.
    switch (buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return Answer::Yes;
    case Buttons::RetryCancel:
        return Answer::Retry;
    default:
        return Answer::Ok;
    }
}

std::optional<QString> ScriptedUi::prompt(const QString& text, const QString& title,
                                          const QString& defaultText)
{
    Q_UNUSED(defaultText);
    m_shown.append(
        {QStringLiteral("prompt"), text, title, Icon::None, Buttons::OkCancel, QString()});
    // A queued std::nullopt comes back as a cancel; defaultText is never returned.
    if (!m_texts.isEmpty())
        return m_texts.dequeue();
    return std::nullopt;
}

QString ScriptedUi::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    // The folder goes in the text field, so a test can check it.
    m_shown.append({QStringLiteral("open"), folder, title, Icon::None, Buttons::OkCancel, filter});
    // The three file choices share m_files, so queued paths are used in call order across all of
    // them.
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

QString ScriptedUi::saveFileName(const QString& title, const QString& folder, const QString& filter)
{
    m_shown.append({QStringLiteral("save"), folder, title, Icon::None, Buttons::OkCancel, filter});
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

QString ScriptedUi::folderName(const QString& title, const QString& folder)
{
    m_shown.append(
        {QStringLiteral("folder"), folder, title, Icon::None, Buttons::OkCancel, QString()});
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

QStringList ScriptedUi::messages() const
{
    QStringList out;
    for (const Shown& s : m_shown)
        if (s.kind == QLatin1String("message"))
            out.append(s.text);
    return out;
}

QString ScriptedUi::lastMessage() const
{
    const QStringList all = messages();
    return all.isEmpty() ? QString() : all.last();
}
