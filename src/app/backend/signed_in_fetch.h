#pragma once

#include "backend/backend_client.h"
#include "backend/signed_in_client.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

// A reader's request as the signed-in account: nothing without an account (and no request), and nothing when the
// request fails in any way (logged under `what`, never with the token). The account controller behind `signedIn`
// must exist when this is called; it is not touched once the request is sent.
QCoro::Task<std::optional<ParsedJson>> fetchSignedIn(SignedInClient signedIn,
                                                     QCoro::Task<ParsedJson> (BackendClient::*request)(QString),
                                                     QString what);

} // namespace kestrovel
