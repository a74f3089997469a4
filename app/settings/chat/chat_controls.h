#pragma once

#include "core/json.h"

#include <QList>
#include <QPair>
#include <QAbstractButton>
#include <QColor>
#include <QPushButton>
#include <QString>

#include <functional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;

namespace settings {

class ChatSectionState;

// A muted explanatory paragraph, shown as written.
QLabel *sectionHint(const QString &text, QWidget *parent);

// The page's shared field on one form key, with lines above 1 a multi-line one; its edits reach
// the section's state.
QWidget *sectionField(ChatSectionState &state, const QString &key, const QString &label, int lines = 1,
                      const QString &placeholder = {});
// The same field for a secret: one line, its text hidden behind the page's eye switch.
QWidget *sectionSecretField(ChatSectionState &state, const QString &key, const QString &label);
// A switch on one option: title and an optional detail line; fallback when the option is absent.
QWidget *sectionToggle(ChatSectionState &state, const char *key, const QString &title, const QString &detail = {},
                       bool fallback = false);
// A drop-down on one option over (value, label) choices; a stored value that is no choice shows
// the first one without writing it.
QWidget *sectionChoice(ChatSectionState &state, const char *key, const QString &label,
                       const QList<QPair<QString, QString>> &choices, const QString &fallback);

// Lets a drop-down narrow to the width it is given, cutting long entries with an ellipsis.
void letNarrow(QComboBox *box);

// Gives a button the page's look: "outlined", "text" or "chip" (a checkable segment).
void setButtonVariant(QPushButton *button, const char *variant);

// A tappable row that holds its own layout of labels: a header to open a block, a value to edit.
// Painted by itself, so the page's pill-shaped button style does not squash its lines.
class RowButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RowButton(QWidget *parent = nullptr);

    // A rounded frame: fill and border; an invalid fill paints only the hover tint.
    void setFrame(QColor fill, QColor border);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
};

// One connection-mode card: icon, title, subtitle and a round mark, filled when selected. Wider
// than 190 points it is one row; narrower, icon and mark stand above the texts.
class ConnectionModeCard final : public RowButton
{
    Q_OBJECT

public:
    ConnectionModeCard(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    // Narrow enough for two cards side by side in a narrow window; the texts wrap.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool row);

    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_mark;
    QBoxLayout *m_layout;
    QBoxLayout *m_top;
    QBoxLayout *m_texts;
    bool m_selected = false;
    bool m_row = true;
};

} // namespace settings
