#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/envelope_pyramid.h"
#include "ui/viewer/indexed_record.h"
#include "ui/viewer/record_samples.h"
#include "record/record.h"
#include "record/record_file_reader.h"
#include "settings/settings.h"
#include "ui/common/linked_time_axes.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QGroupBox;
class QCPRange;

namespace tramilo {

class RecordChart;

// "Enregistrement - FILE NAME": a record of any length, the whole of it at
// first, both channels on charts of their own with linked time axes. Two
// cursors measure any span at full resolution; "Traiter" hands 8000 samples
// from cursor 1 to the processing window, "Exporter la sélection" writes the
// samples between the cursors as a CSV export.
//
// The window is modeless: the main window and its live loop keep running. It
// loads the file on a thread of its own, showing how far it has got; a file
// it cannot read opens nothing: the window says why and closes. A long record
// opens through its index (see openRecordForViewing), in bounded memory.
class CRecordViewer : public QWidget {
    Q_OBJECT
public:
    // Receives the window's messages instead of a box on the screen, when given.
    using MessageHook = std::function<void(const QString& text)>;

    // channel1 and channel2 convert a raw file and give a CSV file everything
    // but its names and units; display gives the charts their colours.
    CRecordViewer(const QString& path, const ChannelSettings& channel1, const ChannelSettings& channel2,
                  const DisplaySettings& display, MessageHook messageHook = {}, QWidget* parent = nullptr);
    // The file by the bytes of its name, as the system holds it: a name that is
    // not valid in the locale's encoding (an old Latin-1 "é") is shown as well
    // as it can be, and opened all the same.
    CRecordViewer(const QByteArray& fileName, const ChannelSettings& channel1, const ChannelSettings& channel2,
                  const DisplaySettings& display, MessageHook messageHook = {}, QWidget* parent = nullptr);
    ~CRecordViewer() override;

    QString path() const { return path_; }
    bool isLoaded() const { return static_cast<bool>(data_); }
    // Empty until the file is loaded, and for a record opened through its index.
    const Record& record() const;
    // What is shown, wherever its samples are; nothing until the file is loaded.
    const RecordSamples* samples() const { return data_.get(); }

    // Records of this size and more open through their index; read before a
    // window starts loading (benchmarks and tests lower it).
    static void setIndexedFromBytes(std::uint64_t bytes);
    // While an index is made, the part already indexed is drawn at most once
    // every `every`; afterEach runs on the loading thread once each such
    // picture is on its way to the window (tests step the loading with it).
    static void setPartialPictureHook(std::chrono::milliseconds every, std::function<void()> afterEach);
    // What the charts draw: the record once loaded, before that the part
    // already indexed, or nothing.
    const RecordSamples* shown() const { return data_ ? data_.get() : partial_.get(); }
    RecordChart* chart(int k) const { return charts_[static_cast<std::size_t>(k - 1)]; }

    bool cursorsShown() const { return cursorsShown_; }
    // The sample cursor k (1 or 2) stands on.
    std::size_t cursorIndex(int k) const { return cursorIndex_[static_cast<std::size_t>(k - 1)]; }
    // Puts cursor k on the sample nearest to time t.
    void placeCursor(int k, double t);

    // The first of the samples "Traiter" hands over: cursor 1's, or the
    // first in view without cursors, moved back so that 8000 follow it.
    std::size_t processingStart() const;

public slots:
    void showAll();
    void toggleCursors();
    // Shows or hides the two cursors; "Curseurs" shows which.
    void showCursors(bool shown);
    void process();
    void exportSelection();
    void cancelLoading();

signals:
    // The record is on the charts and drawn.
    void loaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ChannelReadouts {
        QGroupBox* group = nullptr;
        QLineEdit* y1 = nullptr;
        QLineEdit* y2 = nullptr;
        QLineEdit* dy = nullptr;
        QLineEdit* min = nullptr;
        QLineEdit* max = nullptr;
        QLineEdit* mean = nullptr;
        QLineEdit* rms = nullptr;
        QLineEdit* peakToPeak = nullptr;
        QLineEdit* count = nullptr;
    };

    void buildWindow();
    QGroupBox* buildChannelGroup(int k);
    void startLoading(const ChannelSettings& channel1, const ChannelSettings& channel2);
    void onProgress(int permille);
    // Shows the newest picture of the part read, if one waits.
    void onPartial();
    void onLoaded(const OpenedRecord& opened);
    void drawOnCharts(const RecordSamples& samples);
    void showWhole(const RecordSamples& samples, bool keepMovedView = false);
    void tellIfFileChanged();
    void onTimeRangeChanged(int k, const QCPRange& range);
    void alignPlots();
    void onCursorDragged(int k, double t);
    void pushReadouts();
    std::size_t nearestSample(double t) const;
    std::size_t firstSampleInView() const;
    void tell(const QString& text);
    void setCommandsEnabled(bool enabled);

    QByteArray fileName_;
    QString path_;
    DisplaySettings display_;
    MessageHook messageHook_;
    std::shared_ptr<const RecordSamples> data_;
    std::shared_ptr<const RecordSamples> partial_;
    // The newest picture the loading thread made and the window has not taken:
    // one at most, so a window that lags behind lets the older ones go.
    std::mutex pendingMutex_;
    std::shared_ptr<const RecordSamples> pendingPartial_;
    bool toldFileChanged_ = false;

    std::array<RecordChart*, 2> charts_{};
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* showAllButton_ = nullptr;
    QPushButton* cursorsButton_ = nullptr;
    QPushButton* processButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QLineEdit* t1_ = nullptr;
    QLineEdit* t2_ = nullptr;
    QLineEdit* dt_ = nullptr;
    std::array<ChannelReadouts, 2> readouts_{};

    bool cursorsShown_ = false;
    std::array<std::size_t, 2> cursorIndex_{};
    LinkedTimeAxes timeAxes_;

    std::atomic<bool> cancel_{false};
    std::thread loader_;
};

}  // namespace tramilo
