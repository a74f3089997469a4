#include "settings/voice/voice_section.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/site/site_client.h"
#include "providers/speech/audio_voice.h"
#include "providers/speech/fish_audio.h"
#include "room_engine/room_controller.h"
#include "settings/form/room_settings_form.h"
#include "settings/voice/official_tts_panel.h"
#include "settings/voice/voice_section_controls.h"
#include "site_shell/native_site_shell.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <stdexcept>

namespace settings {

using core::Json;

namespace {

const QStringList kGroups = {QStringLiteral("official"), QStringLiteral("personal"), QStringLiteral("local")};

const SettingChoices &fishModels()
{
    static const SettingChoices models = [] {
        SettingChoices list;
        for (const char *name : {"s2.1-pro", "drama-3", "s2-pro", "s2.1-pro-free", "s1"})
            list.append({QString::fromLatin1(name), QString::fromLatin1(name)});
        return list;
    }();
    return models;
}

SettingChoices fishStyles()
{
    SettingChoices styles = {{QStringLiteral("auto"), QStringLiteral("跟随绮沙罗表情")},
                             {QStringLiteral("none"), QStringLiteral("不加情感提示")}};
    styles += providers::FishAudio::emotions();
    return styles;
}

SettingChoices textLanguages(bool fish)
{
    SettingChoices languages = {{QStringLiteral("auto"), QStringLiteral("自动")}, {QStringLiteral("ja"), QStringLiteral("日语")}};
    if (!fish) {
        languages += SettingChoices{{QStringLiteral("zh"), QStringLiteral("中文")},
                                    {QStringLiteral("en"), QStringLiteral("英语")},
                                    {QStringLiteral("yue"), QStringLiteral("粤语")},
                                    {QStringLiteral("ko"), QStringLiteral("韩语")}};
    }
    return languages;
}

QString sessionKeyOf(const room_engine::RoomController &controller)
{
    const std::optional<core::Account> &account = controller.account();
    return (account ? account->id : QString()) + u'|' + controller.siteClient().cookie().value_or(QString()) + u'|'
           + (controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false"));
}

QString groupOfForm(const RoomSettingsForm &form)
{
    const VoicePreset *preset = findVoicePreset(voicePresetId(form.options()));
    return preset ? preset->group : QStringLiteral("personal");
}

QString engineOf(const RoomSettingsForm &form)
{
    return core::jsonScalarText(form.option("officialEngine"));
}

} // namespace

VoiceSection::VoiceSection(VoiceSectionHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("settings-voice"));
    RoomSettingsForm &form = m_host.form;
    m_voiceSource = groupOfForm(form);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_speak = new QCheckBox(tr_(QStringLiteral("开启语音回复")), this);
    m_speak->setObjectName(QStringLiteral("setting-speak"));
    connect(m_speak, &QCheckBox::toggled, this, [&form](bool on) { form.setSpeak(on); });
    layout->addWidget(m_speak);
    layout->addWidget(settingHint(tr_(QStringLiteral("让绮沙罗把回复读给你听。")), this));

    m_panel = new OfficialTtsPanel(m_host.controller, engineOf(form), m_host.currentSection() == u"tts", {}, this);
    connect(m_panel, &OfficialTtsPanel::statusDelivered, this, &VoiceSection::setOfficialStatus);
    connect(m_panel, &OfficialTtsPanel::billingRequested, this, &VoiceSection::openBilling);
    layout->addWidget(m_panel);

    auto *segments = new QWidget(this);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(6);
    m_groups = new QButtonGroup(this);
    const QStringList groupTitles = {QStringLiteral("站内直供"), QStringLiteral("个人 API"), QStringLiteral("本机语音")};
    for (int i = 0; i < kGroups.size(); ++i) {
        auto *segment = new QPushButton(tr_(groupTitles.at(i)), segments);
        segment->setObjectName(QStringLiteral("settings-voice-group-") + kGroups.at(i));
        segment->setCheckable(true);
        segment->setProperty("siteVariant", QStringLiteral("chip"));
        m_groups->addButton(segment, i);
        segmentRow->addWidget(segment);
        m_busyBound.append(segment);
    }
    segmentRow->addStretch(1);
    connect(m_groups, &QButtonGroup::idClicked, this, [this](int id) { setVoiceSource(kGroups.value(id)); });
    layout->addWidget(segments);

    auto *presetLabel = new QLabel(tr_(QStringLiteral("语音服务")), this);
    layout->addWidget(presetLabel);
    m_presets = new QComboBox(this);
    m_presets->setObjectName(QStringLiteral("settings-voice-preset"));
    m_presets->setPlaceholderText(tr_(QStringLiteral("选择音源")));
    m_presets->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_presets->setMinimumContentsLength(12);
    connect(m_presets, &QComboBox::activated, this, [this](int index) { chooseTts(m_presets->itemData(index).toString()); });
    m_busyBound.append(m_presets);
    layout->addWidget(m_presets);

    m_providerLayout = new QVBoxLayout;
    m_providerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_providerLayout);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_saveOnly = new QPushButton(tr_(QStringLiteral("仅保存设置")), this);
    m_saveOnly->setObjectName(QStringLiteral("settings-voice-save"));
    m_saveOnly->setProperty("siteVariant", QStringLiteral("outlined"));
    connect(m_saveOnly, &QPushButton::clicked, this, [this] {
        core::runDetached(m_host.run([form = QPointer<RoomSettingsForm>(&m_host.form)]() -> QCoro::Task<void> {
                              if (form)
                                  co_await form->save();
                          }),
                          {});
    });
    m_test = new QPushButton(this);
    m_test->setObjectName(QStringLiteral("settings-voice-test"));
    m_test->setDefault(true);
    connect(m_test, &QPushButton::clicked, this, [this] {
        core::runDetached(m_host.run([self = QPointer<VoiceSection>(this)] { return speakTest(self); }), {});
    });
    m_stop = new QPushButton(tr_(QStringLiteral("停止试听")), this);
    m_stop->setObjectName(QStringLiteral("settings-voice-stop"));
    m_stop->setProperty("siteVariant", QStringLiteral("outlined"));
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_testVoice)
            m_testVoice->stop();
    });
    buttons->addWidget(m_saveOnly);
    buttons->addWidget(m_test);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_busyMirror = new QWidget(this);
    m_busyMirror->hide();
    m_busyMirror->installEventFilter(this);
    m_host.followBusy(m_busyMirror);

    m_sessionKey = sessionKeyOf(m_host.controller);
    connect(&form, &RoomSettingsForm::restored, this, [this] {
        m_drafts.clear();
        m_voiceSource = groupOfForm(m_host.form);
    });
    connect(&form, &RoomSettingsForm::changed, this, &VoiceSection::sync);
    connect(&m_host.controller, &room_engine::RoomController::changed, this, [this] {
        followSession();
        sync();
    });
    sync();
}

VoiceSection::~VoiceSection()
{
    if (m_testVoice)
        m_testVoice->dispose();
}

QString VoiceSection::tr_(const QString &text) const
{
    return core::siteTranslate(this, text);
}

void VoiceSection::setVoiceSource(const QString &group)
{
    if (!kGroups.contains(group) || group == m_voiceSource)
        return;
    m_voiceSource = group;
    sync();
}

void VoiceSection::chooseTts(const QString &id)
{
    if (!findVoicePreset(id))
        return;
    if (m_drafts.choose(m_host.form, id))
        setOfficialStatus(Json::object());
}

void VoiceSection::setOfficialStatus(Json status)
{
    m_officialStatus = std::move(status);
    m_host.form.setOfficialTtsStatus(m_officialStatus);
    sync();
}

bool VoiceSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_busyMirror && event->type() == QEvent::EnabledChange)
        sync();
    return QWidget::eventFilter(watched, event);
}

void VoiceSection::followSession()
{
    const QString key = sessionKeyOf(m_host.controller);
    if (key == m_sessionKey)
        return;
    // Only compared, never shown or stored: it holds the session cookie.
    m_sessionKey = key;
    if (m_testVoice)
        m_testVoice->stop();
}

void VoiceSection::sync()
{
    const RoomSettingsForm &form = m_host.form;
    const bool busy = m_host.busy();
    const QString provider = voiceProvider(form.options());
    const bool official = provider == u"official";
    const bool eligible = officialVoiceEligible(m_host.controller);
    const bool online = core::jsonMember(m_officialStatus, "online") == Json(true);

    {
        const QSignalBlocker block(m_speak);
        m_speak->setChecked(form.speak());
    }
    m_panel->configure(engineOf(form), m_host.currentSection() == u"tts");
    m_groups->button(int(kGroups.indexOf(m_voiceSource)))->setChecked(true);
    rebuildPresetList();
    rebuildProviderBlock();

    m_saveOnly->setVisible(official);
    m_test->setText(official ? QStringLiteral("保存并试听 · ¥") + officialVoicePrice(m_officialStatus)
                             : QStringLiteral("语音试听"));
    m_test->setEnabled(!busy && (!official || (eligible && online && form.speak())));
    m_saveOnly->setEnabled(!busy);
    m_busyBound.removeIf([](const QPointer<QWidget> &control) { return control.isNull(); });
    for (const QPointer<QWidget> &control : std::as_const(m_busyBound)) {
        if (control)
            control->setEnabled(!busy);
    }
}

void VoiceSection::rebuildPresetList()
{
    const QString current = voicePresetId(m_host.form.options());
    const bool eligible = officialVoiceEligible(m_host.controller);
    const QString key = m_voiceSource + u'|' + current + u'|' + (eligible ? u'1' : u'0') + u'|'
                        + core::jsonScalarText(core::jsonMember(m_officialStatus, "online"));
    if (key == m_presetListKey)
        return;
    m_presetListKey = key;
    const QSignalBlocker block(m_presets);
    m_presets->clear();
    int selected = -1;
    for (const VoicePreset &preset : voicePresets()) {
        if (preset.group != m_voiceSource)
            continue;
        m_presets->addItem(tr_(preset.label), preset.id);
        if (preset.group == u"official" && !eligible) {
            auto *model = qobject_cast<QStandardItemModel *>(m_presets->model());
            model->item(m_presets->count() - 1)->setEnabled(false);
        }
        if (preset.id == current)
            selected = m_presets->count() - 1;
    }
    m_presets->setCurrentIndex(selected);
}

void VoiceSection::rebuildProviderBlock()
{
    const RoomSettingsForm &form = m_host.form;
    const QString provider = voiceProvider(form.options());
    const bool official = provider == u"official";
    const bool styled = provider == u"fish-audio"
                        || (official
                            && (engineOf(form) == u"fish-audio"
                                || core::jsonMember(m_officialStatus, "supportsEmotion") == Json(true)));
    const bool eligible = officialVoiceEligible(m_host.controller);
    // What the official block shows depends on the account and the service's status.
    const QString key = official ? QStringList{provider, styled ? QStringLiteral("styled") : QString(),
                                               eligible ? QStringLiteral("eligible") : QString(),
                                               core::jsonScalarText(core::jsonMember(m_officialStatus, "language")),
                                               core::jsonDumpText(core::jsonMember(m_officialStatus, "models")),
                                               core::jsonScalarText(form.option("officialFishModel"))}
                                       .join(u'|')
                                 : provider;
    if (key == m_providerBlockKey)
        return;
    m_providerBlockKey = key;
    if (m_providerBlock) {
        m_providerBlock->hide();
        m_providerBlock->deleteLater();
    }
    m_providerBlock = new QWidget(this);
    m_providerBlock->setObjectName(QStringLiteral("settings-voice-provider"));
    auto *layout = new QVBoxLayout(m_providerBlock);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    RoomSettingsForm &edited = m_host.form;
    auto bound = [this](QWidget *row) {
        m_busyBound.append(row);
        return row;
    };
    if (styled) {
        layout->addWidget(bound(settingOptionList(edited, "fishStyle", tr_(QStringLiteral("朗读语气")), fishStyles(),
                                                  QStringLiteral("auto"))));
        if (official) {
            SettingChoices models = {{QString(), QStringLiteral("使用服务默认模型")}};
            const QString chosen = core::jsonScalarText(form.option("officialFishModel"));
            if (!chosen.isEmpty())
                models.append({chosen, chosen});
            for (const Json &name : core::jsonMember(m_officialStatus, "models").is_array()
                                        ? core::jsonMember(m_officialStatus, "models")
                                        : Json::array()) {
                const QString text = core::jsonScalarText(name);
                // One entry per name: the chosen model may be among the offered ones.
                if (name.is_string() && text != chosen)
                    models.append({text, text});
            }
            layout->addWidget(bound(settingOptionList(edited, "officialFishModel",
                                                      tr_(QStringLiteral("Fish Audio 模型")), models, QString())));
        }
    }
    layout->addWidget(official ? officialBlock(eligible) : providerFields(provider));
    m_providerLayout->addWidget(m_providerBlock);
    // Shown now, not at the layout's next pass, so that the section never lags behind the form.
    m_providerBlock->show();
}

QWidget *VoiceSection::officialBlock(bool eligible)
{
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    if (core::isText(core::jsonMember(m_officialStatus, "language"), "ja")) {
        layout->addWidget(settingHint(QStringLiteral("官方音色采用日语朗读。中文回复会先通过当前聊天模型翻译，翻译按该模型的规则计费；"
                                                     "固定日文试听不发起翻译。"),
                                      block));
    }
    if (!eligible) {
        auto *signIn = new QPushButton(QStringLiteral("登录汐珀空间"), block);
        signIn->setObjectName(QStringLiteral("settings-voice-sign-in"));
        signIn->setProperty("siteVariant", QStringLiteral("text"));
        connect(signIn, &QPushButton::clicked, this, &VoiceSection::openSignIn);
        layout->addWidget(signIn, 0, Qt::AlignLeft);
    }
    layout->addWidget(settingHint(QStringLiteral("无需填写供应商地址、模型、API Key 或权重。仅保存设置不会合成或扣费。"), block));
    return block;
}

QWidget *VoiceSection::providerFields(const QString &provider)
{
    RoomSettingsForm &form = m_host.form;
    const bool fish = provider == u"fish-audio";
    const bool sovits = provider == u"gpt-sovits";
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QList<QWidget *> busyRows;
    auto add = [&](QWidget *row, bool followsBusy = true) {
        layout->addWidget(row);
        if (followsBusy)
            busyRows.append(row);
    };
    if (!sovits)
        add(settingSecretField(form, QStringLiteral("ttsKey"), QStringLiteral("语音 API Key")));
    add(settingField(form, QStringLiteral("voice"),
                     sovits ? QStringLiteral("默认参考音频（可选）") : tr_(QStringLiteral("音色 ID"))));
    add(settingField(form, QStringLiteral("ttsUrl"), QStringLiteral("TTS API 地址")));
    if (fish) {
        add(settingTextChoice(form, QStringLiteral("ttsModel"), tr_(QStringLiteral("Fish Audio 模型")), fishModels(),
                              QStringLiteral("settings-voice-fish-model")),
            false);
    } else {
        add(settingField(form, QStringLiteral("ttsModel"), QStringLiteral("语音模型")));
    }
    add(settingOptionList(form, "textLang", tr_(QStringLiteral("文本语言")), textLanguages(fish), QStringLiteral("auto")));
    if (sovits) {
        layout->addWidget(settingHint(tr_(QStringLiteral("本机 GPT-SoVITS 直接连接；公网地址通过网站代理，需要登录。")), block));
        add(settingField(form, QStringLiteral("refAudioPath"), QStringLiteral("参考音频在服务端的路径")));
        add(settingField(form, QStringLiteral("promptText"), tr_(QStringLiteral("参考音频文本")), 3));
        add(settingOptionList(form, "promptLang", QStringLiteral("参考语言"),
                              {{QStringLiteral("ja"), QStringLiteral("日语")},
                               {QStringLiteral("zh"), QStringLiteral("中文")},
                               {QStringLiteral("en"), QStringLiteral("英语")},
                               {QStringLiteral("yue"), QStringLiteral("粤语")},
                               {QStringLiteral("ko"), QStringLiteral("韩语")},
                               {QStringLiteral("auto"), QStringLiteral("自动")}},
                              QStringLiteral("ja")));
        add(settingField(form, QStringLiteral("gptWeightPath"), tr_(QStringLiteral("GPT 权重路径"))));
        add(settingField(form, QStringLiteral("sovitsWeightPath"), tr_(QStringLiteral("SoVITS 权重路径"))));
    } else {
        add(settingOptionSwitch(form, "ttsProxy", QStringLiteral("通过网站代理生成语音")));
    }
    if (!fish) {
        add(settingTextChoice(form, QStringLiteral("ttsFormat"), tr_(QStringLiteral("OpenAI 兼容音频格式")),
                              {{QStringLiteral("wav"), QStringLiteral("WAV · 支持音量口型")},
                               {QStringLiteral("mp3"), QStringLiteral("MP3")}},
                              QStringLiteral("settings-voice-format")),
            false);
    }
    for (QWidget *row : busyRows)
        m_busyBound.append(row);
    return block;
}

void VoiceSection::openSignIn()
{
    site_shell::showSiteLoginFrom(this);
}

void VoiceSection::openBilling()
{
    if (const core::AppContext *context = core::AppContext::of(this))
        context->navigate(QStringLiteral("/payments"));
}

QCoro::Task<void> VoiceSection::speakTest(QPointer<VoiceSection> self)
{
    if (!self)
        co_return;
    RoomSettingsForm &form = self->m_host.form;
    room_engine::RoomController &controller = self->m_host.controller;
    const bool official = voiceProvider(form.options()) == u"official";
    if (official) {
        const bool saved = co_await form.save();
        if (!saved || !self)
            co_return;
    }
    if (!self->m_testVoice) {
        const core::AppContext *context = core::AppContext::of(self);
        if (!context || !context->services.audioPlayers)
            throw std::runtime_error("no audio player");
        self->m_testVoice = std::make_unique<providers::AudioVoice>(*context->services.audioPlayers);
    }
    providers::AudioVoice &voice = *self->m_testVoice;
    const std::optional<core::Account> &account = controller.account();
    voice.setSiteCookie(controller.siteClient().cookie());
    voice.setSiteAccountId(account ? std::optional<QString>(account->id) : std::nullopt);
    voice.setSiteService(&controller.siteClient());
    const QString text = official ? QStringLiteral("こんにちは。今夜も、月がきれいですね。")
                                  : QStringLiteral("你好，我是绮沙罗。今天也一起慢慢聊吧。");
    co_await voice.speak(form.value(), text);
    if (self)
        form.setMessage(QStringLiteral("试听已开始"));
}

} // namespace settings
