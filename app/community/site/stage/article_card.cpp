/*
 * Shows one article row as a clickable card and keeps its measuring cheap for the list around it.
 * build turns the JSON row into widgets inside m_body, and place adapts the title font and cover
 * to the width. No layout of the card manages m_body, so placeBody sizes it from heightForWidth.
 * Any layout change in the body reaches contentsChanged through BodyLayout, which drops the cached
 * sizes, tells the parent and queues placeBody. Code that changes the contents must therefore go
 * through that layout, or stale heights remain.
 */
#include "community/site/stage/article_card.h"

#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "community/site/site_page_views.h"
#include "core/account.h"
#include "core/appearance/site_catalogue.h"
#include "core/appearance/site_palette.h"
#include "core/uri_components.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/native_public_user_levels.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/plain_text.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace community {

namespace {

using site_shell::SiteLabel;

// Returns the value of the first key that is not null, in the order given. A null value counts as
// absent, but 0 or an empty string counts as present and ends the search.
const core::Json &firstPresent(const core::Json &row, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        const core::Json &value = core::jsonMember(row, key);
        if (!value.is_null())
            return value;
    }
    return core::jsonMember(row, "");
}

// A row with "view_count" null and "views" 7 gives "7"; with "view_count" 0 it gives "0" without
// looking at "views". When all keys are null the text is "0" too, so the card always has a number
// to show.
QString countOf(const core::Json &row, std::initializer_list<std::string_view> keys)
{
    const core::Json &value = firstPresent(row, keys);
    return value.is_null() ? QStringLiteral("0") : core::jsonScalarText(value);
}

} // namespace

// The layout of the body, which reports each invalidation to the card. The card must outlive it,
// since it is held by reference.
class ArticleCard::BodyLayout : public QHBoxLayout
{
public:
    BodyLayout(ArticleCard &card, QWidget *body) : QHBoxLayout(body), m_card(card) {}

    // Every change below the body (a text, a font, a widget added or hidden) passes here.
    void invalidate() override
    {
        QHBoxLayout::invalidate();
        m_card.contentsChanged();
    }

private:
    ArticleCard &m_card;
};

const core::Json &articleDate(const core::Json &row)
{
    return firstPresent(row, {"published_at", "created_at", "publish_date"});
}

ArticleCard::ArticleCard(SitePageState &page, const core::Json &row, QWidget *parent)
    : QWidget(parent), m_page(page), m_row(row)
{
    setObjectName(QStringLiteral("article-card-") + site_shell::textOf(row, "id"));
    setCursor(Qt::PointingHandCursor);
    m_body = new QWidget(this);
    m_layout = new BodyLayout(*this, m_body);
    m_layout->setContentsMargins(0, 18, 0, 18);
    m_layout->setSpacing(20);
    build();
}

// The body goes first, while the card its layout reports to is whole.
ArticleCard::~ArticleCard()
{
    delete m_body;
}

void ArticleCard::setRow(const core::Json &row)
{
    // An unchanged row keeps its widgets, so appending the same page again neither recreates the
    // cover image nor makes the list measure the card anew.
    if (row == m_row)
        return;
    m_row = row;
    build();
}

// The id and slug are encoded one by one, so the slashes between them stay separators. Id 12 with
// slug "intro" gives "/articles/12/intro", and on "/stage" the encoded return path follows after
// "?from=".
QString ArticleCard::link() const
{
    QString path = QStringLiteral("/articles/") + core::uriComponent(site_shell::textOf(m_row, "id"));
    const QString slug = site_shell::textOf(m_row, "slug");
    if (!slug.isEmpty())
        path += u'/' + core::uriComponent(slug);
    if (m_page.route() == u"/stage")
        path += QStringLiteral("?from=") + core::queryComponent(m_page.stageReturnPath());
    return path;
}

// Throws away the old widgets and creates all of them again from m_row. Nothing is patched in
// place, so a field missing from the new row leaves no remnant of the old one.
void ArticleCard::build()
{
    site_shell::clearLayout(m_layout);
    // place tests this pointer, and a row without a cover never sets it again, so it must not keep
    // pointing at the removed image.
    m_cover = nullptr;
    const core::Json &row = m_row;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    const QString category = site_shell::textOf(row, "category");
    if (!category.isEmpty())
        top->addWidget(site_shell::givenLabel(category, SiteLabel::Tone::Accent, 12, QFont::DemiBold));
    // Any value that is not null marks the article as featured; the time itself is not compared
    // with anything.
    if (!core::jsonMember(row, "pinned_at").is_null()) {
        auto *featured = site_shell::givenLabel(core::siteMessage(m_page.language(), QStringLiteral("stage.featured")), SiteLabel::Tone::Accent, 12);
        featured->setObjectName(QStringLiteral("article-card-featured"));
        top->addWidget(featured);
    }
    const QString readTime = site_shell::textOf(row, "read_time");
    if (!readTime.isEmpty())
        top->addWidget(site_shell::givenLabel(readTime, SiteLabel::Tone::Muted, 12));
    top->addStretch(1);
    texts->addLayout(top);

    m_title = site_shell::givenLabel(site_shell::textOf(row, "title"), SiteLabel::Tone::Ink, 21, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("article-card-title"));
    QFont serif = m_title->font();
    serif.setFamilies(siteSerifFamilies());
    m_title->setFont(serif);
    // Room for three lines plus 4 pixels; a line spacing of 30 gives 94. It has to be computed
    // after the serif font is set, because the spacing depends on the family.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * 3 + 4);
    texts->addWidget(m_title);

    auto *excerpt = site_shell::givenLabel(site_shell::plainText(site_shell::textOf(row, "excerpt")), SiteLabel::Tone::Muted, 14);
    excerpt->setObjectName(QStringLiteral("article-card-excerpt"));
    excerpt->setMaximumHeight(excerpt->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(excerpt);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    const QString name = core::userDisplayName(row, QStringLiteral("author"),
                                               core::siteMessage(m_page.language(), QStringLiteral("stage.anonymousAuthor")));
    auto *avatar = new site_shell::SiteAvatar(22);
    avatar->setName(name);
    avatar->setSiteUrl(m_page.siteUrl());
    avatar->setUrl(site_shell::textOf(row, "author_avatar"));
    bottom->addWidget(avatar);
    auto *author = new QPushButton(name);
    author->setObjectName(QStringLiteral("article-card-author"));
    author->setFlat(true);
    author->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                              .arg(core::SitePalette::of(this).ink().name()));
    const QString username = site_shell::textOf(row, "author_username");
    // Without a username there is no profile to open, so the name is only shown. When enabled, the
    // button takes the click itself and the card does not open the article as well.
    author->setEnabled(!username.isEmpty());
    if (!username.isEmpty())
        connect(author, &QPushButton::clicked, this,
                [this, username] { m_page.go(QStringLiteral("/users/") + core::uriComponent(username)); });
    bottom->addWidget(author);
    const core::Json &authorId = core::jsonMember(row, "author_id");
    if (!authorId.is_null()) {
        auto *badge = new site_shell::NativeUserLevelBadge(m_page.levels().level(authorId));
        badge->setObjectName(QStringLiteral("article-card-level"));
        badge->setCompact(true);
        badge->setShowName(false);
        bottom->addWidget(badge);
    }
    bottom->addWidget(site_shell::givenLabel(site_shell::dateText(articleDate(row)), SiteLabel::Tone::Muted, 12));
    auto *counts = site_shell::givenLabel(QStringLiteral("♡ ") + countOf(row, {"like_count"}) + QStringLiteral("   ◉ ")
                                  + countOf(row, {"view_count", "views"}), SiteLabel::Tone::Muted, 12);
    counts->setObjectName(QStringLiteral("article-card-counts"));
    counts->setWordWrap(false);
    bottom->addWidget(counts);
    bottom->addStretch(1);
    texts->addLayout(bottom);
    m_layout->addLayout(texts, 1);

    const QString cover = site_shell::textOf(row, "cover_image");
    if (!cover.isEmpty()) {
        site_shell::NativeSiteImageOptions options;
        options.fit = site_shell::SiteImageFit::Cover;
        m_cover = new site_shell::NativeSiteImage(m_page.siteUrl(), cover, options);
        m_cover->setObjectName(QStringLiteral("article-card-cover"));
        m_layout->addWidget(m_cover, 0, Qt::AlignTop);
    }
    // The new title starts at 21 pixels and the new cover has no size yet, so both must be fitted
    // to the present width even though no resize follows.
    place();
}

// Looks the width up among three remembered measures and lays the texts out only on a miss. If 800
// and 785 alternate, they fill two slots and both hit from then on; a fourth distinct width
// overwrites the oldest slot. Width -1 marks a slot as empty.
int ArticleCard::heightForWidth(int width) const
{
    for (const Measure &measure : m_heights) {
        if (measure.width == width)
            return measure.height;
    }
    // Two widths alternate while a scroll area tries its bar on and off; keep a few.
    Measure &slot = m_heights[size_t(m_nextHeight)];
    m_nextHeight = (m_nextHeight + 1) % int(m_heights.size());
    slot = Measure{width, m_layout->totalHeightForWidth(width)};
    return slot.height;
}

// An invalid QSize stands for "not measured yet", here and in minimumSizeHint. contentsChanged
// puts both back to that state.
QSize ArticleCard::sizeHint() const
{
    if (!m_hint.isValid())
        m_hint = m_layout->totalSizeHint();
    return m_hint;
}

QSize ArticleCard::minimumSizeHint() const
{
    if (!m_minimumHint.isValid())
        m_minimumHint = m_layout->totalMinimumSize();
    return m_minimumHint;
}

void ArticleCard::contentsChanged()
{
    // This has to be read before the measures are cleared below. It also bundles the work: while
    // build adds its widgets, the first invalidation after a measure notifies the list and queues
    // placeBody, and the following ones return early until something measures again.
    const bool measured = m_hint.isValid() || m_minimumHint.isValid()
                          || std::any_of(m_heights.begin(), m_heights.end(), [](const Measure &m) { return m.width >= 0; });
    m_heights.fill(Measure{});
    m_hint = QSize();
    m_minimumHint = QSize();
    // Nothing measured since the last change: the list holds nothing stale to drop.
    if (!measured)
        return;
    updateGeometry();
    // The list may keep the card's height; the body must still take its new one.
    QMetaObject::invokeMethod(this, &ArticleCard::placeBody, Qt::QueuedConnection);
}

// The body keeps its own height for the card's width: a list settling around an append may
// squeeze or stretch the card for a moment, and the texts are not laid out again for that.
void ArticleCard::placeBody()
{
    // The height is the one the texts need, not the card's. If the list squeezes a card to 90
    // pixels whose texts need 130, the body stays 130 high.
    const QRect body(0, 0, width(), heightForWidth(width()));
    if (m_body->geometry() != body)
        m_body->setGeometry(body);
}

// Switches the title between 21 and 27 pixels at kWideWidth and sizes the cover. Both build and
// resizeEvent call it, so it must be cheap when nothing changes.
void ArticleCard::place()
{
    const bool wide = width() >= kWideWidth;
    // Only real changes: a new font or size would lay the whole list out again.
    QFont font = m_title->font();
    if (font.pixelSize() != (wide ? 27 : 21)) {
        font.setPixelSize(wide ? 27 : 21);
        m_title->setFont(font);
        m_title->setMaximumHeight(QFontMetrics(font).lineSpacing() * 3 + 4);
    }
    if (m_cover) {
        // A quarter of the card's width, capped at 255 when wide and 112 otherwise, with a height
        // of 0.65 times that. A card 800 wide gets 200 by 130, one 500 wide gets 112 by 72. The
        // lower bound of 1 keeps the size valid while the card has almost no width.
        const int coverWidth = std::min(width() / 4, wide ? 255 : 112);
        const QSize size(std::max(coverWidth, 1), std::max(int(coverWidth * 0.65), 1));
        // The minimum size is compared as well, because a new image could have this size by chance
        // without being fixed to it.
        if (m_cover->size() == size && m_cover->minimumSize() == size)
            return;
        m_cover->setFixedSize(size);
        // The mask cuts the corners and does not scale with the widget, so it is made anew for
        // every new size.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), size), 12, 12);
        m_cover->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
}

// placeBody measures at the new width first. If place then changes the title font or the cover,
// contentsChanged finds that measure, drops it and queues another placeBody with the right height.
void ArticleCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBody();
    place();
}

void ArticleCard::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The separator takes the last pixel row, which lies in the body's 18 pixel bottom margin when
    // the card has its full height.
    painter.setPen(core::SitePalette::of(this).line());
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void ArticleCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Moving off the card before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_page.go(link());
    QWidget::mouseReleaseEvent(event);
}

} // namespace community

#include "moc_article_card.cpp"
