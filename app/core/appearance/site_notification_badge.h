#pragma once

#include <QPointer>
#include <QWidget>

namespace core {

// Where the number of unread site notifications comes from. The site chrome implements it; the
// application context carries it as unread.
class SiteUnreadSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual int unreadCount() const = 0;

signals:
    void unreadCountChanged();
};

class SiteUnreadScope
{
public:
    static SiteUnreadSource *find(const QObject *context);
};

// The bell of the site header: an outlined bell of size 20 with a dot in the palette's
// primary colour while the unread count of the source in scope is above 0. Without a source
// there is no dot.
class SiteNotificationBadge : public QWidget
{
    Q_OBJECT

public:
    explicit SiteNotificationBadge(QWidget *parent = nullptr);

    // Overrides the scope lookup; nullptr goes back to it.
    void setSource(SiteUnreadSource *source);
    bool showsDot() const;

    QSize sizeHint() const override { return {kIconSize, kIconSize}; }

    static constexpr int kIconSize = 20;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void bind();

    QPointer<SiteUnreadSource> m_explicit;
    QPointer<SiteUnreadSource> m_bound;
    QMetaObject::Connection m_connection;
};

} // namespace core
