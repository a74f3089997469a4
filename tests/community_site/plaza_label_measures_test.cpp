#include "community/site/plaza/plaza_measured_label.h"
#include "community/site/plaza/plaza_social_text.h"

#include <QFont>

#include <gtest/gtest.h>

#include <string>

namespace community_site_test {
namespace {

using community::PlazaMeasuredLabel;
using community::PlazaSocialText;
using Tone = site_shell::SiteLabel::Tone;

// The plaza's labels answer size questions themselves: each answer has to be the label's own.
// Every width from none to past the widest text is asked in both directions, so that an answer
// remembered from one width and given for another is checked as well.
void expectMeasuresOfTheLabel(const QLabel &label)
{
    for (int ask = 0; ask < 2; ++ask) {
        EXPECT_EQ(label.sizeHint(), label.QLabel::sizeHint());
        EXPECT_EQ(label.minimumSizeHint(), label.QLabel::minimumSizeHint());
    }
    for (int width = 0; width <= 900; width += 4)
        ASSERT_EQ(label.heightForWidth(width), label.QLabel::heightForWidth(width)) << width;
    for (int width = 900; width >= 0; width -= 11)
        ASSERT_EQ(label.heightForWidth(width), label.QLabel::heightForWidth(width)) << width;
    EXPECT_EQ(label.heightForWidth(QWIDGETSIZE_MAX), label.QLabel::heightForWidth(QWIDGETSIZE_MAX));
}

// A larger font, then margins and a minimum width.
void changeTheLook(QLabel &label)
{
    QFont larger = label.font();
    larger.setPixelSize(19);
    label.setFont(larger);
    expectMeasuresOfTheLabel(label);
    label.setContentsMargins(3, 4, 5, 6);
    label.setMinimumWidth(40);
    expectMeasuresOfTheLabel(label);
}

TEST(PlazaLabelMeasures, APlainLabelMeasuresAsTheLabelItselfWould)
{
    const QString texts[] = {
        QStringLiteral("2025/03/02 00:05:09"),
        QStringLiteral("#250"),
        QStringLiteral("回复 1：好的，我也来聊聊这个话题，顺便说说今天看到的风景。回复 2：我也是，广场上的新朋友真多，一起来聊聊吧。"),
        QStringLiteral("two\nlines, a\ttab and averylongwordthatcannotbreakanywhereatallwhateverthewidth ok"),
        QString(),
        // Rich text and right-to-left text are measured by the label itself.
        QStringLiteral("<b>bold</b> and more words to wrap"),
        QStringLiteral("مرحبا بكم في الساحة اليوم"),
    };
    for (const QString &shown : texts) {
        SCOPED_TRACE(shown.toStdString());
        PlazaMeasuredLabel label(shown, Tone::Muted, 12);
        expectMeasuresOfTheLabel(label);
        changeTheLook(label);
        label.setText(shown + QStringLiteral(" and then some more words"));
        expectMeasuresOfTheLabel(label);
    }
}

TEST(PlazaLabelMeasures, AMessageTextMeasuresAsTheLabelItselfWould)
{
    const QString texts[] = {
        QStringLiteral("short"),
        QStringLiteral("tea party #汐珀茶会# 第 12 条留言：今天在广场上看到很多新朋友，分享一点灵感和日常，欢迎 @mira 一起来。"),
        QStringLiteral("two\nlines and a verylongwordthatcannotbreakanywhereatall @someone_else"),
        QString(),
    };
    for (const QString &shown : texts) {
        SCOPED_TRACE(shown.toStdString());
        PlazaSocialText text(shown);
        expectMeasuresOfTheLabel(text);
        changeTheLook(text);
        text.setSocialText(shown + QStringLiteral(" and then @some #more words"));
        expectMeasuresOfTheLabel(text);
    }
}

} // namespace
} // namespace community_site_test
