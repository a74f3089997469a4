/*
 * Registers asset paths under package names and checks the notices that enumerate() hands to its
 * callback, in order of registration. The registry is reached through static calls, so the test
 * clears it before and after to keep its entries from mixing with others.
 */
#include "core/licence_registry.h"

#include "printers.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(LicenceRegistry, ReadsEachNoticeWhenReachedAndStopsWhenAsked)
{
    core::LicenceRegistry::clear();
    core::LicenceRegistry::addAssetSource(QStringLiteral("Orvessa Vizid"),
                                          {QStringLiteral("assets/site/deepseek-chat-demo.LICENSE.txt"),
                                           QStringLiteral("assets/images/site-icons.LICENSE.txt"),
                                           QStringLiteral("assets/live2d/studio-motion.LICENSE.txt")});
    // A path with no asset behind it still yields a notice, with empty text, so the expected list
    // ends in "missing:".
    core::LicenceRegistry::addAssetSource(QStringLiteral("missing"), {QStringLiteral("assets/no-such.LICENSE.txt")});
    QStringList firstLines;
    core::LicenceRegistry::enumerate([&](const core::LicenceNotice &notice) {
        firstLines << notice.package + QLatin1Char(':') + notice.text.section(QLatin1Char('\n'), 0, 0);
        return true;
    });
    EXPECT_EQ(firstLines, (QStringList{"Orvessa Vizid:Demonstration chat replies", "Orvessa Vizid:Site icons",
                                       "Orvessa Vizid:Studio-motion script", "missing:"}));

    int visited = 0;
    // The callback returns true at the first notice and false at the second, so two of the four
    // are visited.
    core::LicenceRegistry::enumerate([&](const core::LicenceNotice &) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
    core::LicenceRegistry::clear();
}
