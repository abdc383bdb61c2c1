// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QToolButton>

#include "core/counter.h"
#include "core/language.h"
#include "core/marks.h"
#include "core/picture_list_model.h"
#include "core/texts.h"
#include "platform/system/qt_path.h"
#include "settings/program_settings.h"
#include "ui/centred_label.h"
#include "ui/control_names.h"
#include "ui/folder_dialog.h"
#include "ui/main_window_geometry.h"
#include "ui/picture_dialog.h"
#include "ui/picture_list_view.h"
#include "ui/slideshow_panel.h"
#include "ui/style.h"

namespace murivex {

namespace {

// What a row of the panel's table makes.
enum class Kind {
    CommandButton,    // a flat button whose caption stays legible when disabled
    // Its row has no caption; the button is handed to SlideshowPanel once the panel is built.
    SlideshowButton,  // a flat button captioned by the slideshow
    CheckBox,
    Group,  // the frame that the rows after it with InGroup go into
    Label,  // sized to its text: only the position of its geometry counts
    // Unlike the buttons, the check box and the slider, a field keeps its normal focus policy,
    // since it has to be typed into.
    Field,
    Slider,
};
// Decides the parent widget, and with it the origin that the row's geometry is measured from.
enum class Place { InPanel, InGroup };

// One control of the command panel.
struct Control {
    // Becomes the object name, by which control() finds the widget again after the panel is built.
    const char* name;
    Kind kind;
    Place place;
    // In the parent's coordinates: {6, 15, ...} in an InGroup row is 6 right and 15 down from the
    // corner of the group, not of the panel.
    QRect geometry;
    const char* caption;  // nullptr: none
    const char* hint;     // nullptr: none
    // Fonts, colours and states beyond what its kind gives it, or nullptr.
    void (*look)(QWidget*);
    // What a click runs (a request signal or the window's own slot), or nullptr.
    void (MainWindow::*clicked)();
};

// The button stays disabled until setApplyButtonsEnabled(true).
void disabledAtStart(QWidget* w) {
    w->setEnabled(false);
}

// Starts disabled like the apply button; setApplyButtonsEnabled() switches the two together.
void deleteLook(QWidget* w) {
    w->setFont(style::font(style::kSansFamilies, 9));
    style::setTextColour(w, Qt::red);
    w->setEnabled(false);
}

void randomLook(QWidget* w) {
    w->setFont(style::font(style::kArialFamilies, 12, true));
    style::setTextColour(w, Qt::blue);
}

// The cast holds because this look is used by a CommandButton row, which makeControl() builds as a
// QToolButton. A look that casts must stay with rows of the matching kind.
void hidePanelLook(QWidget* w) {
    auto* b = static_cast<QToolButton*>(w);
    b->setIcon(style::hidePanelIcon());
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setLayoutDirection(Qt::RightToLeft);  // the picture right of the caption
}

// Checked here, before buildPanel() connects the box, so the initial state does not reach
// oneClickToggled.
void oneClickLook(QWidget* w) {
    w->setFont(style::font(style::kArialFamilies, 8));
    static_cast<QCheckBox*>(w)->setChecked(true);
}

void navyText(QWidget* w) {
    style::setTextColour(w, style::kNavy);
}

void fieldLook(QWidget* w) {
    w->setFont(style::font(style::kArialFamilies, 7, true));
    static_cast<QLineEdit*>(w)->setTextMargins(0, 0, 0, 0);
}

void transparencyLook(QWidget* w) {
    auto* slider = static_cast<QSlider*>(w);
    // The upper end keeps the window from vanishing: setTransparency(235) still gives an opacity
    // of 20/255, about 0.08. Position 1 is fully opaque.
    slider->setRange(1, 235);
    slider->setValue(1);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
}

// One item of the pop-up menu; a separator has no caption (and mostly no name).
struct MenuItem {
    // Set on a separator only when the window has to find it again, as with kShowPanelSeparator;
    // nullptr otherwise.
    const char* name;
    const char* caption;
    void (MainWindow::*triggered)();
};

// The tables hold the source texts, merely marked by QT_TRANSLATE_NOOP; the lookup happens here,
// while the window is being built. The translation therefore has to be in place before the
// MainWindow is constructed.
QString text(const char* s) {
    return translated(s);
}

using namespace controls;
using K = Kind;
using P = Place;
using W = MainWindow;

// The command panel, top to bottom, as its controls are made (and stacked). The captions
// and hints are shown exactly as the program has always shown them: the list opens in
// the desktop's own text editor, transparency works wherever a compositor runs, and the
// autostart hint describes every desktop.
// clang-format off
// "Удалить"'s hint, on the button and (with the entry it removes) on the pop-up's item.
constexpr const char* kDeleteHint =
    QT_TRANSLATE_NOOP("murivex", "удалить выделенную картинку из списка (но не физически)");

const Control kPanelControls[] = {
    // name                kind               place       geometry             caption
    //     hint, look, what a click runs
    {kApplyButton,         K::CommandButton,  P::InPanel, {2, 0, 97, 17},      QT_TRANSLATE_NOOP("murivex", "Сделать"),
        QT_TRANSLATE_NOOP("murivex", "установить выделенную картинку в качестве обоев Рабочего Стола"),
        disabledAtStart, &W::applyRequested},
    {kAddFileButton,       K::CommandButton,  P::InPanel, {2, 17, 49, 16},     QT_TRANSLATE_NOOP("murivex", "+ файл"),
        QT_TRANSLATE_NOOP("murivex", "добавить в список картинку"), nullptr, &W::addFileRequested},
    {kAddFolderButton,     K::CommandButton,  P::InPanel, {52, 17, 47, 16},    QT_TRANSLATE_NOOP("murivex", "+ дир"),
        QT_TRANSLATE_NOOP("murivex", "добавить в список директорию с картинками"), nullptr, &W::addFolderRequested},
    {kDeleteButton,        K::CommandButton,  P::InPanel, {2, 36, 49, 17},     QT_TRANSLATE_NOOP("murivex", "Удалить"),
        kDeleteHint,
        deleteLook, &W::deleteRequested},
    {kClearButton,         K::CommandButton,  P::InPanel, {51, 36, 48, 17},    QT_TRANSLATE_NOOP("murivex", "очистить"),
        QT_TRANSLATE_NOOP("murivex", "очистить список"), nullptr, &W::clearRequested},
    {kAboutButton,         K::CommandButton,  P::InPanel, {99, 1, 23, 52},     "?",
        QT_TRANSLATE_NOOP("murivex", "о программе..."), nullptr, &W::aboutRequested},
    {kRandomButton,        K::CommandButton,  P::InPanel, {2, 56, 120, 24},    QT_TRANSLATE_NOOP("murivex", "Случайную"),
        QT_TRANSLATE_NOOP("murivex", "установить первую попавшуюся картинку"), randomLook, &W::randomRequested},
    {kHidePanelButton,     K::CommandButton,  P::InPanel, {2, 82, 120, 20},    QT_TRANSLATE_NOOP("murivex", "Панель нафиг"),
        QT_TRANSLATE_NOOP("murivex", "убрать эту панель нафик"), hidePanelLook, &W::hidePanel},
    {kOneClickBox,         K::CheckBox,       P::InPanel, {15, 104, 93, 13},   QT_TRANSLATE_NOOP("murivex", "Одним кликом"),
        QT_TRANSLATE_NOOP("murivex", "картинки устанавливаются на десктоп одним щелчком левой клавиши манипулятора \"мышь\""),
        oneClickLook, nullptr},
    {kEditorButton,        K::CommandButton,  P::InPanel, {2, 121, 120, 17},   QT_TRANSLATE_NOOP("murivex", "Открыть Блокнотом"),
        QT_TRANSLATE_NOOP("murivex", "открыть файл со списком картинок в Microsoft(R) Notepad(R)"),
        nullptr, &W::openInEditorRequested},
    {kMonitoringButton,    K::CommandButton,  P::InPanel, {2, 140, 120, 34},   QT_TRANSLATE_NOOP("murivex", "мониторинг..."),
        QT_TRANSLATE_NOOP("murivex", "установить список директорий, в которых программа будет автоматически искать картинки"),
        nullptr, &W::monitoredFoldersRequested},
    {kRefreshButton,       K::CommandButton,  P::InPanel, {2, 176, 120, 20},   QT_TRANSLATE_NOOP("murivex", "обновить"),
        QT_TRANSLATE_NOOP("murivex", "обновить список (а вдруг изменилось чего? :)"), nullptr, &W::refreshRequested},
    {kAutostartButton,     K::CommandButton,  P::InPanel, {2, 197, 120, 16},   QT_TRANSLATE_NOOP("murivex", "в автозагрузку"),
        QT_TRANSLATE_NOOP("murivex", "подробное описание установки режима, при котором картинка меняется при каждой "
          "загрузке Microsoft(R) Windows(R)"),
        nullptr, &W::autostartHintRequested},
    {kSlideshowGroup,      K::Group,          P::InPanel, {3, 217, 117, 81},   QT_TRANSLATE_NOOP("murivex", " Просмотр: "),
        nullptr, nullptr, nullptr},
    {kSlideshowButton,     K::SlideshowButton, P::InGroup, {6, 15, 104, 19},   nullptr,
        nullptr, nullptr, nullptr},
    {kIntervalLabel,       K::Label,          P::InGroup, {8, 38, 0, 0},       QT_TRANSLATE_NOOP("murivex", "Интервал:           с"),
        nullptr, navyText, nullptr},
    {kIntervalField,       K::Field,          P::InGroup, {66, 36, 25, 19},    nullptr,
        nullptr, fieldLook, nullptr},
    {kStartLabel,          K::Label,          P::InGroup, {8, 60, 0, 0},       QT_TRANSLATE_NOOP("murivex", "Начиная с:"),
        nullptr, navyText, nullptr},
    {kStartField,          K::Field,          P::InGroup, {66, 58, 25, 19},    nullptr,
        nullptr, fieldLook, nullptr},
    {kCounterLabel,        K::Label,          P::InPanel, {43, 304, 0, 0},     nullptr,
        nullptr, navyText, nullptr},
    {kTransparencyLabel,   K::Label,          P::InPanel, {23, 323, 0, 0},     QT_TRANSLATE_NOOP("murivex", "Прозрачность:"),
        QT_TRANSLATE_NOOP("murivex", "Только в Windows 2000/XP"), nullptr, nullptr},
    {kTransparencySlider,  K::Slider,         P::InPanel, {2, 336, 119, 23},   nullptr,
        nullptr, transparencyLook, nullptr},
    // Kept at its distance from the panel's bottom edge (placeBottomControls).
    {kExitButton,          K::CommandButton,  P::InPanel, {2, 364, 120, 28},   QT_TRANSLATE_NOOP("murivex", "Выход"),
        nullptr, nullptr, &W::closeWindow},
};

// The pop-up menu, top to bottom.
const MenuItem kMenuItems[] = {
    {kAddFileItem,        QT_TRANSLATE_NOOP("murivex", "Добавить файл"),   &W::addFileRequested},
    {kAddFolderItem,      QT_TRANSLATE_NOOP("murivex", "Добавить Дир"),    &W::addFolderRequested},
    {nullptr,             nullptr,           nullptr},
    {kDeleteItem,         QT_TRANSLATE_NOOP("murivex", "Удалить"),         &W::deleteRequested},
    {kClearItem,          QT_TRANSLATE_NOOP("murivex", "Очистить"),        &W::clearRequested},
    {nullptr,             nullptr,           nullptr},
    {kCopyPathItem,       QT_TRANSLATE_NOOP("murivex", "Копировать путь"), &W::copyPathRequested},
    {nullptr,             nullptr,           nullptr},
    {kRandomItem,         QT_TRANSLATE_NOOP("murivex", "Случайную"),       &W::randomRequested},
    {kShowPanelSeparator, nullptr,           nullptr},  // shown while the panel is hidden
    {kShowPanelItem,      QT_TRANSLATE_NOOP("murivex", "Панель справа"),   &W::showPanel},
    {nullptr,             nullptr,           nullptr},
    {kExitItem,           QT_TRANSLATE_NOOP("murivex", "Выход"),           &W::closeWindow},
};

// "Размещение", after the items above: the modes, in the order shown.
const std::pair<PlacementMode, const char*> kPlacementItems[] = {
    {PlacementMode::Fill,    QT_TRANSLATE_NOOP("murivex", "Заполнить")},
    {PlacementMode::Fit,     QT_TRANSLATE_NOOP("murivex", "Вписать")},
    {PlacementMode::Stretch, QT_TRANSLATE_NOOP("murivex", "Растянуть")},
    {PlacementMode::Center,  QT_TRANSLATE_NOOP("murivex", "По центру")},
    {PlacementMode::Tile,    QT_TRANSLATE_NOOP("murivex", "Замостить")},
};
// clang-format on
constexpr const char* kPlacementMenuCaption = QT_TRANSLATE_NOOP("murivex", "Размещение");
constexpr const char* kColorItemCaption = QT_TRANSLATE_NOOP("murivex", "Цвет фона…");
constexpr const char* kPerMonitorItemCaption =
    QT_TRANSLATE_NOOP("murivex", "Разные картинки на мониторах");
constexpr const char* kAsShotItemCaption = QT_TRANSLATE_NOOP("murivex", "Фото как снято");
constexpr const char* kShuffleItemCaption = QT_TRANSLATE_NOOP("murivex", "Без повторов");
constexpr const char* kTransitionItemCaption = QT_TRANSLATE_NOOP("murivex", "Плавная смена");
constexpr const char* kFavouriteItemCaption = QT_TRANSLATE_NOOP("murivex", "В избранное");
constexpr const char* kUnfavouriteItemCaption =
    QT_TRANSLATE_NOOP("murivex", "Убрать из избранного");
constexpr const char* kBanItemCaption = QT_TRANSLATE_NOOP("murivex", "Больше не показывать");
constexpr const char* kOnlyFavouritesItemCaption = QT_TRANSLATE_NOOP("murivex", "Только избранное");
constexpr const char* kLightDarkItemCaption = QT_TRANSLATE_NOOP("murivex", "Светлая и тёмная");

// A control of the panel as its row describes it, with what its kind gives every one.
QWidget* makeControl(const Control& c, QWidget* parent) {
    // Each Kind needs a case below: one without it would leave this null, and the shared code
    // after the switch uses it unchecked.
    QWidget* w = nullptr;
    switch (c.kind) {
        case Kind::CommandButton:
        case Kind::SlideshowButton: {
            auto* b = new QToolButton(parent);
            b->setAutoRaise(true);
            // A button without a caption in its row is left blank here.
            if (c.caption) b->setText(text(c.caption));
            w = b;
            break;
        }
        case Kind::CheckBox:
            // Check box and group rows must have a caption, as it is passed on without a null
            // check.
            w = new QCheckBox(text(c.caption), parent);
            break;
        case Kind::Group:
            w = new QGroupBox(text(c.caption), parent);
            break;
        case Kind::Label:
            // The counter's row has no caption; its text comes later through setCounterText().
            w = c.caption ? new QLabel(text(c.caption), parent) : new QLabel(parent);
            break;
        case Kind::Field:
            w = new QLineEdit(parent);
            break;
        case Kind::Slider:
            w = new QSlider(Qt::Horizontal, parent);
            break;
    }
    w->setObjectName(QString::fromLatin1(c.name));
    // Label rows give their size as 0 by 0, so setGeometry() would leave nothing to see. Moving
    // alone lets the label keep a size that fits its text.
    if (c.kind == Kind::Label)
        w->move(c.geometry.topLeft());
    else
        w->setGeometry(c.geometry);
    if (c.hint) w->setToolTip(text(c.hint));
    // Clicks never take the keyboard focus from the list.
    if (c.kind == Kind::CommandButton || c.kind == Kind::SlideshowButton ||
        c.kind == Kind::CheckBox || c.kind == Kind::Slider)
        w->setFocusPolicy(Qt::NoFocus);
    // Set before the row's look runs, so that a look has the last word on colours.
    if (c.kind == Kind::CommandButton) style::setDisabledTextColour(w, style::kWindowColour);
    // Runs last, so that it can override what the kind has set, such as the font or the enabled
    // state.
    if (c.look) c.look(w);
    return w;
}

}  // namespace

MainWindow::MainWindow(PictureListModel& model, Messenger& messenger, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QString::fromLatin1(kMainWindowObjectName));
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setMinimumSize(kMainWindowMinimumWidth, kMainWindowMinimumHeight);
    const WindowPlacement& g = kMainWindowInitialGeometry;
    setGeometry(g.left, g.top, g.width, g.height);
    style::paintBackground(this, style::kWindowColour);
    setFont(style::font(style::kSansFamilies, 8));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildList(model);
    buildPanel(model, messenger);
    buildMenu();
    buildMarkItems(model);
    buildHistoryItems();
    buildUndoItem(model);
    layout->addWidget(list_, 1);
    layout->addWidget(panel_, 0);
    list_->setFocus();
}

// Searches the whole tree below the window, so controls inside the group are found too. The result
// is null if the name or the type does not match, and buildPanel() uses it unchecked: the type
// asked for must be the one makeControl() creates for that row.
template <class T>
T* MainWindow::control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
}

// Sets up the list's look and wires it both ways: the model's selection is shown through
// selectRow(), while what the user does in the list leaves the window as its own signals for
// others to act on.
void MainWindow::buildList(PictureListModel& model) {
    list_ = new PictureListView(this);
    list_->setObjectName(QString::fromLatin1(kList));
    list_->setModel(&model);
    style::paintBackground(list_->viewport(), style::kListColour);
    QPalette pal = list_->palette();
    // The viewport's background is painted above; the palette gives the list itself the same base
    // colour and sets the colour of its text.
    pal.setColor(QPalette::Base, style::kListColour);
    pal.setColor(QPalette::Text, style::kNavy);
    list_->setPalette(pal);
    list_->setFont(style::font(style::kComicFamilies, 9));
    // Makes the list emit customContextMenuRequested, connected below, instead of handling the
    // menu itself.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The panel keeps its width at the right edge; the list takes what is left,
    // down to nothing at the window's minimum width.
    list_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    connect(&model, &PictureListModel::selectionChanged, list_, &PictureListView::selectRow);
    // After a reset the old row number may mean another entry or none, so the view drops its
    // selection.
    connect(&model, &QAbstractItemModel::modelReset, list_, [this] { list_->selectRow(-1); });
    connect(list_, &PictureListView::userSelectionChanged, this, &MainWindow::entryChosen);
    connect(list_, &PictureListView::doubleClickedEntry, this, &MainWindow::applyRequested);
    connect(list_, &PictureListView::deletePressed, this, &MainWindow::deleteKeyPressed);
    // A scroll area reports this point in its viewport's coordinates, so it is mapped from the
    // viewport and not from the list. menu_ is read when the signal arrives, which lets
    // buildMenu() run after this connection is made.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(list_->viewport()->mapToGlobal(p)); });
}

// Works in three steps whose order matters: it creates a widget for each row of kPanelControls,
// looks up by name the ones needed later, and then connects those and passes some to
// SlideshowPanel.
void MainWindow::buildPanel(PictureListModel& model, Messenger& messenger) {
    panel_ = new QWidget(this);
    panel_->setObjectName(QString::fromLatin1(kPanel));
    // The widest rows end at x = 122 (2 + 120, or 99 + 23), which leaves one pixel at the right
    // edge. A layout change in the table has to stay within this width.
    panel_->setFixedWidth(123);
    style::paintBackground(panel_, style::kWindowColour);

    // Filled in by the Group row, which must therefore come before its InGroup rows in the table.
    // A row placed earlier would get a null parent and become a window of its own.
    QWidget* group = nullptr;
    for (const Control& c : kPanelControls) {
        QWidget* w = makeControl(c, c.place == Place::InGroup ? group : panel_);
        if (c.kind == Kind::Group) group = w;
        // The cast requires that a row with a click handler is a button kind. The check box has
        // nullptr there and is connected through toggled below.
        if (c.clicked)
            connect(static_cast<QToolButton*>(w), &QToolButton::clicked, this, c.clicked);
    }

    // From here on the window works with these pointers; the widgets themselves belong to their Qt
    // parents.
    applyButton_ = control<QToolButton>(kApplyButton);
    deleteButton_ = control<QToolButton>(kDeleteButton);
    exitButton_ = control<QToolButton>(kExitButton);
    oneClick_ = control<QCheckBox>(kOneClickBox);
    counter_ = control<QLabel>(kCounterLabel);
    trackBar_ = control<QSlider>(kTransparencySlider);
    previewButton_ = control<QToolButton>(kSlideshowButton);
    intervalEdit_ = control<QLineEdit>(kIntervalField);
    startEdit_ = control<QLineEdit>(kStartField);
    // Connected after the looks have run, so the initial check mark and slider value set there
    // emit nothing through these two connections.
    connect(oneClick_, &QCheckBox::toggled, this, &MainWindow::oneClickToggled);
    connect(trackBar_, &QSlider::valueChanged, this, &MainWindow::setTransparency);

    // Needs the button and field pointers looked up above.
    slideshowPanel_ =
        new SlideshowPanel(model, messenger, previewButton_, intervalEdit_, startEdit_, this);
    // The panel is a plain QWidget, so its resizes are caught in eventFilter(), which then moves
    // the exit button.
    panel_->installEventFilter(this);
}

void MainWindow::buildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QString::fromLatin1(kMenu));
    for (const MenuItem& item : kMenuItems) {
        QAction* a = item.caption ? menu_->addAction(text(item.caption)) : menu_->addSeparator();
        if (item.name) a->setObjectName(QString::fromLatin1(item.name));
        if (item.triggered) connect(a, &QAction::triggered, this, item.triggered);
    }
    showPanelSeparator_ = menu_->findChild<QAction*>(QString::fromLatin1(kShowPanelSeparator));
    showPanelItem_ = menu_->findChild<QAction*>(QString::fromLatin1(kShowPanelItem));
    buildPlacementItems();
    buildTrayItem();
}

// Unnamed, as every control the window has had from the start keeps the names it has.
void MainWindow::buildPlacementItems() {
    menu_->addSeparator();
    placementMenu_ = menu_->addMenu(text(kPlacementMenuCaption));
    auto* group = new QActionGroup(placementMenu_);
    group->setExclusive(true);
    for (const auto& [mode, caption] : kPlacementItems) {
        QAction* a = placementMenu_->addAction(text(caption));
        a->setCheckable(true);
        a->setChecked(mode == PlacementMode::Fill);
        group->addAction(a);
        placementItems_.emplace_back(mode, a);
        connect(a, &QAction::triggered, this, [this, m = mode] { emit placementModeChosen(m); });
    }
    placementMenu_->addSeparator();
    colorItem_ = placementMenu_->addAction(text(kColorItemCaption));
    connect(colorItem_, &QAction::triggered, this, &MainWindow::backgroundColorRequested);
    perMonitorItem_ = menu_->addAction(text(kPerMonitorItemCaption));
    perMonitorItem_->setCheckable(true);
    connect(perMonitorItem_, &QAction::triggered, this, &MainWindow::perMonitorToggled);
    asShotItem_ = menu_->addAction(text(kAsShotItemCaption));
    asShotItem_->setCheckable(true);
    connect(asShotItem_, &QAction::triggered, this, &MainWindow::asShotToggled);
    shuffleItem_ = menu_->addAction(text(kShuffleItemCaption));
    shuffleItem_->setCheckable(true);
    connect(shuffleItem_, &QAction::triggered, this, &MainWindow::shuffleToggled);
    transitionItem_ = menu_->addAction(text(kTransitionItemCaption));
    transitionItem_->setCheckable(true);
    connect(transitionItem_, &QAction::triggered, this, &MainWindow::transitionToggled);
    lightDarkItem_ = menu_->addAction(text(kLightDarkItemCaption));
    lightDarkItem_->setCheckable(true);
    connect(lightDarkItem_, &QAction::triggered, this, &MainWindow::lightDarkToggled);
}

// The selected entry's marks and the switch that picks among favourites only. The first
// item's text and the second's check follow the selected entry each time the menu opens;
// both wait for a selection. Unnamed, as the placement items are.
void MainWindow::buildMarkItems(const PictureListModel& model) {
    menu_->addSeparator();
    favouriteItem_ = menu_->addAction(text(kFavouriteItemCaption));
    connect(favouriteItem_, &QAction::triggered, this, &MainWindow::favouriteRequested);
    banItem_ = menu_->addAction(text(kBanItemCaption));
    banItem_->setCheckable(true);
    connect(banItem_, &QAction::triggered, this, &MainWindow::bannedToggled);
    onlyFavouritesItem_ = menu_->addAction(text(kOnlyFavouritesItemCaption));
    onlyFavouritesItem_->setCheckable(true);
    connect(onlyFavouritesItem_, &QAction::triggered, this, &MainWindow::onlyFavouritesToggled);
    connect(menu_, &QMenu::aboutToShow, this, [this, &model] { showSelectedMarks(model); });
    showSelectedMarks(model);
}

void MainWindow::showSelectedMarks(const PictureListModel& model) {
    const int row = model.selection();
    const EntryMark mark =
        row < 0 ? EntryMark::none
                : static_cast<EntryMark>(model.index(row, 0).data(kEntryMarkRole).toInt());
    favouriteItem_->setEnabled(row >= 0);
    favouriteItem_->setText(
        text(mark == EntryMark::favourite ? kUnfavouriteItemCaption : kFavouriteItemCaption));
    banItem_->setEnabled(row >= 0);
    banItem_->setChecked(mark == EntryMark::banned);
}

void MainWindow::showOnlyFavourites(bool on) {
    onlyFavouritesItem_->setChecked(on);
}

// After every other item: back and forward through the wallpaper's history. Unnamed, as
// the placement items are.
void MainWindow::buildHistoryItems() {
    menu_->addSeparator();
    QAction* back = menu_->addAction(text(QT_TRANSLATE_NOOP("murivex", "Назад")));
    connect(back, &QAction::triggered, this, &MainWindow::historyBackRequested);
    QAction* forward = menu_->addAction(text(QT_TRANSLATE_NOOP("murivex", "Вперёд")));
    connect(forward, &QAction::triggered, this, &MainWindow::historyForwardRequested);
}

// Last of all: the list's deletes and clears taken back. Ctrl+Z works anywhere in the window
// (a line edit with the focus keeps its own). "Удалить" acts on the selection, not on the
// row under the pointer (a right-click does not select, or one click would apply it), so
// its hint names the entry it will remove.
void MainWindow::buildUndoItem(const PictureListModel& model) {
    menu_->addSeparator();
    undoItem_ = menu_->addAction(text(QT_TRANSLATE_NOOP("murivex", "Отменить")));
    undoItem_->setShortcut(QKeySequence::Undo);
    undoItem_->setEnabled(false);
    addAction(undoItem_);
    connect(undoItem_, &QAction::triggered, this, &MainWindow::undoRequested);

    menu_->setToolTipsVisible(true);
    QAction* deleteItem = menu_->findChild<QAction*>(QString::fromLatin1(kDeleteItem));
    connect(menu_, &QMenu::aboutToShow, this, [this, deleteItem, &model] {
        QString hint = text(kDeleteHint);
        std::string entry;
        if (model.selectedEntry(&entry)) hint += QLatin1Char('\n') + pathToQString(entry);
        deleteItem->setToolTip(hint);
    });
}

// After the wallpaper's switches: one of the window itself.
void MainWindow::buildTrayItem() {
    trayItem_ = menu_->addAction(text(QT_TRANSLATE_NOOP("murivex", "Значок в трее")));
    trayItem_->setCheckable(true);
    connect(trayItem_, &QAction::triggered, this, &MainWindow::trayToggled);
}

void MainWindow::showTray(bool on) {
    trayItem_->setChecked(on);
}

void MainWindow::setUndoAvailable(bool available) {
    undoItem_->setEnabled(available);
}

// Returns nullptr for a mode that has no row in kPlacementItems.
QAction* MainWindow::placementItem(PlacementMode mode) const {
    for (const auto& [m, a] : placementItems_)
        if (m == mode) return a;
    return nullptr;
}

// Brings the menu's marks in line with the current settings. A mode without an item leaves the
// previous mark in place.
void MainWindow::showPlacementChoice(PlacementMode mode, bool perMonitor) {
    if (QAction* a = placementItem(mode)) a->setChecked(true);
    perMonitorItem_->setChecked(perMonitor);
}

void MainWindow::showAsShot(bool on) {
    asShotItem_->setChecked(on);
}

void MainWindow::showShuffle(bool on) {
    shuffleItem_->setChecked(on);
}

void MainWindow::showTransition(bool on) {
    transitionItem_->setChecked(on);
}

void MainWindow::showLightDark(bool on) {
    lightDarkItem_->setChecked(on);
}

std::string MainWindow::windowScreenName() const {
    const QScreen* s = screen();
    // An empty name means that the window has no screen at the moment.
    return s ? s->name().toStdString() : std::string();
}

bool MainWindow::windowCentre(int& x, int& y) const {
    // Window positions are known in screen coordinates on X11, while Wayland does not tell a
    // client where its window stands. On false, x and y are left untouched.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    const QPoint c = frameGeometry().center();
    x = c.x();
    y = c.y();
    return true;
}

// Colours are passed as 0xRRGGBB, without alpha. Cancelling the dialog yields an invalid colour
// and so nullopt, which keeps it apart from choosing black, whose value is 0.
std::optional<std::uint32_t> MainWindow::chooseColor(std::uint32_t initial) {
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(initial), this);
    if (!chosen.isValid()) return std::nullopt;
    // rgb() carries an opaque alpha in its top byte, which the mask removes: 0xFF3366CC becomes
    // 0x3366CC.
    return static_cast<std::uint32_t>(chosen.rgb()) & 0xFFFFFFu;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) placeBottomControls();
    // The resize is not swallowed; the panel still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// The button is 28 pixels high, so moving it to height - 29 leaves one pixel below it. A panel 393
// high puts it at 364, the position in its table row. On a very low panel it stops at the top edge
// instead of leaving it.
void MainWindow::placeBottomControls() {
    // "Выход" keeps its distance from the panel's bottom edge.
    exitButton_->move(2, std::max(0, panel_->height() - 29));
}

// Left and top are where the whole window stands, its frame included, the
// same point move() takes back; width and height are the inside, as resize()
// takes them. So a placement saved and restored puts the window back to the
// pixel, whatever frame the window manager draws (or none).
WindowPlacement MainWindow::placement() const {
    QPoint outer = frameGeometry().topLeft();
    return {outer.x(), outer.y(), width(), height()};
}

void MainWindow::applyPlacement(const WindowPlacement& p) {
    move(p.left, p.top);
    // The minimum in force at this moment applies: with the panel hidden it is 0 by 0, so a small
    // saved size comes back as saved only if hidePanel() has run first.
    resize(std::max(p.width, minimumWidth()), std::max(p.height, minimumHeight()));
}

void MainWindow::setCounterText(const std::string& text) {
    counter_->setText(QString::fromStdString(text));
    // The label must take the width of its new text before the next line centres it by that width.
    // The top of 304 repeats the counter's row in kPanelControls, and the two have to be changed
    // together.
    counter_->adjustSize();
    counter_->move(centredLabelLeft(panel_->width(), counter_->width()), 304);
}

// The pop-up menu's delete item is not touched, so deleteRequested can still arrive while the
// button is disabled.
void MainWindow::setApplyButtonsEnabled(bool enabled) {
    applyButton_->setEnabled(enabled);
    deleteButton_->setEnabled(enabled);
}

bool MainWindow::panelVisible() const {
    // Asks whether the panel was explicitly hidden. isVisible() would also be false while the
    // window itself is not yet shown or is closed.
    return !panel_->isHidden();
}

void MainWindow::setShowPanelItemsVisible(bool visible) {
    showPanelSeparator_->setVisible(visible);
    showPanelItem_->setVisible(visible);
}

void MainWindow::setCaption(const std::string& caption) {
    // The caption is UTF-8, and its length is passed along so that the text need not end at a null
    // character.
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

std::chrono::nanoseconds MainWindow::frameInterval() const {
    const QScreen* s = screen();
    // A missing screen or a rate below 1 Hz falls back to 60, which also rules out a division by
    // zero. At 60 Hz the interval is 16666666 ns, the fraction being cut off.
    const double hz = s && s->refreshRate() >= 1.0 ? s->refreshRate() : 60.0;
    return std::chrono::nanoseconds(static_cast<long long>(1e9 / hz));
}

std::optional<std::string> MainWindow::choosePictureFile(const std::string& initialFolder,
                                                         bool allFormats) {
    return runPictureDialog(this, initialFolder, allFormats);
}

// Returns nullopt both when the dialog is cancelled and when it is accepted with no folder
// selected.
std::optional<std::string> MainWindow::chooseFolder(const std::string& startFolder) {
    return runFolderDialog(this, FolderDialogTexts::mainWindow(), startFolder);
}

// Slots and close requests can run inside this call, so a caller must expect the window's state to
// have changed when it returns.
void MainWindow::processEvents() {
    QCoreApplication::processEvents();
}

void MainWindow::postCloseRequest() {
    // Queued, so the window closes from the event loop after the caller has finished, and not in
    // the middle of its work.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::hidePanel() {
    panel_->hide();
    setShowPanelItemsVisible(true);
    // The regular minimum makes room for the panel; without the panel the window may be shrunk
    // freely.
    setMinimumSize(0, 0);
}

void MainWindow::showPanel() {
    panel_->show();
    setShowPanelItemsVisible(false);
    // Restores a minimum with room for the panel's 123 pixels. Qt enlarges a window that was made
    // smaller while the panel was hidden.
    setMinimumSize(130, 490);
}

void MainWindow::setTransparency(int position) {
    // Position 1 is treated as fully opaque, where the formula would give 254/255. Position 128
    // gives 127/255, about half.
    setWindowOpacity(position <= 1 ? 1.0 : (255 - position) / 255.0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Only the window manager's close is spontaneous: close() is "Выход", a signal's, the
    // session's.
    if (!closing_ && event->spontaneous() && hideOnClose_ && hideOnClose_()) {
        event->ignore();
        hide();
        emit hiddenOnClose();
        return;
    }
    if (!closing_) {
        closing_ = true;
        emit closeRequested();
    }
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    // ActivationChange is sent on losing activation as well as on gaining it, so the window's
    // present state decides whether to emit.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit activated();
    QWidget::changeEvent(event);
}

}  // namespace murivex
