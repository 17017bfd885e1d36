#include "live/live_session.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "live/queue_drain.h"
#include "live/sweep_queue_feed.h"
#include "record/record_index.h"
#include "record/record_writer.h"
#include "record/recording_file.h"
#include "live/snapshot.h"

namespace tramilo {

LiveSession::Changes& LiveSession::Changes::operator|=(const Changes& other)
{
    status = status || other.status;
    points = points || other.points;
    sweeps = sweeps || other.sweeps;
    showNow = showNow || other.showNow;
    connected = connected || other.connected;
    if (other.failure != Failure::None) failure = other.failure;
    recording = recording || other.recording;
    if (other.recordingEnded) recordingEnded = other.recordingEnded;
    return *this;
}

LiveSession::LiveSession(std::shared_ptr<DeviceCatalog> catalog)
    : LiveSession(std::make_unique<AcquisitionLink>(settings.link), std::move(catalog))
{
}

LiveSession::LiveSession(std::unique_ptr<BoxLink> link, std::shared_ptr<DeviceCatalog> catalog)
    : catalog_(std::move(catalog)), link_(std::move(link))
{
    settingsLoaded();
}

LiveSession::~LiveSession()
{
    // The file is completed even when nobody is left to be told of an error.
    if (recorder_) {
        recordingFeed_.cancel();
        recorder_->stop();
    }
    triggerFeed_.cancel();
    peakFeed_.cancel();
    measurements_->feed().cancel();
}

void LiveSession::settingsLoaded()
{
    live_.beginConnection(settings.display.resolution);
    sweeps_->configure(trigger_, settings.channel1, settings.channel2);
    measurements_->setChannels(settings.channel1, settings.channel2);
}

void LiveSession::enter(State state, Notice notice, Changes& changes)
{
    state_ = state;
    switch (state) {
    case State::NotConfigured:
        linkStatus_.state = LinkState::NotConfigured;
        break;
    case State::Running:
    case State::Paused:
    case State::Held:
        linkStatus_.state = LinkState::Connected;
        break;
    case State::Configured:
    case State::Connecting:
    case State::Reconnecting:
    case State::Lost:
    case State::AwaitingReturn:
        linkStatus_.state = LinkState::Configured;
        break;
    }
    linkStatus_.kind = kind_;
    // A link that is not connected is always paused.
    linkStatus_.paused = state != State::Running;
    notice_ = settledNotice(notice);
    changes.status = true;
}

LiveSession::Notice LiveSession::settledNotice(Notice notice) const
{
    // A notice about a connection holds while it is open and acquiring; one
    // about a lost link, until another opens.
    const bool open = connected();
    switch (notice) {
    case Notice::Silent:
        if (!open || paused()) return Notice::None;
        break;
    case Notice::Replugged:
        if (!open) return Notice::None;
        break;
    case Notice::Unplugged:
    case Notice::ClosedByServer:
    case Notice::NetworkTimeLimit:
        if (open) return Notice::None;
        break;
    case Notice::None:
        break;
    }
    return notice;
}

bool LiveSession::needsFastTick() const
{
    switch (state_) {
    case State::Connecting:
    case State::Reconnecting:
    case State::Running:
    case State::Paused:
    case State::Held:
        return true;
    case State::NotConfigured:
    case State::Configured:
    case State::Lost:
    case State::AwaitingReturn:
        return false;
    }
    return false;
}

// --- configuring and connecting ---------------------------------------------

LiveSession::Changes LiveSession::configure(const ChosenLink& chosen)
{
    Changes changes;
    if (connected() || connecting()) return changes;
    changes |= stopWaitingForReturn();
    settings.link = chosen.endpoints;
    kind_ = chosen.kind;
    enter(State::Configured, Notice::None, changes);
    return changes;
}

LiveSession::Changes LiveSession::forgetLink()
{
    Changes changes;
    if (connected() || connecting()) return changes;
    changes |= stopWaitingForReturn();
    enter(State::NotConfigured, Notice::None, changes);
    return changes;
}

LiveSession::Changes LiveSession::connect(Clock::time_point now)
{
    Changes changes;
    switch (state_) {
    case State::Configured:
    case State::Lost:
    case State::AwaitingReturn:
        break;
    default:
        return changes;
    }
    // The user acts on the link: what was said about the last one no longer holds.
    changes |= stopWaitingForReturn();
    if (!link_->connect(kind_, settings.display.resolution)) {
        connectionFailed(Failure::Open, changes);
        return changes;
    }
    changes |= beginConnecting(now, State::Connecting, Notice::None);
    return changes;
}

LiveSession::Changes LiveSession::beginConnecting(Clock::time_point now, State connecting, Notice notice)
{
    Changes changes;
    // A fresh connection, its clock from the start (a box that comes back has restarted).
    live_.beginConnection(settings.display.resolution);
    live_.cancelSingleSweep();
    originPending_ = false;
    peaks_->restart();
    connectingSince_ = now;
    enter(connecting, notice, changes);
    return changes;
}

void LiveSession::connectingTick(Clock::time_point now, Changes& changes)
{
    SampleRing* ring = link_->activeRing();
    if (ring && live_.tryCaptureTimeOrigin(*ring)) {
        const bool returning = state_ == State::Reconnecting;
        const bool paused = returning && resumePaused_;
        link_->setRunning(!paused);
        enter(paused ? State::Paused : State::Running, returning ? Notice::Replugged : Notice::None, changes);
        startTriggerForConnection();
        // A new connection is a new signal: nothing of the last one is measured.
        measurements_->clear();
        measurements_->setRunning(!paused);
        changes.sweeps = true;
        // Known by its serial number, the box is found again under whatever
        // name it gets when it is plugged back.
        if (kind_ == SourceKind::Serial) connectedDevice_ = identifySerialDevice(settings.link.comPort, *catalog_);
        linkWatch_.begin(this->paused(), now);
        lastWatch_ = now;
        if (returning)
            noticeSince_ = now;
        else
            changes.connected = true;
        return;
    }
    if (ring && now - connectingSince_ < kFirstSampleWait) return;
    if (state_ == State::Reconnecting) {
        // Back, but silent: not the box as it was. The user takes it from here.
        link_->disconnect();
        if (recorder_) endRecording(RecordingNote::BoxNotBack, changes);
        enter(State::Configured, Notice::None, changes);
        return;
    }
    connectionFailed(Failure::NoFirstSample, changes);
}

void LiveSession::connectionFailed(Failure why, Changes& changes)
{
    if (recorder_) endRecording(RecordingNote::None, changes);
    live_.cancelSingleSweep();
    originPending_ = false;
    link_->disconnect();
    changes.failure = why;
    enter(State::NotConfigured, Notice::None, changes);
}

void LiveSession::closeLink()
{
    live_.cancelSingleSweep();
    originPending_ = false;
    link_->disconnect();
    // The sweep on show stays; what the reader left in the queue belongs to
    // this connection and must not start the next one's sweeps.
    sweeps_->disarm();
    triggerFeed_.discard(queueBatch_);
    peakFeed_.discard(queueBatch_);
    measurements_->feed().discard(queueBatch_);
}

LiveSession::Changes LiveSession::disconnect(Clock::time_point)
{
    Changes changes;
    changes |= stopWaitingForReturn();
    switch (state_) {
    case State::Connecting:
    case State::Reconnecting:
    case State::Running:
    case State::Paused:
    case State::Held:
        if (recorder_ && !recordingAwaitsBox_) endRecording(RecordingNote::None, changes);
        closeLink();
        enter(State::Configured, Notice::None, changes);
        break;
    case State::Lost:
        enter(State::Configured, Notice::None, changes);
        break;
    default:
        enter(state_, Notice::None, changes);
        break;
    }
    return changes;
}

LiveSession::Changes LiveSession::connectOrDisconnect(Clock::time_point now)
{
    return connected() ? disconnect(now) : connect(now);
}

// --- running, pausing, single sweeps, RAZ -------------------------------------

void LiveSession::pause()
{
    link_->setRunning(false);
    live_.cancelSingleSweep();
    sweeps_->disarm();
    measurements_->setRunning(false);
}

void LiveSession::resume()
{
    link_->setRunning(true);
    if (triggerOn()) armTrigger(false);
    measurements_->setRunning(true);
}

LiveSession::Changes LiveSession::toggleRun(Clock::time_point)
{
    Changes changes;
    switch (state_) {
    case State::Running:
        // A manual pause cancels a single sweep under way.
        pause();
        enter(State::Paused, notice_, changes);
        changes.sweeps = true;
        break;
    case State::Paused:
    case State::Held:
        resume();
        enter(State::Running, notice_, changes);
        changes.sweeps = true;
        break;
    default:
        break;
    }
    return changes;
}

LiveSession::Changes LiveSession::single(Clock::time_point now)
{
    Changes changes;
    if (state_ != State::Paused && state_ != State::Held) return changes;
    changes |= toggleRun(now);
    if (triggerOn()) {
        // One sweep around the next event, then a pause: the trigger, not the
        // live loop, says when it is complete.
        armTrigger(true);
    } else {
        live_.armSingleSweep();
    }
    changes |= reset(now);
    return changes;
}

LiveSession::Changes LiveSession::reset(Clock::time_point now)
{
    Changes changes;
    if (!connected()) return changes;
    measurements_->clear();
    originPending_ = true;
    originAskedAt_ = now;
    // A sample already waiting becomes t = 0 at once.
    if (SampleRing* ring = link_->activeRing(); ring && live_.tryCaptureTimeOrigin(*ring)) originPending_ = false;
    return changes;
}

void LiveSession::setResolution(int resolution)
{
    settings.display.resolution = resolution;
    if (!connected() && !connecting()) return;
    live_.changeResolution(resolution);
    if (SampleRing* ring = link_->activeRing()) ring->setStride(resolution);
}

bool LiveSession::channelsChanged()
{
    sweeps_->configure(trigger_, settings.channel1, settings.channel2);
    measurements_->setChannels(settings.channel1, settings.channel2);
    return triggerOn() && !paused();
}

// --- the trigger ---------------------------------------------------------------

bool LiveSession::setTrigger(const TriggerSettings& trigger)
{
    const bool wasOn = triggerOn() && triggerFeed_.active();
    trigger_ = trigger;
    bool followed = true;
    if (triggerOn() && !triggerFeed_.active()) {
        if (!triggerFeed_.attach(*link_, kTriggerQueueFrames)) {
            trigger_.mode = TriggerMode::None;
            followed = false;
        }
    } else if (!triggerOn() && triggerFeed_.active()) {
        triggerFeed_.cancel();
        sweeps_->disarm();
    }
    sweeps_->configure(trigger_, settings.channel1, settings.channel2);
    if (triggerOn() && !wasOn) {
        // The live loop's own single sweep gives way to the trigger's.
        live_.cancelSingleSweep();
        sweeps_->restart();
        if (connected() && !paused()) armTrigger(false);
    }
    return followed;
}

double LiveSession::shownTriggerLevel() const
{
    const ChannelSettings& source = trigger_.source == 2 ? settings.channel2 : settings.channel1;
    return std::clamp(trigger_.level, std::min(source.axisMin, source.axisMax), std::max(source.axisMin, source.axisMax));
}

// --- peak detection ------------------------------------------------------------

bool LiveSession::setPeakDetection(bool on)
{
    if (on == peakDetection()) return true;
    if (!on) {
        peakFeed_.cancel();
        return true;
    }
    if (!peakFeed_.attach(*link_, kPeakQueueFrames)) return false;
    peaks_->restart();
    return true;
}

// --- the measurements ------------------------------------------------------------

bool LiveSession::setMeasurements(bool on)
{
    if (on == measurementsOn()) return true;
    if (!on) {
        measurements_->feed().cancel();
        return true;
    }
    if (!measurements_->feed().attach(*link_, LiveMeasurements::kQueueFrames)) return false;
    measurements_->clear();
    measurements_->setRunning(!standingStill());
    return true;
}

bool LiveSession::updateMeasurements(Clock::time_point now)
{
    if (!measurementsOn()) return false;
    return measurements_->update(now, triggerOn() ? sweeps_.get() : nullptr);
}

void LiveSession::armTrigger(bool single) { sweeps_->arm(single); }

void LiveSession::startTriggerForConnection()
{
    if (!triggerFeed_.active()) return;
    sweeps_->restart();
    if (!paused()) armTrigger(false);
}

void LiveSession::drainTrigger(Changes& changes)
{
    const int before = sweeps_->shownCount();
    const bool wasArmed = sweeps_->armed();
    const SweepTrigger::Events events = feedSweeps(triggerFeed_, *sweeps_, queueBatch_);
    if (events.sweepStarted || sweeps_->shownCount() != before || sweeps_->armed() != wasArmed) changes.sweeps = true;
    if (events.singleDone && state_ == State::Running) {
        // The sweep is complete: it is drawn whole, then the acquisition pauses on it.
        changes.sweeps = true;
        changes.showNow = true;
        pause();
        enter(State::Paused, notice_, changes);
    }
}

// --- the tick --------------------------------------------------------------------

LiveSession::Changes LiveSession::tick(Clock::time_point now)
{
    Changes changes;
    // Every frame of the link goes by the peaks, the ones before t = 0 too:
    // the first point's band reaches back over them.
    peakFeed_.drain(
        queueBatch_, [this](std::span<const RawSample> frames) { peaks_->feed(frames); },
        [this] { peaks_->interrupt(); });
    switch (state_) {
    case State::Connecting:
    case State::Reconnecting:
        connectingTick(now, changes);
        break;
    case State::Running:
    case State::Paused:
    case State::Held:
        liveTick(now, changes);
        break;
    case State::AwaitingReturn:
        if (now - lastWatch_ >= kWatchPeriod) {
            lastWatch_ = now;
            // The writer still drains what the box gave before it went.
            if (recorder_) changes.recording = true;
            lookForReturnedBox(now, changes);
        }
        break;
    case State::NotConfigured:
    case State::Configured:
    case State::Lost:
        break;
    }
    if (connected() && !originPending_ && now - lastWatch_ >= kWatchPeriod) {
        lastWatch_ = now;
        watch(now, changes);
    }
    return changes;
}

void LiveSession::liveTick(Clock::time_point now, Changes& changes)
{
    SampleRing* ring = link_->activeRing();
    if (!ring) return;
    if (originPending_) {
        // Nothing is drawn before the sample that becomes t = 0.
        if (live_.tryCaptureTimeOrigin(*ring)) {
            originPending_ = false;
        } else {
            if (now - originAskedAt_ >= kFirstSampleWait) connectionFailed(Failure::NoFirstSample, changes);
            return;
        }
    }
    if (triggerFeed_.active()) {
        drainTrigger(changes);
        ring = link_->activeRing();
        if (!ring) return;
    }
    if (state_ == State::Held) {
        // A single sweep has ended: what the ring still yields belongs after
        // it and is thrown away until the acquisition runs again.
        while (ring->pop()) {
        }
        return;
    }
    const LiveTick tick = live_.tick(*ring, settings.channel1, settings.channel2, kind_ == SourceKind::Tcp,
                                     LiveAcquisition::kMaxPointsPerTick, peakFeed_.active() ? peaks_.get() : nullptr);
    if (tick.points > 0) {
        newest_ = tick;
        changes.points = true;
    }
    if (tick.sweepEnded) {
        // The point that ends the sweep is shown at once: it stays on screen.
        changes.showNow = true;
        pause();
        enter(State::Held, notice_, changes);
    }
    if (tick.tcpLimitReached) {
        changes.showNow = true;
        endAtNetworkLimit(changes);
    }
}

void LiveSession::endAtNetworkLimit(Changes& changes)
{
    // The status and the recording say that the limit, not a fault, ended it.
    if (recorder_) endRecording(RecordingNote::NetworkTimeLimit, changes);
    closeLink();
    enter(State::Configured, Notice::NetworkTimeLimit, changes);
}

void LiveSession::watch(Clock::time_point now, Changes& changes)
{
    checkHealth(now, changes);
    if (!recorder_ || recordingAwaitsBox_) return;
    // A write failed: the file is as complete as it can be.
    if (recorder_->progress().state == record::Recorder::State::Failed)
        endRecording(RecordingNote::None, changes);
    else
        changes.recording = true;
}

void LiveSession::checkHealth(Clock::time_point now, Changes& changes)
{
    Notice notice = notice_;
    if (notice == Notice::Replugged && now - noticeSince_ >= kRepluggedNotice) notice = Notice::None;
    const LinkHealth health = linkWatch_.update(link_->stats(), paused(), now);
    switch (health.state) {
    case LinkHealth::State::Lost:
        closeLostLink(now, changes);
        return;
    case LinkHealth::State::Silent:
        notice = Notice::Silent;
        break;
    case LinkHealth::State::Flowing:
        // Frames are back: the usual status says so by itself.
        if (notice == Notice::Silent) notice = Notice::None;
        break;
    }
    if (notice == notice_ && (notice != Notice::Silent || health.silentSeconds == silentSeconds_)) return;
    silentSeconds_ = health.silentSeconds;
    enter(state_, notice, changes);
}

void LiveSession::closeLostLink(Clock::time_point now, Changes& changes)
{
    const bool serial = kind_ == SourceKind::Serial;
    resumePaused_ = paused();
    if (recorder_ && serial) {
        // Every frame up to the unplug is written; the rest waits for the box.
        recordingFeed_.detach();
        recordingAwaitsBox_ = true;
        recordingLeftAt_ = now;
        recordingNote_ = RecordingNote::AwaitingBox;
        changes.recording = true;
    } else if (recorder_) {
        endRecording(RecordingNote::ClosedByServer, changes);
    }
    // As "Connecter" would: the reader's thread ends and the port or socket
    // closes, rather than a window that says "connected" while nothing comes.
    closeLink();
    // A loose cable or a board knocked out of its socket comes back soon; a
    // closed server is left to the user.
    returnWaitSince_ = now;
    lastWatch_ = now;
    enter(serial ? State::AwaitingReturn : State::Lost, serial ? Notice::Unplugged : Notice::ClosedByServer, changes);
}

void LiveSession::lookForReturnedBox(Clock::time_point now, Changes& changes)
{
    if (now - returnWaitSince_ >= kReplugWait) {
        // Too long gone to be a slip of the cable: the user decides, and the
        // status goes on saying what is true.
        changes |= stopWaitingForReturn();
        return;
    }
    const auto port = findSerialDevice(connectedDevice_, *catalog_);
    if (!port) return;
    // A board known by its serial number may come back behind another
    // number: the link follows it there.
    const int configured = settings.link.comPort;
    settings.link.comPort = *port;
    if (!link_->connect(kind_, settings.display.resolution)) {
        // The node can be there a moment before it opens (its permissions are
        // still being set): the next look tries again.
        settings.link.comPort = configured;
        return;
    }
    if (recordingAwaitsBox_) resumeRecording(now, changes);
    // The status still says the box was pulled out until its first sample.
    changes |= beginConnecting(now, State::Reconnecting, notice_);
}

LiveSession::Changes LiveSession::stopWaitingForReturn()
{
    Changes changes;
    if (state_ != State::AwaitingReturn) return changes;
    if (recordingAwaitsBox_) {
        // The box is given up on: the recording ends with what it has.
        recordingAwaitsBox_ = false;
        endRecording(RecordingNote::BoxNotBack, changes);
    }
    enter(State::Lost, notice_, changes);
    return changes;
}

// --- the recording -----------------------------------------------------------------

LiveSession::RecordingStart LiveSession::startRecording(WallClock::time_point now, const std::filesystem::path& folder)
{
    if (!connected()) return RecordingStart::NotConnected;
    if (recorder_) return RecordingStart::Started;
    recordingNote_ = RecordingNote::None;
    const std::time_t seconds = WallClock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    record::CreatedFile file = record::createRecordingFile(folder, local);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file.path, ec);
    recordingPath_ = (ec ? file.path : absolute).string();
    recordingErrorNumber_ = file.errorNumber;
    if (!file.ok()) return RecordingStart::FileNotCreated;
    // Converted with the channels as they are now, whatever is changed later:
    // a file's columns keep one meaning from its first line to its last.
    recordingFeed_.attach(*link_, kRecordingQueueFrames);
    recorder_ = record::Recorder::start(recordingFeed_.queue(),
                                        record::RecordFormatter::converted(settings.channel1, settings.channel2),
                                        {file.fd, true, recordingPath_, indexPathBeside(recordingPath_)});
    if (!recorder_) {
        recordingFeed_.cancel();
        std::filesystem::remove(recordingPath_, ec);
        return RecordingStart::NotStarted;
    }
    return RecordingStart::Started;
}

LiveSession::Changes LiveSession::holdForSaveCurrent(Clock::time_point now)
{
    if (state_ != State::Running) return {};
    return toggleRun(now);
}

LiveSession::Changes LiveSession::resumeAfterSaveCurrent(Clock::time_point now)
{
    if (state_ != State::Paused && state_ != State::Held) return {};
    return toggleRun(now);
}

LiveSession::Changes LiveSession::stopRecording()
{
    Changes changes;
    if (recorder_) endRecording(RecordingNote::None, changes);
    return changes;
}

std::optional<record::Recorder::Progress> LiveSession::recordingProgress() const
{
    if (!recorder_) return std::nullopt;
    return recorder_->progress();
}

void LiveSession::endRecording(RecordingNote why, Changes& changes)
{
    recordingAwaitsBox_ = false;
    // Detached first: what the recorder then drains is every frame up to now.
    recordingFeed_.detach();
    RecordingEnd end;
    end.figures = recorder_->stop();
    end.path = recorder_->name();
    end.why = why == RecordingNote::None ? recordingNote_ : why;
    end.awaySeconds = awaySeconds_;
    recorder_.reset();
    recordingFeed_.cancel();
    recordingNote_ = RecordingNote::None;
    if (end.figures.state == record::Recorder::State::Failed && end.figures.frames == 0) {
        // Not one sample reached the disk (it was full from the start): a
        // file without data would only be one more to sort out by hand.
        std::error_code ec;
        std::filesystem::remove(end.path, ec);
        end.discarded = true;
    }
    changes.recording = true;
    changes.recordingEnded = std::move(end);
}

void LiveSession::resumeRecording(Clock::time_point now, Changes& changes)
{
    recordingAwaitsBox_ = false;
    const auto away = now - recordingLeftAt_;
    // Noted before the queue takes the box's frames again, so that the gap
    // falls exactly before the first of them.
    recorder_->noteGap(std::chrono::duration_cast<std::chrono::microseconds>(away));
    if (!recordingFeed_.reattach()) {
        endRecording(RecordingNote::LinkNotFollowed, changes);
        return;
    }
    awaySeconds_ = std::chrono::duration_cast<std::chrono::seconds>(away).count();
    recordingNote_ = RecordingNote::Resumed;
    changes.recording = true;
}

// --- figures for the window and the processing window --------------------------------

int LiveSession::queuedBytes() { return link_->queuedBytes(); }

int LiveSession::bufferFill() const
{
    const SampleRing* ring = link_->activeRing();
    return ring ? ring->fillLevel() : 0;
}

bool LiveSession::copyRing(SampleRing::Snapshot& dest)
{
    if (!connected()) return false;
    return link_->copyActiveRing(dest);
}

std::int64_t LiveSession::originUs() const { return std::llround(live_.timeOrigin() * 1e6); }

std::optional<Record> LiveSession::shownSweep() const
{
    // A triggered chart is looked at on the sweep it shows, t = 0 at its
    // event, once that sweep is whole; the ring holds whatever came after it.
    if (!triggerOn() || !sweeps_->shownComplete()) return std::nullopt;
    return sweeps_->shownRecord(settings.channel1, settings.channel2);
}

Record LiveSession::snapshot(const SnapshotProgress& progress)
{
    if (auto sweep = shownSweep()) return std::move(*sweep);
    if (!connected()) return Record(static_cast<std::size_t>(kCaptureSamples), settings.channel1, settings.channel2);
    // Large: on the heap for the snapshot's duration only.
    auto records = std::make_unique<SampleRing::Snapshot>();
    if (!copyRing(*records)) records->fill(SnapshotRecord{});
    return convertSnapshot(*records, [this](std::uint32_t us) { return unwrap(us); }, originUs(), settings.channel1,
                           settings.channel2, progress);
}

}  // namespace tramilo
