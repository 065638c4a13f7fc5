#pragma once

#include "cloud/CloudCredentials.h"
#include "cloud/CloudProviderModels.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

enum class CloudHTTPMethod { get, post };

struct CloudHTTPRequest {
    CloudHTTPMethod method = CloudHTTPMethod::get;
    std::string url;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
};

struct CloudHTTPResponse {
    // Header names are lower-cased, so "Retry-After" is found as "retry-after".
    CloudHTTPResponse(int status, const std::map<std::string, std::string>& headers,
                      std::string body);
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> header(const std::string& lowerName) const;
};

// Failures below HTTP.
class CloudHTTPError : public std::runtime_error {
public:
    enum class Kind { transient, other, offline };
    CloudHTTPError(Kind kind, std::string text)
        : std::runtime_error(text.empty() ? "offline" : text), m_kind(kind), m_text(std::move(text))
    {
    }
    Kind kind() const { return m_kind; }
    const std::string& text() const { return m_text; }

private:
    Kind m_kind;
    std::string m_text;
};

class CloudHTTPClient {
public:
    virtual ~CloudHTTPClient() = default;
    // Returns every answer the server gives, whatever its status; throws CloudHTTPError
    // below HTTP and CancellationError when `stop` is requested.
    virtual CloudHTTPResponse send(const CloudHTTPRequest& request, std::stop_token stop) = 0;
};

// Adds the bearer token and sends a request at most twice: once more, with a re-authorised
// token, after a 401.
class CloudAuthorizedTransport {
public:
    CloudAuthorizedTransport(std::shared_ptr<CloudHTTPClient> http,
                             std::shared_ptr<CloudAccessTokenProvider> tokens);

    CloudHTTPResponse send(const CloudHTTPRequest& request, std::stop_token stop) const;
    // Sends the request unchanged, without a bearer header.
    CloudHTTPResponse perform(const CloudHTTPRequest& request, std::stop_token stop) const;

private:
    CloudHTTPResponse sendOnce(CloudHTTPRequest request, const std::string& token,
                               std::stop_token stop) const;
    std::shared_ptr<CloudHTTPClient> m_http;
    std::shared_ptr<CloudAccessTokenProvider> m_tokens;
};

using CloudNow = std::function<std::chrono::system_clock::time_point()>;

namespace CloudRetryAfter {
// Seconds to wait from a Retry-After value (decimal seconds or an HTTP date), always finite;
// absent when missing or unreadable.
std::optional<double> seconds(const std::optional<std::string>& text,
                              std::chrono::system_clock::time_point now);
} // namespace CloudRetryAfter

namespace CloudStatusMapping {
std::string snippet(const std::string& body);
CloudProviderError error(const CloudHTTPResponse& response,
                         std::chrono::system_clock::time_point now);
} // namespace CloudStatusMapping

namespace CloudQuery {
std::string encode(const std::string& text);
std::string string(const std::vector<std::pair<std::string, std::string>>& pairs);
} // namespace CloudQuery

namespace CloudDates {
// An internet date-time with or without fractional seconds and with "Z" or an offset.
std::optional<std::chrono::system_clock::time_point> parse(const std::optional<std::string>& text);
} // namespace CloudDates

// Where an adapter sends its requests: https, a host, and a port only where the host does
// not listen on 443 (test servers).
struct CloudEndpoint {
    std::string host;
    std::optional<int> port;
    std::string origin() const;
};

} // namespace varnelle
