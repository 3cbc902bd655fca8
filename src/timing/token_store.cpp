/*
 * Keeps the user's subscription token and decides which copy answers. given() looks in the
 * environment variable, then the keyring copy that load() keeps in memory, then the archive_token
 * setting. current() and stored() pass that text through archive::extract_token, and stored()
 * skips the environment. keep(), sign_out() and move_file_token() work under mutex_, use the
 * keyring while keyring_available_ holds, and otherwise fall back to the settings file.
 * token_store() builds one process store without a keyring, and install_keyring supplies one later
 * through use_keyring() and load().
 */
#include "timing/token_store.h"

#include <cstdlib>

#include "lib/environment.h"
#include "lib/settings.h"
#include "timing/account_token.h"
#include "timing/archive/access_token.h"

namespace tarvella::timing {

namespace {

constexpr const char* kEnvironmentName = "TARVELLA_ARCHIVE_TOKEN";
constexpr const char* kSettingName = "archive_token";
constexpr const char* kKeyringName = "the system keyring";

// True for empty or whitespace-only text, so a setting such as " \n" counts as no token at all.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

TokenStore::TokenStore(SettingsManager& settings, std::shared_ptr<Keyring> keyring)
    : settings_(settings), keyring_(std::move(keyring)) {}

void TokenStore::use_keyring(std::shared_ptr<Keyring> keyring) {
    {
        const std::lock_guard lock(mutex_);
        keyring_ = std::move(keyring);
    }
    load();
}

void TokenStore::load() {
    // Copies the pointer under the lock so the keyring read runs without holding mutex_, and the
    // keyring stays alive if use_keyring swaps it meanwhile.
    std::shared_ptr<Keyring> keyring;
    {
        const std::lock_guard lock(mutex_);
        keyring = keyring_;
    }
    Keyring::Read read;
    if (keyring)
        read = keyring->read();
    const std::lock_guard lock(mutex_);
    // not_found still counts as available because the service answered and keep() can write there;
    // no_service and failed turn the keyring off until the next load().
    keyring_available_ = keyring && (read.result == Keyring::Result::ok ||
                                     read.result == Keyring::Result::not_found);
    // Cleared first, so a failed or blank read also drops a token kept from an earlier load.
    keyring_token_.reset();
    if (read.result == Keyring::Result::ok && !blank(read.secret))
        keyring_token_ = read.secret;
}

std::optional<std::string> TokenStore::file_text() const {
    const auto value = settings_.get(kSettingName);
    // A setting of another JSON type, or blank text, reads as no token.
    if (!value || !value->is_string() || blank(value->get<std::string>()))
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<TokenStore::Given> TokenStore::given() const {
    if (auto value = env_value(kEnvironmentName); value && !blank(*value))
        return Given{*value, kEnvironmentName};
    {
        const std::lock_guard lock(mutex_);
        if (keyring_token_)
            return Given{*keyring_token_, kKeyringName};
    }
    if (auto text = file_text())
        return Given{*text, std::string("the ") + kSettingName + " setting"};
    return std::nullopt;
}

std::optional<std::string> TokenStore::current() const {
    const auto found = given();
    // The first source found decides: if its text is not recognised, the result is absent and
    // later sources are not tried.
    return found ? archive::extract_token(found->text) : std::nullopt;
}

std::optional<std::string> TokenStore::stored() const {
    {
        const std::lock_guard lock(mutex_);
        if (keyring_token_)
            return archive::extract_token(*keyring_token_);
    }
    const auto text = file_text();
    return text ? archive::extract_token(*text) : std::nullopt;
}

std::optional<std::string> TokenStore::clear_file() {
    if (!file_text())
        return std::nullopt;
    settings_.set(kSettingName, "");
    return settings_.save();
}

std::optional<std::string> TokenStore::keep(const std::string& token, std::string* notice) {
    const std::lock_guard lock(mutex_);
    if (keyring_ && keyring_available_) {
        std::string error;
        const auto result = keyring_->write(token, error);
        if (result == Keyring::Result::ok) {
            keyring_token_ = token;
            // The keyring holds it now: an older copy in the file goes.
            return clear_file();
        }
        // Only no_service falls back to the file; any other refusal returns the error and writes
        // nothing.
        if (result != Keyring::Result::no_service)
            return "The system keyring refused the token: " + error;
        // From here keep() and where_kept() use the settings file until load() runs again.
        keyring_available_ = false;
    }
    settings_.set(kSettingName, token);
    if (auto error = settings_.save())
        return error;
    // The notice goes out at most once per store, and only when the caller passes somewhere to put
    // it.
    if (notice && !fallback_told_) {
        fallback_told_ = true;
        *notice = "No system keyring is running, so the token is kept in " +
                  settings_.settings_file().string() + " (readable only by you).";
    }
    return std::nullopt;
}

std::optional<std::string> TokenStore::sign_out() {
    const std::lock_guard lock(mutex_);
    std::optional<std::string> problem;
    if (keyring_ && keyring_available_) {
        std::string error;
        const auto result = keyring_->erase(error);
        if (result == Keyring::Result::ok || result == Keyring::Result::not_found)
            keyring_token_.reset();
        else
            problem = "The token could not be removed from the system keyring: " + error;
    }
    // A file error wins over a keyring problem; the keyring problem is returned only when the file
    // was cleared.
    if (auto error = clear_file())
        return error;
    return problem;
}

std::optional<std::string> TokenStore::move_file_token() {
    const std::lock_guard lock(mutex_);
    const auto text = file_text();
    if (!text || !keyring_ || !keyring_available_)
        return std::nullopt;
    const auto in_file = archive::extract_token(*text);
    // The file side is the bare token when extract_token reads it, else the raw text, so an
    // unrecognised file entry still takes part in the choice.
    const TokenMove move = plan_token_move(
        true, keyring_token_ ? archive::extract_token(*keyring_token_) : std::nullopt,
        in_file ? in_file : std::optional<std::string>(*text));
    if (move.write_keyring) {
        std::string error;
        // A failed write returns before the file is cleared, so the only copy is never removed.
        if (keyring_->write(in_file.value_or(*text), error) != Keyring::Result::ok)
            return "The token could not be moved to the system keyring: " + error;
        keyring_token_ = in_file.value_or(*text);
    }
    if (move.clear_file)
        return clear_file();
    return std::nullopt;
}

std::string TokenStore::where_kept() const {
    const std::lock_guard lock(mutex_);
    return keyring_ && keyring_available_ ? kKeyringName : settings_.settings_file().string();
}

bool TokenStore::keyring_available() const {
    const std::lock_guard lock(mutex_);
    return keyring_ && keyring_available_;
}

TokenStore& token_store() {
    // Built on first call with no keyring; the settings file is its only home until
    // install_keyring runs.
    static TokenStore store(get_settings(), nullptr);
    return store;
}

void install_keyring(std::shared_ptr<Keyring> keyring) {
    token_store().use_keyring(std::move(keyring));
}

std::optional<std::string> current_token() {
    return token_store().current();
}

}  // namespace tarvella::timing
