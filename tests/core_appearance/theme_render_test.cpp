#include "core/app_context.h"
#include "core/appearance/site_notification_badge.h"
#include "core/appearance/site_theme.h"
#include "printers.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using core::SitePalette;
using core::SiteSeason;

namespace {

QString rgbHex(const QColor &color)
{
    return color.name(QColor::HexRgb).toUpper();
}

// Puts the application back to its plain look after each test.
class ThemeRenderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        qApp->setProperty("_orvessa_site_palette", QVariant());
    }
};

// A page with a card holding a filled button, an outlined button and a text field.
struct SamplePage
{
    QWidget page;
    QFrame *card = new QFrame(&page);
    QPushButton *filled = new QPushButton(QStringLiteral("Go"), card);
    QPushButton *outlined = new QPushButton(QStringLiteral("Later"), card);
    QLineEdit *field = new QLineEdit(card);

    SamplePage()
    {
        page.resize(360, 280);
        card->setProperty("siteRole", QStringLiteral("card"));
        card->setGeometry(20, 20, 320, 240);
        outlined->setProperty("siteVariant", QStringLiteral("outlined"));
        filled->setGeometry(20, 20, 160, 44);
        outlined->setGeometry(20, 80, 160, 44);
        field->setGeometry(20, 150, 280, 44);
    }
};

TEST_F(ThemeRenderTest, ASamplePageDrawsWithTheSeasonsColoursInBothBrightnesses)
{
    for (bool dark : {false, true}) {
        const SitePalette palette(SiteSeason::Autumn, dark);
        core::applySiteTheme(core::siteTheme(palette));
        SamplePage sample;
        const QImage image = sample.page.grab().toImage();
        const QPoint card = sample.card->pos();
        // Page background outside the card, card surface inside it.
        EXPECT_EQ(rgbHex(image.pixelColor(5, 5)), rgbHex(palette.background())) << dark;
        EXPECT_EQ(rgbHex(image.pixelColor(card + QPoint(10, 140))), rgbHex(palette.surface())) << dark;
        // The filled button, near its top middle (clear of the label and the rounded ends).
        EXPECT_EQ(rgbHex(image.pixelColor(card + sample.filled->geometry().topLeft() + QPoint(80, 4))),
                  rgbHex(palette.primary())) << dark;
        // The outlined button shows the card through it; the text field is filled with low.
        EXPECT_EQ(rgbHex(image.pixelColor(card + sample.outlined->geometry().topLeft() + QPoint(80, 6))),
                  rgbHex(palette.surface())) << dark;
        EXPECT_EQ(rgbHex(image.pixelColor(card + sample.field->geometry().topLeft() + QPoint(240, 8))),
                  rgbHex(palette.low())) << dark;
        EXPECT_EQ(SitePalette::of(sample.filled), palette);
    }
}

class FixedUnread final : public core::SiteUnreadSource
{
public:
    int unreadCount() const override { return count; }
    void set(int value)
    {
        count = value;
        emit unreadCountChanged();
    }
    int count = 0;
};

TEST_F(ThemeRenderTest, NotificationBadgeShowsItsDotInThePrimaryColour)
{
    const SitePalette palette(SiteSeason::Winter, true);
    core::applySiteTheme(core::siteTheme(palette));
    QWidget header;
    auto *badge = new core::SiteNotificationBadge(&header);
    badge->resize(badge->sizeHint());
    EXPECT_EQ(badge->sizeHint(), QSize(20, 20));
    const QPoint dot(15, 4);

    EXPECT_FALSE(badge->showsDot()); // no site chrome in scope
    EXPECT_NE(rgbHex(badge->grab().toImage().pixelColor(dot)), rgbHex(palette.primary()));

    FixedUnread unread;
    unread.count = 3;
    core::AppContext context;
    context.unread = &unread;
    core::AppContext::install(&header, &context);
    header.show();
    EXPECT_TRUE(badge->showsDot());
    EXPECT_EQ(rgbHex(badge->grab().toImage().pixelColor(dot)), rgbHex(palette.primary()));

    unread.set(0);
    EXPECT_FALSE(badge->showsDot());
    EXPECT_NE(rgbHex(badge->grab().toImage().pixelColor(dot)), rgbHex(palette.primary()));
}

} // namespace
