/*
 * Builds the regions around the room's transcript (setup hint, welcome, status strip, suggestions,
 * footer) as fresh widget trees, and picks the recovery action that fits a failed reply. Each
 * builder takes a parent, the values to show and callbacks, and returns a widget owned by that
 * parent. Nothing is kept between calls: colours, sizes and enabled states are read once and fixed
 * in the widgets, so a changed value or palette needs a new build. Clicks go back out through the
 * callbacks, which the widgets copy.
 */
#include "room_screens/conversation/room_conversation_parts.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "core/text_measure.h"
#include "room_engine/room_controller.h"
#include "site_shell/site_buttons.h"

#include <QDialog>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace room_screens {

namespace {

// Only the size of the inherited font changes; family and weight stay as the parent gives them.
// Pass translate = false for text that must show exactly as given: glyphs, error messages and
// lines assembled from parts.
QLabel *label(const QString &text, qreal points, QWidget *parent, bool translate = true)
{
    auto *l = new core::SiteText(text, parent);
    l->setTranslate(translate);
    QFont f = l->font();
    f.setPointSizeF(points);
    l->setFont(f);
    return l;
}

// Draws a one-line label's text cut with an ellipsis at its end when the row leaves it less room
// than the text needs (a plain label would clip it, on the left when right-aligned).
class ElideFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true stops the label's own paint, which would otherwise draw the uncut text over
    // this one. Every other event passes through. The label's text itself is never changed, so its
    // size hint still measures the full line and the whole text comes back when the row widens.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *label = qobject_cast<QLabel *>(watched);
        if (!label || event->type() != QEvent::Paint)
            return false;
        const QRect area = label->contentsRect();
        const QString shown = label->fontMetrics().elidedText(label->text(), Qt::ElideRight, area.width());
        QPainter painter(label);
        label->style()->drawItemText(&painter, area, int(label->alignment()), label->palette(), label->isEnabled(), shown,
                                     label->foregroundRole());
        return true;
    }
};

void elideWhenShort(QLabel *label)
{
    // The filter is a child of the label it watches, so both go together and nobody else has to
    // delete it.
    label->installEventFilter(new ElideFilter(label));
}

void shadowed(QWidget *widget)
{
    // With no offset the blur spreads evenly to all sides, a halo rather than a cast shadow. The
    // widget takes ownership of the effect and holds only one, so a second call replaces the
    // first.
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(QColor(0xFF18132A));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 0);
    widget->setGraphicsEffect(shadow);
}

} // namespace

// The first matching rule wins, so the order carries meaning. A 401 gives Login with the official
// API but Settings with any other, because the official cases are tested before the general list.
RoomRecovery roomRecovery(const room_engine::RoomController &controller)
{
    // A scope that could not be read leaves nothing to send from until it is read again.
    if (!controller.isScopeLoaded() && !controller.isLoading() && !controller.isBusy())
        return RoomRecovery::Reload;
    // Past this point there is a reply to retry; the remaining rules only choose whether something
    // else has to be done before it.
    if (!controller.canRetryReply())
        return RoomRecovery::None;
    // The status may be absent. An empty optional equals no number, so such a failure skips the
    // 402 and 401 tests and the list below and is decided by the model name alone.
    const std::optional<int> status = controller.retryStatus();
    const bool official = controller.settings().usesOfficialApi();
    if (official && status == 402)
        return RoomRecovery::Payments;
    if (official && status == 401)
        return RoomRecovery::Login;
    // Only the listed codes lead to the settings. A 429 or 500 falls through to Retry when a model
    // is named, and so does a 402 from an API that is not the official one.
    if (status && (*status == 400 || *status == 401 || *status == 403 || *status == 404 || *status == 422))
        return RoomRecovery::Settings;
    // Without a model name every retry fails the same way before it is sent; only the settings
    // can help.
    if (!controller.settings().demo && core::trimmedWhiteSpace(controller.settings().model).isEmpty())
        return RoomRecovery::Settings;
    return RoomRecovery::Retry;
}

// open is called without a check and must hold a target.
QWidget *roomSetupHint(QWidget *parent, std::function<void()> open)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    // The only stretch stands before the button, so it takes the spare width and pushes the hint
    // to the right edge.
    layout->addStretch();
    const core::RoomStyle style(parent);
    auto *hint = site_shell::siteButton(core::siteTranslate(row, QStringLiteral("⚙ 配置聊天模型")),
                                        QStringLiteral("room-setup-hint"), nullptr, row);
    // Only the words go through the translation; the glyph is put in front afterwards, so the
    // lookup does not depend on it. This replaces the text the button was made with.
    hint->setText(QStringLiteral("⚙ ") + core::siteTranslate(parent, QStringLiteral("配置聊天模型")));
    hint->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px; padding: 4px 12px; }")
                            .arg(style.glass().name(QColor::HexArgb), style.ink().name()));
    QObject::connect(hint, &QPushButton::clicked, row, [open] { open(); });
    layout->addWidget(hint);
    return row;
}

// speakFirst must hold a target, while help may be empty. The column sits in a scroll area, so a
// page too low for it scrolls instead of squeezing the texts and buttons.
QWidget *roomWelcome(QWidget *parent, const RoomWelcomeInputs &in, std::function<void()> speakFirst,
                     std::function<void()> help)
{
    const core::RoomStyle style(parent);
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("room-welcome"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the viewport's height. Without it the content would stay at its own
    // size and the stretches in the column would have no free room to share.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignHCenter);
    // Bottom centre on the phone; on desktop a little above the middle.
    column->addStretch(in.mobile ? 1 : 2);
    if (!in.mobile) {
        auto *icon = label(QStringLiteral("💬"), 18, content, false);
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(style.accent().name()));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        column->addSpacing(18);
    }
    auto *title = label(QStringLiteral("这一刻，慢慢聊"), 22, content);
    title->setObjectName(QStringLiteral("room-welcome-title"));
    // This font replaces the one label() set, so the size has to be given again.
    QFont titleFont(QStringLiteral("Noto Serif CJK SC"));
    titleFont.setPointSizeF(22);
    titleFont.setWeight(QFont::Medium);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, in.mobile ? 1 : 2);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    // On mobile the colour is a fixed light one that does not follow the theme's ink; the dark
    // halo below sets it off from whatever lies behind.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(in.mobile ? QStringLiteral("#F5F1FA") : style.ink().name()));
    if (in.mobile)
        shadowed(title);
    column->addWidget(title);
    // The compact form drops the line together with its gap, so no double spacing is left between
    // title and button.
    if (!in.compact) {
        column->addSpacing(12);
        auto *line = label(QStringLiteral("今天的小事、想说的话，都可以留在这里。"), 12, content);
        line->setObjectName(QStringLiteral("room-welcome-line"));
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        // A wrapping label may settle for a narrow width in a centred column, so it gets a floor:
        // at most 320, less on a narrow parent. A parent 300 wide gives 268, one 400 wide gives
        // 320, and one under 32 gives 0. The width is read at build time and does not follow a
        // later resize.
        line->setMinimumWidth(std::min(320, std::max(0, parent->width() - 32)));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(in.mobile ? QStringLiteral("#F5F1FA")
                                                                       : style.palette().muted().name()));
        if (in.mobile)
            shadowed(line);
        column->addWidget(line);
    }
    column->addSpacing(18);
    auto *first = site_shell::siteButton(core::siteTranslate(content, QStringLiteral("我先说")),
                                         QStringLiteral("room-welcome-first"), nullptr, content);
    first->setText(QStringLiteral("✨ ") + first->text());
    // The state at build time; when canSend changes, the button has to be built again or updated
    // from outside.
    first->setEnabled(in.canSend);
    first->setFixedHeight(in.mobile ? 44 : 30);
    QFont firstFont = first->font();
    firstFont.setPointSizeF(in.mobile ? 13 : 10);
    first->setFont(firstFont);
    // The first arg() call fills %1 to %3 in one pass, then each further call fills the lowest
    // marker left, so the calls must follow the numbers. The radius is half the fixed height (22
    // of 44, 15 of 30), which rounds the ends fully; change both together.
    first->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 0 16px; }"
                                        "QPushButton:disabled { color: %5; }")
                             .arg(in.mobile ? style.glass().name(QColor::HexArgb) : style.surface().name(),
                                  style.ink().name(), style.line().name())
                             .arg(in.mobile ? 22 : 15)
                             .arg(style.palette().muted().name()));
    QObject::connect(first, &QPushButton::clicked, content, [speakFirst] { speakFirst(); });
    column->addWidget(first, 0, Qt::AlignHCenter);
    auto *helpButton = site_shell::siteButton(core::siteTranslate(content, QStringLiteral("第一次使用 / 发现功能")),
                                              QStringLiteral("room-welcome-help"), nullptr, content);
    // A link-like text button: the theme's filled button would outshine "我先说" and cover its edge.
    helpButton->setProperty("siteVariant", QStringLiteral("text"));
    QObject::connect(helpButton, &QPushButton::clicked, content, [help] {
        if (help)
            help();
    });
    column->addWidget(helpButton, 0, Qt::AlignHCenter);
    if (!in.mobile) {
        // Desktop shares its free height 2 : 1 : 1. With 400 to spare, 200 goes above the title,
        // 100 between the help button and the stage line, and 100 below that. Mobile has only the
        // stretch at the top, which takes everything and pushes the column down.
        column->addStretch(1);
        // Assembled from two independent parts and shown untranslated: demo with a ready stage
        // reads "离线演示 · Live2D 已就绪".
        auto *stage = label((in.demo ? QStringLiteral("离线演示 · ") : QString())
                                + (in.stageReady ? QStringLiteral("Live2D 已就绪") : QStringLiteral("角色预览")),
                            10, content, false);
        stage->setObjectName(QStringLiteral("room-welcome-stage"));
        stage->setAlignment(Qt::AlignCenter);
        stage->setStyleSheet(QStringLiteral("color: %1;").arg(style.palette().muted().name()));
        column->addWidget(stage);
        column->addStretch(1);
    }
    scroll->setWidget(content);
    return scroll;
}

// The outer widget only holds the margins, so that the rounded background of the inner strip keeps
// clear of the screen edges on mobile. recover must hold a target whenever the recovery has a
// label.
QWidget *roomStatusStrip(QWidget *parent, const RoomStatusStripInputs &in, std::function<void()> recover)
{
    const core::RoomStyle style(parent);
    auto *outer = new QWidget(parent);
    auto *outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(in.mobile ? 16 : 0, 4, in.mobile ? 16 : 0, 4);
    auto *strip = new QFrame(outer);
    strip->setObjectName(QStringLiteral("room-status-strip"));
    // The rule is bound to the object name set above; without that selector the background and
    // radius would also reach the labels and buttons inside the strip.
    strip->setStyleSheet(QStringLiteral("#room-status-strip { background: %1; border-radius: 12px; }")
                             .arg(style.glass().name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 4, 6, 4);
    auto *icon = label(QStringLiteral("ⓘ"), 12, strip, false);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(style.accent().name()));
    row->addWidget(icon);
    // The error is shown as it comes and wraps over several lines; its stretch takes the spare
    // width and keeps the buttons at the right end.
    auto *text = label(in.error, 12, strip, false);
    text->setObjectName(QStringLiteral("room-status-text"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(style.ink().name()));
    row->addWidget(text, 1);
    if (!in.interrupted.isEmpty()) {
        auto *show = new QToolButton(strip);
        show->setObjectName(QStringLiteral("room-status-interrupted"));
        show->setText(QStringLiteral("📄"));
        show->setToolTip(QStringLiteral("查看未完成的回复"));
        show->setAutoRaise(true);
        // Copied for the click handler, since the inputs are only a reference and may be gone by
        // the time of the click.
        const QString interrupted = in.interrupted;
        QObject::connect(show, &QToolButton::clicked, strip, [strip, interrupted] {
            // Parented to the window and not to the strip, so an open sheet survives the strip
            // being replaced. It deletes itself on closing, and open() returns at once instead of
            // blocking.
            auto *sheet = new QDialog(strip->window());
            sheet->setObjectName(QStringLiteral("room-interrupted-sheet"));
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowTitle(core::siteTranslate(strip, QStringLiteral("未完成的回复")));
            auto *layout = new QVBoxLayout(sheet);
            layout->addWidget(label(QStringLiteral("未完成的回复"), 15, sheet));
            auto *body = new QTextBrowser(sheet);
            // Plain text, so markup characters in the reply appear literally.
            body->setPlainText(interrupted);
            layout->addWidget(body);
            sheet->resize(480, 320);
            sheet->open();
        });
        row->addWidget(show);
    }
    // Indexed by the value of RoomRecovery, so the entries must keep the enum's order and a new
    // enumerator needs an entry here. The null at index 0 means no button.
    static const char *const kLabels[] = {nullptr, "支付中心", "登录", "聊天设置", "重试", "重新载入"};
    if (const char *action = kLabels[int(in.recovery)]) {
        auto *b = site_shell::siteButton(core::siteTranslate(strip, QString::fromUtf8(action)),
                                         QStringLiteral("room-status-action"), nullptr, strip);
        // The theme's text button: accent-coloured words on the strip. A colour of its own over the
        // theme's filled button would paint the words in the fill's colour.
        b->setProperty("siteVariant", QStringLiteral("text"));
        QObject::connect(b, &QPushButton::clicked, strip, [recover] { recover(); });
        row->addWidget(b);
    }
    outerLayout->addWidget(strip);
    return outer;
}

// The chips send nothing themselves: a click hands fill the exact text shown, untranslated. The
// stretches on both sides centre them while there is room; in a narrower page the row scrolls
// sideways. fill must hold a target.
QWidget *roomSuggestions(QWidget *parent, bool mobile, std::function<void(const QString &)> fill)
{
    const core::RoomStyle style(parent);
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("room-suggestions"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget(scroll);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(mobile ? 12 : 0, 0, mobile ? 12 : 0, mobile ? 10 : 12);
    layout->setSpacing(8);
    layout->addStretch();
    for (const QString &text : {QStringLiteral("今天过得怎么样？"), QStringLiteral("想和你聊聊天"), QStringLiteral("给我一点鼓励")}) {
        auto *b = new QPushButton(text, row);
        b->setObjectName(QStringLiteral("room-suggestion"));
        b->setFixedHeight(mobile ? 36 : 28);
        QFont f = b->font();
        f.setPointSizeF(mobile ? 11 : 10);
        b->setFont(f);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 0 12px; }")
                             .arg(mobile ? style.glass().name(QColor::HexArgb) : QStringLiteral("transparent"),
                                  style.palette().muted().name(), style.line().name())
                             .arg(mobile ? 18 : 14));
        // text is captured by value, as the loop's list is gone once the function returns.
        QObject::connect(b, &QPushButton::clicked, row, [fill, text] { fill(text); });
        layout->addWidget(b);
    }
    layout->addStretch();
    scroll->setWidget(row);
    // Must come after the chips are added, because the height is taken from the finished row: 36 +
    // 10 = 46 on mobile, 28 + 12 = 40 on desktop.
    scroll->setFixedHeight(row->sizeHint().height());
    return scroll;
}

// endConversation may be empty, and the button then does nothing; sync must hold a target when
// signedIn is set.
QWidget *roomFooter(QWidget *parent, const RoomFooterInputs &in, std::function<void()> endConversation,
                    std::function<void()> sync)
{
    const core::RoomStyle style(parent);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("room-footer"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    const auto tool = [row, parent](const QString &glyph, const QString &tip, const QString &name) {
        auto *b = new QToolButton(row);
        b->setObjectName(name);
        b->setText(glyph);
        b->setToolTip(core::siteTranslate(parent, tip));
        b->setAutoRaise(true);
        return b;
    };
    auto *end = tool(QStringLiteral("📖"), QStringLiteral("结束聊天"), QStringLiteral("room-footer-end"));
    QObject::connect(end, &QToolButton::clicked, row, [endConversation] {
        if (endConversation)
            endConversation();
    });
    layout->addWidget(end);
    const QString muted = QStringLiteral("color: %1;").arg(style.palette().muted().name());
    // Demo mode takes precedence over any sync status.
    auto *status = label(in.demo ? QStringLiteral("离线演示 · 仅保存在本机") : in.syncStatus, 9, row, false);
    status->setObjectName(QStringLiteral("room-footer-sync"));
    status->setStyleSheet(muted);
    // Its whole line while the row has room; the note gives way first.
    status->setMinimumWidth(40);
    status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    elideWhenShort(status);
    layout->addWidget(status);
    if (in.signedIn) {
        auto *again = tool(QStringLiteral("⟳"), QStringLiteral("同步会话"), QStringLiteral("room-footer-sync-button"));
        // Syncing is barred while a reply is being sent; the footer has to be rebuilt when sending
        // changes for the button to follow.
        again->setEnabled(!in.sending);
        QObject::connect(again, &QToolButton::clicked, row, [sync] { sync(); });
        layout->addWidget(again);
    }
    auto *note = label(QStringLiteral("AI 角色对话 · 请理性判断生成内容"), 8, row);
    note->setObjectName(QStringLiteral("room-footer-note"));
    note->setStyleSheet(muted);
    note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The note gives way first when the row is short of room.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elideWhenShort(note);
    // With its own width ignored, the note gets just what the buttons and the status leave over.
    // Its stretch fills that room, and the right alignment keeps the text at the row's end.
    layout->addWidget(note, 1);
    return row;
}

} // namespace room_screens
