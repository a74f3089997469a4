// A wiki entry page: the header with its picture, the contents, the sections (the source
// article when the entry has one), the related entries and the sources.

#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/session.h"
#include "site_pages/page_blocks.h"
#include "site_pages/site_page_widgets.h"
#include "site_pages/wiki_page.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_choice_chip.h"
#include "site_shell/site_labels.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;
using site_shell::SiteArchive;
using site_shell::SiteButtonKind;

// The static array lets the fallback be returned by reference, since a temporary would be gone
// before the caller's loop ran. Callers can iterate or test for emptiness without checking the
// type, but must not keep the result longer than object.
const core::Json &listOf(const core::Json &object, std::string_view key)
{
    static const core::Json empty = core::Json::array();
    const core::Json &value = core::jsonMember(object, key);
    return value.is_array() ? value : empty;
}

// The text and picture columns of an entry's header: side by side (three parts to two) when
// wider than 720, else the picture above the text.
class EntryHeader : public QWidget
{
public:
    // Starts stacked, in step with the initial m_side; a later resize can switch it. Adding the
    // two widgets to the layout makes them children of this header, which then owns them.
    EntryHeader(QWidget *text, QWidget *picture) : m_text(text), m_picture(picture)
    {
        setObjectName(QStringLiteral("wiki-entry-header"));
        m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(18);
        arrange(false);
    }
    bool sideBySide() const { return m_side; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Rearranges only when the width crosses the limit, not on every resize: 720 is still
        // stacked, 721 is side by side.
        if ((event->size().width() > 720) != m_side)
            arrange(!m_side);
    }

private:
    // Both widgets come out first because their order changes along with the direction: text leads
    // in a row, the picture leads in a column. Removing a widget from a layout doesn't delete it,
    // and on the constructor's call there is nothing to remove yet.
    void arrange(bool side)
    {
        m_side = side;
        m_layout->removeWidget(m_text);
        m_layout->removeWidget(m_picture);
        m_layout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        if (side) {
            // The stretch factors share what is left after the spacing: at a width of 918, 900 is
            // split into 540 for the text and 360 for the picture, as far as their size limits
            // allow. Top alignment keeps the shorter column from being centred.
            m_layout->addWidget(m_text, 3, Qt::AlignTop);
            m_layout->addWidget(m_picture, 2, Qt::AlignTop);
        } else {
            m_layout->addWidget(m_picture);
            m_layout->addWidget(m_text);
        }
    }

    QWidget *m_text;
    QWidget *m_picture;
    QBoxLayout *m_layout;
    // Tells which arrangement the layout has now. Only arrange writes it, so the test in
    // resizeEvent can rely on it.
    bool m_side = false;
};

} // namespace

// Adds the blocks to page from top to bottom. A route that names no entry gets a section with just
// a way back to the overview and ends there, which is why the helpers can take the entry by
// reference without a null check.
void WikiPage::buildEntry(QVBoxLayout *page)
{
    const core::Json *entry = m_route.entry();
    if (!entry) {
        QPushButton *back = site_shell::siteButton(QStringLiteral("返回 Wiki 总览"), SiteButtonKind::Filled, QStringLiteral("wiki-back"), this);
        connect(back, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/wiki")); });
        QWidget *box = vstack();
        vcolumn(box)->addWidget(back, 0, Qt::AlignLeft);
        site_shell::NativeSiteSection *missing = section(QString(), QStringLiteral("词条未找到"), box);
        missing->setObjectName(QStringLiteral("wiki-not-found"));
        page->addWidget(missing);
        return;
    }
    QPushButton *back = site_shell::siteIconButton(QStringLiteral("返回 Wiki 总览"), QStringLiteral("arrowLeft"), SiteButtonKind::Text,
                                                   QStringLiteral("wiki-back"), this);
    connect(back, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/wiki")); });
    page->addWidget(back, 0, Qt::AlignLeft);
    page->addSpacing(10);

    auto *title = new site_shell::NativeSiteSection(core::jsonText(*entry, "title"),
                                                    core::jsonText(*entry, "original") + QStringLiteral(" · ") + core::jsonText(*entry, "kindLabel"),
                                                    entryHeader(*entry));
    title->setObjectName(QStringLiteral("wiki-entry-title"));
    page->addWidget(title);
    // The contents can come before the sections they point to because a button calls jump only
    // when clicked, not while the page is being built.
    page->addWidget(entryContents(*entry));
    entrySections(*entry, page);
    page->addWidget(entryRelated(*entry));
    page->addWidget(entrySources(*entry));
}

// Builds a text column and a picture column and leaves their placing to EntryHeader. The picture,
// its label and its credit are all read through shown, so they can't come from different variants.
QWidget *WikiPage::entryHeader(const core::Json &entry)
{
    QWidget *text = vstack(10);
    vcolumn(text)->addWidget(site_shell::givenLabel(core::jsonText(entry, "headline"), Tone::Ink, 16));
    core::FlowLayout *tags = nullptr;
    // wrapRow returns the holder and sets tags to the layout inside it, so it has to run before
    // the loop that fills tags.
    vcolumn(text)->addWidget(wrapRow(&tags, 6));
    for (const core::Json &tag : listOf(entry, "tags")) {
        site_shell::SiteLabel *chip = site_shell::givenLabel(core::jsonScalarText(tag), Tone::Accent, 12, QFont::DemiBold);
        chip->setObjectName(QStringLiteral("wiki-tag"));
        // A tag stays on one line; the flow layout moves whole chips to the next row instead.
        chip->setWordWrap(false);
        tags->addWidget(new core::SiteCard(chip, 6));
    }
    vcolumn(text)->addWidget(facts(core::jsonMember(entry, "facts")));

    QWidget *picture = vstack(8);
    const core::Json &variants = listOf(entry, "imageVariants");
    // Starts at the entry itself, which stays the source of the picture only if no variant can be
    // used.
    const core::Json *shown = &entry;
    for (const core::Json &variant : variants) {
        if (variant.is_object() && core::jsonText(variant, "id") == m_variant) {
            shown = &variant;
            break;
        }
    }
    // Still pointing at the entry means that no id matched, so the first variant is taken. With
    // variants a and b, an m_variant of b shows b, while an empty or unknown one shows a.
    if (shown == &entry && !variants.empty() && variants.front().is_object())
        shown = &variants.front();
    // A single variant is shown without chips, as there is nothing to choose between.
    if (variants.size() >= 2) {
        core::FlowLayout *row = nullptr;
        QWidget *chipsRow = wrapRow(&row, 6);
        chipsRow->setObjectName(QStringLiteral("wiki-variants"));
        // The mark follows the variant really shown and not m_variant, so the first chip is marked
        // too when it was only the fallback.
        const QString shownId = core::jsonText(*shown, "id");
        for (const core::Json &variant : core::jsonRows(variants)) {
            const QString id = core::jsonText(variant, "id");
            QPushButton *chip = site_shell::siteChoiceChip(core::jsonText(variant, "label"), QStringLiteral("choice-chip"), id == shownId, [this, id] {
                // Stored before rebuild, so that a header built again finds the new choice. The id
                // is a copy because the function outlives the loop.
                m_variant = id;
                rebuild();
            });
            chip->setProperty("variant", id);
            row->addWidget(chip);
        }
        vcolumn(picture)->addWidget(chipsRow);
    }
    site_shell::NativeSiteImageOptions options;
    options.fit = site_shell::SiteImageFit::Contain;
    options.height = 310;
    options.label = core::jsonText(*shown, "imageAlt");
    QWidget *image = site_shell::nativeSiteImage(m_controller.settings().siteUrl, core::jsonText(*shown, "image"), options);
    image->setObjectName(QStringLiteral("wiki-entry-picture"));
    vcolumn(picture)->addWidget(image);
    const core::Json &source = core::jsonMember(*shown, "imageSource");
    QString credit = QStringLiteral("图源：") + core::jsonText(source, "title");
    const core::Json &pageNumber = core::jsonMember(source, "page");
    // A page value of 12 adds 第 12 页 to the credit; a null or empty one adds nothing.
    if (!pageNumber.is_null() && !core::jsonScalarText(pageNumber).isEmpty())
        credit += QStringLiteral(" 第 ") + core::jsonScalarText(pageNumber) + QStringLiteral(" 页");
    site_shell::SiteLabel *creditLine = site_shell::givenLabel(credit, Tone::Muted, 12);
    creditLine->setObjectName(QStringLiteral("wiki-image-credit"));
    vcolumn(picture)->addWidget(creditLine);
    return new EntryHeader(text, picture);
}

// Gathers pairs of anchor id and label, then makes a button of each. The ids have to equal those
// entrySections gives its sections, so the choice of branch, the skipped parts and the numbering
// must be changed in both methods together.
QWidget *WikiPage::entryContents(const core::Json &entry)
{
    std::vector<std::pair<QString, QString>> items;
    const core::Json &source = core::jsonMember(entry, "source");
    // An empty source object counts as no source. With a filled one, the entry's own sections and
    // spoiler are left out here, just as entrySections leaves them out of the page.
    if (source.is_object() && !source.empty()) {
        items.emplace_back(QStringLiteral("source-profile"), QStringLiteral("基本资料（源条目）"));
        for (const core::Json &part : core::jsonRows(core::jsonMember(source, "sections"))) {
            // entrySections doesn't build this part, so a button for it would have no target.
            if (core::jsonText(part, "id") != u"source-notes")
                items.emplace_back(core::jsonText(part, "id"), core::jsonText(part, "title"));
        }
    } else {
        int number = 0;
        // Numbers start at 1 in wikiPairs order, giving section-1, section-2 and so on, the same
        // ids that entrySections counts out.
        for (const core::Json *pair : wikiPairs(core::jsonMember(entry, "sections")))
            items.emplace_back(QStringLiteral("section-") + QString::number(++number), pairText(*pair, 0));
        // An empty spoiler list gets no section, hence no button either.
        if (!listOf(entry, "spoiler").empty())
            items.emplace_back(QStringLiteral("spoiler"), QStringLiteral("剧透经历"));
    }
    // These two need no test: entryRelated and entrySources return a section even when the entry
    // has nothing to list in it.
    items.emplace_back(QStringLiteral("related"), QStringLiteral("关联词条"));
    items.emplace_back(QStringLiteral("sources"), QStringLiteral("资料来源"));
    core::FlowLayout *row = nullptr;
    QWidget *holder = wrapRow(&row, 6);
    for (const auto &item : items) {
        const QString &id = item.first;
        const QString &label = item.second;
        QPushButton *button = site_shell::siteButton(label, SiteButtonKind::Outlined, QStringLiteral("wiki-contents"), nullptr, false);
        button->setProperty("anchor", id);
        // The id is captured by value, as items is gone when this method returns.
        connect(button, &QPushButton::clicked, this, [this, id] { jump(id); });
        row->addWidget(button);
    }
    site_shell::NativeSiteSection *contents = section(QString(), QStringLiteral("本页目录"), holder);
    contents->setObjectName(QStringLiteral("wiki-entry-contents"));
    return contents;
}

// Shows either the source article or the entry's own sections, never a mix. Each section is given
// the id under which entryContents lists it.
void WikiPage::entrySections(const core::Json &entry, QVBoxLayout *page)
{
    const core::Json &source = core::jsonMember(entry, "source");
    if (source.is_object() && !source.empty()) {
        QWidget *profile = vstack(8);
        for (const core::Json &row : core::jsonRows(core::jsonMember(source, "profileRows"))) {
            // A group row becomes a heading above the rows that follow it, and any value it
            // carries isn't shown.
            if (core::jsonMember(row, "group") == core::Json(true)) {
                vcolumn(profile)->addWidget(pageHeading(core::jsonText(row, "label"), false, 15));
                continue;
            }
            // facts is given a list of pairs, so a single row is wrapped twice: a list holding one
            // pair of label and value. The texts go back to UTF-8 because that is how the JSON
            // holds them.
            vcolumn(profile)->addWidget(
                facts(core::Json::array({core::Json::array({core::toUtf8(core::jsonText(row, "label")), core::toUtf8(core::jsonText(row, "valueHtml"))})}), true));
        }
        page->addWidget(section(QStringLiteral("source-profile"), QStringLiteral("基本资料（源条目）"), profile));
        for (const core::Json &part : core::jsonRows(core::jsonMember(source, "sections"))) {
            const QString id = core::jsonText(part, "id");
            if (id == u"source-notes")
                continue;
            page->addWidget(section(id, core::jsonText(part, "title"), html(core::jsonText(part, "html"))));
        }
        // Leaving here keeps the entry's own sections and spoiler from being added after the
        // source article.
        return;
    }
    int number = 0;
    for (const core::Json *pair : wikiPairs(core::jsonMember(entry, "sections"))) {
        QWidget *body = vstack(8);
        // The size is tested before the second element is read. As one branch is a temporary, the
        // conditional yields a value, a copy of the list, and the reference keeps it alive through
        // the loop. A pair without a list gives a section with a title and an empty body.
        const core::Json &paragraphs = pair->size() > 1 && (*pair)[1].is_array() ? (*pair)[1] : core::Json::array();
        for (const core::Json &paragraph : paragraphs)
            vcolumn(body)->addWidget(pageParagraph(core::jsonScalarText(paragraph)));
        page->addWidget(section(QStringLiteral("section-") + QString::number(++number), pairText(*pair, 0), body));
    }
    const core::Json &spoiler = listOf(entry, "spoiler");
    if (!spoiler.empty()) {
        // Capturing spoiler by value copies the whole list, though spoiler is itself a reference,
        // so the fold can build its body without relying on the entry still being there.
        auto *fold = new FoldedBlock(QStringLiteral("展开身份与结局相关内容"), [spoiler] {
            QWidget *body = vstack(8);
            for (const core::Json &paragraph : spoiler)
                vcolumn(body)->addWidget(pageParagraph(core::jsonScalarText(paragraph)));
            return body;
        });
        fold->setObjectName(QStringLiteral("wiki-spoiler-fold"));
        page->addWidget(section(QStringLiteral("spoiler"), QStringLiteral("剧透经历"), fold));
    }
}

// Puts buttons for the related entries first and cards for the songs below them, both within one
// section. Either list may be empty.
QWidget *WikiPage::entryRelated(const core::Json &entry)
{
    QWidget *box = vstack(10);
    core::FlowLayout *row = nullptr;
    vcolumn(box)->addWidget(wrapRow(&row, 6));
    for (const core::Json &item : core::jsonRows(core::jsonMember(entry, "related"))) {
        const QString path = SiteArchive::entryPath(item);
        QPushButton *button = site_shell::siteButton(core::jsonText(item, "label"), SiteButtonKind::Outlined, QStringLiteral("wiki-related"),
                                                     nullptr, false);
        button->setProperty("path", path);
        // The path is worked out once and copied into the function, so a click doesn't go back to
        // the JSON item.
        connect(button, &QPushButton::clicked, this, [this, path] { navigate(path); });
        row->addWidget(button);
    }
    for (const core::Json &song : core::jsonRows(core::jsonMember(entry, "songs"))) {
        QWidget *words = vstack(2);
        vcolumn(words)->addWidget(site_shell::givenLabel(core::jsonText(song, "title"), Tone::Ink, 14, QFont::DemiBold));
        vcolumn(words)->addWidget(site_shell::givenLabel(core::jsonText(song, "creator"), Tone::Muted, 12));
        // Songs have no page of their own here: an id of s1 leads to /wiki#s1, an anchor on the
        // overview.
        const QString path = QStringLiteral("/wiki#") + core::jsonText(song, "id");
        auto *card = new ClickableCard(words, 10, [this, path] { navigate(path); });
        card->setObjectName(QStringLiteral("wiki-entry-song"));
        card->setProperty("path", path);
        vcolumn(box)->addWidget(card);
    }
    return section(QStringLiteral("related"), QStringLiteral("关联词条"), box);
}

// Lists where the entry comes from: an optional button to the outside wiki, a card for each source
// link, and a closing line that is added in every case.
QWidget *WikiPage::entrySources(const core::Json &entry)
{
    QWidget *box = vstack(8);
    const core::Json &outside = core::jsonMember(entry, kOutsideWikiKey);
    const QString outsideUrl = core::jsonText(outside, "url");
    // An empty address leaves the button out, so it never appears without a target.
    if (!outsideUrl.isEmpty()) {
        QPushButton *button = site_shell::siteIconButton(QStringLiteral("跳转至") + QString::fromUtf8(kOutsideWikiName), QStringLiteral("external"),
                                                         SiteButtonKind::Outlined, QStringLiteral("wiki-outside"), this);
        connect(button, &QPushButton::clicked, this, [this, outsideUrl] { navigate(outsideUrl); });
        vcolumn(box)->addWidget(button, 0, Qt::AlignLeft);
    }
    for (const core::Json &link : core::jsonRows(core::jsonMember(entry, "sourceLinks"))) {
        QWidget *words = vstack(2);
        vcolumn(words)->addWidget(site_shell::givenLabel(core::jsonText(link, "label") + QStringLiteral("  ↗"), Tone::Ink, 14, QFont::DemiBold));
        vcolumn(words)->addWidget(site_shell::givenLabel(core::jsonText(link, "url"), Tone::Muted, 12));
        const QString url = core::jsonText(link, "url");
        // The whole card is the click target, and its address goes as written to navigate, the
        // same method that takes the site's own paths.
        auto *card = new ClickableCard(words, 10, [this, url] { navigate(url); });
        card->setObjectName(QStringLiteral("wiki-source-link"));
        vcolumn(box)->addWidget(card);
    }
    vcolumn(box)->addWidget(site_shell::givenLabel(QStringLiteral("资料核验至 ") + core::jsonText(entry, "verifiedAt") + QStringLiteral("。正文与图片来源沿用原站档案。"), Tone::Muted, 12));
    return section(QStringLiteral("sources"), QStringLiteral("资料来源"), box);
}

} // namespace site_pages
