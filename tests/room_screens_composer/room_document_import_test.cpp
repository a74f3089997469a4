/*
 * Checks what becomes of a picked document: it is uploaded to the provider's file endpoint, joined
 * to the draft as text, or refused with a notice on the page. The file dialog is scripted: a test
 * sets the picker's answer, and whileOpen for something that happens during the dialog, and then
 * calls import, which waits until importDocument has finished. The last test asks the size rule
 * directly, without a room or a page.
 */
#include "composer_fixture.h"
#include "room_screens/composer/room_document_import.h"
#include "scripted_file_dialogs.h"

#include <QFile>
#include <QTemporaryDir>

using namespace composer_tests;

namespace {

class DocumentTest : public ComposerTest
{
protected:
    // Set in the constructor so that the scripted dialogs are in place before a test body opens
    // the room.
    DocumentTest() { dialogs = picker; }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        // The local QFile flushes and closes when the function returns, so the bytes are on disk
        // before the path can be given to the picker.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // A file of size bytes whose body is a hole: nothing of it is written to the disk.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4\n");
        EXPECT_TRUE(out.resize(size));
        return path;
    }
    void import(bool ocr = false) { test_support::waitFor(composer->importDocument(ocr)); }
    core::RoomSettings deepseek(core::Json options) const
    {
        core::RoomSettings settings = deepseekLike();
        settings.setOptions(std::move(options));
        return settings;
    }

    QTemporaryDir dir;
    std::shared_ptr<test_support::ScriptedFileDialogs> picker = std::make_shared<test_support::ScriptedFileDialogs>();
};

TEST_F(DocumentTest, LargeDocumentGoesDirectButNotThroughTheProxy)
{
    provider.answer("/v1/files", room_send_test::FakeModelProvider::deepseekFile(QStringLiteral("file-fake-1")));
    open(deepseek(core::Json{{"deepseekApps", true}}));
    ASSERT_TRUE(controller->deepseekSupported());
    // 90 MB is 94,371,840 bytes, between the proxied limit of 8,388,608 and the direct limit of
    // 104,857,600, so the same file passes on one connection and fails on the other.
    picker->answer = sparseFile(QStringLiteral("big.pdf"), 90LL * 1024 * 1024);
    import();
    ASSERT_EQ(picker->requests.size(), 1);
    EXPECT_EQ(picker->requests[0].filters[0].extensions,
              (QStringList{"txt", "md", "csv", "json", "pdf", "doc", "docx", "ppt", "pptx"}));
    EXPECT_TRUE(page->notices.isEmpty());
    // The longer time limits allow for sending a body of 90 MB.
    ASSERT_TRUE(waitUntil([&] { return provider.requests("/v1/files").size() == 1; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !controller->isInputBusy(); }, 20000));
    EXPECT_EQ(controller->files().size(), 1u);

    // The picker keeps its answer, so the second import picks the same file and only the
    // connection differs.
    test_support::waitFor(controller->configure(deepseek(core::Json{{"deepseekApps", true}, {"llmProxy", true}})));
    import();
    EXPECT_EQ(page->notices, QStringList{QStringLiteral("文件不能超过 8 MB")});
    // The count stays at 1: the size is refused before anything is uploaded.
    EXPECT_EQ(provider.requests("/v1/files").size(), 1);
}

TEST_F(DocumentTest, TextDocumentJoinsTheDraftWithinTheLimit)
{
    open();
    // 11000 characters and the 1001 from the file make 12001, one over the limit even without the
    // attachment heading.
    composer->fillDraft(QString(11000, u'a'));
    picker->answer = file(QStringLiteral("notes.txt"), QByteArray(1001, 'b'));
    import();
    ASSERT_EQ(picker->requests.size(), 1);
    EXPECT_EQ(picker->requests[0].filters[0].extensions, (QStringList{"txt", "md", "csv", "json", "log"}));
    EXPECT_EQ(page->notices, QStringList{QStringLiteral("文档文字超过 12000 字，请分段添加")});
    // A document that does not fit is left out whole; the draft is not filled up to the limit with
    // part of it.
    EXPECT_EQ(controller->draft(), QString(11000, u'a'));

    // Notices add up on the page, so the first one is cleared before the import that must give
    // none.
    page->notices.clear();
    composer->fillDraft(QStringLiteral("看看这个"));
    picker->answer = file(QStringLiteral("清单.md"), QStringLiteral("第一行\n第二行").toUtf8());
    import();
    EXPECT_TRUE(page->notices.isEmpty());
    // The heading with the file's name stands between blank lines, which separate it from the
    // words already typed and from the file's text.
    const QString expected = QStringLiteral("看看这个\n\n【附件：清单.md】\n\n第一行\n第二行");
    EXPECT_EQ(controller->draft(), expected);
    EXPECT_EQ(field().toPlainText(), expected);
}

TEST_F(DocumentTest, BytesThatAreNotUtf8CannotBeRead)
{
    open();
    composer->fillDraft(QStringLiteral("原样"));
    // In UTF-8 the byte 0xE9 must be followed by two continuation bytes. Here a space follows, so
    // the text is invalid.
    picker->answer = file(QStringLiteral("latin.txt"), QByteArray("caf\xe9 au lait"));
    import();
    EXPECT_EQ(page->notices, QStringList{QStringLiteral("无法读取此文件")});
    EXPECT_EQ(controller->draft(), u"原样");
}

TEST_F(DocumentTest, SettingsReplacedWhileTheDialogIsOpenEndSilently)
{
    open();
    picker->answer = file(QStringLiteral("notes.txt"), QByteArray("text"));
    // The settings change after the dialog was opened and before its answer is used. The file was
    // picked for the earlier settings, so it must be dropped, without a notice.
    picker->whileOpen = [this]() -> QCoro::Task<void> {
        core::RoomSettings other = directSettings();
        // Only the model's name differs, which is already enough to make the pending import out of
        // date.
        other.model = QStringLiteral("another-model");
        co_await controller->configure(other);
    };
    import();
    EXPECT_TRUE(page->notices.isEmpty());
    EXPECT_EQ(controller->draft(), u"");
    EXPECT_EQ(field().toPlainText(), u"");
}

TEST(RoomDocumentImport, SizeLimitByConnection)
{
    const auto settings = [](const char *model, core::Json options, bool official = false) {
        core::RoomSettings s;
        s.siteUrl = QStringLiteral("https://site.example");
        s.llmUrl = official ? QStringLiteral("https://site.example/official-api/v1/chat/completions")
                            : QStringLiteral("http://127.0.0.1:9/v1/chat/completions");
        s.model = QString::fromLatin1(model);
        s.setOptions(std::move(options));
        return s;
    };
    // 104857600 is 100 × 1024 × 1024 and 8388608 is 8 × 1024 × 1024. The larger limit needs a
    // DeepSeek model and a direct connection; the deepseekApps option on another model does not
    // raise it.
    EXPECT_EQ(room_screens::room_document::sizeLimit(settings("deepseek-v4-flash", {{"deepseekApps", true}})), 104857600);
    EXPECT_EQ(room_screens::room_document::sizeLimit(settings("deepseek-v4-flash", {{"deepseekApps", true}, {"llmProxy", true}})), 8388608);
    EXPECT_EQ(room_screens::room_document::sizeLimit(settings("test-model", {{"deepseekApps", true}})), 8388608);
    EXPECT_EQ(room_screens::room_document::tooLargeMessage(104857600), u"文件不能超过 100 MB");
}

} // namespace
