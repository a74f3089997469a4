/*
 * Times three steps of preparing a turn's context on fixed, synthetic data: packing its sources,
 * selecting knowledge rows for a follow-up question, and ranking 200 memories against a question.
 * The inputs are built before each timed loop, so the loops cover the room_context calls and
 * little else. Ranking is measured in two ways over the same inputs: one cuts an excerpt from
 * every memory with a positive score, the other sorts by score first and cuts at most twelve.
 */
#include "core/chat_turn.h"
#include "core/room_settings.h"
#include "room_context/context/room_context_pack.h"
#include "room_context/context/room_knowledge.h"
#include "room_context/context/room_memory_search.h"
#include "room_context/reference/room_reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

using core::Json;

namespace {

std::string repeat(const std::string &unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// The sources of one busy turn: 30 memories, 10 knowledge rows and every other source filled,
// most of them longer than their section lets through.
Json busyTurn()
{
    Json memories = Json::array();
    for (int i = 0; i < 30; ++i) {
        // The day runs from 10 to 29 and the minute from 00 to 09, so both keep two digits without
        // padding. Memory 20, for example, is stamped day 10, minute 00, and holds 4 + 20 % 9 = 6
        // copies of the sentence.
        const std::string text = "[2026-10-" + std::to_string(10 + i % 20) + "T21:0" + std::to_string(i % 10)
                                 + ":00.000Z] " + repeat("用户提到周末要去海边的灯塔，还说喜欢\"星屑茶\"。", 4 + i % 9);
        memories.push_back({{"id", "mem-" + std::to_string(i)}, {"turnId", "turn-" + std::to_string(i)}, {"content", text}});
    }
    const Json builtIn = room_context::RoomReference::rows("knowledge");
    // Takes the ten rows at indices 19 to 28, since the end iterator is exclusive. The built-in
    // list must hold at least 29 rows; nothing here checks its length.
    const Json knowledge(builtIn.begin() + 19, builtIn.begin() + 29);
    Json site = Json::array({{{"id", "site-status"},
                              {"content", "汐珀空间最新公开状况：\n站点状态：online；动态更新时间：2026-10-30。\n"
                                          "公开统计：文章 120，图库 88，像素画 42，广场留言 900。"}}});
    for (int i = 0; i < 14; ++i)
        site.push_back({{"id", "post-" + std::to_string(i)}, {"title", "广场动态 " + std::to_string(i)},
                        {"content", repeat("今天的舞台灯很亮，大家在潮汐市场等演出开始。", 3)}});
    return {
        {"time", "2026-10-30T21:04:05.123"},
        {"environment", "天气：小雨\n地点：海边\n访客资料：\n昵称：阿岚\n" + repeat("喜欢：散步、拍照、喝茶。", 30)},
        {"knowledge", knowledge},
        {"memories", memories},
        {"site", site},
        {"personaMemories", Json::array({{{"id", "p1"}, {"content", repeat("旧语料：她在舞台边数星星。", 20)}},
                                         {{"id", "p2"}, {"content", repeat("旧语料：伞的约定。", 30)}},
                                         {{"id", "p3"}, {"content", repeat("旧语料：雨灯节。", 40)}}})},
        {"relationship", "角色互动进度：熟悉，420/1000。这是互动记录，不是真人情感。"},
        {"growth", "当前用户的成长状态：\nLv.5「常客」，总经验 1200，连续相伴 12 天。\n今日尚未完成：签到、分享。"},
        {"toolResults", Json::array({{{"id", "understand_image"}, {"content", repeat("图片里是一座灯塔和一把伞。", 60)}},
                                     {{"id", "web_search"}, {"content", repeat("搜索结果：澄港今晚有雨。", 80)}}})},
    };
}

void packBusyTurn(benchmark::State &state)
{
    const Json sources = busyTurn();
    qsizetype used = 0;
    for (auto _ : state) {
        const room_context::RoomContextPack pack = room_context::packRoomContext(sources, 8000);
        used = pack.usedChars();
        benchmark::DoNotOptimize(used);
    }
    state.counters["usedChars"] = double(used);
}
BENCHMARK(packBusyTurn)->Unit(benchmark::kMicrosecond);

void selectBuiltInKnowledge(benchmark::State &state)
{
    const core::RoomSettings settings;
    // The question below says only "she"; the person it means is named in this earlier turn alone,
    // so the selection needs the history to connect the two.
    const QList<core::ChatTurn> history = {core::ChatTurn(core::ChatTurn::Fields{
        .id = QStringLiteral("t"), .user = QStringLiteral("珀音的奶奶是做什么的"), .assistant = QStringLiteral("开杂货铺")})};
    for (auto _ : state)
        benchmark::DoNotOptimize(room_context::selectRoomKnowledge(QStringLiteral("然后呢，她和灯塔有什么关系"), settings, history));
}
BENCHMARK(selectBuiltInKnowledge)->Unit(benchmark::kMicrosecond);

// 200 device memories of 95 to 1,216 units, every one sharing terms with memoryQuestion().
QStringList deviceMemories()
{
    QStringList memories;
    // The sentence is 19 units long and is repeated 5 to 64 times, which gives the 95 to 1,216.
    // The count starts over at i = 60, so memories 0, 60, 120 and 180 are identical.
    for (int i = 0; i < 200; ++i)
        memories.append(QString::fromStdString(repeat("用户说周末计划去灯塔，喜欢猫和星屑茶。", 5 + i % 60)));
    return memories;
}

QString memoryQuestion()
{
    return QStringLiteral("你还记得我周末的计划吗？我喜欢的猫叫什么");
}

void rankDeviceMemories(benchmark::State &state)
{
    const QStringList memories = deviceMemories();
    const QString question = memoryQuestion();
    // The question's terms are found once per turn, as the room does.
    for (auto _ : state) {
        const room_context::RoomMemoryQuery query(question);
        int kept = 0;
        for (const QString &memory : memories) {
            if (query.score(memory) > 0) {
                benchmark::DoNotOptimize(query.excerpt(memory));
                ++kept;
            }
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(rankDeviceMemories)->Unit(benchmark::kMillisecond);

// What a turn does with them: every memory scored, the best 12 (the default retrieval limit)
// cut to their excerpts.
void rankDeviceMemoriesForATurn(benchmark::State &state)
{
    const QStringList memories = deviceMemories();
    const QString question = memoryQuestion();
    for (auto _ : state) {
        const room_context::RoomMemoryQuery query(question);
        QList<std::pair<double, qsizetype>> ranked;
        ranked.reserve(memories.size());
        // Pairs each score with an index, so the sort moves small pairs and the text is looked up
        // again only for the winners.
        for (qsizetype i = 0; i < memories.size(); ++i)
            ranked.append({query.score(memories.at(i)), i});
        // Highest score first; the stable sort keeps equal scores, such as those of repeated
        // texts, in list order.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        // The bound guards a list shorter than twelve. Unlike the benchmark above, no positive
        // score is required here.
        for (qsizetype k = 0; k < std::min<qsizetype>(12, ranked.size()); ++k)
            benchmark::DoNotOptimize(query.excerpt(memories.at(ranked.at(k).second)));
    }
}
BENCHMARK(rankDeviceMemoriesForATurn)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main(); the BENCHMARK lines above have registered their functions during static
// initialisation, before it runs.
BENCHMARK_MAIN();
