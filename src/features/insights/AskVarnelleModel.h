#pragma once

#include "assistant/DeviceAIService.h"
#include "features/insights/AssistantGrounding.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class AiReportStore;
class SectionPageMode;
class UserDefaults;

// The state of the assistant page ("Ask Varnelle"): the conversation, the one question under
// way, the failure sentence, the layer and the grounding filter, and reporting an answer.
// Main thread only; the model is reached on workers through DeviceAssistant.
class AskVarnelleModel : public QObject {
    Q_OBJECT
public:
    struct ChatMessage {
        enum class Role { user, assistant };
        QUuid id = QUuid::createUuid();
        Role role = Role::user;
        std::string text;
        bool operator==(const ChatMessage&) const = default;
    };

    struct Dependencies {
        std::shared_ptr<DeviceAssistant> assistant;
        std::function<AssistantGrounding()> grounding;
        // Absent: answers cannot be reported.
        std::shared_ptr<AiReportStore> reportStore;
        std::function<std::string()> deviceName;
        // Asks the overview to start its guided scan.
        std::function<void()> runScan;
        // Required: the page's layer and the model server's settings.
        std::shared_ptr<UserDefaults> defaults;
    };

    static constexpr std::string_view askAction = "answer that";
    static constexpr std::string_view reportAction = "send that report";
    static constexpr std::string_view reportThanks =
        "Thanks — this answer has been reported for review.";
    static const std::vector<std::string>& reportReasons();
    static const std::vector<std::string>& introQuestions();

    explicit AskVarnelleModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AskVarnelleModel() override;

    const std::vector<ChatMessage>& messages() const { return m_messages; }
    const QString& draft() const { return m_draft; }
    bool isSending() const { return m_isSending; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    bool sessionStarted() const { return m_sessionStarted; }
    SectionPageMode& mode() const { return *m_mode; }
    const QString& filter() const { return m_filter; }
    // Unknown until the first check has answered; unknown counts as not usable.
    const std::optional<VarnelleAIAvailability>& availability() const { return m_availability; }
    bool isUsable() const { return m_availability && m_availability->isAvailable(); }
    // Once the check has said the assistant cannot be used: what it needs and how to point it
    // at a server, with the address and model it asks for now.
    std::optional<std::string> serverNeeds() const;
    bool showsComposer() const;
    bool canSend() const;
    AssistantGrounding grounding() const { return m_deps.grounding(); }
    bool canReport() const { return m_deps.reportStore != nullptr; }
    const std::optional<ChatMessage>& reportTarget() const { return m_reportTarget; }
    const std::optional<std::string>& reportNotice() const { return m_reportNotice; }

    // Intents.
    void setDraft(const QString& text);
    QCoro::Task<> send(QString text);
    void submitDraft() { send(m_draft); }
    QCoro::Task<> refreshAvailability();
    void setFilter(const QString& filter);
    void clearError();
    void runScan();
    // The report dialog opens for this answer; the answer is captured now.
    void beginReport(const QUuid& messageID);
    void cancelReport();
    // Sends the captured answer with the reason; the dialog may already have closed.
    QCoro::Task<> submitReport(ChatMessage target, std::string reason);
    void dismissReportNotice();
    // The page went away: the model's chat session ends; the conversation stays.
    void endChatSession();

    // The question paired with an answer: the nearest earlier message from the person.
    static std::string questionFor(const std::vector<ChatMessage>& messages, const QUuid& answerID);

signals:
    void changed();
    void messageAdded();

private:
    Dependencies m_deps;
    SectionPageMode* m_mode;
    std::vector<ChatMessage> m_messages;
    QString m_draft;
    bool m_isSending = false;
    std::optional<std::string> m_errorMessage;
    bool m_sessionStarted = false;
    std::optional<ChatMessage> m_reportTarget;
    std::optional<std::string> m_reportNotice;
    QString m_filter = QStringLiteral("all");
    std::optional<VarnelleAIAvailability> m_availability;
    bool m_checking = false;
    std::stop_source m_stop;
};

} // namespace varnelle
