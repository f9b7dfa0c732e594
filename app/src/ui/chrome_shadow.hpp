#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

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

/// Paints the chrome shadow of one panel just below it; follows the panel's geometry and visibility
/// and takes no input.
class ChromeShadow : public QWidget {
public:
    explicit ChromeShadow(QWidget* panel);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> _panel;
    QImage _image;
};

}  // namespace oskel
