#pragma once

#include <optional>
#include <string>

namespace varnelle {

// Where the refresh token of the signed-in account is kept between launches.
class RefreshTokenKeeper {
public:
    virtual ~RefreshTokenKeeper() = default;
    virtual std::optional<std::string> load() = 0;
    // Returns false when nothing could be kept; the person then signs in again next time.
    virtual bool save(const std::string& token) = 0;
    virtual void clear() = 0;
};

// The desktop's Secret Service (the keyring). Without one running nothing is kept.
class SecretServiceTokenKeeper : public RefreshTokenKeeper {
public:
    std::optional<std::string> load() override;
    bool save(const std::string& token) override;
    void clear() override;
};

// Keeps nothing.
class NoTokenKeeper : public RefreshTokenKeeper {
public:
    std::optional<std::string> load() override { return std::nullopt; }
    bool save(const std::string&) override { return false; }
    void clear() override {}
};

} // namespace varnelle
