#pragma once

#include "core/json.h"

#include <QList>
#include <QPair>
#include <QPushButton>
#include <QString>

#include <functional>

class QBoxLayout;
class QLabel;
class QLineEdit;

namespace settings {

class ChatSectionState;

// Small type with word wrap.
QLabel *sectionText(const QString &text, qreal points, QWidget *parent, bool bold = false);
// A muted explanatory paragraph, shown as written.
QLabel *sectionHint(const QString &text, QWidget *parent);

// A labelled text field on one form key; lines above 1 make it a multi-line field. The field
// follows the form, and each edit goes through the section's state. Disabled while busy.
QWidget *sectionField(ChatSectionState &state, const QString &key, const QString &label, int lines = 1,
                      const QString &placeholder = {});
// The same field for a secret: one line, its text hidden.
QWidget *sectionSecretField(ChatSectionState &state, const QString &key, const QString &label);
// A switch on one option: title and an optional detail line; fallback when the option is absent.
QWidget *sectionToggle(ChatSectionState &state, const char *key, const QString &title, const QString &detail = {},
                       bool fallback = false);
// A drop-down on one option over (value, label) choices; a stored value that is no choice shows
// the first one without writing it.
QWidget *sectionChoice(ChatSectionState &state, const char *key, const QString &label,
                       const QList<QPair<QString, QString>> &choices, const QString &fallback);

// One connection-mode card: icon, title, subtitle and a round mark, filled when selected. Wider
// than 190 points it is one row; narrower, icon and mark stand above the texts.
class ConnectionModeCard final : public QPushButton
{
    Q_OBJECT

public:
    ConnectionModeCard(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return m_selected; }

protected:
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
