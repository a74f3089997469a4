#pragma once

#include <QPointer>
#include <QWidget>

namespace live2d_stage {

class Live2DPainter;

// A plain view whose paint is a Live2DPainter's, repainting whenever the painter asks. The
// painter belongs to whoever set it.
class Live2DCanvasView : public QWidget
{
    Q_OBJECT

public:
    explicit Live2DCanvasView(QWidget *parent = nullptr);

    Live2DPainter *painter() const { return m_painter; }
    void setPainter(Live2DPainter *painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<Live2DPainter> m_painter;
    QMetaObject::Connection m_repaint;
};

} // namespace live2d_stage
