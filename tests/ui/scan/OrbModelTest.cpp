/*
 * Checks the orb's model without any widget: how a RunPhase or an OrbIntent becomes an OrbDisplay,
 * how two OrbStates become spoken news, and how the intent store and the metrics behave. A phase
 * stands for a whole-computer run and carries its own progress, while an intent is what a page
 * asks for in its section. Both end in the same display type, so the tests mostly feed tables of
 * inputs and compare its fields. The announcement tests pair such a display with the work under
 * way, since the words alone do not tell which operation is running.
 */
#include "ui/scan/OrbModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace varnelle {
namespace {

TEST(OrbModel, VerbRawValuesRoundTripExactly)
{
    // Reading a verb back from its label must give the same verb, so no two verbs in the list can
    // share a label.
    for (OrbVerb verb : kOrbVerbs)
        EXPECT_EQ(orbVerbFromRaw(orbVerbLabel(verb)), verb);
    // The match is exact, with no folding of case and no fallback verb: text that is no label
    // gives no value, and callers have to handle that.
    EXPECT_FALSE(orbVerbFromRaw("scan").has_value());
    EXPECT_FALSE(orbVerbFromRaw("").has_value());
    EXPECT_TRUE(isTerminal(OrbVerb::done));
    EXPECT_FALSE(isTerminal(OrbVerb::stop));
}

TEST(OrbModel, RunPhaseDisplays)
{
    struct Case {
        RunPhase phase;
        int ready;
        QString label;
        OrbVerb verb;
        // Empty when the phase has no progress to show, which is different from 0.0, a scan that
        // has just begun.
        std::optional<double> progress;
        bool readyBezel;
        // The spoken label and the spoken value are kept apart: a scan has its percentage in both,
        // a cleanup in the value alone.
        QString spoken;
        QString value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Progress is clamped to 0..1 and NaN counts as 0. The percentage is rounded to the nearest
    // whole number with halves going up: 0.125 is exactly 12.5 percent and is spoken as 13. The
    // ready rows differ in their count alone, as 1 takes "category" while 0 and 2 take
    // "categories".
    const Case cases[] = {
        {RunPhase::scanning(-0.2), 0, "Stop scan", OrbVerb::stop, 0.0, false,
         "Stop scanning, 0 percent", "0 percent"},
        {RunPhase::scanning(1.7), 0, "Stop scan", OrbVerb::stop, 1.0, false,
         "Stop scanning, 100 percent", "100 percent"},
        {RunPhase::scanning(0.125), 0, "Stop scan", OrbVerb::stop, 0.125, false,
         "Stop scanning, 13 percent", "13 percent"},
        {RunPhase::scanning(nan), 0, "Stop scan", OrbVerb::stop, 0.0, false,
         "Stop scanning, 0 percent", "0 percent"},
        {RunPhase::running(0.5), 0, "Stop cleanup", OrbVerb::stop, 0.5, true, "Stop", "50 percent"},
        {RunPhase::idle(), 3, "Scan", OrbVerb::scan, std::nullopt, false, "Start scan", ""},
        {RunPhase::ready(), 1, "Review safe items", OrbVerb::run, std::nullopt, true,
         "Review safe items in 1 category", ""},
        {RunPhase::ready(), 0, "Review safe items", OrbVerb::run, std::nullopt, true,
         "Review safe items in 0 categories", ""},
        {RunPhase::ready(), 2, "Review safe items", OrbVerb::run, std::nullopt, true,
         "Review safe items in 2 categories", ""},
        {RunPhase::done(), 0, "Done", OrbVerb::done, std::nullopt, true, "Done", ""},
    };
    for (const Case& c : cases) {
        // Names the row by its spoken text when a check fails.
        SCOPED_TRACE(c.spoken.toStdString());
        const OrbDisplay d = c.phase.display("Caption", c.ready);
        EXPECT_EQ(d.actionLabel, c.label);
        EXPECT_EQ(d.verb, c.verb);
        EXPECT_EQ(d.caption, "Caption");
        // Both sides are optionals, so this also fails when one has progress and the other has
        // none. A NaN that got through would fail too, as it equals nothing.
        EXPECT_EQ(d.progress, c.progress);
        EXPECT_EQ(d.usesReadyBezel, c.readyBezel);
        EXPECT_EQ(d.accessibilityLabel, c.spoken);
        EXPECT_EQ(d.accessibilityValue(), c.value);
        // These hold for the display of any phase in the table, Done included; an intent's display
        // differs on all three for its Done verb.
        EXPECT_TRUE(d.isEnabled && d.glows && d.claimsDefaultFocus);
        // The orb breathes when it has no progress to show, and a phase does so when it is not
        // busy; the two rules must agree for the phases here.
        EXPECT_EQ(d.breathes(), !c.progress.has_value());
        EXPECT_EQ(c.phase.breathes(), !c.phase.isBusy());
        // disabled() gives back a changed copy and leaves d as it was. The copy stops breathing
        // but keeps its label, so a reader still hears what the orb would do.
        EXPECT_FALSE(d.disabled().breathes());
        EXPECT_EQ(d.disabled().accessibilityLabel, d.accessibilityLabel);
    }
}

TEST(OrbModel, IntentDefaultLabels)
{
    struct Case {
        Section section;
        OrbVerb verb;
        const char* label;
    };
    // The default words depend on the section as well as the verb: "free" uninstalls in
    // applications but quits in performance, and a scan is named after what the section looks at,
    // with plain "Scan" for cleanup.
    const Case cases[] = {
        {Section::protection, OrbVerb::scan, "Check protection"},
        {Section::performance, OrbVerb::scan, "Refresh performance"},
        {Section::network, OrbVerb::scan, "Refresh network activity"},
        {Section::duskmap, OrbVerb::scan, "Analyze storage"},
        {Section::cloudCleanup, OrbVerb::scan, "Inspect local caches"},
        {Section::cleanup, OrbVerb::scan, "Scan"},
        {Section::cleanup, OrbVerb::clean, "Review selected items"},
        {Section::protection, OrbVerb::fix, "Resolve selected issues"},
        {Section::applications, OrbVerb::free, "Uninstall selected apps"},
        {Section::performance, OrbVerb::free, "Quit selected apps"},
        {Section::tools, OrbVerb::run, "Review safe items"},
        {Section::tools, OrbVerb::stop, "Stop scan"},
        {Section::tools, OrbVerb::done, "Done"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrbIntent::make(c.section, c.verb).actionLabel, c.label);
    // A label given by the caller replaces the default one, whatever the section and verb.
    EXPECT_EQ(OrbIntent::make(Section::cleanup, OrbVerb::clean, {}, true, true, "Mine").actionLabel,
              "Mine");
}

TEST(OrbModel, IntentDisplays)
{
    struct Case {
        OrbVerb verb;
        bool enabled, glows;
        QString caption;
        // What the display should say, as opposed to the flags above that the intent was made
        // with.
        bool wantEnabled, wantGlow, wantReady;
        QString spoken;
    };
    // The glow needs both flags: an orb that is not enabled does not glow even when asked to. Done
    // overrides them both and takes the ready bezel instead. The caption joins the spoken label
    // after a comma, and an empty one adds no comma.
    const Case cases[] = {
        {OrbVerb::clean, true, true, "", true, true, false, "Review selected items"},
        {OrbVerb::clean, true, true, "3 items", true, true, false,
         "Review selected items, 3 items"},
        {OrbVerb::clean, false, true, "", false, false, false, "Review selected items"},
        {OrbVerb::clean, true, false, "", true, false, false, "Review selected items"},
        {OrbVerb::done, true, true, "", false, false, true, "Done"},
    };
    for (const Case& c : cases) {
        const OrbDisplay d =
            OrbIntent::make(Section::cleanup, c.verb, c.caption, c.enabled, c.glows).display();
        EXPECT_EQ(d.isEnabled, c.wantEnabled);
        EXPECT_EQ(d.glows, c.wantGlow);
        EXPECT_EQ(d.usesReadyBezel, c.wantReady);
        EXPECT_EQ(d.accessibilityLabel, c.spoken);
        EXPECT_EQ(d.caption, c.caption);
        // An intent carries no progress and leaves the default focus alone, unlike the display of
        // a phase.
        EXPECT_FALSE(d.progress.has_value());
        EXPECT_FALSE(d.claimsDefaultFocus);
    }
}

TEST(OrbModel, IntentEqualityIgnoresTheActionOnly)
{
    const OrbIntent base = OrbIntent::make(Section::cleanup, OrbVerb::clean, "c", true, true);
    OrbIntent other = base;
    // An action that would end the program if it ran, so the comparison can neither call it nor
    // tell the intents apart by it.
    other.action = [] { std::abort(); };
    EXPECT_EQ(base, other);

    // Changes one field in a fresh copy of base, so each line below proves by itself that its
    // field takes part in the comparison.
    auto differ = [&](auto change) {
        OrbIntent i = base;
        change(i);
        return !(i == base);
    };
    EXPECT_TRUE(differ([](OrbIntent& i) { i.section = Section::clutter; }));
    EXPECT_TRUE(differ([](OrbIntent& i) { i.verb = OrbVerb::fix; }));
    EXPECT_TRUE(differ([](OrbIntent& i) { i.caption = "d"; }));
    EXPECT_TRUE(differ([](OrbIntent& i) { i.isEnabled = false; }));
    EXPECT_TRUE(differ([](OrbIntent& i) { i.glows = false; }));
    EXPECT_TRUE(differ([](OrbIntent& i) { i.actionLabel = "x"; }));
    EXPECT_TRUE(differ([](OrbIntent& i) { i.work = OrbWork::scan; }));
}

// What a reader hears of the orb's work: its start and its end as news, chosen from the
// operation (whatever the orb's words), and its progress at each quarter as progress, in
// words that are no button's label. Nothing else the orb does is told.
TEST(OrbModel, AnnouncementsFollowTheOperation)
{
    // The state as a run of the whole computer gives it: the work and the display both come from
    // the same phase, so they cannot disagree.
    const auto whole = [](RunPhase phase, int ready = 0, QString caption = {}) {
        return OrbState{phase.work(), phase.display(caption, ready)};
    };
    const OrbState idle = whole(RunPhase::idle());
    const auto outcome = [](const char* words) { return OrbNews{words, ReaderNews::outcome}; };
    const auto progress = [](const char* words) { return OrbNews{words, ReaderNews::progress}; };
    // A page's clean that ends in its celebration, labelled as a whole-computer cleanup would be.
    OrbIntent cleaning = OrbIntent::make(Section::cleanup, OrbVerb::stop, "1 GB being cleaned",
                                         true, true, QStringLiteral("Stop cleanup"));
    OrbIntent scanning = OrbIntent::make(Section::cleanup, OrbVerb::stop, "Stop scanning Cleanup",
                                         true, true, QStringLiteral("Stop scan"));
    // The scan and the clean are both made with the stop verb, so the work has to be set by hand
    // here; it is what makes this one count as a scan. The clean above keeps the work it was made
    // with, and its start and end are not announced.
    scanning.work = OrbWork::scan;
    const OrbIntent review = OrbIntent::make(Section::cleanup, OrbVerb::clean, "2 GB selected");
    const OrbIntent done = OrbIntent::make(Section::cleanup, OrbVerb::done, "1 GB moved");
    const auto page = [](const OrbIntent& i) { return OrbState{i.work, i.display()}; };

    // Each row is a step from one state to the next, and what is heard depends on both. From 0.3
    // to 0.45 no quarter is passed, from 0.45 to 0.5 one is, and a leap from 0.1 to 0.8 passes
    // three but is told once, with the present 80 percent. A scan that falls back to idle was
    // stopped; one that leads to an offer or to Done has finished, and the new label is read after
    // the news.
    const struct {
        const char* what;
        OrbState before, now;
        std::optional<OrbNews> heard;
    } cases[] = {
        {"a scan starts", idle, whole(RunPhase::scanning(0)), outcome("Scan started.")},
        {"within a quarter", whole(RunPhase::scanning(0.3)), whole(RunPhase::scanning(0.45)),
         std::nullopt},
        {"a quarter passed", whole(RunPhase::scanning(0.45)), whole(RunPhase::scanning(0.5)),
         progress("Scanning, 50 percent")},
        {"the scan ends", whole(RunPhase::scanning(1)), whole(RunPhase::ready(), 5),
         outcome("Scan finished. Review safe items in 5 categories")},
        {"the scan is stopped", whole(RunPhase::scanning(0.5)), idle, outcome("Scan stopped.")},
        {"a cleanup starts", whole(RunPhase::ready(), 2), whole(RunPhase::running(0)),
         outcome("Cleanup started.")},
        {"a cleanup goes on", whole(RunPhase::running(0.1)), whole(RunPhase::running(0.8)),
         progress("Cleaning up, 80 percent")},
        {"a cleanup ends", whole(RunPhase::running(1)), whole(RunPhase::done()),
         outcome("Cleanup finished. Done")},
        {"the scan ends with what it found beside the offer", whole(RunPhase::scanning(1)),
         whole(RunPhase::done(), 0, "Nothing to auto-clean"),
         outcome("Scan finished. Done. Nothing to auto-clean")},
        {"nothing runs", idle, whole(RunPhase::ready(), 3), std::nullopt},
        {"a page's scan starts", page(review), page(scanning), outcome("Scan started.")},
        {"a page's scan ends", page(scanning), page(review),
         outcome("Scan finished. Review selected items, 2 GB selected")},
        {"a page's clean starts", page(review), page(cleaning), std::nullopt},
        {"a page's clean ends", page(cleaning), page(done), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the words and the kind of news together, and an expected std::nullopt means
        // that silence is the right answer.
        EXPECT_EQ(orbAnnouncement(c.before, c.now), c.heard);
    }
}

// The orb's name leaves out the progress its label carries, so it stays the same while the
// work moves on; other labels are its name as they stand.
TEST(OrbModel, SpokenNameLeavesTheProgressOut)
{
    // The label here is "Stop scanning, 25 percent"; the name has to be the same at 25 and at 100
    // percent.
    EXPECT_EQ(orbSpokenName(RunPhase::scanning(0.25).display({}, 0)), "Stop scanning");
    EXPECT_EQ(orbSpokenName(RunPhase::scanning(1).display({}, 0)), "Stop scanning");
    EXPECT_EQ(orbSpokenName(RunPhase::ready().display({}, 1)), "Review safe items in 1 category");
    // A caption after a comma is not progress, so it stays: the name is not simply cut at the
    // first comma.
    EXPECT_EQ(orbSpokenName(OrbIntent::make(Section::cleanup, OrbVerb::clean, "2 GB").display()),
              "Review selected items, 2 GB");
}

TEST(OrbModel, StoreKeepsTheFirstOfEqualIntents)
{
    OrbIntentStore store;
    int changes = 0;
    QObject::connect(&store, &OrbIntentStore::intentChanged, [&] { ++changes; });
    // The two intents are equal apart from their actions, so these counters are the way to see
    // which of them the store kept.
    int first = 0, second = 0;
    EXPECT_TRUE(store.publish(OrbIntent::make(Section::cleanup, OrbVerb::clean, "a", true, true,
                                              std::nullopt, [&] { ++first; })));
    // An equal intent is refused: the first one stays with its action, and no change is signalled,
    // so a page may publish the same intent again without stirring its listeners.
    EXPECT_FALSE(store.publish(OrbIntent::make(Section::cleanup, OrbVerb::clean, "a", true, true,
                                               std::nullopt, [&] { ++second; })));
    store.intent(Section::cleanup)->action();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(changes, 1);

    // The caption differs, so this one replaces the stored intent of the section.
    EXPECT_TRUE(store.publish(OrbIntent::make(Section::cleanup, OrbVerb::clean, "b")));
    EXPECT_EQ(store.intent(Section::cleanup)->caption, "b");
    EXPECT_TRUE(store.withdraw(Section::cleanup));
    // Withdrawing a second time finds nothing and says so, without another signal.
    EXPECT_FALSE(store.withdraw(Section::cleanup));
    EXPECT_EQ(store.intent(Section::cleanup), nullptr);
    // Three real changes: the first publish, the new caption and the first withdrawal. The refused
    // publish and the second withdrawal add none.
    EXPECT_EQ(changes, 3);
}

TEST(OrbModel, Metrics)
{
    const OrbMetrics& d = OrbMetrics::desktop;
    const OrbMetrics& c = OrbMetrics::compact;
    EXPECT_DOUBLE_EQ(d.scale(), 1);
    EXPECT_DOUBLE_EQ(d.ringDiameter(), 120);
    EXPECT_DOUBLE_EQ(d.labelSize(), 17);
    EXPECT_DOUBLE_EQ(d.percentSize(), 11);
    EXPECT_DOUBLE_EQ(d.ringWidth(), 3);
    // A ratio that does not come out as a round decimal, hence the tolerance; the sizes are
    // compared as exact values.
    EXPECT_NEAR(c.scale(), 0.574, 0.001);
    EXPECT_DOUBLE_EQ(c.ringDiameter(), 69);
    // Text and ring shrink less than the scale: 17 x 0.574 is about 9.8 but the label is 13, the
    // percentage is 9 rather than 6.3 and the ring 2 rather than 1.7. The diameter does follow the
    // scale, 120 x 0.574 being about 69.
    EXPECT_DOUBLE_EQ(c.labelSize(), 13);
    EXPECT_DOUBLE_EQ(c.percentSize(), 9);
    EXPECT_DOUBLE_EQ(c.ringWidth(), 2);
}

} // namespace
} // namespace varnelle
