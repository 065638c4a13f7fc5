#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Where the theme choice is kept: a text under a settings key. The application hands the
// controller its settings store through this; tests use the in-memory one.
class ThemeChoiceStore {
public:
    virtual ~ThemeChoiceStore() = default;
    // The text stored under `key`, or nothing when absent or not a text.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual void setString(std::string_view key, const std::string& value) = 0;
};

class InMemoryThemeChoiceStore : public ThemeChoiceStore {
public:
    std::optional<std::string> string(std::string_view key) const override
    {
        const auto it = m_values.find(std::string(key));
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }
    void setString(std::string_view key, const std::string& value) override
    {
        m_values[std::string(key)] = value;
        ++writes;
    }
    int writes = 0;

private:
    std::map<std::string, std::string> m_values;
};

} // namespace varnelle
