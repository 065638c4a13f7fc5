/*
 * Drives the protection section over startup entries, browser extension folders and saved sessions
 * laid out under the fixture's root, and compares the wording, order and removability of what it
 * reports. Tests write their programs and entries first, then create the engine through
 * protectionEngine(), then scan. Whether a program counts as signed depends on a small dpkg
 * database that fakeDatabase() writes from the programs' real contents. The ProtectionRules tests
 * at the end call the path helpers directly, or run the heuristic with an environment of their
 * own.
 */
#include "engine/EngineFixture.h"
#include "engine/duplicates/FileDigest.h"
#include "engine/scans/ProtectionScan.h"
#include "engine/scans/ScanSession.h"

#include <sys/xattr.h>

#include <cstdlib>
#include <map>

namespace fs = std::filesystem;
using namespace varnelle;
using namespace varnelle::test;

namespace {

// Each heuristic text ends in one of these two sentences, chosen by whether the item can be
// removed. The tests compare them to the letter.
constexpr const char* kRemovableEnding = ". That is a warning sign, not proof of anything \u2014 "
                                         "check what it belongs to before removing it.";
constexpr const char* kSystemEnding =
    ". This one is installed for your whole computer, so it is "
    "removed by its own app's uninstaller or by an administrator.";

// Sets or clears one environment variable for as long as the object lives, then puts back what was
// there, including the state of not being set at all.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        // Saved as a copy before the variable changes, since the pointer from getenv may not
        // outlive the next setenv.
        if (const char* old = std::getenv(name))
            m_saved = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Just the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the fixture passes string literals.
    const char* m_name;
    std::optional<std::string> m_saved;
};

class ProtectionScanTest : public EngineFixture {
protected:
    // XDG_CONFIG_DIRS points below the fixture's root, and TMPDIR is cleared so that a value from
    // the developer's shell cannot reach the scan.
    ProtectionScanTest()
        : m_configDirs("XDG_CONFIG_DIRS", outside("etc/xdg").string()),
          m_tmpdir("TMPDIR", std::nullopt)
    {
    }

    // The argument counts on the first call of a test; later calls return the engine already
    // built. Without the database dpkgAdmin names a folder that these tests do not create. Call
    // this before scanRecording so that the scan uses these options.
    LinuxMaintenanceEngine& protectionEngine(bool withDatabase = true)
    {
        if (!m_engine) {
            auto o = options();
            o.systemdConfig = outside("etc/systemd");
            o.dpkgAdmin = withDatabase ? outside("var/lib/dpkg") : outside("no/dpkg");
            m_engine = std::make_unique<LinuxMaintenanceEngine>(o);
        }
        return *m_engine;
    }

    // The name serves as file name and as Name=, which lets details() find the row again. The
    // command goes into Exec= as it stands, so the caller does any quoting.
    void autostart(const std::string& name, const std::string& exec)
    {
        th.write("home/.config/autostart/" + name + ".desktop",
                 "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n");
    }

    // The script contains its own relative path, so programs at different places have different
    // contents and therefore different checksums.
    fs::path program(const std::string& relative)
    {
        auto path = th.write(relative, "#!/bin/sh\necho " + relative + "\n");
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
        return path;
    }

    // A package database that ships `owned` with its checksum, and `tampered` with another.
    void fakeDatabase(const fs::path& owned, const fs::path& tampered)
    {
        th.write("var/lib/dpkg/status", "Package: tools\nStatus: install ok installed\n"
                                        "Architecture: amd64\nVersion: 1\n\n");
        // Digests the file as it is on disk, so the owned program must be written before this runs
        // and left alone afterwards.
        const auto md5 = FileDigest::ofFile(owned.string(), FileDigest::Algorithm::md5);
        ASSERT_TRUE(md5);
        // A md5sums line is the digest, two spaces and the path without its leading slash, hence
        // the substr(1).
        th.write("var/lib/dpkg/info/tools.md5sums", *md5 + "  " + owned.string().substr(1) + "\n" +
                                                        "00000000000000000000000000000000  " +
                                                        tampered.string().substr(1) + "\n");
    }

    // Keyed by display name: rows that share a name collapse into the last one, and a row without
    // a detail gets an empty text. The list order is lost, so tests of the order read the items
    // themselves.
    std::map<std::string, std::string> details(const ScanCategory& category)
    {
        std::map<std::string, std::string> out;
        for (const auto& item : category.items)
            out[item.displayName] = item.detail.value_or("");
        return out;
    }

    // Members, so that both variables are in place before a test body builds the engine and are
    // restored once the test is over.
    ScopedEnv m_configDirs;
    ScopedEnv m_tmpdir;
};

// An entry gets the reason of the first rule that fits. The programs in tmp have no owner in the
// database either, yet they are reported for their location; the tool below .local likewise gets
// the hidden-path reason and not the signature one.
TEST_F(ProtectionScanTest, WarningSignsFollowTheRulesInOrder)
{
    const auto tmp = outside("tmp").string();
    program("tmp/dropper");
    program("tmp/agent");
    program("tmp/evil");
    program("home/.local/bin/tool");
    // The folder name begins with "tmp" but is another folder, so the location rule must pass it
    // by and leave it to the signature rule.
    const auto unowned = program("tmpdata/tool");
    const auto good = program("usr/bin/good");
    const auto tampered = program("usr/bin/tampered");
    const auto timerJob = program("opt/jobs/nightly");
    // Has to follow the program() calls, because it digests the contents of good.
    fakeDatabase(good, tampered);

    // Arguments and field codes such as %U are not part of the program's path.
    autostart("dropper", tmp + "/dropper --quiet %U");
    // The program is the first word after env and its assignments; taking env itself would miss
    // the location.
    autostart("envdropper", "env LANG=C FOO=1 " + tmp + "/dropper");
    autostart("tmpdata", unowned.string());
    autostart("hidden", "~/.local/bin/tool");
    // Leads to good, whose checksum matches, so it is the ".." in the written path that gets it
    // reported.
    autostart("climbing", outside("opt/../usr/bin/good").string());
    autostart("good", good.string());
    // The quotes have to come off before the path can be looked up in the database.
    autostart("tampered", "\"" + tampered.string() + "\" --run");
    autostart("missing", outside("opt/not-there").string());
    // systemd allows prefixes before the path in ExecStart; the "-" must be dropped or the path
    // would not start with a slash.
    th.write("home/.config/systemd/user/agent.service",
             "[Service]\nExecStart=-" + tmp + "/agent --serve\n");
    // The timer has no command of its own. Its Unit= names a service with a different base name,
    // and the program is found through that service while the row keeps the name "nightly".
    th.write("home/.config/systemd/user/nightly.timer", "[Timer]\nUnit=nightly-job.service\n");
    th.write("home/.config/systemd/user/nightly-job.service",
             "[Service]\nExecStart=" + timerJob.string() + "\n");
    th.write("etc/systemd/system/evil.service", "[Service]\nExecStart=" + tmp + "/evil\n");

    protectionEngine();
    const auto categories = scanRecording(Section::protection);
    const auto* heuristic = category(categories, "protection.heuristic");
    ASSERT_TRUE(heuristic);
    auto reasons = details(*heuristic);
    // Cuts off whichever ending the detail has, so that the checks below compare the reason alone.
    // A detail with neither ending comes back marked and fails its comparison visibly. The
    // operator[] adds a name it does not find, so a name must not be passed here before a check
    // that it is absent.
    auto reason = [&](const std::string& name) {
        auto detail = reasons[name];
        for (const char* ending : {kRemovableEnding, kSystemEnding})
            if (detail.ends_with(ending))
                return detail.substr(0, detail.size() - std::string(ending).size());
        return "(no ending) " + detail;
    };
    const auto writable =
        "Worth a look: launches an executable from " + tmp + ", a user-writable location";
    EXPECT_EQ(reason("dropper"), writable);
    EXPECT_EQ(reason("envdropper"), writable);
    EXPECT_EQ(reason("agent"), writable);
    EXPECT_EQ(reason("evil"), writable);
    EXPECT_EQ(reason("hidden"), "Worth a look: launches from a hidden path component (.local)");
    EXPECT_EQ(reason("climbing"), "Worth a look: launches from a hidden path component (..)");
    EXPECT_EQ(reason("tmpdata"), "Worth a look: the auto-run executable is not code-signed");
    EXPECT_EQ(reason("nightly"), "Worth a look: the auto-run executable is not code-signed");
    EXPECT_EQ(reason("tampered"),
              "Worth a look: the auto-run executable failed code-signature validation");
    // The checksum of good matches its database line, and the program of "missing" does not exist,
    // so neither gets a row.
    EXPECT_FALSE(reasons.contains("good"));
    EXPECT_FALSE(reasons.contains("missing"));
    for (const auto& item : heuristic->items) {
        EXPECT_EQ(item.id, "threat:" + item.path);
        EXPECT_EQ(item.kind, ItemKind::threat);
        EXPECT_FALSE(item.isSelectedByDefault);
        // The ending and the removable flag have to agree: a row that cannot be removed must not
        // tell the person to check it before removing it.
        EXPECT_TRUE(item.detail->ends_with(item.isRemovable ? kRemovableEnding : kSystemEnding));
    }
    // Starting events are sent only for the streamed privacy category.
    int started = 0;
    for (const auto& e : events)
        if (auto s = e.getIf<ScanEvent::CategoryStarted>()) {
            ++started;
            EXPECT_EQ(s->category.id, "protection.privacy");
        }
    EXPECT_EQ(started, 1);
}

// With a database, an unowned program under opt is reported as unsigned, as "nightly" shows above.
// Without one, missing ownership says nothing, so there is no row, and a category without rows is
// not sent.
TEST_F(ProtectionScanTest, WithoutThePackageDatabaseNothingIsCalledUnsigned)
{
    autostart("tool", program("opt/vendor/tool").string());
    protectionEngine(false);
    const auto categories = scanRecording(Section::protection);
    EXPECT_EQ(category(categories, "protection.heuristic"), nullptr);
}

TEST_F(ProtectionScanTest, TheQuarantineAttributeMarksADownloadedProgram)
{
    const auto downloaded = program("opt/dl/tool");
    const std::string url = "https://example.org/tool";
    // Not all file systems store user attributes, so a failure here skips the test instead of
    // failing it. The size leaves out the terminating zero.
    if (::setxattr(downloaded.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    fs::create_symlink(downloaded, outside("opt/dl/tool-link"));
    autostart("downloaded", outside("opt/dl/tool-link").string()); // read through the link
    // The comma operator runs protectionEngine() first and drops its result, so the engine exists
    // before the scan starts.
    const auto categories = (protectionEngine(), scanRecording(Section::protection));
    const auto* heuristic = category(categories, "protection.heuristic");
    ASSERT_TRUE(heuristic);
    EXPECT_TRUE(heuristic->items.front().detail->starts_with(
        "Worth a look: the executable is still flagged as downloaded from the internet yet is "
        "configured to auto-run"));
}

TEST_F(ProtectionScanTest, ReviewListsLoginItemsExtensionsAndPrivacyTraces)
{
    autostart("chat", "/usr/bin/true");
    th.write("etc/xdg/autostart/indexer.desktop",
             "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
    // The application's own entry points into /tmp and is still absent from the review list
    // expected below.
    th.write("home/.config/autostart/com.brinmoor.varnelle.desktop",
             "[Desktop Entry]\nType=Application\nExec=/tmp/varnelle\n");
    // The count is of folders directly inside Extensions: abcdef is one extension, and its version
    // folder 1.0 adds nothing.
    fs::create_directories(th.configHome() / "google-chrome/Default/Extensions/abcdef/1.0");
    // Brave only as a Flatpak: its twin folder is counted.
    for (auto id : {"a", "b", "c"})
        fs::create_directories(home() /
                               ".var/app/com.brave.Browser/config/BraveSoftware/"
                               "Brave-Browser/Default/Extensions" /
                               id);
    // A plain file inside Extensions is not an extension, so Edge ends up with none and gets no
    // row.
    th.write("home/.config/microsoft-edge/Default/Extensions/only-a-file", "x");
    writeFile(th.configHome() / "session/konsole_saved", 5000);
    writeFile(th.cacheHome() / "sessions/xfce4-session-host:0", 5000);
    // Written with size 0 where the two above have 5000, and not among the expected privacy names.
    writeFile(th.configHome() / "gnome-session/saved-session/app.desktop", 0);

    protectionEngine();
    const auto categories = scanRecording(Section::protection);
    const auto* review = category(categories, "protection.review");
    ASSERT_TRUE(review);
    std::vector<std::string> ids;
    for (const auto& item : review->items) {
        ids.push_back(item.id);
        EXPECT_FALSE(item.isRemovable);
    }
    // Startup items come first, the user's before the system's, then the browsers. A browser row's
    // id uses its name, not a path.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "review:" + (th.configHome() / "autostart/chat.desktop").string(),
                       "review:" + outside("etc/xdg/autostart/indexer.desktop").string(),
                       "ext:Chrome", "ext:Brave"}));
    EXPECT_EQ(review->items[0].detail, "Auto-run login item \u2014 confirm you recognise it "
                                       "(your desktop\u2019s startup settings)");
    EXPECT_EQ(review->items[2].displayName, "Chrome: 1 extension");
    EXPECT_EQ(review->items[2].detail, "Review installed extensions at chrome://extensions");
    EXPECT_EQ(review->items[3].displayName, "Brave: 3 extensions");
    // The row points at the Flatpak folder where the extensions were found, not at the usual place
    // below the config folder.
    EXPECT_EQ(review->items[3].path,
              (home() / ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/"
                        "Extensions")
                  .string());

    const auto* privacy = category(categories, "protection.privacy");
    ASSERT_TRUE(privacy);
    EXPECT_EQ(names(*privacy), (std::vector<std::string>{"konsole_saved", "xfce4-session-host:0"}));
    for (const auto& item : privacy->items) {
        EXPECT_EQ(item.detail, "Restorable window state");
        EXPECT_TRUE(item.isRemovable);
        EXPECT_EQ(item.kind, ItemKind::privacyTrace);
        // The size is compared with the file's allocation on disk, which can differ from the 5000
        // bytes written.
        EXPECT_EQ(item.bytes, allocatedOf(item.path.str()));
    }
    // The privacy traces can be cleaned; they go to the Trash.
    const auto result = engine().clean({privacy->items.front()}, {});
    EXPECT_FALSE(fs::exists(privacy->items.front().path.str()));
    (void)result;
}

TEST_F(ProtectionScanTest, NothingFoundGivesNoCategory)
{
    protectionEngine();
    EXPECT_TRUE(scanRecording(Section::protection).empty());
}

// A root holds a path when they are equal or when the root ends at a slash of the path.
// "/tmpdata/x" shares four characters with "/tmp" but no component. "/private/tmp/x" is held by
// "/private/tmp", since a match starts at the beginning of the path.
TEST(ProtectionRules, WritableRootsCompareWholeComponents)
{
    const std::vector<std::string> roots{"/home/p/Downloads", "/tmp", "/private/tmp", "/var/tmp"};
    struct Case {
        const char* path;
        std::optional<std::string> root;
    };
    for (const auto& c : {Case{"/tmp/x", "/tmp"}, Case{"/tmpdata/x", std::nullopt},
                          Case{"/private/tmp/x", "/private/tmp"},
                          Case{"/home/p/Downloads/app/run", "/home/p/Downloads"},
                          Case{"/home/p/Downloads2/run", std::nullopt}, Case{"/tmp", "/tmp"},
                          Case{"/var/tmpfs/x", std::nullopt}})
        EXPECT_EQ(ProtectionScan::writableRootHolding(c.path, roots), c.root) << c.path;

    // Any component that begins with a dot counts, even "." alone. Doubled slashes make empty
    // components, which are passed over.
    EXPECT_EQ(ProtectionScan::hiddenComponent("/opt/.hidden/x"), ".hidden");
    EXPECT_EQ(ProtectionScan::hiddenComponent("/opt/./x"), ".");
    EXPECT_EQ(ProtectionScan::hiddenComponent("/usr/bin/x"), std::nullopt);
    EXPECT_EQ(ProtectionScan::hiddenComponent("//a//b"), std::nullopt);
}

TEST(ProtectionRules, CandidatePathsIncludeTheMergedUsrTwins)
{
    // The path as given comes first, then its twin with "/usr" added or taken away. Neither file
    // exists, so the pairs follow from the spelling alone.
    const auto candidates = ProtectionScan::candidatePaths("/bin/definitely-not-here");
    EXPECT_EQ(candidates, (std::vector<std::string>{"/bin/definitely-not-here",
                                                    "/usr/bin/definitely-not-here"}));
    const auto lib = ProtectionScan::candidatePaths("/usr/lib64/x-not-here");
    EXPECT_EQ(lib, (std::vector<std::string>{"/usr/lib64/x-not-here", "/lib64/x-not-here"}));
}

// Builds the session and environment by hand, because the removal rule has to be the sandboxed
// one. With one folder listed, the unit below is the sole source of rows.
TEST(ProtectionRules, AProgramOfTheWholeMachineThatCannotBeRemovedSaysSo)
{
    TempHome temp;
    const auto units = temp.root() / "etc/systemd/system";
    // The program itself is not created: a path below a writable root is reported even when
    // nothing is there.
    temp.write("etc/systemd/system/evil.service",
               "[Service]\nExecStart=" + (temp.root() / "tmp/evil").string() + "\n");
    EngineSinks sinks;
    ScanEventCoalescer coalescer;
    std::atomic<double> openWait{8.0};
    ScanSession session({Section::protection, temp.home().string(), {}, {}}, sinks, coalescer,
                        openWait);
    ProtectionScan::Environment env;
    env.home = temp.home().string();
    env.heuristicFolders = {{units, StartupEntries::Format::unit}};
    env.userWritableRoots = {(temp.root() / "tmp").string()};
    env.dpkgAdmin = temp.root() / "no-dpkg";
    // The sandbox's rule: the unit lies outside the home folder and no folder is granted.
    env.removal = RemovalRule{temp.home().string(), true, {}};
    auto items = ProtectionScan(session, env).heuristicSuspiciousStartupItems();
    ASSERT_EQ(items.size(), 1u);
    // The person running the test owns this unit file and could delete it; it is the sandbox rule
    // that makes it unremovable, and that selects the whole-computer ending.
    EXPECT_FALSE(items[0].isRemovable);
    EXPECT_EQ(items[0].detail, "Worth a look: launches an executable from " +
                                   (temp.root() / "tmp").string() + ", a user-writable location" +
                                   kSystemEnding);
}

} // namespace
