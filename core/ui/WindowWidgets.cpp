#include "WindowWidgets.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

namespace
{
class TypedDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            if (k == Qt::Key_Enter || k == Qt::Key_Return) {
                Q_EMIT commitData(editor);
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};
} // namespace

namespace WindowWidgets
{

void makeTyped(QAbstractItemView* view)
{
    view->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
    view->setItemDelegate(new TypedDelegate(view));
}

void endEditing(QAbstractItemView* view)
{
    const QModelIndex current = view->currentIndex();
    // What the view holds at the current cell is its editor (these lists have no index
    // widgets; Qt 6 counts any open editor as persistent, so that cannot tell them apart).
    QWidget* editor = current.isValid() ? view->indexWidget(current) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(current);
    Q_EMIT delegate->commitData(editor);
    Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QTableView* makeGrid(QWidget* parent, const QString& name, int rowPadding)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Nothing to type in a cell: Tab leaves the list, the arrows move in it.
    grid->setTabKeyNavigation(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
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

void fitColumns(QTableView* view, int flexible, int flexibleMin, bool wrapHeaders)
{
    QHeaderView* header = view->horizontalHeader();
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    // A caption over the selected row's cells is drawn in bold: every caption, in a list
    // that selects whole rows.
    QFont captionFont = header->font();
    captionFont.setBold(header->highlightSections());
    const QFontMetrics fm(captionFont);
    // The caption's margins, as the style draws them, and the sort mark's room when the
    // header shows one.
    const int margins =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
        (header->isSortIndicatorShown()
             ? header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header)
             : 0);
    if (wrapHeaders) {
        header->setDefaultAlignment(Qt::Alignment(QFlag(Qt::AlignCenter | Qt::TextWordWrap)));
        header->setFixedHeight(2 * fm.lineSpacing() + margins / 2 + 4);
    }
    const int columns = model->columnCount();
    const auto* hints = static_cast<const QAbstractItemView*>(view); // the widest cell
    int used = 0;
    int flexibleContent = 0;
    for (int c = 0; c < columns; ++c) {
        const QString caption = model->headerData(c, Qt::Horizontal).toString();
        int captionWidth = 0;
        if (wrapHeaders) {
            // The narrowest cut of the caption into the header's two lines.
            const QStringList words = caption.split(u' ', Qt::SkipEmptyParts);
            captionWidth = fm.horizontalAdvance(words.join(u' '));
            for (qsizetype cut = 1; cut < words.size(); ++cut)
                captionWidth =
                    qMin(captionWidth, qMax(fm.horizontalAdvance(words.first(cut).join(u' ')),
                                            fm.horizontalAdvance(words.sliced(cut).join(u' '))));
            // As the header wraps it: the advances of the words alone may round below it.
            const auto lines = [&](int width) {
                return fm.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, caption)
                    .height();
            };
            for (int extra = 0; extra < 16 && lines(captionWidth) > 2 * fm.lineSpacing(); ++extra)
                ++captionWidth;
        } else {
            captionWidth = fm.horizontalAdvance(caption);
        }
        const int width = qMax(hints->sizeHintForColumn(c), captionWidth + margins);
        if (c == flexible) {
            flexibleContent = width;
            continue;
        }
        view->setColumnWidth(c, width);
        used += width;
    }
    if (flexible < 0 || flexible >= columns)
        return;
    // The room inside the frame, less the row numbers and a vertical scroll bar.
    int room = view->maximumViewportSize().width();
    if (view->verticalHeader()->isVisible())
        room -= view->verticalHeader()->sizeHint().width();
    if (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setColumnWidth(flexible,
                         qBound(flexibleMin, room - used, qMax(flexibleMin, flexibleContent)));
}

void selectAfterRefusal(QLineEdit* field)
{
    // setText() of the stored value leaves the caret at its end: the next digits went after
    // it, and a field with a maximum length kept only part of what was typed.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void upperCaseWhileTyping(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        // "ß" becomes "SS": the cursor stays after what was typed, wherever the text before
        // it grew.
        const int cursor = text.left(edit->cursorPosition()).toUpper().size();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
}

} // namespace WindowWidgets
