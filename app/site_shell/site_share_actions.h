#pragma once

#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace core {
class SiteRepository;
}

namespace site_shell {

struct SiteCopyResult
{
    // The site counted the share for the signed-in user's growth.
    bool recorded = false;
};

struct SiteCopyOptions
{
    // Runs once the text is on the clipboard, unless the account or site changed meanwhile.
    std::function<void()> onCopied;
    bool recordGrowth = true;
};

// Copying a site link, which the site rewards as a share: the text goes to the clipboard, then
// the share is recorded for the signed-in user when nothing changed while copying.
class SiteShareActions
{
public:
    // Puts a text on the clipboard; completes when it is there, throws when it cannot be.
    using CopyText = std::function<QCoro::Task<void>(QString)>;

    // mayRecord tells whether growth may be recorded now (someone signed in, not expired).
    SiteShareActions(core::SiteRepository &repository, std::function<bool()> mayRecord,
                     CopyText copy = systemClipboard());

    // A failed copy fails the whole operation and sends nothing; a failed share only reads
    // as not recorded.
    QCoro::Task<SiteCopyResult> copyLink(QString text, SiteCopyOptions options = {});

    // The application's clipboard.
    static CopyText systemClipboard();

private:
    core::SiteRepository &m_repository;
    std::function<bool()> m_mayRecord;
    CopyText m_copy;
    core::AliveGuard m_alive;
};

} // namespace site_shell
