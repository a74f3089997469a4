/*
 * Defines the category that the header declares, once for the program.
 */
#include "pixel/pixel_logging.h"

namespace pixel {

Q_LOGGING_CATEGORY(lcPixel, "orvessa.pixel")

} // namespace pixel
