// SPDX-License-Identifier: MIT
// The hover tooltip's rules on the real list view and worker, with a decoder the test
// holds back: only the newest hover counts, and a thumbnail shows only while the pointer
// is still on its row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "app/in_process_decoder.h"
#include "app/thumbnail_worker.h"
#include "core/picture_list_model.h"
#include "temp_dir.h"
#include "ui/picture_list_view.h"
#include "ui/thumbnail_tooltip.h"

using namespace murivex;
using testsupport::TempDir;

namespace {

// Decodes with the in-process decoder once the test lets the picture through.
class HeldDecoder {
  public:
    PictureDecodeFn fn() {
        return [this](const std::string& path, int maxSide, std::string* error) {
            {
                std::unique_lock lock(mutex_);
                started_.push_back(path);
                cv_.wait(lock, [&] { return allowed_ > 0; });
                --allowed_;
            }
            return inProcessPictureDecoder()(path, maxSide, error);
        };
    }
    void allow(int n = 1) {
        {
            std::lock_guard lock(mutex_);
            allowed_ += n;
        }
        cv_.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int allowed_ = 0;
    std::vector<std::string> started_;
};

class ThumbnailTooltipTest : public ::testing::Test {
  protected:
    TempDir pictures, cacheHome;
    HeldDecoder decoder;
    PictureListModel model;
    PictureListView view;
    std::unique_ptr<ThumbnailWorker> worker;
    ThumbnailTooltip* tooltip = nullptr;
    int finished = 0;

    void SetUp() override {
        const std::pair<const char*, QColor> files[] = {
            {"a.png", Qt::red}, {"b.png", Qt::blue}, {"c.png", Qt::green}};
        for (const auto& [name, colour] : files) {
            QImage image(32, 32, QImage::Format_RGB32);
            image.fill(colour);
            ASSERT_TRUE(image.save(QString::fromStdString(pictures.file(name))));
            model.append(pictures.file(name));
        }
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        worker = std::make_unique<ThumbnailWorker>(decoder.fn(), cacheHome.path());
        QObject::connect(worker.get(), &ThumbnailWorker::finished, [this] { ++finished; });
        tooltip = new ThumbnailTooltip(
            view, *worker, [this](int row) { return model.entry(static_cast<std::size_t>(row)); },
            [] { return true; });
    }
    void TearDown() override {
        decoder.allow(10);  // nothing left waiting when the worker goes
    }
    QPoint rowPoint(int row) { return view.visualRect(model.index(row, 0)).center(); }
    void moveTo(int row) {
        QMouseEvent move(QEvent::MouseMove, rowPoint(row),
                         view.viewport()->mapToGlobal(rowPoint(row)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }
    void restOn(int row) {
        moveTo(row);
        QHelpEvent help(QEvent::ToolTip, rowPoint(row),
                        view.viewport()->mapToGlobal(rowPoint(row)));
        QApplication::sendEvent(view.viewport(), &help);
    }
    QColor shownColour() {
        const QPixmap p = tooltip->tipWindow()->pixmap();
        return p.isNull() ? QColor() : p.toImage().pixelColor(p.width() / 2, p.height() / 2);
    }
};

}  // namespace

TEST_F(ThumbnailTooltipTest, OnlyTheNewestHoverIsShownAndOnlyWhileThePointerIsOnItsRow) {
    restOn(0);  // a: being made, held
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoder.started().size() == 1; }));
    restOn(1);  // b: waits behind a
    decoder.allow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }));
    EXPECT_EQ(decoder.started(),
              (std::vector<std::string>{pictures.file("a.png"), pictures.file("b.png")}));
    EXPECT_TRUE(tooltip->tipWindow()->isVisible());
    EXPECT_EQ(shownColour(), QColor(Qt::blue));  // b's, never a's

    // The pointer moves on to another row: the tip goes at once.
    moveTo(2);
    EXPECT_FALSE(tooltip->tipWindow()->isVisible());

    // Resting on c, then leaving for a before c is ready: c is not shown over a.
    restOn(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoder.started().size() == 3; }));
    moveTo(0);
    decoder.allow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 3; }));
    QTest::qWait(50);
    EXPECT_FALSE(tooltip->tipWindow()->isVisible());

    // Back on a: its thumbnail comes from the cache now, and shows.
    restOn(0);
    decoder.allow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooltip->tipWindow()->isVisible(); }));
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    // The list changes under the pointer: the tip goes.
    model.removeAt(0);
    EXPECT_FALSE(tooltip->tipWindow()->isVisible());
}
