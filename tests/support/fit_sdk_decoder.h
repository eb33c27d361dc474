#pragma once

#include <QStringList>

#include <nlohmann/json.hpp>

namespace kestrovel::test {

// Decodes FIT files with the FIT SDK for JavaScript (Node.js and the SDK that scripts/setup.sh installs), a decoder
// written apart from ours. One object per file, in order: "file", "isFIT", "integrity" (the SDK's checks of header,
// sizes and CRCs), "errors" and "messages" (the SDK's lists by message, such as "recordMesgs", with scales and offsets
// undone). A missing Node.js or SDK, or a decoder that fails, is a test failure and gives an empty array.
nlohmann::json decodeWithFitSdk(const QStringList& files);

} // namespace kestrovel::test
