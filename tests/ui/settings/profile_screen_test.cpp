#include "ui/settings/profile_screen.h"

#include "profile_fixture.h"
#include "ui/kit/button.h"
#include "ui/kit/overlay.h"
#include "ui/scene/cyclist_sprite_view.h"
#include "ui/settings/kit_picker.h"
#include "ui/settings/settings_screen.h"

#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kProfilePath = "/api/profile";

class ProfileScreenTest : public test::ProfileFixture {
protected:
    // Loading is asynchronous, and the rows and buttons are usable only once the model is done, so
    // the wait comes before the layout pass. The check is an EXPECT because a gtest ASSERT cannot
    // be used in a function that returns a value.
    ProfileScreen* pushLoaded()
    {
        auto* screen = new ProfileScreen(pageServices(), theme);
        pushed = test::track(nav->push(screen));
        EXPECT_TRUE(test::waitUntil([&] { return !screen->model().isLoading(); }));
        settle();
        return screen;
    }

    // The share of the picture's opaque pixels whose colour leans clearly to `hue` (0 red, 2 blue).
    static int leaningPixels(const QImage& image, int channel)
    {
        // The result is a plain count, not divided by the image size, so the limits used with it
        // depend on how large the preview is drawn.
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int v[3] = {c.red(), c.green(), c.blue()};
                // The modulo picks the two other channels: for channel 2 they are 0 and 1.
                const int other = std::max(v[(channel + 1) % 3], v[(channel + 2) % 3]);
                // The floor of 60 leaves out near-black pixels, where a tiny difference would
                // already look like a strong lean. The kit red 0xFFB02028 is (176, 32, 40), and
                // 176 > 80 counts. The blue 0xFF1C52AA is (28, 82, 170), and 170 > 164 passes only
                // narrowly.
                if (v[channel] > 60 && v[channel] > 2 * other)
                    ++count;
            }
        }
        return count;
    }

    // Completes when the pushed page closes. A test that pushes a second page waits for the first
    // result before reusing this member.
    test::TaskResult<void> pushed;
};

TEST_F(ProfileScreenTest, TheRowsShowNameFtpAndWeightWithWattsPerKilo)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250, .weightKg = 72.5});
    ProfileScreen* screen = pushLoaded();
    EXPECT_EQ(screen->nameRow()->value(), QStringLiteral("Ana"));
    EXPECT_EQ(screen->ftpRow()->value(), QStringLiteral("250 W"));
    EXPECT_EQ(screen->weightRow()->value(), QStringLiteral("72.5 kg · 3.45 W/kg"));
    EXPECT_TRUE(screen->editButton()->isVisibleTo(screen));
    test::saveRender(window->grab().toImage(), QStringLiteral("profile_screen"));
}

TEST_F(ProfileScreenTest, CreatingTheFirstProfileWithAColourDressesTheSettingsPreview)
{
    // No profile exists yet, so the page offers its empty text and the create button instead of
    // rows to edit.
    ProfileScreen* screen = pushLoaded();
    EXPECT_EQ(screen->emptyLabel()->text(), QStringLiteral("Todavía no cargaste tus datos"));
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    ProfileSheet* sheet = screen->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Nuevo perfil"));
    EXPECT_EQ(sheet->ftpField()->text(), QStringLiteral("220"));
    test::saveRender(window->grab().toImage(), QStringLiteral("profile_sheet_new"));
    retype(sheet->nameField(), QStringLiteral(" Bea "));
    retype(sheet->ftpField(), QStringLiteral("2x50"));
    EXPECT_EQ(sheet->ftpField()->text(), QStringLiteral("250")) << "only digits can be typed";
    retype(sheet->weightField(), QStringLiteral("64,5"));
    QTest::mouseClick(sheet->kitPicker()->swatches()[1], Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The click only starts the save. The stored profile can be read once editing has ended.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isEditing(); }));

    const CyclistProfile p = *stored();
    EXPECT_EQ(p.name, QStringLiteral("Bea"));
    EXPECT_EQ(p.ftpWatts, 250);
    EXPECT_EQ(p.weightKg, 64.5);
    EXPECT_EQ(p.kitColor, 0xFFB02028u);
    EXPECT_EQ(standin.countOf("PUT", kProfilePath), 1);
    EXPECT_EQ(screen->nameRow()->value(), QStringLiteral("Bea"));
    screen->finish();
    ASSERT_TRUE(test::waitDone(pushed));

    // The settings preview wears the colour: its jersey reads red where an untinted one does not.
    auto* settings = new SettingsScreen({.profiles = *profiles,
                                         .profileSync = *profileSync,
                                         .clock = clock,
                                         .scheduler = scheduler,
                                         .snackBars = *bars},
                                        theme);
    pushed = test::track(nav->push(settings));
    ASSERT_TRUE(test::waitUntil([&] { return !settings->model().isLoading(); }));
    settle();
    // Sprite loading is polled together with fake time: each try moves the scheduler by one 16 ms
    // step, since that clock does not move by itself.
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.advance(16ms);
        return settings->preview()->sprite().loaded();
    }));
    const QImage red = settings->preview()->grab().toImage();
    test::saveRender(window->grab().toImage(), QStringLiteral("settings_preview_red"));
    // The jersey takes up far more than 200 pixels' worth of the check only if the tint is really
    // drawn, so a stray red edge is not enough.
    EXPECT_GT(leaningPixels(red, 0), 200);
    QTest::mouseClick(settings->kitPicker()->swatches()[3], Qt::LeftButton);
    // The new tint may take some frames to reach the picture, so every try advances time and grabs
    // again. The red count is read only after blue has arrived, when the old colour should be
    // almost gone.
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.advance(16ms);
        return leaningPixels(settings->preview()->grab().toImage(), 2) > 200;
    }));
    EXPECT_LT(leaningPixels(settings->preview()->grab().toImage(), 0), 20);
}

TEST_F(ProfileScreenTest, DismissingTheSheetWritesAndSendsNothing)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    const CyclistProfile before = *stored();
    ProfileScreen* screen = pushLoaded();
    screen->edit();
    ProfileSheet* sheet = screen->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Editar perfil"));
    // The sheet accepts 999, so the profile stays unchanged because the sheet was dismissed and
    // not because the value was refused.
    retype(sheet->ftpField(), QStringLiteral("999"));
    auto* overlay = screen->findChild<Overlay*>();
    ASSERT_TRUE(overlay);
    overlay->dismiss();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isEditing(); }));
    EXPECT_EQ(*stored(), before);
    EXPECT_EQ(standin.countOf("PUT", kProfilePath), 0);
}

TEST_F(ProfileScreenTest, AnEditKeepsBirthDateFocusAndWhatASyncBroughtMeanwhile)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250, .weightKg = 70.0});
    // Focus mode and colour are set through an update of the stored profile. The sheet is not used
    // to change either, so both must come out of the edit as they went in.
    CyclistProfile p = *stored();
    p.focusMode = true;
    p.kitColor = 0xFF187A48;
    run(profiles->update(p)).value();
    ProfileScreen* screen = pushLoaded();
    screen->edit();
    ProfileSheet* sheet = screen->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->weightField()->text(), QStringLiteral("70.0"));
    // A sync lands while the sheet is open.
    CyclistProfile synced = *stored();
    synced.birthDate = WallTime(std::chrono::seconds(631152000));
    synced.name = QStringLiteral("Ana Ruiz");
    run(profiles->update(synced)).value();
    retype(sheet->ftpField(), QStringLiteral("1500"));
    // Emptying the field is not a request to clear the weight: the save leaves 70.0 in place.
    retype(sheet->weightField(), QString());
    QTest::keyClick(sheet->weightField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isEditing(); }));
    const CyclistProfile after = *stored();
    EXPECT_EQ(after.ftpWatts, 1500);
    EXPECT_EQ(after.weightKg, 70.0) << "an empty weight keeps the stored one";
    // The birth date arrived after the sheet was filled, so it survives only if the save lays the
    // edit over the profile as stored at that moment. Writing back the copy read at opening would
    // lose it.
    EXPECT_EQ(after.birthDate, synced.birthDate);
    EXPECT_TRUE(after.focusMode);
    EXPECT_EQ(after.kitColor, 0xFF187A48u);
    // The sheet was filled before the sync; its name is what the rider saw and kept.
    EXPECT_EQ(after.name, QStringLiteral("Ana"));
    EXPECT_EQ(standin.countOf("PUT", kProfilePath), 1);
}

TEST_F(ProfileScreenTest, AnInvalidSheetStaysOpenWithItsMessages)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    ProfileScreen* screen = pushLoaded();
    screen->edit();
    ProfileSheet* sheet = screen->openSheet();
    ASSERT_TRUE(sheet);
    retype(sheet->ftpField(), QStringLiteral("0"));
    retype(sheet->weightField(), QStringLiteral("abc"));
    // Both fields are wrong on purpose: one attempt has to report every bad field, not stop at the
    // first.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(sheet->ftpError()->text(), QStringLiteral("FTP inválido"));
    EXPECT_EQ(sheet->weightError()->text(), QStringLiteral("Peso inválido"));
    EXPECT_TRUE(sheet->ftpError()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->nameField()->maxLength(), 60);
    // Editing a field takes its message away and leaves the others.
    QTest::keyClicks(sheet->ftpField(), QStringLiteral("0"));
    // The field now holds "00", which is still invalid. The message goes because the text was
    // edited, not because it was checked again.
    EXPECT_FALSE(sheet->ftpError()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->weightError()->isVisibleTo(sheet));
    // Enter in the last field tries again, and the message of what is still wrong comes back.
    QTest::keyClick(sheet->weightField(), Qt::Key_Return);
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(sheet->ftpError()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->weightError()->isVisibleTo(sheet));
    screen->findChild<Overlay*>()->dismiss();
}

TEST_F(ProfileScreenTest, ARefusingStoreSaysSoAndReopensTheSheetWithWhatWasTyped)
{
    createProfile({.name = QStringLiteral("Ana"), .ftpWatts = 250});
    ProfileScreen* screen = pushLoaded();
    screen->edit();
    ASSERT_TRUE(screen->openSheet());
    // The sheet is asked for again at each use instead of being kept in a variable, because the
    // failed save brings the sheet up again and an old pointer might no longer be the open one.
    retype(screen->openSheet()->ftpField(), QStringLiteral("333"));
    // Closing the database makes the coming write fail. It has to happen after the page has loaded
    // and the sheet is open, since loading needs the store too.
    run(database->close()).value();
    QTest::mouseClick(screen->openSheet()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return bars->currentText().has_value(); }));
    EXPECT_EQ(bars->currentText(), QStringLiteral("No se pudo guardar."));
    ASSERT_TRUE(test::waitUntil([&] { return screen->openSheet() != nullptr; }));
    EXPECT_EQ(screen->openSheet()->ftpField()->text(), QStringLiteral("333"));
    // The row still shows the stored 250 while the sheet shows the typed 333, so a failed save
    // does not leak into the page.
    EXPECT_EQ(screen->ftpRow()->value(), QStringLiteral("250 W"));
    EXPECT_EQ(standin.countOf("PUT", kProfilePath), 0);
    screen->findChild<Overlay*>()->dismiss();
    // TearDown closes the database only while this pointer is set, so dropping it here avoids a
    // second close.
    database.reset();
}

} // namespace
