/*
 * Drives the room composer with simulated keys, clicks and input-method events, and checks the
 * text field, the send button, the controller and the requests that reached the fake provider. A
 * test makes the composer through open, or through start followed by build, and queues an answer
 * before it expects a request. Sending continues in the event loop, so an expected request is
 * awaited with waitUntil, while the absence of one is checked after a short fixed wait. The theme
 * tests compare grabbed pixels and therefore let the event loop run after a switch before they
 * look.
 */
#include "composer_fixture.h"
#include "core/appearance/site_theme.h"
#include "image_colours.h"
#include "plain_look.h"

#include <QImage>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QToolButton>

using namespace composer_tests;

namespace {

// One key press in one layout. When sends is true the field must empty and one more request must
// arrive; when it is false the key must have added a line break instead.
struct KeyCase
{
    const char *name;
    bool mobile;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool sends;
};

// Plain Return sends on the desktop layout but breaks the line on the touch layout, where Ctrl or
// Meta is needed to send. Shift+Return on the desktop breaks the line too.
TEST_F(ComposerTest, KeysThatSendInEachLayout)
{
    const KeyCase cases[] = {
        {"desktop Return", false, Qt::Key_Return, Qt::NoModifier, true},
        {"desktop keypad Enter", false, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"desktop Ctrl+Return", false, Qt::Key_Return, Qt::ControlModifier, true},
        {"desktop Meta+Return", false, Qt::Key_Return, Qt::MetaModifier, true},
        {"desktop Shift+Return", false, Qt::Key_Return, Qt::ShiftModifier, false},
        {"touch Return", true, Qt::Key_Return, Qt::NoModifier, false},
        {"touch Ctrl+Return", true, Qt::Key_Return, Qt::ControlModifier, true},
        {"touch Meta+Enter", true, Qt::Key_Enter, Qt::MetaModifier, true},
    };
    start(directSettings());
    // The room is started once and only the composer is built anew for each case, so the
    // provider's request count grows through the loop.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        build({.mobile = c.mobile});
        // The cases that do not send leave "hello\n" behind, and the controller outlives the
        // composer. Starting from an empty field keeps the exact text comparisons valid whatever
        // draft was carried over.
        field().clear();
        answerOneReply();
        // Counted per case because earlier cases have already sent: the third case, desktop
        // Ctrl+Return, starts at 2 and waits for 3.
        const qsizetype before = provider.requests("/v1/chat/completions").size();
        field().setFocus();
        QTest::keyClicks(&field(), "hello");
        QTest::keyClick(&field(), c.key, c.modifiers);
        if (c.sends) {
            // Checked without waiting: the field empties during the key press itself, before the
            // request is known to have arrived.
            EXPECT_EQ(field().toPlainText(), u"");
            ASSERT_TRUE(waitUntil([&] { return provider.requests("/v1/chat/completions").size() == before + 1; }));
            // The reply must be over before the next case, since the field is read-only and the
            // button means stop while one is running.
            ASSERT_TRUE(waitUntil([&] { return !controller->isSending(); }));
        } else {
            EXPECT_EQ(field().toPlainText(), u"hello\n");
            // A request that must not happen cannot be awaited, so a wrongly started send gets 50
            // ms to reach the provider before the count is compared.
            QTest::qWait(50);
            EXPECT_EQ(provider.requests("/v1/chat/completions").size(), before);
        }
    }
}

TEST_F(ComposerTest, OpenCompositionBlocksEverySend)
{
    open();
    answerOneReply();
    field().setFocus();
    QTest::keyClicks(&field(), "ni");
    // Preedit text without a commit string puts the field into composition. Such text is not part
    // of the document yet, so toPlainText does not contain it.
    QInputMethodEvent preedit(QStringLiteral("你"), {});
    QApplication::sendEvent(&field(), &preedit);
    ASSERT_TRUE(field().isComposing());
    // These are the three modifier states that send on the desktop layout, so a request here could
    // only mean that the composition was ignored.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                                            Qt::KeyboardModifiers(Qt::MetaModifier)})
        QTest::keyClick(&field(), Qt::Key_Return, modifiers);
    QTest::qWait(50);
    EXPECT_TRUE(provider.requests("/v1/chat/completions").isEmpty());
    EXPECT_FALSE(field().toPlainText().isEmpty());

    // An event with a commit string and no preedit text ends the composition, after which the same
    // plain Return sends.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QApplication::sendEvent(&field(), &commit);
    EXPECT_FALSE(field().isComposing());
    QTest::keyClick(&field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return provider.requests("/v1/chat/completions").size() == 1; }));
    EXPECT_EQ(field().toPlainText(), u"");
}

// A trimmed text up to 12,000 characters clears the field; a longer one stays so the user can
// shorten it after the controller's refusal.
TEST_F(ComposerTest, OverlongTextStaysInTheField)
{
    open();
    for (int length : {12000, 12001}) {
        SCOPED_TRACE(length);
        answerOneReply();
        // The blanks and the line break show that the limit counts trimmed text: with length 12000
        // the field holds 12003 characters and the text is still accepted.
        const QString text = QStringLiteral("  ") + QString(length, u'字') + QStringLiteral("\n");
        composer->fillDraft(text);
        composer->send();
        // The refused text is compared with its surrounding blanks, so the field must keep exactly
        // what was entered and not a trimmed copy.
        EXPECT_EQ(field().toPlainText(), length == 12000 ? QString() : text);
        ASSERT_TRUE(waitUntil([&] { return !controller->isSending(); }));
        if (length == 12001) {
            EXPECT_FALSE(controller->error().isEmpty());
        }
    }
}

TEST_F(ComposerTest, BlanksSendOnlyWithAnImage)
{
    open();
    answerOneReply();
    composer->fillDraft(QStringLiteral("   "));
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    // Calling send directly goes past the disabled button, so the refusal of blanks must not
    // depend on the button's state alone.
    composer->send();
    QTest::qWait(30);
    EXPECT_TRUE(provider.requests("/v1/chat/completions").isEmpty());

    test_support::waitFor(controller->attach(core::Json{{"name", "a.png"}, {"type", "image/png"}, {"dataUrl", "data:image/png;base64,iVBORw0KGgo="}}));
    // The field still holds its three blanks here; the attached image alone makes the button
    // usable.
    ASSERT_TRUE(waitUntil([&] { return composer->sendButton()->isEnabled(); }));
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    EXPECT_EQ(field().toPlainText(), u"");
    // The total is exactly 1, which also confirms that the earlier attempt with blanks alone never
    // produced a request.
    ASSERT_TRUE(waitUntil([&] { return provider.requests("/v1/chat/completions").size() == 1; }));
}

TEST_F(ComposerTest, StopStateWhileAReplyStreams)
{
    open();
    // The reply comes in several pieces, so it is still under way when the stop state is inspected
    // and the button is clicked.
    provider.answer("/v1/chat/completions", room_send_test::FakeModelProvider::stream(
                                                "openai", {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}, {}, 400));
    composer->fillDraft(QStringLiteral("讲个故事"));
    composer->send();
    ASSERT_TRUE(waitUntil([&] { return controller->isSending(); }));
    EXPECT_TRUE(field().isReadOnly());
    // The button must stay enabled during a reply although the field is locked, because the same
    // button is now the way to stop.
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    EXPECT_EQ(composer->sendButton()->toolTip(), u"停止生成");
    EXPECT_TRUE(composer->sendButton()->text().startsWith(u"停止"));
    for (const char *name : {"composer-image", "composer-file"})
        EXPECT_FALSE(composer->findChild<QToolButton *>(name)->isEnabled()) << name;
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !controller->isSending(); }));
    EXPECT_FALSE(field().isReadOnly());
    EXPECT_EQ(composer->sendButton()->toolTip(), u"发送");
    // A stop by the user is also reported through error(), so a text there does not always mean
    // that the provider failed.
    EXPECT_EQ(controller->error(), u"已停止生成");
}

TEST_F(ComposerTest, DisabledWhileTheDiaryIsWritten)
{
    open();
    answerOneReply();
    // One finished exchange comes first, so that the diary has a history to be written from.
    send(QStringLiteral("今天很开心"));
    ASSERT_FALSE(controller->history().isEmpty());
    provider.answer("/v1/chat/completions", room_send_test::FakeModelProvider::stream(
                                                "openai", {QStringLiteral("今天"), QStringLiteral("我们聊了很多开心的事情，记下来。")}, {}, 400));
    bool ended = false;
    // The pointers are passed as parameters because a coroutine keeps its parameters in its own
    // frame. Captures would live in the temporary lambda object, which is gone after the first
    // suspension.
    [](room_engine::RoomController *room, bool *done) -> QCoro::Task<void> {
        // Whether finishDiary returns or throws, done must be set, or the last wait of the test
        // would time out.
        try {
            co_await room->finishDiary(false);
        } catch (...) {
        }
        *done = true;
    }(controller.get(), &ended);
    ASSERT_TRUE(waitUntil([&] { return controller->isBusy(); }));
    EXPECT_FALSE(field().isEnabled());
    // setPlainText works on a disabled widget too. With text present, the disabled button and the
    // unsent text can be put down to the diary being written, not to an empty field.
    field().setPlainText(QStringLiteral("再说一句"));
    composer->send();
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_EQ(field().toPlainText(), u"再说一句");
    controller->cancelDiary();
    // The coroutine writes through the address of the local variable ended, so the test must not
    // return before it has finished.
    ASSERT_TRUE(waitUntil([&] { return ended; }));
}

TEST_F(ComposerTest, FieldFollowsTheDraftOfTheScopeAndOutsideChanges)
{
    open();
    QTest::keyClicks(&field(), "mine");
    ASSERT_TRUE(waitUntil([&] { return controller->draft() == u"mine"; }));

    // The opposite direction: a draft saved from outside replaces the typed text and puts the
    // cursor at its end, where typing goes on.
    test_support::waitFor(controller->saveComposerDraft(QStringLiteral("建议的话"), true));
    EXPECT_EQ(field().toPlainText(), u"建议的话");
    EXPECT_EQ(field().textCursor().position(), field().toPlainText().size());

    // The draft is stored under the "demo" scope before the room turns to it, so the switch has
    // something to load in place of the text shown.
    test_support::waitFor(storage.saveDraft(QStringLiteral("demo"), QStringLiteral("演示草稿")));
    core::RoomSettings demo = directSettings();
    demo.demo = true;
    test_support::waitFor(controller->configure(demo));
    ASSERT_EQ(controller->scope(), u"demo");
    EXPECT_EQ(field().toPlainText(), u"演示草稿");
    EXPECT_EQ(field().textCursor().position(), field().toPlainText().size());
}

} // namespace

namespace {

// The chip row is made when the room first turns to DeepSeek, then follows the options.
TEST_F(ComposerTest, DeepseekChipsAppearWhenTheRoomTurnsToDeepseek)
{
    open();
    // The chip must not exist at all yet; a hidden chip would fail this check.
    EXPECT_EQ(composer->findChild<QPushButton *>("deepseek-chip-deepseekThinking"), nullptr);

    test_support::waitFor(controller->configure(deepseekLike()));
    auto *thinking = composer->findChild<QPushButton *>("deepseek-chip-deepseekThinking");
    ASSERT_NE(thinking, nullptr);
    EXPECT_TRUE(thinking->isVisibleTo(composer));
    EXPECT_FALSE(thinking->isChecked());
    EXPECT_TRUE(composer->findChild<QWidget *>("composer-ocr")->isVisibleTo(composer));
    thinking->click();
    // The checked state is awaited because it follows the room's options and need not have settled
    // when click returns.
    ASSERT_TRUE(waitUntil([&] { return thinking->isChecked(); }));

    test_support::waitFor(controller->configure(directSettings()));
    // The chip is hidden and not deleted when the room leaves DeepSeek; the pointer taken above is
    // still used here.
    EXPECT_FALSE(thinking->isVisibleTo(composer));
}

// The box is the field's only frame, and both take the colours of a theme switched to after they
// were made: the field has no fill and no border of its own, also where the site's sheet gives
// text fields both.
TEST_F(ComposerTest, BoxAndFieldFollowASwitchToTheDarkTheme)
{
    test_support::PlainLookAfterwards plain;
    start(directSettings());
    for (const bool mobile : {false, true}) {
        SCOPED_TRACE(mobile ? "touch" : "desktop");
        // The previous pass ends in the dark theme, so each pass returns to the light one first.
        // Otherwise the touch composer would be made dark and never see a switch.
        core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
        build({.mobile = mobile});
        QTest::qWait(10);
        core::applySiteTheme(core::siteTheme(true, core::SiteSeason::Spring));
        QTest::qWait(10);
        const QImage shot = page->grab().toImage();
        // Colours are read from a picture of the whole page, with points mapped from the widget to
        // the page, so a field without a fill shows the box behind it.
        const auto at = [&](const QWidget *widget, QPoint point) {
            return shot.pixelColor(widget->mapTo(page.get(), point));
        };
        const QWidget *box = composer->findChild<QWidget *>(QStringLiteral("composer-box"));
        ASSERT_TRUE(box);
        // In the gap of the button row.
        const QColor fill = at(box, QPoint(box->width() / 2, box->height() - 12));
        EXPECT_LT(fill.lightness(), 80) << fill.name().toStdString();
        // On the field's edge and inside it, clear of the hint at its start.
        const int middle = field().height() / 2;
        // The points at x 0 and 1 would hit a border, the one near the right end a fill. Exact
        // equality with the box's colour rules out both.
        for (const QPoint point : {QPoint(0, middle), QPoint(1, middle), QPoint(field().width() - 12, middle)})
            EXPECT_EQ(at(&field(), point), fill) << point.x();
    }
}

// The disabled send button (nothing typed yet) reads in either theme, also after switching back.
TEST_F(ComposerTest, DisabledSendReadsInBothThemes)
{
    test_support::PlainLookAfterwards plain;
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    open();
    auto *send = composer->findChild<QPushButton *>(QStringLiteral("composer-send"));
    ASSERT_TRUE(send);
    ASSERT_FALSE(send->isEnabled());
    // The composer is made in the light theme and the order is dark, light, dark, so each step is
    // a real change and both directions are covered.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        core::applySiteTheme(core::siteTheme(dark, core::SiteSeason::Spring));
        QTest::qWait(10);
        QColor ground;
        const double contrast = test_support::strongestContrast(send->grab().toImage(), &ground);
        // Makes sure the button took the theme at all: its ground must lie in the dark half of 0
        // to 255 exactly when the theme is dark.
        EXPECT_EQ(ground.lightness() < 128, dark) << ground.name().toStdString();
        EXPECT_GE(contrast, 3.5) << ground.name().toStdString();
    }
}

// A phone whose keyboard leaves under 300 points: one row with the add menu, no chip rows.
TEST_F(ComposerTest, CompactRowOnAShortTouchScreen)
{
    // DeepSeek settings are used so that there is a chip row which the compact form can hide.
    open(deepseekLike(), {.mobile = true});
    page->resize(420, 600);
    QTest::qWait(10);
    EXPECT_FALSE(composer->isCompact());
    EXPECT_TRUE(composer->findChild<QWidget *>("composer-image")->isVisibleTo(composer));
    EXPECT_TRUE(composer->findChild<QWidget *>("deepseek-chip-deepseekThinking")->isVisibleTo(composer));

    page->resize(420, 260);
    QTest::qWait(10);
    ASSERT_TRUE(composer->isCompact());
    EXPECT_TRUE(composer->findChild<QWidget *>("composer-add")->isVisibleTo(composer));
    EXPECT_FALSE(composer->findChild<QWidget *>("composer-image")->isVisibleTo(composer));
    EXPECT_FALSE(composer->findChild<QWidget *>("deepseek-chip-deepseekThinking")->isVisibleTo(composer));
    // The field shares the row with the buttons.
    const QWidget *send = composer->sendButton();
    // The vertical centres are compared in the composer's coordinates. Less than one button height
    // between them means the same row, even when field and button differ in height.
    EXPECT_LT(std::abs(field().mapTo(composer, QPoint(0, field().height() / 2)).y()
                       - send->mapTo(composer, QPoint(0, send->height() / 2)).y()),
              send->height());
}

} // namespace
