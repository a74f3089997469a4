#include "community/site/plaza/plaza_measured_label.h"
#include "community/site/plaza/plaza_social_text.h"

#include <QFont>
#include <QImage>
#include <QPainter>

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
        // A word wider than the line of 80 "x" its ideal width is first looked for at.
        QStringLiteral("see ") + QString(150, u'w') + QStringLiteral(" and after it"),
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

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

// The label as QLabel shows the same markup itself.
void expectPaintOfTheLabel(PlazaSocialText &text)
{
    QLabel label;
    label.setTextFormat(Qt::RichText);
    label.setWordWrap(true);
    label.setTextInteractionFlags(text.textInteractionFlags());
    label.setText(text.text());
    label.setFont(text.font());
    label.setPalette(text.palette());
    label.setAlignment(text.alignment());
    label.setContentsMargins(text.contentsMargins());
    label.setEnabled(text.isEnabled());
    label.resize(text.size());
    if (text.hasSelectedText())
        label.setSelection(text.selectionStart(), text.selectedText().size());
    ASSERT_TRUE(rendered(text) == rendered(label));
}

TEST(PlazaLabelMeasures, AMessageTextPaintsAsTheLabelItselfWould)
{
    const QString shown =
        QStringLiteral("tea party #汐珀茶会# 第 12 条留言：今天在广场上看到很多新朋友，分享一点灵感和日常，欢迎 @mira 一起来。");
    PlazaSocialText text(shown);
    QPalette colours = text.palette();
    colours.setColor(QPalette::WindowText, QColor(0x31, 0x4a, 0x8c));
    colours.setColor(QPalette::Text, QColor(0xa0, 0x20, 0x20));
    text.setPalette(colours);
    // Asked at other widths first, as a layout pass asks, then painted at its own; taller than
    // its text too, where the text is centred.
    for (int width : {620, 181, 97}) {
        SCOPED_TRACE(width);
        for (int extra : {0, 7, 30}) {
            SCOPED_TRACE(extra);
            text.heightForWidth(width + 40);
            text.sizeHint();
            text.resize(width, text.heightForWidth(width) + extra);
            expectPaintOfTheLabel(text);
        }
    }
    text.setContentsMargins(5, 3, 2, 9);
    text.resize(300, text.heightForWidth(300));
    expectPaintOfTheLabel(text);
    QFont larger = text.font();
    larger.setPixelSize(19);
    text.setFont(larger);
    text.setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    text.resize(300, text.heightForWidth(300) + 13);
    expectPaintOfTheLabel(text);
    text.setEnabled(false);
    expectPaintOfTheLabel(text);
    text.setEnabled(true);
    text.setSocialText(shown + QStringLiteral(" @more"));
    text.setSelection(3, 9);
    expectPaintOfTheLabel(text);
}

} // namespace
} // namespace community_site_test
