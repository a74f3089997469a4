/*
 * Fills the overview tab with four cards, for payments, growth, security and the room, drawn from
 * the growth and profile data in the page state. The state's changed signal and setColumns both
 * lead to refresh, which compares a text key of the data with the last one and, if it differs,
 * throws away the whole column and builds the cards anew. The cards are therefore never updated in
 * place, and no pointer to one may be kept across a refresh. Their buttons hand control back to
 * the state, through navigate for other screens or selectTab for a tab of the centre.
 */
#include "account/user_center_overview.h"

#include "account/user_center_rules.h"
#include "account/user_center_state.h"
#include "account/user_center_widgets.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "site_shell/clear_layout.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace account {

namespace {

// A card of the column: an optional icon and title, then its rows.
core::SiteCard *supportCard(const QString &name, const QString &icon, const QString &title, QVBoxLayout *&rows)
{
    // The rows argument is overwritten with the new body's layout, so callers pass a null pointer
    // and add their content after the call; it lands below the heading, which is already the first
    // row.
    auto *body = new QWidget;
    rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    auto *head = new QHBoxLayout;
    // An empty icon name leaves the mark out, and the title then starts at the left edge.
    if (!icon.isEmpty()) {
        auto *mark = new site_shell::SiteIcon(icon, 18);
        mark->setColor(core::SitePalette::of(nullptr).accent());
        head->addWidget(mark);
    }
    head->addWidget(site_shell::givenLabel(title, site_shell::SiteLabel::Tone::Ink, 16, QFont::DemiBold), 1);
    rows->addLayout(head);
    auto *card = new core::SiteCard(body, 18);
    card->setObjectName(name);
    return card;
}

// setStyleSheet replaces the whole sheet, so the alignment rule is appended to the one the button
// already has; setting it alone would drop the outlined look.
QPushButton *supportAction(const QString &text, const QString &name)
{
    QPushButton *button = site_shell::siteIconButton(text, QStringLiteral("arrowRight"), site_shell::SiteButtonKind::Outlined, name, nullptr,
                                           true, false);
    // The button may grow to the full width of the card but keeps its own height.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The text takes the free width; the arrow stays at the end.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { text-align: left; }"));
    return button;
}

} // namespace

// m_layout must be set before refresh runs, because refresh clears it and adds to it without a
// check.
UserCenterOverview::UserCenterOverview(UserCenterPageState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-overview"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterOverview::refresh);
    refresh();
}

// An unchanged value returns at once, so this can be called on every resize without rebuilding the
// cards. A real change drops the stored key, and refresh then builds the column in the new
// arrangement.
void UserCenterOverview::setColumns(bool columns)
{
    if (m_columns == columns)
        return;
    m_columns = columns;
    m_shown.clear();
    refresh();
}

void UserCenterOverview::refresh()
{
    const core::Json &profile = m_state.profile();
    // The key holds the data the cards depend on: growth, the linked accounts, the real-email flag
    // and the arrangement. Other profile changes leave the cards alone. A card that starts to show
    // another value needs that value added here, or it will go stale. Going from stacked to paired
    // cards changes just the last character, from "-" to "c".
    const QString shown = core::jsonDumpText(m_state.growth()) + u'|'
                          + core::jsonDumpText(core::jsonMember(profile, "oauth_accounts")) + u'|'
                          + core::jsonScalarText(core::jsonMember(profile, "has_real_email")) + u'|'
                          + (m_columns ? u'c' : u'-');
    // The key contains bars even when all the data is missing, so it never equals the empty
    // m_shown of a new widget and the first call builds the cards.
    if (shown == m_shown)
        return;
    m_shown = shown;
    site_shell::clearLayout(m_layout);
    m_layout->addWidget(paymentsCard());
    // Growth and security share one line with equal stretch, so they get the same share of the
    // width; otherwise they are stacked in the same order.
    if (m_columns) {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(16);
        pair->addWidget(growthCard(), 1);
        pair->addWidget(securityCard(), 1);
        m_layout->addLayout(pair);
    } else {
        m_layout->addWidget(growthCard());
        m_layout->addWidget(securityCard());
    }
    m_layout->addWidget(roomCard());
}

// Nothing here comes from the state, so this card looks the same after each rebuild; the state is
// used only when the button is clicked.
QWidget *UserCenterOverview::paymentsCard()
{
    QVBoxLayout *rows = nullptr;
    core::SiteCard *card = supportCard(QStringLiteral("account-payments-card"), QStringLiteral("crown"),
                                       QStringLiteral("支付中心"), rows);
    rows->addWidget(site_shell::givenLabel(QStringLiteral("统一查看网站余额、充值订单和站内直供用量。"), site_shell::SiteLabel::Tone::Muted, 13));
    QPushButton *open = supportAction(QStringLiteral("进入支付中心"), QStringLiteral("payments"));
    connect(open, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/payments")); });
    rows->addWidget(open);
    return card;
}

QWidget *UserCenterOverview::growthCard()
{
    QVBoxLayout *rows = nullptr;
    core::SiteCard *card = supportCard(QStringLiteral("account-growth-card"), QString(),
                                       core::siteTr(this, QStringLiteral("userCenter.growth")), rows);
    const core::Json &growth = m_state.growth();
    // With no growth data a notice takes the place of the badge, bar and line. The button is added
    // after the branch, so the growth screen can be reached in both cases.
    if (growth.empty()) {
        auto *unavailable = site_shell::givenLabel(core::siteTr(this, QStringLiteral("userCenter.growthUnavailable")), site_shell::SiteLabel::Tone::Muted, 13);
        unavailable->setObjectName(QStringLiteral("account-growth-unavailable"));
        rows->addWidget(unavailable);
    } else {
        auto *badge = new site_shell::NativeUserLevelBadge(growthLevel(growth));
        badge->setObjectName(QStringLiteral("account-growth-badge"));
        rows->addWidget(badge, 0, Qt::AlignLeft);
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("account-growth-bar"));
        // The bar takes whole numbers, so the fraction is scaled to thousandths: 0.375 becomes 375
        // and 0.4567 is rounded to 457. QProgressBar ignores a value outside its range, so the
        // progress has to lie between 0 and 1 to show.
        bar->setRange(0, 1000);
        bar->setValue(int(std::round(growthProgress(growth) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // The bar shows no text, so this name is what tells a screen reader what it measures.
        bar->setAccessibleName(core::siteTr(this, QStringLiteral("userCenter.growth")));
        rows->addWidget(bar);
        // growthLine gets a translator that puts "userCenter." before its keys, so it works with
        // short keys and needs no widget.
        auto *line = site_shell::givenLabel(growthLine(growth, [this](const QString &key) { return core::siteTr(this, QStringLiteral("userCenter.") + key); }), site_shell::SiteLabel::Tone::Muted, 12);
        line->setObjectName(QStringLiteral("account-growth-line"));
        rows->addWidget(line);
    }
    QPushButton *open =
        supportAction(core::siteTr(this, QStringLiteral("userCenter.growthOpen")), QStringLiteral("account-growth-tasks"));
    connect(open, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/growth")); });
    rows->addWidget(open);
    return card;
}

QWidget *UserCenterOverview::securityCard()
{
    QVBoxLayout *rows = nullptr;
    core::SiteCard *card = supportCard(QStringLiteral("account-security-card"), QString(),
                                       core::siteTr(this, QStringLiteral("userCenter.security")), rows);
    const core::Json &profile = m_state.profile();
    const bool email = hasRealEmail(profile);
    // Only QQ counts here; the security tab lists every provider.
    const bool qq = !boundAccounts(profile, QStringLiteral("qq")).empty();
    // Each pair makes one row. The key gives both the row's object name, such as
    // "account-binding-email", and its translated label; the flag picks the wording and the tone
    // of the state.
    for (const auto &[key, linked] : {std::pair{QStringLiteral("email"), email}, std::pair{QStringLiteral("qq"), qq}}) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("account-binding-") + key);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(site_shell::givenLabel(core::siteTr(this, QStringLiteral("userCenter.") + key), site_shell::SiteLabel::Tone::Ink, 13), 1);
        auto *state = site_shell::givenLabel(core::siteTr(this, linked ? QStringLiteral("userCenter.linked") : QStringLiteral("userCenter.unlinked")), linked ? site_shell::SiteLabel::Tone::Accent : site_shell::SiteLabel::Tone::Muted, 13);
        // Both rows use this same name for their state label, so a lookup has to start from the
        // row, whose name is unique.
        state->setObjectName(QStringLiteral("account-binding-state"));
        layout->addWidget(state);
        rows->addWidget(row);
    }
    QPushButton *open =
        supportAction(core::siteTr(this, QStringLiteral("userCenter.securityOpen")), QStringLiteral("account-open-security"));
    // The security settings are a tab of the centre, so this goes through selectTab, while the
    // other three cards open a path with navigate.
    connect(open, &QPushButton::clicked, this, [this] { m_state.selectTab(QStringLiteral("security"), true); });
    rows->addWidget(open);
    return card;
}

QWidget *UserCenterOverview::roomCard()
{
    QVBoxLayout *rows = nullptr;
    core::SiteCard *card = supportCard(QStringLiteral("account-room-card"), QStringLiteral("moon"),
                                       core::siteTr(this, QStringLiteral("userCenter.room")), rows);
    rows->addWidget(site_shell::givenLabel(core::siteTr(this, QStringLiteral("userCenter.roomHint")), site_shell::SiteLabel::Tone::Muted, 13));
    // This button is made directly and not by supportAction: it is a plain text button that keeps
    // its natural width at the left.
    QPushButton *open = site_shell::siteIconButton(core::siteTr(this, QStringLiteral("userCenter.roomOpen")), QStringLiteral("arrowRight"),
                                         site_shell::SiteButtonKind::Text, QStringLiteral("account-room-open"), nullptr, true, false);
    connect(open, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/room")); });
    rows->addWidget(open, 0, Qt::AlignLeft);
    return card;
}

} // namespace account

#include "moc_user_center_overview.cpp"
