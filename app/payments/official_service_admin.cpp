/*
 * Builds the maintainers' panel for the official service and runs its requests: reading and saving
 * the settings, settling pending requests and refreshing the usage shown on the page. Each action
 * goes through m_runner, which hands it a number; after a wait, a step checks that the panel still
 * exists and that its number is current before it writes a reply into the form. m_settings holds
 * the last answer and m_edited the working copy. Switches, flags and the provider choice write to
 * m_edited at once, while text fields are read only on save. Changes of the runner's state come
 * back through renderState and syncControls, which lock the controls during an action.
 */
#include "payments/official_service_admin.h"

#include "core/async.h"
#include "core/failures.h"
#include "payments/admin_action_runner.h"
#include "payments/admin_panel_parts.h"
#include "payments/official_request_channel.h"
#include "payments/official_service.h"
#include "payments/payment_records.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/label_toggles_box.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_switch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace payments {
namespace {

using core::Json;
using site_shell::SiteLabel;

constexpr auto kFallback = "配置操作失败，请刷新后重试";

// Field keys may contain a colon, which becomes a dash here: "deepseek:output" gives
// "official-admin-field-deepseek-output".
QString objectKey(QString key)
{
    return QStringLiteral("official-admin-field-") + key.replace(u':', u'-');
}

} // namespace

// The order matters: buildEditor creates m_newKey, which a connection below needs, and renderState
// touches nearly every widget, so it comes last.
OfficialServiceAdmin::OfficialServiceAdmin(std::shared_ptr<OfficialRequestChannel> client, QString siteUrl,
                                           QString account, OnUsage onUsage, OnNavigate onNavigate, QWidget *parent)
    : QWidget(parent), m_client(std::move(client)), m_siteUrl(std::move(siteUrl)), m_account(std::move(account)),
      m_onUsage(std::move(onUsage)), m_onNavigate(std::move(onNavigate)),
      m_runner(new AdminActionRunner(QString::fromUtf8(kFallback), this))
{
    m_tile = new providers::CollapsibleSection(QStringLiteral("供应商、售价与待核对请求"));
    m_tile->setObjectName(QStringLiteral("official-admin-tile"));

    auto *head = new QWidget;
    QVBoxLayout *headLayout = adminColumn(head, 8);
    m_progress = new QProgressBar;
    // An empty range makes Qt show a moving busy bar, as there is no progress to measure.
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(3);
    m_progress->setTextVisible(false);
    headLayout->addWidget(m_progress);
    m_error = site_shell::wrappedLabel(QString(), SiteLabel::Tone::Error);
    m_error->setTranslate(false);
    m_error->setObjectName(QStringLiteral("official-admin-error"));
    headLayout->addWidget(m_error);
    m_notice = site_shell::wrappedLabel(QString());
    m_notice->setTranslate(false);
    m_notice->setObjectName(QStringLiteral("official-admin-notice"));
    headLayout->addWidget(m_notice);

    QWidget *buttons = adminButtonRow();
    QLayout *row = buttons->layout();
    m_reload = site_shell::siteButton(QStringLiteral("重新读取配置"), QStringLiteral("official-admin-reload"), "outlined");
    m_usage = site_shell::siteButton(QStringLiteral("更新页面用量"), QStringLiteral("official-admin-usage"), "outlined");
    QPushButton *products = site_shell::siteButton(QStringLiteral("管理充值商品"), QStringLiteral("official-admin-products"), "outlined");
    row->addWidget(m_reload);
    row->addWidget(m_usage);
    row->addWidget(products);
    headLayout->addWidget(buttons);
    m_tile->addWidget(head);
    m_editor = buildEditor();
    m_tile->addWidget(m_editor);

    connect(m_reload, &QPushButton::clicked, this, [this] { load(); });
    connect(m_usage, &QPushButton::clicked, this, [this] { refreshUsage(); });
    connect(products, &QPushButton::clicked, this, [this] {
        if (m_onNavigate)
            m_onNavigate(QStringLiteral("/terminal?panel=payments"));
    });
    // Reads the settings on the first opening only. After a failed read m_settings is still empty,
    // so opening again retries; after a successful one, reopening leaves unsaved edits alone.
    connect(m_tile, &providers::CollapsibleSection::expandedChanged, this, [this](bool expanded) {
        if (expanded && m_settings.empty())
            load();
    });
    connect(m_runner, &AdminActionRunner::changed, this, &OfficialServiceAdmin::renderState);
    // The typed provider key is dropped when the runner reports an action finished, so it does not
    // stay in the form afterwards.
    connect(m_runner, &AdminActionRunner::finished, m_newKey, &QLineEdit::clear);

    auto *outer = adminColumn(this, 0);
    outer->addWidget(new site_shell::NativeSiteSection(QStringLiteral("直供服务管理"), QStringLiteral("仅维护者可见"), m_tile));
    renderState();
}

// The fields are still alive here: Qt deletes child widgets in the base destructor, which runs
// after this body. m_proofs also holds fields of requests that are no longer listed.
OfficialServiceAdmin::~OfficialServiceAdmin()
{
    m_newKey->clear();
    for (QLineEdit *edit : std::as_const(m_fields))
        edit->clear();
    for (QLineEdit *edit : std::as_const(m_proofs))
        edit->clear();
}

// Registers the new edit under its key. commitFields fills fields and save collects them by these
// keys, so a key must match the one used by officialAdminFields and officialSaveBody.
QWidget *OfficialServiceAdmin::field(const QString &key, const QString &title, bool decimal)
{
    QLineEdit *edit = nullptr;
    QWidget *box = adminField(title, decimal, edit);
    edit->setObjectName(objectKey(key));
    m_fields.insert(key, edit);
    return box;
}

// Lays the controls out in screen order and connects them. The toggles write straight into
// m_edited, which is why code that sets them from an answer has to block their signals.
QWidget *OfficialServiceAdmin::buildEditor()
{
    auto *editor = new QWidget;
    QVBoxLayout *layout = adminColumn(editor, 12);

    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("供应商"), SiteLabel::Tone::Muted, 13));
    m_provider = adminSelector(QStringLiteral("official-admin-provider"));
    // activated fires only for a choice made by the user, so refilling the list in syncProviders
    // does not come back into chooseProvider.
    connect(m_provider, &QComboBox::activated, this, &OfficialServiceAdmin::chooseProvider);
    layout->addWidget(m_provider);
    layout->addWidget(field(QStringLiteral("model"), QStringLiteral("模型 ID"), false));

    m_replaceKey = new QCheckBox(QStringLiteral("更换供应商密钥"));
    m_replaceKey->setObjectName(QStringLiteral("official-admin-replace-key"));
    layout->addWidget(m_replaceKey);
    m_keyRow = new QWidget;
    QVBoxLayout *keyLayout = adminColumn(m_keyRow, 4);
    keyLayout->addWidget(site_shell::wrappedLabel(QStringLiteral("新供应商密钥"), SiteLabel::Tone::Muted, 13));
    m_newKey = adminSecretField(QStringLiteral("留空保留原密钥"));
    m_newKey->setObjectName(QStringLiteral("official-admin-new-key"));
    keyLayout->addWidget(m_newKey);
    layout->addWidget(m_keyRow);
    m_deleteKey = new QCheckBox(QStringLiteral("删除所选供应商密钥"));
    m_deleteKey->setObjectName(QStringLiteral("official-admin-delete-key"));
    layout->addWidget(m_deleteKey);
    // Clears the key on ticking and on unticking, so no typed key is left in the row once it is
    // hidden.
    connect(m_replaceKey, &QCheckBox::toggled, this, [this] {
        m_newKey->clear();
        syncControls();
    });
    // Replacing and deleting exclude each other: this unticks the replacement, and syncControls
    // keeps it disabled while deletion is ticked. The blocker stops the other handler from running
    // as well, since its work is done here.
    connect(m_deleteKey, &QCheckBox::toggled, this, [this] {
        const QSignalBlocker block(m_replaceKey);
        m_replaceKey->setChecked(false);
        m_newKey->clear();
        syncControls();
    });

    for (const OfficialRateKey &rate : kOfficialRateKeys)
        layout->addWidget(field(QString::fromLatin1(rate.key),
                                QString::fromUtf8(rate.label) + QStringLiteral(" · 元 / 百万 Token"), true));

    auto *deepseekTile = new providers::CollapsibleSection(QStringLiteral("DeepSeek 对话与工具"));
    deepseekTile->setObjectName(QStringLiteral("official-admin-deepseek"));
    m_deepseek = new site_shell::SiteSwitch;
    m_deepseek->setObjectName(QStringLiteral("official-admin-deepseek-enabled"));
    m_deepseek->setText(QStringLiteral("开放 DeepSeek 应用能力"));
    deepseekTile->addWidget(adminSwitchRow(m_deepseek, QStringLiteral("开放 DeepSeek 应用能力")));
    deepseekTile->addWidget(site_shell::wrappedLabel(QStringLiteral("使用已保存的 DeepSeek 密钥。工具费按倍率收取，Token 售价包含加价。"), SiteLabel::Tone::Muted, 13));
    deepseekTile->addWidget(field(deepseekFieldKey("markupNumerator"), QStringLiteral("工具倍率分子"), true));
    deepseekTile->addWidget(field(deepseekFieldKey("markupDenominator"), QStringLiteral("工具倍率分母"), true));
    deepseekTile->addWidget(field(deepseekFieldKey("reservationAtoms"), QStringLiteral("每次预留金额（元）"), true));
    // Uses the same rate table as the fields above. The "deepseek:" prefix keeps the two sets
    // apart in m_fields, where a plain "output" would replace the earlier field.
    for (const OfficialRateKey &rate : kOfficialRateKeys)
        deepseekTile->addWidget(field(deepseekFieldKey(rate.key),
                                      QStringLiteral("DeepSeek ") + QString::fromUtf8(rate.label)
                                          + QStringLiteral(" · 元 / 百万 Token"),
                                      true));
    // Relies on "deepseekApps" being an object, which officialEditedCopy sees to. The editor stays
    // hidden until m_edited has been filled.
    connect(m_deepseek, &QAbstractButton::toggled, this, [this](bool on) { m_edited["deepseekApps"]["enabled"] = on; });
    layout->addWidget(deepseekTile);

    for (const OfficialLimitKey &limit : kOfficialLimitKeys)
        layout->addWidget(field(QString::fromLatin1(limit.key),
                                QString::fromUtf8(limit.label) + QStringLiteral("（%1–%2）").arg(limit.minimum).arg(limit.maximum),
                                true));
    for (const OfficialFlagKey &flag : kOfficialFlagKeys) {
        auto *box = new QCheckBox(QString::fromUtf8(flag.label));
        box->setObjectName(QStringLiteral("official-admin-flag-") + QString::fromLatin1(flag.key));
        // Points to a string literal from the constant table, so the lambda can keep it for the
        // panel's lifetime.
        const char *key = flag.key;
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { m_edited[key] = on; });
        // Must follow the order of kOfficialFlagKeys, because commitFields pairs boxes and keys by
        // index.
        m_flags.append(box);
        layout->addWidget(box);
    }

    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("保存后仅影响新请求。充值金额、商品和支付开关沿用网站支付管理。"), SiteLabel::Tone::Muted, 13));
    m_save = site_shell::siteButton(QStringLiteral("保存服务配置"), QStringLiteral("official-admin-save"), "outlined");
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    layout->addWidget(m_save, 0, Qt::AlignLeft);

    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("待核对请求"), SiteLabel::Tone::Ink, 18, QFont::DemiBold));
    m_noPending = site_shell::wrappedLabel(QStringLiteral("目前没有待核对的请求。"), SiteLabel::Tone::Muted);
    layout->addWidget(m_noPending);
    m_pendingBox = new QWidget;
    // Gives the box the layout that renderPending empties and refills.
    adminColumn(m_pendingBox, 12);
    layout->addWidget(m_pendingBox);
    return editor;
}

QCoro::Task<Json> OfficialServiceAdmin::api(QString name, QString method, std::optional<Json> body)
{
    // The channel outlives this call even when the panel goes meanwhile.
    std::shared_ptr<OfficialRequestChannel> client = m_client;
    // The site address and account are passed by value, and nothing after the wait touches the
    // panel, so a reply may arrive after the panel has gone.
    QCoro::Task<Json> request =
        client->officialRequest(m_siteUrl, std::move(method), QStringLiteral("/api/admin/") + name, m_account, std::move(body));
    Json reply = co_await std::move(request);
    co_return reply;
}

QCoro::Task<void> OfficialServiceAdmin::load()
{
    return m_runner->run([this](qint64 g) { return loadStep(g); });
}

// Reads the settings and the pending list together and writes neither until both have passed their
// checks, so a bad answer to one leaves the form and the list as they were.
QCoro::Task<void> OfficialServiceAdmin::loadStep(qint64 g)
{
    QPointer<OfficialServiceAdmin> alive(this);
    // Both requests start before either is awaited, so they run side by side instead of one after
    // the other.
    QCoro::Task<Json> settingsRead = api(QStringLiteral("settings"));
    QCoro::Task<Json> pendingRead = api(QStringLiteral("reconciliation"));
    auto [settings, reconciliation] = co_await core::whenBoth(std::move(settingsRead), std::move(pendingRead));
    // The pointer must be tested first: once the panel has gone, m_runner, its child, has gone
    // too. An outdated number means that the reply is dropped.
    if (!alive || !m_runner->current(g))
        co_return;
    requireReplyObject(settings);
    const Json &items = core::jsonMember(reconciliation, "items");
    if (!items.is_array())
        throw core::FormatError(QStringLiteral("official reconciliation without items"));
    // Every text first: a refused amount leaves the form as it was.
    OfficialAdminFields fields = officialAdminFields(settings);
    commitFields(settings, std::move(fields));
    setPending(items);
}

// The field texts are computed as an argument, before commitFields begins, so a refused amount
// throws while the form is still untouched.
void OfficialServiceAdmin::apply(const Json &settings)
{
    requireReplyObject(settings);
    commitFields(settings, officialAdminFields(settings));
}

// Replaces the whole state of the form with one answer and discards unsaved edits. The amounts
// keep the atoms behind each shown text, so that a text left unchanged can be saved as exactly
// those atoms.
void OfficialServiceAdmin::commitFields(const Json &settings, OfficialAdminFields fields)
{
    m_settings = settings;
    m_edited = officialEditedCopy(settings);
    m_amounts = std::move(fields.amounts);
    for (auto it = fields.texts.cbegin(); it != fields.texts.cend(); ++it) {
        // A text without a matching field is skipped.
        if (QLineEdit *edit = m_fields.value(it.key()))
            edit->setText(it.value());
    }
    m_newKey->clear();
    {
        // Without these blockers, setting the deepseek switch would write to m_edited, and
        // unticking the key boxes would run handlers that sync the controls halfway through the
        // update.
        const QSignalBlocker replace(m_replaceKey);
        const QSignalBlocker remove(m_deleteKey);
        const QSignalBlocker deepseek(m_deepseek);
        m_replaceKey->setChecked(false);
        m_deleteKey->setChecked(false);
        m_deepseek->setChecked(core::isTrue(core::jsonMember(m_edited["deepseekApps"], "enabled")));
        for (qsizetype i = 0; i < m_flags.size(); ++i) {
            const QSignalBlocker flag(m_flags.at(i));
            // A flag missing from the answer shows as unticked, and with signals blocked it stays
            // missing in m_edited until someone toggles it.
            m_flags.at(i)->setChecked(core::isTrue(core::jsonMember(m_edited, kOfficialFlagKeys.at(i).key)));
        }
    }
    // Needs m_settings and m_edited in place, since the provider list is built from both.
    syncProviders();
    syncControls();
}

void OfficialServiceAdmin::setPending(const Json &items)
{
    // Keeps its own rows, because the items belong to a reply that ends with the calling step.
    m_pending = core::jsonRows(items);
    renderPending();
}

QCoro::Task<void> OfficialServiceAdmin::save()
{
    // The body is built inside the action, so a refusal shows as its error and empties the key.
    return m_runner->run(
        [this](qint64 g) -> QCoro::Task<void> {
            QHash<QString, QString> texts;
            for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
                texts.insert(it.key(), it.value()->text());
            // The input holds references to the texts, the edited copy and the amounts, so it has
            // to be used up at once, as it is on the next line.
            const OfficialSaveInput input{m_edited, texts, m_amounts, m_replaceKey->isChecked(), m_newKey->text(),
                                          m_deleteKey->isChecked()};
            Json body = officialSaveBody(input);
            // The lambda only starts the step and is no coroutine itself. saveStep owns the body
            // by value, so nothing depends on the lambda after it returns.
            return saveStep(g, std::move(body));
        },
        m_newKey->text());
}

QCoro::Task<void> OfficialServiceAdmin::saveStep(qint64 g, Json body)
{
    QPointer<OfficialServiceAdmin> alive(this);
    QCoro::Task<Json> request = api(QStringLiteral("settings"), QStringLiteral("POST"), std::move(body));
    const Json reply = co_await std::move(request);
    if (!alive || !m_runner->current(g))
        co_return;
    // Shows what the site answered, not what was sent, so the form picks up the new revision and
    // the key states.
    apply(reply);
    m_runner->setNotice(QStringLiteral("服务配置已保存，新请求采用新设置。"));
    // Runs last, as part of the same action: if the usage refresh fails, the saved settings are
    // already on screen.
    co_await usageStep();
}

// Takes the record by value, because the list it came from may be rebuilt while the action runs.
// The body is built inside the action, so a missing proof shows up as the action's error.
QCoro::Task<void> OfficialServiceAdmin::reconcile(Json record)
{
    return m_runner->run([this, record = std::move(record)](qint64 g) -> QCoro::Task<void> {
        const QString id = site_shell::textOf(record, "request_id");
        // A request without a field counts as having an empty proof.
        const QLineEdit *proofEdit = m_proofs.value(id);
        Json body = officialReconcileBody(record, proofEdit ? proofEdit->text() : QString());
        return reconcileStep(g, std::move(body));
    });
}

QCoro::Task<void> OfficialServiceAdmin::reconcileStep(qint64 g, Json body)
{
    QPointer<OfficialServiceAdmin> alive(this);
    QCoro::Task<Json> request = api(QStringLiteral("reconcile"), QStringLiteral("POST"), std::move(body));
    const Json reply = co_await std::move(request);
    // Only the panel's existence matters here. The reconciliation has been answered by now, so the
    // list is read again in any case, and the number is checked before that list is shown.
    if (!alive)
        co_return;
    QCoro::Task<Json> reread = api(QStringLiteral("reconciliation"));
    const Json reconciliation = co_await std::move(reread);
    if (!alive || !m_runner->current(g))
        co_return;
    const Json &items = core::jsonMember(reconciliation, "items");
    if (!items.is_array())
        throw core::FormatError(QStringLiteral("official reconciliation without items"));
    setPending(items);
    // The notice describes the reply to the reconciliation itself, which is why that reply is kept
    // across the second request.
    m_runner->setNotice(officialReconcileNotice(reply));
    co_await usageStep();
}

QCoro::Task<void> OfficialServiceAdmin::refreshUsage()
{
    // Ignores the number, since the usage step writes nothing into this panel.
    return m_runner->run([this](qint64) { return usageStep(); });
}

QCoro::Task<void> OfficialServiceAdmin::usageStep()
{
    if (!m_onUsage)
        co_return;
    // Works on a copy in the coroutine's own frame, so the callback outlives the panel if that
    // goes during the refresh.
    const OnUsage onUsage = m_onUsage;
    QCoro::Task<void> refresh = onUsage();
    co_await std::move(refresh);
}

void OfficialServiceAdmin::syncProviders()
{
    const Json &providers = core::jsonMember(m_settings, "providers");
    // The list is rebuilt only when the settings revision or the chosen provider changes: revision
    // 7 with provider 3 gives "7|3". Other calls leave the box as it is.
    const QString identity = core::jsonDumpText(core::jsonMember(m_settings, "revision")) + u'|'
        + core::jsonDumpText(core::jsonMember(m_edited, "provider"));
    if (identity == m_providerIdentity)
        return;
    m_providerIdentity = identity;
    const QSignalBlocker block(m_provider);
    m_provider->clear();
    const Json rows = core::jsonRows(providers);
    const Json &chosen = core::jsonMember(m_edited, "provider");
    // Stays -1 when no row matches. Setting that at the end clears the selection Qt makes by
    // itself when the first item is added.
    int current = -1;
    for (const Json &row : rows) {
        const QString keyState = core::isTrue(core::jsonMember(row, "hasKey")) ? QStringLiteral("已保存密钥")
                                                                               : QStringLiteral("未配置密钥");
        // The null test keeps a row without an id from matching when no provider is chosen. The
        // count before adding is the index this row will get.
        if (!chosen.is_null() && core::jsonMember(row, "id") == chosen)
            current = m_provider->count();
        // One item per row, in the same order: chooseProvider turns the box index straight back
        // into a row index.
        m_provider->addItem(site_shell::textOf(row, "name") + QStringLiteral(" · ") + keyState);
    }
    m_provider->setCurrentIndex(current);
}

void OfficialServiceAdmin::chooseProvider(int index)
{
    const Json rows = core::jsonRows(core::jsonMember(m_settings, "providers"));
    if (index < 0 || std::size_t(index) >= rows.size())
        return;
    // Only the working copy changes; the choice reaches the site on save.
    m_edited["provider"] = core::jsonMember(rows.at(std::size_t(index)), "id");
    // A model ID belongs to a provider, so the old one is not carried over to the new choice, and
    // neither is a typed key.
    m_fields.value(QStringLiteral("model"))->clear();
    m_newKey->clear();
    {
        const QSignalBlocker replace(m_replaceKey);
        const QSignalBlocker remove(m_deleteKey);
        m_replaceKey->setChecked(false);
        m_deleteKey->setChecked(false);
    }
    // The provider is part of the identity, so a new choice rebuilds the list and selects the row
    // again.
    syncProviders();
    syncControls();
}

// Enabled and shown states of the editor, from busy, the key flags and "simulation".
void OfficialServiceAdmin::syncControls()
{
    const bool idle = !m_runner->isBusy();
    // Hidden until a first answer has filled the working copy, so there is nothing to edit or save
    // before that.
    m_editor->setVisible(!m_edited.empty());
    m_provider->setEnabled(idle);
    for (QLineEdit *edit : std::as_const(m_fields))
        edit->setEnabled(idle);
    const bool simulation = core::isTrue(core::jsonMember(m_settings, "simulation"));
    // Replacing a key is barred in simulation and while deletion is ticked; deletion itself waits
    // only for the runner.
    m_replaceKey->setEnabled(idle && !simulation && !m_deleteKey->isChecked());
    m_keyRow->setVisible(m_replaceKey->isChecked());
    m_newKey->setEnabled(idle);
    m_deleteKey->setEnabled(idle);
    m_deepseek->setEnabled(idle);
    for (QCheckBox *flag : std::as_const(m_flags))
        flag->setEnabled(idle);
    m_save->setEnabled(idle);
    for (const QPointer<QWidget> &control : std::as_const(m_pendingControls)) {
        // The pointer turns null when a block and its button are deleted, so a stale entry is
        // passed over.
        if (control)
            control->setEnabled(idle);
    }
}

void OfficialServiceAdmin::renderPending()
{
    // The proof fields outlive the blocks: what was typed for a request stays across reloads.
    for (QLineEdit *edit : std::as_const(m_proofs)) {
        // Moves the proof fields out of their blocks before the layout is cleared; otherwise they
        // would go with the blocks and leave dangling pointers in m_proofs.
        edit->hide();
        edit->setParent(this);
    }
    site_shell::clearLayout(m_pendingBox->layout());
    m_pendingControls.clear();
    m_noPending->setVisible(m_pending.empty());
    for (const Json &record : m_pending) {
        auto *block = new QWidget;
        QVBoxLayout *layout = adminColumn(block, 6);
        layout->addWidget(site_shell::wrappedLabel(site_shell::textOf(record, "model") + QStringLiteral(" · ")
                                    + usageStatus(core::jsonMember(record, "state")), SiteLabel::Tone::Ink, 15, QFont::DemiBold));
        const QString id = site_shell::textOf(record, "request_id");
        auto *idLabel = new QLabel(id);
        idLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(idLabel);
        QString hold = QStringLiteral("冻结 ¥") + shownAtoms(core::jsonMember(record, "hold_atoms"));
        if (!core::jsonMember(record, "error_code").is_null())
            hold += QStringLiteral(" · ") + site_shell::textOf(record, "error_code");
        SiteLabel *holdLabel = site_shell::wrappedLabel(hold, SiteLabel::Tone::Muted);
        holdLabel->setTranslate(false);
        layout->addWidget(holdLabel);
        const bool hasUsage = officialRecordHasUsage(record);
        if (hasUsage) {
            const Json &final = core::jsonMember(record, "final_usage");
            // The final usage is preferred, and the observed one stands in when there is no final
            // report.
            SiteLabel *usage = site_shell::wrappedLabel(officialPlainText(final.is_null() ? core::jsonMember(record, "observed_usage") : final), SiteLabel::Tone::Muted, 13);
            usage->setTranslate(false);
            layout->addWidget(usage);
        }
        layout->addWidget(site_shell::wrappedLabel(QStringLiteral("供应商核对凭据编号"), SiteLabel::Tone::Muted, 13));
        // A reference into the hash: a new request id inserts a null pointer, which the next lines
        // fill. It holds only until the next insertion, so it is not kept beyond this pass of the
        // loop.
        QLineEdit *&proofEdit = m_proofs[id];
        if (!proofEdit) {
            proofEdit = new QLineEdit;
            proofEdit->setObjectName(QStringLiteral("official-admin-proof"));
        }
        layout->addWidget(proofEdit);
        // Needed for a reused field, which was hidden explicitly above and would not reappear with
        // its new parent.
        proofEdit->show();
        QPushButton *act = site_shell::siteButton(hasUsage ? QStringLiteral("按凭据结算") : QStringLiteral("凭未消费证明释放"),
                                                 QStringLiteral("official-admin-reconcile"), "outlined");
        // The lambda holds its own copy of the record, so the button does not depend on m_pending
        // staying unchanged.
        connect(act, &QPushButton::clicked, this, [this, record] { reconcile(record); });
        layout->addWidget(act, 0, Qt::AlignLeft);
        m_pendingControls << proofEdit << act;
        m_pendingBox->layout()->addWidget(new core::SiteCard(block, 14));
    }
    // New controls start enabled, and this often runs inside an action, so they are brought into
    // line with the busy state here.
    syncControls();
}

// Runs on each change the runner reports. The reload and usage buttons sit outside the editor, so
// they are switched here, and the rest is left to syncControls.
void OfficialServiceAdmin::renderState()
{
    const AdminActionRunner &runner = *m_runner;
    m_progress->setVisible(runner.isBusy());
    m_error->setSourceText(runner.error());
    m_error->setVisible(!runner.error().isEmpty());
    m_notice->setSourceText(runner.notice());
    m_notice->setVisible(!runner.notice().isEmpty());
    m_reload->setEnabled(!runner.isBusy());
    m_usage->setEnabled(!runner.isBusy());
    syncControls();
}

} // namespace payments

#include "moc_official_service_admin.cpp"
