/*
 * Builds the profile form once and then mirrors the shared UserCenterPageState, keeping no draft
 * of its own. Typing goes to the state through setEditor(), and two signals bring values back:
 * editorsChanged runs copyEditors() for the text fields, and changed runs refresh() for the rest.
 * copyEditors() writes only texts that differ, which keeps the round trip from disturbing someone
 * who is typing. Saving, discarding and navigation are also left to the state.
 */
#include "account/user_center_profile_panel.h"

#include "account/account_logging.h"
#include "account/user_center_state.h"
#include "account/user_center_widgets.h"
#include "core/async.h"
#include "core/appearance/locale_controller.h"
#include "core/failures.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace account {

UserCenterProfilePanel::UserCenterProfilePanel(UserCenterPageState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-profile-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionHeading(QStringLiteral("个人资料"), QStringLiteral("user"),
                                     core::siteTr(this, QStringLiteral("userCenter.profileHint"))));

    column->addWidget(new site_shell::SiteLabel(QStringLiteral("昵称"), site_shell::SiteLabel::Tone::Ink, 13));
    m_nickname = new QLineEdit;
    m_nickname->setObjectName(QStringLiteral("account-nickname"));
    m_nickname->setMinimumHeight(36);
    // textEdited fires for user input but not for setText(), so copyEditors() can fill this field
    // without the value coming back as an edit.
    connect(m_nickname, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_state.setEditor(QStringLiteral("nickname"), text); });
    column->addWidget(m_nickname);
    auto *hint = new site_shell::SiteLabel(QStringLiteral("1–32 个字符，可随时修改、可重名，不影响登录账号。"),
                                           site_shell::SiteLabel::Tone::Muted, 12);
    hint->setWordWrap(true);
    column->addWidget(hint);

    column->addWidget(new site_shell::SiteLabel(QStringLiteral("个人简介"), site_shell::SiteLabel::Tone::Ink, 13));
    m_bio = new QPlainTextEdit;
    m_bio->setObjectName(QStringLiteral("account-bio"));
    // Room for four lines of text plus 18 pixels: a line spacing of 17 gives 17 * 4 + 18 = 86.
    m_bio->setFixedHeight(m_bio->fontMetrics().lineSpacing() * 4 + 18);
    connect(m_bio, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_bio->toPlainText();
        // QPlainTextEdit has no length limit of its own, so text that is too long is cut after the
        // fact: pasting 320 characters into an empty field keeps the first 300. The blocker stops
        // setPlainText() from entering this handler again. The cursor is moved to the end because
        // setPlainText() puts it back at the start.
        if (text.size() > kBioLimit) {
            text.truncate(kBioLimit);
            const QSignalBlocker block(m_bio);
            m_bio->setPlainText(text);
            m_bio->moveCursor(QTextCursor::End);
        }
        m_bioCounter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kBioLimit));
        // Sends the shortened text, so the state gets at most kBioLimit characters from typing or
        // pasting.
        m_state.setEditor(QStringLiteral("bio"), text);
    });
    column->addWidget(m_bio);
    // The textChanged handler uses this label, so it must exist before any text is put into the
    // field. The first text arrives with copyEditors() at the end of the constructor.
    m_bioCounter = new QLabel(QStringLiteral("0/%1").arg(kBioLimit));
    m_bioCounter->setAlignment(Qt::AlignRight);
    column->addWidget(m_bioCounter);

    auto *statusRow = new QHBoxLayout;
    m_statusIcon = new site_shell::SiteIcon(QStringLiteral("badge"), 16);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("account-profile-status"));
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_status, 1);
    m_discard = site_shell::siteButton(core::siteTr(this, QStringLiteral("userCenter.discard")), site_shell::SiteButtonKind::Text,
                             QStringLiteral("account-reset-profile"), nullptr, false);
    connect(m_discard, &QPushButton::clicked, this, [this] { m_state.resetProfile(); });
    m_save = site_shell::siteButton(QStringLiteral("保存资料"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-save-profile"));
    // saveProfile() is asynchronous and a click handler can't wait for it, so it runs detached and
    // its failure goes to a logging handler.
    connect(m_save, &QPushButton::clicked, this,
            [this] { core::runDetached(m_state.saveProfile(),
                                       core::logDroppedFailure(lcAccount(), "saveProfile failed")); });
    statusRow->addWidget(m_discard);
    statusRow->addWidget(m_save);
    column->addLayout(statusRow);
    column->addWidget(divider());

    m_informationToggle = new QToolButton;
    m_informationToggle->setObjectName(QStringLiteral("account-information"));
    m_informationToggle->setCheckable(true);
    m_informationToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_informationToggle->setArrowType(Qt::RightArrow);
    m_informationToggle->setAutoRaise(true);
    column->addWidget(m_informationToggle);
    m_information = new QWidget;
    m_information->setObjectName(QStringLiteral("account-information-rows"));
    auto *facts = new QFormLayout(m_information);
    // The order of these labels fixes the indexes in refresh(), from m_facts[0] for the user name
    // to m_facts[4] for the role. Adding or moving a row means changing those indexes too.
    for (const char *label : {"登录用户名", "用户 ID（不可修改）", "邮箱", "加入时间", "账户角色"}) {
        auto *value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        facts->addRow(new site_shell::SiteLabel(QString::fromUtf8(label), site_shell::SiteLabel::Tone::Muted, 13), value);
        m_facts.append(value);
    }
    // Starts collapsed, in line with the unchecked toggle and its right arrow. Afterwards the
    // toggled handler keeps the rows and the arrow together.
    m_information->setVisible(false);
    connect(m_informationToggle, &QToolButton::toggled, this, [this](bool open) {
        m_information->setVisible(open);
        m_informationToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    column->addWidget(m_information);

    // Built for every user; refresh() decides whether it shows, so a role that changes later needs
    // no rebuild.
    m_admin = new QWidget;
    m_admin->setObjectName(QStringLiteral("account-admin"));
    auto *admin = new QHBoxLayout(m_admin);
    admin->setContentsMargins(0, 0, 0, 0);
    QPushButton *content = site_shell::siteButton(QStringLiteral("内容管理"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-admin-content"));
    QPushButton *terminal = site_shell::siteButton(QStringLiteral("管理终端"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-admin-terminal"));
    connect(content, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/admin")); });
    connect(terminal, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/terminal")); });
    admin->addWidget(content);
    admin->addWidget(terminal);
    admin->addStretch(1);
    column->addWidget(m_admin);
    column->addStretch(1);

    // Connected once all the widgets exist, since both slots use them unchecked. The signals
    // report later changes only, so each slot is also called once by hand.
    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterProfilePanel::refresh);
    connect(&m_state, &UserCenterPageState::editorsChanged, this, &UserCenterProfilePanel::copyEditors);
    copyEditors();
    refresh();
}

// Writes a field only when its text differs from the state. While the user types, the state
// already holds the same text, so the field is left alone and the cursor keeps its place.
void UserCenterProfilePanel::copyEditors()
{
    const QString nickname = m_state.editor(QStringLiteral("nickname"));
    if (m_nickname->text() != nickname)
        m_nickname->setText(nickname);
    const QString bio = m_state.editor(QStringLiteral("bio"));
    if (m_bio->toPlainText() != bio) {
        // Blocking the signals keeps this text from going back to setEditor() as an edit. It also
        // silences the handler that updates the counter, so the counter is set here.
        const QSignalBlocker block(m_bio);
        m_bio->setPlainText(bio);
        m_bioCounter->setText(QStringLiteral("%1/%2").arg(bio.size()).arg(kBioLimit));
    }
}

void UserCenterProfilePanel::refresh()
{
    // The fields are locked during loading as well as during an operation, so that nothing is
    // typed while the profile may be replaced.
    const bool locked = m_state.busy() || m_state.loading();
    m_nickname->setEnabled(!locked);
    m_bio->setEnabled(!locked);
    const bool dirty = m_state.profileDirty();
    m_statusIcon->setName(dirty ? QStringLiteral("settings") : QStringLiteral("badge"));
    m_status->setText(core::siteTr(this, dirty ? QStringLiteral("userCenter.unsaved") : QStringLiteral("userCenter.saved")));
    // Texts from siteTr() are set again on each refresh, so they follow the language in force at
    // that moment.
    m_discard->setText(core::siteTr(this, QStringLiteral("userCenter.discard")));
    // Discarding needs unsaved edits and no operation under way. Whether saving is possible is
    // left to canSaveProfile().
    m_discard->setEnabled(dirty && !m_state.busy());
    m_save->setEnabled(m_state.canSaveProfile());
    m_informationToggle->setText(core::siteTr(this, QStringLiteral("userCenter.accountInfo")));
    const core::Json &profile = m_state.profile();
    const core::Json &email = core::jsonMember(profile, "email");
    m_facts[0]->setText(site_shell::textOf(profile, "username"));
    m_facts[1]->setText(site_shell::textOf(profile, "id"));
    // A null address is replaced with a text saying that none is bound; other values are shown as
    // they are.
    m_facts[2]->setText(email.is_null() ? QStringLiteral("未绑定邮箱") : core::jsonScalarText(email));
    m_facts[3]->setText(site_shell::dateText(core::jsonMember(profile, "created_at")));
    m_facts[4]->setText(core::siteTranslate(this, m_state.isAdministrator() ? QStringLiteral("管理员") : QStringLiteral("普通用户")));
    m_admin->setVisible(m_state.isAdministrator());
}

} // namespace account

#include "moc_user_center_profile_panel.cpp"
