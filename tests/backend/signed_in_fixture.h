#pragma once

#include "backend/account_controller.h"
#include "backend/signed_in_client.h"
#include "backend_fixture.h"
#include "fake_keychain.h"

#include <memory>

namespace kestrovel::test {

// The stand-in service and an AccountController talking to it, signed out until signIn().
class SignedInFixture : public BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        accounts = std::make_unique<AccountController>(keychain, scheduler,
                                                       AccountController::Settings{standin.baseUrl(), QString()});
    }

    // A verified account on the stand-in, signed in through the controller; returns its token.
    QString signIn(const QString& email = QStringLiteral("ana@example.com"))
    {
        addAccount(email, true);
        run(accounts->login(email, QStringLiteral("Secreto123"))).value();
        return accounts->account()->token;
    }

    // What the readers and syncs take of the controller.
    SignedInClient signedInClient() const { return SignedInClient(*accounts); }

    // Requests that reached the stand-in besides the account's own (sign-in and heartbeats).
    int exchangeRequests() const
    {
        return int(standin.requests().size()) - standin.countOf("POST", "/api/auth/token")
             - standin.countOf("POST", "/api/presence/heartbeat");
    }

    FakeKeychain keychain;
    std::unique_ptr<AccountController> accounts;
};

} // namespace kestrovel::test
