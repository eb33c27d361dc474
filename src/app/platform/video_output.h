#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QWidget;

namespace kestrovel {

// Paints over the picture, in the view's own coordinates, once per drawn frame.
using VideoOverlayPainter = std::function<void(QPainter&, QSize size)>;

// One media player: a file played in a loop, its state read at any time, its picture drawn by a view it makes.
// The player works on its own; whatever it reports reaches its signals on the UI thread. Owned by whoever asked the
// output for it; destroying it stops the playback and frees everything native. UI thread only.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens `path` (a real file) and starts playing it from the start. A file that cannot be played is reported
    // later, through failed().
    virtual void open(const QString& path) = 0;
    virtual bool isPlaying() const = 0;
    // Seconds, to the millisecond; 0 until known.
    virtual double positionSeconds() const = 0;
    virtual double durationSeconds() const = 0;
    // Width over height of the picture; 0 until known.
    virtual double aspect() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Jumps to `seconds`; seekDone() follows once the picture is there.
    virtual void seek(double seconds) = 0;
    virtual void setRate(double rate) = 0;
    virtual void stop() = 0;

    // A view that shows the picture covering its box (cropped to fill, centred, black where no picture is) and
    // calls `overlay` after each frame. Until the first frame it lets what lies beneath show through. The caller
    // owns it through `parent`; one view per player.
    virtual QWidget* createView(QWidget* parent, VideoOverlayPainter overlay) = 0;

Q_SIGNALS:
    // The view has drawn a frame of the video.
    void frameDrawn();
    // A new frame waits to be drawn.
    void frameReady();
    void playingChanged(bool playing);
    void seekDone();
    // The file cannot be played (unreadable, no video in it, an error while reading); the player is of no use.
    void failed(const QString& reason);
};

// The host's video output: makes players where video can play. Owned by the host for the whole run.
class VideoOutput {
public:
    virtual ~VideoOutput() = default;

    // Whether a player can be made at all (a video library, a hardware OpenGL context, not turned off).
    virtual bool available() const = 0;
    // A new player, or none where video cannot play.
    virtual std::unique_ptr<VideoPlayer> createPlayer() = 0;
};

} // namespace kestrovel
