#include "core/text_cut.h"

namespace kestrovel {

QString cutText(const QString& text, qsizetype maxLength)
{
    if (maxLength < 0)
        maxLength = 0;
    if (text.size() <= maxLength)
        return text;
    qsizetype end = maxLength;
    // A high surrogate as the last kept unit would stand alone: not valid text in any encoding.
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

} // namespace kestrovel
