#include "printers.h"
#include "room_context/reference/room_reference.h"

#include <gtest/gtest.h>

using room_context::RoomReference;

TEST(RoomReference, KeysComeInDocumentOrder)
{
    const std::vector<std::string> order = {
        "chatPersona", "chatProtocol", "llmPresets", "aliyunPresets", "mimoPresets", "ttsPresets",
        "knowledge", "knowledgeVersion", "legacyKnowledge", "previousKnowledgeIds", "previousKnowledgeVersion",
        "previousKnowledgeOverrides", "music", "live2d", "expressions", "catalogProviders",
        "dialogueBuiltinCard", "dialoguePolicy"};
    std::vector<std::string> present;
    for (auto it = RoomReference::document().begin(); it != RoomReference::document().end(); ++it)
        present.push_back(it.key());
    std::vector<std::string> expected;
    for (const std::string &key : order) {
        if (RoomReference::document().contains(key))
            expected.push_back(key);
    }
    EXPECT_EQ(present, expected);
    EXPECT_FALSE(present.empty());
}

TEST(RoomReference, VersionTexts)
{
    EXPECT_EQ(RoomReference::text("knowledgeVersion"), QStringLiteral("2026-10-09-movie-subtitles"));
    EXPECT_EQ(RoomReference::text("previousKnowledgeVersion"), QStringLiteral("2026-10-09-humanizer"));
    EXPECT_TRUE(RoomReference::part("noSuchKey").is_null());
}
