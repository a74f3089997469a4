/*
 * Shows a preview of an article's cover with buttons to pick or remove it. The card changes no
 * cover itself: the buttons only emit requests, and the owner answers by calling setCover. That
 * call resets the picture and starts a detached load, whose result is shown only if it still
 * belongs to the latest cover. Picture, failure notice and buttons start hidden and appear as the
 * setters allow.
 */
#include "articles/editor/editor_cover_card.h"

#include "articles/articles_logging.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"
#include "site_shell/site_image_loader.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace articles {

namespace {

constexpr int kCoverHeight = 180;

// The parameters are taken by value because the coroutine goes on after its caller returned, when
// references to the caller's variables would dangle.
QCoro::Task<void> loadCover(QPointer<EditorCoverCard> card, QUrl address, QString origin,
                            site_shell::HeaderList headers, std::function<void(const QImage &)> show)
{
    const QImage image = co_await site_shell::SiteImageLoader::shared().load(address, origin, headers,
                                                                             QSize(4 * kCoverHeight, kCoverHeight));
    // The card may have been destroyed while the load was suspended.
    if (card)
        show(image);
}

} // namespace

EditorCoverCard::EditorCoverCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editor-cover"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new site_shell::SiteLabel(QStringLiteral("封面图片"), site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold));
    m_picture = new QLabel;
    m_picture->setObjectName(QStringLiteral("editor-cover-picture"));
    m_picture->setFixedHeight(kCoverHeight);
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_picture->hide();
    layout->addWidget(m_picture);
    m_failure = new site_shell::SiteLabel(QStringLiteral("封面暂时无法预览"), site_shell::SiteLabel::Tone::Muted, 13);
    m_failure->setObjectName(QStringLiteral("editor-cover-failure"));
    m_failure->hide();
    layout->addWidget(m_failure);
    auto *buttons = new QHBoxLayout;
    m_pick = new QPushButton(core::siteTranslate(this, QStringLiteral("上传 / 选择封面")));
    m_pick->setObjectName(QStringLiteral("editor-cover-pick"));
    m_pick->setProperty("siteVariant", QStringLiteral("outlined"));
    // Stays hidden until setPickAvailable(true); the remove button waits for a cover address
    // instead.
    m_pick->hide();
    connect(m_pick, &QPushButton::clicked, this, &EditorCoverCard::pickRequested);
    m_remove = new QPushButton(core::siteTranslate(this, QStringLiteral("移除封面")));
    m_remove->setObjectName(QStringLiteral("editor-cover-remove"));
    m_remove->setProperty("siteVariant", QStringLiteral("text"));
    m_remove->hide();
    connect(m_remove, &QPushButton::clicked, this, &EditorCoverCard::removeRequested);
    buttons->addWidget(m_pick);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void EditorCoverCard::setCover(const QString &address, const QString &site, const std::optional<QString> &cookie)
{
    // Repeated calls for the same cover keep the picture on show instead of clearing and loading
    // it again. The cookie takes no part in the comparison.
    if (address == m_address && site == m_site)
        return;
    m_address = address;
    m_site = site;
    // Counted before the check for an empty address, so removing the cover also outdates a load
    // still running. If cover A is load 1 and B load 2, a late A finds 1 against 2 and is dropped.
    const quint64 load = ++m_loads;
    m_remove->setVisible(!address.isEmpty());
    m_failure->hide();
    m_picture->clear();
    // The label is visible but empty while loading; its fixed height reserves the room, so the
    // layout does not jump when the picture arrives.
    m_picture->setVisible(!address.isEmpty());
    if (address.isEmpty())
        return;
    const QUrl siteUrl(site);
    // A relative address such as "/a.png" is taken from the site, while an absolute one keeps its
    // own host.
    const QUrl resolved = siteUrl.resolved(QUrl(address));
    site_shell::HeaderList headers;
    // The loader sends headers only to the site's own origin.
    if (cookie)
        headers.append({QByteArrayLiteral("Cookie"), cookie->toUtf8()});
    // Without path, query and fragment, only the scheme and the host with its port remain to serve
    // as the origin.
    const QString origin = siteUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    QPointer<EditorCoverCard> self(this);
    core::runDetached(loadCover(self, resolved, origin, headers,
                                [self, load](const QImage &image) {
                                    // Reads the member through the guarded pointer, so the null
                                    // test has to come first.
                                    if (!self || load != self->m_loads)
                                        return;
                                    // A null image means there is nothing to show, so the notice
                                    // takes the picture's place; the next setCover with another
                                    // cover hides it again.
                                    if (image.isNull()) {
                                        self->m_picture->hide();
                                        self->m_failure->show();
                                    } else {
                                        self->m_picture->setPixmap(QPixmap::fromImage(image));
                                    }
                                }),
                      [](std::exception_ptr failure) {
                          core::logFailure(lcArticles(), QtWarningMsg, "the cover preview could not be loaded", failure);
                      });
}

void EditorCoverCard::setPickAvailable(bool available)
{
    // Changes visibility only. The enabled state belongs to setEnabledActions, so the two can be
    // called in either order.
    m_pick->setVisible(available);
}

void EditorCoverCard::setEnabledActions(bool enabled)
{
    // A disabled button emits no clicked signal, so no pick or remove request leaves the card
    // meanwhile.
    m_pick->setEnabled(enabled);
    m_remove->setEnabled(enabled);
}

} // namespace articles

#include "moc_editor_cover_card.cpp"
