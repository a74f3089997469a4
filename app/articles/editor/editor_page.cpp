/*
 * Builds the article form once and keeps it in step with a NativeArticleEditor, which holds the
 * article's state. Edits go from the fields through fieldEdited or change() into the editor; its
 * changed signal comes back to changed(), which copies the field texts, schedules the preview and
 * refreshes the rest. setRoute swaps the editor and keeps the widgets, so handlers read m_editor
 * when they run. Dialogs, pickers, saving and navigation are coroutines started through detach,
 * and since the page or its editor can go away while they wait, guarded pointers are checked
 * before the page is used again.
 */
#include "articles/editor/editor_page.h"

#include "articles/articles_logging.h"
#include "articles/editor/editor_asset_insertion.h"
#include "articles/editor/editor_body_field.h"
#include "articles/editor/editor_cover_card.h"
#include "articles/editor/editor_embed_dialog.h"
#include "articles/editor/editor_leave_question.h"
#include "articles/editor/editor_section.h"
#include "articles/editor/editor_toolbar.h"
#include "articles/editor/native_article_editor.h"
#include "asset_library/asset_picker.h"
#include "asset_library/native_asset_records.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "room_engine/room_controller.h"
#include "site_shell/frame/content_page_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace articles {

namespace {

// Both limits count UTF-16 units, as QLineEdit and QString do: a character outside the basic plane
// uses two.
constexpr int kTitleLimit = 180;
constexpr int kExcerptLimit = 200;
constexpr int kBodyLines = 22;
constexpr int kExcerptLines = 3;

// Starts a task nobody waits for. An exception that escapes it is written to the log, so a task
// that must tell the user catches the failure itself, as discard() does for ApiFailure.
void detach(QCoro::Task<void> task)
{
    core::runDetached(std::move(task), [](std::exception_ptr failure) {
        core::logFailure(lcArticles(), QtWarningMsg, "article editor task failed", failure);
    });
}

// Parameters are taken by value because they must move into the coroutine frame, which outlives
// the call; references would dangle once releaseEditor returns.
QCoro::Task<void> finishSaving(std::unique_ptr<NativeArticleEditor> editor, QCoro::Task<bool> saving)
{
    // The editor is disposed already; it only has to live until its write has ended.
    co_await std::move(saving);
}

// The holder becomes the field's parent, and placeBodyArea relies on that: it hides the body
// together with its label through parentWidget().
QWidget *labelled(const QString &label, QWidget *field)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new site_shell::SiteLabel(label, site_shell::SiteLabel::Tone::Muted, 13));
    layout->addWidget(field);
    return holder;
}

// Uses the field's font at the time of the call. With a line spacing of 20, three lines give 20 *
// 3 + 16 = 76.
int linesHigh(const QWidget *field, int lines)
{
    return field->fontMetrics().lineSpacing() * lines + 16;
}

void setComboItems(QComboBox *combo, const QStringList &items)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(items);
}

void setComboIndex(QComboBox *combo, int index)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

} // namespace

// The order matters: the toolbar, body and shell must exist before makeEditor, whose first
// changed() writes to all of them.
EditorPage::EditorPage(room_engine::RoomController &controller, Arguments arguments, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("editor-page"));
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, [this] {
        // exchange empties the pending value as it is shown, so a later timeout cannot show it
        // twice.
        if (m_pendingPreview)
            m_preview->setValue(*std::exchange(m_pendingPreview, std::nullopt));
    });

    // Hidden here because refresh() hands it to the shell only when the user is signed in and the
    // article is loaded.
    m_toolbar = new EditorToolbar(this);
    m_toolbar->hide();
    connect(m_toolbar, &EditorToolbar::viewPicked, this, &EditorPage::chooseView);
    connect(m_toolbar, &EditorToolbar::formatPicked, this, &EditorPage::format);
    connect(m_toolbar, &EditorToolbar::snippetPicked, this, &EditorPage::insertSnippet);
    connect(m_toolbar, &EditorToolbar::embedPicked, this, [this](bool iframe) { detach(embed(iframe)); });
    connect(m_toolbar, &EditorToolbar::assetPicked, this, [this] { detach(pickAsset(false)); });

    QWidget *body = buildBody();
    site_shell::ContentPageShellConfig config;
    const bool existing = !QUrlQuery(QUrl(m_arguments.route).query()).queryItemValue(QStringLiteral("id")).isEmpty();
    config.title = existing ? QStringLiteral("编辑文章") : QStringLiteral("创作文章");
    config.onNavigate = [this](const QString &path) { detach(go(path)); };
    // Reads m_editor when retry is pressed, so after setRoute it reloads the current article.
    config.onRetry = [this]() -> QCoro::Task<void> { return m_editor->initialize(); };
    config.maxWidth = 1200;
    config.routeName = QStringLiteral("/editor");
    config.busy = true;
    m_shell = new site_shell::ContentPageShell(config, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);

    makeEditor(m_arguments.route);
}

EditorPage::~EditorPage()
{
    releaseEditor(true);
}

// changed() runs before initialize so that the widgets drop the previous article's values at once,
// and the signal is connected first so that no update from loading is missed.
void EditorPage::makeEditor(const QString &route)
{
    m_editor = std::make_unique<NativeArticleEditor>(m_controller, route);
    connect(m_editor.get(), &NativeArticleEditor::changed, this, &EditorPage::changed);
    changed();
    detach(m_editor->initialize());
}

void EditorPage::releaseEditor(bool keepDraft)
{
    if (!m_editor)
        return;
    // Cut off first, because saveDraft and dispose could emit changed, and changed() would then
    // use m_editor, which is null from the next line on.
    disconnect(m_editor.get(), nullptr, this, nullptr);
    std::unique_ptr<NativeArticleEditor> editor = std::move(m_editor);
    if (keepDraft && editor->isDirty()) {
        // The write starts before dispose, and the task and the editor then travel together to
        // finishSaving; destroying the editor here would pull it from under the running write.
        QCoro::Task<bool> saving = editor->saveDraft();
        editor->dispose();
        detach(finishSaving(std::move(editor), std::move(saving)));
        return;
    }
    editor->dispose();
}

void EditorPage::setRoute(const QString &route)
{
    if (route == m_arguments.route)
        return;
    m_arguments.route = route;
    releaseEditor(false);
    makeEditor(route);
}

QWidget *EditorPage::buildBody()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("editor-column"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_heading = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Ink, 28, QFont::DemiBold);
    m_heading->setObjectName(QStringLiteral("editor-heading"));
    layout->addWidget(m_heading);

    auto *prompt = new QWidget;
    auto *promptLayout = new QVBoxLayout(prompt);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    promptLayout->setSpacing(12);
    auto *promptText = new site_shell::SiteLabel(QStringLiteral("登录后可以创作和编辑自己的文章"),
                                                 site_shell::SiteLabel::Tone::Ink, 15);
    promptText->setWordWrap(true);
    promptLayout->addWidget(promptText);
    QPushButton *signIn = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("去登录")), "editor-sign-in", nullptr);
    connect(signIn, &QPushButton::clicked, this, [this] { detach(this->signIn()); });
    promptLayout->addWidget(signIn, 0, Qt::AlignLeft);
    m_signIn = new core::SiteCard(prompt, 22);
    m_signIn->setObjectName(QStringLiteral("editor-sign-in-card"));
    layout->addWidget(m_signIn);

    m_form = buildForm();
    layout->addWidget(m_form);
    return column;
}

QWidget *EditorPage::buildForm()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("editor-form"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("editor-title"));
    m_title->setMaxLength(kTitleLimit);
    // textChanged also fires when syncField sets the text; fieldEdited filters that out through
    // m_syncing.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) { fieldEdited("title", text); });
    layout->addWidget(labelled(QStringLiteral("标题"), m_title));

    auto *info = new QWidget;
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 8, 0, 0);
    infoLayout->setSpacing(12);
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("editor-category"));
    // activated fires for picks by the user and not for setCurrentIndex, so refresh() can move the
    // index without changing the article.
    connect(m_category, &QComboBox::activated, this, [this](int index) {
        m_editor->change(QStringLiteral("category"), core::Json(core::toUtf8(m_category->itemText(index))));
    });
    infoLayout->addWidget(labelled(QStringLiteral("分类"), m_category));
    m_readTime = new QLineEdit;
    m_readTime->setObjectName(QStringLiteral("editor-read_time"));
    connect(m_readTime, &QLineEdit::textChanged, this, [this](const QString &text) { fieldEdited("read_time", text); });
    infoLayout->addWidget(labelled(QStringLiteral("阅读时长"), m_readTime));
    m_format = new QComboBox;
    m_format->setObjectName(QStringLiteral("editor-content_format"));
    m_format->addItem(QStringLiteral("Markdown"), QStringLiteral("markdown"));
    m_format->addItem(QStringLiteral("HTML"), QStringLiteral("html"));
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        m_editor->change(QStringLiteral("content_format"), core::Json(core::toUtf8(m_format->itemData(index).toString())));
    });
    infoLayout->addWidget(labelled(QStringLiteral("正文格式"), m_format));
    m_status = new QComboBox;
    m_status->setObjectName(QStringLiteral("editor-status"));
    // The stored value is the item data, because the label is translated.
    m_status->addItem(core::siteTranslate(this, QStringLiteral("已发布")), QStringLiteral("published"));
    m_status->addItem(core::siteTranslate(this, QStringLiteral("站点草稿")), QStringLiteral("draft"));
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        m_editor->change(QStringLiteral("status"), core::Json(core::toUtf8(m_status->itemData(index).toString())));
    });
    m_statusRow = labelled(QStringLiteral("发布状态"), m_status);
    infoLayout->addWidget(m_statusRow);
    m_cover = new EditorCoverCard;
    connect(m_cover, &EditorCoverCard::pickRequested, this, [this] { detach(pickAsset(true)); });
    // Address and asset id are cleared together, as pickAsset sets them together, so neither is
    // left pointing to the old picture.
    connect(m_cover, &EditorCoverCard::removeRequested, this, [this] {
        m_editor->change(QStringLiteral("cover_image"), nullptr);
        m_editor->change(QStringLiteral("cover_image_asset_id"), nullptr);
    });
    infoLayout->addWidget(m_cover);
    m_excerpt = new QPlainTextEdit;
    m_excerpt->setObjectName(QStringLiteral("editor-excerpt"));
    m_excerpt->setTabChangesFocus(true);
    m_excerpt->setFixedHeight(linesHigh(m_excerpt, kExcerptLines));
    connect(m_excerpt, &QPlainTextEdit::textChanged, this, [this] {
        QString text = plainTextOf(*m_excerpt);
        // QPlainTextEdit has no length limit of its own, so overlong text is cut back in the
        // field. The handler returns without reporting it, so the long text never reaches the
        // editor from here.
        if (text.size() > kExcerptLimit) {
            setTextKeepingSelection(*m_excerpt, core::leftUtf16(text, kExcerptLimit));
            return;
        }
        fieldEdited("excerpt", text);
    });
    infoLayout->addWidget(labelled(QStringLiteral("摘要"), m_excerpt));
    m_summarize = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("自动生成摘要")), "editor-summarize", "outlined");
    connect(m_summarize, &QPushButton::clicked, this, [this] { detach(m_editor->summarize()); });
    infoLayout->addWidget(m_summarize, 0, Qt::AlignLeft);
    m_summaryNotice = new QLabel;
    m_summaryNotice->setObjectName(QStringLiteral("editor-summary-notice"));
    m_summaryNotice->setWordWrap(true);
    infoLayout->addWidget(m_summaryNotice);
    m_info = new EditorSection(QStringLiteral("文章信息"), QStringLiteral("分类、封面与摘要"), info);
    m_info->setObjectName(QStringLiteral("editor-info"));
    layout->addWidget(m_info);

    layout->addWidget(buildBodyArea());
    m_count = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 13);
    m_count->setObjectName(QStringLiteral("editor-count"));
    m_count->setTranslate(false);
    layout->addWidget(m_count);
    layout->addWidget(buildGuide());
    layout->addWidget(buildButtons());
    return form;
}

// A QBoxLayout rather than a fixed row or column, since placeBodyArea turns its direction to put
// field and preview side by side or one above the other.
QWidget *EditorPage::buildBodyArea()
{
    m_bodyArea = new QWidget;
    m_bodyArea->setObjectName(QStringLiteral("editor-body-area"));
    m_bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_bodyArea);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(18);
    m_body = new EditorBodyField;
    m_body->setFixedHeight(linesHigh(m_body, kBodyLines));
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { fieldEdited("content", m_body->text()); });
    connect(m_body, &EditorBodyField::formatShortcut, this, &EditorPage::format);
    connect(m_body, &EditorBodyField::snippetShortcut, this, &EditorPage::insertSnippet);
    QWidget *field = labelled(QStringLiteral("文章正文"), m_body);
    field->setObjectName(QStringLiteral("editor-body-holder"));
    m_bodyLayout->addWidget(field, 1, Qt::AlignTop);

    // The room's site from the start, so the first preview after loading is not a site change.
    EditorPreviewValue start;
    start.site = m_controller.settings().siteUrl;
    m_preview = new EditorPreviewCard(start, [this](const QString &link) { detach(go(link)); });
    m_bodyLayout->addWidget(m_preview, 1, Qt::AlignTop);
    // Side by side depends on the area's own width, which eventFilter watches from here on.
    m_bodyArea->installEventFilter(this);
    return m_bodyArea;
}

QWidget *EditorPage::buildGuide()
{
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(14);
    for (const EditorContentBlock &block : editorContentBlocks()) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("editor-guide-row"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->addWidget(new site_shell::SiteLabel(block.name, site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold));
        auto *code = new QLabel(block.text);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        code->setWordWrap(true);
        code->setFont(QFont(QStringLiteral("monospace")));
        texts->addWidget(code);
        rowLayout->addLayout(texts, 1);
        QPushButton *insert = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("插入示例")), "editor-guide-insert", "outlined");
        insert->setProperty("editorBlock", block.name);
        const QString text = block.text;
        // The sample goes in as Markdown text just as listed, with blank lines around it wherever
        // the cursor is; a selection is replaced by it.
        connect(insert, &QPushButton::clicked, this, [this, text] {
            BodyInsertion insertion;
            insertion.text = QStringLiteral("\n\n") + text + QStringLiteral("\n\n");
            this->insert(insertion);
        });
        rowLayout->addWidget(insert, 0, Qt::AlignTop);
        layout->addWidget(row);
    }
    m_guide = new EditorSection(QStringLiteral("Markdown 语法指南"), QString(), rows);
    m_guide->setObjectName(QStringLiteral("editor-guide"));
    return m_guide;
}

QWidget *EditorPage::buildButtons()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_submit = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("发布文章")), "editor-submit", nullptr);
    connect(m_submit, &QPushButton::clicked, this, [this] { detach(submit()); });
    m_saveDraft = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("保存本机草稿")), "editor-save-draft", "outlined");
    connect(m_saveDraft, &QPushButton::clicked, this, [this] {
        // The pointer is a parameter and not a capture: parameters are copied into the coroutine
        // frame, while captures would be gone with the temporary lambda once the coroutine is
        // suspended.
        detach([](QPointer<NativeArticleEditor> editor) -> QCoro::Task<void> {
            if (editor)
                co_await editor->saveDraft();
        }(m_editor.get()));
    });
    m_discard = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("恢复站点内容")), "editor-discard", "outlined");
    connect(m_discard, &QPushButton::clicked, this, [this] { detach(discard()); });
    m_cancel = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("取消")), "editor-cancel", "text");
    connect(m_cancel, &QPushButton::clicked, this, [this] { detach(go(QStringLiteral("/stage"))); });
    layout->addWidget(m_submit);
    layout->addWidget(m_saveDraft);
    layout->addWidget(m_discard);
    layout->addWidget(m_cancel);
    layout->addStretch(1);
    return row;
}

// An account whose session has expired counts as signed out, which hides the form.
bool EditorPage::signedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

// An empty format means Markdown, so callers can compare without a case for a missing value.
QString EditorPage::bodyFormat() const
{
    const QString format = m_editor->fieldText("content_format");
    return format.isEmpty() ? QStringLiteral("markdown") : format;
}

// Until a view is picked the window's width decides, so resizing the window switches between split
// and write; a picked view stays.
QString EditorPage::view() const
{
    if (m_chosenView)
        return *m_chosenView;
    return window()->width() > kSplitWidth ? QStringLiteral("split") : QStringLiteral("write");
}

void EditorPage::chooseView(const QString &view)
{
    m_chosenView = view;
    // Shows pending text at once, so that a view opened just after typing is not behind by the
    // preview delay.
    updatePreview(true);
    refresh();
}

// Lets through only edits made in the page. Texts set by syncField are ignored, as are changes
// while the editor loads or saves, and a text equal to the stored one is not reported, so change()
// is not called for nothing.
void EditorPage::fieldEdited(const char *key, const QString &text)
{
    if (m_syncing || !m_editor || m_editor->isLoading() || m_editor->isSaving())
        return;
    if (text != m_editor->fieldText(key))
        m_editor->change(QString::fromLatin1(key), core::Json(core::toUtf8(text)));
}

// Replaces the text only when it differs, because setting it would disturb the cursor and the
// selection even for the same text. A line edit gets its cursor back within the new length:
// position 12 in a new text of 5 becomes 5. The last branch takes any other key as the body.
void EditorPage::syncField(const char *key, const QString &text)
{
    if (!strcmp(key, "title") || !strcmp(key, "read_time")) {
        QLineEdit *field = !strcmp(key, "title") ? m_title : m_readTime;
        if (field->text() != text) {
            const int cursor = std::min(field->cursorPosition(), int(text.size()));
            field->setText(text);
            field->setCursorPosition(cursor);
        }
    } else if (!strcmp(key, "excerpt")) {
        if (plainTextOf(*m_excerpt) != text)
            setTextKeepingSelection(*m_excerpt, text);
    } else if (m_body->text() != text) {
        setTextKeepingSelection(*m_body, text);
    }
}

void EditorPage::changed()
{
    // Without the flag each field set here would report its text back as an edit, and the editor
    // could emit changed again in the middle of the loop.
    m_syncing = true;
    for (const char *key : {"title", "read_time", "excerpt", "content"})
        syncField(key, m_editor->fieldText(key));
    m_syncing = false;
    updatePreview();
    refresh();
}

// Reads the editor's fields and not the widgets, so the preview shows the stored content; a null
// format counts as Markdown.
EditorPreviewValue EditorPage::previewValue() const
{
    EditorPreviewValue value;
    value.content = m_editor->fieldText("content");
    value.cookie = m_controller.siteClient().cookie();
    const core::Json &format = m_editor->fields()["content_format"];
    value.format = format.is_null() ? QStringLiteral("markdown") : m_editor->fieldText("content_format");
    value.site = m_controller.settings().siteUrl;
    return value;
}

// Restarting the timer on each call puts the preview off until changes pause for kPreviewDelayMs.
// A value equal to the shown one cancels the pending update as well, for instance when typed text
// is deleted again before the delay is over.
void EditorPage::updatePreview(bool immediately)
{
    m_previewTimer->stop();
    EditorPreviewValue value = previewValue();
    if (immediately) {
        m_pendingPreview.reset();
        m_preview->setValue(value);
        return;
    }
    if (value == m_preview->value()) {
        m_pendingPreview.reset();
        return;
    }
    m_pendingPreview = std::move(value);
    m_previewTimer->start();
}

void EditorPage::refresh()
{
    const bool signedIn = this->signedIn();
    const bool loading = m_editor->isLoading();
    const bool saving = m_editor->isSaving();
    const bool summarizing = m_editor->isSummarizing();
    const bool existing = !m_editor->id().isEmpty();

    const std::tuple<bool, QString, QString, bool> frame{loading, m_editor->error(), m_editor->notice(),
                                                         signedIn && !loading};
    // The shell is told only about the parts that changed; on the first run nothing was shown
    // before, so it gets all four. m_shown is stored before the calls, so a refresh that one of
    // them triggers compares with the new values.
    if (m_shown != frame) {
        const auto previous = m_shown;
        m_shown = frame;
        if (!previous || std::get<0>(*previous) != loading)
            m_shell->setBusy(loading);
        if (!previous || std::get<1>(*previous) != std::get<1>(frame))
            m_shell->setError(std::get<1>(frame));
        if (!previous || std::get<2>(*previous) != std::get<2>(frame))
            m_shell->setNotice(std::get<2>(frame));
        if (!previous || std::get<3>(*previous) != std::get<3>(frame))
            m_shell->setToolbar(std::get<3>(frame) ? m_toolbar : nullptr);
    }

    m_heading->setSourceText(existing ? QStringLiteral("编辑文章") : QStringLiteral("写下新的创作"));
    m_signIn->setVisible(!signedIn);
    // An error without categories hides the form; once categories are there, an error leaves it up
    // with the text in view.
    const bool showForm = signedIn && !loading && !(!m_editor->error().isEmpty() && m_editor->categories().empty());
    m_form->setVisible(showForm);
    const bool assets = bool(asset_library::assetPicker(this));
    m_toolbar->setView(view());
    m_toolbar->setSaving(saving);
    m_toolbar->setAssetsAvailable(assets);
    if (!showForm)
        return;

    // Mirrors fieldEdited, which drops edits while loading or saving: an enabled field would
    // accept text that never reaches the editor.
    const bool editable = !loading && !saving;
    for (QWidget *field : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_readTime),
                           static_cast<QWidget *>(m_excerpt), static_cast<QWidget *>(m_body)})
        field->setEnabled(editable);

    QStringList categories;
    for (const core::Json &category : m_editor->allowedCategories())
        categories.append(core::jsonText(category, "name"));
    if (categories != m_shownCategories) {
        m_shownCategories = categories;
        setComboItems(m_category, categories);
    }
    // indexOf gives -1 for a category outside the allowed list, which leaves the box without a
    // choice instead of showing a wrong one.
    setComboIndex(m_category, int(categories.indexOf(m_editor->fieldText("category"))));
    setComboIndex(m_format, m_format->findData(bodyFormat() == u"html" ? QStringLiteral("html") : QStringLiteral("markdown")));
    setComboIndex(m_status, m_status->findData(m_editor->fieldText("status")));
    m_statusRow->setVisible(m_editor->isModerator() && existing);
    for (QComboBox *picker : {m_category, m_format, m_status})
        picker->setEnabled(!saving);

    m_cover->setCover(m_editor->fieldText("cover_image"), m_controller.settings().siteUrl,
                      m_controller.siteClient().cookie());
    m_cover->setPickAvailable(assets);
    m_cover->setEnabledActions(!saving);

    m_summarize->setText(core::siteTranslate(this, summarizing ? QStringLiteral("正在生成…") : QStringLiteral("自动生成摘要")));
    m_summarize->setEnabled(!summarizing && !saving);
    m_summaryNotice->setText(m_editor->summaryNotice());
    m_summaryNotice->setVisible(!m_editor->summaryNotice().isEmpty());

    m_body->setListContinuation(bodyFormat() == u"markdown");
    m_count->setSourceText(core::siteTr(
        this, QStringLiteral("nativeEditorCharacters"),
        {.params = {{QStringLiteral("count"), QVariant::fromValue(core::codePointCount(m_body->text()))}}}));

    m_submit->setText(core::siteTranslate(
        this, saving ? QStringLiteral("正在保存…") : existing ? QStringLiteral("保存更新") : QStringLiteral("发布文章")));
    m_submit->setEnabled(!saving && !summarizing);
    m_discard->setEnabled(m_editor->isDirty());
    placeBodyArea();
}

// Two widths play a part: view() goes by the window unless a view was picked, while side by side
// also needs the area itself to be at least kSplitWidth wide. A split view in a narrower area
// therefore shows both parts, one above the other.
void EditorPage::placeBodyArea()
{
    const QString view = this->view();
    m_sideBySide = view == u"split" && m_bodyArea->width() >= kSplitWidth;
    m_bodyLayout->setDirection(m_sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_body->parentWidget()->setVisible(view != u"preview");
    m_preview->setVisible(view != u"write");
    m_preview->setBoxed(m_sideBySide);
}

void EditorPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive while there is no editor, such as before the constructor has made one.
    if (m_editor) {
        m_toolbar->setView(view());
        placeBodyArea();
    }
}

bool EditorPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bodyArea && event->type() == QEvent::Resize && m_editor) {
        // Only a change of arrangement needs a new layout pass, so a resize that stays on the same
        // side of kSplitWidth does nothing.
        const bool side = view() == u"split" && m_bodyArea->width() >= kSplitWidth;
        if (side != m_sideBySide)
            // After the resize: the layout is being applied right now.
            QTimer::singleShot(0, this, [this] { placeBodyArea(); });
    }
    return QWidget::eventFilter(watched, event);
}

void EditorPage::insert(const BodyInsertion &insertion)
{
    m_body->apply(applyInsertion(m_body->value(), insertion));
    // If apply() has already set off textChanged, the text equals the stored one and this call
    // does nothing.
    fieldEdited("content", m_body->text());
    // The preview view hides the body field, so the page switches to writing before the field
    // takes the focus.
    if (view() == u"preview") {
        m_chosenView = QStringLiteral("write");
        refresh();
    }
    m_body->setFocus();
}

void EditorPage::insertBlock(const QString &prefix, const QString &placeholder)
{
    insert(blockInsertion(m_body->value(), prefix, placeholder));
}

void EditorPage::insertSnippet(const QString &name)
{
    if (const std::optional<BodyInsertion> insertion = snippetInsertion(m_body->value(), name, bodyFormat()))
        insert(*insertion);
}

void EditorPage::format(const QString &label)
{
    const std::optional<BodyInsertion> insertion =
        formatInsertion(m_body->value(), label, bodyFormat(), [this](const QString &text) { return core::siteTranslate(this, text); });
    if (insertion)
        insert(*insertion);
}

QCoro::Task<void> EditorPage::embed(bool iframe)
{
    QPointer<EditorPage> self(this);
    const std::optional<QString> directive = co_await EditorEmbedDialog::ask(this, iframe);
    // The page may have been destroyed while the dialog was open, so self is tested before any
    // member is used.
    if (!self || !directive)
        co_return;
    BodyInsertion insertion;
    insertion.text = *directive;
    insert(insertion);
}

QCoro::Task<void> EditorPage::pickAsset(bool cover)
{
    const asset_library::AssetPicker picker = asset_library::assetPicker(this);
    if (!picker)
        co_return;
    QPointer<EditorPage> self(this);
    // The editor and its asset scope are remembered before the wait, so that the choice can be
    // matched afterwards with what the page shows then.
    QPointer<NativeArticleEditor> editor = m_editor.get();
    const QString scope = m_editor->assets().scope();
    asset_library::AssetPickRequest request;
    request.context = this;
    request.imagesOnly = cover;
    // Holds the guarded pointer, so a call that comes after the page is gone does nothing.
    request.navigate = [self](const QString &path) {
        if (self)
            detach(self->go(path));
    };
    const std::optional<core::Json> asset = co_await picker(std::move(request));
    // An asset of another account or site, or for an editor the page no longer shows, is dropped.
    if (!self || !editor || editor != self->m_editor.get() || !asset || editor->assets().scope() != scope)
        co_return;
    if (cover) {
        editor->change(QStringLiteral("cover_image"), core::Json(core::toUtf8(asset_library::nativeAssetUrl(*asset, true))));
        editor->change(QStringLiteral("cover_image_asset_id"), core::jsonMember(*asset, "id"));
        co_return;
    }
    BodyInsertion insertion;
    insertion.text = assetInsertionText(*asset, bodyFormat());
    insert(insertion);
}

QCoro::Task<void> EditorPage::go(QString path)
{
    // One departure at a time: while the question is open, or once the page is leaving, further
    // requests are dropped.
    if (m_leaving || m_asking)
        co_return;
    QPointer<EditorPage> self(this);
    if (m_editor->isDirty()) {
        m_asking = true;
        const bool leave = co_await askToLeaveEditor(this);
        if (!self)
            co_return;
        m_asking = false;
        if (!leave)
            co_return;
        // Read after the question, since setRoute may have replaced the editor meanwhile.
        QPointer<NativeArticleEditor> editor = m_editor.get();
        const bool saved = co_await editor->saveDraft();
        // A draft that could not be saved keeps the user on the page with the text.
        if (!self || !saved)
            co_return;
    }
    // Set before onNavigate, so that canLeave() answers true if navigation asks it, and no second
    // question appears.
    m_leaving = true;
    if (m_arguments.onNavigate)
        m_arguments.onNavigate(path);
}

// Cannot wait for an answer, so for unsaved edits it says no at once and starts go(), which
// navigates to /stage later if the user agrees.
bool EditorPage::canLeave()
{
    if (m_leaving || !m_editor->isDirty())
        return true;
    detach(go(QStringLiteral("/stage")));
    return false;
}

QCoro::Task<void> EditorPage::signIn()
{
    core::AppContext *context = core::AppContext::of(this);
    if (!context || !context->showSiteLogin)
        co_return;
    QPointer<EditorPage> self(this);
    co_await context->showSiteLogin(this);
    if (!self)
        co_return;
    co_await m_editor->initialize();
}

QCoro::Task<void> EditorPage::submit()
{
    QPointer<EditorPage> self(this);
    QPointer<NativeArticleEditor> editor = m_editor.get();
    const std::optional<core::Json> reply = co_await editor->submit();
    if (!self || !reply)
        co_return;
    // Skips the leave question, should the editor still count as dirty.
    m_leaving = true;
    if (m_arguments.onNavigate)
        m_arguments.onNavigate(QStringLiteral("/stage"));
}

QCoro::Task<void> EditorPage::discard()
{
    QPointer<EditorPage> self(this);
    QPointer<NativeArticleEditor> editor = m_editor.get();
    try {
        // An ApiFailure is shown to the user if the page still exists; other exceptions go on to
        // detach and the log.
        co_await editor->discardDraft();
    } catch (const core::ApiFailure &failure) {
        if (self)
            if (core::AppContext *context = core::AppContext::of(self))
                context->showSnackBar(failure.message());
    }
}

} // namespace articles

#include "moc_editor_page.cpp"
