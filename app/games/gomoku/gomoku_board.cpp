/*
 * Draws the Gomoku board as one widget with a child button for each of the 225 points, and turns
 * clicks and keys into the tapped signal. It applies no rules: showGame copies a position into the
 * cells, and each cell repaints only when its state changes. The board keeps the keyboard cursor
 * and the focus, while the cells only draw the mark. Each cell also has an accessible interface,
 * so assistive tools can read the points and press the free ones.
 */
#include "games/gomoku/gomoku_board.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace games {

namespace {

QString colourName(int colour)
{
    switch (colour) {
    case Gomoku::kBlack:
        return QStringLiteral("黑棋");
    case Gomoku::kWhite:
        return QStringLiteral("白棋");
    default:
        return QStringLiteral("空位");
    }
}

// A cell is announced as a button only while a stone can still go there.
class CellAccessible : public QAccessibleWidget
{
public:
    explicit CellAccessible(GomokuCell *cell) : QAccessibleWidget(cell, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        return cell()->isEmpty() ? QAccessible::Button : QAccessible::StaticText;
    }
    QStringList actionNames() const override
    {
        // Offers no press on a taken point, in line with the role above.
        return cell()->isEmpty() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &action) override
    {
        // Going through click emits clicked, so a press from an assistive tool takes the same path
        // as the mouse.
        if (action == pressAction() && cell()->isEmpty())
            cell()->click();
    }

private:
    GomokuCell *cell() const { return static_cast<GomokuCell *>(widget()); }
};

QAccessibleInterface *cellAccessible(const QString &className, QObject *object)
{
    // Compares with the full class name, namespace included; after a rename the cells would lose
    // this interface without a build error. Other classes get null, which leaves them to Qt's
    // other factories.
    if (className == QLatin1String("games::GomokuCell") && object && object->isWidgetType())
        return new CellAccessible(static_cast<GomokuCell *>(object));
    return nullptr;
}

} // namespace

GomokuCell::GomokuCell(int index, QWidget *parent) : QAbstractButton(parent), m_index(index)
{
    // A static local, so the factory is installed with the first cell and not again for the rest.
    static const bool installed = (QAccessible::installFactory(&cellAccessible), true);
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("gomoku-") + QString::number(index));
    setAccessibleName(Gomoku::coordinate(index) + u' ' + colourName(Gomoku::kEmpty));
    setCursor(Qt::PointingHandCursor);
    // The board takes the focus as a whole, so Tab doesn't stop at each of the points.
    setFocusPolicy(Qt::NoFocus);
}

void GomokuCell::setState(const State &state)
{
    // showGame and markCursor set every cell each time; this keeps unchanged ones from repainting.
    if (state == m_state)
        return;
    const bool colourChanged = state.colour != m_state.colour;
    m_state = state;
    // The accessible name and the pointer depend only on the colour, so marks leave them alone.
    if (colourChanged) {
        setAccessibleName(Gomoku::coordinate(m_index) + u' ' + colourName(state.colour));
        setCursor(isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    ++m_repaints;
    update();
}

void GomokuCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const QPointF centre = area.center();
    painter.setPen(QPen(QColor::fromRgba(kLine), 0.6));
    // Each cell draws its part of the two grid lines from edge to edge, and neighbouring cells
    // join them into full lines.
    painter.drawLine(QPointF(area.left(), centre.y()), QPointF(area.right() + 1, centre.y()));
    painter.drawLine(QPointF(centre.x(), area.top()), QPointF(centre.x(), area.bottom() + 1));

    const qreal side = qMin(area.width(), area.height());
    if (!isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_state.colour == Gomoku::kBlack ? QColor::fromRgba(kBlackStone) : QColor(Qt::white));
        painter.drawEllipse(centre, 0.42 * side, 0.42 * side);
    }
    if (m_state.hint || m_state.winning || m_state.last) {
        // In a 40-pixel cell the stone's radius is 16.8 and the ring's 10.8, so the ring lies on
        // the stone; on an empty point it is 8.
        const qreal radius = (isEmpty() ? 0.2 : 0.27) * side;
        painter.setBrush(Qt::NoBrush);
        // One ring serves all three marks, and the winning colour takes precedence.
        painter.setPen(QPen(QColor::fromRgba(m_state.winning ? kWinningRing : kMarkRing), 2));
        painter.drawEllipse(centre, radius, radius);
    }
    if (m_state.cursor) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(kMarkRing), 1, Qt::DotLine));
        painter.drawRect(area.adjusted(1, 1, -1, -1));
    }
}

GomokuBoard::GomokuBoard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gomoku-board"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    m_cells.reserve(Gomoku::kPoints);
    for (int index = 0; index < Gomoku::kPoints; ++index) {
        // The board owns the cells as their parent.
        auto *cell = new GomokuCell(index, this);
        // A click also moves the keyboard cursor there and hides its mark, so arrow keys go on
        // from that point. The signal comes last, once the board's own state is settled.
        connect(cell, &GomokuCell::clicked, this, [this, index] {
            m_cursor = index;
            m_keyboard = false;
            markCursor();
            emit tapped(index);
        });
        m_cells.append(cell);
    }
}

void GomokuBoard::showGame(const Gomoku &game, std::optional<int> hint)
{
    const QList<int> &winning = game.winningCells();
    // -1 before the first move, which matches no cell.
    const int last = game.lastMove();
    for (GomokuCell *cell : std::as_const(m_cells)) {
        const int index = cell->index();
        // The cursor belongs to the board and not to the game, so the cell's current value is
        // carried over.
        cell->setState({.colour = game.board()[index],
                        .hint = hint == index,
                        .winning = winning.contains(index),
                        .last = index == last,
                        .cursor = cell->state().cursor});
    }
}

QRect GomokuBoard::boardRect() const
{
    const int side = sideFor(qMin(width(), height()));
    // Centred across the width but kept at the top.
    return QRect((width() - side) / 2, 0, side, side);
}

void GomokuBoard::resizeEvent(QResizeEvent *)
{
    const QRect board = boardRect();
    // Whole pixels, so cells meet without gaps: a side of 600 gives 40 each.
    const int size = board.width() / Gomoku::kSize;
    for (GomokuCell *cell : std::as_const(m_cells)) {
        const int row = cell->index() / Gomoku::kSize;
        const int column = cell->index() % Gomoku::kSize;
        cell->setGeometry(board.x() + column * size, board.y() + row * size, size, size);
    }
}

void GomokuBoard::keyPressEvent(QKeyEvent *event)
{
    const int row = m_cursor / Gomoku::kSize;
    const int column = m_cursor % Gomoku::kSize;
    int next = m_cursor;
    switch (event->key()) {
    case Qt::Key_Left:
        // Stops at the edge; a plain step of one would wrap to the neighbouring row.
        next = column > 0 ? m_cursor - 1 : m_cursor;
        break;
    case Qt::Key_Right:
        next = column < Gomoku::kSize - 1 ? m_cursor + 1 : m_cursor;
        break;
    case Qt::Key_Up:
        next = row > 0 ? m_cursor - Gomoku::kSize : m_cursor;
        break;
    case Qt::Key_Down:
        next = row < Gomoku::kSize - 1 ? m_cursor + Gomoku::kSize : m_cursor;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Sent for taken points too; whoever receives it decides, and Gomoku::play refuses them.
        emit tapped(m_cursor);
        return;
    default:
        // The base class ignores keys it doesn't use, so they can reach the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    m_cursor = next;
    m_keyboard = true;
    markCursor();
}

void GomokuBoard::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Tab shows the cursor and a mouse click hides it. Other reasons, such as the window becoming
    // active again, keep the earlier choice.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_keyboard = true;
    else if (event->reason() == Qt::MouseFocusReason)
        m_keyboard = false;
    markCursor();
}

void GomokuBoard::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // hasFocus is already false here, so this clears the mark while m_cursor stays for the next
    // time.
    markCursor();
}

// Shows the mark on at most one cell. Since setState skips equal states, a step of the cursor
// repaints just the old and the new cell.
void GomokuBoard::markCursor()
{
    for (GomokuCell *cell : std::as_const(m_cells)) {
        GomokuCell::State state = cell->state();
        state.cursor = m_keyboard && hasFocus() && cell->index() == m_cursor;
        cell->setState(state);
    }
}

// Paints the rounded panel beneath the cells, which Qt draws afterwards as children.
void GomokuBoard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(boardRect()), 14, 14);
    painter.fillPath(panel, QColor::fromRgba(kWood));
}

} // namespace games

#include "moc_gomoku_board.cpp"
