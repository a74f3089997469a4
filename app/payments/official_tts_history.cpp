/*
 * Reads the account's recent speech jobs and shows their charges, states and times on one card.
 * The widget owns the state object, which fetches, keeps the rows, error text and loading flag,
 * and emits changed() so that render() redraws from them. A generation counter and the owner text
 * decide whether a late answer may still be applied. The widget connects to changed() before it
 * calls start(), since the first fetch can emit it at once.
 */
#include "payments/official_tts_history.h"

#include "core/appearance/site_card.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "payments/payment_records.h"
#include "providers/speech/official_tts_client.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace payments {

using core::Json;
using site_shell::SiteLabel;

QString speechJobState(const Json &state)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("processing"), QStringLiteral("合成中，金额预留")},
        {QStringLiteral("ready"), QStringLiteral("已合成")},
        {QStringLiteral("failed"), QStringLiteral("失败，未扣费")},
        {QStringLiteral("expired"), QStringLiteral("已合成，缓存过期")},
    };
    return labels.value(core::jsonString(state), QStringLiteral("状态待核对"));
}

QString speechJobCharge(const Json &job)
{
    // shownAtoms gives a dash for an amount it refuses instead of throwing, so one odd job does
    // not keep render() from drawing the rest.
    return QStringLiteral("绮沙罗语音 · ¥") + shownAtoms(core::jsonMember(job, "chargedAtoms"));
}

OfficialTtsHistoryState::OfficialTtsHistoryState(core::Session &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_client(std::make_unique<providers::OfficialTtsClient>(&controller.siteClient()))
{
}

OfficialTtsHistoryState::~OfficialTtsHistoryState()
{
    // The bump comes before cancel(): QPointer still sees this object until the QObject base is
    // destroyed, so a refresh() resumed by the cancel is turned away only by its outdated
    // generation.
    ++m_generation;
    m_client->cancel();
}

void OfficialTtsHistoryState::start()
{
    // Sets the baseline before listening; with an empty m_owner the first signal would look like a
    // change of owner and clear the list.
    m_owner = ownerIdentity();
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::verificationChanged, &core::Session::siteSessionChanged})
        connect(&m_controller, signal, this, &OfficialTtsHistoryState::controllerChanged);
    refresh();
}

QString OfficialTtsHistoryState::ownerIdentity() const
{
    QString scope;
    try {
        scope = m_controller.scope();
    } catch (const core::FormatError &) {
        scope.clear();
    }
    const std::optional<core::Account> &account = m_controller.account();
    // Signed out, unverified and unexpired, without a cookie and with scope "s", this gives
    // "s|null||false|false"; a new cookie alone makes another owner. The text holds the cookie
    // itself, so it is for comparing, not for showing.
    return QStringList{scope, account ? account->id : QStringLiteral("null"),
                       m_controller.siteClient().cookie().value_or(QString()),
                       m_controller.isSessionVerified() ? QStringLiteral("true") : QStringLiteral("false"),
                       m_controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false")}
        .join(u'|');
}

QCoro::Task<void> OfficialTtsHistoryState::refresh()
{
    const qint64 g = ++m_generation;
    const QString owner = ownerIdentity();
    const std::optional<core::Account> &account = m_controller.account();
    if (!account || !m_controller.isSessionVerified() || m_controller.isExpired() || account->scope == u"admin")
        co_return;
    QPointer<OfficialTtsHistoryState> alive(this);
    m_loading = true;
    m_error.clear();
    emit changed();
    // alive is tested first because the other two tests read members of this object. The owner is
    // computed anew, which catches a session change whose signal has not arrived yet.
    const auto current = [&] { return alive && g == m_generation && ownerIdentity() == owner; };
    try {
        Json jobs = co_await m_client->history(m_controller.settings().siteUrl, account->id);
        if (current())
            m_jobs = core::jsonRows(jobs);
    } catch (...) {
        // A failure leaves m_jobs alone, so after a failed refresh the earlier rows stay below the
        // error text.
        if (current())
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("暂时无法读取语音账单"));
    }
    // The owner is left out of this test: if it changed but no newer refresh began, the answer is
    // dropped, yet m_loading must still be cleared or the button stays disabled.
    if (!alive || g != m_generation)
        co_return;
    m_loading = false;
    emit changed();
}

void OfficialTtsHistoryState::controllerChanged()
{
    const QString owner = ownerIdentity();
    if (owner == m_owner)
        return;
    m_owner = owner;
    // Outdates the running request before cancel(), so its failure is not shown to the new owner.
    // refresh() bumps again, but only after the cancel.
    ++m_generation;
    m_client->cancel();
    m_jobs = Json::array();
    m_error.clear();
    m_loading = false;
    // Needed because refresh() emits nothing for a signed-out, unverified, expired or admin
    // session; the old rows would stay on screen.
    emit changed();
    refresh();
}

OfficialTtsHistory::OfficialTtsHistory(core::Session &controller, QTimeZone zone, QWidget *parent)
    : QWidget(parent), m_state(new OfficialTtsHistoryState(controller, this)), m_zone(std::move(zone))
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 18);
    outer->addWidget(new core::SiteCard(card, 22, this));

    auto *heading = new QHBoxLayout;
    heading->addWidget(new SiteLabel(QStringLiteral("官方语音账单"), SiteLabel::Tone::Ink, 22, QFont::DemiBold), 1);
    m_refresh = new QPushButton(QStringLiteral("刷新语音记录"), card);
    m_refresh->setObjectName(QStringLiteral("tts-history-refresh"));
    m_refresh->setProperty("siteVariant", QStringLiteral("text"));
    heading->addWidget(m_refresh);
    layout->addLayout(heading);
    layout->addWidget(new SiteLabel(QStringLiteral("与聊天共用网站余额，显示最近 30 条合成记录。"), SiteLabel::Tone::Muted));
    m_progress = new QProgressBar(card);
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(2);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    auto *error = new SiteLabel(QString(), SiteLabel::Tone::Error, 14, QFont::Normal, card);
    error->setTranslate(false);
    m_error = error;
    m_error->setObjectName(QStringLiteral("tts-history-error"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    layout->addLayout(m_rows);

    connect(m_refresh, &QPushButton::clicked, m_state, [this] { m_state->refresh(); });
    connect(m_state, &OfficialTtsHistoryState::changed, this, &OfficialTtsHistory::render);
    render();
    m_state->start();
}

void OfficialTtsHistory::render()
{
    const OfficialTtsHistoryState &state = *m_state;
    m_refresh->setEnabled(!state.loading());
    m_progress->setVisible(state.loading());
    m_error->setVisible(!state.error().isEmpty());
    m_error->setText(state.error());
    site_shell::clearLayout(m_rows);
    // The note needs all three: during a fetch or beside an error, an empty list does not mean
    // there are no jobs.
    if (!state.loading() && state.error().isEmpty() && state.jobs().empty()) {
        auto *empty = new SiteLabel(QStringLiteral("暂无语音记录。"), SiteLabel::Tone::Muted);
        empty->setObjectName(QStringLiteral("tts-history-empty"));
        m_rows->addWidget(empty);
    }
    for (const Json &job : state.jobs()) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("tts-history-job"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new SiteLabel(speechJobCharge(job), SiteLabel::Tone::Ink, 14, QFont::DemiBold), 1);
        line->addWidget(new SiteLabel(speechJobState(core::jsonMember(job, "state")), SiteLabel::Tone::Muted));
        line->addWidget(new SiteLabel(epochTimeText(core::jsonMember(job, "createdAt"), m_zone), SiteLabel::Tone::Muted));
        m_rows->addWidget(row);
    }
}

} // namespace payments

#include "moc_official_tts_history.cpp"
