#include "community/site/plaza/plaza_measured_label.h"

#include <QFont>

#include <gtest/gtest.h>

#include <string>

namespace community_site_test {
namespace {

using community::PlazaMeasuredLabel;
using Tone = site_shell::SiteLabel::Tone;

// Every width from none to wider than any text, asked in both directions, so that answers a
// layout at one width gives for another are checked against the label's own.
void expectMeasuresOfTheLabel(const PlazaMeasuredLabel &label)
{
    for (int ask = 0; ask < 2; ++ask) {
        EXPECT_EQ(label.sizeHint(), label.QLabel::sizeHint());
        EXPECT_EQ(label.minimumSizeHint(), label.QLabel::minimumSizeHint());
    }
    for (int width = 0; width <= 640; width += 3)
        ASSERT_EQ(label.heightForWidth(width), label.QLabel::heightForWidth(width)) << width;
    for (int width = 640; width >= 0; width -= 7)
        ASSERT_EQ(label.heightForWidth(width), label.QLabel::heightForWidth(width)) << width;
    EXPECT_EQ(label.heightForWidth(QWIDGETSIZE_MAX), label.QLabel::heightForWidth(QWIDGETSIZE_MAX));
}

TEST(PlazaMeasuredLabel, MeasuresAsTheLabelItselfWould)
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
        QFont larger = label.font();
        larger.setPixelSize(17);
        label.setFont(larger);
        expectMeasuresOfTheLabel(label);
        label.setContentsMargins(3, 4, 5, 6);
        label.setMinimumWidth(40);
        expectMeasuresOfTheLabel(label);
        label.setText(shown + QStringLiteral(" and then some more words"));
        expectMeasuresOfTheLabel(label);
    }
}

} // namespace
} // namespace community_site_test
