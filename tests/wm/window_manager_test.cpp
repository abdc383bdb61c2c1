// SPDX-License-Identifier: MIT
// The main window and its dialogs as a user meets them: on an X server with a
// real window manager, read back through the X server (geometry, frame extents,
// size hints, focus, screen pixels).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QTreeView>
#include <memory>
#include <tuple>

#include "app/sandboxed_decoder.h"
#include "app/thumbnail_cache.h"
#include "colour.h"
#include "core/framework_translations.h"
#include "env_guard.h"
#include "make_components.h"
#include "recording.h"
#include "temp_dir.h"
#include "ui/control_names.h"
#include "ui/folder_dialog.h"
#include "ui/main_window.h"
#include "ui/monitored_folders_dialog.h"
#include "ui/picture_list_view.h"
#include "ui/qt_messenger.h"
#include "ui/style.h"
#include "wait.h"
#include "wm_display.h"

using namespace murivex;
using testsupport::colourNear;
using testsupport::screenshot;
using testsupport::screenshotShowing;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::xPlacement;
using testsupport::xTool;

namespace {

const QColor kPanel(152, 232, 121);
const QColor kList(206, 255, 217);

using namespace std::chrono_literals;

// What a look at one point of the screen missed: "" when it shows `expected` (within
// `tolerance`), else where it looked and what it saw.
std::string missing(const char* where, QColor seen, QColor expected, int tolerance) {
    const testing::AssertionResult near = colourNear(seen, expected, tolerance);
    return near ? std::string() : std::string(where) + ": " + near.message() + "; ";
}

std::string str(int v) {
    return std::to_string(v);
}

// Runs `inspect` from inside the modal loop once a modal widget of type T shows
// (polled by a timer, so that it runs on top of that loop), then sets *done.
template <class T>
void whenModalShows(std::function<void(T*)> inspect, bool* done) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect, done] {
        T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        inspect(modal);
        *done = true;
        if (QApplication::activeModalWidget() == modal) modal->close();
    });
    poll->start();
}

// The real main window with the real message boxes, on the test's X server.
class WindowManagerTest : public ::testing::Test {
  protected:
    TempDir programDir, configDir;
    testsupport::EnvGuard config{"XDG_CONFIG_HOME", configDir.path()};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QtMessenger> messenger;
    testsupport::RecordingWallpaper wallpaper;
    std::unique_ptr<Components> components;
    MainWindow* window = nullptr;

    void TearDown() override {
        components.reset();
        testsupport::wmDisplay->stopCompositor();
    }
    void SetUp() override {
        settings = std::make_unique<Settings>("murivex.INI");
        messenger = std::make_unique<QtMessenger>("murivex");
        components =
            testsupport::makeComponents(*settings, *messenger, wallpaper, programDir.path());
        window = &components->window();
        // The mouse rests away from the window: no button shows its hover frame.
        xTool({"xdotool", "mousemove", "1270", "790"});
    }
    // Starts as the program does: the stored placement, then the window shown.
    void start(std::initializer_list<const char*> entries = {}) {
        ASSERT_TRUE(components->session().startUp());
        for (const char* e : entries) components->model().append(e);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Managed: openbox has put its frame around the window.
        ASSERT_TRUE(waitUntil([&] { return !xPlacement(*window).frameExtents.isNull(); }, 5s));
        ASSERT_TRUE(testsupport::placedAsShown(*window));
        // Active, as openbox makes a new window: the first activation shows the counter.
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5s));
        // Painted and settled: the list's colour at its left edge, the panel's at its
        // right, and the whole window the same in two looks running.
        const QRect c = xPlacement(*window).client;
        QImage previous;
        const std::string notPainted =
            screenshotShowing([&](const QImage& screen) {
                std::string missed =
                    missing("list", screen.pixelColor(c.left() + 3, c.top() + 200), kList, 2) +
                    missing("panel", screen.pixelColor(c.right() - 10, c.top() + 300), kPanel, 2);
                const QImage now = screen.copy(c);
                if (now != previous) missed += "still changing; ";
                previous = now;
                return missed;
            }).missing;
        ASSERT_EQ(notPainted, "") << "the window was never seen painted";
    }
    void place(int left, int top, int width, int height) {
        settings->savePlacement("Form1", {left, top, width, height});
    }
    // A point of the panel (panel coordinates) on the screen.
    QPoint onScreen(QWidget* w, QPoint p) { return w->mapToGlobal(p); }
    void click(QPoint global) {
        xTool({"xdotool", "mousemove", str(global.x()), str(global.y()), "click", "1"});
        xTool({"xdotool", "mousemove", "1270", "790"});
    }
    QToolButton* button(const char* name) {
        return window->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // The client area of the window as the X server shows it.
    QImage windowPixels(const QImage& screen) { return screen.copy(xPlacement(*window).client); }
};

}  // namespace

TEST_F(WindowManagerTest, PanelKeepsItsWidthAtTheRightEdgeDownToTheMinimumWidth) {
    place(191, 103, 783, 420);
    start({"/p/a.bmp", "/p/b.bmp"});
    const QImage atDefault = windowPixels(screenshot("main_window_default.png"));
    ASSERT_EQ(atDefault.size(), QSize(783, 420));

    // The user drags the window as narrow as it goes: the window manager holds it at 130.
    const std::string id = testsupport::xWindowId(*window);
    xTool({"xdotool", "windowsize", id, "40", "420"});
    ASSERT_TRUE(waitUntil([&] { return xPlacement(*window).client.width() == 130; }, 5s))
        << xPlacement(*window).client.width();

    // The whole panel is there, pixel for pixel as at the default width ...
    const QImage panelAtDefault = atDefault.copy(atDefault.width() - 123, 0, 123, 420);
    QImage atMinimum;
    int differing = -1;
    const testsupport::Look look = screenshotShowing(
        [&](const QImage& screen) {
            atMinimum = windowPixels(screen);
            if (atMinimum.size() != QSize(130, 420)) return std::string("not yet 130 x 420");
            const QImage panelAtMinimum = atMinimum.copy(atMinimum.width() - 123, 0, 123, 420);
            differing = 0;
            for (int y = 0; y < 420; ++y)
                for (int x = 0; x < 123; ++x)
                    if (panelAtMinimum.pixel(x, y) != panelAtDefault.pixel(x, y)) ++differing;
            return (differing ? std::to_string(differing) + " panel pixels differ; " : "") +
                   missing("list", atMinimum.pixelColor(3, 200), kList, 2);
        },
        "main_window_minimum.png");
    ASSERT_EQ(atMinimum.size(), QSize(130, 420));
    EXPECT_EQ(differing, 0);
    // ... and the list keeps the 7 pixels left of it.
    EXPECT_EQ(window->listView()->width(), 7);
    EXPECT_TRUE(colourNear(atMinimum.pixelColor(3, 200), kList, 2));
    EXPECT_EQ(look.missing, "");
}

TEST_F(WindowManagerTest, DisabledFlatButtonsLookDisabledAndStayLegible) {
    place(100, 100, 600, 420);
    start({"/p/a.bmp", "/p/b.bmp"});
    QWidget* panel = window->commandPanel();
    struct Caption {
        const char* name;
        QRect rect;  // in the panel
    };
    const Caption captions[] = {{controls::kApplyButton, {2, 0, 97, 17}},
                                {controls::kDeleteButton, {2, 36, 49, 17}}};
    // The darkest caption pixel of each button, and whether any is clearly red.
    auto inspect = [&](const QImage& screen, const Caption& c, QColor* darkest, bool* anyRed) {
        const QRect r(panel->mapToGlobal(c.rect.topLeft()), c.rect.size());
        *darkest = kPanel;
        *anyRed = false;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                QColor p = screen.pixelColor(x, y);
                if (p.red() > p.green() + 60 && p.red() > p.blue() + 60) *anyRed = true;
                if (p.lightness() < darkest->lightness()) *darkest = p;
            }
    };

    const QImage disabled = screenshot("buttons_disabled.png");
    QColor disabledDarkest[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(captions[i].name);
        ASSERT_FALSE(button(captions[i].name)->isEnabled());
        bool red = true;
        inspect(disabled, captions[i], &disabledDarkest[i], &red);
        EXPECT_FALSE(red);  // a disabled caption is grey, whatever its colour when enabled
        // Legible on the panel's green, as ordinary text is.
        EXPECT_GE(testsupport::contrast(disabledDarkest[i], kPanel), 4.5)
            << disabledDarkest[i].name().toStdString();
    }

    // The user clicks an entry: both buttons are enabled and drawn as enabled.
    click(window->listView()->viewport()->mapToGlobal(
        window->listView()->visualRect(window->listView()->model()->index(0, 0)).center()));
    ASSERT_TRUE(waitUntil([&] { return button(controls::kApplyButton)->isEnabled(); }, 5s));
    QColor darkest;
    bool red = false;
    // Until the screen shows "Удалить" red again.
    const QImage enabled =
        screenshotShowing(
            [&](const QImage& screen) {
                inspect(screen, captions[1], &darkest, &red);
                return red ? "" : "\"Удалить\" not red; darkest " + darkest.name().toStdString();
            },
            "buttons_enabled.png")
            .screen;
    inspect(enabled, captions[1], &darkest, &red);
    EXPECT_TRUE(red);  // "Удалить" red again
    inspect(enabled, captions[0], &darkest, &red);
    EXPECT_FALSE(red);
    // "Сделать" in full black, clearly stronger than while disabled.
    EXPECT_GT(testsupport::contrast(darkest, kPanel),
              testsupport::contrast(disabledDarkest[0], kPanel) + 3)
        << darkest.name().toStdString() << " vs " << disabledDarkest[0].name().toStdString();
}

class CompositorTest : public WindowManagerTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(CompositorTest, TheWholeWindowIsTranslucentUnderACompositor) {
    // A blue desktop behind the window.
    TempDir dir;
    QImage blue(64, 64, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    ASSERT_TRUE(blue.save(QString::fromStdString(dir.file("blue.png"))));
    xTool({"feh", "--no-fehbg", "--bg-fill", dir.file("blue.png")});
    ASSERT_TRUE(testsupport::wmDisplay->startCompositor(GetParam()));

    place(100, 100, 600, 420);
    start({"/p/a.bmp"});
    const testsupport::XPlacement x = xPlacement(*window);
    const QPoint samples[] = {
        {x.frame().center().x(), x.frame().top() + x.frameExtents.top() / 2},  // title bar
        {x.client.left() + 200, x.client.top() + 300},                         // list
        {x.client.right() - 10, x.client.top() + 300},                         // panel
    };
    const QImage opaque = screenshot();
    EXPECT_TRUE(colourNear(opaque.pixelColor(samples[1]), kList, 2));
    EXPECT_TRUE(colourNear(opaque.pixelColor(samples[2]), kPanel, 2));

    auto* slider = window->findChild<QSlider*>(controls::kTransparencySlider);
    slider->setValue(128);  // opacity 255 - 128 = 127 of 255: half
    const double alpha = 127.0 / 255.0;
    const char* names[] = {"title bar", "list", "panel"};
    QColor expected[3];
    for (int i = 0; i < 3; ++i) {
        const QColor o = opaque.pixelColor(samples[i]);
        expected[i] = QColor(qRound(alpha * o.red()), qRound(alpha * o.green()),
                             qRound(alpha * o.blue() + (1 - alpha) * 255));
    }
    // Every sample of the screen within `tolerance` of `want`; what was missed.
    auto showing = [&](const QColor* want, int tolerance) {
        return [&, want, tolerance](const QImage& screen) {
            std::string missed;
            for (int i = 0; i < 3; ++i)
                missed += missing(names[i], screen.pixelColor(samples[i]), want[i], tolerance);
            return missed;
        };
    };
    EXPECT_EQ(screenshotShowing(showing(expected, 4),
                                std::string("main_window_half_transparent_") + GetParam() + ".png")
                  .missing,
              "");

    // Back to the leftmost position: opaque again.
    slider->setValue(1);
    const QColor opaqueColours[3] = {opaque.pixelColor(samples[0]), opaque.pixelColor(samples[1]),
                                     opaque.pixelColor(samples[2])};
    EXPECT_EQ(screenshotShowing(showing(opaqueColours, 2)).missing, "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorTest, ::testing::Values("xcompmgr", "picom"));

namespace {

// A folder far down a long list of siblings, out of sight when the tree opens.
struct DeepFolder {
    TempDir root;
    std::string start, next;
    DeepFolder() {
        for (int i = 0; i < 80; ++i) mkdir(root.file("a" + std::to_string(100 + i)).c_str(), 0700);
        start = root.file("m");
        next = root.file("n");
        mkdir(start.c_str(), 0700);
        mkdir(next.c_str(), 0700);
    }
};

// What the user meets when a folder dialog opens: fixed in size, centred on the
// screen frame and all, `start` (if any) selected and in view, the tree
// focused so that the arrow keys work at once.
void checkFolderDialog(FolderDialog* d, const std::string& start, const std::string& next,
                       const std::string& shot) {
    ASSERT_TRUE(waitUntil([&] { return !xPlacement(*d).frameExtents.isNull(); }, 5s));
    const std::string id = testsupport::xWindowId(*d);
    const QSize size = xPlacement(*d).client.size();

    // The size hints forbid resizing, and the window manager holds to them.
    const std::string hints = xTool({"xprop", "-id", id, "WM_NORMAL_HINTS"});
    const std::string wh = std::to_string(size.width()) + " by " + std::to_string(size.height());
    EXPECT_NE(hints.find("minimum size: " + wh), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: " + wh), std::string::npos) << hints;
    xTool({"xdotool", "windowsize", id, "1000", "700"});
    // A fixed wait, not a poll: the request is to come to nothing, and this is the time the
    // window manager gets to act on it were it to.
    QTest::qWait(300);
    EXPECT_EQ(xPlacement(*d).client.size(), size);

    // Centred on the 1280 x 800 screen, frame included (once the window manager has
    // placed it: under a slow build its first answer can come before the last move).
    QRect frame;
    waitUntil(
        [&] {
            frame = xPlacement(*d).frame();
            return std::abs(frame.left() + frame.width() / 2 - 640) <= 1 &&
                   std::abs(frame.top() + frame.height() / 2 - 400) <= 1;
        },
        3s);
    EXPECT_LE(std::abs(frame.left() + frame.width() / 2 - 640), 1) << frame.left();
    EXPECT_LE(std::abs(frame.top() + frame.height() / 2 - 400), 1) << frame.top();

    // The tree has the keyboard focus in the active window.
    QTreeView* tree = d->tree();
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == tree; }, 5s));
    const std::string active = xTool({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(d->winId()));
    EXPECT_NE(active.find(hex), std::string::npos) << active << " " << hex;
    if (start.empty()) {  // the focused tree's cursor chooses nothing by itself
        EXPECT_EQ(d->selectedFolder(), "");
        EXPECT_TRUE(d->pathLine()->text().isEmpty()) << d->pathLine()->text().toStdString();
        return;
    }

    // The starting folder is selected and, once the tree has loaded, in view and drawn
    // highlighted on the screen. The tree goes on loading folders for a while on a busy
    // machine, so every look takes the row where it is at that moment.
    EXPECT_EQ(d->selectedFolder(), start);
    const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
    QRect row;
    QColor seen;
    const bool highlighted = waitUntil(
        [&] {
            row = tree->visualRect(tree->currentIndex());
            if (!tree->viewport()->rect().contains(row)) return false;
            const QImage screen = screenshot(shot);
            seen = screen.pixelColor(
                tree->viewport()->mapToGlobal(QPoint(row.left() + 2, row.center().y())));
            return bool(colourNear(seen, highlight, 8));
        },
        15s);
    EXPECT_TRUE(tree->viewport()->rect().contains(row))
        << row.y() << " in " << tree->viewport()->height();
    EXPECT_GT(tree->verticalScrollBar()->value(), 0);  // scrolled down to it
    EXPECT_TRUE(highlighted) << colourNear(seen, highlight, 8).message();

    // A real key press moves the selection in the tree.
    xTool({"xdotool", "key", "Down"});
    EXPECT_TRUE(waitUntil([&] { return d->selectedFolder() == next; }, 5s)) << d->selectedFolder();
}

}  // namespace

TEST_F(WindowManagerTest, AddFolderDialogIsFixedCentredAndOpensAtItsFolder) {
    DeepFolder f;
    settings->writeString("Dirs", "SelDirDlgDir", f.start);
    place(40, 60, 600, 420);
    start();
    bool done = false;
    whenModalShows<FolderDialog>(
        [&](FolderDialog* d) {
            checkFolderDialog(d, f.start, f.next, "folder_dialog.png");
            xTool({"xdotool", "key", "Escape"});
            waitUntil([&] { return !d->isVisible(); }, 5s);
        },
        &done);
    click(button(controls::kAddFolderButton)->mapToGlobal(QPoint(20, 8)));
    EXPECT_TRUE(waitUntil([&] { return done; }, 30s));
}

TEST_F(WindowManagerTest, MonitoredFoldersAddDialogIsFixedCentredAndOpensAtTheLastChoice) {
    DeepFolder f;
    place(40, 60, 600, 420);
    start();
    MonitoredFoldersDialog monitored(*settings, *messenger, window);
    monitored.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitored));
    auto* add = monitored.findChild<QToolButton*>(monitoredcontrols::kAddButton);
    ASSERT_TRUE(waitUntil([&] { return !xPlacement(monitored).frameExtents.isNull(); }, 5s));
    ASSERT_TRUE(testsupport::placedAsShown(monitored));

    // The first time nothing is selected; the user picks the folder and confirms.
    bool done = false;
    whenModalShows<FolderDialog>(
        [&](FolderDialog* d) {
            checkFolderDialog(d, "", "", "");
            d->tree()->setCurrentIndex(qobject_cast<QFileSystemModel*>(d->tree()->model())
                                           ->index(QString::fromStdString(f.start)));
            xTool({"xdotool", "key", "Return"});
            waitUntil([&] { return !d->isVisible(); }, 5s);
        },
        &done);
    click(add->mapToGlobal(QPoint(30, 12)));
    ASSERT_TRUE(waitUntil([&] { return done; }, 30s));

    // The second time it opens at that folder.
    done = false;
    whenModalShows<FolderDialog>(
        [&](FolderDialog* d) {
            checkFolderDialog(d, f.start, f.next, "monitored_folder_dialog.png");
            xTool({"xdotool", "key", "Escape"});
            waitUntil([&] { return !d->isVisible(); }, 5s);
        },
        &done);
    click(add->mapToGlobal(QPoint(30, 12)));
    EXPECT_TRUE(waitUntil([&] { return done; }, 30s));
    monitored.close();
}

TEST_F(WindowManagerTest, AutostartHintKeepsTheCommandOnOneLine) {
    place(40, 60, 600, 420);
    start();
    bool done = false, declined = false;
    whenModalShows<QMessageBox>(
        [&](QMessageBox* box) {
            ASSERT_TRUE(waitUntil([&] { return !xPlacement(*box).frameExtents.isNull(); }, 5s));
            ASSERT_TRUE(testsupport::placedAsShown(*box));
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->text().endsWith("\"C:\\...\\murivex.exe -random_and_quit\""));
            // Count the lines of text the screen shows in the label, looking again until
            // there are two (the box may still be on its way to the screen).
            const QRect r(label->mapToGlobal(QPoint(0, 0)), label->size());
            int lines = 0;
            screenshotShowing(
                [&](const QImage& screen) {
                    const QColor background = screen.pixelColor(r.topLeft());
                    lines = 0;
                    bool inLine = false;
                    for (int y = r.top(); y <= r.bottom(); ++y) {
                        bool ink = false;
                        for (int x = r.left(); x <= r.right() && !ink; ++x)
                            ink = testsupport::contrast(screen.pixelColor(x, y), background) > 2.0;
                        if (ink && !inLine) ++lines;
                        inLine = ink;
                    }
                    return lines == 2 ? "" : std::to_string(lines) + " lines";
                },
                "autostart_hint.png");
            EXPECT_EQ(lines, 2);
            xTool({"xdotool", "key", "Return"});
            waitUntil([&] { return !box->isVisible(); }, 5s);
            // Its offer to write the log-on entry follows; Esc declines it.
            whenModalShows<QMessageBox>(
                [&](QMessageBox* offer) {
                    xTool({"xdotool", "key", "Escape"});
                    waitUntil([&] { return !offer->isVisible(); }, 5s);
                },
                &declined);
        },
        &done);
    click(button(controls::kAutostartButton)->mapToGlobal(QPoint(60, 8)));
    EXPECT_TRUE(waitUntil([&] { return done && declined; }, 30s));
    EXPECT_FALSE(testsupport::fileExists(configDir.file("autostart")));
}

// "в автозагрузку" through the real boxes: OK on the hint, Enter (Yes) on the offer, and
// the log-on entry is there; the next press offers to switch it off, and closing that
// box through the window manager (Alt+F4 in openbox) answers No.
TEST_F(WindowManagerTest, AutostartButtonWritesTheLogOnEntryAndTheCloseBoxKeepsIt) {
    const std::string entry = configDir.file("autostart/murivex.desktop");
    place(40, 60, 600, 420);
    start();
    std::vector<std::string> asked;  // "caption|text" of each offer
    bool hintDone = false, offerDone = false;
    // Presses the button, answers the hint with Enter and the offer with `offerKey`.
    auto press = [&](const char* offerKey) {
        hintDone = offerDone = false;
        whenModalShows<QMessageBox>(
            [&, offerKey](QMessageBox* hint) {
                EXPECT_EQ(hint->windowTitle(), "murivex");
                xTool({"xdotool", "key", "Return"});
                waitUntil([&] { return !hint->isVisible(); }, 5s);
                whenModalShows<QMessageBox>(
                    [&, offerKey](QMessageBox* offer) {
                        // Managed and active: the keys reach it through openbox.
                        ASSERT_TRUE(waitUntil(
                            [&] { return !xPlacement(*offer).frameExtents.isNull(); }, 5s));
                        ASSERT_TRUE(waitUntil([&] { return offer->isActiveWindow(); }, 5s));
                        asked.push_back(offer->windowTitle().toStdString() + "|" +
                                        offer->text().toStdString());
                        EXPECT_EQ(offer->icon(), QMessageBox::Question);
                        xTool({"xdotool", "key", offerKey});
                        EXPECT_TRUE(waitUntil([&] { return !offer->isVisible(); }, 5s))
                            << offerKey << " left the box open";
                    },
                    &offerDone);
            },
            &hintDone);
        click(button(controls::kAutostartButton)->mapToGlobal(QPoint(60, 8)));
        return waitUntil([&] { return hintDone && offerDone; }, 30s);
    };

    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(testsupport::fileExists(entry));
    EXPECT_NE(testsupport::readFile(entry).find("\nExec=" + programDir.path() +
                                                "/murivex -random_and_quit\n"),
              std::string::npos)
        << testsupport::readFile(entry);

    ASSERT_TRUE(press("alt+F4"));
    EXPECT_TRUE(testsupport::fileExists(entry));
    EXPECT_EQ(asked,
              (std::vector<std::string>{"Confirm|Включить смену обоев при каждом входе в систему?",
                                        "Confirm|Отключить смену обоев при входе в систему?"}));
}

TEST_F(WindowManagerTest, RestingThePointerOnAnEntryShowsItsThumbnailAsTheTooltip) {
    // The program's own wiring, with its sandboxed decoder and a private cache.
    TempDir cacheHome, pictures;
    components.reset();
    AppEnvironment env =
        testsupport::appEnvironment(*settings, *messenger, wallpaper, programDir.path());
    env.cacheHome = cacheHome.path();
    components =
        std::make_unique<Components>(env, Components::WindowFactory(), sandboxedPictureDecoder());
    window = &components->window();
    settings->writeBool("Monitoring", "AllFormats", true);

    const QColor magenta(200, 30, 160), teal(20, 150, 140);
    const std::string first = pictures.file("first.png"), second = pictures.file("second.jpg");
    for (auto [path, colour, format] :
         {std::tuple{first, magenta, "PNG"}, std::tuple{second, teal, "JPG"}}) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(path), format));
    }
    start({first.c_str(), second.c_str(), "/no/such/picture.png"});
    PictureListView* list = window->listView();
    QWidget* tip = nullptr;
    auto rowCentre = [&](int row) {
        return list->viewport()->mapToGlobal(
            list->visualRect(list->model()->index(row, 0)).center());
    };
    // Qt drops a pointer motion to the very point it last saw the pointer at, so each
    // rest is at a point not used before (in this process: a repeated run included).
    static int rests = 0;
    QPoint rested;
    auto restOn = [&](int row) {
        const QPoint p = rowCentre(row) + QPoint(rests++ % 40 - 20, 0);
        rested = p;
        xTool({"xdotool", "mousemove", str(p.x() - 3), str(p.y())});
        QTest::qWait(50);
        xTool({"xdotool", "mousemove", str(p.x()), str(p.y())});
    };
    auto tipShown = [&] {
        tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ThumbnailTip" && w->isVisible()) tip = w;
        return tip != nullptr;
    };
    // The thumbnail's colour at the middle of the tip, as the X server shows it.
    auto tipShowing = [&](QColor colour) {
        return screenshotShowing([&](const QImage& screen) {
                   if (!tipShown()) return std::string("no tip; ");
                   const QRect g = tip->geometry();
                   return missing("tip", screen.pixelColor(g.center()), colour, 12);
               })
            .missing;
    };

    restOn(1);
    EXPECT_EQ(tipShowing(teal), "");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->size(), QSize(256 + 4, 192 + 4));  // the 256 x 192 thumbnail in its frame
    EXPECT_EQ(tip->geometry().topLeft(), rested + QPoint(2, 16));  // just below the pointer
    EXPECT_TRUE(
        testsupport::fileExists(cacheHome.path() + "/thumbnails/large/" +
                                ThumbnailCache::thumbnailName(ThumbnailCache::fileUri(second))));

    restOn(0);  // another row: the tip follows it
    EXPECT_EQ(tipShowing(magenta), "");

    // Off the list the tip goes; on an entry without a picture only its path is shown.
    xTool({"xdotool", "mousemove", "1270", "790"});
    EXPECT_TRUE(waitUntil([&] { return !tipShown(); }, 5s));
    restOn(2);
    EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible(); }, 10s));
    EXPECT_EQ(QToolTip::text(), "/no/such/picture.png");
    EXPECT_FALSE(tipShown());

    // With every picture format off an entry's tooltip is its path, as it always was.
    xTool({"xdotool", "mousemove", "1270", "790"});
    ASSERT_TRUE(waitUntil([&] { return !QToolTip::isVisible(); }, 5s));
    settings->writeBool("Monitoring", "AllFormats", false);
    restOn(1);
    EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible(); }, 10s));
    EXPECT_EQ(QToolTip::text().toStdString(), second);
    QTest::qWait(500);
    EXPECT_FALSE(tipShown());
    xTool({"xdotool", "mousemove", "1270", "790"});
    EXPECT_TRUE(waitUntil([&] { return !QToolTip::isVisible(); }, 5s));
}

TEST(FrameworkTranslations, ARussianLocaleGetsRussianFrameworkTextsAndKeepsOurOwn) {
    QLineEdit edit;
    auto menuTexts = [&] {
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text().section('\t', 0, 0);  // without the key
        return texts;
    };
    auto lookIn = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* label = dialog.findChild<QLabel*>("lookInLabel");
        return label ? label->text() : QString();
    };
    const QStringList english = menuTexts();
    ASSERT_TRUE(english.contains("&Undo")) << english.join('|').toStdString();
    // English stays English (Qt ships an English file too, for its plural forms).
    QTranslator* en = installFrameworkTranslations(*qApp, QLocale(QLocale::English));
    EXPECT_EQ(menuTexts(), english);
    QCoreApplication::removeTranslator(en);
    delete en;
    // A language Qt has no translation for changes nothing.
    EXPECT_EQ(installFrameworkTranslations(*qApp, QLocale(QLocale::Esperanto)), nullptr);
    EXPECT_EQ(menuTexts(), english);

    QTranslator* ru =
        installFrameworkTranslations(*qApp, QLocale(QLocale::Russian, QLocale::Russia));
    ASSERT_NE(ru, nullptr) << "qtbase_ru.qm missing (qt6-translations-l10n)";
    const QStringList russian = menuTexts();
    ASSERT_EQ(russian.size(), english.size());
    for (const QString& t : russian) {
        EXPECT_FALSE(english.contains(t)) << t.toStdString();
        EXPECT_TRUE(t.contains(QRegularExpression("[а-яА-Я]"))) << t.toStdString();
    }
    EXPECT_TRUE(lookIn().contains(QRegularExpression("[а-яА-Я]"))) << lookIn().toStdString();

    // Our own texts stay as they are: the confirmation box keeps "&Yes" and "&No".
    QtMessenger messenger("murivex");
    bool done = false;
    QStringList buttons;
    whenModalShows<QMessageBox>(
        [&](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
        },
        &done);
    messenger.confirm("?");
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&No", "&Yes"}));

    QCoreApplication::removeTranslator(ru);
    delete ru;
    EXPECT_EQ(menuTexts(), english);
}
