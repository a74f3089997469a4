#pragma once

#include "services/url_launcher.h"

#include <QList>
#include <QUrl>

namespace test_support {

// A URL launcher that records every address it is asked to open and answers with accepts.
class RecordingUrlLauncher final : public platform::UrlLauncher
{
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.append(url);
        co_return accepts;
    }

    QList<QUrl> opened;
    bool accepts = true;
};

} // namespace test_support
