// libFuzzer target: the site's answers as the plaza, stage, payment, gallery, attachment and hub
// pages read them. The first byte picks the reader (see kReaders), the rest is the answer's
// JSON. The failures the readers document are expected; any other exception, a crash, a
// sanitizer report or a broken promise about what they return is a finding.

#include "asset_library/gallery/gallery_records.h"
#include "asset_library/native_asset_records.h"
#include "community/site/plaza/plaza_rows.h"
#include "community/site/site_notifications.h"
#include "community/site/site_page_state.h"
#include "community/site/stage/article_card.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "payments/official_admin_form.h"
#include "payments/official_service.h"
#include "payments/official_tts_history.h"
#include "payments/payment_records.h"
#include "failure.h"
#include "site_pages/download_catalogue.h"
#include "site_pages/hub_rules.h"
#include "site_pages/wiki_rules.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace {

using core::Json;
using fuzz_support::fail;

const QString kSite = QStringLiteral("https://site.example");

// p plaza messages, s stage pages, n notifications, o orders, u usage and official records,
// g gallery assets, a attachment records, h hub and wiki answers.
constexpr std::string_view kReaders = "psnougah";

// Builds one index and asks it in many ways. Calls whose results are dropped are still worth
// running, as a crash or an unexpected exception in them counts. An empty or missing me means a
// visitor, given as nullopt.
void readPlaza(const Json &answer)
{
    const Json &messages = core::jsonMember(answer, "data");
    const community::PlazaIndex index(messages);
    const std::optional<QString> account = core::jsonText(answer, "me").isEmpty()
        ? std::nullopt : std::optional<QString>(core::jsonText(answer, "me"));
    // Four sorts by three searches make twelve lists for an answer: no search, the answer's own
    // text, and a fixed letter.
    for (const char *sort : {community::kPlazaLatest, community::kPlazaLikes, community::kPlazaReplies, community::kPlazaMine}) {
        for (const QString &search : {QString(), core::jsonText(answer, "search"), QStringLiteral("A")}) {
            const QList<qsizetype> rows = index.rows(search, QString::fromLatin1(sort), account);
            for (const qsizetype row : rows) {
                if (row < 0 || row >= index.threadCount())
                    fail("a plaza row outside the threads");
            }
            if (qsizetype(index.rowsJson(rows).size()) != rows.size())
                fail("the plaza rows as JSON differ in number");
        }
    }
    for (qsizetype i = 0; i < index.threadCount(); ++i) {
        const Json &thread = index.thread(i);
        const int number = index.number(core::jsonScalarText(core::jsonMember(thread, "id")));
        // Zero is accepted along with 1 up to the thread count, so with 3 threads a 4 or a -1 is
        // the failure.
        if (number < 0 || number > index.threadCount())
            fail("a plaza number beyond the threads");
        community::plazaDate(core::jsonMember(thread, "created_at"));
        community::plazaNumber(messages, thread);
    }
    if (qsizetype(index.recent().size()) > community::PlazaIndex::kRecent)
        fail("more recent plaza rows than kept");
    // Here the sort is whatever text the answer holds, where the loop above gives only the four
    // named ones.
    community::plazaRows(messages, core::jsonText(answer, "search"), core::jsonText(answer, "sort"), account);
    community::plazaTime(core::jsonMember(answer, "time"));
    community::plazaDate(core::jsonMember(answer, "time"));
}

void readStage(const Json &answer)
{
    const Json merged = community::mergeStagePage(core::jsonMember(answer, "shown"), core::jsonMember(answer, "page"));
    for (const Json &row : core::jsonRows(core::jsonMember(merged, "data"))) {
        community::articleDate(row);
        site_pages::articlePath(row);
    }
}

void readOrders(const Json &answer)
{
    // items has to be an array even when the answer is a number or null, as the loop below goes
    // through it without asking.
    const payments::OrderPage page = payments::orderPage(answer);
    if (!page.items.is_array())
        fail("order items that are no list");
    // A fixed zone keeps a finding repeatable on a machine set to another one.
    const QTimeZone zone = QTimeZone::utc();
    for (const Json &order : page.items) {
        payments::paymentStatus(order);
        payments::creationTimeText(core::jsonMember(order, "created_at"), zone);
        payments::epochTimeText(core::jsonMember(order, "paid_at"), zone);
        payments::shownAtoms(core::jsonMember(order, "amount_atoms"));
        // Caught for each order, so one refused pay_url does not keep the later orders from being
        // read.
        try {
            payments::checkoutDestination(core::jsonText(order, "pay_url"));
        } catch (const platform::Failure &) {
        }
    }
}

// Tries one value as whole atoms and as yuan text. Atoms such as 0, 15 and -15 fit the pattern,
// 007 and -0 do not; yuan needs two to nine decimals, so 0.05 fits and 12.5 does not.
void checkAmounts(const Json &value)
{
    static const QRegularExpression atoms(QStringLiteral("^(0|-?[1-9][0-9]*)$"));
    static const QRegularExpression yuan(QStringLiteral("^-?(0|[1-9][0-9]*)\\.[0-9]{2,9}$"));
    // Each form has its own try, so a value refused as atoms is still tried as yuan. fail() is
    // called inside it and therefore must not report by throwing a platform::Failure, which would
    // be swallowed here.
    try {
        if (!atoms.match(payments::atomsText(value)).hasMatch())
            fail("an amount of atoms that is no plain decimal");
    } catch (const platform::Failure &) {
    }
    try {
        if (!yuan.match(payments::moneyAtoms(value)).hasMatch())
            fail("a yuan text of another form");
    } catch (const platform::Failure &) {
    }
}

// Gives the record readers each row of items, then hands the whole answer, its balance or its
// settings to the others, so that a single input reaches both levels.
void readUsage(const Json &answer)
{
    for (const Json &record : core::jsonRows(core::jsonMember(answer, "items"))) {
        payments::usageTokens(record);
        payments::usageCharge(record);
        payments::usageStatus(core::jsonMember(record, "status"));
        payments::requestDetailLines(core::jsonText(record, "request_id"), record);
        payments::officialPlainText(core::jsonMember(record, "usage"));
        payments::officialRecordHasUsage(record);
        payments::speechJobState(core::jsonMember(record, "state"));
        payments::speechJobCharge(record);
        payments::officialModelSupportsImages(record);
        checkAmounts(core::jsonMember(record, "charged_atoms"));
        try {
            payments::officialReconcileBody(record, QStringLiteral("proof-1"));
        } catch (const platform::Failure &) {
        }
    }
    checkAmounts(core::jsonMember(answer, "balance_atoms"));
    payments::officialPlainText(answer);
    payments::officialReconcileNotice(answer);
    // Separate try blocks let a refused dashboard be followed by the settings readers; one shared
    // block would skip them.
    try {
        payments::officialDashboard(answer, QStringLiteral("7"));
    } catch (const platform::Failure &) {
    }
    try {
        payments::officialAdminFields(core::jsonMember(answer, "settings"));
    } catch (const platform::Failure &) {
    }
    payments::officialEditedCopy(core::jsonMember(answer, "settings"));
}

void readGallery(const Json &answer)
{
    for (const Json &asset : core::jsonRows(core::jsonMember(answer, "items"))) {
        for (const bool preview : {false, true}) {
            const QStringList urls = asset_library::galleryImageUrls(asset, kSite, preview);
            // Comparing the set's size with the list's finds repeats: three addresses with two
            // alike give a set of two.
            if (QSet<QString>(urls.begin(), urls.end()).size() != urls.size())
                fail("a gallery address listed twice");
            for (const QString &url : urls) {
                // The comparison is case-sensitive and wants a full address, so a relative path or
                // a data: address is a finding.
                if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
                    fail("a gallery address of another scheme");
            }
        }
        asset_library::galleryImageTitle(asset);
        if (asset_library::galleryTags(asset).size() > 6)
            fail("more than six gallery tags");
        if (asset_library::galleryUploaderName(asset).isEmpty())
            fail("a gallery uploader without a name");
        asset_library::galleryUploaderAvatar(asset, kSite);
    }
}

void readAttachments(const Json &answer)
{
    for (const Json &asset : core::jsonRows(core::jsonMember(answer, "data"))) {
        // An empty title is a title: the name may be empty.
        asset_library::nativeAssetName(asset);
        asset_library::nativeAssetUrl(asset);
        asset_library::nativeAssetUrl(asset, true);
        asset_library::nativeAssetMarkdown(asset);
    }
}

void readHub(const Json &answer)
{
    const Json &latest = core::jsonMember(answer, "latest");
    // The result is passed on to the recent list and to articlePath, and it has to be an object
    // even when the answer holds neither a preview nor a latest article.
    const Json featured = site_pages::featuredArticle(core::jsonMember(answer, "preview"), latest);
    if (!featured.is_object())
        fail("a featured article that is no object");
    if (site_pages::recentArticles(latest, featured).size() > 2)
        fail("more than two recent articles");
    site_pages::articlePath(featured);
    const std::vector<const Json *> found = site_pages::wikiSearch(core::jsonMember(answer, "entries"), core::jsonText(answer, "query"));
    if (found.size() > 7)
        fail("more than seven wiki results");
    // The pairs are dereferenced as they come, so the list may hold no null. Indexes 0 to 2 are
    // read whatever a pair's length, which pairText has to bear.
    for (const Json *pair : site_pages::wikiPairs(core::jsonMember(answer, "sections"))) {
        for (std::size_t i = 0; i < 3; ++i)
            site_pages::pairText(*pair, i);
    }
    const Json releases = site_pages::validReleases(core::jsonMember(answer, "releases"));
    // An unset choice, true and false are all tried; a null result means there is no release to
    // show and is allowed. releases stays in a local while the pointers from shownRelease are in
    // use.
    for (const std::optional<bool> channel : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        if (const Json *shown = site_pages::shownRelease(releases, channel)) {
            for (const char *key : {"windows", "linux", "ohos", "notes"})
                site_pages::downloadAsset(*shown, QString::fromLatin1(key));
        }
    }
    site_pages::hasBothChannels(releases);
}

} // namespace

// libFuzzer calls this once before the first input, which makes it the place for process-wide
// settings.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::quietDebugLines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no byte to pick a reader with, and reading data[0] below would go past
    // its end.
    if (size < 1)
        return 0;
    Json answer;
    try {
        answer = core::parseJson(fuzz_support::body(data, size), QStringLiteral("answer"));
    } catch (const platform::Failure &) {
        return 0;
    }
    try {
        // The numbers are the places of the letters in kReaders: p is 0, a is 6, and h falls to
        // default. A new letter needs a case of its own, or it would run readHub.
        switch (fuzz_support::pickReader(data[0], kReaders)) {
        case 0: readPlaza(answer); break;
        case 1: readStage(answer); break;
        case 2: community::notificationItems(answer); break;
        case 3: readOrders(answer); break;
        case 4: readUsage(answer); break;
        case 5: readGallery(answer); break;
        case 6: readAttachments(answer); break;
        default: readHub(answer); break;
        }
    } catch (const platform::Failure &) {
    }
    return 0;
}
