/*
 * Shows the room's settings as section cards over one shared form, with a search, an overview, a
 * three-step guided setup and a save footer. Edits go into m_form, whose changed signal calls
 * refresh; refresh derives what is visible from a few fields such as m_section, m_query, m_guided,
 * m_step and m_busy, so handlers set those first and call it afterwards. The widgets exist only
 * once attach has run build, and a section's card is made when the section is first opened. Saves
 * and the controls' actions pass through run, which lets one work at a time and turns a failure
 * into the form's message. Coroutines hold the page by QPointer and check it after a wait before
 * they touch it again. Session changes arrive in controllerChanged, which also replaces the panels
 * tied to the account scope.
 */
#include "settings/page/room_settings_page.h"

#include "core/appearance/locale_controller.h"
#include "core/app_context.h"
#include "core/appearance/palette_change.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text_scale.h"
#include "core/appearance/theme_transition.h"
#include "core/appearance/widget_sheet.h"
#include "core/async.h"
#include "core/failures.h"
#include "room_context/context/room_knowledge.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_memory_source_panel.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_confirm.h"
#include "room_screens/navigation/room_navigation.h"
#include "room_screens/panels/room_diary_panel.h"
#include "settings/chat/chat_model_section.h"
#include "settings/chat/official_connection.h"
#include "settings/controls/settings_controls.h"
#include "settings/controls/settings_text.h"
#include "settings/controls/wheel_guard.h"
#include "settings/form/room_settings_form.h"
#include "settings/form/settings_logging.h"
#include "settings/knowledge/room_knowledge_section.h"
#include "settings/memory/room_memory_manager.h"
#include "settings/tools/tool_server_section.h"
#include "settings/page/room_settings_catalog.h"
#include "settings/page/room_stage_sections.h"
#include "settings/page/settings_icons.h"
#include "settings/page/settings_link.h"
#include "settings/voice/voice_section_host.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/site_background.h"
#include "site_shell/native_site_shell.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <ranges>

namespace settings {

namespace {

// The frame has a QVBoxLayout, which callers count on when they cast layout() back to that type.
// The settingsRole property is what the page's style sheet matches, so a card needs no sheet of
// its own.
QFrame *card(QWidget *parent, int margin)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("settings-card"));
    frame->setProperty("settingsRole", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margin, margin, margin, margin);
    return frame;
}

// Rebuilt rows show now rather than at the layout's next pass, so what the page shows never lags
// behind the form.
void showItems(QLayout *layout)
{
    // An item that is a nested layout or a spacer has no widget and is passed over.
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *widget = layout->itemAt(i)->widget())
            widget->show();
    }
}

// The page's own looks in one sheet, parsed once per page rather than once per widget: cards,
// side list entries (marked with the soft colour and rounded ends while checked), overview rows
// (the theme's button text is white; a row's labels take the page's ink), the footer and the
// transparent body over the seasonal background.
QString pageStyleSheet(const core::RoomStyle &look)
{
    // The colours fill the places by position: %1 surface, %2 line, %3 ink, %4 soft, %5 the
    // lightened ink and %6 accent. A rule added here can use these numbers again, but a new colour
    // must be appended to the arg call as %7.
    return QStringLiteral(
               "QFrame[settingsRole=\"card\"] { background: %1; border: 1px solid %2; border-radius: 16px; }\n"
               "QPushButton[settingsRole=\"side\"] { text-align: left; background: transparent; color: %3; border: none;"
               " border-radius: 16px; padding: 7px 12px; min-height: 20px; }\n"
               "QPushButton[settingsRole=\"side\"]:hover { background: %2; }\n"
               "QPushButton[settingsRole=\"side\"]:checked { background: %4; }\n"
               "QPushButton[settingsRole=\"row\"] { background: transparent; border: none; border-radius: 14px; padding: 0px;"
               " min-height: 62px; }\n"
               "QPushButton[settingsRole=\"row\"]:hover { background: %4; }\n"
               "QPushButton[settingsRole=\"row\"] QLabel { color: %3; background: transparent; }\n"
               "QPushButton[settingsRole=\"row\"] QLabel#settings-description { color: %5; }\n"
               "QPushButton[settingsRole=\"row\"] QLabel#settings-dirty-dot { color: %6; font-size: 7pt; }\n"
               "QWidget#settings-footer { background: %1; border-top: 1px solid %2; }\n"
               "QScrollArea#settings-scroll { background: transparent; border: none; }\n")
        .arg(look.surface().name(), look.line().name(), look.ink().name(), look.soft().name(),
             look.ink().lighter(160).name(), look.accent().name());
}

// The three-way question before unsaved changes are left behind.
enum class LeaveAnswer { Stay, Discard, Save };

// The question's answer arrives once gate opens.
struct LeaveQuestion
{
    // Shared pointers, because the dialog's handlers and the waiting coroutine hold the same gate
    // and answer after askLeave has returned and its local struct is gone.
    std::shared_ptr<core::Gate> gate = std::make_shared<core::Gate>();
    // Stay is the starting value, so a dialog closed with Escape or from its title bar counts as
    // staying on the page.
    std::shared_ptr<LeaveAnswer> answer = std::make_shared<LeaveAnswer>(LeaveAnswer::Stay);
};

// Opens the question and returns at once without waiting for it; the caller awaits the gate and
// reads the answer after that. A click on the save button, for example, writes Save, accept()
// emits finished, the gate opens and the caller finds Save.
LeaveQuestion askLeave(QWidget *context)
{
    auto t = [context](const QString &text) { return core::siteTranslate(context, text); };
    auto *dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("settings-leave"));
    dialog->setWindowTitle(t(QStringLiteral("设置尚未保存")));
    dialog->setModal(true);
    // The dialog frees itself once closed. The answer outlives it through the shared pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(settingsText(t(QStringLiteral("设置尚未保存")), 16, dialog, true));
    layout->addWidget(settingsText(t(QStringLiteral("离开会丢失尚未保存的修改。")), 13, dialog));
    auto *buttons = new QDialogButtonBox(dialog);
    LeaveQuestion question;
    auto add = [&](const QString &text, const char *name, LeaveAnswer value, bool primary) {
        auto *button = new QPushButton(t(text), dialog);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(!primary);
        if (!primary)
            button->setProperty("siteVariant", QStringLiteral("text"));
        button->setDefault(primary);
        // With ActionRole the box emits neither accepted nor rejected, so a button closes the
        // dialog only through the handler below, which has stored the answer by then.
        buttons->addButton(button, QDialogButtonBox::ActionRole);
        // The answer is written before accept(), since accept() emits finished and that lets the
        // waiting coroutine read it. Everything is captured by value because the handler runs long
        // after this function's locals are gone.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer = question.answer, value] {
            *answer = value;
            dialog->accept();
        });
    };
    add(QStringLiteral("继续编辑"), "settings-leave-stay", LeaveAnswer::Stay, false);
    add(QStringLiteral("放弃并离开"), "settings-leave-discard", LeaveAnswer::Discard, false);
    add(QStringLiteral("保存并离开"), "settings-leave-save", LeaveAnswer::Save, true);
    layout->addWidget(buttons);
    // QDialog emits finished for acceptance and rejection alike, so the waiting coroutine is
    // released however the user closes the dialog.
    QObject::connect(dialog, &QDialog::finished, dialog, [gate = question.gate] { gate->open(); });
    dialog->open();
    return question;
}

} // namespace

// Sets up the state, the form and the signals only. The widgets follow in attach, at the end of
// this constructor when a parent was given and otherwise when the page gets one or is shown.
RoomSettingsPage::RoomSettingsPage(room_engine::RoomController &controller, Arguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_arguments(std::move(arguments))
    , m_form(new RoomSettingsForm(controller, this))
    , m_controls(new SettingsControls(*m_form, this))
{
    // The controls' own actions go through run, so they share the page's busy state: none of them
    // starts while a save is under way, and no save starts during one of them.
    m_controls->setRunner([this](SettingsControls::Action action) { return run(std::move(action)); });
    // Every save checks an official connection, also when the chat section was never opened.
    installOfficialVerifier(*m_form, controller, this);
    setObjectName(QStringLiteral("room-settings-page"));
    new WheelGuard(this);
    // The guided setup wins over a requested section and begins at the chat model. A key that
    // names no section is ignored and m_section keeps its initial value.
    m_guided = m_arguments.guidedSetup;
    if (m_guided)
        m_section = QStringLiteral("llm");
    else if (findSettingsSection(m_arguments.section))
        m_section = m_arguments.section;
    // m_opened holds the sections that have a card or get one in build. The overview has no card
    // and must stay out.
    if (m_section != u"overview")
        m_opened.insert(m_section);
    // Comes before changed is connected, so the first filling of the form does not call refresh.
    m_form->restore();
    // The scope that the account's panels are built for. controllerChanged compares against it to
    // see when they must be replaced.
    m_scope = m_controller.scope();
    connect(m_form, &RoomSettingsForm::changed, this, &RoomSettingsPage::refresh);
    // The sections read the session's every part but loading and busy, and the summary names
    // the memory source.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::verificationChanged, &core::Session::scopeChanged,
                        &core::Session::siteSessionChanged})
        connect(&m_controller.session(), signal, this, &RoomSettingsPage::controllerChanged);
    // The memory source belongs to the controller and not to the session, so it needs a connection
    // of its own to reach the same handler.
    connect(&m_controller, &room_engine::RoomController::memorySourceChanged, this,
            &RoomSettingsPage::controllerChanged);
    // A parent given here brings no later ParentChange event, so the widgets are made now.
    if (parentWidget())
        attach();
}

RoomSettingsPage::~RoomSettingsPage() = default;

QString RoomSettingsPage::tr_(const QString &text) const
{
    return core::siteTranslate(this, text);
}

// The widgets are made once the page has its place (or is about to show): Qt styles a whole
// tree again when a widget with a sheet of its own changes parent, and a tree built in place is
// styled once, as it first shows.
void RoomSettingsPage::attach()
{
    // Several paths lead here: the constructor, a change of parent, the first show, select and
    // setQuery. Only the first call builds.
    if (m_built)
        return;
    // Set before build, so that an attach reached while the tree is being made returns at once.
    // refresh does nothing while this is false and would leave the new page without its first
    // state.
    m_built = true;
    build();
    refresh();
}

bool RoomSettingsPage::event(QEvent *event)
{
    // A page made without a parent gets its widgets here: Qt sends ParentChange when the new
    // parent is already in place.
    if (event->type() == QEvent::ParentChange)
        attach();
    // A theme change blends the palette over many steps: the page follows once they settle.
    if (core::isPaletteChange(event) && m_themeFollow)
        m_themeFollow->start();
    return QWidget::event(event);
}

// Draws once with the present look and keeps the function, so followTheme can draw again in the
// new colours. Nothing here takes a kept function out again, so the widgets it captures must live
// as long as the page.
void RoomSettingsPage::tinted(std::function<void(const core::RoomStyle &look)> draw)
{
    draw(core::RoomStyle(this));
    m_tints.append(std::move(draw));
}

// Brings everything the palette alone does not reach up to the new theme: the sheet, the drawn
// icons and the hints' palettes. Runs 50 ms after the last palette change, by way of
// m_themeFollow.
void RoomSettingsPage::followTheme()
{
    const core::RoomStyle look(this);
    const QString sheet = pageStyleSheet(look);
    core::setStyleSheetIfChanged(this, sheet);
    for (const auto &draw : std::as_const(m_tints))
        draw(look);
    // Hints carry a palette of their own, which a new application palette does not replace.
    for (QLabel *hint : findChildren<QLabel *>(QStringLiteral("settings-hint"))) {
        QPalette muted = hint->palette();
        muted.setColor(QPalette::WindowText, settingsHintInk(look));
        hint->setPalette(muted);
    }
    // The section heading's icon is drawn again by refresh.
    m_sectionIcon->setProperty("icon", QVariant());
    // With its icon property cleared, the heading no longer matches the section's icon, so refresh
    // draws it in the new accent. Without the clearing, refresh would take it as up to date and
    // leave the old colour.
    refresh();
}

// build installs this filter on the status place, the scrolled body and the viewport. Placing the
// status line moves only the line, which is not watched, so this does not set itself off. Each
// event is passed on unchanged.
bool RoomSettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The body moves as it scrolls, the place moves with the layout; the line follows both.
    if (m_status && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && (watched == m_statusPlace || watched == m_scroll->widget() || watched == m_scroll->viewport()))
        placeStatus();
    return QWidget::eventFilter(watched, event);
}

// Puts the status line over its reserved place, in the viewport's coordinates. With the place 8 px
// below the top edge the line sits at 8; with the body scrolled so that the place is at -300 the
// line stays at 0 and counts as pinned.
void RoomSettingsPage::placeStatus()
{
    // isVisibleTo asks whether the place would show if the page did, so the answer is also right
    // before the page is on screen.
    if (m_status->text().isEmpty() || !m_statusPlace->isVisibleTo(this)) {
        m_status->hide();
        return;
    }
    QWidget *view = m_scroll->viewport();
    // mapTo needs an ancestor as its target. The place lies in the scrolled body and the body in
    // the viewport, so this holds, and the result already contains the scroll offset.
    const QPoint at = m_statusPlace->mapTo(view, QPoint(0, 0));
    const int width = m_statusPlace->width();
    // Above the view's top edge, or taller than its place, the line lies over other content and
    // gets a ground of its own to be read on.
    const bool pinned = at.y() < 0;
    const int plain = m_status->heightForWidth(width);
    const bool floating = pinned || plain > m_statusPlace->height();
    const core::RoomStyle look(this);
    const QString sheet = floating ? QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                                                    " border-radius: 10px; padding: 4px 10px; }")
                                         .arg(look.accent().name(), look.surface().name(), look.line().name())
                                   : QStringLiteral("QLabel { color: %1; background: transparent; border: none; padding: 0px; }")
                                         .arg(look.accent().name());
    core::setStyleSheetIfChanged(m_status, sheet);
    // Measured again after the sheet is set, because the border and padding of the floating look
    // add to the height. A line in its place takes the height kept for it.
    const int height = floating ? m_status->heightForWidth(width) : m_statusPlace->height();
    m_status->setGeometry(at.x(), std::max(at.y(), 0), width, std::max(height, m_statusPlace->height()));
    m_status->show();
    // The line and the scrolled body are both children of the viewport, so it must be raised to
    // lie above the body.
    m_status->raise();
}

// Catches a page that is shown without ever getting a parent. attach comes before the base call,
// so the tree is complete when Qt first styles and shows it.
void RoomSettingsPage::setVisible(bool visible)
{
    if (visible)
        attach();
    QWidget::setVisible(visible);
}

// Makes the tree once, from top to bottom: header, toolbar, progress line, scrolled body and the
// two footers. Which parts show is mostly left to refresh, which attach calls straight after.
// Functions that use m_scroll, m_search or m_status need this to have run.
void RoomSettingsPage::build()
{
    // Set first, while there is no tree below the page that would have to be styled again.
    setStyleSheet(pageStyleSheet(core::RoomStyle(this)));
    m_themeFollow = new QTimer(this);
    m_themeFollow->setSingleShot(true);
    // event starts this timer again at each palette change. A blend that sends one every 20 ms,
    // for example, keeps pushing it back and gives a single followTheme, 50 ms after the last
    // step.
    m_themeFollow->setInterval(50);
    connect(m_themeFollow, &QTimer::timeout, this, &RoomSettingsPage::followTheme);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("settings-frame"));
    m_background = new site_shell::SiteBackground(frame, this);
    m_background->setObjectName(QStringLiteral("settings-background"));
    outer->addWidget(m_background);
    auto *root = new QVBoxLayout(frame);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildHeader(frame, root);

    const core::RoomStyle look(this);
    m_toolbar = new QWidget(frame);
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(16, 8, 16, 8);
    m_back = new QToolButton(m_toolbar);
    m_back->setObjectName(QStringLiteral("settings-back"));
    tinted([this](const core::RoomStyle &look) { m_back->setIcon(settingsIcon(QStringLiteral("arrowLeft"), 20, this, look.ink())); });
    m_back->setAutoRaise(true);
    m_back->setToolTip(tr_(QStringLiteral("返回房间")));
    // A click handler cannot wait for a coroutine, so leave runs detached and a failure goes to
    // the log. leave itself does nothing while the page is busy.
    connect(m_back, &QToolButton::clicked, this, [this] { core::runDetached(leave(true), core::logDroppedFailure(lcSettings(), "leave failed")); });
    m_allSettings = new QPushButton(tr_(QStringLiteral("全部设置")), m_toolbar);
    m_allSettings->setObjectName(QStringLiteral("settings-all"));
    m_allSettings->setFlat(true);
    m_allSettings->setProperty("siteVariant", QStringLiteral("text"));
    connect(m_allSettings, &QPushButton::clicked, this, [this] { select(QStringLiteral("overview")); });
    m_search = new QLineEdit(m_toolbar);
    m_search->setObjectName(QStringLiteral("settings-search"));
    m_search->setPlaceholderText(tr_(QStringLiteral("搜索设置，例如 Fish、世界书")));
    QAction *searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    // Both actions were added with an empty icon; this draws them now and again after each theme
    // change.
    tinted([this, searchIcon](const core::RoomStyle &look) {
        searchIcon->setIcon(settingsIcon(QStringLiteral("search"), 16, this, look.ink().lighter(150)));
        m_clearSearch->setIcon(settingsIcon(QStringLiteral("x"), 16, this, look.ink()));
    });
    m_clearSearch->setObjectName(QStringLiteral("settings-search-clear"));
    m_clearSearch->setToolTip(tr_(QStringLiteral("清除搜索")));
    m_clearSearch->setVisible(false);
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    // Typing, the clear action and setQuery all end here, as each changes the field's text.
    // m_query is set first because both calls below read it: one fills the results, the other
    // decides whether they or the overview show.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        m_clearSearch->setVisible(!text.isEmpty());
        rebuildSearchResults();
        refresh();
    });
    bar->addWidget(m_back);
    bar->addWidget(m_allSettings);
    bar->addWidget(m_search, 1);
    root->addWidget(m_toolbar);

    m_progress = new QProgressBar(frame);
    // A range from 0 to 0 makes the bar a busy indicator without an end, as no action reports how
    // far it is.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(2);
    m_progress->setTextVisible(false);
    root->addWidget(m_progress);

    m_scroll = new QScrollArea(frame);
    m_scroll->setObjectName(QStringLiteral("settings-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The seasonal background shows through the body between the cards.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Given to the scroll area while empty: a filled body would be measured and styled there.
    auto *body = new QWidget;
    m_scroll->setWidget(body);
    // setWidget turns the fill on; the background must show through.
    body->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(body);
    m_bodyRow = row;
    row->setContentsMargins(32, 8, 32, 32);
    row->setSpacing(24);

    auto *sideCard = card(body, 12);
    m_side = sideCard;
    m_side->setFixedWidth(204);
    // The cast holds because card gives its frame a QVBoxLayout.
    auto *sideLayout = static_cast<QVBoxLayout *>(sideCard->layout());
    m_sideOverview = new QPushButton(tr_(QStringLiteral("全部设置")), sideCard);
    tinted([this](const core::RoomStyle &look) { m_sideOverview->setIcon(settingsIcon(QStringLiteral("grid"), 18, this, look.ink())); });
    m_sideOverview->setObjectName(QStringLiteral("settings-side-overview"));
    m_sideOverview->setFlat(true);
    m_sideOverview->setProperty("siteVariant", QStringLiteral("text"));
    m_sideOverview->setCheckable(true);
    m_sideOverview->setProperty("settingsRole", QStringLiteral("side"));
    connect(m_sideOverview, &QPushButton::clicked, this, [this] { select(QStringLiteral("overview")); });
    sideLayout->addWidget(m_sideOverview);
    // Goes through all sections once per group and takes those of that group, which keeps the
    // catalog's order within each: group 1 gives llm, tts, knowledge and memory.
    for (int group = 1; group <= settingsGroups().size(); ++group) {
        QLabel *name = settingsText(tr_(settingsGroups().at(group - 1)), 11, sideCard);
        m_sideGroups.append(name);
        sideLayout->addWidget(name);
        for (const SettingsSection &section : settingsSections()) {
            if (section.group != group)
                continue;
            auto *entry = new QPushButton(tr_(section.title), sideCard);
            tinted([this, entry, icon = section.icon](const core::RoomStyle &look) {
                entry->setIcon(settingsIcon(icon, 18, this, look.ink()));
            });
            entry->setProperty("settingsRole", QStringLiteral("side"));
            entry->setObjectName(QStringLiteral("settings-side-") + section.key);
            entry->setFlat(true);
            entry->setProperty("siteVariant", QStringLiteral("text"));
            // A click on a checkable button flips its mark by itself. select calls refresh, which
            // sets each mark from m_section again, so a click on the open section leaves it
            // marked.
            entry->setCheckable(true);
            connect(entry, &QPushButton::clicked, this, [this, key = section.key] { select(key); });
            m_sideEntries.insert(section.key, entry);
            sideLayout->addWidget(entry);
        }
    }
    auto *sideGuide = new QPushButton(tr_(QStringLiteral("查看配置指引")), sideCard);
    tinted([this, sideGuide](const core::RoomStyle &look) {
        sideGuide->setIcon(settingsIcon(QStringLiteral("sparkles"), 18, this, look.accent()));
    });
    sideGuide->setObjectName(QStringLiteral("settings-side-guide"));
    sideGuide->setFlat(true);
    sideGuide->setProperty("siteVariant", QStringLiteral("text"));
    connect(sideGuide, &QPushButton::clicked, this, &RoomSettingsPage::startGuidedSetup);
    sideLayout->addWidget(sideGuide);
    sideLayout->addStretch(1);
    // Aligned to the top, the card keeps its own height instead of stretching along a long
    // section.
    row->addWidget(m_side, 0, Qt::AlignTop);

    auto *column = new QWidget(body);
    auto *main = new QVBoxLayout(column);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(16);
    // The status line's place is kept even while it is empty, and the line itself floats over the
    // body: a message that comes or goes moves nothing under the pointer. Scrolled past, the line
    // stays at the top of the view, so the outcome of a button far down a section is seen.
    m_statusPlace = new QWidget(column);
    m_statusPlace->setObjectName(QStringLiteral("settings-status-place"));
    // A child of the viewport and not of the column, or it would scroll away with the body. The
    // empty place in the column keeps the room for it.
    m_status = settingsText({}, 12, m_scroll->viewport());
    m_status->setObjectName(QStringLiteral("settings-status"));
    m_status->setAccessibleDescription(QStringLiteral("live"));
    m_status->hide();
    // One line of the status is what the place keeps.
    m_status->setText(QStringLiteral("X"));
    // The width of 1000 only has to be enough for one letter; the result is the height of a single
    // line in the label's font.
    m_statusPlace->setFixedHeight(m_status->heightForWidth(1000));
    m_status->clear();
    main->addWidget(m_statusPlace);
    m_statusPlace->installEventFilter(this);
    body->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    m_results = card(column, 12);
    m_results->setObjectName(QStringLiteral("settings-results"));
    main->addWidget(m_results);
    m_overview = new QWidget(column);
    m_overview->setObjectName(QStringLiteral("settings-overview"));
    // The layout installs itself on the widget, so it is reached through layout() from here on.
    new QVBoxLayout(m_overview);
    m_overview->layout()->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_overview);

    m_guidedHead = new QWidget(column);
    auto *guidedRow = new QHBoxLayout(m_guidedHead);
    guidedRow->setContentsMargins(0, 0, 0, 0);
    guidedRow->addWidget(settingsText(tr_(QStringLiteral("第一次聊天，跟着这三步就好")), 16, m_guidedHead, true), 1);
    auto *allFromGuide = new QPushButton(tr_(QStringLiteral("查看全部设置")), m_guidedHead);
    allFromGuide->setObjectName(QStringLiteral("settings-guided-all"));
    allFromGuide->setFlat(true);
    allFromGuide->setProperty("siteVariant", QStringLiteral("text"));
    // Going to the overview also ends the guided setup, as select clears m_guided for that key.
    connect(allFromGuide, &QPushButton::clicked, this, [this] { select(QStringLiteral("overview")); });
    guidedRow->addWidget(allFromGuide);
    main->addWidget(m_guidedHead);

    m_sectionHead = new QWidget(column);
    auto *headRow = new QHBoxLayout(m_sectionHead);
    headRow->setContentsMargins(0, 0, 0, 0);
    m_sectionIcon = new QLabel(m_sectionHead);
    m_sectionIcon->setObjectName(QStringLiteral("settings-section-icon"));
    m_sectionIcon->setFixedSize(22, 22);
    headRow->addWidget(m_sectionIcon);
    m_sectionTitle = settingsText({}, 22, m_sectionHead, true);
    m_sectionTitle->setObjectName(QStringLiteral("settings-section-title"));
    headRow->addWidget(m_sectionTitle, 1);
    main->addWidget(m_sectionHead);

    auto *cards = new QWidget(column);
    // Starts empty; sectionCard inserts each card at its place in page order.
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
    // An empty m_summaryValues means the summary was not built yet. buildSummary fills the list,
    // so later openings only show and hide what is there.
    connect(summaryToggle, &QToolButton::toggled, this, [this, summaryToggle](bool open) {
        summaryToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // Built at its first opening: most visits never look at it.
        if (open && m_summaryValues.isEmpty())
            buildSummary();
        m_summary->setVisible(open);
    });
    main->addWidget(m_summaryBlock);
    // Takes up the spare height, so a short section stays at the top.
    main->addStretch(1);
    row->addWidget(column, 1);
    root->addWidget(m_scroll, 1);

    const core::RoomStyle style(this);
    m_footer = new QWidget(frame);
    m_footer->setObjectName(QStringLiteral("settings-footer"));
    m_footer->setAutoFillBackground(true);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(24, 10, 24, 10);
    m_saveState = settingsText({}, 12, m_footer);
    m_saveState->setObjectName(QStringLiteral("settings-save-state"));
    footer->addWidget(m_saveState, 1);
    m_revert = new QPushButton(tr_(QStringLiteral("撤销")), m_footer);
    m_revert->setObjectName(QStringLiteral("settings-revert"));
    m_revert->setFlat(true);
    m_revert->setProperty("siteVariant", QStringLiteral("text"));
    connect(m_revert, &QPushButton::clicked, this, [this] {
        // The lambda is called at once and its object is gone while the coroutine still waits. The
        // page is therefore a parameter, which the coroutine copies into its frame; a capture
        // would dangle after the first wait.
        core::runDetached(
            [](QPointer<RoomSettingsPage> page) -> QCoro::Task<void> {
                const bool yes = co_await room_screens::roomConfirm(page, QStringLiteral("放弃尚未保存的修改？"),
                                                      QStringLiteral("已保存的记忆、日记与人设不会撤销。"));
                // The page may have been closed while the question was open; the pointer is then
                // null and there is nothing to restore.
                if (yes && page)
                    page->m_form->restore();
            }(this),
            core::logDroppedFailure(lcSettings(), "revert failed"));
    });
    footer->addWidget(m_revert);
    m_save = new QPushButton(m_footer);
    m_save->setObjectName(QStringLiteral("settings-save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Goes through run, so the footer shows the save as busy and a failure appears in the
        // status line. The form is held weakly in case it is gone when the action starts.
        core::runDetached(run([form = QPointer<RoomSettingsForm>(m_form)]() -> QCoro::Task<void> {
                              if (form)
                                  co_await form->save();
                          }),
                          core::logDroppedFailure(lcSettings(), "save failed"));
    });
    footer->addWidget(m_save);
    root->addWidget(m_footer);

    m_setupFooter = new QWidget(frame);
    m_setupFooter->setObjectName(QStringLiteral("settings-setup-footer"));
    auto *setup = new QHBoxLayout(m_setupFooter);
    setup->setContentsMargins(24, 10, 24, 10);
    setup->setSpacing(8);
    setup->addStretch(1);
    m_stepText = settingsText({}, 12, m_setupFooter);
    m_stepText->setObjectName(QStringLiteral("settings-step"));
    setup->addWidget(m_stepText);
    m_stepBack = new QPushButton(tr_(QStringLiteral("上一步")), m_setupFooter);
    m_stepBack->setObjectName(QStringLiteral("settings-step-back"));
    m_stepBack->setFlat(true);
    m_stepBack->setProperty("siteVariant", QStringLiteral("text"));
    connect(m_stepBack, &QPushButton::clicked, this, [this] { setupStep(m_step - 1); });
    setup->addWidget(m_stepBack);
    m_stepNext = new QPushButton(tr_(QStringLiteral("下一步")), m_setupFooter);
    m_stepNext->setObjectName(QStringLiteral("settings-step-next"));
    // The button shows at step 2 only, so its target is fixed. Back counts down from the current
    // step, and setupStep keeps the result within 1 to 3.
    connect(m_stepNext, &QPushButton::clicked, this, [this] { setupStep(3); });
    setup->addWidget(m_stepNext);
    m_stepSave = new QPushButton(m_setupFooter);
    m_stepSave->setObjectName(QStringLiteral("settings-step-save"));
    connect(m_stepSave, &QPushButton::clicked, this, [this] {
        // Here captures are fine although the lambda is a coroutine: run keeps the function object
        // in its own frame until the action has ended.
        core::runDetached(run([page = QPointer<RoomSettingsPage>(this)]() -> QCoro::Task<void> {
                              if (!page)
                                  co_return;
                              // When the save gives false the page stays open at step 3 with the
                              // fields as they are.
                              const bool saved = co_await page->m_form->save();
                              if (saved && page) {
                                  // Set before closing, so a handleBack that comes while the page
                                  // closes answers true instead of going to the overview or asking
                                  // again.
                                  page->m_leaving = true;
                                  page->closePage(true);
                              }
                          }),
                          core::logDroppedFailure(lcSettings(), "save and leave failed"));
    });
    setup->addWidget(m_stepSave);
    root->addWidget(m_setupFooter);

    // At this point m_opened holds at most the section the page starts with. The other cards are
    // made by select when they are first opened.
    for (const QString &key : settingsSections() | std::views::transform(&SettingsSection::key)) {
        if (m_opened.contains(key))
            sectionCard(key);
    }
    buildOverview();
    rebuildSearchResults();
}

// The header gets two callbacks: its links run through go, which asks about unsaved changes where
// needed, and its account button through accountAction.
void RoomSettingsPage::buildHeader(QWidget *frame, QVBoxLayout *root)
{
    m_header = new room_screens::RoomNavigation([this](const QString &link) { core::runDetached(go(link), core::logDroppedFailure(lcSettings(), "go failed")); },
                                                [this] { accountAction(); }, frame);
    m_header->setObjectName(QStringLiteral("settings-header"));
    // The bar has no height of its own; the room's header is 60 high.
    m_header->setFixedHeight(60);
    root->addWidget(m_header);
}

// Nobody signed in, or a session that expired: the sign-in dialog; else the user centre.
void RoomSettingsPage::accountAction()
{
    if (!m_controller.account() || m_controller.isExpired())
        site_shell::showSiteLoginFrom(this);
    else
        core::runDetached(go(QStringLiteral("/user")), core::logDroppedFailure(lcSettings(), "go failed"));
}

// Follows a link of the header according to its kind. A refused link does nothing, a link to the
// room leaves as the back button does, and a page of the app first asks about unsaved changes. Any
// other kind is handed to the app directly, without a question.
QCoro::Task<void> RoomSettingsPage::go(QString link)
{
    if (m_busy)
        co_return;
    // Taken before the first wait; after it, members may be read only while this is not null.
    QPointer<RoomSettingsPage> page(this);
    const SettingsLink kind = classifySettingsLink(m_controller.settings().siteUrl, link);
    if (kind == SettingsLink::Refused)
        co_return;
    if (kind == SettingsLink::Room) {
        co_await leave(true);
        co_return;
    }
    if (kind == SettingsLink::AppPage) {
        // confirmLeave would also answer true for an unchanged form. The check here keeps restore
        // from running when there is nothing to take back.
        if (m_form->dirty()) {
            const bool yes = co_await confirmLeave();
            if (!yes || !page)
                co_return;
            // Coming back later shows what is stored, whether it was saved or discarded.
            m_form->restore();
        }
    }
    if (!page)
        co_return;
    // Without an app context around the page the link has no effect.
    if (core::AppContext *app = core::AppContext::of(this))
        app->navigate(link);
}

// Gives page order, not the order of opening: memory opened first and llm second still gives llm,
// memory.
QStringList RoomSettingsPage::opened() const
{
    QStringList keys;
    for (const SettingsSection &section : settingsSections()) {
        if (m_opened.contains(section.key))
            keys.append(section.key);
    }
    return keys;
}

// Makes the card at the first call for a key and gives the same one afterwards, so what a
// section's widgets hold survives a change to another section and back.
QWidget *RoomSettingsPage::sectionCard(const QString &key)
{
    if (QWidget *existing = m_cardByKey.value(key))
        return existing;
    // The same two margins that refresh sets, so a new card already fits the present width.
    QFrame *frame = card(m_cards->parentWidget(), narrow() ? 18 : 28);
    frame->setObjectName(QStringLiteral("settings-content-") + key);
    if (key == u"memory")
        frame->layout()->addWidget(new room_engine::RoomMemorySourcePanel(m_controller, frame));
    // The content comes without a place of its own; adding it to the layout makes the card its
    // parent and owner.
    if (QWidget *content = sectionContent(key))
        frame->layout()->addWidget(content);
    // Cards stand in page order whatever order they were opened in.
    int index = 0;
    // Counts the existing cards that come before this key. With llm and memory open, knowledge
    // counts llm, stops at itself and goes in at index 1, ahead of memory.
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

// Makes the content for one key, or gives nullptr for a key it does not know. sectionCard calls it
// once per key and keeps the result, so a section is not built again on later visits; only what
// goes through scopeBound is replaced.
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
    // The diary depends on who is signed in, so it is made through scopeBound and replaced when
    // the scope changes.
    if (key == u"diary")
        return scopeBound(QStringLiteral("settings-diary"), [this] { return new room_screens::RoomDiaryPanel(m_controller); });
    if (key == u"mcp")
        return new ToolServerSection(controls(), m_controller);
    return nullptr;
}

// Joins two kinds of content: the switch and the slider edit the form and wait for a save, while
// the manager below works on the controller and is replaced with the scope.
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
        // Written only when the number differs, so a value the form already holds is not set
        // again. With 8 in the form, a move to 9 sets the option, and the form's changed signal
        // then runs sync, which puts 9 into the label.
        if (room_context::memoryRetrievalLimit(m_form->value()) != limit)
            m_form->setOption("memoryRetrievalLimit", limit);
    });
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(value);
    layout->addLayout(sliderRow);
    auto sync = [this, slider, value] {
        // Without the block, setting the slider from the form would run the handler above as if
        // the user had moved it.
        const QSignalBlocker blockSlider(slider);
        const int limit = room_context::memoryRetrievalLimit(m_form->value());
        slider->setValue(limit);
        value->setText(QString::number(limit));
    };
    // Fills the slider and the label now; the connection below covers only later changes.
    sync();
    // body is the context object, so the connection ends with it and sync cannot reach a slider
    // that is gone.
    connect(m_form, &RoomSettingsForm::changed, body, sync);
    // The memory manager starts afresh for each scope.
    layout->addWidget(scopeBound(QStringLiteral("settings-memory-scope"), [this] { return new RoomMemoryManager(m_controller); }));
    return body;
}

// Adds the control to those that m_controls handles with the busy state, which refresh passes on
// through setBusy.
void RoomSettingsPage::followBusy(QWidget *control)
{
    m_controls->followBusy(control);
}

// Wraps a panel that belongs to one account scope. The holder keeps its place in the section while
// its content is replaced. make is called now and kept for each later scope, so it may capture
// only what lives as long as the page.
QWidget *RoomSettingsPage::scopeBound(const QString &name, std::function<QWidget *()> make)
{
    auto *holder = new QWidget;
    holder->setObjectName(name);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(make());
    // Records on the holder which scope its content was made for; rebuildScopeBound writes it
    // again.
    holder->setProperty("scope", m_scope);
    m_scopeBound.append({holder, std::move(make)});
    return holder;
}

void RoomSettingsPage::rebuildScopeBound()
{
    // Drops the holders that were deleted since, as the loop below uses each one without checking
    // it.
    m_scopeBound.removeIf([](const auto &bound) { return bound.first.isNull(); });
    // Scope-bound panels start afresh for the new account.
    for (const auto &[holder, make] : std::as_const(m_scopeBound)) {
        // The old panel goes before the new one is made, so the contents of two scopes do not
        // stand in one holder.
        site_shell::clearLayout(holder->layout());
        QWidget *content = make();
        holder->layout()->addWidget(content);
        // A widget added to a layout whose parent is already visible would otherwise stay hidden
        // until the event loop runs again.
        content->show();
        holder->setProperty("scope", m_scope);
    }
}

// Walks groups and sections as the side list does, with one card per group and one button per
// section. The buttons hold a layout of labels instead of a text, which is why their rules in the
// sheet address labels.
void RoomSettingsPage::buildOverview()
{
    QLayout *layout = m_overview->layout();
    const core::RoomStyle style(this);
    for (int group = 1; group <= settingsGroups().size(); ++group) {
        layout->addWidget(settingsText(tr_(settingsGroups().at(group - 1)), 11, m_overview));
        QFrame *groupCard = card(m_overview, 8);
        for (const SettingsSection &section : settingsSections()) {
            if (section.group != group)
                continue;
            auto *rowButton = new QPushButton(groupCard);
            rowButton->setObjectName(QStringLiteral("settings-category-") + section.key);
            rowButton->setFlat(true);
            rowButton->setProperty("siteVariant", QStringLiteral("text"));
            rowButton->setProperty("settingsRole", QStringLiteral("row"));
            auto *row = new QHBoxLayout(rowButton);
            row->setContentsMargins(14, 10, 14, 10);
            row->setSpacing(12);
            QLabel *icon = settingsIconLabel(section.icon, 21, style.accent(), rowButton);
            tinted([this, icon, name = section.icon](const core::RoomStyle &look) {
                icon->setPixmap(settingsIcon(name, 21, this, look.accent()));
            });
            row->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel *title = settingsText(tr_(section.title), 14, rowButton, true);
            QLabel *description = settingsText(tr_(section.description), 11, rowButton);
            description->setObjectName(QStringLiteral("settings-description"));
            // A button lays out no height for width: the two lines keep to one line each.
            title->setWordWrap(false);
            description->setWordWrap(false);
            texts->addWidget(title);
            texts->addWidget(description);
            row->addLayout(texts, 1);
            auto *mark = new QLabel(QStringLiteral("›"), rowButton);
            mark->setObjectName(QStringLiteral("settings-chevron"));
            // Kept by section key, so updateOverviewMarks can turn the chevron into a dot and back
            // without rebuilding the row.
            m_marks.insert(section.key, mark);
            row->addWidget(mark);
            // The labels cover most of the button and would stand between it and the pointer; made
            // transparent, they let the whole row react. This has to come after the last label is
            // made, or that one would be missed.
            for (QLabel *child : rowButton->findChildren<QLabel *>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(rowButton, &QPushButton::clicked, this, [this, key = section.key] { select(key); });
            groupCard->layout()->addWidget(rowButton);
        }
        layout->addWidget(groupCard);
    }
    auto *guide = new QPushButton(tr_(QStringLiteral("查看配置指引")), m_overview);
    tinted([this, guide](const core::RoomStyle &look) {
        guide->setIcon(settingsIcon(QStringLiteral("sparkles"), 18, this, look.accent()));
    });
    guide->setObjectName(QStringLiteral("settings-overview-guide"));
    guide->setFlat(true);
    guide->setProperty("siteVariant", QStringLiteral("text"));
    connect(guide, &QPushButton::clicked, this, &RoomSettingsPage::startGuidedSetup);
    layout->addWidget(guide);
    // The overview can be built when the form already has changes, so the marks are set at once.
    updateOverviewMarks();
}

// A dot on each section with unsaved changes, a chevron on the others.
void RoomSettingsPage::updateOverviewMarks()
{
    // The label's object name doubles as its state. At the first edit in tts the name changes from
    // settings-chevron to settings-dirty-dot, and the sheet then colours it with the accent. A
    // mark whose name already fits is skipped.
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        const bool changed = m_form->sectionDirty(it.key());
        QLabel *mark = it.value();
        const QString name = changed ? QStringLiteral("settings-dirty-dot") : QStringLiteral("settings-chevron");
        if (mark->objectName() == name)
            continue;
        mark->setText(changed ? QStringLiteral("●") : QStringLiteral("›"));
        mark->setObjectName(name);
        // The sheet matches on the name: a label already styled looks again.
        if (mark->testAttribute(Qt::WA_WState_Polished)) {
            // Qt does not match the sheet again when an object name changes, so the style is taken
            // off and put on. A label that was not yet styled gets the right rule when it first
            // shows.
            mark->style()->unpolish(mark);
            mark->style()->polish(mark);
        }
    }
}

void RoomSettingsPage::rebuildSearchResults()
{
    QLayout *layout = m_results->layout();
    // Cleared before the query is looked at, so an emptied search leaves no old results behind.
    site_shell::clearLayout(layout);
    const QString query = m_query.trimmed().toLower();
    if (query.isEmpty())
        return;
    int found = 0;
    for (const SettingsSearchEntry &entry : settingsSearchEntries()) {
        const QString title = entry.untranslated ? entry.title : tr_(entry.title);
        const QString sectionTitle = tr_(findSettingsSection(entry.section)->title);
        // The query is looked for as one piece of text, ignoring case, in title, keywords and
        // section title together. "fish" finds ttsKey by its title, and voice and fishStyle by
        // their keywords. "fish voice" does not find the voice entry, whose keywords have the
        // words the other way round.
        const QString haystack = (title + u' ' + entry.keywords + u' ' + sectionTitle).toLower();
        if (!haystack.contains(query))
            continue;
        auto *result = new QPushButton(title + u'\n' + sectionTitle + QStringLiteral("  ›"), m_results);
        result->setObjectName(QStringLiteral("settings-result"));
        // The button's text also carries the section's name, so the bare title is kept here for
        // searchResults to read.
        result->setProperty("title", title);
        result->setFlat(true);
        result->setProperty("siteVariant", QStringLiteral("text"));
        connect(result, &QPushButton::clicked, this, [this, entry] { core::runDetached(openResult(entry), core::logDroppedFailure(lcSettings(), "openResult failed")); });
        layout->addWidget(result);
        ++found;
    }
    if (found == 0)
        layout->addWidget(settingsText(tr_(QStringLiteral("没有匹配的设置，试试“语音”或“密钥”。")), 12, m_results));
    showItems(layout);
}

QStringList RoomSettingsPage::searchResults() const
{
    QStringList titles;
    // isHidden tells whether the list itself was hidden, not whether it is on screen, so this also
    // works while the page is not shown.
    if (!m_results || m_results->isHidden())
        return titles;
    for (int i = 0; i < m_results->layout()->count(); ++i) {
        QWidget *widget = m_results->layout()->itemAt(i)->widget();
        // The line shown when nothing matches sits in the same layout; it is not named as a result
        // and is left out.
        if (widget && widget->objectName() == u"settings-result")
            titles.append(widget->property("title").toString());
    }
    return titles;
}

QStringList RoomSettingsPage::sideListKeys() const
{
    QStringList keys;
    for (const SettingsSection &section : settingsSections()) {
        const QPushButton *entry = m_sideEntries.value(section.key);
        // Looks at each entry's own state, so the list follows the search filter even when a
        // narrow page hides the whole side card.
        if (entry && !entry->isHidden())
            keys.append(section.key);
    }
    return keys;
}

void RoomSettingsPage::buildSummary()
{
    QLayout *layout = m_summary->layout();
    QFrame *room = card(m_summary, 22);
    room->layout()->addWidget(settingsText(tr_(QStringLiteral("当前房间")), 13, room, true));
    // The order matters: updateSummary fills the values by index, so a row added here needs a
    // value at the same position there.
    const QList<QPair<QString, QString>> rows = {{QStringLiteral("message"), QStringLiteral("聊天模型")},
                                                 {QStringLiteral("waveform"), QStringLiteral("语音朗读")},
                                                 {QStringLiteral("bookmark"), QStringLiteral("长期记忆")}};
    const QColor accent = core::RoomStyle(this).accent();
    for (const auto &[icon, title] : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(settingsIconLabel(icon, 20, accent, room), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(settingsText(tr_(title), 12, room));
        QLabel *shown = settingsText({}, 11, room);
        shown->setObjectName(QStringLiteral("settings-summary-value"));
        texts->addWidget(shown);
        line->addLayout(texts, 1);
        // The cast is needed because QLayout itself has no addLayout, and it holds for a frame
        // made by card.
        static_cast<QVBoxLayout *>(room->layout())->addLayout(line);
        m_summaryValues.append(shown);
    }
    layout->addWidget(room);
    QFrame *reminder = card(m_summary, 22);
    reminder->layout()->addWidget(settingsText(QStringLiteral("A LITTLE REMINDER"), 10, reminder));
    QLabel *verse = settingsText(tr_(QStringLiteral("先聊起来，")) + u'\n' + tr_(QStringLiteral("再慢慢变成你的房间。")), 22, reminder);
    QFont serif = verse->font();
    serif.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("serif")});
    verse->setFont(serif);
    reminder->layout()->addWidget(verse);
    reminder->layout()->addWidget(settingsText(QStringLiteral("大部分选项保持默认就好，之后随时可以回来调整。"), 12, reminder));
    layout->addWidget(reminder);
    QFrame *data = card(m_summary, 22);
    data->layout()->addWidget(settingsText(tr_(QStringLiteral("数据存在哪里？")), 13, data, true));
    data->layout()->addWidget(settingsText(QStringLiteral("密钥保存在系统安全存储；接口与知识库保存在此设备。记忆、日记和日记人设在登录后使用网站账号数据。"), 12, data));
    layout->addWidget(data);
    // The values were added empty; this fills them before the summary is shown.
    updateSummary();
}

// The summary reads what is stored, never the form.
void RoomSettingsPage::updateSummary()
{
    // Empty until the summary is first opened. Earlier calls from controllerChanged have nothing
    // to fill.
    if (m_summaryValues.isEmpty())
        return;
    const core::RoomSettings &stored = m_controller.settings();
    // Without an account the memory counts as local whatever the workspace says. With one, the
    // workspace's source decides.
    const bool localMemory = !m_controller.account() || m_controller.workspace().memorySource() == u"local";
    const QStringList values = {
        stored.model.isEmpty() ? QStringLiteral("待配置") : stored.model,
        stored.speak ? stored.voice : QStringLiteral("先用文字，也很好"),
        localMemory ? QStringLiteral("本机记忆") : QStringLiteral("账号私有记忆"),
    };
    for (int i = 0; i < m_summaryValues.size(); ++i)
        m_summaryValues.at(i)->setText(values.at(i));
}

// The one place that turns the page's state into what is shown. It can run at any time and any
// number of times, and new state should be read here instead of being applied in a handler.
void RoomSettingsPage::refresh()
{
    // Resizes and form or session signals can come before the widgets exist. attach calls this
    // again once they do.
    if (!m_built)
        return;
    const bool dirty = m_form->dirty();
    const bool overview = m_section == u"overview";
    const bool searching = !m_query.trimmed().isEmpty();
    const bool wide = !narrow();
    const int side = wide ? 32 : 14;
    m_bodyRow->setContentsMargins(side, 8, side, 32);
    // Applied to the hidden cards too, so a section opened after a resize already has the right
    // margins.
    for (QWidget *card : std::as_const(m_cardByKey)) {
        const int inner = wide ? 28 : 18;
        card->layout()->setContentsMargins(inner, inner, inner, inner);
    }

    m_toolbar->setVisible(!m_guided);
    m_back->setEnabled(!m_busy);
    m_allSettings->setVisible(!overview);
    m_progress->setVisible(m_busy);
    // A narrow page has no side list; there the button to all settings in the toolbar leads back
    // to the overview.
    m_side->setVisible(wide && !m_guided);
    m_sideOverview->setChecked(overview);
    const QString sideQuery = m_query.toLower();
    // Filters by the stored title and the key only, not by keywords: "tts" keeps one entry, while
    // "fish" hides them all although the results list matches. The next line needs an entry for
    // each section, which build makes as long as the section's group exists.
    for (const SettingsSection &section : settingsSections()) {
        QPushButton *entry = m_sideEntries.value(section.key);
        entry->setVisible((section.title + u' ' + section.key).toLower().contains(sideQuery));
        entry->setChecked(m_section == section.key);
    }
    m_status->setText(m_form->message());
    // After setText, because the placing measures the new text and hides an empty line.
    placeStatus();
    m_results->setVisible(searching);
    // The results take the place of the overview. An open section's card stays below them, as its
    // visibility does not depend on the search.
    m_overview->setVisible(overview && !searching);
    if (overview)
        updateOverviewMarks();
    m_guidedHead->setVisible(m_guided);
    m_sectionHead->setVisible(!overview);
    // The icon's name remembers what the heading shows, so it is drawn only when it differs. The
    // title is set in the same step, so two sections must not share an icon name, or the title
    // would stay behind when changing between them.
    if (const SettingsSection *section = findSettingsSection(m_section); section && m_sectionIcon->property("icon") != section->icon) {
        m_sectionTitle->setText(tr_(section->title));
        m_sectionIcon->setPixmap(settingsIcon(section->icon, 22, this, core::RoomStyle(this).accent()));
        m_sectionIcon->setProperty("icon", section->icon);
    }
    // One card shows at most; on the overview none does, since no card has that key.
    for (auto it = m_cardByKey.cbegin(); it != m_cardByKey.cend(); ++it)
        it.value()->setVisible(it.key() == m_section);
    m_summaryBlock->setVisible(!m_guided);

    // On the overview the footer appears only when there is something to save or take back. In the
    // guided setup the other footer takes its place.
    m_footer->setVisible(!m_guided && (!overview || dirty));
    m_saveState->setText(dirty ? tr_(QStringLiteral("未保存")) : tr_(QStringLiteral("已保存")));
    m_revert->setEnabled(dirty && !m_busy);
    m_save->setEnabled(dirty && !m_busy);
    m_save->setText(m_busy ? tr_(QStringLiteral("保存中…")) : tr_(QStringLiteral("保存修改")));

    m_setupFooter->setVisible(m_guided);
    if (m_guided)
        refreshSetupFooter();
    // The busy state is handed over first, so the controls' refresh already works with it.
    m_controls->setBusy(m_busy);
    m_controls->refresh();
}

// Step 1 shows only the step text, step 2 adds Back and Next, and step 3 has Back and Save. Next
// and Save stay disabled until the form has what the setup needs.
void RoomSettingsPage::refreshSetupFooter()
{
    // The number goes in after the translation, so a translated text can have the placeholder
    // wherever its language wants it.
    m_stepText->setText(tr_(QStringLiteral("第 {step} / 3 步")).replace(QStringLiteral("{step}"), QString::number(m_step)));
    m_stepBack->setVisible(m_step >= 2);
    m_stepBack->setEnabled(!m_busy);
    m_stepNext->setVisible(m_step == 2);
    const bool ready = m_form->setupReady();
    m_stepNext->setEnabled(!m_busy && ready);
    m_stepSave->setVisible(m_step == 3);
    m_stepSave->setEnabled(!m_busy && ready);
    // Compares with the form's status word for word and untranslated, so a change of that text in
    // the form must be made here too. Only the label depends on it; the button saves in both
    // cases.
    m_stepSave->setText(m_form->connectionStatus() == u"连接测试通过" ? tr_(QStringLiteral("保存，去说第一句话"))
                                                                  : tr_(QStringLiteral("跳过测试并保存")));
}

void RoomSettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Margins, the side list and the status line's width depend on the page's width, which is
    // current once the resize event arrives.
    refresh();
}

// Goes to a section or to the overview. Opening a section does not end the guided setup; only the
// overview does.
void RoomSettingsPage::select(const QString &key)
{
    // The page may be told to open a section before it has its place, and sectionCard needs the
    // tree.
    attach();
    m_section = key;
    if (key == u"overview")
        m_guided = false;
    else if (findSettingsSection(key)) {
        m_opened.insert(key);
        // Made before refresh, which then shows it and hides the others.
        sectionCard(key);
    }
    // A message belongs to what was done in the section being left, so it does not follow into the
    // next.
    m_form->setMessage({});
    refresh();
    scrollBodyTo(0, true);
}

void RoomSettingsPage::scrollBodyTo(int value, bool animated)
{
    if (!m_scroll)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // An earlier animation would keep pulling the bar to its old target. Started with
    // DeleteWhenStopped, it also deletes itself here.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // Keeps the target within what can be scrolled: a body of 900 px in a view of 600 ends at 300,
    // so a request for 500 becomes 300.
    value = std::clamp(value, bar->minimum(), bar->maximum());
    if (!animated || core::prefersReducedMotion() || bar->value() == value) {
        bar->setValue(value);
        return;
    }
    m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation->setObjectName(QStringLiteral("settings-scroll-animation"));
    m_scrollAnimation->setDuration(180);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is set, so the animation begins wherever the bar stands now.
    m_scrollAnimation->setEndValue(value);
    m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool RoomSettingsPage::narrow() const
{
    // The limit grows with the text size: 860 px at scale 1, 1290 px at scale 1.5. A page that has
    // no width yet counts as wide.
    return width() > 0 && width() <= 860 * core::siteTextScale(this);
}

// Opens the entry's section and scrolls to its field. The entry is taken by value because the
// coroutine goes on after the click, when the result button that held it may be gone.
QCoro::Task<void> RoomSettingsPage::openResult(SettingsSearchEntry entry)
{
    QPointer<RoomSettingsPage> page(this);
    // Takes the focus away from the search before its results are removed.
    setFocus();
    // Runs the textChanged handler, which removes the results and brings back the full side list.
    m_search->clear();
    select(entry.section);
    // The section's fields exist and are laid out after the next frame.
    co_await core::delay(std::chrono::milliseconds(0));
    // Without an anchor the work is done: select has already scrolled to the top.
    if (!page || entry.anchor.isEmpty())
        co_return;
    // When reveal answers true, the scroll waits 250 ms, so that what it opened has its place
    // before the field is measured.
    if (m_controls->reveal(entry.anchor)) {
        co_await core::delay(std::chrono::milliseconds(250));
        if (!page)
            co_return;
    }
    // Looked up after the waits, when the section's fields exist. A field that is missing, outside
    // the body or hidden leaves the view at the top.
    QWidget *anchor = m_controls->anchor(entry.anchor);
    QWidget *body = m_scroll->widget();
    if (!anchor || !body->isAncestorOf(anchor) || !anchor->isVisibleTo(body))
        co_return;
    // Brings the layout up to date first, or the position read next could be from before the
    // section was shown.
    body->layout()->activate();
    const int top = anchor->mapTo(body, QPoint(0, 0)).y();
    // Leaves a fifth of the view above the field: in a view of 600 px a field at 500 gives 380.
    scrollBodyTo(top - static_cast<int>(0.2 * m_scroll->viewport()->height()), true);
}

void RoomSettingsPage::startGuidedSetup()
{
    // Makes the card if needed and scrolls to the top. The guided fields are set after it, so the
    // page needs the second refresh below.
    select(QStringLiteral("llm"));
    m_guided = true;
    m_step = 1;
    refresh();
}

void RoomSettingsPage::setupStep(int step)
{
    // Any number is accepted and kept within the three steps: 0 becomes 1 and 4 becomes 3.
    m_step = std::clamp(step, 1, 3);
    m_form->setMessage({});
    refresh();
    scrollBodyTo(0, false);
}

// Goes through the field, so its textChanged handler does the rest exactly as for typed text.
// attach makes sure the field exists.
void RoomSettingsPage::setQuery(const QString &query)
{
    attach();
    m_search->setText(query);
}

// Runs one action with the page marked busy. A call that comes while another is running is
// dropped, not queued. action is taken by value, so its captures live in this frame for as long as
// it runs.
QCoro::Task<void> RoomSettingsPage::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy)
        co_return;
    QPointer<RoomSettingsPage> page(this);
    m_busy = true;
    refresh();
    QString failure;
    // Catches every exception, so a failed action cannot leave the page busy. The text is only
    // stored here, because the page has to be checked before the form is used.
    try {
        co_await action();
    } catch (...) {
        failure = core::failureMessage(std::current_exception(), QStringLiteral("操作失败，请检查配置与网络后重试"),
                                       core::ShownFailures::ApiAndFormat);
    }
    if (!page)
        co_return;
    // Cleared before the message is set, so a refresh set off by the message already sees the page
    // as idle.
    m_busy = false;
    if (!failure.isEmpty())
        m_form->setMessage(failure);
    refresh();
}

// Answers whether the page may be left. An unchanged form needs no question. Stay gives false and
// Discard gives true, but the edits stay in the form, so a caller that keeps the page has to
// restore it, as go does.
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
        // The answer is the save's own result: when it gives false, the page stays open with the
        // edits still in place.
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
    // From here handleBack answers true, so the closing is not held up by a second question.
    m_leaving = true;
    closePage(returnToRoom);
}

// True tells the caller that it may go back; false means the page dealt with it. An open section
// goes to the overview, an overview with unsaved changes asks first, and a clean overview gives
// true.
bool RoomSettingsPage::handleBack()
{
    if (m_leaving || (m_section == u"overview" && !m_form->dirty()))
        return true;
    if (m_section == u"overview")
        core::runDetached(leave(), core::logDroppedFailure(lcSettings(), "leave failed"));
    else
        select(QStringLiteral("overview"));
    return false;
}

// Asks no question itself; its callers have confirmed or saved by then. Without a close callback
// nothing happens.
void RoomSettingsPage::closePage(bool returnToRoom)
{
    if (m_arguments.close)
        m_arguments.close(returnToRoom);
}

// Handles every session signal and the change of memory source alike. Panels are replaced only
// when the scope differs, so an ordinary settings change leaves an open diary or memory list as it
// is.
void RoomSettingsPage::controllerChanged()
{
    QString scope;
    try {
        // When the scope cannot be read it stays empty. That counts as a scope of its own, so the
        // panels of the earlier account are replaced then as well.
        scope = m_controller.scope();
    } catch (...) {
    }
    if (scope != m_scope) {
        // Stored before the rebuild, which writes it onto the holders.
        m_scope = scope;
        rebuildScopeBound();
    }
    // Signals can arrive before build has made the header. The two calls after it check for
    // themselves whether there is anything to update.
    if (m_header)
        m_header->refresh();
    updateSummary();
    refresh();
}

} // namespace settings

#include "moc_room_settings_page.cpp"
