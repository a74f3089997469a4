/*
 * Hands out ids for shared textures and signals when one has a new frame or is removed.
 */
#include "texture_registry.h"

namespace platform {

qint64 TextureRegistry::registerTexture(std::shared_ptr<ExternalTexture> texture)
{
    const qint64 id = ++m_lastId;
    m_textures.insert(id, std::move(texture));
    return id;
}

bool TextureRegistry::unregisterTexture(qint64 id)
{
    if (!m_textures.remove(id))
        return false;
    // Emitted after the removal, so a slot that looks the id up gets a null pointer.
    emit textureUnregistered(id);
    return true;
}

bool TextureRegistry::markFrameAvailable(qint64 id)
{
    if (!m_textures.contains(id))
        return false;
    emit frameAvailable(id);
    return true;
}

std::shared_ptr<ExternalTexture> TextureRegistry::texture(qint64 id) const
{
    return m_textures.value(id);
}

} // namespace platform

#include "moc_texture_registry.cpp"
