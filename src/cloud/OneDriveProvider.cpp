/*
 * Turns the pages of a Graph delta listing into CloudPage values. listPage() takes its address
 * from start() or from the caller's cursor, sends it, and gives a 200 body to parse() and another
 * status to mapError(). The links that parse() puts into a page come back later as that cursor, so
 * graphURL() checks them twice: on receipt and again before use. The object itself keeps no
 * listing position; the caller holds it in the cursor.
 */
#include "cloud/OneDriveProvider.h"

#include "cloud/CloudJson.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace varnelle {

OneDriveProvider::OneDriveProvider(std::shared_ptr<CloudHTTPClient> http,
                                   std::shared_ptr<CloudAccessTokenProvider> tokens,
                                   CloudEndpoint graph, CloudNow now)
    : m_transport(std::move(http), std::move(tokens)), m_graph(std::move(graph)),
      m_now(std::move(now))
{
}

std::string OneDriveProvider::start() const
{
    return m_graph.origin() + kStartPathAndQuery;
}

// Applies the checks from the parsed address to the raw text and returns the link unchanged, so
// that its query reaches the service exactly as it was given.
std::optional<std::string> OneDriveProvider::graphURL(const std::string& link) const
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https")
        return std::nullopt;
    if (url.host().toStdString() != m_graph.host)
        return std::nullopt;
    // userInfo() is also empty when nothing stands before the "@", so the authority is searched
    // for the sign itself.
    if (!url.userInfo().isEmpty() || url.authority().contains('@'))
        return std::nullopt;
    // port() gives -1 when the link names no port. With no port set on the endpoint, a link that
    // spells out ":443" is therefore refused, although it means the same place.
    if (url.port() != m_graph.port.value_or(-1))
        return std::nullopt;
    // The link is sent as written, so its own text must name the Graph origin: a parser may
    // read an authority such as "host:" (an empty port) apart from how the link reads.
    const std::string origin = m_graph.origin();
    // Scheme and host ignore case, so the comparison does too. The cast is needed because
    // tolower() is undefined for negative char values.
    const auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    if (link.size() < origin.size() ||
        !std::equal(origin.begin(), origin.end(), link.begin(), sameLetter))
        return std::nullopt;
    if (link.size() > origin.size() &&
        std::string_view("/?#").find(link[origin.size()]) == std::string_view::npos)
        return std::nullopt;
    return link;
}

CloudPage OneDriveProvider::listPage(const std::optional<CloudCursor>& after, std::stop_token stop)
{
    CloudHTTPRequest request;
    request.method = CloudHTTPMethod::get;
    if (after) {
        // A stored cursor that is no Graph link is reported as expired before anything is sent,
        // the same error a 410 gives, so a caller has one case to handle.
        const auto url = graphURL(after->rawValue);
        if (!url)
            throw CloudProviderError::cursorExpired();
        request.url = *url;
    } else {
        request.url = start();
    }
    const auto response = m_transport.send(request, stop);
    if (response.status != 200)
        throw mapError(response);
    return parse(response.body);
}

CloudPage OneDriveProvider::parse(const std::string& body) const
{
    // With exceptions switched off, broken JSON yields a discarded value, which the check below
    // turns into the same DecodingError as a wrongly shaped body.
    const auto j = nlohmann::json::parse(body, nullptr, false);
    CloudPage page;
    std::optional<std::string> nextLink, deltaLink;
    try {
        if (j.is_discarded() || !j.is_object())
            throw DecodingError("not an object");
        nextLink = cloudjson::optString(j, "@odata.nextLink");
        deltaLink = cloudjson::optString(j, "@odata.deltaLink");
        if (const auto* values = cloudjson::optArray(j, "value")) {
            for (const auto& value : *values) {
                const auto id = cloudjson::requiredString(value, "id");
                const auto name = cloudjson::optString(value, "name");
                const auto size = cloudjson::optInt64(value, "size");
                const auto modified = cloudjson::optString(value, "lastModifiedDateTime");
                const auto* file = cloudjson::optObject(value, "file");
                // contains() must come first: operator[] on a const object is undefined for a
                // missing key. A key whose value is null counts as absent, here and for "deleted".
                const bool isFolder = value.contains("folder") && !value["folder"].is_null();
                const bool deleted = value.contains("deleted") && !value["deleted"].is_null();
                const auto* parent = cloudjson::optObject(value, "parentReference");
                std::optional<std::string> parentID, driveID, path, sha1, quickXor;
                if (parent) {
                    parentID = cloudjson::optString(*parent, "id");
                    driveID = cloudjson::optString(*parent, "driveId");
                    path = cloudjson::optString(*parent, "path");
                }
                if (file) {
                    if (const auto* hashes = cloudjson::optObject(*file, "hashes")) {
                        sha1 = cloudjson::optString(*hashes, "sha1Hash");
                        quickXor = cloudjson::optString(*hashes, "quickXorHash");
                    }
                }
                // A deleted entry becomes a removal that carries its id alone, and must not also
                // be added as an item.
                if (deleted) {
                    page.entries.emplace_back(CloudRemoval{id, std::nullopt});
                    continue;
                }
                CloudItem item;
                item.id = id;
                item.name = name.value_or("");
                item.parentID = parentID;
                item.path = path;
                item.driveID = driveID;
                item.isFolder = isFolder;
                if (!isFolder)
                    item.sizeBytes = size;
                item.modifiedAt = CloudDates::parse(modified);
                // The SHA-1 hash is preferred and quickXorHash fills in when there is none; an
                // entry with neither, such as one without "file", has no content hash.
                item.contentHash = sha1 ? sha1 : quickXor;
                page.entries.emplace_back(std::move(item));
            }
        }
    } catch (const DecodingError&) {
        throw CloudProviderError::malformedResponse("delta body did not decode");
    }
    // Checked now, so that a page never hands out a cursor that listPage() would refuse.
    if (nextLink && !graphURL(*nextLink))
        throw CloudProviderError::malformedResponse("nextLink is not a Graph link");
    // A page with no link gives no way to go on and no position to resume from, so it is an error
    // even if its entries decoded well.
    if (!nextLink && !deltaLink)
        throw CloudProviderError::malformedResponse(
            "delta page had neither nextLink nor deltaLink");
    if (deltaLink && !graphURL(*deltaLink))
        throw CloudProviderError::malformedResponse("deltaLink is not a Graph link");
    // Exactly one of the two cursors is set. If a body has both links, the next page wins, because
    // the listing is not finished yet; the delta link has still been checked.
    if (nextLink)
        page.next = CloudCursor{*nextLink};
    else
        page.settled = CloudCursor{*deltaLink};
    return page;
}

CloudProviderError OneDriveProvider::mapError(const CloudHTTPResponse& response) const
{
    // 410 means the service no longer accepts the position, so the listing has to begin again
    // without a cursor. Other statuses go through the shared mapping, which is given the current
    // time.
    if (response.status == 410)
        return CloudProviderError::cursorExpired();
    return CloudStatusMapping::error(response, m_now());
}

CloudRevocationOutcome OneDriveProvider::revoke(std::stop_token)
{
    return CloudRevocationOutcome::userMustRevoke(manualRevocationSteps(CloudProviderID::oneDrive));
}

} // namespace varnelle
