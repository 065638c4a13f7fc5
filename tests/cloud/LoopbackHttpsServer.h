#pragma once

#include <QList>
#include <QSslCertificate>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnelle::test {

// A test certificate authority and a server certificate for 127.0.0.1 signed by it, made
// once per process with the openssl tool. Only clients told to trust `authority` accept it.
struct TestCertificates {
    QList<QSslCertificate> authority;
    QByteArray serverCertificate;
    QByteArray serverKey;
    std::filesystem::path authorityFile;
    static const TestCertificates& shared();
};

struct ReceivedRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

struct ServerReply {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
};

// An HTTPS/1.1 server on 127.0.0.1 with keep-alive, on a thread of its own. Every request is
// recorded and answered by the handler (called on the server's thread).
class LoopbackHttpsServer {
public:
    using Handler = std::function<ServerReply(const ReceivedRequest&)>;
    explicit LoopbackHttpsServer(Handler handler);
    ~LoopbackHttpsServer();

    int port() const { return m_port; }
    std::vector<ReceivedRequest> requests() const;
    size_t requestCount() const;

private:
    class Thread;
    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
    std::atomic<int> m_port{0};
    std::unique_ptr<Thread> m_thread;
    friend class Thread;
};

} // namespace varnelle::test
