/*
 * Builds a checkable site button whose fill shows whether it is selected, and reports clicks
 * through a callback.
 */
#include "site_shell/site_choice_chip.h"

#include "site_shell/site_buttons.h"

#include <QPushButton>

namespace site_shell {

QPushButton *siteChoiceChip(const QString &text, const QString &name, bool selected, std::function<void()> choose)
{
    QPushButton *chip =
        siteButton(text, selected ? SiteButtonKind::Filled : SiteButtonKind::Outlined, name, nullptr, false);
    chip->setCheckable(true);
    chip->setChecked(selected);
    QObject::connect(chip, &QPushButton::clicked, chip, [chip, choose = std::move(choose)] {
        // Qt has already toggled the chip when clicked arrives, so a checked one would otherwise
        // end up unchecked; choose may be empty.
        chip->setChecked(true);
        if (choose)
            choose();
    });
    return chip;
}

} // namespace site_shell
