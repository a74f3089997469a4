#pragma once

#include <QString>

class QWidget;

namespace core {

// A view that shows short notices at the bottom of the window, each dismissing itself.
class SnackBarHost
{
public:
    virtual ~SnackBarHost() = default;
    virtual void showSnackBar(const QString &text) = 0;

    // The nearest host among context and the views around it, or null.
    static SnackBarHost *find(QWidget *context);
};

} // namespace core
