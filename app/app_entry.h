#pragma once

class QWidget;

extern "C" {
// The one entry of the App library, called by the runner on the UI thread once its window exists.
// Builds the application inside host and returns 0, or a non-zero code when start-up failed.
int orvessa_app_main(QWidget *host);
}
