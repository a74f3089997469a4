#pragma once

#include "settings/voice/voice_section.h"

namespace settings {

// The voice section for a settings page: the page hands over its shared controls, its room
// controller and a reader of its current section. A template so that this library never links
// the page that links it.
template<typename Page>
QWidget *buildVoiceSection(Page &page)
{
    return new VoiceSection(VoiceSectionHost{
        .controls = page.controls(),
        .controller = page.controller(),
        .currentSection = [&page] { return page.section(); },
    });
}

} // namespace settings
