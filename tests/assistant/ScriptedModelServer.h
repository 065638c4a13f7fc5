#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace varnelle::test {

// A chat-completions server on 127.0.0.1 that answers from a script, on a thread of its own so
// that a blocking client can be driven from the test's thread. It records every request.
class ScriptedModelServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        nlohmann::json json() const { return nlohmann::json::parse(body.begin(), body.end()); }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Never answers; the connection stays open until the client gives up.
        bool hang = false;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit ScriptedModelServer(Handler handler);
    ~ScriptedModelServer();
    ScriptedModelServer(const ScriptedModelServer&) = delete;
    ScriptedModelServer& operator=(const ScriptedModelServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/v1"
    std::string address() const;
    std::vector<Request> requests() const;
    // Only the chat requests, in order.
    std::vector<Request> chatRequests() const;

    // Answers in the API's shapes.
    static Response models(const std::vector<std::string>& ids);
    static Response answer(const std::string& content);
    static Response nullAnswer();
    static Response status(int code);
    static Response reply(int code, QByteArray body);
    static Response redirect(const std::string& location);

    // A server that lists `model` and answers every chat request with the next response of
    // `chat` (the last one repeating).
    static Handler serving(std::string model, std::vector<Response> chat);

private:
    class Worker;

    Handler m_handler;
    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

} // namespace varnelle::test
