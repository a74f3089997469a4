/*
 * Lays out the Gomoku page and ties the board, buttons and chat panel to a game session and a
 * chat. Taps and clicks call the session or the chat, which change their own state and emit
 * changed(); refresh() then reads both back and sets the controls from them, so the widgets don't
 * decide anything about the game. Texts, icons and the error colour go through refreshTexts()
 * instead, which also runs when the language, palette or style changes.
 */
#include "games/gomoku/gomoku_page.h"

#include "core/app_context.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/session.h"
#include "games/gomoku/gomoku_board.h"
#include "games/gomoku/gomoku_chat.h"
#include "games/gomoku/gomoku_session.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures live in a static library.
static void initGomokuResources()
{
    // A linker may drop the resource object of a static library when nothing refers to it; this
    // call is that reference, and without it the icon paths could lead nowhere.
    Q_INIT_RESOURCE(gomoku);
}

namespace games {

namespace {

using site_shell::SiteLabel;

// These double as button ids in m_strengths, so they must match the order in which chooser()
// receives the two chips.
constexpr int kCasual = 0;
constexpr int kChallenge = 1;

// The layout installs itself on the widget, which is why callers add their children through
// widget->layout().
QWidget *row(QWidget *parent, const QString &name)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    new core::FlowLayout(widget, 10);
    return widget;
}

// Two checkable chips of which one is on.
QWidget *chooser(QButtonGroup *group, const QString &name, QPushButton *first, QPushButton *second)
{
    // Made without a parent: the layout it is added to takes it over, just as this one takes over
    // the chips.
    auto *widget = new QWidget;
    widget->setObjectName(name);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QPushButton *button : {first, second}) {
        button->setCheckable(true);
        button->setProperty("siteVariant", QStringLiteral("chip"));
        layout->addWidget(button);
    }
    group->setExclusive(true);
    // The ids follow the order of the arguments, 0 and 1, and the page calculates with them: side
    // is id + 1, strength is the id itself.
    group->addButton(first, 0);
    group->addButton(second, 1);
    return widget;
}

// Chosen by the palette's darkness so that the text stands out: a pale red on dark, a deep one on
// light.
QColor errorColour(const core::SitePalette &palette)
{
    return palette.dark() ? QColor(0xFFFFACBA) : QColor(0xFFAD344B);
}

} // namespace

GomokuPage::GomokuPage(core::AppContext &context, core::Session &room, GomokuPageConfig config,
                       QWidget *parent)
    : QWidget(parent), m_context(context), m_config(std::move(config))
{
    // A static local is initialised once per process, so further pages don't register the
    // resources again.
    static const bool initialised = (initGomokuResources(), true);
    Q_UNUSED(initialised);
    setObjectName(QStringLiteral("gomoku-page"));
    // Session and chat must exist before the build functions run, because those connect buttons
    // straight to them.
    m_session = new GomokuSession(room.storage(), m_config.worker, this);
    // Captures the address of the context rather than the page, as navigating is all the callback
    // needs.
    m_chat = new GomokuChat(
        room, [context = &m_context](const QString &path) { context->navigate(path); }, m_config.chatTimings, {}, this);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("gomoku-body"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildHeading());
    m_status = new SiteLabel(QString(), SiteLabel::Tone::Muted, 15, QFont::Medium, body);
    m_status->setTranslate(false);
    m_status->setObjectName(QStringLiteral("gomoku-status"));
    column->addWidget(m_status);
    m_board = new GomokuBoard(body);
    column->addWidget(m_board);
    column->addWidget(buildActions());
    column->addWidget(buildChat());
    column->addStretch(1);

    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("月下五子棋");
    frame.onNavigate = m_config.onNavigate;
    frame.showHeader = true;
    frame.maxWidth = kContentWidth;
    frame.routeName = m_config.routeName;
    m_shell = site_shell::NativeSiteShell::fill(this, m_context, frame, body);

    // Connected only now, when the build functions have created the widgets that refresh() writes
    // to.
    connect(m_board, &GomokuBoard::tapped, m_session, &GomokuSession::tap);
    connect(m_session, &GomokuSession::changed, this, &GomokuPage::refresh);
    connect(m_chat, &GomokuChat::changed, this, &GomokuPage::refresh);
    // The input is emptied when an exchange is recorded, not when it is sent, so after a failure
    // or a stop the question is still there to send again.
    connect(m_chat, &GomokuChat::recorded, m_input, &QLineEdit::clear);
    new site_shell::SiteLanguageFollower(this, [this] { refreshTexts(); });
    // Both run once by hand, since the buttons were made without texts and no signal has come yet
    // to fill in the state.
    refreshTexts();
    refresh();
    // Last, so that the changed() following the restored game finds refresh() connected.
    m_session->open();
}

// Session and chat are children of the page and are deleted with it.
GomokuPage::~GomokuPage() = default;

QWidget *GomokuPage::buildHeading()
{
    QWidget *heading = row(nullptr, QStringLiteral("gomoku-heading"));
    auto *title = new SiteLabel(QStringLiteral("月下五子棋"), SiteLabel::Tone::Ink, 28, QFont::DemiBold, heading);
    title->setObjectName(QStringLiteral("gomoku-title"));
    heading->layout()->addWidget(title);

    // Sets no text itself: the pair kept in m_buttonTexts lets refreshTexts() translate from the
    // source text each time, never from an earlier translation.
    const auto button = [this](const QString &name, const QString &text) {
        auto *made = new QPushButton;
        made->setObjectName(name);
        made->setCursor(Qt::PointingHandCursor);
        m_buttonTexts.append({made, text});
        return made;
    };
    m_sides = new QButtonGroup(this);
    heading->layout()->addWidget(chooser(m_sides, QStringLiteral("gomoku-sides"),
                                         button(QStringLiteral("gomoku-black"), QStringLiteral("执黑先手")),
                                         button(QStringLiteral("gomoku-white"), QStringLiteral("执白后手"))));
    m_strengths = new QButtonGroup(this);
    heading->layout()->addWidget(chooser(m_strengths, QStringLiteral("gomoku-strengths"),
                                         button(QStringLiteral("gomoku-casual"), QStringLiteral("轻松")),
                                         button(QStringLiteral("gomoku-challenge"), QStringLiteral("挑战"))));
    QPushButton *fresh = button(QStringLiteral("gomoku-new"), QStringLiteral("新的一局"));
    fresh->setProperty("siteVariant", QStringLiteral("chip"));
    heading->layout()->addWidget(fresh);

    // idClicked comes from a user's click and not from setChecked(), so refresh() can mark a chip
    // without starting a game. Id 0, black, becomes side 1 and id 1, white, becomes side 2. A
    // click on the chip already on also starts a new game.
    connect(m_sides, &QButtonGroup::idClicked, this, [this](int id) { startNewGame(id + 1, std::nullopt); });
    connect(m_strengths, &QButtonGroup::idClicked, this, [this](int id) { startNewGame(std::nullopt, id); });
    // Two empty values mean that side and strength stay as they are.
    connect(fresh, &QPushButton::clicked, this, [this] { startNewGame(std::nullopt, std::nullopt); });
    return heading;
}

QWidget *GomokuPage::buildActions()
{
    QWidget *actions = row(nullptr, QStringLiteral("gomoku-actions"));
    const auto button = [this, actions](const QString &name, const QString &text, const char *variant) {
        auto *made = new QPushButton(actions);
        made->setObjectName(name);
        made->setCursor(Qt::PointingHandCursor);
        made->setProperty("siteVariant", QString::fromLatin1(variant));
        m_buttonTexts.append({made, text});
        actions->layout()->addWidget(made);
        return made;
    };
    m_undo = button(QStringLiteral("gomoku-undo"), QStringLiteral("悔棋"), "outlined");
    m_hint = button(QStringLiteral("gomoku-hint"), QStringLiteral("提示"), "outlined");
    QPushButton *centre = button(QStringLiteral("gomoku-centre"), QStringLiteral("游戏中心"), "text");
    connect(m_undo, &QPushButton::clicked, m_session, &GomokuSession::undo);
    connect(m_hint, &QPushButton::clicked, m_session, &GomokuSession::askHint);
    connect(centre, &QPushButton::clicked, this, [this] {
        // The callback is optional, and calling an empty std::function throws.
        if (m_config.onNavigate)
            m_config.onNavigate(QStringLiteral("/game"));
    });
    return actions;
}

QWidget *GomokuPage::buildChat()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *heading = new SiteLabel(QStringLiteral("和绮沙罗聊棋"), SiteLabel::Tone::Ink, 20, QFont::DemiBold, content);
    heading->setObjectName(QStringLiteral("gomoku-chat-title"));
    column->addWidget(heading);

    // A model's answer is shown as it came: never read as markup.
    m_reply = new QLabel(content);
    m_reply->setObjectName(QStringLiteral("gomoku-reply"));
    m_reply->setTextFormat(Qt::PlainText);
    m_reply->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_reply->setWordWrap(true);
    column->addWidget(m_reply);
    m_error = new SiteLabel(QString(), SiteLabel::Tone::Custom, 14, QFont::Normal, content);
    m_error->setTranslate(false);
    m_error->setObjectName(QStringLiteral("gomoku-chat-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_input = new QLineEdit(content);
    m_input->setObjectName(QStringLiteral("gomoku-input"));
    m_input->setPlaceholderText(QStringLiteral("问问这一步，或聊点别的…"));
    // QLineEdit cuts typed and pasted text at this length, so send() needs no check of its own for
    // it.
    m_input->setMaxLength(kInputLimit);
    column->addWidget(m_input);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_send = new QPushButton(content);
    m_send->setObjectName(QStringLiteral("gomoku-send"));
    m_buttonTexts.append({m_send, QStringLiteral("发送")});
    // Shown only while a reply runs; refresh() hides it otherwise.
    m_stop = new QPushButton(content);
    m_stop->setObjectName(QStringLiteral("gomoku-stop"));
    m_stop->setProperty("siteVariant", QStringLiteral("outlined"));
    m_buttonTexts.append({m_stop, QStringLiteral("停止")});
    buttons->addWidget(m_send);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto *note = new SiteLabel(QStringLiteral("聊天使用房间当前模型，按所选服务计费。棋局可离线游玩。"),
                               SiteLabel::Tone::Muted, 12, QFont::Normal, content);
    note->setObjectName(QStringLiteral("gomoku-chat-note"));
    note->setWordWrap(true);
    column->addWidget(note);

    // Return still arrives while the send button is disabled; GomokuChat::send() ignores it as
    // long as a reply runs.
    connect(m_input, &QLineEdit::returnPressed, this, &GomokuPage::sendChat);
    connect(m_send, &QPushButton::clicked, this, &GomokuPage::sendChat);
    connect(m_stop, &QPushButton::clicked, m_chat, &GomokuChat::stop);

    auto *card = new core::SiteCard(content, 22);
    card->setObjectName(QStringLiteral("gomoku-chat"));
    return card;
}

void GomokuPage::sendChat()
{
    // Passes the board and the hint as they are at this moment; a move made during the reply
    // doesn't change what the model was told.
    m_chat->send(m_input->text(), m_session->game().context(m_session->hint()));
}

void GomokuPage::startNewGame(std::optional<int> human, std::optional<int> strength)
{
    // Stays empty when no strength was picked, which tells the session to keep the current one.
    std::optional<Gomoku::Difficulty> difficulty;
    if (strength)
        difficulty = *strength == kChallenge ? Gomoku::Difficulty::Challenge : Gomoku::Difficulty::Casual;
    // The chat is reset along with the game, as its history holds boards of the game being given
    // up.
    m_chat->reset();
    m_session->newGame(human, difficulty);
}

void GomokuPage::refresh()
{
    const Gomoku &game = m_session->game();
    m_status->setSourceText(m_session->status());
    m_board->showGame(game, m_session->hint());
    // The inverse of the id + 1 used for a click: side 1 checks button 0. This also corrects the
    // chips once a saved game is restored, whatever they showed before.
    m_sides->button(game.human() - 1)->setChecked(true);
    m_strengths->button(game.difficulty() == Gomoku::Difficulty::Challenge ? kChallenge : kCasual)->setChecked(true);
    // Undo stays available while the computer thinks, because it gives up that move; a hint has to
    // wait, as the position is about to change.
    m_undo->setEnabled(m_session->isRestored());
    m_hint->setEnabled(!m_session->isThinking());

    m_reply->setText(m_chat->reply());
    // Hidden when empty, so that the layout leaves no gap for it.
    m_reply->setVisible(!m_chat->reply().isEmpty());
    m_error->setSourceText(m_chat->error());
    m_error->setVisible(!m_chat->error().isEmpty());
    m_send->setEnabled(!m_chat->isChatting());
    m_stop->setVisible(m_chat->isChatting());
}

void GomokuPage::refreshTexts()
{
    // The list holds QPointers, which turn null if a button is deleted; such entries are skipped.
    for (const auto &[button, text] : std::as_const(m_buttonTexts)) {
        if (button)
            button->setText(core::siteTranslate(this, text));
    }
    const core::SitePalette palette = core::SitePalette::of(this);
    // Icons are drawn for the screen's pixel ratio to stay sharp on dense displays.
    const qreal ratio = devicePixelRatioF();
    const auto icon = [&](const char *name) {
        QPixmap picture = QPixmap::fromImage(site_shell::tintedLineDrawing(
            QStringLiteral(":/games_gomoku/icons/") + QLatin1String(name) + QStringLiteral(".svg"), 16, ratio,
            palette.ink()));
        // Tells Qt how dense the picture is; otherwise it would be measured in raw pixels and come
        // out too large at a ratio above 1.
        picture.setDevicePixelRatio(ratio);
        return QIcon(picture);
    };
    m_undo->setIcon(icon("undo"));
    m_hint->setIcon(icon("lightbulb"));
    // Like the icons, this colour is fixed when set and doesn't follow the palette by itself.
    m_error->setColor(errorColour(palette));
}

void GomokuPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The ink colour is painted into the icon pixmaps, so a new palette or style means drawing
    // them again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshTexts();
}

} // namespace games

#include "moc_gomoku_page.cpp"
