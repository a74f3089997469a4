#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace community {

class SitePageState;

// What the plaza's and the comments' controls do to the page: post, reply, like, copy a
// message's link, pick a topic or an order. Each write goes through the page's write (one at a
// time, signed in) and is followed by a full reload.
class PlazaActions
{
public:
    explicit PlazaActions(SitePageState &page) : m_page(page) {}

    // Posts the composer's trimmed text (with the article on an article page), then empties
    // the composer and its draft and reloads.
    QCoro::Task<void> submitPost();
    // The reply dialog's save: true when the site answered with a reply.
    QCoro::Task<bool> sendReply(QString messageId, QString text);
    QCoro::Task<void> like(QString messageId);
    // Copies the site address of path; confirmation shows once it is on the clipboard.
    QCoro::Task<void> copyLink(QString path, QString confirmation, bool recordGrowth = true, bool reloadGrowth = false);

    // The signed-in user has liked the message: "viewer_liked", else the "likedMessages" list.
    bool messageLiked(const core::Json &row) const;
    // Filters by "#" + name ("" clears the filter) in the newest order from page 1.
    void selectTopic(const QString &name);
    // An order pill; "mine" needs a live sign-in and opens it instead.
    void chooseOrder(const QString &key);

    // The link a card copies: the comment's place under its article, else the plaza message.
    static QString messagePath(const core::Json &row, bool onPlaza);

private:
    SitePageState &m_page;
};

} // namespace community
