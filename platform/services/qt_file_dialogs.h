#pragma once

#include "file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace platform {

// QFileDialog, window-modal over the main window and awaited without a nested event loop.
class QtFileDialogs final : public FileDialogs
{
public:
    explicit QtFileDialogs(QWidget *window);

    QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) override;
    QCoro::Task<QStringList> openFiles(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> pickFolder(FileDialogOptions options) override;

private:
    enum class Kind { OpenOne, OpenMany, Save, Folder };
    QCoro::Task<QStringList> run(Kind kind, FileDialogOptions options);

    QPointer<QWidget> m_window;
};

} // namespace platform
