/*
 * Builds a test project as JSON in memory and makes runtimes from it. Each target collects its own
 * blocks, variables, lists, costumes and sounds, while generated block ids come from one counter
 * shared by the whole project. Blocks are made from the inside out: a reporter or substack must
 * exist before the block that takes it as input, because its parent is written at that moment.
 * Statements are made loose and linked afterwards. The finished JSON is a copy, so later changes
 * to the builder do not reach a runtime that already exists.
 */
#include "project_builder.h"

#include <QString>

namespace runner_test {

namespace {

// Seventeen significant digits let a double survive the trip through text unchanged: 1 becomes
// "1", 0.1 becomes "0.10000000000000001".
std::string numberText(double value)
{
    return core::toUtf8(QString::number(value, 'g', 17));
}

} // namespace

Json numberInput(double value)
{
    return Json::array({1, Json::array({4, numberText(value)})});
}

Json textInput(const std::string &text)
{
    return Json::array({1, Json::array({10, text})});
}

// The id sits as a plain string in slot 1, which is where blockWithId() looks for a child to give
// a parent.
Json reporterInput(const std::string &id)
{
    return Json::array({3, id, Json::array({10, ""})});
}

Json substackInput(const std::string &id)
{
    return Json::array({2, id});
}

// Slot 1 is an array here, not a string, so blockWithId() sees no child block and sets no parent.
Json variableInput(const std::string &name, const std::string &id)
{
    return Json::array({3, Json::array({12, name, id}), Json::array({10, ""})});
}

Json listInput(const std::string &name, const std::string &id)
{
    return Json::array({3, Json::array({13, name, id}), Json::array({10, ""})});
}

Json field(const Json &value, const Json &id)
{
    return Json::array({value, id});
}

std::string TargetBuilder::block(const std::string &opcode, Json inputs, Json fields, Json mutation)
{
    const std::string id = m_project.nextId();
    blockWithId(id, opcode, std::move(inputs), std::move(fields));
    // Added after blockWithId(), which replaces the whole entry and would drop a mutation written
    // earlier. A null mutation leaves the key out.
    if (!mutation.is_null())
        blocks()[id]["mutation"] = std::move(mutation);
    return id;
}

std::string TargetBuilder::blockWithId(const std::string &id, const std::string &opcode, Json inputs, Json fields)
{
    // Reporters inside inputs get their parent, as the project file records it.
    for (const auto &[name, input] : inputs.items()) {
        // A literal such as [1, [4, "5"]] has an array in slot 1 and is passed over. The
        // contains() test matters because blocks()[...] would otherwise create an entry holding
        // nothing but a parent.
        if (input.is_array() && input.size() >= 2 && input[1].is_string() && blocks().contains(input[1].get<std::string>()))
            blocks()[input[1].get<std::string>()]["parent"] = id;
    }
    // Replaces any block already under this id. The links start as null and are filled in by
    // chain(), or by a later block that takes this one as input.
    blocks()[id] = Json{{"opcode", opcode}, {"next", nullptr}, {"parent", nullptr},
                        {"inputs", std::move(inputs)}, {"fields", std::move(fields)}};
    return id;
}

std::string TargetBuilder::chain(const std::vector<std::string> &ids)
{
    // Writing i + 1 < size() keeps an empty list from wrapping around, as size() - 1 would. For a,
    // b, c it sets a.next = b, b.parent = a, b.next = c and c.parent = b; the parent of a is left
    // alone.
    for (size_t i = 0; i + 1 < ids.size(); ++i) {
        blocks()[ids[i]]["next"] = ids[i + 1];
        blocks()[ids[i + 1]]["parent"] = ids[i];
    }
    return ids.empty() ? std::string() : ids.front();
}

// The body blocks already exist when the hat is made, so the hat's generated id is higher than
// theirs. An empty body leaves a hat with no next block.
std::string TargetBuilder::script(const std::string &hatOpcode, const std::vector<std::string> &body, Json hatFields)
{
    const std::string hat = block(hatOpcode, Json::object(), std::move(hatFields));
    std::vector<std::string> ids{hat};
    ids.insert(ids.end(), body.begin(), body.end());
    chain(ids);
    return hat;
}

std::string TargetBuilder::whenReceived(const std::string &message, const std::vector<std::string> &body)
{
    return script("event_whenbroadcastreceived", body, Json{{"BROADCAST_OPTION", field(message, message)}});
}

void TargetBuilder::procedure(const std::string &proccode, const std::vector<std::string> &body)
{
    // Made before the definition, so that the definition's custom_block input finds it and sets
    // its parent. call() repeats the same proccode, which is what ties a call to this pair.
    const std::string prototype = block("procedures_prototype", Json::object(), Json::object(),
                                        Json{{"proccode", proccode}});
    const std::string definition = block("procedures_definition", Json{{"custom_block", Json::array({1, prototype})}});
    std::vector<std::string> ids{definition};
    ids.insert(ids.end(), body.begin(), body.end());
    chain(ids);
}

std::string TargetBuilder::call(const std::string &proccode)
{
    return block("procedures_call", Json::object(), Json::object(), Json{{"proccode", proccode}});
}

// The value must already be in input form, such as numberInput(1). The field carries the id as the
// name too, so it fits variables declared with the same text for both.
std::string TargetBuilder::setVariable(const std::string &id, Json value)
{
    return block("data_setvariableto", Json{{"VALUE", std::move(value)}}, Json{{"VARIABLE", field(id, id)}});
}

std::string TargetBuilder::changeVariable(const std::string &id, double by)
{
    return block("data_changevariableby", Json{{"VALUE", numberInput(by)}}, Json{{"VARIABLE", field(id, id)}});
}

TargetBuilder &TargetBuilder::variable(const std::string &id, const std::string &name, Json value)
{
    m_data["variables"][id] = Json::array({name, std::move(value)});
    return *this;
}

TargetBuilder &TargetBuilder::list(const std::string &id, const std::string &name, Json items)
{
    m_data["lists"][id] = Json::array({name, std::move(items)});
    return *this;
}

TargetBuilder &TargetBuilder::costume(Json record)
{
    m_data["costumes"].push_back(std::move(record));
    return *this;
}

TargetBuilder &TargetBuilder::boxCostume(const std::string &name, int width, int height, double cx, double cy,
                                         std::optional<int> maskOffset)
{
    Json record{{"name", name}, {"bitmapResolution", 1}, {"rotationCenterX", cx}, {"rotationCenterY", cy},
                {"imageWidth", width}, {"imageHeight", height}};
    // Without an offset the key is absent, rather than present with null.
    if (maskOffset)
        record["maskOffset"] = *maskOffset;
    return costume(std::move(record));
}

TargetBuilder &TargetBuilder::sound(const std::string &name, int sampleCount, int rate)
{
    m_data["sounds"].push_back(Json{{"name", name}, {"sampleCount", sampleCount}, {"rate", rate}});
    return *this;
}

// Replaces the whole value under the key, so it can add a property such as "volume" or override a
// default from sprite().
TargetBuilder &TargetBuilder::set(const std::string &key, Json value)
{
    m_data[key] = std::move(value);
    return *this;
}

ProjectBuilder::ProjectBuilder()
{
    // The stage has to be the first target, since stage() returns the front element.
    m_targets.emplace_back(*this, Json{{"isStage", true}, {"name", "Stage"}, {"variables", Json::object()},
                                       {"lists", Json::object()}, {"blocks", Json::object()},
                                       {"costumes", Json::array()}, {"sounds", Json::array()}});
    stage().boxCostume("backdrop", 480, 360, 240, 180);
}

TargetBuilder &ProjectBuilder::sprite(const std::string &name)
{
    // A deque keeps references to its elements valid when it grows at the end, so a builder
    // returned earlier stays usable after more sprites are added. The size is read before the
    // insertion: with only the stage present, the first sprite gets layerOrder 1.
    return m_targets.emplace_back(*this, Json{{"isStage", false}, {"name", name}, {"variables", Json::object()},
                                              {"lists", Json::object()}, {"blocks", Json::object()},
                                              {"costumes", Json::array()}, {"sounds", Json::array()},
                                              {"x", 0}, {"y", 0}, {"size", 100}, {"direction", 90},
                                              {"visible", true}, {"layerOrder", int(m_targets.size())}});
}

Json ProjectBuilder::json() const
{
    Json targets = Json::array();
    for (const auto &target : m_targets)
        targets.push_back(target.data());
    return Json{{"targets", std::move(targets)}};
}

std::unique_ptr<games::MiralenRuntime> ProjectBuilder::runtime(quint32 seed) const
{
    return std::make_unique<games::MiralenRuntime>(json(), std::make_unique<games::MiralenGeneratorRandom>(seed));
}

games::MiralenSprite &spriteNamed(const games::MiralenRuntime &runtime, const QString &name)
{
    const auto sprite = runtime.findSprite(name);
    // A misspelt name fails the test with a message instead of dereferencing null. The returned
    // reference lasts only as long as the sprite is kept alive elsewhere, normally by the runtime.
    if (!sprite)
        throw std::runtime_error("no sprite " + name.toStdString());
    return *sprite;
}

QString stageText(const games::MiralenRuntime &runtime, const QString &name)
{
    return runtime.variableByName(name).text();
}

double stageNumber(const games::MiralenRuntime &runtime, const QString &name)
{
    return games::number(runtime.variableByName(name));
}

} // namespace runner_test
