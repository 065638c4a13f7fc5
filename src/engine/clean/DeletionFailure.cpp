#include "engine/clean/DeletionFailure.h"

#include "core/text/PlainError.h"
#include "core/text/Plurals.h"
#include "platform/SystemError.h"

#include <cerrno>

namespace varnelle::DeletionFailure {

namespace {

constexpr std::string_view kAction = "delete it for good";

std::string quoted(const std::string& path)
{
    return "\u201c" + PlainError::escapedName(path) + "\u201d";
}

// Why `where` is still there, as the end of a sentence.
std::string reason(int error, const std::string& where, std::string_view device)
{
    switch (error) {
    case EXDEV:
        return quoted(where) + " is another disk mounted inside it, which Varnelle never deletes.";
    case EACCES:
    case EPERM:
        return "your " + std::string(device) + " won't let Varnelle delete " + quoted(where) +
               ", which belongs to the system or to another user, or is locked.";
    case EROFS:
        return "it is on a disk that can only be read.";
    case EBUSY:
    case ETXTBSY:
        return quoted(where) + " is in use. Quit the app that's using it and try again.";
    case ESTALE:
        return quoted(where) + " changed while it was being deleted.";
    default:
        return quoted(where) + " couldn't be deleted (" + platform::errnoText(error) + ").";
    }
}

} // namespace

std::string sentence(const platform::DeleteResult& result, std::string_view device)
{
    const int error = result.error ? result.error : EIO;
    if (result.entriesRemoved > 0)
        return "Varnelle deleted " + Plurals::count(result.entriesRemoved, "item") +
               " inside it for good. The rest is still there: " +
               reason(error, result.errorPath, device);
    // Nothing went. A disk mounted inside is no passing trouble that another try would mend.
    if (error == EXDEV)
        return "A disk is mounted inside it at " + quoted(result.errorPath) +
               ", so it was left in place. Nothing was deleted.";
    // Something else stood under its name when it was to go.
    if (error == ESTALE)
        return "It is no longer what was found, so it was left in place. Nothing was deleted.";
    return PlainError::describe(platform::errnoText(error), kAction, device);
}

} // namespace varnelle::DeletionFailure
