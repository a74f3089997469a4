/*
 * Turns model changes and paint calls into recorded frames, has them converted to images outside
 * the paint, and draws the newest finished one. modelChanged() and paintAsync() both go through
 * requestAsync(), which records a frame only while no other is under way and hands it to the
 * rasterize() coroutine. That swaps the finished frame in, asks for a repaint and starts the next
 * one if the model has moved on meanwhile. The revisions decide whether a frame is due, the
 * generation whether one under way may still be shown. A failed conversion switches to
 * paintDirectly(), which records and draws within the paint.
 */
#include "live2d_stage/painter/live2d_painter.h"

#include "core/async.h"
#include "core/failures.h"
#include "failure.h"
#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/model/live2d_model.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QException>
#include <QPainter>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace live2d_stage {

namespace {

std::string demangled(const char *name)
{
    int status = 0;
    // The buffer comes from malloc, so it is copied into the string before std::free, which also
    // accepts the null of a failed call. "St13runtime_error" becomes "std::runtime_error"; a name
    // that cannot be read is returned as it is.
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

// The type of the failure in flight; a worker's failure is named for what the worker threw.
std::string failureTypeName(const std::exception_ptr &failure)
{
    // Rethrowing is the way to look inside an exception_ptr. Qt wraps what a worker threw in
    // QUnhandledException, so the wrapped failure is unpacked by recursion.
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            return failureTypeName(wrapped.exception());
        return demangled(typeid(wrapped).name());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type ? demangled(type->name()) : std::string("unknown");
    }
}

} // namespace

// The frame drawer takes the model by reference, so model must not be null here even though the
// QPointer may become null later.
Live2DPainter::Live2DPainter(Live2DModel *model, std::shared_ptr<ImageConverter> converter, QObject *parent)
    : QObject(parent), m_model(model),
      m_converter(converter ? std::move(converter) : std::make_shared<WorkerImageConverter>()), m_frameDrawer(*model)
{
    connect(model, &Live2DModel::changed, this, &Live2DPainter::modelChanged);
}

Live2DPainter::~Live2DPainter()
{
    dispose();
}

void Live2DPainter::setRenderingEnabled(bool enabled)
{
    if (enabled == m_renderingEnabled)
        return;
    m_renderingEnabled = enabled;
    // Raising the generation discards the frame under way, and the revision of -1, which no model
    // state has, makes the next request record again.
    m_generation->fetch_add(1);
    m_rasteredRevision = -1;
}

void Live2DPainter::paint(QPainter &painter, const QSizeF &size)
{
    if (m_disposed || !m_model)
        return;
    if (m_drawsDirectly)
        paintDirectly(painter, size);
    else
        paintAsync(painter, size);
}

void Live2DPainter::paintDirectly(QPainter &painter, const QSizeF &size)
{
    RasterFrame frame;
    frame.pieces = m_frameDrawer.drawFrame(size, m_pixelRatio, m_rasterBudget);
    // The revision serves as the serial here, so repeated paints of an unchanged model report the
    // same number.
    m_frameSerial = quint64(m_modelRevision);
    frame.paint(painter);
}

void Live2DPainter::paintAsync(QPainter &painter, const QSizeF &size)
{
    // Frozen lets a paint get its frame even while rendering is disabled; model changes do not
    // have that right.
    requestAsync(size, true);
    if (m_shownFrame && m_shownKey == keyFor(size))
        m_shownFrame->paint(painter);
}

std::optional<QRectF> Live2DPainter::frameArea(const QSizeF &size) const
{
    if (m_disposed || !m_model)
        return QRectF();
    if (m_drawsDirectly)
        return std::nullopt;
    QRectF area;
    // The same test as in paintAsync(), so the area stays empty exactly when that would draw
    // nothing, as after a resize until the new frame arrives.
    if (m_shownFrame && m_shownKey == keyFor(size)) {
        for (const RasterPiece &piece : m_shownFrame->pieces)
            area |= piece.destination;
    }
    return area;
}

void Live2DPainter::modelChanged()
{
    ++m_modelRevision;
    if (m_disposed || !m_renderingEnabled)
        return;
    // A tick that moved nothing (the character at rest, a frame of a held pose) would record
    // and rasterise the very frame that is shown, or under way.
    if (!m_drawsDirectly && m_rasteredRevision == m_modelRevision - 1 && looksAsRecorded()) {
        // Skipping is right only if the revision just before this one was recorded: with 7
        // recorded and the model now at 8 but looking the same, 8 counts as recorded too. Had 7
        // been missed, the comparison would not be reached and a frame would be requested.
        m_rasteredRevision = m_modelRevision;
        return;
    }
    if (m_drawsDirectly) {
        emit repaintRequested();
        return;
    }
    // Until the first paint there is no size to record for.
    if (!m_requestKey)
        return;
    try {
        requestAsync(m_requestKey->size, false);
    } catch (...) {
        // The next paint records again and meets the failure itself.
        core::logFailure(lcLive2DStage(), QtDebugMsg, "recording a frame after a model change failed", std::current_exception());
    }
}

void Live2DPainter::requestAsync(const QSizeF &size, bool frozen)
{
    const RequestKey key = keyFor(size);
    // This comes before the early returns so that a new size, budget or ratio invalidates the
    // frame under way even though its replacement has to wait for it to finish.
    if (m_requestKey != key) {
        m_requestKey = key;
        m_rasteredRevision = -1;
        m_generation->fetch_add(1);
    }
    if ((!m_renderingEnabled && !frozen) || m_rasterInFlight)
        return;
    if (m_rasteredRevision == m_modelRevision && m_shownFrame && m_shownKey == key)
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto frame = std::make_unique<RasterFrame>();
    // Recording may throw. The revision, the look and the in-flight flag are set only afterwards,
    // so a failed attempt leaves the frame due and the next request tries again.
    frame->pieces = m_frameDrawer.drawFrame(size, m_pixelRatio, m_rasterBudget);
    m_rasteredRevision = m_modelRevision;
    noteRecordedLook();
    m_lastRecordMicros = stopwatch.nsecsElapsed() / 1000;
    m_rasterInFlight = true;
    rasterize(std::move(frame), key, m_generation->load(), frozen);
}

bool Live2DPainter::looksAsRecorded() const
{
    const std::vector<LiveMesh> &meshes = m_model->meshes();
    const QList<QImage> &textures = m_model->textures();
    if (meshes.size() != m_recordedLook.size() || m_model->bounds() != m_recordedBounds
        || std::size_t(textures.size()) != m_recordedTextures.size())
        return false;
    // The cache key stands in for the pixels: QImage changes it when the image is altered, so no
    // pixel needs comparing.
    for (qsizetype i = 0; i < textures.size(); ++i) {
        if (textures[i].cacheKey() != m_recordedTextures[std::size_t(i)])
            return false;
    }
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const LiveMesh &mesh = meshes[i];
        const MeshLook &look = m_recordedLook[i];
        if (mesh.identity != look.identity || mesh.version != look.version || mesh.renderOrder != look.renderOrder
            || mesh.constantFlags != look.constantFlags || mesh.textureIndex != look.textureIndex
            || mesh.visible != look.visible || mesh.opacity != look.opacity || mesh.multiplyColor != look.multiplyColor
            || mesh.screenColor != look.screenColor || mesh.positions.size() != look.positions
            || mesh.positions.data() != look.positionData || mesh.masks != look.masks)
            return false;
    }
    return true;
}

void Live2DPainter::noteRecordedLook()
{
    const std::vector<LiveMesh> &meshes = m_model->meshes();
    m_recordedLook.resize(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const LiveMesh &mesh = meshes[i];
        // The values follow the order of MeshLook's fields; a field added there needs its place
        // here and a comparison in looksAsRecorded().
        m_recordedLook[i] = {mesh.identity,      mesh.version,     mesh.renderOrder,      mesh.constantFlags,
                             mesh.textureIndex,  mesh.visible,     mesh.opacity,          mesh.multiplyColor,
                             mesh.screenColor,   mesh.positions.size(), mesh.positions.data(), mesh.masks};
    }
    m_recordedBounds = m_model->bounds();
    m_recordedTextures.clear();
    for (const QImage &texture : m_model->textures())
        m_recordedTextures.push_back(texture.cacheKey());
}

bool Live2DPainter::isCurrent(quint64 generation, bool frozen) const
{
    // A frozen frame survives disabled rendering, but not a raised generation or disposal.
    return !m_disposed && (m_renderingEnabled || frozen) && generation == m_generation->load();
}

QCoro::Task<void> Live2DPainter::rasterize(std::unique_ptr<RasterFrame> frame, RequestKey key, quint64 generation,
                                           bool frozen)
{
    // The painter may be destroyed during either co_await, so self is checked after each one
    // before any member is touched. The local converter pointer keeps the converter alive for as
    // long as the coroutine runs.
    const QPointer<Live2DPainter> self(this);
    const std::shared_ptr<ImageConverter> converter = m_converter;
    QElapsedTimer stopwatch;
    stopwatch.start();
    bool shown = false;
    try {
        // The rest runs after the paint that asked for the frame.
        co_await core::delay(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        bool current = isCurrent(generation, frozen);
        if (current) {
            std::vector<ConversionRequest> requests;
            requests.reserve(frame->pieces.size());
            for (const RasterPiece &piece : frame->pieces)
                requests.push_back({piece.picture, piece.pixels});
            // Every change that makes the rest unwanted raises the generation.
            StillWanted wanted = [shared = m_generation, generation] { return shared->load() == generation; };
            QCoro::Task<std::vector<QImage>> converting = converter->convertFrame(std::move(requests), std::move(wanted));
            std::vector<QImage> images = co_await std::move(converting);
            if (!self)
                co_return;
            for (std::size_t i = 0; i < images.size() && i < frame->pieces.size(); ++i) {
                frame->pieces[i].image = std::move(images[i]);
                frame->pieces[i].picture.reset();
            }
            // Asked again because the generation may have risen during the conversion. The image
            // count matters only for a frame still wanted; one that was abandoned may come back
            // incomplete without counting as a failure.
            current = isCurrent(generation, frozen);
            if (current && images.size() != frame->pieces.size())
                throw ImageConversionError("a frame came back without all of its images");
        }
        if (current) {
            m_shownFrame = std::move(frame);
            m_shownKey = key;
            ++m_frameSerial;
            shown = true;
        }
    } catch (...) {
        if (!self)
            co_return;
        // Set before the repaint is requested below, so that the paint it leads to already draws
        // directly.
        m_drawsDirectly = true;
        const std::string line = kRasterFailureLine + failureTypeName(std::current_exception()) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    m_lastRasterMicros = stopwatch.nsecsElapsed() / 1000;
    if (!shown)
        frame.reset();
    // Cleared before the signal and the follow-up request, since requestAsync() records nothing
    // while it is set.
    m_rasterInFlight = false;
    if (m_disposed || !(m_renderingEnabled || frozen))
        co_return;
    emit repaintRequested();
    // A slot of repaintRequested may have deleted the painter, hence the new check of self.
    // Revisions that arrived during the conversion are caught up with one frame: if 5 was recorded
    // and the model is now at 8, only 8 is recorded.
    if (!self || !m_renderingEnabled || m_drawsDirectly || m_rasteredRevision == m_modelRevision || !m_requestKey)
        co_return;
    try {
        requestAsync(m_requestKey->size, false);
    } catch (...) {
        core::logFailure(lcLive2DStage(), QtDebugMsg, "recording the next frame failed", std::current_exception());
    }
}

void Live2DPainter::dispose()
{
    if (m_disposed)
        return;
    // The flag and the raised generation come first: a conversion under way then ends without
    // showing its frame or asking for a repaint.
    m_disposed = true;
    m_generation->fetch_add(1);
    if (m_model)
        disconnect(m_model, &Live2DModel::changed, this, &Live2DPainter::modelChanged);
    m_shownFrame.reset();
    m_shownKey.reset();
    m_frameDrawer.release();
}

} // namespace live2d_stage

#include "moc_live2d_painter.cpp"
