/*
 * Draws the friend-link pages from a FriendLinksPageState that the page owns: either the directory
 * of cards or the application form, chosen once by the path. Each changed() signal runs refresh(),
 * which empties the column and builds its content anew; the form alone is taken out first and put
 * back. fieldsReplaced() carries the state's texts into the editors, and the editors' own signals
 * carry typing back through setField(). The constructor has to build the form and connect both
 * signals before it calls start(), because loading can emit at once.
 */
#include "site_pages/friend_links_page.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/session.h"
#include "site_pages/friend_link_rules.h"
#include "site_pages/friend_links_state.h"
#include "site_pages/site_page_widgets.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_avatar.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_pages {

// Holds its own copy of the record. directory() passes card() a temporary, so nothing built there
// may keep a reference into the entry after card() returns.
struct FriendLinkCard
{
    core::Json record;
    int width = 0;
};

namespace {

// One value feeds both the image's options and its fixed height in card(), so the two stay equal.
constexpr int kPictureHeight = 170;
// friendLinkCardWidth() gets only the width and the column count, so look at that rule too when
// this gap changes.
constexpr int kGap = 16;

// Decides which editor buildForm() creates: a QPlainTextEdit for these two names, a QLineEdit for
// the others. editorText() and fillEditors() tell the two apart by cast, not by name.
bool multiLine(const QString &field)
{
    return field == u"description" || field == u"note";
}

// The editor must be a QLineEdit or a QPlainTextEdit and not null. The static_cast checks nothing,
// so a third kind of editor would need its own branch here and in fillEditors().
QString editorText(const QWidget *editor)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    return static_cast<const QPlainTextEdit *>(editor)->toPlainText();
}

} // namespace

FriendLinksPage::FriendLinksPage(core::AppContext &context, core::Session &controller, QString path,
                                 std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("friend-links-page"));
    FriendLinksPageState::Hooks hooks;
    // Only signIn is supplied; for readDraft the state falls back to the session's storage.
    hooks.signIn = [this] { site_shell::showSiteLoginFrom(this); };
    // As a child of the page the state is deleted by Qt, after the body of the page's destructor
    // has run.
    m_state = new FriendLinksPageState(m_controller, std::move(path), std::move(hooks), this);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("friend-links-body"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(16);
    site_shell::NativeSiteShellConfig frame;
    frame.title = m_state->apply() ? QStringLiteral("友链申请") : QStringLiteral("友链");
    frame.onNavigate = m_onNavigate;
    // The QPointer is tested before the call, so a refresh that comes after the state is gone does
    // nothing.
    frame.onRefresh = [state = QPointer<FriendLinksPageState>(m_state)]() -> QCoro::Task<void> {
        if (state)
            co_await state->load();
    };
    // availableWidth() repeats this limit; change both together.
    frame.maxWidth = 1280;
    m_shell = site_shell::NativeSiteShell::fill(this, m_context, frame, m_body);
    // m_form stays null in the directory, which is why refresh(), fillEditors() and syncForm()
    // test it first.
    if (m_state->apply())
        m_form = buildForm();
    connect(m_state, &FriendLinksPageState::changed, this, &FriendLinksPage::refresh);
    connect(m_state, &FriendLinksPageState::fieldsReplaced, this, &FriendLinksPage::fillEditors);
    m_state->start();
    // Draws the page even if start() led to no signal, so the first view does not depend on one.
    refresh();
}

FriendLinksPage::~FriendLinksPage()
{
    // The state outlives this body, so without the disconnect a late signal could call into a page
    // whose members are already destroyed.
    disconnect(m_state, nullptr, this, nullptr);
    // While the form is not on display it has no parent, and Qt's deletion of children would miss
    // it. If it does sit in a section, deleting it here also removes it from there. In the
    // directory the pointer is null and nothing happens.
    delete m_form;
}

// Takes internal paths such as "/plaza" as well as the url of a record, so the callback has to
// handle both. Without a callback the click has no effect.
void FriendLinksPage::navigate(const QString &path) const
{
    if (m_onNavigate)
        m_onNavigate(path);
}

// Prefers the width of the body; while that is 0, the page's own width stands in, capped at the
// shell's maximum. A page 1600 wide then gives 1280, one 900 wide gives 900.
int FriendLinksPage::availableWidth() const
{
    return m_body->width() > 0 ? m_body->width() : std::min(width(), 1280);
}

void FriendLinksPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A refresh creates every card again, so resizing leads to one only when the column count
    // differs from the one directory() last stored. The form has no columns to recount and just
    // follows its layouts.
    if (!m_state->apply() && friendLinkColumns(availableWidth()) != m_columns)
        refresh();
}

void FriendLinksPage::refresh()
{
    // The form must leave its section before the column is cleared, or it would go with that
    // section, and with it the editors, the cursor and the typed text. Losing its parent also
    // hides it, so application() has to show it again.
    if (m_form)
        m_form->setParent(nullptr);
    site_shell::clearLayout(m_column);
    const FriendLinksPageState &state = *m_state;
    // Shared by the error and the notice. It holds a QPointer because the click comes later, and
    // it runs load() detached because a click handler cannot await.
    const auto retry = [state = QPointer<FriendLinksPageState>(m_state)] {
        if (state)
            core::runDetached(state->load(), core::logDroppedFailure(lcSitePages(), "loading the friend links failed"));
    };
    m_column->addWidget(hero());
    // Error, notice and progress bar do not exclude one another, and none of them replaces the
    // content below. Rows from an earlier load therefore stay visible while a new one runs or
    // after it has failed.
    if (!state.error().isEmpty()) {
        auto *error = site_shell::nativeSiteFeedback(state.error(), true, retry);
        error->setObjectName(QStringLiteral("friend-error"));
        m_column->addWidget(error);
    }
    if (!state.notice().isEmpty()) {
        auto *notice = site_shell::nativeSiteFeedback(state.notice(), false, retry);
        notice->setObjectName(QStringLiteral("friend-notice"));
        m_column->addWidget(notice);
    }
    if (state.loading()) {
        auto *busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("friend-loading"));
        // A range from 0 to 0 makes Qt show a busy bar without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 4);
        m_column->addWidget(busy, 0, Qt::AlignHCenter);
    }
    m_column->addWidget(state.apply() ? application() : directory());
    // Takes up the spare height, so short content stays at the top instead of being spread out.
    m_column->addStretch(1);
}

QWidget *FriendLinksPage::hero()
{
    const bool apply = m_state->apply();
    QList<QWidget *> actions;
    QPushButton *back = site_shell::siteIconButton(apply ? QStringLiteral("返回友链") : QStringLiteral("返回广场"),
                                                   QStringLiteral("arrowLeft"), site_shell::SiteButtonKind::Outlined,
                                                   QStringLiteral("friend-back"), nullptr, false, apply);
    // Back goes one level up: from the form to the directory, from the directory to the plaza.
    const QString backPath = apply ? QStringLiteral("/friend-links") : QStringLiteral("/plaza");
    // backPath is captured by value, since hero() has long returned when the click comes.
    connect(back, &QPushButton::clicked, this, [this, backPath] { navigate(backPath); });
    actions << back;
    if (!apply) {
        QPushButton *join = site_shell::siteButton(QStringLiteral("申请友链"), site_shell::SiteButtonKind::Filled,
                                                   QStringLiteral("friend-apply"));
        connect(join, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/friend-links/apply")); });
        actions << join;
    }
    auto *shown = new site_shell::SitePageHero(
        apply ? QStringLiteral("友链申请") : QStringLiteral("友链"), QString(),
        apply ? QStringLiteral("填写站点信息，审核通过后将在汐珀广场展示。") : QStringLiteral("一些值得顺路拜访的站点。"), actions);
    shown->setObjectName(QStringLiteral("friend-hero"));
    return shown;
}

// Stores the column count in m_columns before anything else; resizeEvent() compares against it,
// and the grid positions below are computed from it.
QWidget *FriendLinksPage::directory()
{
    const FriendLinksPageState &state = *m_state;
    const int width = availableWidth();
    m_columns = friendLinkColumns(width);
    auto *grid = new QWidget;
    grid->setObjectName(QStringLiteral("friend-directory"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    // A reference into the state, so nothing in the loop below may start a load or otherwise
    // replace the rows.
    const core::Json &rows = state.directory();
    // The invitation needs a finished load without an error. Otherwise a directory still loading,
    // or one that failed to load, would look as if it had no entries.
    if (!state.loading() && rows.empty() && state.error().isEmpty()) {
        QPushButton *first = site_shell::siteButton(QStringLiteral("成为第一个友邻"), site_shell::SiteButtonKind::Filled,
                                                    QStringLiteral("friend-first"));
        connect(first, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/friend-links/apply")); });
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(first);
        row->addStretch(1);
        auto *empty = new site_shell::NativeSiteSection(QStringLiteral("暂时还没有公开友链"), QString(), holder);
        empty->setObjectName(QStringLiteral("friend-empty"));
        layout->addWidget(empty, 0, 0);
        return grid;
    }
    // The cast drops the fraction, so rounding cannot push a row past the available width: 410.67
    // becomes 410.
    const int cardWidth = int(friendLinkCardWidth(width, m_columns));
    int index = 0;
    for (const core::Json &record : rows) {
        // Fills the grid row by row: with three columns, index 4 lands in row 1, column 1.
        // Division and remainder need m_columns to be at least 1. Top alignment lets cards of
        // unequal height keep their own height.
        layout->addWidget(card(FriendLinkCard{record, cardWidth}), index / m_columns, index % m_columns, Qt::AlignTop);
        ++index;
    }
    // Columns without a card get the same stretch, so a single record in a three-column grid stays
    // in the first third.
    for (int column = 0; column < m_columns; ++column)
        layout->setColumnStretch(column, 1);
    return grid;
}

// Builds one card: the picture on top, then name, description, monitor line, backlink line and the
// visit button. Texts come from the record through textOf() or the friendLink functions.
QWidget *FriendLinksPage::card(const FriendLinkCard &entry)
{
    const core::Json &record = entry.record;
    const QString name = site_shell::textOf(record, "name");
    const QString url = site_shell::textOf(record, "url");
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(8);

    // The avatar, centred in a widget of its own, is handed to the image as its fallback for the
    // screenshot.
    auto *fallback = new QWidget;
    auto *centre = new QHBoxLayout(fallback);
    auto *avatar = new site_shell::SiteAvatar(70);
    avatar->setSiteUrl(m_controller.settings().siteUrl);
    avatar->setName(name);
    avatar->setUrl(site_shell::textOf(record, "avatar_url"));
    centre->addWidget(avatar, 0, Qt::AlignCenter);
    site_shell::NativeSiteImageOptions options;
    options.fallback = fallback;
    options.height = kPictureHeight;
    options.label = name + QStringLiteral(" preview");
    auto *picture = new site_shell::NativeSiteImage(m_controller.settings().siteUrl, site_shell::textOf(record, "screenshot_url"), options);
    picture->setFixedHeight(kPictureHeight);
    // The picture and the visit button lead to the same url. Both handlers hold a copy of it,
    // because the entry no longer exists when the click comes.
    auto *pictureLink = new ClickableCard(picture, 0, [this, url] { navigate(url); });
    pictureLink->setObjectName(QStringLiteral("friend-card-picture"));
    pictureLink->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    column->addWidget(pictureLink);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(18, 0, 18, 0);
    texts->setSpacing(8);
    texts->addWidget(site_shell::givenLabel(name, site_shell::SiteLabel::Tone::Ink, 20, QFont::DemiBold));
    auto *description = site_shell::givenLabel(site_shell::textOf(record, "description"), site_shell::SiteLabel::Tone::Muted, 14);
    // The line height needs rich text, so the plain text is read back from the label and wrapped
    // in markup. It is escaped before it is wrapped: a "<" typed in a description shows as that
    // character, while the wrapper still works as markup.
    description->setText(QStringLiteral("<div style=\"line-height: 170%;\">%1</div>").arg(description->text().toHtmlEscaped()));
    texts->addWidget(description);
    auto *monitor = site_shell::givenLabel(friendLinkMonitor(record), site_shell::SiteLabel::Tone::Accent, 13, QFont::DemiBold);
    monitor->setObjectName(QStringLiteral("friend-monitor"));
    texts->addWidget(monitor);
    auto *backlink = site_shell::givenLabel(friendLinkBacklink(record), site_shell::SiteLabel::Tone::Muted, 12);
    backlink->setObjectName(QStringLiteral("friend-backlink"));
    texts->addWidget(backlink);
    QPushButton *visit = site_shell::siteIconButton(friendLinkVisitLabel(record), QStringLiteral("external"),
                                                    site_shell::SiteButtonKind::Outlined, QStringLiteral("friend-visit"), nullptr,
                                                    false, false);
    connect(visit, &QPushButton::clicked, this, [this, url] { navigate(url); });
    texts->addWidget(visit, 0, Qt::AlignLeft);
    column->addLayout(texts);

    auto *shown = new core::SiteCard(body, 0);
    shown->setObjectName(QStringLiteral("friend-card"));
    shown->setRadius(20);
    shown->setClipsContent(true);
    // A fixed width keeps a long name or address from widening its column at the cost of the
    // others.
    shown->setFixedWidth(entry.width);
    return shown;
}

// Shows one of three panels above the rules: the result of a submission, the form, or the
// invitation to sign in.
QWidget *FriendLinksPage::application()
{
    const FriendLinksPageState &state = *m_state;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The result is tested first, so it takes the place of the form after a submission. The form
    // then stays detached but keeps its texts, and continueEditing() brings it back as it was.
    if (!state.submitted().isEmpty()) {
        auto *buttons = new QWidget;
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        QPushButton *back = site_shell::siteButton(QStringLiteral("返回友链"), site_shell::SiteButtonKind::Filled,
                                                   QStringLiteral("friend-result-back"));
        connect(back, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/friend-links")); });
        QPushButton *again = site_shell::siteButton(QStringLiteral("继续编辑申请"), site_shell::SiteButtonKind::Outlined,
                                                    QStringLiteral("friend-continue"));
        connect(again, &QPushButton::clicked, this, [this] { m_state->continueEditing(); });
        row->addWidget(back);
        row->addWidget(again);
        row->addStretch(1);
        auto *result = new site_shell::NativeSiteSection(QStringLiteral("申请已提交"), state.submitted(), buttons);
        result->setObjectName(QStringLiteral("friend-result"));
        column->addWidget(result);
    } else if (state.signedIn()) {
        // changed() leads here through refresh(), not to syncForm() directly, so the counters,
        // errors and buttons are brought up to date before the form is placed.
        syncForm();
        auto *form = new site_shell::NativeSiteSection(QStringLiteral("站点信息"), QString(), m_form);
        form->setObjectName(QStringLiteral("friend-form"));
        // Needed because changing a widget's parent hides it in Qt, and refresh() has done that.
        m_form->show();
        column->addWidget(form);
    } else {
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        QPushButton *signIn = site_shell::siteButton(QStringLiteral("去登录"), site_shell::SiteButtonKind::Filled,
                                                     QStringLiteral("friend-sign-in"));
        connect(signIn, &QPushButton::clicked, this, [this] { site_shell::showSiteLoginFrom(this); });
        row->addWidget(signIn);
        row->addStretch(1);
        auto *panel = new site_shell::NativeSiteSection(QStringLiteral("登录后申请"),
                                                        QStringLiteral("申请记录将绑定当前账号，方便查看审核状态。"), holder);
        panel->setObjectName(QStringLiteral("friend-sign-in-panel"));
        column->addWidget(panel);
    }
    auto *rules = site_shell::wrappedLabel(QStringLiteral("• 站点可正常访问\n• 内容合法且无恶意跳转\n• 建议添加本站友链"), site_shell::SiteLabel::Tone::Ink, 14, QFont::Normal, true);
    // The line breaks are replaced after escaping. The other way round the break tags would be
    // escaped too and appear as text, and without them rich text would run the three rules
    // together.
    rules->setText(QStringLiteral("<div style=\"line-height: 200%;\">%1</div>")
                       .arg(rules->text().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
    rules->setTextFormat(Qt::RichText);
    auto *requirements = new site_shell::NativeSiteSection(QStringLiteral("收录条件"), QString(), rules);
    requirements->setObjectName(QStringLiteral("friend-requirements"));
    column->addWidget(requirements);
    // Also listed beneath the result panel, so a new application can appear there once the load
    // that follows it has ended.
    if (state.signedIn())
        column->addWidget(myApplications());
    return content;
}

// Runs once, from the constructor, and returns a form without a parent. It fills m_editors,
// m_counters and m_errors under the same field names; syncForm() looks up all three by one key and
// relies on finding each.
QWidget *FriendLinksPage::buildForm()
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const QString example = QStringLiteral("https://example.com");
    for (const FriendLinkLabel &entry : FriendLinkApplication::labels()) {
        // Each field in labels() needs an entry in limits(), since the optional is read without a
        // test.
        const FriendLinkLimit limit = *FriendLinkApplication::limitOf(entry.field);
        auto *head = new QHBoxLayout;
        head->addWidget(site_shell::wrappedLabel(entry.label, site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold, true), 1);
        auto *counter = new QLabel;
        counter->setObjectName(QStringLiteral("friend-counter-") + entry.field);
        head->addWidget(counter);
        m_counters.insert(entry.field, counter);
        column->addLayout(head);
        QWidget *editor = nullptr;
        if (multiLine(entry.field)) {
            auto *box = new QPlainTextEdit;
            // Room for three lines of the current font plus 18 pixels: a line spacing of 17 gives
            // a height of 69.
            box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 18);
            connect(box, &QPlainTextEdit::textChanged, this, [this, box, field = entry.field, max = limit.maxLength] {
                // With a limit of 5, pasting 8 characters first arrives here as 8. setPlainText()
                // then fires this handler again with 5, and that inner call stores the text and
                // updates the form, so the outer one only moves the cursor to the end and returns.
                if (box->toPlainText().size() > max) {
                    // The counter's limit holds while typing and pasting alike.
                    QTextCursor cursor = box->textCursor();
                    box->setPlainText(box->toPlainText().left(max));
                    cursor.movePosition(QTextCursor::End);
                    box->setTextCursor(cursor);
                    return;
                }
                // While fillEditors() writes, the text already comes from the state. Writing it
                // back could save a draft that nobody typed.
                if (!m_filling)
                    m_state->setField(field, box->toPlainText());
                // setField() emits nothing, so typing never rebuilds the page under the cursor.
                // The counter and the avatar preview are therefore updated by this direct call.
                syncForm();
            });
            editor = box;
        } else {
            auto *line = new QLineEdit;
            // QLineEdit itself cuts typed and pasted text at this length, so the single-line
            // handler needs no check of its own.
            line->setMaxLength(limit.maxLength);
            if (entry.field.endsWith(QStringLiteral("url")))
                line->setPlaceholderText(example + (entry.field == u"avatar_url" ? QStringLiteral("/avatar.png")
                                                    : entry.field == u"backlink_url" ? QStringLiteral("/links")
                                                                                      : QString()));
            connect(line, &QLineEdit::textChanged, this, [this, field = entry.field](const QString &text) {
                if (!m_filling)
                    m_state->setField(field, text);
                syncForm();
            });
            editor = line;
        }
        editor->setObjectName(QStringLiteral("friend-") + entry.field);
        m_editors.insert(entry.field, editor);
        column->addWidget(editor);
        auto *error = new QLabel;
        error->setObjectName(QStringLiteral("friend-error-") + entry.field);
        error->setStyleSheet(QStringLiteral("color: #D14343;"));
        // A hidden label takes no room in the layout; syncForm() shows it once the field has a
        // message.
        error->hide();
        m_errors.insert(entry.field, error);
        column->addWidget(error);
        if (entry.field == u"backlink_url")
            column->addWidget(site_shell::givenLabel(QStringLiteral("系统会定期检查页面中是否存在指向本站的真实链接。"), site_shell::SiteLabel::Tone::Muted, 12));
        // syncForm() uses m_avatar without a test, so labels() must contain avatar_url.
        if (entry.field == u"avatar_url") {
            m_avatar = new site_shell::SiteAvatar(72);
            m_avatar->setObjectName(QStringLiteral("friend-avatar-preview"));
            m_avatar->setSiteUrl(m_controller.settings().siteUrl);
            column->addWidget(m_avatar);
        }
    }
    auto *actions = new QHBoxLayout;
    m_discover = site_shell::siteIconButton(QStringLiteral("自动获取头像"), QStringLiteral("imageSearch"), site_shell::SiteButtonKind::Text,
                                            QStringLiteral("friend-discover"));
    // discover() turns its request failures into the state's error text, which refresh() displays;
    // the log handler is for whatever still escapes. The submit button below works the same way.
    connect(m_discover, &QPushButton::clicked, this, [this] { core::runDetached(m_state->discover(), core::logDroppedFailure(lcSitePages(), "finding the avatar failed")); });
    m_submit = site_shell::siteButton(QStringLiteral("提交申请"), site_shell::SiteButtonKind::Filled, QStringLiteral("friend-submit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { core::runDetached(m_state->submit(), core::logDroppedFailure(lcSitePages(), "submitting the application failed")); });
    actions->addWidget(m_discover);
    actions->addStretch(1);
    actions->addWidget(m_submit);
    column->addLayout(actions);
    return form;
}

// Copies the state's fields into the editors after a restored draft, a found avatar or a change of
// account.
void FriendLinksPage::fillEditors()
{
    if (!m_form)
        return;
    // Has to be set around the whole loop, because each setText() or setPlainText() fires the
    // change handler before it returns.
    m_filling = true;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const QString text = m_state->field(it.key());
        // An editor that already shows the text is left alone, which keeps its cursor and undo
        // history.
        if (editorText(it.value()) == text)
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(it.value()))
            line->setText(text);
        else
            static_cast<QPlainTextEdit *>(it.value())->setPlainText(text);
    }
    m_filling = false;
    // Called even if no editor changed, since no handler would have run in that case.
    syncForm();
}

// Brings everything in the form except the editors' texts in line with the state. It runs on each
// edit and before the form is placed, so it must not change a text itself.
void FriendLinksPage::syncForm()
{
    if (!m_form)
        return;
    const FriendLinksPageState &state = *m_state;
    const bool busy = state.submitting() || state.discovering();
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        // The editors are locked only while submitting. During the avatar search typing stays
        // possible, and discover() checks afterwards whether the address is still the same.
        it.value()->setEnabled(!state.submitting());
        const FriendLinkLimit limit = *FriendLinkApplication::limitOf(it.key());
        // Shows used and allowed length, such as "12/40". The size counts UTF-16 code units, like
        // the limit, so many emoji count as two.
        m_counters.value(it.key())->setText(QStringLiteral("%1/%2").arg(editorText(it.value()).size()).arg(limit.maxLength));
        const QString error = state.fieldError(it.key());
        m_errors.value(it.key())->setText(error);
        m_errors.value(it.key())->setVisible(!error.isEmpty());
    }
    // Both lookups need their editor to exist, as editorText() does not accept null; the form must
    // keep the fields avatar_url and name.
    const QString avatar = editorText(m_editors.value(QStringLiteral("avatar_url"))).trimmed();
    m_avatar->setName(editorText(m_editors.value(QStringLiteral("name"))));
    // A newer address replaces the load of an older one.
    if (m_avatar->url() != avatar)
        m_avatar->setUrl(avatar);
    // Without an address the preview disappears instead of showing a picture for nothing.
    m_avatar->setVisible(!avatar.isEmpty());
    m_discover->setText(core::siteTranslate(m_discover, state.discovering() ? QStringLiteral("获取中") : QStringLiteral("自动获取头像")));
    // Both buttons are off while either request runs, matching the early returns in discover() and
    // submit().
    m_discover->setEnabled(!busy);
    m_submit->setText(state.submitting() ? QStringLiteral("提交中") : QStringLiteral("提交申请"));
    m_submit->setEnabled(!busy);
}

// Lists the account's applications, each with avatar, name, address, date and review state.
QWidget *FriendLinksPage::myApplications()
{
    const FriendLinksPageState &state = *m_state;
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The "no applications" line waits for the load to end, so it does not flash up beforehand.
    if (!state.loading() && state.mine().empty()) {
        auto *none = site_shell::wrappedLabel(QStringLiteral("还没有申请记录"), site_shell::SiteLabel::Tone::Muted, 14, QFont::Normal, true);
        none->setObjectName(QStringLiteral("friend-no-applications"));
        column->addWidget(none);
    }
    for (const core::Json &row : state.mine()) {
        const QString name = site_shell::textOf(row, "name");
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("friend-application"));
        auto *rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        auto *avatar = new site_shell::SiteAvatar(40);
        avatar->setSiteUrl(m_controller.settings().siteUrl);
        avatar->setName(name);
        avatar->setUrl(site_shell::textOf(row, "avatar_url"));
        rowLayout->addWidget(avatar, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(site_shell::givenLabel(name, site_shell::SiteLabel::Tone::Ink, 15, QFont::DemiBold));
        // A record without a time of change shows its creation time instead.
        const core::Json &updated = core::jsonMember(row, "updated_at");
        QString detail = site_shell::textOf(row, "url") + u'\n'
                         + site_shell::dateText(updated.is_null() ? core::jsonMember(row, "created_at") : updated);
        // The review note gets a line of its own below address and date, and only if there is one.
        const QString note = site_shell::textOf(row, "review_note");
        if (!note.isEmpty())
            detail += QStringLiteral("\n审核说明：") + note;
        texts->addWidget(site_shell::givenLabel(detail, site_shell::SiteLabel::Tone::Muted, 13));
        rowLayout->addLayout(texts, 1);
        const QString status = friendLinkStatusText(site_shell::textOf(row, "status"));
        auto *statusLabel = site_shell::wrappedLabel(status, site_shell::SiteLabel::Tone::Accent, 13, QFont::DemiBold, status == u"未通过");
        statusLabel->setObjectName(QStringLiteral("friend-application-status"));
        // Turned off after creation so that the short state stays on one line beside the
        // stretching texts.
        statusLabel->setWordWrap(false);
        rowLayout->addWidget(statusLabel, 0, Qt::AlignTop);
        column->addWidget(line);
    }
    auto *section = new site_shell::NativeSiteSection(QStringLiteral("我的申请"), QString(), list);
    section->setObjectName(QStringLiteral("friend-mine"));
    return section;
}

} // namespace site_pages

#include "moc_friend_links_page.cpp"
