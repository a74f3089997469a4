#pragma once

#include "site_shell/navigation/site_navigation_entries.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace site_shell {

class SiteNavButton;

struct SiteMobileNavigationConfig
{
    // Called with the chosen key; the openers close the panel with it.
    std::function<void(const QString &key)> onSelected;
    // "theme" and "language:..." performed while the panel stays open.
    std::function<void(const QString &action)> onAction;
    QString currentPath;
    // None: signed out.
    std::optional<QString> accountName;
    bool administrator = false;
    bool accountView = false;
    SiteExtraEntries extraEntries;
};

// The content of the mobile navigation panel: the explore view (search, the main destinations
// and grouped further ones) or the account view (the account's pages, sign-in or sign-out and
// the less used features), then the theme, language and season controls. Escape and the close
// button close it with no key.
class SiteMobileNavigation : public QWidget
{
    Q_OBJECT

public:
    // The grid's columns at width: 1 below 250 or when the text is scaled past 21/13, else 2.
    static int gridColumns(qreal width, qreal textScale);

    explicit SiteMobileNavigation(SiteMobileNavigationConfig config, QWidget *parent = nullptr);

    const SiteMobileNavigationConfig &config() const { return m_config; }
    bool showsAccountView() const { return m_accountView; }
    bool showsMore() const { return m_showMore; }
    // A sign-in change while open: keeps the view and the more-features list.
    void setAccount(std::optional<QString> accountName, bool administrator);
    void showAccountView(bool account);
    void toggleMore();

    // The keys of the entries shown, in order (primary entries as "primary-" and the key).
    QStringList entryKeys() const;
    SiteNavButton *entry(const QString &key) const;
    QToolButton *closeButton() const { return m_close; }
    QPushButton *themeButton() const { return m_theme; }
    QPushButton *languageButton() const { return m_language; }
    QPushButton *accountButton() const { return m_account; }
    QPushButton *moreButton() const { return m_more; }
    QPushButton *englishButton() const { return m_english; }

    QSize sizeHint() const override;

signals:
    // The close button or Escape: the panel closes with no key.
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void buildAccountView(QVBoxLayout *column);
    void buildExploreView(QVBoxLayout *column);
    QWidget *grid(const QList<SiteNavEntry> &entries, bool primary);
    SiteNavButton *makeEntry(const SiteNavEntry &entry, bool primary);
    bool signedIn() const { return m_config.accountName.has_value(); }

    SiteMobileNavigationConfig m_config;
    bool m_accountView;
    bool m_showMore = false;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_body;
    QList<std::pair<QString, SiteNavButton *>> m_entries;
    QToolButton *m_close = nullptr;
    QPushButton *m_theme = nullptr;
    QPushButton *m_language = nullptr;
    QPushButton *m_account = nullptr;
    QPushButton *m_more = nullptr;
    QPushButton *m_english = nullptr;
};

} // namespace site_shell
