#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::ModelServerReply {

// Readers of what the local model server (a chat-completions API) answers. Whatever arrives,
// they return nothing for an answer they cannot read, and never throw.

// The ids of the models a /models answer lists ({"data": [{"id": ...}, ...]}).
std::optional<std::vector<std::string>> servedModels(std::string_view body);

// The first choice's message text of a /chat/completions answer, as sent; "" when the server
// sent null.
std::optional<std::string> answerContent(std::string_view body);

} // namespace varnelle::ModelServerReply
