#pragma once

#include "cloud/FakeHttpServer.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace varnelle::test {

// The document database's REST calls this application makes, with documents in memory keyed
// by their decoded path below ".../documents/". Like the service's rules, a request under
// quillory/{uid} must carry an ID token of that account ("id-{uid}-...").
class FakeDocumentService {
public:
    FakeDocumentService();

    FakeHttpServer& server() { return m_server; }
    std::map<std::string, nlohmann::json> documents;
    std::vector<std::string> calls; // "VERB decoded-path"

private:
    FakeResponse handle(const FakeRequest& request);
    FakeHttpServer m_server;
};

} // namespace varnelle::test
