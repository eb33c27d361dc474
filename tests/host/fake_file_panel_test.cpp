/*
 * Checks the fake file panel that other tests can use in place of a real file dialog. Answers
 * queued beforehand are handed out at once and in order; without one, a request stays open until
 * the test answers it, its page is destroyed or the panel goes away. Each of these ends completes
 * the waiting coroutine, so a test is not left hanging.
 */
#include "fake_file_panel.h"

#include "coro_helpers.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

const FileTypeGroup kGpx{.label = QStringLiteral("GPX"), .suffixes = {QStringLiteral("gpx")}};

TEST(FakeFilePanelTest, ScriptedAnswersComeAtOnceInOrder)
{
    FakeFilePanel panel;
    panel.queueAnswer(QStringLiteral("/rutas/lago.gpx"));
    // An empty answer plays the user who closes the panel without choosing a file.
    panel.queueAnswer(std::nullopt);
    QWidget page;
    const auto first = test::track(panel.openFile(kGpx, &page));
    const auto second = test::track(panel.openFile(kGpx, nullptr));
    ASSERT_TRUE(first.done());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(first.value(), QStringLiteral("/rutas/lago.gpx"));
    EXPECT_EQ(second.value(), std::nullopt);
    // Requests stay on record after they are answered, which is why the open ones are counted
    // separately.
    ASSERT_EQ(panel.requests().size(), 2u);
    EXPECT_EQ(panel.requests()[0].types, kGpx);
    EXPECT_EQ(panel.requests()[0].page, &page);
    EXPECT_EQ(panel.requests()[1].page, nullptr);
    EXPECT_EQ(panel.openCount(), 0);
}

TEST(FakeFilePanelTest, UnscriptedRequestsWaitForTheTestOrTheirPage)
{
    FakeFilePanel panel;
    auto gone = std::make_unique<QWidget>();
    QWidget stays;
    const auto closed = test::track(panel.openFile(kGpx, gone.get()));
    const auto answered = test::track(panel.openFile(kGpx, &stays));
    EXPECT_FALSE(closed.done());
    EXPECT_FALSE(answered.done());
    EXPECT_EQ(panel.openCount(), 2);

    // Destroying the page ends its request with no file, as if the user had cancelled. The other
    // request must not be touched.
    gone.reset();
    ASSERT_TRUE(closed.done());
    EXPECT_EQ(closed.value(), std::nullopt);
    EXPECT_FALSE(panel.requests()[0].open);
    EXPECT_EQ(panel.openCount(), 1);

    // The answer goes to the request still open, not to the one that closed with its page.
    ASSERT_TRUE(panel.answer(QStringLiteral("/rutas/costa.gpx")));
    ASSERT_TRUE(answered.done());
    EXPECT_EQ(answered.value(), QStringLiteral("/rutas/costa.gpx"));
    // Both requests are settled by now, so there is nobody to take this answer and the call
    // reports false.
    EXPECT_FALSE(panel.answer(QStringLiteral("/rutas/tarde.gpx")));
}

TEST(FakeFilePanelTest, OpenRequestsEndWithThePanel)
{
    QWidget page;
    // Declared before the panel so that the result can still be read after the panel is destroyed.
    test::TaskResult<std::optional<QString>> result;
    {
        FakeFilePanel panel;
        result = test::track(panel.openFile(kGpx, &page));
        EXPECT_FALSE(result.done());
    }
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

} // namespace
