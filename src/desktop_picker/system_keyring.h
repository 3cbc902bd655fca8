#pragma once
// The system keyring (the Secret Service on Linux, through QtKeychain) as the
// token store's keyring. Each call waits for its answer in a local event loop;
// without a Qt application one is made for the length of the call, so the
// keyring can be read before the program's windows exist.
//
// No keyring service (no session bus, no Secret Service) answers no_service
// quickly; the token store then keeps the token in the settings file.
//
// Threads: the thread that made the Qt application (the main thread).

#include <memory>

#include "timing/token_store.h"

namespace tarvella::gui {

// The keyring entry is named by `service` (default "tarvella").
std::shared_ptr<timing::Keyring> system_keyring(const char* service = "tarvella");

// Installs the system keyring as the process's token store's keyring and reads
// it. Called once by main() before any mode runs.
void use_system_keyring();

}  // namespace tarvella::gui
