/*
 * Turns technical failure messages into sentences a person can act on. describe explains one
 * failed action, and removalFailure sums up a list of errors; both look for known phrases, and the
 * first group that matches decides the wording. itemLine puts an escaped name before a sentence;
 * lastCopyKeptSentence builds its notice that way, and removalFailure recognises the notice again
 * so as not to count it as a failure.
 */
#include "core/text/PlainError.h"

#include "core/access/PhotoDeletionOutcome.h"
#include "core/base/Errors.h"
#include "core/settings/AppConfig.h"
#include "core/text/LastCopyKept.h"

#include <QString>

#include <initializer_list>

namespace varnelle::PlainError {

namespace {

std::string lower(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

// Plain substring search that minds letter case, so callers with lower-cased text must pass
// small-letter keys.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> keys)
{
    for (auto key : keys)
        if (text.find(key) != std::string_view::npos)
            return true;
    return false;
}

// A read-only file system protects what it holds just as a refused permission does.
bool isPermission(std::string_view lowered)
{
    return containsAny(
        lowered, {"permission", "not permitted", "couldn't be moved", "read-only file system"});
}

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += ' ';
        out += part;
    }
    return out;
}

// Sums up the real failures by trying the narrowest advice first: open apps, then refused
// permission, then items in use, then a bare count.
std::string failuresOnly(const std::vector<std::string>& failures, std::string_view device)
{
    if (failures.empty())
        return "Some items couldn't be removed. They've been left exactly as they were.";
    const auto n = failures.size();

    std::vector<std::string> open;
    // Searches the entries before lower is applied, so letter case counts here and the sentences
    // keep their spelling for display.
    for (const auto& f : failures)
        if (f.find(" is open. Quit it first") != std::string::npos)
            open.push_back(f);
    // One or two such sentences are shown in full; from three on, only their count is.
    if (open.size() > 2)
        return std::to_string(open.size()) +
               " of these apps are open. Quit them first, then uninstall.";
    if (!open.empty())
        return join(open);

    const auto joined = lower(join(failures));
    if (isPermission(joined))
        return "Your " + std::string(device) + " wouldn't let Varnelle remove " +
               (n == 1 ? std::string("one of these") : std::to_string(n) + " of these") +
               ". Those items were left in place; successful removals are listed separately.";
    if (containsAny(joined, {"busy", "in use"}))
        return "Some of these are in use right now. Quit the app that's using them and try again.";
    return (n == 1 ? std::string("One item") : std::to_string(n) + " items") +
           " couldn't be removed. They've been left exactly as they were.";
}

} // namespace

std::string describe(std::string_view message, std::string_view action, std::string_view device)
{
    // The order of the tests matters when a message fits several: "Permission denied: device busy"
    // is reported as protection because that test runs first. Messages that fit none reach the
    // general sentence at the end.
    const auto m = lower(message);
    const std::string a(action);
    if (isPermission(m) || containsAny(m, {"denied"}))
        return "Your " + std::string(device) +
               " is protecting some of this, so Varnelle couldn't " + a + ". Nothing was changed.";
    if (containsAny(m, {"no such file", "doesn't exist", "does not exist"}))
        return "Some of this is already gone \u2014 Varnelle couldn't " + a +
               " because it isn't there any more.";
    if (containsAny(m, {"busy", "in use"}))
        return "Something is using this right now, so Varnelle couldn't " + a +
               ". Quit the app that's using it and try again.";
    if (containsAny(m, {"no space", "disk full"}))
        return "Your disk is too full for Varnelle to " + a +
               " safely. Free up a little space first.";
    if (containsAny(m, {"cancel"}))
        return "That was cancelled \u2014 nothing was changed.";
    if (containsAny(m, {"network", "internet", "offline", "connection"}))
        return "Varnelle couldn't " + a + " because it can't reach the internet right now.";
    return "Varnelle couldn't " + a + ". Nothing on your " + std::string(device) +
           " was changed \u2014 please try again.";
}

std::string text(const std::exception& error)
{
    // The cast sees the real type because error is a reference; other exceptions give their raw
    // what() text, which describe then matches against its phrases.
    if (const auto* plain = dynamic_cast<const PlainLanguageError*>(&error))
        return plain->description();
    return error.what();
}

std::string describe(const std::exception& error, std::string_view action)
{
    return describe(text(error), action, AppConfig::deviceNoun);
}

// Walks the UTF-8 bytes and writes visible escapes for control characters and line separators, so
// the result stays on one line. Other bytes, malformed ones included, are copied as they are.
std::string escapedName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            // Two hex digits, from the high and the low half of the byte: 0x1B becomes "\x1B".
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < name.size() &&
                   static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            // C1 controls, U+0080 to U+009F (NEL among them).
            const auto low = static_cast<unsigned char>(name[++i]);
            out += "\\u00";
            out += kHex[low >> 4];
            out += kHex[low & 0xF];
        } else if (c == 0xE2 && i + 2 < name.size() && name[i + 1] == '\x80' &&
                   (name[i + 2] == '\xA8' || name[i + 2] == '\xA9')) {
            out += name[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string itemLine(std::string_view name, std::string_view sentence)
{
    return escapedName(name) + ": " + std::string(sentence);
}

// Splits the entries into notices and failures, keeping the order within each, so that a notice
// never raises the failure count.
std::string removalFailure(const std::vector<std::string>& errors, std::string_view device)
{
    std::vector<std::string> notes;
    std::vector<std::string> failures;
    for (const auto& entry : errors)
        // A copy kept on purpose, or a photo the library had already let go, is no failure.
        (PhotoDeletionOutcome::isNotice(entry) || isLastCopyKeptSentence(entry) ? notes : failures)
            .push_back(entry);
    // An empty list of errors also comes here and gets the general sentence of failuresOnly.
    if (notes.empty())
        return failuresOnly(failures, device);
    if (failures.empty())
        return join(notes);
    return failuresOnly(failures, device) + " " + join(notes);
}

} // namespace varnelle::PlainError
