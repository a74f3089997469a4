#pragma once

#include "games/runner_game/miralen_block_table.h"
#include "games/runner_game/miralen_value.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace games {

// Lets the id maps be searched with a string_view, without building a string per lookup.
struct MiralenIdHash
{
    using is_transparent = void;
    size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using MiralenIdMap = std::unordered_map<std::string, int, MiralenIdHash, std::equal_to<>>;

// One costume record read once: the numbers geometry and physics need, with the defaults of an
// absent field.
struct MiralenCostume
{
    const core::Json *record = nullptr;
    QString name;
    double resolution = 1;
    double centerX = 0;
    double centerY = 0;
    double imageWidth = 1; // read as a number, 1 when absent
    double imageHeight = 1;
    double alphaLeft = 0, alphaTop = 0, alphaRight = 1, alphaBottom = 1;
    // Present only when the record holds real numbers: the hit test over a mask needs them.
    std::optional<qint64> maskWidth, maskHeight, maskOffset;
};

// A project target as loaded: its object, its original block table and what every sprite made
// from it shares (variable positions, costume records).
class MiralenTarget
{
public:
    explicit MiralenTarget(core::Json data);

    const core::Json &data() const { return *m_data; }
    const QString &name() const { return m_name; }
    bool isStage() const { return m_isStage; }
    const std::shared_ptr<const MiralenBlockTable> &blocks() const { return m_blocks; }

    // The target's "costumes" and "sounds"; an absent member is an empty list, any other value
    // that is not a list a FormatError.
    const core::Json &costumes() const;
    const core::Json &sounds() const;
    int costumeCount() const { return int(costumes().size()); }
    // The record at index, read on first use (FormatError for a record that is not an object).
    const MiralenCostume &costume(int index) const;

    // Positions of the target's variables and lists by id and by name (first of a name).
    int variableById(std::string_view id) const;
    int variableByName(std::string_view name) const;
    int listById(std::string_view id) const;

private:
    std::shared_ptr<const core::Json> m_data;
    QString m_name;
    bool m_isStage = false;
    std::shared_ptr<const MiralenBlockTable> m_blocks;
    MiralenIdMap m_variableIds, m_variableNames, m_listIds;
    mutable std::vector<std::optional<MiralenCostume>> m_costumes;
};

struct MiralenVariable
{
    std::string id;
    QString name;
    MiralenValue value;
};

struct MiralenListEntry
{
    std::string id;
    QString name;
    std::shared_ptr<MiralenList> items;
};

struct MiralenRect
{
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MiralenRect &) const = default;
};

// One target or one clone on the stage.
class MiralenSprite
{
public:
    MiralenSprite(std::shared_ptr<const MiralenTarget> target, int cloneId);

    // Every display and script field back to the target's values (blocks and masks stay).
    void restore();
    // The fields a clone takes over from its source.
    void copyFrom(const MiralenSprite &source);

    const MiralenTarget &target() const { return *m_target; }
    const std::shared_ptr<const MiralenTarget> &targetPointer() const { return m_target; }
    const core::Json &data() const { return m_target->data(); }
    bool isStage() const { return m_target->isStage(); }
    const QString &name() const { return m_target->name(); }
    bool isClone() const { return cloneId != 0; }

    const MiralenBlockTable &blockTable() const { return *blocks; }
    // The costume at `costume` clamped to the costume range; FormatError without costumes.
    const MiralenCostume &currentCostume() const;
    int currentCostumeIndex() const;

    int cloneId = 0;
    std::shared_ptr<const MiralenBlockTable> blocks;
    std::vector<MiralenVariable> variables;
    std::vector<MiralenListEntry> lists;
    double x = 0, y = 0;
    double size = 100;
    double direction = 90;
    double volume = 100;
    bool visible = true;
    bool deleted = false;
    int costume = 0;
    int layer = 0;
    QString rotationStyle;
    double stretchX = 100, stretchY = 100;
    std::map<QString, double> effects;
    std::shared_ptr<const QByteArray> masks;
    QString text;
    QString textFont;
    QString textColor;
    QString textOutlineColor;
    QString textAnimation;
    double textSize = 24;
    double textWidth = 480;
    double textOutlineWidth = 0;
    double textShake = 0;
    double textStart = 0;

    // The last bounds with the transform they were computed for (see spriteBounds).
    struct BoundsKey
    {
        int costume = 0;
        double x = 0, y = 0, size = 0, direction = 0;
        QString rotationStyle;
        double stretchX = 0, stretchY = 0;
        bool operator==(const BoundsKey &) const = default;
    };
    std::optional<std::pair<BoundsKey, MiralenRect>> boundsCache;

private:
    std::shared_ptr<const MiralenTarget> m_target;
};

// A number field of a target, read with the scripts' conversion, or the fallback when absent.
double targetNumber(const core::Json &target, std::string_view key, double fallback);

} // namespace games
