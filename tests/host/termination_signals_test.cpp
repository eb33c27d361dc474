/*
 * Raises real SIGTERM and SIGINT signals in the test process and checks that a TerminationSignals
 * object turns them into terminationRequested, delivered later by the event loop. Signals that
 * arrive before that delivery merge into one request. The object takes over the handlers for as
 * long as it lives, and the ones it found are expected back once it is destroyed.
 */
#include "loopback_wait.h"
#include "termination_signals.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrovel;

namespace {

struct Case {
    const char* name;
    int signal;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class TerminationSignalsTest : public ::testing::TestWithParam<Case> { };

TEST_P(TerminationSignalsTest, ASignalBecomesOneRequestOnTheEventLoop)
{
    TerminationSignals signals;
    // An ASSERT, so the test stops here if the handlers are not in place: the raise below would
    // then meet the default action and end the whole test program.
    ASSERT_TRUE(signals.isActive());
    QSignalSpy requested(&signals, &TerminationSignals::terminationRequested);

    ASSERT_EQ(std::raise(GetParam().signal), 0);
    // Nothing is emitted from inside the handler.
    EXPECT_EQ(requested.count(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return requested.count() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(Case{"Term", SIGTERM}, Case{"Interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminationSignals, SignalsThatArriveTogetherAskOnce)
{
    TerminationSignals signals;
    QSignalSpy requested(&signals, &TerminationSignals::terminationRequested);

    std::raise(SIGINT);
    std::raise(SIGINT);
    std::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return requested.count() >= 1; }));
    // Gives a surplus request the chance to arrive, so that the count of 1 is not just an early
    // look.
    QCoreApplication::processEvents();
    EXPECT_EQ(requested.count(), 1);

    // Merging covers only signals still waiting for delivery; one raised afterwards is a request
    // of its own.
    std::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return requested.count() == 2; }));
}

int g_seen = 0;
extern "C" void countSignal(int)
{
    ++g_seen;
}

TEST(TerminationSignals, PutsTheEarlierHandlersBack)
{
    struct sigaction counting { };
    counting.sa_handler = countSignal;
    sigemptyset(&counting.sa_mask);
    struct sigaction before[2];
    ASSERT_EQ(sigaction(SIGTERM, &counting, &before[0]), 0);
    ASSERT_EQ(sigaction(SIGINT, &counting, &before[1]), 0);

    {
        TerminationSignals signals;
        QSignalSpy requested(&signals, &TerminationSignals::terminationRequested);
        std::raise(SIGTERM);
        ASSERT_TRUE(test::waitUntil([&] { return requested.count() == 1; }));
        EXPECT_EQ(g_seen, 0);
    }
    g_seen = 0;
    std::raise(SIGTERM);
    // raise() returns only after the handler has run, so g_seen is up to date at the check: one
    // for SIGTERM, one for SIGINT.
    std::raise(SIGINT);
    EXPECT_EQ(g_seen, 2);

    // A second instance after the first is gone works as the first did.
    {
        TerminationSignals again;
        QSignalSpy requested(&again, &TerminationSignals::terminationRequested);
        std::raise(SIGINT);
        EXPECT_TRUE(test::waitUntil([&] { return requested.count() == 1; }));
    }

    sigaction(SIGTERM, &before[0], nullptr);
    sigaction(SIGINT, &before[1], nullptr);
}

} // namespace
