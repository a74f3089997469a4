#include "texture_view.h"

#include "texture_registry.h"

#include <QPainter>

namespace platform {

TextureView::TextureView(TextureRegistry &registry, qint64 textureId, QWidget *parent)
    : QWidget(parent), m_registry(&registry), m_textureId(textureId)
{
    connect(&registry, &TextureRegistry::frameAvailable, this, [this](qint64 id) {
        if (id == m_textureId)
            takeFrame();
    });
    connect(&registry, &TextureRegistry::textureUnregistered, this, [this](qint64 id) {
        if (id != m_textureId)
            return;
        m_frame = QImage();
        m_frameInk = QRect();
        update();
    });
    // A view made after the first frame shows it at once.
    takeFrame();
}

void TextureView::takeFrame()
{
    const std::shared_ptr<ExternalTexture> texture = m_registry ? m_registry->texture(m_textureId) : nullptr;
    if (!texture)
        return;
    // Held until the next frame: the producer draws no further frame into this one's memory.
    m_frame = texture->copyFrameWithInk(m_frameInk);
    update();
}

void TextureView::paintEvent(QPaintEvent *)
{
    if (m_frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_frame);
}

} // namespace platform

#include "moc_texture_view.cpp"
