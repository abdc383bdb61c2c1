#pragma once

#include <QWidget>

#include "app/main_view.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QToolButton;

namespace murivex {

class Commands;
class PictureListView;
class SlideshowPanel;

// The main window: the picture list on the left, the command panel on the right.
// It turns the user's actions into calls on Commands and shows their results.
class MainWindow : public QWidget, public MainView {
    Q_OBJECT
  public:
    explicit MainWindow(Commands& commands, QWidget* parent = nullptr);

    // MainView
    WindowPlacement placement() const override;
    void applyPlacement(const WindowPlacement& placement) override;
    void setCounterText(const std::string& text) override;
    void setApplyButtonsEnabled(bool enabled) override;
    bool panelVisible() const override;
    void setShowPanelItemsVisible(bool visible) override;
    void setCaption(const std::string& caption) override;
    std::chrono::nanoseconds frameInterval() const override;
    std::optional<std::string> choosePictureFile(const std::string& initialFolder) override;
    std::optional<std::string> chooseFolder(const std::string& startFolder) override;
    void processEvents() override;
    void postCloseRequest() override;

    // Window extras.
    void hidePanel();
    void showPanel();
    void setTransparency(int position);

    PictureListView* listView() const { return list_; }
    QMenu* popupMenu() const { return menu_; }
    QWidget* commandPanel() const { return panel_; }
    QToolButton* previewButton() const { return previewButton_; }
    QLineEdit* intervalEdit() const { return intervalEdit_; }
    QLineEdit* startEdit() const { return startEdit_; }
    SlideshowPanel* slideshowPanel() const { return slideshowPanel_; }

  signals:
    // "мониторинг...": the monitored-folders dialog is run by its owner.
    void monitoredFoldersRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildList();
    void buildPanel();
    void buildMenu();
    QToolButton* addButton(const char* name, int x, int y, int w, int h, const QString& text,
                           const QString& hint);
    void placeBottomControls();

    Commands& commands_;
    PictureListView* list_ = nullptr;
    QWidget* panel_ = nullptr;
    QToolButton* applyButton_ = nullptr;   // SpeedButton1 "Сделать"
    QToolButton* deleteButton_ = nullptr;  // SpeedButton3 "Удалить"
    QToolButton* exitButton_ = nullptr;    // SpeedButton4
    QCheckBox* oneClick_ = nullptr;
    QLabel* counter_ = nullptr;    // Label3
    QSlider* trackBar_ = nullptr;  // TrackBar1
    QGroupBox* groupBox_ = nullptr;
    QToolButton* previewButton_ = nullptr;  // SpeedButton_Preview
    QLineEdit* intervalEdit_ = nullptr;     // Edit_PreviewInterval
    QLineEdit* startEdit_ = nullptr;        // Edit_PreviewStartN
    SlideshowPanel* slideshowPanel_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* showPanelSeparator_ = nullptr;
    QAction* showPanelItem_ = nullptr;
    bool closing_ = false;
};

}  // namespace murivex
