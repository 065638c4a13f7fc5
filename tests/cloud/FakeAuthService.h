#pragma once

#include "cloud/FakeHttpServer.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace varnelle::test {

// The authentication service's REST calls this application makes, with accounts in memory.
// Tokens name their account ("id-<uid>-<n>", "rt-<uid>"); an ID token listed in `stale` is
// refused for deletion as too old.
class FakeAuthService {
public:
    FakeAuthService();

    FakeHttpServer& server() { return m_server; }
    std::size_t accountCount() const { return m_accounts.size(); }
    std::set<std::string> stale;
    std::string lastTenant;
    std::vector<std::string> calls;

private:
    struct Account {
        std::string uid;
        std::string email;
        std::string password;
        std::string displayName;
    };

    FakeResponse handle(const FakeRequest& request);
    nlohmann::json session(const Account& account);
    static FakeResponse error(const std::string& message);
    const Account* byIdToken(const std::string& token) const;

    std::map<std::string, Account> m_accounts; // by uid
    int m_next = 0;
    FakeHttpServer m_server;
};

} // namespace varnelle::test
