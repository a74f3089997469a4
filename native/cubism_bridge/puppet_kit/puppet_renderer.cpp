#include "puppet_renderer.h"

#include <algorithm>

namespace puppet_kit {

PuppetRenderer *PuppetRenderer::create()
{
    return kitNew<PuppetRenderer>();
}

void PuppetRenderer::destroy(PuppetRenderer *renderer) noexcept
{
    kitDelete(renderer);
}

void PuppetRenderer::initialize(const Puppet &puppet)
{
    m_puppet = &puppet;
}

bool PuppetRenderer::setClippingMaskBufferSize(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxMaskBufferSide || height > kMaxMaskBufferSide)
        return false;
    m_maskWidth = width;
    m_maskHeight = height;
    return true;
}

bool PuppetRenderer::bindTexture(int atlas, const void *texture)
{
    if (atlas < 0 || atlas >= kMaxAtlases)
        return false;
    m_textures[atlas] = texture;
    return true;
}

const void *PuppetRenderer::boundTexture(int atlas) const
{
    return atlas >= 0 && atlas < kMaxAtlases ? m_textures[atlas] : nullptr;
}

void PuppetRenderer::setMvpMatrix(const float matrix[16])
{
    std::copy(matrix, matrix + 16, m_mvp);
}

bool PuppetRenderer::setRenderTargetSize(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    m_targetWidth = width;
    m_targetHeight = height;
    return true;
}

} // namespace puppet_kit
