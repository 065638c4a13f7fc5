/*
 * Reads model ids and answer text out of JSON, with parse errors, absent keys and wrong types
 * turned into nullopt.
 */
#include "assistant/ModelServerReply.h"

#include <nlohmann/json.hpp>

namespace varnelle::ModelServerReply {

std::optional<std::vector<std::string>> servedModels(std::string_view body)
{
    try {
        const auto document = nlohmann::json::parse(body);
        std::vector<std::string> served;
        // One entry without a string id voids the whole list; {"data": []} gives an empty list,
        // not nullopt.
        for (const auto& model : document.at("data"))
            served.push_back(model.at("id").get<std::string>());
        return served;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> answerContent(std::string_view body)
{
    try {
        const auto document = nlohmann::json::parse(body);
        // An empty choices array makes at(0) throw, which ends in nullopt.
        const auto& content = document.at("choices").at(0).at("message").at("content");
        if (content.is_null())
            return std::string();
        return content.get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace varnelle::ModelServerReply
