/*
 * Builds the form bodies of the management page: the account password, the notification switches
 * and the site settings. Each builder reads its values from ManagementState and returns a widget
 * without a parent, which the caller's layout adopts. Edits go straight into the state as they are
 * made, so they are still there when the page redraws and builds the form again. A button click
 * then hands over to ManagementActions. The form helpers do the binding, and settingsGroup picks
 * one of them by the kind of each setting.
 */
#include "admin/management_form_panels.h"

#include "admin/management_actions.h"
#include "admin/management_list_panel.h"
#include "admin/management_rows.h"
#include "admin/management_state.h"
#include "core/appearance/flow_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_switch.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace admin {

using core::Json;

namespace {

site_shell::SiteLabel *formLine(const QString &text, const QString &name = {})
{
    auto *label = new site_shell::SiteLabel(text, site_shell::SiteLabel::Tone::Ink, 14);
    label->setTranslate(false);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

QVBoxLayout *formColumn(QWidget *widget)
{
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}

// A labelled single-line field bound to the state's field of key.
QLineEdit *formTextField(ManagementState &state, QVBoxLayout *column, const QString &key, const QString &label,
                     bool hidden, const QString &hint = {})
{
    column->addWidget(formLine(label));
    auto *edit = new QLineEdit(state.fieldText(key));
    edit->setObjectName(QStringLiteral("field-") + key);
    edit->setEnabled(!state.busy());
    edit->setPlaceholderText(hint);
    if (hidden) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    // textEdited fires for the user's edits only, not for text set by code. The lambda keeps a
    // reference to the state, so the field must be destroyed before the state; ManagementPage's
    // destructor sees to that order.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&state, key](const QString &text) { state.field(key) = text; });
    column->addWidget(edit);
    return edit;
}

void formLinesField(ManagementState &state, QVBoxLayout *column, const QString &key, const QString &label)
{
    column->addWidget(formLine(label));
    auto *edit = new QPlainTextEdit(state.fieldText(key));
    edit->setObjectName(QStringLiteral("field-") + key);
    edit->setEnabled(!state.busy());
    // Room for about four lines: with a line spacing of 20 pixels the height is 20 * 4 + 16 = 96.
    // Longer text scrolls.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 16);
    // textChanged also fires for changes made by code, but the initial text was set in the
    // constructor, before this connection, so building the field writes nothing back.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [&state, key, edit] { state.field(key) = edit->toPlainText(); });
    column->addWidget(edit);
}

// A switch over the member key of target; turning it changes target on the device only.
void formSwitchRow(ManagementState &state, QVBoxLayout *column, Json &target, const char *key, const QString &label,
               bool enabled)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *toggle = new site_shell::SiteSwitch;
    toggle->setObjectName(QStringLiteral("switch-") + QString::fromLatin1(key));
    // Set before toggled is connected, so showing the stored value neither writes to target nor
    // calls touch().
    toggle->setChecked(core::isTrue(core::jsonMember(target, key)));
    toggle->setEnabled(enabled);
    // The handler runs long after this call, so it owns a copy of the key text instead of the
    // caller's pointer. target is held by reference and must outlive the switch.
    const std::string member = key;
    QObject::connect(toggle, &site_shell::SiteSwitch::toggled, toggle, [&state, &target, member](bool on) {
        target[member] = on;
        state.touch();
    });
    layout->addWidget(formLine(label), 1);
    layout->addWidget(toggle);
    column->addWidget(row);
}

// Adds one row for each setting, in the order of keys. Switches read and write state.result()
// directly, while the text kinds go through the state's fields under their key, so the edits of
// one group sit in two places until they are saved.
QWidget *settingsGroup(const PanelContext &context, const QString &title, const QList<SettingKey> &keys)
{
    ManagementState &state = context.state;
    auto *body = new QWidget;
    QVBoxLayout *column = formColumn(body);
    for (const SettingKey &setting : keys) {
        const QString key = QString::fromLatin1(setting.key);
        const QString label = QString::fromUtf8(setting.label);
        switch (setting.kind) {
        case SettingKey::Switch:
            formSwitchRow(state, column, state.result(), setting.key, label, !state.busy());
            break;
        case SettingKey::Lines:
            formLinesField(state, column, key, label);
            break;
        case SettingKey::Secret:
            // The hint is a placeholder, not text: it shows while the field is empty and never
            // reaches the state.
            formTextField(state, column, key, label, true, QStringLiteral("留空保留已保存的密钥"));
            break;
        case SettingKey::Text:
            formTextField(state, column, key, label, false);
            break;
        }
    }
    return new site_shell::NativeSiteSection(title, QString(), body);
}

} // namespace

QWidget *accountPanel(const PanelContext &context)
{
    ManagementState &state = context.state;
    auto *body = new QWidget;
    QVBoxLayout *column = formColumn(body);
    column->addWidget(formLine(QStringLiteral("当前账号：") + displayName(state.me()), QStringLiteral("account-current")));
    // The caption is also the field key and part of the object name: 新密码 is stored under the key
    // 新密码 in a widget named field-新密码. Rewording a caption therefore changes the key that readers
    // of the field have to use.
    for (const QString &label : {QStringLiteral("当前密码"), QStringLiteral("新密码"), QStringLiteral("确认新密码")})
        formTextField(state, column, label, label, true);
    QPushButton *update = site_shell::siteButton(QStringLiteral("更新密码"), site_shell::SiteButtonKind::Filled,
                                                 QStringLiteral("account-update-password"));
    update->setEnabled(!state.busy());
    // This names the page's own object, so the lambda stays valid after context is gone. context
    // itself is a local of ManagementPage::content() and must not be captured by reference.
    ManagementActions &actions = context.actions;
    QObject::connect(update, &QPushButton::clicked, update, [&actions] { actions.updatePassword(); });
    column->addWidget(update, 0, Qt::AlignLeft);
    return new site_shell::NativeSiteSection(QStringLiteral("管理员账号安全"), QString(), body);
}

// The switches here edit two JSON objects: the moderation notice lives in preferences, the three
// for super administrators in result. Both change only locally until the save button calls
// saveNotifications().
QWidget *notificationsPanel(const PanelContext &context)
{
    ManagementState &state = context.state;
    const Json &preferences = state.preferences();
    auto *body = new QWidget;
    QVBoxLayout *column = formColumn(body);
    const Json &email = core::jsonMember(preferences, "email");
    column->addWidget(formLine(QStringLiteral("接收邮箱：") + (email.is_null() ? QStringLiteral("未绑定") : site_shell::textOf(preferences, "email")),
                           QStringLiteral("notifications-email")));
    column->addWidget(formLine(core::isTrue(core::jsonMember(preferences, "mailConfigured")) ? QStringLiteral("邮件服务已配置")
                                                                                         : QStringLiteral("站点尚未配置邮件服务")));
    const bool canReceive = core::isTrue(core::jsonMember(preferences, "canReceive"));
    // An account that cannot receive mail still sees the stored value, but with canReceive false
    // the switch cannot be turned, even when nothing is busy.
    formSwitchRow(state, column, state.preferences(), "emailNotifyModeration", QStringLiteral("待审核留言邮件提醒"),
              !state.busy() && canReceive);
    if (state.superAdmin()) {
        formSwitchRow(state, column, state.result(), "emailNotifyReplies", QStringLiteral("回复邮件"), !state.busy());
        formSwitchRow(state, column, state.result(), "emailNotifyLikes", QStringLiteral("点赞邮件"), !state.busy());
        formSwitchRow(state, column, state.result(), "emailNotifyUnusualLogin", QStringLiteral("异常登录邮件"), !state.busy());
    }
    QPushButton *save = site_shell::siteButton(QStringLiteral("保存通知设置"), site_shell::SiteButtonKind::Filled,
                                               QStringLiteral("notifications-save"));
    save->setEnabled(!state.busy() && !state.loading());
    ManagementActions &actions = context.actions;
    QObject::connect(save, &QPushButton::clicked, save, [&actions] { actions.saveNotifications(); });
    column->addWidget(save, 0, Qt::AlignLeft);
    return new site_shell::NativeSiteSection(QStringLiteral("审核邮件与通知"), QString(), body);
}

QWidget *settingsPanel(const PanelContext &context)
{
    ManagementState &state = context.state;
    ManagementActions &actions = context.actions;
    auto *panel = new QWidget;
    QVBoxLayout *column = formColumn(panel);
    column->addWidget(settingsGroup(context, QStringLiteral("站点与备案"), siteSettingKeys()));
    if (state.superAdmin())
        column->addWidget(settingsGroup(context, QStringLiteral("对象存储"), storageSettingKeys()));
    QPushButton *save = site_shell::siteButton(QStringLiteral("保存站点配置"), site_shell::SiteButtonKind::Filled,
                                               QStringLiteral("settings-save"));
    save->setEnabled(!state.busy() && !state.loading());
    QObject::connect(save, &QPushButton::clicked, save, [&actions] { actions.saveSettings(); });
    column->addWidget(save, 0, Qt::AlignLeft);
    if (state.superAdmin()) {
        auto *tools = new QWidget;
        auto *flow = new core::FlowLayout(tools, 8);
        flow->addWidget(panelButton(context, QStringLiteral("测试对象存储配置"), QStringLiteral("settings-oss-test"), true,
                                    [&actions] { actions.testStorage(); }));
        // Registering and scanning share one action; the flag is false for registering and true
        // for scanning.
        flow->addWidget(panelButton(context, QStringLiteral("登记存储文件"), QStringLiteral("settings-oss-register"), true,
                                    [&actions] { actions.importStorage(false); }));
        flow->addWidget(panelButton(context, QStringLiteral("扫描存储文件"), QStringLiteral("settings-oss-scan"), true,
                                    [&actions] { actions.importStorage(true); }));
        column->addWidget(tools);
    }
    return panel;
}

} // namespace admin
