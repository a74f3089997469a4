/*
 * Drives the pixel editor page through keys, buttons, sheets and dialogs against a fake site, and
 * checks what the page shows, stores and sends. Tests that depend on an account from the start
 * sign in before open(), which builds the page and waits until it has started. Actions that stop
 * at a dialog or a slow reply are coroutines: the test starts the task, acts while it is
 * suspended, and only then waits for it. Toast texts gather in the fixture and requests in the
 * fake site, so both can be checked after the page has moved on.
 */
#include "pixel/pixel_gallery.h"
#include "pixel/pixel_page.h"
#include "pixel/pixel_panels.h"
#include "pixel/pixel_session.h"
#include "pixel/pixel_viewport.h"

#include "core/app_context.h"
#include "pixel_test_data.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "scripted_file_dialogs.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/native_site_shell.h"
#include "wait_for.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using core::Json;
using pixel::PixelPage;
using pixel::PixelSnapshot;
using test_support::FakeSite;
using pixel_test::artwork;
using pixel_test::siteUser;

// The editor page in a window of its own over the fake site (accounts 42 and 7), with scripted
// file dialogs and a sign-in that signs in as 42 when allowed to.
class PixelPageTest : public ::testing::Test, public test_support::RoomControllerRig
{
protected:
    // The site's address is saved before the controller initializes, and the context is filled
    // before a page is built from it.
    void SetUp() override
    {
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        context.session = &controller.session();
        context.siteClient = &client;
        context.storage = &storage;
        context.services.fileDialogs = dialogs;
        // Stands in for the login dialog. With loginSucceeds false it returns without signing in,
        // as when the user closes the dialog; the prompt is counted either way.
        context.showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++loginPrompts;
            if (!loginSucceeds)
                co_return;
            Json body = Json::object();
            body["username"] = "user42";
            body["password"] = "pw42";
            co_await controller.login(QStringLiteral("/api/auth/login"), std::move(body));
        };
        window.resize(1280, 820);
        // The window gets a plain pointer to the fixture's context, which TearDown takes back.
        core::AppContext::install(&window, &context);
    }
    // The page goes first because it was built on the context and the controller's session.
    // Deleting a null pointer is harmless, so tests that open no page need no special case.
    void TearDown() override
    {
        delete page.data();
        core::AppContext::install(&window, nullptr);
    }

    // Works for the accounts SetUp registers, whose names and passwords follow from the id: 42
    // gives user42 and pw42. The finished login task is not taken as the end of loading, so the
    // controller's own flag is awaited for up to five seconds.
    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "user" + name}, {"password", "pw" + name}}));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }

    // Replaces the page of an earlier call, so references to that page are dead afterwards. Toasts
    // are not cleared between calls.
    PixelPage &open(const QString &location = QStringLiteral("/pixel"), QSize size = QSize(1280, 820))
    {
        delete page.data();
        window.resize(size);
        pixel::PixelPageConfig config;
        config.location = location;
        page = new PixelPage(context, controller.session(), config, &window);
        // Connected before started() is awaited, so a toast raised while the location is being
        // handled is caught too. With the page as context object the connection ends with it.
        QObject::connect(page, &PixelPage::toasted, page, [this](const QString &text) { toasts.append(text); });
        page->resize(size);
        window.show();
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        test_support::waitFor(page->started());
        // Gives queued layout and paint events a moment, so sizes and visibility are settled when
        // the test looks.
        QTest::qWait(30);
        return *page;
    }
    // Hands the press straight to the page, so the result does not depend on keyboard focus. The
    // return value tells whether the page used the key or passed it on.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        return page->handleKey(&press);
    }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return window.findChild<T *>(name);
    }
    // The open sheet or dialog of that object name, or null.
    QDialog *openDialog(const QString &name) const
    {
        // The name alone is not enough: a closed dialog can still be a child of the window, so a
        // hidden match is skipped.
        for (QDialog *dialog : window.findChildren<QDialog *>(name))
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // The site matches by prefix, so the path is compared again in full. Otherwise a search for
    // /api/pixel-art would also return requests to /api/pixel-art/gallery.
    QList<test_support::RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const
    {
        QList<test_support::RecordedRequest> found;
        for (const auto &request : site.requests(path))
            if (request.method == method && request.path() == path)
                found.append(request);
        return found;
    }

    // Toast texts in the order shown, over all pages a test opens.
    QStringList toasts;

    // Declared before the window, so it is destroyed after it and outlives whatever the window
    // still holds.
    core::AppContext context;
    // Shared with the context's services. A test sets answer for the file to open and saveAnswer
    // for the file to write.
    std::shared_ptr<test_support::ScriptedFileDialogs> dialogs = std::make_shared<test_support::ScriptedFileDialogs>();
    QWidget window;
    // Turns null when the page is deleted, whoever deletes it, so open() and TearDown can both
    // delete through it.
    QPointer<PixelPage> page;
    int loginPrompts = 0;
    // Read at each prompt, so a test can first refuse a sign-in and later allow it.
    bool loginSucceeds = false;
};

// The steps share one page and build on each other: tool, brush size and zoom carry over from one
// block to the next.
TEST_F(PixelPageTest, KeysFollowTheTable)
{
    PixelPage &p = open();
    // F counts only without Ctrl or Meta, so these shortcuts stay free for others. Escape is
    // likewise used only while there is a focus mode to leave.
    EXPECT_FALSE(key(Qt::Key_F, Qt::ControlModifier));
    EXPECT_FALSE(key(Qt::Key_F, Qt::MetaModifier));
    EXPECT_FALSE(p.focusMode());
    EXPECT_FALSE(key(Qt::Key_Escape)) << "passed on outside focus mode";
    EXPECT_TRUE(key(Qt::Key_F));
    EXPECT_TRUE(p.focusMode());
    EXPECT_TRUE(p.shell().isHeaderHidden());
    EXPECT_FALSE(p.topBar()->isVisible());
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(p.focusMode());
    EXPECT_FALSE(p.shell().isHeaderHidden());

    // Starts from Fill so that the change to Brush can be seen. Unlike F, the B key works with
    // Ctrl held.
    p.document().chooseTool(pixel::PixelTool::Fill);
    EXPECT_TRUE(key(Qt::Key_B, Qt::ControlModifier));
    EXPECT_EQ(p.document().tool(), pixel::PixelTool::Brush);
    EXPECT_TRUE(key(Qt::Key_H));
    EXPECT_EQ(p.document().tool(), pixel::PixelTool::Move);
    // Two presses must end at size 3. The size is set back to 1 further down, where one stroke has
    // to paint exactly one cell.
    EXPECT_TRUE(key(Qt::Key_BracketRight));
    EXPECT_TRUE(key(Qt::Key_BracketRight));
    EXPECT_EQ(p.document().brushSize(), 3);
    EXPECT_TRUE(key(Qt::Key_Apostrophe));
    EXPECT_TRUE(p.viewport().showGrid());

    // From 0.9 a single press must land on 1, not beyond it.
    p.viewport().setTransform(QTransform::fromScale(0.9, 0.9));
    EXPECT_TRUE(key(Qt::Key_Equal));
    EXPECT_DOUBLE_EQ(p.viewport().scale(), 1);
    // The scale is 1 before both keys, so a different value at the end comes from the fit. Ctrl
    // and Meta are both accepted as the modifier here.
    EXPECT_TRUE(key(Qt::Key_1, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_0, Qt::MetaModifier));
    EXPECT_NE(p.viewport().scale(), 1) << "fitted";

    // The H key above left the Move tool active, so the brush is chosen again before drawing.
    p.document().chooseTool(pixel::PixelTool::Brush);
    p.document().configureBrush(std::nullopt, 1);
    p.document().beginStroke(false, 3, 3, 1);
    p.document().endStroke();
    // Undo and redo differ only by Shift: the painted count goes from 1 to 0 and back to 1.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(p.document().paintedCount(), 0);
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(p.document().paintedCount(), 1);

    // Space acts for as long as it is held, so its release matters too. key() sends presses only,
    // hence the two events made by hand.
    QKeyEvent spaceDown(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    EXPECT_TRUE(p.handleKey(&spaceDown));
    EXPECT_TRUE(p.viewport().isVizidHeld());
    EXPECT_TRUE(p.handleKey(&spaceUp));
    EXPECT_FALSE(p.viewport().isVizidHeld());
    // A key without a function is left to others.
    EXPECT_FALSE(key(Qt::Key_Q));
}

// The same colour action has two forms: it folds the dock on a wide window and opens a sheet on a
// narrow one.
TEST_F(PixelPageTest, NarrowWindowsMoveTheToolsToTheBottom)
{
    PixelPage &p = open();
    EXPECT_TRUE(p.isWide());
    EXPECT_TRUE(p.toolColumn()->isVisible());
    EXPECT_FALSE(p.bottomBar()->isVisible());
    EXPECT_TRUE(p.dock()->isVisible());
    EXPECT_GE(p.dock()->width(), 268);
    // On a wide window the colour button folds the docked panel away.
    qobject_cast<QToolButton *>(p.button(QStringLiteral("pixel-colour-side")))->click();
    EXPECT_FALSE(p.dock()->isVisible());

    // The page is resized along with the window because open() gives it its size by hand. The wait
    // lets the new arrangement take effect.
    window.resize(700, 820);
    p.resize(700, 820);
    QTest::qWait(50);
    EXPECT_FALSE(p.isWide());
    EXPECT_FALSE(p.toolColumn()->isVisible());
    EXPECT_TRUE(p.bottomBar()->isVisible());
    EXPECT_FALSE(p.dock()->isVisible());
    EXPECT_FALSE(p.button(QStringLiteral("pixel-redo"))->isVisible());
    qobject_cast<QToolButton *>(p.button(QStringLiteral("pixel-colour-bottom")))->click();
    QDialog *sheet = openDialog(QStringLiteral("pixel-sheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->findChild<pixel::PixelControlsPanel *>());
    // The sheet may take 72 percent of the window's height: 820 * 0.72 is 590.4, cut to 590, with
    // one pixel allowed for rounding, so 591 at most.
    EXPECT_LE(sheet->height(), int(820 * 0.72) + 1);
}

TEST_F(PixelPageTest, TheViewRefitsOnlyWhereAsked)
{
    PixelPage &p = open();
    // Taken before the view is touched, so this is the scale the page chose by itself.
    const qreal fitted = p.viewport().scale();
    ASSERT_GT(fitted, 0.2);
    // Moves away from the fitted view. The whole transform is kept for comparison, so a shifted
    // position would be noticed as well as a changed scale.
    p.viewport().zoomTo(3);
    const QTransform zoomed = p.viewport().transform();

    // A drawing file of another size keeps the view.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("d.json"));
    {
        // The inner block closes the file, so its content is written out before the import reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(artwork("x").dump()));
    }
    dialogs->answer = path;
    test_support::waitFor(p.importDrawing());
    // The import replaced the 192 cell wide default canvas by one of 32, yet left the view alone,
    // and it can be undone.
    EXPECT_EQ(p.document().width(), 32);
    EXPECT_EQ(p.viewport().transform(), zoomed);
    EXPECT_TRUE(p.document().canUndo());

    // A size chosen in the settings panel refits.
    auto *sizes = p.dock()->findChild<QComboBox *>(QStringLiteral("pixel-canvas-size"));
    ASSERT_TRUE(sizes);
    // Setting the index in code does not emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is emitted by hand. Index 1 is the canvas 48 cells wide.
    sizes->setCurrentIndex(1);
    emit sizes->activated(1);
    EXPECT_EQ(p.document().width(), 48);
    EXPECT_NE(p.viewport().transform(), zoomed);

    // A new canvas of the same size still replaces the drawing, undoably, and refits.
    p.document().beginStroke(false, 40, 20, 1);
    p.document().endStroke();
    // Column 40 exists on this canvas but not on the 32 wide one before it. The count is kept to
    // show that undo brings the same drawing back.
    const int painted = p.document().paintedCount();
    p.viewport().zoomTo(3);
    // The task runs until its dialog is open and then waits for an answer. Waiting for it before
    // accept() would never end.
    QCoro::Task<void> making = p.newCanvas();
    QDialog *dialog = openDialog(QStringLiteral("pixel-new-canvas"));
    ASSERT_TRUE(dialog);
    dialog->accept();
    test_support::waitFor(std::move(making));
    EXPECT_EQ(p.document().width(), 48);
    EXPECT_EQ(p.document().paintedCount(), 0);
    EXPECT_NE(p.viewport().scale(), 3);
    p.document().undo();
    EXPECT_EQ(p.document().paintedCount(), painted);
}

// Covers a colour that is trimmed and lowered, one without its # sign, and one that comes after
// the palette is full.
TEST_F(PixelPageTest, CustomColoursAreCheckedAndStoredLowerCase)
{
    PixelPage &p = open();
    // Enters one colour the way a user does: open the dialog, fill the field, accept, and wait for
    // the task to finish.
    const auto typeColour = [&](const QString &text) {
        QCoro::Task<void> adding = p.addCustomColor();
        QDialog *dialog = openDialog(QStringLiteral("pixel-colour-dialog"));
        EXPECT_TRUE(dialog);
        // A missing dialog is reported above and must not be dereferenced below.
        if (!dialog)
            return;
        dialog->findChild<QLineEdit *>(QStringLiteral("pixel-colour-field"))->setText(text);
        dialog->accept();
        test_support::waitFor(std::move(adding));
    };
    typeColour(QStringLiteral("  #AbCdEf "));
    EXPECT_EQ(p.document().palette().last(), "#abcdef");
    // The palette starts with 12 colours at indexes 0 to 11, so the added one sits at 12 and is
    // selected at once.
    EXPECT_EQ(p.document().colorIndex(), 12);
    typeColour(QStringLiteral("abcdef"));
    EXPECT_EQ(toasts.last(), "请输入 #RRGGBB 颜色");
    // Still the 12 first colours and the one accepted above; the refused text added nothing.
    EXPECT_EQ(p.document().palette().size(), 13);
    // Fills the places from 13 to 63 with colours that differ from one another, from #00000d to
    // #00003f, so the palette holds 64.
    for (int i = p.document().palette().size(); i < 64; ++i)
        p.document().addColor(QStringLiteral("#0000%1").arg(i, 2, 16, QLatin1Char('0')));
    typeColour(QStringLiteral("#123456"));
    EXPECT_EQ(toasts.last(), "64 色调色板已满");
}

TEST_F(PixelPageTest, DetailsFollowTheSession)
{
    // Must come before open(), because an edit link is followed only for a signed-in account.
    signIn(42);
    const int id = site.pixelGallery().addWork(QStringLiteral("42"), artwork("旧作"));
    PixelPage &p = open(QStringLiteral("/pixel?edit=%1").arg(id));
    ASSERT_EQ(p.session().editingId(), QString::number(id));
    p.showDetails();
    QDialog *sheet = openDialog(QStringLiteral("pixel-sheet"));
    ASSERT_TRUE(sheet);
    // The same two buttons are watched to the end of the test, so the sheet has to update them in
    // place.
    auto *publish = sheet->findChild<QPushButton *>(QStringLiteral("pixel-publish"));
    auto *saveAsNew = sheet->findChild<QPushButton *>(QStringLiteral("pixel-save-as-new"));
    EXPECT_EQ(publish->text(), "保存更新");
    EXPECT_TRUE(saveAsNew->isVisible());
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("pixel-title-field"))->text(), "旧作");

    // The slow reply keeps the request under way long enough to see the disabled button and its
    // changed text.
    site.pixelGallery().setDelay(300);
    QCoro::Task<void> publishing = p.publish();
    EXPECT_FALSE(publish->isEnabled());
    EXPECT_EQ(publish->text(), "正在保存…");
    test_support::waitFor(std::move(publishing));
    EXPECT_TRUE(publish->isEnabled());
    EXPECT_EQ(p.messageLine()->text(), "像素画已更新");

    // Lets go of the edited work, so the sheet goes back to offering a first publication, in its
    // heading as well.
    saveAsNew->click();
    EXPECT_FALSE(saveAsNew->isVisible());
    EXPECT_EQ(publish->text(), "发布作品");
    EXPECT_EQ(sheet->findChild<QLabel *>()->text(), "完成作品");
}

TEST_F(PixelPageTest, PublishingAsAGuestAsksForASignInFirst)
{
    PixelPage &p = open();
    // A title and a painted cell are needed, since publishing checks both before it asks for an
    // account.
    p.session().updateDetails(QStringLiteral("题"), QString());
    p.document().beginStroke(false, 1, 1, 1);
    p.document().endStroke();
    test_support::waitFor(p.publish());
    EXPECT_EQ(loginPrompts, 1);
    EXPECT_TRUE(requestsTo("POST", "/api/pixel-art").isEmpty()) << "the dialog closed without a sign-in";
    // The guest's drawing is stored under the guest key although publishing did not go through.
    EXPECT_FALSE(test_support::waitFor(storage.draft(QStringLiteral("pixel-draft:") + site.origin() + ":guest")).isEmpty());

    // This time the prompt signs in as 42 and the same call carries on to send the work, once.
    loginSucceeds = true;
    test_support::waitFor(p.publish());
    EXPECT_EQ(requestsTo("POST", "/api/pixel-art").size(), 1);
    EXPECT_EQ(toasts.last(), "像素画已分享");
}

// An import must not overwrite what the user drew while it was running.
TEST_F(PixelPageTest, AnImportOvertakenByAStrokeIsDropped)
{
    PixelPage &p = open();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.png"));
    QImage picture(3000, 3000, QImage::Format_RGB32);
    picture.fill(QColor(200, 10, 10));
    ASSERT_TRUE(picture.save(path));
    dialogs->answer = path;

    // The stroke falls between the start of the import and its end. Waiting for the task first
    // would leave nothing to overtake.
    QCoro::Task<void> importing = p.importImage();
    p.document().beginStroke(false, 2, 2, 1);
    p.document().endStroke();
    test_support::waitFor(std::move(importing));
    // The 12 first colours and the single stroke are all there is, and no toast reports the
    // dropped import.
    EXPECT_EQ(p.document().palette().size(), 12);
    EXPECT_EQ(p.document().paintedCount(), 1);
    EXPECT_TRUE(toasts.isEmpty());

    test_support::waitFor(p.importImage());
    // The picture's colour is coarsened on the way: 200 becomes 192, which is c0 in hex, and 10
    // becomes 0.
    EXPECT_EQ(p.document().palette().last(), "#c00000");
    EXPECT_EQ(toasts.last(), "图片已转换为像素画");

    // A file that cannot be read ends in the general failure toast, not in an exception that
    // reaches the caller.
    dialogs->answer = folder.filePath(QStringLiteral("missing.png"));
    test_support::waitFor(p.importImage());
    EXPECT_EQ(toasts.last(), "操作失败，请重试");
}

TEST_F(PixelPageTest, PngNamesCannotPickAFolder)
{
    // Slashes, backslashes and line breaks each become an underscore, while dots stay: ../../x
    // turns into .._.._x, a single file name. An empty title gets a default name.
    const std::pair<QString, QString> cases[] = {{"", "月光像素画.png"}, {"夜", "夜.png"}, {"a/b", "a_b.png"},
                                                 {"../../x", ".._.._x.png"}, {"a\\b\nc", "a_b_c.png"}};
    for (const auto &[title, name] : cases)
        EXPECT_EQ(PixelPage::pngName(title), name);

    PixelPage &p = open();
    QTemporaryDir folder;
    dialogs->saveAnswer = folder.filePath(QStringLiteral("out.png"));
    p.session().updateDetails(QStringLiteral("夜"), QString());
    test_support::waitFor(p.exportPng());
    EXPECT_EQ(dialogs->saveRequests.last().suggestedName, "夜.png");
    EXPECT_EQ(toasts.last(), "PNG 已导出");
    QImage written(folder.filePath(QStringLiteral("out.png")));
    // Each cell is written as 8 by 8 pixels, so 192 by 108 cells give 1536 by 864.
    EXPECT_EQ(written.size(), QSize(192 * 8, 108 * 8));
    // No answer means the dialog was dismissed. The toasts are cleared as well, or the earlier
    // success message would still be there.
    dialogs->saveAnswer.reset();
    toasts.clear();
    test_support::waitFor(p.exportPng());
    EXPECT_TRUE(toasts.isEmpty()) << "a dismissed dialog says nothing";
}

TEST_F(PixelPageTest, NotesLiveOnlyAsLongAsThePage)
{
    PixelPage &p = open();
    p.showNotes();
    QDialog *sheet = openDialog(QStringLiteral("pixel-sheet"));
    ASSERT_TRUE(sheet);
    auto *panel = sheet->findChild<pixel::PixelNotesPanel *>();
    panel->field()->setText(QStringLiteral("  天空用 #aef2ff  "));
    panel->add();
    // Blank text adds no note, while the first note is stored without its outer spaces.
    panel->field()->setText(QStringLiteral("   "));
    panel->add();
    EXPECT_EQ(p.notes(), QStringList{"天空用 #aef2ff"});
    EXPECT_EQ(sheet->findChildren<QLabel *>(QStringLiteral("pixel-note")).size(), 1);
    sheet->reject();
    // open() deletes the page that p refers to, so p must not be used after this.
    EXPECT_TRUE(open().notes().isEmpty());
}

TEST_F(PixelPageTest, GalleryGridAndPager)
{
    // Checks both sides of each limit: 519 still gives one column and 520 two, 899 still two and
    // 900 three.
    for (const auto &[width, columns] : {std::pair(519, 1), std::pair(520, 2), std::pair(899, 2), std::pair(900, 3)})
        EXPECT_EQ(pixel::PixelGalleryPanel::columnsFor(width), columns) << width;
    // Three columns have two gaps of 12 between them: (900 - 24) / 3 = 292.
    EXPECT_DOUBLE_EQ(site_shell::SiteResponsiveGrid::itemWidthFor(900, 3, 12), 292);

    PixelPage &p = open();
    p.showGallery();
    QDialog *sheet = openDialog(QStringLiteral("pixel-sheet"));
    ASSERT_TRUE(sheet);
    // An empty gallery still counts as one page, with nowhere to go in either direction.
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("pixel-gallery-page"))->text(), "1 / 1");
    EXPECT_FALSE(sheet->findChild<QToolButton *>(QStringLiteral("pixel-gallery-previous"))->isEnabled());
    EXPECT_FALSE(sheet->findChild<QToolButton *>(QStringLiteral("pixel-gallery-next"))->isEnabled());
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("pixel-gallery-empty"))->isVisible());

    // At 12 works a page, 30 works make three pages. The sheet stays open and has to follow the
    // new load.
    for (int i = 0; i < 30; ++i)
        site.pixelGallery().addWork(QStringLiteral("7"), artwork("w"));
    test_support::waitFor(p.session().loadGallery(1));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("pixel-gallery-page"))->text(), "1 / 3");
    EXPECT_FALSE(sheet->findChild<QToolButton *>(QStringLiteral("pixel-gallery-previous"))->isEnabled());
    EXPECT_TRUE(sheet->findChild<QToolButton *>(QStringLiteral("pixel-gallery-next"))->isEnabled());
    EXPECT_EQ(sheet->findChildren<QFrame *>(QStringLiteral("pixel-gallery-card")).size(), 12);
}

TEST_F(PixelPageTest, CardsShowLikesAndOnlyOwnWorksCanBeChanged)
{
    signIn(42);
    // Added first, so this is the work with id 1 that is fetched again further down.
    site.pixelGallery().addWork(QStringLiteral("7"), artwork("他的"));
    site.pixelGallery().addWork(QStringLiteral("42"), artwork("我的"));
    PixelPage &p = open();
    p.showGallery();
    QDialog *sheet = openDialog(QStringLiteral("pixel-sheet"));
    ASSERT_TRUE(sheet);
    // Looks the cards up afresh on each call, since a gallery change may replace them. The first
    // label holds the title, so titles must differ within the test.
    const auto cards = [&] {
        QHash<QString, QFrame *> byTitle;
        for (QFrame *card : sheet->findChildren<QFrame *>(QStringLiteral("pixel-gallery-card")))
            byTitle.insert(card->findChildren<QLabel *>().at(0)->text(), card);
        return byTitle;
    };
    QFrame *mine = cards().value(QStringLiteral("我的"));
    QFrame *theirs = cards().value(QStringLiteral("他的"));
    ASSERT_TRUE(mine && theirs);
    EXPECT_TRUE(mine->findChild<QToolButton *>(QStringLiteral("pixel-gallery-edit")));
    EXPECT_TRUE(mine->findChild<QToolButton *>(QStringLiteral("pixel-gallery-delete")));
    EXPECT_FALSE(theirs->findChild<QToolButton *>(QStringLiteral("pixel-gallery-edit")));
    EXPECT_FALSE(theirs->findChild<QToolButton *>(QStringLiteral("pixel-gallery-delete")));
    EXPECT_FALSE(theirs->findChild<QPushButton *>(QStringLiteral("pixel-gallery-like"))->property("filled").toBool());

    theirs->findChild<QPushButton *>(QStringLiteral("pixel-gallery-like"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.session().notice() == QStringLiteral("已点赞"); }, 3000));
    QTest::qWait(20);
    // Fetched again through cards() rather than through the earlier pointer, which may no longer
    // be valid.
    QPushButton *like = cards().value(QStringLiteral("他的"))->findChild<QPushButton *>(QStringLiteral("pixel-gallery-like"));
    EXPECT_TRUE(like->property("filled").toBool());
    EXPECT_EQ(like->text(), "1");
    // A second click changes no count; it only tells the user that the like was already given.
    like->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.session().notice() == QStringLiteral("已经点过赞了"); }, 3000));

    // The site may send the mark as 1.
    Json marked = site.pixelGallery().work(1);
    // A number in place of true must fill the heart just the same.
    marked["viewer_liked"] = 1;
    site.http().respond("GET", "/api/pixel-art/gallery", FakeSite::ok(Json::array({marked})));
    test_support::waitFor(p.session().loadGallery(1));
    QTest::qWait(20);
    EXPECT_TRUE(cards().value(QStringLiteral("他的"))->findChild<QPushButton *>(QStringLiteral("pixel-gallery-like"))->property("filled").toBool());

    // A guest sees no edit or delete buttons.
    EXPECT_TRUE(pixel::isOwnWork(p, Json{{"author_id", 42}}));
    // The author's id may arrive as a number or as text, and both must match the account.
    EXPECT_TRUE(pixel::isOwnWork(p, Json{{"author_id", "42"}}));
    EXPECT_FALSE(pixel::isOwnWork(p, Json{{"author_id", 7}}));
    // The same row that was the user's own a moment ago is no longer so without an account.
    controller.expireSession();
    EXPECT_FALSE(pixel::isOwnWork(p, Json{{"author_id", 42}}));
}

TEST_F(PixelPageTest, ShareLinksAndUnknownArt)
{
    // Only the origin of the given address is kept, so /some/path disappears; in the second case
    // the port stays. In the query a space is written as %20.
    EXPECT_EQ(PixelPage::shareLink(QStringLiteral("https://site.example/some/path"), QStringLiteral("42")),
              "https://site.example/pixel?art=42#pixel-art-42");
    EXPECT_EQ(PixelPage::shareLink(QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("a b")),
              "http://127.0.0.1:8080/pixel?art=a%20b#pixel-art-a b");

    // The whole list is compared, so the unknown work gives exactly one toast. The stroke after it
    // shows that the editor still accepts drawing.
    open(QStringLiteral("/pixel?art=999"));
    EXPECT_EQ(toasts, QStringList{"作品不存在"});
    EXPECT_FALSE(openDialog(QStringLiteral("pixel-preview")));
    page->document().beginStroke(false, 1, 1, 1);
    page->document().endStroke();
    EXPECT_EQ(page->document().paintedCount(), 1);
}

TEST_F(PixelPageTest, EditingFromThePreviewLoadsTheWork)
{
    signIn(42);
    const int id = site.pixelGallery().addWork(QStringLiteral("42"), artwork("我的作品"));
    PixelPage &p = open();
    // Only the id is passed in. The task stays open as long as its dialog does, so it is kept and
    // awaited after the click.
    QCoro::Task<void> previewing = p.preview(Json{{"id", id}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog(QStringLiteral("pixel-preview")) != nullptr; }, 3000));
    QDialog *preview = openDialog(QStringLiteral("pixel-preview"));
    EXPECT_TRUE(preview->findChild<QWidget *>(QStringLiteral("pixel-preview-drawing")));
    preview->findChild<QPushButton *>(QStringLiteral("pixel-preview-edit"))->click();
    test_support::waitFor(std::move(previewing));
    // Loading the work for editing can go on after the preview's task has ended, so it is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.session().editingId().has_value(); }, 3000));
    EXPECT_EQ(p.session().editingId(), QString::number(id));
    EXPECT_EQ(p.document().width(), 32);
    EXPECT_FALSE(openDialog(QStringLiteral("pixel-preview")));
    EXPECT_EQ(p.messageLine()->text(), "已载入作品，可以继续编辑");
}

} // namespace
