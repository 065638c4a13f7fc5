#pragma once

#include "assistant/AssistantServer.h"
#include "core/base/Errors.h"
#include "core/health/HealthStatus.h"
#include "core/insights/DeviceHealthSnapshot.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class UserDefaults;

// Whether the on-device assistant can be used now and, if not, why, in a sentence for the person.
class VarnelleAIAvailability {
public:
    static VarnelleAIAvailability available() { return VarnelleAIAvailability(std::nullopt); }
    static VarnelleAIAvailability unavailable(std::string reason)
    {
        return VarnelleAIAvailability(std::move(reason));
    }

    bool isAvailable() const { return !m_reason; }
    const std::optional<std::string>& reason() const { return m_reason; }
    bool operator==(const VarnelleAIAvailability&) const = default;

private:
    explicit VarnelleAIAvailability(std::optional<std::string> reason) : m_reason(std::move(reason))
    {
    }
    std::optional<std::string> m_reason;
};

// A failure of the assistant that the person may read.
class DeviceAIError : public PlainLanguageError {
public:
    static DeviceAIError operationFailed(const std::string& text) { return DeviceAIError(text); }

private:
    using PlainLanguageError::PlainLanguageError;
};

// The model server answered a request with an error of its own instead of an answer (a prompt
// it could not take, a model it could not run). A summary retries these with less input.
class ModelGenerationError : public PlainLanguageError {
public:
    explicit ModelGenerationError(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

// The assistant as the screens use it; the service below is the real one, tests give fakes.
// Blocking: call it on a worker.
class DeviceAssistant {
public:
    virtual ~DeviceAssistant() = default;

    virtual VarnelleAIAvailability availability(std::stop_token stop) = 0;
    // Opens a new chat grounded in `groundingText`, replacing any open one. Never fails.
    virtual void startChat(const std::string& groundingText) = 0;
    // The answer to one message; `groundingText` only opens a chat when none is open.
    virtual std::string sendChat(const std::string& message, const std::string& groundingText,
                                 std::stop_token stop) = 0;
    virtual void endChat() = 0;
};

// The only code that talks to the on-device model: a chat-completions server on this computer's
// loopback address (AssistantServer). It writes one-paragraph health summaries, each in a fresh
// conversation, and holds the assistant page's one chat, whose instructions carry the device's
// facts. main() makes the one instance and hands it to the screens through AppServices.
// Nothing of the device goes anywhere but that server. Safe to call from several threads;
// requests are not queued: two overlapping chat questions go to the same chat.
class DeviceAIService : public DeviceAssistant {
public:
    struct Options {
        // Read before every request, so a changed setting applies at once.
        std::function<AssistantServer()> server;
        std::chrono::milliseconds availabilityTimeout{3'000};
        // A local model on a slow processor can take minutes for one answer.
        std::chrono::milliseconds answerTimeout{180'000};
    };

    explicit DeviceAIService(Options options);

    // Options that read the server's address and model from these settings.
    static Options optionsFor(std::shared_ptr<UserDefaults> defaults);

    // Asks the server afresh which models it serves; the one used is the configured model when
    // served (also as its ":latest" tag), else the only model a server serves. The choice is
    // kept for every later request to the same address and setting.
    VarnelleAIAvailability availability(std::stop_token stop) override;

    // A one-paragraph summary of `groundingText`, kept only when `agrees` accepts it. Throws
    // DeviceAIError (empty or disagreeing summary, a server that is not there) or the last
    // ModelGenerationError after three attempts with halved input.
    std::string summarize(const std::string& groundingText,
                          const std::function<bool(const std::string&)>& agrees,
                          std::stop_token stop);

    // The health overview's summary of a snapshot, checked against its health status.
    std::string summarizeHealth(const DeviceHealthSnapshot& snapshot, std::stop_token stop);

    void startChat(const std::string& groundingText) override;
    std::string sendChat(const std::string& message, const std::string& groundingText,
                         std::stop_token stop) override;
    void endChat() override;
    bool hasChatSession() const;

    // The fixed texts and rules, for the screens and the tests.
    static constexpr int inputBudget = 3'500;
    static constexpr std::string_view emptyAnswerText = "The assistant returned no text.";
    static constexpr std::string_view emptyQuestionReply =
        "Ask me something about your device — storage, security, or what to clean up first.";
    static constexpr std::string_view noServerText =
        "No model server is running on this computer. Start one, such as Ollama or llama.cpp's "
        "server, to use the on-device assistant.";
    static constexpr std::string_view disagreementText =
        "The generated summary disagreed with the device's health status.";
    static const std::string summaryInstructions;
    static std::string chatInstructions(const std::string& groundingText);
    static std::string summaryPrompt(const std::string& cutInput);
    // Half the budget (fraction dropped) while it is above 1,199, else 600.
    static int nextBudget(int budget);
    // The first `count` user-perceived characters.
    static std::string prefixCharacters(const std::string& text, int count);
    // White space and line breaks trimmed from both ends.
    static std::string trimmed(const std::string& text);

private:
    struct ChatTurn {
        std::string role;
        std::string content;
    };
    struct ChatSession {
        std::string instructions;
        std::mutex mutex;
        std::vector<ChatTurn> turns;
    };

    std::string complete(const std::string& instructions,
                         const std::function<std::string(const std::string&)>& prompt,
                         const std::string& input, int budget, std::stop_token stop);
    // The server's answer to one conversation, trimmed (possibly empty).
    std::string answer(const std::string& instructions, const std::vector<ChatTurn>& turns,
                       std::stop_token stop);
    QUrl endpoint(const AssistantServer& server, const char* path) const;
    // The server's list of models read and chosen from; keeps a choice, drops a stale one.
    // Call with m_resolveMutex held.
    VarnelleAIAvailability resolve(const AssistantServer& server, std::stop_token stop);
    // The model every request names: the choice kept for this address and setting, or, when
    // none is kept yet, the server's list asked once and chosen from, whichever caller (the
    // overview's summary, the assistant page) comes first. Throws DeviceAIError with the
    // availability's reason when the server offers nothing usable.
    std::string modelFor(const AssistantServer& server, std::stop_token stop);
    void forgetModel(const AssistantServer& server, const std::string& model);

    Options m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<ChatSession> m_chat;
    // Held while the server's list is asked, so callers that need a choice at the same time
    // wait for the one answer instead of asking again.
    std::mutex m_resolveMutex;
    // The model the server said it serves, for the address and setting it was asked with.
    std::optional<std::pair<AssistantServer, std::string>> m_servedModel;
};

} // namespace varnelle
