#pragma once

#include "core/ui/ArticlePicker.h"

#include <QPointer>
#include <functional>

class FrmStock;

// The article picker of the program: the article window in its selection mode, made when
// first asked for (window() answers nullptr when it could not be made, already said).
class CataloguePicker : public ArticlePicker
{
public:
    explicit CataloguePicker(std::function<FrmStock*()> window);

    ArticleChoice choose(For caller) override;
    void release() override;

private:
    std::function<FrmStock*()> m_window;
    // The window of the last choice: released without making it again.
    QPointer<FrmStock> m_chosenFrom;
};
