#pragma once

#include <QString>

#include <functional>

class QPushButton;

namespace site_shell {

// A chip that can be chosen, its text shown as written: a filled site button, checked, while
// selected, an outlined one otherwise. Choosing the chosen chip again keeps it chosen.
QPushButton *siteChoiceChip(const QString &text, const QString &name, bool selected, std::function<void()> choose);

} // namespace site_shell
