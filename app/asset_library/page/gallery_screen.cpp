/*
 * Builds the gallery page as a widget tree read from the current AssetLibraryState: breadcrumbs,
 * header, upload progress, search and filters, picture grid and pager. Layouts, column count and
 * tile size follow from the page width and the text scale, and each tile is made to fit the width
 * worked out for it. Handlers write a changed filter or column count into the state first and then
 * start a load or notify, so the state, not the widgets, carries a choice into the next build.
 * Work that takes time runs as detached coroutines whose failures go to a logging handler.
 */
#include "asset_library/asset_library_logging.h"
#include "asset_library/gallery/gallery_records.h"
#include "asset_library/gallery/native_gallery_image.h"
#include "asset_library/page/asset_library_screens.h"
#include "asset_library/page/asset_library_state.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_text_scale.h"
#include "core/async.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_shell/native_public_user_levels.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QComboBox>
#include <QFrame>
#include <QMenu>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace asset_library {

namespace {

using core::Json;
using site_shell::SiteButtonKind;
using site_shell::SiteLabel;

// Starts again at page 1, because the page number of the old listing may not exist under new
// filters. The task is not awaited, so callers must store the changed search, category or sort in
// the state before calling this.
void reload(AssetLibraryState &state)
{
    core::runDetached(state.load(1), logDroppedAssetFailure("loading the gallery"));
}

// Cuts month and day out of a date text: 2024-03-09 becomes 03-09. A text shorter than 10
// characters, an empty one included, is returned unchanged.
QString shortDate(const Json &value)
{
    const QString date = site_shell::dateText(value);
    return date.size() >= 10 ? date.mid(5, 5) : date;
}

// The card's inner padding; the picture spans the card inside it.
constexpr int kGalleryCardPadding = 12;
// Width divided by height. A card 344 wide leaves 320 inside its padding, so its picture is 320 /
// 1.6 = 200 high.
constexpr double kPictureAspect = 1.6;

// Makes one tile and returns it without a parent; the grid's layout gives it one later. Until then
// the new widgets are outside the page, so texts are translated through context, the page widget.
// The handlers copy asset, so a click still acts on the picture shown here after the state's list
// has been replaced.
QWidget *galleryCard(AssetLibraryState &state, const Json &asset, bool wide, int cardWidth, const QObject *context)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The floor of 1 keeps the picture's size positive on very narrow cards: a width of 20 would
    // give -4 here, and becomes 1, with a picture height of 1.
    const int inner = std::max(1, cardWidth - 2 * kGalleryCardPadding);
    // The picture is scaled to cover its 1.6 box instead of being fitted inside it, so pictures of
    // other proportions leave no empty bars.
    auto *picture = new NativeGalleryImage({.asset = asset,
                                            .siteUrl = state.siteUrl(),
                                            .cookie = state.controller().siteClient().cookie(),
                                            .height = int(std::lround(inner / kPictureAspect)),
                                            .aspect = kPictureAspect,
                                            .preview = true,
                                            .fit = Qt::KeepAspectRatioByExpanding});
    picture->setAccessibleName(core::siteTr(context, QStringLiteral("gallery.viewImage")) + QStringLiteral("：")
                               + galleryImageTitle(asset));
    picture->setCursor(Qt::PointingHandCursor);
    QObject::connect(picture, &NativeGalleryImage::clicked, &state, [&state, asset] { emit state.previewRequested(asset); });
    const QStringList tags = galleryTags(asset);
    if (!tags.isEmpty()) {
        auto *pill = new QLabel(picture);
        pill->setObjectName(QStringLiteral("gallery-card-tag"));
        pill->setStyleSheet(QStringLiteral("background: rgba(0,0,0,140); color: white; border-radius: 9px; padding: 2px 8px;"));
        // Of the 40 pixels held back, 24 go to the pill's left offset of 8 and its side padding of
        // 8 + 8. An inner width of 320 leaves 280 for the tag, and the floor of 24 keeps the limit
        // usable on narrow cards.
        pill->setText(pill->fontMetrics().elidedText(tags.first(), Qt::ElideRight, std::max(24, inner - 40)));
        // The pill lies on top of the picture and belongs to no layout, so it has to be sized and
        // placed by hand, after its text is set.
        pill->adjustSize();
        pill->move(8, 8);
    }
    column->addWidget(picture);
    auto *title = new SiteLabel(QString(), SiteLabel::Tone::Ink, 15, QFont::DemiBold);
    title->setTranslate(false);
    title->setObjectName(QStringLiteral("gallery-card-title"));
    title->setToolTip(galleryImageTitle(asset));
    // One line: a long title is cut rather than widening its column.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The cut is measured once for this card's inner width, so another width needs a new card. The
    // tooltip keeps the full title.
    title->setSourceText(title->fontMetrics().elidedText(galleryImageTitle(asset), Qt::ElideRight, inner));
    column->addWidget(title);

    auto *row = new QHBoxLayout;
    const QString username = core::jsonScalarText(core::jsonMember(asset, "owner_username")).trimmed();
    auto *uploader = site_shell::siteButton(QString(), "gallery-card-uploader", "text");
    // Without a username there is no profile page to open, so the button is disabled and shows the
    // archive label in place of a name. Trimming makes a name of blanks count as missing.
    uploader->setEnabled(!username.isEmpty());
    auto *uploaderRow = new QHBoxLayout(uploader);
    uploaderRow->setContentsMargins(0, 0, 0, 0);
    uploaderRow->addWidget(new NativeGalleryAvatar(asset, state.siteUrl(), state.controller().siteClient().cookie(), 22));
    uploaderRow->addWidget(new QLabel(username.isEmpty() ? core::siteTr(context, QStringLiteral("gallery.siteArchive"))
                                                         : galleryUploaderName(asset)));
    // A push button takes its size hint from its own text and icon, here an empty text, and
    // ignores a layout placed inside it. Without this minimum the avatar and name would be
    // squeezed.
    uploader->setMinimumSize(uploaderRow->sizeHint());
    QObject::connect(uploader, &QPushButton::clicked, &state, [&state, username] {
        // onNavigate may be unset, in which case the click does nothing. The name is encoded so
        // that a slash or question mark in it can't change the path.
        if (state.params().onNavigate)
            state.params().onNavigate(QStringLiteral("/users/") + core::uriComponent(username));
    });
    row->addWidget(uploader);
    // This reference points into asset, which belongs to the caller. It is read only while the
    // card is being built; a handler that needs the owner later must copy it.
    const Json &owner = core::jsonMember(asset, "owner_id");
    // The level badge takes up room in the row, so it is added on wide pages alone, and then only
    // for a picture that has an owner id.
    if (wide && !core::jsonScalarText(owner).isEmpty()) {
        auto *badge = new site_shell::NativeUserLevelBadge(state.userLevels().level(owner));
        badge->setCompact(true);
        badge->setShowName(false);
        row->addWidget(badge);
    }
    row->addStretch(1);
    auto *date = new QLabel(shortDate(core::jsonMember(asset, "created_at")));
    date->setObjectName(QStringLiteral("gallery-card-date"));
    row->addWidget(date);
    column->addLayout(row);

    if (state.manage()) {
        auto *divider = new QFrame;
        divider->setObjectName(QStringLiteral("gallery-card-divider"));
        // The theme's palette gives Mid its divider colour, so the line follows a theme change.
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        column->addWidget(divider);
        auto *actions = new QHBoxLayout;
        auto *markdown = site_shell::siteIconButton(QStringLiteral("Markdown"), QStringLiteral("copy"), SiteButtonKind::Text,
                                                    QStringLiteral("gallery-card-markdown"), nullptr, false, false);
        // The inner coroutine gets the state and the picture as parameters, not captures.
        // Parameters are copied into the coroutine's frame, while captures would live in the
        // temporary lambda, which is gone once the coroutine resumes after a suspension.
        QObject::connect(markdown, &QPushButton::clicked, &state, [&state, asset] {
            core::runDetached([](AssetLibraryState *s, Json a) -> QCoro::Task<void> { co_await s->copy(std::move(a)); }(&state, asset),
                              logDroppedAssetFailure("copying a picture's Markdown"));
        });
        actions->addWidget(markdown);
        const std::optional<core::Account> &account = state.controller().account();
        // Delete is offered to moderators on every picture and to others on their own pictures.
        // The account is empty when nobody is signed in, so it is tested before its id is read.
        if (state.moderator || (account && core::jsonScalarText(owner) == account->id)) {
            auto *remove = site_shell::siteIconButton(core::siteTr(context, QStringLiteral("gallery.delete")), QStringLiteral("trash"),
                                                      SiteButtonKind::Text, QStringLiteral("gallery-card-delete"), nullptr, false, false);
            QObject::connect(remove, &QPushButton::clicked, &state,
                             [&state, asset] { core::runDetached(state.remove(asset), logDroppedAssetFailure("deleting a picture")); });
            actions->addWidget(remove);
        }
        actions->addStretch(1);
        column->addLayout(actions);
    }
    // This padding must be the same constant that was subtracted twice to get inner, or the
    // picture and the title would no longer fit the card.
    auto *card = new core::SiteCard(content, kGalleryCardPadding);
    card->setObjectName(QStringLiteral("gallery-card"));
    return card;
}

} // namespace

// The limits grow with the text scale, so larger text gets fewer columns: a width of 800 gives 3
// columns at scale 1, but 2 at scale 1.25, where the limit of 700 becomes 875. The reader's own
// choice counts from 1000 times the scale. It is returned unchecked, and must be at least 1
// because buildGalleryScreen divides by the result.
int galleryColumns(int width, double textScale, int chosen)
{
    if (width < 250 * textScale)
        return 1;
    if (width < 700 * textScale)
        return 2;
    if (width < 1000 * textScale)
        return 3;
    return chosen;
}

// Unlike the column count, the gap depends on the plain width and ignores the text scale.
int galleryGap(int width)
{
    return width < 700 ? 12 : width < 1000 ? 16 : 22;
}

// Returns a snapshot of the state: later changes show up when the page is built again, apart from
// the search field's own editing. There are three ways out: a sign-in card for a signed-out
// visitor to the manage page, a bare header when the first listing failed, and otherwise the full
// page. The steps add to one column from top to bottom, so their order is the order on screen.
QWidget *buildGalleryScreen(AssetLibraryState &state, int width, QWidget *parent)
{
    // Made inside the page, so that its texts find the page's language and text scale.
    auto *screen = new QWidget(parent);
    // The limits that choose between a row and a stacked layout are multiplied by this scale, so
    // that enlarged text stacks sooner.
    const double s = core::siteTextScale(screen);
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const bool manage = state.manage();

    auto *crumbs = new QHBoxLayout;
    auto *home = site_shell::siteButton(core::siteTr(screen, QStringLiteral("gallery.home")), SiteButtonKind::Text,
                                        QStringLiteral("gallery-home"), nullptr, false);
    QObject::connect(home, &QPushButton::clicked, &state, [&state] {
        if (state.params().onNavigate)
            state.params().onNavigate(QStringLiteral("/hub"));
    });
    crumbs->addWidget(home);
    crumbs->addWidget(new QLabel(QStringLiteral("›")));
    crumbs->addWidget(new QLabel(core::siteTr(screen, QStringLiteral("gallery.title"))));
    // On the manage page a moderator's heading speaks of all galleries and anyone else's of their
    // own. The same text serves as the last breadcrumb there.
    const QString heading = manage ? (state.moderator ? core::siteTr(screen, QStringLiteral("gallery.allGalleries"))
                                                      : core::siteTr(screen, QStringLiteral("gallery.mine")))
                                   : core::siteTr(screen, QStringLiteral("gallery.title"));
    if (manage) {
        crumbs->addWidget(new QLabel(QStringLiteral("›")));
        crumbs->addWidget(new QLabel(heading));
    }
    crumbs->addStretch(1);
    column->addLayout(crumbs);

    auto *header = new QWidget;
    // Both branches are cast to the shared base class because a conditional needs one type, and
    // the code below can then fill either layout in the same way.
    auto *headerLayout = width >= 900 * s ? static_cast<QBoxLayout *>(new QHBoxLayout(header))
                                          : static_cast<QBoxLayout *>(new QVBoxLayout(header));
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    auto *title = new SiteLabel(heading, SiteLabel::Tone::Primary, width >= 720 ? 38 : 29, QFont::Bold);
    // The heading has already been through siteTr, so the label's own translation is switched off.
    // The other labels with translated text that call this follow the same rule.
    title->setTranslate(false);
    title->setObjectName(QStringLiteral("gallery-heading"));
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(title);
    titleRow->addWidget(new SiteLabel(manage ? QStringLiteral("GALLERY MANAGER") : QStringLiteral("GALLERY"), SiteLabel::Tone::Muted, 13));
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *line = new SiteLabel(manage ? core::siteTr(screen, QStringLiteral("gallery.manageLine"))
                                      : core::siteTr(screen, QStringLiteral("gallery.publicLine")),
                               SiteLabel::Tone::Muted, 15);
    line->setTranslate(false);
    line->setWordWrap(true);
    texts->addWidget(line);
    headerLayout->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    auto *switchButton = site_shell::siteButton(manage ? core::siteTr(screen, QStringLiteral("gallery.public"))
                                                       : core::siteTr(screen, QStringLiteral("gallery.mine")),
                                                SiteButtonKind::Outlined, QStringLiteral("gallery-switch"), nullptr, false);
    // manage is copied when the page is built, so the button leads to the page opposite the one
    // being shown and agrees with its label.
    QObject::connect(switchButton, &QPushButton::clicked, &state, [&state, manage] {
        if (state.params().onNavigate)
            state.params().onNavigate(manage ? QStringLiteral("/gallery") : QStringLiteral("/gallery/manage"));
    });
    buttons->addWidget(switchButton);
    auto *upload = site_shell::siteButton(state.uploading ? core::siteTr(screen, QStringLiteral("gallery.uploading"))
                                                          : core::siteTr(screen, QStringLiteral("gallery.upload")),
                                          SiteButtonKind::Filled, QStringLiteral("gallery-upload"), nullptr, false);
    // Disabled during an upload, so this button can't start a second one beside it.
    upload->setEnabled(!state.uploading);
    QObject::connect(upload, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.chooseAndUpload(), logDroppedAssetFailure("uploading a picture")); });
    buttons->addWidget(upload);
    headerLayout->addLayout(buttons);
    column->addWidget(header);

    // A signed-out visitor has no pictures to manage, so the page ends after this card, before the
    // hint, the filters, the grid and the pager.
    if (manage && !state.authed()) {
        auto *inner = new QWidget;
        auto *rows = new QVBoxLayout(inner);
        auto *text = new SiteLabel(core::siteTr(screen, QStringLiteral("gallery.signInLine")),
                                   SiteLabel::Tone::Ink, 15);
        text->setTranslate(false);
        text->setWordWrap(true);
        rows->addWidget(text);
        auto *login = site_shell::siteButton(core::siteTr(screen, QStringLiteral("gallery.signIn")), SiteButtonKind::Filled,
                                             QStringLiteral("gallery-login"), nullptr, false);
        QObject::connect(login, &QPushButton::clicked, &state,
                         [&state] { core::runDetached(state.chooseAndUpload(), logDroppedAssetFailure("signing in")); });
        rows->addWidget(login, 0, Qt::AlignLeft);
        auto *card = new core::SiteCard(inner);
        card->setObjectName(QStringLiteral("gallery-signin-card"));
        column->addWidget(card);
        column->addStretch(1);
        return screen;
    }

    if (state.uploading) {
        auto *inner = new QWidget;
        auto *rows = new QVBoxLayout(inner);
        rows->addWidget(new SiteLabel(state.uploadStatus, SiteLabel::Tone::Ink, 14));
        auto *bar = new QProgressBar;
        bar->setTextVisible(false);
        // An upload whose progress is unknown gets the range 0 to 0, which Qt draws as a busy bar.
        // Otherwise the fraction is scaled to whole steps: 0.25 becomes 250 of 1000.
        bar->setRange(0, state.uploadProgress ? 1000 : 0);
        bar->setValue(state.uploadProgress ? int(*state.uploadProgress * 1000) : 0);
        rows->addWidget(bar);
        column->addWidget(new core::SiteCard(inner, 16));
    }
    // A first listing that failed: the frame's error card and its retry are all there is to say.
    if (!state.listed && !state.loading) {
        column->addStretch(1);
        return screen;
    }
    // From here on there is a listing, or one is being loaded. A first load in progress therefore
    // already shows the search, filters and pager, with the loading text where the count will be.
    if (manage) {
        auto *hint = new SiteLabel(core::siteTr(screen, QStringLiteral("gallery.uploadHint")),
                                   SiteLabel::Tone::Muted, 14);
        hint->setTranslate(false);
        column->addWidget(new core::SiteCard(hint, 16));
    }

    // The discovery card.
    auto *discovery = new QWidget;
    auto *discoveryColumn = new QVBoxLayout(discovery);
    // The width left inside the discovery card, whose padding is 22 on each side. A page of 1004
    // leaves 960. If the padding given to the SiteCard below changes, the 44 must change too.
    const int cardWidth = width - 44;
    auto *top = cardWidth >= 900 * s ? static_cast<QBoxLayout *>(new QHBoxLayout) : static_cast<QBoxLayout *>(new QVBoxLayout);
    auto *titleLine = new QHBoxLayout;
    titleLine->addWidget(new SiteLabel(manage ? core::siteTr(screen, QStringLiteral("gallery.manageTitle"))
                                              : core::siteTr(screen, QStringLiteral("gallery.discoverTitle")),
                                       SiteLabel::Tone::Ink, 18, QFont::DemiBold));
    auto *count = new QLabel(state.loading ? core::siteTr(screen, QStringLiteral("gallery.loading"))
                                           : core::siteTr(screen, QStringLiteral("gallery.count"),
                                                          {.params = {{QStringLiteral("count"), state.total}}}));
    count->setObjectName(QStringLiteral("gallery-count"));
    titleLine->addWidget(count);
    titleLine->addStretch(1);
    top->addLayout(titleLine);
    // Filled from the state, so words typed but not yet submitted survive a rebuild of the page.
    auto *search = new QLineEdit(state.search);
    search->setObjectName(QStringLiteral("gallery-search"));
    search->setMaxLength(80);
    search->setPlaceholderText(core::siteTr(screen, QStringLiteral("gallery.searchHint")));
    auto *clear = new QToolButton;
    clear->setObjectName(QStringLiteral("gallery-search-clear"));
    clear->setIcon(site_shell::siteIconFor(screen, QStringLiteral("x"), 16, QColor()));
    clear->setToolTip(core::siteTr(screen, QStringLiteral("gallery.clearSearch")));
    clear->setVisible(!state.search.isEmpty());
    QObject::connect(clear, &QToolButton::clicked, &state, [&state] {
        // Only the stored text is cleared here; the field shows it once the page is built again
        // from the state.
        state.search.clear();
        reload(state);
    });
    auto *submit = new QToolButton;
    submit->setObjectName(QStringLiteral("gallery-search-submit"));
    submit->setIcon(site_shell::siteIconFor(screen, QStringLiteral("search"), 16, QColor()));
    submit->setToolTip(core::siteTr(screen, QStringLiteral("gallery.search")));
    QObject::connect(submit, &QToolButton::clicked, &state, [&state] { reload(state); });
    // An edit changes only the field and its clear button: rebuilding would take the focus.
    QObject::connect(search, &QLineEdit::textEdited, clear, [&state, clear](const QString &text) {
        // Typing stores the text without loading anything; Return or the submit button starts the
        // search. The connection's context is the clear button, since the lambda uses it and has
        // to stop working when that button is destroyed.
        state.search = text;
        clear->setVisible(!text.isEmpty());
    });
    QObject::connect(search, &QLineEdit::returnPressed, &state, [&state] { reload(state); });
    auto *searchBox = new QWidget;
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(4);
    searchRow->addWidget(search, 1);
    searchRow->addWidget(clear);
    searchRow->addWidget(submit);
    // This must be the same limit that chose the layout of top. Side by side with the title, the
    // field gets a fixed width; stacked, it may use the whole row.
    if (cardWidth >= 900 * s) {
        search->setFixedWidth(320);
        searchBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    top->addWidget(searchBox);
    // The random pick belongs to the public page, and its button is disabled while a pick is
    // running.
    if (!manage) {
        auto *random = site_shell::siteButton(state.findingRandom ? core::siteTr(screen, QStringLiteral("gallery.finding"))
                                                                  : core::siteTr(screen, QStringLiteral("gallery.random")),
                                              SiteButtonKind::Outlined, QStringLiteral("gallery-random"), nullptr, false);
        random->setEnabled(!state.findingRandom);
        QObject::connect(random, &QPushButton::clicked, &state,
                         [&state] { core::runDetached(state.browseRandom(), logDroppedAssetFailure("a random pick")); });
        top->addWidget(random, 0, Qt::AlignRight);
    }
    discoveryColumn->addLayout(top);

    // This row unfolds later than the one above it. At scale 1, a card 950 wide has its title
    // beside the search, but still has the chips above the menus.
    auto *filters = cardWidth >= 1050 * s ? static_cast<QBoxLayout *>(new QHBoxLayout) : static_cast<QBoxLayout *>(new QVBoxLayout);
    auto *chips = new core::FlowLayout(nullptr, 8);
    // Each pair holds the value stored in state.category and the translation key of its chip. The
    // value also ends the chip's object name, so changing it changes both.
    static const std::array<std::array<const char *, 2>, 4> kCategories = {{{"", "gallery.categoryAll"},
                                                                            {"wallpaper", "gallery.categoryWallpaper"},
                                                                            {"screenshot", "gallery.categoryScreenshot"},
                                                                            {"character", "gallery.categoryCharacter"}}};
    for (const auto &entry : kCategories) {
        auto *chip = site_shell::siteButton(core::siteTr(screen, QString::fromLatin1(entry[1])), SiteButtonKind::Outlined,
                                            QStringLiteral("gallery-category-") + QLatin1String(entry[0]), nullptr, false);
        chip->setCheckable(true);
        // A click also toggles a checkable button by itself, and the chips are not tied into an
        // exclusive group. Which chip looks chosen is settled by state.category at the next build.
        chip->setChecked(state.category == QLatin1String(entry[0]));
        QObject::connect(chip, &QPushButton::clicked, &state, [&state, value = QString::fromLatin1(entry[0])] {
            state.category = value;
            reload(state);
        });
        chips->addWidget(chip);
    }
    auto *chipHost = new QWidget;
    chipHost->setLayout(chips);
    filters->addWidget(chipHost, 1);
    auto *menus = new QHBoxLayout;
    auto *tags = new QToolButton;
    tags->setObjectName(QStringLiteral("gallery-tags"));
    tags->setText(core::siteTr(screen, QStringLiteral("gallery.moreTags")));
    tags->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tags->setPopupMode(QToolButton::InstantPopup);
    auto *tagMenu = new QMenu(tags);
    const bool english = core::siteLanguageOf(screen) == QLatin1String("en");
    // Both lists must keep the same length, because the two arrays of the conditional need one
    // type. A tag added for English needs a partner in the other list.
    for (const char *tag : english ? std::array<const char *, 4>{"Venloe", "Moon", "Night", "Stars"}
                                   : std::array<const char *, 4>{"绮沙罗", "汐珀", "星空", "夜景"}) {
        QObject::connect(tagMenu->addAction(QString::fromUtf8(tag)), &QAction::triggered, &state,
                         [&state, text = QString::fromUtf8(tag)] {
                             // A tag is run as an ordinary text search. The category is cleared as
                             // well, so that an earlier chip doesn't narrow the result.
                             state.search = text;
                             state.category.clear();
                             reload(state);
                         });
    }
    tags->setMenu(tagMenu);
    menus->addWidget(tags);
    auto *order = new QComboBox;
    order->setObjectName(QStringLiteral("gallery-sort"));
    order->setFixedWidth(std::min(int(180 * s), cardWidth));
    order->addItem(core::siteTr(screen, QStringLiteral("gallery.newestFirst")), QStringLiteral("latest"));
    order->addItem(core::siteTr(screen, QStringLiteral("gallery.oldestFirst")), QStringLiteral("oldest"));
    // The indexes follow the order of the two addItem calls above. A sort value other than oldest
    // shows as newest first.
    order->setCurrentIndex(state.sort == QLatin1String("oldest") ? 1 : 0);
    // activated is emitted for the user's choice and not for setCurrentIndex, so building the page
    // doesn't start a load.
    QObject::connect(order, &QComboBox::activated, &state, [&state, order](int index) {
        state.sort = order->itemData(index).toString();
        reload(state);
    });
    menus->addWidget(order);
    // At scale 1 this needs a page of 1004 or wider, just past the 1000 from which galleryColumns
    // uses the chosen count.
    if (cardWidth >= 960 * s) {
        for (const auto &[count4, icon, tip] :
             {std::tuple{4, "grid", "gallery.fourColumns"}, std::tuple{3, "image", "gallery.threeColumns"}}) {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("gallery-columns-%1").arg(count4));
            button->setCheckable(true);
            button->setChecked(state.columns == count4);
            button->setIcon(site_shell::siteIconFor(screen, QString::fromLatin1(icon), 18, QColor()));
            button->setToolTip(core::siteTr(screen, QString::fromLatin1(tip)));
            QObject::connect(button, &QToolButton::clicked, &state, [&state, n = count4] {
                // The column count changes the arrangement and not the listing, so the state
                // notifies its listeners instead of loading again. The count is copied into the
                // handler under a new name, as the loop's binding ends with each round.
                state.columns = n;
                state.notify();
            });
            menus->addWidget(button);
        }
    }
    filters->addLayout(menus);
    discoveryColumn->addLayout(filters);
    column->addWidget(new core::SiteCard(discovery, 22));

    if (!state.assets.isEmpty()) {
        const int columns = galleryColumns(width, s, state.columns);
        const bool wide = width >= 1000 * s;
        const int gap = galleryGap(width);
        // The gaps lie only between tiles, so there is one fewer than there are columns. A width
        // of 1200 with 4 columns and gaps of 22 gives (1200 - 66) / 4 = 283, rounded down.
        const int tileWidth = (width - gap * (columns - 1)) / columns;
        auto *grid = new QGridLayout;
        grid->setSpacing(gap);
        // Fills the grid row by row: with 4 columns, the picture at index 5 lands in row 1, column
        // 1, both counted from 0.
        for (qsizetype i = 0; i < state.assets.size(); ++i)
            grid->addWidget(galleryCard(state, state.assets.at(i), wide, tileWidth, screen), int(i / columns), int(i % columns));
        // Equal stretch keeps the columns equally wide and shares out the pixels lost in rounding.
        // Columns without a picture keep their share too, so two pictures in a grid of four don't
        // spread over the page.
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c, 1);
        column->addLayout(grid);
    }
    // While a load is running, an empty list doesn't yet mean that nothing was found, so the
    // message waits. An active search or category gets its own wording and a button to show
    // everything.
    if (!state.loading && state.assets.isEmpty()) {
        const bool filtered = !state.search.isEmpty() || !state.category.isEmpty();
        auto *empty = new QVBoxLayout;
        auto *headline = new SiteLabel(filtered ? core::siteTr(screen, QStringLiteral("gallery.noMatch"))
                                                : core::siteTr(screen, QStringLiteral("gallery.noImages")),
                                       SiteLabel::Tone::Ink, 17, QFont::DemiBold);
        headline->setObjectName(QStringLiteral("gallery-empty"));
        headline->setTranslate(false);
        empty->addWidget(headline, 0, Qt::AlignHCenter);
        auto *hint = new SiteLabel(filtered ? core::siteTr(screen, QStringLiteral("gallery.filterHint"))
                                            : core::siteTr(screen, QStringLiteral("gallery.emptyHint")),
                                   SiteLabel::Tone::Muted, 14);
        hint->setTranslate(false);
        empty->addWidget(hint, 0, Qt::AlignHCenter);
        if (filtered) {
            auto *all = site_shell::siteButton(core::siteTr(screen, QStringLiteral("gallery.showAll")),
                                               SiteButtonKind::Outlined, QStringLiteral("gallery-show-all"), nullptr, false);
            // Clears both filters, as either one could have emptied the list. The sort order stays
            // as chosen.
            QObject::connect(all, &QPushButton::clicked, &state, [&state] {
                state.search.clear();
                state.category.clear();
                reload(state);
            });
            empty->addWidget(all, 0, Qt::AlignHCenter);
        }
        column->addLayout(empty);
    }

    auto *footer = new QHBoxLayout;
    footer->addWidget(new SiteLabel(core::siteTr(screen, QStringLiteral("gallery.footer")),
                                    SiteLabel::Tone::Muted, 13),
                      1);
    auto *previous = new QToolButton;
    previous->setObjectName(QStringLiteral("gallery-previous"));
    previous->setIcon(site_shell::siteIconFor(screen, QStringLiteral("arrowLeft"), 18, QColor()));
    previous->setToolTip(core::siteTr(screen, QStringLiteral("gallery.previousPage")));
    // Both pager buttons are also disabled during a load, so a second click can't ask for another
    // page before the first has arrived.
    previous->setEnabled(state.page >= 2 && !state.loading);
    // The page number is read when the button is clicked, not when the page is built, so the step
    // starts from the state's current page.
    QObject::connect(previous, &QToolButton::clicked, &state,
                     [&state] { core::runDetached(state.load(state.page - 1), logDroppedAssetFailure("paging")); });
    footer->addWidget(previous);
    footer->addWidget(new QLabel(QStringLiteral("%1 / %2").arg(state.page).arg(state.totalPages)));
    auto *next = new QToolButton;
    next->setObjectName(QStringLiteral("gallery-next"));
    next->setIcon(site_shell::siteIconFor(screen, QStringLiteral("arrowRight"), 18, QColor()));
    next->setToolTip(core::siteTr(screen, QStringLiteral("gallery.nextPage")));
    // On the last page, such as 3 of 3, there is nothing further to load.
    next->setEnabled(state.page < state.totalPages && !state.loading);
    QObject::connect(next, &QToolButton::clicked, &state,
                     [&state] { core::runDetached(state.load(state.page + 1), logDroppedAssetFailure("paging")); });
    footer->addWidget(next);
    column->addLayout(footer);
    column->addStretch(1);
    return screen;
}

} // namespace asset_library
