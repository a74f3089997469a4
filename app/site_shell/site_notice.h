#pragma once

#include <QStringList>
#include <QTextBrowser>

namespace site_shell {

// The site announcement rendered from Markdown as selectable text as tall as it needs: line
// breaks kept, pictures shown as their alternative text and never loaded. A link inside the
// site asks for navigation, one outside opens in the system browser, a refused one does nothing.
class SiteNotice : public QTextBrowser
{
    Q_OBJECT

public:
    // Which links a click follows.
    enum class LinkPolicy {
        // Links inside the site navigate, others open in the system browser.
        SiteAndWeb,
        // Only site paths (isSitePathLink) navigate; every other link does nothing.
        SitePathsOnly,
    };

    explicit SiteNotice(QWidget *parent = nullptr);

    void setLinkPolicy(LinkPolicy policy) { m_policy = policy; }

    void setNotice(const QString &text, const QString &siteUrl);
    const QString &siteUrl() const { return m_siteUrl; }

    // Follows the link of the rendered text at index (as a click on it does).
    void activateLink(int index);
    // The links of the rendered text as written, in order.
    const QStringList &links() const { return m_links; }

    QVariant loadResource(int type, const QUrl &name) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A link passed the checks and is about to be followed.
    void aboutToFollowLink();
    // A site path, with "?query" and "#fragment" when the link has them.
    void navigationRequested(const QString &path);

protected:
    bool event(QEvent *event) override;

private:
    void render();
    void fitHeight();
    void follow(const QUrl &anchor);

    QString m_text;
    QString m_siteUrl;
    QStringList m_links;
    LinkPolicy m_policy = LinkPolicy::SiteAndWeb;
};

} // namespace site_shell
