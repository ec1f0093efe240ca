/*
 * Builds the front-end window and runs its two pages: a set-up page (device address, project,
 * preview, training boxes) and an acquisition page. Every control is made at fixed design
 * coordinates into m_c, then groups of controls are handed to page controllers (light, focus,
 * plate, training, report, acquisition run), which own most of the state the window's accessors
 * forward to. m_pageState is 0 while loading and 1 on the set-up page, becomes 2 on the
 * acquisition page, and is set to the connect mode after a successful ConnectDevice. Two lifetimes
 * guard work that waits: m_life ends with the window and m_pageLife is renewed on each page
 * change, so a handler that resumes after a wait checks guard.alive() and stops if its lifetime
 * ended. Settings and training files live in the program folder, and each project's saved training
 * is a file in a subfolder named after the project.
 */
#include "app/windows/ui/frm_frontend.h"

#include "app/acquisition/ui/acquisition_run_controller.h"
#include "app/device/device_client.h"
#include "app/device/logger_lock.h"
#include "app/device/names.h"
#include "app/device/program_folder.h"
#include "app/device/settings.h"
#include "app/device/ui/focus_controller.h"
#include "app/device/ui/light_controller.h"
#include "app/device/ui/training_boxes_view.h"
#include "app/results/ui/report_frame_controller.h"
#include "app/training/ui/plate_controller.h"
#include "app/training/ui/training_controller.h"
#include "app/widgets/background_work.h"
#include "app/widgets/caption_fit.h"
#include "app/widgets/clickable_label.h"
#include "app/widgets/control_factory.h"
#include "app/widgets/picture_box.h"
#include "app/widgets/twips.h"
#include "app/widgets/window_registry.h"
#include "app/windows/browser.h"
#include "app/windows/layout.h"
#include "app/windows/ui/window_shell.h"
#include "formats/frame_names.h"
#include "formats/save_file.h"
#include "formats/training_file.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace ui {

namespace {

// Colour of the prompt that FormLoad prints over the picture.
constexpr int kBlack = colourValue(0, 0, 0);

// The design window: 1024 x 768 pixels (15360 x 11520 twips).
constexpr int kDesignWidth = 1024;
// The constructor resizes the window to kDesignWidth x kDesignHeight, the size the control
// rectangles below were laid out for.
constexpr int kDesignHeight = 768;

} // namespace

// The one DeviceClient made here is shared with the focus and run controllers, so they all send
// through the runner set below.
FrmFrontend::FrmFrontend(const platform::Services& services, QWidget* parent)
    : ShellWindow(parent), m_services(services),
      m_deviceClient(std::make_shared<device::DeviceClient>(services)) {
    startShell(kWindowName, QStringLiteral("Front end"));
    // Requests to the device run beside the window; closing it abandons their wait.
    m_deviceClient->setRequestRunner(requestsBesideWindow(m_life));
    // Menus come first because setShellParts takes the menu bar. Every make and build step runs
    // before buildControllers and connectHandlers, which read the controls those steps put into
    // m_c.
    buildMenus();
    setShellParts(m_c.menuBar, m_client);
    buildDevicePanel();
    buildSetupPage();
    makeAcquisitionPage(m_c, m_client);
    buildResultsFrame();
    makeAcquisitionReportFrame(m_c, m_client);
    // Also raises the overlay frames, so it has to run after every control they could sit under.
    buildSpareControls();
    buildTimers();
    buildControllers();
    connectHandlers();
    resize(kDesignWidth, kDesignHeight);
    // Runs after connectHandlers, so the text it loads into txt_project already passes through
    // txtProjectChange and is cut to the length limit.
    FormLoad();
}

FrmFrontend::~FrmFrontend() {
    // A handler still waiting under an m_life guard sees alive() false when it resumes and returns
    // without touching the destroyed controls.
    m_life.end();
}

QString FrmFrontend::programFile(const QString& name) const {
    // Every program-level file (training, defaults, preview) is resolved against the program
    // folder, not the working directory.
    return QDir(m_services.programFolder).filePath(name);
}

QString FrmFrontend::deviceAddress() const {
    return m_c.txt_ip1->text();
}

QString FrmFrontend::projectFolderName() const {
    // The folder name is the cleaned text, so it can differ from what the box shows until
    // txtProjectLostFocus sanitises it.
    return device::cleanProjectName(m_c.txt_project->text());
}

QString FrmFrontend::projectFolder() const {
    // Projects are subfolders of the program folder, which is the same folder
    // cmdExploreProjectsClick lists.
    return QDir(m_services.programFolder).filePath(projectFolderName());
}

// ---- State kept by the page controllers ----------------------------------------------------

std::int16_t FrmFrontend::TargetCount() const {
    // The window keeps none of this state itself: each accessor forwards to the controller that
    // owns it, so these can be called only after buildControllers has run.
    return m_plate->TargetCount();
}
void FrmFrontend::setTargetCount(std::int16_t count) {
    m_plate->setTargetCount(count);
}
double FrmFrontend::LightLevel() const {
    return m_light->LightLevel();
}
void FrmFrontend::setLightLevel(double level) {
    m_light->setLightLevel(level);
}
int FrmFrontend::lampValue() const {
    return m_light->lampValue();
}
bool FrmFrontend::LightChanged() const {
    return m_light->LightChanged();
}
bool FrmFrontend::focusRunning() const {
    return m_focus->focusRunning();
}
bool FrmFrontend::LapseChanged() const {
    return m_run->LapseChanged();
}
void FrmFrontend::setLapseChanged(bool changed) {
    m_run->setLapseChanged(changed);
}
bool FrmFrontend::autoconnectOn() const {
    return m_run->autoconnectOn();
}
QString FrmFrontend::autoconnectNetwork() const {
    return m_run->autoconnectNetwork();
}
QString FrmFrontend::runFolder() const {
    return m_run->runFolder();
}
void FrmFrontend::setRunFolder(const QString& folder) {
    m_run->setRunFolder(folder);
}
std::int32_t FrmFrontend::lastTimeMark() const {
    return m_run->lastTimeMark();
}
void FrmFrontend::setLastTimeMark(std::int32_t mark) {
    m_run->setLastTimeMark(mark);
}
// Returns the plate controller's result for drawing the file into Picture1.
bool FrmFrontend::ShowImage(const QString& file) {
    return m_plate->ShowImage(file);
}
bool FrmFrontend::DrawPlateOverlay() {
    return m_plate->DrawPlateOverlay();
}
void FrmFrontend::FocusButtonClick() {
    m_focus->FocusButtonClick();
}
void FrmFrontend::FocusModeTick() {
    m_focus->FocusModeTick();
}

// ---- Building the window -----------------------------------------------------------------

void FrmFrontend::buildMenus() {
    // Made before setShellParts, which installs it as the shell's menu bar.
    m_c.menuBar = new QMenuBar(this);
    m_c.menuBar->setObjectName("menuBar");
    m_c.mntools = makeMenu(m_c.menuBar, "mntools", QStringLiteral("Tools"));
    // The trailing true makes the action flip its own check mark when triggered, which
    // mnBlueLightClick relies on when it reads isChecked().
    m_c.mnbluen = makeMenuItem(m_c.mntools, "mnbluen", QStringLiteral("Enable BlueLight"), true);
    // The autoconnect item sets its own check mark (a click must not flip it first).
    m_c.mn_autoconnect =
        makeMenuItem(m_c.mntools, "mn_autoconnect", QStringLiteral("autoconnect WiFi Network"));
    m_c.mn_beta = makeMenu(m_c.mntools, "mn_beta", QStringLiteral("Beta Test options"));
    // Checkable the same way; its state is read later by the training roundShape hook and by the
    // run controller.
    m_c.mn_invariable =
        makeMenuItem(m_c.mn_beta, "mn_invariable", QStringLiteral("Round Shape Organism"), true);
    m_c.mn_about = makeMenu(m_c.menuBar, "mn_about", QStringLiteral("About"));
    m_c.mn_credit = makeMenuItem(m_c.mn_about, "mn_credit", QStringLiteral("Credits"));
}

void FrmFrontend::buildDevicePanel() {
    // All device-panel controls are children of the shell's client area, so their rectangles are
    // in client coordinates.
    QWidget* c = m_client;
    // Device address and the picture.
    m_c.Shape_device = makeShape(c, "Shape_device", QRect(59, 19, 230, 30));
    m_c.lbl_ip = makeLabel(c, "lbl_ip", QStringLiteral("Device ID"), QRect(74, 22, 77, 20));
    m_c.txt_ip1 = makeEdit(c, "txt_ip1", QStringLiteral("192.168.4.1"), QRect(135, 19, 154, 30));
    // Picture1, Picture2 and Image1 cover the same rectangle; FormLoad hides Picture2 and copies
    // Picture1's geometry onto it again.
    m_c.Picture1 = makePicture(c, "Picture1", QSize(1600, 1200), QRect(59, 59, 568, 571));
    m_c.Picture2 = makePicture(c, "Picture2", QSize(1600, 1200), QRect(59, 59, 568, 571));
    m_c.Image1 = makeLabel(c, "Image1", QString(), QRect(59, 59, 568, 571));
    m_c.Image1->hide();
    m_c.Picture_progress =
        makePicture(c, "Picture_progress", QSize(640, 16), QRect(59, 641, 492, 27));
    m_c.lbl_time = makeLabel(c, "lbl_time", QStringLiteral("00:00"), QRect(551, 641, 77, 27));
    m_c.Picture_post = makePicture(c, "Picture_post", QSize(400, 400), QRect(476, 60, 150, 150));
    // The trail map of a run: shown with the acquisition page (see eventFilter).
    m_c.Picture_post->hide();

    // Light frame, inside the picture.
    m_c.frm_contrast = makeGroup(m_c.Picture1, "frm_contrast", QString(), QRect(0, 0, 214, 48));
    m_c.frm_contrast->setAutoFillBackground(true); // drawn over the picture
    m_c.Label_light =
        makeLabel(m_c.frm_contrast, "Label_light", QStringLiteral("Light "), QRect(6, 16, 72, 24));
    m_c.cmd_light_less =
        makeButton(m_c.frm_contrast, "cmd_light_less", QStringLiteral("-"), QRect(80, 14, 30, 28));
    m_c.cmd_light_more =
        makeButton(m_c.frm_contrast, "cmd_light_more", QStringLiteral("+"), QRect(112, 14, 30, 28));
    m_c.cmd_light_auto = makeButton(m_c.frm_contrast, "cmd_light_auto", QStringLiteral("default"),
                                    QRect(146, 14, 62, 28));

    // Status messages.
    m_c.frame_messages =
        makeMessageFrame(c, QRect(80, 300, 420, 40), QRect(10, 8, 400, 24), &m_c.lbl_messages);

    // Project.
    m_c.Label_projects =
        makeLabel(c, "Label_projects", QStringLiteral("Project Name"), QRect(643, 23, 284, 20));
    m_c.txt_project =
        makeEdit(c, "txt_project", QStringLiteral("default"), QRect(643, 57, 253, 22));
    // Toggles list_projects (see cmdExploreProjectsClick).
    m_c.cmd_explore_pj =
        makeButton(c, "cmd_explore_pj", QStringLiteral(",,,"), QRect(896, 56, 31, 22));
    m_c.list_projects = new QListWidget(c);
    m_c.list_projects->setObjectName("list_projects");
    // Drops down just below txt_project and overlaps the setup frame, which is why it is raised
    // when shown.
    m_c.list_projects->setGeometry(QRect(643, 81, 284, 134));
    m_c.list_projects->hide();
}

void FrmFrontend::buildSetupPage() {
    // makeSetupFrame creates frame_limits and frm_preview, so it must run before the two controls
    // added to them here.
    makeSetupFrame(m_c, m_client, QRect(643, 86, 284, 546));
    m_c.cmd_focus =
        makeButton(m_c.frame_limits, "cmd_focus", QStringLiteral("FOCUS"), QRect(23, 107, 182, 33));
    m_c.lbl_next = makeClickable(m_c.frm_preview, "lbl_next", QStringLiteral("Next >"),
                                 QRect(170, 491, 71, 20));
}

void FrmFrontend::buildResultsFrame() {
    QWidget* c = m_client;
    // Results.
    m_c.frame_results =
        makeGroup(c, "frame_results", QStringLiteral("Results"), QRect(643, 389, 284, 286));
    QWidget* r = m_c.frame_results;
    m_c.lbl_detpart =
        makeLabel(r, "lbl_detpart", QStringLiteral("Particles"), QRect(14, 21, 85, 20));
    m_c.lbl_particle = makeLabel(r, "lbl_particle", QString(), QRect(14, 43, 82, 29));
    m_c.lbl_avrgspeed =
        makeLabel(r, "lbl_avrgspeed", QStringLiteral("Speed[mm/s]"), QRect(99, 21, 85, 20));
    m_c.lbl_speed = makeLabel(r, "lbl_speed", QString(), QRect(99, 43, 82, 29));
    m_c.lbl_trvldist =
        makeLabel(r, "lbl_trvldist", QStringLiteral("Distance[mm]"), QRect(184, 21, 85, 20));
    m_c.lbl_distance = makeLabel(r, "lbl_distance", QString(), QRect(184, 43, 85, 29));
    m_c.Picture3 = makePicture(r, "Picture3", QSize(400, 200), QRect(14, 79, 256, 150));
    m_c.lbl_speedhisto =
        makeLabel(r, "lbl_speedhisto", QStringLiteral("Speed Histogram"), QRect(14, 229, 114, 20));
    m_c.cmdreport = makeButton(r, "cmdreport", QStringLiteral("Report"), QRect(142, 229, 128, 36));
    m_c.label_frame = makeLabel(r, "label_frame", QString(), QRect(171, 267, 107, 18));
    m_c.lbl_turnings = makeLabel(r, "lbl_turnings", QString(), QRect(184, 60, 85, 20));
    // Stays hidden.
    m_c.lbl_turnings->hide();
}

void FrmFrontend::buildSpareControls() {
    QWidget* c = m_client;
    // Spare controls of the design.
    m_c.Label6 = makeLabel(c, "Label6", QString(), QRect(0, 0, 10, 10));
    m_c.Label6->hide();
    m_c.Label11 = makeLabel(c, "Label11", QString(), QRect(0, 0, 10, 10));
    m_c.Label11->hide();
    m_c.Combo1 = new QComboBox(c);
    m_c.Combo1->setObjectName("Combo1");
    m_c.Combo1->hide();
    m_c.Command9 = makeButton(c, "Command9", QString(), QRect(0, 0, 10, 10));
    m_c.Command9->hide();

    // Each raise puts its widget on top of the earlier ones, so frame_setupmas ends topmost, then
    // list_projects, then the message frame.
    m_c.frm_contrast->raise();
    m_c.frame_messages->raise();
    m_c.list_projects->raise();
    m_c.frame_setupmas->raise(); // above its neighbours when shown
}

void FrmFrontend::buildTimers() {
    // Intervals are in milliseconds. Timer_autoload at 100 ms gives the first preview capture
    // shortly after FormLoad starts it.
    m_c.Timeracq = makeTimer(this, "Timeracq", 1000, true);
    m_c.Timer_focus = makeTimer(this, "Timer_focus", 1000, false);
    m_c.Timer_autoload = makeTimer(this, "Timer_autoload", 100, false);
    m_c.Timer_cycle = makeTimer(this, "Timer_cycle", 5000, false);
}

// Order matters: the light controller exists before focus (focus holds a reference to it), and
// plate exists before training (training holds *m_plate). The report and run hooks reach other
// controllers only when called.
void FrmFrontend::buildControllers() {
    buildCameraControllers();
    buildTrainingController();
    buildReportController();
    buildRunController();
}

void FrmFrontend::buildCameraControllers() {
    m_light = new LightController({m_c.frm_contrast, m_c.Label_light, m_c.cmd_light_less,
                                   m_c.cmd_light_more, m_c.cmd_light_auto},
                                  this);
    // The hooks let the focus controller read the address, take a preview and post status text
    // back through this window.
    m_focus = new FocusController({m_c.cmd_focus, m_c.Timer_focus, m_c.frm_contrast}, *m_light,
                                  m_deviceClient, m_services, m_life,
                                  {[this] { return deviceAddress(); },
                                   [this] { return CapturePreview(); },
                                   [this](const QString& text) { setMessage(text); }},
                                  this);
    // The second hook reports whether loading has finished (page state 1 or more); the comment in
    // FormLoad relies on it to keep the slider handler from moving the analysis area.
    m_plate = new PlateController(
        {m_c.Picture1, m_c.txt_x1, m_c.txt_x2, m_c.txt_y1, m_c.txt_y2, m_c.txt_npix, m_c.txt_psize,
         m_c.HScroll_plate, m_c.cmd_offset_left, m_c.cmd_offset_right, m_c.cmd_offset_down,
         m_c.cmd_offset_up},
        m_services, m_life,
        {[this] { return m_c.Opt_acq[0]->isChecked(); }, [this] { return m_pageState >= 1; }},
        this);
}

void FrmFrontend::buildTrainingController() {
    // The hooks are read at call time, so the page state and the Round Shape check mark are always
    // current; the struct is moved into the controller.
    TrainingHooks training;
    training.window = training::TrainingWindow::Acquisition;
    training.pageState = [this] { return static_cast<int>(m_pageState); };
    training.showPreview = [this] {
        // The preview image is fetched into the program folder by CapturePreview and drawn from
        // there.
        return m_plate->ShowImage(programFile(QString::fromLatin1(formats::kPreviewFileName)));
    };
    training.writeTrainingFile = [this] { return WriteTrainingFile(); };
    training.roundShape = [this] { return m_c.mn_invariable->isChecked(); };
    m_training = new TrainingController(
        {m_c.Picture1, m_c.cmd_detect, m_c.cmd_clear, m_c.cmd_focus, m_c.lbl_last_training,
         m_c.txt_npix, m_c.txt_x1, m_c.txt_x2, m_c.txt_y1, m_c.txt_y2, m_c.txt_pixmin,
         m_c.txt_pixmax, m_c.txt_umbralmin, m_c.txt_umbralmax, m_c.txt_lenmin,
         m_c.txt_umbral_analisis, m_c.txt_lenmax, m_c.txt_maxtravel},
        *m_plate, m_services, m_life, std::move(training), this);
}

void FrmFrontend::buildReportController() {
    // The lapse text and run folder are read when the report needs them, so m_run only has to
    // exist by then, not at construction.
    m_report = new ReportFrameController(
        {m_c.Frame_report, m_c.combo_bin, m_c.txt_spacer, m_c.lbl_path, m_c.cmd_generate,
         m_c.cmd_cancelreport, m_c.cmdreport, m_c.txt_x1, m_c.txt_x2, m_c.txt_y1, m_c.txt_y2,
         m_c.txt_psize},
        m_services, m_life,
        {[this] { return m_c.txtlapse->text(); }, [this] { return m_run->runFolder(); }}, this);
}

// Copies only widget pointers; the run controller works on the same controls the window shows.
// trackingMode is the first acquisition option.
RunControls FrmFrontend::runControls() const {
    RunControls run;
    run.txtlapse = m_c.txtlapse;
    run.chk_stimulus = m_c.chk_stimulus;
    run.chk_cycle = m_c.chk_cycle;
    run.shape_cycle = m_c.shape_cycle;
    run.txt_ncycle = m_c.txt_ncycle;
    run.lbl_everycycle = m_c.lbl_everycycle;
    run.txt_mcycle = m_c.txt_mcycle;
    run.lbl_mcycle = m_c.lbl_mcycle;
    run.chk_onlyimg = m_c.chk_onlyimg;
    run.lbl_stimated = m_c.lbl_stimated;
    run.lbl_back2 = m_c.lbl_back2;
    run.cmdPlay = m_c.cmdPlay;
    run.Timeracq = m_c.Timeracq;
    run.Timer_cycle = m_c.Timer_cycle;
    run.mn_autoconnect = m_c.mn_autoconnect;
    run.mn_invariable = m_c.mn_invariable;
    run.txt_ip1 = m_c.txt_ip1;
    run.txt_project = m_c.txt_project;
    run.trackingMode = m_c.Opt_acq[0];
    run.txt_x1 = m_c.txt_x1;
    run.txt_x2 = m_c.txt_x2;
    run.txt_y1 = m_c.txt_y1;
    run.txt_y2 = m_c.txt_y2;
    run.txt_psize = m_c.txt_psize;
    run.txt_maxtravel = m_c.txt_maxtravel;
    run.frame_messages = m_c.frame_messages;
    run.lbl_messages = m_c.lbl_messages;
    run.Picture1 = m_c.Picture1;
    run.Picture_post = m_c.Picture_post;
    run.Picture_progress = m_c.Picture_progress;
    run.lbl_time = m_c.lbl_time;
    run.label_frame = m_c.label_frame;
    run.frame_results = m_c.frame_results;
    run.Frame_report = m_c.Frame_report;
    run.cmdreport = m_c.cmdreport;
    run.lbl_particle = m_c.lbl_particle;
    run.lbl_distance = m_c.lbl_distance;
    run.lbl_speed = m_c.lbl_speed;
    run.Picture3 = m_c.Picture3;
    return run;
}

void FrmFrontend::buildRunController() {
    const RunControls run = runControls();
    RunHooks hooks;
    // The lamp value is asked of the light controller at each call, so a light change made between
    // runs is picked up.
    hooks.lampValue = [this] { return m_light->lampValue(); };
    // A frame of the live run is read beside the window: it comes every second.
    hooks.showImage = [this](const QString& file, std::function<bool()> wanted,
                             std::function<void(bool)> shown) {
        m_plate->ShowImageBesideWindow(file, std::move(wanted), std::move(shown));
    };
    // Both saves are attempted, and their results are ignored here.
    hooks.saveSettings = [this] {
        SaveDeviceIp();
        SaveConfigFile();
    };
    // Lets the run controller reconnect through the same path, guards and messages as the option
    // buttons.
    hooks.connectDevice = [this](int mode) { return ConnectDevice(mode); };
    m_run = new AcquisitionRunController(run, m_deviceClient, m_services, m_life, std::move(hooks),
                                         this);
}

void FrmFrontend::connectHandlers() {
    connect(m_c.lbl_back, &ClickableLabel::clicked, this, &FrmFrontend::lblBackClick);
    connect(m_c.lbl_back2, &ClickableLabel::clicked, this, &FrmFrontend::lblBack2Click);
    connect(m_c.lbl_next, &ClickableLabel::clicked, this, &FrmFrontend::lblNextClick);
    connect(m_c.cmd_explore_pj, &QPushButton::clicked, this, &FrmFrontend::cmdExploreProjectsClick);
    // Reads the list's current item rather than the item passed by the signal.
    connect(m_c.list_projects, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem*) { listProjectsDoubleClick(); });
    connect(m_c.cmd_mas, &QPushButton::clicked, this, &FrmFrontend::cmdMasClick);
    connect(m_c.mnbluen, &QAction::triggered, this, &FrmFrontend::mnBlueLightClick);
    connect(m_c.mn_invariable, &QAction::triggered, this, &FrmFrontend::mnInvariableClick);
    connect(m_c.mn_credit, &QAction::triggered, this, &FrmFrontend::mnCreditClick);
    // Two acquisition options; the event filter catches their double-clicks.
    for (int i = 0; i < 2; ++i) {
        connect(m_c.Opt_acq[i], &QRadioButton::clicked, this, [this, i] { optAcqClick(i); });
        m_c.Opt_acq[i]->installEventFilter(this);
    }
    connect(m_c.txt_project, &QLineEdit::textChanged, this, &FrmFrontend::txtProjectChange);
    // txt_project is watched for focus loss and frm_acquire for being shown or hidden (see
    // eventFilter).
    m_c.txt_project->installEventFilter(this);
    m_c.frm_acquire->installEventFilter(this);
    connect(m_c.Timer_autoload, &QTimer::timeout, this, &FrmFrontend::AutoloadPreviewTick);
}

// ---- Load, unload and layout -------------------------------------------------------------

void FrmFrontend::FormLoad() {
    // Guards the load against the window ending during the pause or the training load.
    HandlerGuard guard(m_life);
    // Page state 0 while loading tells the plate hooks and the training controller that the window
    // has not finished loading.
    m_pageState = 0;

    m_c.Timeracq->stop();
    m_c.Timer_focus->stop();
    m_focus->clearFocusRunning();

    m_c.frm_contrast->hide();
    m_c.frm_preview->hide();
    m_c.Picture_progress->hide();
    m_c.lbl_time->hide();
    m_c.Picture2->hide();
    m_c.Picture2->setGeometry(m_c.Picture1->geometry());
    m_c.frame_results->hide();
    // The same target-count reset is done on each page change and before each connect.
    m_plate->setTargetCount(-1);

    // Must come before trainingRestore, because projectFolder reads the project name this puts
    // into txt_project.
    LoadDeviceSettings();
    // Copies the project's training (or the defaults) into the program folder before LoadTraining
    // reads it there.
    trainingRestore();
    if (m_services.clock)
        m_services.clock->pause(20);
    // If the window ended during the pause, nothing more is loaded.
    if (!guard.alive())
        return;
    LoadTraining(m_services.programFolder);
    if (!guard.alive())
        return;

    m_c.chk_stimulus->hide();
    m_c.chk_stimulus->setChecked(false);
    // Autoconnect always starts off, with the run controller's default network name.
    m_run->setAutoconnect(false, AcquisitionRunController::defaultNetworkName());

    // The slider's range, then its value; the value is held to the range, and PageState 0
    // keeps the change handler from moving the analysis area.
    m_plate->syncSlider();
    m_report->resetBlockChoices();

    // The cycle and stimulus controls start hidden; mnBlueLightClick shows chk_stimulus again.
    for (QWidget* w :
         {static_cast<QWidget*>(m_c.txt_ncycle), static_cast<QWidget*>(m_c.lbl_everycycle),
          static_cast<QWidget*>(m_c.txt_mcycle), static_cast<QWidget*>(m_c.lbl_mcycle),
          static_cast<QWidget*>(m_c.chk_stimulus), static_cast<QWidget*>(m_c.shape_cycle)})
        w->hide();

    m_c.frame_limits->setEnabled(false);
    m_c.frame_train->setEnabled(false);
    m_c.cmd_focus->setEnabled(false);

    // The prompt: a fifth of the way across, half way down.
    PictureBox* pic = m_c.Picture1;
    // Example: a scale running 0 to 1600 across and 0 to 1200 down puts the text at x 320, y 600.
    const double width = pic->scaleRight() - pic->scaleLeft();
    const double height = pic->scaleBottom() - pic->scaleTop();
    pic->printText(pic->scaleLeft() + width / 5.0, pic->scaleTop() + height / 2.0,
                   QStringLiteral("Configure Device IP and START Calibration "), kBlack, 48);

    m_run->setLapseChanged(false);
    m_c.frm_preview->show();
    m_c.frame_limits->setEnabled(true);
    m_c.frame_train->setEnabled(true);
    m_c.cmd_focus->setEnabled(true);
    // Loading is done: page state 1 is the set-up page, and the autoload timer then takes one
    // preview.
    m_pageState = 1;
    m_c.Timer_autoload->start();
}

// A training saved in the project folder takes priority over the defaults. If neither file exists,
// the program folder's training is left as it is. Copy failures are not reported.
void FrmFrontend::trainingRestore() {
    const QString program = programFile(QString::fromLatin1(formats::kTrainingFileName));
    const QString project =
        QDir(projectFolder()).filePath(QString::fromLatin1(formats::kTrainingFileName));
    const QString defaults = programFile(QString::fromLatin1(formats::kTrainingDefaultsFileName));
    if (QFileInfo(project).isFile())
        windows::copyFileWhole(project, program);
    else if (QFileInfo(defaults).isFile())
        windows::copyFileWhole(defaults, program);
}

void FrmFrontend::FormUnload() {
    // A second unload does nothing once the lifetime has ended.
    if (!m_life.alive())
        return;
    // Handlers of this window and of its controllers that wait stop when they resume.
    m_life.end();
    m_c.Timer_focus->stop();
    m_c.Timer_autoload->stop();
    // The other work windows go with this one (the reanalysis window is not made for it; the
    // Microbeam window is made, and so loaded, hidden when it does not exist yet).
    if (QWidget* reanalysis = Windows::existing(QString::fromLatin1(kReanalysisWindowName)))
        reanalysis->hide();
    if (QWidget* microbeam = Windows::window(QString::fromLatin1(kMicrobeamWindowName)))
        microbeam->hide();
    hide();
    // Every unload returns to the start window.
    returnToStartWindow();
}

void FrmFrontend::LayoutControls() {
    // Positions the controls from the front-end layout table; the acquisition options are passed
    // in with it.
    layOut(&windows::frontendLayout, m_c.Opt_acq);
}

bool FrmFrontend::eventFilter(QObject* watched, QEvent* event) {
    // ShowToParent and HideToParent fire when frm_acquire is shown or hidden within its parent, so
    // the trail map follows the acquisition page even while the window is hidden.
    if (watched == m_c.frm_acquire &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        // The trail map belongs to the acquisition page.
        m_c.Picture_post->setVisible(event->type() == QEvent::ShowToParent);
        // Raised only when it is actually visible, so it sits above the picture it overlaps.
        if (m_c.Picture_post->isVisibleTo(m_client))
            m_c.Picture_post->raise();
    } else if (event->type() == QEvent::FocusOut && watched == m_c.txt_project) {
        txtProjectLostFocus();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        for (int i = 0; i < 2; ++i)
            if (watched == m_c.Opt_acq[i]) {
                optAcqDoubleClick(i);
                // Returning true consumes the double-click, so the radio button does not get it as
                // well.
                return true;
            }
    }
    // Every other event goes on to the default filter.
    return QWidget::eventFilter(watched, event);
}

// ---- Page changes and the shell's own controls ---------------------------------------------

void FrmFrontend::lblBackClick() {
    // The start window is shown before the close is attempted.
    if (QWidget* start = Windows::window(QString::fromLatin1(kStartWindowName)))
        start->show();
    close();
}

void FrmFrontend::closeEvent(QCloseEvent* event) {
    // Three cases: a stop in progress defers the close, a run the operator will not stop keeps the
    // window open, and otherwise the shell closes it.
    if (m_run->stopping()) {
        // A close while a stop waits (on the lamp of the device, on the helpers) is taken once
        // the stop has finished as Stop finishes it: lamp off tried twice, a failure said, the
        // converted frames deleted.
        event->ignore();
        // The flag keeps repeated close attempts during one stop from connecting more than once.
        // SingleShotConnection drops the connection after its first call, and QueuedConnection
        // runs close() after the stopEnded handlers have returned.
        if (!m_closeAfterStop) {
            m_closeAfterStop = true;
            connect(
                m_run, &AcquisitionRunController::stopEnded, this,
                [this] {
                    m_closeAfterStop = false;
                    close();
                },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        return;
    }
    // askToStopRun returning false means the run goes on, so the window stays open.
    if (!m_run->askToStopRun()) {
        event->ignore();
        return;
    }
    ShellWindow::closeEvent(event);
}

void FrmFrontend::lblBack2Click() {
    HandlerGuard guard(m_life);
    // A cycle series between two of its runs is as much on as a run: left armed, its next
    // cycle would start behind the set-up page.
    if (!m_run->askToStopRun() || !guard.alive())
        return;
    // A start that waits on the device starts nothing behind the set-up page.
    m_run->abandonWaits();
    // Renewing the page lifetime makes every guard taken on the old page, including a waiting
    // ConnectDevice or CapturePreview, see alive() false when it resumes.
    m_pageLife.renew();
    m_c.frame_messages->hide(); // what the last run said goes with its page
    m_c.Picture_progress->cls();
    // The progress clock restarts from zero for the next run.
    m_run->setLastTimeMark(0);
    m_c.lbl_time->setText(QStringLiteral("00:00"));
    m_c.lbl_stimated->hide();
    // Back to the set-up page: the preview is shown and the acquisition, report and results frames
    // are hidden.
    m_pageState = 1;
    m_c.frm_acquire->hide();
    m_c.Picture_progress->hide();
    m_c.lbl_time->hide();
    m_c.frm_preview->show();
    m_c.Frame_report->hide();
    m_c.frame_results->hide();
}

void FrmFrontend::lblNextClick() {
    HandlerGuard guard(m_life);
    // A box the finder would read as another number keeps the page, and out of training.dat.
    if (const QString refused = TrainingBoxesView(m_client).refusal(); !refused.isEmpty()) {
        m_services.dialogs->message(refused);
        return;
    }
    // Saved first so that both files are attempted even if one of them fails. WriteTrainingFile
    // returns an empty string on success.
    const bool saved = SaveConfigFile();
    if (!WriteTrainingFile().isEmpty() || !saved) {
        // The run would otherwise take an older training without a word.
        m_services.dialogs->message(
            QStringLiteral("The settings could not be saved in the program folder."));
        // After the warning the page still changes, unless the window ended while the message was
        // up.
        if (!guard.alive())
            return;
    }
    m_c.cmd_detect->setText(QStringLiteral("TEST TRAINING"));
    m_c.cmd_clear->setText(QStringLiteral("New"));
    // A connect or a preview that waits on the device is left with the set-up page: its late
    // answer sets nothing up and draws nothing over the acquisition page.
    if (m_pageLife.running("ConnectDevice"))
        m_c.frame_messages->hide();
    m_pageLife.renew();
    // The focus mode ends with the set-up page, its button back to "FOCUS".
    m_focus->endFocusMode();
    m_c.Picture_progress->show();
    m_c.lbl_time->show();
    m_c.frm_contrast->hide();
    m_c.frm_preview->hide();
    m_pageState = 2;
    // Page state 2 is the acquisition page. The project name is then reloaded from the saved
    // settings.
    m_plate->setTargetCount(-1);
    LoadProjectName();
    m_c.frm_acquire->show();
}
void FrmFrontend::cmdExploreProjectsClick() {
    // The button toggles the list; a second click only hides it.
    if (!m_c.list_projects->isHidden()) {
        m_c.list_projects->hide();
        return;
    }
    m_c.list_projects->clear();
    // Folders only: on this platform programs carry no extension, so a listing of names
    // without an extension would offer the executables beside the projects.
    const QStringList entries =
        QDir(m_services.programFolder)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // With no folders the list stays hidden.
    if (entries.isEmpty())
        return;
    // QDir::Hidden also lists folders hidden by attribute; names starting with a dot are still
    // dropped here.
    for (const QString& entry : entries)
        if (!entry.startsWith(QLatin1Char('.')))
            m_c.list_projects->addItem(entry);
    m_c.list_projects->show();
    m_c.list_projects->raise();
}

void FrmFrontend::listProjectsDoubleClick() {
    HandlerGuard guard(m_life);
    // With no current item, nothing is loaded and the list is just hidden.
    QListWidgetItem* item = m_c.list_projects->currentItem();
    if (item) {
        // Setting the text runs txtProjectChange, and projectFolder below uses this new name.
        m_c.txt_project->setText(item->text());
        const QString saved =
            QDir(projectFolder()).filePath(QString::fromLatin1(formats::kTrainingFileName));
        if (QFileInfo(saved).isFile()) {
            const bool load =
                m_services.dialogs->question(QStringLiteral("Load training from saved project?"));
            if (!guard.alive())
                return;
            if (load) {
                // The saved training replaces the program folder's copy, and the boxes and preview
                // are then reloaded from it.
                if (windows::copyFileWhole(
                        saved, programFile(QString::fromLatin1(formats::kTrainingFileName)))) {
                    LoadTraining(m_services.programFolder);
                    if (!guard.alive())
                        return;
                    CapturePreview();
                    if (!guard.alive())
                        return;
                } else {
                    m_services.dialogs->message(QStringLiteral("Error reading training.dat file"));
                    if (!guard.alive())
                        return;
                }
            }
        }
    }
    // Reached on every path that did not stop because the window ended.
    m_c.list_projects->hide();
}

void FrmFrontend::cmdMasClick() {
    // Toggles the extra setup frame.
    m_c.frame_setupmas->setVisible(m_c.frame_setupmas->isHidden());
}

void FrmFrontend::mnBlueLightClick() {
    // The action has already flipped its own check mark.
    const bool on = m_c.mnbluen->isChecked();
    // The stimulus box is shown and checked exactly while Blue Light is enabled.
    m_c.chk_stimulus->setVisible(on);
    m_c.chk_stimulus->setChecked(on);
}

void FrmFrontend::mnInvariableClick() {
    // Only its own check mark (flipped by the action); read when a command line is built.
}

void FrmFrontend::mnCreditClick() {
    showAboutWindow();
}

void FrmFrontend::optAcqClick(int index) {
    // Index 1 hides the training frame and index 0 shows it; either click reconnects in mode 1.
    m_c.frame_train->setVisible(index != 1);
    ConnectDevice(1);
}

void FrmFrontend::optAcqDoubleClick(int) {
    // A double-click reconnects in mode 1 without changing the training frame.
    ConnectDevice(1);
}

void FrmFrontend::txtProjectChange() {
    const QString text = m_c.txt_project->text();
    // Example: pasting 35 characters against a limit of 32 shows the message and keeps the first
    // 32. That setText fires this handler again, which now returns at this check.
    if (text.size() <= device::kMaxProjectNameLength)
        return;
    HandlerGuard guard(m_life);
    m_services.dialogs->message(QStringLiteral("32 characters Maximum"));
    if (!guard.alive())
        return;
    m_c.txt_project->setText(m_c.txt_project->text().left(device::kMaxProjectNameLength));
}

void FrmFrontend::txtProjectLostFocus() {
    const QString clean = device::SanitizeName(m_c.txt_project->text());
    // Set only when sanitising changed the text, so an unchanged name fires no extra textChanged.
    if (clean != m_c.txt_project->text())
        m_c.txt_project->setText(clean);
}

// ---- Device link ---------------------------------------------------------------------------

void FrmFrontend::setMessage(const QString& text) {
    showStatusNow(m_c.lbl_messages, text);
}

// Returns 1 when the camera set-up succeeded and -1 otherwise, including when the page or window
// ended during a wait.
int FrmFrontend::ConnectDevice(int mode) {
    // Leaving the page, or the window, ends the connect where it waits.
    HandlerGuard guard(m_pageLife, "ConnectDevice");
    // The named guard admits one connect at a time; a click while one waits returns -1 at once.
    if (!guard.entered())
        return -1; // a connect is already waiting on the device
    if (!device::mayDisturbLogger(m_services) || !guard.alive())
        return -1; // nothing is sent to the device of a run being recorded
    // The device's answers are stored in the program folder: one that cannot be written is
    // named, rather than a device that was never asked, and the page is left as it is.
    if (const QString unwritable = device::programFolderWriteRefusal(m_services.programFolder);
        !unwritable.isEmpty()) {
        m_services.dialogs->message(unwritable);
        return -1;
    }
    // Mode 1 is the set-up path: the acquisition and results frames are hidden for the duration of
    // the connect.
    if (mode == 1) {
        m_c.frm_acquire->hide();
        m_c.frame_results->hide();
    }
    m_plate->setTargetCount(-1);
    setMessage(QStringLiteral("Connecting"));
    m_c.frame_messages->show();
    m_c.frame_messages->raise();
    // The pause lets the "Connecting" frame appear before the device is asked.
    m_services.clock->pause(300);
    if (!guard.alive())
        return -1;

    const QString address = deviceAddress();
    // A copy of the shared client whose runner is bound to the page lifetime, so leaving the page
    // abandons this connect's waits while the shared client keeps its window-life runner.
    device::DeviceClient waiting = m_deviceClient->withRunner(requestsBesideWindow(m_pageLife));
    device::DeviceClient* const client = &waiting;
    int result = -1;
    // A status of -1 means the device gave no answer.
    const std::int16_t status = client->QueryStatus(address, QStringLiteral("0"));
    if (!guard.alive())
        return -1;
    if (status == -1) {
        // The device did not answer: no set-up, and the set-up page is left as it is.
        setMessage(device::kIpErrorStatus);
        const QString refused = device::DeviceClient::checkAddress(address);
        // checkAddress returns its refusal for a malformed address; an empty result falls back to
        // the generic IP error message.
        m_services.dialogs->message(refused.isEmpty() ? device::kIpErrorMessage : refused);
        if (!guard.alive())
            return -1;
        m_c.frame_messages->hide();
        return -1;
    }
    // Setup mode 0 when the first (tracking) option is checked, otherwise 1.
    const int setupMode = m_c.Opt_acq[0]->isChecked() ? 0 : 1;
    QString error;
    const std::int16_t setup = client->ConfigureCamera(
        address, setupMode, device::SetupWindow::Acquisition, m_light->lampValue(),
        [this, &guard](const QString& text) {
            if (guard.alive())
                setMessage(text);
        },
        &error);
    if (!guard.alive())
        return -1;
    // An error text is shown even when the set-up reports success.
    if (!error.isEmpty()) {
        m_services.dialogs->message(error);
        if (!guard.alive())
            return -1;
    }
    if (setup >= 1) {
        setMessage(QStringLiteral("Connecting"));
        // Success moves the page state to the connect mode, and a fresh preview is captured.
        m_pageState = static_cast<std::int16_t>(mode);
        CapturePreview();
        if (!guard.alive())
            return -1;
        result = 1;
    }
    // In mode 1 the set-up controls are shown and enabled again whether or not the set-up
    // succeeded.
    if (mode == 1) {
        // Whether the set-up succeeded or not.
        m_c.frm_preview->show();
        m_c.frame_limits->setEnabled(true);
        m_c.frame_train->setEnabled(true);
        m_c.cmd_focus->setEnabled(true);
    }
    m_c.frame_messages->hide();
    return result;
}

// Returns false when the program folder cannot be written, the fetch fails, or the page ended
// during the wait; otherwise returns whether the plate controller drew the preview.
bool FrmFrontend::CapturePreview() {
    // A preview that comes after the operator left the page is not drawn.
    HandlerGuard guard(m_pageLife);
    // The preview is stored in the program folder: one that cannot be written is named, rather
    // than a capture that was never asked for.
    if (const QString unwritable = device::programFolderWriteRefusal(m_services.programFolder);
        !unwritable.isEmpty()) {
        m_services.dialogs->message(unwritable);
        return false;
    }
    // Bound to the page lifetime like the connect, so a preview that arrives after a page change
    // is dropped.
    device::DeviceClient client = m_deviceClient->withRunner(requestsBesideWindow(m_pageLife));
    QString error;
    const bool fetched = client.CapturePreview(deviceAddress(), &error);
    if (!guard.alive())
        return false;
    if (!fetched) {
        m_services.dialogs->message(error);
        return false;
    }
    return m_plate->DrawPreviewOrSay();
}

void FrmFrontend::AutoloadPreviewTick() {
    // The named guard keeps a tick that comes while a capture waits from starting another one.
    HandlerGuard guard(m_life, "AutoloadPreviewTick");
    if (!guard.entered())
        return;
    // One capture after the window has loaded; the timer goes off first so that a capture
    // that waits (a message box) is not started again by the next tick.
    m_c.Timer_autoload->stop();
    CapturePreview();
}

// ---- Settings and training files -----------------------------------------------------------

void FrmFrontend::LoadDeviceSettings() {
    // The structure starts from the current box values and is written back whether or not the load
    // succeeded, so the boxes always show what the structure holds afterwards.
    device::DeviceSettings settings;
    settings.deviceIp = m_c.txt_ip1->text();
    settings.projectName = m_c.txt_project->text();
    settings.lastTraining = m_c.lbl_last_training->text();
    settings.lightLevel = m_light->LightLevel();
    QString error;
    const bool ok = device::LoadDeviceSettings(m_services.programFolder, settings, &error);
    m_c.txt_ip1->setText(settings.deviceIp);
    m_c.txt_project->setText(settings.projectName);
    m_c.lbl_last_training->setText(settings.lastTraining);
    m_light->setLightLevel(settings.lightLevel);
    // A failure is announced only when it comes with an error text.
    if (!ok && !error.isEmpty())
        m_services.dialogs->message(error);
}

void FrmFrontend::LoadProjectName() {
    // With no saved name the box keeps its current text.
    if (const auto name = device::LoadProjectName(m_services.programFolder))
        m_c.txt_project->setText(*name);
}

bool FrmFrontend::SaveConfigFile() {
    // Saves the project name, last training label and light level; success is an empty error
    // string.
    return device::SaveConfigFile(m_services.programFolder, m_c.txt_project->text(),
                                  m_c.lbl_last_training->text(), m_light->LightLevel())
        .isEmpty();
}

bool FrmFrontend::SaveDeviceIp() {
    // Success is an empty error string, as for SaveConfigFile.
    return device::SaveDeviceIp(m_services.programFolder, m_c.txt_ip1->text()).isEmpty();
}

void FrmFrontend::LoadTraining(const QString& folder) {
    HandlerGuard guard(m_life);
    // The boxes are filled from whatever the load produced, before its source is checked.
    const device::TrainingLoad load = device::loadTrainingAcquisition(folder);
    TrainingBoxesView(m_client).apply(load);
    bool ok = load.source != device::TrainingLoad::Source::Failed;
    // When the load fell back to defaults, those defaults are written out to both files, and
    // failing either counts as an error.
    if (load.source == device::TrainingLoad::Source::Defaults)
        ok = SaveConfigFile() && WriteTrainingFile().isEmpty();
    if (!ok && guard.alive())
        m_services.dialogs->message(QStringLiteral("Error reading training.dat file"));
}

QString FrmFrontend::WriteTrainingFile() {
    // The view returns an error text, and an empty string means the file was written, which is how
    // lblNextClick and LoadTraining test it.
    return QString::fromStdString(
        TrainingBoxesView(m_client).write(m_services.programFolder, true));
}

} // namespace ui
