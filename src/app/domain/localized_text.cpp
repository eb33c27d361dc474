/*
 * Chooses between two stored texts, with Spanish as the fallback.
 */
#include "domain/localized_text.h"

namespace kestrovel {

QString LocalizedText::forLang(QStringView lang) const
{
    if (lang == u"en" && !en.isEmpty())
        return en;
    return es;
}

} // namespace kestrovel
