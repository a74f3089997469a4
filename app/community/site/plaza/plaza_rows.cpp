/*
 * Turns the plaza's flat message list into an index that can be searched, ordered and paged
 * without walking the JSON again. The constructor folds the rows into threads, reads each time
 * once into milliseconds, sorts threads and replies newest first, and numbers the threads from the
 * oldest. A listing then goes from rows(), which yields positions in the thread list, to thread()
 * or rowsJson(), which build the JSON for those positions. Threads hold pointers into the message
 * list, so that list must stay unchanged while the index is used; the built rows and the recent
 * rows are copies of their own.
 */
#include "community/site/plaza/plaza_rows.h"

#include "core/account.h"
#include "core/date_time_value.h"
#include "core/js_regex.h"
#include "site_shell/message_threads.h"
#include "site_shell/site_json.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace community {

namespace {

// 100,000,000 days either side of 1970: the range a calendar date can stand for.
constexpr qint64 kMaxCalendarMs = 8'640'000'000'000'000;
constexpr qint64 kUtc8Ms = 8 * 3600 * 1000;

// Reads an id as a number so that ids can settle ties between equal times. Whole floats and
// numeric texts are accepted, so 42, 42.0 and " 42 " all give 42, while 4.5, "abc" and null give
// 0. The 9.0e18 bound keeps the cast inside qint64 and also turns infinity away; NaN fails the
// comparison before it.
qint64 integerId(const core::Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::trunc(number) == number && std::abs(number) < 9.0e18 ? qint64(number) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

// Unlike integerId(), drops a fraction instead of refusing it (3.7 counts as 3) and gives 0 for a
// text. The clamp comes before the cast because converting a double outside qint64's range is
// undefined.
qint64 countOf(const core::Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? qint64(std::clamp(std::trunc(number), -9.0e18, 9.0e18)) : 0;
    }
    return 0;
}

// Gives -1 as soon as one character is no digit, so a sign or blank is refused too. The caller
// must have checked that at + count lies within the text.
int digitsAt(const std::string &text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The site writes nearly every time as "2025-03-01 16:05:09" (UTC): read at once, without the
// general ISO-8601 pattern. Anything else, or a date or clock out of range, goes the long way.
std::optional<qint64> siteFormTime(const std::string &text)
{
    // The length test comes first: it makes the fixed positions below valid to read. A fraction or
    // a zone suffix changes the length and so falls through to the general reader.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 1 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return std::nullopt;
    // digitsAt() lets a month of 13 or a 30 February through; QDate is what refuses them.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    // The Julian day of 1970-01-01, so the difference counts days since the epoch. "1970-01-02
    // 00:00:01" gives 1 day and 1 second, which is 86,401,000.
    constexpr qint64 kEpochJulianDay = 2440588;
    return (date.toJulianDay() - kEpochJulianDay) * 86'400'000 + ((qint64(hour) * 60 + minute) * 60 + second) * 1000;
}

// rows() lowers the query in the same way, which is what makes the search ignore case.
QString searchText(const core::Json &row)
{
    return (site_shell::textOf(row, "content") + u' ' + core::userDisplayName(row, QStringLiteral("author"))).toLower();
}

// Each message's time is needed twice (in its thread and in the flat list): a text in another
// form than the site's is read once.
class PlazaTimes
{
public:
    // Only texts that siteFormTime() turns down are remembered, as reading the fixed form again is
    // cheap. A text that cannot be read is kept as 0 as well, so it is not tried a second time.
    qint64 of(const core::Json &value)
    {
        if (!value.is_string())
            return plazaTime(value);
        const std::string &text = value.get_ref<const std::string &>();
        if (const std::optional<qint64> time = siteFormTime(text))
            return *time;
        if (const auto found = m_read.find(text); found != m_read.end())
            return found->second;
        const qint64 time = plazaTime(value);
        m_read.emplace(text, time);
        return time;
    }

private:
    std::unordered_map<std::string, qint64> m_read;
};

} // namespace

qint64 plazaTime(const core::Json &value)
{
    // An unsigned number above qint64's maximum is capped there rather than wrapping into a
    // negative time, which would sort as the oldest.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? qint64(std::min<quint64>(value.get<quint64>(), std::numeric_limits<qint64>::max()))
                                          : value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? qint64(std::clamp(std::trunc(number), -9.0e18, 9.0e18)) : 0;
    }
    if (value.is_string()) {
        if (const std::optional<qint64> time = siteFormTime(value.get_ref<const std::string &>()))
            return *time;
    }
    QString text = core::jsonScalarText(value).trimmed();
    // Still needed after the quick read above: it also takes a fraction of a second and, as the
    // text is trimmed by now, blanks around it.
    static const core::JsRegExp siteForm(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(?:\.\d+)?$)"));
    if (siteForm.test(text)) {
        // The added Z marks the text as UTC; without it the parser would take it as local time and
        // the result would depend on the device.
        text[text.indexOf(u' ')] = u'T';
        text += u'Z';
    }
    const std::optional<core::DateTimeValue> parsed = core::DateTimeValue::parseIso8601(text);
    if (!parsed)
        return 0;
    const qint64 micros = parsed->microsecondsSinceEpoch();
    // Rounds down to the millisecond on both sides of 1970, where plain division would round
    // negative times up: -1500 microseconds become -2 ms, and -1000 become -1 ms.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

QString plazaDate(const core::Json &value)
{
    const qint64 time = plazaTime(value);
    // Tested before the eight hours are added, as plazaTime() can return values so near qint64's
    // limit that the sum would overflow. Since 0 means unreadable, the exact epoch instant shows
    // no date either.
    if (time == 0 || time > kMaxCalendarMs || time < -kMaxCalendarMs)
        return {};
    // Shifts the instant and then reads it as UTC, so no zone data of the device is involved:
    // 16:05:09 UTC becomes 00:05:09 on the next day.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(time + kUtc8Ms, QTimeZone::utc());
    if (!wall.isValid())
        return {};
    const QDate date = wall.date();
    const QTime clock = wall.time();
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.second(), 2, 10, QLatin1Char('0'));
}

PlazaIndex::PlazaIndex(const core::Json &messages)
{
    // A thousand rows: none is copied here, only the threads a page shows are (see thread()).
    // Threading passes over what is not an object.
    static const core::Json kNoRows = core::Json::array();
    // Both choices are lvalues of one type, so this binds without a copy and the pointers taken
    // below lead into the caller's list.
    const core::Json &rows = messages.is_array() ? messages : kNoRows;
    const std::vector<site_shell::MessageThreadRows> threads = site_shell::messageThreadRows(rows);
    m_threads.reserve(qsizetype(threads.size()));
    PlazaTimes times;
    struct Dated
    {
        qint64 time;
        qint64 id;
        const core::Json *row;
    };
    std::vector<Dated> replies;
    for (const site_shell::MessageThreadRows &source : threads) {
        Thread thread;
        thread.source = source.root;
        thread.id = site_shell::textOf(*source.root, "id");
        thread.time = times.of(core::jsonMember(*source.root, "created_at"));
        thread.likes = countOf(core::jsonMember(*source.root, "like_count"));
        thread.userId = site_shell::textOf(*source.root, "user_id");
        replies.clear();
        for (const core::Json *reply : source.replies)
            replies.push_back({times.of(core::jsonMember(*reply, "created_at")), integerId(core::jsonMember(*reply, "id")), reply});
        // Replies of one time are ordered by the higher id first; if the ids are equal too, the
        // stable sort keeps their threading order.
        std::stable_sort(replies.begin(), replies.end(), [](const Dated &a, const Dated &b) {
            return a.time != b.time ? a.time > b.time : a.id > b.id;
        });
        thread.sortedReplies.reserve(replies.size());
        for (const Dated &reply : replies)
            thread.sortedReplies.push_back(reply.row);
        thread.replies = qsizetype(replies.size());
        m_threads.append(std::move(thread));
    }
    std::stable_sort(m_threads.begin(), m_threads.end(), [](const Thread &a, const Thread &b) { return a.time > b.time; });

    // The numbers need a sort of their own, as reversing m_threads would not do: threads of one
    // time stand there in threading order, but here the lower id comes first. With times 10, 20,
    // 20 and ids 1, 2, 3 the numbers are 1, 2, 3.
    QList<qsizetype> oldest(m_threads.size());
    std::iota(oldest.begin(), oldest.end(), 0);
    std::stable_sort(oldest.begin(), oldest.end(), [this](qsizetype a, qsizetype b) {
        const Thread &x = m_threads[a];
        const Thread &y = m_threads[b];
        if (x.time != y.time)
            return x.time < y.time;
        return integerId(core::jsonMember(*x.source, "id")) < integerId(core::jsonMember(*y.source, "id"));
    });
    m_numbers.reserve(oldest.size());
    // Numbers start at 1 because number() answers 0 for an unknown id. Should two threads share an
    // id, the later number replaces the earlier.
    for (qsizetype i = 0; i < oldest.size(); ++i)
        m_numbers.insert(m_threads[oldest[i]].id, int(i + 1));

    // Newest first, rows of one time in list order: only the first few are kept.
    std::vector<std::pair<qint64, size_t>> flat;
    flat.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].is_object())
            flat.emplace_back(times.of(core::jsonMember(rows[i], "created_at")), i);
    }
    const auto kept = flat.begin() + std::min<ptrdiff_t>(kRecent, ptrdiff_t(flat.size()));
    // std::partial_sort is not stable, so the list position is part of the comparison to give
    // equal times a fixed order.
    std::partial_sort(flat.begin(), kept, flat.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (auto entry = flat.begin(); entry != kept; ++entry)
        m_recent.push_back(rows[entry->second]);
}

// Builds the row once and keeps it in the mutable field, so later calls return the same object. i
// is not checked and must be below threadCount(). The reference is good only as long as the index
// itself.
const core::Json &PlazaIndex::thread(qsizetype i) const
{
    const Thread &thread = m_threads[i];
    if (!thread.row) {
        // As messageThreads gives them: every row copied has "replies", a reply an empty one.
        core::Json row = *thread.source;
        core::Json replies = core::Json::array();
        for (const core::Json *source : thread.sortedReplies) {
            core::Json reply = *source;
            reply["replies"] = core::Json::array();
            replies.push_back(std::move(reply));
        }
        row["replies"] = std::move(replies);
        thread.row = std::move(row);
    }
    return *thread.row;
}

const QList<QStringList> &PlazaIndex::haystacks() const
{
    // Equal sizes mean the texts are already made. With no threads both lists are empty and there
    // is nothing to make.
    if (m_haystacks.size() == m_threads.size())
        return m_haystacks;
    m_haystacks.clear();
    m_haystacks.reserve(m_threads.size());
    for (const Thread &thread : m_threads) {
        QStringList texts{searchText(*thread.source)};
        for (const core::Json *reply : thread.sortedReplies)
            texts.append(searchText(*reply));
        m_haystacks.append(std::move(texts));
    }
    return m_haystacks;
}

// Filters in the index's newest-first order and sorts only for likes and replies. The texts of
// haystacks() are matched to threads by position, so both lists must keep the same order.
QList<qsizetype> PlazaIndex::rows(const QString &search, const QString &sort,
                                  const std::optional<QString> &accountId) const
{
    const QString query = search.trimmed().toLower();
    const QList<QStringList> *haystacks = query.isEmpty() ? nullptr : &this->haystacks();
    QList<qsizetype> kept;
    kept.reserve(m_threads.size());
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        const Thread &thread = m_threads[i];
        // One match in the opening message or in a single reply keeps the whole thread.
        if (haystacks
            && std::none_of((*haystacks)[i].cbegin(), (*haystacks)[i].cend(),
                            [&](const QString &text) { return text.contains(query); }))
            continue;
        if (sort == QLatin1String(kPlazaReplies) && thread.replies == 0)
            continue;
        // Without a signed-in account this order lists nothing.
        if (sort == QLatin1String(kPlazaMine) && (!accountId || thread.userId != *accountId))
            continue;
        kept.append(i);
    }
    // Stable sorts keep equal threads newest first: likes of 5, 9, 5 at positions 0, 1, 2 give 1,
    // 0, 2. Any other order leaves the list as filtered.
    if (sort == QLatin1String(kPlazaLikes))
        std::stable_sort(kept.begin(), kept.end(),
                         [this](qsizetype a, qsizetype b) { return m_threads[a].likes > m_threads[b].likes; });
    else if (sort == QLatin1String(kPlazaReplies))
        std::stable_sort(kept.begin(), kept.end(),
                         [this](qsizetype a, qsizetype b) { return m_threads[a].replies > m_threads[b].replies; });
    return kept;
}

core::Json PlazaIndex::rowsJson(const QList<qsizetype> &rows) const
{
    core::Json list = core::Json::array();
    for (qsizetype i : rows)
        list.push_back(thread(i));
    return list;
}

const core::Json &PlazaIndex::recent() const
{
    return m_recent;
}

// The index lives only for this call; the result holds copies, so it may outlast the messages.
core::Json plazaRows(const core::Json &messages, const QString &search, const QString &sort,
                     const std::optional<QString> &accountId)
{
    const PlazaIndex index(messages);
    return index.rowsJson(index.rows(search, sort, accountId));
}

int plazaNumber(const core::Json &messages, const core::Json &row)
{
    return PlazaIndex(messages).number(site_shell::textOf(row, "id"));
}

// Rounds the page count up and allows at least one page. For 17 threads there are 3 pages; asking
// for page 9 gives page 3, where last is min(24, 17) = 17 and first is 24 - 7 = 17.
PlazaPage PlazaPage::of(qsizetype total, int page)
{
    PlazaPage result;
    result.total = total;
    result.pages = int(std::clamp<qsizetype>((total + kPerPage - 1) / kPerPage, 1, kMaxPages));
    result.page = std::clamp(page, 1, result.pages);
    result.last = std::min<qsizetype>(qsizetype(result.page) * kPerPage, total);
    result.first = total == 0 ? 0 : qsizetype(result.page) * kPerPage - (kPerPage - 1);
    return result;
}

} // namespace community
