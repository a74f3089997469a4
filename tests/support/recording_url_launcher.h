#pragma once

#include "services/url_launcher.h"

#include <QList>
#include <QPair>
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

    QCoro::Task<bool> openMail(QString address, QString subject) override
    {
        if (!mailLink(address, subject))
            co_return false;
        mails.append({address, subject});
        co_return accepts;
    }

    QList<QUrl> opened;
    // Address and subject of every mail it was asked to open.
    QList<QPair<QString, QString>> mails;
    bool accepts = true;
};

} // namespace test_support
