#pragma once

#include "companion/ride_command.h"
#include "core/json.h"

#include <qcoro/qcorotask.h>

namespace kestrovel {

// The service's end of the companion link as the riding device uses it: publish the page's ride state, take the
// commands the companion queued. The two devices never talk to each other; both go through the service as the
// signed-in account. The app's channel lives in backend/; tests may put their own in its place.
//
// Lives on the UI thread and must outlive its users. A user may go while its request is under way: the request then
// ends on its own and touches nothing of the user.
class CompanionChannel {
public:
    virtual ~CompanionChannel() = default;

    // Whether the link can run at all: an account is signed in. Asked at start and before every request, so a
    // sign-out stops the requests at once.
    virtual bool isSignedIn() const = 0;
    // Sends `state` as it is, keys in their order. Throws when the service did not take it.
    virtual QCoro::Task<> publishState(Json state) = 0;
    // Takes the queued commands off the service's queue (read with rideCommandBatchFromJson). Throws on no answer,
    // or on an answer not to be trusted as a whole.
    virtual QCoro::Task<RideCommandBatch> takeCommands() = 0;
};

} // namespace kestrovel
