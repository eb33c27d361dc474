#pragma once

#include "backend/signed_in_client.h"
#include "companion/companion_channel.h"

namespace kestrovel {

// The companion link over the app's backend client as the signed-in account: the state goes to the service's ride
// state, the commands come off its command queue. The token is read at every request, so a sign-in or sign-out
// applies at once. Without a token (or with an empty one) a request fails before anything is sent. Nothing is
// retried or logged here.
//
// Built by the app root; lives on the UI thread. The account controller behind `signedIn` must outlive it.
class BackendCompanionChannel final : public CompanionChannel {
public:
    explicit BackendCompanionChannel(SignedInClient signedIn) : m_signedIn(signedIn) { }

    bool isSignedIn() const override { return m_signedIn.isSignedIn(); }
    QCoro::Task<> publishState(Json state) override;
    QCoro::Task<RideCommandBatch> takeCommands() override;

private:
    SignedInClient m_signedIn;
};

} // namespace kestrovel
