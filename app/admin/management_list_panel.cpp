/*
 * Builds the list view of the management panels: counters, search, filter chips, one card per row
 * and the pager. listFrame assembles these from ManagementState, and the panel name decides which
 * lines and buttons a card gets. Search, filter and page clicks go to the state, changes to rows,
 * categories and links go to ManagementActions, and navigation and file opening use the callbacks
 * of PanelContext. The widgets are a snapshot: enabled flags and captions are worked out once, so
 * a change of state shows only when the page builds the frame again.
 */
#include "admin/management_list_panel.h"

#include "admin/management_actions.h"
#include "admin/management_rows.h"
#include "admin/management_state.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/site_card.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_choice_chip.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace admin {

using core::Json;

namespace {

// A list holding a and b becomes a、b. Callers check for a non-empty array first, so no caption is
// left without a value.
QString joinedTexts(const Json &list)
{
    QStringList parts;
    for (const Json &item : list)
        parts << core::jsonScalarText(item);
    return parts.join(QStringLiteral("、"));
}

void addRowLine(QVBoxLayout *column, const QString &text, const QString &name = {}, bool selectable = false,
             site_shell::SiteLabel::Tone tone = site_shell::SiteLabel::Tone::Ink)
{
    site_shell::SiteLabel *label = site_shell::givenLabel(text, tone, 14);
    label->setObjectName(name);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
}

// Accepts the flag as true or as the number 1. is_number() is tested first because get<double>()
// throws on a string or null; comparing as double lets 1 and 1.0 both match.
bool protectedCategory(const Json &category)
{
    const Json &value = core::jsonMember(category, "protected");
    return core::isTrue(value) || (value.is_number() && value.get<double>() == 1);
}

// The panel's own lines below the meta line.
void addRowLines(QVBoxLayout *column, const QString &panel, const Json &row)
{
    // Only messages and links have lines of their own; a card of another panel goes from its meta
    // line straight to the buttons.
    if (panel == u"messages") {
        addRowLine(column, site_shell::textOf(row, "content"), QStringLiteral("row-content"), true);
        // Tests for the key, not the value: a row without article_title gets no line at all
        // instead of a bare caption.
        if (row.contains("article_title"))
            addRowLine(column, QStringLiteral("文章：") + site_shell::textOf(row, "article_title"));
        const Json &moderation = core::jsonMember(row, "moderation");
        // The same flag switches off the approve button in addRowActions, so this line tells the
        // moderator why it cannot be pressed.
        if (core::isTrue(core::jsonMember(moderation, "blocked"))) {
            auto *blocked = new site_shell::SiteLabel(QStringLiteral("包含禁止发布的内容，不能通过审核"),
                                                      site_shell::SiteLabel::Tone::Error, 14);
            blocked->setObjectName(QStringLiteral("row-blocked"));
            blocked->setWordWrap(true);
            column->addWidget(blocked);
        }
        const Json &hosts = core::jsonMember(moderation, "externalHosts");
        if (hosts.is_array() && !hosts.empty())
            addRowLine(column, QStringLiteral("外部链接：") + joinedTexts(hosts), QStringLiteral("row-hosts"));
        const Json &keywords = core::jsonMember(moderation, "matchedKeywords");
        if (keywords.is_array() && !keywords.empty())
            addRowLine(column, QStringLiteral("审核关键词：") + joinedTexts(keywords));
    } else if (panel == u"links") {
        addRowLine(column, site_shell::textOf(row, "url"), QStringLiteral("row-url"), true);
        addRowLine(column, site_shell::textOf(row, "description"));
        addRowLine(column, QStringLiteral("回链：") + site_shell::textOf(row, "backlink_url"));
        if (row.contains("backlink_status"))
            addRowLine(column, QStringLiteral("检查结果：") + site_shell::textOf(row, "backlink_status"));
    }
}

// Adds the buttons of one row, chosen by panel, and ends with delete for every panel. The handlers
// run long after this call, so they take the row, the id and the callbacks by value: the copy is
// the row as it was when the card was built, whatever happens to the list in the state later.
void addRowActions(const PanelContext &context, core::FlowLayout *buttons, const QString &panel, const Json &row)
{
    ManagementState &state = context.state;
    ManagementActions &actions = context.actions;
    const QString id = site_shell::textOf(row, "id");
    // Captures by reference because it is called only inside this function; the actions handed to
    // it must hold their own copies. The buttons appear in the order of the calls.
    auto add = [&](const QString &text, const QString &name, bool enabled, std::function<void()> action) {
        buttons->addWidget(panelButton(context, text, name, enabled, std::move(action)));
    };
    if (panel == u"articles") {
        auto navigate = context.navigate;
        add(QStringLiteral("编辑"), QStringLiteral("action-edit"), true, [navigate, id] { navigate(QStringLiteral("/editor?id=") + id); });
        const bool published = core::isText(core::jsonMember(row, "status"), "published");
        // The caption names what a click will do, not the present status: a published article
        // offers 下架, one with any other status offers 发布.
        add(published ? QStringLiteral("下架") : QStringLiteral("发布"), QStringLiteral("action-toggle-status"), true,
            [&actions, row] { actions.toggleStatus(row); });
        const bool pinned = !core::jsonMember(row, "pinned_at").is_null();
        add(pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), QStringLiteral("action-toggle-pin"), true,
            [&actions, row] { actions.togglePin(row); });
        add(QStringLiteral("查看"), QStringLiteral("action-view"), true, [navigate, id] { navigate(QStringLiteral("/articles/") + id); });
    } else if (panel == u"messages") {
        // Both conditions must hold: a row that is already approved, or whose moderation is
        // blocked, shows the button greyed out.
        const bool approvable = !core::isText(core::jsonMember(row, "status"), "approved")
            && !core::isTrue(core::jsonMember(core::jsonMember(row, "moderation"), "blocked"));
        add(QStringLiteral("通过审核"), QStringLiteral("action-approve"), approvable, [&actions, row] { actions.approve(row); });
    } else if (panel == u"gallery" || panel == u"attachments") {
        // url wins; public_url is read only when url gives an empty text.
        QString link = site_shell::textOf(row, "url");
        if (link.isEmpty())
            link = site_shell::textOf(row, "public_url");
        auto open = context.openLink;
        add(QStringLiteral("打开文件"), QStringLiteral("action-open"), true, [open, link] { open(link); });
    } else if (panel == u"links") {
        // These buttons do not look at the current status, so the one already set can be chosen
        // again. The key also ends the object name, as in action-link-active.
        const std::pair<const char *, const char *> statuses[] = {{"active", "通过"}, {"pending", "待审"}, {"rejected", "拒绝"}};
        for (const auto &[key, label] : statuses) {
            const QString status = QString::fromLatin1(key);
            add(QString::fromUtf8(label), QStringLiteral("action-link-") + status, true,
                [&actions, row, status] { actions.setLinkStatus(row, status); });
        }
        add(QStringLiteral("刷新头像"), QStringLiteral("action-link-avatar"), true, [&actions, row] { actions.linkAction(row, QStringLiteral("avatar")); });
        add(QStringLiteral("检查回链"), QStringLiteral("action-link-check"), true, [&actions, row] { actions.linkAction(row, QStringLiteral("check")); });
    } else if (panel == u"users") {
        const bool super = state.superAdmin();
        add(QStringLiteral("修改昵称"), QStringLiteral("action-user-nickname"), super,
            [&actions, row] { actions.editUser(row, QStringLiteral("nickname")); });
        add(QStringLiteral("重置密码"), QStringLiteral("action-user-password"), super,
            [&actions, row] { actions.editUser(row, QStringLiteral("password")); });
        const bool namedAdmin = core::isText(core::jsonMember(row, "username"), "admin");
        const std::pair<const char *, const char *> roles[] = {{"user", "设为用户"}, {"admin", "设为管理员"}, {"banned", "封禁"}};
        for (const auto &[key, label] : roles) {
            const QString role = QString::fromLatin1(key);
            const QString text = QString::fromUtf8(label);
            // For a super administrator looking at an account with the role user, 设为用户 is off and
            // the other two are on. The account named admin has all three off, whoever looks.
            const bool enabled = super && !namedAdmin && !core::isText(core::jsonMember(row, "role"), key);
            add(text, QStringLiteral("action-role-") + role, enabled, [&actions, row, role, text] { actions.setRole(row, role, text); });
        }
    }
    bool removable = true;
    // The delete button of a user works only for a super administrator, and not while that user's
    // role is admin: such an account needs another role first. The account named admin cannot get
    // one here, since its role buttons are off, so its delete button stays off too.
    if (panel == u"users")
        removable = state.superAdmin() && !core::isText(core::jsonMember(row, "role"), "admin")
            && !core::isText(core::jsonMember(row, "username"), "admin");
    add(QStringLiteral("删除"), QStringLiteral("action-delete"), removable, [&actions, panel, row] { actions.remove(panel, row); });
}

QWidget *rowCardOf(const PanelContext &context, const Json &row)
{
    const QString panel = context.state.panel();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    site_shell::SiteLabel *title = site_shell::givenLabel(rowTitle(row, panel), site_shell::SiteLabel::Tone::Ink, 20, QFont::DemiBold);
    title->setObjectName(QStringLiteral("row-title"));
    column->addWidget(title);
    site_shell::SiteLabel *meta = site_shell::givenLabel(metaLine(row), site_shell::SiteLabel::Tone::Muted, 13);
    meta->setObjectName(QStringLiteral("row-meta"));
    column->addWidget(meta);
    addRowLines(column, panel, row);
    // Made without a widget because it is nested: addLayout() below hands its buttons over to
    // body.
    auto *buttons = new core::FlowLayout(nullptr, 8);
    addRowActions(context, buttons, panel, row);
    column->addLayout(buttons);
    auto *card = new core::SiteCard(body, 18);
    card->setObjectName(QStringLiteral("row-card"));
    card->setProperty("itemId", site_shell::textOf(row, "id"));
    return card;
}

// Typing only updates state.search; the query runs on Enter or on the button, both through
// runSearch(). The text lives in the state, so a field built by the next redraw shows it again.
QWidget *listSearchRow(const PanelContext &context)
{
    ManagementState &state = context.state;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(state.search);
    field->setObjectName(QStringLiteral("management-search"));
    field->setPlaceholderText(QStringLiteral("搜索"));
    field->setClearButtonEnabled(true);
    QObject::connect(field, &QLineEdit::textEdited, field, [&state](const QString &text) { state.search = text; });
    QObject::connect(field, &QLineEdit::returnPressed, field, [&state] { state.runSearch(); });
    layout->addWidget(field, 1);
    QPushButton *search = site_shell::siteButton(QStringLiteral("搜索"), site_shell::SiteButtonKind::Outlined,
                                                 QStringLiteral("management-search-button"), nullptr, false);
    QObject::connect(search, &QPushButton::clicked, search, [&state] { state.runSearch(); });
    layout->addWidget(search);
    if (state.panel() == u"links") {
        ManagementActions &actions = context.actions;
        layout->addWidget(panelButton(context, QStringLiteral("收录友链"), QStringLiteral("management-create-link"), true,
                                      [&actions] { actions.createLink(); }));
    }
    return row;
}

// Returns null when there is nothing to show, which listFrame checks before adding it. The
// articles panel gets a row even without filters, because the row holds the categories and the
// button for adding one.
QWidget *listChips(const PanelContext &context)
{
    ManagementState &state = context.state;
    const QList<StatusFilter> filters = statusFilters(state.panel());
    const bool articles = state.panel() == u"articles";
    if (filters.isEmpty() && !articles)
        return nullptr;
    auto *holder = new QWidget;
    auto *flow = new core::FlowLayout(holder, 8);
    int chipHeight = 0;
    for (const StatusFilter &filter : filters) {
        const QString key = filter.key;
        QWidget *chip = site_shell::siteChoiceChip(filter.label, QStringLiteral("status-") + key,
                                                   state.statusFilter() == key, [&state, key] { state.chooseStatus(key); });
        chip->setEnabled(!state.loading());
        // The filter chips are built first so that their greatest height is known when the
        // categories follow. Without filters it stays 0, which sets no minimum.
        chipHeight = std::max(chipHeight, chip->sizeHint().height());
        flow->addWidget(chip);
    }
    if (articles) {
        ManagementActions &actions = context.actions;
        for (const Json &category : state.categories()) {
            auto *box = new QWidget;
            box->setObjectName(QStringLiteral("category-chip"));
            box->setProperty("itemId", site_shell::textOf(category, "id"));
            auto *line = new QHBoxLayout(box);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(2);
            // As tall as the chips beside it, so a name without its remove button sits on their line.
            box->setMinimumHeight(chipHeight);
            line->addWidget(site_shell::givenLabel(site_shell::textOf(category, "name"), site_shell::SiteLabel::Tone::Ink, 14), 0,
                            Qt::AlignVCenter);
            // While busy the remove button is left out, not greyed out. A protected category has
            // none at any time.
            if (!protectedCategory(category) && !state.busy()) {
                QPushButton *remove = site_shell::siteButton(QStringLiteral("×"), site_shell::SiteButtonKind::Text,
                                                             QStringLiteral("category-delete"), nullptr, false);
                QObject::connect(remove, &QPushButton::clicked, remove, [&actions, category] { actions.removeCategory(category); });
                line->addWidget(remove);
            }
            flow->addWidget(box);
        }
        flow->addWidget(panelButton(context, QStringLiteral("添加分类"), QStringLiteral("category-add"), true,
                                    [&actions] { actions.addCategory(); }));
    }
    return holder;
}

QWidget *listPager(const PanelContext &context)
{
    ManagementState &state = context.state;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    QPushButton *previous = site_shell::siteButton(QStringLiteral("上一页"), site_shell::SiteButtonKind::Text,
                                                   QStringLiteral("pager-previous"), nullptr, false);
    // On page 1 of 3 only next is enabled, on page 3 of 3 only previous. On page 1 with a total of
    // one page or none, both are off.
    previous->setEnabled(state.page() > 1);
    // The page is read at the click, not when the button is built: on page 2 this asks for page 1.
    QObject::connect(previous, &QPushButton::clicked, previous, [&state] { state.goToPage(state.page() - 1); });
    QPushButton *next = site_shell::siteButton(QStringLiteral("下一页"), site_shell::SiteButtonKind::Text,
                                               QStringLiteral("pager-next"), nullptr, false);
    next->setEnabled(state.page() < state.totalPages());
    QObject::connect(next, &QPushButton::clicked, next, [&state] { state.goToPage(state.page() + 1); });
    // Page 2 of 5 with 93 entries reads 2 / 5 · 共 93 条.
    site_shell::SiteLabel *position = site_shell::givenLabel(QStringLiteral("%1 / %2 · 共 %3 条").arg(state.page()).arg(state.totalPages()).arg(state.total()), site_shell::SiteLabel::Tone::Muted, 14);
    position->setWordWrap(false);
    position->setObjectName(QStringLiteral("pager-position"));
    layout->addWidget(previous);
    layout->addWidget(position);
    layout->addWidget(next);
    layout->addStretch(1);
    return row;
}

} // namespace

QPushButton *panelButton(const PanelContext &context, const QString &text, const QString &name, bool enabled,
                         std::function<void()> action)
{
    QPushButton *button = site_shell::siteButton(text, site_shell::SiteButtonKind::Text, name, nullptr, false);
    // Worked out once, when the button is made; a later change of busy or loading reaches it only
    // through a rebuild.
    button->setEnabled(enabled && !context.state.busy() && !context.state.loading());
    QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    return button;
}

QWidget *metricCards(const Json &object, int width)
{
    const QList<Metric> metrics = metricsOf(object);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("metric-cards"));
    auto *flow = new core::FlowLayout(holder, 16);
    // From a width of 600 on, a card is 210 wide. Below that, two fit side by side with the gap of
    // 16: a width of 400 gives (400 - 16) / 2 = 192, and 192 + 16 + 192 = 400. The floor of 80
    // keeps a very small width from giving a useless or negative one: 160 would give 72.
    const int cardWidth = width >= 600 ? 210 : std::max(80, (width - 16) / 2);
    for (const Metric &metric : metrics) {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(site_shell::givenLabel(metric.label, site_shell::SiteLabel::Tone::Muted, 14));
        site_shell::SiteLabel *value = site_shell::givenLabel(metric.value, site_shell::SiteLabel::Tone::Ink, 32, QFont::DemiBold);
        value->setObjectName(QStringLiteral("metric-value"));
        column->addWidget(value);
        auto *card = new core::SiteCard(body, 18);
        card->setObjectName(QStringLiteral("metric-card"));
        card->setProperty("metricKey", metric.key);
        card->setFixedWidth(cardWidth);
        flow->addWidget(card);
    }
    return holder;
}

QWidget *listFrame(const PanelContext &context)
{
    ManagementState &state = context.state;
    auto *frame = new QWidget;
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!state.terminal())
        column->addWidget(metricCards(state.summary(), context.width));
    column->addWidget(listSearchRow(context));
    if (QWidget *filters = listChips(context))
        column->addWidget(filters);
    for (const Json &row : state.rows())
        column->addWidget(rowCardOf(context, row));
    // An empty list during a load may only mean that the rows have not arrived, so the note waits
    // until loading is over.
    if (state.rows().empty() && !state.loading()) {
        auto *empty = new site_shell::SiteLabel(QStringLiteral("暂无内容"), site_shell::SiteLabel::Tone::Muted, 15);
        empty->setObjectName(QStringLiteral("management-empty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    }
    column->addWidget(listPager(context));
    return frame;
}

} // namespace admin
