#pragma once
// The one place the program gets the user's F1 TV subscription token from
// (the archive source now, the live feed later), and where signing in and out
// keeps or removes it.
//
// Where it is read from, first found wins: the TARVELLA_ARCHIVE_TOKEN
// environment variable (for one run; never stored), the system keyring, the
// `archive_token` member of the settings file. Where it is kept: the keyring
// when one answers, else the settings file (written owner-only). A token
// found in the settings file moves to the keyring at the next save.
//
// The keyring is an interface so this module stays free of Qt: the desktop
// program installs the system keyring (desktop_picker/system_keyring.h) before the first
// read; without one, the settings file is the only home. The keyring is read
// once, by load(), on the thread that installed it; current() answers from
// memory and may be called from any thread.
//
// The token is a secret: no message, error or notice made here quotes it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvella {
class SettingsManager;
}

namespace tarvella::timing {

class Keyring {
  public:
    enum class Result { ok, not_found, no_service, failed };
    struct Read {
        Result result = Result::not_found;
        std::string secret;  // when ok
        std::string error;   // when failed or no_service; never holds the secret
    };
    virtual ~Keyring() = default;
    virtual Read read() = 0;
    virtual Result write(const std::string& secret, std::string& error) = 0;
    virtual Result erase(std::string& error) = 0;
};

class TokenStore {
  public:
    // `keyring` may be null: the settings file is then the only home.
    TokenStore(SettingsManager& settings, std::shared_ptr<Keyring> keyring);

    // Replaces the keyring (null: none) and reads it, see load().
    void use_keyring(std::shared_ptr<Keyring> keyring);
    // Reads the keyring (once per call; the answer is kept in memory).
    void load();

    // The raw text the token comes from and where it was found ("the system
    // keyring", "TARVELLA_ARCHIVE_TOKEN", "the archive_token setting");
    // absent when there is none. The text may be any form extract_token reads.
    struct Given {
        std::string text;
        std::string where;
    };
    std::optional<Given> given() const;
    // The bare token (see timing/archive/access_token.h); absent when none is
    // given or the text is not recognised.
    std::optional<std::string> current() const;
    // The stored bare token, ignoring the environment (what sign-out removes).
    std::optional<std::string> stored() const;

    // Keeps a bare token: in the keyring when it answers, else in the settings
    // file. Returns an error text on failure. `notice` receives, once per
    // store, the line saying the token went to the settings file and where.
    std::optional<std::string> keep(const std::string& token, std::string* notice = nullptr);
    // Removes the token from the keyring and the settings file.
    std::optional<std::string> sign_out();
    // Moves a token found in the settings file into the keyring (the later
    // expiring of two stays) and removes it from the file; nothing without a
    // keyring. Does not save the settings file unless it changed it.
    std::optional<std::string> move_file_token();

    // "the system keyring" or the settings file's path.
    std::string where_kept() const;
    bool keyring_available() const;

  private:
    std::optional<std::string> file_text() const;
    std::optional<std::string> clear_file();  // needs mutex_

    SettingsManager& settings_;
    std::shared_ptr<Keyring> keyring_;
    mutable std::mutex mutex_;
    bool keyring_available_ = false;
    std::optional<std::string> keyring_token_;
    bool fallback_told_ = false;
};

// The process's store, on get_settings() and the installed keyring.
TokenStore& token_store();
// Makes `keyring` the process store's keyring and reads it. Call once, early,
// on the main thread.
void install_keyring(std::shared_ptr<Keyring> keyring);
// The process's current bare token (token_store().current()).
std::optional<std::string> current_token();

}  // namespace tarvella::timing
