/*
 * Checks the reading of systemd unit files, from text to sections and keys, and from a command
 * line to the program it starts. parse takes the whole text and either yields a unit or refuses
 * it, and load does the same for a path after ruling out what is not a regular file of reasonable
 * size. value and values then look a key up within one section. execProgram stands apart and works
 * on a single command line.
 */
#include "platform/SystemdUnitFile.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varnelle::platform {
namespace {

TEST(SystemdUnitFile, ReadsSectionsRepeatsContinuationsAndResets)
{
    // The comment inside the continuation is skipped without ending it, so --more still joins the
    // command. The carriage return after A=1 must go, and the last line has no newline but still
    // counts.
    auto unit = SystemdUnitFile::parse("# a comment\n"
                                       "; another\n"
                                       "[Unit]\n"
                                       "Description = Sync agent \n"
                                       "\n"
                                       "[Service]\n"
                                       "ExecStart=/usr/bin/old\n"
                                       "ExecStart=\n"
                                       "ExecStart=/opt/sync/bin/agent --flag \\\n"
                                       "    # skipped inside a continuation\n"
                                       "    --more\n"
                                       "Environment=A=1\r\n"
                                       "[Install]\n"
                                       "WantedBy=default.target");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->value("Unit", "Description"), "Sync agent");
    // The empty assignment dropped the first command.
    EXPECT_EQ(unit->values("Service", "ExecStart"),
              std::vector<std::string>{"/opt/sync/bin/agent --flag --more"});
    // Only the first equals sign separates key from value; the second belongs to the value.
    EXPECT_EQ(unit->value("Service", "Environment"), "A=1");
    EXPECT_EQ(unit->value("Install", "WantedBy"), "default.target");
    EXPECT_EQ(unit->value("Service", "Missing"), std::nullopt);
    EXPECT_EQ(unit->value("Unit", "ExecStart"), std::nullopt); // sections are kept apart
}

TEST(SystemdUnitFile, RefusesWhatIsNotAUnitFile)
{
    // In order: a key before any section, a line without an equals sign, an unclosed header, a key
    // with a space in it and a section without a name. One such line refuses the whole text.
    for (const char* text : {"ExecStart=/bin/x\n", "[Service]\njust words\n", "[Service\nA=1\n",
                             "[Service]\nbad key=1\n", "[]\n"})
        EXPECT_FALSE(SystemdUnitFile::parse(text)) << text;
    EXPECT_TRUE(SystemdUnitFile::parse(""));
}

TEST(SystemdUnitFile, TheProgramIsTheFirstWordWithoutPrefixesOrQuotes)
{
    struct Case {
        const char* line;
        std::optional<std::string> program;
    };
    // Prefix characters may be combined, so all four of +!-: are stripped before /opt/x. Quotes
    // and a backslash keep a space inside the path. A lone prefix or an unclosed quote yields no
    // program.
    const Case cases[] = {
        {"/usr/bin/agent --run", "/usr/bin/agent"},
        {"-/tmp/dropper arg", "/tmp/dropper"},
        {"@/usr/bin/real argv0 x", "/usr/bin/real"},
        {"+!-:/opt/x", "/opt/x"},
        {"\"/opt/My App/run\" --x", "/opt/My App/run"},
        {"'/opt/quoted dir/run'", "/opt/quoted dir/run"},
        {"/opt/with\\ space/run", "/opt/with space/run"},
        {"agent", "agent"},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"\"/unterminated", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemdUnitFile::execProgram(c.line), c.program) << c.line;
}

TEST(SystemdUnitFile, LoadsRegularFilesOnly)
{
    test::TempHome temp;
    const auto file = temp.write("units/a.service", "[Service]\nExecStart=/bin/true\n");
    auto unit = SystemdUnitFile::load(file);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->value("Service", "ExecStart"), "/bin/true");
    EXPECT_FALSE(SystemdUnitFile::load(temp.root() / "units"));
    EXPECT_FALSE(SystemdUnitFile::load(temp.root() / "units/missing.service"));
    // The 2 MiB of # after the header form one comment line, which parse would accept, so the
    // refusal comes from the size.
    EXPECT_FALSE(SystemdUnitFile::load(
        temp.write("units/big.service", "[Service]\n" + std::string(2 << 20, '#'))));
}

} // namespace
} // namespace varnelle::platform
