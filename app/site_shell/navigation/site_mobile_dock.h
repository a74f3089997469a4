#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace core {
struct SiteRoomAccess;
}

namespace site_shell {

class SiteNavButton;

struct SiteMobileDockConfig
{
    // The page's path without its query.
    QString currentPath;
    std::function<void(const QString &path)> onNavigate;
};

// The bar at the bottom of narrow pages: the five main destinations and "more", which opens the
// mobile navigation panel. The room is the one of the application context above the dock.
class SiteMobileDock : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 440;
    static constexpr int kHeight = 64;

    explicit SiteMobileDock(SiteMobileDockConfig config, QWidget *parent = nullptr);

    const SiteMobileDockConfig &config() const { return m_config; }
    void setCurrentPath(const QString &path);
    SiteNavButton *item(const QString &key) const;
    // The card's place inside the dock.
    QRect cardRect() const;

    // The panel of "more" and what follows from the key it closes with.
    QCoro::Task<void> openMore();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relabel();
    void layoutItems();
    const core::SiteRoomAccess *room() const;

    SiteMobileDockConfig m_config;
    QList<SiteNavButton *> m_items;
};

// The label of a dock item in the language of context.
QString dockLabel(const QObject *context, const QString &key, const QString &chinese);

} // namespace site_shell
