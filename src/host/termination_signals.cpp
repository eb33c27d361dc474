/*
 * Carries termination signals out of the signal handler and into the event loop through a pipe.
 * The constructor makes the pipe, installs the handlers and then starts the notifier, undoing its
 * steps if a handler fails; the destructor takes them down in an order that never leaves a handler
 * without its pipe.
 */
#include "termination_signals.h"

#include "core/log.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrovel {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT};

// A signal handler can reach nothing but globals; these belong to the one live TerminationSignals.
int g_readEnd = -1;
int g_writeEnd = -1;
// Entry i holds the former action of kSignals[i].
std::array<struct sigaction, kSignals.size()> g_previous{};

extern "C" void onTerminationSignal(int number)
{
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

void closePipe()
{
    if (g_readEnd >= 0)
        ::close(g_readEnd);
    if (g_writeEnd >= 0)
        ::close(g_writeEnd);
    g_readEnd = -1;
    g_writeEnd = -1;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    Q_ASSERT(g_readEnd < 0);
    if (g_readEnd >= 0)
        return;
    int ends[2];
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and drain() stops when
    // the pipe is empty. Close-on-exec keeps the ends out of programs the app starts.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(QStringLiteral("Termination signals: no pipe (%1); SIGTERM and SIGINT end the process at once.")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // Set before the handlers go in, since a signal may arrive right after sigaction().
    g_readEnd = ends[0];
    g_writeEnd = ends[1];

    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            // If SIGINT fails at i = 1, SIGTERM at j = 0 gets its former action back.
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(kSignals[j], &g_previous[j], nullptr);
            closePipe();
            logLine(QStringLiteral("Termination signals: cannot install a handler (%1).")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
    }

    // A signal that came before this point waits in the pipe and wakes the notifier.
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    m_active = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_active)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    // Deleted by hand because the QObject base would delete it only after the descriptor it
    // watches was closed.
    delete m_notifier;
    m_notifier = nullptr;
    closePipe();
}

void TerminationSignals::drain()
{
    unsigned char buffer[64];
    bool any = false;
    for (;;) {
        const auto got = ::read(g_readEnd, buffer, sizeof buffer);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    // Three signals waiting together give one emission; their numbers are not looked at.
    if (any)
        Q_EMIT terminationRequested();
}

} // namespace kestrovel
