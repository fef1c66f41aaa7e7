#pragma once

#include "core/FailureBoundary.h"
#include "core/ui/WindowWidgets.h"

#include <QLineEdit>
#include <QPointer>
#include <utility>

// What the user typed in a field, refused: the message, then the focus back on the field
// with the refused text selected and still marked as edited, so that what is typed next
// replaces it instead of going after it (or into the next field), and leaving the field
// checks it again. Every refusal of a typed value goes through here.
namespace FieldRefusal
{

// The field the last refusal sent the focus back to; a window that moves on after Enter
// asks it first, and stays.
inline QPointer<QLineEdit>& lastField()
{
    static QPointer<QLineEdit> field;
    return field;
}

// Runs fn as FailureBoundary::run does; a refusal goes back to field (none: the message
// only). Answers whether fn completed.
template <class Fn> bool run(Ui& ui, const QString& context, QLineEdit* field, Fn&& fn) noexcept
{
    lastField() = nullptr;
    bool refused = false;
    const bool done = FailureBoundary::run(ui, context, [&] {
        try {
            std::forward<Fn>(fn)();
        } catch (const Refusal&) {
            refused = true;
            throw;
        }
    });
    if (refused && field) {
        field->setModified(true);
        WindowWidgets::selectAfterRefusal(field);
        lastField() = field;
    }
    return done;
}

// Whether the last run sent the focus back to field; forgets it.
inline bool tookBack(const QLineEdit* field)
{
    const bool back = field && lastField() == field;
    lastField() = nullptr;
    return back;
}

} // namespace FieldRefusal
