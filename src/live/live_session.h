#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/acquisition_link.h"
#include "acquisition/box_link.h"
#include "protocol/frame_queue.h"
#include "acquisition/sample_ring.h"
#include "live/link_watch.h"
#include "live/live_measurements.h"
#include "live/snapshot.h"
#include "live/subscription.h"
#include "live/stride_peaks.h"
#include "live/live_acquisition.h"
#include "live/sweep_trigger.h"
#include "live/trigger_settings.h"
#include "platform/device_catalog.h"
#include "record/record.h"
#include "record/recorder.h"
#include "settings/settings.h"

namespace tramilo {

// The live acquisition without its window: the link and its readers, the live
// loop, the triggered sweeps, the recording, the link's health and the
// reconnection of a box that was pulled out. The window shows what this holds
// and hands it the user's commands; time comes from the caller, so that what
// happens after 5 s, 60 s or a silence of a second can be seen without waiting.
//
// Used on one thread (the window's); only the readers and the recorder run
// threads of their own, reached through the link's queues and atomics.
class LiveSession {
public:
    using Clock = std::chrono::steady_clock;
    // The calendar's time, which names a recording's file.
    using WallClock = std::chrono::system_clock;

    // How long a connection may take to deliver its first sample: an Arduino
    // resets when its port opens and needs a good two seconds to talk again.
    static constexpr std::chrono::milliseconds kFirstSampleWait{5000};
    // The link's health, the box's return and the recording's figures are
    // looked at this often.
    static constexpr std::chrono::milliseconds kWatchPeriod{250};
    // An unplugged box is waited for this long, then left to the user.
    static constexpr std::chrono::milliseconds kReplugWait{60000};
    // "Boîtier rebranché" holds this long before the usual status comes back.
    static constexpr std::chrono::milliseconds kRepluggedNotice{4000};
    // Frames between the reader and a recording's file: over two minutes of a
    // box at its usual rate (2 MB), for a disk that stalls.
    static constexpr std::size_t kRecordingQueueFrames = std::size_t{1} << 18;
    // Frames between the reader and the trigger, looked at on every tick: 32 s
    // of the box, for a window kept busy elsewhere.
    static constexpr std::size_t kTriggerQueueFrames = std::size_t{1} << 16;
    // The same for peak detection.
    static constexpr std::size_t kPeakQueueFrames = std::size_t{1} << 16;

    enum class State {
        NotConfigured,   // no link chosen, or the last connection failed
        Configured,      // a link is chosen, nothing open
        Connecting,      // the reader is open; its first sample sets t = 0
        Running,         // acquiring and drawing
        Paused,          // the reader throws its input away; the chart stays
        Held,            // a single sweep is complete and stays on show, paused
        Lost,            // the server closed, or an unplugged box was given up on
        AwaitingReturn,  // a serial box was pulled out; it is looked for
        Reconnecting,    // the box is back and opened; its first sample is awaited
    };

    // What the status says instead of the link's configuration, while the
    // link is not as it should be or has just come back.
    enum class Notice { None, Silent, Unplugged, Replugged, ClosedByServer, NetworkTimeLimit };

    // Why a connection the user asked for did not open.
    enum class Failure { None, Open, NoFirstSample };

    // What happened to the recording, for the line under its figures.
    enum class RecordingNote {
        None,
        AwaitingBox,       // the box was pulled out; the file waits for it
        Resumed,           // the box came back after awaySeconds
        NetworkTimeLimit,  // ended by the 120 s of a network acquisition
        ClosedByServer,
        BoxNotBack,
        LinkNotFollowed,   // the box came back, but its frames cannot reach the file
    };

    struct RecordingEnd {
        std::string path;
        record::Recorder::Progress figures;
        RecordingNote why = RecordingNote::None;
        std::int64_t awaySeconds = 0;  // with why == Resumed, when that was the last thing that happened
        // Not one sample reached the disk: the empty file was removed.
        bool discarded = false;
    };

    enum class RecordingStart { Started, NotConnected, FileNotCreated, NotStarted };

    // The link as the window shows it, which follows from the session's state
    // and the kind of link chosen: configured or not, connected, paused.
    struct LinkStatus {
        LinkState state = LinkState::NotConfigured;
        SourceKind kind = SourceKind::Serial;
        bool paused = true;  // no acquisition running: paused, or not connected
    };

    // What a tick or a command changed, for the window to show.
    struct Changes {
        bool status = false;     // state, notice or seconds of silence: status, lamp, buttons
        bool points = false;     // the history took points; newest() is the last of them
        bool sweeps = false;     // the triggered sweep on show, or its state, changed
        bool showNow = false;    // the point that ends an acquisition: draw it before anything else
        bool connected = false;  // a connection asked for by the user is made (both channels shown again)
        Failure failure = Failure::None;
        bool recording = false;  // the recording's figures or its note moved
        std::optional<RecordingEnd> recordingEnded;

        Changes& operator|=(const Changes& other);
    };

    // The device catalog tells a replugged box by its serial number.
    explicit LiveSession(std::shared_ptr<DeviceCatalog> catalog = systemDeviceCatalog());
    // The same over another link than the real readers' (a test's script).
    LiveSession(std::unique_ptr<BoxLink> link, std::shared_ptr<DeviceCatalog> catalog);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // The records the link reads its endpoints from and the live loop converts
    // with. The window and the parameters dialog edit them in place; after a
    // change of the channels, call channelsChanged().
    SettingsSet settings;

    // Read-only: only the session moves the link between its states.
    const LinkStatus& link() const { return linkStatus_; }
    const BoxLink& boxLink() const { return *link_; }
    State state() const { return state_; }
    Notice notice() const { return notice_; }
    int silentSeconds() const { return silentSeconds_; }
    bool connected() const { return linkStatus_.state == LinkState::Connected; }
    bool paused() const { return linkStatus_.paused; }
    // A link is open and its first sample awaited (also a box that came back).
    bool connecting() const { return state_ == State::Connecting || state_ == State::Reconnecting; }
    bool waitingForReturn() const { return state_ == State::AwaitingReturn; }
    // Connected but taking nothing in (paused, or holding a single sweep):
    // what is on show stays, to be looked at closer.
    bool standingStill() const { return state_ == State::Paused || state_ == State::Held; }
    // The live loop wants its tick every few milliseconds: a link is open or
    // opening. Otherwise only an awaited box is looked for, every kWatchPeriod.
    bool needsFastTick() const;
    // Why the last serial open failed, for the message of a failed connection.
    const SerialOpenError& serialOpenError() const { return link_->serialOpenError(); }

    // --- commands ---------------------------------------------------------

    // The settings were (re)loaded: the history takes the display's resolution.
    void settingsLoaded();
    // The source dialogs saved a link / were left without one.
    Changes configure(const ChosenLink& chosen);
    Changes forgetLink();
    // "Connecter" on a configured link: opens it and waits for its first sample.
    Changes connect(Clock::time_point now);
    // Closes the link, whatever it was doing; a lost link is forgotten.
    Changes disconnect(Clock::time_point now);
    // "Connecter": closes a connected link, else opens the one configured.
    Changes connectOrDisconnect(Clock::time_point now);
    // "Start": pause or resume.
    Changes toggleRun(Clock::time_point now);
    // "One": one 4 s sweep from a pause (around the next event when triggered).
    Changes single(Clock::time_point now);
    // "RAZ": the next sample becomes t = 0.
    Changes reset(Clock::time_point now);
    // The user has taken things in hand: an unplugged box is no longer waited for.
    Changes stopWaitingForReturn();
    // A new display resolution (samples per point), in force at once while connected.
    void setResolution(int resolution);
    // The channels' settings changed: the sweeps take the new gain and range.
    // True when a running triggered chart must be redrawn in the new unit.
    bool channelsChanged();

    // A new trigger setting. False when the trigger cannot follow the link
    // (no place left among its subscribers): the mode is then back to None.
    bool setTrigger(const TriggerSettings& trigger);
    const TriggerSettings& trigger() const { return trigger_; }
    bool triggerOn() const { return trigger_.mode != TriggerMode::None; }
    // Where the level stands on the chart: the level, or the edge of the
    // source channel's range that it lies beyond, where the user sees it and
    // can drag it back.
    double shownTriggerLevel() const;
    // The level lies beyond its channel's range: no sweep can start on it.
    bool triggerLevelOutOfRange() const { return shownTriggerLevel() != trigger_.level; }
    const SweepTrigger& sweeps() const { return *sweeps_; }

    // Peak detection: each point of the history carries the band of every
    // frame it stands for. False when it cannot follow the link (no place
    // left among its subscribers): it is then off.
    bool setPeakDetection(bool on);
    bool peakDetection() const { return peakFeed_.active(); }

    // The automatic measurements, over every frame of what the chart shows.
    // False when they cannot follow the link (no place left among its
    // subscribers): they are then off. Turned on, they start empty.
    bool setMeasurements(bool on);
    bool measurementsOn() const { return measurements_->feed().active(); }
    // Takes the frames that came and measures again when a quarter of a
    // second has gone by (the sweep on show when the trigger is on); frozen
    // while paused. True when the values changed.
    bool updateMeasurements(Clock::time_point now);
    void resetMeasurementStatistics() { measurements_->resetStatistics(); }
    const LiveMeasurements& measurements() const { return *measurements_; }

    // Every frame of the link into a new file of `folder` (the working folder
    // when empty), named after `now`, converted with the channels as they are now.
    RecordingStart startRecording(WallClock::time_point now, const std::filesystem::path& folder = {});
    Changes stopRecording();
    bool recording() const { return recorder_ != nullptr; }
    // "Save Current": the reader throws its input away while the ring is
    // copied and looked at, then the acquisition runs again, even when it was
    // paused before.
    Changes holdForSaveCurrent(Clock::time_point now);
    Changes resumeAfterSaveCurrent(Clock::time_point now);
    // The file being written, with an error number when it could not be made.
    const std::string& recordingPath() const { return recordingPath_; }
    int recordingErrorNumber() const { return recordingErrorNumber_; }
    std::optional<record::Recorder::Progress> recordingProgress() const;
    RecordingNote recordingNote() const { return recordingNote_; }
    std::int64_t recordingAwaySeconds() const { return awaySeconds_; }

    // --- the live loop ----------------------------------------------------

    // Takes what the link brought since the last tick, and watches the link.
    Changes tick(Clock::time_point now);

    const DisplayHistory& history() const { return live_.history(); }
    double timeOrigin() const { return live_.timeOrigin(); }
    const BoxClock& clock() const { return live_.clock(); }
    const LiveTick& newest() const { return newest_; }
    int queuedBytes();
    int bufferFill() const;

    // --- what the processing window takes -----------------------------------

    // The whole ring as it is now; false when nothing is connected.
    bool copyRing(SampleRing::Snapshot& dest);
    // A box time stamp on the live loop's unwrapped scale.
    std::int64_t unwrap(std::uint32_t timeUs) const { return live_.clock().microsecondsNear(timeUs); }
    std::int64_t originUs() const;
    // The triggered sweep on show, once whole.
    std::optional<Record> shownSweep() const;
    // What "Save Current" looks at: the sweep on show when triggered and whole,
    // else the last 4 s of the ring, else a capture of zeros.
    Record snapshot(const SnapshotProgress& progress = {});

private:
    // The one move between states: the state, the link's status that follows
    // from it, and the notice (kept only while it still holds).
    void enter(State state, Notice notice, Changes& changes);
    Notice settledNotice(Notice notice) const;
    Changes beginConnecting(Clock::time_point now, State connecting, Notice notice);
    void connectingTick(Clock::time_point now, Changes& changes);
    void connectionFailed(Failure why, Changes& changes);
    // Before the reader goes: the recording ends with the last frame it gave.
    void closeLink();
    void pause();
    void resume();
    void armTrigger(bool single);
    void startTriggerForConnection();
    void drainTrigger(Changes& changes);
    void liveTick(Clock::time_point now, Changes& changes);
    void watch(Clock::time_point now, Changes& changes);
    void checkHealth(Clock::time_point now, Changes& changes);
    void closeLostLink(Clock::time_point now, Changes& changes);
    void lookForReturnedBox(Clock::time_point now, Changes& changes);
    void endAtNetworkLimit(Changes& changes);
    void endRecording(RecordingNote why, Changes& changes);
    void resumeRecording(Clock::time_point now, Changes& changes);

    std::shared_ptr<DeviceCatalog> catalog_;
    std::unique_ptr<BoxLink> link_;
    LiveAcquisition live_;
    State state_ = State::NotConfigured;
    Notice notice_ = Notice::None;
    SourceKind kind_ = SourceKind::Serial;  // the link chosen
    LinkStatus linkStatus_;
    int silentSeconds_ = 0;
    LiveTick newest_;

    Clock::time_point connectingSince_{};
    // "RAZ" or "One": the next sample is t = 0, and nothing is drawn before it.
    bool originPending_ = false;
    Clock::time_point originAskedAt_{};
    Clock::time_point lastWatch_{};
    Clock::time_point noticeSince_{};

    LinkWatch linkWatch_;
    SerialDeviceIdentity connectedDevice_;
    Clock::time_point returnWaitSince_{};
    bool resumePaused_ = false;  // how the acquisition stood when the box went

    // The recording is a subscriber of the link: the reader hands it every
    // frame whether the display runs, pauses or is looked at elsewhere. An
    // unplugged box takes the stream with it, not the recording: the queue
    // waits detached for the box, and the time away becomes a gap of lost frames.
    Subscription recordingFeed_;
    std::unique_ptr<record::Recorder> recorder_;
    std::string recordingPath_;
    int recordingErrorNumber_ = 0;
    bool recordingAwaitsBox_ = false;
    Clock::time_point recordingLeftAt_{};
    RecordingNote recordingNote_ = RecordingNote::None;
    std::int64_t awaySeconds_ = 0;

    TriggerSettings trigger_;
    std::unique_ptr<SweepTrigger> sweeps_ = std::make_unique<SweepTrigger>();
    Subscription triggerFeed_;
    // Frames taken out of a queue, the trigger's or the peaks', a batch at a time.
    std::array<RawSample, 512> queueBatch_{};

    Subscription peakFeed_;
    std::unique_ptr<StridePeaks> peaks_ = std::make_unique<StridePeaks>();

    std::unique_ptr<LiveMeasurements> measurements_ = std::make_unique<LiveMeasurements>();
};

}  // namespace tramilo
