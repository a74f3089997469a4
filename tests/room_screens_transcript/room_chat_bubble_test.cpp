/*
 * Builds chat bubbles with different settings and checks their parts, colours, position and
 * actions. Most tests stack bubbles in a frame of a known colour, take a picture of it and compare
 * sampled pixels with the theme's colours. For text without a filled box, legibility is measured
 * from the picture: the ground around the strokes is found first, then its contrast with the ink.
 * The speech test uses a room wired to a fake provider, so that requests and playback can be
 * followed through the controller.
 */
#include "articles/native_rich_text.h"
#include "core/appearance/character_avatar.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "fake_speech_provider.h"
#include "room_screens/transcript/room_chat_bubble.h"
#include "room_screens/transcript/room_plain_text.h"
#include "room_screens/transcript/room_reply_controls.h"
#include "room_send_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using room_screens::RoomChatBubble;
using room_screens::RoomReplyControls;
using test_support::FakeSpeechProvider;

namespace {

// The frame is filled with this, so a pixel that still has exactly this colour shows that a bubble
// painted nothing there.
const QColor kBackdrop(0x12, 0x34, 0x56);

// A room whose voice speaks through the fake speech provider into fake players.
struct SpeakingRoom
{
    room_send_test::Room room;
    FakeSpeechProvider speech;
    // Borrowed from room, which owns it; null until the constructor has started the room.
    room_engine::RoomController *controller = nullptr;

    SpeakingRoom()
    {
        // The provider's answer is scripted before the room starts, and its address then goes into
        // the settings so that speech requests reach it.
        speech.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::audio(FakeSpeechProvider::wav(0.3)));
        core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), core::Json{{"ttsProvider", "openai"}});
        settings.speak = true;
        settings.ttsUrl = speech.origin() + QStringLiteral("/v1");
        settings.ttsKey = QStringLiteral("tts-key-1");
        settings.ttsFormat = QStringLiteral("wav");
        controller = &room.start(settings);
    }
};

// Bubbles stacked in a backdrop of a known colour, laid out at width.
struct Column
{
    QWidget frame;
    // Owned by the frame. The frame must stay declared first, because this initializer already
    // uses it.
    QVBoxLayout *layout = new QVBoxLayout(&frame);

    explicit Column(int width)
    {
        frame.setAutoFillBackground(true);
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, kBackdrop);
        frame.setPalette(palette);
        frame.resize(width, 600);
        // Without margins a bubble gets the frame's full width, which the checks against 1280 rely
        // on.
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The bubble belongs to the frame, so the returned pointer is good only as long as the column
    // is.
    RoomChatBubble *add(RoomChatBubble::Config config)
    {
        auto *bubble = new RoomChatBubble(std::move(config), &frame);
        layout->addWidget(bubble);
        return bubble;
    }
    // Showing, activating the layout and processing events settle the geometry before the picture
    // is taken. Read boxRect() after this, or the positions may not match the image.
    QImage shot()
    {
        frame.show();
        layout->activate();
        QApplication::processEvents();
        return frame.grab().toImage();
    }
};

// Sets just the controller and text and leaves the rest at the defaults. Tests for the user's
// messages start from it too and then set the user flag.
RoomChatBubble::Config companion(room_engine::RoomController *controller, const QString &text)
{
    RoomChatBubble::Config config;
    config.controller = controller;
    config.text = text;
    return config;
}

// The colour just inside the left edge of a bubble's box, between border and text.
QColor insideBox(const QImage &shot, const RoomChatBubble *bubble)
{
    // The frame is the bubble's window and is what was photographed, so window coordinates serve
    // as image coordinates as long as one logical pixel is one image pixel.
    const QRectF box = bubble->boxRect();
    const QPoint at = bubble->mapTo(bubble->window(), QPoint(int(box.left()) + 1, int(box.center().y())));
    return shot.pixelColor(at);
}

// Along the top edge inside a bubble's box, above the reach of its text's glow.
QColor alongBoxTop(const QImage &shot, const RoomChatBubble *bubble)
{
    const QRectF box = bubble->boxRect();
    return shot.pixelColor(bubble->mapTo(bubble->window(), QPoint(int(box.center().x()), int(box.top()) + 1)));
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The lighter colour goes on top, so the order of arguments does not matter. Equal colours give 1,
// and white on black gives 1.05 / 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the text in ink stands on: the median of the pixels two pixels away from its strokes
// (nearer ones are the strokes' own antialiasing). Invalid when no stroke stands out at all.
QColor groundAroundStrokes(const QImage &shot, const QRect &area, const QColor &ink)
{
    // Clipping to the picture keeps pixel reads in range; the helper below treats anything outside
    // as not ink.
    const QRect inside = area.intersected(shot.rect());
    const auto isInk = [&](int x, int y) {
        if (!inside.contains(x, y))
            return false;
        const QColor c = shot.pixelColor(x, y);
        // The channel differences are summed: a pixel off by 13 in each gives 39 and counts as
        // ink, one off by 14 in each gives 42 and does not.
        return std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 40;
    };
    // Looks at a square around the pixel, itself included: 3 by 3 for a reach of 1, 5 by 5 for a
    // reach of 2.
    const auto nearInk = [&](int x, int y, int reach) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (isInk(x + dx, y + dy))
                    return true;
        return false;
    };
    std::vector<QColor> ring;
    int strokes = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            strokes += isInk(x, y);
            // Ink within two pixels but none within one leaves exactly the ring at distance two.
            if (!nearInk(x, y, 1) && nearInk(x, y, 2))
                ring.push_back(shot.pixelColor(x, y));
        }
    }
    // Text the colour of its ground covers the whole area and leaves no ring.
    if (ring.size() < 50 || strokes > inside.width() * inside.height() / 2)
        return {};
    // QColor has no order of its own, so luminance decides. The median ignores a few stray pixels
    // at either end, and with at least 50 in the ring the index is valid.
    std::sort(ring.begin(), ring.end(), [](const QColor &a, const QColor &b) { return luminance(a) < luminance(b); });
    return ring[ring.size() / 2];
}

} // namespace

TEST(RoomChatBubbleTest, AThreePartReplyHasPortraitAndNameFirstAndControlsLastForTheWholeReply)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    const QStringList parts{QStringLiteral("第一句。"), QStringLiteral("第二句！"), QStringLiteral("第三句？")};
    const QString whole = parts.join(QString());
    const core::DateTimeValue createdAt = core::DateTimeValue::utcFromMicroseconds(1'741'064'767'089'000);
    QStringList notices;

    Column column(1280);
    QList<RoomChatBubble *> bubbles;
    // Only the first part is not a continuation and only the third is the last, but each one
    // carries the whole reply.
    for (int i = 0; i < 3; ++i) {
        RoomChatBubble::Config config = companion(&controller, parts[i]);
        config.continued = i > 0;
        config.last = i == 2;
        config.reply = whole;
        config.createdAt = createdAt;
        // The callback holds a reference to notices, which is declared before the column and so
        // outlives the bubbles.
        config.onNotice = [&](const QString &notice) { notices.append(notice); };
        bubbles.append(column.add(std::move(config)));
    }
    const QImage shot = column.shot();

    EXPECT_NE(bubbles[0]->avatar(), nullptr);
    EXPECT_NE(bubbles[0]->nameLine(), nullptr);
    EXPECT_NE(bubbles[0]->aiTag(), nullptr);
    for (int i : {1, 2}) {
        EXPECT_EQ(bubbles[i]->avatar(), nullptr);
        EXPECT_EQ(bubbles[i]->nameLine(), nullptr);
    }
    EXPECT_EQ(bubbles[0]->controls(), nullptr);
    EXPECT_EQ(bubbles[1]->controls(), nullptr);
    RoomReplyControls *controls = bubbles[2]->controls();
    ASSERT_NE(controls, nullptr);
    ASSERT_NE(controls->timeLabel(), nullptr);
    // The time was made from UTC and is expected in local time, so the expectation is converted
    // too and holds in any time zone.
    EXPECT_EQ(controls->timeLabel()->text(), createdAt.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(controls->copyButton()->toolTip(), QStringLiteral("复制回复"));
    EXPECT_EQ(controls->speechButton()->toolTip(), QStringLiteral("朗读回复"));

    // The companion's box is filled with the soft colour and sits left of 93% of the width.
    const core::RoomStyle style(bubbles[0]);
    EXPECT_EQ(insideBox(shot, bubbles[0]), style.soft());
    EXPECT_LT(bubbles[0]->boxRect().left(), 40);
    EXPECT_EQ(bubbles[0]->plainText()->text(), parts[0]);

    QTest::mouseClick(controls->copyButton(), Qt::LeftButton);
    // The last bubble shows just its own sentence, yet copying must give all three joined.
    EXPECT_EQ(QApplication::clipboard()->text(), whole);
    EXPECT_EQ(notices, QStringList{QStringLiteral("已复制回复")});
}

TEST(RoomChatBubbleTest, TheTouchLayoutDropsPortraitBadgeFrameAndTag)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    Column column(420);
    RoomChatBubble::Config reply = companion(&controller, QStringLiteral("晚上好。"));
    reply.mobile = true;
    RoomChatBubble *companionBubble = column.add(reply);
    RoomChatBubble::Config question = companion(&controller, QStringLiteral("在吗"));
    question.user = true;
    question.mobile = true;
    RoomChatBubble *userBubble = column.add(question);
    const QImage shot = column.shot();

    EXPECT_EQ(companionBubble->avatar(), nullptr);
    EXPECT_NE(companionBubble->nameLine(), nullptr);
    EXPECT_EQ(companionBubble->aiTag(), nullptr);
    EXPECT_FALSE(userBubble->hasBadge());
    // The backdrop showing through at the top edge of the box proves that there is neither a fill
    // nor a frame.
    EXPECT_EQ(alongBoxTop(shot, companionBubble), kBackdrop);
    EXPECT_EQ(alongBoxTop(shot, userBubble), kBackdrop);
    EXPECT_EQ(companionBubble->controls()->speechButton()->height(), 36);
}

// The stage behind the touch layout's unfilled bubbles is bright by day and dark by night in
// either theme, so their text must stand out on anything from white to black.
TEST(RoomChatBubbleTest, TouchBubblesStayLegibleOnAnyStageInBothThemes)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    enum class Kind { Plain, Markdown, User };
    // Two themes, three backdrops and three kinds of text make 18 cases, each in a column of its
    // own.
    for (const bool dark : {false, true}) {
        for (const QColor backdrop : {QColor(Qt::white), QColor(0x80, 0x86, 0x90), QColor(Qt::black)}) {
            for (const Kind kind : {Kind::Plain, Kind::Markdown, Kind::User}) {
                const QString where = QStringLiteral("%1 theme on %2, %3")
                                          .arg(dark ? "dark" : "light", backdrop.name(),
                                               kind == Kind::Plain ? "plain" : kind == Kind::Markdown ? "Markdown" : "user");
                SCOPED_TRACE(where.toStdString());
                Column column(420);
                core::applySitePalette(&column.frame, core::SitePalette(core::SiteSeason::Spring, dark));
                // The palette is read back after the theme is applied, so putting in the backdrop
                // changes the window colour and keeps the theme's other colours.
                QPalette palette = column.frame.palette();
                palette.setColor(QPalette::Window, backdrop);
                column.frame.setPalette(palette);
                RoomChatBubble::Config config = companion(&controller, kind == Kind::Markdown ? QStringLiteral("**晚上好**，今天也辛苦了，早点休息吧。")
                                                                                                : QStringLiteral("晚上好，今天也辛苦了，早点休息吧。"));
                config.mobile = true;
                config.rich = kind == Kind::Markdown;
                config.user = kind == Kind::User;
                RoomChatBubble *bubble = column.add(config);
                const QImage shot = column.shot();

                // Built from the bubble once it sits in the themed frame, so the expected colours
                // come from the same theme.
                const core::RoomStyle style(bubble);
                // An article's paragraphs are in the muted colour.
                const QColor ink = kind == Kind::User ? style.accent() : kind == Kind::Markdown ? style.palette().muted() : style.ink();
                // A rich bubble has no plain text widget, so its colour can only be judged from
                // the picture.
                if (kind != Kind::Markdown) {
                    EXPECT_EQ(bubble->plainText()->color(), ink);
                }
                QWidget *text = kind == Kind::Markdown ? static_cast<QWidget *>(bubble->richText()) : bubble->plainText();
                // The text's rectangle is mapped into the frame because the picture is in the
                // frame's coordinates.
                const QColor ground = groundAroundStrokes(shot, QRect(text->mapTo(&column.frame, QPoint()), text->size()), ink);
                ASSERT_TRUE(ground.isValid());
                // 4.5 is the contrast WCAG asks of normal-size text at level AA.
                EXPECT_GE(contrast(ink, ground), 4.5) << "ground " << ground.name().toStdString();
                // The user's bubble has no name line, so the check below would go through a null
                // pointer.
                if (kind == Kind::User)
                    continue;
                const QColor nameGround = groundAroundStrokes(shot, QRect(bubble->nameLine()->mapTo(&column.frame, QPoint()), bubble->nameLine()->size()), style.ink());
                ASSERT_TRUE(nameGround.isValid());
                EXPECT_GE(contrast(style.ink(), nameGround), 4.5) << "name ground " << nameGround.name().toStdString();
            }
        }
    }
}

// A theme switch repaints the text in the new ink: kept in the old one, it would meet a glow of
// the new surface colour, dark on dark.
TEST(RoomChatBubbleTest, TouchTextFollowsAThemeSwitch)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    Column column(420);
    core::applySitePalette(&column.frame, core::SitePalette(core::SiteSeason::Spring, false));
    RoomChatBubble::Config config = companion(&controller, QStringLiteral("晚上好。"));
    config.mobile = true;
    RoomChatBubble *bubble = column.add(config);
    // Shows and paints the bubble in the light theme first, so that the change below reaches one
    // already on screen.
    column.shot();
    EXPECT_EQ(bubble->plainText()->color(), QColor(0x202B46));

    const core::SitePalette dark(core::SiteSeason::Spring, true);
    core::applySitePalette(&column.frame, dark);
    QPalette palette = column.frame.palette();
    palette.setColor(QPalette::Window, dark.background());
    column.frame.setPalette(palette);
    // No events are processed after the switch, so the new ink must be in place as soon as the
    // palette is applied.
    EXPECT_EQ(bubble->plainText()->color(), QColor(0xEDF0F7));
}

TEST(RoomChatBubbleTest, TheUsersMessageShowsItsTimeButNoButtons)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    Column column(1280);
    RoomChatBubble::Config config = companion(&controller, QStringLiteral("今天去哪里？"));
    config.user = true;
    config.createdAt = core::DateTimeValue::localFromMicroseconds(1'741'064'767'089'000);
    RoomChatBubble *bubble = column.add(config);
    const QImage shot = column.shot();

    // The controls exist for the sake of the time, while both button pointers are null; callers
    // have to check each one separately.
    ASSERT_NE(bubble->controls(), nullptr);
    EXPECT_NE(bubble->controls()->timeLabel(), nullptr);
    EXPECT_EQ(bubble->controls()->copyButton(), nullptr);
    EXPECT_EQ(bubble->controls()->speechButton(), nullptr);
    EXPECT_EQ(bubble->avatar(), nullptr);
    EXPECT_EQ(bubble->nameLine(), nullptr);
    EXPECT_TRUE(bubble->hasBadge());
    // On the right, filled with the accent at 12% over the surface.
    EXPECT_GT(bubble->boxRect().right(), 1280 - 40);
    // 18% of 1280 is 230.4, so the box has to start to the right of that.
    EXPECT_GT(bubble->boxRect().left(), 1280 * 0.18);
    const core::RoomStyle style(bubble);
    // The expected colour is blended here, because the picture holds the opaque result and not the
    // translucent accent.
    EXPECT_EQ(insideBox(shot, bubble), core::composite(core::withOpacity(style.accent(), 0.12), style.surface()));
}

TEST(RoomChatBubbleTest, StreamingBubblesHaveNoControlsAndRichTextLinksGoToTheWebsiteCallback)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    QStringList opened;
    RoomChatBubble::Config config = companion(&controller, QStringLiteral("看 [这里](https://example.org/x) **好**"));
    config.rich = true;
    config.onWebsite = [&](const QString &link) { opened.append(link); };
    // The config is copied, not moved, because it is changed and used again for the streaming
    // bubble.
    RoomChatBubble rich(config);
    ASSERT_NE(rich.richText(), nullptr);
    EXPECT_EQ(rich.plainText(), nullptr);
    EXPECT_EQ(rich.richText()->config().format, QStringLiteral("markdown"));
    EXPECT_EQ(rich.richText()->config().siteUrl, room.site.origin());
    // Opens the link directly instead of clicking on rendered text; true means it was handled, and
    // the callback must have received the address unchanged.
    EXPECT_TRUE(rich.richText()->open(QStringLiteral("https://example.org/x")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/x")});

    config.rich = false;
    config.streaming = true;
    RoomChatBubble streaming(config);
    EXPECT_EQ(streaming.controls(), nullptr);
}

TEST(RoomChatBubbleTest, SpeechStopsWhateverPlaysElseSpeaksTheWholeReplyAgain)
{
    SpeakingRoom rig;
    RoomChatBubble::Config config = companion(rig.controller, QStringLiteral("第三句。"));
    // The reply is longer than the bubble's own text, so the request body can show which of the
    // two was spoken.
    config.reply = QStringLiteral("第一句。第三句。");
    RoomChatBubble bubble(config);
    RoomReplyControls *controls = bubble.controls();
    ASSERT_NE(controls, nullptr);

    // Another message's speech is playing.
    test_support::waitFor(rig.controller->speak(QStringLiteral("别的消息")));
    ASSERT_TRUE(rig.room.voice.isPlaying());
    EXPECT_EQ(controls->speechButton()->toolTip(), QStringLiteral("停止语音"));
    QTest::mouseClick(controls->speechButton(), Qt::LeftButton);
    EXPECT_FALSE(rig.room.voice.isPlaying());
    EXPECT_EQ(controls->speechButton()->toolTip(), QStringLiteral("朗读回复"));
    // Still the one request from the other message, so the click only stopped playback and did not
    // ask for new speech.
    EXPECT_EQ(rig.speech.bodies("/v1/audio/speech").size(), 1);

    QTest::mouseClick(controls->speechButton(), Qt::LeftButton);
    // Playback starts once the provider's audio has arrived, so the test waits for it before
    // counting the requests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.room.voice.isPlaying(); }, 5000));
    const QList<core::Json> bodies = rig.speech.bodies("/v1/audio/speech");
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_NE(bodies[1].dump().find("第一句。第三句。"), std::string::npos);
    EXPECT_EQ(controls->speechButton()->toolTip(), QStringLiteral("停止语音"));
}

TEST(RoomChatBubbleTest, ThePendingLineIsSmallAndMutedOrWhite)
{
    QWidget parent;
    // The function returns a more general widget; the cast checks that it is really a site text
    // before its font and colours are read.
    auto *line = qobject_cast<core::SiteText *>(room_screens::newRoomPendingStatus(false, &parent));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("已保存在本机 · 等待同步"));
    EXPECT_EQ(line->font().pixelSize(), 10);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), core::RoomStyle(&parent).palette().muted());
    auto *touch = qobject_cast<core::SiteText *>(room_screens::newRoomPendingStatus(true, &parent));
    // The touch form is white whatever the theme, unlike the muted colour that the other form
    // takes from its parent.
    EXPECT_EQ(touch->palette().color(QPalette::WindowText), QColor(Qt::white));
}
