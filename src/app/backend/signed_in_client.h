#pragma once

#include "backend/account.h"

#include <QString>

#include <optional>

namespace kestrovel {

class AccountController;
class BackendClient;

// What a reader or a sync needs of the account controller: the app's one backend client and the signed-in account
// with its token. A view: every call reads the controller as it is then, so it follows sign-in and sign-out. Cheap
// to copy; the controller must outlive every copy.
class SignedInClient {
public:
    explicit SignedInClient(AccountController& accounts);

    BackendClient& client() const { return *m_client; }
    // The signed-in account; none when signed out.
    const std::optional<Account>& account() const { return *m_account; }
    // Its token; none when signed out.
    std::optional<QString> token() const;
    bool isSignedIn() const { return m_account->has_value(); }

private:
    BackendClient* m_client;
    const std::optional<Account>* m_account;
};

} // namespace kestrovel
