#pragma once

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

class UserDefaults;

// Where the on-device assistant's model is served: a local server that speaks the common
// chat-completions API (Ollama, llama.cpp's server and others), and the model it is asked for.
// Both are settings; the defaults are Ollama's usual address and a common small model.
struct AssistantServer {
    static constexpr std::string_view addressKey = "varnelle.assistant.address";
    static constexpr std::string_view modelKey = "varnelle.assistant.model";
    static constexpr std::string_view defaultAddress = "http://127.0.0.1:11434/v1";
    static constexpr std::string_view defaultModel = "llama3.2";

    std::string address{defaultAddress};
    std::string model{defaultModel};

    bool operator==(const AssistantServer&) const = default;

    // The stored values, each falling back to its default when missing or blank.
    static AssistantServer read(const UserDefaults& defaults);

    // The API's base URL: the address with "localhost" written as 127.0.0.1, any query,
    // fragment and user information dropped and no trailing slash. Nothing when the address
    // is not http(s) on a loopback address: the device's data never leaves this computer.
    std::optional<QUrl> baseURL() const;
};

} // namespace varnelle
