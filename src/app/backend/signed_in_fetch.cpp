/*
 * Runs a BackendClient request, given as a member pointer, with the current token; a
 * std::exception becomes an empty result.
 */
#include "backend/signed_in_fetch.h"

#include "core/json_read.h"
#include "core/log.h"

namespace kestrovel {

QCoro::Task<std::optional<ParsedJson>> fetchSignedIn(SignedInClient signedIn,
                                                     QCoro::Task<ParsedJson> (BackendClient::*request)(QString),
                                                     QString what)
{
    const std::optional<QString> token = signedIn.token();
    if (!token)
        co_return std::nullopt;
    try {
        // Awaited inside the try, since a failure surfaces at the co_await and would otherwise
        // escape the catch.
        co_return co_await (signedIn.client().*request)(*token);
    } catch (const std::exception& e) {
        logLine(what + QString::fromUtf8(": could not ask the service: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace kestrovel
