/*
 * Turns a health snapshot into indented JSON text. render() builds an nlohmann document, then
 * write() walks it recursively and appends to one string, with writeString() quoting keys and text
 * values. The layout differs from nlohmann's own dump in the space before the colon and the
 * escaped slashes, so only numbers, booleans and null go through dump(). Text that is not UTF-8
 * throws out of the walk, and render() then returns the fallback instead of partial output.
 */
#include "features/insights/SnapshotJSON.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace varnelle::SnapshotJSON {

namespace {

// Decoding replaces malformed bytes with U+FFFD, so encoding the result again gives different
// bytes; that mismatch is the test.
bool isValidUtf8(const std::string& text)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

void writeString(std::string& out, const std::string& text)
{
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the
        // control-character test below and index hex out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Appends at the current end of out: the caller has already indented the first line. At depth 1
// the members are indented by 4 spaces and the closing bracket by 2.
void write(std::string& out, const nlohmann::json& value, int depth)
{
    const std::string indent(std::size_t(depth) * 2, ' ');
    const std::string inner(std::size_t(depth + 1) * 2, ' ');
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Only values are checked; the keys are ASCII literals from render().
        if (!isValidUtf8(text))
            throw std::invalid_argument("not UTF-8");
        writeString(out, text);
    } else if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        // nlohmann's object keeps its keys sorted.
        for (const auto& [key, member] : value.items()) {
            // The comma goes before every member but the first, so none trails the last one.
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            writeString(out, key);
            out += " : ";
            write(out, member, depth + 1);
        }
        out += "\n" + indent + "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            write(out, element, depth + 1);
        }
        out += "\n" + indent + "]";
    } else {
        out += value.dump();
    }
}

template <typename T> nlohmann::json orNull(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

std::string render(const DeviceHealthSnapshot& snapshot)
{
    // Made an array explicitly, because a default json value is null and no recommendations must
    // give [].
    nlohmann::json facts = nlohmann::json::array();
    for (const auto& fact : snapshot.recommendations)
        facts.push_back({{"title", fact.title},
                         {"detail", fact.detail},
                         {"impactLabel", fact.impactLabel},
                         {"severity", fact.severity}});
    const nlohmann::json document = {
        {"hasScanned", snapshot.hasScanned},
        {"healthScore", orNull(snapshot.healthScore)},
        {"healthStatus", snapshot.healthStatus
                             ? nlohmann::json(std::string(rawValue(*snapshot.healthStatus)))
                             : nlohmann::json(nullptr)},
        {"reclaimableBytes", snapshot.reclaimableBytes},
        {"reclaimableItemCount", snapshot.reclaimableItemCount},
        {"securityFlaggedCount", snapshot.securityFlaggedCount},
        {"freeDiskBytes", orNull(snapshot.freeDiskBytes)},
        {"totalDiskBytes", orNull(snapshot.totalDiskBytes)},
        {"recommendations", facts},
    };
    // The partly written string is local to the try block and is dropped when write() throws.
    try {
        std::string out;
        write(out, document, 0);
        return out;
    } catch (const std::exception&) {
        return std::string(fallbackText);
    }
}

} // namespace varnelle::SnapshotJSON
