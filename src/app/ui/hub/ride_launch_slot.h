#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace kestrovel {

// One ride at a time, whichever road starts it (a door, an offer, the companion). A start takes the slot before its
// first wait and holds the lease until its launch has ended; the lease frees the slot when it goes, on every path,
// exceptions included. The busy flag is shared with the leases, so a lease that outlives the slot's owner (a launch
// still releasing its trainer after the hub has gone) touches nothing that has gone. UI thread.
class RideLaunchSlot {
public:
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : m_busy(std::exchange(other.m_busy, nullptr)) { }
        Lease& operator=(Lease&& other) noexcept
        {
            if (this != &other) {
                release();
                m_busy = std::exchange(other.m_busy, nullptr);
            }
            return *this;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        bool isHeld() const { return m_busy != nullptr; }
        void release()
        {
            if (m_busy)
                *std::exchange(m_busy, nullptr) = false;
        }

    private:
        friend class RideLaunchSlot;
        explicit Lease(std::shared_ptr<bool> busy) : m_busy(std::move(busy)) { }
        std::shared_ptr<bool> m_busy;
    };

    // The lease, or nothing while another start holds it.
    std::optional<Lease> tryTake()
    {
        if (*m_busy)
            return std::nullopt;
        *m_busy = true;
        return Lease(m_busy);
    }
    bool isBusy() const { return *m_busy; }

private:
    std::shared_ptr<bool> m_busy = std::make_shared<bool>(false);
};

} // namespace kestrovel
