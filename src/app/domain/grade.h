#pragma once

namespace kestrovel {

// The steepness of a road: rise over run, positive uphill. Kept as a fraction (0.05) and read as a percent (5) only
// where riders see it or a format wants it. The default is flat. A non-finite value is kept as it is; whoever turns
// a grade into physics or bytes decides what it means.
class Grade {
public:
    constexpr Grade() = default;

    static constexpr Grade fromFraction(double fraction) { return Grade(fraction); }
    // Divides rather than multiplying by 0.01, so a whole percent gives the same value as its written fraction
    // (fromPercent(5) == fromFraction(0.05)).
    static constexpr Grade fromPercent(double percent) { return Grade(percent / 100.0); }

    constexpr double fraction() const { return m_fraction; }
    constexpr double percent() const { return m_fraction * 100.0; }

    constexpr bool operator==(const Grade&) const = default;
    // Spelled out instead of a defaulted <=>: Qt 6.4's moc cannot read <compare>, and QObject headers include this
    // one. Ordered as the fractions are, so a NaN grade is unordered.
    friend constexpr bool operator<(Grade a, Grade b) { return a.m_fraction < b.m_fraction; }
    friend constexpr bool operator<=(Grade a, Grade b) { return a.m_fraction <= b.m_fraction; }
    friend constexpr bool operator>(Grade a, Grade b) { return a.m_fraction > b.m_fraction; }
    friend constexpr bool operator>=(Grade a, Grade b) { return a.m_fraction >= b.m_fraction; }

private:
    constexpr explicit Grade(double fraction) : m_fraction(fraction) { }

    double m_fraction = 0.0;
};

} // namespace kestrovel
