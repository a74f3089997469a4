#pragma once

#include "games/gomoku/gomoku.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <optional>

namespace games {

// One point of the board: its two grid lines, its stone and, for the hint, the winning line or
// the last move, a ring. Pressable only while empty. The board takes the keyboard for it.
class GomokuCell : public QAbstractButton
{
    Q_OBJECT

public:
    // What the cell is drawn from; it repaints only when this changes.
    struct State
    {
        int colour = Gomoku::kEmpty;
        bool hint = false;
        bool winning = false;
        bool last = false;
        // The keyboard's place on the board while the board has focus.
        bool cursor = false;

        bool operator==(const State &) const = default;
    };

    static constexpr QRgb kLine = 0xFF917B56;
    static constexpr QRgb kBlackStone = 0xFF252737;
    static constexpr QRgb kWinningRing = 0xFF36785C;
    static constexpr QRgb kMarkRing = 0xFFAC4D6D;

    explicit GomokuCell(int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    const State &state() const { return m_state; }
    void setState(const State &state);
    bool isEmpty() const { return m_state.colour == Gomoku::kEmpty; }
    // How many times the cell asked to be repainted (for checking that unchanged cells stay).
    int repaints() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_index;
    State m_state;
    int m_repaints = 0;
};

// The wood-coloured board: 15 x 15 equal cells without gaps, square, at most 620 wide (a whole
// number of cells) and centred in the width it is given. One tab stop: the arrow keys move
// between the points and Space or Return plays the one marked.
class GomokuBoard : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxSide = 620;
    static constexpr QRgb kWood = 0xFFE2BF86;

    explicit GomokuBoard(QWidget *parent = nullptr);

    // Shows the game with the hint, if any.
    void showGame(const Gomoku &game, std::optional<int> hint);
    GomokuCell *cell(int index) const { return m_cells.value(index); }
    int cursor() const { return m_cursor; }
    // The square the cells fill.
    QRect boardRect() const;
    static int sideFor(int width) { return qMin(width, kMaxSide) / Gomoku::kSize * Gomoku::kSize; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return sideFor(width); }
    QSize sizeHint() const override { return {kMaxSide, kMaxSide}; }
    QSize minimumSizeHint() const override { return {150, 150}; }

signals:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void markCursor();

    QList<GomokuCell *> m_cells;
    int m_cursor = Gomoku::kCentre;
    // Marked only once the keyboard is in use, not after a click.
    bool m_keyboard = false;
};

} // namespace games
