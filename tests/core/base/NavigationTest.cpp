/*
 * Checks how a request to open a page or run a tool reaches the part that serves it. Navigator
 * holds each request in a pending slot until an observer takes it and clears the slot, so a
 * request may be left before its observer exists. Shell and ToolsView stand in for those
 * observers, and a posted notification joins the same path through Shell. The remaining tests
 * cover the one-shot section slot and the order, removal and threading of notification delivery.
 */
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Navigator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <thread>

namespace varnelle {
namespace {

// The window shell's side of the requests: it owns the selected page.
struct Shell : QObject {
    Shell(Navigator& navigator, AppNotificationCenter& center) : navigator(navigator)
    {
        // The callback also gets the value pending at registration, which is how a late Shell
        // picks up an earlier request. The empty check covers registration with nothing pending
        // and keeps the clearing below from counting as a page change.
        navigator.observePendingSection(this, [this](std::optional<Section> s) {
            if (!s)
                return;
            selected = *s;
            ++pageChanges;
            // The member is meant here: the constructor parameter of the same name is not
            // captured.
            this->navigator.setPendingSection(std::nullopt);
        });
        center.observe(AppNotificationName::varnelleOpenSection, this,
                       [this](const AppNotification& n) {
                           // User info that names no section is dropped. A valid one goes through
                           // go, so it is consumed by the observer above like a direct request.
                           if (auto s = AppNotificationName::sectionFromUserInfo(n.userInfo))
                               this->navigator.go(*s);
                       });
    }
    Navigator& navigator;
    Section selected = Section::halvorn;
    // Counts consumed requests, including one for the page already selected.
    int pageChanges = 0;
};

// The tools screen's side: it may come into being after the request was left.
struct ToolsView : QObject {
    explicit ToolsView(Navigator& navigator)
    {
        navigator.observePendingToolID(this, [this, &navigator](std::optional<std::string> id) {
            if (!id)
                return;
            // Cleared before the id is looked at, so an unknown tool does not stay pending. The id
            // is the callback's own copy and survives the clearing.
            navigator.setPendingToolID(std::nullopt);
            if (*id == "empty-trash")
                started.push_back(*id);
        });
    }
    std::vector<std::string> started;
};

TEST(Navigator, ToolRequestSelectsToolsThenRunsTheToolOnce)
{
    AppNotificationCenter center;
    Navigator navigator;
    Shell shell(navigator, center);
    shell.selected = Section::cleanup;

    // Leaves two requests: Shell takes the section at once, while the tool id waits because
    // nothing observes it yet.
    navigator.run("empty-trash");
    EXPECT_EQ(shell.selected, Section::tools);
    EXPECT_EQ(navigator.pendingSection(), std::nullopt);
    ASSERT_EQ(navigator.pendingToolID(), "empty-trash");

    ToolsView tools(navigator); // appears only now, and still gets the request
    EXPECT_EQ(tools.started, std::vector<std::string>{"empty-trash"});
    EXPECT_EQ(navigator.pendingToolID(), std::nullopt);

    navigator.run("no-such-tool");
    EXPECT_EQ(shell.selected, Section::tools);
    EXPECT_EQ(tools.started.size(), 1u);
    EXPECT_EQ(navigator.pendingToolID(), std::nullopt);
}

TEST(Navigator, OnlyTheLastUnconsumedRequestCounts)
{
    AppNotificationCenter center;
    Navigator navigator;
    int willChange = 0;
    QObject::connect(&navigator, &Navigator::aboutToChange, [&] { ++willChange; });
    navigator.go(Section::cleanup);
    navigator.go(Section::clutter);
    navigator.presentDiskSpeed();
    // One signal for each of the three requests, although the second go replaces the first before
    // anyone has seen it.
    EXPECT_EQ(willChange, 3);
    Shell shell(navigator, center);
    EXPECT_EQ(shell.selected, Section::clutter);
    // Two go calls but one page change: only clutter was still pending. The disk speed request has
    // its own slot, which Shell leaves alone.
    EXPECT_EQ(shell.pageChanges, 1);
    EXPECT_TRUE(navigator.pendingDiskSpeed());

    navigator.go(Section::clutter); // already shown: consumed all the same
    EXPECT_EQ(navigator.pendingSection(), std::nullopt);
    EXPECT_EQ(shell.selected, Section::clutter);
}

TEST(Navigator, OpenSectionNotification)
{
    AppNotificationCenter center;
    Navigator navigator;
    Shell shell(navigator, center);
    // In turn: wrong letter case, no entry, a number in place of a name, and a misspelt key.
    const QVariantMap ignored[] = {
        {{"section", "Cleanup"}},
        {},
        {{"section", 3}},
        {{"sections", "cleanup"}},
    };
    for (const auto& info : ignored)
        center.post(AppNotificationName::varnelleOpenSection, info);
    EXPECT_EQ(shell.pageChanges, 0);
    center.post(AppNotificationName::varnelleOpenSection,
                AppNotificationName::openSectionUserInfo(Section::cleanup));
    EXPECT_EQ(shell.selected, Section::cleanup);
}

TEST(SectionHandOff, TakeEmptiesTheSlot)
{
    // The slot is reached without an object, so it outlasts this test; the takes leave it empty
    // for whatever runs next.
    SectionHandOff::setPending(Section::protection);
    EXPECT_EQ(SectionHandOff::pending(), Section::protection);
    EXPECT_EQ(SectionHandOff::take(), Section::protection);
    EXPECT_EQ(SectionHandOff::take(), std::nullopt);
}

TEST(AppNotificationCenter, ObserversRemovalAndContexts)
{
    AppNotificationCenter center;
    std::vector<std::string> calls;
    // Declared ahead of the first observer, which captures it by reference and reads it only
    // during the post, when the real token has been stored.
    AppNotificationCenter::Token second = 0;
    center.observe("varnelle.runScan", nullptr, [&](const AppNotification& n) {
        calls.push_back("first:" + n.name);
        center.remove(second); // removed during the post: not called by it
    });
    second = center.observe("varnelle.runScan", nullptr,
                            [&](const AppNotification&) { calls.push_back("second"); });
    // An empty name observes posts of every name, hence its two entries in the expected calls.
    center.observe("", nullptr,
                   [&](const AppNotification& n) { calls.push_back("all:" + n.name); });
    auto context = std::make_unique<QObject>();
    center.observe("varnelle.showIntro", context.get(),
                   [&](const AppNotification&) { calls.push_back("context"); });

    center.post("varnelle.runScan");
    // Destroying the context ends its observer, so the next post reaches only the catch-all.
    context.reset();
    center.post("varnelle.showIntro");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:varnelle.runScan", "all:varnelle.runScan",
                                               "all:varnelle.showIntro"}));
}

TEST(AppNotificationCenter, PostsFromWorkersArriveOnTheMainThread)
{
    AppNotificationCenter center;
    // A default id belongs to no thread, so the comparison below cannot pass unless the callback
    // ran.
    std::thread::id deliveredOn;
    QVariantMap received;
    center.observe("varnelle.protectionWatch.didMeasure", nullptr, [&](const AppNotification& n) {
        deliveredOn = std::this_thread::get_id();
        received = n.userInfo;
    });
    std::thread worker([&] {
        center.post("varnelle.protectionWatch.didMeasure", {{"score", 80}});
    });
    worker.join();
    // Still empty after the join: the post was queued, not delivered on the worker. It arrives
    // once this thread processes its events.
    EXPECT_TRUE(received.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(received.value("score").toInt(), 80);
}

} // namespace
} // namespace varnelle
