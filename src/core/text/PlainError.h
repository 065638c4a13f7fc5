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

// The error's own sentence (description() for errors people read, what() otherwise), with
// the device noun of AppConfig.
std::string describe(const std::exception& error, std::string_view action);

// One sentence for the error texts a clean returned, in order.
std::string removalFailure(const std::vector<std::string>& errors, std::string_view device);

} // namespace PlainError
} // namespace varnelle
