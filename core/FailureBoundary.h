#pragma once

#include "AppException.h"
#include "ErrorNumbers.h"
#include "ErrorReport.h"
#include "Refusal.h"

#include <QString>
#include <exception>
#include <utility>

class Ui;

// How failures travel in this program:
// - engines (Database, Recordset, the logic classes) throw AppException and let go; an
//   expected refusal is a Refusal, with the French text and icon the user is shown;
// - windows catch at the boundary of each operation the user starts (a slot, an event
//   handler) with run() below, which reports through ErrorReport::ReportError under
//   the operation's name, so nothing escapes into the event loop;
// - a failure a window chooses to ignore is still logged (ErrorReport::LogError);
// - the application's notify() is the last resort for a boundary someone forgot.
namespace FailureBoundary
{

// Runs fn; a refusal is shown as its message, any other failure is reported under
// context. Answers whether fn completed.
template <class Fn> bool run(Ui& ui, const QString& context, Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (const Refusal& r) {
        ui.message(r.description(), r.title(), r.icon(), Ui::Buttons::Ok);
    } catch (const AppException& e) {
        ErrorReport::ReportError(ui, context, e);
    } catch (const std::exception& e) {
        ErrorReport::ReportError(ui, context, e);
    } catch (...) {
        ErrorReport::ReportError(ui, context, ErrorNumbers::Unexpected,
                                 QStringLiteral("Erreur inattendue"));
    }
    return false;
}

} // namespace FailureBoundary
