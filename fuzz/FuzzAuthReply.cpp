// The hosted sign-in service's answers: a sign-in's session, the token endpoint's renewal, an
// account lookup, an error body's short code and an ID token's claims. A reply it cannot use is the
// service's own error; a session it returns names an account and a token, and expires within a day.
#include "FuzzInput.h"
#include "cloud/AuthRestClient.h"

#include <chrono>

using namespace varnelle;
using namespace varnelle::fuzz;

namespace {

void checkExpiry(std::chrono::system_clock::time_point before, const AuthSession& session)
{
    const auto after = std::chrono::system_clock::now();
    if (session.expiresAt < before || session.expiresAt > after + std::chrono::hours(24))
        __builtin_trap();
}

template <typename Read> void expectOnlyServiceErrors(Read read)
{
    try {
        read();
    } catch (const AuthServiceError&) {
        // The reply was refused as malformed: the expected outcome for most inputs.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = asText(data, size);
    const QByteArray body(text.data(), static_cast<qsizetype>(text.size()));
    const auto before = std::chrono::system_clock::now();

    // An ID token's claims: a sign-in's age is never negative nor beyond its limit.
    if (const auto age = AuthRestClient::signInAgeAtIssue(std::string(text));
        age && (age->count() < 0 || *age > AuthRestClient::signInAgeLimit))
        __builtin_trap();

    const auto code = AuthRestClient::serviceCodeOf(body);
    if (code.find_first_of(" :") != std::string::npos)
        __builtin_trap();
    expectOnlyServiceErrors([&] {
        const auto session = AuthRestClient::tokensFromReply(body);
        if (session.idToken.empty())
            __builtin_trap();
        checkExpiry(before, session);
    });

    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return 0;
    expectOnlyServiceErrors([&] {
        const auto session = AuthRestClient::sessionFromReply(json);
        if (session.user.id.empty() || session.idToken.empty())
            __builtin_trap();
        checkExpiry(before, session);
    });
    expectOnlyServiceErrors([&] {
        if (AuthRestClient::userFromLookup(json).id.empty())
            __builtin_trap();
    });
    return 0;
}
