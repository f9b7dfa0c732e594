#pragma once

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>

namespace oskel {

/// The floating chrome's shadow: black at opacity 0.08, offset (0, 8), blur radius 22, no spread.
inline constexpr double kChromeShadowOpacity = 0.08;
inline constexpr double kChromeShadowOffsetY = 8;
inline constexpr double kChromeShadowBlur = 22;
inline constexpr double kChromeRadius = 16;

/// The shadow of a rounded box of the given size, in an image grown by `chromeShadowMargin()` on
/// every side (before the offset).
QImage chromeShadowImage(QSize box);
int chromeShadowMargin();
/// How many chrome shadow images this process has made (each is a whole blur).
int chromeShadowsMade();
/// The threads that blur shadows ahead of their paint: a pool of their own, apart from the one the
/// toolkit's painting shares out its work to.
QThreadPool* chromeShadowPool();
/// Waits for the blurs under way and queued. Called before the application goes: a blur draws with the
/// toolkit, which shares its fills out to threads of its own that end before the application's children.
void endChromeShadows();

/// How far a shadow of this blur radius reaches beyond its box, in the blur's own units.
int shadowMargin(double blur);
/// How a blur runs; every choice gives the same image.
enum class BlurLanes {
    /// Four rows and four pixels at a time where the processor has vector lanes, else as `one`.
    widest,
    /// One float at a time.
    one,
};
/// A black shadow of a rounded box: the box's shape at `opacity`, blurred with the blur radius
/// (read as a Gaussian of sigma = blur x 0.57735 + 0.5), in an image grown by `shadowMargin(blur)`
/// on every side.
QImage blurredBoxImage(QSize box, double radius, double blur, double opacity, BlurLanes lanes = BlurLanes::widest);
/// Whether `BlurLanes::widest` runs four lanes wide in this build.
bool blurHasFourLanes();

/// Paints the chrome shadow of one panel just below it; follows the panel's geometry and visibility
/// and takes no input.
class ChromeShadow : public QWidget {
public:
    explicit ChromeShadow(QWidget* panel);
    /// Starts making the image for the panel's present size while the panel is still hidden (a hidden
    /// panel reports no moves or resizes): its first showing at that size then finds it made.
    void prepareAhead();
    QWidget* panel() const { return _panel; }
    /// Whether the image for a panel of size `box` is made or being made.
    bool holdsImageFor(QSize box) const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    /// Starts making the image for the panel's size off this thread, unless it is made or being made.
    void prepare(bool hidden = false);

    QPointer<QWidget> _panel;
    QImage _image;
    /// The image being made for `_preparedFor`, taken when painted at that size.
    QFuture<QImage> _prepared;
    QSize _preparedFor;
    /// Set by whichever takes the image first, the pool or the paint: a paint that finds the pool's
    /// blur begun waits for it instead of making it a second time.
    std::shared_ptr<std::atomic<bool>> _claimed;
};

}  // namespace oskel
