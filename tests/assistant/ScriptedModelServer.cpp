/*
 * Plays a scripted HTTP/1.1 model server for tests. A Worker living on m_thread owns the listening
 * socket and the connections, while the test's thread shares m_requests with it under m_mutex.
 * Bytes from a client gather in a buffer of their connection until one request is whole; it is
 * then recorded, passed to the handler and answered. The static functions build handlers and
 * replies and need no running server.
 */
#include "assistant/ScriptedModelServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>

namespace varnelle::test {

class ScriptedModelServer::Worker : public QObject {
public:
    explicit Worker(ScriptedModelServer& owner) : m_owner(owner)
    {
        // No port is given, so the system picks a free one, which port() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket,
                        [this, socket, buffer] { read(socket, *buffer); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void read(QTcpSocket* socket, QByteArray& buffer)
    {
        // TCP may split a request anywhere, so bytes are kept until the blank line and then the
        // announced body have arrived. Returning early just waits for the next readyRead.
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        qsizetype length = 0;
        // The header name with its colon is 15 characters, so "Content-Length: 12" leaves " 12",
        // trimmed to 12. Without that header the length stays 0 and the request ends at the blank
        // line.
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request{first.value(0), first.value(1), buffer.mid(headerEnd + 4, length)};
        buffer.clear();
        {
            // Recorded before the answer goes out, so a client holding its reply finds its request
            // in requests(). The lock ends before the handler runs, which lets a handler call
            // requests() itself.
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_requests.push_back(request);
        }
        const Response response = m_owner.m_handler(request);
        if (response.hang)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        out += "Content-Type: application/json\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        out += response.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    ScriptedModelServer& m_owner;
    QTcpServer m_server;
};

ScriptedModelServer::ScriptedModelServer(Handler handler) : m_handler(std::move(handler))
{
    std::promise<quint16> ready;
    auto port = ready.get_future();
    Worker* worker = nullptr;
    // With no context object the lambda runs on the new thread, so the Worker and its sockets
    // belong to that thread's event loop. The locals it captures by reference stay alive because
    // the constructor waits for the port.
    QObject::connect(&m_thread, &QThread::started, [&] {
        worker = new Worker(*this);
        ready.set_value(worker->port());
    });
    m_thread.start();
    m_port = port.get();
    m_worker = worker;
}

ScriptedModelServer::~ScriptedModelServer()
{
    // The sockets must be destroyed on their own thread, so the deletion is queued there and
    // waited for. It comes before quit() because it needs the event loop still running.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

std::string ScriptedModelServer::address() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/v1";
}

std::vector<ScriptedModelServer::Request> ScriptedModelServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<ScriptedModelServer::Request> ScriptedModelServer::chatRequests() const
{
    std::vector<Request> chat;
    for (auto& request : requests())
        if (request.path.endsWith("/chat/completions"))
            chat.push_back(request);
    return chat;
}

ScriptedModelServer::Response ScriptedModelServer::models(const std::vector<std::string>& ids)
{
    // An explicit array keeps "data" as [] when ids is empty, instead of null.
    nlohmann::json data = nlohmann::json::array();
    for (const auto& id : ids)
        data.push_back({{"id", id}, {"object", "model"}});
    return reply(
        200, QByteArray::fromStdString(nlohmann::json{{"object", "list"}, {"data", data}}.dump()));
}

ScriptedModelServer::Response ScriptedModelServer::answer(const std::string& content)
{
    const nlohmann::json body = {
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
    return reply(200, QByteArray::fromStdString(body.dump()));
}

ScriptedModelServer::Response ScriptedModelServer::nullAnswer()
{
    const nlohmann::json body = {
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", nullptr}}}}}}};
    return reply(200, QByteArray::fromStdString(body.dump()));
}

ScriptedModelServer::Response ScriptedModelServer::status(int code)
{
    return reply(code, R"({"error":{"message":"scripted failure"}})");
}

ScriptedModelServer::Response ScriptedModelServer::redirect(const std::string& location)
{
    Response response = reply(302, {});
    response.headers.append({"Location", QByteArray::fromStdString(location)});
    return response;
}

ScriptedModelServer::Response ScriptedModelServer::reply(int code, QByteArray body)
{
    Response response;
    response.status = code;
    response.body = std::move(body);
    return response;
}

ScriptedModelServer::Handler ScriptedModelServer::serving(std::string model,
                                                          std::vector<Response> chat)
{
    // Copies of the handler share this counter, so they all advance one script.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [model, chat, next](const Request& request) -> Response {
        if (request.path.endsWith("/models"))
            return models({model});
        const std::size_t i = next->fetch_add(1);
        // With two responses the calls get 0, 1, 1 and so on. The list must not be empty: size() -
        // 1 would wrap round and at() would throw.
        return chat.at(std::min(i, chat.size() - 1));
    };
}

} // namespace varnelle::test
