/*
 * Turns ":name:" codes in a text into emoji with one scan from left to right. A fixed array of
 * pairs becomes a hash on first use, and the scan looks up there each candidate that the pattern
 * finds. Known codes are replaced, while unknown ones and the text between are copied unchanged.
 * The hash is not altered once built, so calls share no changing state.
 */
#include "site_shell/emoji_shortcodes.h"

#include <QHash>
#include <QRegularExpression>

namespace site_shell {

namespace {

// Pairs a code, written without its colons, with its replacement as raw literals, so that the
// table can be constexpr.
struct Shortcode
{
    // Must keep to the characters the pattern accepts: a to z, 0 to 9, "_", "+" and "-". An entry
    // with a capital or a space would never be found.
    const char *name;
    const char *emoji;
};

// The short codes site texts use most, by GitHub's names.
constexpr Shortcode kShortcodes[] = {
        {"+1", "👍"},
        {"-1", "👎"},
        {"100", "💯"},
        {"airplane", "✈️"},
        {"alien", "👽"},
        {"angry", "😠"},
        {"arrow_down", "⬇️"},
        {"arrow_left", "⬅️"},
        {"arrow_right", "➡️"},
        {"arrow_up", "⬆️"},
        {"art", "🎨"},
        {"astonished", "😲"},
        {"balloon", "🎈"},
        {"bear", "🐻"},
        {"beer", "🍺"},
        {"bell", "🔔"},
        {"bento", "🍱"},
        {"birthday", "🎂"},
        {"black_heart", "🖤"},
        {"blue_heart", "💙"},
        {"blush", "😊"},
        {"book", "📖"},
        {"books", "📚"},
        {"boom", "💥"},
        {"broken_heart", "💔"},
        {"bulb", "💡"},
        {"butterfly", "🦋"},
        {"cake", "🍰"},
        {"calendar", "📆"},
        {"camera", "📷"},
        {"cat", "🐱"},
        {"chart_with_upwards_trend", "📈"},
        {"cherry_blossom", "🌸"},
        {"clap", "👏"},
        {"clock3", "🕒"},
        {"cloud", "☁️"},
        {"coffee", "☕"},
        {"computer", "💻"},
        {"confetti_ball", "🎊"},
        {"confused", "😕"},
        {"construction", "🚧"},
        {"cookie", "🍪"},
        {"crescent_moon", "🌙"},
        {"crossed_fingers", "🤞"},
        {"crown", "👑"},
        {"cry", "😢"},
        {"dog", "🐶"},
        {"email", "📧"},
        {"envelope", "✉️"},
        {"evergreen_tree", "🌲"},
        {"exclamation", "❗"},
        {"expressionless", "😑"},
        {"eyes", "👀"},
        {"fallen_leaf", "🍂"},
        {"fire", "🔥"},
        {"flushed", "😳"},
        {"fox_face", "🦊"},
        {"full_moon", "🌕"},
        {"game_die", "🎲"},
        {"gear", "⚙️"},
        {"gem", "💎"},
        {"ghost", "👻"},
        {"gift", "🎁"},
        {"green_heart", "💚"},
        {"grimacing", "😬"},
        {"grin", "😁"},
        {"hammer", "🔨"},
        {"handshake", "🤝"},
        {"headphones", "🎧"},
        {"heart", "❤️"},
        {"heart_eyes", "😍"},
        {"heavy_check_mark", "✔️"},
        {"hourglass", "⌛"},
        {"house", "🏠"},
        {"hugs", "🤗"},
        {"information_source", "ℹ️"},
        {"innocent", "😇"},
        {"iphone", "📱"},
        {"joy", "😂"},
        {"key", "🔑"},
        {"kissing_heart", "😘"},
        {"laughing", "😆"},
        {"leaves", "🍃"},
        {"link", "🔗"},
        {"lock", "🔒"},
        {"loudspeaker", "📢"},
        {"mag", "🔍"},
        {"maple_leaf", "🍁"},
        {"mask", "😷"},
        {"medal_sports", "🏅"},
        {"mega", "📣"},
        {"memo", "📝"},
        {"microphone", "🎤"},
        {"milky_way", "🌌"},
        {"moneybag", "💰"},
        {"moon", "🌙"},
        {"muscle", "💪"},
        {"musical_note", "🎵"},
        {"nerd_face", "🤓"},
        {"neutral_face", "😐"},
        {"new_moon", "🌑"},
        {"no_entry", "⛔"},
        {"notes", "🎶"},
        {"ocean", "🌊"},
        {"ok_hand", "👌"},
        {"open_mouth", "😮"},
        {"orange_heart", "🧡"},
        {"package", "📦"},
        {"panda_face", "🐼"},
        {"partying_face", "🥳"},
        {"pencil2", "✏️"},
        {"penguin", "🐧"},
        {"pensive", "😔"},
        {"pleading_face", "🥺"},
        {"point_down", "👇"},
        {"point_left", "👈"},
        {"point_right", "👉"},
        {"point_up", "☝️"},
        {"pray", "🙏"},
        {"purple_heart", "💜"},
        {"question", "❓"},
        {"rabbit", "🐰"},
        {"rage", "😡"},
        {"rainbow", "🌈"},
        {"raised_hands", "🙌"},
        {"ramen", "🍜"},
        {"relieved", "😌"},
        {"rice_ball", "🍙"},
        {"robot", "🤖"},
        {"rocket", "🚀"},
        {"rofl", "🤣"},
        {"roll_eyes", "🙄"},
        {"rose", "🌹"},
        {"school", "🏫"},
        {"scream", "😱"},
        {"see_no_evil", "🙈"},
        {"seedling", "🌱"},
        {"shushing_face", "🤫"},
        {"skull", "💀"},
        {"sleeping", "😴"},
        {"sleepy", "😪"},
        {"slightly_smiling_face", "🙂"},
        {"smile", "😄"},
        {"smiley", "😃"},
        {"smiley_cat", "😺"},
        {"smirk", "😏"},
        {"snowflake", "❄️"},
        {"sob", "😭"},
        {"sos", "🆘"},
        {"sparkles", "✨"},
        {"sparkling_heart", "💖"},
        {"star", "⭐"},
        {"star2", "🌟"},
        {"star_struck", "🤩"},
        {"stuck_out_tongue", "😛"},
        {"sunflower", "🌻"},
        {"sunglasses", "😎"},
        {"sunny", "☀️"},
        {"sweat", "😓"},
        {"sweat_smile", "😅"},
        {"tada", "🎉"},
        {"tea", "🍵"},
        {"thinking", "🤔"},
        {"thumbsdown", "👎"},
        {"thumbsup", "👍"},
        {"tired_face", "😫"},
        {"train", "🚆"},
        {"trophy", "🏆"},
        {"tulip", "🌷"},
        {"two_hearts", "💕"},
        {"umbrella", "☔"},
        {"unamused", "😒"},
        {"unlock", "🔓"},
        {"upside_down_face", "🙃"},
        {"v", "✌️"},
        {"video_game", "🎮"},
        {"warning", "⚠️"},
        {"wave", "👋"},
        {"white_check_mark", "✅"},
        {"white_heart", "🤍"},
        {"wine_glass", "🍷"},
        {"wink", "😉"},
        {"worried", "😟"},
        {"wrench", "🔧"},
        {"x", "❌"},
        {"yawning_face", "🥱"},
        {"yellow_heart", "💛"},
        {"yum", "😋"},
        {"zap", "⚡"},
        {"zipper_mouth_face", "🤐"},
};

// Gives the table keyed by name. Two names may share an emoji, as "+1" and "thumbsup" do, but a
// name must not occur twice in the array, since the later entry would overwrite the earlier one.
const QHash<QString, QString> &shortcodes()
{
    // Built on the first call, which the language makes thread-safe for a local static. It lives
    // until the program ends, so the returned reference and iterators into it stay valid.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const Shortcode &code : kShortcodes)
            built.insert(QString::fromLatin1(code.name), QString::fromUtf8(code.emoji));
        return built;
    }();
    return table;
}

} // namespace

// The scan keeps two positions: everything before copied is already dealt with in result, and from
// is where the next search begins. Past unknown codes from runs ahead of copied, and their text
// goes along with the next copied stretch. For "a:b:smile:" the first match ":b:" is unknown, so
// from becomes 3 and copied stays 0; the next match starts at 3, "a:b" is copied and the emoji
// follows.
QString replaceEmojiShortcodes(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(":([a-z0-9_+-]+):"));
    QString result;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (QRegularExpressionMatch match = pattern.match(text, from); match.hasMatch(); match = pattern.match(text, from)) {
        const auto found = shortcodes().constFind(match.captured(1));
        if (found == shortcodes().constEnd()) {
            // The closing colon of an unknown code may open the next one.
            from = match.capturedEnd() - 1;
            // The loop still advances: a match has at least three characters, so from lies beyond
            // its opening colon.
            continue;
        }
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += *found;
        // A known code uses up its closing colon, so ":+1:+1:" gives one emoji followed by "+1:".
        copied = from = match.capturedEnd();
    }
    // Still 0 only when nothing was replaced, since even a known code at the very start ends
    // beyond position 0.
    if (copied == 0)
        return text;
    // The tail after the last replacement, with any unknown codes in it; empty when the text ends
    // in a known code.
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace site_shell
