/*
 * Builds a scrolling card of heading, steps, note and three buttons, and paints its rounded
 * surface itself. The buttons lead to the guided settings, the help callback and the callback for
 * later. The surface colour comes from the room style: event() notices a change of look and
 * retargets the glide, which was given update() as its callback, and paintEvent() fills the card
 * with the colour the glide shows at that moment.
 */
#include "room_screens/navigation/room_quick_setup.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "site_shell/site_buttons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace room_screens {

namespace {

core::SiteText *text(const QString &source, qreal points, QFont::Weight weight, QWidget *parent)
{
    auto *label = new core::SiteText(source, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    label->setFont(f);
    return label;
}

} // namespace

RoomQuickSetup::RoomQuickSetup(room_engine::RoomController &controller, RoomOpeners openers,
                               std::function<void()> onHelp, std::function<void()> onLater, QWidget *parent)
    : QFrame(parent), m_glide(this, kColourMillis, core::lerpColor, [this] { update(); })
{
    setObjectName(QStringLiteral("room-quick-setup"));
    const core::RoomStyle style(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content widget leave their backgrounds unfilled, so the rounded surface
    // painted by the card itself shows behind the text.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *heading = text(QStringLiteral("第一次来，先和绮沙罗聊起来"), 18, QFont::DemiBold, content);
    heading->setObjectName(QStringLiteral("quick-setup-heading"));
    column->addWidget(heading);
    column->addSpacing(12);
    auto *steps = text(QStringLiteral("① 选择聊天服务\n② 测试连接并保存\n③ 发一句话，收到完整回复"), 13, QFont::Normal, content);
    column->addWidget(steps);
    column->addSpacing(8);
    auto *note = text(QStringLiteral("语音、记忆和外观可以稍后设置。站内直供需要账号与可用额度，也可以连接自己的云端或本机模型。"), 12,
                      QFont::Normal, content);
    column->addWidget(note);
    column->addSpacing(16);
    for (QLabel *label : {static_cast<QLabel *>(heading), static_cast<QLabel *>(steps), static_cast<QLabel *>(note)})
        label->setStyleSheet(QStringLiteral("color: %1; line-height: 170%;").arg(style.ink().name()));

    auto *start = new QPushButton(core::siteTranslate(this, QStringLiteral("开始分步配置")), content);
    start->setObjectName(QStringLiteral("quick-setup-start"));
    QWidget *self = this;
    // The openers are copied into the slot and stay usable after the constructor returns, while
    // the controller is held by reference and has to outlive the card. The last argument asks for
    // the guided setup.
    connect(start, &QPushButton::clicked, this, [self, openers, &controller] {
        openers.openRoomSettings(self, controller, true);
    });
    column->addWidget(start);
    auto *help = site_shell::siteButton(core::siteTranslate(content, "先看看能做什么"), "quick-setup-help", "text", content);
    help->setFlat(true);
    connect(help, &QPushButton::clicked, this, [onHelp] {
        // An empty callback leaves the button in place but without effect; the button for later
        // works the same way.
        if (onHelp)
            onHelp();
    });
    column->addWidget(help);
    auto *later = site_shell::siteButton(core::siteTranslate(content, "稍后设置"), "quick-setup-later", "text", content);
    later->setFlat(true);
    connect(later, &QPushButton::clicked, this, [onLater] {
        if (onLater)
            onLater();
    });
    column->addWidget(later);
    // Takes up the spare height when the area is taller than the content, which keeps the rows
    // together at the top.
    column->addStretch();
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    // Gives the glide its starting colour, so the first paint has a surface to show.
    m_glide.reset(surfaceColour());
}

QColor RoomQuickSetup::surfaceColour() const
{
    // The style is built anew on each call, so the result follows the look that applies to the
    // card now.
    return core::RoomStyle(this).palette().low();
}

bool RoomQuickSetup::event(QEvent *event)
{
    if (m_glide.isLookChange(event))
        m_glide.retarget(surfaceColour());
    return QFrame::event(event);
}

void RoomQuickSetup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(card, m_glide.shown());
}

} // namespace room_screens

#include "moc_room_quick_setup.cpp"
