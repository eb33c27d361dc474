#pragma once

#include "core/completion.h"
#include "core/json_read.h"
#include "ui/companion/companion_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <utility>
#include <stdexcept>
#include <vector>

namespace kestrovel::test {

inline ParsedJson answerOf(const char* state)
{
    return parseJson(QByteArray(R"({"state":)") + state + "}");
}

// The service as the screen sees it: each request waits until the test answers it.
class FakeLink {
public:
    FakeLink() = default;
    FakeLink(const FakeLink&) = delete;
    FakeLink& operator=(const FakeLink&) = delete;
    // Requests never answered end as failures, so that no waiting coroutine is left behind.
    ~FakeLink()
    {
        for (auto& poll : std::exchange(polls, {}))
            poll.abandon();
        for (auto& post : std::exchange(posts, {}))
            post.abandon();
    }

    CompanionModel::Link link()
    {
        return CompanionModel::Link{
            .signedIn = [this] { return signedIn; },
            .fetchState = [this] { return fetch(); },
            .sendCommand = [this](CompanionCommand command) { return post(std::move(command)); },
        };
    }

    // Answers the oldest poll waiting.
    void answer(const char* state)
    {
        ASSERT_FALSE(polls.empty());
        Completion<std::shared_ptr<const ParsedJson>> next = polls.front();
        polls.pop_front();
        next.complete(std::make_shared<const ParsedJson>(answerOf(state)));
    }
    void failPoll()
    {
        ASSERT_FALSE(polls.empty());
        Completion<std::shared_ptr<const ParsedJson>> next = polls.front();
        polls.pop_front();
        next.complete(nullptr);
    }
    void acceptCommand(bool taken = true)
    {
        ASSERT_FALSE(posts.empty());
        Completion<bool> next = posts.front();
        posts.pop_front();
        next.complete(taken);
    }

    bool signedIn = true;
    int pollsSent = 0;
    std::vector<CompanionCommand> sent;
    std::deque<Completion<std::shared_ptr<const ParsedJson>>> polls;
    std::deque<Completion<bool>> posts;

private:
    QCoro::Task<ParsedJson> fetch()
    {
        ++pollsSent;
        Completion<std::shared_ptr<const ParsedJson>> answer;
        polls.push_back(answer);
        // A shared pointer, null for a failure: an optional JSON inside the slot trips GCC's uninitialised warning.
        const std::optional<std::shared_ptr<const ParsedJson>> value = co_await answer.wait();
        if (!value || !*value)
            throw std::runtime_error("no answer");
        co_return **value;
    }
    QCoro::Task<> post(CompanionCommand command)
    {
        sent.push_back(command);
        Completion<bool> taken;
        posts.push_back(taken);
        const std::optional<bool> ok = co_await taken.wait();
        if (!ok || !*ok)
            throw std::runtime_error("not taken");
    }
};

} // namespace kestrovel::test
