#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace site_shell {
class ArticleBody;
}

namespace community {

class PlazaActions;
class PostComposer;
class SitePageState;

// One article ("/articles/<id>[/<slug>]"): the way back to the list, the article's card with
// its meta line, summary, like, bookmark and copy-link actions, cover and body, then the
// comment threads and their composer. The body is kept across refreshes and built again only
// for another article or content, so a like's reload does not lay the text out again.
class ArticleReader : public QWidget
{
    Q_OBJECT

public:
    explicit ArticleReader(SitePageState &page, QWidget *parent = nullptr);
    ~ArticleReader() override;

    void refresh();
    site_shell::ArticleBody *body() const { return m_body; }
    PlazaActions &actions() const { return *m_actions; }

    // The like and bookmark toggles: POST or DELETE, then a reload when the site answered.
    QCoro::Task<void> toggleLike();
    QCoro::Task<void> toggleBookmark();

private:
    void buildTop();
    void buildComments();
    void updateBody();
    QCoro::Task<void> toggle(QString path, bool on);

    SitePageState &m_page;
    std::unique_ptr<PlazaActions> m_actions;
    QVBoxLayout *m_top = nullptr;
    QVBoxLayout *m_bodySlot = nullptr;
    QPointer<site_shell::ArticleBody> m_body;
    QString m_bodyKey;
    PostComposer *m_composer = nullptr;
    QVBoxLayout *m_comments = nullptr;
};

} // namespace community
