/*
 * Answers the program's dialogs on a console where nobody can reply: each message becomes one
 * UTF-8 line, with the title before the text when there is one, and questions get the fixed answer
 * of answerFor. Prompts and file or folder choices print what was asked and return nothing; the
 * save and folder choices go through openFileName.
 */
#include "ConsoleUi.h"

Ui::Answer ConsoleUi::answerFor(Buttons buttons, bool answerYes)
{
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::OkCancel:
        // Example: OkCancel with answerYes gives Ok, without it Cancel; the same flag picks Yes or
        // No for both Yes/No kinds, so YesNoCancel never answers Cancel.
        return answerYes ? Answer::Ok : Answer::Cancel;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return answerYes ? Answer::Yes : Answer::No;
    case Buttons::RetryCancel:
        // Trying again without anyone changing anything would loop.
        return Answer::Cancel;
    }
    // Reached only by a value outside the listed buttons, which falls back to the refusing answer.
    return Answer::Cancel;
}

void ConsoleUi::write(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(m_stream, "%s\n", bytes.constData());
    // Flushed at each line so the messages keep their order with other output written to the same
    // stream.
    std::fflush(m_stream);
}

Ui::Answer ConsoleUi::message(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    Q_UNUSED(icon);
    write(title.isEmpty() ? text : title + QStringLiteral(" : ") + text);
    const Answer answer = answerFor(buttons, m_answerYes);
    // A plain Ok message gets no answer line; every question also shows which answer was taken and
    // why.
    if (buttons != Buttons::Ok)
        write(answer == Answer::Yes || answer == Answer::Ok
                  ? QStringLiteral("Réponse : oui (--oui)")
                  : QStringLiteral("Réponse : non (sans --oui, rien n'est confirmé)"));
    return answer;
}

std::optional<QString> ConsoleUi::prompt(const QString& text, const QString& title,
                                         const QString& defaultText)
{
    Q_UNUSED(defaultText);
    write((title.isEmpty() ? text : title + QStringLiteral(" : ") + text) +
          QStringLiteral(" (aucune saisie possible : annulé)"));
    return std::nullopt;
}

QString ConsoleUi::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    Q_UNUSED(folder);
    Q_UNUSED(filter);
    write(title + QStringLiteral(" (aucun choix de fichier possible : annulé)"));
    return QString();
}

QString ConsoleUi::saveFileName(const QString& title, const QString& folder, const QString& filter)
{
    return openFileName(title, folder, filter);
}

QString ConsoleUi::folderName(const QString& title, const QString& folder)
{
    return openFileName(title, folder, QString());
}
