#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>
#include <string>

#include "ui/chrome/oskel_theme.hpp"

class QTimer;
class QVariantAnimation;

namespace oskel {

inline constexpr int saveCrossFadeMs = 180;

/// `text` with a break opportunity after every path separator, so that a long path wraps in a label.
QString breakableAtSeparators(QString text);

/// The explorer button's 19 px icon: a small tree of boxes.
QPixmap accountTreeIcon(QColor color);

/// What the saved board's sync is doing, as its status line tells it; each draws its own icon once saved.
enum class SyncMark { deviceOnly, signInToSync, paused, syncError, syncing, synced, signInToResume, waiting };
/// The mark of a board's sync status line; none (the boards are not kept by the sync engine) is device only.
/// A line that is none of the engine's own is the last sync error (or why a run skipped the board).
SyncMark syncMarkFor(const std::optional<std::string>& status);

/// The trail's save indicator: once saved the save icon, or the icon of the board's sync mark; a progress ring
/// while saving, cross-fading between them.
class SaveIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SaveIndicator(QWidget* parent = nullptr);
    void setTheme(const ThemeColors& theme);
    void setSaved(bool saved);
    bool saved() const { return _saved; }
    /// The last save failed: a warning mark instead of the ring, until a save succeeds.
    void setFailed(bool failed);
    bool failed() const { return _failed; }
    /// The icon shown once saved.
    void setSyncMark(SyncMark mark);
    SyncMark syncMark() const { return _mark; }
    /// How far the picture stands towards the saved icon: 0 the ring alone, 1 the icon alone.
    double savedShare() const { return _share; }
    QVariantAnimation* crossFade() const { return _fade; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const ThemeColors* _theme = &OskelTheme::light();
    bool _saved = true;
    bool _failed = false;
    SyncMark _mark = SyncMark::deviceOnly;
    double _share = 1;
    int _spin = 0;
    QVariantAnimation* _fade = nullptr;
    QTimer* _spinner = nullptr;
};

/// What the account avatar shows without a picture.
enum class AccountIcon { person, device, cloud };
/// A person when signed in, a device without a profile, a cloud outline for a profile without a session token.
AccountIcon accountIconFor(bool hasProfile, bool signedIn);

/// The account button's circle avatar: radius 15, violet at alpha 0.14 behind a violet icon.
class AccountAvatar : public QWidget {
    Q_OBJECT
public:
    explicit AccountAvatar(QWidget* parent = nullptr);
    void setIcon(AccountIcon icon);
    AccountIcon icon() const { return _icon; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AccountIcon _icon = AccountIcon::device;
};

}  // namespace oskel
