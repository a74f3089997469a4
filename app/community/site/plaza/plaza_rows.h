#pragma once

#include "core/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace community {

// A site time as milliseconds since the epoch: a number's integer part, or a text in the site's
// "2025-03-01 16:05:09" form (read as UTC) or any ISO-8601 form (an offset honoured, none read
// as local time). 0 when it cannot be read.
qint64 plazaTime(const core::Json &value);

// The wall clock of UTC+8 whatever the device's zone, as "2025/03/02 00:05:09"; "" for a time
// of 0 or one beyond the calendar.
QString plazaDate(const core::Json &value);

// The plaza's orders.
inline constexpr char kPlazaLatest[] = "latest";
inline constexpr char kPlazaLikes[] = "likes";
inline constexpr char kPlazaReplies[] = "replies";
inline constexpr char kPlazaMine[] = "mine";

// The loaded plaza messages folded into threads once, with what every keystroke, order pill and
// page flip needs worked out in advance: each thread's time and its chronological number, and
// from the first search on its lower-cased search texts. Filtering and ordering then touch no
// JSON after the first search. The index points into the messages it was made from: it goes
// before they change or go.
class PlazaIndex
{
public:
    PlazaIndex() = default;
    // messages: the flat "data" list of the messages answer.
    explicit PlazaIndex(const core::Json &messages);

    // Threads in the order listed for a search text, an order and the signed-in account id.
    QList<qsizetype> rows(const QString &search, const QString &sort, const std::optional<QString> &accountId) const;
    // The same threads as JSON rows (each with its sorted "replies").
    core::Json rowsJson(const QList<qsizetype> &rows) const;

    qsizetype threadCount() const { return m_threads.size(); }
    // Thread i with its replies newest first, made on first use (a page shows only a few).
    const core::Json &thread(qsizetype i) const;
    // The 1-based chronological number of the thread with this id, 0 for none.
    int number(const QString &id) const { return m_numbers.value(id); }
    static constexpr qsizetype kRecent = 4;
    // The newest kRecent rows of the flat list, replies included.
    const core::Json &recent() const;

private:
    struct Thread
    {
        const core::Json *source = nullptr;
        // Newest first.
        std::vector<const core::Json *> sortedReplies;
        mutable std::optional<core::Json> row;
        QString id;
        qint64 time = 0;
        qint64 likes = 0;
        qsizetype replies = 0;
        QString userId;
    };

    // Each thread's and reply's content, a blank and display name, lower-cased; made for the
    // first search, as the first page lists without one.
    const QList<QStringList> &haystacks() const;

    QList<Thread> m_threads;
    mutable QList<QStringList> m_haystacks;
    QHash<QString, int> m_numbers;
    core::Json m_recent = core::Json::array();
};

// plazaRows and plazaNumber for one look: the threads listed and a row's number.
core::Json plazaRows(const core::Json &messages, const QString &search, const QString &sort,
                     const std::optional<QString> &accountId);
int plazaNumber(const core::Json &messages, const core::Json &row);

// The plaza's page of a list of n threads, 8 a page.
struct PlazaPage
{
    static constexpr int kPerPage = 8;
    static constexpr int kMaxPages = 99999;

    int page = 1;
    int pages = 1;
    // 1-based range shown; 0–0 for an empty list.
    qsizetype first = 0;
    qsizetype last = 0;
    qsizetype total = 0;

    // page is lowered to the last page when the list got shorter.
    static PlazaPage of(qsizetype total, int page);
    bool operator==(const PlazaPage &) const = default;
};

} // namespace community
