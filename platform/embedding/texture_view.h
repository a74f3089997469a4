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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void takeFrame();

    QPointer<TextureRegistry> m_registry;
    qint64 m_textureId;
    QImage m_frame;
};

} // namespace platform
