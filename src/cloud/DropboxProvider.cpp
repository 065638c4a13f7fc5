/*
 * Reads a Dropbox account's entries one page at a time and translates them into the
 * provider-neutral cloud model. A call without a cursor starts a recursive listing at the root,
 * and a call with one continues from it. parse turns the reply into files, folders and removals
 * and hands back the next cursor either as "more to fetch" or as "settled". The provider keeps no
 * cursor itself, so the caller must carry it from page to page; failed replies go through
 * mapError, which singles out a cursor that Dropbox has reset.
 */
#include "cloud/DropboxProvider.h"

#include "cloud/CloudJson.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace varnelle {

DropboxProvider::DropboxProvider(std::shared_ptr<CloudHTTPClient> http,
                                 std::shared_ptr<CloudAccessTokenProvider> tokens,
                                 CloudEndpoint api, std::optional<std::string> rootNamespaceID,
                                 int pageLimit, CloudNow now)
    : m_transport(std::move(http), std::move(tokens)), m_api(std::move(api)),
      m_rootNamespaceID(std::move(rootNamespaceID)), m_pageLimit(std::clamp(pageLimit, 1, 2000)),
      m_now(std::move(now))
{
}

// Builds every call as a POST: "/files/list_folder" becomes the origin plus
// "/2/files/list_folder". Without JSON neither a body nor a content type is set, which is how
// revoke calls an endpoint that takes no arguments.
CloudHTTPRequest DropboxProvider::request(const std::string& path,
                                          const std::optional<std::string>& json) const
{
    CloudHTTPRequest request;
    request.method = CloudHTTPMethod::post;
    request.url = m_api.origin() + "/2" + path;
    if (json) {
        request.headers["Content-Type"] = "application/json";
        request.body = *json;
    }
    if (m_rootNamespaceID) {
        // Written by the JSON writer, so a namespace text can never break out of its string
        // or of the header.
        request.headers["Dropbox-API-Path-Root"] =
            cloudjson::dumpCompact({{".tag", "root"}, {"root", *m_rootNamespaceID}});
    }
    return request;
}

CloudPage DropboxProvider::listPage(const std::optional<CloudCursor>& after, std::stop_token stop)
{
    std::string path;
    nlohmann::json body;
    if (after) {
        path = "/files/list_folder/continue";
        // Only the cursor is sent. It already stands for the path and options of the listing it
        // came from, so changes to the options below affect new listings and not ones continued
        // from a cursor.
        body = {{"cursor", after->rawValue}};
    } else {
        path = "/files/list_folder";
        // In this API the root is the empty string, not "/".
        body = {{"path", ""},
                {"recursive", true},
                {"include_deleted", false},
                {"include_mounted_folders", true},
                {"include_non_downloadable_files", true},
                {"limit", m_pageLimit}};
    }
    const auto response = m_transport.send(request(path, cloudjson::dumpCompact(body)), stop);
    if (response.status != 200)
        throw mapError(response);
    return parse(response.body);
}

namespace {

// Maps one entry. Nothing is returned for a tag other than file, folder or deleted, so a kind this
// code doesn't know is skipped and the rest of the page survives.
std::optional<CloudEntry> entryFrom(const nlohmann::json& entry)
{
    using namespace cloudjson;
    const auto tag = requiredString(entry, ".tag");
    const auto id = optString(entry, "id");
    const auto name = optString(entry, "name");
    const auto size = optInt64(entry, "size");
    const auto pathLower = optString(entry, "path_lower");
    const auto pathDisplay = optString(entry, "path_display");
    const auto serverModified = optString(entry, "server_modified");
    const auto clientModified = optString(entry, "client_modified");
    const auto contentHash = optString(entry, "content_hash");

    // A deleted entry is handled before the id check because Dropbox reports it by path alone. The
    // lower-case path is preferred, being the form that doesn't vary with how the name was typed;
    // the display path is the fallback.
    if (tag == "deleted")
        return CloudRemoval{std::nullopt, pathLower ? pathLower : pathDisplay};
    if (tag != "file" && tag != "folder")
        return std::nullopt;
    // A file or folder can't be tracked without its id, so this fails the page where an unknown
    // tag is only skipped.
    if (!id)
        throw CloudProviderError::malformedResponse("entry without an id");
    CloudItem item;
    item.id = *id;
    item.name = name.value_or("");
    item.path = pathDisplay;
    item.isFolder = tag == "folder";
    if (!item.isFolder)
        item.sizeBytes = size;
    // The server's time comes first because the client's is whatever the uploading device claimed.
    // A folder carries neither, so the parser is handed an empty value.
    item.modifiedAt = CloudDates::parse(serverModified ? serverModified : clientModified);
    item.contentHash = contentHash;
    return item;
}

} // namespace

CloudPage DropboxProvider::parse(const std::string& body)
{
    const auto j = nlohmann::json::parse(body, nullptr, false);
    std::optional<std::string> cursor;
    std::optional<bool> hasMore;
    std::vector<CloudEntry> entries;
    try {
        if (j.is_discarded() || !j.is_object())
            throw DecodingError("not an object");
        cursor = cloudjson::optString(j, "cursor");
        hasMore = cloudjson::optBool(j, "has_more");
        const auto* list = cloudjson::optArray(j, "entries");
        // A missing list is accepted as a page without entries, as long as the cursor below is
        // there.
        if (list) {
            // Every entry must read before any is mapped: a malformed one fails the page.
            for (const auto& entry : *list) {
                if (!entry.is_object() || !entry.contains(".tag"))
                    throw DecodingError("entry without a tag");
                cloudjson::requiredString(entry, ".tag");
                for (const char* key : {"id", "name", "path_lower", "path_display",
                                        "server_modified", "client_modified", "content_hash"})
                    cloudjson::optString(entry, key);
                cloudjson::optInt64(entry, "size");
            }
        }
        // Without a cursor the caller could neither fetch the next page nor follow later changes,
        // so the page is refused even if its entries are sound.
        if (!cursor || cursor->empty())
            throw CloudProviderError::malformedResponse("list_folder returned no cursor");
        if (list)
            for (const auto& entry : *list)
                if (auto mapped = entryFrom(entry))
                    entries.push_back(std::move(*mapped));
    } catch (const DecodingError&) {
        throw CloudProviderError::malformedResponse("list_folder body did not decode");
    }
    CloudPage page;
    page.entries = std::move(entries);
    // Exactly one of the two is set. With cursor "c1", has_more true gives next = "c1"; false or
    // missing gives settled = "c1", the point from which later changes are followed.
    if (hasMore.value_or(false))
        page.next = CloudCursor{*cursor};
    else
        page.settled = CloudCursor{*cursor};
    return page;
}

// A 409 whose body is {"error": {".tag": "reset"}} means the cursor is no longer valid and the
// listing has to start over. Any other 409, or one whose body doesn't parse, falls through to the
// general mapping by status.
CloudProviderError DropboxProvider::mapError(const CloudHTTPResponse& response) const
{
    if (response.status == 409) {
        const auto j = nlohmann::json::parse(response.body, nullptr, false);
        if (j.is_object() && j.contains("error") && j["error"].is_object() &&
            j["error"].contains(".tag") && j["error"][".tag"] == "reset")
            return CloudProviderError::cursorExpired();
    }
    return CloudStatusMapping::error(response, m_now());
}

// Uses the general mapping directly, since no cursor is involved. Any status but 200 throws, so a
// returned outcome means Dropbox confirmed the revocation.
CloudRevocationOutcome DropboxProvider::revoke(std::stop_token stop)
{
    const auto response = m_transport.send(request("/auth/token/revoke", std::nullopt), stop);
    if (response.status != 200)
        throw CloudStatusMapping::error(response, m_now());
    return CloudRevocationOutcome::revokedAtProvider();
}

} // namespace varnelle
