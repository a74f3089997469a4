#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace room_engine {
class RoomWorkspace;
}

namespace settings {

class ChatSectionState;

inline constexpr int kRelayCataloguePages = 8;
inline constexpr int kRelayCatalogueModels = 2000;
inline constexpr int kMaxDeclarations = 64;

// The models the site's relay lists for the settings' provider, page by page. Nothing when
// stillWanted turned false after an answer (the page went or the scope changed). Throws
// core::ApiFailure "模型列表数量超过限制" past 2,000 models and "模型列表分页超过限制" for a repeated
// cursor or a cursor after the last allowed page, and the relay's own failures.
QCoro::Task<std::optional<core::Json>> relayCatalogue(room_engine::RoomWorkspace &workspace,
                                                      core::RoomSettings settings,
                                                      std::function<bool()> stillWanted);

// runtimeConfig (normalised) with a declaration of each listed model's capabilities under
// providerKey "#" id, added in list order while fewer than 64 are held.
core::Json declareListedModels(const core::Json &runtimeConfig, const QString &providerKey, const core::Json &models);
// runtimeConfig (normalised) declaring the picked model's capabilities under modelKey; a new key
// first evicts the oldest declaration when 64 are held.
core::Json declarePickedModel(const core::Json &runtimeConfig, const QString &modelKey, const core::Json &models,
                              const QString &id);

// The ids the picker offers: the first 40 listed models whose id contains filter, ignoring case.
QStringList pickerModelIds(const core::Json &models, const QString &filter);

// Loads the model list for the form (the official service, the site's relay or the provider
// directly) and records the listed models' capabilities. A result for another endpoint, key or
// scope, or for a page that went, is dropped without a word.
QCoro::Task<void> refreshChatCatalogue(ChatSectionState &state);
// The user picked a listed model: the model field takes it and its capabilities are declared.
void pickCatalogueModel(ChatSectionState &state, const QString &id);

} // namespace settings
