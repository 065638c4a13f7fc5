/*
 * Checks a typed key-value store kept in a JSON file, from round trips and change signals to
 * damaged files and permissions. Tests that touch the disk work under a temporary home and often
 * open a second UserDefaults on the same file, because only a fresh object proves what was really
 * written. Values keep their type: a read as another type gives nullopt, except that integers
 * widen to doubles. JSON has no dates or bytes, so those are stored as small objects keyed "$date"
 * and "$data", and several tests guard the edges of that encoding. When the file is unusable, the
 * store goes on working without destroying what is there.
 */
#include "core/settings/UserDefaults.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

// Reads the raw file, bypassing UserDefaults, so tests can compare what is on disk byte for byte.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The odd 123 milliseconds would be lost if dates were saved only to the second.
const Date kDate{std::chrono::milliseconds(1'781'345'045'123)};

TEST(UserDefaults, SurvivesARestartWithTypesIntact)
{
    test::TempHome home;
    const auto file = home.configHome() / "varnelle/standard.json";
    // The length is given because the data starts with a zero byte, which would otherwise end it
    // at once. 0xfe is not valid in UTF-8, so these bytes cannot be stored as plain JSON text.
    const QByteArray bytes("\x00\x01\xfe{", 4);
    {
        UserDefaults defaults(file);
        defaults.setBool("varnelle.flag", false);
        defaults.setInteger("varnelle.count", -7);
        // A whole number on purpose: it has to come back as a double, and integer() must refuse
        // it, so the file has to tell 1.0 from 1.
        defaults.setDouble("varnelle.ratio", 1.0);
        defaults.setString("varnelle.word", "true");
        defaults.setDate("varnelle.when", kDate);
        defaults.setData("varnelle.blob", bytes);
        defaults.setArray("varnelle.list",
                          {true, qint64(3), 2.5, QStringLiteral("x"), bytes,
                           QDateTime::fromMSecsSinceEpoch(1'781'345'045'123, Qt::UTC)});
        // A user dictionary that contains the key the store itself uses to mark dates. It must
        // come back as a dictionary with both entries.
        defaults.setDictionary("varnelle.map", {{QStringLiteral("$date"), QStringLiteral("no")},
                                                {QStringLiteral("n"), qint64(1)}});
        EXPECT_EQ(defaults.storageProblem(), std::nullopt);
    }
    UserDefaults again(file);
    EXPECT_EQ(again.boolValue("varnelle.flag"), false);
    EXPECT_EQ(again.integer("varnelle.count"), -7);
    EXPECT_EQ(again.doubleValue("varnelle.ratio"), 1.0);
    EXPECT_EQ(again.integer("varnelle.ratio"), std::nullopt);
    EXPECT_EQ(again.string("varnelle.word"), "true");
    EXPECT_EQ(again.boolValue("varnelle.word"), std::nullopt);
    EXPECT_EQ(again.date("varnelle.when"), kDate);
    // The stored form of a date must not leak out: it reads neither as a string nor as a
    // dictionary.
    EXPECT_EQ(again.string("varnelle.when"), std::nullopt);
    EXPECT_EQ(again.dictionary("varnelle.when"), std::nullopt);
    EXPECT_EQ(again.data("varnelle.blob"), bytes);
    EXPECT_EQ(again.date("varnelle.blob"), std::nullopt);
    EXPECT_EQ(again.doubleValue("varnelle.count"), -7.0); // integers widen to doubles
    EXPECT_EQ(again.integer("varnelle.flag"), std::nullopt);

    const auto list = again.array("varnelle.list");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 6);
    // The element types are checked as well as the values, since a QVariant would convert between
    // bool, integer and double without complaint.
    EXPECT_EQ((*list)[0].typeId(), QMetaType::Bool);
    EXPECT_EQ((*list)[1].typeId(), QMetaType::LongLong);
    EXPECT_EQ((*list)[2].typeId(), QMetaType::Double);
    EXPECT_EQ((*list)[3].toString(), "x");
    EXPECT_EQ((*list)[4].toByteArray(), bytes);
    EXPECT_EQ((*list)[5].toDateTime().toMSecsSinceEpoch(), 1'781'345'045'123);

    const auto map = again.dictionary("varnelle.map");
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value("$date").toString(), "no"); // a user key, not a date
    EXPECT_EQ(map->value("n").toLongLong(), 1);
}

// Setting an equal value or removing a missing key emits nothing. Of the five calls on
// "varnelle.a", three are real changes: the first set, the change to double and the first remove.
TEST(UserDefaults, ChangedIsEmittedForRealChangesOnly)
{
    auto defaults = UserDefaults::inMemory();
    QStringList seen;
    QObject::connect(defaults.get(), &UserDefaults::changed,
                     [&](const QString& key) { seen << key; });
    defaults->setInteger("varnelle.a", 1);
    defaults->setInteger("varnelle.a", 1);
    defaults->setDouble("varnelle.a", 1.0); // another type is a change
    defaults->remove("varnelle.a");
    defaults->remove("varnelle.a");
    // JSON cannot represent NaN, so the store keeps 0.0 in its place, and it does so even in
    // memory.
    defaults->setDouble("varnelle.nan", std::nan(""));
    EXPECT_EQ(seen, (QStringList{"varnelle.a", "varnelle.a", "varnelle.a", "varnelle.nan"}));
    EXPECT_EQ(defaults->doubleValue("varnelle.nan"), 0.0);
    EXPECT_TRUE(defaults->file().empty());
}

TEST(UserDefaults, ACorruptFileIsKeptAside)
{
    test::TempHome home;
    // Cut off in the middle of "true", as an interrupted write might leave it.
    const auto file = home.write(".config/varnelle/standard.json", "{\"varnelle.a\": tru");
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.keptAsidePath().has_value());
    EXPECT_TRUE(defaults.storageProblem().has_value());
    EXPECT_EQ(slurp(*defaults.keptAsidePath()), "{\"varnelle.a\": tru");
    EXPECT_FALSE(defaults.contains("varnelle.a"));
    defaults.setBool("varnelle.b", true);
    // Saving the new value must go to the original path and leave the copy set aside untouched.
    EXPECT_EQ(slurp(*defaults.keptAsidePath()), "{\"varnelle.a\": tru");
    // A second object reads the value while the first is still alive, so the set must have reached
    // the disk by itself, without waiting for the destructor.
    EXPECT_EQ(UserDefaults(file).boolValue("varnelle.b"), true);

    // A document that parses but is not a dictionary is not ours either.
    const auto other = home.write(".config/varnelle/other.json", "[1, 2]");
    UserDefaults second(other);
    ASSERT_TRUE(second.keptAsidePath().has_value());
    EXPECT_EQ(slurp(*second.keptAsidePath()), "[1, 2]");
}

// Unlike a file that does not parse, single values of the wrong form are no storage problem. They
// read as absent but stay in the file when another key is saved, so a typing mistake does not cost
// the user the original text.
TEST(UserDefaults, HandEditedValuesThatDoNotDecodeAreKept)
{
    test::TempHome home;
    const auto file = home.write(".config/varnelle/standard.json",
                                 R"({"varnelle.a": "yes", "varnelle.b": {"$date": "someday"},
                                     "varnelle.c": {"$data": "***"},
                                     "varnelle.e": {"$date": "4052-03-01T12:30:00Z"}})");
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.storageProblem(), std::nullopt);
    EXPECT_EQ(defaults.boolValue("varnelle.a"), std::nullopt);
    EXPECT_EQ(defaults.date("varnelle.b"), std::nullopt);
    EXPECT_EQ(defaults.data("varnelle.c"), std::nullopt);
    // A well-formed date the clock cannot hold (past 2262) is as undecodable as a bad one.
    EXPECT_EQ(defaults.date("varnelle.e"), std::nullopt);
    // Setting an unrelated key forces a save, which is the moment when undecodable entries could
    // be lost.
    defaults.setInteger("varnelle.d", 4);
    const auto saved = nlohmann::json::parse(slurp(file));
    EXPECT_EQ(saved.at("varnelle.b"), (nlohmann::json{{"$date", "someday"}}));
    EXPECT_EQ(saved.at("varnelle.a"), "yes");
    EXPECT_EQ(saved.at("varnelle.d"), 4);
    EXPECT_EQ(saved.at("varnelle.e"), (nlohmann::json{{"$date", "4052-03-01T12:30:00Z"}}));
}

TEST(UserDefaults, AFileThatCannotBeReadIsNeverOverwritten)
{
    test::TempHome home;
    const auto file = home.configHome() / "varnelle/standard.json";
    // A directory at the file's path makes both reading and writing fail, whatever rights the test
    // runs with.
    fs::create_directories(file); // something in the way
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.storageProblem().has_value());
    defaults.setString("varnelle.x", "kept in memory");
    EXPECT_EQ(defaults.string("varnelle.x"), "kept in memory");
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(UserDefaults, SuitesLiveUnderTheConfigHome)
{
    test::TempHome home;
    const auto standard = UserDefaults::standard();
    // Compares pointers: both calls must hand out the same object, otherwise two stores could
    // overwrite each other's file.
    EXPECT_EQ(standard, UserDefaults::suite("standard"));
    EXPECT_EQ(standard->file(), home.configHome() / "varnelle/standard.json");
    standard->setBool("varnelle.onboarded", true);
    EXPECT_TRUE(fs::exists(standard->file()));
    // A suite name becomes a file name, so names that contain a separator or start with a dot are
    // refused and cannot lead outside the folder or create hidden files.
    for (const char* bad : {"", "../x", "a/b", ".hidden"})
        EXPECT_THROW(UserDefaults::suite(bad), std::invalid_argument) << bad;
}

TEST(UserDefaults, TheFileIsThePersonsAloneWhateverTheUmaskOrAnOlderFile)
{
    test::TempHome home;
    const auto modeOf = [](const fs::path& path) {
        // Keeps only the permission bits and drops the file type. A path that cannot be read gives
        // 0, which matches none of the expected modes.
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    ::chmod(home.configHome().c_str(), 0755);
    const auto configMode = modeOf(home.configHome());
    // With this mask a plain create gives 0644 for files and 0755 for folders, so 0600 and 0700
    // can only come from the store setting them itself. The mask belongs to the process and is
    // restored at the end.
    const mode_t saved = ::umask(022);
    {
        const auto file = home.configHome() / "varnelle/standard.json";
        UserDefaults(file).setBool("varnelle.onboarded", true);
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    }
    {
        // Left by an older version: a 0644 file in a 0755 folder.
        const auto file = home.configHome() / "older/standard.json";
        fs::create_directories(file.parent_path());
        ::chmod(file.parent_path().c_str(), 0755);
        std::ofstream(file) << "{}";
        ::chmod(file.c_str(), 0644);
        // One save must tighten both the existing file and its folder, not just new ones.
        UserDefaults(file).setString("varnelle.x", "y");
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(file.parent_path()), 0700u);
        EXPECT_EQ(modeOf(home.configHome()), configMode) << "only its own folder is changed";
    }
    ::umask(saved);
}

TEST(UserDefaults, UnsupportedValuesAreRefused)
{
    auto defaults = UserDefaults::inMemory();
    EXPECT_THROW(defaults->setArray("varnelle.list", {QVariant::fromValue(QPoint(1, 2))}),
                 std::invalid_argument);
    // The refusal comes before anything is stored, so a failed set leaves no trace of the key.
    EXPECT_FALSE(defaults->contains("varnelle.list"));
}

} // namespace
} // namespace varnelle
