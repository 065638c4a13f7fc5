/*
 * Works out the role of a process by trying rules in a fixed order and returning at the first
 * match. classify searches lower-cased copies of the path and the joined command line: first for
 * markers of known hosts and daemons, then for scripts, extension folders and language servers,
 * then for the --type switch, Firefox's child kinds and patterns in the path. Many command lines
 * satisfy several rules, so moving one changes results. Names that are shown as details are cut
 * from the original text, to keep their case where it matters.
 */
#include "core/process/ProcessRoleClassifier.h"

#include "core/text/UnicodeText.h"

#include <array>
#include <unordered_set>
#include <utility>

namespace varnelle::ProcessRoleClassifier {

namespace {

using Result = Classification;
using UnicodeText::lowercased;

// Tokens must be written in lower case, since they are searched for in lower-cased text.
struct LanguageServerToken {
    std::string_view token;
    std::string_view label;
};

// Named servers first: the first token found wins, so the generic ones only catch the rest.
constexpr std::array<LanguageServerToken, 25> kLanguageServerTokens{{
    {"tsserver", "TypeScript"},
    {"typingsinstaller", "TypeScript typings"},
    {"rust-analyzer", "rust-analyzer"},
    {"gopls", "gopls"},
    {"clangd", "clangd"},
    {"pylance", "Pylance"},
    {"pyright", "Pyright"},
    {"jedi-language-server", "Jedi"},
    {"ruff-lsp", "Ruff"},
    {"omnisharp", "OmniSharp"},
    {"jdtls", "Java (jdtls)"},
    {"jdt.ls", "Java (jdtls)"},
    {"sourcekit-lsp", "SourceKit-LSP"},
    {"solargraph", "Solargraph"},
    {"intelephense", "Intelephense"},
    {"eslintserver", "ESLint"},
    {"tailwindcss-language-server", "Tailwind CSS"},
    {"vscode-json-languageserver", "JSON"},
    {"vscode-html-languageserver", "HTML"},
    {"vscode-css-languageserver", "CSS"},
    {"vscode-markdown-languageserver", "Markdown"},
    {"yaml-language-server", "YAML"},
    {"language-server", "Language server"},
    {"languageserver", "Language server"},
    {"lsp-server", "Language server"},
}};

constexpr std::array<std::string_view, 8> kBrowserNameWords{
    "chrome", "safari", "firefox", "chromium", "vivaldi", "brave", "opera", "tor browser"};

// Written without the dot and in lower case, the form entryPointName compares.
constexpr std::array<std::string_view, 11> kScriptExtensions{"js", "mjs", "cjs", "ts",   "py", "rb",
                                                             "sh", "pl",  "jar", "phar", "lua"};

// Folders that say nothing about the project; entryPointName looks one level above them for a
// name.
constexpr std::array<std::string_view, 7> kBuildOutputFolders{"dist", "out", "build", "lib",
                                                              "src",  "bin", "node"};

// Long-running build daemons of the Java tool chains, found by their main class.
struct JavaDaemon {
    // Lower case, and searched for in the whole command line, because the executable of such a
    // daemon is just the Java runtime.
    std::string_view token;
    std::string_view detail;
};
constexpr std::array<JavaDaemon, 5> kJavaDaemons{{
    {"org.gradle.launcher.daemon", "Gradle daemon"},
    {"gradleworkermain", "Gradle worker"},
    {"kotlincompiledaemon", "Kotlin daemon"},
    {"org.mvndaemon.mvnd", "Maven daemon"},
    {"org.jetbrains.jps.cmdline.launcher", "IntelliJ build process"},
}};

// Entries must be lower case, as isBrowser lower-cases the identifier before the lookup. The set
// is built on the first call, which the language makes safe between threads.
const std::unordered_set<std::string_view>& browserBundleIDs()
{
    static const std::unordered_set<std::string_view> ids{
        "com.google.chrome", "com.google.chrome.canary", "com.google.chrome.beta",
        "com.apple.safari", "com.apple.safaritechnologypreview", "org.mozilla.firefox",
        "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly", "com.microsoft.edgemac",
        "com.microsoft.edgemac.beta", "com.microsoft.edgemac.dev", "com.brave.browser",
        "com.brave.browser.beta", "com.brave.browser.nightly", "company.thebrowser.browser",
        "company.thebrowser.dia", "com.operasoftware.opera", "com.operasoftware.operagx",
        "com.vivaldi.vivaldi", "org.chromium.chromium", "ru.yandex.desktop.yandex-browser",
        "com.duckduckgo.macos.browser", "org.torproject.torbrowser", "app.zen-browser.zen",
        // Desktop (Flatpak) identifiers of browsers whose names carry none of the words.
        "com.microsoft.edge", "org.gnome.epiphany", "io.gitlab.librewolf-community",
        "org.kde.falkon"};
    return ids;
}

// File names too common to identify a program, in lower case; for these entryPointName answers
// with a folder name.
const std::unordered_set<std::string_view>& genericEntryPoints()
{
    static const std::unordered_set<std::string_view> names{
        "index.js",          "main.js",        "server.js",   "cli.js",  "app.js", "start.js",
        "bootstrap-fork.js", "bootstrap-fork", "__main__.py", "main.py", "run.py"};
    return names;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Empty pieces are kept: "/a//b" gives "", "a", "" and "b", and an empty text gives one empty
// piece. The pieces are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Path handling in the manner of the platform's path helpers: trailing slashes do not make
// an empty last component.
std::string_view trimTrailingSlashes(std::string_view path)
{
    // The size test keeps the root "/" from being trimmed to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string_view lastComponent(std::string_view path)
{
    path = trimTrailingSlashes(path);
    if (path == "/")
        return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view deletingLastComponent(std::string_view path)
{
    path = trimTrailingSlashes(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // The parent of "/node" is the root itself, so its slash is kept.
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string_view pathExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file and not an extension: ".profile" has none, while
    // "server.min.js" has "js".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// Expects lower-cased text and depends on the table's order: "vscode-json-languageserver" also
// contains "languageserver", but its own row comes first and yields "JSON".
std::optional<std::string_view> languageServerLabel(std::string_view lowered)
{
    for (const auto& entry : kLanguageServerTokens)
        if (contains(lowered, entry.token))
            return entry.label;
    return std::nullopt;
}

Result utilityRole(const std::vector<std::string>& arguments, std::string_view p)
{
    const auto subType = switchValue("--utility-sub-type", arguments).value_or(std::string());
    const auto u = lowercased(subType);
    if (contains(u, "network"))
        return {ProcessRole::networkService, std::nullopt};
    if (contains(u, "storage"))
        return {ProcessRole::helper, "storage service"};
    if (contains(u, "audio"))
        return {ProcessRole::helper, "audio service"};
    if (contains(u, "node")) {
        // A node service counts as an extension host only when it runs from the "Helper (Plugin)"
        // executable; p is already lower case.
        if (contains(p, "helper (plugin)"))
            return {ProcessRole::extensionHost, std::nullopt};
        return {ProcessRole::helper, "node service"};
    }
    // Passes on the text in its original case, because prettyUtilitySubType finds the word breaks
    // by the capitals.
    if (!subType.empty())
        return {ProcessRole::helper, prettyUtilitySubType(subType)};
    return {ProcessRole::helper, std::nullopt};
}

Result typeSwitchRole(std::string_view t, const std::vector<std::string>& arguments,
                      std::string_view p, bool isBrowser)
{
    if (t == "renderer")
        return {isBrowser ? ProcessRole::browserTab : ProcessRole::window, std::nullopt};
    if (t == "gpu-process")
        return {ProcessRole::gpu, std::nullopt};
    if (t == "utility")
        return utilityRole(arguments, p);
    if (t == "zygote" || t == "broker")
        return {ProcessRole::helper, std::nullopt};
    if (t == "ppapi" || t == "ppapi-broker" || t == "plugin")
        return {ProcessRole::plugin, std::nullopt};
    if (t == "crashpad-handler")
        return {ProcessRole::helper, "crash reporter"};
    // An unknown type is still a child process, so it becomes a helper with the type itself as the
    // detail.
    return {ProcessRole::helper, std::string(t)};
}

// Firefox's child processes end their command line with the kind of child they are.
std::optional<Result> firefoxChildRole(const std::vector<std::string>& arguments)
{
    // A single argument is the program itself and says nothing about a child kind.
    if (arguments.size() < 2)
        return std::nullopt;
    const auto kind = lowercased(arguments.back());
    if (kind == "tab")
        return Result{ProcessRole::browserTab, std::nullopt};
    if (kind == "gpu")
        return Result{ProcessRole::gpu, std::nullopt};
    if (kind == "socket")
        return Result{ProcessRole::networkService, std::nullopt};
    if (kind == "rdd")
        return Result{ProcessRole::helper, "media decoder"};
    if (kind == "utility")
        return Result{ProcessRole::helper, std::nullopt};
    // An unknown last argument is no answer, which lets classify fall back to searching the whole
    // command line.
    return std::nullopt;
}

// Rules for Linux programs that carry none of the markers above.
std::optional<Result> linuxProgramRole(std::string_view p, std::string_view c)
{
    for (const auto& daemon : kJavaDaemons)
        if (contains(c, daemon.token))
            return Result{ProcessRole::helper, std::string(daemon.detail)};
    constexpr std::string_view qemu = "qemu-system-";
    const auto program = lastComponent(p);
    // The name must go on after the prefix, since the rest becomes the detail:
    // "qemu-system-x86_64" gives "x86_64 virtual machine".
    if (program.substr(0, qemu.size()) == qemu && program.size() > qemu.size())
        return Result{ProcessRole::other,
                      std::string(program.substr(qemu.size())) + " virtual machine"};
    return std::nullopt;
}

} // namespace

Classification classify(std::string_view executablePath, const std::vector<std::string>& arguments,
                        bool isBrowser)
{
    const auto p = lowercased(executablePath);
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            joined += ' ';
        joined += arguments[i];
    }
    // With no arguments to read, the path stands in for the command line, so the rules that search
    // c still have something to match.
    const auto c = joined.empty() ? p : lowercased(joined);

    // These markers are tested ahead of --type, which would otherwise settle the role of the same
    // process as a plain utility or helper.
    if (contains(c, "extensionhost"))
        return {ProcessRole::extensionHost, std::nullopt};
    if (contains(c, "ptyhost"))
        return {ProcessRole::terminal, std::nullopt};
    if (contains(c, "filewatcher") || contains(c, "watcherservice") || contains(c, "watcherhost"))
        return {ProcessRole::fileWatcher, std::nullopt};
    if (contains(c, "sharedprocess"))
        return {ProcessRole::helper, "shared process"};
    if (auto program = linuxProgramRole(p, c))
        return *program;

    // Covers interpreters, where the script tells more than the executable. For "node
    // /opt/shop/dist/server.js" no server or extension matches, and entryPointName yields the role
    // other with the detail "shop".
    if (const auto script = scriptArgument(arguments)) {
        // Tested before the extension folder, so a language server script shipped inside an
        // extension is reported as a server and not as a plug-in.
        if (const auto label = languageServerLabel(lowercased(*script)))
            return {ProcessRole::languageServer, std::string(*label)};
        if (const auto extension = extensionIdentifier(*script))
            return {ProcessRole::plugin, prettyExtensionID(*extension)};
        if (auto entry = entryPointName(*script))
            return {ProcessRole::other, std::move(entry)};
    }
    if (const auto extension = extensionIdentifier(executablePath))
        return {ProcessRole::plugin, prettyExtensionID(*extension)};
    // Searches the whole command line, which also finds a server script placed after a switch,
    // where scriptArgument has already given up.
    if (const auto label = languageServerLabel(c))
        return {ProcessRole::languageServer, std::string(*label)};
    if (contains(p, "webkit.gpu"))
        return {ProcessRole::gpu, std::nullopt};
    if (contains(p, "webkit.networking"))
        return {ProcessRole::networkService, std::nullopt};
    if (contains(p, "webkit.webcontent"))
        return {ProcessRole::browserTab, std::nullopt};

    // A --type switch settles the matter: even an unknown value returns here, and the path
    // patterns below are not consulted.
    if (const auto type = switchValue("--type", arguments))
        return typeSwitchRole(lowercased(*type), arguments, p, isBrowser);

    if (contains(c, "-contentproc") || contains(c, "plugin-container")) {
        if (auto child = firefoxChildRole(arguments))
            return *child;
        // Used when the last argument names no known kind: markers anywhere in the command line
        // decide between a tab and a helper.
        const bool tab =
            contains(c, "tab") || contains(c, "webisolated") || contains(c, "isforbrowser");
        return {tab ? ProcessRole::browserTab : ProcessRole::helper, std::nullopt};
    }
    if (contains(p, "crashpad") || contains(p, "crashreporter"))
        return {ProcessRole::helper, "crash reporter"};
    // The forms in parentheses must precede the general " helper" test, which they also satisfy:
    // "Foo Helper (GPU)" would otherwise end as a plain helper.
    if (contains(p, "helper (plugin)"))
        return {ProcessRole::plugin, std::nullopt};
    if (contains(p, "helper (renderer)"))
        return {isBrowser ? ProcessRole::browserTab : ProcessRole::window, std::nullopt};
    if (contains(p, "helper (gpu)"))
        return {ProcessRole::gpu, std::nullopt};
    if (contains(p, " helper") || contains(p, "helper.app"))
        return {ProcessRole::helper, std::nullopt};
    if (isAppRootExecutable(executablePath))
        return {ProcessRole::main, std::nullopt};
    return {ProcessRole::other, std::nullopt};
}

bool isBrowser(const std::optional<std::string>& bundleID, std::string_view appName)
{
    // A listed identifier is enough, but an unlisted one does not rule a browser out; the display
    // name is still tried.
    if (bundleID && browserBundleIDs().count(lowercased(*bundleID)) > 0)
        return true;
    const auto name = lowercased(appName);
    for (auto word : kBrowserNameWords)
        if (contains(name, word))
            return true;
    // Compared as a prefix of the full name, because the word "edge" alone also occurs inside
    // names such as "Knowledge".
    constexpr std::string_view edge = "microsoft edge";
    return name.compare(0, edge.size(), edge) == 0;
}

bool isAppRootExecutable(std::string_view executablePath)
{
    int bundles = 0;
    // Counts bundles to tell the application from helpers nested in it:
    // "/Applications/Foo.app/Contents/MacOS/Foo" has one, while a "Foo Helper.app" inside Foo.app
    // makes two and is refused.
    for (auto piece : split(executablePath, '/'))
        if (piece.size() >= 4 && piece.substr(piece.size() - 4) == ".app")
            ++bundles;
    return bundles == 1 && contains(executablePath, "/Contents/MacOS/");
}

std::optional<std::string> extensionIdentifier(std::string_view text)
{
    const auto pieces = split(text, '/');
    std::size_t i = 0;
    while (i < pieces.size() && pieces[i] != "extensions")
        ++i;
    // Covers both a path without an "extensions" folder and one that ends with it.
    if (i + 1 >= pieces.size())
        return std::nullopt;
    const auto name = pieces[i + 1];
    if (name.empty() || name == "node_modules")
        return std::nullopt;
    // The version is the first part that starts with a digit and contains a dot.
    // "ms-python.python-2024.1.0" splits into "ms", "python.python" and "2024.1.0", and the parts
    // before the version are joined again as "ms-python.python". Whatever follows the version,
    // such as a platform suffix, is dropped.
    const auto parts = split(name, '-');
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const auto part = parts[k];
        if (part.empty() || part.front() < '0' || part.front() > '9' || !contains(part, "."))
            continue;
        // A name that begins with the version would leave an empty identifier, so the whole name
        // is returned instead.
        if (k == 0)
            break;
        std::string out;
        for (std::size_t j = 0; j < k; ++j) {
            if (j > 0)
                out += '-';
            out += parts[j];
        }
        return out;
    }
    return std::string(name);
}

std::optional<std::string> scriptArgument(const std::vector<std::string>& arguments)
{
    // Starts after the program's own name. Arguments without a slash are passed over, but the
    // first switch ends the search, since a path behind it may be that switch's value.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto& a = arguments[i];
        if (!a.empty() && a.front() == '-')
            return std::nullopt;
        if (contains(a, "/"))
            return a;
    }
    return std::nullopt;
}

// Accepts "--type=gpu-process" as well as "--type" followed by "gpu-process", and returns the
// first match. The name must be given in lower case, because only the arguments are lower-cased.
std::optional<std::string> switchValue(std::string_view name,
                                       const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto lowered = lowercased(arguments[i]);
        // Requiring "=" right after the name keeps a longer switch that merely starts the same
        // from matching.
        if (lowered.size() > name.size() && lowered.compare(0, name.size(), name) == 0 &&
            lowered[name.size()] == '=') {
            // The value keeps its case; lower-casing never changes the ASCII switch name's
            // length, so the offset holds in the original text too.
            return arguments[i].substr(name.size() + 1);
        }
        if (lowered == name && i + 1 < arguments.size())
            return arguments[i + 1];
    }
    return std::nullopt;
}

// Names a script by its file, or by its project folder when the file name is generic:
// "/srv/shop/worker.py" gives "worker.py", while "/srv/shop/index.js" and
// "/srv/shop/dist/index.js" both give "shop".
std::optional<std::string> entryPointName(std::string_view script)
{
    const auto file = lastComponent(script);
    const auto extension = lowercased(pathExtension(file));
    // A file without an extension may well be a script and goes on; one with an extension outside
    // the list is taken for data and gets no name.
    if (!extension.empty()) {
        bool known = false;
        for (auto e : kScriptExtensions)
            known = known || e == extension;
        if (!known)
            return std::nullopt;
    }
    if (genericEntryPoints().count(lowercased(file)) == 0)
        return std::string(file);
    const auto folderPath = deletingLastComponent(script);
    const auto folder = lastComponent(folderPath);
    const auto folderLowered = lowercased(folder);
    bool buildOutput = false;
    for (auto f : kBuildOutputFolders)
        buildOutput = buildOutput || f == folderLowered;
    if (!buildOutput) {
        // Empty when the script was given without a folder, as in "main.js".
        if (folder.empty())
            return std::nullopt;
        return std::string(folder);
    }
    const auto above = lastComponent(deletingLastComponent(folderPath));
    // Happens for a relative path such as "dist/index.js", which has nothing above the build
    // folder.
    if (above.empty())
        return std::nullopt;
    return std::string(above);
}

std::optional<std::string> prettyExtensionID(std::string_view identifier)
{
    // Chromium extension identifiers are 32 lower-case letters that mean nothing to a reader, so
    // no detail is given and the caller reports the bare plug-in role.
    if (identifier.size() == 32) {
        bool opaque = true;
        for (char ch : identifier)
            opaque = opaque && ch >= 'a' && ch <= 'z';
        if (opaque)
            return std::nullopt;
    }
    return std::string(identifier);
}

// Turns the last dotted piece into words: "data_decoder.mojom.DataDecoderService" becomes "Data
// Decoder Service" and then "data decoder service".
std::string prettyUtilitySubType(std::string_view subType)
{
    std::string_view last = subType;
    // Skipping empty pieces makes a trailing dot harmless; a text of dots alone is kept whole.
    for (auto piece : split(subType, '.'))
        if (!piece.empty())
            last = piece;
    std::string spaced;
    for (char ch : last) {
        if (ch >= 'A' && ch <= 'Z' && !spaced.empty())
            spaced += ' ';
        spaced += ch;
    }
    return lowercased(spaced);
}

} // namespace varnelle::ProcessRoleClassifier
