#pragma once

#include "core/settings/JsonDates.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// The one settings store: a JSON document per suite in $XDG_CONFIG_HOME/varnelle/<suite>.json.
//
// Values keep their type: bool, integer, double, string, date, data, array and dictionary are
// told apart, so a stored string never reads as a boolean. A value of another type than the
// one asked for reads as absent (an integer may be read as a double), and a value that does
// not decode is left in the file untouched. Dates and data are written as {"$date": ISO-8601}
// and {"$data": base64}; a dictionary key that begins with "$" is written with one more "$".
//
// Every change is written at once and atomically (QSaveFile). A file that does not parse is
// renamed aside ("<suite>.json.corrupt-<time>") before anything new is written; if it cannot
// be set aside, or cannot be read at all, the store keeps its changes in memory only and says
// so in storageProblem(), so nothing on disk is ever overwritten silently.
//
// Safe to use from any thread; changed(key) is emitted from the thread that made the change.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    inline static constexpr std::string_view standardSuite = "standard";

    // A store backed by one file.
    explicit UserDefaults(std::filesystem::path file, QObject* parent = nullptr);
    ~UserDefaults() override;

    // A store that lives in memory only (tests, previews).
    static std::shared_ptr<UserDefaults> inMemory();

    // The process's shared store of a suite, under the settings directory of the moment.
    // Suite names are plain file names: a name with "/" or a leading "." is refused.
    static std::shared_ptr<UserDefaults> suite(std::string_view name);
    static std::shared_ptr<UserDefaults> standard() { return suite(standardSuite); }

    // $XDG_CONFIG_HOME/varnelle (a relative or empty XDG_CONFIG_HOME counts as unset).
    static std::filesystem::path directory();

    bool contains(std::string_view key) const;

    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<QByteArray> data(std::string_view key) const;
    std::optional<QVariantList> array(std::string_view key) const;
    std::optional<QVariantMap> dictionary(std::string_view key) const;

    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    // A value that is not finite is stored as 0.
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, std::string_view value);
    void setDate(std::string_view key, Date value);
    void setData(std::string_view key, const QByteArray& value);
    // Elements may be bool, integers, double, QString, QDateTime, QByteArray, lists and maps;
    // anything else throws std::invalid_argument and stores nothing.
    void setArray(std::string_view key, const QVariantList& value);
    void setDictionary(std::string_view key, const QVariantMap& value);
    void remove(std::string_view key);

    // The file behind the store; empty for an in-memory store.
    std::filesystem::path file() const { return m_file; }

    // Why the store is not writing to its file, or where a corrupt file was kept aside.
    std::optional<std::string> storageProblem() const;
    std::optional<std::filesystem::path> keptAsidePath() const;

signals:
    void changed(const QString& key);

private:
    UserDefaults();
    void load();
    void store(std::string_view key, nlohmann::json value);
    void saveLocked();
    const nlohmann::json* findLocked(std::string_view key) const;

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    nlohmann::json m_document = nlohmann::json::object();
    bool m_writable = true;
    std::optional<std::string> m_problem;
    std::optional<std::filesystem::path> m_keptAside;
};

} // namespace varnelle
