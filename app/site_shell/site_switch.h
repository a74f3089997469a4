#pragma once

#include <QAbstractButton>

namespace site_shell {

// The application's on/off switch: a checkable button drawn as a rounded track with a knob, in
// the palette's primary colour when on. Its text, when set, is only its accessible name; pages
// put their own label beside it.
class SiteSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SiteSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace site_shell
