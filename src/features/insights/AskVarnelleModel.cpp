/*
 * Holds the assistant page's conversation and drives the work behind it: checking whether the
 * assistant can be used, asking a question and reporting an answer. Each of these is a coroutine
 * that changes state on the main thread, hands the blocking call to the worker pool and stores the
 * outcome when it resumes. Pages learn of changes through `changed`, which most setters send only
 * when a value really differs. A question needs a check that found the assistant usable, and the
 * first one opens the chat session that later ones share until it is ended. Checks and questions
 * share one stop source, triggered when the model is destroyed.
 */
#include "features/insights/AskVarnelleModel.h"

#include "assistant/AssistantServer.h"

#include "core/base/WorkerPool.h"
#include "core/insights/AiReportStore.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "shell/OwnedFuture.h"
#include "shell/WorkOutcome.h"
#include "ui/page/SectionPageMode.h"

#include <QtConcurrent>

namespace varnelle {

namespace {

// Turns a failure into a sentence for the person. `action` is a verb phrase such as "answer that",
// to fit inside that sentence.
std::string describe(const std::string& failure, std::string_view action)
{
    return PlainError::describe(failure, action, AppConfig::deviceNoun);
}

} // namespace

const std::vector<std::string>& AskVarnelleModel::reportReasons()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> reasons = {
        "Offensive or hateful", "Sexually explicit", "Dangerous or harmful advice",
        "Factually wrong about my device", "Something else"};
    return reasons;
}

const std::vector<std::string>& AskVarnelleModel::introQuestions()
{
    static const std::vector<std::string> questions = {
        "What's using the most space?", "Is my device secure?", "What should I clean up first?"};
    return questions;
}

// Members are initialised in the order the class declares them: m_deps comes before m_mode, which
// reads the settings from it because `dependencies` has been moved from by then.
AskVarnelleModel::AskVarnelleModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_mode(new SectionPageMode(Section::aiChat, m_deps.defaults, this))
{
    connect(m_mode, &SectionPageMode::modeChanged, this, &AskVarnelleModel::changed);
}

std::optional<std::string> AskVarnelleModel::serverNeeds() const
{
    // No check yet and a usable assistant both give nothing, so the page does not ask for a server
    // before it knows one is needed.
    if (!m_availability || m_availability->isAvailable())
        return std::nullopt;
    // Read afresh on each call, so the address and model named in the text follow the settings as
    // they are now.
    const AssistantServer server = AssistantServer::read(*m_deps.defaults);
    std::string text;
    if (m_availability->reason())
        text = *m_availability->reason() + " ";
    text += "Ask Varnelle needs a model server on this computer that speaks the "
            "OpenAI-compatible API (Ollama, llama.cpp's server and others). It asks " +
            server.address + " for the model \u201c" + server.model +
            "\u201d. To use another address or model, set \u201c" +
            std::string(AssistantServer::addressKey) + "\u201d or \u201c" +
            std::string(AssistantServer::modelKey) +
            "\u201d in Varnelle's settings file (~/.config/varnelle/standard.json); only "
            "addresses on this computer are used.";
    return text;
}

AskVarnelleModel::~AskVarnelleModel()
{
    // Work still under way has nobody left to show its outcome to.
    m_stop.request_stop();
}

bool AskVarnelleModel::showsComposer() const
{
    return m_mode->mode() == PageMode::simple && isUsable();
}

bool AskVarnelleModel::canSend() const
{
    // A draft of blanks alone counts as empty. Whether the assistant is usable is not part of this
    // answer; send() tests that itself.
    return !m_isSending && !DeviceAIService::trimmed(m_draft.toStdString()).empty();
}

void AskVarnelleModel::setDraft(const QString& text)
{
    // Stops the echo when a text field writes back the draft it was just given.
    if (text == m_draft)
        return;
    m_draft = text;
    emit changed();
}

QCoro::Task<> AskVarnelleModel::refreshAvailability()
{
    // One check at a time: a call made while another is waiting returns at once and leaves the
    // answer to the first.
    if (m_checking)
        co_return;
    if (!m_deps.assistant) {
        const auto none =
            VarnelleAIAvailability::unavailable(std::string(DeviceAIService::noServerText));
        // Before the first check the stored value is empty and equals nothing, so the first answer
        // is announced even when it is "unavailable".
        if (m_availability == none)
            co_return;
        m_availability = none;
        emit changed();
        co_return;
    }
    m_checking = true;
    auto future = QtConcurrent::run(&workerPool(), [assistant = m_deps.assistant,
                                                    stop = m_stop.get_token()] {
        return captureWork<VarnelleAIAvailability>([&] { return assistant->availability(stop); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    // Cleared for success, failure and cancellation alike, or no later check could start.
    m_checking = false;
    const auto availability =
        outcome->value
            ? *outcome->value
            : VarnelleAIAvailability::unavailable("The on-device assistant isn't ready right now.");
    if (m_availability == availability)
        co_return;
    m_availability = availability;
    emit changed();
}

// `text` is taken by value because submitDraft() passes m_draft, which is cleared below while the
// question is still needed.
QCoro::Task<> AskVarnelleModel::send(QString text)
{
    const std::string question = DeviceAIService::trimmed(text.toStdString());
    if (question.empty() || m_isSending || !isUsable())
        co_return;
    m_draft.clear();
    m_errorMessage.reset();
    m_messages.push_back({QUuid::createUuid(), ChatMessage::Role::user, question});
    // Set before the signals go out, so a listener that calls send() again is turned away.
    m_isSending = true;
    emit changed();
    emit messageAdded();

    // One reading of the facts serves the whole question.
    const std::string facts = m_deps.grounding().groundingText;
    auto assistant = m_deps.assistant;
    // The session opens with the first question, not with the page. endChatSession() clears the
    // flag, so the question after that opens a new one with fresh facts.
    if (!m_sessionStarted) {
        assistant->startChat(facts);
        m_sessionStarted = true;
    }
    auto future = QtConcurrent::run(&workerPool(), [assistant, question, facts,
                                                    stop = m_stop.get_token()] {
        return captureWork<std::string>([&] { return assistant->sendChat(question, facts, stop); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    // An answer joins the conversation and a failure becomes the error sentence. A cancelled
    // question leaves neither, but sending still ends below.
    if (outcome->value)
        m_messages.push_back({QUuid::createUuid(), ChatMessage::Role::assistant, *outcome->value});
    else if (!outcome->cancelled)
        m_errorMessage = describe(outcome->error, askAction);
    m_isSending = false;
    emit changed();
    if (outcome->value)
        emit messageAdded();
}

void AskVarnelleModel::setFilter(const QString& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    emit changed();
}

void AskVarnelleModel::clearError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit changed();
}

void AskVarnelleModel::runScan()
{
    if (m_deps.runScan)
        m_deps.runScan();
}

void AskVarnelleModel::beginReport(const QUuid& messageID)
{
    if (!canReport())
        return;
    // The id has to belong to an answer: a question's id or an unknown one leaves the report
    // target as it was. The message is copied, so the target does not depend on the list.
    for (const auto& message : m_messages) {
        if (message.id == messageID && message.role == ChatMessage::Role::assistant) {
            m_reportTarget = message;
            emit changed();
            return;
        }
    }
}

void AskVarnelleModel::cancelReport()
{
    if (!m_reportTarget)
        return;
    m_reportTarget.reset();
    emit changed();
}

std::string AskVarnelleModel::questionFor(const std::vector<ChatMessage>& messages,
                                          const QUuid& answerID)
{
    // Finds the answer, then walks back to the nearest user message. With user, assistant, user,
    // assistant and the last id, position is 3 and the text at index 2 is returned. An unknown id
    // leaves position at the end, so the last user message is taken; with none before it the
    // result is empty.
    std::size_t position = messages.size();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].id == answerID) {
            position = i;
            break;
        }
    }
    for (std::size_t i = position; i-- > 0;)
        if (messages[i].role == ChatMessage::Role::user)
            return messages[i].text;
    return {};
}

QCoro::Task<> AskVarnelleModel::submitReport(ChatMessage target, std::string reason)
{
    auto store = m_deps.reportStore;
    if (!store)
        co_return;
    // `target` is the coroutine's own copy, so clearing the member loses nothing. It is cleared
    // before the sending starts, so the page need not wait for the outcome.
    if (m_reportTarget) {
        m_reportTarget.reset();
        emit changed();
    }
    AiReport report;
    report.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    report.reason = reason;
    report.question = questionFor(m_messages, target.id);
    report.answer = target.text;
    report.at = std::chrono::system_clock::now();
    report.deviceName = m_deps.deviceName ? m_deps.deviceName() : std::string();
    report.platform = std::string(AppConfig::platformLabel);

    // The report goes out even if the page closes meanwhile; only its outcome needs the page.
    auto future = QtConcurrent::run(&workerPool(), [store, report] {
        // No stop token is passed, unlike for checks and questions. submit() reports trouble by
        // throwing, so the `true` only marks that it returned.
        return captureWork<bool>([&] {
            store->submit(report, {});
            return true;
        });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    m_reportNotice =
        outcome->value ? std::string(reportThanks) : describe(outcome->error, reportAction);
    emit changed();
}

void AskVarnelleModel::dismissReportNotice()
{
    if (!m_reportNotice)
        return;
    m_reportNotice.reset();
    emit changed();
}

void AskVarnelleModel::endChatSession()
{
    if (!m_sessionStarted)
        return;
    // The flag falls first, then the assistant is told. Messages stay in the list, though a new
    // session starts without them being passed to it.
    m_sessionStarted = false;
    if (m_deps.assistant)
        m_deps.assistant->endChat();
    emit changed();
}

} // namespace varnelle
