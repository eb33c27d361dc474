#include "backend/backend_companion_channel.h"

#include "backend/backend_client.h"
#include "core/json_read.h"

#include <stdexcept>

namespace kestrovel {

namespace {

QString bearerOf(const SignedInClient& signedIn)
{
    const std::optional<QString> token = signedIn.token();
    if (!token || token->isEmpty())
        throw std::runtime_error("not signed in");
    return *token;
}

} // namespace

// Both take what they need before the request: the channel may be gone when the answer comes.
QCoro::Task<> BackendCompanionChannel::publishState(Json state)
{
    const QString token = bearerOf(m_signedIn);
    BackendClient& client = m_signedIn.client();
    co_await client.publishRideState(token, std::move(state));
}

QCoro::Task<RideCommandBatch> BackendCompanionChannel::takeCommands()
{
    const QString token = bearerOf(m_signedIn);
    BackendClient& client = m_signedIn.client();
    const ParsedJson answer = co_await client.takeRideCommands(token);
    co_return rideCommandBatchFromJson(answer);
}

} // namespace kestrovel
