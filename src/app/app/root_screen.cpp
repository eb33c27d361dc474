#include "app/root_screen.h"

namespace kestrovel {

RootScreenKind rootScreenKind(bool ready, bool storeFailed, const std::optional<Account>& account)
{
    // Rides recorded on a store that never opened could not be saved, so nothing past this page is offered.
    if (storeFailed)
        return RootScreenKind::StoreError;
    if (!ready)
        return RootScreenKind::Splash;
    if (!account)
        return RootScreenKind::Account;
    if (!account->emailVerified)
        return RootScreenKind::VerifyPending;
    return RootScreenKind::SignedIn;
}

} // namespace kestrovel
