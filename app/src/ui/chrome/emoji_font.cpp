#include "ui/chrome/emoji_font.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QResource>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTimer>

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ui/chrome/font_config.hpp"

namespace oskel {

namespace {

QHash<QString, QString>& registeredFamilies() {
    static QHash<QString, QString> families;
    return families;
}

/// A font file handed to the toolkit: the family name it gave, or the failure's text.
struct Registered {
    QString family;
    QString failure;
};

/// Reads a font file and registers it with the toolkit; runs on any thread, as the font database
/// allows. An asset stored uncompressed is handed over where it lies instead of being copied.
Registered registerFontFile(const QString& path) {
    QByteArray bytes;
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("cannot read ") + path};
        bytes = file.readAll();
    }
    // Registering reads the font configuration first: the reading under way is waited for, not begun again.
    awaitFontConfiguration();
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) return {{}, QStringLiteral("not a font: ") + path};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return {{}, QStringLiteral("the font file names no family: ") + path};
    return {families.first(), {}};
}

/// Takes a registered file's family under the name the screens ask for; the failure's text otherwise.
QString takeFamily(const Registered& registered, const QString& family) {
    // The toolkit keeps the family name the file gives; the screens ask for it by that name.
    if (registered.failure.isEmpty()) registeredFamilies()[family] = registered.family;
    return registered.failure;
}

struct EmojiState {
    bool ready = false;
    QString asset = QString::fromLatin1(kEmojiAsset);
    /// The load under way, and a count of the loads begun.
    std::optional<QFuture<Registered>> pending;
    int loads = 0;
};

EmojiState& emojiState() {
    static EmojiState state;
    return state;
}

/// The monospace face's registration under way, if one was begun.
std::optional<QFuture<Registered>>& monoPending() {
    static std::optional<QFuture<Registered>> pending;
    return pending;
}

}  // namespace

QString registerFontAsset(const QString& path, const QString& family) {
    return takeFamily(registerFontFile(path), family);
}

QString fontFamily(const QString& family) {
    const auto found = registeredFamilies().constFind(family);
    return found == registeredFamilies().constEnd() ? family : *found;
}

QFont uiFont(int pixels, int weight) {
    QFont font(QStringLiteral("Arial"));
    font.setFamilies(textFamilies());
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont uiFontNaming(int pixels, int weight, const QString& family) {
    QFont font = uiFont(pixels, weight);
    QStringList families = font.families();
    if (!families.contains(family, Qt::CaseInsensitive) && QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        families.insert(1, family);
        font.setFamilies(families);
    }
    return font;
}

QString drawnFamily(const QString& family) {
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) return family;
    // The pattern the toolkit sorts every face by for a family it does not hold: its best is the face
    // it then draws with.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return family;
    const QByteArray name = family.toUtf8();
    FcValue value;
    value.type = FcTypeString;
    value.u.s = reinterpret_cast<const FcChar8*>(name.constData());
    FcPatternAdd(pattern, FC_FAMILY, value, FcTrue);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    if (FcPattern* defaults = FcPatternCreate()) {
        FcDefaultSubstitute(defaults);
        FcChar8* language = nullptr;
        if (FcPatternGetString(defaults, FC_LANG, 0, &language) == FcResultMatch) FcPatternAddString(pattern, FC_LANG, language);
        FcPatternDestroy(defaults);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    FcPattern* best = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    QString found;
    FcChar8* bestFamily = nullptr;
    if (best && FcPatternGetString(best, FC_FAMILY, 0, &bestFamily) == FcResultMatch)
        found = QString::fromUtf8(reinterpret_cast<const char*>(bestFamily));
    if (best) FcPatternDestroy(best);
    return !found.isEmpty() && QFontDatabase::families().contains(found, Qt::CaseInsensitive) ? found : family;
}

namespace {

/// The system's own face, read from its theme on the interface thread.
const QString& systemFamily() {
    static const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return system;
}

}  // namespace

QStringList textFamilies() {
    const QString& system = systemFamily();
    // Asked for by the family it draws with: the toolkit finds that face without sorting every face for Arial first.
    static const QString arial = drawnFamily(QStringLiteral("Arial"));
    QStringList families{arial};
    if (!system.isEmpty() && system != families.first() && system != fontFamily(QString::fromLatin1(kEmojiFamily)))
        families << system;
    return families;
}

namespace {

// What the screen's chrome writes in its first picture. The fallback families the toolkit sorts for a
// text depend on its families, style and script, not on its size or weight: one face of the chrome
// leaves them sorted for all of its faces.
constexpr const char* kChromeSample = "Your boards This device \u25be \u2212 + 100% Home \u203a";

// The faces the screen's chrome and cards take first: (pixel size, weight).
constexpr std::pair<int, int> kWarmedFaces[] = {{14, 700}, {14, 400}, {13, 700}, {13, 800}, {11, 500}, {14, 800},
                                                {14, 600}, {14, 500}, {12, 700}, {12, 500}, {11, 700}, {15, 400},
                                                {16, 400}, {18, 600}, {22, 800}, {18, 400}, {20, 800}};

void warmFace(std::pair<int, int> face) {
    const QFontMetricsF metrics(uiFont(face.first, face.second));
    // The printable ASCII and the chrome's own signs, which other faces than the first may draw.
    static const QString sample = [] {
        QString text;
        for (char c = ' '; c <= '~'; ++c) text += QLatin1Char(c);
        return text + QString::fromUtf8(kChromeSample);
    }();
    metrics.boundingRect(sample);
}

}  // namespace

void prepareUiFaces() {
    if (QThreadPool::globalInstance()->maxThreadCount() < 2) return;
    std::vector<QFuture<Registered>> registering;
    if (emojiState().pending) registering.push_back(*emojiState().pending);
    if (monoPending()) registering.push_back(*monoPending());
    systemFamily();
    // Below the store's jobs, which go first.
    QThreadPool::globalInstance()->start(
        [registering = std::move(registering)]() mutable {
            for (QFuture<Registered>& future : registering) future.waitForFinished();
            // Read once the fonts are in: reading it fills the font database, which registering clears.
            const QStringList families = textFamilies();
            QFont font(families.first());
            font.setFamilies(families);
            font.setPixelSize(14);
            font.setWeight(QFont::Bold);
            QFontMetricsF(font).boundingRect(QString::fromUtf8(kChromeSample));
        },
        -1);
}

QCoro::Task<void> warmUiFonts() {
    for (const std::pair<int, int>& face : kWarmedFaces) {
        // Even the first face waits for a turn of the event loop: the caller's work goes on meanwhile.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        warmFace(face);
    }
}

bool EmojiFont::ready() { return emojiState().ready; }

QCoro::Task<void> EmojiFont::ensureLoaded() {
    EmojiState& state = emojiState();
    if (state.ready) co_return;
    // The file is registered on the pool; callers that come while it runs wait for the same load.
    if (!state.pending) {
        state.pending = QtConcurrent::run(registerFontFile, state.asset);
        ++state.loads;
    }
    const QFuture<Registered> pending = *state.pending;
    const int load = state.loads;
    const Registered registered = co_await pending;
    // The first caller back takes the outcome; a reset for tests forgets the load.
    if (state.loads != load || !state.pending) co_return;
    state.pending.reset();
    const QString failure = takeFamily(registered, QString::fromLatin1(kEmojiFamily));
    if (failure.isEmpty()) {
        state.ready = true;
    } else {
        std::fprintf(stderr, "Oskel: the emoji font could not be loaded: %s\n", failure.toUtf8().constData());
    }
}

void EmojiFont::useAssetForTesting(QString path) {
    emojiState().ready = false;
    emojiState().pending.reset();
    ++emojiState().loads;
    emojiState().asset = std::move(path);
}

QCoro::Task<void> loadMonoFont() {
    const QFuture<Registered> pending = QtConcurrent::run(registerFontFile, QString::fromLatin1(kMonoAsset));
    monoPending() = pending;
    const Registered registered = co_await pending;
    const QString failure = takeFamily(registered, QString::fromLatin1(kMonoFamily));
    if (!failure.isEmpty())
        std::fprintf(stderr, "Oskel: the monospace face could not be loaded: %s\n", failure.toUtf8().constData());
}

}  // namespace oskel
