#pragma once

#include <QFont>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace oskel {

inline constexpr const char* kEmojiFamily = "NotoColorEmoji";
inline constexpr const char* kMonoFamily = "IBM Plex Mono";
inline constexpr const char* kEmojiAsset = ":/assets/fonts/NotoColorEmoji-subset.ttf";
inline constexpr const char* kMonoAsset = ":/assets/fonts/IBMPlexMono-Regular.ttf";

/// The application's emoji font, registered once from its own assets.
class EmojiFont {
public:
    /// True once the font is registered.
    static bool ready();
    /// Completes when the font is registered or its load failed; a failure is printed and forgotten.
    static QCoro::Task<void> ensureLoaded();
    /// Reads from another asset path (tests); resets the state.
    static void useAssetForTesting(QString path);
};

/// Registers the monospace asset; never fails, a failure is printed.
QCoro::Task<void> loadMonoFont();

/// Registers a font file from the assets under a family name; the failure's text when it cannot.
QString registerFontAsset(const QString& path, const QString& family);
/// Arial, then the system's own face. The emoji font is left to the toolkit's glyph fallback:
/// named in the list it would also take digits and spaces, which it holds too. Arial is named by the
/// family it is drawn with (`drawnFamily`); read once the application's fonts are registered.
QStringList textFamilies();
/// The family the toolkit draws `family` with: the name itself where the font database holds it,
/// else the family of the system's best face for it, which the toolkit would find by sorting every face.
QString drawnFamily(const QString& family);
/// The interface's text face at a pixel size and weight.
QFont uiFont(int pixels, int weight);
/// The face that draws the chrome's signs the text face lacks (the account button's "▾").
inline constexpr const char* kSignFamily = "DejaVu Sans";
/// The interface's text face with `family` named second where the font database holds it: a sign the
/// first lacks is found in it without walking the system's fallbacks face by face, which load a face
/// each. Where it is missing, the font is `uiFont`'s and the walk finds a face as before.
QFont uiFontNaming(int pixels, int weight, const QString& family = QString::fromLatin1(kSignFamily));
/// How long after the start the interface's common faces are warmed (`warmUiFonts`): past the first frame.
inline constexpr int kWarmUiFontsDelayMs = 1000;
/// Lays out a line of text in each of the interface's common faces, one face per turn of the event loop:
/// a face's first use loads it (its file, its glyphs), so faces warmed ahead cost the menus and sheets
/// that first draw with them nothing. Start it once the fonts are registered, since registering one
/// clears what was loaded.
QCoro::Task<void> warmUiFonts();
/// Once the fonts being registered are in, lays out the chrome's text in one of its faces on the pool,
/// below the other jobs: the font database is filled there and the text's fallback families are
/// sorted, which the interface thread's first use of each face then finds done (the faces it draws
/// with are its own). Nothing where the pool has one thread: it would only run after the interface
/// thread has done the same, and load its face twice.
void prepareUiFaces();
/// The toolkit's family name of a registered font (the name given when it is not registered).
QString fontFamily(const QString& family);

}  // namespace oskel
