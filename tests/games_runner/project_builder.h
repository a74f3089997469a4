#pragma once

#include "games/runner_game/miralen_runtime.h"

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>

namespace runner_test {

using Json = core::Json;

// Input forms as the project file writes them.
Json numberInput(double value);          // [1, [4, "value"]]
Json textInput(const std::string &text); // [1, [10, "text"]]
Json reporterInput(const std::string &id);
Json substackInput(const std::string &id);
Json variableInput(const std::string &name, const std::string &id);
Json listInput(const std::string &name, const std::string &id);
Json field(const Json &value, const Json &id = nullptr);

class ProjectBuilder;

// One target of a test project: its blocks, variables, lists, costumes and sounds.
class TargetBuilder
{
public:
    TargetBuilder(ProjectBuilder &project, Json data) : m_project(project), m_data(std::move(data)) {}

    // Adds a block and returns its id.
    std::string block(const std::string &opcode, Json inputs = Json::object(), Json fields = Json::object(),
                      Json mutation = nullptr);
    // Adds a block under a given id.
    std::string blockWithId(const std::string &id, const std::string &opcode, Json inputs = Json::object(),
                            Json fields = Json::object());
    // Links the blocks one after another ("next" and "parent"); returns the first.
    std::string chain(const std::vector<std::string> &ids);
    // A hat followed by the statements; returns the hat's id.
    std::string script(const std::string &hatOpcode, const std::vector<std::string> &body, Json hatFields = Json::object());
    std::string whenFlag(const std::vector<std::string> &body) { return script("event_whenflagclicked", body); }
    std::string whenReceived(const std::string &message, const std::vector<std::string> &body);
    // A custom block without arguments: its definition and prototype; calls go through call().
    void procedure(const std::string &proccode, const std::vector<std::string> &body);
    std::string call(const std::string &proccode);

    // Shorthands for common statements.
    std::string setVariable(const std::string &id, Json value);
    std::string changeVariable(const std::string &id, double by);

    TargetBuilder &variable(const std::string &id, const std::string &name, Json value);
    TargetBuilder &list(const std::string &id, const std::string &name, Json items);
    TargetBuilder &costume(Json record);
    // A w x h costume centred at (cx, cy), its mask (if any) at byte offset.
    TargetBuilder &boxCostume(const std::string &name, int width, int height, double cx, double cy,
                              std::optional<int> maskOffset = std::nullopt);
    TargetBuilder &sound(const std::string &name, int sampleCount, int rate);
    TargetBuilder &set(const std::string &key, Json value);

    const Json &data() const { return m_data; }
    Json &blocks() { return m_data["blocks"]; }

private:
    ProjectBuilder &m_project;
    Json m_data;
};

// A project of a stage and sprites, written so each test states only its scripts.
class ProjectBuilder
{
public:
    ProjectBuilder();

    TargetBuilder &stage() { return m_targets.front(); }
    TargetBuilder &sprite(const std::string &name);
    std::string nextId() { return "b" + std::to_string(++m_ids); }

    Json json() const;
    // A runtime over the project with a seeded random source.
    std::unique_ptr<games::MiralenRuntime> runtime(quint32 seed = 7) const;

private:
    std::deque<TargetBuilder> m_targets;
    int m_ids = 0;
};

// The sprite made from the target with that name (not a clone).
games::MiralenSprite &spriteNamed(const games::MiralenRuntime &runtime, const QString &name);
// A stage variable's value as text.
QString stageText(const games::MiralenRuntime &runtime, const QString &name);
double stageNumber(const games::MiralenRuntime &runtime, const QString &name);

} // namespace runner_test
