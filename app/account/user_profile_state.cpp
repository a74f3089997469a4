/*
 * Holds the data behind one user's public profile and follows or unfollows that user. start()
 * connects the session's signals and runs load(), which reads the profile, announces it and then
 * reads the growth row. Each load takes a new m_generation number and compares it after its waits,
 * so only the latest load writes results; reset() and the destructor raise the number too. A
 * follow request is matched by scope, username and user id instead, so reloading the same user
 * does not discard its answer.
 */
#include "account/user_profile_state.h"

#include "account/account_logging.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "core/uri_components.h"
#include "room_engine/account_scope.h"
#include "site_shell/site_json.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace account {

namespace {

// Splitting "/users/alice?tab=1" at the slashes gives an empty part, "users" and "alice", so
// section 2 is the name. A route without that segment gives an empty name, which load() turns into
// an error.
QString routeUsername(const QString &route)
{
    const QString path = QUrl(route).path();
    return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), 2, 2).toUtf8()).trimmed();
}


} // namespace

UserProfilePageState::UserProfilePageState(core::Session &controller, QString route, QObject *parent)
    : QObject(parent), m_controller(controller), m_route(std::move(route))
{
    m_username = routeUsername(m_route);
    m_repo = room_engine::accountRepository(m_controller);
    // scope() asks m_repo, so the repository has to be set first. accountChanged() later compares
    // against this value.
    m_scope = scope();
}

UserProfilePageState::~UserProfilePageState()
{
    // The QPointer held by load() is cleared only in QObject's destructor, which runs after this
    // one; the raised number already turns a waiting load away.
    ++m_generation;
}

void UserProfilePageState::start()
{
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        connect(&m_controller, signal, this, &UserProfilePageState::accountChanged);
    core::runDetached(load(), core::logDroppedFailure(lcAccount(), "load failed"));
}

QString UserProfilePageState::scope() const
{
    // A repository that throws counts as an empty scope, so accountChanged() and toggleFollow()
    // can compare scopes without handling failures.
    try {
        return m_repo->scope();
    } catch (const std::exception &) {
        return {};
    }
}

core::Json UserProfilePageState::user() const
{
    return site_shell::mapOf(core::jsonMember(m_profile, "user"));
}

core::Json UserProfilePageState::stats() const
{
    return site_shell::mapOf(core::jsonMember(m_profile, "stats"));
}

core::Json UserProfilePageState::viewer() const
{
    return site_shell::mapOf(core::jsonMember(m_profile, "viewer"));
}

core::Json UserProfilePageState::articles() const
{
    return site_shell::rowsOf(core::jsonMember(m_profile, "articles"));
}

bool UserProfilePageState::signedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

QString UserProfilePageState::displayName() const
{
    return core::userDisplayName(user(), {}, m_username);
}

bool UserProfilePageState::isSelf() const
{
    if (!signedIn())
        return false;
    const core::Json viewed = viewer();
    if (core::jsonMember(viewed, "isSelf") == core::Json(true))
        return true;
    // Without a true flag from the server the ids decide, compared as text because the account's
    // id is a string. A null id matches nobody.
    const core::Json shown = user();
    const core::Json &id = core::jsonMember(shown, "id");
    return !id.is_null() && core::jsonScalarText(id) == m_controller.account()->id;
}

bool UserProfilePageState::isFollowing() const
{
    const core::Json viewed = viewer();
    return core::jsonMember(viewed, "isFollowing") == core::Json(true);
}

int UserProfilePageState::level() const
{
    // Numbers lose their fraction, so 3.7 gives 3, and the clamp keeps the cast within int. Text
    // such as " 12 " gives 12; text that is no integer gives 1.
    const core::Json &value = core::jsonMember(m_growthRow, "level");
    if (value.is_number())
        return int(std::clamp(std::trunc(value.get<double>()), -1.0e9, 1.0e9));
    bool ok = false;
    const int parsed = core::jsonScalarText(value).trimmed().toInt(&ok);
    return ok ? parsed : 1;
}

QString UserProfilePageState::articlePath(const core::Json &article)
{
    // Id "7" with slug "intro" gives "/articles/7/intro"; without a slug it is "/articles/7".
    const QString slug = site_shell::textOf(article, "slug");
    return QStringLiteral("/articles/") + core::uriComponent(site_shell::textOf(article, "id"))
           + (slug.isEmpty() ? QString() : u'/' + core::uriComponent(slug));
}

void UserProfilePageState::setCategory(const QString &category)
{
    m_category = category;
    emit changed();
}

void UserProfilePageState::reset()
{
    // Drops a load still under way. m_busy is cleared here because toggleFollow() leaves it alone
    // once another user is shown; m_loading is left to load(), which both callers run next.
    ++m_generation;
    m_profile = core::Json::object();
    m_growthRow = core::Json::object();
    m_busy = false;
}

void UserProfilePageState::setRoute(const QString &route)
{
    m_route = route;
    m_username = routeUsername(route);
    reset();
    m_category.clear();
    core::runDetached(load(), core::logDroppedFailure(lcAccount(), "load failed"));
}

void UserProfilePageState::accountChanged()
{
    const QString now = scope();
    // Data is read again only for a new scope. changed() goes out in either case, since an expiry
    // alone already alters signedIn() and isSelf().
    if (now != m_scope) {
        m_scope = now;
        reset();
        core::runDetached(load(), core::logDroppedFailure(lcAccount(), "load failed"));
    }
    emit changed();
}

QCoro::Task<void> UserProfilePageState::load()
{
    // These locals live in the coroutine, so they outlast this object. After a wait, self must be
    // tested before any member is read.
    const int generation = ++m_generation;
    const QString username = m_username;
    const QPointer<UserProfilePageState> self(this);
    m_loading = true;
    m_error.clear();
    emit changed();
    try {
        // Thrown inside the try so that an empty name ends up in m_error just as a failed request
        // does.
        if (username.isEmpty())
            throw core::ApiFailure(QStringLiteral("用户不存在"));
        const core::SiteDocument document =
            co_await m_repo->read(QStringLiteral("/api/user/public/") + core::uriComponent(username));
        if (!self || generation != m_generation) {
            if (self && generation == m_generation)
                m_loading = false;
            co_return;
        }
        m_profile = site_shell::mapOf(document.data());
        m_notice = document.notice;
        m_loading = false;
        emit changed();
        const QString id = site_shell::textOf(user(), "id");
        static const QRegularExpression growthId(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        // Only ids of 1 to 64 letters, digits, "_" or "-" are looked up; for others the growth
        // read is skipped and the profile stands alone.
        if (growthId.match(id).hasMatch()) {
            try {
                const core::SiteDocument growth =
                    co_await m_repo->read(QStringLiteral("/api/growth/public?ids=") + core::queryComponent(id));
                if (self && generation == m_generation) {
                    for (const core::Json &row : site_shell::rowsOf(growth.data())) {
                        if (site_shell::textOf(row, "userId") == id) {
                            m_growthRow = row;
                            break;
                        }
                    }
                }
            } catch (...) {
                // The level badge is left out.
            }
        }
    } catch (...) {
        if (self && generation == m_generation) {
            // A failed growth read has its own catch and does not get here, so it cannot wipe a
            // profile that has already loaded.
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("加载失败"));
            m_profile = core::Json::object();
        }
    }
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    emit changed();
}

QCoro::Task<bool> UserProfilePageState::toggleFollow()
{
    const core::Json shown = user();
    const QString id = site_shell::textOf(shown, "id");
    if (m_busy || isSelf() || core::jsonMember(shown, "id").is_null())
        co_return true;
    if (!signedIn())
        co_return false;
    const QString scope = this->scope();
    const QString username = m_username;
    const QPointer<UserProfilePageState> self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    // True while the same user is shown under the same scope. A late answer for anyone else must
    // change neither the profile nor m_busy, which may by then belong to another request.
    const auto unchanged = [&] {
        return self && this->scope() == scope && m_username == username && site_shell::textOf(user(), "id") == id;
    };
    try {
        const QString method = isFollowing() ? QStringLiteral("DELETE") : QStringLiteral("POST");
        const core::Json answer = co_await m_repo->write(method, QStringLiteral("/api/user/follow/") + core::uriComponent(id));
        if (unchanged()) {
            const core::Json data = site_shell::mapOf(core::jsonMember(answer, "data"));
            // viewer() and stats() return copies, so each is stored in m_profile first and then
            // changed in place; a change to the returned copy would be lost.
            m_profile["viewer"] = viewer();
            m_profile["viewer"]["isFollowing"] = core::jsonMember(data, "isFollowing") == core::Json(true);
            m_profile["stats"] = stats();
            for (const char *counter : {"followers", "following"}) {
                const core::Json &value = core::jsonMember(data, counter);
                // A counter that the answer leaves out keeps its old value.
                if (!value.is_null())
                    m_profile["stats"][counter] = value;
            }
        }
    } catch (...) {
        if (unchanged())
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("操作失败，请稍后再试"));
    }
    if (unchanged()) {
        m_busy = false;
        emit changed();
    }
    co_return true;
}

} // namespace account

#include "moc_user_profile_state.cpp"
