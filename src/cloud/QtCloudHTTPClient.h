#pragma once

#include "cloud/CloudHTTP.h"

#include <QList>
#include <QSslCertificate>
#include <QThread>

class QNetworkAccessManager;

namespace varnelle {

// The HTTP client over QtNetwork. One network manager lives on a thread of the client's own
// (so connections are reused across callers and threads); callers block until their answer
// arrives or their stop token fires. TLS is always verified: `extraCertificateAuthorities`
// adds authorities this client trusts on top of the system's (a test's own CA), it never
// switches verification off. No cookies, no cache, and no redirect is followed: a 3xx
// reaches the adapter as an unsuccessful status, so a bearer token never travels on.
class QtCloudHTTPClient : public CloudHTTPClient {
public:
    explicit QtCloudHTTPClient(double timeoutSeconds,
                               QList<QSslCertificate> extraCertificateAuthorities = {});
    ~QtCloudHTTPClient() override;
    QtCloudHTTPClient(const QtCloudHTTPClient&) = delete;
    QtCloudHTTPClient& operator=(const QtCloudHTTPClient&) = delete;

    CloudHTTPResponse send(const CloudHTTPRequest& request, std::stop_token stop) override;

    // Larger bodies end the request with CloudHTTPError::other.
    static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;

private:
    double m_timeoutSeconds;
    QList<QSslCertificate> m_extraCertificateAuthorities;
    QThread m_thread;
    QNetworkAccessManager* m_manager = nullptr;
};

} // namespace varnelle
