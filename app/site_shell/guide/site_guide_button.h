#pragma once

#include "core/site_room_access.h"
#include "site_shell/guide/site_guide_service.h"
#include "site_shell/guide/site_pet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace site_shell {

class SiteGuideController;

// The guide's pet in the corner of the site pages: a tap opens the guide dialog for the
// current path, once at a time. It keeps one guide controller for the room it was given.
class SiteGuideButton : public QWidget
{
    Q_OBJECT

public:
    using Navigate = std::function<void(const QString &path)>;
    // The widget whose window the dialog opens over.
    using NavigatorContext = std::function<QWidget *()>;

    static constexpr const char *kSpriteSheet = "assets/images/site-pet-venloe-sprites.webp";
    static constexpr const char *kStillImage = "assets/images/site-pet-venloe-idle.webp";

    SiteGuideButton(core::SiteRoomAccess room, QString path, Navigate onNavigate, NavigatorContext navigatorContext,
                    SitePetEnvironment petEnvironment = {}, SiteGuideTransport transport = {}, QWidget *parent = nullptr);
    ~SiteGuideButton() override;

    // Another room controller: the guide's conversation starts afresh.
    void setRoom(core::SiteRoomAccess room);
    void setPath(const QString &path);
    // The root hides the button on some pages; its pet then stands still.
    void setHiddenByOwner(bool hidden);
    void setPetSize(qreal size);

    bool isOpen() const { return m_open; }
    SitePet *pet() const { return m_pet; }
    SiteGuideController *controller() const { return m_controller.get(); }

    // What a tap does: opens the guide unless it is open.
    void show();

protected:
    bool event(QEvent *event) override;

private:
    void refreshLabel();
    QCoro::Task<void> openGuide();

    SiteGuideTransport m_transport;
    std::unique_ptr<SiteGuideController> m_controller;
    QString m_path;
    Navigate m_onNavigate;
    NavigatorContext m_navigatorContext;
    SitePet *m_pet;
    bool m_open = false;
    bool m_hidden = false;
    QMetaObject::Connection m_localeConnection;
    core::AliveGuard m_alive;
};

} // namespace site_shell
