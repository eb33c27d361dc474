/*
 * Checks that a notification copes with listeners that are added, removed or destroyed while it is
 * running.
 */
#include "core/observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrovel;

namespace {

class Counter : public Observable {
public:
    void bump() { notifyListeners(); }
};

TEST(ObservableTest, ListenersAddedRemovedOrDestroyedDuringANotification)
{
    Counter subject;
    std::vector<std::string> calls;
    // Serves as the receiver of a connection, so destroying it also drops that connection.
    auto doomed = std::make_unique<QObject>();
    QMetaObject::Connection second;
    QMetaObject::Connection late;

    QObject::connect(&subject, &Observable::changed, &subject, [&] {
        calls.push_back("first");
        QObject::disconnect(second); // removed before its turn
        doomed.reset();              // destroyed before its turn
        // Without this guard the second bump would connect another copy. A listener added during a
        // notification is first called by the next one, so "late" is missing from the first
        // result.
        if (!late)
            late = QObject::connect(&subject, &Observable::changed, &subject, [&] { calls.push_back("late"); });
    });
    second = QObject::connect(&subject, &Observable::changed, &subject, [&] { calls.push_back("second"); });
    QObject::connect(&subject, &Observable::changed, doomed.get(), [&] { calls.push_back("doomed"); });
    QObject::connect(&subject, &Observable::changed, &subject, [&] { calls.push_back("last"); });

    subject.bump();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));

    calls.clear();
    subject.bump();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last", "late"}));
}

TEST(ObservableTest, AListenerMayDestroyItselfWhileNotified)
{
    Counter subject;
    auto* self = new QObject;
    int after = 0;
    // The lambda must not touch anything it captured after the delete. The counter still reaches 2
    // because the other listener hears both bumps.
    QObject::connect(&subject, &Observable::changed, self, [self] { delete self; });
    QObject::connect(&subject, &Observable::changed, &subject, [&] { ++after; });
    subject.bump();
    subject.bump();
    EXPECT_EQ(after, 2);
}

} // namespace
