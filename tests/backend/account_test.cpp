/*
 * Checks how an Account is written to JSON and read back from two shapes: the flat stored record
 * and the sign-in answer that nests the user under profile. Input is literal JSON text, parsed
 * with Json::parse and handed to the function under test; a refusal must surface as JsonTypeError.
 * The tests share no state, so their order does not matter.
 */
#include "backend/account.h"

#include "core/json_read.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(Account, StoredRecordKeepsTheKeyOrderAndLeavesOutAMissingUsername)
{
    Account account{.id = "u1",
                    .name = "Ana",
                    .email = "ana@example.com",
                    .token = "t0k",
                    .username = "ana",
                    .emailVerified = true};
    // Comparing the dumped text rather than parsed values is what pins the key order.
    EXPECT_EQ(
        toJson(account).dump(),
        R"({"id":"u1","name":"Ana","email":"ana@example.com","token":"t0k","username":"ana","emailVerified":true})");
    // An unset username drops its key, while a false flag is still written out.
    account.username.reset();
    account.emailVerified = false;
    EXPECT_EQ(toJson(account).dump(),
              R"({"id":"u1","name":"Ana","email":"ana@example.com","token":"t0k","emailVerified":false})");
}

TEST(Account, RestoringAcceptsRecordsWithoutUsernameOrVerifiedFlag)
{
    struct Case {
        const char* record;
        std::optional<QString> username;
        bool verified;
    };
    // Null counts the same as absent for username and emailVerified. The last record has its keys
    // in another order and an unknown "extra" member, neither of which may matter.
    const Case cases[] = {
        {R"({"id":"u1","name":"Ana","email":"a@x","token":"t"})", std::nullopt, false},
        {R"({"id":"u1","name":"Ana","email":"a@x","token":"t","username":null,"emailVerified":null})", std::nullopt,
         false},
        {R"({"id":"u1","name":"Ana","email":"a@x","token":"t","username":"ana","emailVerified":true})", "ana", true},
        {R"({"emailVerified":true,"token":"t","email":"a@x","name":"Ana","id":"u1","extra":[1]})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Account account = accountFromJson(Json::parse(c.record));
        EXPECT_EQ(account.id, QStringLiteral("u1"));
        EXPECT_EQ(account.token, QStringLiteral("t"));
        EXPECT_EQ(account.username, c.username);
        EXPECT_EQ(account.emailVerified, c.verified);
    }
}

TEST(Account, RestoringRefusesMissingOrMistypedMembers)
{
    // One defect per record: id absent, id a number, token null, username a number, the flag a
    // string, and an array in place of the object. Null is accepted for username but not for
    // token.
    const char* records[] = {
        R"({"name":"Ana","email":"a@x","token":"t"})",
        R"({"id":1,"name":"Ana","email":"a@x","token":"t"})",
        R"({"id":"u1","name":"Ana","email":"a@x","token":null})",
        R"({"id":"u1","name":"Ana","email":"a@x","token":"t","username":5})",
        R"({"id":"u1","name":"Ana","email":"a@x","token":"t","emailVerified":"true"})",
        R"(["u1","Ana"])",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        EXPECT_THROW(accountFromJson(Json::parse(record)), JsonTypeError);
    }
}

TEST(Account, AuthAnswersKeepTheUserInProfile)
{
    // Token and flag sit beside profile here, not inside it, and must end up in one flat Account.
    const Account account = accountFromAuthAnswer(Json::parse(
        R"({"token":"t","profile":{"id":"u1","name":"Ana","email":"a@x","username":"ana"},"emailVerified":true})"));
    EXPECT_EQ(
        account,
        (Account{.id = "u1", .name = "Ana", .email = "a@x", .token = "t", .username = "ana", .emailVerified = true}));
    EXPECT_FALSE(accountFromAuthAnswer(Json::parse(R"({"token":"t","profile":{"id":"u1","name":"Ana","email":"a@x"}})"))
                     .emailVerified);
    const char* broken[] = {
        R"({"token":"t"})",
        R"({"token":"t","profile":"u1"})",
        R"({"profile":{"id":"u1","name":"Ana","email":"a@x"}})",
        R"({"token":"t","profile":{"id":"u1","name":"Ana","email":"a@x"},"emailVerified":"yes"})",
    };
    for (const char* answer : broken) {
        SCOPED_TRACE(answer);
        EXPECT_THROW(accountFromAuthAnswer(Json::parse(answer)), JsonTypeError);
    }
}

TEST(Account, CopyWithChangesOnlyTheFlag)
{
    // Comparing whole accounts also catches a copy that loses the token or the username.
    const Account account{.id = "u1", .name = "Ana", .email = "a@x", .token = "t", .username = "ana"};
    Account expected = account;
    expected.emailVerified = true;
    EXPECT_EQ(account.copyWith(true), expected);
}

} // namespace
