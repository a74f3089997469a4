#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace platform {

class TextureRegistry;

// Shows one external texture of the registry: on each new frame it takes the texture's latest
// frame and keeps it until the next, painting it scaled smoothly over the whole view; it
// blanks when the texture is unregistered.
class TextureView final : public QWidget
{
    Q_OBJECT
public:
    TextureView(TextureRegistry &registry, qint64 textureId, QWidget *parent = nullptr);

    qint64 textureId() const { return m_textureId; }
    // The frame shown; null while blank.
    const QImage &frame() const { return m_frame; }
    // The part of the frame outside which it is all transparent, as its producer tells.
    const QRect &frameInk() const { return m_frameInk; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void takeFrame();

    QPointer<TextureRegistry> m_registry;
    qint64 m_textureId;
    QImage m_frame;
    QRect m_frameInk;
};

} // namespace platform
