#pragma once

#include <QString>

namespace kestrovel {

// The first `maxLength` characters (UTF-16 code units) of `text`, the whole text when it is not longer. A pair of
// surrogates is never split: when the cut would fall inside one, the pair is dropped, so the result may be one
// shorter. A negative length counts as 0.
QString cutText(const QString& text, qsizetype maxLength);

} // namespace kestrovel
