/*
 * Implements an HTTPS server for tests on a thread of its own, along with the certificates it
 * presents, which come from the openssl tool. The constructor makes the certificates, starts the
 * thread and blocks on a promise until the port is known. The thread then runs a Qt event loop in
 * which each connection gathers decrypted bytes in its own buffer and answers every complete
 * request found there. A request is recorded under the mutex before its handler runs, so a client
 * that has its answer will also find its request in the list. Destruction stops the loop and joins
 * the thread.
 */
#include "LoopbackHttpsServer.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cctype>
#include <future>
#include <stdexcept>

namespace varnelle::test {

namespace {

// Waits up to 60 seconds, and turns a failed run into an exception that carries openssl's own
// error output.
void run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.start("openssl", arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + openssl.readAllStandardError().toStdString());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

const TestCertificates& TestCertificates::shared()
{
    // Initialisation of a local static runs once even when threads race for it. If it throws, the
    // next call tries again.
    static const TestCertificates certificates = [] {
        // Static so that the directory outlives this lambda; `authorityFile` points into it and is
        // read by clients later.
        static QTemporaryDir dir;
        const auto path = [&](const char* name) { return dir.filePath(name); };
        QFile ext(path("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        // Clients match the address against subjectAltName, so the IP has to be listed there. By
        // default `x509 -req` takes no extensions from the signing request, which is why they are
        // passed in a file.
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        // Closing flushes the text to disk before openssl reads it.
        ext.close();
        // The order matters: the authority's key and certificate, then the server's key and
        // signing request, then the signature, which reads files from both earlier steps.
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj",
             "/CN=Varnelle Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
        run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"});
        run({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
             path("ca.key"), "-CAcreateserial", "-out", path("server.pem"), "-days", "2",
             "-extfile", path("ext.cnf")});
        TestCertificates c;
        c.authority = QSslCertificate::fromData(readAll(path("ca.pem")), QSsl::Pem);
        c.serverCertificate = readAll(path("server.pem"));
        c.serverKey = readAll(path("server.key"));
        c.authorityFile = path("ca.pem").toStdString();
        return c;
    }();
    return certificates;
}

namespace {

// Replaces the plain sockets QTcpServer would create with QSslSocket, and passes each one to the
// callback instead of the queue of pending connections.
class Server : public QTcpServer {
public:
    explicit Server(std::function<void(QSslSocket*)> accepted) : m_accepted(std::move(accepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The server is the parent, so sockets still open when run() ends are deleted with it, on
        // their own thread.
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_accepted(socket);
    }

private:
    std::function<void(QSslSocket*)> m_accepted;
};

} // namespace

// Keeps the records and the handler in the owner, which therefore has to outlive run(); the
// owner's destructor ensures this by waiting.
class LoopbackHttpsServer::Thread : public QThread {
public:
    Thread(LoopbackHttpsServer* owner, std::promise<int> ready)
        : m_owner(owner), m_ready(std::move(ready))
    {
    }

protected:
    void run() override
    {
        const auto& certificates = TestCertificates::shared();
        const QSslCertificate certificate(certificates.serverCertificate, QSsl::Pem);
        const QSslKey key(certificates.serverKey, QSsl::Ec, QSsl::Pem);
        // Created inside run() so that the server and its sockets belong to this thread and get
        // their events from its loop.
        Server server([&](QSslSocket* socket) {
            socket->setLocalCertificate(certificate);
            socket->setPrivateKey(key);
            // One buffer per connection, kept alive by the readyRead lambda, since a request may
            // arrive over several reads.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::readyRead, socket,
                             [this, socket, buffer] { serve(socket, *buffer); });
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            // Comes last because the handshake needs the certificate and key already set.
            socket->startServerEncryption();
        });
        // Port 0 lets the system pick a free port, so servers can run side by side.
        server.listen(QHostAddress::LocalHost, 0);
        // Set only after listen(), when the port is known. This releases the constructor.
        m_ready.set_value(server.serverPort());
        exec();
    }

private:
    void serve(QSslSocket* socket, QByteArray& buffer)
    {
        buffer += socket->readAll();
        // One read may hold several requests, so the loop goes on until what is left is
        // incomplete.
        for (;;) {
            const auto end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const auto head = buffer.left(end).toStdString();
            ReceivedRequest request;
            size_t lineEnd = head.find("\r\n");
            const auto requestLine = head.substr(0, lineEnd);
            const auto space1 = requestLine.find(' ');
            const auto space2 = requestLine.find(' ', space1 + 1);
            request.method = requestLine.substr(0, space1);
            // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so four characters are taken from
            // index 4: "/a?b".
            request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
            // With no header lines there is no line break to step over, and the header loop is
            // skipped.
            size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (at < head.size()) {
                auto next = head.find("\r\n", at);
                if (next == std::string::npos)
                    next = head.size();
                const auto line = head.substr(at, next - at);
                const auto colon = line.find(':');
                if (colon != std::string::npos) {
                    auto value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.erase(0, 1);
                    // When a name is repeated, the later value replaces the earlier one.
                    request.headers[lower(line.substr(0, colon))] = value;
                }
                at = next + 2;
            }
            size_t length = 0;
            if (const auto it = request.headers.find("content-length"); it != request.headers.end())
                length = std::stoul(it->second);
            // The 4 is the blank line's length. If the body is not all here, the buffer stays
            // untouched and the head is parsed again on the next read.
            if (size_t(buffer.size()) < size_t(end) + 4 + length)
                return;
            request.body = buffer.mid(end + 4, qsizetype(length)).toStdString();
            // Removes just this request, leaving the start of the next one in place.
            buffer.remove(0, end + 4 + qsizetype(length));

            {
                // The lock ends before the handler is called, so a handler may itself call
                // requests() without a deadlock.
                std::lock_guard lock(m_owner->m_mutex);
                m_owner->m_requests.push_back(request);
            }
            const auto reply = m_owner->m_handler(request);
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
            for (const auto& [name, value] : reply.headers)
                out += name + ": " + value + "\r\n";
            // The connection stays open, so the length is what tells the client where the body
            // ends.
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            out += "Connection: keep-alive\r\n\r\n";
            out += reply.body;
            socket->write(out.data(), qint64(out.size()));
        }
    }

    LoopbackHttpsServer* m_owner;
    std::promise<int> m_ready;
};

LoopbackHttpsServer::LoopbackHttpsServer(Handler handler) : m_handler(std::move(handler))
{
    TestCertificates::shared(); // made on the calling thread, before the server needs them
    std::promise<int> ready;
    // Taken before the promise is moved into the thread.
    auto port = ready.get_future();
    m_thread = std::make_unique<Thread>(this, std::move(ready));
    m_thread->start();
    m_port = port.get();
}

LoopbackHttpsServer::~LoopbackHttpsServer()
{
    m_thread->quit();
    // After this no handler call can still be running, so the members it uses may be destroyed.
    m_thread->wait();
}

std::vector<ReceivedRequest> LoopbackHttpsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Copied under the lock, so the caller can walk the list while the server adds to it.
    return m_requests;
}

size_t LoopbackHttpsServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

} // namespace varnelle::test
