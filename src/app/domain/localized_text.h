#pragma once

#include <QString>

namespace kestrovel {

// Built-in bilingual data (names, descriptions, categories): Spanish always, English where written.
struct LocalizedText {
    QString es;
    QString en;

    // The English text for "en" when there is one; Spanish for every other language.
    QString forLang(QStringView lang) const;

    bool operator==(const LocalizedText&) const = default;
};

} // namespace kestrovel
