#pragma once

#include "core/Ui.h"

#include <cstdio>

// The Ui of automat-cmd: messages go to standard error, in French, as the windows word
// them. Nobody is there to answer: a question is answered "no" (or "Annuler") unless the
// command was given the option that says yes, and prompts and file choices are cancelled.
class ConsoleUi : public Ui
{
public:
    explicit ConsoleUi(bool answerYes = false, FILE* stream = stderr)
        : m_answerYes(answerYes), m_stream(stream)
    {
    }

    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    std::optional<QString> prompt(const QString& text, const QString& title,
                                  const QString& defaultText) override;
    QString openFileName(const QString& title, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(const QString& title, const QString& folder,
                         const QString& filter) override;
    QString folderName(const QString& title, const QString& folder) override;

    // The answer a question gets, without asking it.
    static Answer answerFor(Buttons buttons, bool answerYes);

private:
    void write(const QString& line);

    bool m_answerYes;
    FILE* m_stream;
};
