#pragma once

#include "core/base/Hashing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One tool the engine offers; `id` is also what runs it and what navigation names.
struct ToolAction {
    // The tool the application names itself: its Trash command and its cleanup notices.
    static constexpr std::string_view emptyTrashID = "empty-trash";

    std::string id;
    std::string title;
    std::string subtitle;
    std::string iconName;
    bool isDestructive = false;
    bool isAvailable = false;
    std::optional<std::int64_t> estimatedBytes;
    // Present when the tool has nothing to work on now, saying so ("Your Trash is already
    // empty."): such a tool is shown but not offered to run.
    std::optional<std::string> nothingToDo;

    bool operator==(const ToolAction&) const = default;

    // The lower-case verbs that turn a title into "<Verb> now".
    static const std::unordered_set<std::string>& leadingVerbs();

    // "Empty Trash" → "Empty now"; a title without a leading verb is its trimmed self; a
    // blank title gives "Run " and the title as it stands.
    std::string runLabel() const;
};

void to_json(nlohmann::json& j, const ToolAction& tool);
void from_json(const nlohmann::json& j, ToolAction& tool);

} // namespace varnelle

template <> struct std::hash<varnelle::ToolAction> {
    std::size_t operator()(const varnelle::ToolAction& t) const noexcept
    {
        return varnelle::hashAll(t.id, t.title, t.subtitle, t.iconName, t.isDestructive,
                                 t.isAvailable, t.estimatedBytes, t.nothingToDo);
    }
};
