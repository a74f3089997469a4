#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

struct FileTypeFilter
{
    QString label;
    // Without the dot: {"png", "jpg"}. An empty list accepts every file.
    QStringList extensions;
};

struct FileDialogOptions
{
    QString title;
    QString initialDirectory;
    QList<FileTypeFilter> filters;
    // The name offered by a save dialog.
    QString suggestedName;
    // The dialog's confirm button; the platform's own when empty.
    QString acceptLabel;
};

// The platform's open, save and folder dialogs. Each answers nothing (or an empty list) when the
// user cancels.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) = 0;
    virtual QCoro::Task<QStringList> openFiles(FileDialogOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(FileDialogOptions options) = 0;
};

// The dialog's filter text for one filter: "Images (*.png *.jpg)". Characters that would end the
// pattern list (blanks, parentheses, wildcards, separators) are dropped from extensions and
// parentheses from the label, so a filter can never widen itself.
QString fileDialogNameFilter(const FileTypeFilter &filter);

} // namespace platform
