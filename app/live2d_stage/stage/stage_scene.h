#pragma once

#include "live2d_stage/stage/layer_cache.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace live2d_stage {

class CharacterStage;
class CharacterViewport;
class StageBackdrop;
class StageToolbar;

// The room scene around the character: the seasonal backdrop, its captions and status, the
// scene button, the retry control and the toolbar. Built once in the page (collapsed while the
// stage is compact) and once in the full-screen view (expanded); the character view sits in
// whichever of the two shows it.
class StageScene final : public QWidget
{
    Q_OBJECT

public:
    StageScene(CharacterStage &stage, bool expanded, QWidget *parent = nullptr);

    bool expanded() const { return m_expanded; }
    bool collapsed() const;
    // Takes the character view in (it leaves the scene it was in).
    void hostCharacter(CharacterViewport *viewport);
    bool hostsCharacter() const;
    // Reads the stage again: texts, visibility, backdrop and places.
    void refresh();

    StageToolbar *toolbar() const { return m_toolbar; }
    const StageBackdrop &backdrop() const { return *m_backdrop; }
    QString sceneLabel() const;
    // The character view's box for the current size.
    QRectF characterBox() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void requestBackdrop();
    double radius() const;

    friend class CaptionLayer;
    friend class BackdropBand;
    // The captions in the scene's corners, each group with the box its ink stays in.
    QList<PartedLayerCache::Part> captionParts() const;
    // The backdrop picture and its shade, clipped to the rounded corners: drawn once into a
    // layer, which paints show the region of.
    void paintBackdrop(QPainter &painter, const QRegion &region, QPainter::CompositionMode mode);
    void drawBackdrop(QPainter &painter);

    CharacterStage &m_stage;
    const bool m_expanded;
    StageBackdrop *m_backdrop;
    QPointer<CharacterViewport> m_viewport;
    QWidget *m_band;
    QWidget *m_captions;
    QPushButton *m_sceneButton;
    QLabel *m_status;
    QPushButton *m_retry;
    StageToolbar *m_toolbar;
    LayerCache m_backdropLayer;
    PartedLayerCache m_captionLayer;
    // Until the run's first scene has shown its first frame, its backdrop is not asked for.
    bool m_framed = false;
    bool m_awaitingFrame = false;
};

} // namespace live2d_stage
