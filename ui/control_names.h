// SPDX-License-Identifier: MIT
#pragma once

// The object names of the windows' controls: what the windows report for them (to the
// window system and to accessibility tools) and what the tests find them by. They are
// the names the program has always given its controls; a new control gets a name here.

namespace murivex::controls {

// The main window.
inline constexpr char kList[] = "ListBox1";
inline constexpr char kPanel[] = "Panel1";
inline constexpr char kApplyButton[] = "SpeedButton1";        // "Сделать"
inline constexpr char kAddFileButton[] = "SpeedButton2";      // "+ файл"
inline constexpr char kAddFolderButton[] = "SpeedButton7";    // "+ дир"
inline constexpr char kDeleteButton[] = "SpeedButton3";       // "Удалить"
inline constexpr char kClearButton[] = "SpeedButton9";        // "очистить"
inline constexpr char kAboutButton[] = "SpeedButton14";       // "?"
inline constexpr char kRandomButton[] = "SpeedButton5";       // "Случайную"
inline constexpr char kHidePanelButton[] = "SpeedButton6";    // "Панель нафиг"
inline constexpr char kOneClickBox[] = "CheckBox1";           // "Одним кликом"
inline constexpr char kEditorButton[] = "SpeedButton8";       // "Открыть Блокнотом"
inline constexpr char kMonitoringButton[] = "SpeedButton10";  // "мониторинг..."
inline constexpr char kRefreshButton[] = "SpeedButton11";     // "обновить"
inline constexpr char kAutostartButton[] = "SpeedButton12";   // "в автозагрузку"
inline constexpr char kSlideshowGroup[] = "GroupBox1";        // " Просмотр: "
inline constexpr char kSlideshowButton[] = "SpeedButton_Preview";
inline constexpr char kIntervalLabel[] = "Label2";
inline constexpr char kIntervalField[] = "Edit_PreviewInterval";
inline constexpr char kStartLabel[] = "Label4";
inline constexpr char kStartField[] = "Edit_PreviewStartN";
inline constexpr char kCounterLabel[] = "Label3";  // "всего: ...;  №=..."
inline constexpr char kTransparencyLabel[] = "Label5";
inline constexpr char kTransparencySlider[] = "TrackBar1";
inline constexpr char kExitButton[] = "SpeedButton4";  // "Выход"

// The main window's pop-up menu.
inline constexpr char kMenu[] = "PopupMenu1";
inline constexpr char kAddFileItem[] = "AddFileItem";
inline constexpr char kAddFolderItem[] = "AddDirItem";
inline constexpr char kDeleteItem[] = "DeleteItem";
inline constexpr char kClearItem[] = "ClearItem";
inline constexpr char kCopyPathItem[] = "CopyPathItem";
inline constexpr char kRandomItem[] = "RandomItem";
inline constexpr char kShowPanelSeparator[] = "ShowPanelSeparator";
inline constexpr char kShowPanelItem[] = "ShowPanelItem";
inline constexpr char kExitItem[] = "ExitItem";

}  // namespace murivex::controls

namespace murivex::monitoredcontrols {

// The monitored-folders dialog.
inline constexpr char kDialog[] = "FolderMonDlg";
inline constexpr char kFrame[] = "Bevel1";
inline constexpr char kMonitorBox[] = "CheckBox1";     // "Мониторить папки:"
inline constexpr char kRecursiveBox[] = "CheckBox2";   // "Включая подкаталоги"
inline constexpr char kAllFormatsBox[] = "CheckBox3";  // "Все форматы картинок"
inline constexpr char kFolderList[] = "ListBox1";
inline constexpr char kAddButton[] = "SpeedButton1";     // "добавить"
inline constexpr char kChangeButton[] = "SpeedButton3";  // "изменить"
inline constexpr char kRemoveButton[] = "SpeedButton2";  // "удалить"
inline constexpr char kOkButton[] = "OKBtn";

}  // namespace murivex::monitoredcontrols
