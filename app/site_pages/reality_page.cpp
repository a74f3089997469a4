/*
 * Builds a scrolling information page from the texts of the site archive, with a few fixed Chinese
 * strings beside them. The constructor sets up the shell, the column and the anchors, then
 * rebuild() fills the column from top to bottom; a language change empties it and runs the same
 * path again. The block builders read their copy through t() and data(), and those made with
 * section() register an anchor that the hero's buttons and the route's fragment can jump to.
 * Clicks that leave the page go through navigate() to the owner's callback.
 */
#include "site_pages/reality_page.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/flow_layout.h"
#include "core/build_settings.h"
#include "core/session.h"
#include "site_pages/page_blocks.h"
#include "site_pages/site_html_view.h"
#include "site_pages/site_page_widgets.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_language_follower.h"

#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;
using site_shell::SiteButtonKind;

// What this build keeps where: the archive's rows describe the website, this covers the client.
const char kDesktopClientNote[] =
    "桌面客户端：设备上的配置、访客会话与草稿只保存在这台电脑上；API 密钥与会话凭据通过 Secret Service "
    "保存在桌面钥匙串中，不以明文写入磁盘；登录后，会话、长期记忆、日记与公开互动使用同一站点服务器与账号权限。";

} // namespace

// The order matters: the column must exist before rebuild() fills it, and the shell before its
// scroll area can be given to the anchors. rebuild() therefore comes last.
RealityPage::RealityPage(core::AppContext &context, core::Session &controller, QString route,
                         std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_route(std::move(route)),
      m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("reality-page"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reality-body"));
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(0);
    site_shell::NativeSiteShellConfig frame;
    frame.title = t(QStringLiteral("Title"));
    frame.onNavigate = m_onNavigate;
    frame.maxWidth = 1280;
    frame.routeName = m_route;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, body, this);
    m_anchors.setScrollArea(m_shell->scrollArea());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    // m_built keeps a notification that comes before the first build from filling the column
    // early. The language comparison skips the work when the page already shows the current
    // language, since a rebuild replaces the widgets.
    new site_shell::SiteLanguageFollower(this, [this] {
        if (m_built && core::siteLanguageOf(this) != m_builtLanguage)
            rebuild();
    });
    rebuild();
}

void RealityPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The jump belongs to the first showing. When the page is hidden and shown again, the reader
    // keeps the scroll position.
    if (m_jumped)
        return;
    m_jumped = true;
    // After the first frame: the sections have their places by then.
    QTimer::singleShot(0, this, [this] { jump(fragment()); });
}

// Chinese texts sit at the top level of the archive, other languages under "localized" by language
// code. A language without an object there gets the empty one, so its copy and rows come out
// empty; there is no fall back to Chinese. The empty object is static because the function returns
// a reference.
const core::Json &RealityPage::data() const
{
    const QString language = core::siteLanguageOf(this);
    const core::Json &reality = site_shell::SiteArchive::reality();
    if (language == u"zh")
        return reality;
    static const core::Json empty = core::Json::object();
    const core::Json &localized = core::jsonMember(core::jsonMember(reality, "localized"), core::toUtf8(language));
    return localized.is_object() ? localized : empty;
}

// The suffix is joined to "reality" to form the key: "Title" reads "realityTitle" from the "copy"
// object of the current language. A missing text gives an empty string, so the widgets are still
// built.
QString RealityPage::t(const QString &suffix) const
{
    const core::Json &value = core::jsonMember(core::jsonMember(data(), "copy"), core::toUtf8(QStringLiteral("reality") + suffix));
    return value.is_null() ? QString() : core::jsonScalarText(value);
}

QString RealityPage::fragment() const
{
    // A route that ends in "#privacy" gives "privacy", which has to equal an id passed to
    // section(). Without a fragment the result is empty.
    return QUrl(m_route).fragment(QUrl::FullyDecoded);
}

void RealityPage::jump(const QString &id)
{
    m_anchors.jump(id);
}

void RealityPage::navigate(const QString &target) const
{
    if (m_onNavigate)
        m_onNavigate(target);
}

// Safe to repeat, because it empties the column and the anchors before adding anything. The
// language is noted first, so that the follower compares with what is being built.
void RealityPage::rebuild()
{
    m_built = true;
    m_builtLanguage = core::siteLanguageOf(this);
    site_shell::clearLayout(m_column);
    // The anchors point at the sections just cleared from the column, so they must go too;
    // section() registers the new ones below.
    m_anchors.clear();
    m_column->addWidget(hero());
    m_column->addWidget(contact());
    m_column->addWidget(support());
    m_column->addWidget(privacy());
    m_column->addWidget(rights());
    m_column->addWidget(notice());
    m_column->addWidget(footer());
    // Takes up spare height, so the blocks stay together at the top when the content is shorter
    // than the window.
    m_column->addStretch(1);
}

// Wraps child with a heading and makes it a jump target. The id is kept apart from the translated
// title, so links and object names stay the same in every language: "contact" gives the object
// name "reality-contact".
QWidget *RealityPage::section(const QString &id, const QString &title, const QString &subtitle, QWidget *child)
{
    auto *section = new site_shell::NativeSiteSection(title, subtitle, child);
    section->setObjectName(QStringLiteral("reality-") + id);
    m_anchors.add(id, section);
    return section;
}

QWidget *RealityPage::hero()
{
    QList<QWidget *> actions;
    // Makes a button that leaves the page. The path is captured by value, since the parameter is
    // gone by the time of the click.
    const auto leave = [this](const QString &label, const QString &name, const QString &path) {
        QPushButton *button = site_shell::siteButton(label, SiteButtonKind::Outlined, name, this);
        connect(button, &QPushButton::clicked, this, [this, path] { navigate(path); });
        return button;
    };
    // Makes a button that scrolls within the page. Its id must match one registered through
    // section(); that happens later in rebuild(), which is early enough because the lookup waits
    // for the click.
    const auto scroll = [this](const QString &label, const QString &id) {
        QPushButton *button = site_shell::siteButton(label, SiteButtonKind::Outlined, QStringLiteral("reality-jump-") + id, nullptr, false);
        connect(button, &QPushButton::clicked, this, [this, id] { jump(id); });
        return button;
    };
    actions << leave(QStringLiteral("隐私政策"), QStringLiteral("reality-privacy-policy"), QStringLiteral("/privacy"))
            << leave(QStringLiteral("申请注销账号"), QStringLiteral("reality-delete-account"), QStringLiteral("/delete-account"))
            << scroll(t(QStringLiteral("ContactTitle")), QStringLiteral("contact"))
            << scroll(t(QStringLiteral("SupportTitle")), QStringLiteral("support"))
            << scroll(t(QStringLiteral("PrivacyTitle")), QStringLiteral("privacy"));
    auto *hero = new site_shell::SitePageHero(t(QStringLiteral("Title")), QString(),
                                              t(QStringLiteral("Eyebrow")) + QLatin1Char('\n') + t(QStringLiteral("Subtitle")), actions);
    hero->setObjectName(QStringLiteral("reality-hero"));
    return hero;
}

QWidget *RealityPage::contact()
{
    QWidget *box = vstack();
    // Describes one contact card: two copy keys for t(), the address to open and the object name
    // of its button.
    struct Card
    {
        const char *heading;
        const char *text;
        QString target;
        const char *name;
    };
    // The first two addresses are derived from this build setting, while the third is a path of
    // the site. They all go through navigate(), so the owner's callback has to handle both kinds.
    const QString repository = core::buildSettings().releasePageBase;
    const Card cards[] = {
        {"ContactRepo", "ContactRepoDesc", repository, "reality-contact-repo"},
        {"ContactIssues", "ContactIssuesDesc", repository + QStringLiteral("/issues"), "reality-contact-issues"},
        {"ContactPlaza", "ContactPlazaDesc", QStringLiteral("/plaza"), "reality-contact-plaza"},
    };
    for (const Card &card : cards) {
        QWidget *inner = vstack(8);
        const QString heading = t(QString::fromLatin1(card.heading));
        vcolumn(inner)->addWidget(pageHeading(heading));
        vcolumn(inner)->addWidget(pageParagraph(t(QString::fromLatin1(card.text)), Tone::Muted));
        QPushButton *open = site_shell::siteIconButton(heading, QStringLiteral("arrowRight"), SiteButtonKind::Outlined,
                                                       QString::fromLatin1(card.name), nullptr, true, false);
        // Makes the destination readable from the button itself, as the click handler keeps its
        // own copy out of reach.
        open->setProperty("address", card.target);
        // The target is copied into the handler because the cards array ends with this function.
        connect(open, &QPushButton::clicked, this, [this, target = card.target] { navigate(target); });
        // AlignAbsolute keeps the button on the left even in a right-to-left layout, where
        // AlignLeft alone would be mirrored.
        vcolumn(inner)->addWidget(open, 0, Qt::AlignLeft | Qt::AlignAbsolute);
        vcolumn(box)->addWidget(new core::SiteCard(inner, 18));
    }
    QPushButton *center = site_shell::siteButton(QStringLiteral("用户中心"), SiteButtonKind::Text, QStringLiteral("reality-user-center"), this);
    connect(center, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/user-center")); });
    vcolumn(box)->addWidget(center, 0, Qt::AlignLeft);
    return section(QStringLiteral("contact"), t(QStringLiteral("ContactTitle")), t(QStringLiteral("ContactLead")), box);
}

QWidget *RealityPage::support()
{
    QWidget *box = vstack();
    const QImage picture = bundleImage(QString::fromLatin1(kSupportPicture));
    auto *image = new QToolButton;
    image->setObjectName(QStringLiteral("reality-support-picture"));
    image->setAutoRaise(true);
    image->setCursor(Qt::PointingHandCursor);
    image->setAccessibleName(t(QStringLiteral("SupportImageAlt")));
    image->setToolTip(t(QStringLiteral("SupportImageAlt")));
    // Without a picture the button stays in place with no icon; its accessible name, tooltip and
    // click still work.
    if (!picture.isNull()) {
        // Fits the picture into 440 by 440 without enlarging it. 880 by 660 becomes 440 by 330;
        // 200 by 100 would scale up to 440 by 220, and boundedTo() brings it back to 200 by 100.
        const QSize shown = picture.size().scaled(QSize(440, 440), Qt::KeepAspectRatio).boundedTo(picture.size());
        image->setIcon(QPixmap::fromImage(picture));
        image->setIconSize(shown);
    }
    connect(image, &QToolButton::clicked, this, [this] { navigate(QString::fromLatin1(kDonationPage)); });
    vcolumn(box)->addWidget(image, 0, Qt::AlignLeft);
    vcolumn(box)->addWidget(pageParagraph(t(QStringLiteral("SupportNote"))));
    QPushButton *action = site_shell::siteButton(t(QStringLiteral("SupportAction")), SiteButtonKind::Filled,
                                                 QStringLiteral("reality-support-action"), nullptr, false);
    // Leads to the same page as a click on the picture, for readers who do not take the picture
    // for a button.
    connect(action, &QPushButton::clicked, this, [this] { navigate(QString::fromLatin1(kDonationPage)); });
    vcolumn(box)->addWidget(action, 0, Qt::AlignLeft);
    return section(QStringLiteral("support"), t(QStringLiteral("SupportTitle")), t(QStringLiteral("SupportLead")), box);
}

QWidget *RealityPage::privacy()
{
    QWidget *box = vstack();
    // Each archive row becomes a card of type, purpose and storage. The rows follow the language
    // through data(), and with no rows the section still shows the client note below.
    for (const core::Json &row : core::jsonRows(core::jsonMember(data(), "privacyRows"))) {
        QWidget *inner = vstack(6);
        vcolumn(inner)->addWidget(pageHeading(core::jsonText(row, "type")));
        vcolumn(inner)->addWidget(pageParagraph(core::jsonText(row, "purpose")));
        vcolumn(inner)->addWidget(pageParagraph(core::jsonText(row, "storage"), Tone::Muted));
        auto *card = new core::SiteCard(inner, 16);
        card->setObjectName(QStringLiteral("reality-privacy-row"));
        vcolumn(box)->addWidget(card);
    }
    // This text is a UTF-8 literal of the client, not part of the archive, so it is the same in
    // every language.
    site_shell::SiteLabel *client = pageParagraph(QString::fromUtf8(kDesktopClientNote));
    client->setObjectName(QStringLiteral("reality-client-note"));
    vcolumn(box)->addWidget(client);
    return section(QStringLiteral("privacy"), t(QStringLiteral("PrivacyTitle")), t(QStringLiteral("PrivacyLead")), box);
}

QWidget *RealityPage::rights()
{
    QWidget *box = vstack();
    for (const core::Json &card : core::jsonRows(core::jsonMember(data(), "rightsCards"))) {
        QWidget *inner = vstack(6);
        vcolumn(inner)->addWidget(pageHeading(core::jsonText(card, "title")));
        const core::Json &items = core::jsonMember(card, "items");
        // Anything but an array counts as no items. The conditional yields a temporary copy, which
        // the range-based loop keeps alive until it ends.
        for (const core::Json &item : items.is_array() ? items : core::Json::array())
            vcolumn(inner)->addWidget(pageParagraph(QStringLiteral("• ") + core::jsonScalarText(item)));
        vcolumn(box)->addWidget(new core::SiteCard(inner, 16));
    }
    return section(QStringLiteral("rights"), t(QStringLiteral("RightsTitle")), t(QStringLiteral("RightsLead")), box);
}

QWidget *RealityPage::notice()
{
    QWidget *box = vstack();
    // These keys are looked up with the "reality" prefix, as in "realityNoticeVirtual". The
    // paragraphs appear in the order of this list.
    for (const char *key : {"NoticeVirtual", "NoticeLinks", "NoticeUpdate"})
        vcolumn(box)->addWidget(pageParagraph(t(QString::fromLatin1(key))));
    // One set of options serves all the attributions. Links in them go through navigate() like the
    // page's own buttons, and the site address comes from the settings at the time of the build,
    // so a later change of address shows after the next rebuild.
    SiteHtmlOptions html;
    html.siteUrl = m_controller.settings().siteUrl;
    html.onLink = [this](const QString &link) { navigate(link); };
    html.scope = this;
    const core::Json &attributions = core::jsonMember(data(), "attributions");
    for (const core::Json &item : attributions.is_array() ? attributions : core::Json::array()) {
        // Attributions are handed over as HTML, unlike the plain paragraphs above, so that their
        // links can be followed.
        QWidget *view = siteHtmlView(core::jsonScalarText(item), html);
        view->setObjectName(QStringLiteral("reality-attribution"));
        vcolumn(box)->addWidget(view);
    }
    return section(QStringLiteral("notice"), t(QStringLiteral("NoticeTitle")), t(QStringLiteral("NoticeLead")), box);
}

// Built without section(), so it has no heading and no anchor, and a fragment cannot lead to it.
QWidget *RealityPage::footer()
{
    QWidget *box = vstack(10);
    vcolumn(box)->setContentsMargins(0, 12, 0, 12);
    site_shell::SiteLabel *brand = site_shell::givenLabel(t(QStringLiteral("FooterBrand")), Tone::Muted);
    brand->setAlignment(Qt::AlignHCenter);
    vcolumn(box)->addWidget(brand);
    QPushButton *back = site_shell::siteButton(t(QStringLiteral("FooterBack")), SiteButtonKind::Outlined,
                                               QStringLiteral("reality-footer-back"), nullptr, false);
    connect(back, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/hub")); });
    vcolumn(box)->addWidget(back, 0, Qt::AlignHCenter);
    return box;
}

} // namespace site_pages

#include "moc_reality_page.cpp"
