#include "ui/emoji_font.hpp"

#include <QFile>
#include <QFontDatabase>

#include <cstdio>

namespace oskel {

namespace {

struct EmojiState {
    bool ready = false;
    QString asset = QString::fromLatin1(kEmojiAsset);
};

EmojiState& emojiState() {
    static EmojiState state;
    return state;
}

}  // namespace

QString registerFontAsset(const QString& path, const QString& family) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + path;
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0) return QStringLiteral("not a font: ") + path;
    if (!QFontDatabase::applicationFontFamilies(id).contains(family))
        return QStringLiteral("the font file holds no family ") + family;
    return {};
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
        std::fprintf(stderr, "Oskel: the emoji font could not be loaded: %s\n", failure.toUtf8().constData());
    }
    co_return;
}

void EmojiFont::useAssetForTesting(QString path) {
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
