#pragma once
// The one main window: owner of every piece of live state (both scene lists,
// the scenes on air, the sources, the audio input, the outputs, the
// translation engine, the settings and every control) for the life of the
// program. Everything here runs on the GUI thread; the only other threads are
// the media framework's streaming threads (inside Media, AudioCapture and
// Output) and the teardown tasks in `retiring`, which touch nothing but the
// object they destroy.
//
// The definition is spread over the folders of the concerns it serves; each
// section below names the file that implements it.
#include "base/comparesEqual.h"
#include "i18n/Text.h"
#include "log/Log.h"
#include "base/AudioBlock.h"
#include "media/GstRef.h"
#include "media/Retire.h"
#include "output/Destination.h"
#include "scene/Compositor.h"
#include "scene/SceneDef.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSize>
#include <QTimer>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <gst/gst.h>

class AudioCapture;
class Canvas;
class QProgressBar;
class QSlider;
class Picture;
class Media;
class QCloseEvent;
class QTabWidget;

class StudioWindow : public QMainWindow {
public:
    // ---- construction, closing, shared services: window/StudioWindow.cpp ----
    StudioWindow();
    ~StudioWindow() override;
    void closeEvent(QCloseEvent* event) override;

    // Status line plus a "UI: " log line; `text` is already translated.
    void notify(const QString& text);
    // Every push button of the window: minimum height 36, width of its hint.
    static QPushButton* button(const QString& text);
    // Connects `b` to `f`; a std::exception leaving `f` goes to the status
    // line and a warning box titled "Sorvanta", both translated.
    template <class F> void action(QPushButton* b, F f) {
        QObject::connect(b, &QPushButton::clicked, this, [this, f] {
            try {
                f();
            } catch (const std::exception& error) {
                notify(T(error.what()));
                QMessageBox::warning(this, T("Sorvanta"), T(error.what()), QMessageBox::Ok);
            }
        });
    }
    // Whether the recording or any destination has an output.
    bool outputsExist() const;

    // ---- hall screens and monitors: window/hall_screens.cpp ----
    void toggleHallWindow();
    void fillScreenBox();
    void screenRemoved();

    // ---- format switch: window/format_switch.cpp ----
    void switchFormat(int index);

    // ---- interface language: i18n/language_switch.cpp ----
    void switchLanguage(int index);

    // ---- credits and donation: ui/about.cpp ----
    void about();
    void openDonationPage();

    // ---- the log: log/Log.cpp ----
    static QString logPath() { return orvessa::logPath(); }
    static void logLine(const QString& text) { orvessa::logLine(text); }

    // ---- the main tick: window/tick.cpp ----
    void tick();
    void pollSources();
    void watchCamera(qint64 now);
    void collectRetired();
    void composeFrame(qint64 frameTime, qint64 now);
    void logDiagnostics();
    // Monotonic clock in µs; tests replace it to drive frame pacing.
    std::function<qint64()> monotonicClock = [] { return qint64(g_get_monotonic_time()); };
    // Wall clock in ms since the epoch (caption expiry); replaceable by tests.
    std::function<qint64()> wallClock;

    // ---- sources and devices: media/devices.cpp ----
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
    void meter(QProgressBar* bar, int value);
    QWidget* buildAudioTab();
    // Hands a retired source (shared_ptr<Media>) or capture (unique_ptr<
    // AudioCapture>) to a worker thread that drops it: stopping a pipeline
    // can block, so it never happens on the GUI thread.
    template <class P> void retireMedia(P source) {
        if (source) retiring.push_back(retireSource(std::move(source)));
    }
    void pollAudioInput();

    // ---- program audio and outputs: output/destinations.cpp ----
    void feedOutputs(qint64 frameTime);
    // The first visible, sounding video layer on the stream Program, if any.
    std::deque<float>* soundingVideo();
    void destination(unsigned long long index);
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

    // ---- project files: project/project_actions.cpp ----
    void project(bool save);
    void saveProject();
    void openProject();
    // Opening without the dialog (the dialog's choice, or a test's file).
    void loadProject(const QString& path);
    QString projectPath;  // last saved or opened project

    // ---- scene and source editing: ui/scene_tab.cpp ----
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

    // ---- source properties: ui/properties.cpp ----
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

    // ---- composition and Program control: scene/compose.cpp ----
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
    void startFade();
    SceneDef defaultScene(int program) const;
    static std::shared_ptr<orvessa::Frame> decodeImage(const QString& path);
    // The caption separator chosen in the translation controls: " ", "\n" or "\n\n".
    QString captionSeparator() const;

    // ---- window state (values per the member table) ----
    QSize format{1920, 1080};
    std::vector<SceneDef> scenes[2];
    int current[2] = {0, 0};
    int editing = 0;
    SceneDef streamProgram;
    SceneDef hallProgram;
    QString programTitle;
    bool programBand = false;
    const QSize hallSize{1920, 1080};
    std::shared_ptr<Media> camera;
    int cameraIndex = -2;
    qint64 lastReopen = 0;
    std::unique_ptr<AudioCapture> capture;
    std::vector<orvessa::GstRef<GstDevice>> videoDevices;  // camera list entries 1..n
    std::vector<orvessa::GstRef<GstDevice>> audioDevices;  // audio list entries 2..n
    Destination destinations[Destination::count];
    std::unique_ptr<Output> recording;
    std::vector<std::future<void>> retiring;
    orvessa::AudioState audioState;
    std::deque<float> inputAudio;  // processed input, interleaved stereo 48 kHz, at most one second
    std::deque<float> voice;       // synthetic voice waiting to be mixed
    QString captionText;
    QStringList captionLines;
    qint64 lastCaptionAt = 0;
    QString sourceLanguage;
    QTimer timer;
    qint64 startTime = 0;
    qint64 nextFrame = 0;
    bool cameraLogged = false;
    int lastDiagFrame = 0;
    double fade = 1.0;
    QImage fadeFrom;
    qint64 fadeStart = 0;
    bool fadeEnabled = true;
    QSettings settings{"Brenmoor", "OrvessaStudio"};
    Compositor compositor;  // render caches for the three pictures of a frame
    // The three pictures of the latest frame, reused from frame to frame.
    QImage previewImage;
    QImage programImage;
    QImage hallImage;

    // ---- widgets other concerns use by name ----
    Canvas* canvas = nullptr;
    Picture* programMonitor = nullptr;
    Picture* hallMonitor = nullptr;
    Picture* hallWindow = nullptr;  // top-level, owned here (no parent)
    QTabWidget* tabs = nullptr;
    QComboBox* languageBox = nullptr;
    QComboBox* sceneBox = nullptr;
    QLineEdit* titleEdit = nullptr;
    QCheckBox* bandCheck = nullptr;
    QCheckBox* fadeBox = nullptr;
    QPushButton* takeButton = nullptr;
    QPushButton* offAirButton = nullptr;
    QPushButton* editStreamButton = nullptr;
    QPushButton* editHallButton = nullptr;
    QPushButton* hallButton = nullptr;
    QComboBox* formatBox = nullptr;
    QComboBox* screenBox = nullptr;
    QComboBox* cameraBox = nullptr;
    QComboBox* audioBox = nullptr;
    QLabel* status = nullptr;
    QPushButton* openProjectButton = nullptr;
    QPushButton* saveProjectButton = nullptr;
    QPushButton* creditsButton = nullptr;
    QPushButton* donationButton = nullptr;
    QPushButton* refreshDevicesButton = nullptr;
    QPushButton* connectSourcesButton = nullptr;
    QPushButton* loadImageButton = nullptr;
    QPushButton* loadVideoButton = nullptr;
    QPushButton* networkSourceButton = nullptr;
    QPushButton* recordButton = nullptr;
    // Audio tab.
    QSlider* gainSlider = nullptr;
    QPushButton* muteButton = nullptr;
    QProgressBar* inputMeter = nullptr;
    QProgressBar* outputMeter = nullptr;
    QSlider* originalLevel = nullptr;  // original audio in outputs, percent
    QSlider* voiceLevel = nullptr;     // translated voice in outputs, percent
    // Translation controls whose focus the Space take respects.
    QLineEdit* keyEdit = nullptr;
    QCheckBox* showCaptionsBox = nullptr;

private:
    void buildHeader(class QVBoxLayout* root);
    void buildMonitors(class QVBoxLayout* root);
    void buildProgramControls(class QVBoxLayout* root);
    void buildTabs(class QVBoxLayout* root);
    QWidget* buildSourcesTab();
};
