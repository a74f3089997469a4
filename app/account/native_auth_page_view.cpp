// The widgets of the sign-in page and how its state shows on them.
#include "account/native_auth_page.h"

#include "core/app_context.h"
#include "core/endpoints.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text.h"
#include "core/bundle_assets.h"
#include "core/session.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_icon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace account {

namespace {

// Page width in pixels from which resizeEvent() shows the brand next to the card: at 980 it shows,
// at 979 it is hidden.
constexpr int kBrandBreakpoint = 980;
// Full width of the card in pixels, used in buildCard() and as the upper limit in resizeEvent().
constexpr int kCardWidth = 440;

// A text link in the accent colour.
QPushButton *flatButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The colours are turned into style sheet text once, when the button is made. refresh()
    // changes a link's text, visibility and enabled state but leaves these colours alone.
    const core::SitePalette palette = core::SitePalette::of(parent);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 4px 6px; color: %1; }"
                                         "QPushButton:hover { text-decoration: underline; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(palette.accent().name(), palette.muted().name()));
    return button;
}

// One option of a two-way choice: filled with the primary colour when chosen, outlined otherwise.
QPushButton *choiceButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    // Being checkable is what makes the :checked style apply. A click toggles the button by
    // itself, even switching off the option that was chosen, so refresh() sets the checked state
    // again from the page's step or mode.
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    const core::SitePalette palette = core::SitePalette::of(parent);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 10px;"
                       " padding: 8px; }"
                       "QPushButton:checked { background: %3; color: white; border-color: %3; }")
            .arg(palette.ink().name(), palette.line().name(), palette.primary().name()));
    return button;
}

// The colour is drawn into the image, so a different look needs a new icon; refresh() makes one
// for the eyes each time it runs.
QIcon iconOf(const QString &name, const QColor &color)
{
    return QIcon(QPixmap::fromImage(site_shell::siteIconImage(name, 18, 2, color)));
}

} // namespace

// Builds one input as a column of label, edit and error line inside a row widget of its own, so
// that hiding the row hides all three. Label and placeholder stay empty here because refresh()
// picks them by mode. The children belong to the row and the row to parent; the returned struct
// only points at them.
NativeAuthPage::FieldRow NativeAuthPage::makeField(const QString &name, const QString &icon, QWidget *parent)
{
    FieldRow field;
    field.row = new QWidget(parent);
    auto *layout = new QVBoxLayout(field.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    field.label = new core::SiteText(QString(), field.row);
    field.edit = new QLineEdit(field.row);
    // Object names are built from the field's name: "code" gives "auth-code" for the edit and
    // "auth-code-error" for its error line.
    field.edit->setObjectName(QStringLiteral("auth-") + name);
    field.edit->addAction(iconOf(icon, core::SitePalette::of(this).muted()), QLineEdit::LeadingPosition);
    field.edit->setMinimumHeight(38);
    field.error = new QLabel(field.row);
    field.error->setObjectName(QStringLiteral("auth-") + name + QStringLiteral("-error"));
    // Hidden at first so that an empty error takes no height. refresh() hides it again together
    // with its row, but never shows it.
    field.error->setVisible(false);
    QPalette errorPalette = field.error->palette();
    // A label draws its text in the WindowText role; changing only that in a copy keeps the rest
    // of the palette.
    errorPalette.setColor(QPalette::WindowText, QColor(0xd9, 0x3b, 0x3b));
    field.error->setPalette(errorPalette);
    layout->addWidget(field.label);
    layout->addWidget(field.edit);
    layout->addWidget(field.error);
    return field;
}

// Puts card and brand side by side, kept in the middle by equal stretches at both ends, and hands
// the result to the site shell. It sets m_cardColumn and m_brand, which resizeEvent() uses without
// a null check, so it has to run before the page gets its first resize event.
void NativeAuthPage::build()
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(16, 40, 16, 40);
    row->setSpacing(60);
    row->addStretch(1);
    m_cardColumn = buildCard();
    row->addWidget(m_cardColumn, 0, Qt::AlignVCenter);
    m_brand = buildBrand();
    row->addWidget(m_brand, 0, Qt::AlignVCenter);
    row->addStretch(1);

    site_shell::NativeSiteShellConfig frame;
    // The frame gets the title as it stands at build time; when the mode changes later, refresh()
    // rewrites the heading in the card.
    frame.title = title();
    frame.onNavigate = m_config.onNavigate;
    frame.showHeader = false;
    frame.maxWidth = 1280;
    site_shell::NativeSiteShell::fill(this, m_context, frame, body);
}

QWidget *NativeAuthPage::buildBrand()
{
    // Made without a parent; build() gives it one by adding it to its row.
    auto *brand = new QWidget;
    brand->setObjectName(QStringLiteral("auth-brand"));
    brand->setMaximumWidth(500);
    auto *layout = new QVBoxLayout(brand);
    auto *eyebrow = new QLabel(QStringLiteral("ORVESSA VIZID"), brand);
    QFont small = eyebrow->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    small.setCapitalization(QFont::AllUppercase);
    eyebrow->setFont(small);
    auto *name = new core::SiteText(QStringLiteral("汐珀空间"), brand);
    // The families are tried in order, so a system without the first falls back to the second.
    QFont serif(QStringList{QStringLiteral("Songti SC"), QStringLiteral("Noto Serif CJK SC")});
    serif.setPixelSize(52);
    name->setFont(serif);
    auto *tagline = new core::SiteText(QStringLiteral("探索、记录、分享"), brand);
    layout->addWidget(eyebrow);
    layout->addWidget(name);
    layout->addWidget(tagline);
    return brand;
}

// Makes the widgets of every mode once and connects their signals. Nothing is built or destroyed
// on a mode change except the message: refresh() decides what shows, what it says and whether it
// can be used. A new widget therefore needs its rule there as well as its place here.
QWidget *NativeAuthPage::buildCard()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(new site_shell::SiteIcon(QStringLiteral("moon"), 18, content));
    m_gateLabel = new QLabel(content);
    m_gateLabel->setObjectName(QStringLiteral("auth-gate"));
    header->addWidget(m_gateLabel);
    header->addStretch(1);
    layout->addLayout(header);

    m_title = new core::SiteText(QString(), content);
    m_title->setObjectName(QStringLiteral("auth-title"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(28);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = new core::SiteText(QString(), content);
    m_subtitle->setObjectName(QStringLiteral("auth-subtitle"));
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);

    // Holds the message's place between subtitle and progress bar, while refresh() deletes and
    // creates the message widget inside it. Without margins it takes no room of its own when
    // empty.
    m_messageHost = new QWidget(content);
    m_messageHost->setLayout(new QVBoxLayout);
    m_messageHost->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_messageHost);

    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("auth-progress"));
    // A range from 0 to 0 makes the bar run as a busy indicator, without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    layout->addWidget(m_progress);

    m_providerPanel = new QWidget(content);
    m_providerPanel->setObjectName(QStringLiteral("auth-provider-panel"));
    auto *panel = new QVBoxLayout(m_providerPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    m_providerAvatar = new site_shell::SiteAvatar(72, m_providerPanel);
    m_providerNickname = new QLabel(m_providerPanel);
    m_providerNickname->setObjectName(QStringLiteral("auth-provider-nickname"));
    m_providerExplanation = new core::SiteText(QString(), m_providerPanel);
    m_providerExplanation->setWordWrap(true);
    panel->addWidget(m_providerAvatar, 0, Qt::AlignHCenter);
    panel->addWidget(m_providerNickname, 0, Qt::AlignHCenter);
    panel->addWidget(m_providerExplanation);
    // Offers the steps "create" and "bind". The step "email" has no button, and refresh() hides
    // this choice while it is current.
    m_stepChoice = new QWidget(m_providerPanel);
    auto *steps = new QHBoxLayout(m_stepChoice);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(8);
    m_stepCreate = choiceButton(QStringLiteral("auth-step-create"), m_stepChoice);
    m_stepBind = choiceButton(QStringLiteral("auth-step-bind"), m_stepChoice);
    steps->addWidget(m_stepCreate);
    steps->addWidget(m_stepBind);
    panel->addWidget(m_stepChoice);
    connect(m_stepCreate, &QPushButton::clicked, this, [this] { chooseStep(QStringLiteral("create")); });
    connect(m_stepBind, &QPushButton::clicked, this, [this] { chooseStep(QStringLiteral("bind")); });
    layout->addWidget(m_providerPanel);

    m_methodChoice = new QWidget(content);
    auto *methods = new QHBoxLayout(m_methodChoice);
    methods->setContentsMargins(0, 0, 0, 0);
    methods->setSpacing(8);
    m_methodPassword = choiceButton(QStringLiteral("auth-method-password"), m_methodChoice);
    m_methodCode = choiceButton(QStringLiteral("auth-method-code"), m_methodChoice);
    methods->addWidget(m_methodPassword);
    methods->addWidget(m_methodCode);
    // The same two buttons serve two cases. With a grant they choose how the existing account is
    // proved during linking; without one they switch the mode of the whole page.
    connect(m_methodPassword, &QPushButton::clicked, this, [this] {
        if (m_grant)
            chooseLoginMethod(QStringLiteral("password"));
        else
            changeMode(AuthMode::Password);
    });
    connect(m_methodCode, &QPushButton::clicked, this, [this] {
        if (m_grant)
            chooseLoginMethod(QStringLiteral("code"));
        else
            changeMode(AuthMode::Code);
    });
    layout->addWidget(m_methodChoice);

    m_fields[Name] = makeField(QStringLiteral("name"), QStringLiteral("user"), content);
    m_fields[QQName] = makeField(QStringLiteral("qq-name"), QStringLiteral("user"), content);
    // The edit cuts off typed or pasted text after 24 characters.
    m_fields[QQName].edit->setMaxLength(24);
    m_fields[Email] = makeField(QStringLiteral("email"), QStringLiteral("mail"), content);
    m_fields[Code] = makeField(QStringLiteral("code"), QStringLiteral("keyRound"), content);
    m_fields[Code].edit->setMaxLength(6);
    // The hint picks a suitable on-screen keyboard but filters nothing, so the text can still hold
    // letters.
    m_fields[Code].edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m_fields[Email].edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_fields[Password] = makeField(QStringLiteral("password"), QStringLiteral("lock"), content);
    m_fields[Confirm] = makeField(QStringLiteral("confirm"), QStringLiteral("lock"), content);
    for (Field secret : {Password, Confirm}) {
        QLineEdit *edit = m_fields[secret].edit;
        edit->setEchoMode(QLineEdit::Password);
        // Asks input methods to treat the text as hidden and sensitive and to offer no word
        // predictions for it.
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        // The icon is empty because refresh() sets it, along with the tooltip, from
        // m_showPasswords.
        QAction *eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        eye->setObjectName(edit->objectName() + QStringLiteral("-eye"));
        // Slot 0 is the eye of Password, slot 1 that of Confirm.
        m_eyes[secret == Password ? 0 : 1] = eye;
        // Both eyes flip one shared flag, so a click on either shows or hides both passwords, and
        // the two edits cannot get out of step.
        connect(eye, &QAction::triggered, this, [this] {
            m_showPasswords = !m_showPasswords;
            refresh();
        });
    }
    // The button is a child of the code row, so it comes and goes with that row and needs no
    // visibility rule of its own.
    m_sendCode = new QPushButton(m_fields[Code].row);
    m_sendCode->setObjectName(QStringLiteral("auth-send-code"));
    m_fields[Code].row->layout()->addWidget(m_sendCode);
    connect(m_sendCode, &QPushButton::clicked, this, &NativeAuthPage::sendCode);
    // This order is the order on the page from top to bottom, and so also the order in which
    // Return leads from field to field.
    for (Field field : {Name, QQName, Email, Code, Password, Confirm})
        layout->addWidget(m_fields[field].row);
    for (Field field : {Name, QQName, Email, Code, Password, Confirm}) {
        connect(m_fields[field].edit, &QLineEdit::returnPressed, this, [this, field] {
            // Return submits only from the last field of a plain sign-in: Password in password
            // mode, Code in code mode. Anywhere else it moves the focus on. When registering, for
            // example, Return in Password goes on instead of submitting, since the confirmation
            // follows.
            const bool submits = (field == Password && !m_grant && m_mode == AuthMode::Password)
                                 || (field == Code && !m_grant && m_mode == AuthMode::Code);
            if (submits)
                submit();
            else
                focusNextChild();
        });
        // Each keystroke runs refresh(). That cannot loop, because refresh() never sets the text
        // of an edit.
        connect(m_fields[field].edit, &QLineEdit::textChanged, this, [this] { refresh(); });
    }

    m_forgot = flatButton(QStringLiteral("auth-forgot"), content);
    m_forgot->setIcon(iconOf(QStringLiteral("keyRound"), core::SitePalette::of(this).accent()));
    connect(m_forgot, &QPushButton::clicked, this, [this] { changeMode(AuthMode::Reset); });
    layout->addWidget(m_forgot, 0, Qt::AlignLeft);

    m_submit = new QPushButton(content);
    m_submit->setObjectName(QStringLiteral("auth-submit"));
    m_submit->setMinimumHeight(42);
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, &NativeAuthPage::submit);
    layout->addWidget(m_submit);

    m_providers = new QWidget(content);
    auto *providers = new QVBoxLayout(m_providers);
    providers->setContentsMargins(0, 4, 0, 0);
    auto *divider = new QHBoxLayout;
    // Makes a new rule at each call, as one widget cannot stand on both sides of the divider text.
    const auto line = [this] {
        auto *rule = new QFrame(m_providers);
        rule->setFrameShape(QFrame::HLine);
        return rule;
    };
    divider->addWidget(line(), 1);
    divider->addWidget(new core::SiteText(QStringLiteral("其他方式登录"), m_providers));
    divider->addWidget(line(), 1);
    providers->addLayout(divider);
    auto *buttons = new QHBoxLayout;
    // The position in this list is the index into m_providerButtons, and the icons below and the
    // texts in refresh() rely on it: 0 is qq, 1 is github, 2 is google. Change all of them
    // together.
    const QString names[3] = {QStringLiteral("qq"), QStringLiteral("github"), QStringLiteral("google")};
    for (int index = 0; index < 3; ++index) {
        auto *button = new QPushButton(m_providers);
        button->setObjectName(QStringLiteral("auth-") + names[index]);
        button->setCursor(Qt::PointingHandCursor);
        m_providerButtons[index] = button;
        buttons->addWidget(button);
        // The name is captured by value, because the array is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, provider = names[index]] { startProvider(provider); });
    }
    const QColor ink = core::SitePalette::of(this).ink();
    m_providerButtons[0]->setIcon(QIcon(core::bundleAssetPath(QStringLiteral("assets/images/qq-login.png"))));
    m_providerButtons[0]->setIconSize(QSize(20, 20));
    m_providerButtons[1]->setIcon(iconOf(QStringLiteral("github"), ink));
    m_providerButtons[2]->setIcon(iconOf(QStringLiteral("user"), ink));
    providers->addLayout(buttons);
    layout->addWidget(m_providers);

    m_privacy = flatButton(QStringLiteral("auth-privacy"), content);
    m_backToRegular = flatButton(QStringLiteral("auth-back-regular"), content);
    m_switch = flatButton(QStringLiteral("auth-switch"), content);
    m_home = flatButton(QStringLiteral("auth-home"), content);
    connect(m_privacy, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/privacy")); });
    // With a grant, this drops the grant and clears the message; without one it returns to
    // password mode, for example from a password reset. While the page is busy it does nothing,
    // the same rule by which refresh() disables the button.
    connect(m_backToRegular, &QPushButton::clicked, this, [this] {
        if (m_busy)
            return;
        if (m_grant) {
            clearProvider();
            showMessage(QString(), false);
        } else {
            changeMode(AuthMode::Password);
        }
    });
    // Goes to the other page by its path instead of changing the mode here. Register leads to
    // /login, any other mode to /register, and the redirect and invite are passed along in the new
    // path.
    connect(m_switch, &QPushButton::clicked, this, [this] {
        const QString path = m_mode == AuthMode::Register ? QStringLiteral("/login") : QStringLiteral("/register");
        navigate(authPath(path, redirect(), queryInvite()));
    });
    connect(m_home, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/hub")); });
    for (QPushButton *link : {m_privacy, m_backToRegular, m_switch, m_home})
        layout->addWidget(link, 0, Qt::AlignHCenter);

    // The card wraps the content, and it is the card that is returned, so m_cardColumn and the
    // width set on it mean the outer frame.
    auto *card = new core::SiteCard(content, 22);
    card->setObjectName(QStringLiteral("auth-card"));
    // A starting value only; resizeEvent() sets the width again to fit the page.
    card->setFixedWidth(kCardWidth);
    return card;
}

void NativeAuthPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= kBrandBreakpoint;
    m_brand->setVisible(wide);
    // The 32 equals the left and right margins of 16 set in build(). A page 1200 wide gives
    // min(440, 1168) = 440, one 400 wide gives 368, and one 300 wide gives 280, because 268 is
    // below the lower limit.
    m_cardColumn->setFixedWidth(std::min(kCardWidth, std::max(280, event->size().width() - 32)));
}

// Writes the page's state to the widgets: grant, mode, step, message, busy flag and password
// visibility go in; texts, visibility and enabled states come out. It reads the state afresh each
// time, so handlers change a member and call this instead of touching widgets. Where a grant
// exists, it mostly decides in place of m_mode.
void NativeAuthPage::refresh()
{
    // Until buildCard() has made the submit button there is nothing to update. Widgets created
    // after that button are used below too, so buildCard() must not cause a refresh halfway
    // through.
    if (!m_submit)
        return;
    const bool grant = m_grant.has_value();
    // The this-> is needed: in its own initialiser the bare name would mean the new variable, not
    // the method.
    const bool codeMethod = this->codeMethod();

    m_gateLabel->setText(grant ? QStringLiteral("OAUTH") : QStringLiteral("ORVESSA GATE"));
    m_title->setSourceText(title());
    if (grant) {
        m_subtitle->setSourceText(providerName() + QStringLiteral(" 授权与账号绑定"));
    } else {
        m_subtitle->setSourceText(m_mode == AuthMode::Register ? QStringLiteral("开始记录你的月下旅程")
                                  : m_mode == AuthMode::Reset  ? QStringLiteral("验证邮箱，重新设置密码")
                                                               : QStringLiteral("欢迎回来，请登录你的账号"));
    }

    // The status line is made anew for each message.
    const auto shown = m_messageHost->findChild<site_shell::NativeSiteFeedback *>();
    // A message with the same text and error flag keeps its widget. Otherwise each keystroke would
    // rebuild it, since typing also refreshes.
    const bool same = shown && shown->messageLabel()->text() == m_message && shown->isError() == m_messageIsError;
    if (!same) {
        // Deleted at once rather than later, so the old message leaves the layout before the new
        // one is added and the next findChild() cannot find it. With no message shown this deletes
        // null, which does nothing.
        delete shown;
        if (!m_message.isEmpty()) {
            auto *feedback = site_shell::nativeSiteFeedback(m_message, m_messageIsError);
            feedback->setObjectName(QStringLiteral("auth-message"));
            m_messageHost->layout()->addWidget(feedback);
        }
    }

    // A grant with an empty step means the next step is not known yet. The bar runs for that time,
    // and the submit button below is disabled by the same condition.
    m_progress->setVisible(grant && m_step.isEmpty());
    m_providerPanel->setVisible(grant && !m_pending.empty());
    if (grant) {
        // An empty nickname is replaced by a fixed text, and the avatar takes its name from the
        // label so that both agree.
        const QString nickname = core::jsonText(m_pending, "nickname");
        m_providerNickname->setText(nickname.isEmpty() ? QStringLiteral("QQ 用户") : nickname);
        m_providerAvatar->setSiteUrl(core::originOf(m_grant->target.startUri()));
        m_providerAvatar->setName(m_providerNickname->text());
        m_providerAvatar->setUrl(core::jsonText(m_pending, "avatar"));
        m_providerExplanation->setSourceText(
            m_step == u"email"
                ? providerName() + QStringLiteral(" 授权已完成。请验证邮箱；已注册邮箱绑定已有账号并保留其密码，新邮箱需设置密码。")
                : QStringLiteral("QQ 授权已完成。可以开通新账号，也可以验证并绑定已有站内账号。"));
        m_stepChoice->setVisible(m_step != u"email");
        m_stepCreate->setText(core::siteTranslate(this, QStringLiteral("QQ 一键进入")));
        m_stepBind->setText(core::siteTranslate(this, QStringLiteral("绑定已有账号")));
        m_stepCreate->setChecked(m_step == u"create");
        m_stepBind->setChecked(m_step == u"bind");
    }

    // The whole || expression belongs to the case without a grant. So the choice shows in step
    // "bind" with a grant, and without one only in the two sign-in modes, not for registering or
    // resetting.
    m_methodChoice->setVisible(grant ? m_step == u"bind" : m_mode == AuthMode::Password || m_mode == AuthMode::Code);
    m_methodPassword->setText(core::siteTranslate(this, QStringLiteral("密码登录")));
    m_methodCode->setText(core::siteTranslate(this, QStringLiteral("验证码登录")));
    // One flag sets both buttons, so exactly one is checked, whatever the click itself toggled.
    m_methodPassword->setChecked(!codeMethod);
    m_methodCode->setChecked(codeMethod);

    // The first field takes a user name when registering, an e-mail address when a code is used to
    // sign in, and either of them otherwise.
    const QString nameLabel = !grant && m_mode == AuthMode::Register ? QStringLiteral("用户名")
                              : codeMethod                           ? QStringLiteral("邮箱")
                                                                     : QStringLiteral("用户名 / 邮箱");
    // Looked up by Field value, as is labels below, so the entries must stand in the order of the
    // enumerators. The last one ties the confirmation row to newPassword(), which also changes the
    // password's label.
    const bool visible[FieldCount] = {
        nameShown(),
        grant && m_step == u"create",
        emailShown(),
        needsCode(),
        needsPassword(),
        newPassword(),
    };
    const QString labels[FieldCount] = {
        nameLabel,
        QStringLiteral("站内登录用户名"),
        QStringLiteral("邮箱"),
        QStringLiteral("邮箱验证码"),
        newPassword() ? QStringLiteral("新密码") : QStringLiteral("密码"),
        QStringLiteral("确认密码"),
    };
    for (int field = 0; field < FieldCount; ++field) {
        FieldRow &row = m_fields[field];
        row.row->setVisible(visible[field]);
        // Hides the error on its own as well; otherwise an old error would be back as soon as the
        // row is shown again.
        if (!visible[field])
            row.error->setVisible(false);
        row.label->setSourceText(labels[field]);
        const bool hidden = field == Password || field == Confirm;
        // Both password fields share one prompt, the combined name and e-mail label has its own
        // wording, and the remaining fields repeat their label.
        const QString placeholder = hidden                                   ? QStringLiteral("请输入密码")
                                    : labels[field] == u"用户名 / 邮箱" ? QStringLiteral("请输入用户名或邮箱")
                                                                            : labels[field];
        row.edit->setPlaceholderText(core::siteTranslate(this, placeholder));
        row.edit->setEnabled(!m_busy);
        if (hidden)
            row.edit->setEchoMode(m_showPasswords ? QLineEdit::Normal : QLineEdit::Password);
    }
    for (QAction *eye : m_eyes) {
        // Icon and tooltip tell what a click will do: with the passwords visible they offer to
        // hide them.
        eye->setIcon(iconOf(m_showPasswords ? QStringLiteral("eyeOff") : QStringLiteral("eye"),
                            core::SitePalette::of(this).muted()));
        eye->setToolTip(core::siteTranslate(this, m_showPasswords ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码")));
    }
    // Read once, so text and enabled state agree: 0 allows sending, while 42 shows the resend text
    // with count 42 and disables the button. The number shown moves on only when refresh() runs.
    const int seconds = cooldown();
    m_sendCode->setText(seconds == 0 ? core::siteTranslate(this, QStringLiteral("发送验证码"))
                                     : core::siteTr(this, QStringLiteral("nativeAuthResendSeconds"),
                                                    {QStringLiteral("{count}s 后重发"),
                                                     {{QStringLiteral("count"), QString::number(seconds)}}}));
    m_sendCode->setEnabled(!m_busy && seconds == 0);

    m_forgot->setVisible(!grant && (m_mode == AuthMode::Password || m_mode == AuthMode::Code));
    m_forgot->setText(core::siteTranslate(this, QStringLiteral("忘记密码")));
    // Busy comes before grant and mode. With a grant, an empty step falls through to the same text
    // as "create", but the button cannot be pressed then.
    QString submitText;
    if (m_busy)
        submitText = QStringLiteral("正在处理…");
    else if (grant)
        submitText = m_step == u"email"  ? QStringLiteral("绑定邮箱并进入")
                     : m_step == u"bind" ? QStringLiteral("绑定并登录")
                                         : QStringLiteral("一键开通并进入");
    else
        submitText = m_mode == AuthMode::Register ? QStringLiteral("注册并进入")
                     : m_mode == AuthMode::Reset  ? QStringLiteral("重设密码并登录")
                                                  : QStringLiteral("登录");
    m_submit->setText(core::siteTranslate(this, submitText));
    m_submit->setEnabled(!m_busy && !(grant && m_step.isEmpty()));

    m_providers->setVisible(!grant && m_mode != AuthMode::Reset);
    const QString providerTexts[3] = {QStringLiteral("QQ 登录"), QStringLiteral("GitHub 登录"),
                                      QStringLiteral("Google 登录")};
    for (int index = 0; index < 3; ++index) {
        m_providerButtons[index]->setText(core::siteTranslate(this, providerTexts[index]));
        m_providerButtons[index]->setEnabled(!m_busy);
    }
    m_privacy->setText(QStringLiteral("隐私政策 / Privacy policy"));
    m_backToRegular->setVisible(grant || m_mode == AuthMode::Reset);
    m_backToRegular->setText(core::siteTranslate(this, QStringLiteral("返回普通登录")));
    m_switch->setVisible(!grant);
    m_switch->setText(core::siteTranslate(this, m_mode == AuthMode::Register ? QStringLiteral("已有账号，去登录")
                                                                             : QStringLiteral("还没有账号，去注册")));
    m_home->setText(core::siteTranslate(this, QStringLiteral("返回首页")));
    // The privacy link is not in this list, so it can still be used while the page is busy.
    for (QPushButton *button : {m_stepCreate, m_stepBind, m_methodPassword, m_methodCode, m_forgot, m_backToRegular,
                                m_switch, m_home})
        button->setEnabled(!m_busy);
    // Sent last, so that slots find all widgets up to date. The early return above skips it.
    emit refreshed();
}

} // namespace account
