/*
 * Talks to the document database over REST: it writes, queries, lists and deletes documents and
 * reads their typed fields. Each request takes its address from urlOf, which checks and encodes
 * the path, and goes through send, which adds the token, blocks for the reply and turns a refusal
 * into an error with plain wording. Replies then pass through static readers that skip whatever
 * has the wrong shape. The client keeps only its configuration, so the caller supplies the
 * account's ID token with every request.
 */
#include "cloud/DocumentClient.h"

#include "cloud/HttpExchange.h"
#include "core/base/Errors.h"

#include <QUrlQuery>

#include <charconv>
#include <cmath>
#include <set>

namespace varnelle {

namespace {

// Counted in bytes of the stored text, not in characters: an id of 751 two-byte UTF-8 letters is
// 1,502 bytes and is refused.
constexpr std::size_t maximumIdBytes = 1500;

// Cuts at the last slash before decoding, so an encoded slash inside the id can't move the cut:
// ".../documents/users/a%20b" gives "a b". Text without a slash is taken whole, and "" stays "".
std::string lastSegment(const std::string& name)
{
    const auto slash = name.rfind('/');
    const std::string raw = slash == std::string::npos ? name : name.substr(slash + 1);
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(raw)).toStdString();
}

// A text member of a reply object, or "" when it is missing or of another kind.
std::string textOf(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

void DocumentClient::checkId(const std::string& id)
{
    // The length test keeps the two pairs of underscores from overlapping: "___" both starts and
    // ends with "__" but isn't reserved, while "____" is.
    const bool reserved = id.size() >= 4 && id.starts_with("__") && id.ends_with("__");
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == ".." || reserved ||
        id.size() > maximumIdBytes)
        throw PlainLanguageError("This record has a name the activity service can't store.");
}

// Builds the address under the project's default database: the path {"users", "a b"} ends in
// "/documents/users/a%20b". An empty path gives the documents root, which newest uses as the
// parent of a top-level collection. Throws when a segment fails checkId, so a bad id is stopped
// before a request is sent.
QUrl DocumentClient::urlOf(const DocumentPath& path, const QString& suffix) const
{
    QByteArray encoded = "/v1/projects/" +
                         QUrl::toPercentEncoding(QString::fromStdString(m_config.project)) +
                         "/databases/(default)/documents";
    for (const std::string& segment : path) {
        checkId(segment);
        encoded += '/' + QUrl::toPercentEncoding(QString::fromStdString(segment));
    }
    QUrl url = m_config.documentsBase;
    // The path is already percent-encoded, so it must not be set in decoded mode, which would turn
    // each "%" into "%25". The suffix is joined without a slash or encoding because ":runQuery" is
    // a verb on the resource and not another segment.
    url.setPath(QString::fromLatin1(encoded) + suffix, QUrl::StrictMode);
    return url;
}

// Returns the parsed reply, or a discarded value when a successful answer isn't JSON. Callers must
// therefore check the kind before reading; documentsFromQuery and idsFromPage do so, and write and
// remove ignore the value.
nlohmann::json DocumentClient::send(const QByteArray& verb, const QUrl& url,
                                    const nlohmann::json* body, const std::string& idToken,
                                    std::stop_token stop) const
{
    HttpRequest request;
    request.verb = verb;
    // The substitute applies only when the emulator is configured and no token was given; a real
    // account's token is sent to the emulator unchanged.
    request.url = url;
    // The emulator takes its owner token in place of an account's.
    const std::string token = m_config.documentsEmulated && idToken.empty() ? "owner" : idToken;
    request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(token)}};
    if (body) {
        request.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.body = QByteArray::fromStdString(body->dump());
    }
    const HttpReply reply = sendBlocking(request, stop);
    const nlohmann::json parsed = nlohmann::json::parse(
        reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (!reply.ok()) {
        std::string code;
        if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object())
            code = parsed["error"].value("status", "");
        logRefusal("document service refused", reply.status, QByteArray::fromStdString(code));
        // These two statuses concern the sign-in and not the request, so the person is told to
        // sign in again instead of just to retry.
        if (reply.status == 401 || reply.status == 403)
            throw PlainLanguageError("The activity service didn't accept this sign-in. Sign out, "
                                     "sign back in, then try again.");
        throw PlainLanguageError("The activity service couldn't complete the request (error " +
                                 std::to_string(reply.status) + "). Try again.");
    }
    return parsed;
}

void DocumentClient::write(const DocumentPath& document, const nlohmann::json& fields,
                           const std::string& idToken, std::stop_token stop) const
{
    // Without an update mask the write replaces every field of the document.
    const nlohmann::json body = {{"fields", fields}};
    send("PATCH", urlOf(document), &body, idToken, stop);
}

std::vector<StoredDocument> DocumentClient::newest(const DocumentPath& collection,
                                                   const std::string& field, int limit,
                                                   const std::string& idToken,
                                                   std::stop_token stop) const
{
    // The guard on an empty path also protects the iterator arithmetic and back() below. A limit
    // of zero or less is answered with nothing, without asking the service.
    if (collection.empty() || limit <= 0)
        return {};
    // A query is posted to the parent document and names the collection in its body: {"users",
    // "u1", "events"} posts to "users/u1:runQuery" with "events" as collectionId. That last part
    // bypasses urlOf, so it needs its own checkId.
    DocumentPath parent(collection.begin(), collection.end() - 1);
    checkId(collection.back());
    const nlohmann::json body = {
        {"structuredQuery",
         {{"from", {{{"collectionId", collection.back()}}}},
          {"orderBy", {{{"field", {{"fieldPath", field}}}, {"direction", "DESCENDING"}}}},
          {"limit", limit}}}};
    return documentsFromQuery(send("POST", urlOf(parent, ":runQuery"), &body, idToken, stop));
}

std::vector<StoredDocument> DocumentClient::documentsFromQuery(const nlohmann::json& reply)
{
    std::vector<StoredDocument> documents;
    if (!reply.is_array())
        return documents;
    for (const nlohmann::json& entry : reply) {
        if (!entry.is_object())
            continue;
        // A query's stream can hold entries without a document, such as one that carries only a
        // read time, so their absence isn't an error.
        const auto document = entry.find("document");
        if (document == entry.end() || !document->is_object())
            continue;
        StoredDocument stored;
        stored.id = lastSegment(textOf(*document, "name"));
        const auto fields = document->find("fields");
        // Falls back to an empty object so that the field readers can look up keys without a check
        // of their own.
        stored.fields =
            fields != document->end() && fields->is_object() ? *fields : nlohmann::json::object();
        documents.push_back(std::move(stored));
    }
    return documents;
}

std::vector<std::string> DocumentClient::idsFromPage(const nlohmann::json& reply,
                                                     std::string& nextPageToken)
{
    std::vector<std::string> ids;
    // Cleared before the first return, so a malformed page ends the listing instead of leaving an
    // old token in the caller's variable.
    nextPageToken.clear();
    if (!reply.is_object())
        return ids;
    if (const auto documents = reply.find("documents");
        documents != reply.end() && documents->is_array())
        for (const nlohmann::json& document : *documents)
            if (document.is_object())
                ids.push_back(lastSegment(textOf(document, "name")));
    nextPageToken = textOf(reply, "nextPageToken");
    return ids;
}

// Collects the ids page by page. A failed page throws, and the ids gathered so far are dropped, so
// a caller never takes part of a listing for the whole.
std::vector<std::string> DocumentClient::ids(const DocumentPath& collection,
                                             const std::string& idToken, std::stop_token stop) const
{
    std::vector<std::string> result;
    std::string pageToken;
    std::set<std::string> seen;
    do {
        QUrl url = urlOf(collection);
        QUrlQuery query;
        query.addQueryItem("pageSize", "300");
        // Asks for names only, since the documents' contents would be sent and thrown away.
        query.addQueryItem("mask.fieldPaths", "__name__");
        if (!pageToken.empty())
            query.addQueryItem("pageToken", QString::fromStdString(pageToken));
        url.setQuery(query);
        const nlohmann::json reply = send("GET", url, nullptr, idToken, stop);
        std::string next;
        for (auto& id : idsFromPage(reply, next))
            result.push_back(std::move(id));
        // A service that hands back a page it was asked for already would be asked forever.
        pageToken = seen.insert(next).second ? next : std::string();
    } while (!pageToken.empty());
    return result;
}

void DocumentClient::remove(const DocumentPath& document, const std::string& idToken,
                            std::stop_token stop) const
{
    send("DELETE", urlOf(document), nullptr, idToken, stop);
}

// An empty string that is present comes back as "", which differs from nothing: {"stringValue":
// ""} gives "", and {"integerValue": "5"} gives nothing.
std::optional<std::string> DocumentClient::stringField(const nlohmann::json& fields,
                                                       const char* key)
{
    const auto field = fields.find(key);
    if (field == fields.end() || !field->is_object())
        return std::nullopt;
    const auto value = field->find("stringValue");
    if (value == field->end() || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> DocumentClient::integerField(const nlohmann::json& fields,
                                                         const char* key)
{
    const auto field = fields.find(key);
    if (field == fields.end() || !field->is_object())
        return std::nullopt;
    // The service sends 64-bit integers as text, because a JSON number may lose digits in other
    // readers. Once integerValue is present it decides the result, and doubleValue isn't tried
    // after it.
    if (const auto value = field->find("integerValue"); value != field->end()) {
        std::int64_t number = 0;
        if (value->is_string()) {
            const std::string text = value->get<std::string>();
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            // Both tests are needed: "42x" parses as 42 but stops before the end, and
            // "99999999999999999999" reaches the end with an out-of-range error. Either one gives
            // nothing.
            if (error == std::errc() && end == text.data() + text.size())
                return number;
        } else if (value->is_number_integer()) {
            return value->get<std::int64_t>();
        }
        return std::nullopt;
    }
    if (const auto value = field->find("doubleValue");
        value != field->end() && value->is_number()) {
        const double number = value->get<double>();
        // 3.0 gives 3 and 3.5 gives nothing. The bound lies just under 2^63, about 9.223e18,
        // because casting a double outside the range of int64 is undefined; infinity and NaN are
        // turned away first for the same reason.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace varnelle
