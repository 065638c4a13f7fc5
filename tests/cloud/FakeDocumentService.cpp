/*
 * Stores, lists, queries and deletes JSON documents in a map keyed by decoded path, in reply to
 * REST calls. handle() strips the fixed database prefix, logs the call, compares the bearer token
 * with the uid in the path, and only then acts on the verb. Listing and querying both select
 * documents with isChildOf(), and queries are then ordered by atOf(). Tests may fill or read the
 * documents map directly.
 */
#include "cloud/FakeDocumentService.h"

#include <algorithm>

namespace varnelle::test {

namespace {

const QString prefix = QStringLiteral("/v1/projects/test-project/databases/(default)/documents/");

// Integers arrive as decimal strings, hence the stoll. A document without an integer "at" counts
// as 0 and so sorts after those with positive times.
std::int64_t atOf(const nlohmann::json& fields)
{
    if (!fields.contains("at") || !fields["at"].contains("integerValue"))
        return 0;
    return std::stoll(fields["at"]["integerValue"].get<std::string>());
}

// Direct children of a collection.
bool isChildOf(const std::string& path, const std::string& collection)
{
    // The second search starts just past the collection's slash: for quillory/u1/activity, the key
    // quillory/u1/activity/e1 passes, but quillory/u1/activity/e1/x/y has a further slash and is
    // left out.
    return path.starts_with(collection + "/") &&
           path.find('/', collection.size() + 1) == std::string::npos;
}

} // namespace

FakeDocumentService::FakeDocumentService()
    : m_server([this](const FakeRequest& request) { return handle(request); })
{
}

FakeResponse FakeDocumentService::handle(const FakeRequest& request)
{
    if (!request.path.startsWith(prefix))
        return {404, R"({"error":{"code":404,"status":"NOT_FOUND"}})"};
    std::string path = request.path.mid(prefix.size()).toStdString();
    calls.push_back(request.verb.toStdString() + " " + path);
    // quillory/{uid}/...
    const std::string owned = path.substr(0, path.find(':'));
    // The uid is the second segment. For quillory/u1:runQuery the suffix is already cut and no
    // second slash is found, so the oversized count makes substr run to the end and gives u1.
    const auto firstSlash = owned.find('/');
    const std::string uid =
        owned.substr(firstSlash + 1, owned.find('/', firstSlash + 1) - firstSlash - 1);
    if (!request.headers.value("authorization")
             .startsWith("Bearer id-" + QByteArray::fromStdString(uid) + "-"))
        return {403, R"({"error":{"code":403,"status":"PERMISSION_DENIED"}})"};
    const std::string name = "projects/test-project/databases/(default)/documents/";
    if (request.verb == "PATCH") {
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString());
        // Replaces the whole field set, so fields absent from the new body do not survive.
        documents[path] = body["fields"];
        return {200, QByteArray::fromStdString(
                         nlohmann::json{{"name", name + path}, {"fields", body["fields"]}}.dump())};
    }
    if (request.verb == "DELETE") {
        documents.erase(path);
        return {200, "{}"};
    }
    if (request.verb == "GET") {
        nlohmann::json list = nlohmann::json::array();
        // Listing returns names without fields, and an empty array when nothing matches.
        for (const auto& [key, fields] : documents)
            if (isChildOf(key, path))
                list.push_back({{"name", name + key}});
        return {200, QByteArray::fromStdString(nlohmann::json{{"documents", list}}.dump())};
    }
    if (request.verb == "POST" && path.ends_with(":runQuery")) {
        // 9 is the length of ":runQuery"; what remains is the parent document's path.
        const std::string parent = path.substr(0, path.size() - 9);
        const nlohmann::json query =
            nlohmann::json::parse(request.body.toStdString())["structuredQuery"];
        const std::string collection =
            parent + "/" + query["from"][0]["collectionId"].get<std::string>();
        std::vector<std::pair<std::string, nlohmann::json>> found;
        for (const auto& [key, fields] : documents)
            if (isChildOf(key, collection))
                found.emplace_back(key, fields);
        // Newest first, whatever order the query asks for; equal times keep the map's path order.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return atOf(a.second) > atOf(b.second);
        });
        found.resize(std::min<std::size_t>(found.size(), query["limit"].get<std::size_t>()));
        nlohmann::json reply = nlohmann::json::array();
        for (const auto& [key, fields] : found)
            reply.push_back({{"document", {{"name", name + key}, {"fields", fields}}},
                             {"readTime", "2026-01-01T00:00:00Z"}});
        // An empty result is still an array of one entry, which has a readTime but no document, so
        // clients must cope with entries lacking one.
        if (found.empty())
            reply.push_back({{"readTime", "2026-01-01T00:00:00Z"}});
        return {200, QByteArray::fromStdString(reply.dump())};
    }
    return {400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})"};
}

} // namespace varnelle::test
