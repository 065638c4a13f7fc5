#include "platform/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace varnelle::platform {
namespace {

// A library or a function that is not there is a failure the caller can put in a sentence
// (naming what was missing), never a crash or a stale answer from an earlier lookup.
TEST(LazyLibrary, FindsWhatIsThereAndNamesWhatIsNot)
{
    struct Case {
        const char* soname;
        const char* symbol;
        bool loads;
        bool finds;
        const char* failureNames; // a word the failure must carry, when there is one
    };
    const Case cases[] = {
        {"libc.so.6", "strlen", true, true, nullptr},
        {"libc.so.6", "varnelle_no_such_function", true, false, "varnelle_no_such_function"},
        {"libvarnelle-not-installed.so.0", "strlen", false, false,
         "libvarnelle-not-installed.so.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
        LazyLibrary library(c.soname);
        EXPECT_EQ(library.isLoaded(), c.loads);
        std::size_t (*found)(const char*) = nullptr;
        EXPECT_EQ(library.resolve(found, c.symbol), c.finds);
        EXPECT_EQ(found != nullptr, c.finds);
        if (c.finds)
            EXPECT_EQ(found("four"), 4u); // the real function, callable through its type
        if (c.failureNames)
            EXPECT_NE(library.failure().find(c.failureNames), std::string::npos)
                << library.failure();
        else
            EXPECT_TRUE(library.failure().empty()) << library.failure();
    }
}

} // namespace
} // namespace varnelle::platform
