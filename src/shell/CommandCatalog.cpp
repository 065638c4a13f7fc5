/*
 * Builds the palette's list of commands and narrows it to what a person types. commands() joins
 * the fixed table of section words with the tools handed in, and gives each entry a title, a
 * subtitle and search words. matching() then filters such a list through PaletteCommand::matches()
 * and moves the entries named by their title to the front. Both searches share one piece-by-piece,
 * case-blind test, and nothing is kept between calls.
 */
#include "shell/CommandCatalog.h"

#include <QString>

#include <algorithm>
#include <array>

namespace varnelle {

namespace {

// Six slots at most; a section with fewer words leaves empty views at the end, which commands()
// skips.
struct SectionWords {
    Section section;
    std::array<std::string_view, 6> words;
};

// The order here is the order of the section commands. The array is sized by kSections, so a row
// too many does not compile, but a missing one compiles and leaves a zeroed entry, which
// commands() would still turn into a command.
constexpr std::array<SectionWords, kSections.size()> kSectionWords{{
    {Section::halvorn, {"home", "dashboard", "health", "score", "recommendations"}},
    {Section::cleanup, {"junk", "cache", "logs", "temp", "trash", "free space"}},
    {Section::protection, {"security", "privacy", "threat", "malware", "permissions"}},
    {Section::performance, {"cpu", "memory", "ram", "speed", "startup", "login items"}},
    {Section::network, {"network", "internet", "bandwidth", "wifi", "data", "speed"}},
    {Section::applications, {"apps", "uninstall", "footprint"}},
    {Section::clutter,
     {"clutter", "duplicates", "large files", "old files", "screenshots", "photos"}},
    {Section::duskmap, {"disk", "storage", "map", "treemap", "usage"}},
    {Section::cloudCleanup, {"icloud", "cloud", "sync", "downloads"}},
    {Section::tools, {"utilities", "toolbox", "flush dns", "empty trash"}},
    {Section::activity, {"history", "log", "trends", "charts"}},
    {Section::aiChat, {"ask", "assistant", "chat", "ai", "help", "sparkles"}},
}};

// Lower case the way people expect of any script, not only ASCII.
std::string lowered(std::string_view text)
{
    // The size is passed along because a string_view need not end in a null.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::vector<std::string> splitAtSpaces(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing space ends cleanly: for "a " the second
    // pass starts at 2, finds an empty piece, drops it and stops. Runs of spaces give empty pieces
    // too, dropped the same way.
    while (start <= text.size()) {
        const auto end = text.find(' ', start);
        const auto piece =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (!piece.empty())
            pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

// Whether every space-separated piece of the trimmed, lower-cased query occurs in `text`.
bool holdsEveryPiece(std::string_view query, const std::string& text)
{
    const std::string q =
        QString::fromUtf8(query.data(), qsizetype(query.size())).trimmed().toLower().toStdString();
    if (q.empty())
        return true;
    const std::string haystack = lowered(text);
    // Pieces may come in any order and match inside words: "dns flu" is found in "flush dns".
    for (const auto& piece : splitAtSpaces(q))
        if (haystack.find(piece) == std::string::npos)
            return false;
    return true;
}

} // namespace

bool PaletteCommand::matches(std::string_view query) const
{
    // The spaces between the parts keep a piece from matching across two of them, since a piece
    // holds no space itself.
    std::string haystack = title + " " + subtitle;
    for (const auto& keyword : keywords)
        haystack += " " + keyword;
    return holdsEveryPiece(query, haystack);
}

bool PaletteCommand::isNamedBy(std::string_view query) const
{
    return holdsEveryPiece(query, title);
}

std::vector<PaletteCommand> CommandCatalog::matching(const std::vector<PaletteCommand>& commands,
                                                     std::string_view query)
{
    std::vector<PaletteCommand> out;
    for (const auto& command : commands)
        if (command.matches(query))
            out.push_back(command);
    // Stable, so both groups keep their catalog order. For "speed", the disk speed test comes last
    // in the catalog but moves ahead of matches that have the word only among their keywords. An
    // empty query names every command, so nothing moves.
    std::stable_partition(out.begin(), out.end(),
                          [query](const PaletteCommand& c) { return c.isNamedBy(query); });
    return out;
}

std::vector<PaletteCommand> CommandCatalog::commands(const std::vector<ToolAction>& tools)
{
    std::vector<PaletteCommand> out;
    out.push_back({"action.scan",
                   "Run Halvorn Scan",
                   "Scan every section now",
                   "sparkles",
                   {"scan", "check", "tune", "halvorn", "everything"},
                   PaletteCommand::RunScanKind{}});
    for (const auto& entry : kSectionWords) {
        const Section s = entry.section;
        std::vector<std::string> keywords;
        for (auto word : entry.words)
            if (!word.empty())
                keywords.emplace_back(word);
        // The sidebar may name the page otherwise than its title does: a person types what
        // they see there.
        if (sidebarTitle(s) != title(s))
            keywords.push_back(lowered(sidebarTitle(s)));
        // Shared by all sections, so typing "section" or "open" lists every one of them.
        for (auto word : {"section", "go to", "open"})
            keywords.emplace_back(word);
        // And the entry names the page as the sidebar and the page's own header both do.
        std::string name(title(s));
        // With both names in the title, isNamedBy() accepts either, and the page ranks among the
        // named commands whichever one is typed.
        if (sidebarTitle(s) != title(s))
            name = std::string(sidebarTitle(s)) + " \u2014 " + name;
        // The prefixes "section.", "tool." and "action." keep ids apart when a section and a tool
        // share a raw name.
        out.push_back({"section." + std::string(rawValue(s)), std::move(name),
                       std::string(subtitle(s)), std::string(symbolName(s)), std::move(keywords),
                       PaletteCommand::SectionKind{s}});
    }
    for (const auto& tool : tools) {
        if (!tool.isAvailable)
            continue;
        auto keywords = splitAtSpaces(lowered(tool.title));
        // Added to each tool so that "tool" or "run" selects them all, whatever their titles say.
        keywords.emplace_back("tool");
        keywords.emplace_back("run");
        out.push_back({"tool." + tool.id, tool.title, tool.subtitle, tool.iconName,
                       std::move(keywords), PaletteCommand::ToolKind{tool.id}});
    }
    // The tools page offers the disk speed test beside the engine's tools; a person looks for
    // it by its name as for any tool.
    out.push_back({"action.diskSpeed",
                   "Disk speed test",
                   "Measure how fast this disk actually reads and writes",
                   "externaldrive.fill",
                   {"disk", "speed", "test", "tool", "run"},
                   PaletteCommand::DiskSpeedKind{}});
    return out;
}

} // namespace varnelle
