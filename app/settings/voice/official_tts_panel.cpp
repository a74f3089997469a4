/*
 * Draws the status card of the site's speech service and decides when its automatic checks may
 * run. The card keeps no status of its own: a child state object asks the site, and its change
 * signal makes the card redraw from what that object holds. Widgets and fixed texts are built
 * once, while whatever depends on the status, the loading flag or the fold is set in one redraw
 * method. Delivered answers and the billing click leave the card as signals for its owner. The
 * window's foreground state is hooked up on show, because the application context cannot be
 * reached earlier.
 */
#include "settings/voice/official_tts_panel.h"

#include "core/app_context.h"
#include "core/appearance/window_lifecycle.h"
#include "settings/voice/voice_presets.h"
#include "site_shell/site_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace settings {

namespace {

// A small wrapping label. Without a text it starts empty and is kept as a member for render() to
// fill.
QLabel *paragraph(QWidget *parent, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

} // namespace

OfficialTtsPanel::OfficialTtsPanel(core::Session &controller, QString engine, bool active,
                                   OfficialTtsTimings timings, QWidget *parent)
    : QFrame(parent)
    , m_state(new OfficialTtsStatus(controller, std::move(engine), active, timings, this))
{
    setObjectName(QStringLiteral("official-tts-status"));
    setProperty("siteRole", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);

    auto *head = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("official-tts-title"));
    QFont bold = m_title->font();
    bold.setWeight(QFont::DemiBold);
    m_title->setFont(bold);
    m_onlineText = new QLabel(this);
    m_onlineText->setObjectName(QStringLiteral("official-tts-state"));
    head->addWidget(m_title, 1);
    head->addWidget(m_onlineText);
    layout->addLayout(head);

    m_toggle = site_shell::siteButton(QStringLiteral("服务详情"), "official-tts-details", "text", this);
    // Folding hides the box instead of destroying it, so the labels inside keep being updated
    // while it is closed.
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        m_details = !m_details;
        render();
    });
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);

    m_detailBox = new QWidget(this);
    auto *details = new QVBoxLayout(m_detailBox);
    details->setContentsMargins(0, 0, 0, 0);
    m_price = paragraph(m_detailBox);
    m_price->setObjectName(QStringLiteral("official-tts-price"));
    details->addWidget(m_price);
    details->addWidget(paragraph(m_detailBox, QStringLiteral("每条最多 1,000 字。本次语音会话内有效缓存重播不重复扣费，缓存最长保留 24 "
                                                             "小时。停止播放不会撤销已提交的合成任务。")));
    m_availability = paragraph(m_detailBox);
    m_availability->setObjectName(QStringLiteral("official-tts-availability"));
    details->addWidget(m_availability);
    auto *buttons = new QHBoxLayout;
    // Created without a caption, since render() switches it between the idle and the checking
    // text.
    m_check = site_shell::siteButton({}, "official-tts-check", "text", m_detailBox);
    // A click reaches refresh() directly, past the automatic condition, so it works for an
    // inactive owner too.
    connect(m_check, &QPushButton::clicked, m_state, &OfficialTtsStatus::refresh);
    QPushButton *billing = site_shell::siteButton(QStringLiteral("余额与语音账单"), "official-tts-billing", "text", m_detailBox);
    connect(billing, &QPushButton::clicked, this, &OfficialTtsPanel::billingRequested);
    buttons->addWidget(m_check);
    buttons->addWidget(billing);
    buttons->addStretch(1);
    details->addLayout(buttons);
    layout->addWidget(m_detailBox);

    // Handed over as a function because the foreground state and the current page change during
    // the card's life; it is evaluated anew at each automatic refresh of an active owner.
    m_state->setAutomaticCondition([this] { return inFront() && onCurrentPage(); });
    connect(m_state, &OfficialTtsStatus::changed, this, &OfficialTtsPanel::render);
    connect(m_state, &OfficialTtsStatus::statusDelivered, this, &OfficialTtsPanel::statusDelivered);
    // The state object started its first request in its own constructor, before changed was
    // connected here, so the first drawing has to be asked for.
    render();
}

// Sets every text that can change from the state object alone, so it may run at any time and in
// any order with the signals.
void OfficialTtsPanel::render()
{
    const OfficialTtsStatus &state = *m_state;
    m_title->setText(state.engine() == u"fish-audio" ? QStringLiteral("官方 Fish Audio")
                                                     : QStringLiteral("官方直供 · 绮沙罗语音"));
    // A null status means no answer yet and must not read as offline. During a later re-check the
    // last answer stays on display and just the button shows that a check is running.
    m_onlineText->setText(state.status().is_null() ? QStringLiteral("检测中")
                          : state.isOnline()        ? QStringLiteral("算力在线")
                                                    : QStringLiteral("算力离线"));
    m_detailBox->setVisible(m_details);
    m_price->setText(QStringLiteral("¥") + officialVoicePrice(state.status())
                     + QStringLiteral(" / 条 · 使用网站余额，无需 API 密钥。成功合成后扣费，失败不收费；超级管理员沿用无限额度。"));
    m_availability->setText(state.isOnline() ? QStringLiteral("可选用官方直供；离线时暂停新合成，恢复后可继续使用。")
                                             : QStringLiteral("官方算力暂不可用，也可以使用自己配置的语音服务。"));
    m_check->setText(state.isLoading() ? QStringLiteral("正在检测…") : QStringLiteral("检测算力"));
    m_check->setEnabled(!state.isLoading());
}

void OfficialTtsPanel::showEvent(QShowEvent *event)
{
    // Runs on each show. A valid connection ends the method early, so repeated shows do not stack
    // up refreshes; if no context was found, the next show tries again.
    QFrame::showEvent(event);
    // The application context is reachable only once the panel hangs in the page.
    if (m_lifecycleConnection)
        return;
    if (core::WindowLifecycle *found = lifecycle()) {
        // The state object is the connection's context, so the lambda is dropped together with it.
        // Coming back to the front refreshes at once instead of waiting for the next timer tick.
        m_lifecycleConnection = connect(found, &core::WindowLifecycle::foregroundChanged, m_state, [this](bool front) {
            if (front)
                m_state->refreshAutomatically();
        });
    }
}

core::WindowLifecycle *OfficialTtsPanel::lifecycle() const
{
    const core::AppContext *context = core::AppContext::of(this);
    return context ? context->lifecycle : nullptr;
}

// A missing lifecycle and a foreground state not yet known both count as in front, so automatic
// checks are not held back where nothing can be said.
bool OfficialTtsPanel::inFront() const
{
    const core::WindowLifecycle *watched = lifecycle();
    return !watched || watched->foreground().value_or(true);
}

// A page under another route sits in the navigator's stack without being its current widget.
bool OfficialTtsPanel::onCurrentPage() const
{
    // Tests each ancestor against its own parent, so nested stacks are covered: a card on the
    // current tab of a page that is itself not current still gives false. Without any stack above
    // it the answer is true.
    for (const QWidget *widget = this; widget; widget = widget->parentWidget()) {
        const auto *stack = qobject_cast<const QStackedWidget *>(widget->parentWidget());
        if (stack && stack->currentWidget() != widget)
            return false;
    }
    return true;
}

} // namespace settings

#include "moc_official_tts_panel.cpp"
