#pragma once

class QObject;

namespace core {

// The theme's body text is 14 pixels. Setting the application property "siteBodyFontSize" to
// another size scales the layouts that follow text size (grids, the header's switch).
constexpr double kSiteBodyFontSize = 14;

// The theme's body font size over 14: 1 unless a larger or smaller body size is set.
double siteTextScale(const QObject *context = nullptr);
// Sets the body font size the text scale reads (tests and the settings of later versions).
void setSiteBodyFontSize(double pixels);

} // namespace core
