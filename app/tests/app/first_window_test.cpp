// Where the window first opens: its own size where the screen has room, else as much as fits, centred.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "app/oskel_app.hpp"

namespace oskel {
namespace {

TEST(FirstWindow, FitsTheFreeAreaOfTheScreenAtAnyScale) {
    struct Case {
        const char* what;
        QRect available;  // logical pixels
        QSize size;
    };
    const Case cases[] = {
        {"a large screen", QRect(0, 0, 1920, 1050), QSize(1280, 820)},
        {"1600 x 1000 at scale 1", QRect(0, 0, 1600, 1000), QSize(1280, 820)},
        {"1600 x 1000 at scale 2", QRect(0, 0, 800, 500), QSize(760, 450)},
        {"1366 x 768 with a panel", QRect(0, 32, 1366, 736), QSize(1280, 662)},
        {"a second screen to the right, at scale 1.5", QRect(1920, 0, 1280, 720), QSize(1216, 648)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = firstWindowGeometry(c.available);
        EXPECT_EQ(placed.size(), c.size);
        EXPECT_TRUE(c.available.contains(placed));
        EXPECT_LE(std::abs(placed.center().x() - c.available.center().x()), 1);
        EXPECT_LE(std::abs(placed.center().y() - c.available.center().y()), 1);
    }
}

class Stripes : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 16) painter.fillRect(x, 0, 8, height(), QColor(40 + x % 200, 90, 160));
    }
};

// The picture is made at the window's size with every page of it in memory before the first paint,
// which then draws what it draws without it.
TEST(FirstWindow, APreparedPictureIsInMemoryAndDrawnAsWithoutIt) {
    if (QThreadPool::globalInstance()->maxThreadCount() < 2) GTEST_SKIP() << "the pool has one thread";
    Stripes window;
    window.resize(320, 200);
    window.show();
    prepareFirstPicture(window);
    QThreadPool::globalInstance()->waitForDone();
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
    const auto* image = static_cast<const QImage*>(store->paintDevice());
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(image->constBits()) + image->sizeInBytes();
    std::vector<unsigned char> resident((end - begin + page - 1) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
    for (std::size_t i = 0; i < resident.size(); ++i) ASSERT_TRUE(resident[i] & 1) << "page " << i;

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    ASSERT_EQ(store->paintDevice(), image);
    EXPECT_EQ(image->copy(window.rect()).convertToFormat(QImage::Format_RGB32),
              window.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// Where the pool has one thread, the picture is left for the first paint to make: nothing is started
// ahead on the interface thread's only core.
TEST(FirstWindow, OnePoolThreadLeavesThePictureToTheFirstPaint) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    Stripes window;
    window.resize(320, 200);
    window.show();
    const QSize before = window.backingStore()->size();
    prepareFirstPicture(window);
    const int started = pool->activeThreadCount();
    const QSize after = window.backingStore()->size();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(after, before);
    EXPECT_NE(after, window.size());
}

}  // namespace
}  // namespace oskel
