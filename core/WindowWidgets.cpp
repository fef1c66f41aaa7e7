/*
 * Builds the grids and buttons that windows share, with one set of defaults: read-only grids that
 * select one whole row, and buttons that Enter does not press.
 */
#include "WindowWidgets.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

namespace WindowWidgets
{

QTableView* makeGrid(QWidget* parent, const QString& name, int rowPadding)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    // A negative padding keeps the style's row height; otherwise a row is the font height plus the
    // padding, e.g. 16 + 4 = 20.
    if (rowPadding >= 0)
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + rowPadding);
    return grid;
}

QPushButton* makeButton(QWidget* parent, const QString& caption, const QString& name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace WindowWidgets
