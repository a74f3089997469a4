/*
 * Shows the guide as a card in a modal layer: a fixed header above a scrolling column that rebuild
 * fills afresh whenever the controller signals changed. The column's widgets are thrown away each
 * time except the composer, which is lifted out and put back so that a half-typed question
 * survives. A question from Enter, the send button or a suggestion goes through ask to
 * askAndFollow, which awaits the controller and then scrolls down. showSiteGuide must set the
 * controller's path before it creates the dialog, because the constructor already draws the page
 * label, and it cancels the question under way once the layer has closed.
 */
#include "site_shell/guide/site_guide_dialog.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/theme_transition.h"
#include "site_shell/clear_layout.h"
#include "site_shell/guide/site_guide_controller.h"
#include "site_shell/guide/site_guide_reference.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_list_row.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell/site_notice.h"
#include "site_shell/site_spinner.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace site_shell {

namespace {

constexpr int kPadding = 20;
constexpr int kEdge = 12;

// Returns a label without a parent; the layout it is added to hands it to the widget that owns
// that layout. Word wrap makes the label's height depend on its width, which is why sizeHint asks
// the column for a height at a given width.
QLabel *styledLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The style is bound to the object name because QLabel is itself a QFrame: a plain QFrame rule
// would also draw a border and fill around the labels inside the card. HexArgb keeps the alpha of
// translucent palette colours, which the plain colour name would drop.
QFrame *cardFrame(const QColor &fill, const QColor &border)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("guideCard"));
    card->setStyleSheet(QStringLiteral("QFrame#guideCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    return card;
}

// The title (index 0) or body (1) of a help entry in the language, else in Chinese.
QString entryText(const core::Json &entry, const QString &language, size_t index)
{
    core::Json texts = core::jsonMember(entry, core::toUtf8(language));
    if (!texts.is_array())
        texts = core::jsonMember(entry, "zh");
    // An array that is too short gives an empty string instead of an out-of-range access;
    // pageLabelText takes an empty title as the sign to show the route name.
    return texts.is_array() && texts.size() > index ? core::jsonScalarText(texts[index]) : QString();
}

} // namespace

SiteGuideQuestionField::SiteGuideQuestionField(QWidget *parent) : QPlainTextEdit(parent)
{
    // Tab moves on to the send button instead of putting a tab character into the question.
    setTabChangesFocus(true);
    // Connected here, before a user of the field can add slots of its own. Slots run in the order
    // they were connected, so the dialog's refreshSend already sees the shortened text when too
    // much is pasted.
    connect(this, &QPlainTextEdit::textChanged, this, &SiteGuideQuestionField::enforceLimit);
}

void SiteGuideQuestionField::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter are different keys and both send. Shift is the one modifier
    // that changes this, so Ctrl+Enter sends as well. Returning without the base class keeps the
    // line break out of the text.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ShiftModifier)) {
        emit sendRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SiteGuideQuestionField::enforceLimit()
{
    const QString text = toPlainText();
    // Length counts UTF-16 units, as QString does: a paste that brings the text to 820 units is
    // cut to its first 800.
    if (text.size() <= kMaxLength)
        return;
    // Without the blocker setPlainText would emit textChanged and enter this method again from
    // within itself.
    const QSignalBlocker blocker(this);
    setPlainText(text.left(kMaxLength));
    // setPlainText leaves the cursor at the start, where further typing would land in front of the
    // question.
    moveCursor(QTextCursor::End);
    emit textChanged();
}

// The initialisers depend on the order of the members in the class: m_language is read to fetch
// m_copy, and m_column must exist before its layout and the composer are created on it. The
// controller may be null; the column then stays empty.
SiteGuideDialog::SiteGuideDialog(SiteGuideController *controller, OnLink onLink, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_onLink(std::move(onLink)), m_language(core::siteLanguageOf(parent)),
      m_copy(SiteGuideReference::copy(m_language)), m_scroll(nullptr), m_column(new QWidget),
      m_columnLayout(new QVBoxLayout(m_column)), m_composer(new QWidget(m_column)), m_field(new SiteGuideQuestionField),
      m_counter(new QLabel), m_send(new QPushButton)
{
    // Clears the window flag that QDialog sets, so the dialog sits inside the layer as an ordinary
    // child instead of opening a window of its own.
    setWindowFlags(Qt::Widget);
    // The dialog leaves its background unpainted because paintEvent draws the rounded card; a
    // filled rectangle would show at the corners.
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QDialog { background: transparent; border: none; }"));
    setAccessibleName(text("title"));
    const core::SitePalette palette = core::SitePalette::of(parent);

    auto *layout = new QVBoxLayout(this);
    // Room below and beside the content so its scroll bar stays clear of the round corners.
    layout->setContentsMargins(0, 0, 6, 16);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(kPadding, kPadding, kPadding - 8, 12);
    auto *sparkle = new SiteIcon(QStringLiteral("sparkles"), 28, header);
    sparkle->setColor(palette.accent());
    headerLayout->addWidget(sparkle, 0, Qt::AlignTop);
    // This layout has no widget yet, so the labels added to it stay without a parent until
    // addLayout joins it to the header. The same holds for sendRow further down, which takes in
    // m_counter and m_send.
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(styledLabel(text("eyebrow"), 12, QFont::DemiBold, palette.accent()));
    titles->addWidget(styledLabel(text("title"), 22, QFont::Bold, palette.ink()));
    titles->addWidget(styledLabel(text("subtitle"), 13, QFont::Normal, palette.muted()));
    headerLayout->addLayout(titles, 1);
    auto *close = new QToolButton(header);
    close->setProperty("siteVariant", QStringLiteral("icon"));
    // The icon is rendered once, at the pixel ratio and in the ink colour that hold while the
    // dialog is built.
    close->setIcon(QIcon(QPixmap::fromImage(siteIconImage(QStringLiteral("x"), 20, devicePixelRatioF(), palette.ink()))));
    close->setToolTip(text("close"));
    close->setAccessibleName(close->toolTip());
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerLayout->addWidget(close, 0, Qt::AlignTop);
    layout->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(palette.line().name()));
    layout->addWidget(divider);

    m_columnLayout->setContentsMargins(kPadding, 16, kPadding, kPadding);
    m_columnLayout->setSpacing(10);
    // The scroll area wraps m_column, so rebuild can change the column's content while the header
    // and the scroll area stay in place.
    m_scroll = siteDialogScrollArea(m_column, this);
    layout->addWidget(m_scroll, 1);

    auto *composerLayout = new QVBoxLayout(m_composer);
    composerLayout->setContentsMargins(0, 4, 0, 0);
    auto *fieldLabel = styledLabel(text("ask"), 12, QFont::DemiBold, palette.muted());
    composerLayout->addWidget(fieldLabel);
    m_field->setObjectName(QStringLiteral("site-guide-question"));
    m_field->setAccessibleName(text("ask"));
    m_field->setPlaceholderText(text("placeholder"));
    // The field's height runs from two to five text lines plus 18 pixels: with a line spacing of
    // 17 that is 52 to 103. Longer questions scroll inside the field.
    const int line = m_field->fontMetrics().lineSpacing();
    m_field->setMinimumHeight(2 * line + 18);
    m_field->setMaximumHeight(5 * line + 18);
    composerLayout->addWidget(m_field);
    auto *sendRow = new QHBoxLayout;
    // Borrows the muted text colour that styledLabel gave the field's label.
    m_counter->setPalette(fieldLabel->palette());
    sendRow->addWidget(m_counter, 1);
    m_send->setObjectName(QStringLiteral("site-guide-send"));
    m_send->setIcon(QIcon(QPixmap::fromImage(
        tintedLineDrawing(QStringLiteral(":/site_shell/icons/send.svg"), 18, devicePixelRatioF(), QColor(Qt::white)))));
    sendRow->addWidget(m_send);
    composerLayout->addLayout(sendRow);
    connect(m_field, &QPlainTextEdit::textChanged, this, &SiteGuideDialog::refreshSend);
    // The lambda calls ask without an argument, so the question is read from the field at that
    // moment; the suggestion buttons pass their own text instead.
    connect(m_field, &SiteGuideQuestionField::sendRequested, this, [this] { ask(); });
    connect(m_send, &QPushButton::clicked, this, [this] { ask(); });

    // Connected before the first rebuild, so a change reported from here on redraws the column.
    if (controller)
        connect(controller, &SiteGuideController::changed, this, &SiteGuideDialog::rebuild);
    rebuild();
    m_field->setFocus();
}

// A text that is missing or not a string shows as its key, so a gap in the data is visible on
// screen instead of leaving a blank label.
QString SiteGuideDialog::text(const char *key) const
{
    const core::Json &member = core::jsonMember(m_copy, key);
    return member.is_string() ? core::jsonString(member) : QString::fromLatin1(key);
}

// Gives the title of the first help entry that lists the current route, for instance the entry
// listing "roomSettings" when the path is "/room/settings". This is the same match that
// SiteGuideReference::guides uses to put entries first, so label and first row agree. A null
// controller counts as an empty path, whose route is "access".
QString SiteGuideDialog::pageLabelText() const
{
    const QString route = SiteGuideReference::routeName(m_controller ? m_controller->path() : QString());
    const std::string wanted = core::toUtf8(route);
    for (const core::Json &entry : core::jsonRows(core::jsonMember(SiteGuideReference::data(), "guides"))) {
        const core::Json &routes = core::jsonMember(entry, "routes");
        // The comparison is exact and case-sensitive. An entry whose routes are not an array is
        // passed over.
        if (!routes.is_array() || std::find(routes.begin(), routes.end(), core::Json(wanted)) == routes.end())
            continue;
        const QString title = entryText(entry, m_language, 0);
        return title.isEmpty() ? route : title;
    }
    // "hub" comes out of routeName as a plain first segment and has a translated message of its
    // own; other routes without an entry show their bare name.
    return route == u"hub" ? core::siteMessage(m_language, QStringLiteral("guideChat.hub")) : route;
}

// Draws the whole column from the controller's present state instead of patching single widgets,
// so it can run at any time and in any state. The order is status card, help rows and then, with a
// model, suggestions, messages, progress, error and composer.
void SiteGuideDialog::rebuild()
{
    // Widgets of the last state go later: the click that led here may still be on the stack.
    m_composer->setParent(nullptr);
    // Taking away its parent has already removed the composer from this layout, so clearing it
    // leaves the field, its text and its signal connections intact.
    site_shell::clearLayout(m_columnLayout);
    // These lists hold raw pointers and must be emptied along with the widgets. The status, page,
    // setup and error pointers are QPointers, which become null by themselves once their widget is
    // deleted.
    m_helpRows.clear();
    m_suggestions.clear();
    m_messageViews.clear();
    if (!m_controller)
        return;
    const core::SitePalette palette = core::SitePalette::of(this);
    // Read once per rebuild, so the status card and the conversation below it rest on the same
    // answer.
    const SiteGuideModelStatus model = m_controller->model();

    QFrame *status = cardFrame(palette.low(), palette.line());
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(16, 14, 16, 14);
    if (model.available) {
        m_statusTitle = styledLabel(text("connected"), 15, QFont::Bold, palette.ink());
        statusLayout->addWidget(m_statusTitle);
        statusLayout->addWidget(styledLabel(text(model.local ? "local" : "cloud") + QStringLiteral(" · ") + model.model, 13,
                                            QFont::Normal, palette.muted()));
    } else {
        m_statusTitle = styledLabel(text("noModel"), 15, QFont::Bold, palette.ink());
        statusLayout->addWidget(m_statusTitle);
        statusLayout->addWidget(styledLabel(text("noModelBody"), 13, QFont::Normal, palette.muted()));
        m_setup = new QPushButton(text("setup"));
        connect(m_setup, &QPushButton::clicked, this, [this] {
            if (m_onLink)
                m_onLink(QStringLiteral("/room/settings?setup=1"));
        });
        statusLayout->addWidget(m_setup, 0, Qt::AlignLeft);
    }
    m_columnLayout->addWidget(status);

    m_columnLayout->addWidget(styledLabel(text("fixed"), 15, QFont::Bold, palette.ink()));
    m_pageLabel = styledLabel(text("currentPage") + QStringLiteral(" · ") + pageLabelText(), 13, QFont::Normal, palette.muted());
    m_columnLayout->addWidget(m_pageLabel);
    // The entries arrive with those of the current route in front, so the rows need no sorting
    // here.
    for (const core::Json &entry : SiteGuideReference::guides(m_controller->path())) {
        auto *row = new SiteListRow(entryText(entry, m_language, 0), entryText(entry, m_language, 1));
        row->setCard(true);
        row->setTrailingIcon(SiteListRow::kForwardArrow);
        // The path is copied into the handler because entry belongs to a temporary array that is
        // gone when the loop ends.
        connect(row, &QAbstractButton::clicked, this, [this, path = core::jsonText(entry, "path")] {
            if (m_onLink)
                m_onLink(path);
        });
        m_columnLayout->addWidget(row);
        m_helpRows.append(row);
    }

    // Without a model the column ends after the help rows, and the composer stays hidden and
    // without a parent until a later rebuild finds one.
    if (model.available) {
        const bool busy = m_controller->isBusy();
        m_columnLayout->addSpacing(6);
        m_columnLayout->addWidget(styledLabel(text("ask"), 15, QFont::Bold, palette.ink()));
        auto *suggestions = new QWidget;
        auto *grid = new QGridLayout(suggestions);
        grid->setContentsMargins(0, 0, 0, 0);
        int index = 0;
        for (const core::Json &suggestion : core::jsonMember(m_copy, "suggestions")) {
            auto *button = new QPushButton(core::jsonString(suggestion));
            button->setProperty("siteVariant", QStringLiteral("outlined"));
            button->setEnabled(!busy);
            connect(button, &QPushButton::clicked, this, [this, question = button->text()] { ask(question); });
            // Two buttons to a row, filled from the left: index 3 goes to row 1, column 1.
            grid->addWidget(button, index / 2, index % 2);
            m_suggestions.append(button);
            ++index;
        }
        m_columnLayout->addWidget(suggestions);
        const core::Json &messages = m_controller->messages();
        // While the first question is on its way the list may still be empty; the progress row
        // then stands in for this hint.
        if (messages.empty() && !busy)
            m_columnLayout->addWidget(styledLabel(text("empty"), 13, QFont::Normal, palette.muted()));
        for (const core::Json &message : messages) {
            // A role other than "user" is shown as the guide's own message.
            const bool mine = core::jsonText(message, "role") == u"user";
            QFrame *card = cardFrame(mine ? palette.selected() : palette.low(), palette.line());
            auto *cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(14, 10, 14, 10);
            const QString author = mine ? core::siteMessage(m_language, QStringLiteral("guideChat.you")) : text("title");
            cardLayout->addWidget(styledLabel(author, 12, QFont::DemiBold, palette.muted()));
            auto *view = new SiteNotice;
            view->setLinkPolicy(SiteNotice::LinkPolicy::SitePathsOnly);
            view->setNotice(core::jsonText(message, "content"), m_controller->room().siteUrl());
            connect(view, &SiteNotice::navigationRequested, this, [this](const QString &path) {
                if (m_onLink)
                    m_onLink(path);
            });
            cardLayout->addWidget(view);
            m_columnLayout->addWidget(card);
            m_messageViews.append(view);
        }
        // Placed after the messages so that the spinner stands where the reply is going to appear.
        if (busy) {
            auto *progress = new QWidget;
            auto *progressLayout = new QHBoxLayout(progress);
            progressLayout->setContentsMargins(2, 2, 2, 2);
            progressLayout->addWidget(new SiteSpinner(16));
            progressLayout->addWidget(styledLabel(text("sending"), 13, QFont::Normal, palette.muted()), 1);
            m_columnLayout->addWidget(progress);
        }
        if (!m_controller->error().isEmpty()) {
            m_errorLabel = styledLabel(m_controller->error(), 13, QFont::Normal, core::siteTheme(palette).colorScheme.error);
            m_columnLayout->addWidget(m_errorLabel);
            // The error turns up away from the keyboard focus, so a screen reader has to be told
            // of it. The event is raised after the label has joined the column.
            QAccessibleEvent alert(m_errorLabel, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
        // The composer returns as the last block. Losing its parent hid it, and adding it to a
        // layout does not undo that, hence the explicit show.
        m_columnLayout->addWidget(m_composer);
        m_composer->show();
        m_field->setEnabled(!busy);
        m_send->setText(busy ? text("sending") : text("send"));
    }
    // Takes up the spare height so that a short column stays at the top instead of spreading out.
    m_columnLayout->addStretch();
    // The busy state can change without an edit in the field, so textChanged alone would leave the
    // send button out of date.
    refreshSend();
}

// The button goes by the trimmed text and the counter by the raw text: three spaces show "3/800"
// and leave the button disabled.
void SiteGuideDialog::refreshSend()
{
    const bool busy = m_controller && m_controller->isBusy();
    m_send->setEnabled(!busy && !m_field->toPlainText().trimmed().isEmpty());
    m_counter->setText(QStringLiteral("%1/%2").arg(m_field->toPlainText().size()).arg(SiteGuideQuestionField::kMaxLength));
}

// The busy check belongs here as well as on the buttons, since Enter reaches this method without
// passing through a button.
void SiteGuideDialog::ask(const QString &suggestion)
{
    const QString question = suggestion.isEmpty() ? m_field->toPlainText() : suggestion;
    if (!m_controller || question.trimmed().isEmpty() || m_controller->isBusy())
        return;
    // question is already a copy, so clearing cannot empty it. Clearing also runs refreshSend
    // through textChanged, which resets the counter.
    m_field->clear();
    // The returned task is dropped on purpose: QCoro tasks start at once and run on without an
    // owner.
    askAndFollow(question);
}

// question is taken by value so that it lives in the coroutine's frame across the wait; a
// reference to the caller's local would dangle.
QCoro::Task<void> SiteGuideDialog::askAndFollow(QString question)
{
    // The dialog can be destroyed during the wait. The token lives in the coroutine's frame and
    // must be checked first after resuming, before isVisible or a member is touched.
    const core::AliveToken alive = m_alive.token();
    QPointer<SiteGuideController> controller = m_controller;
    co_await controller->ask(question, m_language);
    if (!alive || !isVisible())
        co_return;
    // Rebuilding takes the composer out of the window, and a busy state disables the field; either
    // drops the focus, so it is given back for the next question.
    m_field->setFocus();
    // Waits one turn of the event loop, which lets the column lay out the new message before the
    // scroll range is used.
    QTimer::singleShot(0, this, &SiteGuideDialog::scrollToEnd);
}

// Moves the bar from where it stands to its end by the animation's progress. Starting at 100 with
// a maximum of 500, progress 0.5 gives 300; if the maximum grows to 600 meanwhile, progress 1
// still lands on 600. The bar is the connection's context, so the handler stops with it.
void SiteGuideDialog::scrollToEnd()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(core::prefersReducedMotion() ? 0 : 160);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The end is read at every step: the new message's height may still be settling.
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar, start = bar->value()](const QVariant &value) {
        bar->setValue(start + int(std::lround(value.toDouble() * (bar->maximum() - start))));
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Measures the column at 760 - 2 * 20 = 720 pixels, because wrapped labels have no fixed height,
// and adds 110 for what lies outside the column. A column of 400 gives a hint of 760 by 510.
QSize SiteGuideDialog::sizeHint() const
{
    const int inner = kMaxWidth - 2 * kPadding;
    const int column = m_columnLayout->hasHeightForWidth() ? m_columnLayout->heightForWidth(inner)
                                                           : m_column->sizeHint().height();
    return {kMaxWidth, 110 + column};
}

void SiteGuideDialog::paintEvent(QPaintEvent *)
{
    paintSiteDialogCard(this);
}

// Strings and the callback are taken by value because the coroutine outlives the call. context is
// used only before the wait, and the controller is watched through a QPointer afterwards.
QCoro::Task<void> showSiteGuide(QWidget *context, QString path, std::function<void(const QString &)> navigate,
                                SiteGuideController *controller)
{
    if (!context || !controller)
        co_return;
    QPointer<SiteGuideController> guarded = controller;
    controller->setPath(path);
    QPointer<SiteModalLayer> layer = new SiteModalLayer(context->window(), QColor(0, 0, 0, 110), true);
    // The link handler is needed to construct the dialog, yet has to close that same dialog. The
    // shared pointer is filled in right after construction, and its QPointer turns null if the
    // dialog goes first.
    auto held = std::make_shared<QPointer<SiteGuideDialog>>();
    const auto onLink = [held, navigate](const QString &target) {
        if (*held)
            (*held)->accept();
        // Navigation comes after accept, so the dialog is already closing when the page changes.
        if (navigate)
            navigate(target);
    };
    auto *dialog = new SiteGuideDialog(controller, onLink, layer);
    *held = dialog;
    layer->hold(dialog, SiteModalLayer::bounded(kEdge, SiteGuideDialog::kMaxWidth, 0.9));
    // The constructor asked for the focus before the layer had taken the dialog in, so it is
    // requested again now.
    dialog->questionField()->setFocus();
    // The window can go away during the wait and take the layer with it, and the controller may
    // end too, so both are checked before use below.
    co_await layer->closed();
    if (layer)
        layer->deleteLater();
    if (guarded)
        guarded->cancel();
}

} // namespace site_shell

#include "moc_site_guide_dialog.cpp"
