/*
 * Keeps settings as one JSON object in memory and rewrites the whole file after each change. A
 * setter encodes its value, then store compares, replaces and saves under m_mutex and signals once
 * the lock is released; the readers take the same lock and give none when the stored type does not
 * match. Dates and bytes, for which JSON has no type, are held as objects with a single tagged
 * member. The constructor loads the file, and if it cannot be opened, or is damaged and cannot be
 * moved away, saving is switched off so that it is not overwritten.
 */
#include "core/settings/UserDefaults.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnelle {

namespace {

constexpr const char* kDateTag = "$date";
constexpr const char* kDataTag = "$data";

// Adds a `$` to a dictionary key that starts with one, so the person's own entry `$date` is stored
// as `$$date` and a dictionary holding only that entry is not taken for a date.
std::string escapeKey(const std::string& key)
{
    return !key.empty() && key.front() == '$' ? "$" + key : key;
}

// Undoes escapeKey by dropping one `$` where two lead: `$$date` becomes `$date`. A key with a
// single `$` was not written by escapeKey and stays as it is.
std::string unescapeKey(const std::string& key)
{
    return key.starts_with("$$") ? key.substr(1) : key;
}

// Only an object with exactly one member, holding a string, counts as tagged. `{"$date": 5}`, or a
// tag beside a second member, is therefore an ordinary dictionary.
bool isTagged(const nlohmann::json& value, const char* tag)
{
    return value.is_object() && value.size() == 1 && value.contains(tag) &&
           value.at(tag).is_string();
}

std::optional<Date> decodeDate(const nlohmann::json& value)
{
    if (!isTagged(value, kDateTag))
        return std::nullopt;
    return parseIsoDate(value.at(kDateTag).get_ref<const std::string&>());
}

std::optional<QByteArray> decodeData(const nlohmann::json& value)
{
    if (!isTagged(value, kDataTag))
        return std::nullopt;
    const auto& text = value.at(kDataTag).get_ref<const std::string&>();
    // By default Qt skips characters that are not base64 and returns whatever is left; aborting
    // makes damaged text read as absent instead of as different bytes.
    auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

nlohmann::json encodeDate(Date date)
{
    // The inner braces are a name and value pair, which nlohmann turns into an object with one
    // member.
    return {{kDateTag, formatIsoDate(date)}};
}

nlohmann::json encodeData(const QByteArray& data)
{
    return {{kDataTag, data.toBase64().toStdString()}};
}

// Turns a Qt value into JSON, calling itself for lists and maps. A type it cannot hold throws,
// even deep inside a list, and since the setters encode before they call store, the document is
// then unchanged.
nlohmann::json encodeVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto u = value.toULongLong();
        // Checked before the cast, since the integer reader works in signed 64 bits and a larger
        // value would turn negative.
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            throw std::invalid_argument("an integer setting must fit in 64 signed bits");
        return static_cast<std::int64_t>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no infinity or NaN, and nlohmann would write them as null, so they become 0.
        return std::isfinite(d) ? d : 0.0;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QDateTime: {
        const auto dt = value.toDateTime();
        if (!dt.isValid())
            throw std::invalid_argument("an invalid date cannot be stored");
        return encodeDate(Date(std::chrono::milliseconds(dt.toMSecsSinceEpoch())));
    }
    case QMetaType::QByteArray:
        return encodeData(value.toByteArray());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        auto out = nlohmann::json::array();
        for (const auto& element : value.toList())
            out.push_back(encodeVariant(element));
        return out;
    }
    case QMetaType::QVariantMap: {
        auto out = nlohmann::json::object();
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[escapeKey(it.key().toStdString())] = encodeVariant(it.value());
        return out;
    }
    default:
        throw std::invalid_argument(std::string("a setting cannot hold a value of type ") +
                                    (value.typeName() ? value.typeName() : "(none)"));
    }
}

// The reverse of encodeVariant. What has no counterpart, such as null, a tagged date that does not
// parse or a whole number above the signed 64-bit range, becomes an invalid QVariant and keeps its
// place in the list or map around it.
QVariant decodeVariant(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return QVariant::fromValue<qint64>(value.get<std::int64_t>());
    // The parser types whole numbers without a minus sign as unsigned, so a 5 set as a signed
    // integer comes back this way after a reload. Both cases give a qint64, so callers see no
    // difference.
    case nlohmann::json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return {};
        return QVariant::fromValue<qint64>(static_cast<qint64>(u));
    }
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::array: {
        QVariantList out;
        for (const auto& element : value)
            out.push_back(decodeVariant(element));
        return out;
    }
    case nlohmann::json::value_t::object: {
        // The tags are tested before the map is built, or a date inside a dictionary would come
        // out as a map with a `$date` entry.
        if (isTagged(value, kDateTag)) {
            const auto date = decodeDate(value);
            if (!date)
                return {};
            return QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch())
                    .count(),
                Qt::UTC);
        }
        if (isTagged(value, kDataTag)) {
            const auto data = decodeData(value);
            return data ? QVariant(*data) : QVariant();
        }
        QVariantMap out;
        for (auto it = value.begin(); it != value.end(); ++it)
            out.insert(QString::fromStdString(unescapeKey(it.key())), decodeVariant(it.value()));
        return out;
    }
    default:
        return {};
    }
}

bool isPlainDictionary(const nlohmann::json& value)
{
    return value.is_object() && !isTagged(value, kDateTag) && !isTagged(value, kDataTag);
}

// $HOME first, as desktop programs take it; the password database only when it is unset.
std::filesystem::path homeFolder()
{
    // An empty or relative HOME is passed over like a missing one.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // getpwuid_r puts the strings that `entry` points to in this buffer, so the folder must be
    // copied into the returned path before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir)
        return result->pw_dir;
    return "/";
}

// Finds an unused name beside the file: `a.json` becomes `a.json.corrupt-20300102T030405Z`, and a
// second one within the same second gets `-2` at the end. `+=` appends to the file name, where
// `/=` would start a new path part.
std::filesystem::path asidePath(const std::filesystem::path& file)
{
    const auto stamp = QDateTime::currentDateTimeUtc()
                           .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
                           .toStdString();
    auto candidate = file;
    candidate += ".corrupt-" + stamp;
    for (int n = 2; std::filesystem::exists(candidate); ++n) {
        candidate = file;
        candidate += ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    return candidate;
}

// Creates the missing folders of `folder` with mode 0700, and takes group and others' access
// away from the last one when it is the person's own (an older version made it 0755).
void makePrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::path built;
    for (const auto& part : folder) {
        built /= part;
        // Walks down from the root; a part that already exists reports EEXIST and the walk goes
        // on, while any other error ends it and leaves the save to report the failure.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
    struct stat st {};
    // lstat does not follow a link, so a folder that is itself a link keeps its mode, as does one
    // owned by another user. For a folder with 0755 the mask leaves 0700.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::chmod(folder.c_str(), st.st_mode & S_IRWXU);
}

} // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(std::filesystem::path file, QObject* parent)
    : QObject(parent), m_file(std::move(file))
{
    // Needs no lock, as no other thread can know the object yet.
    load();
}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::inMemory()
{
    return std::shared_ptr<UserDefaults>(new UserDefaults());
}

std::filesystem::path UserDefaults::directory()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // A relative value is ignored, because the folder would then depend on where the program was
    // started.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else
        base = homeFolder() / ".config";
    return base / "varnelle";
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name)
{
    // The name becomes a file name, so a slash, which could lead to another folder, and a leading
    // dot, which covers `..`, are refused.
    if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.')
        throw std::invalid_argument("not a settings suite name: " + std::string(name));
    // One object per file for the whole process: two would each hold their own document, and a
    // save from one would wipe out the other's changes. The registry keeps a share, so a suite
    // outlives its callers, and its lock is held during loading, so a second caller gets a loaded
    // object.
    static std::mutex registryMutex;
    static std::map<std::filesystem::path, std::shared_ptr<UserDefaults>> registry;
    const auto file = directory() / (std::string(name) + ".json");
    std::lock_guard lock(registryMutex);
    auto& slot = registry[file];
    if (!slot)
        slot = std::make_shared<UserDefaults>(file);
    return slot;
}

void UserDefaults::load()
{
    QFile in(QString::fromStdString(m_file.string()));
    // A missing file is the normal first start: saving stays on, and the first change creates it.
    if (!in.exists())
        return;
    if (!in.open(QIODevice::ReadOnly)) {
        m_writable = false;
        m_problem = "The settings file " + m_file.string() +
                    " could not be read, so changes are kept in memory only.";
        qWarning().noquote() << QString::fromStdString(*m_problem);
        return;
    }
    const auto bytes = in.readAll();
    in.close();
    // The last argument turns parse exceptions off, so bad text gives a discarded value. An empty
    // file ends up there as well, and valid JSON that is not an object is treated as damaged too.
    auto parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        m_document = std::move(parsed);
        return;
    }
    const auto aside = asidePath(m_file);
    std::error_code ec;
    // Moved, not deleted, so the old contents can still be recovered. The next save then writes a
    // new file under the original name.
    std::filesystem::rename(m_file, aside, ec);
    if (ec) {
        m_writable = false;
        m_problem = "The settings file " + m_file.string() +
                    " is damaged and could not be set aside, so changes are kept in memory only.";
    } else {
        m_keptAside = aside;
        m_problem = "The settings file " + m_file.string() + " was damaged; it was kept as " +
                    aside.string() + " and settings start afresh.";
    }
    qWarning().noquote() << QString::fromStdString(*m_problem);
}

// The caller must hold m_mutex, since the document is read here. Settings without a file return at
// once.
void UserDefaults::saveLocked()
{
    if (m_file.empty() || !m_writable)
        return;
    makePrivateFolder(m_file.parent_path());
    // QSaveFile writes to a temporary file and replaces the real one only in commit, so a failure
    // at any step before that leaves the previous settings whole.
    QSaveFile out(QString::fromStdString(m_file.string()));
    const auto text = m_document.dump(2) + "\n";
    // Settings hold the person's grants and paths: readable by them alone, whatever the umask
    // (and whatever mode an older file had), before a byte is written.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !out.commit()) {
        m_problem = "The settings could not be saved to " + m_file.string() + ": " +
                    out.errorString().toStdString();
        qWarning().noquote() << QString::fromStdString(*m_problem);
    }
}

// The pointer leads into the document, so it may be used only while the caller still holds
// m_mutex.
const nlohmann::json* UserDefaults::findLocked(std::string_view key) const
{
    const auto it = m_document.find(std::string(key));
    return it == m_document.end() ? nullptr : &*it;
}

void UserDefaults::store(std::string_view key, nlohmann::json value)
{
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_document[std::string(key)];
        // nlohmann finds 5 and 5.0 equal, so the float test is needed for a change from one to the
        // other to be stored. A new key starts as null, which differs from every value the setters
        // here pass, so it is always saved.
        if (slot.is_number_float() == value.is_number_float() && slot == value)
            return;
        slot = std::move(value);
        saveLocked();
    }
    // Sent after the lock is released, because a directly connected slot that reads a setting
    // takes m_mutex itself.
    emit changed(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

// True for any stored value, even null or one that no typed reader accepts; keepStoredValueAside
// uses this to tell an unreadable value from a missing one.
bool UserDefaults::contains(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    return findLocked(key) != nullptr;
}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

// Takes both of nlohmann's integer types, signed as set in memory and unsigned as parsed from the
// file. A float is refused even when whole, so 5.0 gives none.
std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<std::int64_t>();
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->get<std::uint64_t>());
    return std::nullopt;
}

// Accepts whole numbers too, so a caller that must tell 5 from 5.0 has to ask integer first.
std::optional<double> UserDefaults::doubleValue(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<Date> UserDefaults::date(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    return v ? decodeDate(*v) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    return v ? decodeData(*v) : std::nullopt;
}

std::optional<QVariantList> UserDefaults::array(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return decodeVariant(*v).toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    const auto* v = findLocked(key);
    // Tagged dates and bytes are JSON objects as well, but belong to the date and data readers; an
    // empty object is a valid, empty dictionary.
    if (!v || !isPlainDictionary(*v))
        return std::nullopt;
    return decodeVariant(*v).toMap();
}

void UserDefaults::setBool(std::string_view key, bool value)
{
    store(key, value);
}

void UserDefaults::setInteger(std::string_view key, std::int64_t value)
{
    store(key, value);
}

void UserDefaults::setDouble(std::string_view key, double value)
{
    // The same replacement as in encodeVariant, so a number is stored alike whether set alone or
    // inside a list.
    store(key, std::isfinite(value) ? value : 0.0);
}

void UserDefaults::setString(std::string_view key, std::string_view value)
{
    store(key, std::string(value));
}

void UserDefaults::setDate(std::string_view key, Date value)
{
    store(key, encodeDate(value));
}

void UserDefaults::setData(std::string_view key, const QByteArray& value)
{
    store(key, encodeData(value));
}

void UserDefaults::setArray(std::string_view key, const QVariantList& value)
{
    // Wrapped in a QVariant so that encodeVariant handles the list as it does a nested one.
    store(key, encodeVariant(QVariant(value)));
}

void UserDefaults::setDictionary(std::string_view key, const QVariantMap& value)
{
    store(key, encodeVariant(QVariant(value)));
}

void UserDefaults::remove(std::string_view key)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_document.find(std::string(key));
        // A key that is not there causes neither a save nor a signal.
        if (it == m_document.end())
            return;
        m_document.erase(it);
        saveLocked();
    }
    emit changed(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

std::optional<std::string> UserDefaults::storageProblem() const
{
    std::lock_guard lock(m_mutex);
    // Returned as a copy made under the lock, because a failed save on another thread may replace
    // the text.
    return m_problem;
}

std::optional<std::filesystem::path> UserDefaults::keptAsidePath() const
{
    std::lock_guard lock(m_mutex);
    return m_keptAside;
}

} // namespace varnelle
