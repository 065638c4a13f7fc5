#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Turns a failure message into one sentence that names the action that failed and the
// device, by keyword classes that cover both the design's messages and Linux's strerror
// texts; and sums up the failures of a removal in one sentence.
namespace PlainError {

// `action` fits after "couldn't" ("move these items to the Trash"); `device` is the device noun.
std::string describe(std::string_view message, std::string_view action, std::string_view device);

// The error's own text: description() for errors written for people, what() otherwise.
std::string text(const std::exception& error);

// The error's own sentence (text() above), with the device noun of AppConfig.
std::string describe(const std::exception& error, std::string_view action);

// A name as one line of text: line feeds, tabs and every other control character (C0, DEL,
// C1, and the Unicode line and paragraph separators) shown escaped ("\n", "\x1B", "\u2028").
std::string escapedName(std::string_view name);

// One error line about one item: "<escaped name>: <sentence>".
std::string itemLine(std::string_view name, std::string_view sentence);

// One sentence for the error texts a clean returned, in order.
std::string removalFailure(const std::vector<std::string>& errors, std::string_view device);

} // namespace PlainError
} // namespace varnelle
