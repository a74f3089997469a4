/*
 * Plays one media address over a black area with an optional poster, creating the player only once
 * open() is called. open() starts a coroutine that initialises the service, creates player and
 * video view, resolves the address and opens it. m_generation and m_posterSerial are raised for
 * new work, so a coroutine that resumes with an older number gives up, and m_alive tells it
 * whether the widget still exists. m_started and m_error decide what refresh() shows and what
 * paintEvent() draws.
 */
#include "articles/native_media_view.h"

#include "articles/article_services.h"
#include "articles/media_address.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/window_lifecycle.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "platform_error.h"
#include "services/media_player.h"
#include "site_shell/site_image_loader.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace articles {

namespace {

constexpr int kPanelHeight = 48;

// Takes only http and https addresses that have a host and carry no user name or password.
bool playable(const QUrl &address)
{
    return address.isValid() && (address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http"))
           && address.userInfo().isEmpty() && !address.host().isEmpty();
}

} // namespace

NativeMediaView::NativeMediaView(QString src, std::optional<QString> poster, std::optional<QMap<QString, QString>> headers,
                                 QWidget *parent)
    : QWidget(parent), m_src(std::move(src)), m_poster(std::move(poster)), m_headers(std::move(headers)),
      m_network(core::newNetworkManager(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_play = new QPushButton(this);
    m_play->setObjectName(QStringLiteral("article-media-play"));
    m_play->setCursor(Qt::PointingHandCursor);
    m_play->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
    connect(m_play, &QPushButton::clicked, this, &NativeMediaView::open);
    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("article-media-retry"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, &NativeMediaView::retry);
    if (core::WindowLifecycle *lifecycle = articleLifecycle(this))
        connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            // Losing the foreground pauses playback; regaining it does not resume it.
            if (!foreground)
                pause();
        });
    refresh();
    loadPoster(++m_posterSerial);
}

NativeMediaView::~NativeMediaView()
{
    // Raised before the player goes, so an error reported by the old generation is ignored.
    ++m_generation;
    *m_alive = false;
    disposePlayer();
}

void NativeMediaView::setMedia(QString src, std::optional<QString> poster, std::optional<QMap<QString, QString>> headers)
{
    // Worked out before the members are overwritten. The last clause tells missing headers from an
    // empty map, which compare as equal maps.
    const bool restart = src != m_src || headerMap() != (headers ? *headers : QMap<QString, QString>{})
                         || m_headers.has_value() != headers.has_value();
    const bool newPoster = poster != m_poster;
    m_src = std::move(src);
    m_poster = std::move(poster);
    m_headers = std::move(headers);
    if (restart) {
        // Raised first, so a start() still waiting for the old address stops when it resumes.
        ++m_generation;
        disposePlayer();
        m_error.clear();
        m_started = false;
        refresh();
    }
    // A restart reloads even an unchanged poster, because the request uses the media address's
    // origin and headers.
    if (newPoster || restart)
        loadPoster(++m_posterSerial);
}

void NativeMediaView::open()
{
    // A bad address ends here with an error, before any player is created.
    if (!playable(QUrl(m_src))) {
        m_error = QStringLiteral("媒体地址无效");
        refresh();
        return;
    }
    // The task begins at once and runs on after the returned object is dropped; the new generation
    // makes earlier runs obsolete.
    start(++m_generation);
}

void NativeMediaView::retry()
{
    // start() assigns a new player and view, so the old pair is cleared away first.
    disposePlayer();
    open();
}

QCoro::Task<void> NativeMediaView::start(quint64 generation)
{
    // Taken before the first co_await, as the widget may be destroyed during a wait. current()
    // tests it before it reads m_generation through this.
    std::weak_ptr<bool> alive = m_alive;
    const auto current = [this, alive, generation] { return !alive.expired() && generation == m_generation; };
    const platform::PlatformServices services = articleServices(this);
    QString failure;
    try {
        if (!services.mediaPlayers)
            throw platform::PlatformError(QStringLiteral("没有可用的媒体播放器"));
        // Set before the wait, so refresh() hides the play button and a second click cannot start
        // another run.
        m_started = true;
        refresh();
        co_await services.mediaPlayers->ensureInitialized();
        if (!current())
            co_return;
        m_player = services.mediaPlayers->create();
        m_video = m_player->createVideoView(this);
        m_errors = connect(m_player.get(), &platform::MediaPlayer::errorOccurred, this, [this, generation](const QString &message) {
            if (generation != m_generation)
                return;
            m_error = message;
            refresh();
        });
        // After a retry the earlier error stays visible until the new player exists.
        m_error.clear();
        refresh();
        QHash<QByteArray, QByteArray> headers;
        const QMap<QString, QString> given = headerMap();
        for (auto header = given.cbegin(); header != given.cend(); ++header)
            headers.insert(header.key().toUtf8(), header.value().toUtf8());
        const ResolvedMedia resolved = co_await resolveMediaAddress(m_network, QUrl(m_src), std::move(headers));
        // The player may have been disposed while the address was being resolved, so it is tested
        // too.
        if (!current() || !m_player)
            co_return;
        m_player->open(resolved.url, resolved.headers);
        // If the page was left during the waits, the media is opened but paused at once.
        if (!m_routeCurrent)
            m_player->pause();
    } catch (...) {
        failure = core::failureMessage(std::current_exception(), QStringLiteral("未知错误"));
    }
    // A null string means that nothing was thrown, so an empty message still counts as a failure.
    // current() keeps an outdated run from overwriting newer state.
    if (!failure.isNull() && current()) {
        m_error = QStringLiteral("媒体加载失败：") + failure;
        refresh();
    }
}

void NativeMediaView::disposePlayer()
{
    // Errors are cut off first, then the view is deleted ahead of the player it belongs to. The
    // player itself is deleted from the event loop.
    disconnect(m_errors);
    delete m_video;
    if (m_player)
        m_player.release()->deleteLater();
}

void NativeMediaView::pause()
{
    if (m_player)
        m_player->pause();
}

void NativeMediaView::setRouteCurrent(bool current)
{
    if (current == m_routeCurrent)
        return;
    m_routeCurrent = current;
    if (current)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // The pause waits for the next turn of the event loop and is skipped if the route has become
    // current again by then.
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired() && !m_routeCurrent)
            pause();
    });
}

void NativeMediaView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A page pushed over this one hides it: pause after the frame if it stayed hidden.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            pause();
    });
}

QString NativeMediaView::shownError() const
{
    // m_error is kept untranslated and translated only when shown, so it follows a change of
    // language.
    return core::siteTranslate(this, m_error);
}

QCoro::Task<void> NativeMediaView::loadPoster(quint64 serial)
{
    // The old poster goes at once, so it is not shown with the new media while loading.
    m_posterImage = QImage();
    if (!m_poster || m_poster->isEmpty())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    site_shell::HeaderList headers;
    const QMap<QString, QString> given = headerMap();
    for (auto header = given.cbegin(); header != given.cend(); ++header)
        headers.append({header.key().toUtf8(), header.value().toUtf8()});
    // The headers go with the poster only when it lies on the media address's origin.
    const QImage image = co_await site_shell::SiteImageLoader::shared().load(QUrl(*m_poster), core::originOf(QUrl(m_src)),
                                                                               headers, QSize(1600, 1600));
    // A slower earlier load is dropped: serial 3 finishing after serial 4 was issued changes
    // nothing.
    if (alive.expired() || serial != m_posterSerial)
        co_return;
    m_posterImage = image;
    update();
}

void NativeMediaView::refresh()
{
    const bool failed = !m_error.isEmpty();
    m_play->setVisible(!m_started);
    m_play->setText(core::siteTranslate(this, QStringLiteral("播放")));
    m_retry->setVisible(failed);
    m_retry->setText(core::siteTranslate(this, QStringLiteral("重试")));
    // The video view covers this widget's own painting, so it must be hidden for the poster and
    // error panel to be seen.
    if (m_video)
        m_video->setVisible(m_started && !failed);
    // Follows the text changes, because place() sizes the buttons to their labels.
    place();
    update();
    emit stateChanged();
}

void NativeMediaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void NativeMediaView::place()
{
    if (m_video)
        m_video->setGeometry(rect());
    m_play->adjustSize();
    m_play->move((width() - m_play->width()) / 2, (height() - m_play->height()) / 2);
    m_retry->adjustSize();
    // Centres the button in the bottom panel: in a view 300 high, a button 30 high sits at 252 + 9
    // = 261.
    m_retry->move(width() - m_retry->width() - 10, height() - kPanelHeight + (kPanelHeight - m_retry->height()) / 2);
    // The video view is created after the button and would otherwise lie above it.
    m_retry->raise();
}

void NativeMediaView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const bool failed = !m_error.isEmpty();
    if (!m_posterImage.isNull() && (!m_started || failed)) {
        // A poster of 1600 by 900 in a view of 800 by 600 becomes 800 by 450, with 75 black pixels
        // above and below.
        const QSize fitted = m_posterImage.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, m_posterImage);
    }
    if (failed) {
        const QRect panel(0, height() - kPanelHeight, width(), kPanelHeight);
        painter.fillRect(panel, QColor(0, 0, 0, 200));
        painter.setPen(Qt::white);
        // The right margin is the button's width, its 10 pixels to the edge and a gap of 14, so
        // the text stays clear of it.
        painter.drawText(panel.adjusted(14, 0, -m_retry->width() - 24, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                         shownError());
    }
}

void NativeMediaView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The button labels are set in refresh(), so a repaint alone would leave them in the old
    // language.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace articles

#include "moc_native_media_view.cpp"
