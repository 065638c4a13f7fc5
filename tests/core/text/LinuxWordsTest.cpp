// Texts keep their words, except those naming Apple's platform or its parts: on this system
// they say what is true here ("this computer", Linux, the file manager, the desktop's startup
// settings, the package the app came from). This test reads every string literal of the
// program and fails on one that would put such a word on the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The words that may not reach the screen.
const std::regex kForbidden(
    R"(\b(Mac|Macs|Mac's|macOS|Finder|App Store|System Settings|System Preferences|iCloud)\b)");

// Literals that hold such a word but are never shown: names the program matches against.
const std::set<std::pair<std::string, std::string>> kNeverShown = {
    // a process of the other system that is never stopped
    {"core/process/ProtectedProcess.cpp", "Finder"},
    // a cloud client's folder name, matched to keep the folder out of scans
    {"core/scan/ScanScope.h", "iCloud Drive"},
    // the platform of a stored record that names none
    {"cloud/FirestoreStores.cpp", "macOS"},
};

struct Literal {
    int line;
    std::string text;
};

// The string literals of a C++ source, comments and character literals skipped.
std::vector<Literal> literals(const std::string& source)
{
    std::vector<Literal> out;
    int line = 1;
    const std::size_t n = source.size();
    for (std::size_t i = 0; i < n;) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            line += int(std::count(source.begin() + long(i), source.begin() + long(end), '\n'));
            i = end + 2;
        } else if (source.compare(i, 2, "R\"") == 0 &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1])))) {
            const std::size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = source.find(close, open);
            const std::string text = source.substr(open + 1, end - open - 1);
            out.push_back({line, text});
            line += int(std::count(text.begin(), text.end(), '\n'));
            i = end + close.size();
        } else if (c == '\'') {
            if (i > 0 && std::isalnum(static_cast<unsigned char>(source[i - 1]))) {
                ++i; // a digit separator
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && source[j] != '\'')
                j += source[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else if (c == '"') {
            std::string text;
            std::size_t j = i + 1;
            while (j < n && source[j] != '"') {
                const std::size_t step = source[j] == '\\' ? 2 : 1;
                text += source.substr(j, step);
                j += step;
            }
            out.push_back({line, text});
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

TEST(LinuxWordsTest, TheScannerFindsLiteralsAndSkipsComments)
{
    const auto found = literals("// \"Mac\" in a comment\n"
                                "auto a = \"on this Mac\"; /* \"macOS\" */ char q = '\"';\n"
                                "int big = 1'000; auto b = R\"x(the \"Finder\")x\";\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, "on this Mac");
    EXPECT_EQ(found[0].line, 2);
    EXPECT_EQ(found[1].text, "the \"Finder\"");
    EXPECT_EQ(found[1].line, 3);
    for (const char* allowed : {"Macintosh HD", "com.apple.Music", "machine", "MacBook"})
        EXPECT_FALSE(std::regex_search(allowed, kForbidden)) << allowed;
    for (const char* shown : {"your Mac's", "on macOS", "in Finder", "the App Store", "iCloud"})
        EXPECT_TRUE(std::regex_search(shown, kForbidden)) << shown;
}

TEST(LinuxWordsTest, NoTextNamesAnotherSystemOrItsParts)
{
    const fs::path root = VARNELLE_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    int files = 0;
    std::vector<std::string> offending;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        for (const Literal& literal : literals(text.str()))
            if (std::regex_search(literal.text, kForbidden) &&
                !kNeverShown.contains({relative, literal.text}))
                offending.push_back(relative + ":" + std::to_string(literal.line) + ": \"" +
                                    literal.text + "\"");
    }
    EXPECT_GT(files, 100);
    std::string list;
    for (const auto& line : offending)
        list += "\n  " + line;
    EXPECT_TRUE(offending.empty()) << offending.size() << " texts name another system:" << list;
}
