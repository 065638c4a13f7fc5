#pragma once

#include "cloud/CloudConfig.h"

#include <nlohmann/json.hpp>

#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// A path in the document database: collection, document, collection, document...
using DocumentPath = std::vector<std::string>;

struct StoredDocument {
    std::string id;
    // The document's fields in the service's typed form ({"stringValue": ...}).
    nlohmann::json fields;
};

// The hosted document database's REST interface. Each call blocks on a local event loop and
// carries the signed-in account's ID token. Every id is checked and every path segment
// percent-encoded before use.
class DocumentClient {
public:
    explicit DocumentClient(CloudConfig config) : m_config(std::move(config)) {}

    // Throws PlainLanguageError unless `id` is a usable document or collection id: not empty,
    // no "/", not "." or "..", not "__…__", at most 1,500 bytes.
    static void checkId(const std::string& id);

    // Replaces the whole document with `fields` (typed form).
    void write(const DocumentPath& document, const nlohmann::json& fields,
               const std::string& idToken, std::stop_token stop) const;
    // The newest `limit` documents of a collection by an integer field, largest first.
    std::vector<StoredDocument> newest(const DocumentPath& collection, const std::string& field,
                                       int limit, const std::string& idToken,
                                       std::stop_token stop) const;
    // The ids of every document of a collection.
    std::vector<std::string> ids(const DocumentPath& collection, const std::string& idToken,
                                 std::stop_token stop) const;
    void remove(const DocumentPath& document, const std::string& idToken,
                std::stop_token stop) const;

    // Typed values.
    static nlohmann::json string(const std::string& value) { return {{"stringValue", value}}; }
    static nlohmann::json integer(std::int64_t value)
    {
        return {{"integerValue", std::to_string(value)}};
    }
    // A string field, or nothing when absent or of another kind.
    static std::optional<std::string> stringField(const nlohmann::json& fields, const char* key);
    // An integer field (or a double with an exact integer value), or nothing.
    static std::optional<std::int64_t> integerField(const nlohmann::json& fields, const char* key);

    // Readers of what the service answers, on their own so any bytes can be tried on them;
    // what does not fit is passed over, never thrown.
    // A query's reply: its documents in order, each id the last (decoded) segment of its name.
    static std::vector<StoredDocument> documentsFromQuery(const nlohmann::json& reply);
    // One page of a listing: its document ids, and the next page's token ("" at the end).
    static std::vector<std::string> idsFromPage(const nlohmann::json& reply,
                                                std::string& nextPageToken);

private:
    QUrl urlOf(const DocumentPath& path, const QString& suffix = {}) const;
    nlohmann::json send(const QByteArray& verb, const QUrl& url, const nlohmann::json* body,
                        const std::string& idToken, std::stop_token stop) const;

    CloudConfig m_config;
};

} // namespace varnelle
