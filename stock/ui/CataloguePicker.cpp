/*
 * Adapts the article window's selection mode to ArticlePicker, copying its Selection into an
 * ArticleChoice and remembering that window for release.
 */
#include "CataloguePicker.h"

#include "FrmStock.h"

CataloguePicker::CataloguePicker(std::function<FrmStock*()> window) : m_window(std::move(window)) {}

ArticleChoice CataloguePicker::choose(For caller)
{
    FrmStock* w = m_window();
    // No window could be made: a default choice is answered.
    if (!w)
        return {};
    m_chosenFrom = w;
    const ArticleCatalogue::Selection s =
        w->choisir(caller == For::Machine, caller == For::Profile);
    ArticleChoice c;
    c.accepted = s.accepted;
    c.code = s.CodeArticleEPI;
    c.reference = s.ReferenceEPI;
    c.designation = s.DeignationEPI;
    c.refFournisseur = s.RefFourEPI;
    return c;
}

void CataloguePicker::release()
{
    // Only a window that a choice was made from is released, and it is never made again for this.
    if (m_chosenFrom)
        m_chosenFrom->DBGridStockVisible();
}
