#pragma once

#include <QHash>
#include <QImage>
#include <QObject>

#include <memory>

namespace platform {

// A texture whose frames a plug-in produces and the UI draws.
class ExternalTexture
{
public:
    virtual ~ExternalTexture() = default;
    // The latest completed frame, or a null image before the first. Called on the UI thread
    // while the producer may be working elsewhere: implementations guard their frame.
    virtual QImage copyFrame() = 0;
    // The same frame, and in inked the part of it outside which every pixel is transparent:
    // the whole frame unless the producer knows better; empty for a null frame.
    virtual QImage copyFrameWithInk(QRect &inked)
    {
        QImage frame = copyFrame();
        inked = frame.rect();
        return frame;
    }
};

// The engine's registry of external textures. Ids start at 1 and are never reused in a run.
class TextureRegistry final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    qint64 registerTexture(std::shared_ptr<ExternalTexture> texture);
    // False when id names no registered texture.
    bool unregisterTexture(qint64 id);
    // Tells the views that show id to fetch a new frame; false (and nothing sent) for an unknown id.
    bool markFrameAvailable(qint64 id);
    std::shared_ptr<ExternalTexture> texture(qint64 id) const;

signals:
    void frameAvailable(qint64 id);
    void textureUnregistered(qint64 id);

private:
    QHash<qint64, std::shared_ptr<ExternalTexture>> m_textures;
    qint64 m_lastId = 0;
};

} // namespace platform
