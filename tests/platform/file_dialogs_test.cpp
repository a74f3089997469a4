/*
 * Checks how file type filters become the filter strings of a QFileDialog, then plays the user in
 * open, save and folder dialogs. A request returns a pending result; the test finds the dialog
 * among the window's children, answers it, and only then waits for the result. Deferred deletions
 * are flushed after each answer, so the next search cannot find the previous dialog.
 */
#include "printers.h"
#include "services/qt_file_dialogs.h"
#include "wait_for.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::FileDialogOptions;
using platform::FileTypeFilter;
using platform::QtFileDialogs;

TEST(FileDialogNameFilter, BuildsFiltersThatCannotWidenThemselves)
{
    struct Case
    {
        FileTypeFilter filter;
        QString expected;
    };
    // Characters with a meaning in Qt's filter syntax are stripped from the extensions: "png) (*"
    // becomes png, "x y" becomes xy, and a lone * leaves nothing and is dropped. Repeated
    // extensions go, but case counts, so png and PNG both stay. An empty list means all files.
    const QList<Case> cases = {
        {{"Images", {"png", "jpg"}}, "Images (*.png *.jpg)"},
        {{"JSON", {".json"}}, "JSON (*.json)"},
        {{"All", {}}, "All (*)"},
        {{"", {"txt"}}, "*.txt"},
        {{"Archive (old)", {"tar.gz"}}, "Archive old (*.tar.gz)"},
        {{"Evil", {"png) (*", "x y", "*"}}, "Evil (*.png *.xy)"},
        {{"Dupes", {"png", "PNG", "png"}}, "Dupes (*.png *.PNG)"},
        {{"图片", {"webp"}}, "图片 (*.webp)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::fileDialogNameFilter(c.filter), c.expected) << c.expected.toStdString();
}

namespace {

// Runs the event loop for at most 50 rounds until a dialog appears under the window. The result is
// null if none came, so callers check it before use.
QFileDialog *openDialog(QWidget &window)
{
    QFileDialog *dialog = nullptr;
    for (int i = 0; i < 50 && !dialog; ++i) {
        QApplication::processEvents();
        dialog = window.findChild<QFileDialog *>();
    }
    return dialog;
}

} // namespace

TEST(QtFileDialogs, OpenSaveAndCancel)
{
    QTemporaryDir dir;
    QFile existing(dir.filePath("picture.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QWidget window;
    window.show();
    QtFileDialogs dialogs(&window);

    FileDialogOptions options;
    options.title = "Choose a picture";
    options.initialDirectory = dir.path();
    options.filters = {{"Images", {"png"}}, {"Everything", {}}};
    auto opening = dialogs.openFile(options);
    QFileDialog *dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a picture"));
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Images (*.png)", "Everything (*)"}));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // As the user would: type the name into the focused name field.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // This field belongs to Qt's own dialog widget; a native platform dialog would have no such
    // child.
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("picture.png"));
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it
    EXPECT_EQ(test_support::waitFor(std::move(opening)), existing.fileName());
    // processEvents does not carry out deferred deletions, so they are sent by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    options.suggestedName = "report";
    options.filters = {{"JSON", {"json"}}};
    auto saving = dialogs.saveFile(options);
    dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it
    // The suggested name has no extension; the JSON filter supplies it, so report becomes
    // report.json.
    EXPECT_EQ(test_support::waitFor(std::move(saving)), dir.filePath("report.json"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto cancelled = dialogs.pickFolder(options);
    dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
    // Cancelling is an ordinary answer, an empty optional and not an exception.
    EXPECT_EQ(test_support::waitFor(std::move(cancelled)), std::nullopt);
    // Each dialog is gone once answered.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QFileDialog *>(), nullptr);
}
