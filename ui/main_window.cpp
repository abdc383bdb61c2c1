#include "ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/commands.h"
#include "core/counter.h"
#include "ui/folder_dialog.h"
#include "ui/picture_dialog.h"
#include "ui/picture_list_view.h"
#include "ui/slideshow_panel.h"
#include "ui/style.h"

namespace murivex {

MainWindow::MainWindow(Commands& commands, QWidget* parent) : QWidget(parent), commands_(commands) {
    setObjectName(QString::fromLatin1(kMainWindowObjectName));
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setMinimumSize(130, 420);
    setGeometry(191, 103, 783, 420);
    style::paintBackground(this, style::kWindowColour);
    setFont(style::font(style::kSansFamilies, 8));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildList();
    buildPanel();
    buildMenu();
    layout->addWidget(list_, 1);
    layout->addWidget(panel_, 0);
    list_->setFocus();
}

void MainWindow::buildList() {
    list_ = new PictureListView(this);
    list_->setObjectName(QStringLiteral("ListBox1"));
    list_->setModel(&commands_.model());
    style::paintBackground(list_->viewport(), style::kListColour);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, style::kListColour);
    pal.setColor(QPalette::Text, style::kNavy);
    list_->setPalette(pal);
    list_->setFont(style::font(style::kComicFamilies, 9));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The panel keeps its width at the right edge; the list takes what is left,
    // down to nothing at the window's minimum width.
    list_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    PictureListModel& model = commands_.model();
    connect(&model, &PictureListModel::selectionChanged, list_, &PictureListView::selectRow);
    connect(&model, &QAbstractItemModel::modelReset, list_, [this] { list_->selectRow(-1); });
    connect(list_, &PictureListView::userSelectionChanged, this,
            [this](int row) { commands_.userSelected(row); });
    connect(list_, &PictureListView::doubleClickedEntry, this,
            [this] { commands_.applySelected(); });
    connect(list_, &PictureListView::deletePressed, this, [this] { commands_.deleteByKey(); });
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(list_->viewport()->mapToGlobal(p)); });
}

QToolButton* MainWindow::addButton(const char* name, int x, int y, int w, int h,
                                   const QString& text, const QString& hint) {
    auto* b = new QToolButton(panel_);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setText(text);
    b->setToolTip(hint);
    b->setGeometry(x, y, w, h);
    b->setFocusPolicy(Qt::NoFocus);
    style::setDisabledTextColour(b, style::kWindowColour);
    return b;
}

void MainWindow::buildPanel() {
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFixedWidth(123);
    style::paintBackground(panel_, style::kWindowColour);

    applyButton_ = addButton("SpeedButton1", 2, 0, 97, 17, "Сделать",
                             "установить выделенную картинку в качестве обоев Рабочего Стола");
    applyButton_->setEnabled(false);
    connect(applyButton_, &QToolButton::clicked, this, [this] { commands_.applySelected(); });

    auto* addFile =
        addButton("SpeedButton2", 2, 17, 49, 16, "+ файл", "добавить в список картинку");
    connect(addFile, &QToolButton::clicked, this, [this] { commands_.addFile(); });
    auto* addDir = addButton("SpeedButton7", 52, 17, 47, 16, "+ дир",
                             "добавить в список директорию с картинками");
    connect(addDir, &QToolButton::clicked, this, [this] { commands_.addFolder(); });

    deleteButton_ = addButton("SpeedButton3", 2, 36, 49, 17, "Удалить",
                              "удалить выделенную картинку из списка (но не физически)");
    deleteButton_->setFont(style::font(style::kSansFamilies, 9));
    style::setTextColour(deleteButton_, Qt::red);
    deleteButton_->setEnabled(false);
    connect(deleteButton_, &QToolButton::clicked, this, [this] { commands_.deleteSelected(); });

    auto* clear = addButton("SpeedButton9", 51, 36, 48, 17, "очистить", "очистить список");
    connect(clear, &QToolButton::clicked, this, [this] { commands_.clearList(); });
    auto* about = addButton("SpeedButton14", 99, 1, 23, 52, "?", "о программе...");
    connect(about, &QToolButton::clicked, this, [this] { commands_.showAbout(); });

    auto* random = addButton("SpeedButton5", 2, 56, 120, 24, "Случайную",
                             "установить первую попавшуюся картинку");
    random->setFont(style::font(style::kArialFamilies, 12, true));
    style::setTextColour(random, Qt::blue);
    connect(random, &QToolButton::clicked, this, [this] { commands_.randomPick(); });

    auto* hide =
        addButton("SpeedButton6", 2, 82, 120, 20, "Панель нафиг", "убрать эту панель нафик");
    hide->setIcon(style::hidePanelIcon());
    hide->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    hide->setLayoutDirection(Qt::RightToLeft);  // the picture right of the caption
    connect(hide, &QToolButton::clicked, this, [this] { hidePanel(); });

    oneClick_ = new QCheckBox(QStringLiteral("Одним кликом"), panel_);
    oneClick_->setObjectName(QStringLiteral("CheckBox1"));
    oneClick_->setGeometry(15, 104, 93, 13);
    oneClick_->setFont(style::font(style::kArialFamilies, 8));
    oneClick_->setToolTip(
        "картинки устанавливаются на десктоп одним щелчком левой клавиши манипулятора \"мышь\"");
    oneClick_->setChecked(true);
    oneClick_->setFocusPolicy(Qt::NoFocus);
    connect(oneClick_, &QCheckBox::toggled, this, [this](bool on) { commands_.setOneClick(on); });

    // The editor's name is shown exactly as the program has always shown it; the list
    // opens in the desktop's own text editor.
    auto* notepad = addButton("SpeedButton8", 2, 121, 120, 17, "Открыть Блокнотом",
                              "открыть файл со списком картинок в Microsoft(R) Notepad(R)");
    connect(notepad, &QToolButton::clicked, this, [this] { commands_.openListInEditor(); });
    auto* monitor = addButton(
        "SpeedButton10", 2, 140, 120, 34, "мониторинг...",
        "установить список директорий, в которых программа будет автоматически искать картинки");
    connect(monitor, &QToolButton::clicked, this, [this] { emit monitoredFoldersRequested(); });
    auto* refresh = addButton("SpeedButton11", 2, 176, 120, 20, "обновить",
                              "обновить список (а вдруг изменилось чего? :)");
    connect(refresh, &QToolButton::clicked, this, [this] { commands_.refresh(); });
    auto* autostart = addButton("SpeedButton12", 2, 197, 120, 16, "в автозагрузку",
                                "подробное описание установки режима, при котором картинка "
                                "меняется при каждой загрузке Microsoft(R) Windows(R)");
    connect(autostart, &QToolButton::clicked, this, [this] { commands_.showAutostartHint(); });

    groupBox_ = new QGroupBox(QStringLiteral(" Просмотр: "), panel_);
    groupBox_->setObjectName(QStringLiteral("GroupBox1"));
    groupBox_->setGeometry(3, 217, 117, 81);
    previewButton_ = new QToolButton(groupBox_);
    previewButton_->setObjectName(QStringLiteral("SpeedButton_Preview"));
    previewButton_->setAutoRaise(true);
    previewButton_->setGeometry(6, 15, 104, 19);
    previewButton_->setFocusPolicy(Qt::NoFocus);
    auto* label2 = new QLabel(QStringLiteral("Интервал:           с"), groupBox_);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->move(8, 38);
    style::setTextColour(label2, style::kNavy);
    intervalEdit_ = new QLineEdit(groupBox_);
    intervalEdit_->setObjectName(QStringLiteral("Edit_PreviewInterval"));
    intervalEdit_->setGeometry(66, 36, 25, 19);
    auto* label4 = new QLabel(QStringLiteral("Начиная с:"), groupBox_);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->move(8, 60);
    style::setTextColour(label4, style::kNavy);
    startEdit_ = new QLineEdit(groupBox_);
    startEdit_->setObjectName(QStringLiteral("Edit_PreviewStartN"));
    startEdit_->setGeometry(66, 58, 25, 19);
    for (QLineEdit* e : {intervalEdit_, startEdit_}) {
        e->setFont(style::font(style::kArialFamilies, 7, true));
        e->setTextMargins(0, 0, 0, 0);
    }

    slideshowPanel_ =
        new SlideshowPanel(commands_, previewButton_, intervalEdit_, startEdit_, this);

    counter_ = new QLabel(panel_);
    counter_->setObjectName(QStringLiteral("Label3"));
    counter_->move(43, 304);
    style::setTextColour(counter_, style::kNavy);

    auto* label5 = new QLabel(QStringLiteral("Прозрачность:"), panel_);
    label5->setObjectName(QStringLiteral("Label5"));
    label5->move(23, 323);
    // Shown exactly as the program has always shown it (transparency works everywhere
    // a compositor runs).
    label5->setToolTip(QStringLiteral("Только в Windows 2000/XP"));

    trackBar_ = new QSlider(Qt::Horizontal, panel_);
    trackBar_->setObjectName(QStringLiteral("TrackBar1"));
    trackBar_->setGeometry(2, 336, 119, 23);
    trackBar_->setRange(1, 235);
    trackBar_->setValue(1);
    trackBar_->setTickInterval(1);
    trackBar_->setTickPosition(QSlider::TicksBelow);
    trackBar_->setFocusPolicy(Qt::NoFocus);
    connect(trackBar_, &QSlider::valueChanged, this, &MainWindow::setTransparency);

    exitButton_ = addButton("SpeedButton4", 2, 364, 120, 28, "Выход", QString());
    connect(exitButton_, &QToolButton::clicked, this, &QWidget::close);
    panel_->installEventFilter(this);
}

void MainWindow::buildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& text, auto slot) {
        QAction* a = menu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    item("AddFileItem", "Добавить файл", [this] { commands_.addFile(); });
    item("AddDirItem", "Добавить Дир", [this] { commands_.addFolder(); });
    menu_->addSeparator();
    item("DeleteItem", "Удалить", [this] { commands_.deleteSelected(); });
    item("ClearItem", "Очистить", [this] { commands_.clearList(); });
    menu_->addSeparator();
    item("CopyPathItem", "Копировать путь", [this] { commands_.copySelectedPath(); });
    menu_->addSeparator();
    item("RandomItem", "Случайную", [this] { commands_.randomPick(); });
    showPanelSeparator_ = menu_->addSeparator();
    showPanelSeparator_->setObjectName(QStringLiteral("ShowPanelSeparator"));
    showPanelItem_ = item("ShowPanelItem", "Панель справа", [this] { showPanel(); });
    menu_->addSeparator();
    item("ExitItem", "Выход", [this] { close(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) placeBottomControls();
    return QWidget::eventFilter(watched, event);
}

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
    resize(std::max(p.width, minimumWidth()), std::max(p.height, minimumHeight()));
}

void MainWindow::setCounterText(const std::string& text) {
    counter_->setText(QString::fromStdString(text));
    counter_->adjustSize();
    counter_->move(centredLabelLeft(panel_->width(), counter_->width()), 304);
}

void MainWindow::setApplyButtonsEnabled(bool enabled) {
    applyButton_->setEnabled(enabled);
    deleteButton_->setEnabled(enabled);
}

bool MainWindow::panelVisible() const {
    return !panel_->isHidden();
}

void MainWindow::setShowPanelItemsVisible(bool visible) {
    showPanelSeparator_->setVisible(visible);
    showPanelItem_->setVisible(visible);
}

void MainWindow::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

std::chrono::nanoseconds MainWindow::frameInterval() const {
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() >= 1.0 ? s->refreshRate() : 60.0;
    return std::chrono::nanoseconds(static_cast<long long>(1e9 / hz));
}

std::optional<std::string> MainWindow::choosePictureFile(const std::string& initialFolder) {
    return runPictureDialog(this, initialFolder);
}

std::optional<std::string> MainWindow::chooseFolder(const std::string& startFolder) {
    return runFolderDialog(this, FolderDialogTexts::mainWindow(), startFolder);
}

void MainWindow::processEvents() {
    QCoreApplication::processEvents();
}

void MainWindow::postCloseRequest() {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::hidePanel() {
    panel_->hide();
    setShowPanelItemsVisible(true);
    setMinimumSize(0, 0);
}

void MainWindow::showPanel() {
    panel_->show();
    setShowPanelItemsVisible(false);
    setMinimumSize(130, 490);
}

void MainWindow::setTransparency(int position) {
    setWindowOpacity(position <= 1 ? 1.0 : (255 - position) / 255.0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        commands_.beginShutdown();
        commands_.closeQuery();
        QTimer::singleShot(0, qApp,
                           [code = commands_.exitCode()] { QCoreApplication::exit(code); });
    }
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) commands_.windowActivated();
    QWidget::changeEvent(event);
}

}  // namespace murivex
