/*
 * Pins down how an executable path, an argument list and a browser flag turn into a process role
 * and an optional detail text. Table rows run through the whole classification, first with small
 * inputs that show which rule wins, then with long Linux command lines. Later tests call the
 * parsing steps on their own, which helps trace a failing row to the step behind it. The rest
 * covers browser detection, the check for an app's root executable, and the role's labels,
 * recoverable flag and JSON form.
 */
#include "core/base/Errors.h"
#include "core/process/AppMainProcess.h"
#include "core/process/ProcessRoleClassifier.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

namespace C = ProcessRoleClassifier;
using R = ProcessRole;

// The path is separate from args because argument 0 may be a bare name, such as "node" for
// /usr/bin/node. A detail written as {} means that no detail may be returned, which is not the
// same as an empty text.
struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    bool browser;
    R role;
    std::optional<std::string> detail;
};

// EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its name.
void expectCases(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        const auto got = C::classify(c.path, c.args, c.browser);
        EXPECT_EQ(got.role, c.role) << c.name << ": got " << rawValue(got.role);
        EXPECT_EQ(got.detail, c.detail) << c.name;
    }
}

// Several rows match more than one rule on purpose, and the expected role shows which comes first.
// "Code Helper (Plugin)" with --type=extensionHost is an extension host, not a plug-in or helper.
// tsserver.js inside a language-server folder still reports TypeScript. --type=Foo on a root
// executable gives a helper with detail "foo", not main. Reordering rules in the classifier can
// therefore break rows that seem unrelated.
TEST(ProcessRoleClassifier, RulesInTheirOrder)
{
    // Serves as both path and argument 0. Its row passes --type=Renderer with a capital R and
    // still expects a browser tab, so the switch value is compared without regard to case.
    const std::string chrome =
        "/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Helper (Renderer).app"
        "/Contents/MacOS/Google Chrome Helper (Renderer)";
    // "--type" followed by "renderer" counts like --type=renderer, but a trailing "--type" has no
    // value, so the path rules decide and give main. A renderer is a browserTab when the browser
    // flag is set and a window otherwise. The node.mojom.NodeService utility is an extension host
    // in the plug-in helper and a plain helper elsewhere. With no arguments the path is searched
    // instead, so /opt/ptyhost is a terminal even though the other row spells the token ptyHost.
    expectCases({
        {"extension host wins over everything",
         "/x/Code Helper (Plugin)",
         {"/x/Code Helper (Plugin)", "--type=extensionHost"},
         false,
         R::extensionHost,
         {}},
        {"pty host", "/x/node", {"/x/node", "ptyHost"}, false, R::terminal, {}},
        {"watcher", "/x/node", {"/x/node", "--x=watcherService"}, false, R::fileWatcher, {}},
        {"shared process",
         "/x/code",
         {"/x/code", "sharedProcess"},
         false,
         R::helper,
         "shared process"},
        {"script language server",
         "/usr/bin/node",
         {"node", "/x/typescript/lib/tsserver.js", "--language-server"},
         false,
         R::languageServer,
         "TypeScript"},
        {"named token before the generic one",
         "/usr/bin/node",
         {"node", "/x/language-server/tsserver.js"},
         false,
         R::languageServer,
         "TypeScript"},
        {"extension script",
         "/usr/bin/node",
         {"node", "/home/.editor/extensions/publisher.linter-3.1.0/dist/server.js"},
         false,
         R::plugin,
         "publisher.linter"},
        {"node_modules is no extension; entry point folder",
         "/usr/bin/node",
         {"node", "/home/.editor/extensions/node_modules/x/index.js"},
         false,
         R::other,
         "x"},
        {"opaque extension id",
         "/usr/bin/node",
         {"node", "/p/extensions/abcdefghijklmnopqrstuvwxyzabcdef/bg.js"},
         false,
         R::plugin,
         {}},
        {"switch ends the script search",
         "/usr/bin/node",
         {"node", "--inspect", "/x/app.js"},
         false,
         R::other,
         {}},
        {"extension in the executable path",
         "/p/extensions/pub.tool-1.2.3/bin/tool",
         {"/p/extensions/pub.tool-1.2.3/bin/tool"},
         false,
         R::plugin,
         "pub.tool"},
        {"language server in the command line",
         "/usr/bin/gopls",
         {"gopls", "serve"},
         false,
         R::languageServer,
         "gopls"},
        {"webkit gpu",
         "/S/com.apple.WebKit.GPU.xpc/Contents/MacOS/com.apple.WebKit.GPU",
         {},
         false,
         R::gpu,
         {}},
        {"webkit content", "/S/com.apple.WebKit.WebContent", {}, true, R::browserTab, {}},
        {"renderer of a browser", chrome, {chrome, "--type=Renderer"}, true, R::browserTab, {}},
        {"renderer of another app",
         "/x/Slack Helper",
         {"/x/Slack Helper", "--type", "renderer"},
         false,
         R::window,
         {}},
        {"gpu process", "/x/h", {"/x/h", "--type=gpu-process"}, false, R::gpu, {}},
        {"zygote", "/x/h", {"/x/h", "--type=zygote"}, false, R::helper, {}},
        {"ppapi", "/x/h", {"/x/h", "--type=ppapi-broker"}, false, R::plugin, {}},
        {"crashpad by type",
         "/x/h",
         {"/x/h", "--type=crashpad-handler"},
         false,
         R::helper,
         "crash reporter"},
        {"other type, path rules not consulted",
         "/Applications/A.app/Contents/MacOS/A",
         {"/Applications/A.app/Contents/MacOS/A", "--type=Foo"},
         false,
         R::helper,
         "foo"},
        {"type as last element is no switch",
         "/Applications/A.app/Contents/MacOS/A",
         {"/Applications/A.app/Contents/MacOS/A", "--type"},
         false,
         R::main,
         {}},
        {"utility without sub-type", "/x/h", {"/x/h", "--type=utility"}, false, R::helper, {}},
        {"utility network",
         "/x/h",
         {"/x/h", "--type=utility", "--utility-sub-type=network.mojom.NetworkService"},
         false,
         R::networkService,
         {}},
        {"utility storage",
         "/x/h",
         {"/x/h", "--type=utility", "--utility-sub-type=storage.mojom.StorageService"},
         false,
         R::helper,
         "storage service"},
        {"utility pretty sub-type",
         "/x/h",
         {"/x/h", "--type=utility", "--utility-sub-type=video_capture.mojom.VideoCaptureService"},
         false,
         R::helper,
         "video capture service"},
        {"utility node in plug-in helper",
         "/x/Code Helper (Plugin)",
         {"/x/Code Helper (Plugin)", "--type=utility", "--utility-sub-type=node.mojom.NodeService"},
         false,
         R::extensionHost,
         {}},
        {"utility node elsewhere",
         "/x/Code Helper",
         {"/x/Code Helper", "--type=utility", "--utility-sub-type=node.mojom.NodeService"},
         false,
         R::helper,
         "node service"},
        {"macOS Firefox content",
         "/Applications/Firefox.app/Contents/MacOS/plugin-container",
         {"plugin-container", "-isForBrowser"},
         true,
         R::browserTab,
         {}},
        {"content process without tab markers",
         "/x/plugin-container",
         {"plugin-container", "-contentproc", "-childID", "1"},
         true,
         R::helper,
         {}},
        {"crash reporter by path",
         "/x/crashpad_handler",
         {"/x/crashpad_handler"},
         false,
         R::helper,
         "crash reporter"},
        {"helper (gpu) by path", "/x/Foo Helper (GPU)", {"/x/Foo Helper (GPU)"}, false, R::gpu, {}},
        {"helper by path", "/x/Foo Helper", {"/x/Foo Helper"}, false, R::helper, {}},
        {"root executable",
         "/Applications/Mail.app/Contents/MacOS/Mail",
         {"/Applications/Mail.app/Contents/MacOS/Mail"},
         false,
         R::main,
         {}},
        {"nothing matches", "/usr/bin/top", {"top"}, false, R::other, {}},
        {"empty arguments use the path", "/opt/ptyhost", {}, false, R::terminal, {}},
    });
}

// Long command lines carry words that belong to other rules, and those must not win. The Chromium
// renderer has --crashpad-handler-pid and --enable-crash-reporter among its switches yet stays a
// browser tab, and jdtls runs under java like the build daemons yet stays a language server.
TEST(ProcessRoleClassifier, RealLinuxCommandLines)
{
    // The Firefox rows name the child kind in the last argument: "tab", "socket", "gpu" and "rdd"
    // lead to browserTab, networkService, gpu and a helper described as media decoder. The virtual
    // machine detail takes its architecture from the program name: qemu-system-aarch64 gives
    // "aarch64 virtual machine" even with no arguments, while qemu-img lacks the "system" part and
    // gets no detail.
    expectCases({
        {"Chromium renderer",
         "/usr/lib/chromium/chromium",
         {"/usr/lib/chromium/chromium", "--type=renderer", "--crashpad-handler-pid=812",
          "--enable-crash-reporter=,Debian", "--lang=en-US", "--num-raster-threads=4"},
         true,
         R::browserTab,
         {}},
        {"Chrome zygote",
         "/opt/google/chrome/chrome",
         {"/opt/google/chrome/chrome", "--type=zygote", "--no-zygote-sandbox"},
         true,
         R::helper,
         {}},
        {"Chrome network service",
         "/opt/google/chrome/chrome",
         {"/opt/google/chrome/chrome", "--type=utility",
          "--utility-sub-type=network.mojom.NetworkService", "--lang=en-US",
          "--service-sandbox-type=none"},
         true,
         R::networkService,
         {}},
        {"Chrome crashpad handler",
         "/opt/google/chrome/chrome_crashpad_handler",
         {"/opt/google/chrome/chrome_crashpad_handler", "--monitor-self",
          "--database=/home/u/.config/google-chrome/Crash Reports"},
         true,
         R::helper,
         "crash reporter"},
        {"Electron renderer of an editor",
         "/usr/share/code/code",
         {"/usr/share/code/code", "--type=renderer", "--enable-crash-reporter=abc,no_channel"},
         false,
         R::window,
         {}},
        {"Electron gpu",
         "/usr/lib/slack/slack",
         {"/usr/lib/slack/slack", "--type=gpu-process", "--enable-crash-reporter"},
         false,
         R::gpu,
         {}},
        {"Electron audio",
         "/usr/lib/discord/Discord",
         {"/usr/lib/discord/Discord", "--type=utility",
          "--utility-sub-type=audio.mojom.AudioService"},
         false,
         R::helper,
         "audio service"},
        {"Firefox tab",
         "/usr/lib/firefox-esr/firefox-esr",
         {"/usr/lib/firefox-esr/firefox-esr", "-contentproc", "-childID", "3", "-isForBrowser",
          "-prefsLen", "28870", "-appDir", "/usr/lib/firefox-esr/browser", "{8a4e}", "2913", "true",
          "tab"},
         true,
         R::browserTab,
         {}},
        {"Firefox socket process",
         "/usr/lib/firefox/firefox",
         {"/usr/lib/firefox/firefox", "-contentproc", "-prefsLen", "28870", "-appDir",
          "/usr/lib/firefox/browser", "{8a4e}", "2913", "true", "socket"},
         true,
         R::networkService,
         {}},
        {"Firefox gpu process",
         "/usr/lib/firefox/firefox",
         {"/usr/lib/firefox/firefox", "-contentproc", "-appDir", "/usr/lib/firefox/browser", "2913",
          "true", "gpu"},
         true,
         R::gpu,
         {}},
        {"Firefox media decoder",
         "/usr/lib/firefox/firefox",
         {"/usr/lib/firefox/firefox", "-contentproc", "-appDir", "/usr/lib/firefox/browser", "2913",
          "true", "rdd"},
         true,
         R::helper,
         "media decoder"},
        {"Gradle daemon",
         "/usr/lib/jvm/java-17-openjdk-amd64/bin/java",
         {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java",
          "--add-opens=java.base/java.util=ALL-UNNAMED", "-Xmx512m", "-cp",
          "/home/u/.gradle/wrapper/dists/gradle-8.5-bin/lib/gradle-launcher-8.5.jar",
          "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.5"},
         false,
         R::helper,
         "Gradle daemon"},
        {"Kotlin daemon",
         "/usr/bin/java",
         {"/usr/bin/java", "-cp", "/x/kotlin-compiler-embeddable.jar",
          "org.jetbrains.kotlin.daemon.KotlinCompileDaemon", "--daemon-runFilesPath", "/tmp/k"},
         false,
         R::helper,
         "Kotlin daemon"},
        {"Maven daemon",
         "/usr/bin/java",
         {"/usr/bin/java", "-classpath", "/opt/mvnd/mvn/lib/mvnd-daemon.jar",
          "org.mvndaemon.mvnd.daemon.DaemonMain"},
         false,
         R::helper,
         "Maven daemon"},
        {"jdtls stays a language server",
         "/usr/bin/java",
         {"/usr/bin/java", "-jar", "/home/u/.local/share/jdtls/plugins/launcher.jar",
          "-configuration", "/home/u/.cache/jdtls"},
         false,
         R::languageServer,
         "Java (jdtls)"},
        {"qemu",
         "/usr/bin/qemu-system-x86_64",
         {"/usr/bin/qemu-system-x86_64", "-enable-kvm", "-m", "4096", "-drive",
          "file=/var/lib/libvirt/images/debian.qcow2"},
         false,
         R::other,
         "x86_64 virtual machine"},
        {"qemu without arguments",
         "/usr/bin/qemu-system-aarch64",
         {},
         false,
         R::other,
         "aarch64 virtual machine"},
        {"qemu-img is no machine",
         "/usr/bin/qemu-img",
         {"qemu-img", "info", "x.qcow2"},
         false,
         R::other,
         {}},
    });
}

TEST(ProcessRoleClassifier, Steps)
{
    // Argument 0 doesn't count as a script, even when it is a path. The search stops at the first
    // switch, so --inspect hides /x/app.js, but a plain word such as "serve" is passed over and
    // lib/x.js is found.
    EXPECT_EQ(C::scriptArgument({"node", "/x/tsserver.js"}), "/x/tsserver.js");
    EXPECT_EQ(C::scriptArgument({"node", "--inspect", "/x/app.js"}), std::nullopt);
    EXPECT_EQ(C::scriptArgument({"node", "serve", "lib/x.js"}), "lib/x.js");
    EXPECT_EQ(C::scriptArgument({"/x/node"}), std::nullopt);

    // The switch name matches in either case, but the value keeps its own: --TYPE=Renderer returns
    // "Renderer". The first occurrence wins, so the pair "--type", "gpu-process" beats the later
    // --type=x. --typeface=x shares only the prefix and doesn't match.
    EXPECT_EQ(C::switchValue("--type", {"--TYPE=Renderer"}), "Renderer");
    EXPECT_EQ(C::switchValue("--type", {"a", "--type"}), std::nullopt);
    EXPECT_EQ(C::switchValue("--type", {"--type", "gpu-process", "--type=x"}), "gpu-process");
    EXPECT_EQ(C::switchValue("--type", {"--typeface=x"}), std::nullopt);

    // A file name that says little gives way to a folder name: /a/proj/src/main.py passes over
    // main.py and src and yields "proj", and dist/index.js under site yields "site". A bare
    // index.js has no folder to fall back on, so there is no name. notes.txt is refused, while
    // runner is accepted without an extension.
    EXPECT_EQ(C::entryPointName("/a/b/notes.txt"), std::nullopt);
    EXPECT_EQ(C::entryPointName("/a/b/tool.rb"), "tool.rb");
    EXPECT_EQ(C::entryPointName("/a/proj/src/main.py"), "proj");
    EXPECT_EQ(C::entryPointName("/work/site/dist/index.js"), "site");
    EXPECT_EQ(C::entryPointName("/a/b/runner"), "runner");
    EXPECT_EQ(C::entryPointName("index.js"), std::nullopt);

    // The identifier is the folder after the first "extensions", with the version and what follows
    // it dropped. In ms-python.python-2024.2.1-linux-x64 the first hyphen precedes a letter and
    // stays; the cut comes at the one before 2024. In 1.2-first no digit follows the hyphen, so
    // the name is kept whole.
    EXPECT_EQ(C::extensionIdentifier("/e/extensions/publisher.linter-3.1.0/x"), "publisher.linter");
    EXPECT_EQ(C::extensionIdentifier("/e/extensions/ms-python.python-2024.2.1-linux-x64/x"),
              "ms-python.python");
    EXPECT_EQ(C::extensionIdentifier("/e/extensions/1.2-first/x"), "1.2-first");
    EXPECT_EQ(C::extensionIdentifier("/e/extensions/plain/x"), "plain");
    EXPECT_EQ(C::extensionIdentifier("/e/extensions/"), std::nullopt);
    EXPECT_EQ(C::extensionIdentifier("/e/extensions"), std::nullopt);
    EXPECT_EQ(C::extensionIdentifier("/e/other/a/extensions/b/extensions/c"), "b");

    // Only the last dotted part is used, split at its capitals and lowercased. "..." has no part
    // with text in it and comes back unchanged.
    EXPECT_EQ(C::prettyUtilitySubType("unzip"), "unzip");
    EXPECT_EQ(C::prettyUtilitySubType("a.b.PrintCompositor"), "print compositor");
    EXPECT_EQ(C::prettyUtilitySubType("..."), "...");
    // 32 letters count as an opaque id with nothing worth showing, while 31 pass through. The
    // table's abcdefghijklmnopqrstuvwxyzabcdef has 26 + 6 = 32 letters, so that row is a plug-in
    // without a detail.
    EXPECT_EQ(C::prettyExtensionID(std::string(32, 'q')), std::nullopt);
    EXPECT_EQ(C::prettyExtensionID(std::string(31, 'q')), std::string(31, 'q'));
}

TEST(ProcessRoleClassifier, BrowsersAndBundleRoots)
{
    // Either the bundle id or the display name is enough: COM.APPLE.SAFARI counts whatever the
    // name is, and Google Chrome Beta counts without an id. Epiphany needs its id, as it is passed
    // with the plain name "Web".
    EXPECT_TRUE(C::isBrowser(std::string("COM.APPLE.SAFARI"), "Anything"));
    EXPECT_TRUE(C::isBrowser(std::string("org.mozilla.firefox"), "x"));
    EXPECT_TRUE(C::isBrowser(std::nullopt, "Google Chrome Beta"));
    EXPECT_TRUE(C::isBrowser(std::nullopt, "Microsoft Edge Canary"));
    EXPECT_TRUE(C::isBrowser(std::nullopt, "Firefox ESR"));
    EXPECT_TRUE(C::isBrowser(std::string("org.gnome.Epiphany"), "Web"));
    EXPECT_FALSE(C::isBrowser(std::nullopt, "Mail"));
    EXPECT_FALSE(C::isBrowser(std::string("org.gnome.Nautilus"), "Files"));

    // A bundle nested in another one is no root, so Simulator inside Xcode.app fails although its
    // own path ends in Contents/MacOS. The .app suffix is case-sensitive, unlike the bundle ids
    // above.
    EXPECT_TRUE(C::isAppRootExecutable("/Applications/Mail.app/Contents/MacOS/Mail"));
    EXPECT_FALSE(C::isAppRootExecutable(
        "/Applications/Xcode.app/Contents/Developer/Simulator.app/Contents/MacOS/Simulator"));
    EXPECT_FALSE(C::isAppRootExecutable("/usr/bin/top"));
    EXPECT_FALSE(C::isAppRootExecutable("/Applications/Mail.APP/Contents/MacOS/Mail"));
}

// Sharing the bundle's prefix isn't enough: the XPC service lies inside Notes.app and still isn't
// the main process. Without a known bundle, the shape of the path alone decides.
TEST(AppMainProcess, BundlePrefixOrBundleRoot)
{
    const std::optional<std::string> notes = "/Applications/Notes.app";
    EXPECT_TRUE(AppMainProcess::isRoot("/Applications/Notes.app/Contents/MacOS/Notes", notes));
    EXPECT_FALSE(AppMainProcess::isRoot(
        "/Applications/Notes.app/Contents/XPCServices/x.xpc/Contents/MacOS/x", notes));
    EXPECT_TRUE(AppMainProcess::isRoot("/Applications/Mail.app/Contents/MacOS/Mail", std::nullopt));
    EXPECT_FALSE(AppMainProcess::isRoot("/usr/bin/gedit", std::nullopt));
}

TEST(ProcessRole, TableAndJson)
{
    int recoverable = 0;
    for (auto role : allProcessRoles()) {
        recoverable += isRecoverable(role) ? 1 : 0;
        nlohmann::json j = role;
        EXPECT_EQ(j.get<ProcessRole>(), role);
    }
    // Making another role recoverable, or one fewer, changes this sum, so such a change has to be
    // confirmed here by hand.
    EXPECT_EQ(recoverable, 9);
    EXPECT_FALSE(isRecoverable(ProcessRole::other));
    EXPECT_TRUE(isRecoverable(ProcessRole::browserTab));
    EXPECT_EQ(label(ProcessRole::terminal), "Terminal host");
    EXPECT_EQ(nlohmann::json(ProcessRole::browserTab), "browserTab");
    // Decoding is case-sensitive and throws on an unknown name instead of falling back to a
    // default role.
    EXPECT_THROW(nlohmann::json("BrowserTab").get<ProcessRole>(), DecodingError);
}

} // namespace
} // namespace varnelle
