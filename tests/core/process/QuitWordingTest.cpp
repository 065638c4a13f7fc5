/*
 * Fixes the exact sentences used when an app won't close, for one app, for a batch, and for the
 * count of processes still running. Texts are compared whole, so a change of wording or
 * punctuation has to be made here as well.
 */
#include "core/process/QuitWording.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace varnelle;

TEST(QuitWording, Texts)
{
    using namespace QuitWording;
    EXPECT_EQ(cannotVerifyMessage("Firefox"),
              "Varnelle asked Firefox to close but can't confirm that it did. Check whether it is "
              "still open.");
    EXPECT_EQ(forceRefusedMessage("Firefox", "Mac"),
              "Firefox is still running — your Mac wouldn't let Varnelle force it closed.");
    EXPECT_EQ(recoveryDialogMessage("Firefox", true, "Mac"),
              "Varnelle asked Firefox to quit, but it hasn't closed — it may be waiting on you to "
              "save something. Force Quit closes it immediately; anything unsaved will be lost.");
    EXPECT_EQ(recoveryDialogMessage("Firefox", false, "Mac"),
              "Firefox is still running. Your Mac wouldn't let Varnelle force it closed — this can "
              "happen with a system-protected process.");
    // The names are joined with commas, and their number picks "it" or "them".
    EXPECT_EQ(batchForceRefusedMessage({"Mail"}, "Mac"),
              "Mail still wouldn't close — your Mac refused to force it closed.");
    EXPECT_EQ(batchForceRefusedMessage({"Mail", "Notes"}, "Mac"),
              "Mail, Notes still wouldn't close — your Mac refused to force them closed.");
}

TEST(QuitWording, WhatIsLeftOfAnApp)
{
    // A single-process app, or one with nothing left running, gets an empty line. Otherwise the
    // counts choose the grammar: 1 of 4 takes "is" and leaves 4 - 1 = 3 others, while 2 of 3
    // leaves one, worded "the other has ended".
    const std::vector<std::tuple<int, int, std::string>> cases{
        {1, 1, ""},
        {0, 4, ""},
        {2, 2, "Both of its processes are still running."},
        {4, 4, "All 4 of its processes are still running."},
        {1, 4, "1 of its 4 processes is still running; the other 3 have ended."},
        {2, 3, "2 of its 3 processes are still running; the other has ended."},
    };
    for (const auto& [running, total, line] : cases)
        EXPECT_EQ(QuitWording::stillRunningSentence(running, total), line)
            << running << " of " << total;
}
