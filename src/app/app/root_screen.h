#pragma once

#include "backend/account.h"

#include <optional>

namespace kestrovel {

// What stands at the bottom of the navigator. The root replaces its screen only when this kind changes.
enum class RootScreenKind { Splash, StoreError, Account, VerifyPending, SignedIn };

// The root screen for the root's state, first match wins: a store that could not open, the start-up still running,
// nobody signed in, an e-mail not confirmed yet, else the signed-in screen. The companion root is never chosen: a
// desktop window is never a phone.
RootScreenKind rootScreenKind(bool ready, bool storeFailed, const std::optional<Account>& account);

} // namespace kestrovel
