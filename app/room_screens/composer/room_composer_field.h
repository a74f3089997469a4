#pragma once

#include "site_shell/site_composer_field.h"

namespace room_screens {

// The composer's text field: one to four lines high, plain text only, and the keys that send.
// Return and keypad Enter send in the desktop layout; Ctrl+Enter and Meta+Enter in both; no key
// sends while an input method composition (a non-empty preedit) is open.
class RoomComposerField : public site_shell::SiteComposerField
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;

    explicit RoomComposerField(bool mobile, QWidget *parent = nullptr);
};

} // namespace room_screens
