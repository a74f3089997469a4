/*
 * Shows file and folder choosers as coroutines. Each public call hands its kind and options to
 * run(), which builds one QFileDialog, opens it without blocking and resumes when the dialog
 * finishes. A cancelled dialog comes back as an empty list, which the single-result calls turn
 * into nullopt. Calls share nothing but the guarded pointer to the parent window.
 */
#include "qt_file_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>


namespace platform {

QtFileDialogs::QtFileDialogs(QWidget *window) : m_window(window)
{
}

QCoro::Task<QStringList> QtFileDialogs::run(Kind kind, FileDialogOptions options)
{
    // A child of the window (so it goes with it) that is deleted as soon as the wait ends.
    QPointer<QFileDialog> dialog = new QFileDialog(m_window.data(), options.title, options.initialDirectory);
    // WindowModal blocks the dialog's parent window; once the window is gone there is no parent,
    // so the whole application is blocked instead.
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    switch (kind) {
    case Kind::OpenOne:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::OpenMany:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Kind::Save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case Kind::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    // A folder chooser lists directories only, so name filters have nothing to act on there.
    if (kind != Kind::Folder && !options.filters.isEmpty()) {
        QStringList filters;
        for (const FileTypeFilter &filter : options.filters)
            filters.append(fileDialogNameFilter(filter));
        dialog->setNameFilters(filters);
        // A typed name without an extension gets the first filter's one.
        if (kind == Kind::Save && !options.filters.first().extensions.isEmpty())
            dialog->setDefaultSuffix(options.filters.first().extensions.first());
    }
    if (kind == Kind::Save && !options.suggestedName.isEmpty())
        dialog->selectFile(options.suggestedName);
    if (!options.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.acceptLabel);

    // Set up before open(), so that the wait exists by the time the dialog can finish.
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    dialog->open();
    const int result = co_await finished;
    QStringList files;
    // The window may have taken the dialog with it during the wait; the list then stays empty, as
    // after a cancel.
    if (dialog) {
        if (result == QDialog::Accepted)
            files = dialog->selectedFiles();
        // This code may be running inside the dialog's own finished signal, so the deletion has to
        // wait for the event loop.
        dialog->deleteLater();
    }
    co_return files;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(FileDialogOptions options)
{
    const QStringList files = co_await run(Kind::OpenOne, std::move(options));
    co_return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
}

QCoro::Task<QStringList> QtFileDialogs::openFiles(FileDialogOptions options)
{
    co_return co_await run(Kind::OpenMany, std::move(options));
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(FileDialogOptions options)
{
    const QStringList files = co_await run(Kind::Save, std::move(options));
    co_return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickFolder(FileDialogOptions options)
{
    const QStringList folders = co_await run(Kind::Folder, std::move(options));
    co_return folders.isEmpty() ? std::nullopt : std::optional<QString>(folders.first());
}

} // namespace platform
