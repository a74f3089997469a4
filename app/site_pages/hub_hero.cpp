/*
 * Lays out the hub's opening screen over a seasonal picture and rebuilds its widgets as a whole
 * when one of its inputs changes. The constructor prepares the borrowed field and calls rebuild()
 * once; later, event() goes through relayoutIfNeeded(), which compares the window's layout, the
 * season and the language with those used last. rebuild() stores these values, takes the field
 * out, deletes the old widgets and creates new ones around the same field, so typed text survives.
 * paintEvent() draws from the stored layout and picture.
 */
#include "site_pages/hub_hero.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "site_pages/site_page_widgets.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_language_follower.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace site_pages {

namespace {

// Message keys, not shown texts. rebuild() indexes them up to the layout's openerCount, which
// therefore must not exceed the three entries here.
const QString kOpeners[] = {QStringLiteral("hub.openerDay"), QStringLiteral("hub.openerTalk"),
                            QStringLiteral("hub.openerCheer")};

// Size and opacity are cut to whole numbers: an alpha of 0.86 gives int(219.3), so 219 of 255 in
// the style sheet. The label has no parent until a layout takes it.
QLabel *whiteLabel(const QString &shown, qreal size, int weight, qreal alpha = 1)
{
    auto *label = new QLabel(shown);
    QFont font = label->font();
    font.setPixelSize(int(size));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;").arg(int(alpha * 255)));
    return label;
}

} // namespace

HubHero::HubHero(QLineEdit *field, std::function<void(const QString &)> onEnter, std::function<void()> onExplore,
                 QWidget *parent)
    : QWidget(parent), m_field(field), m_onEnter(std::move(onEnter)), m_onExplore(std::move(onExplore))
{
    setObjectName(QStringLiteral("hub-hero"));
    // Opaque, so that typing repaints the hero and nothing behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_field->setObjectName(QStringLiteral("hub-room-draft"));
    m_field->setMaxLength(kFieldLimit);
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; border: none; font-size: 15px; }"));
    // The text is copied at the key press, so later changes to the field do not alter what is
    // sent. The hero is the timer's context object: if it is destroyed before the timer fires, the
    // callback is dropped.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // After the key press has returned: entering may replace the hub, field and all, and the
        // field still works on its own key event after this signal.
        QTimer::singleShot(0, this, [this, text = m_field->text()] {
            if (m_onEnter)
                m_onEnter(text);
        });
    });
    new site_shell::SiteLanguageFollower(this, [this] { rebuild(); });
    // The first build must happen here: until then there is no content widget, and the layout
    // holds no measures of a window.
    rebuild();
}

// Without this the field, a descendant since rebuild() placed it, would be deleted along with the
// hero's children. The pointer is null when the field went first.
HubHero::~HubHero()
{
    // The field belongs to the hub.
    if (m_field)
        m_field->setParent(nullptr);
}

QSize HubHero::windowSize() const
{
    return window()->size();
}

// These events can change what the hero is built from: a new parent may mean another window and so
// another size, and a palette change another season. The event still goes on to QWidget
// afterwards.
bool HubHero::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::Resize:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        relayoutIfNeeded();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Most resizes leave the computed layout equal, and then the widgets stay as they are. A rebuild
// happens once at least one of the three inputs differs from the stored one.
void HubHero::relayoutIfNeeded()
{
    const HubHeroLayout layout = hubHeroLayout(windowSize());
    const core::SiteSeason season = core::RoomStyle(this).palette().season();
    if (layout != m_layout || season != m_season || core::siteLanguageOf(this) != m_language)
        rebuild();
}

// The compared values are stored before the widgets are touched, so an event arriving in the
// middle of a rebuild finds them equal in relayoutIfNeeded() and does not start a second one.
void HubHero::rebuild()
{
    m_layout = hubHeroLayout(windowSize());
    m_language = core::siteLanguageOf(this);
    const core::SiteSeason season = core::RoomStyle(this).palette().season();
    // The picture is loaded again for a new season only. The null check covers the first build,
    // where the season may equal the member's initial Spring although nothing is loaded yet.
    // m_season is therefore updated after this comparison.
    if (m_picture.isNull() || season != m_season)
        m_picture = bundleImage(core::SeasonalArt(season).hero());
    m_season = season;
    setAccessibleName(core::siteMessage(m_language, QStringLiteral("hub.pictureLabel")));
    setMinimumHeight(m_layout.minHeight);

    // The order matters: the field sits inside m_content, so it is detached before the content is
    // deleted. The old layout goes too, because a widget accepts no second layout while it still
    // has one.
    if (m_field)
        m_field->setParent(nullptr);
    delete m_content;
    delete layout();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("hub-hero-content"));
    outer->addWidget(m_content);

    const QString &language = m_language;
    auto *column = new QVBoxLayout(m_content);
    // The top margin keeps the texts below the header's height plus 24 pixels, as the picture
    // itself reaches up behind it.
    column->setContentsMargins(m_layout.sideMargin, m_layout.headerHeight + 24, m_layout.sideMargin, 18);
    column->setSpacing(0);
    column->addStretch(1);

    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("hub-hero-text"));
    block->setMaximumWidth(550);
    auto *texts = new QVBoxLayout(block);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(14);
    texts->addWidget(whiteLabel(core::siteMessage(language, QStringLiteral("hub.tagline")), 12, QFont::DemiBold, 0.8));
    auto *title = whiteLabel(core::siteMessage(language, QStringLiteral("hub.title")), m_layout.titleSize, QFont::Bold);
    title->setObjectName(QStringLiteral("hub-hero-title"));
    texts->addWidget(title);
    texts->addWidget(whiteLabel(core::siteMessage(language, QStringLiteral("hub.body")), 15, QFont::Normal, 0.86));

    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("hub-hero-box"));
    box->setMaximumWidth(480);
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so its children do not inherit the background and border.
    box->setStyleSheet(QStringLiteral("#hub-hero-box { background: rgba(8, 12, 24, 150); border: 1px solid rgba(255, 255, 255, 60);"
                                      " border-radius: 24px; }"));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(16, 6, 6, 6);
    boxRow->setSpacing(10);
    if (!m_layout.compact) {
        auto *chat = new site_shell::SiteIcon(QStringLiteral("message"), 18);
        chat->setObjectName(QStringLiteral("hub-hero-chat"));
        chat->setColor(QColor(255, 255, 255, 200));
        boxRow->addWidget(chat);
    }
    if (m_field) {
        m_field->setPlaceholderText(core::siteMessage(language, QStringLiteral("hub.hint")));
        boxRow->addWidget(m_field, 1);
        // Changing a widget's parent hides it, so the field has to be shown again after each move.
        m_field->show();
    }
    auto *arrow = new QPushButton;
    arrow->setObjectName(QStringLiteral("hub-room-enter"));
    arrow->setToolTip(core::siteMessage(language, QStringLiteral("hub.enterWithMessage")));
    arrow->setAccessibleName(core::siteMessage(language, QStringLiteral("hub.enterWithMessage")));
    arrow->setCursor(Qt::PointingHandCursor);
    arrow->setFixedSize(40, 40);
    arrow->setIcon(QIcon(QPixmap::fromImage(site_shell::siteIconImage(QStringLiteral("arrowRight"), 18, 2, QColor(0x10, 0x14, 0x20)))));
    arrow->setStyleSheet(QStringLiteral("QPushButton { background: white; border: none; border-radius: 20px; }"));
    // The field is read at the click, not at the build, and its text is passed on even when empty.
    connect(arrow, &QPushButton::clicked, this, [this] {
        if (m_onEnter && m_field)
            m_onEnter(m_field->text());
    });
    boxRow->addWidget(arrow);
    texts->addSpacing(10);
    texts->addWidget(box);

    auto *openers = new QHBoxLayout;
    openers->setSpacing(8);
    for (int i = 0; i < m_layout.openerCount; ++i) {
        // The callback captures this text without the arrow that is added to the button's caption,
        // so the arrow never becomes part of the message.
        const QString said = core::siteMessage(language, kOpeners[i]);
        auto *opener = new QPushButton(said + QStringLiteral("  ↗"));
        opener->setObjectName(QStringLiteral("hub-opener"));
        opener->setCursor(Qt::PointingHandCursor);
        opener->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255, 255, 255, 24);"
                                             " border: 1px solid rgba(255, 255, 255, 110); border-radius: 15px; padding: 6px 12px; }"));
        connect(opener, &QPushButton::clicked, this, [this, said] {
            if (m_onEnter)
                m_onEnter(said);
        });
        openers->addWidget(opener);
    }
    openers->addStretch(1);
    texts->addLayout(openers);
    column->addWidget(block);
    // In the wide layout this stretch matches the one above the text block and centres it in the
    // free height. The compact layout has the upper stretch alone, which pushes the block down to
    // 40 pixels above the bottom row.
    if (!m_layout.compact)
        column->addStretch(1);
    else
        column->addSpacing(40);

    auto *bottom = new QHBoxLayout;
    if (!m_layout.compact) {
        auto *season = whiteLabel(hubSeasonLabel(m_season, language) + QStringLiteral("   ──   ") + core::siteMessage(language, QStringLiteral("hub.companion")),
                                  12, QFont::DemiBold, 0.75);
        season->setObjectName(QStringLiteral("hub-hero-season"));
        // Takes back the wrapping that whiteLabel() turns on, so that this line stays in one
        // piece.
        season->setWordWrap(false);
        bottom->addWidget(season);
    }
    bottom->addStretch(1);
    auto *explore = new QPushButton(core::siteMessage(language, QStringLiteral("hub.explore")));
    explore->setObjectName(QStringLiteral("hub-explore"));
    explore->setCursor(Qt::PointingHandCursor);
    explore->setMaximumWidth(260);
    explore->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-weight: 600; }"));
    connect(explore, &QPushButton::clicked, this, [this] {
        if (m_onExplore)
            m_onExplore();
    });
    bottom->addWidget(explore);
    column->addLayout(bottom);
    // A widget added to a parent that is already visible starts hidden; this makes a rebuilt
    // content appear at once.
    m_content->show();
    update();
}

void HubHero::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With WA_OpaquePaintEvent Qt does not erase the background, so this fill has to cover the
    // whole area, also where no picture is drawn.
    painter.fillRect(rect(), QColor(0x0B, 0x10, 0x20));
    const QPointF alignment = m_layout.compact ? QPointF(0.34, -1) : QPointF(0, -0.12);
    AssetPicture::paintCover(painter, m_picture, QRectF(rect()), alignment);
    if (m_layout.compact) {
        // Runs from the bottom edge to the top, darkest below, where the compact layout puts its
        // texts. In a hero 800 pixels high the middle stop at 0.55 lies at y = 360.
        QLinearGradient rising(0, height(), 0, 0);
        rising.setColorAt(0, QColor(4, 6, 14, 235));
        rising.setColorAt(0.55, QColor(4, 6, 14, 120));
        rising.setColorAt(1, QColor(4, 6, 14, 20));
        painter.fillRect(rect(), rising);
    } else {
        // Darkens the left side, where the text block stands, and leaves the right side of the
        // picture almost clear.
        QLinearGradient fromLeft(0, 0, width(), 0);
        fromLeft.setColorAt(0, QColor(4, 6, 14, 215));
        fromLeft.setColorAt(0.5, QColor(4, 6, 14, 110));
        fromLeft.setColorAt(1, QColor(4, 6, 14, 10));
        painter.fillRect(rect(), fromLeft);
        // Covers the lower 40 percent: at a height of 1000 it fades out between y = 1000 and y =
        // 600. Above that the gradient continues its transparent end colour, so filling the whole
        // rectangle changes nothing there.
        QLinearGradient fromBottom(0, height(), 0, height() * 0.6);
        fromBottom.setColorAt(0, QColor(4, 6, 14, 140));
        fromBottom.setColorAt(1, QColor(4, 6, 14, 0));
        painter.fillRect(rect(), fromBottom);
    }
}

} // namespace site_pages

#include "moc_hub_hero.cpp"
