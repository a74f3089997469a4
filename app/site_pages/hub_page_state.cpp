/*
 * Loads the preview, settings and latest articles and emits changed() as parts arrive, so a view
 * can redraw from the getters. Each load() takes a new number from m_generation, and a result is
 * stored only while that number is still current and the object lives. The settings and article
 * reads run beside the preview read, which alone drives the loading flag and the error line.
 * start() must be called once the hooks can be used; enter() works apart from loading, through the
 * controller and the hooks.
 */
#include "site_pages/hub_page_state.h"

#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/site/site_repository.h"
#include "room_engine/account_scope.h"
#include "room_engine/room_controller.h"
#include "site_pages/hub_rules.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/site_json.h"

namespace site_pages {

namespace {

const QString kPreviewPath = QStringLiteral("/api/hub-preview");

} // namespace

HubPageState::HubPageState(room_engine::RoomController &controller, Hooks hooks, QObject *parent,
                           std::chrono::milliseconds readLimit)
    : QObject(parent), m_controller(controller), m_hooks(std::move(hooks)), m_readLimit(readLimit)
{
    // The hub still counts an expired session as the account: its stored copies stay in reach.
    m_repo = room_engine::accountRepository(m_controller.session(), room_engine::ExpiredSession::Account);
    // Baseline that accountChanged() compares against; m_repo has to exist by now because
    // repoScope() asks it.
    m_scope = repoScope();
    m_site = siteUrl();
}

HubPageState::~HubPageState()
{
    // Outdates running loads at once; their QPointer guards turn null only later, when ~QObject
    // runs.
    ++m_generation;
}

void HubPageState::start(core::WindowLifecycle *lifecycle)
{
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged})
        connect(&m_controller.session(), signal, this, &HubPageState::accountChanged);
    if (lifecycle)
        connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this, &HubPageState::resumed);
    core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the hub failed"));
}

QString HubPageState::siteUrl() const
{
    return m_controller.settings().siteUrl;
}

QString HubPageState::repoScope() const
{
    try {
        // A scope that can't be read becomes an empty string, so no exception leaves the
        // constructor or a slot.
        return m_repo->scope();
    } catch (const std::exception &) {
        return {};
    }
}

core::Json HubPageState::featured() const
{
    return featuredArticle(m_preview, m_latest);
}

core::Json HubPageState::recent() const
{
    return recentArticles(m_latest, featured());
}

void HubPageState::accountChanged()
{
    const QString scope = repoScope();
    const QString site = siteUrl();
    // Both session signals end here, so a change that leaves scope and site alone keeps the
    // content and the typed draft.
    if (scope == m_scope && site == m_site)
        return;
    m_scope = scope;
    m_site = site;
    ++m_generation;
    // Emptying the preview also makes load() look for a stored copy again before it reads.
    m_preview = core::Json::object();
    m_settings = core::Json::object();
    m_latest = core::Json::array();
    emit draftCleared();
    core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the hub failed"));
}

void HubPageState::resumed(bool foreground)
{
    // Without an isTop hook the hub counts as being on top.
    if (foreground && (!m_hooks.isTop || m_hooks.isTop()))
        core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the hub failed"));
}

QCoro::Task<void> HubPageState::load()
{
    // If load 3 is still waiting when a resume starts load 4, the reply to 3 finds m_generation at
    // 4 and is dropped.
    const int generation = ++m_generation;
    const QPointer<HubPageState> self(this);
    m_loading = true;
    m_error.clear();
    emit changed();
    // A QCoro task runs from the call up to its first wait, so both reads are under way before the
    // preview is awaited.
    QCoro::Task<void> settings = loadSettings(generation);
    QCoro::Task<void> latest = loadLatest(generation);
    // self is tested first because m_generation belongs to an object that may be gone after a
    // wait.
    const auto current = [&] { return self && m_generation == generation; };
    try {
        // A reload with a preview on show skips the stored copy and keeps what is there until the
        // read ends.
        if (m_preview.empty()) {
            const std::optional<core::SiteDocument> copy = co_await m_repo->cached(kPreviewPath);
            if (copy && current()) {
                m_preview = site_shell::mapOf(copy->data());
                m_notice = copy->notice;
                emit changed();
            }
        }
        if (self) {
            std::optional<core::SiteDocument> document = co_await core::withTimeout(m_repo->read(kPreviewPath), m_readLimit);
            if (!document)
                throw core::ApiFailure(QStringLiteral("内容读取超时，请重试"));
            if (current()) {
                const core::Json data = document->data();
                // Throwing before the assignment leaves the earlier preview in place beside the
                // error line.
                if (!data.is_object())
                    throw core::ApiFailure(QStringLiteral("中枢响应缺少预览数据"));
                m_preview = data;
                m_notice = document->notice;
            }
        }
    } catch (...) {
        if (current())
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("站点请求失败"));
    }
    // An outdated load must not clear the flag, or the newer one would look finished.
    if (current()) {
        m_loading = false;
        emit changed();
    }
    // Loading may already read false while these two still run; both catch their own failures, so
    // neither sets m_error.
    co_await core::whenBoth(std::move(settings), std::move(latest));
}

QCoro::Task<void> HubPageState::loadSettings(int generation)
{
    const QPointer<HubPageState> self(this);
    try {
        QString path = QStringLiteral("/api/settings");
        std::optional<core::SiteDocument> document = co_await core::withTimeout(m_repo->read(std::move(path)), m_readLimit);
        if (!document)
            throw core::ApiFailure(QStringLiteral("内容读取超时，请重试"));
        if (self && m_generation == generation) {
            m_settings = site_shell::mapOf(document->data());
            emit changed();
        }
    } catch (...) {
        // The substitute text goes in only when there are no settings; after a failed reload the
        // earlier ones stay.
        if (self && m_generation == generation && m_settings.empty()) {
            m_settings = core::Json{{"visitPopupContent", "弹窗内容暂时无法读取。"}};
            emit changed();
        }
    }
}

QCoro::Task<void> HubPageState::loadLatest(int generation)
{
    const QPointer<HubPageState> self(this);
    try {
        QString path = QStringLiteral("/api/articles?page=1&limit=6&sort=latest");
        const core::SiteDocument document = co_await m_repo->read(std::move(path));
        if (self && m_generation == generation) {
            m_latest = site_shell::rowsOf(document.data());
            emit changed();
        }
    } catch (...) {
        // The list keeps what it showed.
    }
}

QCoro::Task<void> HubPageState::enter(QString text)
{
    const QString trimmed = text.trimmed();
    // Taken before the save so that the check at the end can tell whether the account changed
    // meanwhile.
    const QString scope = m_controller.scope();
    const QPointer<HubPageState> self(this);
    // Blank text skips both the busy check and the save, so an existing draft stays untouched and
    // the room simply opens.
    if (!trimmed.isEmpty()) {
        if (m_controller.isLoading() || m_controller.isSending() || m_controller.isBusy()) {
            if (m_hooks.snackBar)
                m_hooks.snackBar(QStringLiteral("房间正忙，请稍后重试"));
            co_return;
        }
        bool saved = true;
        try {
            co_await m_controller.saveComposerDraft(trimmed, true);
        } catch (...) {
            saved = false;
        }
        if (!saved) {
            if (self && m_hooks.snackBar)
                m_hooks.snackBar(QStringLiteral("草稿保存失败，请重试"));
            co_return;
        }
    }
    // After an account switch during the save, the page stays where it is.
    if (self && m_controller.scope() == scope && m_hooks.navigate)
        m_hooks.navigate(QStringLiteral("/room"));
}

} // namespace site_pages

#include "moc_hub_page_state.cpp"
