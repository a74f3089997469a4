#pragma once

#include "services/file_dialogs.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace test_support {

// An open dialog that answers one path (the same every time) and, while it is shown, lets the
// test change the world around it (the settings, the account).
class ScriptedFileDialogs final : public platform::FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> openFile(platform::FileDialogOptions options) override
    {
        requests.append(options);
        if (whileOpen)
            co_await whileOpen();
        // A copy: the answer stays for the next question.
        std::optional<QString> chosen = answer;
        co_return chosen;
    }
    QCoro::Task<QStringList> openFiles(platform::FileDialogOptions) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> saveFile(platform::FileDialogOptions options) override
    {
        saveRequests.append(options);
        std::optional<QString> chosen = saveAnswer;
        co_return chosen;
    }
    QCoro::Task<std::optional<QString>> pickFolder(platform::FileDialogOptions) override { co_return std::nullopt; }

    std::function<QCoro::Task<void>()> whileOpen;
    std::optional<QString> answer;
    // The path the save dialog answers; none is a cancel.
    std::optional<QString> saveAnswer;
    QList<platform::FileDialogOptions> requests;
    QList<platform::FileDialogOptions> saveRequests;
};

} // namespace test_support
