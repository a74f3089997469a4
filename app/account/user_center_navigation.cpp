/*
 * Builds the two navigation widgets of the user centre, one for wide and one for narrow windows,
 * on the same page state. Both read the current tab and the busy flag from that state and send
 * choices back through selectTab and logout, so neither holds a selection of its own. The state's
 * changed signal leads to refresh in each class. The desktop widget rebuilds its entry list there,
 * but only when a text key made from what the list shows has changed. The compact widget updates
 * its controls in place and swaps only its layout when the width crosses a limit.
 */
#include "account/user_center_navigation.h"

#include "account/account_logging.h"
#include "account/user_center_tab_labels.h"
#include "account/user_center_rules.h"
#include "account/user_center_state.h"
#include "account/user_center_widgets.h"
#include "core/async.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/failures.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace account {

namespace {

// The colour is painted into the pixmap, so an icon keeps the colour it was made with; a selected
// entry gets its other colour by being built again.
QIcon siteIcon(const QString &name, const QColor &color)
{
    return QIcon(QPixmap::fromImage(site_shell::siteIconImage(name, 18, 2, color)));
}


} // namespace

// The search field, the entry layout and the sign-out button must all exist before the closing
// refresh call, which uses them without a null check.
UserCenterDesktopNavigation::UserCenterDesktopNavigation(UserCenterPageState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-navigation"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("account-navigation-search"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(siteIcon(QStringLiteral("search"), core::SitePalette::of(this).muted()), QLineEdit::LeadingPosition);
    // textEdited fires for the user's typing but not for setText, so the handler below can write
    // the state's text into the field without sending it back here.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_state.setEditor(QStringLiteral("search"), text); });
    connect(&m_state, &UserCenterPageState::editorsChanged, this, [this] {
        const QString text = m_state.editor(QStringLiteral("search"));
        // setText moves the cursor to the end even when the text is the same. Without the
        // comparison, typing in the middle of a word would throw the cursor to the end after each
        // key.
        if (m_search->text() != text)
            m_search->setText(text);
    });
    column->addWidget(m_search);
    m_entries = new QVBoxLayout;
    m_entries->setSpacing(2);
    column->addLayout(m_entries);
    column->addWidget(divider());
    m_logout = site_shell::siteButton(QStringLiteral("退出登录"), site_shell::SiteButtonKind::Text, QStringLiteral("account-logout"));
    connect(m_logout, &QPushButton::clicked, this, [this] { core::runDetached(m_state.logout(), core::logDroppedFailure(lcAccount(), "logout failed")); });
    column->addWidget(m_logout, 0, Qt::AlignLeft);

    auto *card = new core::SiteCard(body, 14, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterDesktopNavigation::refresh);
    refresh();
}

// The placeholder and the sign-out button are set on every call, since the key guards only the
// entry list. The key joins search text, tab, busy mark and one row count per content kind. With
// no search, tab "security", not busy, and two kinds of which the first has 12 rows and the second
// is not loaded, it reads "|security|-|12|". A loaded but empty kind gives "0", so it differs from
// one not loaded.
void UserCenterDesktopNavigation::refresh()
{
    m_search->setPlaceholderText(core::siteTr(this, QStringLiteral("userCenter.search")));
    m_logout->setEnabled(!m_state.busy());
    QString shown = m_state.editor(QStringLiteral("search")) + u'|' + m_state.tab() + u'|' + (m_state.busy() ? u'b' : u'-');
    for (const QString &kind : contentKinds())
        shown += u'|' + (m_state.rowsLoaded(kind) ? QString::number(m_state.rows(kind).size()) : QString());
    // m_shown starts empty while a built key holds at least two bars, so the first call gets past
    // this check and fills the list.
    if (shown == m_shown)
        return;
    m_shown = shown;
    site_shell::clearLayout(m_entries);
    const core::SitePalette palette = core::SitePalette::of(this);
    // The filter is given both translators along with the search text, so it can work with the
    // labels the user sees and not just with ids.
    const QList<UserCenterGroup> groups = filterUserCenterSections(
        m_state.editor(QStringLiteral("search")), [this](const QString &id) { return userCenterTabLabel(this, id); },
        [this](const QString &group) { return core::siteTr(this, QStringLiteral("userCenter.") + group); });
    if (groups.isEmpty()) {
        auto *none = new QLabel(core::siteTr(this, QStringLiteral("userCenter.noSections")));
        none->setObjectName(QStringLiteral("account-navigation-empty"));
        none->setWordWrap(true);
        m_entries->addWidget(none);
        QPushButton *clear = site_shell::siteButton(core::siteTr(this, QStringLiteral("userCenter.clearSearch")), site_shell::SiteButtonKind::Text,
                                          QStringLiteral("account-navigation-clear"), nullptr, false);
        // clear() does not emit textEdited, so the state would keep the old search text if
        // setEditor were not called as well.
        connect(clear, &QPushButton::clicked, this, [this] {
            m_search->clear();
            m_state.setEditor(QStringLiteral("search"), QString());
        });
        m_entries->addWidget(clear, 0, Qt::AlignLeft);
        return;
    }
    for (const UserCenterGroup &group : groups) {
        auto *heading = new QLabel(core::siteTr(this, QStringLiteral("userCenter.") + group.group));
        heading->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; padding-top: 6px; }").arg(palette.muted().name()));
        m_entries->addWidget(heading);
        for (const UserCenterSection &section : group.sections) {
            const bool selected = section.id == m_state.tab();
            auto *entry = new QPushButton(siteIcon(section.icon, selected ? palette.primary() : palette.ink()),
                                          core::siteTranslate(this, section.label));
            entry->setObjectName(QStringLiteral("account-tab-") + section.id);
            entry->setCheckable(true);
            entry->setChecked(selected);
            entry->setEnabled(!m_state.busy());
            entry->setCursor(Qt::PointingHandCursor);
            // The arguments fill %1 to %4 in order: ink, selected, primary, muted. The disabled
            // rule comes last and so wins over the checked one: while busy, the selected entry
            // keeps its background but its text turns muted.
            entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 10px;"
                                                " padding: 8px 10px; color: %1; background: transparent; }"
                                                "QPushButton:checked { background: %2; color: %3; }"
                                                "QPushButton:disabled { color: %4; }")
                                     .arg(palette.ink().name(), palette.selected().name(), palette.primary().name(),
                                          palette.muted().name()));
            // The layout sits on the button itself, which still paints its own icon and text on
            // the left; the stretch pushes the chevron or count to the right edge.
            auto *trailing = new QHBoxLayout(entry);
            trailing->setContentsMargins(0, 0, 10, 0);
            trailing->addStretch(1);
            // An id that begins with a slash gets a chevron. A content kind shows its row count
            // once its rows are loaded, including 0, and no number before that.
            if (section.id.startsWith(u'/')) {
                auto *chevron = new site_shell::SiteIcon(QStringLiteral("arrowRight"), 14);
                // Mouse events pass through to the button underneath, so a click on the chevron
                // still counts as a click on the entry.
                chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
                trailing->addWidget(chevron);
            } else if (isContentKind(section.id) && m_state.rowsLoaded(section.id)) {
                auto *count = new QLabel(QString::number(m_state.rows(section.id).size()));
                count->setObjectName(QStringLiteral("account-tab-count"));
                count->setAttribute(Qt::WA_TransparentForMouseEvents);
                trailing->addWidget(count);
            }
            // A click toggles a checkable button, so clicking the current tab would uncheck it
            // while the key stays the same. Clearing m_shown forces a rebuild that restores the
            // mark. The id is captured by value because the section list is local to refresh.
            connect(entry, &QPushButton::clicked, this, [this, id = section.id] {
                m_shown.clear();
                m_state.selectTab(id);
                refresh();
            });
            m_entries->addWidget(entry);
        }
    }
}

// Both controls are children of this widget from the start, not of a layout, which lets arrange
// replace the layout without losing them.
UserCenterCompactNavigation::UserCenterCompactNavigation(UserCenterPageState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-compact-navigation"));
    m_sections = new QComboBox(this);
    m_sections->setObjectName(QStringLiteral("account-mobile-section"));
    // The slash divides the sections between the two controls: ids without it go into the
    // drop-down here, with the id as item data, and the rest go into the menu below.
    for (const UserCenterSection &section : userCenterSections()) {
        if (!section.id.startsWith(u'/'))
            m_sections->addItem(userCenterTabLabel(this, section.id), section.id);
    }
    // activated fires only when the user picks an item, not on setCurrentIndex, so refresh can
    // follow the state without selecting a tab again.
    connect(m_sections, &QComboBox::activated, this,
            [this](int index) { m_state.selectTab(m_sections->itemData(index).toString()); });
    m_materials = new QToolButton(this);
    m_materials->setObjectName(QStringLiteral("account-mobile-materials"));
    m_materials->setPopupMode(QToolButton::InstantPopup);
    m_materials->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *menu = new QMenu(m_materials);
    const core::SitePalette palette = core::SitePalette::of(this);
    for (const UserCenterSection &section : userCenterSections()) {
        if (!section.id.startsWith(u'/'))
            continue;
        QAction *action = menu->addAction(siteIcon(section.icon, palette.ink()), userCenterTabLabel(this, section.id));
        action->setData(section.id);
    }
    QAction *logout = menu->addAction(core::siteTranslate(this, QStringLiteral("退出登录")));
    // This value shares the data slot with the section ids, but the ids in this menu all begin
    // with a slash, so "logout" cannot clash with one.
    logout->setData(QStringLiteral("logout"));
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        const QString value = action->data().toString();
        if (value == u"logout")
            core::runDetached(m_state.logout(), core::logDroppedFailure(lcAccount(), "logout failed"));
        else
            m_state.selectTab(value);
    });
    m_materials->setMenu(menu);
    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterCompactNavigation::refresh);
    refresh();
    arrange();
}

void UserCenterCompactNavigation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// The limit grows with the text scale: at scale 1 a row needs 360 pixels, at 1.5 it needs 540, so
// a widget 400 wide then changes to a column.
void UserCenterCompactNavigation::arrange()
{
    const bool row = width() >= 360 * core::siteTextScale(this);
    // m_row starts as true, so without m_arranged a first call on a wide widget would return here
    // and leave the controls with no layout.
    if (m_arranged && row == m_row)
        return;
    m_arranged = true;
    m_row = row;
    // A widget accepts a new layout only after the old one is gone. Deleting a layout leaves its
    // widgets alive, and on the first call layout() is null, which delete ignores.
    delete layout();
    if (row) {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(m_sections, 1);
        line->addWidget(m_materials);
        return;
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_sections);
    column->addWidget(m_materials, 0, Qt::AlignRight);
}

void UserCenterCompactNavigation::refresh()
{
    m_sections->setEnabled(!m_state.busy());
    // findData gives -1 for a tab that is not in the drop-down; the shown item then stays as it
    // was.
    const int index = m_sections->findData(m_state.tab());
    if (index >= 0 && index != m_sections->currentIndex())
        m_sections->setCurrentIndex(index);
    m_materials->setText(core::siteTr(this, QStringLiteral("userCenter.materials")));
    m_materials->setToolTip(core::siteTr(this, QStringLiteral("userCenter.materials")));
}

} // namespace account

#include "moc_user_center_navigation.cpp"
