#pragma once

// The ECMAScript patterns of memory and knowledge search, in one place so that the table test
// runs the very texts the code compiles. All are matched case-sensitively against text that has
// already been lower-cased (knowledge text also folded by knowledgeSearchText).
namespace room_context::patterns {

// Memory search.
inline constexpr const char *kMemoryFillers =
    "还记得|记不记得|之前|以前|请问|什么|那个|一下|告诉|我们|我的|你的";
inline constexpr const char *kMemoryTerms = "[a-z0-9_]{2,}|[\\u4e00-\\u9fff]{2,}";
inline constexpr const char *kMemoryTopicName = "名字|称呼|叫[啥什]|我是谁|name|call me";
inline constexpr const char *kMemoryTopicTaste = "喜欢|口味|偏好|爱喝|讨厌|favorite|prefer|like";
inline constexpr const char *kMemoryTopicPets = "宠物|猫|狗|pet|cat|dog";
inline constexpr const char *kMemoryTopicPlans = "约定|计划|安排|答应|plan|promise";
inline constexpr const char *kMemoryTopicDates = "生日|纪念日|birthday|anniversary";
// Matched without regard to case.
inline constexpr const char *kSensitiveMemory =
    "password|api[_-]?key|secret|bearer\\s+[a-z0-9._-]+|\\btoken\\b|sk-[a-z0-9._-]+|密码|密钥|令牌|身份证|银行卡";

// Knowledge selection.
inline constexpr const char *kNoSpoilers = "不(?:要)?剧透|别剧透|无剧透|不要透露|没看完|还没看|未看完|no spoilers?|spoiler[- ]?free";
inline constexpr const char *kSpoilers =
    "结局|结尾|剧透|真相|身世|时间旅行|八千年前|八千年(?:的)?(?:经历|历史|等待)|8000年前|回月球|义体|十年后|52\\s*小时|"
    "五十二小时|cia|正仓院|remember.*(?:来源|来历|由来|怎么来|作曲|谁写|谁作)|"
    "(?:来源|来历|由来|怎么来|作曲|谁写|谁作).*remember|(?:翎珂|pelluc|狸bimox).*(?:来历|身世)|"
    "同一(?:个)?人|同一个人|已经看完|看过(?:电影|小说)|可以透露|spoilers? ok|ending|小说.*最后|"
    "绮沙罗.*珀音.*(?:关系|区别|是不是)|翎珂.*狸bimox.*(?:吗|是不是)";
inline constexpr const char *kFollowUp = "^(那|然后|后来|接着|所以|她|他|它|这|这个|那个|为什么|为啥|还有|继续)";
inline constexpr const char *kKnowledgeTerms = "[a-z0-9_-]{2,}|[\\u3400-\\u9fff]{2,}";
inline constexpr const char *kFewShotRequest = "口吻|语气|说话方式|示例|台词风格";
inline constexpr const char *kFilmRequest = "电影|字幕|片中|片末";
inline constexpr const char *kNovelRequest = "小说|epub|书中";
inline constexpr const char *kPersonaTopics =
    "原作|电影|小说|剧情|设定|绮沙罗|珀音|绯棠|汐澜珀|remember|pelluc|vordal|brannoc";
inline constexpr const char *kCanonEditions = "小说|电影字幕|电影官方资料";

} // namespace room_context::patterns
