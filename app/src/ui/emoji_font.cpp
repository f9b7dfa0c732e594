/*
 * Registers the bundled fonts with Qt and answers which family names to use for text.
 * registerFontAsset records the name a font file really carries under the name the program asks
 * for, and fontFamily translates between them. Both loaders go through it and report a failure on
 * stderr, without passing it to the caller.
 */
#include "ui/emoji_font.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QHash>

#include <cstdio>

namespace oskel {

namespace {

QHash<QString, QString>& registeredFamilies() {
    static QHash<QString, QString> families;
    return families;
}

struct EmojiState {
    bool ready = false;
    QString asset = QString::fromLatin1(kEmojiAsset);
};

EmojiState& emojiState() {
    static EmojiState state;
    return state;
}

}  // namespace

// Answers an empty string on success and a message otherwise; a failure leaves the recorded
// families as they were.
QString registerFontAsset(const QString& path, const QString& family) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + path;
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0) return QStringLiteral("not a font: ") + path;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return QStringLiteral("the font file names no family: ") + path;
    // The toolkit keeps the family name the file gives; the screens ask for it by that name.
    registeredFamilies()[family] = families.first();
    return {};
}

QString fontFamily(const QString& family) {
    // A family that was never registered comes back unchanged, so callers may ask before loading.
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

QStringList textFamilies() {
    // The system family is looked up once and kept, while the emoji family is compared on each
    // call, because its real name can change once the font is loaded.
    static const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QStringList families{QStringLiteral("Arial")};
    if (!system.isEmpty() && system != families.first() && system != fontFamily(QString::fromLatin1(kEmojiFamily)))
        families << system;
    return families;
}

bool EmojiFont::ready() { return emojiState().ready; }

QCoro::Task<void> EmojiFont::ensureLoaded() {
    EmojiState& state = emojiState();
    if (state.ready) co_return;
    // Registering from memory finishes at once, so one call never overlaps another.
    const QString failure = registerFontAsset(state.asset, QString::fromLatin1(kEmojiFamily));
    if (failure.isEmpty()) {
        state.ready = true;
    } else {
        // The state stays not ready, so the next call tries again.
        std::fprintf(stderr, "Oskel: the emoji font could not be loaded: %s\n", failure.toUtf8().constData());
    }
    co_return;
}

void EmojiFont::useAssetForTesting(QString path) {
    // Clearing the flag makes the next ensureLoaded register the new file.
    emojiState().ready = false;
    emojiState().asset = std::move(path);
}

QCoro::Task<void> loadMonoFont() {
    const QString failure = registerFontAsset(QString::fromLatin1(kMonoAsset), QString::fromLatin1(kMonoFamily));
    if (!failure.isEmpty())
        std::fprintf(stderr, "Oskel: the monospace face could not be loaded: %s\n", failure.toUtf8().constData());
    co_return;
}

}  // namespace oskel
