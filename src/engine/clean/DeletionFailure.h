#pragma once

#include "platform/FdDelete.h"

#include <string>
#include <string_view>

namespace varnelle {

// The sentence for a deletion for good that did not remove its whole entry. A deletion keeps
// going past what it cannot remove, so a failure may come after much was deleted: the sentence
// then says how much went, what is left and why, instead of claiming that nothing changed. A
// cause that trying again cannot mend (a disk mounted inside, a folder of the system's) is
// named as such.
namespace DeletionFailure {

// `result` is a deletion that failed (removed false); `device` is the device noun.
std::string sentence(const platform::DeleteResult& result, std::string_view device);

} // namespace DeletionFailure
} // namespace varnelle
