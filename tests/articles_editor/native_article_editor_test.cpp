#include "editor_fixture.h"

namespace articles_editor_test {
namespace {

using articles::NativeArticleEditor;

TEST_F(EditorTest, FreshEditorHoldsTheDefaultsInOrderAndIsRegistered)
{
    auto editor = makeEditor();
    EXPECT_EQ(core::jsonDump(editor->fields()),
              R"({"title":"","category":"其他","read_time":"5 min","excerpt":"","content":"","content_format":"markdown","cover_image":null,"cover_image_asset_id":null,"status":"published"})");
    EXPECT_EQ(editor->revision(), QStringLiteral("b0627df1489a6ee4da607b895de5152d3f62ba8460b7ea1936824878d67e4b0a"));
    EXPECT_FALSE(editor->isDirty());
    EXPECT_TRUE(editor->isLoading());
    EXPECT_EQ(editor->draftKey(), draftKey("42"));
    EXPECT_EQ(articles::openArticleDraft(controller, editor->draftKey()), editor.get());
    EXPECT_TRUE(site.requests("/api/user/profile").isEmpty());
}

} // namespace
} // namespace articles_editor_test
