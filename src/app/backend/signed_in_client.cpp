/*
 * Keeps pointers into the controller instead of copies, so each token() call sees the sign-in
 * state of that moment.
 */
#include "backend/signed_in_client.h"

#include "backend/account_controller.h"

namespace kestrovel {

SignedInClient::SignedInClient(AccountController& accounts) :
    m_client(&accounts.client()),
    m_account(&accounts.account())
{ }

std::optional<QString> SignedInClient::token() const
{
    if (!*m_account)
        return std::nullopt;
    return (*m_account)->token;
}

} // namespace kestrovel
