#pragma once

#include "core/Session.h"
#include "core/ui/ArticlePicker.h"
#include "core/ui/WindowContext.h"
#include "reports/ui/ViewerPrinter.h"

#include <functional>
#include <utility>

// The context of a window under test, as the application gives it: the test's database,
// Ui, settings and session, the report viewer as its printer, and for article picker the
// test's function answering the Reference picked (none: nothing is picked). A test that
// links it links reports_ui.
class TestContext
{
public:
    TestContext(Database& db, Ui& ui, const AppSettings& settings, Session& session,
                std::function<int()> pick = {})
        : m_reports(db, ui, settings, session), m_context{db,      ui,        settings,
                                                          session, m_reports, m_articles}
    {
        m_articles.pick = std::move(pick);
    }
    TestContext(Database& db, Ui& ui, const AppSettings& settings, std::function<int()> pick = {})
        : TestContext(db, ui, settings, m_ownSession, std::move(pick))
    {
    }
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    operator const WindowContext&() const { return m_context; }
    WindowContext& context() { return m_context; }

private:
    struct Articles : ArticlePicker {
        std::function<int()> pick;
        ArticleChoice choose(For) override
        {
            ArticleChoice c;
            if (pick) {
                c.reference = pick();
                c.accepted = c.reference != 0;
            }
            return c;
        }
        void release() override {}
    };

    Session m_ownSession;
    ViewerPrinter m_reports;
    Articles m_articles;
    WindowContext m_context;
};
