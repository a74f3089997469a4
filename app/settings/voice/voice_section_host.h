#pragma once

#include "settings/voice/voice_section.h"

namespace settings {

// The voice section for a settings page: the page hands over its form, its room controller and
// the means to run actions, follow its busy state and read its current section. A template so
// that this library never links the page that links it.
template<typename Page>
QWidget *buildVoiceSection(Page &page)
{
    VoiceSectionHost host{
        .form = page.form(),
        .controller = page.controller(),
        .followBusy = [&page](QWidget *control) { page.followBusy(control); },
        .busy = [&page] { return page.busy(); },
        .run = [&page](std::function<QCoro::Task<void>()> action) { return page.run(std::move(action)); },
        .currentSection = [&page] { return page.section(); },
    };
    return new VoiceSection(std::move(host));
}

} // namespace settings
