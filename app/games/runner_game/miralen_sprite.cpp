/*
 * Turns a project target's JSON into sprites that scripts can change. A target keeps the JSON
 * read-only behind a shared pointer and maps variable and list ids to positions; each sprite made
 * from it fills its own vectors in that same order, so a position found in the target indexes the
 * sprite's data. Building a sprite already loads the target's values through restore(), and
 * copyFrom() then lays another sprite's current state over them. Costumes and sounds are checked
 * only when asked for, so a malformed list or costume record raises its FormatError at that moment
 * and not while the target is built.
 */
#include "games/runner_game/miralen_sprite.h"

#include "core/failures.h"
#include "games/runner_game/miralen_failures.h"

#include <algorithm>
#include <cmath>

namespace games {

namespace {

const core::Json &listMember(const core::Json &target, std::string_view key, const QString &targetName)
{
    // Static because the function returns a reference: a local empty array would be gone by the
    // time the caller reads it.
    static const core::Json empty = core::Json::array();
    const core::Json &value = core::jsonMember(target, key);
    if (value.is_null())
        return empty;
    if (!value.is_array())
        throw core::FormatError(QStringLiteral("游戏角色“%1”的 %2 不是列表").arg(targetName, QString::fromUtf8(key)));
    return value;
}

double costumeNumber(const core::Json &record, std::string_view key, double fallback)
{
    const core::Json &value = core::jsonMember(record, key);
    return value.is_null() ? fallback : number(MiralenValue::fromJson(value));
}

std::optional<qint64> wholeNumber(const core::Json &record, std::string_view key)
{
    // Unlike costumeNumber(), this takes only real JSON numbers and has no fallback. A record
    // without imageWidth therefore has imageWidth 1 but no maskWidth, and 47.9 gives 47.
    const core::Json &value = core::jsonMember(record, key);
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    // Converting NaN or infinity to an integer is undefined, so such a value counts as absent.
    if (!std::isfinite(number))
        return std::nullopt;
    return qint64(std::trunc(number));
}

qint64 truncatedOr(double value, qint64 fallback)
{
    return std::isfinite(value) ? qint64(std::trunc(value)) : fallback;
}

} // namespace

double targetNumber(const core::Json &target, std::string_view key, double fallback)
{
    const core::Json &value = core::jsonMember(target, key);
    return value.is_null() ? fallback : number(MiralenValue::fromJson(value));
}

MiralenTarget::MiralenTarget(core::Json data)
    : m_data(std::make_shared<const core::Json>(std::move(data)))
{
    const core::Json &target = *m_data;
    m_name = MiralenValue::fromJson(core::jsonMember(target, "name")).text();
    const core::Json &isStage = core::jsonMember(target, "isStage");
    m_isStage = core::isTrue(isStage);
    m_blocks = std::make_shared<const MiralenBlockTable>(m_data, core::jsonMember(target, "blocks"));

    // Every entry takes a position, even one that is not an array, because restore() also pushes
    // one variable per entry. Skipping an entry in only one of the two loops would shift all later
    // positions onto the wrong variables.
    int position = 0;
    const core::Json &variables = core::jsonMember(target, "variables");
    if (variables.is_object()) {
        for (const auto &[id, entry] : variables.items()) {
            m_variableIds.emplace(id, position);
            const std::string name = entry.is_array() && !entry.empty() ? jsonTextUtf8(entry[0]) : std::string();
            // emplace leaves an existing key alone, so the first of several equal names wins: with
            // the same name at positions 0 and 3, variableByName() gives 0.
            m_variableNames.emplace(name, position);
            ++position;
        }
    }
    position = 0;
    const core::Json &lists = core::jsonMember(target, "lists");
    if (lists.is_object()) {
        for (const auto &[id, entry] : lists.items())
            m_listIds.emplace(id, position++);
    }
}

const core::Json &MiralenTarget::costumes() const
{
    return listMember(*m_data, "costumes", m_name);
}

const core::Json &MiralenTarget::sounds() const
{
    return listMember(*m_data, "sounds", m_name);
}

// The index is not checked here and must lie within costumes(); currentCostumeIndex() supplies one
// that does.
const MiralenCostume &MiralenTarget::costume(int index) const
{
    const core::Json &records = costumes();
    // The cache gets its full size on the first call. The JSON never changes afterwards, so the
    // vector is not resized again and references handed out earlier stay valid as long as the
    // target lives.
    if (m_costumes.size() != records.size())
        m_costumes.assign(records.size(), std::nullopt);
    std::optional<MiralenCostume> &cached = m_costumes[index];
    if (cached)
        return *cached;
    const core::Json &record = records[index];
    if (!record.is_object())
        throw core::FormatError(QStringLiteral("游戏角色“%1”的造型 %2 格式不正确").arg(m_name).arg(index + 1));
    MiralenCostume costume;
    // Points into the JSON owned by m_data, so the costume must not outlive its target.
    costume.record = &record;
    costume.name = MiralenValue::fromJson(core::jsonMember(record, "name")).text();
    costume.resolution = costumeNumber(record, "bitmapResolution", 1);
    costume.centerX = costumeNumber(record, "rotationCenterX", 0);
    costume.centerY = costumeNumber(record, "rotationCenterY", 0);
    costume.imageWidth = costumeNumber(record, "imageWidth", 1);
    costume.imageHeight = costumeNumber(record, "imageHeight", 1);
    // Without four alphaBounds entries the whole image counts: a 96 by 100 image gets the bounds
    // 0, 0, 96, 100. This has to follow the reading of the image size.
    costume.alphaRight = costume.imageWidth;
    costume.alphaBottom = costume.imageHeight;
    const core::Json &alpha = core::jsonMember(record, "alphaBounds");
    if (alpha.is_array() && alpha.size() >= 4) {
        costume.alphaLeft = number(MiralenValue::fromJson(alpha[0]));
        costume.alphaTop = number(MiralenValue::fromJson(alpha[1]));
        costume.alphaRight = number(MiralenValue::fromJson(alpha[2]));
        costume.alphaBottom = number(MiralenValue::fromJson(alpha[3]));
    }
    costume.maskWidth = wholeNumber(record, "imageWidth");
    costume.maskHeight = wholeNumber(record, "imageHeight");
    costume.maskOffset = wholeNumber(record, "maskOffset");
    cached = costume;
    return *cached;
}

// Gives -1 for an unknown id, as the two lookups below do, so callers must test the result before
// indexing with it.
int MiralenTarget::variableById(std::string_view id) const
{
    const auto found = m_variableIds.find(id);
    return found == m_variableIds.end() ? -1 : found->second;
}

int MiralenTarget::variableByName(std::string_view name) const
{
    const auto found = m_variableNames.find(name);
    return found == m_variableNames.end() ? -1 : found->second;
}

int MiralenTarget::listById(std::string_view id) const
{
    const auto found = m_listIds.find(id);
    return found == m_listIds.end() ? -1 : found->second;
}

// blocks is declared before m_target and so is initialised first; target is still intact when its
// blocks are read and is moved from only afterwards.
MiralenSprite::MiralenSprite(std::shared_ptr<const MiralenTarget> target, int cloneId)
    : cloneId(cloneId), blocks(target->blocks()), m_target(std::move(target))
{
    restore();
}

void MiralenSprite::restore()
{
    const core::Json &target = data();
    variables.clear();
    const core::Json &variableRecords = core::jsonMember(target, "variables");
    if (variableRecords.is_object()) {
        for (const auto &[id, entry] : variableRecords.items()) {
            MiralenVariable variable{id, {}, {}};
            if (entry.is_array() && !entry.empty()) {
                variable.name = MiralenValue::fromJson(entry[0]).text();
                if (entry.size() > 1)
                    variable.value = MiralenValue::fromJson(entry[1]);
            }
            variables.push_back(std::move(variable));
        }
    }
    lists.clear();
    const core::Json &listRecords = core::jsonMember(target, "lists");
    if (listRecords.is_object()) {
        for (const auto &[id, entry] : listRecords.items()) {
            // Each restore makes a new list object, so a pointer to the old one keeps the old
            // items and no longer affects this sprite.
            MiralenListEntry list{id, {}, std::make_shared<MiralenList>()};
            if (entry.is_array() && !entry.empty())
                list.name = MiralenValue::fromJson(entry[0]).text();
            if (entry.is_array() && entry.size() > 1 && entry[1].is_array()) {
                for (const auto &item : entry[1])
                    list.items->items.push_back(MiralenValue::fromJson(item));
            }
            lists.push_back(std::move(list));
        }
    }
    x = targetNumber(target, "x", 0);
    y = targetNumber(target, "y", 0);
    size = targetNumber(target, "size", 100);
    direction = targetNumber(target, "direction", 90);
    volume = targetNumber(target, "volume", 100);
    const core::Json &visibleValue = core::jsonMember(target, "visible");
    // Only a literal false hides the sprite; an absent field, 0 or a text leaves it visible.
    visible = !(visibleValue.is_boolean() && !visibleValue.get<bool>());
    deleted = false;
    // The fraction is cut off and the result limited to the int range before narrowing, so 2.9
    // becomes 2 and 1e12 becomes INT_MAX. The value may still exceed the costume count, which
    // currentCostumeIndex() handles.
    costume = int(std::clamp<qint64>(truncatedOr(targetNumber(target, "currentCostume", 0), 0), INT_MIN, INT_MAX));
    layer = int(std::clamp<qint64>(truncatedOr(targetNumber(target, "layerOrder", 0), 0), INT_MIN, INT_MAX));
    const core::Json &style = core::jsonMember(target, "rotationStyle");
    rotationStyle = style.is_null() ? QStringLiteral("all around") : MiralenValue::fromJson(style).text();
    // From here on the values are fixed starting values, not read from the target.
    stretchX = 100;
    stretchY = 100;
    effects.clear();
    text.clear();
    textFont = QStringLiteral("Handwriting");
    textColor = QStringLiteral("#575e75");
    textOutlineColor = QStringLiteral("#000000");
    textAnimation.clear();
    textSize = 24;
    textWidth = 480;
    textOutlineWidth = 0;
    textShake = 0;
    textStart = 0;
    boundsCache.reset();
}

// The source must be a different sprite, since lists is cleared before the source's lists are
// read. Fields not assigned here, such as deleted, textSize and boundsCache, keep what this sprite
// already had.
void MiralenSprite::copyFrom(const MiralenSprite &source)
{
    x = source.x;
    y = source.y;
    size = source.size;
    direction = source.direction;
    volume = source.volume;
    visible = source.visible;
    costume = source.costume;
    layer = source.layer;
    rotationStyle = source.rotationStyle;
    stretchX = source.stretchX;
    stretchY = source.stretchY;
    effects = source.effects;
    masks = source.masks;
    text = source.text;
    textFont = source.textFont;
    textColor = source.textColor;
    textWidth = source.textWidth;
    variables = source.variables;
    lists.clear();
    // Copying the entries alone would share the items pointer, and a clone's list changes would
    // then show up in its source.
    for (const auto &list : source.lists)
        lists.push_back({list.id, list.name, std::make_shared<MiralenList>(*list.items)});
}

int MiralenSprite::currentCostumeIndex() const
{
    const int count = m_target->costumeCount();
    // Must come before the clamp, whose upper bound would be -1 and below its lower bound. With
    // three costumes, 7 gives 2 and -1 gives 0; the costume field itself stays unchanged.
    if (count == 0)
        throw core::FormatError(QStringLiteral("游戏角色“%1”没有造型").arg(name()));
    return std::clamp(costume, 0, count - 1);
}

const MiralenCostume &MiralenSprite::currentCostume() const
{
    return m_target->costume(currentCostumeIndex());
}

} // namespace games
