#pragma once

// A paint device that keeps, for each piece of text painted on it, the text and the point of its
// baseline where it starts: where a drawing puts its text, without reading any pixel of a font.

#include <string>
#include <vector>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include "velto_present/document/boxes.hpp"

namespace present::testing {

struct DrawnText {
    std::string text;
    QPointF baseline;
};

class TextLog : public QPaintDevice {
public:
    explicit TextLog(QSize size) : _engine(this), _size(size) {}

    QPaintEngine* paintEngine() const override { return &_engine; }
    const std::vector<DrawnText>& texts() const { return _texts; }

    /// The first piece of text that begins with `prefix`; none when no such text was painted.
    const DrawnText* starting(const std::string& prefix) const {
        for (const auto& t : _texts)
            if (t.text.rfind(prefix, 0) == 0) return &t;
        return nullptr;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        case PdmWidthMM: return _size.width() * 254 / 960;
        case PdmHeightMM: return _size.height() * 254 / 960;
        case PdmNumColors: return 0x7FFFFFFF;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextLog* log) : QPaintEngine(AllFeatures), _log(log) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            _log->_texts.push_back({item.text().toStdString(), painter()->transform().map(p)});
        }
        Type type() const override { return User; }

    private:
        TextLog* _log;
    };

    mutable Engine _engine;
    QSize _size;
    std::vector<DrawnText> _texts;
};

/// The texts a box paints when laid out with the constraints.
inline void logTexts(Box& box, const BoxConstraints& constraints, TextLog& log) {
    QPainter painter(&log);
    paintBox(box, painter, constraints);
}

}  // namespace present::testing
