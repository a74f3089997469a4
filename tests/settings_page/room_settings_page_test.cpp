/*
 * Drives the room settings page inside a running application and checks what a user meets there:
 * which section a link opens, search, change dots, the leave question, scrolling, and how the page
 * follows settings, account and theme changes. Each test builds its own SettingsApp, gets the page
 * from open(), then acts on the page, its form, or widgets found by object name. Leaving with
 * edits goes through leaveQuestion(), which finds the dialog, and then answer(), which presses one
 * of its buttons. Body font size, theme and environment variables belong to the whole process, so
 * a change to them outlives the SettingsApp that saw it.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "plain_look.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "settings/form/room_settings_form.h"
#include "core/appearance/site_text_scale.h"
#include "core/appearance/site_theme.h"
#include "room_screens/navigation/room_navigation.h"
#include "room_screens/panels/room_diary_panel.h"
#include "settings/controls/settings_controls.h"
#include "settings/page/room_settings_page.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "site_shell/navigation/site_header.h"
#include "wait_for.h"

#include <QComboBox>
#include <QDialog>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QLayout>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using settings::RoomSettingsPage;
using test_support::AppHarness;

// The application as it starts, with a bare widget for the room: the room's own page is not what
// these tests look at.
class SettingsApp : public AppHarness
{
public:
    // options() has to be static: it runs to build the base class argument, before this object's
    // own part exists.
    SettingsApp() : AppHarness(options()) {}

private:
    static shell::StartOptions options()
    {
        // Only registerPages is set here; the other start options keep their defaults.
        shell::StartOptions options;
        options.registerPages = [](core::PageRegistry &registry, const shell::RunObjects &) {
            registry.add(QStringLiteral("RoomPage"), [](core::AppContext &, const core::SiteRoute &) { return new QWidget; });
        };
        return options;
    }
};

// Names run from the bottom of the stack to the top and keep their query, so a settings page reads
// "/room/settings?section=memory" and last() is the page on show.
QStringList routeNames(const shell::SiteNavigator &navigator)
{
    QStringList names;
    for (const core::SiteRoute &route : navigator.routes())
        names << route.name;
    return names;
}

// Returns nullptr when the page on top after the wait is of another type, because qobject_cast
// then fails. Callers therefore assert the result before using it.
RoomSettingsPage *open(SettingsApp &app, const QString &link)
{
    app.root()->context().navigate(link);
    // The wait runs the event loop, so work that navigate() left queued is done before the current
    // page is read.
    QTest::qWait(20);
    return qobject_cast<RoomSettingsPage *>(app.navigator()->currentPage());
}

// The leave question once it shows, or nullptr.
QDialog *leaveQuestion()
{
    // qWaitFor() keeps processing events while it polls, for up to two seconds. Its own result is
    // dropped because found already tells whether the dialog came up.
    QDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // The cast is not checked at run time, so the object name "settings-leave" must
                // stay reserved for a QDialog.
                if (widget->objectName() == u"settings-leave" && widget->isVisible())
                    found = static_cast<QDialog *>(widget);
            }
            return found != nullptr;
        },
        2000);
    return found;
}

// The return type must be void, since ASSERT_NE expands to a plain return. A failed assertion here
// ends only this helper; the calling test runs on.
void answer(QDialog *dialog, const char *button)
{
    auto *choice = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    ASSERT_NE(choice, nullptr);
    choice->click();
    QTest::qWait(20);
}

// Returns the section keys by cutting the prefix from the row names: "settings-category-llm" with
// a dot gives "llm". A dot counts by being present under the row, whether or not it is visible
// itself. Sorting makes the result independent of the order in which the rows were created.
QStringList dottedRows(RoomSettingsPage &page)
{
    QStringList keys;
    for (auto *row : page.findChildren<QPushButton *>()) {
        // isVisibleTo() asks whether the row would show if the page did, so the answer does not
        // depend on the window being on screen.
        if (row->isVisibleTo(&page) && row->objectName().startsWith(u"settings-category-")
            && row->findChild<QLabel *>(QStringLiteral("settings-dirty-dot")))
            keys << row->objectName().mid(QStringLiteral("settings-category-").size());
    }
    keys.sort();
    return keys;
}

TEST(RoomSettingsPage, RouteQueryChoosesTheOverviewOrTheGuidedSetup)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=voice"));
    ASSERT_NE(page, nullptr);
    // "voice" in the link leaves the page on the overview with no section opened, unlike "memory",
    // "llm" or "diary" in the tests below.
    EXPECT_EQ(page->section(), QStringLiteral("overview"));
    EXPECT_FALSE(page->guided());
    EXPECT_TRUE(page->opened().isEmpty());

    // The first page goes before the second link is followed, and the pointer is replaced at once
    // because the popped page must not be used again.
    app.navigator()->pop();
    page = open(app, QStringLiteral("/room/settings?section=tts&setup=1"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->guided());
    // With setup=1 the section in the link does not count: the link asks for "tts", yet the guided
    // setup begins at "llm" as step 1 and only that section is opened.
    EXPECT_EQ(page->section(), QStringLiteral("llm"));
    EXPECT_EQ(page->step(), 1);
    EXPECT_EQ(page->opened(), QStringList{QStringLiteral("llm")});
}

TEST(RoomSettingsPage, SearchListsMatchesInOrderAndTheSideListFiltersUntrimmed)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings"));
    ASSERT_NE(page, nullptr);
    // The upper-case query finds "Fish Audio", so case is ignored. Only the first of the three
    // titles contains the word, so the match must cover more than titles.
    page->setQuery(QStringLiteral("FISH"));
    EXPECT_EQ(page->searchResults(),
              (QStringList{QStringLiteral("语音服务与 Fish Audio"), QStringLiteral("音色与朗读语言"), QStringLiteral("朗读语气")}));

    // The results trim the query, so one space counts as no search and the overview stays. The
    // side list filters by the raw text: one space leaves 8 keys, two spaces leave none.
    page->setQuery(QStringLiteral(" "));
    EXPECT_TRUE(page->searchResults().isEmpty());
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("settings-overview"))->isVisibleTo(page));
    EXPECT_EQ(page->sideListKeys().size(), 8);
    page->setQuery(QStringLiteral("  "));
    EXPECT_TRUE(page->sideListKeys().isEmpty());
    EXPECT_TRUE(page->searchResults().isEmpty());
}

TEST(RoomSettingsPage, OverviewDotsFollowTheChangedSections)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(dottedRows(*page).isEmpty());
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("settings-footer"))->isVisibleTo(page));

    // A single option can mark more than one section: modelScale puts a dot on both "llm" and
    // "model".
    page->form().setOption("modelScale", 130);
    EXPECT_EQ(dottedRows(*page), (QStringList{QStringLiteral("llm"), QStringLiteral("model")}));
    // The first edit is taken back here; otherwise its two dots would still stand when the next
    // edit is checked.
    page->form().restore();
    page->form().setText(QStringLiteral("siteUrl"), QStringLiteral("https://other.example"));
    // The site address makes the form dirty and brings up the footer but belongs to no dotted row,
    // so an overview without dots does not mean that nothing has changed.
    EXPECT_TRUE(dottedRows(*page).isEmpty());
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("settings-footer"))->isVisibleTo(page));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("settings-save-state"))->text(), QStringLiteral("未保存"));
}

TEST(RoomSettingsPage, BackReturnsToTheOverviewFromASectionAndAsksOnTheOverview)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=memory"));
    ASSERT_NE(page, nullptr);
    // The form is dirty before the first back action, so the missing question below comes from
    // being in a section and not from a lack of changes.
    page->form().setText(QStringLiteral("model"), QStringLiteral("changed"));
    // The back action goes through the navigator, which asks the page before popping it.
    EXPECT_FALSE(app.navigator()->requestPop());
    EXPECT_EQ(app.navigator()->currentPage(), page);
    EXPECT_EQ(page->section(), QStringLiteral("overview"));
    // A dialog opened by mistake gets 30 ms to appear; without the wait the loop could pass too
    // early.
    QTest::qWait(30);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->objectName() == u"settings-leave" && widget->isVisible());

    // requestPop() is false again, for another reason: the page is now on its overview with
    // unsaved changes, so it holds the navigator back and asks.
    EXPECT_FALSE(app.navigator()->requestPop());
    QDialog *question = leaveQuestion();
    ASSERT_NE(question, nullptr);
    answer(question, "settings-leave-stay");
    EXPECT_EQ(app.navigator()->currentPage(), page);
    EXPECT_EQ(page->form().text(QStringLiteral("model")), QStringLiteral("changed"));
}

// Lets a test follow a header link through act() without looking for the link's own widget.
site_shell::SiteHeader &header(RoomSettingsPage &page)
{
    return *page.findChild<room_screens::RoomNavigation *>(QStringLiteral("settings-header"))->header();
}

// For tests that expect no question as well as those that expect none to linger. Absence cannot be
// polled for, so it waits a fixed 30 ms and looks once, where leaveQuestion() waits until the
// dialog appears.
bool questionShows()
{
    QTest::qWait(30);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"settings-leave" && widget->isVisible())
            return true;
    }
    return false;
}

TEST(RoomSettingsPage, HeaderLinkToTheRoomAsksAndDiscardingWritesNothing)
{
    SettingsApp app;
    // The extra page puts three routes on the stack: the room, the hub and the settings. That lets
    // the test tell a return to the room from a single pop, which would end on the hub.
    app.navigator()->push(QStringLiteral("/hub"));
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=llm"));
    ASSERT_NE(page, nullptr);
    // A copy of all stored settings, so the comparison at the end catches a write to any field and
    // not just to the model.
    const core::RoomSettings before = app.room().settings();
    page->form().setText(QStringLiteral("model"), QStringLiteral("discarded"));
    header(*page).act(QStringLiteral("/room"));
    QDialog *question = leaveQuestion();
    ASSERT_NE(question, nullptr);
    answer(question, "settings-leave-discard");
    // Following the link to the room clears everything above it and does not push a second room
    // page.
    EXPECT_EQ(routeNames(*app.navigator()), QStringList{QStringLiteral("/room")});
    EXPECT_EQ(app.room().settings(), before);
}

TEST(RoomSettingsPage, HeaderLinkToAnotherPageAsksOnlyWithChangesAndReloadsTheForm)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=memory"));
    ASSERT_NE(page, nullptr);
    page->form().setText(QStringLiteral("model"), QStringLiteral("edited"));

    // A link the resolver refuses does nothing at all.
    header(*page).act(QStringLiteral("javascript:alert(1)"));
    EXPECT_FALSE(questionShows());

    header(*page).act(QStringLiteral("/hub"));
    QDialog *question = leaveQuestion();
    ASSERT_NE(question, nullptr);
    answer(question, "settings-leave-stay");
    EXPECT_EQ(app.navigator()->currentPage(), page);
    EXPECT_EQ(page->form().text(QStringLiteral("model")), QStringLiteral("edited"));

    header(*page).act(QStringLiteral("/hub"));
    question = leaveQuestion();
    ASSERT_NE(question, nullptr);
    answer(question, "settings-leave-discard");
    // The page change comes some time after the button is pressed, so the stack is polled until
    // the third route is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return routeNames(*app.navigator()).size() == 3; }, 2000));
    // The settings page stays on the stack beneath the hub, which is why its form can still be
    // read through the same pointer.
    EXPECT_EQ(routeNames(*app.navigator()),
              (QStringList{QStringLiteral("/room"), QStringLiteral("/room/settings?section=memory"), QStringLiteral("/hub")}));
    // Coming back shows the stored settings.
    EXPECT_FALSE(page->form().dirty());
    EXPECT_EQ(page->form().text(QStringLiteral("model")), app.room().settings().model);

    // Without changes the page goes on at once.
    app.navigator()->pop();
    header(*page).act(QStringLiteral("/wiki"));
    EXPECT_FALSE(questionShows());
    EXPECT_EQ(routeNames(*app.navigator()).last(), QStringLiteral("/wiki"));
}

TEST(RoomSettingsPage, NarrowFollowsTheTextScale)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings"));
    ASSERT_NE(page, nullptr);
    struct Case
    {
        int width;
        double bodyFont;
        bool narrow;
    };
    // The limit grows with the text. Divided by the body font size, the windows are about 71, 50,
    // 48 and 67 wide, so the 1000 pixel window is wide at size 14 and narrow at size 21.
    for (const Case &at : {Case{1000, 14, false}, Case{700, 14, true}, Case{1000, 21, true}, Case{1400, 21, false}}) {
        core::setSiteBodyFontSize(at.bodyFont);
        app.window->resize(at.width, 700);
        QTest::qWait(20);
        EXPECT_EQ(page->narrow(), at.narrow) << at.width << " " << at.bodyFont;
        // The side list shows exactly when the page is not narrow.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("settings-side-overview"))->isVisibleTo(page), !at.narrow)
            << at.width << " " << at.bodyFont;
    }
    // The size is shared by the whole process, so it goes back to 14 for the tests that run after
    // this one.
    core::setSiteBodyFontSize(14);
}

TEST(RoomSettingsPage, SearchResultScrollsItsFieldToAFifthFromTheTopOverTime)
{
    for (const bool reduced : {false, true}) {
        // Set before the application is built, so the value holds whether it is read at start or
        // when the scroll begins. Each round gets a fresh application.
        qputenv("ORVESSA_REDUCED_MOTION", reduced ? "1" : "0");
        SettingsApp app;
        RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=llm"));
        ASSERT_NE(page, nullptr);
        // A tall section with the model field far down, as the chat section builds it.
        QWidget *card = page->findChild<QWidget *>(QStringLiteral("settings-content-llm"));
        ASSERT_NE(card, nullptr);
        // The 1600 pixels above the field force a scroll. The same height below it leaves room to
        // reach the target; without it the bar would stop at its maximum with the field too low.
        auto *spacer = new QWidget;
        spacer->setFixedHeight(1600);
        card->layout()->addWidget(spacer);
        // The field is made under the key "model", the same key by which anchor() finds it further
        // down.
        card->layout()->addWidget(page->controls().field(QStringLiteral("model"), QStringLiteral("模型")));
        auto *below = new QWidget;
        below->setFixedHeight(1600);
        card->layout()->addWidget(below);
        // Leaves the section, so the click on the result has to bring it back as well as scroll to
        // the field.
        page->select(QStringLiteral("overview"));
        QTest::qWait(20);

        page->setQuery(QStringLiteral("model"));
        auto *result = page->findChild<QPushButton *>(QStringLiteral("settings-result"));
        ASSERT_NE(result, nullptr);
        result->click();
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settings-scroll"));
        QWidget *anchor = page->controls().anchor(QStringLiteral("model"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->value() > 0; }, 1000));
        // Looked up as soon as the bar has left 0, while an animated scroll is still under way.
        // With reduced motion the jump is made without an animation object.
        const bool animating = page->findChild<QPropertyAnimation *>(QStringLiteral("settings-scroll-animation")) != nullptr;
        EXPECT_EQ(animating, !reduced);
        // Gives the animation time to end, so that the final position is what gets compared.
        QTest::qWait(250);
        // mapTo() gives the field's place within the scrolled content, which does not depend on
        // the current bar value. With the field at 1700 and a viewport 600 high, the bar should
        // stand at 1700 - 120 = 1580.
        const int expected = anchor->mapTo(scroll->widget(), QPoint(0, 0)).y() - int(0.2 * scroll->viewport()->height());
        EXPECT_EQ(scroll->verticalScrollBar()->value(), expected) << "reduced " << reduced;
        EXPECT_EQ(page->section(), QStringLiteral("llm"));
        // Choosing a result also ends the search.
        EXPECT_TRUE(page->searchResults().isEmpty());
    }
    qunsetenv("ORVESSA_REDUCED_MOTION");
}

// The wheel over a drop-down or a slider scrolls the long form and leaves the value alone.
TEST(RoomSettingsPage, WheelOverAChoiceOrASliderScrollsThePage)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=memory"));
    ASSERT_NE(page, nullptr);
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("settings-content-memory"));
    ASSERT_NE(card, nullptr);
    // Makes the section taller than the viewport; otherwise the bar would have no range to move
    // in.
    auto *below = new QWidget;
    below->setFixedHeight(2400);
    card->layout()->addWidget(below);
    QTest::qWait(20);
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settings-scroll"));
    auto *slider = card->findChild<QSlider *>();
    auto *choice = card->findChild<QComboBox *>();
    ASSERT_TRUE(scroll && slider && choice);
    const int sliderValue = slider->value();
    const int choiceIndex = choice->currentIndex();
    // Updated after each control, so the second wheel turn must scroll further than the first and
    // cannot pass on the first one's movement.
    int scrolled = scroll->verticalScrollBar()->value();
    for (QWidget *control : {static_cast<QWidget *>(slider), static_cast<QWidget *>(choice)}) {
        const QPointF at(control->width() / 2.0, control->height() / 2.0);
        // An angle of -120 is one notch of a common mouse wheel, turned to scroll down.
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system: only such wheel events travel on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // notify() is called directly because sendEvent() would clear the spontaneous mark that
        // has just been set. Delivery is immediate, so the bar can be read on the next line.
        qApp->notify(control, &wheel);
        EXPECT_GT(scroll->verticalScrollBar()->value(), scrolled) << control->metaObject()->className();
        scrolled = scroll->verticalScrollBar()->value();
    }
    EXPECT_EQ(slider->value(), sliderValue);
    EXPECT_EQ(choice->currentIndex(), choiceIndex);
    // Compares through the form too: a value changed and then set back on the control would still
    // have to leave no edit behind.
    EXPECT_FALSE(page->form().dirty());
}

TEST(RoomSettingsPage, SaveAndLeaveWithAFailingSaveKeepsThePage)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=llm"));
    ASSERT_NE(page, nullptr);
    // An unencrypted address on a host other than this machine is what makes the save fail; the
    // message expected below says so.
    page->form().setText(QStringLiteral("siteUrl"), QStringLiteral("http://site.example"));
    // The button asks at once, even inside a section, whereas requestPop() from a section first
    // goes back to the overview.
    page->findChild<QToolButton *>(QStringLiteral("settings-back"))->click();
    QDialog *question = leaveQuestion();
    ASSERT_NE(question, nullptr);
    answer(question, "settings-leave-save");
    // The save runs on after the dialog has closed, so its message is polled for. A refused save
    // must leave the page, the typed address and the dirty state as they were.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->form().message().isEmpty(); }, 3000));
    EXPECT_EQ(app.navigator()->currentPage(), page);
    const QString refused = QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS");
    EXPECT_EQ(page->form().message(), refused);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("settings-status"))->text(), refused);
    EXPECT_EQ(page->form().text(QStringLiteral("siteUrl")), QStringLiteral("http://site.example"));
    EXPECT_TRUE(page->form().dirty());
}

TEST(RoomSettingsPage, OpenedSectionKeepsItsStateAndAScopeChangeKeepsTheEdits)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=memory"));
    ASSERT_NE(page, nullptr);
    QWidget *memory = page->findChild<QWidget *>(QStringLiteral("settings-content-memory"));
    ASSERT_NE(memory, nullptr);
    auto *slider = memory->findChild<QSlider *>(QStringLiteral("setting-memoryRetrievalLimit"));
    ASSERT_NE(slider, nullptr);
    // Moving the slider writes to the form right away, as a number and without a save.
    slider->setValue(20);
    EXPECT_EQ(page->form().option("memoryRetrievalLimit"), core::Json(20));
    EXPECT_EQ(page->form().sectionDirty(QStringLiteral("memory")), true);

    page->select(QStringLiteral("model"));
    EXPECT_FALSE(memory->isVisibleTo(page));
    page->select(QStringLiteral("memory"));
    // The same widget pointer is expected: leaving a section hides its content and returning shows
    // it again, with nothing rebuilt. That is how the slider keeps its 20.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("settings-content-memory")), memory);
    EXPECT_TRUE(memory->isVisibleTo(page));
    EXPECT_EQ(slider->value(), 20);
    // Sections are listed in the order they were first opened, and going back to "memory" adds no
    // second entry.
    EXPECT_EQ(page->opened(), (QStringList{QStringLiteral("memory"), QStringLiteral("model")}));

    // Demo mode is a scope of its own: the scope-bound panels start afresh, the edits stay.
    core::RoomSettings demo = app.room().settings();
    demo.demo = true;
    // configure() is awaited first; the short wait after it lets the page react to the new scope.
    test_support::waitFor(app.room().configure(demo));
    QTest::qWait(20);
    auto *holder = memory->findChild<QWidget *>(QStringLiteral("settings-memory-scope"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->property("scope").toString(), QStringLiteral("demo"));
    EXPECT_EQ(page->form().option("memoryRetrievalLimit"), core::Json(20));
}

TEST(RoomSettingsPage, DiaryPanelStartsAfreshForEachScope)
{
    SettingsApp app;
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=diary"));
    ASSERT_NE(page, nullptr);
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("settings-content-diary"));
    ASSERT_NE(card, nullptr);
    // A QPointer turns null when its object is destroyed, so the check below proves that the old
    // panel is gone and not merely hidden.
    QPointer<room_screens::RoomDiaryPanel> first = card->findChild<room_screens::RoomDiaryPanel *>();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisibleTo(page));
    // An edit outside the diary, to show that replacing the panel leaves the form alone.
    page->form().setText(QStringLiteral("model"), QStringLiteral("kept"));

    core::RoomSettings demo = app.room().settings();
    demo.demo = true;
    test_support::waitFor(app.room().configure(demo));
    QTest::qWait(20);
    EXPECT_TRUE(first.isNull());
    const auto panels = card->findChildren<room_screens::RoomDiaryPanel *>();
    // Exactly one panel may remain, so a new one placed beside the old would fail here.
    ASSERT_EQ(panels.size(), 1);
    EXPECT_TRUE(panels.first()->isVisibleTo(page));
    EXPECT_EQ(page->form().text(QStringLiteral("model")), QStringLiteral("kept"));
}

// The header and the summary of what is stored follow the session, the stored settings and the
// memory source while the page is open.
TEST(RoomSettingsPage, HeaderAndSummaryFollowTheSessionTheSettingsAndTheMemorySource)
{
    SettingsApp app;
    // The account must exist on the site before the sign-in row below, which uses the same name
    // and password.
    app.site.addAccount(core::Json{{"id", 42}, {"username", "user42"}, {"nickname", "Mika"}, {"avatar", nullptr}},
                        QStringLiteral("pw42"));
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings"));
    ASSERT_NE(page, nullptr);
    page->findChild<QToolButton *>(QStringLiteral("settings-summary-toggle"))->click();
    room_engine::RoomController &room = app.room();
    // Joins the first and the third of three values, for example "model-1|本机记忆". With any other
    // number of labels it gives an empty string, which matches no row, so a changed layout fails
    // the test.
    const auto memoryLine = [page] {
        const auto values = page->findChildren<QLabel *>(QStringLiteral("settings-summary-value"));
        return values.size() == 3 ? values.at(0)->text() + u'|' + values.at(2)->text() : QString();
    };
    struct Row
    {
        const char *change;
        std::function<void()> apply;
        QString summary;
        std::optional<QString> account;
    };
    // The rows run in order and build on each other: the model set first stays, sign-in moves the
    // memory to the account, the device choice moves it back while the name remains, and sign-out
    // clears the name. An empty account means that the header shows none.
    const Row rows[] = {
        {"stored model",
         [&] {
             core::RoomSettings settings = room.settings();
             settings.model = QStringLiteral("model-1");
             test_support::waitFor(room.configure(settings));
         },
         QStringLiteral("model-1|本机记忆"), std::nullopt},
        {"sign-in",
         [&] {
             test_support::waitFor(
                 room.login(QStringLiteral("/api/auth/login"), core::Json{{"username", "user42"}, {"password", "pw42"}}));
         },
         QStringLiteral("model-1|账号私有记忆"), QStringLiteral("Mika")},
        {"memories kept on the device",
         [&] { test_support::waitFor(room.workspace().chooseMemorySource(QStringLiteral("local"))); },
         QStringLiteral("model-1|本机记忆"), QStringLiteral("Mika")},
        {"sign-out", [&] { test_support::waitFor(room.logout()); }, QStringLiteral("model-1|本机记忆"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        QTest::qWait(30);
        EXPECT_EQ(memoryLine(), row.summary);
        EXPECT_EQ(header(*page).config().accountName, row.account);
    }
}

TEST(RoomSettingsPage, ShowRoomSettingsCompletesWhenThePageCloses)
{
    SettingsApp app;
    core::AppContext &context = app.root()->context();
    ASSERT_TRUE(context.showRoomSettings);
    // The task is kept and not awaited, so that the test can work with the page while the call is
    // still pending.
    QCoro::Task<void> shown = context.showRoomSettings(app.navigator()->currentPage(), true, QStringLiteral("overview"));
    QTest::qWait(20);
    auto *page = qobject_cast<RoomSettingsPage *>(app.navigator()->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->guided());
    EXPECT_FALSE(shown.isReady());
    // Choosing the overview ends the guided setup.
    page->select(QStringLiteral("overview"));
    EXPECT_FALSE(page->guided());
    // On the overview and without changes the page agrees to close, so no question comes up before
    // the pop.
    EXPECT_TRUE(page->handleBack());
    app.navigator()->pop();
    // The task is moved because a QCoro task cannot be copied.
    test_support::waitFor(std::move(shown));
    EXPECT_EQ(routeNames(*app.navigator()), QStringList{QStringLiteral("/room")});
}

// A theme switched while the page is open reaches its cards and its icons, either way.
TEST(RoomSettingsPage, FollowsAThemeSwitchedWhileOpen)
{
    // Declared before the application so that it is destroyed after it.
    test_support::PlainLookAfterwards plain;
    SettingsApp app;
    // Starting from the light theme makes the first round a real switch to dark and the second a
    // real switch back.
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    RoomSettingsPage *page = open(app, QStringLiteral("/room/settings?section=llm"));
    ASSERT_NE(page, nullptr);
    QWidget *side = page->findChild<QPushButton *>(QStringLiteral("settings-side-overview"))->parentWidget();
    auto *back = page->findChild<QToolButton *>(QStringLiteral("settings-back"));
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        core::applySiteTheme(core::siteTheme(dark, core::SiteSeason::Spring));
        QTest::qWait(150);
        // One pixel in the middle of the side list, 12 pixels above its lower edge, stands for the
        // ground colour.
        const QColor ground = side->grab().toImage().pixelColor(side->width() / 2, side->height() - 12);
        EXPECT_EQ(ground.lightness() < 128, dark) << ground.name().toStdString();
        const QImage arrow = back->icon().pixmap(20, 20).toImage();
        // Finds the colour the arrow is drawn in by taking the most opaque pixel, since the edges
        // are blended and the rest is transparent. The start value has alpha 0, so any painted
        // pixel replaces it.
        QColor drawn(Qt::transparent);
        for (int y = 0; y < arrow.height(); ++y) {
            for (int x = 0; x < arrow.width(); ++x) {
                if (arrow.pixelColor(x, y).alpha() > drawn.alpha())
                    drawn = arrow.pixelColor(x, y);
            }
        }
        // The icon must go against the ground: a light arrow on dark, a dark one on light.
        EXPECT_EQ(drawn.lightness() > 128, dark) << drawn.name().toStdString();
    }
}

} // namespace
