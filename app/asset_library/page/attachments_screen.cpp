/*
 * Draws the attachment library from one AssetLibraryState as a new widget tree: sign-in card or
 * toolbar, filters, upload panel, card grid and pager. Data flows one way at build time, from the
 * state's fields into the widgets. User actions flow back through handlers that set a field of the
 * state, emit one of its signals or start one of its coroutines detached, with failures going to a
 * named log entry. The handlers do not redraw the rest of the screen, so a changed state shows
 * once the screen is built again. The build ends early for a signed-out visitor and after a first
 * listing that failed.
 */
#include "asset_library/asset_library_logging.h"
#include "asset_library/gallery/gallery_records.h"
#include "asset_library/gallery/native_gallery_image.h"
#include "asset_library/native_asset_records.h"
#include "asset_library/page/asset_library_screens.h"
#include "asset_library/page/asset_library_state.h"
#include "articles/native_media_view.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_catalogue.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/endpoints.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_links.h"
#include "site_shell/site_icon.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace asset_library {

namespace {

using core::Json;
using site_shell::SiteButtonKind;
using site_shell::SiteLabel;

// Resolves the asset's URL against the site's address: a relative one such as /files/a.pdf takes
// the site's scheme and host, an absolute one is kept. The result is percent-encoded, so it can go
// into a request as it is.
QString resolvedUrl(const AssetLibraryState &state, const Json &asset)
{
    try {
        return core::endpointUri(state.siteUrl()).resolved(QUrl(nativeAssetUrl(asset))).toString(QUrl::FullyEncoded);
    } catch (const core::FormatError &) {
        // A site address that cannot be parsed ends as an empty string instead of an exception, so
        // one bad value does not stop the whole screen from being built.
        return {};
    }
}

// Used twice: as the SiteCard's padding and, doubled, in the width the name is wrapped to. Both
// must stay the same number or names wrap at the wrong place.
constexpr int kAttachmentCardPadding = 14;
// The grid's spacing, and also what the card width calculation subtracts between columns.
constexpr int kAttachmentGap = 16;

// text wrapped at width into at most lines lines, the last one cut with an ellipsis.
QString elidedLines(const QString &text, const QFont &font, int width, int lines)
{
    // Only the line breaks of this layout are used; it is never painted. The font must therefore
    // be the one the label draws with.
    QTextLayout layout(text, font);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line has no length until its width is set, and the next createLine() starts where this
        // one ends, so this comes before any reading of the line.
        line.setLineWidth(width);
        // With lines = 2 the first line is added whole, and the second takes all the remaining
        // text, which elidedText cuts only if it is too wide. simplified() turns line breaks in
        // that rest into spaces, so that it stays one line. lines must be at least 1: with 0 this
        // test never matches and nothing is cut.
        if (shown.size() == lines - 1) {
            shown.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        // trimmed() drops the space at which the line was wrapped.
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown.join(u'\n');
}

// Builds one asset's card; the MIME type picks both the top part and the last action. Handlers
// capture asset by value, because the parameter refers to an element of state.assets, and that
// list may change while the card still stands.
QWidget *attachmentCard(AssetLibraryState &state, const Json &asset, int cardWidth)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString mime = core::jsonText(asset, "mime_type");
    const bool image = mime.startsWith(QLatin1String("image/"));
    // A type such as application/pdf, or an empty one, leaves both flags false: the card then
    // shows the file icon and offers to open the asset rather than to preview it.
    const bool media = mime.startsWith(QLatin1String("audio/")) || mime.startsWith(QLatin1String("video/"));
    const std::optional<QString> cookie = state.controller().siteClient().cookie();
    if (image) {
        auto *picture = new NativeGalleryImage(
            {.asset = asset, .siteUrl = state.siteUrl(), .cookie = cookie, .height = 200, .fit = Qt::KeepAspectRatio});
        // The state is the context object, so the connection ends when either the picture or the
        // state is destroyed. The preview button below emits the same signal.
        QObject::connect(picture, &NativeGalleryImage::clicked, &state, [&state, asset] { emit state.previewRequested(asset); });
        column->addWidget(picture);
    } else if (media) {
        const QString url = resolvedUrl(state, asset);
        column->addWidget(new articles::NativeMediaView(url, std::nullopt, galleryMediaHeaders(url, state.siteUrl(), cookie)));
    } else {
        auto *icon = new site_shell::SiteIcon(QStringLiteral("file"), 48);
        auto *box = new QWidget;
        box->setFixedHeight(120);
        auto *centre = new QHBoxLayout(box);
        centre->addWidget(icon, 0, Qt::AlignCenter);
        column->addWidget(box);
    }
    auto *name = new SiteLabel(QString(), SiteLabel::Tone::Ink, 15, QFont::DemiBold);
    // A file name is user data, not interface text, so translation is switched off before any text
    // is set.
    name->setTranslate(false);
    name->setObjectName(QStringLiteral("asset-card-name"));
    // The label may show a shortened name; the tooltip keeps the full one.
    name->setToolTip(nativeAssetName(asset));
    // Ignored makes the layout disregard the label's own width, so that a long name without spaces
    // cannot push its grid column wider than the others.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A card 316 wide leaves 316 - 2 * 14 = 288 pixels for the name. The lower bound of 1 keeps
    // the wrapping width positive when the card is narrower than its padding.
    name->setSourceText(elidedLines(nativeAssetName(asset), name->font(), std::max(1, cardWidth - 2 * kAttachmentCardPadding), 2));
    column->addWidget(name);
    // An asset without a type is labelled "file" in front of its date.
    auto *meta = new SiteLabel((mime.isEmpty() ? QStringLiteral("file") : mime) + QStringLiteral(" · ")
                                   + site_shell::dateText(core::jsonMember(asset, "created_at")),
                               SiteLabel::Tone::Muted, 12);
    meta->setTranslate(false);
    column->addWidget(meta);

    auto *buttons = new core::FlowLayout(nullptr, 6);
    // The button exists only when the picker set onInsert, which is why its handler calls the
    // function without testing it again.
    if (state.params().onInsert) {
        auto *insert = site_shell::siteButton(QStringLiteral("插入"), SiteButtonKind::Filled, QStringLiteral("asset-insert"));
        QObject::connect(insert, &QPushButton::clicked, &state, [&state, asset] { state.params().onInsert(asset); });
        buttons->addWidget(insert);
    }
    auto *markdown = site_shell::siteButton(QStringLiteral("复制 Markdown"), SiteButtonKind::Outlined, QStringLiteral("asset-copy"));
    QObject::connect(markdown, &QPushButton::clicked, &state, [&state, asset] {
        // The wrapper drops copy()'s bool result. The state and the asset are passed as parameters
        // because those are stored in the coroutine's frame, whereas captures would vanish with
        // the temporary lambda at the first suspension.
        core::runDetached([](AssetLibraryState *s, Json a) -> QCoro::Task<void> { co_await s->copy(std::move(a)); }(&state, asset),
                          logDroppedAssetFailure("copying an asset's Markdown"));
    });
    buttons->addWidget(markdown);
    if (image || media) {
        auto *preview = site_shell::siteButton(QStringLiteral("预览"), SiteButtonKind::Text, QStringLiteral("asset-preview"));
        QObject::connect(preview, &QPushButton::clicked, &state, [&state, asset] { emit state.previewRequested(asset); });
        buttons->addWidget(preview);
    } else {
        auto *open = site_shell::siteButton(QStringLiteral("打开"), SiteButtonKind::Text, QStringLiteral("asset-open"));
        const QString url = resolvedUrl(state, asset);
        // Here the context is the card's content, and the handler uses copies of the site address
        // and link instead of the state. The QPointer turns null if the card is deleted while the
        // coroutine is still running, for example after a rebuild.
        QObject::connect(open, &QPushButton::clicked, content, [content, site = state.siteUrl(), url] {
            core::runDetached([](QPointer<QWidget> from, QString siteUrl, QString link) -> QCoro::Task<void> {
                co_await site_shell::openSiteLink(from, siteUrl, link);
            }(content, site, url),
                              logDroppedAssetFailure("opening an attachment"));
        });
        buttons->addWidget(open);
    }
    const std::optional<core::Account> &account = state.controller().account();
    // Moderators get the button on every card, others only on assets whose owner_id, compared as
    // text, equals their account's id. Without an account only the moderator flag counts.
    if (state.moderator || (account && core::jsonScalarText(core::jsonMember(asset, "owner_id")) == account->id)) {
        auto *remove = site_shell::siteButton(QStringLiteral("删除"), SiteButtonKind::Text, QStringLiteral("asset-delete"));
        QObject::connect(remove, &QPushButton::clicked, &state, [&state, asset] {
            core::runDetached(state.remove(asset), logDroppedAssetFailure("deleting an asset"));
        });
        buttons->addWidget(remove);
    }
    column->addLayout(buttons);
    auto *card = new core::SiteCard(content, kAttachmentCardPadding);
    card->setObjectName(QStringLiteral("asset-card"));
    return card;
}

} // namespace

// Widths up to 619 give one column, 620 to 979 two, and 980 or more three.
int attachmentColumns(int width)
{
    return width < 620 ? 1 : width < 980 ? 2 : 3;
}

// Returns a new screen owned by parent. It reads the state once, and width fixes both the number
// of columns and the width at which names wrap, so a different width needs another build.
QWidget *buildAttachmentsScreen(AssetLibraryState &state, int width, QWidget *parent)
{
    // Made inside the page, so that its texts find the page's language and text scale.
    auto *screen = new QWidget(parent);
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new site_shell::SitePageHero(
        QStringLiteral("附件库"), QStringLiteral("ASSET LIBRARY"),
        QStringLiteral("图片、音视频、PDF、TXT 与 Markdown。单文件最大 100 MB，重新选择同一文件可继续上传。")));
    // Signed out, the screen is only the hero and this card; nothing below is built.
    if (!state.authed()) {
        auto *inner = new QWidget;
        auto *row = new QVBoxLayout(inner);
        row->addWidget(new SiteLabel(QStringLiteral("登录后管理自己上传的附件"), SiteLabel::Tone::Ink, 15));
        auto *login = site_shell::siteButton(QStringLiteral("去登录"), SiteButtonKind::Filled, QStringLiteral("asset-login"));
        // The sign-in button enters through chooseAndUpload(), the same call as the upload button,
        // and differs only in the log text.
        QObject::connect(login, &QPushButton::clicked, &state, [&state] { core::runDetached(state.chooseAndUpload(), logDroppedAssetFailure("signing in")); });
        row->addWidget(login, 0, Qt::AlignLeft);
        auto *card = new core::SiteCard(inner);
        card->setObjectName(QStringLiteral("asset-signin-card"));
        column->addWidget(card);
        column->addStretch(1);
        return screen;
    }

    auto *toolbar = new QHBoxLayout;
    auto *search = new QLineEdit(state.search);
    search->setObjectName(QStringLiteral("asset-search"));
    search->setFixedWidth(280);
    search->setPlaceholderText(core::siteTranslate(screen, QStringLiteral("搜索附件")));
    // textEdited reports typing but not programmatic changes. Each keystroke is kept in the state,
    // so a rebuilt screen shows the unfinished text; the search itself waits for Enter or the
    // button.
    QObject::connect(search, &QLineEdit::textEdited, &state, [&state](const QString &text) { state.search = text; });
    // A new search starts at page 1, because the page now shown may not exist in a shorter result.
    const auto searchNow = [&state] { core::runDetached(state.load(1), logDroppedAssetFailure("searching assets")); };
    QObject::connect(search, &QLineEdit::returnPressed, &state, searchNow);
    toolbar->addWidget(search);
    auto *searchButton = new QToolButton;
    searchButton->setIcon(site_shell::siteIconFor(screen, QStringLiteral("search"), 18, QColor()));
    QObject::connect(searchButton, &QToolButton::clicked, &state, searchNow);
    toolbar->addWidget(searchButton);
    auto *upload = site_shell::siteButton(QStringLiteral("上传文件"), SiteButtonKind::Filled, QStringLiteral("asset-upload"));
    // One upload at a time: the button is off in a screen built while an upload runs, as is the
    // storage box below.
    upload->setEnabled(!state.uploading);
    QObject::connect(upload, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.chooseAndUpload(), logDroppedAssetFailure("uploading")); });
    toolbar->addWidget(upload);
    auto *write = site_shell::siteButton(QStringLiteral("写文章"), SiteButtonKind::Outlined, QStringLiteral("asset-write"));
    QObject::connect(write, &QPushButton::clicked, &state, [&state] {
        // Navigation is optional, so it is tested at the click; without it the button does
        // nothing.
        if (state.params().onNavigate)
            state.params().onNavigate(QStringLiteral("/editor"));
    });
    toolbar->addWidget(write);
    toolbar->addStretch(1);
    column->addLayout(toolbar);

    auto *chips = new core::FlowLayout(nullptr, 8);
    // The first string of each pair is the value stored in typeFilter and the ending of the chip's
    // object name (asset-type-image); the second is the label.
    static const std::pair<const char *, const char *> kTypes[] = {{"all", "全部"},   {"image", "图片"},    {"video", "视频"},
                                                                   {"audio", "音频"}, {"document", "文档"}, {"file", "文件"}};
    for (const auto &[key, label] : kTypes) {
        // An images-only picker keeps just the image chip. The QByteArray makes this a comparison
        // of text rather than of pointers.
        if (state.params().imagesOnly && QByteArray(key) != "image")
            continue;
        auto *chip = site_shell::siteButton(QString::fromUtf8(label), SiteButtonKind::Outlined,
                                            QStringLiteral("asset-type-") + QLatin1String(key));
        chip->setCheckable(true);
        // An empty typeFilter equals none of the keys, so no chip is checked then.
        chip->setChecked(state.typeFilter == QLatin1String(key));
        QObject::connect(chip, &QPushButton::clicked, &state, [&state, key = QString::fromLatin1(key)] {
            // load() takes only a page number, so the filter has to be in the state before it is
            // called.
            state.typeFilter = key;
            core::runDetached(state.load(1), logDroppedAssetFailure("filtering assets"));
        });
        chips->addWidget(chip);
    }
    if (state.moderator) {
        auto *everyone = site_shell::siteButton(QStringLiteral("全部用户"), SiteButtonKind::Outlined, QStringLiteral("asset-all-users"));
        everyone->setCheckable(true);
        everyone->setChecked(state.userScope == QLatin1String("all"));
        // clicked carries the button's new checked state: on lists everyone's assets, off returns
        // to the user's own.
        QObject::connect(everyone, &QPushButton::clicked, &state, [&state](bool on) {
            state.userScope = on ? QStringLiteral("all") : QStringLiteral("mine");
            core::runDetached(state.load(1), logDroppedAssetFailure("listing every user's assets"));
        });
        chips->addWidget(everyone);
    }
    auto *storage = new QComboBox;
    storage->setObjectName(QStringLiteral("asset-storage"));
    // The label is translated for display while the untranslated value travels as item data, so
    // the stored choice does not depend on the language.
    for (const auto &[value, label] : {std::pair{"auto", "跟随站点默认存储"}, std::pair{"local", "本地存储"}, std::pair{"oss", "对象存储"}})
        storage->addItem(core::siteTranslate(screen, QString::fromUtf8(label)), QString::fromLatin1(value));
    // findData() returns -1 for an unknown value; the lower bound turns that into index 0, "auto".
    storage->setCurrentIndex(std::max(0, storage->findData(state.storage)));
    storage->setEnabled(!state.uploading);
    // activated fires only for a choice by the user, so setting the index above does not write to
    // the state. The choice is only stored; no listing starts.
    QObject::connect(storage, &QComboBox::activated, &state, [&state, storage](int index) {
        state.storage = storage->itemData(index).toString();
    });
    auto *filters = new QWidget;
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    auto *chipHost = new QWidget;
    chipHost->setLayout(chips);
    filterRow->addWidget(chipHost, 1);
    filterRow->addWidget(storage);
    column->addWidget(filters);

    // The running upload takes the place of the interrupted ones, so the two cards never appear
    // together.
    if (state.uploading) {
        auto *inner = new QWidget;
        auto *rows = new QVBoxLayout(inner);
        auto *status = new SiteLabel(state.uploadStatus, SiteLabel::Tone::Ink, 14);
        status->setObjectName(QStringLiteral("asset-upload-status"));
        rows->addWidget(status);
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("asset-upload-progress"));
        bar->setTextVisible(false);
        // Without a known progress the range is 0 to 0, which Qt draws as a busy bar. With one,
        // the fraction is scaled to thousandths: 0.425 becomes 425 of 1000.
        bar->setRange(0, state.uploadProgress ? 1000 : 0);
        bar->setValue(state.uploadProgress ? int(*state.uploadProgress * 1000) : 0);
        rows->addWidget(bar);
        auto *pause = site_shell::siteButton(QStringLiteral("暂停上传"), SiteButtonKind::Outlined, QStringLiteral("asset-upload-pause"));
        QObject::connect(pause, &QPushButton::clicked, &state, [&state] { state.pauseUpload(); });
        rows->addWidget(pause, 0, Qt::AlignLeft);
        column->addWidget(new core::SiteCard(inner, 16));
    } else if (!state.pendingUploads.isEmpty()) {
        auto *inner = new QWidget;
        auto *rows = new QVBoxLayout(inner);
        rows->addWidget(new SiteLabel(QStringLiteral("未完成的上传保留 24 小时。重新选择同一文件可继续。"), SiteLabel::Tone::Ink, 14,
                                      QFont::DemiBold));
        for (const Json &row : state.pendingUploads) {
            auto *line = new QHBoxLayout;
            auto *fileName = new QLabel(core::jsonScalarText(core::jsonMember(row, "fileName")));
            fileName->setObjectName(QStringLiteral("asset-pending-name"));
            line->addWidget(fileName, 1);
            // Received and total size are shown as raw byte counts, for example "1024 / 4096 字节".
            line->addWidget(new QLabel(core::jsonScalarText(core::jsonMember(row, "received")) + QStringLiteral(" / ")
                                       + core::jsonScalarText(core::jsonMember(row, "size")) + QStringLiteral(" 字节")));
            auto *cancel = new QToolButton;
            cancel->setObjectName(QStringLiteral("asset-pending-cancel"));
            cancel->setIcon(site_shell::siteIconFor(screen, QStringLiteral("x"), 16, QColor()));
            cancel->setToolTip(core::siteTranslate(screen, QStringLiteral("取消上传")));
            // The row is copied into the handler, since the loop variable refers into
            // pendingUploads.
            QObject::connect(cancel, &QToolButton::clicked, &state, [&state, row] {
                core::runDetached(state.cancelPending(row), logDroppedAssetFailure("cancelling an upload"));
            });
            line->addWidget(cancel);
            rows->addLayout(line);
        }
        auto *card = new core::SiteCard(inner, 16);
        card->setObjectName(QStringLiteral("asset-pending-card"));
        column->addWidget(card);
    }

    // A first listing that failed: the frame's error card and its retry are all there is to say.
    if (!state.listed && !state.loading) {
        column->addStretch(1);
        return screen;
    }
    // With 45 assets on page 2 of 3, the fallback text reads "45 项 · 第 2 / 3 页".
    auto *count = new QLabel(core::siteTr(screen, QStringLiteral("nativeAssetPagination"),
                                          {.fallback = QStringLiteral("{total} 项 · 第 {page} / {pages} 页"),
                                           .params = {{QStringLiteral("total"), QString::number(state.total)},
                                                      {QStringLiteral("page"), QString::number(state.page)},
                                                      {QStringLiteral("pages"), QString::number(state.totalPages)}}}));
    count->setObjectName(QStringLiteral("asset-count"));
    column->addWidget(count);

    const int columns = attachmentColumns(width);
    // The gaps between columns come off first: at width 1000 there are three columns, and (1000 -
    // 32) / 3 gives 322, the remainder being dropped.
    const int cardWidth = (width - kAttachmentGap * (columns - 1)) / columns;
    auto *grid = new QGridLayout;
    grid->setSpacing(kAttachmentGap);
    // Cards fill the grid row by row: with three columns, index 4 lands in row 1, column 1.
    for (qsizetype i = 0; i < state.assets.size(); ++i)
        grid->addWidget(attachmentCard(state, state.assets.at(i), cardWidth), int(i / columns), int(i % columns));
    // Equal stretch also reserves room for columns without a card, so a single asset does not
    // spread over the full width.
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    // While a listing is loading, an empty list is not yet an answer, so the message waits.
    if (!state.loading && state.assets.isEmpty()) {
        auto *empty = new SiteLabel(QStringLiteral("还没有匹配的附件"), SiteLabel::Tone::Muted, 14);
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    }
    auto *pager = new QHBoxLayout;
    pager->addStretch(1);
    auto *previous = site_shell::siteButton(QStringLiteral("上一页"), SiteButtonKind::Outlined, QStringLiteral("asset-previous"));
    // Both pager buttons are off during loading, because their targets are relative to a page
    // number that is about to change.
    previous->setEnabled(state.page >= 2 && !state.loading);
    QObject::connect(previous, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.load(state.page - 1), logDroppedAssetFailure("paging")); });
    pager->addWidget(previous);
    pager->addWidget(new QLabel(QStringLiteral("%1 / %2").arg(state.page).arg(state.totalPages)));
    auto *next = site_shell::siteButton(QStringLiteral("下一页"), SiteButtonKind::Outlined, QStringLiteral("asset-next"));
    // On the last page, such as 3 of 3, there is nothing to move on to.
    next->setEnabled(state.page < state.totalPages && !state.loading);
    QObject::connect(next, &QPushButton::clicked, &state,
                     [&state] { core::runDetached(state.load(state.page + 1), logDroppedAssetFailure("paging")); });
    pager->addWidget(next);
    pager->addStretch(1);
    column->addLayout(pager);
    column->addStretch(1);
    return screen;
}

} // namespace asset_library
