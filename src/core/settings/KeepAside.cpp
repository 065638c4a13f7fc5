/*
 * Copies a stored setting to a spare key by trying the typed readers until one accepts the value.
 */
#include "core/settings/KeepAside.h"

#include "core/settings/UserDefaults.h"

namespace varnelle {

std::optional<std::string> keepStoredValueAside(UserDefaults& d, const std::string& key)
{
    std::string target = key + ".unreadable";
    for (int n = 2; d.contains(target) && n < 1000; ++n)
        target = key + ".unreadable-" + std::to_string(n);
    // The integer reader must come before the double one, which accepts any number and would turn
    // 5 into 5.0. A value that every reader refuses, such as null, reaches the last branch and
    // gives none.
    if (auto v = d.data(key))
        d.setData(target, *v);
    else if (auto v = d.string(key))
        d.setString(target, *v);
    else if (auto v = d.array(key))
        d.setArray(target, *v);
    else if (auto v = d.dictionary(key))
        d.setDictionary(target, *v);
    else if (auto v = d.boolValue(key))
        d.setBool(target, *v);
    else if (auto v = d.integer(key))
        d.setInteger(target, *v);
    else if (auto v = d.doubleValue(key))
        d.setDouble(target, *v);
    else if (auto v = d.date(key))
        d.setDate(target, *v);
    else if (d.contains(key))
        return std::nullopt;
    return target;
}

} // namespace varnelle
