/*
 * Turns drawn circuit frames into an MP4 by feeding raw pixels to a child ffmpeg process. The
 * argument list describes the pixel stream, so it has to agree with what the write loop sends.
 * Frames go batch by batch from a thread pool to ffmpeg's standard input, which is then closed so
 * that the encoder can finish. The result grows under a ".partial" name and takes the real one
 * only after ffmpeg exits with code 0.
 */
#include "video/circuit_video_encoder.h"

#include "video/circuit_frame.h"

#include <QFile>
#include <QProcess>
#include <QtConcurrent/QtConcurrentMap>

#include <vector>

namespace kestrovel::tools {

QStringList circuitVideoEncoderArguments(const CircuitVideoOptions& options, const QString& output)
{
    // Order matters: options before -i describe the input, those after it the output, hence two
    // -pix_fmt. The container is named because the ".partial" suffix tells ffmpeg nothing.
    return {
        QStringLiteral("-hide_banner"),
        QStringLiteral("-loglevel"),
        QStringLiteral("error"),
        QStringLiteral("-y"),
        QStringLiteral("-f"),
        QStringLiteral("rawvideo"),
        QStringLiteral("-pix_fmt"),
        QStringLiteral("bgra"),
        QStringLiteral("-s"),
        QStringLiteral("%1x%2").arg(options.size.width()).arg(options.size.height()),
        QStringLiteral("-r"),
        QString::number(kCircuitVideoFps),
        QStringLiteral("-i"),
        QStringLiteral("-"),
        QStringLiteral("-c:v"),
        QStringLiteral("libx264"),
        QStringLiteral("-preset"),
        options.preset,
        QStringLiteral("-crf"),
        QString::number(options.crf),
        QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"),
        // A key frame every second keeps a seek short.
        QStringLiteral("-g"),
        QString::number(kCircuitVideoFps),
        // x264's output depends on its thread count: pinned, the same frames give the same bytes.
        QStringLiteral("-threads"),
        QStringLiteral("4"),
        QStringLiteral("-fflags"),
        QStringLiteral("+bitexact"),
        QStringLiteral("-flags:v"),
        QStringLiteral("+bitexact"),
        QStringLiteral("-map_metadata"),
        QStringLiteral("-1"),
        // x264 writes its version and settings into an SEI unit of the first frame.
        QStringLiteral("-bsf:v"),
        QStringLiteral("filter_units=remove_types=6"),
        QStringLiteral("-movflags"),
        QStringLiteral("+faststart"),
        QStringLiteral("-an"),
        QStringLiteral("-f"),
        QStringLiteral("mp4"),
        output,
    };
}

QString writeCircuitVideo(const CircuitProfile& model, const QString& output, const CircuitVideoOptions& options)
{
    const QString partial = output + QStringLiteral(".partial");
    QFile::remove(partial);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), circuitVideoEncoderArguments(options, partial));
    if (!ffmpeg.waitForStarted())
        return QStringLiteral("cannot start ffmpeg (scripts/setup.sh installs it): %1").arg(ffmpeg.errorString());

    // With 300 frames and lapFrames 7,920, frame 299 is seen from 299/7,920 of the lap; with
    // lapFrames 0 the 300 frames span the whole lap.
    const int lapFrames = options.lapFrames > 0 ? options.lapFrames : options.frames;
    // Batches drawn in parallel, written in order.
    const int batch = std::max(1, options.jobs) * 4;
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, options.jobs));
    for (int first = 0; first < options.frames; first += batch) {
        std::vector<int> indices;
        for (int i = first; i < std::min(first + batch, options.frames); ++i)
            indices.push_back(i);
        // blockingMapped returns results in the order of the indices, whichever thread finishes
        // first.
        const QList<QImage> images = QtConcurrent::blockingMapped<QList<QImage>>(&pool, indices, [&](int i) {
            return renderCircuitFrame(model, circuitFrameDistance(model, i, lapFrames), options.size);
        });
        for (const QImage& image : images) {
            const qint64 bytes = image.sizeInBytes();
            // Raw video has no frame marks: ffmpeg cuts the stream every width x height x 4 bytes,
            // 3,686,400 for 1280x720.
            if (ffmpeg.write(reinterpret_cast<const char*>(image.constBits()), bytes) != bytes)
                return QStringLiteral("ffmpeg stopped taking frames");
            // write() only queues the bytes; draining them here keeps frames from piling up in
            // memory when encoding is slower than drawing.
            while (ffmpeg.bytesToWrite() > 0)
                if (!ffmpeg.waitForBytesWritten(-1))
                    return QStringLiteral("ffmpeg stopped taking frames: %1").arg(ffmpeg.errorString());
        }
    }
    // End of input is what lets ffmpeg finish the file; without it the unlimited wait below would
    // not end.
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        QFile::remove(partial);
        return QStringLiteral("ffmpeg failed with code %1").arg(ffmpeg.exitCode());
    }
    // QFile::rename does not overwrite, so the old video has to go first.
    QFile::remove(output);
    if (!QFile::rename(partial, output))
        return QStringLiteral("cannot move the video into %1").arg(output);
    return {};
}

} // namespace kestrovel::tools
