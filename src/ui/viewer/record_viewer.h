#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>

#include "record/record.h"
#include "settings/settings.h"
#include "ui/common/linked_time_axes.h"
#include "viewer/record_samples.h"
#include "viewer/record_viewer_model.h"

class QProgressBar;
class QPushButton;
class QCPRange;

namespace tramilo {

class RecordChart;
class RecordReadouts;

// "Enregistrement - FILE NAME": a record of any length, the whole of it at
// first, both channels on charts of their own with linked time axes. Two
// cursors measure any span at full resolution; "Traiter" hands one capture
// from cursor 1 to the processing window, "Exporter la sélection" writes the
// samples between the cursors as a CSV export.
//
// The window is modeless: the main window and its live loop keep running. It
// loads the file on a thread of its own, showing how far it has got; a file
// it cannot read opens nothing: the window says why and closes. A long record
// opens through its index (see openRecordForViewing), in bounded memory.
//
// What it shows and measures is its RecordViewerModel's; the window draws it
// and hands the user's gestures over.
class CRecordViewer : public QWidget {
    Q_OBJECT
public:
    // Receives the window's messages instead of a box on the screen, when given.
    using MessageHook = std::function<void(const QString& text)>;

    // channel1 and channel2 convert a raw file and give a CSV file everything
    // but its names and units; display gives the charts their colours.
    CRecordViewer(const QString& path, const ChannelSettings& channel1, const ChannelSettings& channel2,
                  const DisplaySettings& display, MessageHook messageHook = {}, QWidget* parent = nullptr)
        : CRecordViewer(QFile::encodeName(path), channel1, channel2, display, std::move(messageHook), parent)
    {
    }
    // The file by the bytes of its name, as the system holds it: a name that is
    // not valid in the locale's encoding (an old Latin-1 "é") is shown as well
    // as it can be, and opened all the same. A benchmark or a test may give
    // the opener, which chooses when the index is used and may hold the
    // loading at each picture of the part read.
    CRecordViewer(const QByteArray& fileName, const ChannelSettings& channel1, const ChannelSettings& channel2,
                  const DisplaySettings& display, MessageHook messageHook = {}, QWidget* parent = nullptr,
                  RecordOpener opener = {});
    ~CRecordViewer() override;

    QString path() const { return path_; }
    const RecordViewerModel& model() const { return model_; }
    bool isLoaded() const { return model_.loaded(); }
    // Empty until the file is loaded, and for a record opened through its index.
    const Record& record() const { return model_.record(); }
    // What is shown, wherever its samples are; nothing until the file is loaded.
    const RecordSamples* samples() const { return model_.samples(); }
    // What the charts draw: the record once loaded, before that the part
    // already indexed, or nothing.
    const RecordSamples* shown() const { return model_.shown(); }
    RecordChart* chart(int k) const { return charts_[static_cast<std::size_t>(k - 1)]; }

    bool cursorsShown() const { return model_.cursorsShown(); }
    // The sample cursor k (1 or 2) stands on.
    std::size_t cursorIndex(int k) const { return model_.cursorIndex(k); }
    // Puts cursor k on the sample nearest to time t.
    void placeCursor(int k, double t);

    // The first of the samples "Traiter" hands over: cursor 1's, or the
    // first in view without cursors, moved back so that a whole capture follows it.
    std::size_t processingStart() const;

public slots:
    void showAll();
    void toggleCursors() { showCursors(!cursorsShown()); }
    // Shows or hides the two cursors; "Curseurs" shows which.
    void showCursors(bool shown);
    void process();
    void exportSelection();
    void cancelLoading() { model_.cancelLoading(); }

signals:
    // The record is on the charts and drawn.
    void loaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    // Takes what the loading thread left.
    void onNews();
    void onLoaded();
    void drawOnCharts(const RecordSamples& samples);
    void showWhole(const RecordSamples& samples, bool keepMovedView = false);
    void tellIfFileChanged();
    void onTimeRangeChanged(int k, const QCPRange& range);
    void alignPlots();
    void showCursorsOnCharts();
    void pushReadouts();
    void tell(const QString& text);
    void setCommandsEnabled(bool enabled);

    QString path_;
    DisplaySettings display_;
    MessageHook messageHook_;
    RecordViewerModel model_;

    std::array<RecordChart*, 2> charts_{};
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* showAllButton_ = nullptr;
    QPushButton* cursorsButton_ = nullptr;
    QPushButton* processButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    RecordReadouts* readouts_ = nullptr;
    LinkedTimeAxes timeAxes_;
};

}  // namespace tramilo
