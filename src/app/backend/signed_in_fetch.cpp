#include "backend/signed_in_fetch.h"

#include "backend/account_controller.h"
#include "core/log.h"

namespace kestrovel {

QCoro::Task<std::optional<Json>> fetchSignedIn(AccountController& accounts,
                                               QCoro::Task<Json> (BackendClient::*request)(QString), QString what)
{
    if (!accounts.account())
        co_return std::nullopt;
    try {
        co_return co_await (accounts.client().*request)(accounts.account()->token);
    } catch (const std::exception& e) {
        logLine(what + QString::fromUtf8(": could not ask the service: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace kestrovel
