/*
 * Shows the pet as its whole content and opens the guide dialog on a tap. The tap goes through
 * show() to openGuide(), a coroutine that lasts as long as the awaited dialog; m_open bars a
 * second one and the pet is inactive meanwhile. The controller is owned here and lent to the
 * dialog as a plain pointer, so a conversation can carry over from one opening to the next until
 * setRoom() replaces the controller.
 */
#include "site_shell/guide/site_guide_button.h"

#include "core/appearance/locale_controller.h"
#include "site_shell/guide/site_guide_controller.h"
#include "site_shell/guide/site_guide_dialog.h"
#include "site_shell/guide/site_guide_reference.h"

#include <QEvent>
#include <QVBoxLayout>

namespace site_shell {

// Members are initialised in the order of their declaration: the controller copies path and
// m_transport before path is moved into m_path. The transport is kept because setRoom() needs it
// again.
SiteGuideButton::SiteGuideButton(core::SiteRoomAccess room, QString path, Navigate onNavigate,
                                 NavigatorContext navigatorContext, SitePetEnvironment petEnvironment,
                                 SiteGuideTransport transport, QWidget *parent)
    : QWidget(parent), m_transport(std::move(transport)),
      m_controller(std::make_unique<SiteGuideController>(std::move(room), path, m_transport)), m_path(std::move(path)),
      m_onNavigate(std::move(onNavigate)), m_navigatorContext(std::move(navigatorContext)),
      m_pet(new SitePet(std::move(petEnvironment), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pet);
    m_pet->setSpriteSheet(QString::fromLatin1(kSpriteSheet));
    m_pet->setStillImage(QString::fromLatin1(kStillImage));
    m_pet->setPetSize(110);
    connect(m_pet, &SitePet::tapped, this, &SiteGuideButton::show);
    refreshLabel();
}

SiteGuideButton::~SiteGuideButton() = default;

void SiteGuideButton::setRoom(core::SiteRoomAccess room)
{
    m_controller = std::make_unique<SiteGuideController>(std::move(room), m_path, m_transport);
}

void SiteGuideButton::setPath(const QString &path)
{
    m_path = path;
    m_controller->setPath(path);
}

void SiteGuideButton::setHiddenByOwner(bool hidden)
{
    m_hidden = hidden;
    setVisible(!hidden);
    m_pet->setReduceMotion(hidden);
}

void SiteGuideButton::setPetSize(qreal size)
{
    m_pet->setPetSize(size);
    adjustSize();
}

bool SiteGuideButton::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        // Dropped first, so a locale controller found under the former parent no longer refreshes
        // the label.
        disconnect(m_localeConnection);
        if (core::LocaleController *locale = core::SiteLocaleScope::maybeOf(this))
            m_localeConnection = connect(locale, &core::LocaleController::changed, this, &SiteGuideButton::refreshLabel);
        refreshLabel();
    }
    return QWidget::event(event);
}

void SiteGuideButton::refreshLabel()
{
    m_pet->setLabel(core::jsonText(SiteGuideReference::copy(core::siteLanguageOf(this)), "petLabel"));
}

// Hides QWidget::show(): called on this class it opens the guide, so the button's visibility goes
// through setVisible().
void SiteGuideButton::show()
{
    if (m_open)
        return;
    // The returned task is dropped on purpose; a QCoro task starts at once and runs on without its
    // handle.
    openGuide();
}

QCoro::Task<void> SiteGuideButton::openGuide()
{
    const core::AliveToken alive = m_alive.token();
    m_open = true;
    m_pet->setActive(false);
    // The dialog falls back to this widget's window both when no context function was given and
    // when it returns null.
    QWidget *context = m_navigatorContext ? m_navigatorContext() : window();
    co_await showSiteGuide(context ? context : window(), m_path, m_onNavigate, m_controller.get());
    // The button may be gone by the time the dialog closes, so no member is touched before this
    // check.
    if (!alive)
        co_return;
    m_open = false;
    m_pet->setActive(true);
}

} // namespace site_shell

#include "moc_site_guide_button.cpp"
