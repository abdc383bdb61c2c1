// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/marks.h"
#include "core/picture_list_model.h"
#include "ui/control_names.h"
#include "ui/main_window.h"
#include "ui/picture_list_view.h"
#include "ui/slideshow_panel.h"
#include "window_fixture.h"

using namespace murivex;
using testsupport::TempDir;

namespace {

class MainWindowTest : public testsupport::WindowFixture {
  protected:
    void SetUp() override {
        showWith({"/p/alpha.bmp", "/p/beta.bmp", "/p/gamma.bmp", "/p/bravo.bmp", "/p/e.bmp"});
    }

    template <class T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString counter() { return child<QLabel>(controls::kCounterLabel)->text(); }
    // A new window, empty, whose history, marks and shuffle live in `state`.
    void startWithStateFolder(const TempDir& state) {
        AppEnvironment env =
            testsupport::appEnvironment(*settings, messenger, wallpaper, programDir.path());
        env.stateFolder = state.file("murivex");
        components = std::make_unique<Components>(env);
        window = &components->window();
    }
};

}  // namespace

TEST_F(MainWindowTest, EveryControlHasItsDesignerNamePlaceAndCaption) {
    struct Control {
        const char* name;
        QRect rect;
        const char* text;
    };
    const Control rows[] = {
        {controls::kApplyButton, {2, 0, 97, 17}, "Сделать"},
        {controls::kAddFileButton, {2, 17, 49, 16}, "+ файл"},
        {controls::kAddFolderButton, {52, 17, 47, 16}, "+ дир"},
        {controls::kDeleteButton, {2, 36, 49, 17}, "Удалить"},
        {controls::kClearButton, {51, 36, 48, 17}, "очистить"},
        {controls::kAboutButton, {99, 1, 23, 52}, "?"},
        {controls::kRandomButton, {2, 56, 120, 24}, "Случайную"},
        {controls::kHidePanelButton, {2, 82, 120, 20}, "Панель нафиг"},
        {controls::kEditorButton, {2, 121, 120, 17}, "Открыть Блокнотом"},
        {controls::kMonitoringButton, {2, 140, 120, 34}, "мониторинг..."},
        {controls::kRefreshButton, {2, 176, 120, 20}, "обновить"},
        {controls::kAutostartButton, {2, 197, 120, 16}, "в автозагрузку"},
        {controls::kSlideshowButton, {6, 15, 104, 19}, "начать"},
    };
    for (const Control& c : rows) {
        auto* b = child<QToolButton>(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), c.rect) << c.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(child<QWidget>(controls::kPanel)->width(), 123);
    EXPECT_EQ(child<QWidget>(controls::kSlideshowGroup)->geometry(), QRect(3, 217, 117, 81));
    EXPECT_EQ(child<QSlider>(controls::kTransparencySlider)->geometry(), QRect(2, 336, 119, 23));
    EXPECT_TRUE(child<QCheckBox>(controls::kOneClickBox)->isChecked());
    EXPECT_FALSE(child<QToolButton>(controls::kApplyButton)->isEnabled());
    EXPECT_FALSE(child<QToolButton>(controls::kDeleteButton)->isEnabled());
    EXPECT_EQ(window->windowTitle(), "Murivex v. 5.5");
    EXPECT_EQ(window->minimumSize(), QSize(130, 420));
    auto* exit = child<QToolButton>(controls::kExitButton);
    EXPECT_EQ(exit->y() + exit->height(), window->commandPanel()->height() - 1);  // anchored
}

TEST_F(MainWindowTest, ControlsReportTheNamesTheProgramHasAlwaysGivenThem) {
    // Read from the widgets and menu items themselves: a name changed in the window (or in
    // the names it shares with these tests) shows here.
    QStringList names;
    for (QObject* o : window->findChildren<QObject*>()) {
        const QString name = o->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) names << name;
    }
    names.sort();
    EXPECT_EQ(names.join(' ').toStdString(),
              "AddDirItem AddFileItem CheckBox1 ClearItem CopyPathItem DeleteItem "
              "Edit_PreviewInterval Edit_PreviewStartN ExitItem GroupBox1 Label2 Label3 Label4 "
              "Label5 ListBox1 Panel1 PopupMenu1 RandomItem ShowPanelItem ShowPanelSeparator "
              "SpeedButton1 SpeedButton10 SpeedButton11 SpeedButton12 SpeedButton14 SpeedButton2 "
              "SpeedButton3 SpeedButton4 SpeedButton5 SpeedButton6 SpeedButton7 SpeedButton8 "
              "SpeedButton9 SpeedButton_Preview TrackBar1");
    EXPECT_EQ(window->objectName(), "Form1");
}

TEST_F(MainWindowTest, ClickingAnEntryAppliesItAndEnablesTheButtons) {
    clickRow(2);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/gamma.bmp"});
    EXPECT_TRUE(child<QToolButton>(controls::kApplyButton)->isEnabled());
    EXPECT_TRUE(child<QToolButton>(controls::kDeleteButton)->isEnabled());
    EXPECT_EQ(counter(), "всего: 5;  №=3");

    // Arrow keys apply every entry passed over.
    QTest::keyClick(window->listView(), Qt::Key_Down);
    QTest::keyClick(window->listView(), Qt::Key_Down);
    EXPECT_EQ(wallpaper.paths,
              (std::vector<std::string>{"/p/gamma.bmp", "/p/bravo.bmp", "/p/e.bmp"}));
    EXPECT_EQ(counter(), "всего: 5;  №=5");

    // A double click applies twice: once for the click, once for the double click.
    wallpaper.paths.clear();
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // Through the window system, as a real double click arrives: press, release, press,
    // double click, release.
    QWidget* viewport = window->listView()->viewport();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                       viewport->mapTo(window, rowPoint(0)));
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>(2, "/p/alpha.bmp"));
}

TEST_F(MainWindowTest, DownWithNothingSelectedSelectsTheFirstEntry) {
    window->listView()->setFocus();
    QTest::keyClick(window->listView(), Qt::Key_Down);
    EXPECT_EQ(model().selection(), 0);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/alpha.bmp"});
}

TEST_F(MainWindowTest, OneClickOffOnlySelects) {
    QTest::mouseClick(child<QCheckBox>(controls::kOneClickBox), Qt::LeftButton);
    EXPECT_FALSE(child<QCheckBox>(controls::kOneClickBox)->isChecked());
    clickRow(1);
    EXPECT_TRUE(wallpaper.paths.empty());
    EXPECT_TRUE(child<QToolButton>(controls::kApplyButton)->isEnabled());
    QTest::mouseClick(child<QToolButton>(controls::kApplyButton), Qt::LeftButton);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/beta.bmp"});
}

TEST_F(MainWindowTest, TypingACharacterSelectsTheNextEntryStartingWithIt) {
    child<QCheckBox>(controls::kOneClickBox)->setChecked(false);
    for (std::size_t i = 0; i < 5; ++i) model().removeAt(0);
    for (const char* e : {"apple", "banana", "blue", "cherry", "berry"}) model().append(e);
    window->listView()->setFocus();
    QTest::keyClicks(window->listView(), "b");
    EXPECT_EQ(model().selection(), 1);
    QTest::keyClicks(window->listView(), "b");
    EXPECT_EQ(model().selection(), 2);
    QTest::keyClicks(window->listView(), "c");  // no incremental "bc" search
    EXPECT_EQ(model().selection(), 3);
    QTest::keyClicks(window->listView(), "b");
    EXPECT_EQ(model().selection(), 4);
    QTest::keyClicks(window->listView(), "b");  // wraps round
    EXPECT_EQ(model().selection(), 1);
}

TEST_F(MainWindowTest, DeleteKeyAndMenuDelete) {
    child<QCheckBox>(controls::kOneClickBox)->setChecked(false);
    clickRow(3);
    QTest::keyClick(window->listView(), Qt::Key_Delete, Qt::ShiftModifier);  // modifiers ignored
    EXPECT_EQ(model().size(), 4u);
    EXPECT_EQ(model().selection(), 2);
    EXPECT_EQ(window->listView()->currentIndex().row(), 2);
    EXPECT_TRUE(wallpaper.paths.empty());  // the re-selection is the program's: nothing applied

    // The menu item works while the button is disabled; with nothing selected it removes nothing.
    model().setSelection(-1);
    child<QToolButton>(controls::kDeleteButton)->setEnabled(false);
    menuItem(controls::kDeleteItem)->trigger();
    EXPECT_EQ(model().size(), 4u);
    model().setSelection(0);
    menuItem(controls::kDeleteItem)->trigger();
    EXPECT_EQ(model().size(), 3u);
    EXPECT_EQ(model().entry(0), "/p/beta.bmp");
}

TEST_F(MainWindowTest, MenuOrderAndThePanelItems) {
    QStringList items;
    for (QAction* a : window->popupMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.join("|"),
              "Добавить файл|Добавить Дир|-|Удалить|Очистить|-|Копировать путь|-|Случайную|-|"
              "Панель справа|-|Выход|-|Размещение|Разные картинки на мониторах|Фото как "
              "снято|Без повторов|Плавная смена|Светлая и тёмная|Значок в трее|-|В избранное|"
              "Больше не показывать|Только избранное|-|Назад|Вперёд|-|Отменить");
    components->session().startUp();  // hides the show-panel items while the panel shows
    EXPECT_FALSE(menuItem(controls::kShowPanelItem)->isVisible());
    EXPECT_FALSE(menuItem(controls::kShowPanelSeparator)->isVisible());

    QTest::mouseClick(child<QToolButton>(controls::kHidePanelButton), Qt::LeftButton);
    EXPECT_FALSE(window->commandPanel()->isVisible());
    EXPECT_TRUE(menuItem(controls::kShowPanelItem)->isVisible());
    EXPECT_TRUE(menuItem(controls::kShowPanelSeparator)->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    window->resize(60, 40);
    QTest::qWait(20);
    EXPECT_LT(window->height(), 100);

    menuItem(controls::kShowPanelItem)->trigger();
    EXPECT_TRUE(window->commandPanel()->isVisible());
    EXPECT_FALSE(menuItem(controls::kShowPanelItem)->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(130, 490));
    EXPECT_GE(window->height(), 490);
}

TEST_F(MainWindowTest, TransparencyFollowsTheSlider) {
    auto* slider = child<QSlider>(controls::kTransparencySlider);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 235);
    struct Case {
        int position;
        double opacity;
    };
    for (Case c :
         {Case{2, 253 / 255.0}, Case{235, 20 / 255.0}, Case{100, 155 / 255.0}, Case{1, 1.0}}) {
        slider->setValue(c.position);
        EXPECT_NEAR(window->windowOpacity(), c.opacity, 0.002) << c.position;
    }
}

TEST_F(MainWindowTest, CounterIsCentredAndRefreshedOnFirstActivation) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(counter(), "всего: 5;  №=0");
    auto* label = child<QLabel>(controls::kCounterLabel);
    int panel = window->commandPanel()->width();
    int left = label->x();
    EXPECT_LE(std::abs(left + label->width() / 2 - panel / 2), 1);

    // Later activations leave the label alone.
    model().append("/p/six.bmp");
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(window, &activation);
    EXPECT_EQ(counter(), "всего: 5;  №=0");
}

TEST_F(MainWindowTest, RandomButtonSelectsWithoutEnablingTheButtons) {
    QTest::mouseClick(child<QToolButton>(controls::kRandomButton), Qt::LeftButton);
    ASSERT_EQ(wallpaper.paths.size(), 1u);
    EXPECT_GE(model().selection(), 0);
    EXPECT_EQ(window->listView()->currentIndex().row(), model().selection());
    EXPECT_FALSE(child<QToolButton>(controls::kApplyButton)->isEnabled());
    EXPECT_EQ(wallpaper.paths.size(), 1u);  // the program's selection applies nothing more
}

TEST_F(MainWindowTest, RussianNamesInTheListKeepTheSizeOfTheRest) {
    // The list's playful font has no Cyrillic letters; they must come from the sans family
    // named after it, not from a larger system fallback that overflows the row.
    auto render = [](const QFont& font) {
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(4, 30, QString::fromUtf8("Байкал"));
        return image;
    };
    QFont liberation = window->listView()->font();
    liberation.setFamilies({QStringLiteral("Liberation Sans")});
    EXPECT_EQ(render(window->listView()->font()), render(liberation));
}

// "Размещение": the modes as radio items, fill until another is chosen; a choice is stored
// and shows at once on the wallpaper set in this run; before one was set, at the next.
TEST_F(MainWindowTest, PlacementItemsStoreTheChoiceAndApplyItAgain) {
    QStringList items;
    for (QAction* a : window->placementMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.join("|"), "Заполнить|Вписать|Растянуть|По центру|Замостить|-|Цвет фона…");
    components->session().startUp();
    EXPECT_TRUE(window->placementItem(PlacementMode::Fill)->isChecked());
    EXPECT_FALSE(window->perMonitorItem()->isChecked());
    const std::string ini = configDir.file("murivex.INI");

    // Nothing applied yet: stored, nothing set.
    window->placementItem(PlacementMode::Fit)->trigger();
    EXPECT_TRUE(wallpaper.paths.empty());
    EXPECT_NE(testsupport::readFile(ini).find("[Wallpaper]\r\nMode=fit\r\n"), std::string::npos);
    EXPECT_TRUE(window->placementItem(PlacementMode::Fit)->isChecked());
    EXPECT_FALSE(window->placementItem(PlacementMode::Fill)->isChecked());

    clickRow(1);
    ASSERT_EQ(wallpaper.paths, std::vector<std::string>{"/p/beta.bmp"});
    EXPECT_EQ(wallpaper.placements.back(), (Placement{PlacementMode::Fit, 0, true}));

    // Set in this run: applied again at once, with the new mode.
    window->placementItem(PlacementMode::Tile)->trigger();
    ASSERT_EQ(wallpaper.paths, std::vector<std::string>(2, "/p/beta.bmp"));
    EXPECT_EQ(wallpaper.placements.back(), (Placement{PlacementMode::Tile, 0, true}));

    // The colour dialog: its colour is stored and applied; cancelled, nothing changes.
    auto answerColourDialog = [](QColor colour) {
        QTimer::singleShot(0, [colour] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (colour.isValid()) {
                dialog->setCurrentColor(colour);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
    };
    answerColourDialog(QColor(0x12, 0xab, 0x3c));
    window->colorItem()->trigger();
    ASSERT_EQ(wallpaper.paths.size(), 3u);
    EXPECT_EQ(wallpaper.placements.back(), (Placement{PlacementMode::Tile, 0x12AB3C, true}));
    EXPECT_NE(testsupport::readFile(ini).find("Color=#12AB3C\r\n"), std::string::npos);
    answerColourDialog(QColor());
    window->colorItem()->trigger();
    EXPECT_EQ(wallpaper.paths.size(), 3u);

    window->perMonitorItem()->trigger();
    EXPECT_TRUE(window->perMonitorItem()->isChecked());
    EXPECT_NE(testsupport::readFile(ini).find("PerMonitor=1\r\n"), std::string::npos);
}

// "Плавная смена": off (a cut) until chosen; on stores a second, off 0; a value written by
// hand reaches the backend as it is, held to 0 ... 10 s, and shows checked when above 0.
TEST_F(MainWindowTest, TransitionItemStoresTheDurationTheBackendIsGiven) {
    components->session().startUp();
    EXPECT_FALSE(window->transitionItem()->isChecked());
    const std::string ini = configDir.file("murivex.INI");
    clickRow(0);
    window->transitionItem()->trigger();
    EXPECT_TRUE(window->transitionItem()->isChecked());
    EXPECT_NE(testsupport::readFile(ini).find("[Wallpaper]\r\nTransition=1000\r\n"),
              std::string::npos);
    clickRow(1);
    window->transitionItem()->trigger();
    EXPECT_FALSE(window->transitionItem()->isChecked());
    EXPECT_NE(testsupport::readFile(ini).find("Transition=0\r\n"), std::string::npos);
    clickRow(0);
    EXPECT_EQ(wallpaper.transitions, (std::vector<int>{0, 1000, 0}));

    struct Case {
        const char* stored;
        int given;
    } cases[] = {{"250", 250}, {"-5", 0}, {"soon", 0}, {"999999", 10000}, {"0", 0}};
    for (const Case& c : cases) {
        testsupport::writeFile(ini, std::string("[Wallpaper]\r\nTransition=") + c.stored + "\r\n");
        components.reset();
        showWith({"/p/a.bmp", "/p/b.bmp"});
        components->session().startUp();
        EXPECT_EQ(window->transitionItem()->isChecked(), c.given > 0) << c.stored;
        clickRow(1);
        ASSERT_FALSE(wallpaper.transitions.empty());
        EXPECT_EQ(wallpaper.transitions.back(), c.given) << c.stored;
    }
}

// "Фото как снято": off until chosen; a choice is stored and applies the wallpaper of this
// run again; a stored one shows checked after start-up.
TEST_F(MainWindowTest, AsShotItemStoresTheChoiceAndAppliesItAgain) {
    components->session().startUp();
    EXPECT_FALSE(window->asShotItem()->isChecked());
    const std::string ini = configDir.file("murivex.INI");
    window->asShotItem()->trigger();
    EXPECT_TRUE(window->asShotItem()->isChecked());
    EXPECT_NE(testsupport::readFile(ini).find("[Wallpaper]\r\nAsShot=1\r\n"), std::string::npos);
    EXPECT_TRUE(wallpaper.paths.empty());  // nothing set in this run yet

    clickRow(1);
    ASSERT_EQ(wallpaper.paths, std::vector<std::string>{"/p/beta.bmp"});
    window->asShotItem()->trigger();
    EXPECT_FALSE(window->asShotItem()->isChecked());
    EXPECT_NE(testsupport::readFile(ini).find("AsShot=0\r\n"), std::string::npos);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>(2, "/p/beta.bmp"));

    testsupport::writeFile(ini, "[Wallpaper]\r\nAsShot=1\r\n");
    components.reset();
    showWith({"/p/a.bmp"});
    components->session().startUp();
    EXPECT_TRUE(window->asShotItem()->isChecked());
}

// A file from an earlier version has no placement: nothing is chosen, and closing the
// window writes no placement; a stored one is shown checked after start-up.
TEST_F(MainWindowTest, PlacementItemsShowTheStoredChoice) {
    components->session().startUp();
    clickRow(0);
    EXPECT_EQ(wallpaper.placements.back(), Placement{});
    components->session().saveOnClose();
    const std::string ini = configDir.file("murivex.INI");
    EXPECT_EQ(testsupport::readFile(ini).find("Wallpaper"), std::string::npos);

    testsupport::writeFile(ini, "[Wallpaper]\r\nMode=center\r\nPerMonitor=1\r\n");
    components.reset();
    showWith({"/p/a.bmp"});
    components->session().startUp();
    EXPECT_TRUE(window->placementItem(PlacementMode::Center)->isChecked());
    EXPECT_TRUE(window->perMonitorItem()->isChecked());
}

// "Разные картинки на мониторах" with three monitors: "Случайную" gives each a different
// entry; a chosen entry goes to one monitor (the first: the offscreen window is on none)
// and the others keep theirs. Off, or with one monitor, the one picture goes as before.
TEST_F(MainWindowTest, PerMonitorPicksAndSelections) {
    wallpaper.monitorList = {
        {"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}, {"C", 200, 0, 100, 100}};
    components->session().startUp();
    clickRow(0);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/alpha.bmp"});
    EXPECT_TRUE(wallpaper.perMonitor.empty());

    window->perMonitorItem()->trigger();  // applies alpha again, to the first monitor only
    ASSERT_EQ(wallpaper.perMonitor.size(), 1u);
    EXPECT_EQ(wallpaper.perMonitor[0], (std::vector<std::string>{"/p/alpha.bmp", "", ""}));

    for (int i = 0; i < 20; ++i) {
        child<QToolButton>(controls::kRandomButton)->click();
        const std::vector<std::string>& set = wallpaper.perMonitor.back();
        ASSERT_EQ(set.size(), 3u);
        EXPECT_EQ(std::set<std::string>(set.begin(), set.end()).size(), 3u);
        // The first monitor's entry is the one selected.
        std::string selected;
        ASSERT_TRUE(model().selectedEntry(&selected));
        EXPECT_EQ(set[0], selected);
    }
    EXPECT_EQ(wallpaper.paths.size(), 1u);

    wallpaper.monitorList.resize(1);  // one monitor: one picture, as without the switch
    clickRow(2);
    EXPECT_EQ(wallpaper.paths.back(), "/p/gamma.bmp");
}

// "Светлая и тёмная": stored when chosen, shown checked after a start-up, and the picture
// shown last is applied again with it (an entry that is no pair: as itself).
TEST_F(MainWindowTest, LightDarkItemIsStoredAndAppliesTheLastPictureAgain) {
    model().append("/p/alpha.bmp");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    components->session().startUp();
    EXPECT_FALSE(window->lightDarkItem()->isChecked());
    clickRow(0);
    ASSERT_EQ(wallpaper.paths.size(), 1u);
    window->lightDarkItem()->trigger();
    EXPECT_TRUE(window->lightDarkItem()->isChecked());
    EXPECT_NE(testsupport::readFile(configDir.file("murivex.INI")).find("LightDark=1\r\n"),
              std::string::npos);
    EXPECT_EQ(wallpaper.paths, (std::vector<std::string>{"/p/alpha.bmp", "/p/alpha.bmp"}));
    window->lightDarkItem()->setChecked(false);
    components->session().startUp();
    EXPECT_TRUE(window->lightDarkItem()->isChecked());
}

// "Без повторов": stored when chosen and shown checked after start-up; on, "Случайную" goes
// through every entry once, one monitor or three, before any comes again, and the next round
// never begins with the one shown.
TEST_F(MainWindowTest, ShuffleItemGoesThroughEveryEntryBeforeAnyAgain) {
    TempDir state;
    startWithStateFolder(state);
    for (const char* e : {"/p/a.bmp", "/p/b.bmp", "/p/c.bmp", "/p/d.bmp", "/p/e.bmp", "/p/f.bmp"})
        model().append(e);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    components->session().startUp();
    EXPECT_FALSE(window->shuffleItem()->isChecked());
    window->shuffleItem()->trigger();
    EXPECT_TRUE(window->shuffleItem()->isChecked());
    EXPECT_NE(testsupport::readFile(configDir.file("murivex.INI")).find("Shuffle=1\r\n"),
              std::string::npos);

    // The first round has all six; each after it begins with the one shown counted in it,
    // so five come, none of them that one.
    for (int round = 0; round < 3; ++round) {
        const std::string before = wallpaper.paths.empty() ? "" : wallpaper.paths.back();
        std::set<std::string> shown;
        for (int i = 0; i < (round == 0 ? 6 : 5); ++i) {
            child<QToolButton>(controls::kRandomButton)->click();
            EXPECT_TRUE(shown.insert(wallpaper.paths.back()).second) << wallpaper.paths.back();
        }
        EXPECT_EQ(shown.size(), round == 0 ? 6u : 5u);
        EXPECT_FALSE(shown.count(before)) << before;
    }

    wallpaper.monitorList = {
        {"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}, {"C", 200, 0, 100, 100}};
    window->perMonitorItem()->trigger();
    // A new round with the selected one counted in it: the first click and the second's
    // first two monitors are the five others; the second's third begins the next round.
    std::filesystem::remove(state.file("murivex/shuffle"));
    std::string selected;
    ASSERT_TRUE(model().selectedEntry(&selected));
    std::vector<std::string> picked;
    for (int i = 0; i < 2; ++i) {
        child<QToolButton>(controls::kRandomButton)->click();
        const std::vector<std::string>& set = wallpaper.perMonitor.back();
        ASSERT_EQ(set.size(), 3u);
        EXPECT_EQ(std::set<std::string>(set.begin(), set.end()).size(), 3u);
        picked.insert(picked.end(), set.begin(), set.end());
    }
    const std::set<std::string> five(picked.begin(), picked.begin() + 5);
    EXPECT_EQ(five.size(), 5u);
    EXPECT_FALSE(five.count(selected)) << selected;
}

// "Назад" and "Вперёд", the menu's last items, step the window through the history kept in
// the state folder: the picture before comes back and its row is selected, the counter
// following; then forward again.
TEST_F(MainWindowTest, BackAndForwardItemsStepThroughTheHistory) {
    TempDir state;
    startWithStateFolder(state);
    for (const char* e : {"/p/alpha.bmp", "/p/beta.bmp", "/p/gamma.bmp"}) model().append(e);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QList<QAction*> items = window->popupMenu()->actions();
    ASSERT_GE(items.size(), 4);
    QAction* back = items[items.size() - 4];  // then a separator and "Отменить"
    QAction* forward = items[items.size() - 3];
    ASSERT_EQ(back->text(), "Назад");
    ASSERT_EQ(forward->text(), "Вперёд");

    clickRow(0);
    clickRow(2);
    back->trigger();
    EXPECT_EQ(wallpaper.paths.back(), "/p/alpha.bmp");
    EXPECT_EQ(model().selection(), 0);
    EXPECT_EQ(counter(), "всего: 3;  №=1");
    forward->trigger();
    EXPECT_EQ(wallpaper.paths.back(), "/p/gamma.bmp");
    EXPECT_EQ(model().selection(), 2);
    EXPECT_EQ(wallpaper.paths.size(), 4u);
}

// The mark items act on the selected entry and follow it each time the menu opens: "В
// избранное" becomes "Убрать из избранного", "Больше не показывать" is checked, and
// unchecking it takes the ban back; both wait for a selection. "Только избранное" is stored
// and shown checked after a start-up. The slideshow steps over the banned entries.
TEST_F(MainWindowTest, MarkItemsFollowTheSelectedEntryAndTheSlideshowStepsOverBans) {
    TempDir state;
    startWithStateFolder(state);
    for (const char* e : {"/p/a.bmp", "/p/b.bmp", "/p/c.bmp", "/p/d.bmp"}) model().append(e);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    components->session().startUp();
    const auto opened = [this] {
        emit window->popupMenu()->aboutToShow();
        return window->favouriteItem()->text() + "|" +
               (window->banItem()->isChecked() ? "banned" : "-") + "|" +
               (window->favouriteItem()->isEnabled() ? "enabled" : "disabled");
    };
    EXPECT_EQ(opened(), "В избранное|-|disabled");
    window->oneClickToggled(false);
    clickRow(1);
    EXPECT_EQ(opened(), "В избранное|-|enabled");
    window->favouriteItem()->trigger();
    EXPECT_EQ(opened(), "Убрать из избранного|-|enabled");
    window->banItem()->trigger();  // checked: banned, no longer a favourite
    EXPECT_EQ(opened(), "В избранное|banned|enabled");
    clickRow(2);
    EXPECT_EQ(opened(), "В избранное|-|enabled");
    window->banItem()->trigger();
    clickRow(1);
    window->banItem()->trigger();  // unchecked: b may come again
    EXPECT_EQ(opened(), "В избранное|-|enabled");
    EXPECT_EQ(testsupport::readFile(state.file("murivex/marks")), "murivex marks 1\nB\t/p/c.bmp\n");

    // The slideshow from the first entry: a, b, d, then it stops.
    window->startEdit()->setText("1");
    window->intervalEdit()->setText("1");
    SlideshowPanel* panel = window->slideshowPanel();
    wallpaper.paths.clear();
    panel->slideshow().click();
    for (int i = 0; i < 4; ++i) panel->slideshow().tick();
    EXPECT_EQ(wallpaper.paths, (std::vector<std::string>{"/p/a.bmp", "/p/b.bmp", "/p/d.bmp"}));
    EXPECT_FALSE(panel->slideshow().running());

    EXPECT_FALSE(window->onlyFavouritesItem()->isChecked());
    window->onlyFavouritesItem()->trigger();
    EXPECT_NE(testsupport::readFile(configDir.file("murivex.INI")).find("OnlyFavourites=1\r\n"),
              std::string::npos);
    window->onlyFavouritesItem()->setChecked(false);
    components->session().refresh();
    EXPECT_TRUE(window->onlyFavouritesItem()->isChecked());
}

// A million entries in the window: banning one (the model tells every row's mark changed)
// and drawing the list with its marks stay well under a blink; the figures are printed.
TEST_F(MainWindowTest, AMarkInAMillionEntriesIsQuick) {
    TempDir state;
    startWithStateFolder(state);
    PictureList big;
    for (int i = 0; i < 1'000'000; ++i)
        big.append("/home/user/Pictures/wallpapers/2026/photo-" + std::to_string(i) + ".bmp");
    model().replace(std::move(big));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    model().setSelection(2);
    emit window->popupMenu()->aboutToShow();  // the items follow the selection
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    window->banItem()->trigger();
    const auto marked = Clock::now();
    QImage shot(window->listView()->viewport()->size(), QImage::Format_RGB32);
    window->listView()->viewport()->render(&shot);
    const auto drawn = Clock::now();
    EXPECT_EQ(model().index(2, 0).data(kEntryMarkRole).toInt(),
              static_cast<int>(EntryMark::banned));
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0;
    };
    std::printf("a ban in a list of 1,000,000: %.1f ms; the list drawn: %.1f ms\n",
                ms(marked - start), ms(drawn - marked));
    EXPECT_LT(marked - start, std::chrono::milliseconds(500));
    EXPECT_LT(drawn - marked, std::chrono::milliseconds(500));
}

// "Значок в трее" shows what is stored; switched on where the desktop has no tray (the
// offscreen platform has none) it is stored and says so, switched off it is stored and
// says nothing.
TEST_F(MainWindowTest, TheTraySwitchIsStoredAndSaysWhenThereIsNoTray) {
    QAction* tray = window->trayItem();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->text(), "Значок в трее");
    EXPECT_TRUE(tray->isCheckable());
    EXPECT_FALSE(tray->isChecked());
    const std::string ini = configDir.file("murivex.INI");
    EXPECT_FALSE(testsupport::fileExists(ini)) << "nothing written until it is chosen";

    tray->trigger();
    EXPECT_TRUE(tray->isChecked());
    EXPECT_EQ(messenger.texts("information"),
              std::vector<std::string>{"Значок поставить некуда: у этого рабочего стола нет трея. "
                                       "Кнопка закрытия окна по-прежнему закрывает программу."});
    EXPECT_EQ(testsupport::readFile(ini), "[Window]\r\nTray=1\r\n");
    messenger.shown.clear();
    tray->trigger();
    EXPECT_TRUE(messenger.shown.empty());
    EXPECT_EQ(testsupport::readFile(ini), "[Window]\r\nTray=0\r\n");

    testsupport::writeFile(ini, "[Window]\r\nTray=1\r\n");
    showWith({});
    EXPECT_TRUE(window->trayItem()->isChecked());
}
