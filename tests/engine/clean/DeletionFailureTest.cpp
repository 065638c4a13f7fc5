/*
 * Compares, word for word, the sentence that DeletionFailure::sentence builds from a
 * platform::DeleteResult and a device name. One table drives the test: each row gives a count of
 * removed entries, an errno value and a path, which the loop copies into a fresh result. A count
 * above zero leads to the wording for a deletion that stopped partway, and zero to wording that
 * says nothing was deleted or changed. The errno value then decides the reason given.
 */
#include "engine/clean/DeletionFailure.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace varnelle;

TEST(DeletionFailure, APartialDeletionSaysWhatWentWhatIsLeftAndWhy)
{
    const struct {
        std::int64_t removed;
        int error;
        // Not every sentence quotes this path: the EROFS row and the EACCES row with nothing
        // removed expect text without it.
        const char* where;
        const char* sentence;
    } cases[] = {
        {30, EACCES, "cache/root-owned",
         "Varnelle deleted 30 items inside it for good. The rest is still there: your Mac won't "
         "let Varnelle delete \u201ccache/root-owned\u201d, which belongs to the system or to "
         "another user, or is locked."},
        {1, EPERM, "a/b",
         "Varnelle deleted 1 item inside it for good. The rest is still there: your Mac won't "
         "let Varnelle delete \u201ca/b\u201d, which belongs to the system or to another user, or "
         "is locked."},
        {2, EXDEV, "old/mnt",
         "Varnelle deleted 2 items inside it for good. The rest is still there: "
         "\u201cold/mnt\u201d "
         "is another disk mounted inside it, which Varnelle never deletes."},
        {3, EROFS, "x",
         "Varnelle deleted 3 items inside it for good. The rest is still there: it is on a disk "
         "that can only be read."},
        {4, EBUSY, "x",
         "Varnelle deleted 4 items inside it for good. The rest is still there: \u201cx\u201d is "
         "in use. Quit the app that's using it and try again."},
        // A name with a line feed stays on one line.
        {5, EIO, "bad\nname",
         "Varnelle deleted 5 items inside it for good. The rest is still there: "
         "\u201cbad\\nname\u201d couldn't be deleted (Input/output error)."},
        // Nothing went: a mount is no trouble that trying again would mend.
        {0, EXDEV, "old/deep/mnt",
         "A disk is mounted inside it at \u201cold/deep/mnt\u201d, so it was left in place. "
         "Nothing was deleted."},
        {0, EACCES, "x",
         "Your Mac is protecting some of this, so Varnelle couldn't delete it for good. Nothing "
         "was changed."},
    };
    for (const auto& c : cases) {
        platform::DeleteResult result;
        result.entriesRemoved = c.removed;
        result.error = c.error;
        result.errorPath = c.where;
        // EACCES and EXDEV each appear in two rows, so the errno printed on a failure does not
        // identify the row by itself; the compared sentences do.
        EXPECT_EQ(DeletionFailure::sentence(result, "Mac"), c.sentence) << c.error;
    }
}
