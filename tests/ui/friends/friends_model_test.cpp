/*
 * Checks the friends list's plain logic without a window or a service: the status line for one
 * friend, the count of those online, and the reading of the service's JSON into lists. Entries are
 * built by hand or parsed from literals, and the results are compared with the exact Spanish
 * texts.
 */
#include "ui/friends/friends_model.h"

#include "core/json_read.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(FriendsModelTest, StatusLines)
{
    struct Case {
        FriendEntry entry;
        const char* line;
    };
    // Distances are metres shown as kilometres with one decimal, so 12345.0 gives "km 12.3". A
    // distance of 0.0 is still shown, while an absent one drops that part. Being offline wins over
    // a world and distance that are still filled in.
    const Case cases[] = {
        {{.online = true, .worldName = QStringLiteral("Ruta del lago"), .distanceMeters = 12345.0},
         "Rodando en Ruta del lago · km 12.3"},
        {{.online = true, .worldName = QStringLiteral("Circuito"), .distanceMeters = 0.0},
         "Rodando en Circuito · km 0.0"},
        {{.online = true, .worldName = QStringLiteral("Ruta del lago")}, "Rodando en Ruta del lago"},
        {{.online = true}, "En línea"},
        {{.online = false, .worldName = QStringLiteral("Ruta del lago"), .distanceMeters = 500.0}, "Desconectado"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(friendStatusLine(c.entry), QString::fromUtf8(c.line)) << c.line;
}

TEST(FriendsModelTest, OnlineCount)
{
    const std::vector<FriendEntry> three = {{.online = true}, {.online = false}, {.online = false}};
    EXPECT_EQ(onlineCountText(three), QStringLiteral("1 en línea"));
    EXPECT_EQ(onlineCountText({{.online = false}}), QStringLiteral("0 en línea"));
}

TEST(FriendsModelTest, ListsFromTheServiceAnswer)
{
    // Ceci's "online" is the number 1, not a boolean, and her world and distance are missing. The
    // "outgoing" list is left out altogether.
    const ParsedJson answer = parseJsonObject(QByteArrayLiteral(R"({
        "friends": [
            {"friendshipId": "f1", "name": "Bea", "online": true, "world": {"name": "Ruta del lago"},
             "distanceMeters": 2500},
            {"friendshipId": "f2", "name": "Ceci", "online": 1},
            {"friendshipId": "f3", "name": "Dani", "online": false}
        ],
        "incoming": [{"friendshipId": "r1", "name": "Eva", "email": "eva@example.com"}]
    })"));
    const FriendLists lists = friendListsFromJson(answer);
    ASSERT_EQ(lists.friends.size(), 3u);
    EXPECT_EQ(lists.friends[0], (FriendEntry{QStringLiteral("f1"), QStringLiteral("Bea"), true,
                                             QStringLiteral("Ruta del lago"), 2500.0}));
    EXPECT_FALSE(lists.friends[1].online) << "online only when exactly true";
    EXPECT_FALSE(lists.friends[2].online);
    ASSERT_EQ(lists.incoming.size(), 1u);
    EXPECT_EQ(lists.incoming[0].email, QStringLiteral("eva@example.com"));
    EXPECT_TRUE(lists.outgoing.empty()) << "an absent list is empty";
    // A name of the wrong type is an error for the whole answer, unlike the wrongly typed "online"
    // above, which merely reads as false.
    EXPECT_THROW(friendListsFromJson(parseJsonObject(QByteArrayLiteral(R"({"friends": [{"name": 5}]})"))),
                 JsonTypeError);
}

} // namespace
