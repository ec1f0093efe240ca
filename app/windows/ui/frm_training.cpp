/*
 * Builds the "Plate Reanalysis" window, then the controllers that do its work: plate and lamp
 * first, then training, reprocess, trail replay, Microbeam run, report frame and browser. Each
 * controller gets pointers to its controls and lambdas that call back into the window. Through
 * these lambdas the controllers share the window's state: `m_processing`, whose clearing is the
 * stop signal of plots, replays and batches; `m_pageState`; and `m_life`, whose end makes later
 * handlers drop their work. The window itself swaps the results frame and the set-up frame, which
 * share one rectangle. It also forwards the list's right-click menu, joint reports and CSV
 * exports.
 */
#include "app/windows/ui/frm_training.h"

#include "app/acquisition/ui/acquisition_run_controller.h"
#include "app/acquisition/ui/reprocess_controller.h"
#include "app/device/device_client.h"
#include "app/device/logger_lock.h"
#include "app/device/training_boxes.h"
#include "app/device/ui/light_controller.h"
#include "app/device/ui/training_boxes_view.h"
#include "app/microbeam/ui/microbeam_run_controller.h"
#include "app/results/bad_frames.h"
#include "app/results/csv_exports.h"
#include "app/results/joint_report.h"
#include "app/results/ui/report_frame_controller.h"
#include "app/results/ui/trail_replay_controller.h"
#include "app/training/ui/plate_controller.h"
#include "app/training/ui/training_controller.h"
#include "app/widgets/background_work.h"
#include "app/widgets/box_values.h"
#include "app/widgets/caption_fit.h"
#include "app/widgets/clickable_label.h"
#include "app/widgets/control_factory.h"
#include "app/widgets/open_written.h"
#include "app/widgets/picture_box.h"
#include "app/widgets/twips.h"
#include "app/widgets/window_registry.h"
#include "app/windows/browser.h"
#include "app/windows/layout.h"
#include "app/windows/ui/browse_controller.h"
#include "app/windows/ui/window_shell.h"
#include "formats/frame_names.h"
#include "formats/training_file.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace ui {

namespace {

// Colour of the "Select Project and Acquisition" prompt that FormLoad prints on Picture1.
constexpr int kBlack = colourValue(0, 0, 0);

// The design window: 1024 x 768 pixels.
constexpr int kDesignWidth = 1024;
// The constructor resizes the window to this size before FormLoad runs, and every rectangle below
// is given in these design pixels.
constexpr int kDesignHeight = 768;

} // namespace

FrmTraining::FrmTraining(const platform::Services& services, QWidget* parent)
    : ShellWindow(parent), m_services(services),
      m_deviceClient(std::make_shared<device::DeviceClient>(services)) {
    // Runs before any control is built, with the window name from the header and the caption shown
    // to the operator.
    startShell(kWindowName, QStringLiteral("Plate Reanalysis"));
    // The lamp goes to the device beside the window; closing it abandons the wait.
    m_deviceClient->setRequestRunner(requestsBesideWindow(m_life));
    buildMenus();
    setShellParts(m_c.menuBar, m_client);
    buildPictures();
    buildBrowser();
    buildResultsFrame();
    buildSetupFrame();
    buildTimers();
    // Plate and lamp come first because the training and browse controllers take `*m_plate` by
    // reference. It must follow buildPictures and buildSetupFrame, whose boxes and picture it
    // receives.
    buildPlateAndLight();
    buildTrainingController();
    // The reprocess hooks call `m_microbeam`, `m_trailReplay` and `m_browse`, which are created
    // only below. The lambdas read those members when they are called, not now, so nothing may
    // fire them before buildBrowseController has run.
    buildReprocessController();
    buildTrailReplayController();
    buildMicrobeamRunController();
    buildReportFrameController();
    buildBrowseController();
    // Comes after the controllers, since it connects `txt_psize` straight to a slot of `m_plate`.
    connectHandlers();
    resize(kDesignWidth, kDesignHeight);
    // Last, because it calls into `m_browse`, `m_reprocess` and `m_plate`, and loads the training
    // into boxes that must already exist.
    FormLoad();
}

FrmTraining::~FrmTraining() {
    // Ending the lifetime makes the guards built on `m_life` report not alive. Callbacks still
    // pending, such as the lamp hook or a CSV export's outcome, then do nothing.
    m_life.end();
}

QString FrmTraining::programFile(const QString& name) const {
    // QDir::filePath joins a relative name to the program folder and returns an absolute name
    // unchanged.
    return QDir(m_services.programFolder).filePath(name);
}

FrmTraining::TrainingSourceRef FrmTraining::TrainingSource() const {
    // The reprocess controller keeps the loaded training source; with none held, the reference
    // comes back with empty name and folder.
    const auto& source = m_reprocess->trainingSource();
    return source ? TrainingSourceRef{source->name, source->folder} : TrainingSourceRef{};
}

void FrmTraining::setTrainingSource(const TrainingSourceRef& source) {
    m_reprocess->setTrainingSource({source.name, source.folder});
}

std::int16_t FrmTraining::TargetCount() const {
    // The pick count lives in the plate controller; -1 is the value the window uses to close any
    // pick list.
    return m_plate->TargetCount();
}

// ---- Browser -----------------------------------------------------------------------------

std::int16_t FrmTraining::ProjectOpen() const {
    // The browser state and operations below all belong to the browse controller; the window only
    // forwards to it.
    return m_browse->projectOpen();
}
QString FrmTraining::ProjectName() const {
    return m_browse->projectName();
}
std::int16_t FrmTraining::FrameIndex() const {
    return m_browse->frameIndex();
}
QString FrmTraining::AcquisitionFolder() const {
    return m_browse->acquisitionFolder();
}
void FrmTraining::OpenProject() {
    m_browse->OpenProject();
}
void FrmTraining::SelectAcquisition() {
    m_browse->SelectAcquisition();
}
void FrmTraining::DeferredLoad() {
    m_browse->DeferredLoad();
}
bool FrmTraining::LoadAcquisition() {
    return m_browse->LoadAcquisition();
}
void FrmTraining::ShowFrame(std::int16_t n) {
    m_browse->ShowFrame(n);
}
bool FrmTraining::ReloadFirstFrame() {
    return m_browse->ReloadFirstFrame();
}

// ---- Building the window -----------------------------------------------------------------

void FrmTraining::buildPlateAndLight() {
    // Of the two callbacks, the first always answers true. The second answers true only once
    // `m_pageState` is 1 or more, which FormLoad sets at its end and ShowConnecting sets again.
    m_plate = new PlateController(
        {m_c.Picture1, m_c.txt_x1, m_c.txt_x2, m_c.txt_y1, m_c.txt_y2, m_c.txt_npix, m_c.txt_psize,
         m_c.HScroll_plate, m_c.cmd_offset_left, m_c.cmd_offset_right, m_c.cmd_offset_down,
         m_c.cmd_offset_up},
        m_services, m_life, {[] { return true; }, [this] { return m_pageState >= 1; }}, this);
    // Each change of the lamp goes to the device at once; its answer is not waited for.
    m_light = new LightController({m_c.frm_contrast, m_c.Label_light, m_c.cmd_light_less,
                                   m_c.cmd_light_more, m_c.cmd_light_auto},
                                  this, LightRules::reanalysisWindow([this](int lampValue) {
                                      // Checked before the send: a lamp change after the window
                                      // has gone, or while the logger must not be disturbed, is
                                      // dropped.
                                      HandlerGuard guard(m_life);
                                      if (!device::mayDisturbLogger(m_services) || !guard.alive())
                                          return;
                                      // A local copy of the shared pointer keeps the client for
                                      // the length of the request even if the window is destroyed
                                      // meanwhile.
                                      const auto client = m_deviceClient;
                                      // The address is read from `txt_ip1` at each change, so an
                                      // edit to the box takes effect on the next press.
                                      client->SetLamp(m_c.txt_ip1->text(), lampValue);
                                  }));
}

void FrmTraining::buildTrainingController() {
    TrainingHooks training;
    training.window = training::TrainingWindow::Reanalysis;
    // Read at call time, so the training controller sees the page the window is on when it asks.
    training.pageState = [this] { return static_cast<int>(m_pageState); };
    training.showPreview = [this] {
        // The preview image is the named file of the program folder.
        return m_plate->ShowImage(programFile(QString::fromLatin1(formats::kPreviewFileName)));
    };
    // Training tests always write to the program folder, not to the acquisition's folder.
    training.writeTrainingFile = [this] { return WriteTrainingFile(m_services.programFolder); };
    training.reloadFirstFrame = [this] { return ReloadFirstFrame(); };
    // The round-shape choice is the check mark of the beta menu item.
    training.roundShape = [this] { return m_c.mn_invariable->isChecked(); };
    // The fourth control is left null in this window.
    m_training = new TrainingController(
        {m_c.Picture1, m_c.cmd_detect, m_c.cmd_clear, nullptr, m_c.lbl_last_training, m_c.txt_npix,
         m_c.txt_x1, m_c.txt_x2, m_c.txt_y1, m_c.txt_y2, m_c.txt_pixmin, m_c.txt_pixmax,
         m_c.txt_umbralmin, m_c.txt_umbralmax, m_c.txt_lenmin, m_c.txt_umbral_analisis,
         m_c.txt_lenmax, m_c.txt_maxtravel},
        *m_plate, m_services, m_life, std::move(training), this);
}

void FrmTraining::buildReprocessController() {
    // The reprocess controller receives the controls by value; `trackingMode` is the first
    // acquisition option.
    ReprocessControls reprocess;
    reprocess.cmd_reprocess = m_c.cmd_reprocess;
    reprocess.cmd_prev = m_c.cmd_prev;
    reprocess.cmd_next = m_c.cmd_next;
    reprocess.cmd_del = m_c.cmd_del;
    reprocess.cmd_exportbmp = m_c.cmd_exportbmp;
    reprocess.cmd_stopprocess = m_c.cmd_stopprocess;
    reprocess.txt_nfile = m_c.txt_nfile;
    reprocess.Picture_progress = m_c.Picture_progress;
    reprocess.Picture1 = m_c.Picture1;
    reprocess.frame_messages = m_c.frame_messages;
    reprocess.lbl_messages = m_c.lbl_messages;
    reprocess.List_subproject = m_c.List_subproject;
    reprocess.Timeracq = m_c.Timeracq;
    reprocess.mn_masstrainingload = m_c.mn_masstrainingload;
    reprocess.mn_masstrainingapply = m_c.mn_masstrainingapply;
    reprocess.mn_reprocess = m_c.mn_reprocess;
    reprocess.mn_zstack = m_c.mn_zstack;
    reprocess.mn_zseq = m_c.mn_zseq;
    reprocess.mn_invariable = m_c.mn_invariable;
    reprocess.mn_backfilter = m_c.mn_backfilter;
    reprocess.trackingMode = m_c.Opt_acq[0];
    reprocess.txt_x1 = m_c.txt_x1;
    reprocess.txt_x2 = m_c.txt_x2;
    reprocess.txt_y1 = m_c.txt_y1;
    reprocess.txt_y2 = m_c.txt_y2;
    reprocess.txt_psize = m_c.txt_psize;
    reprocess.txt_maxtravel = m_c.txt_maxtravel;
    reprocess.txt_ip1 = m_c.txt_ip1;
    ReprocessHooks hooks;
    hooks.acquisitionFolder = [this] { return AcquisitionFolder(); };
    // A mass run moves the window to each acquisition it tracks: name, folder and picture.
    hooks.setAcquisitionFolder = [this](const QString& folder) {
        // Unlike JointReport, which passes true to the same call, the mass run passes false.
        m_browse->enterAcquisition(folder, false);
    };
    // One flag shared by the reprocess, replay and Microbeam controllers: each reads it, and
    // setting it false is how the window asks a long operation to stop.
    hooks.processing = [this] { return m_processing; };
    hooks.setProcessing = [this](bool on) { m_processing = on; };
    hooks.projectName = [this] { return ProjectName(); };
    hooks.loadTraining = [this](const QString& folder) { LoadTraining(folder); };
    hooks.writeTrainingFile = [this](const QString& folder) { return WriteTrainingFile(folder); };
    // Closes any pick list the plate controller has open before a reprocess step.
    hooks.closePickList = [this] { m_plate->setTargetCount(-1); };
    hooks.startMicrobeamRun = [this] { m_microbeam->StartMicrobeamRun(); };
    hooks.replayRunning = [this] { return m_trailReplay->running(); };
    // New results make the browser drop its load notice, so showLoadNotice can clear the message
    // frame later.
    hooks.resultsRenewed = [this] { m_browse->forgetLoadNotice(); };
    // Created before `m_trailReplay` and `m_microbeam`, which its hooks call only when a run
    // starts.
    m_reprocess = new ReprocessController(reprocess, m_services, m_life, std::move(hooks), this);
}

void FrmTraining::buildTrailReplayController() {
    TrailReplayControls replay;
    replay.cmd_wormtrails = m_c.cmd_wormtrails;
    replay.cmd_exportbmp = m_c.cmd_exportbmp;
    replay.lbl_particle = m_c.lbl_particle;
    replay.lbl_distance = m_c.lbl_distance;
    replay.lbl_turnings = m_c.lbl_turnings;
    replay.lbl_speed = m_c.lbl_speed;
    replay.label_frame = m_c.label_frame;
    replay.Label_rotation = m_c.Label_rotation;
    replay.txt_nfile = m_c.txt_nfile;
    replay.txt_ip1 = m_c.txt_ip1;
    replay.txt_filepj = m_c.txt_filepj;
    replay.txt_x1 = m_c.txt_x1;
    replay.txt_x2 = m_c.txt_x2;
    replay.txt_y1 = m_c.txt_y1;
    replay.txt_y2 = m_c.txt_y2;
    replay.txt_psize = m_c.txt_psize;
    replay.Picture1 = m_c.Picture1;
    replay.Picture2 = m_c.Picture2;
    replay.Picture3 = m_c.Picture3;
    replay.Picture_progress = m_c.Picture_progress;
    replay.Timeracq = m_c.Timeracq;
    replay.mn_idmark = m_c.mn_idmark;
    replay.chk_bmp = m_c.chk_bmp;
    replay.chk_white = m_c.chk_white;
    TrailReplayHooks replayHooks;
    replayHooks.acquisitionFolder = [this] { return AcquisitionFolder(); };
    replayHooks.processing = [this] { return m_processing; };
    replayHooks.setProcessing = [this](bool on) { m_processing = on; };
    // Read from the window at each call, so a change through the Single animal menu item applies
    // to the next replay.
    replayHooks.singleAnimal = [this] { return m_singleAnimal; };
    replayHooks.loadTraining = [this](const QString& folder) { LoadTraining(folder); };
    replayHooks.showImage = [this](const QString& file) { return m_plate->ShowImage(file); };
    replayHooks.drawPlateOutline = [this] { m_plate->DrawPlateOutline(); };
    // When a replay batch ends, polling goes back to the reprocess controller.
    replayHooks.endBatch = [this] { m_reprocess->replayTakesThePoll(); };
    m_trailReplay =
        new TrailReplayController(replay, m_services, m_life, std::move(replayHooks), this);
}

void FrmTraining::buildMicrobeamRunController() {
    // The Microbeam run of the Microbeam mode, started by the reprocess button.
    MicrobeamRunHooks microbeam;
    microbeam.processing = [this] { return m_processing; };
    microbeam.setProcessing = [this](bool on) { m_processing = on; };
    microbeam.acquisitionFolder = [this] { return AcquisitionFolder(); };
    microbeam.status = [this](const QString& text) { setMessage(text); };
    // The eighth control is left null in this window; `Timer2` is the timer of this run.
    m_microbeam =
        new MicrobeamRunController(MicrobeamRunController::Window::Reanalysis,
                                   {m_c.cmd_reprocess, m_c.txt_nfile, m_c.txt_max, m_c.txt_activity,
                                    m_c.Picture1, m_c.Timer2, m_c.txt_file, nullptr, m_c.txt_ip1},
                                   m_services, m_life, std::move(microbeam), this);
}

void FrmTraining::buildReportFrameController() {
    ReportFrameControls report;
    report.Frame_report = m_c.Frame_report;
    report.combo_bin = m_c.combo_bin;
    report.txt_spacer = m_c.txt_spacer;
    report.txt_x1 = m_c.txt_x1;
    report.txt_x2 = m_c.txt_x2;
    report.txt_y1 = m_c.txt_y1;
    report.txt_y2 = m_c.txt_y2;
    report.txt_psize = m_c.txt_psize;
    report.cmd_report_calc = m_c.cmd_report_calc;
    report.mn_idmark = m_c.mn_idmark;
    // The first hook is left empty; the second gives the report the acquisition folder of the
    // moment.
    m_report = new ReportFrameController(report, m_services, m_life,
                                         {{}, [this] { return AcquisitionFolder(); }}, this);
}

void FrmTraining::buildBrowseController() {
    BrowseHooks browse;
    // Busy checks go to the reprocess controller, so the browser refuses to change acquisition
    // while a reprocess or batch works on one.
    browse.busyWith = [this] { return m_reprocess->busyWith(); };
    browse.refuseWhileBusy = [this](const QString& action) {
        return m_reprocess->refuseWhileBusy(action);
    };
    browse.loadTraining = [this](const QString& folder) { LoadTraining(folder); };
    // Clears the replay results and also the progress bar, which belongs to the acquisition that
    // is being left.
    browse.clearResults = [this] {
        m_trailReplay->clearResults();
        // The progress of a reprocess or replay of the acquisition before goes with its results.
        m_c.Picture_progress->cls();
        m_c.Picture_progress->hide();
    };
    browse.enableFrameStepping = [this] { m_reprocess->setFrameStepping(true); };
    browse.projectClosed = [this] { m_reprocess->forgetTrainingSource(); };
    // A non-empty text is shown at once and brought to the front. An empty text hides the frame
    // only if the label still shows the notice given before. Example: after notice "A",
    // ShowConnecting writes "Connecting", then an empty notice arrives; the label no longer reads
    // "A", so the frame stays.
    browse.showLoadNotice = [this](const QString& text) {
        if (!text.isEmpty()) {
            setMessage(text);
            m_c.frame_messages->show();
            m_c.frame_messages->raise();
        } else if (!m_loadNotice.isEmpty() && m_c.lbl_messages->text() == m_loadNotice) {
            m_c.frame_messages->hide();
        }
        // Remembered so the next empty notice can tell whether the label still shows it.
        m_loadNotice = text;
    };
    // Built last, so that each controller its hooks reach already exists; like the training
    // controller, it works on `*m_plate`.
    m_browse = new BrowseController({m_c.List_project, m_c.List_subproject, m_c.cmd_dir,
                                     m_c.cmd_load, m_c.txt_filepj, m_c.txt_file, m_c.txt_ip1,
                                     m_c.txt_nfile, m_c.Picture1, m_c.cmd_prev, m_c.cmd_next,
                                     m_c.cmd_del, m_c.Timer_loadimg},
                                    *m_plate, m_services, m_life, std::move(browse), this);
}

void FrmTraining::buildMenus() {
    m_c.menuBar = new QMenuBar(this);
    m_c.menuBar->setObjectName("menuBar");
    m_c.mntools = makeMenu(m_c.menuBar, "mntools", QStringLiteral("Tools"));
    m_c.mn_reprocess =
        makeMenuItem(m_c.mntools, "mn_reprocess", QStringLiteral("Reprocess Routes"));
    m_c.mn_adv = makeMenu(m_c.mntools, "mn_adv", QStringLiteral("Advanced"));
    m_c.mnexport_xyimage = makeMenuItem(m_c.mn_adv, "mnexport_xyimage",
                                        QStringLiteral("Convert xy_image.bin to text"));
    m_c.mnexport_xyworm =
        makeMenuItem(m_c.mn_adv, "mnexport_xyworm", QStringLiteral("Convert xy_worms.bin to text"));
    m_c.mn_beta = makeMenu(m_c.mntools, "mn_beta", QStringLiteral("Beta test options"));
    // The trailing true makes the items checkable, which the code reads with isChecked.
    m_c.mn_singleanimal =
        makeMenuItem(m_c.mn_beta, "mn_singleanimal", QStringLiteral("Single animal"), true);
    m_c.mn_enable_microbeam =
        makeMenuItem(m_c.mn_beta, "mn_enable_microbeam", QStringLiteral("Microbeam Analysis"));
    m_c.mn_invariable =
        makeMenuItem(m_c.mn_beta, "mn_invariable", QStringLiteral("Round Shape Organism"), true);
    m_c.mn_detectbad =
        makeMenuItem(m_c.mn_beta, "mn_detectbad", QStringLiteral("Detect bad_images"));
    m_c.mn_backfilter =
        makeMenuItem(m_c.mn_beta, "mn_backfilter", QStringLiteral("background_filter"), true);
    m_c.mn_autoconnect =
        makeMenuItem(m_c.mn_beta, "mn_autoconnect", QStringLiteral("Autoconnect Wifi"), true);
    // Hidden at design, and nothing shows them: the beta menu offers the round shape only.
    for (QAction* hidden : {m_c.mn_singleanimal, m_c.mn_enable_microbeam, m_c.mn_detectbad,
                            m_c.mn_backfilter, m_c.mn_autoconnect})
        hidden->setVisible(false);
    // The Plot Options items are read by the replay and report controllers: ID marks, BMP sequence
    // and white background.
    m_c.nm_plotoptions = makeMenu(m_c.menuBar, "nm_plotoptions", QStringLiteral("Plot Options"));
    m_c.mn_idmark =
        makeMenuItem(m_c.nm_plotoptions, "mn_idmark", QStringLiteral("Enable ID-Marks"), true);
    m_c.chk_bmp = makeMenuItem(m_c.nm_plotoptions, "chk_bmp",
                               QStringLiteral("Enable BMP sequence  export"), true);
    m_c.chk_white = makeMenuItem(m_c.nm_plotoptions, "chk_white",
                                 QStringLiteral("Enable White background"), true);
    m_c.separador1 = m_c.nm_plotoptions->addSeparator();
    m_c.separador1->setObjectName("separador1");
    m_c.mn_zstack = makeMenuItem(m_c.nm_plotoptions, "mn_zstack", QStringLiteral("Export ZStack"));
    // The pop-up menu of the acquisition list; its bar entry is hidden.
    m_c.mn_joint_report = makeMenu(m_c.menuBar, "mn_joint_report", QStringLiteral("Joint_Report"));
    m_c.submn_joint_report =
        makeMenuItem(m_c.mn_joint_report, "submn_joint_report", QStringLiteral("Joint Report"));
    m_c.submn_full_joint_report = makeMenuItem(m_c.mn_joint_report, "submn_full_joint_report",
                                               QStringLiteral("Full Joint Report"));
    m_c.mnrepro = makeMenu(m_c.mn_joint_report, "mnrepro", QStringLiteral("Reprocess"));
    m_c.mn_masstrainingload =
        makeMenuItem(m_c.mnrepro, "mn_masstrainingload", QStringLiteral("Load Training to memory"));
    m_c.mn_masstrainingapply = makeMenuItem(m_c.mnrepro, "mn_masstrainingapply",
                                            QStringLiteral("Reprocess using Training..."));
    m_c.separador2 = m_c.mnrepro->addSeparator();
    m_c.separador2->setObjectName("separador2");
    m_c.mn_zseq = makeMenuItem(m_c.mnrepro, "mn_zseq", QStringLiteral("Export ZStack Sequence"));
    m_c.mn_about = makeMenu(m_c.menuBar, "mn_about", QStringLiteral("About"));
    m_c.mn_credits = makeMenuItem(m_c.mn_about, "mn_credits", QStringLiteral("Credits"));
}

void FrmTraining::buildPictures() {
    QWidget* c = m_client;
    m_c.Shape_device = makeShape(c, "Shape_device", QRect(59, 19, 461, 30));
    // Picture1 and Picture2 share one rectangle with a 1600 x 1200 drawing canvas. Picture2 stays
    // hidden and is given to the replay controller.
    m_c.Picture1 = makePicture(c, "Picture1", QSize(1600, 1200), QRect(59, 59, 568, 571));
    m_c.Picture2 = makePicture(c, "Picture2", QSize(1600, 1200), QRect(59, 59, 568, 571));
    m_c.Picture2->hide();
    m_c.Image1 = makeLabel(c, "Image1", QString(), QRect(59, 59, 568, 571));
    m_c.Image1->hide();
    m_c.Picture_progress =
        makePicture(c, "Picture_progress", QSize(640, 16), QRect(59, 641, 492, 27));
    // `txt_nfile` and `cmd_exportbmp` share a rectangle. FormLoad hides both, and
    // lblReprocessClick hides the export button again.
    m_c.txt_nfile = makeEdit(c, "txt_nfile", QStringLiteral("0"), QRect(551, 641, 77, 27));
    m_c.cmd_exportbmp =
        makeButton(c, "cmd_exportbmp", QStringLiteral("Export .BMP"), QRect(551, 641, 77, 27));
    m_c.cmd_prev = makeButton(c, "cmd_prev", QStringLiteral("<"), QRect(59, 672, 40, 24));
    m_c.cmd_next = makeButton(c, "cmd_next", QStringLiteral(">"), QRect(103, 672, 40, 24));
    m_c.cmd_del = makeButton(c, "cmd_del", QStringLiteral("Delete [0]"), QRect(150, 672, 90, 24));
    // As a child of Picture1, the light frame sits over the picture's top-left corner and moves
    // with it.
    m_c.frm_contrast = makeGroup(m_c.Picture1, "frm_contrast", QString(), QRect(0, 0, 214, 48));
    m_c.frm_contrast->setAutoFillBackground(true); // drawn over the picture
    QWidget* f = m_c.frm_contrast;
    m_c.Label_light = makeLabel(f, "Label_light", QStringLiteral("Light "), QRect(6, 16, 72, 24));
    m_c.cmd_light_less =
        makeButton(f, "cmd_light_less", QStringLiteral("-"), QRect(80, 14, 30, 28));
    m_c.cmd_light_more =
        makeButton(f, "cmd_light_more", QStringLiteral("+"), QRect(112, 14, 30, 28));
    m_c.cmd_light_auto =
        makeButton(f, "cmd_light_auto", QStringLiteral("Auto"), QRect(146, 14, 62, 28));
}

void FrmTraining::buildBrowser() {
    QWidget* c = m_client;
    // Creates the project and acquisition lists and their commands in `m_c`.
    makeBrowser(m_c, c);
    m_c.frame_messages =
        makeMessageFrame(c, QRect(135, 59, 384, 76), QRect(30, 12, 300, 24), &m_c.lbl_messages);
    // The STOP button sits inside the message frame, so it shows only while a message does.
    m_c.cmd_stopprocess = makeButton(m_c.frame_messages, "cmd_stopprocess", QStringLiteral("STOP"),
                                     QRect(330, 50, 54, 26));
}

void FrmTraining::buildResultsFrame() {
    QWidget* c = m_client;
    // Same rectangle as the set-up frame built later. lblBackClick shows this frame and hides the
    // set-up one, and lblReprocessClick does the reverse.
    m_c.Frame_plotter =
        makeGroup(c, "Frame_plotter", QStringLiteral("Results"), QRect(643, 59, 284, 571));
    QWidget* f = m_c.Frame_plotter;
    m_c.cmd_wormtrails =
        makeButton(f, "cmd_wormtrails", QStringLiteral("Plot Results"), QRect(14, 28, 256, 57));
    m_c.lbl_results =
        makeLabel(f, "lbl_results", QStringLiteral("Results"), QRect(28, 114, 71, 20));
    m_c.Shape_particles = makeShape(f, "Shape_particles", QRect(114, 103, 142, 46));
    m_c.label_particles = makeLabel(f, "label_particles", QStringLiteral("#Detected particles:"),
                                    QRect(121, 106, 77, 40));
    m_c.lbl_particle = makeLabel(f, "lbl_particle", QString(), QRect(199, 108, 57, 20));
    m_c.Label_speed = makeLabel(f, "Label_speed", QStringLiteral("Average Speed  [mm/s]"),
                                QRect(14, 157, 85, 46));
    m_c.lbl_speed = makeLabel(f, "lbl_speed", QString(), QRect(14, 200, 77, 20));
    m_c.Label_distance = makeLabel(
        f, "Label_distance", QStringLiteral("Travel Distance  [mm/part]"), QRect(99, 157, 85, 46));
    m_c.lbl_distance = makeLabel(f, "lbl_distance", QString(), QRect(99, 200, 77, 20));
    m_c.Label_rotation = makeLabel(f, "Label_rotation", QStringLiteral("Rotation Index (0-16)"),
                                   QRect(187, 157, 85, 46));
    m_c.lbl_turnings = makeLabel(f, "lbl_turnings", QString(), QRect(187, 200, 77, 20));
    for (QLabel* caption :
         {m_c.label_particles, m_c.Label_speed, m_c.Label_distance, m_c.Label_rotation})
        caption->setWordWrap(true);
    m_c.Picture3 = makePicture(f, "Picture3", QSize(400, 200), QRect(14, 257, 256, 171));
    m_c.Label_histo =
        makeLabel(f, "Label_histo", QStringLiteral("Speed Histogram"), QRect(14, 428, 142, 20));
    m_c.Frame_report =
        makeGroup(f, "Frame_report", QStringLiteral("Report"), QRect(14, 457, 256, 57));
    QWidget* r = m_c.Frame_report;
    m_c.Label_bin =
        makeLabel(r, "Label_bin", QStringLiteral("BIN_Size [min]"), QRect(13, 14, 51, 20));
    m_c.Label_bin->setWordWrap(true);
    // Editable, so a bin size other than the two listed can be typed; FormLoad fills the items.
    m_c.combo_bin = new QComboBox(r);
    m_c.combo_bin->setObjectName("combo_bin");
    m_c.combo_bin->setEditable(true);
    m_c.combo_bin->setGeometry(QRect(64, 14, 38, 24));
    m_c.Label_spacer =
        makeLabel(r, "Label_spacer", QStringLiteral("spacer"), QRect(102, 14, 38, 20));
    m_c.txt_spacer = makeEdit(r, "txt_spacer", QStringLiteral(";"), QRect(146, 14, 26, 22));
    m_c.cmd_report_calc =
        makeButton(r, "cmd_report_calc", QStringLiteral("Report..."), QRect(186, 11, 64, 34));
    m_c.lbl_backinit =
        makeClickable(f, "lbl_backinit", QStringLiteral("< Back"), QRect(28, 534, 114, 20));
    m_c.lbl_reprocess =
        makeClickable(f, "lbl_reprocess", QStringLiteral("ReProcess>"), QRect(142, 534, 114, 20));
    // Hidden at start: the window opens on the set-up frame.
    m_c.Frame_plotter->hide();
}

void FrmTraining::buildSetupFrame() {
    // Creates `frm_preview`, `frame_train`, `frame_limits`, `frame_setupmas`, the training boxes
    // and the acquisition options in `m_c`.
    makeSetupFrame(m_c, m_client, QRect(643, 59, 284, 571));
    QWidget* p = m_c.frm_preview;
    // Takes `frame_train`'s rectangle so that optAcqClick can swap the two frames in place.
    m_c.frame_micro = makeGroup(p, "frame_micro", QStringLiteral("Microbeam Results"),
                                m_c.frame_train->geometry());
    QWidget* m = m_c.frame_micro;
    m_c.Label4 = makeLabel(m, "Label4", QStringLiteral("Activity:"), QRect(14, 28, 71, 20));
    m_c.txt_activity = makeEdit(m, "txt_activity", QStringLiteral("0"), QRect(91, 25, 114, 24));
    m_c.Label5 = makeLabel(m, "Label5", QStringLiteral("#frames"), QRect(14, 64, 71, 20));
    m_c.txt_max = makeEdit(m, "txt_max", QStringLiteral("300"), QRect(91, 61, 114, 24));
    m_c.frame_micro->hide();
    m_c.cmd_reprocess =
        makeButton(p, "cmd_reprocess", QStringLiteral("Reprocess Images"), QRect(156, 500, 99, 57));
    m_c.label_frame =
        makeLabel(p, "label_frame", QStringLiteral("Frame: "), QRect(156, 542, 99, 20));
    // Raised above the controls just added, which as later siblings would otherwise be drawn over
    // it.
    m_c.frame_setupmas->raise();
}

void FrmTraining::buildTimers() {
    // Timeracq goes to the reprocess and replay controllers, Timer2 to the Microbeam run and
    // Timer_loadimg to the browser.
    m_c.Timeracq = makeTimer(this, "Timeracq", 100, true);
    m_c.Timer2 = makeTimer(this, "Timer2", 100, false);
    m_c.Timer_loadimg = makeTimer(this, "Timer_loadimg", 500, false);
}

void FrmTraining::connectHandlers() {
    // Mouse presses on a list arrive at its viewport, not at the list widget, so the filter is
    // installed there.
    m_c.List_subproject->viewport()->installEventFilter(this);
    connect(m_c.lbl_backinit, &ClickableLabel::clicked, this, &FrmTraining::lblBackInitClick);
    connect(m_c.lbl_reprocess, &ClickableLabel::clicked, this, &FrmTraining::lblReprocessClick);
    connect(m_c.lbl_back, &ClickableLabel::clicked, this, &FrmTraining::lblBackClick);
    // The label's double-click and the options' double-clicks are caught in eventFilter.
    m_c.lbl_ip->installEventFilter(this);
    connect(m_c.mn_singleanimal, &QAction::triggered, this, &FrmTraining::mnSingleAnimalClick);
    connect(m_c.mn_enable_microbeam, &QAction::triggered, this,
            &FrmTraining::mnEnableMicrobeamClick);
    connect(m_c.mn_credits, &QAction::triggered, this, &FrmTraining::mnCreditsClick);
    connect(m_c.cmd_mas, &QPushButton::clicked, this, &FrmTraining::cmdMasClick);
    for (int i = 0; i < 2; ++i) {
        connect(m_c.Opt_acq[i], &QRadioButton::clicked, this, [this, i] { optAcqClick(i); });
        m_c.Opt_acq[i]->installEventFilter(this);
    }
    connect(m_c.mn_autoconnect, &QAction::triggered, this, &FrmTraining::ToggleAutoconnect);
    // Runs on the window's thread; a message appears only when the check produced any text.
    connect(m_c.mn_detectbad, &QAction::triggered, this, [this] {
        const std::string report = results::ReportBadImages(AcquisitionFolder().toStdString());
        if (!report.empty())
            m_services.dialogs->message(QString::fromStdString(report));
    });
    // The exports read files of any size: the window answers while they run.
    connect(m_c.mnexport_xyimage, &QAction::triggered, this,
            [this] { exportCsv(&results::ExportImageDescriptorCsv); });
    connect(m_c.mnexport_xyworm, &QAction::triggered, this,
            [this] { exportCsv(&results::ExportWormPositionsCsv); });
    connect(m_c.submn_joint_report, &QAction::triggered, this,
            [this] { JointReport(results::kJointReportShort); });
    connect(m_c.submn_full_joint_report, &QAction::triggered, this,
            [this] { JointReport(results::kJointReportFull); });
    // Commands of this window that this version does not have yet say so when chosen.
    // The plate size is checked on every change as well as when the box is left.
    connect(m_c.txt_psize, &QLineEdit::textChanged, m_plate, &PlateController::txtPsizeLostFocus);
}

// ---- Load, unload and layout -------------------------------------------------------------

void FrmTraining::FormLoad() {
    HandlerGuard guard(m_life);
    // 0 while loading keeps the plate controller's second gate closed until the end of FormLoad.
    m_pageState = 0;
    m_browse->reset();
    m_singleAnimal = false;
    m_c.mn_singleanimal->setChecked(false);
    m_processing = false;
    m_c.Timeracq->stop();
    // Hides only the bar entry; the menu itself stays usable as the list's pop-up.
    m_c.mn_joint_report->menuAction()->setVisible(false);
    for (QWidget* w :
         {static_cast<QWidget*>(m_c.frm_contrast), static_cast<QWidget*>(m_c.frm_preview),
          static_cast<QWidget*>(m_c.Picture_progress), static_cast<QWidget*>(m_c.cmd_exportbmp),
          static_cast<QWidget*>(m_c.txt_nfile)})
        w->hide();
    m_reprocess->forgetTrainingSource();
    m_plate->setTargetCount(-1);
    m_browse->showStepping(false);
    // Loading may show a dialog, during which the window can close, hence the guard check.
    LoadTraining(m_services.programFolder);
    if (!guard.alive())
        return;
    // Brings the plate slider in line with the boxes just loaded.
    m_plate->syncSlider();
    m_c.combo_bin->clear();
    m_c.combo_bin->addItem(QStringLiteral("5"));
    m_c.combo_bin->addItem(QStringLiteral("1"));
    // Bin size 5 is chosen by default.
    m_c.combo_bin->setCurrentText(QStringLiteral("5"));
    m_c.frame_limits->setEnabled(false);
    m_c.frame_train->setEnabled(false);
    PictureBox* pic = m_c.Picture1;
    // Placed a fifth of the way across and halfway down the scale. Example: a scale of 0 to 1600
    // by 0 to 1200 starts the text at (320, 600).
    const double width = pic->scaleRight() - pic->scaleLeft();
    const double height = pic->scaleBottom() - pic->scaleTop();
    pic->printText(pic->scaleLeft() + width / 5.0, pic->scaleTop() + height / 2.0,
                   QStringLiteral("Select Project and Acquisition "), kBlack, 48);
    m_c.frm_preview->show();
    m_c.frame_limits->setEnabled(true);
    m_c.frame_train->setEnabled(true);
    // From here on the plate controller's page gate is open.
    m_pageState = 1;
}

void FrmTraining::LoadTraining(const QString& folder) {
    HandlerGuard guard(m_life);
    // Reads the folder's training, with the program folder given beside it.
    const device::TrainingLoad load =
        device::loadTrainingReanalysis(folder, m_services.programFolder);
    TrainingBoxesView boxes(m_client);
    boxes.apply(load);
    // Failed is an error. Defaults counts as loaded only if writing them to the program folder
    // succeeds, since WriteTrainingFile returns empty on success. Any other source is fine.
    bool ok = load.source != device::TrainingLoad::Source::Failed;
    if (load.source == device::TrainingLoad::Source::Defaults)
        ok = WriteTrainingFile(m_services.programFolder).isEmpty();
    // The error is not shown once the window has gone.
    if (!ok && guard.alive())
        m_services.dialogs->message(QStringLiteral("Error reading training.dat file"));
}

QString FrmTraining::WriteTrainingFile(const QString& folder) {
    // Writes what the boxes hold: an empty answer means the file was written, otherwise the answer
    // says what went wrong.
    return QString::fromStdString(TrainingBoxesView(m_client).write(folder, false));
}

void FrmTraining::FormUnload() {
    // A second unload does nothing, once the lifetime has ended.
    if (!m_life.alive())
        return;
    // A plot or replay under way stops at its next frame and touches nothing more.
    m_processing = false;
    // Ended before the timers and runs are stopped, so that their last callbacks find the guards
    // dead.
    m_life.end();
    m_c.Timer_loadimg->stop();
    m_c.Timer2->stop();
    m_microbeam->stopForClose();
    // A batch of this window ends with it, its whole process group.
    m_reprocess->stopBatch();
    hide();
    returnToStartWindow();
}

void FrmTraining::LayoutControls() {
    // The layout table places the controls, the two acquisition options among them.
    layOut(&windows::trainingLayout, m_c.Opt_acq);
}

bool FrmTraining::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the double-click, so neither the label nor a radio button sees it.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_c.lbl_ip) {
            lblIpDoubleClick();
            return true;
        }
        for (int i = 0; i < 2; ++i)
            if (watched == m_c.Opt_acq[i]) {
                ShowConnecting();
                return true;
            }
    } else if (event->type() == QEvent::MouseButtonPress &&
               watched == m_c.List_subproject->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            ShowAcquisitionMenu(mouse->button(), mouse->globalPosition().toPoint());
            return true;
        }
    }
    // Events not handled above follow the usual route.
    return QWidget::eventFilter(watched, event);
}

// ---- Shell handlers ----------------------------------------------------------------------

void FrmTraining::lblBackInitClick() {
    // Goes through the window's close path, as a close from the title bar does.
    close();
}

void FrmTraining::lblIpDoubleClick() {
    // `txt_filepj` is read as a name in the program folder, and only an existing folder is opened.
    const QString folder = programFile(m_c.txt_filepj->text());
    if (QFileInfo(folder).isDir())
        m_services.launcher->openPath(folder);
}

void FrmTraining::lblReprocessClick() {
    // Clearing the flag is the stop signal of the long operations; started processes go on.
    m_processing = false;
    // Leaves the results for the set-up frame, with frame stepping and the delete caption back.
    m_c.Frame_plotter->hide();
    m_c.frm_preview->show();
    m_browse->showStepping(true);
    m_browse->showDeleteCaption();
    m_c.cmd_exportbmp->hide();
}

void FrmTraining::lblBackClick() {
    // A replay or batch that polls the flag stops.
    m_processing = false;
    // Closes any pick list and puts the training commands back to their first captions before the
    // results frame shows.
    m_plate->setTargetCount(-1);
    m_c.cmd_detect->setText(QStringLiteral("TEST TRAINING"));
    m_c.cmd_clear->setText(QStringLiteral("New"));
    m_c.Frame_plotter->show();
    m_c.frm_preview->hide();
    m_browse->showStepping(false);
}

void FrmTraining::optAcqClick(int index) {
    // Option 1 shows the Microbeam frame; option 0 shows the training frame in the same place.
    m_c.frame_train->setVisible(index != 1);
    m_c.frame_micro->setVisible(index == 1);
    // Each choice reconnects and redraws the preview.
    ShowConnecting();
}

void FrmTraining::mnSingleAnimalClick() {
    // The action has already flipped its own check mark.
    m_singleAnimal = m_c.mn_singleanimal->isChecked();
}

void FrmTraining::mnEnableMicrobeamClick() {
    // Makes the Microbeam option appear; nothing here hides it again.
    m_c.Opt_acq[1]->show();
}

void FrmTraining::mnCreditsClick() {
    showAboutWindow();
}

void FrmTraining::cmdMasClick() {
    // Toggles the training-parameter frame on each press.
    m_c.frame_setupmas->setVisible(m_c.frame_setupmas->isHidden());
}

void FrmTraining::ToggleAutoconnect() {
    // The action has flipped its own check mark; switching off does nothing more.
    if (!m_c.mn_autoconnect->isChecked())
        return;
    HandlerGuard guard(m_life);
    // The field starts with the run controller's default network name.
    const QString network = m_services.dialogs->input(
        QStringLiteral("Network to connect:"), QStringLiteral("Autoconnect before cycle"),
        AcquisitionRunController::defaultNetworkName());
    // A cancelled or empty answer joins nothing, though the menu item stays checked.
    if (!guard.alive() || network.isEmpty())
        return;
    m_services.launcher->joinNetwork(network);
}

void FrmTraining::exportCsv(results::CsvExportResult (*exporter)(const std::string&)) {
    // The guard marks the export as running until its outcome is shown or dropped.
    auto guard = std::make_shared<HandlerGuard>(m_life, "ExportCsv");
    // The named guard is not entered while another CSV export holds it, so a second export is
    // refused with a message.
    if (!guard->entered()) {
        m_services.dialogs->message(
            QStringLiteral("A CSV export is running: let it end before starting another."));
        return;
    }
    // The folder is read on the window's thread before the work starts, so the exporter never
    // touches the controls.
    const std::string folder = AcquisitionFolder().toStdString();
    runBeside(
        this, [exporter, folder] { return exporter(folder); },
        [this, guard](const results::CsvExportResult& result) {
            // The shared guard lives until this callback, so the export counts as running until
            // its outcome is shown or dropped.
            if (guard->alive())
                showExport(result);
        });
}

void FrmTraining::showExport(const results::CsvExportResult& result) {
    // A Missing result shows nothing at all.
    if (result.status == results::CsvExportResult::Status::Missing)
        return;
    HandlerGuard guard(m_life);
    if (!result.frameCaption.empty())
        m_c.label_frame->setText(QString::fromStdString(result.frameCaption));
    m_services.dialogs->message(QString::fromStdString(result.message));
    // The written file is opened only for a Finished export, and only if the window outlived the
    // message.
    if (guard.alive() && result.status == results::CsvExportResult::Status::Finished)
        openWritten(m_services, QStringLiteral("Export"), QString::fromStdString(result.csvPath));
}

void FrmTraining::JointReport(int reportMode) {
    // The named guard keeps a second joint report from starting inside the first.
    HandlerGuard guard(m_life, "JointReport");
    if (!guard.entered())
        return;
    // The report loads each acquisition in turn: not under a command that works on one.
    if (m_reprocess->refuseWhileBusy(QStringLiteral("making a joint report")))
        return;
    results::JointReportRequest request;
    request.programFolder = m_services.programFolder.toStdString();
    request.projectName = ProjectName().toStdString();
    // The selected acquisitions are collected in list order.
    for (int i = 0; i < m_c.List_subproject->count(); ++i)
        if (m_c.List_subproject->item(i)->isSelected())
            request.selectedEntries.push_back(m_c.List_subproject->item(i)->text().toStdString());
    request.spacer = m_c.txt_spacer->text().toStdString();
    request.reportMode = reportMode;
    request.idMarks = m_c.mn_idmark->isChecked();
    // The report time comes from the clock service.
    request.now = results::reportTimeFrom(m_services.clock->now());
    // Each acquisition is loaded with its own training before its line, as the report reads its
    // rectangle and plate size from the boxes; the window is left on the last one, so that
    // boxes, folder and name always belong to one acquisition.
    const results::JointReportResult result =
        results::WriteJointReport(request, [this](const std::string& folder) {
            m_browse->enterAcquisition(QString::fromStdString(folder), true);
            return results::RectangleTexts{
                m_c.txt_x1->text().toStdString(), m_c.txt_x2->text().toStdString(),
                m_c.txt_y1->text().toStdString(), m_c.txt_y2->text().toStdString(),
                m_c.txt_psize->text().toStdString()};
        });
    // A report that never started shows nothing, and neither does a window that closed during it.
    if (!result.started || !guard.alive())
        return;
    if (!result.ok) {
        m_services.dialogs->message(QString::fromStdString(result.message));
        return;
    }
    m_services.dialogs->message(QString::fromStdString(result.summary));
    // Checked again, since the summary dialog may have let the window close.
    if (guard.alive())
        openWritten(m_services, QStringLiteral("Report"), QString::fromStdString(result.path));
}

void FrmTraining::setMessage(const QString& text) {
    showStatusNow(m_c.lbl_messages, text);
}

void FrmTraining::ShowConnecting() {
    HandlerGuard guard(m_life);
    // Any pick list closes before the device is contacted.
    m_plate->setTargetCount(-1);
    setMessage(QStringLiteral("Connecting"));
    m_c.frame_messages->show();
    m_c.frame_messages->raise();
    // The pause lets "Connecting" show. The guard is checked afterwards, since the window may have
    // closed meanwhile.
    m_services.clock->pause(300);
    if (!guard.alive())
        return;
    // The page gate opens before the preview is drawn.
    m_pageState = 1;
    // The preview goes through the plate controller, which draws it or reports why it could not.
    ShowPreview(m_c.txt_ip1->text());
    if (!guard.alive())
        return;
    // The set-up frames are enabled, and the message hidden, only after the preview attempt has
    // returned.
    m_c.frame_limits->setEnabled(true);
    m_c.frame_train->setEnabled(true);
    m_c.frame_messages->hide();
}

bool FrmTraining::ShowPreview(const QString&) {
    return m_plate->DrawPreviewOrSay();
}

void FrmTraining::ShowAcquisitionMenu(Qt::MouseButton button, const QPoint& at) {
    // Only a right-click while a project is open, with projectOpen equal to 1, brings up the menu.
    if (button != Qt::RightButton || ProjectOpen() != 1)
        return;
    const int selected = static_cast<int>(m_c.List_subproject->selectedItems().size());
    // Loading a training to memory needs exactly one selected acquisition.
    m_c.mn_masstrainingload->setEnabled(selected == 1);
    const TrainingSourceRef source = TrainingSource();
    // Applying needs a selection and a training source held. Example: source "plateA" and two rows
    // selected show "Apply Training: plateA".
    if (selected > 0 && !source.name.isEmpty()) {
        m_c.mn_masstrainingapply->setText(QStringLiteral("Apply Training: ") + source.name);
        m_c.mn_masstrainingapply->setVisible(true);
    } else {
        m_c.mn_masstrainingapply->setVisible(false);
    }
    // `at` is a global screen position, as the event filter passes it.
    m_c.mn_joint_report->popup(at);
}

} // namespace ui
