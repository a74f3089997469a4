#pragma once

#include <QApplication>
#include <QPalette>
#include <QVariant>

namespace test_support {

// Puts the application back to its plain look when it goes: no style sheet, the default widget
// palette and no site palette, whatever theme a test applied on the way.
struct PlainLookAfterwards
{
    PlainLookAfterwards() = default;
    PlainLookAfterwards(const PlainLookAfterwards &) = delete;
    PlainLookAfterwards &operator=(const PlainLookAfterwards &) = delete;
    ~PlainLookAfterwards()
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        qApp->setProperty("_orvessa_site_palette", QVariant());
    }
};

} // namespace test_support
