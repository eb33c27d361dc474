#pragma once

#include <optional>
#include <utility>

namespace kestrovel {

// One column of a write record: not given, given null, or given a value.
//   Slot<double> w;                  not given: an insert leaves the column out, an update keeps it
//   Slot<double> w = std::nullopt;   given null: stores NULL
//   Slot<double> w = 72.5;           given a value
//   Slot<double> w = optionalWeight; given: the value, or null when the optional is empty
template <typename T>
class Slot {
public:
    Slot() = default;
    Slot(T value) : m_given(true), m_value(std::move(value)) { }
    Slot(std::optional<T> value) : m_given(true), m_value(std::move(value)) { }
    Slot(std::nullopt_t) : m_given(true) { }

    static Slot notGiven() { return Slot(); }
    static Slot givenNull() { return Slot(std::nullopt); }

    bool isGiven() const { return m_given; }
    bool isGivenNull() const { return m_given && !m_value; }
    // The given value; empty when not given or given null.
    const std::optional<T>& value() const { return m_value; }

    bool operator==(const Slot&) const = default;

private:
    bool m_given = false;
    std::optional<T> m_value;
};

} // namespace kestrovel
