/*
 * Pins down how running processes are judged stale, grouped and described, using made-up processes
 * measured against one fixed instant. Sample command lines and a small builder feed the tests,
 * which go from the verdict on a single process, through daemon names found in command lines, to
 * groups sorted by memory. One test carries a store of name verdicts through a series of changing
 * listings and compares each result with a fresh computation. The remaining tests cover the values
 * a group derives from its instances, the reason texts and the formatting of run times.
 */
#include "monitor/StaleProcessClassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace varnelle;
using namespace std::chrono_literals;

namespace {

// A fixed instant, 20,000 days past the clock's epoch. Ages are subtracted from it and it is
// passed in as the current time, so results don't depend on when the tests run.
const Date now = Date(std::chrono::hours(24 * 20000));

// Takes an age rather than a start time, so a test can say 5h and get a start five hours before
// the fixed instant. Background defaults to true because the long-running rule passes over
// foreground processes.
RunningProcess process(std::int32_t pid, std::string name, std::int64_t memory,
                       std::optional<std::string> commandLine = std::nullopt,
                       std::optional<std::chrono::seconds> age = std::nullopt,
                       bool background = true)
{
    RunningProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.memoryBytes = memory;
    p.commandLine = std::move(commandLine);
    // Without an age the start time stays unset, which stands for a process whose run time is
    // unknown.
    if (age)
        p.startedAt = now - *age;
    p.isBackground = background;
    p.isTerminable = true;
    return p;
}

// Command lines as /proc/<pid>/cmdline gives them on Debian, arguments joined with spaces.
const std::string gradleDaemon =
    "/usr/lib/jvm/java-17-openjdk-amd64/bin/java --add-opens=java.base/java.util=ALL-UNNAMED "
    "--add-opens=java.base/java.lang=ALL-UNNAMED -XX:MaxMetaspaceSize=384m "
    "-XX:+HeapDumpOnOutOfMemoryError -Xms256m -Xmx512m -Dfile.encoding=UTF-8 "
    "-Duser.country=GB -Duser.language=en -Duser.variant -cp "
    "/home/ada/.gradle/wrapper/dists/gradle-8.5-bin/5t9huq95ubn472n8rpzujfbqh/gradle-8.5/lib/"
    "gradle-launcher-8.5.jar org.gradle.launcher.daemon.bootstrap.GradleDaemon 8.5";
// Runs under the same java program as the Gradle daemon, so only the main class in the arguments
// tells the two apart.
const std::string kotlinDaemon =
    "/usr/lib/jvm/java-17-openjdk-amd64/bin/java -cp "
    "/home/ada/.gradle/caches/modules-2/files-2.1/org.jetbrains.kotlin/"
    "kotlin-compiler-embeddable/1.9.22/kotlin-compiler-embeddable-1.9.22.jar "
    "-Djava.awt.headless=true -D$java.rmi.server.hostname=127.0.0.1 -Xmx2g "
    "-XX:+UseParallelGC org.jetbrains.kotlin.daemon.KotlinCompileDaemon --daemon-runFilesPath "
    "/home/ada/.local/share/kotlin/daemon --daemon-autoshutdownIdleSeconds=7200";
// A long-lived java process that is not a build daemon: it must get no daemon name, and becomes
// stale only through its age together with memory pressure.
const std::string jdtls =
    "/usr/lib/jvm/java-17-openjdk-amd64/bin/java "
    "-Declipse.application=org.eclipse.jdt.ls.core.id1 -Xmx1G -jar "
    "/home/ada/.local/share/nvim/mason/packages/jdtls/plugins/"
    "org.eclipse.equinox.launcher_1.6.700.v20231214-2017.jar -configuration "
    "/home/ada/.local/share/nvim/mason/packages/jdtls/config_linux -data /home/ada/.cache/jdtls";
const std::string metro =
    "node /home/ada/src/shop/node_modules/.bin/react-native start --port 8081";
const std::string metroViaCli =
    "node /home/ada/src/shop/node_modules/@react-native-community/cli/build/bin.js start";
// The same script as the Metro command line but with another subcommand, so matching on the
// react-native path alone would wrongly report it.
const std::string runAndroid = "node /home/ada/src/shop/node_modules/.bin/react-native run-android";
const std::string tsServer =
    "/usr/bin/node /home/ada/.vscode-server/bin/8b3775030ed1a69b13e4f4c628c612102e30a681/"
    "extensions/node_modules/typescript/lib/tsserver.js --serverMode partialSemantic";

} // namespace

TEST(StaleProcessClassifier, ClassifiesLinuxProcesses)
{
    // The fields before the last follow the order of classify's arguments. An empty expected value
    // means the process is not stale.
    struct Case {
        std::string name;
        std::optional<std::string> commandLine;
        // Seconds. An empty value means the age is unknown, and such a process never counts as
        // long-running, even under critical pressure with swap in use.
        std::optional<double> elapsed;
        bool background;
        MemoryPressure pressure;
        // Swap in use counts as pressure by itself: at normal pressure the four-hour-old jdtls is
        // left alone with 0 and reported with 1. An empty value adds nothing, but doesn't cancel a
        // raised pressure level.
        std::optional<std::int64_t> swap;
        std::optional<StaleReason> expected;
    };
    using R = StaleReason;
    const auto normal = MemoryPressure::normal;
    // The rows around 14,400 s fix the long-running limit at four hours inclusive: 14,399 s is not
    // stale even at critical pressure, while 14,400 s is once swap is in use. Emulators and build
    // daemons are reported whatever their age or the pressure.
    const std::vector<Case> cases{
        // The Android emulator's comm is cut to 15 characters: qemu-system-x86.
        {"qemu-system-x86",
         "/home/ada/Android/Sdk/emulator/qemu/linux-x86_64/qemu-system-x86_64 "
         "-netdelay none -netspeed full -avd Pixel_7_API_34 -no-window",
         std::nullopt, false, normal, 0, R::headlessEmulator},
        {"qemu-system-aarch64", std::nullopt, 1, false, normal, std::nullopt, R::headlessEmulator},
        {"QEMU-System-riscv", std::nullopt, std::nullopt, true, normal, 0, R::headlessEmulator},
        {"watchman", std::nullopt, 5, false, normal, 0, R::orphanedBuildDaemon},
        {"Watchman", std::nullopt, 5, false, normal, 0, R::orphanedBuildDaemon},
        {"esbuild",
         "/home/ada/src/web/node_modules/@esbuild/linux-x64/bin/esbuild --service=0.19.8 "
         "--ping",
         5, true, normal, 0, R::orphanedBuildDaemon},
        {"java", gradleDaemon, 60, true, normal, 0, R::orphanedBuildDaemon},
        {"java", kotlinDaemon, 60, true, normal, 0, R::orphanedBuildDaemon},
        {"node", metro, 60, false, normal, 0, R::orphanedBuildDaemon},
        {"node", metroViaCli, 60, false, normal, 0, R::orphanedBuildDaemon},
        {"node", runAndroid, 60, false, normal, 0, std::nullopt},
        // A language server is ordinary work; it is stale only under the long-running rule.
        {"java", jdtls, 14'400, true, normal, 0, std::nullopt},
        {"java", jdtls, 14'400, true, normal, 1, R::longRunningUnderPressure},
        {"node", tsServer, 14'399, true, MemoryPressure::critical, 0, std::nullopt},
        {"node", tsServer, 20'000, true, MemoryPressure::warning, std::nullopt,
         R::longRunningUnderPressure},
        {"node", tsServer, 20'000, false, MemoryPressure::critical, 1 << 30, std::nullopt},
        {"node", tsServer, std::nullopt, true, MemoryPressure::critical, 1 << 30, std::nullopt},
        {"gradle", "gradle build", 60, true, normal, 0, std::nullopt},
        {"java", "", 60, true, normal, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StaleProcessClassifier::classify(c.name, c.commandLine, c.elapsed, c.background,
                                                   c.pressure, c.swap),
                  c.expected)
            << c.name << " " << c.commandLine.value_or("");
}

TEST(StaleProcessClassifier, CommandLineDaemonNames)
{
    using StaleProcessClassifier::commandLineDaemonName;
    EXPECT_EQ(commandLineDaemonName("java", gradleDaemon), "Gradle daemon");
    // The program name matches in any letter case, and the bare class name is enough without its
    // package.
    EXPECT_EQ(commandLineDaemonName("JAVA", "java GradleDaemon"), "Gradle daemon");
    EXPECT_EQ(commandLineDaemonName("java", kotlinDaemon), "Kotlin compile daemon");
    EXPECT_EQ(commandLineDaemonName("node", metro), "Metro bundler");
    // The path of the metro package also identifies the bundler, with no react-native start in the
    // arguments.
    EXPECT_EQ(commandLineDaemonName("node", "node /srv/app/node_modules/metro/src/index.js"),
              "Metro bundler");
    // The right program name is part of the match.
    EXPECT_FALSE(commandLineDaemonName("node", gradleDaemon));
    EXPECT_FALSE(commandLineDaemonName("java", std::nullopt));
    EXPECT_FALSE(commandLineDaemonName("java", jdtls));
}

// Groups are ordered by combined memory: Gradle 300 + 700 = 1000, Kotlin 900, watchman 50,
// Watchman 40. The bash process is the heaviest at 10,000 but matches no rule, so it appears
// nowhere.
TEST(StaleProcessClassifier, GroupsByFriendlyNameHeaviestFirst)
{
    const std::vector<RunningProcess> processes{
        process(1, "watchman", 50),
        process(2, "Watchman", 40),
        process(3, "java", 300, gradleDaemon),
        process(4, "java", 900, kotlinDaemon),
        process(5, "java", 700, gradleDaemon),
        process(6, "bash", 10'000),
        process(7, "java", 100, jdtls, 5h),
    };
    const auto groups =
        StaleProcessClassifier::groups(processes, MemoryPressure::normal, std::nullopt, now);
    ASSERT_EQ(groups.size(), 4u);
    // The id joins the reason's raw value and the friendly name, so one name under two reasons
    // would give two ids.
    EXPECT_EQ(groups[0].id(), "orphanedBuildDaemon|Gradle daemon");
    EXPECT_EQ(groups[0].combinedMemoryBytes(), 1000);
    EXPECT_EQ(groups[0].instances[0].pid, 5); // heaviest instance first
    EXPECT_EQ(groups[0].instanceCount(), 2);
    EXPECT_EQ(groups[1].friendlyName, "Kotlin compile daemon");
    // Both spellings are recognised as the daemon, yet each keeps its own name and so forms its
    // own group.
    EXPECT_EQ(groups[2].friendlyName, "watchman");
    EXPECT_EQ(groups[3].friendlyName, "Watchman");

    const auto pressured =
        StaleProcessClassifier::groups(processes, MemoryPressure::warning, 0, now);
    // The warning level alone, with swap at 0, brings in the five-hour-old jdtls as a fifth group.
    // Its 100 bytes place it third, after 900 and before 50. The bash process stays out because
    // its age is unknown.
    ASSERT_EQ(pressured.size(), 5u);
    EXPECT_EQ(pressured[2].id(), "longRunningUnderPressure|java");
    EXPECT_TRUE(StaleProcessClassifier::groups({}, MemoryPressure::critical, 1, now).empty());
}

TEST(StaleProcessClassifier, KeptNameVerdictsGroupAsFreshOnesDo)
{
    // Listings in turn, as a page samples them: the kept verdicts must give what working every
    // name out afresh gives, whatever changed between two listings.
    std::vector<RunningProcess> listing{
        process(1, "watchman", 50),
        process(3, "java", 300, gradleDaemon, 1h),
        process(4, "java", 900, kotlinDaemon, 1h),
        process(7, "java", 100, jdtls, 5h),
        process(8, "bash", 10, std::nullopt, 5h),
    };
    // Lives across all the listings below; carrying it over is what lets an unchanged process skip
    // being worked out again.
    StaleProcessClassifier::NameVerdicts verdicts;
    struct Change {
        const char* what;
        std::function<void(std::vector<RunningProcess>&)> apply;
        std::uint64_t derived; // verdicts worked out for this listing
    };
    // The changes build on each other, so the indexes refer to the listing as earlier steps left
    // it. In the last step pid 1 returns with exactly the values it had before; it costs one new
    // verdict only because its old one was dropped when it ended.
    const std::vector<Change> changes{
        {"first listing", [](auto&) {}, 5},
        {"nothing changed", [](auto&) {}, 0},
        {"pid 3 taken by another process",
         [](auto& l) { l[1] = process(3, "qemu-system-x86", 2000, std::nullopt, 10min); }, 1},
        {"pid 4 runs another program",
         [](auto& l) { l[2].commandLine = "java -jar /opt/tool.jar"; }, 1},
        {"pid 7 renamed", [](auto& l) { l[3].name = "Watchman"; }, 1},
        {"pid 8 taken by another process of the same name",
         [](auto& l) { l[4].startedAt = now - 1min; }, 1},
        {"a newcomer", [](auto& l) { l.push_back(process(9, "esbuild", 30)); }, 1},
        {"pid 1 ended", [](auto& l) { l.erase(l.begin()); }, 0},
        {"pid 1 back as a new process", [](auto& l) { l.push_back(process(1, "watchman", 50)); },
         1},
    };
    for (const auto& change : changes) {
        change.apply(listing);
        // Rebuilt after each change, since adding or erasing elements can move them and leave
        // earlier pointers dangling.
        std::vector<const RunningProcess*> listed;
        for (const auto& p : listing)
            listed.push_back(&p);
        // Read once before both pressure levels, so the expected count covers the two calls
        // together. The first listing costs 5 verdicts, not 10: a name verdict doesn't depend on
        // pressure and is reused for the second level.
        const auto before = verdicts.derivedCount();
        for (const auto pressure : {MemoryPressure::normal, MemoryPressure::warning}) {
            const auto kept = StaleProcessClassifier::groupsOf(listed, pressure, 0, now, &verdicts);
            const auto fresh = StaleProcessClassifier::groups(listing, pressure, 0, now);
            EXPECT_EQ(kept, fresh) << change.what;
        }
        EXPECT_EQ(verdicts.derivedCount() - before, change.derived) << change.what;
        // Only the processes listed are remembered.
        EXPECT_EQ(verdicts.size(), listing.size()) << change.what;
    }
}

TEST(StaleProcessGroup, DerivedValues)
{
    auto endable = process(1, "watchman", 10, std::nullopt, 90min);
    auto fixed = process(2, "watchman", 30, std::nullopt, 3h);
    fixed.isTerminable = false;
    auto ageless = process(3, "watchman", 20);
    ageless.isTerminable = false;

    // Given in the order 10, 30, 20 bytes and sorted by the group to 30, 20, 10, which puts pid 2
    // first and pid 1 last.
    const StaleProcessGroup group("watchman", StaleReason::orphanedBuildDaemon,
                                  {endable, fixed, ageless});
    EXPECT_EQ(group.instances[0].pid, 2);
    EXPECT_EQ(group.instances[2].pid, 1);
    // One terminable instance is enough to make the group terminable.
    EXPECT_TRUE(group.isTerminable());
    // The longest known age wins, 3 h over 90 min; the instance without a start time is passed
    // over.
    EXPECT_EQ(group.longestElapsed(now), 3 * 3600.0);
    EXPECT_EQ(group.combinedMemoryBytes(), 60);

    const StaleProcessGroup untimed("w", StaleReason::orphanedBuildDaemon, {ageless});
    // With no known start time in the group there is no longest run time, rather than a zero.
    EXPECT_FALSE(untimed.longestElapsed(now));
    EXPECT_FALSE(untimed.isTerminable());
    EXPECT_FALSE(elapsedRunTime(ageless, now));

    auto huge = process(4, "a", INT64_MAX);
    // Adding INT64_MAX to itself would overflow a signed integer, so the total must stop at the
    // maximum.
    const StaleProcessGroup saturated("a", StaleReason::headlessEmulator, {huge, huge});
    EXPECT_EQ(saturated.combinedMemoryBytes(), INT64_MAX);
}

TEST(StaleReason, TableAndTexts)
{
    EXPECT_EQ(info(StaleReason::orphanedBuildDaemon).label, "Build/compiler daemon");
    EXPECT_EQ(
        detail(StaleReason::longRunningUnderPressure),
        "Has been running a long time in the background while this computer is under real memory "
        "pressure.");
    // Every table entry must be found again from its raw value, so a duplicated raw value would
    // fail here.
    for (const auto& entry : kStaleReasons)
        EXPECT_EQ(staleReasonFromRaw(entry.rawValue), entry.value);
    EXPECT_FALSE(staleReasonFromRaw("stale"));
}

TEST(ElapsedTimeFormatting, CompactDurations)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, infinite and NaN input all read 0m, while 30 s shows as 1m. Longer times
    // round down, so 119 s is 1m and 150 s is 2m. Zero minutes are dropped after whole hours, and
    // hours don't roll over into days: 90,000 s is 25h.
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0m"},    {-5, "0m"},      {inf, "0m"},       {std::nan(""), "0m"},
        {30, "1m"},   {119, "1m"},     {150, "2m"},       {3599, "59m"},
        {3600, "1h"}, {3720, "1h 2m"}, {18'420, "5h 7m"}, {90'000, "25h"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ElapsedTimeFormatting::string(seconds), text) << seconds;
}
