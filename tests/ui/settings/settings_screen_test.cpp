/*
 * Drives the settings page from loading to closing: the form is filled from the stored profile,
 * checked when saving, written to the store and then pushed to the service. The page closes once
 * the push ends or its wait runs out, so the tracked result of the navigator push tells whether
 * the page is still open. Time is fake and moves only when a test advances the scheduler, which
 * lets the tests place themselves just before and just after a limit. The remaining tests cover
 * the layout width, the colour fallback and the blend of the mode cards.
 */
#include "ui/settings/settings_screen.h"

#include "profile_fixture.h"
#include "ui/kit/button.h"
#include "ui/scene/cyclist_sprite_view.h"
#include "ui/settings/kit_picker.h"
#include "ui/settings/mode_card.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kProfilePath = "/api/profile";

// The fixture supplies the store, the service and the window. This class adds only the page and
// the result of pushing it.
class SettingsScreenTest : public test::ProfileFixture {
protected:
    SettingsScreen* pushScreen()
    {
        auto* screen = new SettingsScreen(pageServices(), theme);
        pushed = test::track(nav->push(screen));
        return screen;
    }
    SettingsScreen* pushLoaded()
    {
        SettingsScreen* screen = pushScreen();
        // An EXPECT, since ASSERT needs a function that returns void. On a timeout the test goes
        // on with a page that has not loaded.
        EXPECT_TRUE(test::waitUntil([&] { return !screen->model().isLoading(); }));
        return screen;
    }

    // Done means that the page has closed. Tests use it both to wait for a successful save and to
    // prove that a refused one left the page open.
    test::TaskResult<void> pushed;
};

TEST_F(SettingsScreenTest, WithoutAProfileItSaysWhereToCreateOneAndSavesNothing)
{
    SettingsScreen* screen = pushLoaded();
    EXPECT_FALSE(screen->model().profile());
    EXPECT_TRUE(screen->noProfileLabel()->isVisible());
    EXPECT_EQ(screen->noProfileLabel()->text(), QStringLiteral("Primero creá tu perfil desde la pantalla de inicio."));
    // The form has a starting FTP even with no profile behind it, so a filled field does not mean
    // that something was loaded.
    EXPECT_EQ(screen->model().ftp(), QStringLiteral("220"));
    // The model is called directly to see its outcome, which the page does not hand out.
    // NothingLoaded ends the save before the store or the service is reached.
    auto saved = test::track(screen->model().save());
    ASSERT_TRUE(test::waitDone(saved));
    EXPECT_EQ(saved.value(), SettingsModel::SaveOutcome::NothingLoaded);
    EXPECT_FALSE(stored());
    EXPECT_EQ(standin.countOf("PUT", kProfilePath), 0);
}

TEST_F(SettingsScreenTest, LoadsTheProfileIntoTheFormWithTheWeightAsTyped)
{
    struct Case {
        std::optional<double> weight;
        const char* text;
    };
    // The passes share one store, so each starts from the profile the pass before left. The third
    // would otherwise still find the 70.0 of the second, which is why its weight is cleared by
    // hand.
    for (const Case& c : {Case{72.5, "72.5"}, Case{70.0, "70.0"}, Case{std::nullopt, ""}}) {
        createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250, .weightKg = c.weight});
        if (!c.weight) {
            // create() keeps a stored weight; clear it the way only the store can.
            CyclistProfile p = *stored();
            p.weightKg.reset();
            run(profiles->update(p)).value();
        }
        SettingsScreen* screen = pushLoaded();
        EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Ana"));
        EXPECT_EQ(screen->ftpField()->text(), QStringLiteral("250"));
        EXPECT_EQ(screen->weightField()->text(), QString::fromUtf8(c.text));
        // No colour is stored here. The picker marks its first swatch as a fallback.
        EXPECT_EQ(screen->kitPicker()->chosen()->accessibleName(), QStringLiteral("Negro"));
        EXPECT_TRUE(screen->virtualCard()->isSelected());
        EXPECT_FALSE(screen->focusCard()->isSelected());
        // The page must be closed and its result awaited before the next pass pushes another page
        // and overwrites that result.
        screen->finish();
        ASSERT_TRUE(test::waitDone(pushed));
    }
}

TEST_F(SettingsScreenTest, TheFormIsCheckedOnlyWhenSaving)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250, .weightKg = 70.0});
    // A null error means that no message is expected. The stored weight is given only for rows
    // that pass, and is the weight the profile would have after the edit.
    struct Case {
        const char* name;
        const char* ftp;
        const char* weight;
        const char* nameError;
        const char* ftpError;
        const char* weightError;
        std::optional<double> storedWeight;
    };
    const QString longName(61, QLatin1Char('a'));
    const Case cases[] = {
        {"Ana", "49", "", nullptr, "Entre 50 y 600 W", nullptr, {}},
        {"Ana", "601", "", nullptr, "Entre 50 y 600 W", nullptr, {}},
        {"Ana", "", "", nullptr, "Entre 50 y 600 W", nullptr, {}},
        {"Ana", "abc", "", nullptr, "Entre 50 y 600 W", nullptr, {}},
        {"  ", "250", "", "Poné tu nombre", nullptr, nullptr, {}},
        {"Ana", "250", "abc", nullptr, nullptr, "Peso inválido", {}},
        {"Ana", "250", "nan", nullptr, nullptr, "Peso inválido", {}},
        {"Ana", "250", "-5", nullptr, nullptr, "Peso inválido", {}},
        {"Ana", "50", "72,5", nullptr, nullptr, nullptr, 72.5},
        {"Ana", "600", "", nullptr, nullptr, nullptr, 70.0},
    };
    SettingsScreen* screen = pushLoaded();
    SettingsModel& model = screen->model();
    // Each row sets all three fields and validates without saving, so the stored weight stays 70.0
    // throughout and the rows do not depend on each other. Messages left by one row must be gone
    // in the next if its field is then valid.
    for (const Case& c : cases) {
        model.setName(QString::fromUtf8(c.name));
        model.setFtp(QString::fromUtf8(c.ftp));
        model.setWeight(QString::fromUtf8(c.weight));
        const std::optional<ProfileEdit> edit = model.validate();
        // The null check matters: fromUtf8 on a null pointer gives an empty string, and an
        // optional holding that is not equal to one holding nothing.
        const auto text = [](const char* s) { return s ? std::optional(QString::fromUtf8(s)) : std::nullopt; };
        EXPECT_EQ(model.nameError(), text(c.nameError)) << c.name << " " << c.ftp << " " << c.weight;
        EXPECT_EQ(model.ftpError(), text(c.ftpError)) << c.ftp;
        EXPECT_EQ(model.weightError(), text(c.weightError)) << c.weight;
        EXPECT_EQ(edit.has_value(), !c.nameError && !c.ftpError && !c.weightError);
        if (edit && c.storedWeight) {
            // The edit is applied to a copy of the stored profile. "72,5" replaces the weight and
            // gives 72.5, while an empty field leaves the stored 70.0.
            EXPECT_EQ(stored()->copyWith(*edit).weightKg, c.storedWeight) << c.weight;
        }
    }
    // 61 characters cannot be typed, and would be refused if they came another way.
    EXPECT_EQ(screen->nameField()->maxLength(), 60);
    // Setting the model directly bypasses the field's limit of 60, so this reaches the length
    // check itself.
    model.setName(longName);
    model.setFtp(QStringLiteral("250"));
    model.setWeight(QString());
    EXPECT_FALSE(model.validate());
    EXPECT_TRUE(model.nameError());
    // The messages show under the fields.
    EXPECT_TRUE(screen->nameError()->isVisibleTo(screen));
    // The FTP was just set to 250, so only the name is wrong and only its message may show.
    EXPECT_FALSE(screen->ftpError()->isVisibleTo(screen));
}

TEST_F(SettingsScreenTest, SavingStoresSendsAndClosesWithAShortNotice)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250, .weightKg = 70.0});
    SettingsScreen* screen = pushLoaded();
    retype(screen->nameField(), QStringLiteral("  Ana Maria  "));
    retype(screen->ftpField(), QStringLiteral("280"));
    retype(screen->weightField(), QStringLiteral("72,5"));
    QTest::mouseClick(screen->kitPicker()->swatches()[1], Qt::LeftButton);
    EXPECT_EQ(screen->kitPicker()->chosen()->accessibleName(), QStringLiteral("Rojo"));
    // The preview follows the tap at once, before anything is saved.
    EXPECT_EQ(screen->preview()->sprite().config().kitColor, QColor::fromRgba(0xFFB02028));
    QTest::mouseClick(screen->focusCard(), Qt::LeftButton);
    // Collects each text as it appears, so a second notice or a passing error would be caught even
    // if it had gone by the time the page closed. A change to no text is skipped.
    QStringList told;
    QObject::connect(bars, &SnackBarHost::currentChanged, bars, [&] {
        if (const std::optional<QString> text = bars->currentText())
            told.append(*text);
    });
    QPointer<SettingsScreen> page = screen;
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    // The label is read right after the click, with no wait between, so the page must enter its
    // saving state before the work finishes.
    EXPECT_EQ(screen->saveButton()->text(), QStringLiteral("Guardando…"));
    ASSERT_TRUE(test::waitDone(pushed));
    EXPECT_EQ(told, QStringList{QStringLiteral("Guardado")});

    const CyclistProfile p = *stored();
    EXPECT_EQ(p.name, QStringLiteral("Ana Maria"));
    EXPECT_EQ(p.ftpWatts, 280);
    EXPECT_EQ(p.weightKg, 72.5);
    EXPECT_EQ(p.kitColor, 0xFFB02028u);
    EXPECT_TRUE(p.focusMode);
    // The store and the request are checked separately, because they hold different things: the
    // profile is stored whole, but only part of it is sent.
    const std::vector<standin::HttpRequest> sent = standin.requestsTo("PUT", kProfilePath);
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent.front().body.toStdString());
    EXPECT_EQ(body["name"], "Ana Maria");
    EXPECT_EQ(body["ftpWatts"], 280);
    EXPECT_EQ(body["weightKg"], 72.5);
    // Colour and focus mode stay on the device. Both spellings of each key are checked, so neither
    // form may slip into the body.
    for (const char* local : {"colorRopa", "kitColor", "modoFocus", "focusMode"})
        EXPECT_FALSE(body.contains(local)) << local;
    // The notice lasts 4 s.
    scheduler.advance(3900ms);
    EXPECT_EQ(bars->currentText(), QStringLiteral("Guardado"));
    // 3.9 s and 0.2 s make 4.1 s. The two checks bracket the end of the notice without relying on
    // the exact tick.
    scheduler.advance(200ms);
    EXPECT_FALSE(bars->currentText());
}

TEST_F(SettingsScreenTest, EnterInAFieldSaves)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    SettingsScreen* screen = pushLoaded();
    retype(screen->ftpField(), QStringLiteral("300"));
    // Return in the FTP field takes the same way as the save button, up to closing the page.
    QTest::keyClick(screen->ftpField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitDone(pushed));
    EXPECT_EQ(stored()->ftpWatts, 300);
}

TEST_F(SettingsScreenTest, AMessageGoesOnceItsFieldIsEditedAndTheOthersStay)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    SettingsScreen* screen = pushLoaded();
    // 49 lies just under the page's lower limit of 50, and "abc" is no weight, so one attempt
    // raises two messages.
    retype(screen->ftpField(), QStringLiteral("49"));
    retype(screen->weightField(), QStringLiteral("abc"));
    QTest::keyClick(screen->weightField(), Qt::Key_Return);
    ASSERT_TRUE(screen->ftpError()->isVisibleTo(screen));
    ASSERT_TRUE(screen->weightError()->isVisibleTo(screen));
    EXPECT_FALSE(pushed.done()) << "the save was refused";

    // The digit is added to the text, giving "490", which is in range. The weight still reads
    // "abc", so its message has a reason to stay.
    QTest::keyClicks(screen->ftpField(), QStringLiteral("0"));
    EXPECT_FALSE(screen->ftpError()->isVisibleTo(screen));
    EXPECT_FALSE(screen->model().ftpError());
    EXPECT_TRUE(screen->weightError()->isVisibleTo(screen)) << "only the edited field's message goes";
    // A redraw for another change does not bring it back.
    screen->model().setKitColor(0xFF187A48);
    EXPECT_FALSE(screen->ftpError()->isVisibleTo(screen));
    EXPECT_TRUE(screen->weightError()->isVisibleTo(screen));
}

TEST_F(SettingsScreenTest, AHeldPushClosesThePageAfterSixSecondsAndTheProfileIsStored)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    // The service takes the push and never answers.
    standin.addFault("PUT", kProfilePath, standin::Fault{.hold = true});
    SettingsScreen* screen = pushLoaded();
    retype(screen->ftpField(), QStringLiteral("260"));
    screen->save();
    // Waits until the request has arrived before moving time. The stored value is checked next,
    // while the push is still unanswered, which shows that the write does not wait for the
    // service.
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("PUT", kProfilePath) == 1; }));
    EXPECT_EQ(stored()->ftpWatts, 260);
    // 5.9 s and then 0.1 s make exactly the 6 s of the wait. The fixture's connection timeout is
    // 30 s, so it cannot be what ends the push here.
    scheduler.advance(5900ms);
    // Gives queued work a chance to run, so a page that was about to close too early would be
    // seen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pushed.done());
    EXPECT_TRUE(screen->model().isSaving());
    scheduler.advance(100ms);
    // Nothing pumps events after the last step: the page has to close within the advance itself.
    // The notice reports a success, because the profile is stored even though the push got no
    // answer.
    EXPECT_TRUE(pushed.done());
    EXPECT_EQ(bars->currentText(), QStringLiteral("Guardado"));
}

TEST_F(SettingsScreenTest, AStoreThatRefusesKeepsThePageAndWhatWasTyped)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    SettingsScreen* screen = pushLoaded();
    retype(screen->nameField(), QStringLiteral("Bea"));
    // The page has already loaded, so the closed database affects only the save that follows.
    run(database->close()).value();
    screen->save();
    // The page does not close on a failed save, so the wait is on the saving flag and not on the
    // push result.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->model().isSaving(); }));
    EXPECT_FALSE(pushed.done());
    EXPECT_EQ(bars->currentText(), QStringLiteral("No se pudo guardar."));
    EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Bea"));
    EXPECT_EQ(screen->saveButton()->text(), QStringLiteral("Guardar"));
    // The write comes first, and its failure ends the save before a request is made.
    EXPECT_EQ(standin.countOf("PUT", kProfilePath), 0);
    // With the pointer cleared, TearDown skips its own close of a database that is already closed.
    database.reset();
}

TEST_F(SettingsScreenTest, TheFormGoesOverTheProfileAsStoredAtSaveTime)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    // The page loads before the sync, so its weight field is empty and stays so.
    SettingsScreen* screen = pushLoaded();
    // A sync lands while the page is open.
    CyclistProfile synced = *stored();
    synced.birthDate = WallTime(std::chrono::seconds(631152000));
    synced.weightKg = 66.0;
    run(profiles->update(synced)).value();
    retype(screen->ftpField(), QStringLiteral("270"));
    screen->save();
    ASSERT_TRUE(test::waitDone(pushed));
    const CyclistProfile p = *stored();
    EXPECT_EQ(p.ftpWatts, 270);
    EXPECT_EQ(p.birthDate, synced.birthDate);
    // The empty field keeps the weight stored at save time, which is the 66.0 from the sync and
    // not the missing weight the page was loaded with.
    EXPECT_EQ(p.weightKg, 66.0);
}

TEST_F(SettingsScreenTest, APageClosedWhileSavingIsNotTouchedAndThePushGoesOn)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    // The delay holds the answer back until the scheduler has moved 2 s, which leaves room to
    // close the page while the push is under way.
    standin.addFault("PUT", kProfilePath, standin::Fault{.delay = 2s});
    SettingsScreen* screen = pushLoaded();
    retype(screen->ftpField(), QStringLiteral("290"));
    screen->save();
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("PUT", kProfilePath) == 1; }));
    // A QPointer turns null when its object is destroyed, so it can show that the preview ended
    // inside finish() without touching a dead object.
    QPointer<CyclistSpriteView> preview = screen->preview();
    screen->finish();
    EXPECT_FALSE(preview) << "the preview and its ticker end as the page closes";
    ASSERT_TRUE(test::waitDone(pushed));
    // Runs the pending deletions before the answer arrives. If the page lived on until then, the
    // test would not show that the save can end without it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scheduler.advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
    EXPECT_EQ(stored()->ftpWatts, 290);
    // The notice belongs to the page's own ending of a save. With the page gone, the profile is
    // stored and sent, but nothing is announced.
    EXPECT_FALSE(bars->currentText());
}

TEST_F(SettingsScreenTest, ThePreviewStandsBesideTheFormOnlyAbove720Pixels)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    SettingsScreen* screen = pushLoaded();
    // 720 still counts as narrow and 721 is the first wide width. 1920 shows that the panel does
    // not grow with the window.
    for (int width : {720, 721, 1920}) {
        window->resize(width, 800);
        // The geometry below is current only after the pending layout requests have run.
        settle();
        const bool wide = width > 720;
        EXPECT_EQ(screen->isWideLayout(), wide) << width;
        const QRect preview = screen->previewPanel()->geometry();
        const QRect form = screen->formColumn()->geometry();
        if (wide) {
            EXPECT_EQ(preview.size(), QSize(280, 420)) << width;
            // QRect::right() is the last column inside the rectangle, so a strictly greater left
            // edge means that the two do not overlap.
            EXPECT_GT(preview.left(), form.right()) << width;
        } else {
            // Only the height is fixed when stacked, so the width is not checked. The panel comes
            // first here, above the form, while in the wide layout it stands to the right.
            EXPECT_EQ(preview.height(), 300) << width;
            EXPECT_LT(preview.bottom(), form.top()) << width;
        }
        test::saveRender(window->grab().toImage(), QStringLiteral("settings_%1").arg(width));
    }
}

TEST_F(SettingsScreenTest, WithoutATapAProfileWithoutColourStaysWithoutColour)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    SettingsScreen* screen = pushLoaded();
    // Black is marked as the fallback for a missing colour, but the preview and the model must
    // still hold none. If the marked swatch were taken as a choice, saving an untouched form would
    // write a colour the rider did not pick.
    EXPECT_EQ(screen->kitPicker()->chosen()->accessibleName(), QStringLiteral("Negro"));
    EXPECT_TRUE(screen->kitPicker()->chosen()->isChecked());
    EXPECT_EQ(screen->preview()->sprite().config().kitColor, std::nullopt);
    screen->save();
    ASSERT_TRUE(test::waitDone(pushed));
    EXPECT_EQ(stored()->kitColor, std::nullopt);
}

TEST_F(SettingsScreenTest, TheModeCardsBlendOverTwoHundredMilliseconds)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    SettingsScreen* screen = pushLoaded();
    settle();
    // Exactly zero: a card that starts unselected does not blend in when the page opens.
    EXPECT_DOUBLE_EQ(screen->focusCard()->frame().selectedness, 0.0);
    QTest::mouseClick(screen->focusCard(), Qt::LeftButton);
    EXPECT_TRUE(screen->model().focusMode());
    // 96 of 200 ms is 48 percent of the way in time. The limits of 0.2 and 0.8 are wide, so the
    // test asks only for a blend in progress and not for a certain curve.
    scheduler.advance(96ms);
    const double halfway = screen->focusCard()->frame().selectedness;
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    // 296 ms in all is well past the end, so the blend must have stopped at exactly 1.0. The other
    // card has to reach exactly 0.0 over the same time, as only one mode can be chosen.
    scheduler.advance(200ms);
    EXPECT_DOUBLE_EQ(screen->focusCard()->frame().selectedness, 1.0);
    EXPECT_DOUBLE_EQ(screen->virtualCard()->frame().selectedness, 0.0);
}

} // namespace
