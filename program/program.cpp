// SPDX-License-Identifier: MIT
#include "program/program.h"

#include <QApplication>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

#include "app/run_or_report.h"
#include "app/sandboxed_decoder.h"
#include "core/language.h"
#include "platform/system/paths.h"
#include "platform/system/qt_path.h"
#include "platform/wallpaper/wallpaper.h"
#include "program/monitor_watch.h"
#include "program/signals.h"
#include "program/single_instance.h"
#include "program/unattended.h"
#include "settings/program_settings.h"
#include "ui/picture_list_view.h"
#include "ui/slideshow_panel.h"
#include "ui/thumbnail_tooltip.h"
#include "ui/tray_icon.h"

namespace murivex {

namespace {

// Assembles the window, the application logic and the tray icon, and wires them so that requests
// made in the window or the tray reach the list commands, the session or the slideshow. Components
// does this over the environment it is given; Program supplies the real settings, messenger and
// wallpaper backend. The wiring is done at construction. start() then runs the session's start-up,
// and only after it makes the folders dialog, shows the window and begins to watch the monitors.
// Closing saves through the session, whose exit code becomes the program's.
QString titleText() {
    return pathToQString(programTitle());
}

}  // namespace

// The logic has to exist before the window, which is built over its list model; the member order
// in the class guarantees that. An empty factory gives the plain MainWindow.
Components::Components(const AppEnvironment& env, const WindowFactory& makeWindow,
                       PictureDecodeFn decodePicture)
    : env_(env), decodePicture_(std::move(decodePicture)), logic_(env) {
    window_ = makeWindow ? makeWindow(logic_.model(), *env_.messenger)
                         : std::make_unique<MainWindow>(logic_.model(), *env_.messenger);
    connectComponents();
}

// Defined here because the header only forward-declares TrayIcon, and unique_ptr needs the full
// type to delete it. Members go in reverse order: the dialog before the window that is its parent,
// so it is not deleted twice.
Components::~Components() = default;

void Components::connectComponents() {
    MainWindow* w = window_.get();
    ListCommands* commands = &logic_.commands();
    Session* session = &logic_.session();
    logic_.setView(w);

    QObject::connect(w, &MainWindow::applyRequested, commands, &ListCommands::applySelected);
    QObject::connect(w, &MainWindow::entryChosen, commands, &ListCommands::userSelected);
    QObject::connect(w, &MainWindow::deleteKeyPressed, commands, &ListCommands::deleteByKey);
    QObject::connect(w, &MainWindow::addFileRequested, commands, &ListCommands::addFile);
    QObject::connect(w, &MainWindow::addFolderRequested, commands, &ListCommands::addFolder);
    QObject::connect(w, &MainWindow::deleteRequested, commands, &ListCommands::deleteSelected);
    QObject::connect(w, &MainWindow::clearRequested, commands, &ListCommands::clearList);
    QObject::connect(w, &MainWindow::undoRequested, commands, &ListCommands::undoLastEdit);
    QObject::connect(w, &MainWindow::copyPathRequested, commands, &ListCommands::copySelectedPath);
    QObject::connect(w, &MainWindow::randomRequested, commands, &ListCommands::randomPick);
    QObject::connect(w, &MainWindow::openInEditorRequested, commands,
                     &ListCommands::openListInEditor);
    QObject::connect(w, &MainWindow::autostartHintRequested, commands,
                     &ListCommands::showAutostartHint);
    QObject::connect(w, &MainWindow::aboutRequested, commands, &ListCommands::showAbout);
    QObject::connect(w, &MainWindow::oneClickToggled, commands, &ListCommands::setOneClick);
    QObject::connect(w, &MainWindow::activated, commands, &ListCommands::windowActivated);
    QObject::connect(w, &MainWindow::placementModeChosen, commands,
                     &ListCommands::choosePlacementMode);
    QObject::connect(w, &MainWindow::backgroundColorRequested, commands,
                     &ListCommands::chooseBackgroundColor);
    QObject::connect(w, &MainWindow::perMonitorToggled, commands, &ListCommands::setPerMonitor);
    QObject::connect(w, &MainWindow::asShotToggled, commands, &ListCommands::setAsShot);
    QObject::connect(w, &MainWindow::shuffleToggled, commands, &ListCommands::setShuffle);
    QObject::connect(w, &MainWindow::transitionToggled, commands, &ListCommands::setTransition);
    QObject::connect(w, &MainWindow::favouriteRequested, commands, &ListCommands::toggleFavourite);
    QObject::connect(w, &MainWindow::bannedToggled, commands, &ListCommands::setBanned);
    QObject::connect(w, &MainWindow::onlyFavouritesToggled, commands,
                     &ListCommands::setOnlyFavourites);
    QObject::connect(w, &MainWindow::lightDarkToggled, commands, &ListCommands::setLightDark);
    QObject::connect(w, &MainWindow::historyBackRequested, commands, &ListCommands::historyBack);
    QObject::connect(w, &MainWindow::historyForwardRequested, commands,
                     &ListCommands::historyForward);

    QObject::connect(w, &MainWindow::refreshRequested, session, &Session::refresh);
    // The dialog does not exist yet when this is connected, so it is looked up at each request
    // instead of being captured.
    QObject::connect(w, &MainWindow::monitoredFoldersRequested, w,
                     [this] { runMonitoredFolders(); });
    // The first close saves everything; the program then ends with the session's status.
    QObject::connect(w, &MainWindow::closeRequested, session, [session] {
        // The exit code is read now, after the save, and carried by value into the zero timer,
        // which lets this handler return before the event loop is told to quit.
        session->beginShutdown();
        session->saveOnClose();
        QTimer::singleShot(0, qApp, [code = session->exitCode()] { QCoreApplication::exit(code); });
    });

    // The slideshow plays the list through the commands and starts over with every load.
    SlideshowPanel* slideshow = w->slideshowPanel();
    // The slideshow knows entries only by their index in the list; the commands apply them and
    // decide which may be shown.
    slideshow->setEntryApplier([commands](std::size_t index) { commands->applyEntryAt(index); });
    slideshow->setEntryFilter([commands](std::size_t index) { return commands->mayShow(index); });
    QObject::connect(session, &Session::loadStarted, slideshow, &SlideshowPanel::rewind);

    // Hovering over an entry shows its picture's thumbnail while every picture format
    // is on; the unattended run shows no list and makes none.
    if (decodePicture_ && !env_.unattended) {
        thumbnails_ = std::make_unique<ThumbnailWorker>(decodePicture_, env_.cacheHome);
        PictureListModel* model = &logic_.model();
        Settings* settings = env_.settings;
        new ThumbnailTooltip(
            *w->listView(), *thumbnails_,
            [model](int row) {
                // A row outside the list gives an empty path: with 3 entries, rows 0 to 2 name a
                // picture, while -1 and 3 do not. The sign is tested before the cast, since -1
                // would turn into a huge unsigned number.
                return row >= 0 && static_cast<std::size_t>(row) < model->size()
                           ? model->entry(static_cast<std::size_t>(row))
                           : std::string();
            },
            [settings] { return readMonitoringAllFormats(*settings); });
    }
    connectTray();
}

// Runs last in the wiring, as it needs the window's slideshow. The tray's handlers capture plain
// pointers; the tray is declared after the window and the logic, so it is destroyed before what
// they point to.
void Components::connectTray() {
    MainWindow* w = window_.get();
    ListCommands* commands = &logic_.commands();
    Session* session = &logic_.session();
    Slideshow* slideshow = &w->slideshowPanel()->slideshow();
    tray_ = std::make_unique<TrayIcon>();
    TrayIcon* tray = tray_.get();
    // The icon asks for the state through this callback, so no second copy of it has to be kept in
    // step with the slideshow.
    tray->setSlideshowState([slideshow] {
        return slideshow->running()  ? TrayIcon::Slideshow::running
               : slideshow->paused() ? TrayIcon::Slideshow::paused
                                     : TrayIcon::Slideshow::stopped;
    });
    // As the command line's --next and --previous are carried out by the window.
    QObject::connect(tray, &TrayIcon::nextRequested, commands,
                     [commands] { runWindowCommand(*commands, "next", -1, {}); });
    // The -1 and the empty file stand for arguments this command does not use, and the returned
    // status is dropped, as no command line waits for it.
    QObject::connect(tray, &TrayIcon::previousRequested, commands,
                     [commands] { runWindowCommand(*commands, "previous", -1, {}); });
    QObject::connect(tray, &TrayIcon::pauseRequested, w, [slideshow] { slideshow->pause(); });
    QObject::connect(tray, &TrayIcon::resumeRequested, w, [slideshow] { slideshow->resume(); });
    // The empty token means there is no activation token to pass on to the window system.
    QObject::connect(tray, &TrayIcon::openRequested, w, [w] { raiseWindow(*w, {}); });
    Settings* settings = env_.settings;
    Messenger* messenger = env_.messenger;
    QObject::connect(w, &MainWindow::trayToggled, tray, [tray, settings, messenger](bool on) {
        runOrReport(*messenger, [&] { writeWindowTray(*settings, on); });
        tray->setOn(on);
        // Said only on switching on; by then the choice has gone to the settings and the icon has
        // been told.
        if (on && !TrayIcon::trayAvailable()) messenger->information(translatedUtf8(kNoTrayText));
    });
    // Only hidden, the program going on: what closing saves is saved now, so that a session
    // that ends (or a kill) while the window is hidden loses nothing.
    w->setHideOnClose([tray] { return tray->shown(); });
    // Unlike closeRequested, this neither begins the shutdown nor posts an exit, so the session
    // stays usable.
    QObject::connect(w, &MainWindow::hiddenOnClose, session, [session] { session->saveOnClose(); });
    // Without settings the icon starts switched off.
    const bool on = settings && readWindowTray(*settings);
    w->showTray(on);
    tray->setOn(on);
}

void Components::createMonitoredFoldersDialog() {
    monitoredFolders_ =
        std::make_unique<MonitoredFoldersDialog>(*env_.settings, *env_.messenger, window_.get());
}

void Components::runMonitoredFolders() {
    if (monitoredFolders_) runMonitoredFoldersCommand(*monitoredFolders_, logic_.session());
}

// Members are initialised in the order the class declares them, and environment() reads the first
// three, so components_ must stay declared after them.
Program::Program()
    : settings_(Settings::forProgram()),
      messenger_(titleText()),
      wallpaper_(makeWallpaperBackend()),
      components_(environment(), {}, sandboxedPictureDecoder()) {}

// The watch, declared last, is destroyed first: its callback uses commands that belong to
// components_.
Program::~Program() = default;

// With no primary screen the depth is 0, which counts as unknown.
AppEnvironment Program::environment() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return programEnvironment(settings_, messenger_, *wallpaper_,
                              /*unattended=*/false, screen ? screen->depth() : 0);
}

// The order matters: close signals first, then the start-up, then whatever relies on its outcome.
bool Program::start() {
    MainWindow& window = components_.window();
    Session& session = components_.session();
    // Before the start-up scan: a log-off during a long scan still saves what was found.
    installCloseSignals([&window] { window.close(); });
    session.startUp();
    // Closed during start-up (a signal in the middle of the scan): everything is saved.
    if (session.shuttingDown()) return false;
    components_.createMonitoredFoldersDialog();
    // The session manager asks for the data at log-off, before it closes the window.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                     [&session](QSessionManager&) { session.saveOnClose(); });
    window.show();
    ListCommands* commands = &components_.commands();
    // Made after the start-up, so monitor changes during the scan do not trigger a call into the
    // commands.
    monitorWatch_ = std::make_unique<MonitorWatch>([commands] { commands->showAgainOnMonitors(); });
    return true;
}

int Program::exitCode() {
    return components_.session().exitCode();
}

// exec() returns only when the dialog has closed, so the refresh runs after any edits made in it;
// its result is ignored.
void runMonitoredFoldersCommand(MonitoredFoldersDialog& dialog, Session& session) {
    dialog.exec();
    session.refresh();
}

}  // namespace murivex
