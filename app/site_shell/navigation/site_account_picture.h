#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace core {
struct SiteRoomAccess;
}

namespace site_shell {

class SiteAvatar;

// The picture of the header's account button: the signed-in account's avatar (with the session
// cookie, sent only to the site's own origin), else the profile icon. It follows the room of
// the application context and redraws only when what it shows changes.
class SiteAccountPicture : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSize = 28;

    explicit SiteAccountPicture(std::optional<QString> accountName, QWidget *parent = nullptr);

    void setAccountName(std::optional<QString> accountName);
    // nullptr while the profile icon shows.
    SiteAvatar *avatar() const { return m_avatar; }
    // The ink of the profile icon (white over a picture).
    void setInk(const QColor &ink);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void bind();
    void refresh();
    QString signature() const;

    std::optional<QString> m_accountName;
    const core::SiteRoomAccess *m_room = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QString m_signature;
    bool m_shown = false;
    SiteAvatar *m_avatar = nullptr;
    QColor m_ink;
};

} // namespace site_shell
