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

    // The snack bar of the application context around context, or null.
    static SnackBarHost *find(QWidget *context);
};

} // namespace core
