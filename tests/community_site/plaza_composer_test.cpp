/*
 * Checks the plaza composer's editing rules, then the parsing and display of mentions and topics
 * in plaza text. The composer tests drive the real field with key, mouse and input-method events
 * and read back the text, the counter, the submit button and the submitRequested signal. The limit
 * of 300 counts UTF-16 units and acts differently by route: setText() may exceed it and only
 * sending is blocked, typing stops at it, a committed composition is cut to it, and a chip's
 * insertion that won't fit is dropped whole.
 */
#include "community/site/plaza/plaza_composer.h"
#include "community/site/plaza/plaza_social_text.h"
#include "core/appearance/locale_controller.h"
#include "site_page_fixture.h"
#include "site_shell/site_composer_field.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>

namespace community_site_test {
namespace {

using community::PlazaComposer;
using community::PlazaSocialSpan;

// A signed-in composer on a page of its own, with the language scope of the run.
class PlazaComposerTest : public ::testing::Test, public SitePageRig
{
protected:
    void SetUp() override
    {
        // The locale goes into the context and the context onto the page before the composer is
        // created under that page, so both are in place from its constructor on.
        context.locale = &locale;
        core::AppContext::install(&page, &context);
        composer = new PlazaComposer(&page);
        composer->setSignedIn(true);
        composer->setIdentity(QStringLiteral("小满"), QString(), site.origin());
        page.resize(720, 420);
        composer->resize(700, 400);
        // The page has to be visible for the field to take focus and key events.
        page.show();
    }
    void TearDown() override { core::AppContext::install(&page, nullptr); }

    QPushButton *submit() const { return composer->findChild<QPushButton *>("plaza-submit"); }
    QString counter() const { return composer->findChild<QLabel *>("plaza-composer-counter")->text(); }
    site_shell::SiteComposerField &field() const { return *composer->field(); }
    void commit(const QString &text)
    {
        // A commit string without preedit text ends any open composition and puts the text into
        // the document.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(&field(), &event);
    }
    void preedit(const QString &text)
    {
        // Preedit text is shown in the field but isn't part of the document until it is committed.
        QInputMethodEvent event(text, {});
        QApplication::sendEvent(&field(), &event);
    }
    void select(int start, int end)
    {
        // textCursor() returns a copy, so the changed cursor has to be set back. Equal start and
        // end give a plain caret without a selection.
        QTextCursor cursor = field().textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        field().setTextCursor(cursor);
    }

    core::LocaleController locale{storage};
    // Owns the composer as its parent. Declared after the locale, so page and composer are
    // destroyed while the locale still exists.
    QWidget page;
    PlazaComposer *composer = nullptr;
};

TEST_F(PlazaComposerTest, SendsUpToThreeHundredUnitsByButtonOrChord)
{
    QSignalSpy sends(composer, &PlazaComposer::submitRequested);
    // Exactly 300 is still allowed. The text stays after a send, which is why the button and both
    // chords can each send it once.
    composer->setText(QString(300, u'a'));
    EXPECT_EQ(counter(), u"300 / 300");
    ASSERT_TRUE(submit()->isEnabled());
    QTest::mouseClick(submit(), Qt::LeftButton);
    field().setFocus();
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&field(), Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(sends.size(), 3);
    // Enter alone starts a new line.
    composer->setText(QStringLiteral("hi"));
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(sends.size(), 3);
    EXPECT_EQ(composer->text(), u"hi\n");
}

TEST_F(PlazaComposerTest, AnEmojiPastTheUnitLimitBlocksSending)
{
    QSignalSpy sends(composer, &PlazaComposer::submitRequested);
    // The emoji is one character but two UTF-16 units, so 299 + 2 gives 301.
    composer->setText(QString(299, u'a') + QStringLiteral("😀"));
    EXPECT_EQ(counter(), u"301 / 300");
    EXPECT_FALSE(submit()->isEnabled());
    field().setFocus();
    // The chord has to obey the same limit as the button, not go round its disabled state.
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sends.isEmpty());

    // Blank text is well within the limit but holds nothing to send.
    composer->setText(QStringLiteral("   "));
    EXPECT_FALSE(composer->canSubmit());
}

TEST_F(PlazaComposerTest, AnOpenCompositionDisablesSending)
{
    QSignalSpy sends(composer, &PlazaComposer::submitRequested);
    composer->setText(QStringLiteral("hello "));
    field().setFocus();
    preedit(QStringLiteral("ni"));
    ASSERT_TRUE(field().isComposing());
    EXPECT_FALSE(submit()->isEnabled());
    // During a composition Return may belong to the input method, so the chord must not send
    // half-finished text.
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sends.isEmpty());
    // The committed character replaces the preedit "ni" instead of following it.
    commit(QStringLiteral("你"));
    EXPECT_TRUE(submit()->isEnabled());
    EXPECT_EQ(composer->text(), u"hello 你");
}

TEST_F(PlazaComposerTest, ACompositionMayRunLongUntilItEnds)
{
    composer->setText(QString(299, u'a'));
    field().setFocus();
    QTextCursor end = field().textCursor();
    end.movePosition(QTextCursor::End);
    field().setTextCursor(end);
    // Typing past the limit is refused...
    QTest::keyClicks(&field(), "bc");
    EXPECT_EQ(composer->text(), QString(299, u'a') + u'b');
    // ...while a committed composition is cut to it.
    composer->setText(QString(298, u'a'));
    // setText() replaced the content, so the cursor is moved to the new end before it is used
    // again.
    end.movePosition(QTextCursor::End);
    field().setTextCursor(end);
    // 298 + 5 preedit letters pass 300 without being cut. The commit of three characters would
    // make 301, so the last one is lost.
    preedit(QStringLiteral("wenzi"));
    commit(QStringLiteral("问候语"));
    EXPECT_EQ(composer->text(), QString(298, u'a') + QStringLiteral("问候"));
}

TEST_F(PlazaComposerTest, ChipsInsertLabelsTopicsAndMentions)
{
    QSignalSpy edits(composer, &PlazaComposer::textEdited);
    composer->setText(QStringLiteral("say words here"));
    // The caret stands inside the text, yet the greeting label goes to the front. It is five units
    // long with its space, and the caret lands right behind it at 5.
    select(4, 4);
    composer->findChild<QPushButton *>("plaza-insert-greeting")->click();
    EXPECT_EQ(composer->text(), u"【问候】 say words here");
    EXPECT_EQ(field().textCursor().position(), 5);
    EXPECT_EQ(edits.last().first().toString(), u"【问候】 say words here");

    // After the label "say " fills 5 to 8, so 9 to 14 is "words". The topic replaces it and leaves
    // the name between the signs selected, ready to be typed over.
    select(9, 14);
    composer->findChild<QPushButton *>("plaza-insert-topic")->click();
    EXPECT_EQ(composer->text(), u"【问候】 say #话题# here");
    EXPECT_EQ(field().textCursor().selectedText(), u"话题");

    // The selected name is what the mention replaces, so the "@" ends up between the two topic
    // signs.
    composer->findChild<QPushButton *>("plaza-insert-mention")->click();
    EXPECT_EQ(composer->text(), u"【问候】 say #@# here");

    // The placeholder name follows the language at the time of the click.
    test_support::waitFor(locale.setLanguage("en"));
    composer->setText(QStringLiteral("x"));
    select(0, 1);
    composer->findChild<QPushButton *>("plaza-insert-topic")->click();
    EXPECT_EQ(composer->text(), u"#Topic#");
    EXPECT_EQ(field().textCursor().selectedText(), u"Topic");
}

TEST_F(PlazaComposerTest, AnInsertionPastTheLimitChangesNothing)
{
    // The topic placeholder with its two signs is four units, so 297 + 4 would be 301 and nothing
    // is inserted, not even a part.
    const QString full = QString(297, u'a');
    composer->setText(full);
    composer->findChild<QPushButton *>("plaza-insert-topic")->click();
    EXPECT_EQ(composer->text(), full);
    composer->setBusy(true);
    // A single "@" would fit at 298, so only the busy state can be refusing it.
    composer->insert(QStringLiteral("@"));
    EXPECT_EQ(composer->text(), full);
    EXPECT_EQ(submit()->text(), u"提交中…");
}

TEST(PlazaSocialText, FindsMentionsAndTopics)
{
    using Kind = PlazaSocialSpan::Kind;
    const QString thirty(30, u'x');
    struct Case
    {
        QString text;
        QList<PlazaSocialSpan> spans;
    };
    // Names of one character stay plain, and neighbouring plain pieces form one span. A name ends
    // at 28 characters, so 30 leave "xx" over. A mention may start inside a word, full-width signs
    // don't count, and a closing "#" belongs to the span's text but not to its name.
    const Case cases[] = {
        {"#ab", {{Kind::Topic, "#ab", "ab"}}},
        {"#a#b", {{Kind::Plain, "#a#b", ""}}},
        {"@a!", {{Kind::Plain, "@a!", ""}}},
        {"mail@name ok", {{Kind::Plain, "mail", ""}, {Kind::Mention, "@name", "name"}, {Kind::Plain, " ok", ""}}},
        {"#" + thirty, {{Kind::Topic, "#" + thirty.left(28), thirty.left(28)}, {Kind::Plain, "xx", ""}}},
        {"＠name ＃topic", {{Kind::Plain, "＠name ＃topic", ""}}},
        {"来 #汐珀茶会# 吧", {{Kind::Plain, "来 ", ""}, {Kind::Topic, "#汐珀茶会#", "汐珀茶会"}, {Kind::Plain, " 吧", ""}}},
        {"@ミナ_1-x", {{Kind::Mention, "@ミナ_1-x", "ミナ_1-x"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(community::parsePlazaSocialText(c.text), c.spans);
    }
}

TEST(PlazaSocialText, FollowsOnlyItsOwnLinksAndParsesOnlyForNewText)
{
    community::PlazaSocialText text(QStringLiteral("hi @mina #茶会#"));
    QStringList followed;
    QObject::connect(&text, &community::PlazaSocialText::mentionActivated, [&](const QString &n) { followed << "@" + n; });
    QObject::connect(&text, &community::PlazaSocialText::topicActivated, [&](const QString &n) { followed << "#" + n; });
    EXPECT_TRUE(text.text().contains("&lt;") == false);
    // The spans are "hi ", the mention, a space and the topic, so the two links are at 1 and 3.
    emit text.linkActivated(community::PlazaSocialText::linkOf(text.spans()[1]));
    emit text.linkActivated(community::PlazaSocialText::linkOf(text.spans()[3]));
    // A link that linkOf() didn't make raises neither signal.
    emit text.linkActivated(QStringLiteral("https://evil.example/"));
    EXPECT_EQ(followed, QStringList({"@mina", "#茶会"}));

    // Neither a new connection nor setting the same text again may parse; changed text parses
    // exactly once.
    const int parses = text.parseCount();
    QObject::connect(&text, &community::PlazaSocialText::topicActivated, [] {});
    text.setSocialText(QStringLiteral("hi @mina #茶会#"));
    EXPECT_EQ(text.parseCount(), parses);
    text.setSocialText(QStringLiteral("<b>bold</b> @x1"));
    EXPECT_EQ(text.parseCount(), parses + 1);
    // The label shows markup, so tags in a message have to be escaped to appear as typed.
    EXPECT_TRUE(text.text().contains("&lt;b&gt;bold&lt;/b&gt;"));
}

TEST(PlazaSocialText, ARememberedHeightFollowsTheTextAndTheFont)
{
    community::PlazaSocialText text(QStringLiteral("short"));
    const int oneLine = text.heightForWidth(200);
    // The second question at the same width has to get the same answer, remembered or not.
    EXPECT_EQ(text.heightForWidth(200), oneLine);
    // Six words of 40 letters, each with a space, can't fit on one line of 200 pixels.
    text.setSocialText(QString(40, QLatin1Char('w')).append(QStringLiteral(" ")).repeated(6));
    const int wrapped = text.heightForWidth(200);
    EXPECT_GT(wrapped, 2 * oneLine);
    // Text and width stay the same here, so a height kept from before the font change would show
    // up as an equal value.
    QFont larger = text.font();
    larger.setPixelSize(40);
    text.setFont(larger);
    EXPECT_GT(text.heightForWidth(200), wrapped);
}

} // namespace
} // namespace community_site_test
