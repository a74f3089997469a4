#pragma once

class QWidget;

namespace platform {
class Embedding;
}

extern "C" {
// The one entry of the App library, called by the runner once, on the UI thread, after the
// platform plug-ins registered. Builds the application inside host over the embedding's services
// and returns 0, or a non-zero code when start-up failed (platform::kAppStartDeclined when the
// user chose not to go on).
int orvessa_app_main(QWidget *host, platform::Embedding *embedding);
}
