// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "app/main_view.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QToolButton;

namespace murivex {

class Messenger;
class PictureListModel;
class PictureListView;
class SlideshowPanel;

// The main window: the picture list on the left, the command panel on the right. It
// reports what the user asks for through its signals and shows the results it is
// given through MainView; program/ connects the two sides.
class MainWindow : public QWidget, public MainView {
    Q_OBJECT
  public:
    MainWindow(PictureListModel& model, Messenger& messenger, QWidget* parent = nullptr);

    // MainView
    WindowPlacement placement() const override;
    void applyPlacement(const WindowPlacement& placement) override;
    void setCounterText(const std::string& text) override;
    void setApplyButtonsEnabled(bool enabled) override;
    bool panelVisible() const override;
    void setShowPanelItemsVisible(bool visible) override;
    void setCaption(const std::string& caption) override;
    std::chrono::nanoseconds frameInterval() const override;
    std::optional<std::string> choosePictureFile(const std::string& initialFolder,
                                                 bool allFormats) override;
    std::optional<std::string> chooseFolder(const std::string& startFolder) override;
    void processEvents() override;
    void postCloseRequest() override;
    void showPlacementChoice(PlacementMode mode, bool perMonitor) override;
    void showAsShot(bool on) override;
    void setUndoAvailable(bool available) override;
    void showShuffle(bool on) override;
    void showTransition(bool on) override;
    void showOnlyFavourites(bool on) override;
    void showLightDark(bool on) override;
    std::optional<std::uint32_t> chooseColor(std::uint32_t initial) override;
    std::string windowScreenName() const override;
    bool windowCentre(int& x, int& y) const override;

    // Window extras.
    // "Выход": closes the window (the program then saves and ends).
    void closeWindow() { close(); }
    void hidePanel();
    void showPanel();
    void setTransparency(int position);

    PictureListView* listView() const { return list_; }
    QMenu* popupMenu() const { return menu_; }
    // "Размещение", its item for a mode, "Цвет фона…" and "Разные картинки на мониторах".
    QMenu* placementMenu() const { return placementMenu_; }
    QAction* placementItem(PlacementMode mode) const;
    QAction* colorItem() const { return colorItem_; }
    QAction* perMonitorItem() const { return perMonitorItem_; }
    QAction* asShotItem() const { return asShotItem_; }
    // "Отменить" (also Ctrl+Z in the window).
    QAction* undoItem() const { return undoItem_; }
    QAction* shuffleItem() const { return shuffleItem_; }
    QAction* transitionItem() const { return transitionItem_; }
    // "В избранное" (or "Убрать из избранного"), "Больше не показывать", "Только избранное".
    QAction* favouriteItem() const { return favouriteItem_; }
    QAction* banItem() const { return banItem_; }
    QAction* onlyFavouritesItem() const { return onlyFavouritesItem_; }
    // "Значок в трее", after "Без повторов"; checked as the settings say (showTray).
    QAction* trayItem() const { return trayItem_; }
    void showTray(bool on);
    // Asked when the window's own close button (the window manager's) closes it: true
    // hides the window instead, the program going on. Every other close ("Выход", a
    // signal, the session's end) closes it whatever this says.
    void setHideOnClose(std::function<bool()> hide) { hideOnClose_ = std::move(hide); }
    QAction* lightDarkItem() const { return lightDarkItem_; }
    QWidget* commandPanel() const { return panel_; }
    QToolButton* previewButton() const { return previewButton_; }
    QLineEdit* intervalEdit() const { return intervalEdit_; }
    QLineEdit* startEdit() const { return startEdit_; }
    SlideshowPanel* slideshowPanel() const { return slideshowPanel_; }

  signals:
    void applyRequested();  // "Сделать", a double click on an entry
    // The user chose a row (a click or a key in the list).
    void entryChosen(int row);
    void deleteKeyPressed();  // Delete in the list
    void addFileRequested();
    void addFolderRequested();
    void deleteRequested();
    void clearRequested();
    void copyPathRequested();
    void randomRequested();
    void openInEditorRequested();
    void monitoredFoldersRequested();
    void refreshRequested();
    void autostartHintRequested();
    void aboutRequested();
    void oneClickToggled(bool on);
    void placementModeChosen(murivex::PlacementMode mode);
    void backgroundColorRequested();
    void perMonitorToggled(bool on);
    void asShotToggled(bool on);
    void shuffleToggled(bool on);
    void transitionToggled(bool on);
    void favouriteRequested();  // "В избранное" / "Убрать из избранного"
    void bannedToggled(bool on);  // "Больше не показывать"
    void onlyFavouritesToggled(bool on);
    void lightDarkToggled(bool on);
    void historyBackRequested();     // "Назад"
    void historyForwardRequested();  // "Вперёд"
    void undoRequested();            // "Отменить", Ctrl+Z
    void activated();                // every time the window becomes the active one
    // The window closes (the first time only): the program saves and ends.
    void closeRequested();
    void trayToggled(bool on);  // "Значок в трее"
    // The close button hid the window (setHideOnClose).
    void hiddenOnClose();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildList(PictureListModel& model);
    void buildPanel(PictureListModel& model, Messenger& messenger);
    void buildMenu();
    void buildPlacementItems();
    void buildMarkItems(const PictureListModel& model);
    void showSelectedMarks(const PictureListModel& model);
    void buildHistoryItems();
    void buildUndoItem(const PictureListModel& model);
    void buildTrayItem();
    template <class T>
    T* control(const char* name) const;
    void placeBottomControls();

    PictureListView* list_ = nullptr;
    QWidget* panel_ = nullptr;
    QToolButton* applyButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QToolButton* exitButton_ = nullptr;
    QCheckBox* oneClick_ = nullptr;
    QLabel* counter_ = nullptr;
    QSlider* trackBar_ = nullptr;
    QToolButton* previewButton_ = nullptr;
    QLineEdit* intervalEdit_ = nullptr;
    QLineEdit* startEdit_ = nullptr;
    SlideshowPanel* slideshowPanel_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* showPanelSeparator_ = nullptr;
    QAction* showPanelItem_ = nullptr;
    QMenu* placementMenu_ = nullptr;
    std::vector<std::pair<PlacementMode, QAction*>> placementItems_;
    QAction* colorItem_ = nullptr;
    QAction* perMonitorItem_ = nullptr;
    QAction* asShotItem_ = nullptr;
    QAction* undoItem_ = nullptr;
    QAction* shuffleItem_ = nullptr;
    QAction* transitionItem_ = nullptr;
    QAction* favouriteItem_ = nullptr;
    QAction* banItem_ = nullptr;
    QAction* onlyFavouritesItem_ = nullptr;
    QAction* trayItem_ = nullptr;
    std::function<bool()> hideOnClose_;
    QAction* lightDarkItem_ = nullptr;
    bool closing_ = false;
};

}  // namespace murivex
