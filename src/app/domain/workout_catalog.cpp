/*
 * Builds a fixed list of workouts from small step builders and turns its entries into workouts
 * ready to ride. Steps carry label keys instead of display text, so one list serves both
 * languages; toWorkout copies an entry and swaps the keys for wording in the language asked for.
 * The list, the label table, the category order and the category labels are function-local
 * statics, built on first use and not changed afterwards, so references and pointers into them
 * stay valid. A new workout or label is a new row in a table here; the lookups need no change.
 */
#include "domain/workout_catalog.h"

#include <QHash>

namespace kestrovel {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

using Steps = std::vector<WorkoutInterval>;

// The catalogue's steps are all made here, steady ones included, so each has a label key, and that
// key needs a row in labelTable() to be translated. from and to are fractions of FTP, so 0.50 is
// half of it. Callers pass minutes or seconds, which chrono converts to Micros without loss. Keys
// are decoded as Latin-1, which fits plain ASCII keys; accented display text has to go through
// text() instead. Without a cadence argument the step has no target rpm.
WorkoutInterval ramp(const char* key, Micros duration, double from, double to, std::optional<int> cadence = {})
{
    return WorkoutInterval{
        .duration = duration, .startFtp = from, .endFtp = to, .label = QString::fromLatin1(key), .cadence = cadence};
}

// Passes one number for both ends, so they compare exactly equal in isSteady() and ftpAt returns
// the value without interpolating.
WorkoutInterval steady(const char* key, Micros duration, double ftp, std::optional<int> cadence = {})
{
    return ramp(key, duration, ftp, ftp, cadence);
}

// Ride order is operand order. The left side comes in by value and is returned, so in a chain such
// as warm-up + blocks + cool-down the growing list is moved along and only the steps on the right
// are copied.
Steps operator+(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Repeats the whole block, its last recovery included, so a ride goes from that recovery straight
// into the cool-down. Three times a block of 10 min and 4 min gives six steps and 42 min. A count
// of zero or less gives no steps.
Steps repeat(int times, const Steps& block)
{
    Steps out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

// Spanish comes first and English second; both are plain strings, so a swapped pair would compile
// and show the wrong language. Decoded as UTF-8 because the texts hold accents, dashes and
// multiplication signs.
LocalizedText text(const char* es, const char* en)
{
    return LocalizedText{QString::fromUtf8(es), QString::fromUtf8(en)};
}

// Maps a step's label key to its wording. Keys match exactly, so a row must be spelled as in the
// ramp and steady calls; each key those calls use has one. Rows are shared between workouts:
// "sweetspot" labels the sweet spot blocks and also the low-cadence climbing blocks, so rewording
// it changes both.
const QHash<QString, LocalizedText>& labelTable()
{
    static const QHash<QString, LocalizedText> table{
        {QStringLiteral("warmup"), text("Calentamiento", "Warm up")},
        {QStringLiteral("cooldown"), text("Vuelta a la calma", "Cool down")},
        {QStringLiteral("recovery"), text("Recuperación", "Recovery")},
        {QStringLiteral("endurance"), text("Fondo", "Endurance")},
        {QStringLiteral("tempo"), text("Tempo", "Tempo")},
        {QStringLiteral("sweetspot"), text("Sweet spot", "Sweet spot")},
        {QStringLiteral("threshold"), text("Umbral", "Threshold")},
        {QStringLiteral("over"), text("Por encima", "Over")},
        {QStringLiteral("under"), text("Por debajo", "Under")},
        {QStringLiteral("vo2"), text("VO2 máx", "VO2 max")},
        {QStringLiteral("sprint"), text("Sprint", "Sprint")},
        {QStringLiteral("rest"), text("Descanso", "Rest")},
        {QStringLiteral("test"), text("TEST — a fondo", "TEST — all out")},
        {QStringLiteral("ramp"), text("Rampa", "Ramp")},
        {QStringLiteral("opener"), text("Activación", "Opener")},
    };
    return table;
}

// The common cool-down of most workouts.
const WorkoutInterval kCooldown8 = ramp("cooldown", minutes{8}, 0.55, 0.45);

// Runs once, from workoutCatalog(). It copies kCooldown8, a namespace-scope object, so it must not
// run before this file's static initialisation is done.
std::vector<CatalogWorkout> buildCatalog()
{
    using C = WorkoutCategory;
    // Takes the texts and steps by value and moves them on, so the temporaries built in each row
    // are not copied here. Designated initialisers must keep the order in which CatalogWorkout
    // declares its fields.
    const auto w = [](const char* id, C category, LocalizedText names, LocalizedText descriptions, Steps steps) {
        return CatalogWorkout{.id = QString::fromLatin1(id),
                              .category = category,
                              .names = std::move(names),
                              .descriptions = std::move(descriptions),
                              .intervals = std::move(steps)};
    };
    // Ids must be unique, as findCatalogWorkout stops at the first match. Figures in ids, names
    // and descriptions are plain text that nothing checks against the steps, so they change
    // together: endurance-60 adds up to 6 + 15 + 3 + 15 + 3 + 12 + 6 = 60 min, and tempo-3x10 to 8
    // + 3 * (10 + 4) + 6 = 56 min with three blocks of 10. The names of the two Test entries hold
    // "ftp" or "ramp" in both languages, the words isTestRide looks for in a ride's name; a rename
    // has to keep them.
    return {
        w("recovery-30", C::Recovery, text("Recuperación suave", "Easy recovery"),
          text("30 min muy suaves para soltar las piernas entre días duros.",
               "30 easy minutes to flush the legs between hard days."),
          {ramp("warmup", minutes{5}, 0.40, 0.50), steady("recovery", minutes{20}, 0.50, 90),
           ramp("cooldown", minutes{5}, 0.48, 0.40)}),
        w("endurance-60", C::Endurance, text("Fondo Z2", "Z2 endurance"),
          text("Una hora en resistencia, base aeróbica pura.", "One hour of steady endurance — pure aerobic base."),
          {ramp("warmup", minutes{6}, 0.50, 0.65), steady("endurance", minutes{15}, 0.66),
           steady("endurance", minutes{3}, 0.66, 100), steady("endurance", minutes{15}, 0.68),
           steady("endurance", minutes{3}, 0.68, 100), steady("endurance", minutes{12}, 0.66),
           ramp("cooldown", minutes{6}, 0.60, 0.45)}),
        w("tempo-3x10", C::Tempo, text("Tempo 3×10", "Tempo 3×10"),
          text("Tres bloques de tempo sostenido con recuperación entre medio.",
               "Three sustained tempo blocks with recovery between."),
          Steps{ramp("warmup", minutes{8}, 0.50, 0.65)}
              + repeat(3, {steady("tempo", minutes{10}, 0.80), steady("recovery", minutes{4}, 0.55)})
              + Steps{ramp("cooldown", minutes{6}, 0.55, 0.45)}),
        w("sweetspot-3x12", C::SweetSpot, text("Sweet Spot 3×12", "Sweet Spot 3×12"),
          text("El punto dulce: mucho estímulo con fatiga contenida.",
               "The sweet spot: big stimulus with manageable fatigue."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.70)}
              + repeat(3, {steady("sweetspot", minutes{12}, 0.90), steady("recovery", minutes{4}, 0.55)})
              + Steps{kCooldown8}),
        w("threshold-2x15", C::Threshold, text("Umbral 2×15", "Threshold 2×15"),
          text("Dos bloques largos al umbral para subir tu FTP.", "Two long blocks at threshold to raise your FTP."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.75)}
              + repeat(2, {steady("threshold", minutes{15}, 1.00), steady("recovery", minutes{6}, 0.55)})
              + Steps{kCooldown8}),
        w("over-unders-3x", C::Threshold, text("Over-Unders 3×8", "Over-Unders 3×8"),
          text("Alterná por encima y por debajo del umbral. Duele bien.",
               "Alternate over and under threshold. Hurts nicely."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.75)}
              + repeat(3, {steady("over", minutes{2}, 1.05), steady("under", minutes{2}, 0.90),
                           steady("over", minutes{2}, 1.05), steady("under", minutes{2}, 0.90),
                           steady("recovery", minutes{5}, 0.55)})
              + Steps{ramp("cooldown", minutes{7}, 0.55, 0.45)}),
        w("vo2-5x3", C::Vo2, text("VO2 máx 5×3", "VO2 max 5×3"),
          text("Cinco intervalos de 3 min al 118% para pegarle al techo.",
               "Five 3-min intervals at 118% to hit the ceiling."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.70)}
              + repeat(5, {steady("vo2", minutes{3}, 1.18), steady("recovery", minutes{3}, 0.50)}) + Steps{kCooldown8}),
        w("anaerobic-8x30", C::Anaerobic, text("Sprints 8×30s", "Sprints 8×30s"),
          text("Ocho arranques cortos y potentes con descanso completo.",
               "Eight short, powerful bursts with full rest."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.65)}
              + repeat(8, {steady("sprint", seconds{30}, 1.50), steady("rest", minutes{3} + seconds{30}, 0.50)})
              + Steps{kCooldown8}),
        w("ftp-test-20", C::Test, text("Test de FTP (20 min)", "FTP Test (20 min)"),
          text("El clásico: 20 min a tope. Tu FTP ≈ 95% de la media.",
               "The classic: 20 min all-out. Your FTP ≈ 95% of the average."),
          {ramp("warmup", minutes{10}, 0.45, 0.65), steady("opener", minutes{5}, 1.05),
           steady("recovery", minutes{5}, 0.45), steady("opener", minutes{3}, 0.90, 100),
           steady("recovery", minutes{5}, 0.45), steady("test", minutes{20}, 1.00),
           ramp("cooldown", minutes{10}, 0.50, 0.40)}),
        w("ramp-test", C::Test, text("Test de rampa", "Ramp Test"),
          text("Subís hasta reventar. Tu FTP ≈ 75% de tu mejor minuto.",
               "Ramp until you blow. Your FTP ≈ 75% of your best minute."),
          {ramp("warmup", minutes{5}, 0.40, 0.56), ramp("ramp", minutes{24}, 0.56, 1.50),
           ramp("cooldown", minutes{6}, 0.45, 0.35)}),
        w("recovery-45", C::Recovery, text("Recuperación activa", "Active recovery"),
          text("45 min en Z1, girando suave. El día después de un umbral.",
               "45 min in Z1, spinning easy. The day after a threshold session."),
          {ramp("warmup", minutes{5}, 0.40, 0.50), steady("recovery", minutes{35}, 0.50, 90),
           ramp("cooldown", minutes{5}, 0.48, 0.40)}),
        w("endurance-45", C::Endurance, text("Fondo corto", "Short endurance"),
          text("45 min en Z2 cuando no hay más tiempo. Base aeróbica igual.",
               "45 min of Z2 when that's all you've got. Still aerobic base."),
          {ramp("warmup", minutes{5}, 0.50, 0.65), steady("endurance", minutes{35}, 0.66),
           ramp("cooldown", minutes{5}, 0.60, 0.45)}),
        w("endurance-90", C::Endurance, text("Fondo largo", "Long endurance"),
          text("90 min en Z2. El ladrillo de la temporada.", "90 min of Z2. The brick of the season."),
          {ramp("warmup", minutes{8}, 0.50, 0.64), steady("endurance", minutes{74}, 0.66),
           ramp("cooldown", minutes{8}, 0.60, 0.45)}),
        w("tempo-2x20", C::Tempo, text("Tempo 2×20", "Tempo 2×20"),
          text("Dos bloques largos de tempo. Ritmo de gran fondo.", "Two long tempo blocks. Gran fondo pace."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.70)}
              + repeat(2, {steady("tempo", minutes{20}, 0.80), steady("recovery", minutes{5}, 0.55)})
              + Steps{kCooldown8}),
        w("sweetspot-2x20", C::SweetSpot, text("Sweet Spot 2×20", "Sweet Spot 2×20"),
          text("El clásico de Coggan. Dos bloques al 90%.", "Coggan's classic. Two blocks at 90%."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.72)}
              + repeat(2, {steady("sweetspot", minutes{20}, 0.90), steady("recovery", minutes{5}, 0.55)})
              + Steps{kCooldown8}),
        w("sweetspot-4x8", C::SweetSpot, text("Sweet Spot 4×8", "Sweet Spot 4×8"),
          text("Cuatro bloques más cortos: mismo estímulo, más recambio.",
               "Four shorter blocks: same stimulus, more turnover."),
          Steps{ramp("warmup", minutes{8}, 0.50, 0.70)}
              + repeat(4, {steady("sweetspot", minutes{8}, 0.90), steady("recovery", minutes{3}, 0.55)})
              + Steps{ramp("cooldown", minutes{6}, 0.55, 0.45)}),
        w("threshold-2x20", C::Threshold, text("Umbral 2×20", "Threshold 2×20"),
          text("El 2×20 de siempre. Si lo terminás, el FTP se mueve.", "The classic 2×20. Finish it and FTP moves."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.75)}
              + repeat(2, {steady("threshold", minutes{20}, 1.00), steady("recovery", minutes{8}, 0.55)})
              + Steps{kCooldown8}),
        w("threshold-4x8", C::Threshold, text("Umbral 4×8", "Threshold 4×8"),
          text("Cuatro intervalos al 100%. Más recambio que el 2×20.",
               "Four intervals at 100%. More turnover than 2×20."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.75)}
              + repeat(4, {steady("threshold", minutes{8}, 1.00), steady("recovery", minutes{4}, 0.55)})
              + Steps{kCooldown8}),
        w("climbing-6x5", C::Climbing, text("Fuerza en subida 6×5", "Climbing strength 6×5"),
          text("Seis bloques a cadencia baja, como un puerto largo.", "Six low-cadence blocks, like a long climb."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.75)}
              + repeat(6, {steady("sweetspot", minutes{5}, 0.88, 60), steady("recovery", minutes{3}, 0.55)})
              + Steps{kCooldown8}),
        w("climbing-3x8", C::Climbing, text("Puerto 3×8", "Climb 3×8"),
          text("Tres bloques largos al 90%, sentado, ritmo de montaña.",
               "Three long blocks at 90%, seated, mountain rhythm."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.75)}
              + repeat(3, {steady("sweetspot", minutes{8}, 0.90, 65), steady("recovery", minutes{4}, 0.55)})
              + Steps{kCooldown8}),
        w("vo2-5x4", C::Vo2, text("VO2 máx 5×4", "VO2 max 5×4"),
          text("Cinco de 4 min al 115%. Un poco más de tiempo arriba.",
               "Five 4-min efforts at 115%. A bit more time on top."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.70)}
              + repeat(5, {steady("vo2", minutes{4}, 1.15), steady("recovery", minutes{4}, 0.50)}) + Steps{kCooldown8}),
        w("vo2-40-20", C::Vo2, text("40/20 × 8", "40/20 × 8"),
          text("Ocho repeticiones cortas: 40 s a tope, 20 s de recambio.", "Eight short reps: 40 s on, 20 s off."),
          Steps{ramp("warmup", minutes{12}, 0.50, 0.70)}
              + repeat(8, {steady("vo2", seconds{40}, 1.20), steady("recovery", seconds{20}, 0.50)})
              + Steps{kCooldown8}),
        w("anaerobic-10x15", C::Anaerobic, text("Sprints 10×15s", "Sprints 10×15s"),
          text("Diez sprints de 15 s. Neuromuscular, no de fondo.",
               "Ten 15-second sprints. Neuromuscular, not endurance."),
          Steps{ramp("warmup", minutes{10}, 0.50, 0.65)}
              + repeat(10, {steady("sprint", seconds{15}, 1.60), steady("rest", seconds{105}, 0.50)})
              + Steps{kCooldown8}),
    };
}

} // namespace

// This order is independent of the catalogue's: Climbing stands between Threshold and Vo2 here,
// while its first workout comes after the tests there. A new category has to be added here by hand
// and also needs a row in categoryLabels().
const std::vector<WorkoutCategory>& allWorkoutCategories()
{
    using C = WorkoutCategory;
    static const std::vector<WorkoutCategory> all{C::Recovery, C::Endurance, C::Tempo,     C::SweetSpot, C::Threshold,
                                                  C::Climbing, C::Vo2,       C::Anaerobic, C::Test};
    return all;
}

// Returns both languages at once; categoryLabel picks one of them. The reference points into a
// static table that is never modified, so it does not dangle.
const LocalizedText& categoryLabels(WorkoutCategory category)
{
    using C = WorkoutCategory;
    static const QHash<C, LocalizedText> labels{
        {C::Recovery, text("Recuperación", "Recovery")},
        {C::Endurance, text("Fondo", "Endurance")},
        {C::Tempo, text("Tempo", "Tempo")},
        {C::SweetSpot, text("Sweet spot", "Sweet spot")},
        {C::Threshold, text("Umbral", "Threshold")},
        {C::Climbing, text("Subida", "Climbing")},
        {C::Vo2, text("VO2 máx", "VO2 max")},
        {C::Anaerobic, text("Anaeróbico", "Anaerobic")},
        {C::Test, text("Tests", "Tests")},
    };
    // The result of the search is dereferenced without a test for the end, so a category must have
    // a row above before it is passed in. The nine categories of allWorkoutCategories() have
    // theirs.
    return *labels.constFind(category);
}

// Leaves the choice of language to forLang, whereas workoutLabelText compares the language codes
// itself.
QString categoryLabel(WorkoutCategory category, QStringView lang)
{
    return categoryLabels(category).forLang(lang);
}

// Nothing comes back in two cases, an unknown key and a language other than the two handled, and
// the caller can't tell them apart. "warmup" gives "Calentamiento" for "es", "Warm up" for "en"
// and nothing for "fr".
std::optional<QString> workoutLabelText(const QString& key, QStringView lang)
{
    const auto it = labelTable().constFind(key);
    if (it == labelTable().constEnd())
        return std::nullopt;
    // Codes are compared whole and case-sensitively, so a regional form such as "es-AR" matches
    // neither branch and ends at the last return.
    if (lang == u"es")
        return it->es;
    if (lang == u"en")
        return it->en;
    return std::nullopt;
}

Workout CatalogWorkout::toWorkout(QStringView lang) const
{
    // Copies the steps first, so the translation below changes only this copy and the shared
    // catalogue keeps its keys for the next call, perhaps in the other language.
    Workout out{.name = nameFor(lang), .intervals = intervals};
    for (auto& step : out.intervals) {
        if (step.label)
            step.label = workoutLabelText(*step.label, lang).value_or(*step.label);
    }
    return out;
}

// Built on the first call; C++ guarantees that concurrent first calls build it only once. Being
// const, the vector never reallocates, which keeps the pointers from findCatalogWorkout valid
// until the program ends.
const std::vector<CatalogWorkout>& workoutCatalog()
{
    static const std::vector<CatalogWorkout> catalog = buildCatalog();
    return catalog;
}

// Walks the list from the front and compares ids exactly, case included. The pointer refers to the
// catalogue's own entry, so the caller must not delete it, and has to check for null, the answer
// to an unknown id.
const CatalogWorkout* findCatalogWorkout(const QString& id)
{
    for (const auto& workout : workoutCatalog()) {
        if (workout.id == id)
            return &workout;
    }
    return nullptr;
}

} // namespace kestrovel
