#include "settings/page/room_settings_page.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/async.h"
#include "core/site/site_client.h"
#include "core/failures.h"
#include "room_context/context/room_knowledge.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_memory_source_panel.h"
#include "room_engine/room_workspace.h"
#include "settings/chat/chat_model_section.h"
#include "settings/controls/settings_controls.h"
#include "settings/form/room_settings_form.h"
#include "settings/knowledge/room_knowledge_section.h"
#include "settings/memory/room_memory_manager.h"
#include "settings/page/room_settings_catalog.h"
#include "settings/page/room_stage_sections.h"
#include "settings/room_confirm.h"
#include "settings/voice/voice_section_host.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <ranges>

namespace settings {

namespace {

QLabel *label(const QString &text, qreal points, QWidget *parent, bool bold = false)
{
    auto *item = new QLabel(text, parent);
    item->setWordWrap(true);
    QFont font = item->font();
    font.setPointSizeF(points);
    if (bold)
        font.setWeight(QFont::DemiBold);
    item->setFont(font);
    return item;
}

QFrame *card(QWidget *parent, int margin)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("settings-card"));
    const core::RoomStyle style(parent);
    frame->setStyleSheet(QStringLiteral("QFrame#settings-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(style.surface().name(), style.line().name()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margin, margin, margin, margin);
    return frame;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Rebuilt rows show now rather than at the layout's next pass, so what the page shows never lags
// behind the form.
void showItems(QLayout *layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *widget = layout->itemAt(i)->widget())
            widget->show();
    }
}

// The three-way question before unsaved changes are left behind.
enum class LeaveAnswer { Stay, Discard, Save };

// The question's answer arrives once gate opens.
struct LeaveQuestion
{
    std::shared_ptr<core::Gate> gate = std::make_shared<core::Gate>();
    std::shared_ptr<LeaveAnswer> answer = std::make_shared<LeaveAnswer>(LeaveAnswer::Stay);
};

LeaveQuestion askLeave(QWidget *context)
{
    auto t = [context](const QString &text) { return core::siteTranslate(context, text); };
    auto *dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("settings-leave"));
    dialog->setWindowTitle(t(QStringLiteral("设置尚未保存")));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(label(t(QStringLiteral("设置尚未保存")), 16, dialog, true));
    layout->addWidget(label(t(QStringLiteral("离开会丢失尚未保存的修改。")), 13, dialog));
    auto *buttons = new QDialogButtonBox(dialog);
    LeaveQuestion question;
    auto add = [&](const QString &text, const char *name, LeaveAnswer value, bool primary) {
        auto *button = new QPushButton(t(text), dialog);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(!primary);
        button->setDefault(primary);
        buttons->addButton(button, QDialogButtonBox::ActionRole);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer = question.answer, value] {
            *answer = value;
            dialog->accept();
        });
    };
    add(QStringLiteral("继续编辑"), "settings-leave-stay", LeaveAnswer::Stay, false);
    add(QStringLiteral("放弃并离开"), "settings-leave-discard", LeaveAnswer::Discard, false);
    add(QStringLiteral("保存并离开"), "settings-leave-save", LeaveAnswer::Save, true);
    layout->addWidget(buttons);
    QObject::connect(dialog, &QDialog::finished, dialog, [gate = question.gate] { gate->open(); });
    dialog->open();
    return question;
}

} // namespace

RoomSettingsPage::RoomSettingsPage(room_engine::RoomController &controller, Arguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_arguments(std::move(arguments))
    , m_form(new RoomSettingsForm(controller, this))
    , m_controls(new SettingsControls(*m_form, this))
{
    m_controls->setRunner([this](SettingsControls::Action action) { return run(std::move(action)); });
    setObjectName(QStringLiteral("room-settings-page"));
    m_guided = m_arguments.guidedSetup;
    if (m_guided)
        m_section = QStringLiteral("llm");
    else if (findSettingsSection(m_arguments.section))
        m_section = m_arguments.section;
    if (m_section != u"overview")
        m_opened.insert(m_section);
    m_form->restore();
    m_scope = m_controller.scope();
    build();
    connect(m_form, &RoomSettingsForm::changed, this, &RoomSettingsPage::refresh);
    connect(&m_controller, &room_engine::RoomController::changed, this, &RoomSettingsPage::controllerChanged);
    refresh();
}

RoomSettingsPage::~RoomSettingsPage() = default;

QString RoomSettingsPage::tr_(const QString &text) const
{
    return core::siteTranslate(this, text);
}

void RoomSettingsPage::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_toolbar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(16, 8, 16, 8);
    m_back = new QToolButton(m_toolbar);
    m_back->setObjectName(QStringLiteral("settings-back"));
    m_back->setArrowType(Qt::LeftArrow);
    m_back->setToolTip(tr_(QStringLiteral("返回房间")));
    connect(m_back, &QToolButton::clicked, this, [this] { core::runDetached(leave(true), {}); });
    m_allSettings = new QPushButton(tr_(QStringLiteral("全部设置")), m_toolbar);
    m_allSettings->setObjectName(QStringLiteral("settings-all"));
    m_allSettings->setFlat(true);
    connect(m_allSettings, &QPushButton::clicked, this, [this] { select(QStringLiteral("overview")); });
    m_search = new QLineEdit(m_toolbar);
    m_search->setObjectName(QStringLiteral("settings-search"));
    m_search->setPlaceholderText(tr_(QStringLiteral("搜索设置，例如 Fish、世界书")));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuildSearchResults();
        refresh();
    });
    bar->addWidget(m_back);
    bar->addWidget(m_allSettings);
    bar->addWidget(m_search, 1);
    root->addWidget(m_toolbar);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(2);
    m_progress->setTextVisible(false);
    root->addWidget(m_progress);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settings-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(m_scroll);
    auto *row = new QHBoxLayout(body);
    m_bodyRow = row;
    row->setContentsMargins(32, 8, 32, 32);
    row->setSpacing(24);

    auto *sideCard = card(body, 12);
    m_side = sideCard;
    m_side->setFixedWidth(204);
    auto *sideLayout = static_cast<QVBoxLayout *>(sideCard->layout());
    m_sideOverview = new QPushButton(tr_(QStringLiteral("全部设置")), sideCard);
    m_sideOverview->setObjectName(QStringLiteral("settings-side-overview"));
    m_sideOverview->setFlat(true);
    m_sideOverview->setCheckable(true);
    connect(m_sideOverview, &QPushButton::clicked, this, [this] { select(QStringLiteral("overview")); });
    sideLayout->addWidget(m_sideOverview);
    for (int group = 1; group <= settingsGroups().size(); ++group) {
        QLabel *name = label(tr_(settingsGroups().at(group - 1)), 11, sideCard);
        m_sideGroups.append(name);
        sideLayout->addWidget(name);
        for (const SettingsSection &section : settingsSections()) {
            if (section.group != group)
                continue;
            auto *entry = new QPushButton(tr_(section.title), sideCard);
            entry->setObjectName(QStringLiteral("settings-side-") + section.key);
            entry->setFlat(true);
            entry->setCheckable(true);
            connect(entry, &QPushButton::clicked, this, [this, key = section.key] { select(key); });
            m_sideEntries.insert(section.key, entry);
            sideLayout->addWidget(entry);
        }
    }
    auto *sideGuide = new QPushButton(tr_(QStringLiteral("查看配置指引")), sideCard);
    sideGuide->setObjectName(QStringLiteral("settings-side-guide"));
    sideGuide->setFlat(true);
    connect(sideGuide, &QPushButton::clicked, this, &RoomSettingsPage::startGuidedSetup);
    sideLayout->addWidget(sideGuide);
    sideLayout->addStretch(1);
    row->addWidget(m_side, 0, Qt::AlignTop);

    auto *column = new QWidget(body);
    auto *main = new QVBoxLayout(column);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(16);
    m_status = label({}, 12, column);
    m_status->setObjectName(QStringLiteral("settings-status"));
    m_status->setAccessibleDescription(QStringLiteral("live"));
    main->addWidget(m_status);
    m_results = card(column, 12);
    m_results->setObjectName(QStringLiteral("settings-results"));
    main->addWidget(m_results);
    m_overview = new QWidget(column);
    m_overview->setObjectName(QStringLiteral("settings-overview"));
    new QVBoxLayout(m_overview);
    m_overview->layout()->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_overview);

    m_guidedHead = new QWidget(column);
    auto *guidedRow = new QHBoxLayout(m_guidedHead);
    guidedRow->setContentsMargins(0, 0, 0, 0);
    guidedRow->addWidget(label(tr_(QStringLiteral("第一次聊天，跟着这三步就好")), 16, m_guidedHead, true), 1);
    auto *allFromGuide = new QPushButton(tr_(QStringLiteral("查看全部设置")), m_guidedHead);
    allFromGuide->setObjectName(QStringLiteral("settings-guided-all"));
    allFromGuide->setFlat(true);
    connect(allFromGuide, &QPushButton::clicked, this, [this] { select(QStringLiteral("overview")); });
    guidedRow->addWidget(allFromGuide);
    main->addWidget(m_guidedHead);

    m_sectionHead = new QWidget(column);
    auto *headRow = new QHBoxLayout(m_sectionHead);
    headRow->setContentsMargins(0, 0, 0, 0);
    m_sectionTitle = label({}, 22, m_sectionHead, true);
    m_sectionTitle->setObjectName(QStringLiteral("settings-section-title"));
    headRow->addWidget(m_sectionTitle);
    main->addWidget(m_sectionHead);

    auto *cards = new QWidget(column);
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    main->addWidget(cards);

    m_summaryBlock = new QWidget(column);
    auto *summaryLayout = new QVBoxLayout(m_summaryBlock);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    auto *summaryToggle = new QToolButton(m_summaryBlock);
    summaryToggle->setObjectName(QStringLiteral("settings-summary-toggle"));
    summaryToggle->setText(tr_(QStringLiteral("当前配置与数据存储")));
    summaryToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    summaryToggle->setArrowType(Qt::RightArrow);
    summaryToggle->setCheckable(true);
    summaryToggle->setAutoRaise(true);
    summaryLayout->addWidget(summaryToggle);
    m_summary = new QWidget(m_summaryBlock);
    m_summary->setObjectName(QStringLiteral("settings-summary"));
    new QVBoxLayout(m_summary);
    m_summary->layout()->setContentsMargins(0, 0, 0, 0);
    m_summary->hide();
    summaryLayout->addWidget(m_summary);
    connect(summaryToggle, &QToolButton::toggled, this, [this, summaryToggle](bool open) {
        summaryToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_summary->setVisible(open);
    });
    main->addWidget(m_summaryBlock);
    main->addStretch(1);
    row->addWidget(column, 1);
    m_scroll->setWidget(body);
    root->addWidget(m_scroll, 1);

    const core::RoomStyle style(this);
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("settings-footer"));
    m_footer->setAutoFillBackground(true);
    m_footer->setStyleSheet(QStringLiteral("QWidget#settings-footer { background: %1; border-top: 1px solid %2; }")
                                .arg(style.surface().name(), style.line().name()));
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(24, 10, 24, 10);
    m_saveState = label({}, 12, m_footer);
    m_saveState->setObjectName(QStringLiteral("settings-save-state"));
    footer->addWidget(m_saveState, 1);
    m_revert = new QPushButton(tr_(QStringLiteral("撤销")), m_footer);
    m_revert->setObjectName(QStringLiteral("settings-revert"));
    m_revert->setFlat(true);
    connect(m_revert, &QPushButton::clicked, this, [this] {
        core::runDetached(
            [](QPointer<RoomSettingsPage> page) -> QCoro::Task<void> {
                const bool yes = co_await roomConfirm(page, QStringLiteral("放弃尚未保存的修改？"),
                                                      QStringLiteral("已保存的记忆、日记与人设不会撤销。"));
                if (yes && page)
                    page->m_form->restore();
            }(this),
            {});
    });
    footer->addWidget(m_revert);
    m_save = new QPushButton(m_footer);
    m_save->setObjectName(QStringLiteral("settings-save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        core::runDetached(run([form = QPointer<RoomSettingsForm>(m_form)]() -> QCoro::Task<void> {
                              if (form)
                                  co_await form->save();
                          }),
                          {});
    });
    footer->addWidget(m_save);
    root->addWidget(m_footer);

    m_setupFooter = new QWidget(this);
    m_setupFooter->setObjectName(QStringLiteral("settings-setup-footer"));
    auto *setup = new QHBoxLayout(m_setupFooter);
    setup->setContentsMargins(24, 10, 24, 10);
    setup->setSpacing(8);
    setup->addStretch(1);
    m_stepText = label({}, 12, m_setupFooter);
    m_stepText->setObjectName(QStringLiteral("settings-step"));
    setup->addWidget(m_stepText);
    m_stepBack = new QPushButton(tr_(QStringLiteral("上一步")), m_setupFooter);
    m_stepBack->setObjectName(QStringLiteral("settings-step-back"));
    m_stepBack->setFlat(true);
    connect(m_stepBack, &QPushButton::clicked, this, [this] { setupStep(m_step - 1); });
    setup->addWidget(m_stepBack);
    m_stepNext = new QPushButton(tr_(QStringLiteral("下一步")), m_setupFooter);
    m_stepNext->setObjectName(QStringLiteral("settings-step-next"));
    connect(m_stepNext, &QPushButton::clicked, this, [this] { setupStep(3); });
    setup->addWidget(m_stepNext);
    m_stepSave = new QPushButton(m_setupFooter);
    m_stepSave->setObjectName(QStringLiteral("settings-step-save"));
    connect(m_stepSave, &QPushButton::clicked, this, [this] {
        core::runDetached(run([page = QPointer<RoomSettingsPage>(this)]() -> QCoro::Task<void> {
                              if (!page)
                                  co_return;
                              const bool saved = co_await page->m_form->save();
                              if (saved && page) {
                                  page->m_leaving = true;
                                  page->closePage(true);
                              }
                          }),
                          {});
    });
    setup->addWidget(m_stepSave);
    root->addWidget(m_setupFooter);

    for (const QString &key : settingsSections() | std::views::transform(&SettingsSection::key)) {
        if (m_opened.contains(key))
            sectionCard(key);
    }
    buildOverview();
    rebuildSearchResults();
    buildSummary();
}

QStringList RoomSettingsPage::opened() const
{
    QStringList keys;
    for (const SettingsSection &section : settingsSections()) {
        if (m_opened.contains(section.key))
            keys.append(section.key);
    }
    return keys;
}

QWidget *RoomSettingsPage::sectionCard(const QString &key)
{
    if (QWidget *existing = m_cardByKey.value(key))
        return existing;
    const bool narrow = width() > 0 && width() <= 860;
    QFrame *frame = card(m_cards->parentWidget(), narrow ? 18 : 28);
    frame->setObjectName(QStringLiteral("settings-content-") + key);
    frame->setStyleSheet(QStringLiteral("QFrame#settings-content-%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                             .arg(key, core::RoomStyle(this).surface().name(), core::RoomStyle(this).line().name()));
    if (key == u"memory")
        frame->layout()->addWidget(new room_engine::RoomMemorySourcePanel(m_controller, frame));
    if (QWidget *content = sectionContent(key))
        frame->layout()->addWidget(content);
    // Cards stand in page order whatever order they were opened in.
    int index = 0;
    for (const SettingsSection &section : settingsSections()) {
        if (section.key == key)
            break;
        if (m_cardByKey.contains(section.key))
            ++index;
    }
    m_cards->insertWidget(index, frame);
    m_cardByKey.insert(key, frame);
    return frame;
}

QWidget *RoomSettingsPage::sectionContent(const QString &key)
{
    if (key == u"llm")
        return buildChatModelSection(settingsPageHost(*this));
    if (key == u"memory")
        return memoryContent();
    if (key == u"knowledge")
        return new RoomKnowledgeSection(controls(), m_controller);
    if (key == u"model")
        return buildStageSection(*this);
    if (key == u"tts")
        return buildVoiceSection(*this);
    if (key == u"debug")
        return buildAnimationDebugSection(*this);
    return nullptr;
}

QWidget *RoomSettingsPage::memoryContent()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settings-memory"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controls->toggle(QStringLiteral("memoryEnabled"), QStringLiteral("启用长期记忆"), {.fallback = true}));
    layout->addWidget(m_controls->hint(QStringLiteral("每轮检索数量（1–30），多条记忆共享 3000 字上下文预算。")));
    auto *sliderRow = new QHBoxLayout;
    auto *slider = new QSlider(Qt::Horizontal, body);
    slider->setObjectName(QStringLiteral("setting-memoryRetrievalLimit"));
    slider->setRange(1, 30);
    auto *value = new QLabel(body);
    value->setObjectName(QStringLiteral("setting-memoryRetrievalLimit-value"));
    connect(slider, &QSlider::valueChanged, this, [this](int limit) {
        if (room_context::memoryRetrievalLimit(m_form->value()) != limit)
            m_form->setOption("memoryRetrievalLimit", limit);
    });
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(value);
    layout->addLayout(sliderRow);
    auto sync = [this, slider, value] {
        const QSignalBlocker blockSlider(slider);
        const int limit = room_context::memoryRetrievalLimit(m_form->value());
        slider->setValue(limit);
        value->setText(QString::number(limit));
    };
    sync();
    connect(m_form, &RoomSettingsForm::changed, body, sync);
    // The memory manager is rebuilt with the scope.
    m_memoryBody = new QWidget(body);
    m_memoryBody->setObjectName(QStringLiteral("settings-memory-scope"));
    new QVBoxLayout(m_memoryBody);
    m_memoryBody->layout()->setContentsMargins(0, 0, 0, 0);
    m_memoryBody->layout()->addWidget(new RoomMemoryManager(m_controller, m_memoryBody));
    layout->addWidget(m_memoryBody);
    return body;
}

void RoomSettingsPage::followBusy(QWidget *control)
{
    m_controls->followBusy(control);
}

void RoomSettingsPage::rebuildScopeBound()
{
    if (!m_memoryBody)
        return;
    // Scope-bound panels start afresh for the new account.
    clearLayout(m_memoryBody->layout());
    m_memoryBody->setProperty("scope", m_scope);
    m_memoryBody->layout()->addWidget(new RoomMemoryManager(m_controller, m_memoryBody));
}

void RoomSettingsPage::buildOverview()
{
    QLayout *layout = m_overview->layout();
    const core::RoomStyle style(this);
    for (int group = 1; group <= settingsGroups().size(); ++group) {
        layout->addWidget(label(tr_(settingsGroups().at(group - 1)), 11, m_overview));
        QFrame *groupCard = card(m_overview, 8);
        for (const SettingsSection &section : settingsSections()) {
            if (section.group != group)
                continue;
            auto *rowButton = new QPushButton(groupCard);
            rowButton->setObjectName(QStringLiteral("settings-category-") + section.key);
            rowButton->setFlat(true);
            rowButton->setMinimumHeight(56);
            auto *row = new QHBoxLayout(rowButton);
            row->setContentsMargins(12, 6, 12, 6);
            auto *texts = new QVBoxLayout;
            texts->addWidget(label(tr_(section.title), 14, rowButton, true));
            QLabel *description = label(tr_(section.description), 11, rowButton);
            QPalette muted = description->palette();
            muted.setColor(QPalette::WindowText, style.ink().lighter(160));
            description->setPalette(muted);
            texts->addWidget(description);
            row->addLayout(texts, 1);
            auto *mark = new QLabel(rowButton);
            m_marks.insert(section.key, mark);
            row->addWidget(mark);
            for (QLabel *child : rowButton->findChildren<QLabel *>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(rowButton, &QPushButton::clicked, this, [this, key = section.key] { select(key); });
            groupCard->layout()->addWidget(rowButton);
        }
        layout->addWidget(groupCard);
    }
    auto *guide = new QPushButton(QStringLiteral("✦ ") + tr_(QStringLiteral("查看配置指引")), m_overview);
    guide->setObjectName(QStringLiteral("settings-overview-guide"));
    guide->setFlat(true);
    connect(guide, &QPushButton::clicked, this, &RoomSettingsPage::startGuidedSetup);
    layout->addWidget(guide);
    updateOverviewMarks();
}

// A dot on each section with unsaved changes, a chevron on the others.
void RoomSettingsPage::updateOverviewMarks()
{
    const QString accent = core::RoomStyle(this).accent().name();
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        const bool changed = m_form->sectionDirty(it.key());
        QLabel *mark = it.value();
        mark->setText(changed ? QStringLiteral("●") : QStringLiteral("›"));
        mark->setObjectName(changed ? QStringLiteral("settings-dirty-dot") : QStringLiteral("settings-chevron"));
        mark->setStyleSheet(changed ? QStringLiteral("color: %1; font-size: 7pt;").arg(accent) : QString());
    }
}

void RoomSettingsPage::rebuildSearchResults()
{
    QLayout *layout = m_results->layout();
    clearLayout(layout);
    const QString query = m_query.trimmed().toLower();
    if (query.isEmpty())
        return;
    int found = 0;
    for (const SettingsSearchEntry &entry : settingsSearchEntries()) {
        const QString title = entry.untranslated ? entry.title : tr_(entry.title);
        const QString sectionTitle = tr_(findSettingsSection(entry.section)->title);
        const QString haystack = (title + u' ' + entry.keywords + u' ' + sectionTitle).toLower();
        if (!haystack.contains(query))
            continue;
        auto *result = new QPushButton(title + u'\n' + sectionTitle + QStringLiteral("  ›"), m_results);
        result->setObjectName(QStringLiteral("settings-result"));
        result->setProperty("title", title);
        result->setFlat(true);
        connect(result, &QPushButton::clicked, this, [this, section = entry.section] {
            setFocus();
            m_search->clear();
            select(section);
        });
        layout->addWidget(result);
        ++found;
    }
    if (found == 0)
        layout->addWidget(label(tr_(QStringLiteral("没有匹配的设置，试试“语音”或“密钥”。")), 12, m_results));
    showItems(layout);
}

QStringList RoomSettingsPage::searchResults() const
{
    QStringList titles;
    if (m_results->isHidden())
        return titles;
    for (int i = 0; i < m_results->layout()->count(); ++i) {
        QWidget *widget = m_results->layout()->itemAt(i)->widget();
        if (widget && widget->objectName() == u"settings-result")
            titles.append(widget->property("title").toString());
    }
    return titles;
}

QStringList RoomSettingsPage::sideListKeys() const
{
    QStringList keys;
    for (const SettingsSection &section : settingsSections()) {
        if (!m_sideEntries.value(section.key)->isHidden())
            keys.append(section.key);
    }
    return keys;
}

void RoomSettingsPage::buildSummary()
{
    QLayout *layout = m_summary->layout();
    QFrame *room = card(m_summary, 22);
    room->layout()->addWidget(label(tr_(QStringLiteral("当前房间")), 13, room, true));
    for (const QString &title : {QStringLiteral("聊天模型"), QStringLiteral("语音朗读"), QStringLiteral("长期记忆")}) {
        room->layout()->addWidget(label(tr_(title), 12, room));
        QLabel *shown = label({}, 11, room);
        shown->setObjectName(QStringLiteral("settings-summary-value"));
        room->layout()->addWidget(shown);
        m_summaryValues.append(shown);
    }
    layout->addWidget(room);
    QFrame *reminder = card(m_summary, 22);
    reminder->layout()->addWidget(label(QStringLiteral("A LITTLE REMINDER"), 10, reminder));
    QLabel *verse = label(tr_(QStringLiteral("先聊起来，")) + u'\n' + tr_(QStringLiteral("再慢慢变成你的房间。")), 22, reminder);
    QFont serif = verse->font();
    serif.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("serif")});
    verse->setFont(serif);
    reminder->layout()->addWidget(verse);
    reminder->layout()->addWidget(label(QStringLiteral("大部分选项保持默认就好，之后随时可以回来调整。"), 12, reminder));
    layout->addWidget(reminder);
    QFrame *data = card(m_summary, 22);
    data->layout()->addWidget(label(tr_(QStringLiteral("数据存在哪里？")), 13, data, true));
    data->layout()->addWidget(label(QStringLiteral("密钥保存在系统安全存储；接口与知识库保存在此设备。记忆、日记和日记人设在登录后使用网站账号数据。"),
                                    12, data));
    layout->addWidget(data);
    updateSummary();
}

// The summary reads what is stored, never the form.
void RoomSettingsPage::updateSummary()
{
    const core::RoomSettings &stored = m_controller.settings();
    const bool localMemory = !m_controller.account() || m_controller.workspace().memorySource() == u"local";
    const QStringList values = {
        stored.model.isEmpty() ? QStringLiteral("待配置") : stored.model,
        stored.speak ? stored.voice : QStringLiteral("先用文字，也很好"),
        localMemory ? QStringLiteral("本机记忆") : QStringLiteral("账号私有记忆"),
    };
    for (int i = 0; i < m_summaryValues.size(); ++i)
        m_summaryValues.at(i)->setText(values.at(i));
}

void RoomSettingsPage::refresh()
{
    const bool dirty = m_form->dirty();
    const bool overview = m_section == u"overview";
    const bool searching = !m_query.trimmed().isEmpty();
    const bool wide = width() == 0 || width() > 860;
    const int side = wide ? 32 : 14;
    m_bodyRow->setContentsMargins(side, 8, side, 32);

    m_toolbar->setVisible(!m_guided);
    m_back->setEnabled(!m_busy);
    m_allSettings->setVisible(!overview);
    m_progress->setVisible(m_busy);
    m_side->setVisible(wide && !m_guided);
    m_sideOverview->setChecked(overview);
    const QString sideQuery = m_query.toLower();
    for (const SettingsSection &section : settingsSections()) {
        QPushButton *entry = m_sideEntries.value(section.key);
        entry->setVisible((section.title + u' ' + section.key).toLower().contains(sideQuery));
        entry->setChecked(m_section == section.key);
    }
    m_status->setText(m_form->message());
    m_status->setVisible(!m_form->message().isEmpty());
    m_results->setVisible(searching);
    m_overview->setVisible(overview && !searching);
    if (overview)
        updateOverviewMarks();
    m_guidedHead->setVisible(m_guided);
    m_sectionHead->setVisible(!overview);
    if (const SettingsSection *section = findSettingsSection(m_section))
        m_sectionTitle->setText(tr_(section->title));
    for (auto it = m_cardByKey.cbegin(); it != m_cardByKey.cend(); ++it)
        it.value()->setVisible(it.key() == m_section);
    m_summaryBlock->setVisible(!m_guided);

    m_footer->setVisible(!m_guided && (!overview || dirty));
    m_saveState->setText(dirty ? tr_(QStringLiteral("未保存")) : tr_(QStringLiteral("已保存")));
    m_revert->setEnabled(dirty && !m_busy);
    m_save->setEnabled(dirty && !m_busy);
    m_save->setText(m_busy ? tr_(QStringLiteral("保存中…")) : tr_(QStringLiteral("保存修改")));

    m_setupFooter->setVisible(m_guided);
    m_stepText->setText(tr_(QStringLiteral("第 {step} / 3 步")).replace(QStringLiteral("{step}"), QString::number(m_step)));
    m_stepBack->setVisible(m_step >= 2);
    m_stepBack->setEnabled(!m_busy);
    m_stepNext->setVisible(m_step == 2);
    const bool ready = m_form->setupReady();
    m_stepNext->setEnabled(!m_busy && ready);
    m_stepSave->setVisible(m_step == 3);
    m_stepSave->setEnabled(!m_busy && ready);
    m_stepSave->setText(m_form->connectionStatus() == u"连接测试通过" ? tr_(QStringLiteral("保存，去说第一句话"))
                                                                  : tr_(QStringLiteral("跳过测试并保存")));
    m_controls->setBusy(m_busy);
    m_controls->refresh();
}

void RoomSettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void RoomSettingsPage::select(const QString &key)
{
    m_section = key;
    if (key == u"overview")
        m_guided = false;
    else if (findSettingsSection(key)) {
        m_opened.insert(key);
        sectionCard(key);
    }
    m_form->setMessage({});
    refresh();
    m_scroll->verticalScrollBar()->setValue(0);
}

void RoomSettingsPage::startGuidedSetup()
{
    select(QStringLiteral("llm"));
    m_guided = true;
    m_step = 1;
    refresh();
}

void RoomSettingsPage::setupStep(int step)
{
    m_step = std::clamp(step, 1, 3);
    m_form->setMessage({});
    refresh();
    m_scroll->verticalScrollBar()->setValue(0);
}

void RoomSettingsPage::setQuery(const QString &query)
{
    m_search->setText(query);
}

QCoro::Task<void> RoomSettingsPage::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy)
        co_return;
    QPointer<RoomSettingsPage> page(this);
    m_busy = true;
    refresh();
    QString failure;
    try {
        co_await action();
    } catch (const core::ApiFailure &error) {
        failure = error.message();
    } catch (const core::FormatError &error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("操作失败，请检查配置与网络后重试");
    }
    if (!page)
        co_return;
    m_busy = false;
    if (!failure.isEmpty())
        m_form->setMessage(failure);
    refresh();
}

QCoro::Task<bool> RoomSettingsPage::confirmLeave()
{
    if (!m_form->dirty())
        co_return true;
    QPointer<RoomSettingsPage> page(this);
    const LeaveQuestion question = askLeave(this);
    std::shared_ptr<core::Gate> gate = question.gate;
    co_await *gate;
    if (!page)
        co_return false;
    const LeaveAnswer answer = *question.answer;
    if (answer == LeaveAnswer::Save) {
        const bool saved = co_await m_form->save();
        co_return saved;
    }
    co_return answer == LeaveAnswer::Discard;
}

QCoro::Task<void> RoomSettingsPage::leave(bool returnToRoom)
{
    if (m_busy)
        co_return;
    QPointer<RoomSettingsPage> page(this);
    const bool yes = co_await confirmLeave();
    if (!yes || !page)
        co_return;
    m_leaving = true;
    closePage(returnToRoom);
}

bool RoomSettingsPage::handleBack()
{
    if (m_leaving || (m_section == u"overview" && !m_form->dirty()))
        return true;
    if (m_section == u"overview")
        core::runDetached(leave(), {});
    else
        select(QStringLiteral("overview"));
    return false;
}

void RoomSettingsPage::closePage(bool returnToRoom)
{
    if (m_arguments.close)
        m_arguments.close(returnToRoom);
}

void RoomSettingsPage::controllerChanged()
{
    const std::optional<core::Account> &account = m_controller.account();
    const std::optional<QString> cookie = m_controller.siteClient().cookie();
    const QString sessionKey = (account ? account->id : QString()) + u'|' + cookie.value_or(QString()) + u'|'
                               + (m_controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false"));
    // Only compared, never shown or stored: it holds the session cookie.
    m_sessionKey = sessionKey;
    QString scope;
    try {
        scope = m_controller.scope();
    } catch (...) {
    }
    if (scope != m_scope) {
        m_scope = scope;
        rebuildScopeBound();
    }
    updateSummary();
    refresh();
}

} // namespace settings
