/*
 * Draws a user's level as a rounded pill and offers the level's texts and colour as free
 * functions. The level is stored as given and limited to 1..9 where it is used. metrics feeds both
 * the size hints and paintEvent, so the width asked for and the width drawn agree. The texts
 * depend on the language scope above the widget: bindLanguage finds it and follows its changes,
 * and refreshLabel carries the label to the tooltip and the accessible name.
 */
#include "site_shell/native_user_level_badge.h"

#include "core/appearance/locale_controller.h"
#include "site_shell/site_icon.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <array>

namespace site_shell {

namespace {

const QString kLevelNames[9] = {
    QStringLiteral("userLevel.name1"), QStringLiteral("userLevel.name2"), QStringLiteral("userLevel.name3"),
    QStringLiteral("userLevel.name4"), QStringLiteral("userLevel.name5"), QStringLiteral("userLevel.name6"),
    QStringLiteral("userLevel.name7"), QStringLiteral("userLevel.name8"), QStringLiteral("userLevel.name9"),
};

constexpr std::array<QRgb, 5> kTierColors = {0xFF768095, 0xFF2A9CAF, 0xFFB88720, 0xFFD74F84, 0xFF765FC4};

// Keeps the table lookups in range, so callers may pass any int: 0 reads as 1 and 12 as 9.
int limited(int level)
{
    return qBound(1, level, 9);
}

} // namespace

QString userLevelName(const QString &language, int level)
{
    return core::siteMessage(language, kLevelNames[limited(level) - 1]);
}

QString userLevelLabel(const QString &language, int level)
{
    return core::siteMessage(language, QStringLiteral("userLevel.label"), std::nullopt,
                             {{QStringLiteral("level"), limited(level)},
                              {QStringLiteral("name"), userLevelName(language, level)}});
}

QColor userLevelTierColor(int level)
{
    // Whole-number division pairs the levels: 1 and 2 give index 0, 7 and 8 give 3, and 9 alone
    // gives 4, the last one.
    return QColor::fromRgb(kTierColors[size_t((limited(level) - 1) / 2)]);
}

// metrics fills this by position, so the order of the fields must match its initialiser.
struct NativeUserLevelBadge::Metrics
{
    qreal height;
    qreal padding;
    qreal icon;
    qreal gap;
    QFont levelFont;
    QFont nameFont;
};

NativeUserLevelBadge::NativeUserLevelBadge(int level, QWidget *parent) : QWidget(parent), m_level(level)
{
    // Maximum lets a layout shrink the badge from sizeHint down to minimumSizeHint but not stretch
    // it; paintEvent shortens the name to fit.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    bindLanguage();
}

void NativeUserLevelBadge::setLevel(int level)
{
    m_level = level;
    refreshLabel();
    // Another level can have a longer name, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

void NativeUserLevelBadge::setCompact(bool compact)
{
    // The label depends on neither compact nor showName, so both setters leave the tooltip alone.
    m_compact = compact;
    updateGeometry();
    update();
}

void NativeUserLevelBadge::setShowName(bool showName)
{
    m_showName = showName;
    updateGeometry();
    update();
}

int NativeUserLevelBadge::shownLevel() const
{
    return limited(m_level);
}

QString NativeUserLevelBadge::iconName() const
{
    return shownLevel() >= 7 ? QStringLiteral("sparkles") : QStringLiteral("medal");
}

QString NativeUserLevelBadge::label() const
{
    return userLevelLabel(core::siteLanguageOf(m_locale.data()), m_level);
}

NativeUserLevelBadge::Metrics NativeUserLevelBadge::metrics() const
{
    Metrics metrics{m_compact ? 20.0 : 24.0, m_compact ? 6.0 : 8.0, m_compact ? 12.0 : 14.0, 4.0, font(), font()};
    metrics.levelFont.setPixelSize(m_compact ? 11 : 12);
    metrics.levelFont.setWeight(QFont::Black);
    metrics.nameFont.setPixelSize(m_compact ? 11 : 12);
    metrics.nameFont.setWeight(QFont::Medium);
    return metrics;
}

// Leaves the name out, as it is the part that may be cut. Without compact the width is 8 * 2 + 14
// + 4 = 34 plus the level text, with it 6 * 2 + 12 + 4 = 28 plus the text.
QSize NativeUserLevelBadge::minimumSizeHint() const
{
    const Metrics m = metrics();
    const qreal levelWidth = QFontMetricsF(m.levelFont).horizontalAdvance(QStringLiteral("Lv.%1").arg(shownLevel()));
    return {qCeil(m.padding * 2 + m.icon + m.gap + levelWidth), qCeil(m.height)};
}

QSize NativeUserLevelBadge::sizeHint() const
{
    QSize size = minimumSizeHint();
    if (m_showName) {
        const Metrics m = metrics();
        const QString name = userLevelName(core::siteLanguageOf(m_locale.data()), m_level);
        // Two points of slack: the outline's half-pixel inset must not elide a name that fits.
        size.rwidth() += qCeil(m.gap + QFontMetricsF(m.nameFont).horizontalAdvance(name)) + 2;
    }
    return size;
}

bool NativeUserLevelBadge::event(QEvent *event)
{
    // The language scope is found through the parent chain: look again when it may differ.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindLanguage();
    return QWidget::event(event);
}

void NativeUserLevelBadge::bindLanguage()
{
    core::LocaleController *controller = core::SiteLocaleScope::maybeOf(this);
    // Binds again only for another controller or when no connection is live. Repeated show events
    // therefore do not pile up connections, which would run the refresh several times for one
    // change.
    if (controller != m_locale || !m_localeConnection) {
        disconnect(m_localeConnection);
        // A guarded pointer that turns null when the controller is destroyed, so label can still
        // be asked for afterwards.
        m_locale = controller;
        m_localeConnection = controller ? connect(controller, &core::LocaleController::changed, this, [this] {
            refreshLabel();
            updateGeometry();
            update();
        })
                                        : QMetaObject::Connection();
    }
    // Runs even when the binding stays the same, which also gives the constructor its first label.
    refreshLabel();
}

void NativeUserLevelBadge::refreshLabel()
{
    const QString text = label();
    setToolTip(text);
    setAccessibleName(text);
}

void NativeUserLevelBadge::paintEvent(QPaintEvent *)
{
    const Metrics m = metrics();
    const QColor tier = tierColor();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is one wide and centred on its path, so the half-pixel inset keeps it inside the
    // widget. A regular badge 100 wide gets a pill from 0.5 to 99.5, 23 high, centred when the
    // widget is taller.
    const QRectF pill(0.5, (height() - m.height) / 2 + 0.5, width() - 1.0, m.height - 1.0);
    QColor fill = tier;
    fill.setAlphaF(0.14f);
    QColor outline = tier;
    outline.setAlphaF(0.6f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // x moves rightwards past each part drawn: padding, icon, gap, level text, gap. It follows the
    // same order as the sum in minimumSizeHint.
    qreal x = pill.left() + m.padding;
    const QImage icon = iconName() == u"sparkles"
        ? siteIconImage(QStringLiteral("sparkles"), m.icon, devicePixelRatioF(), tier)
        : tintedLineDrawing(QStringLiteral(":/site_shell/icons/level-medal.svg"), m.icon, devicePixelRatioF(), tier);
    painter.drawImage(QPointF(x, pill.center().y() - m.icon / 2), icon);
    x += m.icon + m.gap;

    painter.setPen(tier);
    painter.setFont(m.levelFont);
    const QString level = QStringLiteral("Lv.%1").arg(shownLevel());
    const qreal levelWidth = QFontMetricsF(m.levelFont).horizontalAdvance(level);
    // The extra unit of width leaves room for rounding, so the last digit is not clipped.
    painter.drawText(QRectF(x, pill.top(), levelWidth + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, level);
    x += levelWidth + m.gap;

    if (!m_showName)
        return;
    // What is left for the name before the right padding. At the minimum width this is negative
    // and no name is drawn; between that and the full width the name is elided.
    const qreal room = pill.right() - m.padding - x;
    if (room <= 0)
        return;
    painter.setFont(m.nameFont);
    const QString name = QFontMetricsF(m.nameFont).elidedText(
        userLevelName(core::siteLanguageOf(m_locale.data()), m_level), Qt::ElideRight, room);
    painter.drawText(QRectF(x, pill.top(), room, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
}

} // namespace site_shell

#include "moc_native_user_level_badge.cpp"
