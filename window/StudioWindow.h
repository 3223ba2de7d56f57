#pragma once
// The one main window: owner of every piece of live state (both scene lists,
// the scenes on air, the sources, the audio input, the outputs, the
// translation engine, the settings and every control) for the life of the
// program. Everything here runs on the GUI thread; the only other threads are
// the media framework's streaming threads (inside Media, AudioCapture and
// Output) and the teardown tasks in `retiring`, which touch nothing but the
// object they destroy.
//
// This header is the index of the window: its definition is spread over the
// files of window/, one per concern, and each banner section below names its
// file and holds that concern's state as well as its methods. Widget pointers
// are owned by the widget tree (children of the window) unless a note says
// otherwise.
#include "ai/CaptionLag.h"
#include "ai/CueFile.h"
#include "ai/Translation.h"
#include "base/AudioBlock.h"
#include "base/comparesEqual.h"
#include "bible/Ref.h"
#include "i18n/Text.h"
#include "log/Log.h"
#include "media/GstRef.h"
#include "media/Retire.h"
#include "output/Destination.h"
#include "output/HallFeed.h"
#include "output/OutputBacklog.h"
#include "output/SharedEncoding.h"
#include "phone/CaptionServer.h"
#include "project/ProjectFile.h"
#include "scene/Compositor.h"
#include "scene/SceneDef.h"
#include "ui/Dialogs.h"
#include "ui/MinuteTally.h"
#include "window/FramePriority.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSize>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include <gst/gst.h>

class AudioCapture;
class Canvas;
class LevelMeter;
class QSlider;
class QSpinBox;
class Picture;
class Media;
class QCloseEvent;
class QTabWidget;
class QListWidget;
namespace bible {
class Api;
}

class StudioWindow : public QMainWindow {
public:
    // =====================================================================
    // MARK: lifetime
    // Declared first, so destroyed last: every other member may use them
    // while it is torn down. The destructor stops `timer` first, then drops
    // devices, scenes and sources (their last Media references go to
    // `retiring`), then waits for every task in `retiring`; only then are the
    // outputs and the rest destroyed, in reverse order of this file.
    // =====================================================================
    QSettings settings{"Brenmoor", "OrvessaStudio"};
    // The precise 5 ms timer that calls tick().
    QTimer timer;
    // Teardown tasks (std::async) of retired sources, captures and outputs.
    std::vector<std::future<void>> retiring;
    // Monotonic clock in µs; tests replace it to drive frame pacing.
    std::function<qint64()> monotonicClock = [] { return qint64(g_get_monotonic_time()); };
    // Wall clock in ms since the epoch (caption expiry); replaceable by tests.
    std::function<qint64()> wallClock;

    // =====================================================================
    // MARK: construction and shared services — window/StudioWindow.cpp
    // =====================================================================
    StudioWindow();
    ~StudioWindow() override;

    // Status line plus a "UI: " log line; `text` is already translated.
    void notify(const QString& text);
    // Every push button of the window: minimum height 36, width of its hint.
    static QPushButton* button(const QString& text);
    // Connects `b` to `f`, run through guarded().
    template <class F> void action(QPushButton* b, F f) {
        QObject::connect(b, &QPushButton::clicked, this, [this, f] { guarded(f); });
    }
    // Runs an operator's command: a std::exception leaving `f` goes to the
    // status line and a warning box titled "Sorvanta", both translated.
    template <class F> void guarded(F f) {
        try {
            f();
        } catch (const std::exception& error) {
            reportFailure(error.what());
        }
    }
    void reportFailure(const char* message);
    static QString logPath() { return orvessa::logPath(); }
    static void logLine(const QString& text) { orvessa::logLine(text); }
    // Every file, text, colour and message dialog the window opens; tests
    // replace its members to answer at once.
    Dialogs dialogs;
    QTabWidget* tabs = nullptr;
    QLabel* status = nullptr;

private:
    void buildHeader(class QVBoxLayout* root);
    void buildTabs(class QVBoxLayout* root);

public:
    // =====================================================================
    // MARK: the main tick — window/tick.cpp
    // =====================================================================
    void tick();
    void pollSources();
    void watchCamera(qint64 now);
    void collectRetired();
    void composeFrame(qint64 frameTime, qint64 now);
    // The frame's pictures in the order they matter when time is short:
    // the stream Program and the outputs, the hall screens, Preview.
    void composePictures(qint64 frameTime, qint64 now, FramePriority::Choice choice);
    void showPictures(FramePriority::Choice choice);
    void logDiagnostics();
    qint64 startTime = 0;   // monotonic µs of the first frame; output time 0
    qint64 nextFrame = 0;   // monotonic µs the next frame is due
    qint64 lastReopen = 0;  // the camera watchdog's last reopen
    // The watchdog's reopen under way (built on its own task) and the
    // camera index and format it was started for. GUI thread.
    std::future<std::shared_ptr<Media>> cameraReopen;
    std::pair<int, QSize> reopenFor;
    void takeReopenedCamera();
    void retireCameraReopen();
    bool cameraLogged = false;
    int lastDiagFrame = 0;
    FramePriority priority;    // what a late frame leaves out
    qint64 lastFrameWork = 0;  // monotonic µs the previous frame's pictures and outputs took
    // What the outputs' backlog leaves out of this frame (OutputBacklog),
    // read from the running outputs before they are fed.
    FramePriority::Choice noteOutputsBacklog();
    OutputBacklog backlog;  // GUI thread: the screens that give way to the outputs

    // =====================================================================
    // MARK: source picture sizes — window/source_sizes.cpp
    // Live sources deliver their pictures already scaled, in their own
    // pipelines, to the largest size any scene draws them at.
    // =====================================================================
    // Asks every live source for that size; once per composed frame.
    void sizeSources();

    // =====================================================================
    // MARK: composition and Program control — window/program_control.cpp
    // =====================================================================
    QImage compose(SceneDef scene, const QString& title, bool band, int width, int height, bool hall, bool preview);
    // The same into a picture kept from frame to frame (no 8 MB allocation
    // per frame); the scene is only read, captions go into the compositor's copy.
    void composeInto(QImage& target, const SceneDef& scene, const QString& title, bool band, QSize size, bool hall,
                     bool preview);
    SceneDef* scene();
    void take();
    void offAir();
    void chooseProgram(int program);
    void spaceTake();
    bool restartFileVideos();
    // Puts `with` in `program`'s place. The copy it replaces may hold a
    // source's last reference (a file video restarted for the take), so its
    // sources go to the workers first: stopping a pipeline can block.
    void replaceProgram(SceneDef& program, SceneDef with);
    void startFade();
    SceneDef defaultScene(int program) const;
    static std::shared_ptr<orvessa::Frame> decodeImage(const QString& path);
    SceneDef streamProgram;
    SceneDef hallProgram;
    QString programTitle;
    bool programBand = false;
    double fade = 1.0;
    QImage fadeFrom;
    qint64 fadeStart = 0;
    bool fadeEnabled = true;
    Compositor compositor;  // render caches for the three pictures of a frame
    // The three pictures of the latest frame, reused from frame to frame.
    QImage previewImage;
    QImage programImage;
    QImage hallImage;
    Canvas* canvas = nullptr;
    Picture* programMonitor = nullptr;
    Picture* hallMonitor = nullptr;
    QLineEdit* titleEdit = nullptr;
    QCheckBox* bandCheck = nullptr;
    QCheckBox* fadeBox = nullptr;
    QPushButton* takeButton = nullptr;
    QPushButton* offAirButton = nullptr;
    QPushButton* editStreamButton = nullptr;
    QPushButton* editHallButton = nullptr;

private:
    void buildMonitors(class QVBoxLayout* root);
    void buildProgramControls(class QVBoxLayout* root);

public:
    // =====================================================================
    // MARK: closing — window/closing.cpp
    // One routine for every way the studio ends: the operator's close (with
    // its questions), a termination signal and the end of the desktop
    // session (without them). Outputs stop first, the recording finishing
    // its file; then an open project with changes is settled; then the
    // studio is saved, the hall screens hidden and the event loop ended.
    // =====================================================================
    void closeEvent(QCloseEvent* event) override;
    // The routine; false when the window stays open (an answer "No" or
    // "Cancelar"). Does nothing while it already runs.
    bool closeStudio();
    // A signal or the session's end: `reason` goes to the log and the studio
    // closes as if every question were answered "close", the changes of an
    // open project kept in the autosave. A close waiting for an answer goes
    // on without it.
    void closeWithoutQuestions(const QString& reason);
    // The desktop session's end (commitDataRequest) and the event loop's
    // (aboutToQuit) close without questions.
    void watchSessionEnd();
    // The recording finishes its file (up to 5 s), every destination stops.
    void stopOutputs();
    bool closing = false;    // closeStudio() runs
    bool askOnClose = true;  // false while a close goes without questions

    // =====================================================================
    // MARK: hall screens and monitors — window/hall_screens.cpp
    // =====================================================================
    void toggleHallWindow();
    void fillScreenBox();
    void screenRemoved();
    const QSize hallSize{1920, 1080};
    Picture* hallWindow = nullptr;  // top-level, owned here (no parent)
    QComboBox* screenBox = nullptr;
    QPushButton* hallButton = nullptr;

    // =====================================================================
    // MARK: the hall Program for other rooms — window/hall_feed.cpp
    // "Enviar Pantallas de sala a otras salas": an SRT listener on the
    // operator's port carrying the hall picture and the program audio. Built
    // on `hallFeedStart`'s task, taken by the tick, retired on a teardown
    // task; fed by feedOutputs. GUI thread.
    // =====================================================================
    QWidget* buildHallFeedControls();
    void startHallFeed();
    void buildHallFeed(const QString& passphrase);
    void refuseHallFeed(const QString& text);
    void showHallFeedState(const QString& text);
    void takeStartedHallFeed();
    void stopHallFeed();
    void feedHallFeed(qint64 frameTime, const std::vector<float>& audio);
    std::unique_ptr<HallFeed> hallFeed;
    std::future<std::unique_ptr<HallFeed>> hallFeedStart;
    bool hallFeedAwaitingKey = false;  // the key store is asked for the passphrase
    QCheckBox* hallFeedCheck = nullptr;
    QSpinBox* hallFeedPort = nullptr;
    QLineEdit* hallFeedPassphrase = nullptr;  // masked; emptied once kept in the store
    QCheckBox* hallFeedForced = nullptr;
    QLabel* hallFeedAddress = nullptr;  // the address to open, or the feed's state
    QLabel* hallFeedFigure = nullptr;   // receivers and the feed's CPU
    qint64 hallFeedSampleUs = 0;        // monotonic µs of the last CPU sample
    double hallFeedSampleSeconds = 0;   // the feed threads' CPU seconds then

    // =====================================================================
    // MARK: window size and placement — window/window_fit.cpp
    // =====================================================================
    // Shrinkable monitors, scrolling tab pages, and the size, position and
    // maximised state of the last close (setting "window_geometry").
    void fitScreen();
    void rememberPlacement();

    // =====================================================================
    // MARK: format switch — window/format_switch.cpp
    // =====================================================================
    void switchFormat(int index);
    QSize format{1920, 1080};
    QComboBox* formatBox = nullptr;

    // =====================================================================
    // MARK: interface language — window/language_switch.cpp
    // =====================================================================
    void switchLanguage(int index);
    QComboBox* languageBox = nullptr;

    // =====================================================================
    // MARK: credits and donation — window/about.cpp
    // =====================================================================
    void about();
    void openDonationPage();
    QPushButton* creditsButton = nullptr;
    QPushButton* donationButton = nullptr;

    // =====================================================================
    // MARK: first-run wizard — window/onboarding.cpp
    // =====================================================================
    // Builds and runs the wizard; the constructor schedules it (zero-time
    // single shot) while "onboarding_complete" is false.
    void onboarding();

    // =====================================================================
    // MARK: sources, devices and the Audio tab — window/sources_tab.cpp
    // =====================================================================
    void refreshDevices();
    void connectSources();
    bool connectCamera();
    bool connectAudio();
    // The capture's block handler (inside the tick): feeds `inputAudio`.
    void takeInputBlock(const orvessa::AudioBlock& block);
    std::shared_ptr<Media> openMedia(const QString& url);
    void addVideoLayer(const QString& url);
    void addScreenLayer();
    void chooseVideoFile();
    void askNetworkSource();
    QWidget* buildAudioTab();
    // Hands a retired source (shared_ptr<Media>) or capture (unique_ptr<
    // AudioCapture>) to a worker thread that drops it: stopping a pipeline
    // can block, so it never happens on the GUI thread.
    template <class P> void retireMedia(P source) {
        if (source) retiring.push_back(retireSource(std::move(source)));
    }
    void pollAudioInput();
    std::shared_ptr<Media> camera;
    int cameraIndex = -2;
    std::unique_ptr<AudioCapture> capture;
    std::vector<orvessa::GstRef<GstDevice>> videoDevices;  // camera list entries 1..n
    std::vector<orvessa::GstRef<GstDevice>> audioDevices;  // audio list entries 2..n
    orvessa::AudioState audioState;
    std::deque<float> inputAudio;  // processed input, interleaved stereo 48 kHz, at most one second
    QComboBox* cameraBox = nullptr;
    QComboBox* audioBox = nullptr;
    QPushButton* refreshDevicesButton = nullptr;
    QPushButton* connectSourcesButton = nullptr;
    QPushButton* loadImageButton = nullptr;
    QPushButton* loadVideoButton = nullptr;
    QPushButton* networkSourceButton = nullptr;
    QSlider* gainSlider = nullptr;
    QPushButton* muteButton = nullptr;
    QLabel* gainLabel = nullptr;  // the gain slider's value, "100 % · 0.0 dB"
    LevelMeter* inputMeter = nullptr;
    LevelMeter* outputMeter = nullptr;
    QSlider* originalLevel = nullptr;  // original audio in outputs, percent
    QSlider* voiceLevel = nullptr;     // translated voice in outputs, percent

private:
    QWidget* buildSourcesTab();

public:
    // =====================================================================
    // MARK: program audio and outputs — window/outputs_tab.cpp
    // =====================================================================
    void feedOutputs(qint64 frameTime);
    // The first visible, sounding video layer on the stream Program, if any.
    std::deque<float>* soundingVideo();
    void destination(unsigned long long index);
    void startDestination(Destination& d);
    void awaitKey(unsigned long long index);
    void stopDestination(Destination& d);
    void startSelected();
    void stopStreams();
    void toggleRecording();
    void saveKeys();
    void retire(std::unique_ptr<Output> output);
    void lockFormat();
    // Closing: end of stream on the recording, then up to 5 s for its file.
    void finishRecording();
    QWidget* buildOutputTab();
    // Start, stop and record, kept in the header so that they are on screen
    // whichever tab is open.
    void addOutputControls(class QHBoxLayout* row);
    // Whether the recording or any destination has an output.
    bool outputsExist() const;
    // The conversion and the stream encoder the recording and every
    // destination share (held weakly: they go with the last output using them).
    SharedEncoding encoding;
    Destination destinations[Destination::count];
    std::unique_ptr<Output> recording;
    // How the recordings this window starts ask for the free space of their
    // folder; tests replace it.
    DiskWatch::Query diskSpace = DiskWatch::storageFreeSpace;
    QPushButton* recordButton = nullptr;
    // A recording whose file is being opened on its own task, and its path;
    // the tick takes it into `recording` (GUI thread).
    std::future<std::unique_ptr<Output>> recordingOpen;
    QString recordingOpenPath;
    void takeOpenedRecording(qint64 now);
    void retireRecordingOpen();

    // =====================================================================
    // MARK: output summaries — window/output_summary.cpp
    // Under the destinations of "Transmitir y grabar": the summary of every
    // output that stopped, one line each, logged as it comes and shown
    // until the operator closes them ("Cerrar resúmenes").
    // =====================================================================
    QWidget* buildOutputSummaries();
    void showOutputSummary(const OutputSummary& summary);
    QWidget* summaryBox = nullptr;  // hidden while there is nothing to show
    QLabel* summaryText = nullptr;

    // =====================================================================
    // MARK: live status bar — window/status_bar.cpp
    // Along the bottom of the window: the status line's messages at the
    // left; at the right, for the recording and each running destination,
    // its elapsed time, bitrate and dropped pictures, then the pictures the
    // tick missed in the last minute and the process's CPU use. Refreshed by
    // the tick every `barPeriodUs`. A status message is cleared by
    // `statusExpiry` after `statusTimeoutMs` unless a newer one replaced it.
    // =====================================================================
    void buildStatusBar();
    // Called by every tick with the monotonic µs.
    void refreshStatusBar(qint64 now);
    void showOutputFigure(QLabel* label, const QString& name, Output* output, qint64 now);
    // The frames the pacing dropped at `now` (a restart after lateness).
    void noteMissedFrames(qint64 now, qint64 missed);
    quint64 missedLastMinute(qint64 now);
    // The pictures a frame kept from the frame before (FramePriority, OutputBacklog).
    void noteKeptPictures(qint64 now, FramePriority::Choice choice);
    void showKeptFigure(qint64 now);
    void showBacklogFigure();
    QLabel* recordingFigure = nullptr;
    QLabel* destinationFigures[Destination::count] = {};
    QLabel* tickFigure = nullptr;
    QLabel* cpuFigure = nullptr;
    QLabel* keptFigure = nullptr;     // shown while a frame kept Preview or the hall picture
    QLabel* backlogFigure = nullptr;  // shown while the outputs' backlog reduces Preview or the hall
    MinuteTally missedFrames;         // frames the pacing dropped
    MinuteTally previewKept;          // frames that kept the last Preview picture
    MinuteTally hallKept;             // frames that kept the last hall picture
    qint64 barRefreshedAt = 0;
    QTimer statusExpiry;          // single shot, restarted by every message
    int statusTimeoutMs = 15000;  // tests shorten it
    qint64 cpuSampleUs = 0;       // monotonic µs of the last CPU sample
    double cpuSampleSeconds = 0;  // process CPU seconds at that sample
    static constexpr qint64 barPeriodUs = 500000;

    // =====================================================================
    // MARK: stream keys — window/stream_keys.cpp
    // =====================================================================
    // Each key field shows "guardada" as its placeholder while the store
    // holds a key for it, never the key; "Guardar claves" stores only the
    // rows the operator typed in since the last save.
    void watchStreamKeys();
    void showKeyStored(Destination& d, bool stored);
    bool keyEdited[Destination::count] = {};
    // While the key worker stores the typed keys: the button says so and
    // takes no second press.
    QPushButton* saveKeysButton = nullptr;
    bool savingKeys = false;
    // Per destination: a start waits for its key from the store; Stop
    // clears it, so a late key starts nothing.
    bool awaitingKey[Destination::count] = {};

    // =====================================================================
    // MARK: project files — window/project_actions.cpp
    // =====================================================================
    void project(bool save);
    void saveProject();
    // Ctrl+S: the open project saved where it is, without a dialog; a new
    // one asks for its file as "Guardar proyecto" does.
    void quickSave();
    // Saving without the dialog.
    void saveProjectTo(QString path);
    void openProject();
    // Opening without the dialog (the dialog's choice, or a test's file).
    void loadProject(const QString& path);
    // The project as it would be saved now.
    ProjectFile currentProject() const;
    // Applies a read project: sources opened, old ones retired, both
    // Programs off air. Returns the layers that could not be opened.
    QStringList applyProject(ProjectFile file);
    QString projectPath;  // last saved or opened project
    QPushButton* openProjectButton = nullptr;
    QPushButton* saveProjectButton = nullptr;

    // =====================================================================
    // MARK: studio autosave — window/autosave.cpp
    // The whole studio (both scene lists, current scenes, format, band,
    // gain, the destinations' servers, the audio choice, the open project)
    // goes to "studio.json" in the data folder, atomically, within
    // `autosaveMs` of every change and on closing; start-up restores it with
    // both Programs off air.
    // =====================================================================
    void startAutosave();
    // Writes the state when it differs from the last one written, after
    // the write under way on the worker (closing, and tests).
    void autosaveNow();
    // The timer's round: the same write on a worker thread; nothing while
    // one is under way (the next round tries again).
    void autosaveInBackground();
    // Takes the worker's result (waiting for it with `wait`); false while
    // it is still under way.
    bool collectAutosave(bool wait);
    void noteAutosave(bool written, const QByteArray& state);
    // Writes `bytes` to the path atomically; true when complete. Tests
    // replace it (before a round, on the GUI thread); a round runs a copy.
    std::function<bool(const QString& path, const QByteArray& bytes)> stateWriter;
    // Start-up: the saved state back, Programs off air. False without one.
    bool restoreStudio();
    QJsonObject studioState() const;
    static QString studioStatePath();
    // Closing: an open project with unsaved changes asks Save / Discard /
    // Cancel. Keep: nothing to ask, or saved; Discard: the next start gets
    // the project as last saved or opened; Cancel: the window stays open.
    enum class ProjectChoice { Keep, Discard, Cancel };
    ProjectChoice settleProject();
    // Writes `state` now when it differs from the last one written.
    void writeStateNow(const QJsonObject& state);
    // The closing write after "Descartar": the studio as it is, with the
    // project as last saved or opened (read from its file when this run
    // does not hold it).
    void autosaveSavedProject();
    bool projectUnsaved() const;
    // Marks the project as it is now as the saved one.
    void markProjectSaved();
    QTimer autosaveTimer;
    int autosaveMs = 2000;  // SORVANTA_AUTOSAVE_MS shortens it for tests
    QByteArray savedState;  // last state written, compact JSON
    struct {
        std::future<bool> done;  // the worker's write, invalid when none is under way
        QByteArray state;        // what it writes
    } autosaveWrite;
    QByteArray projectBaseline;  // hash of the project when saved or opened
    QJsonObject projectSaved;    // the project when saved or opened; empty when not known

    // =====================================================================
    // MARK: undo of scene editing — window/undo.cpp
    // Every edit of the scene lists becomes one step of `undoStack`: the
    // lists before and after (copies share pictures). Edits are found by
    // comparing with `undoShadow` after each editing command.
    // =====================================================================
    struct SceneSnapshot {
        std::vector<SceneDef> lists[2];  // every layer's `media` empty: the history runs no source
        int current[2] = {0, 0};
        // The source of each layer of `lists`, in order, noted without
        // keeping it alive; a deleted one has expired here.
        std::vector<std::weak_ptr<Media>> sources;
    };
    // Sources opened again by one restore, by the note they replace.
    using ReopenedSources = std::vector<std::pair<std::weak_ptr<Media>, std::shared_ptr<Media>>>;
    void startUndo();
    // Pushes one step when the lists differ from `undoShadow`; steps of the
    // same control on the same layer merge.
    void recordEdit();
    void restoreSnapshot(const SceneSnapshot& snapshot);
    std::shared_ptr<Media> restoredSource(const Layer& layer, const std::weak_ptr<Media>& had, ReopenedSources& opened);
    // Forgets the history (project opened, format switched).
    void resetUndo();
    SceneSnapshot snapshot() const;
    static QByteArray snapshotKey(const SceneSnapshot& snapshot);
    // Drops the sources of layers leaving the scenes; a last reference is retired.
    void releaseLayers(std::vector<SceneDef>& list);
    // A restarted or reopened source: the history refers to the new one, so
    // an undo shows it rather than opening the old one again.
    void swapSourceInHistory(const std::weak_ptr<Media>& old, const std::shared_ptr<Media>& fresh);
    static void swapSource(SceneSnapshot& snapshot, const std::weak_ptr<Media>& old,
                           const std::shared_ptr<Media>& fresh);
    QUndoStack undoStack;
    SceneSnapshot undoShadow;
    QByteArray undoShadowKey;

    // =====================================================================
    // MARK: reconnection of network sources — window/source_reconnect.cpp
    // A network source that stops after it sent pictures is opened again
    // with the outputs' backoff; a file keeps its end.
    // =====================================================================
    struct SourceRetry {
        int attempt = 0;           // attempts scheduled so far
        qint64 downSinceUs = 0;    // when it stopped (the tick clock)
        qint64 nextAttemptUs = 0;  // 0: none scheduled
        bool gaveUp = false;       // down for longer than the attempts go on
        bool neverSent = false;    // failed before its first picture (refused, unreachable)
        QString reason;            // the last failure, as the operator reads it
    };
    void reconnectSources(qint64 now);
    void watchNetworkSource(const Layer& layer, qint64 now);
    bool scheduleRetry(const Layer& layer, SourceRetry& retry, qint64 now);
    void replaceSource(const std::shared_ptr<Media>& old, const std::shared_ptr<Media>& fresh);
    // By the stopped source, or by the attempt that replaced it until it sends.
    std::map<const Media*, SourceRetry> sourceRetries;

    // =====================================================================
    // MARK: keyboard shortcuts — window/shortcuts.cpp
    // =====================================================================
    void addShortcuts();
    // Ctrl+1..9: scene `index` of the edited Program.
    void chooseSceneByKey(int index);
    // Ctrl+Enter: a take with a cut, whatever the fade box says.
    void cutTake();
    // Delete, unless a text field has the key.
    void deleteKey();

    // =====================================================================
    // MARK: scene and source editing — window/scene_tab.cpp
    // =====================================================================
    void buildSceneTab(QTabWidget* tabs);
    void refreshSceneList();
    void refreshLayerList();
    // The canvas's selection in the Preview scene, or null.
    Layer* selectedLayer();
    // Appends to the Preview scene (front-most) and selects it.
    void addLayer(Layer layer);
    // Throws "Imagen inválida o demasiado grande" and adds nothing.
    void addImageLayer(const QString& path);
    // The picture file dialog ("Imagen"); empty when cancelled.
    QString chooseImagePath();
    void newScene();
    void renameScene();
    void duplicateScene();
    void deleteScene();
    void chooseScene(int index);
    // One step toward the front (+1) or the back (-1).
    void moveLayer(int step);
    void deleteLayer();
    void addSubtitleLayer();
    class QMenu* buildAddSourceMenu();
    // Output size of the Program being edited.
    QSize editedSize() const;
    // The two scene lists (0 the stream Program, 1 the hall screens), the
    // scene chosen in each, and the Program Preview edits.
    std::vector<SceneDef> scenes[2];
    int current[2] = {0, 0};
    int editing = 0;
    QComboBox* sceneBox = nullptr;
    class QListWidget* sourceList = nullptr;  // front-most layer on the first row
    QLineEdit* quickRefEdit = nullptr;
    QPushButton* showVerseButton = nullptr;
    QPushButton* newSceneButton = nullptr;
    QPushButton* renameSceneButton = nullptr;
    QPushButton* duplicateSceneButton = nullptr;
    QPushButton* deleteSceneButton = nullptr;
    QPushButton* addSourceButton = nullptr;
    QPushButton* raiseLayerButton = nullptr;
    QPushButton* lowerLayerButton = nullptr;
    QPushButton* deleteLayerButton = nullptr;

    // =====================================================================
    // MARK: files dropped on Preview — window/drop_files.cpp
    // =====================================================================
    // Pictures and videos become layers centred where they were dropped
    // (`at` normalized), in order; other files are named on the status line.
    void dropFiles(const QList<QUrl>& urls, QPointF at);

    // =====================================================================
    // MARK: source properties — window/properties_panel.cpp
    // =====================================================================
    void refreshProps();
    void buildPropsForm(Layer& layer, class QFormLayout* form);
    void addCommonRows(Layer& layer, class QFormLayout* form);
    void addTextRows(Layer& layer, class QFormLayout* form);
    void addVerseRows(Layer& layer, class QFormLayout* form);
    void addKindRows(Layer& layer, class QFormLayout* form);
    QWidget* positionRow(const Layer& layer);
    QWidget* alignmentGrid();
    // "■" in the colour of the selected layer's `field`; opens the colour dialog.
    QPushButton* colorButton(const Layer& layer, QColor Layer::*field, bool alpha);
    void writePositionBoxes(const QRectF& rect);
    // Box 0..3 (X, Y, W, H) was changed by the operator.
    void editPosition(int box);
    void alignLayer(int column, int row);
    void fitLayer();
    void changeImage();
    void restartVideo();
    QWidget* propsPanel = nullptr;  // inside the scroll area; holds one form
    QWidget* propsForm = nullptr;   // the form built for `propsLayer`
    // Which layer the form was built for; compared by pointer and kind so
    // canvas drags only refresh the position boxes.
    bool propsBuilt = false;
    Layer* propsLayer = nullptr;
    Layer::Kind propsKind = Layer::Camera;
    // X, Y, W, H in percent; null while the form has none.
    class QDoubleSpinBox* positionBoxes[4] = {};
    // The rows a verse lookup changes, null while the form has none.
    QLineEdit* propsName = nullptr;
    QLineEdit* propsCite = nullptr;
    QLabel* propsBible = nullptr;
    class QPlainTextEdit* propsText = nullptr;
    // Writes `layer`'s name, reference and text into the form shown when it
    // is that verse's form; false (and nothing written) otherwise. Cheaper
    // than building the form again, which fills a font list.
    bool rewriteVerseForm(const Layer& layer);

    // =====================================================================
    // MARK: verse lookup and the Bible group — window/verse_lookup.cpp
    // =====================================================================
    // "es", "en", "api" or "other:<language>" for the Bible choice and the
    // translation language.
    QString verseLanguage();
    // Fills layer `index` of the Preview scene from the built-in Bible, then
    // asks API.Bible or the AI service when the choice wants it; throws the
    // Spanish message when the reference cannot be shown.
    void lookupVerse(int index, const QString& text);
    // Enter in the quick field or "Mostrar versículo": a reference goes to
    // the front-most verse layer (a new one when there is none); words
    // without a number are searched in the built-in Bible.
    void quickReference();
    // What typing `text` into the quick field and pressing Enter does with a
    // reference: the front-most verse layer, or a new one, selected.
    void showReference(const QString& text);
    // Enter in "Cita" or "Buscar versículo".
    void propertiesReference(const QString& text);
    // "Buscar Biblias en español".
    void findBibles();
    // Lists the Spanish Bibles `key` opens (throws when it is empty).
    void askBibles(const QString& key);
    // Lists the verses holding `words` in `list` (up to 50, words in bold)
    // with a line in `line` when none does; a newer search of the same list
    // wins over an older one still running.
    void searchVerseWords(const QString& words, QListWidget* list, QLabel* line);
    // Each final heard text of the captions: the references said in it join
    // the heard buttons (newest first, at most five).
    void noteHeardText(const QString& text);
    void refreshHeardBars();
    // The translation language as the captions would use it ("English" by
    // default).
    QString translationTarget() const;
    QWidget* buildBibleGroup();
    // A row of buttons for the heard references; kept in step by refreshHeardBars.
    QWidget* buildHeardBar();
    // The match list and its line under the quick field (hidden until used).
    QWidget* buildQuickMatches();
    // Beside the quick field, the Bible that will answer the next reference,
    // as a choice: the built-in Bibles, API.Bible when configured, the
    // automatic translation when the translation language needs it. A choice
    // made there is the Bible choice ("bible_choice") from then on.
    QComboBox* buildQuickBible();
    void refreshQuickBible();
    void chooseQuickBible(int index);
    QComboBox* quickBibleBox = nullptr;
    static bible::Api* newBibleApi(QObject* parent);
    // The API.Bible client; a child of the window, so its open replies never
    // call back into a window that is gone.
    bible::Api* bibleApi = newBibleApi(this);
    QComboBox* bibleBox = nullptr;
    QLineEdit* bibleKeyEdit = nullptr;
    QComboBox* apiBibleBox = nullptr;
    QPushButton* findBiblesButton = nullptr;
    QLineEdit* verseSearchEdit = nullptr;
    QListWidget* verseMatchList = nullptr;
    QLabel* verseSearchLine = nullptr;
    QListWidget* quickMatchList = nullptr;
    QLabel* quickSearchLine = nullptr;
    // The references heard lately, newest first.
    QList<bible::Ref> heardRefs;
    std::vector<QWidget*> heardBars;  // children of the scene tab and of the Bible group
    // Raised per search of each list; a reply of an older one is dropped.
    int verseSearchSerial = 0;
    int quickSearchSerial = 0;

    // =====================================================================
    // MARK: captions and translation controls — window/translation_tab.cpp
    // =====================================================================
    // The caption separator chosen in the translation controls: " ", "\n" or "\n\n".
    QString captionSeparator() const;
    QWidget* buildTranslationTab();
    // Appends one caption phrase, dropping the oldest ones until the text
    // fits the hall screens' subtitle box (a single phrase always stays).
    void addCaption(const QString& text);
    // The engine's four callbacks, installed by buildTranslationTab().
    void installTranslationCallbacks();
    void translationStatus(const QString& text);
    void showHeard(const QString& text);
    void takeVoice(const QByteArray& bytes);
    // The start/pause button; throws the three refusals.
    void startOrPause();
    // Starts the engine with the key in the field (filled from the store).
    void beginTranslation();
    void restartTranslation();
    // F1 ("Spanish") and F2 ("English"); never throws.
    void chooseDirection(const QString& lang);
    // The key test: one small request, its reply on the status line.
    void testKey();
    // Sends the test request with `key` (throws when it is empty).
    void sendKeyTest(const QString& key);
    // Key tests still waiting are dropped without calling back (destruction).
    void stopKeyTests();
    // Empties the phrases on screen and their text (lastCaptionAt stays).
    void clearCaptions();
    // Called by the tick once the frame's Programs are composed: captions
    // released since the last frame have now appeared (lag readout, cues).
    void captionsComposed(qint64 frameTime);
    void showCaptionLag();
    // The bilingual transcript beside a recording at `recordingPath`.
    void openTranscript(const QString& recordingPath);
    void closeTranscript();
    // ms of the recording's own time at monotonic µs `t`.
    qint64 transcriptTime(qint64 t) const;
    QStringList captionLines;  // the caption phrases on screen, oldest first
    QString captionText;       // captionLines joined with the separator
    qint64 lastCaptionAt = 0;  // wall ms of the newest caption; 0 before the first
    QString sourceLanguage;
    std::deque<float> voice;  // synthetic voice waiting to be mixed, stereo 48 kHz
    // Translation controls whose focus the Space take respects.
    QLineEdit* keyEdit = nullptr;
    QCheckBox* showCaptionsBox = nullptr;
    QCheckBox* storeKeyBox = nullptr;
    QComboBox* targetBox = nullptr;
    QCheckBox* voiceBox = nullptr;
    QPushButton* startButton = nullptr;
    QLabel* aiStatusLabel = nullptr;
    QLabel* captionLagLabel = nullptr;            // beside aiStatusLabel
    QPushButton* spanishScreensButton = nullptr;  // preaching in English (F1)
    QPushButton* englishScreensButton = nullptr;  // preaching in Spanish (F2)
    QLabel* heardLabel = nullptr;
    QPushButton* clearCaptionsButton = nullptr;
    QCheckBox* liveModeBox = nullptr;
    QComboBox* separatorBox = nullptr;
    QPushButton* testKeyButton = nullptr;
    // The page's grid: rows 0-7 hold the translation controls; the verse
    // lookup's group goes into row 8 and the phones' group into row 9,
    // spanning the 4 columns.
    class QGridLayout* translationGrid = nullptr;
    // The key test's transfer timeout.
    int keyTestTimeoutMs = 15000;
    // Captions the engine released since the last composed frame, with the
    // wall ms (engine clock) their phrase was cut; 0 when not known.
    struct ReleasedCaption {
        QString text;
        qint64 phraseEnd = 0;
    };
    std::vector<ReleasedCaption> released;
    qint64 releasedPhraseEnd = 0;  // set by the engine just before each caption
    CaptionLag captionLag;
    // The transcript files of the running recording (closed when none runs)
    // and the monotonic µs the recording started.
    CueFile captionCues;
    CueFile heardCues;
    qint64 transcriptStart = 0;

    // =====================================================================
    // MARK: captions on the phones in the hall — window/phone_captions.cpp
    // =====================================================================
    // The group in the translation page ("Subtítulos en teléfonos").
    QWidget* buildPhoneGroup();
    // Starts, moves or stops the server as the controls say; a failure
    // unticks the box and says why on the status line.
    void applyPhoneCaptions();
    // The running server goes to a worker to close (its threads are joined).
    void stopPhoneCaptions();
    // The page's address, "" while off.
    QString phoneUrl() const;
    void showPhoneAddress();
    void showPhoneCount();
    // Each released caption (in the translation's language) and each final
    // heard text (the original speech), for the phones.
    void phoneCaption(const QString& text);
    void phoneHeard(const QString& text);
    // Up to two more caption languages for the phones only ("phone_languages"),
    // handed to the engine as its extra targets; their captions go to the
    // phones and to a transcript file of their own, never to the hall screens.
    QStringList phoneLanguages() const;
    void phoneExtraCaption(const QString& language, const QString& text);
    void openPhoneTranscripts(const QString& stem);
    void closePhoneTranscripts(qint64 at);
    QComboBox* phoneLanguageBoxes[2] = {};
    std::map<QString, CueFile> phoneCues;  // by language, while a recording's transcript is open
    // The QR code and the address in the hall screens' corner for
    // phoneCornerMs from now (on, when the option is ticked and the server
    // runs), or off.
    void showPhoneCorner(bool on);
    // This machine's IPv4 addresses that are up, each with a label naming its
    // interface, and the loopback last.
    static QList<QPair<QString, QString>> phoneAddresses();
    QCheckBox* phoneBox = nullptr;
    QSpinBox* phonePortBox = nullptr;
    QComboBox* phoneAddressBox = nullptr;
    QLabel* phoneAddressLabel = nullptr;
    QLabel* phoneCountLabel = nullptr;
    QLabel* phoneQrLabel = nullptr;
    QCheckBox* phoneCornerBox = nullptr;
    QTimer phoneCountTimer;   // refreshes phoneCountLabel while serving
    QTimer phoneCornerTimer;  // takes the corner off the hall screens
    int phoneCornerMs = 5 * 60 * 1000;
    // The server while on (null while off), the address and port it was
    // asked for, and the closing of the previous one (its port is free once
    // that is ready; waited for by its own destructor at the latest).
    std::unique_ptr<CaptionServer> phoneServer;
    CaptionServer::Settings phoneServed;
    std::future<void> phoneRetired;

    // The engine, declared last: destroyed first, while every control its
    // callbacks touch still exists.
    Translation translation{this};
};
