#pragma once

// The ECMAScript patterns of the model catalog, in one place so that the table test runs the very
// texts the code compiles.
namespace providers::patterns {

// The chat paths a catalog request may start from, with or without a final "/".
inline constexpr const char *kCatalogChatPath = "(?:/chat/completions|/responses|/messages)/?$";
// One label of a Model Studio workspace host, and the workspace id typed in the settings.
inline constexpr const char *kCatalogWorkspaceLabel = "^[a-z0-9][a-z0-9-]{0,63}$";
// The paging cursors each provider accepts.
inline constexpr const char *kCatalogAliyunCursor = "^[1-9]\\d{0,2}$";
inline constexpr const char *kCatalogOpenRouterCursor = "^\\d{1,5}$";
inline constexpr const char *kCatalogAnthropicCursor = "^[\\w.-]{1,240}$";
// Models that are no chat models (embeddings, speech, images, moderation), matched ignoring case.
inline constexpr const char *kCatalogNonChatModel =
    "embedding|embed-|rerank|moderation|whisper|(?:^|[-/])tts(?:[-/]|$)|dall-e|image-generation|speech|"
    "(?:^|[-/])guard(?:[-/]|$)";

} // namespace providers::patterns
