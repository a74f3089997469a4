/*
 * Draws the room scene and lays out the widgets around the character view. refresh() reads the
 * stage, sets texts, styles and visibility, drops both cached layers, then requests the backdrop
 * and places the children. The scene and its opaque band show regions of one shared backdrop
 * layer, while the caption layer above the character paints the parts built by captionParts().
 * Several offsets in place() and captionParts() must agree, because the status text is a label of
 * its own between painted captions. The stage is held by reference and read on demand, so it must
 * outlive the scene's use of it.
 */
#include "live2d_stage/stage/stage_scene.h"

#include "live2d_stage/stage/character_stage.h"
#include "live2d_stage/stage/character_viewport.h"
#include "live2d_stage/stage/stage_backdrop.h"
#include "live2d_stage/stage/stage_icons.h"
#include "live2d_stage/stage/stage_toolbar.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_season.h"
#include "core/appearance/widget_sheet.h"
#include "core/window/first_frame.h"

#include <QLabel>
#include <QPaintEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace live2d_stage {

namespace {

const QString kSerifFamily = QStringLiteral("Noto Serif CJK SC");

// Sizes are logical pixels.
QFont sized(QFont font, double pixels, double letterSpacing = 0, bool serif = false)
{
    // Replaces just the family; weight and other traits stay those of the font passed in.
    if (serif)
        font.setFamilies({kSerifFamily});
    // Qt takes no pixel size below 1. A size of 25.8 is rounded to 26.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    if (letterSpacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QString seasonLabel(core::SiteSeason season)
{
    // A value outside the four seasons falls through to the empty string.
    switch (season) {
    case core::SiteSeason::Spring:
        return QStringLiteral("樱花");
    case core::SiteSeason::Summer:
        return QStringLiteral("夏日");
    case core::SiteSeason::Autumn:
        return QStringLiteral("红叶");
    case core::SiteSeason::Winter:
        return QStringLiteral("冬雪");
    }
    return {};
}

// Captions lie on a bright sky as often as on the dark lake: a soft shadow keeps them legible.
template<typename Where, typename... Rest>
void shadowedText(QPainter &painter, const Where &where, Rest &&...rest)
{
    const QPen pen = painter.pen();
    painter.setPen(QColor(10, 14, 26, 55));
    painter.save();
    painter.translate(0, 1);
    painter.drawText(where, std::forward<Rest>(rest)...);
    painter.restore();
    // save() ran after the shadow pen was set, so restore() brings that pen back; the caller's own
    // has to be set by hand.
    painter.setPen(pen);
    painter.drawText(where, std::forward<Rest>(rest)...);
}

} // namespace

// The captions lie over the character: a layer of their own above the character view.
class CaptionLayer final : public QWidget
{
public:
    CaptionLayer(StageScene &scene) : QWidget(&scene), m_scene(scene)
    {
        // The layer is stretched over the whole scene and would otherwise take the mouse from the
        // character view below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // The parts come in scene coordinates. They fit here without an offset because place()
        // gives this layer the scene's full rectangle.
        m_scene.m_captionLayer.paint(painter, event->region(), size(), devicePixelRatioF(),
                                     [this] { return m_scene.captionParts(); });
    }

private:
    StageScene &m_scene;
};

// The scene's backdrop between its rounded corners, painted exactly as the scene paints it there.
// Being opaque, it spares whatever lies under the scene from painting again each time the
// character's frame changes.
class BackdropBand final : public QWidget
{
public:
    BackdropBand(StageScene &scene) : QWidget(&scene), m_scene(scene)
    {
        setObjectName(QStringLiteral("live2d-backdrop-band"));
        // Promises Qt that paintEvent fills every pixel, which holds as long as place() keeps the
        // band out of the rounded corners' rows.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // Moves to scene coordinates: with a radius of 21 the band starts at y = 21, so its row 0
        // shows row 21 of the backdrop. The region is shifted by the same offset.
        painter.translate(-pos());
        // Every pixel of the band is opaque: copied, not blended.
        m_scene.paintBackdrop(painter, event->region().translated(pos()), QPainter::CompositionMode_Source);
    }

private:
    StageScene &m_scene;
};

// Later siblings lie above earlier ones, so the order of creation is also the stacking: band,
// captions, then the controls. refresh() comes last because it touches all of them.
StageScene::StageScene(CharacterStage &stage, bool expanded, QWidget *parent)
    : QWidget(parent), m_stage(stage), m_expanded(expanded), m_backdrop(new StageBackdrop(this))
{
    // Only the run's first scene, the one in the window's first frame, waits for its frame.
    static bool firstOfRun = true;
    // The exchange gives true once, so the first scene starts with m_framed false and later ones
    // with true.
    m_framed = !std::exchange(firstOfRun, false);
    // The scene and the band show the same layer, so both have to repaint once it is dropped.
    connect(m_backdrop, &StageBackdrop::changed, this, [this] {
        m_backdropLayer.invalidate();
        update();
        m_band->update();
    });
    m_band = new BackdropBand(*this);
    m_captions = new CaptionLayer(*this);

    m_sceneButton = new QPushButton(this);
    m_sceneButton->setObjectName(QStringLiteral("live2d-scene-button"));
    m_sceneButton->setCursor(Qt::PointingHandCursor);
    // A direction set here is not inherited from the parent: the icon stays left of the text in
    // right-to-left layouts too.
    m_sceneButton->setLayoutDirection(Qt::LeftToRight);
    connect(m_sceneButton, &QPushButton::clicked, this, [this] { m_stage.showSceneInfo(); });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("live2d-status"));

    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("live2d-retry"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_stage.load(); });

    m_toolbar = new StageToolbar(stage, expanded, this);
    refresh();
}

// Expanded wins over compact: the full-screen scene keeps its full layout even while the stage is
// compact.
bool StageScene::collapsed() const
{
    return m_stage.fields().compact && !m_expanded;
}

// Zero also lets the band cover the full height, as no corner rows are left out.
double StageScene::radius() const
{
    return collapsed() || m_expanded ? 0 : 21;
}

// stackUnder() works among siblings, so it has to follow setParent(). Reparenting hides a widget,
// hence the show() afterwards.
void StageScene::hostCharacter(CharacterViewport *viewport)
{
    m_viewport = viewport;
    viewport->setParent(this);
    viewport->stackUnder(m_captions);
    viewport->show();
    place();
}

// The pointer stays set after the view has moved to the other scene, so the parent decides. Once
// the view is deleted, the QPointer is null.
bool StageScene::hostsCharacter() const
{
    return m_viewport && m_viewport->parent() == this;
}

// Season and time of day are translated separately and then joined; a spring day starts from 樱花
// and 白昼.
QString StageScene::sceneLabel() const
{
    const core::RoomStyle style(this);
    return core::siteTranslate(this, seasonLabel(style.palette().season())) + QStringLiteral(" · ")
        + core::siteTranslate(this, m_stage.daytime() ? QStringLiteral("白昼") : QStringLiteral("月夜"));
}

// The box may reach past the scene, and place() masks the overhang. Collapsed at 400 by 800 it is
// x = -100, y = 68, 600 wide and 720 high; otherwise at 1000 by 600 it is x = -5, y = 16, 1080
// wide and 516 high.
QRectF StageScene::characterBox() const
{
    const double w = width(), h = height();
    if (collapsed())
        return {-0.25 * w, 0.085 * h, 1.5 * w, 0.9 * h};
    return {-0.005 * w, 16, 1.08 * w, 0.86 * h};
}

// Texts, fonts and style sheets have to be set before place(), which measures the controls by
// them.
void StageScene::refresh()
{
    const bool isCollapsed = collapsed();
    const bool loaded = m_stage.model() != nullptr;
    const std::optional<QString> &error = m_stage.loadError();
    const core::RoomStyle style(this);

    // The hiding flag counts in the collapsed scene alone; the status and retry controls below
    // follow the same value there.
    const bool showButton = !(isCollapsed && m_stage.fields().hideInfoWhenCollapsed);
    m_sceneButton->setVisible(showButton);
    m_sceneButton->setText(sceneLabel() + QStringLiteral("  ›"));
    m_sceneButton->setIcon(stageIcon(m_stage.daytime() ? StageIcon::Sun : StageIcon::Moon, QColor(Qt::white)));
    // The scene is refreshed on every change of the stage.
    core::setStyleSheetIfChanged(m_sceneButton,
            QStringLiteral("QPushButton { color: white; background: rgba(20, 24, 36, 0.42); border: 1px solid rgba(255, 255, "
                           "255, 0.28); border-radius: %1px; padding: 0 14px; }")
                .arg(isCollapsed ? 22 : 17));
    // Twice the sheet's corner radius of 22 or 17, which makes the ends half circles. place()
    // repeats these heights.
    m_sceneButton->setMinimumHeight(isCollapsed ? 44 : 34);

    QString status;
    // Without a model, a stored error means that loading failed; no error means it is still under
    // way.
    if (!loaded)
        status = core::siteTr(this, error ? QStringLiteral("nativeLive2dLoadFailed") : QStringLiteral("nativeLive2dLoading"));
    else
        status = core::siteTranslate(this, isCollapsed ? QStringLiteral("在这里，陪着你") : QStringLiteral("正在听你说"));
    m_status->setText(status);
    m_status->setVisible(!isCollapsed || showButton);
    core::setStyleSheetIfChanged(m_status, QStringLiteral("color: rgba(255, 255, 255, 0.9);"));
    // captionParts() measures this font to set the dot and the name around the status text.
    m_status->setFont(sized(font(), isCollapsed ? 12 : 12));

    // Collapsed, the button appears after an error. Otherwise it shows whenever there is no model,
    // and serves as a disabled loading notice until an error makes it clickable.
    if (isCollapsed) {
        m_retry->setVisible(showButton && !loaded && error);
        m_retry->setText(core::siteTr(this, QStringLiteral("nativeLive2dRetry")));
        m_retry->setEnabled(true);
    } else {
        m_retry->setVisible(!loaded);
        m_retry->setText(core::siteTr(this, error ? QStringLiteral("nativeLive2dRetry") : QStringLiteral("nativeLive2dLoading")));
        m_retry->setEnabled(bool(error));
    }
    core::setStyleSheetIfChanged(m_retry, QStringLiteral("QPushButton { color: %1; background: rgba(255, 255, 255, 0.86); border-radius: 12px;"
                                    " padding: 4px 12px; } QPushButton:disabled { color: %2; }")
                         .arg(style.primary().name(), style.palette().muted().name()));

    m_captions->setVisible(!isCollapsed);
    // The captions depend on the model and the world's city, the backdrop on the collapsed state
    // and colours, so neither layer can be kept over a refresh.
    m_captionLayer.invalidate();
    m_backdropLayer.invalidate();
    m_captions->update();
    m_band->update();
    m_toolbar->setVisible(!isCollapsed);
    m_toolbar->refresh();
    // During full screen, a view still held by the page's scene is hidden; in the expanded scene
    // it stays visible.
    if (m_viewport && hostsCharacter())
        m_viewport->setVisible(!m_stage.fullscreen() || m_expanded);
    requestBackdrop();
    place();
    update();
}

void StageScene::requestBackdrop()
{
    // The window's first frame never waited for the backdrop: decoding and enlarging the picture
    // meanwhile only took a core from that frame. Scenes made later ask at once, as their page
    // may show a while after it is built.
    if (!m_framed) {
        // Every refresh and resize passes through here, so the flag registers the wait once. The
        // callback runs this method afresh and thus uses the size, season and time of day of that
        // later moment.
        if (!std::exchange(m_awaitingFrame, true)) {
            core::afterFirstFrame(this, this, [this] {
                m_framed = true;
                requestBackdrop();
            });
        }
        return;
    }
    const core::RoomStyle style(this);
    const QString asset = core::SeasonalArt(style.palette().season()).room(m_stage.daytime());
    // Before the first layout the height can be zero; resizeEvent() asks again. The last argument
    // is in device pixels, rounded up: 601 at ratio 1.25 is 751.25 and becomes 752.
    if (height() > 0)
        m_backdrop->request(asset, QSizeF(size()), int(std::ceil(devicePixelRatioF() * height())));
}

// Depends on the current size, state and control texts, so a resize can call it without a
// refresh().
void StageScene::place()
{
    const int w = width(), h = height();
    const bool isCollapsed = collapsed();
    if (m_viewport && hostsCharacter()) {
        // Rounds outward, so the whole fractional box is covered.
        const QRect box = characterBox().toAlignedRect();
        m_viewport->setGeometry(box);
        // Clipped to the scene's rounded corners.
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rect()), radius(), radius());
        // A mask uses the view's own coordinates. With the box at (-5, 16), the scene's corner (0,
        // 0) lies at (5, -16) in the view, hence the negative shift.
        m_viewport->setMask(QRegion(corners.translated(-box.topLeft()).toFillPolygon().toPolygon()));
    }
    // The rows of the rounded corners are left to the scene.
    const int corner = int(std::ceil(radius()));
    // At a height of 600 and a radius of 21 the band takes rows 21 to 578, 558 in all. The maximum
    // guards scenes shorter than both corners together.
    m_band->setGeometry(0, corner, w, std::max(0, h - 2 * corner));
    m_captions->setGeometry(rect());
    m_sceneButton->adjustSize();
    // sizeHint() does not count the minimum height set in refresh(), so it is applied again here.
    const QSize button = m_sceneButton->sizeHint().expandedTo(QSize(0, isCollapsed ? 44 : 34));
    const int buttonRight = isCollapsed ? 16 : 24;
    const int buttonTop = isCollapsed ? 150 : 23;
    m_sceneButton->setGeometry(w - buttonRight - button.width(), buttonTop, button.width(), button.height());

    m_status->adjustSize();
    m_retry->adjustSize();
    if (isCollapsed) {
        // Right-aligned column under the button: a button 44 high ends at 194, the status starts
        // at 202, and with a status 18 high the retry button starts at 226.
        const int right = w - buttonRight;
        m_status->move(right - m_status->width(), buttonTop + button.height() + 8);
        m_retry->move(right - m_retry->width(), m_status->y() + m_status->height() + 6);
    } else {
        // The status ends at h - 112, the same bottom line captionParts() uses. The painted dot
        // reaches x = 37, so text from 44 stays clear of it.
        m_status->move(28 + 16, h - 112 - m_status->height());
        m_retry->move(w - 26 - m_retry->width(), 68);
        const int barHeight = m_toolbar->sizeHint().height();
        m_toolbar->setGeometry(20, h - 20 - barHeight, std::max(0, w - 40), barHeight);
    }
}

// The picture is requested for a given size, so a resize needs a new request as well as new
// places.
void StageScene::resizeEvent(QResizeEvent *)
{
    requestBackdrop();
    place();
}

// Blended, unlike the band: the layer is transparent outside the rounded corners, and what lies
// under the scene has to show there.
void StageScene::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintBackdrop(painter, event->region(), QPainter::CompositionMode_SourceOver);
}

void StageScene::changeEvent(QEvent *event)
{
    // Both layers hold results drawn with the old font, colours or language, and would go on
    // showing them.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) {
        m_captionLayer.invalidate();
        m_backdropLayer.invalidate();
    }
    QWidget::changeEvent(event);
}

// Uses the scene's size and ratio even when the band is painting, since both share this one layer.
void StageScene::paintBackdrop(QPainter &painter, const QRegion &region, QPainter::CompositionMode mode)
{
    m_backdropLayer.paint(painter, region, size(), devicePixelRatioF(), [this](QPainter &layer) { drawBackdrop(layer); },
                          mode);
}

void StageScene::drawBackdrop(QPainter &painter)
{
    const double w = width(), h = height();
    const bool isCollapsed = collapsed();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius(), radius());
    // Clips the picture and the shade alike, leaving the corners transparent.
    painter.setClipPath(clip);

    const QImage &picture = m_backdrop->image();
    // Until a picture has arrived, the theme's soft colour stands in, and the shade goes over it
    // just the same.
    if (!picture.isNull()) {
        painter.drawImage(m_backdrop->placement(QSizeF(w, h)), picture);
    } else {
        painter.fillRect(rect(), core::RoomStyle(this).soft());
    }
    // Darkest at the bottom, behind the name and the toolbar. Uncollapsed, the opacity goes from
    // 28 through 40 at 55% of the height to 120; collapsed it is stronger throughout.
    QLinearGradient shade(0, 0, 0, h);
    shade.setColorAt(0, QColor(8, 10, 20, isCollapsed ? 40 : 28));
    shade.setColorAt(0.55, QColor(8, 10, 20, isCollapsed ? 70 : 40));
    shade.setColorAt(1, QColor(8, 10, 20, isCollapsed ? 170 : 120));
    painter.fillRect(rect(), shade);
}

// Each part pairs a box with a function that draws inside it. The functions run after this method
// has returned, so they capture their fonts, boxes and texts by value and do not touch the scene.
QList<PartedLayerCache::Part> StageScene::captionParts() const
{
    const double w = width(), h = height();
    const QColor white(255, 255, 255);
    QColor soft = white;
    soft.setAlphaF(0.9);
    // Beyond the boxes worked out below: glyphs overhanging their advance, the shadow a pixel
    // lower and antialiased edges.
    const auto inkBox = [](const QRectF &box) { return box.adjusted(-8, -8, 8, 9); };
    QList<PartedLayerCache::Part> parts;

    // Top left.
    {
        QString line = QStringLiteral("• LIVE2D ROOM");
        const QString city = core::jsonText(m_stage.fields().world, "city");
        if (!city.isEmpty())
            line += QStringLiteral(" · ") + city;
        const QString title = QStringLiteral("绮沙罗的房间");
        const QString motto = QStringLiteral("和绮沙罗一起，把时间慢下来。");
        // Leaves 25 pixels on the left and 135 on the right, where the scene button sits: a width
        // of 900 gives 740.
        const double textWidth = std::max(0.0, w - 25 - 135);
        // The title grows with the scene between fixed limits: 23 pixels below a width of about
        // 535, 26 at 600, and 34 from about 791.
        const QFont smallFont = sized(font(), 9, 2.5), largeFont = sized(font(), std::clamp(0.043 * w, 23.0, 34.0), 0, true),
                    middleFont = sized(font(), 11);
        const QFontMetricsF small(smallFont), large(largeFont), middle(middleFont);
        double y = 25;
        const QRectF lineBox(25, y, textWidth, small.height());
        y += small.height() + 6;
        const QRectF titleBox(25, y, textWidth, large.height());
        y += large.height() + 4;
        const QRectF mottoBox(25, y, textWidth, middle.height());
        line = small.elidedText(line, Qt::ElideRight, textWidth);
        // The first line is elided to textWidth, but the title and motto are not, so the box takes
        // the widest of them.
        const double wide = std::max({textWidth, small.horizontalAdvance(line), large.horizontalAdvance(title),
                                      middle.horizontalAdvance(motto)});
        const QRectF box(25, 25, wide, mottoBox.bottom() - 25);
        parts.append({inkBox(box), [=](QPainter &painter) {
                          painter.setRenderHint(QPainter::Antialiasing);
                          painter.setPen(soft);
                          painter.setFont(smallFont);
                          shadowedText(painter, lineBox, Qt::AlignLeft | Qt::AlignVCenter, line);
                          painter.setPen(white);
                          painter.setFont(largeFont);
                          shadowedText(painter, titleBox, Qt::AlignLeft | Qt::AlignVCenter, title);
                          painter.setPen(soft);
                          painter.setFont(middleFont);
                          shadowedText(painter, mottoBox, Qt::AlignLeft | Qt::AlignVCenter, motto);
                      }});
    }

    // The speech bubble.
    if (w > 580) {
        const QString words = QStringLiteral("你来啦。刚好，\n给自己留一点放空的时间。");
        const QFont wordsFont = sized(font(), 12);
        // Wraps at 162, the bubble's 190 less 14 of padding on each side. Text 48 high makes a
        // bubble of 72 with 12 above and below; the drawing insets by the same amounts.
        const QRectF text = QFontMetricsF(wordsFont).boundingRect(QRectF(0, 0, 190 - 28, 400), Qt::TextWordWrap, words);
        const QRectF bubble(26, 0.26 * h, 190, text.height() + 24);
        parts.append({inkBox(bubble), [=](QPainter &painter) {
                          painter.setRenderHint(QPainter::Antialiasing);
                          painter.setFont(wordsFont);
                          painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
                          painter.setBrush(QColor(18, 22, 34, 120));
                          painter.drawRoundedRect(bubble, 16, 16);
                          painter.setPen(white);
                          painter.drawText(bubble.adjusted(14, 12, -14, -12), Qt::TextWordWrap, words);
                      }});
    }

    // Bottom left: the name and the status dot (the status text is its own label).
    {
        const QString name = QStringLiteral("绮沙罗");
        const QString world = QStringLiteral("VENLOE");
        const double bottom = h - 112;
        const double statusHeight = QFontMetricsF(m_status->font()).height();
        const QFont largeFont = sized(font(), 34, 4, true), smallFont = sized(font(), 9, 2.6);
        const QFontMetricsF large(largeFont), small(smallFont);
        // Stacked upward from the bottom line. At h = 700 that line is 588; with a status 17 high
        // and a name 50 high the name starts at 515.
        const double nameTop = bottom - statusHeight - 6 - large.height();
        const QPointF dot(28 + 5, bottom - statusHeight / 2);
        // Drawing at a point sets the baseline, so the ascent is added to the name's top.
        const QPointF nameAt(28, nameTop + large.ascent()), worldAt(28, nameTop - 4);
        const QColor dotColour = m_stage.model() ? QColor(0x6f, 0xd3, 0x8f) : QColor(0xa0, 0xa4, 0xae);
        // Starts at the top of the small line and ends exactly at the bottom line, so it takes in
        // the dot as well.
        const QRectF box(28, nameTop - 4 - small.ascent(), std::max(large.horizontalAdvance(name), small.horizontalAdvance(world)),
                         4 + small.ascent() + large.height() + 6 + statusHeight);
        parts.append({inkBox(box), [=](QPainter &painter) {
                          painter.setRenderHint(QPainter::Antialiasing);
                          painter.setPen(Qt::NoPen);
                          painter.setBrush(dotColour);
                          painter.drawEllipse(dot, 4, 4);
                          painter.setPen(white);
                          painter.setFont(largeFont);
                          shadowedText(painter, nameAt, name);
                          painter.setPen(soft);
                          painter.setFont(smallFont);
                          shadowedText(painter, worldAt, world);
                      }});
    }

    // Bottom right: one character a line.
    {
        const QString sentence = QStringLiteral("此刻，在汐珀相遇。");
        const QFont sentenceFont = sized(font(), 9);
        // Each character gets a square cell of one line height. Nine characters at 13 pixels make
        // a column 117 high that ends at h - 114.
        const double side = QFontMetricsF(sentenceFont).height();
        const QRectF box(w - 25 - side, h - 114 - sentence.size() * side, side, sentence.size() * side);
        parts.append({inkBox(box), [=](QPainter &painter) {
                          painter.setRenderHint(QPainter::Antialiasing);
                          painter.setPen(soft);
                          painter.setFont(sentenceFont);
                          double lineY = box.top();
                          // Steps by UTF-16 unit, so the sentence must keep to characters that
                          // take a single unit.
                          for (const QChar character : sentence) {
                              shadowedText(painter, QRectF(box.left(), lineY, side, side), Qt::AlignCenter, QString(character));
                              lineY += side;
                          }
                      }});
    }
    return parts;
}

} // namespace live2d_stage

#include "moc_stage_scene.cpp"
